// The program's built-in shader data, assembled at build time (tools/ShaderAsm) from the Direct3D 9
// assembly sources and the manifest in Shaders/: material blocks of the material file format with
// their "DX9S" programs, techniques and passes, and bare program streams.
//
//   PostProcShaderMaterial, PostProcShaderFindMaterial   a material block by name
//   PostProcShaderProgram, PostProcShaderFindProgram     a program stream by name
//
// Materials: the post-processing passes ("PostProcCopy", "PostProcBlurH", "PostProcBlurV",
// "PostProcBright", "PostProcTentDown", "PostProcTentDownLum", "PostProcTentUp",
// "PostProcTentUpLum", "PostProcMotionBlur", "PostProcOcclusionApply", "PostProcBloom",
// "PostProcBloomAddSmooth", "PostProcSaturation", "PostProcSaturationTint", "PostProcDistortion",
// "PostProcFxaa", "PostProcAmbientOcclusion") and the model glow materials of pixel-shader ids 2
// and 3 ("ModelGlow405Mode0", "ModelGlow405Mode1", "ModelGlow446Mode0", "ModelGlow446Mode1",
// "ModelGlow514Mode1": the opaque, blended and three-layer forms by material mode), the model
// impostors' picture material ("ModelImpostor"), the water's Fresnel techniques ("Water":
// textures perturbation, reflection, Fresnel, base) and the skill images' icon materials
// ("SkillIcon": icon, frame cell; "SkillIconGrey": icon, frame cell, fallback grey), the
// terrain's ground ("TerrainFull", "TerrainFullV1": atlas three times, light map;
// "TerrainNormal", "TerrainNormalV1": colour texture, light map; "TerrainDebugFull",
// "TerrainDebugNormal" likewise; "TerrainShiny", "TerrainShinyV1": shiny texture, cube, atlas,
// light map) and the sky's domes ("SkyOne", "SkyTwo": ramp and cloud of each environment;
// "SkyOverlayOne", "SkyOverlayTwo": the overlay of each) and the zones' ground cover
// ("ZnGroundStill", "ZnGroundSway": atlas, terrain texture of the block).
// Programs: the model glow program ("ModelGlow"); the water's program pairs, one table of 25
// constants ("WaterSurfacePixel", "WaterSurfaceVertex", "WaterGlintPixel", "WaterGlintVertex");
// the terrain's ground ("TerrainFullPixel", "TerrainFullV1Pixel", "TerrainNormalPixel",
// "TerrainNormalV1Pixel") and its shine pair ("TerrainShinyPixel", "TerrainShinyVertex"); the
// sky's, one table of 9 constants ("SkyDomeVertex", "SkyOverlayVertex", "SkyOnePixel",
// "SkyTwoPixel", "SkyOverlayOnePixel", "SkyOverlayTwoPixel"); the ground cover's, one table of 17
// constants ("ZnGroundPixel", "ZnGroundSwayVertex").
#pragma once

#include "Base/Os/Types.h"

struct PostProcShaderMaterial {
    const char* name;
    const u32*  data;   // the block, word aligned
    u32         bytes;  // its length in bytes
};

struct PostProcShaderProgram {
    const char*        name;
    u32                pixel;          // 1 pixel program, 0 vertex program
    const u32*         tokens;
    u32                tokenCount;
    u32                constantCount;  // one register each, from c0 on
    const char* const* constantNames;
};

// Both tables end with a record whose name is null (the generated source holds them).
extern const PostProcShaderMaterial g_postProcShaderMaterials[];
extern const PostProcShaderProgram  g_postProcShaderPrograms[];

// The record of that name; null for an unknown name.
const PostProcShaderMaterial* PostProcShaderFindMaterial(const char* name);
const PostProcShaderProgram*  PostProcShaderFindProgram(const char* name);
