// The built-in constant table, kept sorted by name for the name lookup.
#include "Engine/Gr/Gles3/GlShaderConst.h"

#include <algorithm>
#include <cstring>

namespace {

struct ConstName {
    const char* name;
    u32         id;
};

// Sorted by name (strcmp order).
constexpr ConstName CONST_NAMES[] = {
    {"grBones", 53},           {"grCameraPosition", 47},   {"grHazeColor", 50},        {"grHazeHeight", 51},
    {"grHazeParams", 52},      {"grLightAmbient", 6},      {"grLightDirDiffuse0", 7},  {"grLightDirDiffuse1", 8},
    {"grLightDirDiffuse2", 9}, {"grLightDirDiffuse3", 10}, {"grLightDirDiffuse4", 11}, {"grLightDirDiffuse5", 12},
    {"grLightDirDiffuse6", 13}, {"grLightDirDiffuse7", 14}, {"grLightDirDir0", 15},     {"grLightDirDir1", 16},
    {"grLightDirDir2", 17},    {"grLightDirDir3", 18},     {"grLightDirDir4", 19},     {"grLightDirDir5", 20},
    {"grLightDirDir6", 21},    {"grLightDirDir7", 22},     {"grLightPtDiffuse0", 23},  {"grLightPtDiffuse1", 24},
    {"grLightPtDiffuse2", 25}, {"grLightPtDiffuse3", 26},  {"grLightPtDiffuse4", 27},  {"grLightPtDiffuse5", 28},
    {"grLightPtDiffuse6", 29}, {"grLightPtDiffuse7", 30},  {"grLightPtPos0", 31},      {"grLightPtPos1", 32},
    {"grLightPtPos2", 33},     {"grLightPtPos3", 34},      {"grLightPtPos4", 35},      {"grLightPtPos5", 36},
    {"grLightPtPos6", 37},     {"grLightPtPos7", 38},      {"grModelColor", 48},       {"grProjection", 0},
    {"grTexTrans0", 39},       {"grTexTrans1", 40},        {"grTexTrans2", 41},        {"grTexTrans3", 42},
    {"grTexTrans4", 43},       {"grTexTrans5", 44},        {"grTexTrans6", 45},        {"grTexTrans7", 46},
    {"grTime", 49},            {"grView", 1},              {"grViewProj", 2},          {"grWorld", 3},
    {"grWorldView", 4},        {"grWorldViewProj", 5},
};
static_assert(sizeof(CONST_NAMES) / sizeof(CONST_NAMES[0]) == GL_CONST_MATERIAL);

}  // namespace

const char* GlShaderConstName(u32 id) {
    for (const ConstName& row : CONST_NAMES)
        if (row.id == id)
            return row.name;
    return nullptr;
}

u32 GlShaderConstId(const char* name) {
    if (!name || std::strncmp(name, "gr", 2) != 0)
        return GL_CONST_MATERIAL;
    const ConstName* end = CONST_NAMES + GL_CONST_MATERIAL;
    const ConstName* it  = std::lower_bound(CONST_NAMES, end, name, [](const ConstName& row, const char* key) {
        return std::strcmp(row.name, key) < 0;
    });
    return (it != end && std::strcmp(it->name, name) == 0) ? it->id : GL_CONST_MATERIAL;
}

u32 GlShaderConstRegisters(u32 id, u32 boneCount) {
    if (id == GL_CONST_BONES)
        return 3 * boneCount;
    if (id == 0 || id == 2 || id == 5)  // projection, view-projection, world-view-projection
        return 4;
    if ((id >= 1 && id <= 4) || (id >= 39 && id <= 46))  // 3 x 4 matrices
        return 3;
    return id < GL_CONST_MATERIAL ? 1 : 0;
}
