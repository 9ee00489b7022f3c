// The built-in shader constants: the uniforms every generated or translated shader reads by name.
// The generator lists them by these ids, and the back ends keep one location word per id.
//
//   ShaderConst, SHADER_CONST_*   the 54 ids (SHADER_CONST_COUNT); a light's or a texture
//                                 transform's id is the first one's + its index
//   ShaderConstName               the name of an id ("grWorldViewProj"), nullptr past the table
//   ShaderConstRegisters          the vector registers an id takes (grBones: 3 per bone)
#pragma once

#include "Base/Os/Types.h"

enum ShaderConst : u32 {
    SHADER_CONST_PROJECTION        = 0,   // 4 x 4
    SHADER_CONST_VIEW              = 1,   // 3 x 4
    SHADER_CONST_VIEW_PROJ         = 2,   // 4 x 4
    SHADER_CONST_WORLD             = 3,   // 3 x 4
    SHADER_CONST_WORLD_VIEW        = 4,   // 3 x 4
    SHADER_CONST_WORLD_VIEW_PROJ   = 5,   // 4 x 4
    SHADER_CONST_LIGHT_AMBIENT     = 6,
    SHADER_CONST_LIGHT_DIR_DIFFUSE0 = 7,  // 8 directional lights' colours
    SHADER_CONST_LIGHT_DIR_DIR0    = 15,  // and directions
    SHADER_CONST_LIGHT_PT_DIFFUSE0 = 23,  // 8 omni lights' colours
    SHADER_CONST_LIGHT_PT_POS0     = 31,  // and positions
    SHADER_CONST_TEX_TRANS0        = 39,  // 8 texture transforms, 3 x 4 each
    SHADER_CONST_CAMERA_POSITION   = 47,
    SHADER_CONST_MODEL_COLOR       = 48,
    SHADER_CONST_TIME              = 49,
    SHADER_CONST_HAZE_COLOR        = 50,
    SHADER_CONST_HAZE_HEIGHT       = 51,
    SHADER_CONST_HAZE_PARAMS       = 52,
    SHADER_CONST_BONES             = 53,  // 3 x 4 per bone
    SHADER_CONST_COUNT             = 54,
};
constexpr u32 SHADER_CONST_LIGHTS         = 8;  // of each kind
constexpr u32 SHADER_CONST_TEX_TRANSFORMS = 8;

// By id.
inline constexpr const char* SHADER_CONST_NAMES[SHADER_CONST_COUNT] = {
    "grProjection",       "grView",             "grViewProj",         "grWorld",            "grWorldView",
    "grWorldViewProj",    "grLightAmbient",     "grLightDirDiffuse0", "grLightDirDiffuse1", "grLightDirDiffuse2",
    "grLightDirDiffuse3", "grLightDirDiffuse4", "grLightDirDiffuse5", "grLightDirDiffuse6", "grLightDirDiffuse7",
    "grLightDirDir0",     "grLightDirDir1",     "grLightDirDir2",     "grLightDirDir3",     "grLightDirDir4",
    "grLightDirDir5",     "grLightDirDir6",     "grLightDirDir7",     "grLightPtDiffuse0",  "grLightPtDiffuse1",
    "grLightPtDiffuse2",  "grLightPtDiffuse3",  "grLightPtDiffuse4",  "grLightPtDiffuse5",  "grLightPtDiffuse6",
    "grLightPtDiffuse7",  "grLightPtPos0",      "grLightPtPos1",      "grLightPtPos2",      "grLightPtPos3",
    "grLightPtPos4",      "grLightPtPos5",      "grLightPtPos6",      "grLightPtPos7",      "grTexTrans0",
    "grTexTrans1",        "grTexTrans2",        "grTexTrans3",        "grTexTrans4",        "grTexTrans5",
    "grTexTrans6",        "grTexTrans7",        "grCameraPosition",   "grModelColor",       "grTime",
    "grHazeColor",        "grHazeHeight",       "grHazeParams",       "grBones",
};

constexpr const char* ShaderConstName(u32 id) {
    return id < SHADER_CONST_COUNT ? SHADER_CONST_NAMES[id] : nullptr;
}

// 0 for an id past the table.
constexpr u32 ShaderConstRegisters(u32 id, u32 boneCount) {
    switch (id) {
        case SHADER_CONST_BONES: return 3 * boneCount;
        case SHADER_CONST_PROJECTION:
        case SHADER_CONST_VIEW_PROJ:
        case SHADER_CONST_WORLD_VIEW_PROJ: return 4;
        case SHADER_CONST_VIEW:
        case SHADER_CONST_WORLD:
        case SHADER_CONST_WORLD_VIEW: return 3;
        default: break;
    }
    if (id >= SHADER_CONST_TEX_TRANS0 && id < SHADER_CONST_TEX_TRANS0 + SHADER_CONST_TEX_TRANSFORMS)
        return 3;
    return id < SHADER_CONST_COUNT ? 1 : 0;
}

static_assert(SHADER_CONST_LIGHT_DIR_DIR0 == SHADER_CONST_LIGHT_DIR_DIFFUSE0 + SHADER_CONST_LIGHTS);
static_assert(SHADER_CONST_LIGHT_PT_DIFFUSE0 == SHADER_CONST_LIGHT_DIR_DIR0 + SHADER_CONST_LIGHTS);
static_assert(SHADER_CONST_LIGHT_PT_POS0 == SHADER_CONST_LIGHT_PT_DIFFUSE0 + SHADER_CONST_LIGHTS);
static_assert(SHADER_CONST_TEX_TRANS0 == SHADER_CONST_LIGHT_PT_POS0 + SHADER_CONST_LIGHTS);
static_assert(SHADER_CONST_CAMERA_POSITION == SHADER_CONST_TEX_TRANS0 + SHADER_CONST_TEX_TRANSFORMS);
