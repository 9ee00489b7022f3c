// Tabard pictures: the control that shows a guild's cape or a team's colour cape as a flat
// picture, and the program-wide cache behind it that turns a tabard description into one
// composed texture and material, shared by every control showing the same tabard and kept while
// one of them does.
//
//   UiTabardAcquire, UiTabardRelease, UiTabardGet, UiTabardGetMaterial   the cache
//   UiTabardProc                                                         the control
//
// Cache ids start at 1 (0: no tabard); a freed id is handed out again before a new one, the
// most recently freed first. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Hash.h"
#include "Const/ConstEmblem.h"
#include "Engine/Frame/FrameRecords.h"
#include "Engine/Gr/Gr.h"

constexpr u32 UI_TABARD_NO_GUILD   = 0x1;  // key flags: only a team colour is painted
constexpr u32 UI_TABARD_LOW_RES    = 0x2;
constexpr u32 UI_TABARD_OVERLAY    = 0x4;
constexpr u32 UI_TABARD_STYLE_OWN_GUILD = 0x1000;  // frame styles
constexpr u32 UI_TABARD_STYLE_LOW_RES   = 0x2000;
constexpr u32 UI_TABARD_STYLE_OVERLAY   = 0x4000;
constexpr u32 TABARD_MSG_SET       = 85;      // p1 const UiTabardSet*
constexpr u32 UI_TABARD_ART_OVERLAY = 107270;
constexpr u32 UI_TABARD_LAYER      = 5;

struct UiTabardKey {
    u32         teamColorId;
    u32         flags;    // UI_TABARD_*
    GuildTabard tabard;   // all zero without one
};
static_assert(sizeof(UiTabardKey) == 36);

struct UiTabardSet {  // TABARD_MSG_SET and the create parameter
    u32                teamColorId;
    const GuildTabard* tabard;  // null: the team colour alone
};

struct UiTabardEntry : THashKeyVal<UiTabardKey> {
    THashLink<UiTabardEntry> m_link;
    u32                      m_refCount = 0;
    HGrMaterial              m_material = nullptr;  // made at the first draw
    u32                      m_tabardId = 0;
};

u32            UiTabardAcquire(const UiTabardKey* key);  // one more reference; the entry's id
void           UiTabardRelease(u32 tabardId);            // asserts "m_refCount"
UiTabardEntry* UiTabardGet(u32 tabardId);                // asserts "m_idMgr.Validate(tabardId)"
u32            UiTabardGetCount();                       // entries alive
// The material of a tabard id, made on first use (a new handle the caller closes).
HGrMaterial    UiTabardGetMaterial(u32 tabardId);

u32 UiTabardProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// The picture's rectangle in a frame of w x h: the largest centred one of width : height 1 : 2.
float4 UiTabardPictureRect(float w, float h);
// The control's measure in the available size.
float2 UiTabardMeasure(float availableWidth, float availableHeight);
