// Combat music.
#include "AgentView/AvMusic.h"

#include "AgentView/AgentView.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Engine/Sound/Snd.h"

#include <algorithm>

namespace {

// Decides when combat music plays. Each update advances two clocks, lets Poll refresh a threat
// ratio and a boss mark at intervals, derives the combat state from them and passes it to the
// sound engine as a mode and key values. The methods share s_music, while character data comes
// through the table given to AvMusicSetCharProcs. A key callback, registered from AvMusicInit to
// AvMusicShutdown, can also end combat.
struct MusicState {
    float       pollTimer   = 0;
    float       intensity   = 0;
    bool        boss        = false;
    bool        combat      = false;
    float       combatClock = AV_MUSIC_COMBAT_WINDOW;
    TArray<u32> ids;
};
MusicState              s_music;
const AvMusicCharProcs* s_charProcs = nullptr;

bool GetChar(u32 agentId, u32* level, u32* flags) {
    return s_charProcs && s_charProcs->getChar && s_charProcs->getChar(agentId, level, flags);
}

void Poll() {
    u32 strength = 0;
    s_music.ids.Clear();
    ManagerFindAgents(AV_MUSIC_ALLY_MASK, &s_music.ids);
    for (u32 i = 0; i < s_music.ids.Count(); ++i) {
        u32 level = 0, flags = 0;
        if (GetChar(s_music.ids[i], &level, &flags) && (flags & AV_CHAR_FLAG_ALLY))
            strength += level;
    }
    // Keeps the divisor at 1 or more when no allied level was read, so the ratio below stays
    // finite.
    strength = std::max(strength, 1u);

    u32 threat   = 0;
    s_music.boss = false;
    s_music.ids.Clear();
    ManagerFindAgents(AV_MUSIC_HOSTILE_MASK, &s_music.ids);
    for (u32 i = 0; i < s_music.ids.Count(); ++i) {
        u32 level = 0, flags = 0;
        if (!GetChar(s_music.ids[i], &level, &flags))
            continue;
        Vec3        position;
        const float distance = AvCameraDistance(AvAgentGetPosition(&position, s_music.ids[i]));
        // Negated less-than, so that a NaN distance is skipped as well.
        if (!(distance < AV_MUSIC_FAR))
            continue;
        u32 weight = level;
        if (flags & AV_CHAR_FLAG_GLOW) {
            weight *= 4;
            s_music.boss = true;
        }
        // Integer division: a glowing level 20 character at 1500 units weighs 20 * 4 / 3 = 26,
        // which against allied levels of 40 gives an intensity of 0.65.
        if (distance > AV_MUSIC_NEAR)
            weight /= 3;
        threat += weight;
    }
    s_music.intensity = (float)threat / (float)strength;
}

void OnKeyChange(u32) {
    // Accepts a higher ratio than the 0.1 in AvMusicUpdate and needs no minimum time, so a fading
    // fight can end early on a key change.
    if (s_music.combat && SndGetMusicMode() == AV_MUSIC_MODE_COMBAT && s_music.intensity <= 0.2f) {
        s_music.combat = false;
        SndSetMusicState(0, 0);
    }
}

}  // namespace

void AvMusicSetCharProcs(const AvMusicCharProcs* procs) {
    s_charProcs = procs;
}

void AvMusicInit() {
    // Starting at the full window keeps combat from beginning before AvMusicNoteCombat resets the
    // clock.
    s_music.combatClock = AV_MUSIC_COMBAT_WINDOW;
    s_music.pollTimer   = 0;
    s_music.intensity   = 0;
    s_music.boss        = false;
    s_music.combat      = false;
    s_music.ids.SetAlloc(64, 0);
    SndRegisterKeyCallback(OnKeyChange, AV_MUSIC_KEY_CHANGE, 0);
}

void AvMusicShutdown() {
    SndUnregisterKeyCallback(AV_MUSIC_KEY_CHANGE);
    s_music.ids.Free();
}

void AvMusicUpdate(float seconds) {
    s_music.pollTimer += seconds;
    if (AvMapGetKind() != 0) {
        if (s_music.pollTimer >= AV_MUSIC_POLL_SECONDS) {
            s_music.pollTimer = 0;
            Poll();
        }
    } else {
        s_music.intensity = 0;
        s_music.boss      = false;
    }
    s_music.combatClock += seconds;
    const bool alert = ManagerIsAlert();
    if (s_music.combat) {
        // An intensity between 0.1 and 0.5 starts no fight but keeps a running one, so the music
        // doesn't flicker around a single threshold. While alert holds, the 30 s alone end
        // nothing.
        if ((!alert && s_music.combatClock >= 30.0f) || (s_music.intensity <= 0.1f && s_music.combatClock >= 5.0f))
            s_music.combat = false;
    } else if (alert && s_music.combatClock < 30.0f && s_music.intensity >= 0.5f) {
        s_music.combat = true;
    }
    const u32 mode = SndGetMusicMode();
    // Replaces mode 0 only; under another mode the combat flag stays set and the switch is tried
    // again next update.
    if (s_music.combat && mode == 0) {
        SndSetKeyValue(AV_MUSIC_KEY_BOSS, 0);
        SndSetKeyValue(AV_MUSIC_KEY_INTENSE, 0);
        SndSetMusicState(AV_MUSIC_MODE_COMBAT, 0);
    } else if (!s_music.combat && mode == AV_MUSIC_MODE_COMBAT) {
        SndSetKeyValue(AV_MUSIC_KEY_BOSS, s_music.boss);
        SndSetKeyValue(AV_MUSIC_KEY_INTENSE, s_music.intensity >= 1.5f);
        SndSetMusicState(0, 0);
    }
    SndSetKeyValue(AV_MUSIC_KEY_COMBAT, s_music.combat);
}

void AvMusicNoteCombat() {
    s_music.combatClock = 0;
}

float AvMusicGetIntensity() {
    return s_music.intensity;
}

bool AvMusicIsCombat() {
    return s_music.combat;
}

bool AvMusicIsBoss() {
    return s_music.boss;
}
