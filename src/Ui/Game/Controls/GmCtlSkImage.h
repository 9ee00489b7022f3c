// The skill image's module: the shared icon texture cache every skill image draws from, the
// one-quad models of the effect monitors, the frame cells and progress colours of a skill, the
// twelve icon geometry sets (one a frame cell) and the requirement indices the requirement
// overlay shows.
//
//   Controls::SkillImage   AcquireIconCache, ReleaseIconCache, PreloadIcons, TrimIconCache,
//                          ChooseIconFormat, CreateQuadModel, CreateIconMaterial, GetFrameCell,
//                          GetTintColor,
//                          CreateIconGeoset, GetProvidedComboIndex, GetComboRequirement,
//                          GetWeaponRequirement
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Frame/FrameRecords.h"
#include "Engine/Gr/Gr.h"
#include "Ui/Game/Controls/GmCtlTextureCache.h"

constexpr u32 GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME                  = 0x1000;
constexpr u32 GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS = 0x2000;
constexpr u32 GM_CTL_SKILL_IMAGE_FRAME_CELLS   = 12;
constexpr u32 GM_CTL_SKILL_IMAGE_ICON_FVF      = 0x301;  // position, two texture-coordinate sets
constexpr u32 GM_CTL_SKILL_IMAGE_QUAD_FVF      = 0x101;
constexpr u32 GM_CTL_SKILL_IMAGE_CATEGORY      = 6;
constexpr u32 GM_CTL_SKILL_IMAGE_TRIM_COUNT    = 100;    // records kept at a map change
constexpr u32 GM_CTL_SKILL_IMAGE_ART_FRAMES    = 265556; // 256 x 256, 56 x 56 cells, four a row
constexpr u32 GM_CTL_SKILL_IMAGE_ART_EMPTY     = 265559;

namespace Controls {
namespace SkillImage {

extern TextureCache* s_iconTextureCache;
extern u32           s_iconTextureCacheReferenceCount;

// One more holder of the shared cache, made by the first. Asserts
// "!Controls::SkillImage::s_iconTextureCache" for a cache without holders.
void AcquireIconCache();
// One holder less; the last clears (every record unreferenced) and deletes the cache. Asserts
// "Controls::SkillImage::s_iconTextureCacheReferenceCount".
void ReleaseIconCache();
// Records for the icons without references (new files start loading). Asserts
// "iconFileIdFirst" for a null array of a nonzero count.
void PreloadIcons(u32 count, const u32* iconFileIds);
void TrimIconCache();  // to 100 records
// The cache's uniform format for the device: 64 x 64 DXT1 unless metric 19 has bit 0x8000 set
// and bit 0x200 clear.
void ChooseIconFormat(u32 deviceCaps);

// A quad over rect {x0, y0, x1, y1} showing texDims of the texture from texPos, its lower edge
// at the texture's lower side; render category 6. Asserts "material".
HGrModel CreateQuadModel(const float4* rect, HGrMaterial material, const float2* texPos, const float2* texDims);

// The frame cell (0..11) of a skill and the progress colour (ARGB) of its type.
u32 GetFrameCell(u32 skillId, u32 style);
u32 GetTintColor(u32 skillId, u32 style);
// The unit quad of a frame cell: set 0 samples the icon with a sixteenth's margin, set 1 the
// cell, half a texel in.
HGrGeoset CreateIconGeoset(u32 cell);

// The icon material from the program's own material data: the icon inside the frame cell of the
// frame art, or (desaturated) its grey form over the fallback grey. Asserts "iconTexture",
// "framesTexture" and, for the grey form, "fallbackTexture".
HGrMaterial CreateIconMaterial(HGrTexture iconTexture, HGrTexture framesTexture, HGrTexture fallbackTexture,
                               bool desaturated);
constexpr u32 GM_CTL_SKILL_IMAGE_MATERIAL_FLAGS = 0x020003E2;

// Requirement indices (the requirement overlay's): provided combo 0..5, required combo 0..4 and
// weapon type 0..8, with 6, 6 and 9 for none.
u32 GetProvidedComboIndex(u32 skillId);
struct TargetState {      // what the combo requirement reads of the current target
    bool valid;           // a live view
    u32  allegiance;      // 2 and 3 are foes
    u32  comboState;
    u32  status;          // character status bits
};
// The required combo index and whether it fails, for a skill of the controlled character.
u32 GetComboRequirement(u32 skillId, const TargetState* target, bool* failed);
// The weapon index of a skill's weapon mask and whether the held weapon's type fails it
// (observers never fail; itemType 0 for an empty hand).
u32 GetWeaponRequirement(u32 skillId, bool observer, u32 itemType, bool* failed);
u32 GetWeaponBit(u32 itemType);  // the weapon-mask bit of an item type (0 for none)

}  // namespace SkillImage
}  // namespace Controls

// ---- The control ---------------------------------------------------------------------------------
// Controls::SkillImage::FrameProc draws one skill's icon inside its type and elite frame, with
// its state overlays as children (GmCtlSkImageEffect.h, the capture flash GmCtlSkCapture.h).
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_CAPTURE            = 85;   // none
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_GET_MODEL          = 86;   // p2 GmCtlSkillImageModel*
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_AGENT          = 87;   // p1 agent id
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_CHARGE         = 88;   // p1 const u32[2] {current, required} or null
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_CHARGE_TIMER   = 89;   // p1 const float* countdown seconds
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_HOTKEY_FLAG    = 90;   // p1 on
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED    = 91;   // p1 on
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS       = 92;   // p1 const float[2] {remaining, total} or null
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_DISABLED       = 93;   // p1 on
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_OVERLAY_5      = 94;   // p1 on
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_HOTKEY         = 95;   // p1 key action id or 0
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_HOVER          = 96;   // p1 on
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_STATE_A        = 97;   // p1 on
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_STATE_B        = 98;   // p1 on
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE       = 99;   // p1 const float[2] {remaining, total} or null
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_SELECTED       = 100;  // p1 on
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_IDLE_GLOW      = 101;  // p1 on
constexpr u32 GM_CTL_SKILL_IMAGE_MSG_SET_SKILL          = 102;  // p1 skill id; past the table: logged, the empty slot

struct GmCtlSkillImageModel {  // the answer of GM_CTL_SKILL_IMAGE_MSG_GET_MODEL
    HGrModel model;            // a clone the caller closes
    float    x, y, width, height;
};

namespace Controls {
namespace SkillImage {

// What the control asks of the subsystems above it; the table's defaults are the landed calls
// (target, view, allegiance, the target's combo state and status, controlled character, observer,
// an agent's inventory and its weapon's type) and 0 for those not built yet.
struct Procs {
    u32 (*getTarget)();
    u32 (*isValid)(u32 agentId);
    u32 (*getAllegiance)(u32 agentId);
    u32 (*getComboState)(u32 agentId);     // AvCharGetComboState (asked of foes only)
    u32 (*getStatus)(u32 agentId);         // AvCharGetStatus
    u32 (*getControlled)();
    u32 (*isObserver)();
    u32 (*getInventoryId)(u32 agentId);    // the controlled character's or an active hero's inventory
    u32 (*getWeaponType)(u32 inventoryId); // the item type in equipment slot 0, 0 for none
    // Coded texts of the skill descriptions (defaults: text 1).
    const char16_t* (*getTypeText)(u32 skillId);  // GmSkGetTypeText
    const char16_t* (*formatQuarters)(float value);  // GmSkFormatQuarters, value >= 0
    // The skill descriptions of the cards (defaults: text 1, value 0, time 0, usable).
    const char16_t* (*getDescription)(u32 skillId);             // GmSkGetDescription
    const char16_t* (*getDescriptionAt)(u32 skillId, u32 value);  // GmSkGetDescriptionAt
    u32 (*getDescriptionValue)(u32 skillId, u32 agentId);       // GmSkGetDescriptionValue
    float (*getSkillTime)(u32 skillId);                          // GmSkGetSkillTime: activation seconds
    u32 (*isSkillUsable)(u32 skillId);                           // GmSkIsSkillUsable: on the current map
    // The skill tooltip's procedure (GmTipSkillProc), created with a GmTipSkillParam; the default
    // is none and the skill controls then set no tooltip.
    FrameProc tipSkillProc;
};

void SetProcs(const Procs* procs);  // null restores the defaults; unfilled entries keep theirs
const Procs& GetProcs();

struct Record {
    FrameId     m_frameId;
    u32         desaturated;
    HGrMaterial material;
    HGrModel    model;
    u32         skillId;
    u32         m_skillIconFileId;
    u32         idleGlow;
    u32         agentId;
};

u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);

}  // namespace SkillImage
}  // namespace Controls

// What a dragged skill carries (drag type MOUSE_OP_DRAG_SKILL), as the skill bar's slot reads it.
constexpr u32 MOUSE_OP_DRAG_SKILL = 8;
struct GmCtlSkillDragData {
    u32 skillId;
    u32 agentId;
    u32 hotKeyIndex;  // CHAR_SKILL_HOTKEYS (8): from no slot of the bar
};
static_assert(sizeof(GmCtlSkillDragData) == 12);

// The create record of the skill tooltip.
struct GmTipSkillParam {
    u32 skillId;
    u32 reserved0;
    u32 noAgent;  // 1 when agentId is not given
    u32 agentId;
    u32 reserved1;
};
static_assert(sizeof(GmTipSkillParam) == 20);
