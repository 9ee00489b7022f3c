// Mannequins and map flags: two small displays of the agent view that are not agents. Mannequins
// are up to 64 statue-like player figures (a player composite built from an appearance word and
// composite items, drawn 2.5 times normal size in a frozen pose); map flags are up to eight
// marker ghosts planted on the ground.
//
//   AvMannequinGet, AvMannequinSetPlacement, AvMannequinSetAppearance, AvMannequinClear,
//   AvMannequinRenderAll, AvMannequinShutdown, AvMannequinGetCount   mannequins
//   AvFlagSet, AvFlagClear, AvFlagShutdown, AvFlagGetGhost             flag markers
//
// The entries that take an index from the server (placement, appearance, clear, flag set and
// clear) log and drop an index past the table; AvMannequinGet asserts it. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Services/AgentPoint.h"
#include "Engine/Model/Model.h"

HANDLE_DECLARE(HComposite);
struct Ghost;

constexpr u32   AV_MANNEQUINS          = 64;
constexpr u32   AV_FLAGS               = 8;
constexpr float AV_MANNEQUIN_SCALE     = 2.5f;
constexpr float AV_MANNEQUIN_RANGE     = 5000.0f;
constexpr u32   AV_MANNEQUIN_SEQUENCE  = 0x8985FC38;

struct AvMannequin {
    float      direction[2] = {1, 0};
    float      position[3] = {0, 0, 0};
    HComposite m_composite = nullptr;
    HModel     m_model = nullptr;
};

AvMannequin* AvMannequinGet(u32 index);  // grows the table; asserts "index < 64"
void AvMannequinSetPlacement(u32 index, const float position[3], const float direction[2]);
void AvMannequinSetAppearance(u32 index, u32 appearance, u32 count, const u32* compositeIds, const u16* dyes,
                              const u8* materials);
void AvMannequinClear(u32 index);
void AvMannequinRenderAll(const float viewer[3], float time, TArray<HGrModel>* list);
void AvMannequinShutdown();
u32  AvMannequinGetCount();  // entries of the table

void   AvFlagSet(u32 flag, const AgentPoint* where);
void   AvFlagClear(u32 flag);
void   AvFlagShutdown();
Ghost* AvFlagGetGhost(u32 flag);  // null without a marker
