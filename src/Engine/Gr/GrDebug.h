// Debug modes of the device (GrDeviceSetDebugMode): mode 1 is the back end's performance
// overlay; modes 2 to 5 attach a debug layer, a small object holding single-colour materials that
// show how items are drawn, and in modes 2 and 3 every clear also clears colour to dark blue so
// that areas nothing was drawn into stand out.
//
//   CIGrDebugLayer       the layer: forced clear and its material entries
//   GrDebugCreateLayer   the layer of a mode (null for 0 and 1); queues the overlay switch
//   GrDebugAdjustClear   the forced clear (GrDeviceClear)
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"

class CIGrMaterial;

constexpr u32 GR_DEBUG_PERF_HUD     = 1;
constexpr u32 GR_DEBUG_CLEAR_ARGB   = 0x00000080;  // the forced clear's colour
constexpr u32 GR_DEBUG_MAX_ENTRIES  = 6;
constexpr u32 GR_DEBUG_ENTRY_FLAGS  = 0x100;       // material flags of a pair's first entry; the second adds
                                                   // GR_MATERIAL_DISABLE_CULLING

class CIGrDebugLayer : public CRefObject {
public:
    explicit CIGrDebugLayer(u32 mode);  // modes 2 to 5; a material that cannot be made asserts "material"
    ~CIGrDebugLayer() override;         // releases every entry's material (asserts "m_material")

    // Replaces the four material words of a draw by those of the entry the words select (modes 2
    // to 4: by culling; mode 5: by sort flags, translucency and culling).
    virtual void SelectMaterial(u32* shaderId, u32* shaderFlags, u32* textureSetId, u32* materialFlags);

    struct Entry {
        CIGrMaterial* m_material;
        u32           shaderId;
        u32           shaderFlags;
        u32           textureSetId;
        u32           materialFlags;
    };

    u32   m_forceClear = 0;  // 1 in modes 2 and 3
    u32   m_mode;
    u32   m_entryCount = 0;
    Entry m_entries[GR_DEBUG_MAX_ENTRIES] = {};
};

// The layer of the mode with one reference for the caller, or null for modes 0 and 1. In every
// case queues DDI_CMD_PERF_HUD (1 for mode 1, else 0) in the texture queue of the default device.
CIGrDebugLayer* GrDebugCreateLayer(u32 mode);
// With a layer that forces clears: adds GR_CLEAR_COLOR and sets the colour to 0x00000080.
void GrDebugAdjustClear(const CIGrDebugLayer* layer, u32* clearFlags, u32* argbColor);
