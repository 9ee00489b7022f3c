/*
 * Keeps one live table of function pointers through which the cinematic code calls the agent view.
 * The table starts as a copy of the do-nothing defaults, an install rewrites it entry by entry,
 * and callers read it by reference. Because a null entry is replaced at install time, callers
 * invoke entries without a null check.
 */
#include "Cinematic/Cli/CinematicCliProcs.h"

namespace {

// With validate answering 0, the camera's look-at code returns before it asks for a position or
// height, and tries again on a later frame.
const CinematicCliAgentViewProcs s_defaults = {
    /*cinematicBegin*/ [] {},
    /*cinematicEnd*/ [] {},
    /*validate*/ [](u32) -> u32 { return 0; },
    /*agentGetPosition*/
    [](Vec3* out, u32) -> Vec3* {
        *out = {0.0f, 0.0f, 0.0f};
        return out;
    },
    /*agentGetHeight*/ [](u32) -> float { return 0.0f; },
    /*charSetLipSyncSound*/ [](u32, HSound) {},
    /*charStopLipSync*/ [](u32) {},
    /*charFadeTo*/ [](u32, float, u32) {},
    /*charReequip*/ [](u32, u32) {},
    /*charPlayEmote*/ [](u32, u32, u32, u32) {},
    /*charEndEmote*/ [](u32) {},
    /*charPlaySequence*/ [](u32, u32, u32) {},
    /*charStopSequence*/ [](u32, u32) {},
    /*charSetSequenceWeight*/ [](u32, u32, float) {},
};

// Must stay below s_defaults, which it copies during initialisation.
CinematicCliAgentViewProcs s_procs = s_defaults;

template <class F>
void Take(F& slot, F given, F fallback) {
    slot = given ? given : fallback;
}

}  // namespace

// Installs do not add up: a table with only validate set puts the other 13 entries back to their
// defaults, whatever was installed before. A new entry needs its own Take line here.
void CinematicCliSetAgentViewProcs(const CinematicCliAgentViewProcs* procs) {
    const CinematicCliAgentViewProcs& p = procs ? *procs : s_defaults;
    Take(s_procs.cinematicBegin, p.cinematicBegin, s_defaults.cinematicBegin);
    Take(s_procs.cinematicEnd, p.cinematicEnd, s_defaults.cinematicEnd);
    Take(s_procs.validate, p.validate, s_defaults.validate);
    Take(s_procs.agentGetPosition, p.agentGetPosition, s_defaults.agentGetPosition);
    Take(s_procs.agentGetHeight, p.agentGetHeight, s_defaults.agentGetHeight);
    Take(s_procs.charSetLipSyncSound, p.charSetLipSyncSound, s_defaults.charSetLipSyncSound);
    Take(s_procs.charStopLipSync, p.charStopLipSync, s_defaults.charStopLipSync);
    Take(s_procs.charFadeTo, p.charFadeTo, s_defaults.charFadeTo);
    Take(s_procs.charReequip, p.charReequip, s_defaults.charReequip);
    Take(s_procs.charPlayEmote, p.charPlayEmote, s_defaults.charPlayEmote);
    Take(s_procs.charEndEmote, p.charEndEmote, s_defaults.charEndEmote);
    Take(s_procs.charPlaySequence, p.charPlaySequence, s_defaults.charPlaySequence);
    Take(s_procs.charStopSequence, p.charStopSequence, s_defaults.charStopSequence);
    Take(s_procs.charSetSequenceWeight, p.charSetSequenceWeight, s_defaults.charSetSequenceWeight);
}

const CinematicCliAgentViewProcs& CinematicCliAv() {
    return s_procs;
}
