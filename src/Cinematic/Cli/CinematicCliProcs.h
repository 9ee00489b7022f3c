// The cinematic client's calls up into the agent view: the scripts' character operations, the
// camera's reads of characters and the cinematic mode. The agent view fills the table when it
// starts (AvInstallProcs); until then no character has a view (AvValidate answers 0, positions
// are the origin, heights 0) and the operations do nothing. Tests install recording tables.
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Sound/Snd.h"

struct CinematicCliAgentViewProcs {
    void (*cinematicBegin)();                                        // AvCinematicBegin
    void (*cinematicEnd)();                                          // AvCinematicEnd
    u32 (*validate)(u32 agentId);                                    // AvValidate
    Vec3* (*agentGetPosition)(Vec3* out, u32 agentId);               // AvAgentGetPosition
    float (*agentGetHeight)(u32 agentId);                            // AvAgentGetHeight
    void (*charSetLipSyncSound)(u32 agentId, HSound sound);          // AvCharSetLipSyncSound
    void (*charStopLipSync)(u32 agentId);                            // AvCharStopLipSync
    void (*charFadeTo)(u32 agentId, float alpha, u32 milliseconds);  // AvCharFadeTo
    void (*charReequip)(u32 agentId, u32 clear);                     // AvCharReequip
    void (*charPlayEmote)(u32 agentId, u32 key, u32 loop, u32 variant);  // AvCharPlayEmote
    void (*charEndEmote)(u32 agentId);                               // AvCharEndEmote
    void (*charPlaySequence)(u32 agentId, u32 key, u32 loop);        // AvCharPlaySequence
    void (*charStopSequence)(u32 agentId, u32 key);                  // AvCharStopSequence
    void (*charSetSequenceWeight)(u32 agentId, u32 key, float weight);  // AvCharSetSequenceWeight
};
// A null table, or a null entry, keeps the default of that entry.
void CinematicCliSetAgentViewProcs(const CinematicCliAgentViewProcs* procs);
// The table in use, every entry filled (defaults where the agent view left one empty).
const CinematicCliAgentViewProcs& CinematicCliAv();
