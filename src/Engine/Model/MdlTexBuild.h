// Construction of one model material from its layers, in the form the device supports.
//
//   Defaults     MdlTexInitDefaults, MdlTexShutdownDefaults, MdlTexDefaultTexture, MdlTexFallbackMaterial
//   Constructors MdlTexMakeLayerMaterial, MdlTexMakeStageMaterial, MdlTexMakeAddMaterial,
//                MdlTexMakePassMaterial, MdlTexMakeShaderMaterial, MdlTexSortOrder
//   Variants     MdlTexMakeEffectMaterial, MdlTexMakeTranslucentMaterial, MdlTexMakeCaptureMaterial
//   Built-ins    MdlTexEmbeddedMaterial, MdlTexGlowProgram (the built-in shader materials)
//   Tests        MdlGrProcs, MdlTexSetGrProcsForTest
//
// Every variant returns a usable material: a form the device refuses (GrDevicePrepareMaterial)
// is closed and the next form tried, down to the plain layer constructor; an effect that cannot
// be resolved gives a new handle of the fallback material. Game thread only.
#pragma once

#include "Engine/Model/MdlTexEffect.h"

// ---- Shared defaults -----------------------------------------------------------------------------
enum MdlDefaultTex : u32 {
    MDL_TEX_CLEAR, MDL_TEX_MISSING, MDL_TEX_RED, MDL_TEX_GREEN, MDL_TEX_WHITE,
    MDL_TEX_TRANS_RED, MDL_TEX_TRANS_GREEN, MDL_TEX_TRANS_BLUE, MDL_TEX_DEFAULTS
};
enum MdlDefaultMtl : u32 {
    MDL_MTL_RED, MDL_MTL_GREEN, MDL_MTL_WHITE, MDL_MTL_WHITE_B, MDL_MTL_FALLBACK,
    MDL_MTL_TRANS_RED, MDL_MTL_TRANS_GREEN, MDL_MTL_TRANS_BLUE, MDL_MTL_OVERLAY, MDL_MTL_DEFAULTS
};
constexpr u32 MDL_DEFAULT_COLORS[MDL_TEX_DEFAULTS] = {0x00000000, 0xFF300000, 0xFFFF0000, 0xFF00FF00,
                                                      0xFFFFFFFF, 0x60FF0000, 0x6000FF00, 0x600000FF};

void        MdlTexInitDefaults();      // the shared textures, materials and glow program; once
void        MdlTexShutdownDefaults();  // closes them
bool        MdlTexDefaultsReady();
HGrTexture  MdlTexDefaultTexture(MdlDefaultTex which);   // builds the defaults first
HGrMaterial MdlTexDefaultMaterial(MdlDefaultMtl which);  // builds the defaults first (not a new handle)

// ---- Constructors (layer arrays of MdlLayers) -------------------------------------------------------
// GrMaterialCreate over the layers; in material mode 1 a flag word with both bits 0x22 takes 0x4
// for 0x2 and the material flag 0x2000.
HGrMaterial MdlTexMakeLayerMaterial(const MdlLayers& layers, u32 flags, u32 sortOrder);
u32         MdlTexSortOrder(u32 sortOrder, u32 firstOp);  // 15 for sort order 11 or ops 1, 2, 7, 8; else 11
HGrMaterial MdlTexMakeStageMaterial(const MdlLayers& layers, u32 flags, u32 sortOrder);  // null: no fit or refused
HGrMaterial MdlTexMakeAddMaterial(const MdlLayers& layers, u32 flags, u32 sortOrder);    // null: no fit
// The explicit passes of pixel-shader ids 2 and above over layers 1-3; null for ids 0 and 1, for
// too few layers, or when the device refuses.
HGrMaterial MdlTexMakePassMaterial(u32 pixelShaderId, const MdlLayers& layers, u32 flags, u32 sortOrder,
                                   const u8* effect, bool translucent);
// The shader forms of pixel-shader ids 1 to 3 by device capability; null when none applies.
HGrMaterial MdlTexMakeShaderMaterial(u32 pixelShaderId, const MdlLayers& layers, u32 flags, u32 sortOrder,
                                     const u8* effect, bool translucent);

// ---- Variants of a layered material -------------------------------------------------------------------
struct MdlLayeredDesc {
    MdlLayers layers;            // with the chosen textures
    u32       pixelShaderId = 0;
    u32       flags = 0;         // the set's build flags with the material's own
    u32       sortOrder = 0;
};
// Key 0 and effect keys: effect layers appended (not for sort order 11 or a first operation 3);
// *resultFlags gets the effect's 0x1000 and 0x800.
HGrMaterial MdlTexMakeEffectMaterial(const MdlLayeredDesc& desc, u32 key, const MdlEffectTable* table,
                                     u32 texTransformIndex, u32* resultFlags);
HGrMaterial MdlTexMakeTranslucentMaterial(const MdlLayeredDesc& desc);  // key 1
HGrMaterial MdlTexMakeCaptureMaterial(const MdlLayeredDesc& desc);      // key 2

// ---- Built-in shader materials ---------------------------------------------------------------------
// The embedded material data of nominal size `bytes` (405, 446 or 514) for material mode `mode`
// (the built-in shader data's "ModelGlow<bytes>Mode<mode>"), its length in bytes, and the shared
// glow program ("ModelGlow", made on first use, closed with the defaults). Null (0) where the data
// holds no such form: it is then not offered.
const void*        MdlTexEmbeddedMaterial(u32 bytes, u32 mode);
u32                MdlTexEmbeddedMaterialBytes(u32 bytes, u32 mode);
HGrMaterialProgram MdlTexGlowProgram();

// ---- The graphics core's constructors, replaceable by tests --------------------------------------------
struct MdlGrProcs {
    HGrMaterial (*create)(u32 layerCount, const HGrTexture* texture, const u32* texOp, const u32* texFlags,
                          const s32* texArray, const s32* texTransform, u32 flags, u32 sortOrder);
    HGrMaterial (*createPasses)(u32 passCount, const u32* bufferOp, const u32* stageCount, u32 stageTotalCount,
                                const u32* stageArgs, const HGrTexture* texture, const u32* texColorOp,
                                const u32* texAlphaOp, const u32* texFlags, const s32* texArray,
                                const s32* texTransform, u32 flags, u32 sortOrder);
    HGrMaterial (*createProgram)(u32 passCount, const HGrMaterialProgram* pixelProgram,
                                 const HGrMaterialProgram* vertexProgram, const u32* textureCount,
                                 const HGrTexture* texture, const u32* texFlags, const s32* texArray,
                                 const s32* texTransform, const u32* frameBlend, u32 flags, u32 sortOrder);
    HGrMaterial (*createFromData)(u32 bytes, const void* data, u32 textureCount, const HGrTexture* texture,
                                  u32 texTransformCount, const u32* texTransform, u32 flags);
    bool (*prepare)(HGrMaterial material);  // GrDevicePrepareMaterial on the default device
    u32 (*caps)();                          // GR_METRIC_CAPS of the default device
};
void MdlTexSetGrProcsForTest(const MdlGrProcs* procs);  // null restores the graphics core's
// Built-in material data for tests (null restores none).
void MdlTexSetBuiltInsForTest(const void* (*embedded)(u32 bytes, u32 mode), HGrMaterialProgram glow);

// The graphics capability bit of shader data (programmable materials).
constexpr u32 MDL_CAP_SHADER_DATA = 0x8000;
