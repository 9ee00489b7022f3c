// The stored character data of every character agent (with or without a view) and the stat
// arithmetic the stored and the visible records share.
#include "AgentView/AvChar.h"

#include "AgentView/AvMap.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameApi.h"
#include "Mission/Cli/MissionCli.h"

#include <algorithm>
#include <cmath>

using namespace IAgentView;

CCharData* AvCharDataAllocate();  // AvChar.cpp: the module's pool

namespace {

// Agent ids past this are not ids the agent layer hands out: refused before the table grows.
constexpr u32 DATA_AGENT_LIMIT = 0x100000;

// The stat arrays are indexed directly after this check, so each stored-data call with a free stat
// index runs it first.
bool StatIndexOk(u32 stat, const char* what) {
    if (stat < AV_CHAR_STATS)
        return true;
    LogMsg(LOG_ERROR, "AgentView: %s of stat %u dropped (stats are 0 and 1)", what, stat);
    return false;
}

// A NaN or infinity stored once would spread through each later tick and prediction, so such
// values are stopped at the door.
bool FiniteOk(float value, const char* what) {
    if (std::isfinite(value))
        return true;
    LogMsg(LOG_ERROR, "AgentView: %s with a value that is not finite dropped", what);
    return false;
}

// This lookup does not grow the table or create a record. The read calls use it so that a question
// about an unknown agent leaves no trace.
CCharData* DataFind(u32 agentId) {
    const TArray<CCharData*>& table = AvCharModule().data;
    return agentId < table.Count() ? table[agentId] : nullptr;
}

// The entry for a change reported by the game; null (logged) for an id no agent can have.
CCharData* Get(u32 agentId) {
    // The limit is 1048576, so 1048575 is the last id accepted. An id past it is logged here,
    // before AvCharDataGet would assert on it.
    if (agentId >= DATA_AGENT_LIMIT) {
        LogMsg(LOG_ERROR, "AgentView: stored data of agent %u refused (ids end at %u)", agentId, DATA_AGENT_LIMIT);
        return nullptr;
    }
    return AvCharDataGet(agentId);
}

}  // namespace

// ---- Stat arithmetic -------------------------------------------------------------------------------

float AvCharClampAdd(float start, float delta) {
    // The sum is capped at 1 and may not fall below 0, except that a start already at or below 0
    // is its own floor. 0.3 with -0.5 gives 0; -0.2 with -0.1 stays at -0.2; -0.2 with 0.1 rises
    // to -0.1. A loss thus cannot push a value further below zero.
    float r = start + delta;
    if (r > 1.0f)
        r = 1.0f;
    const float bound = start > 0 ? 0.0f : start;
    if (r < bound)
        r = bound;
    return r;
}

float AvCharStatShown(const AvCharStat& stat) {
    // The lower of the two values is shown, so neither a late server value nor a late prediction
    // can make the bar look fuller than the other allows.
    return std::clamp(std::min(stat.server, stat.display), 0.0f, 1.0f);
}

// The change starts from the lower of the two values and is written to display alone; server waits
// for its own report. The return value is what was really applied: server 0.5, display 0.7 and
// delta -0.8 give a display of 0 and a return of -0.5. The view's queue calls keep that number for
// their effect.
float AvCharStatPredict(AvCharStat* stat, float delta) {
    const float start = std::min(stat->server, stat->display);
    stat->display     = AvCharClampAdd(start, delta);
    return stat->display - start;
}

// The two values move separately, each by its own rate times elapsed: a display of 0.5 at rate
// 0.02 reaches 0.6 after 5. A rate of 0 skips the step, so a resting value is not clamped either.
void AvCharStatTick(AvCharStat* stat, float elapsed) {
    if (stat->displayRate != 0)
        stat->display = AvCharClampAdd(stat->display, stat->displayRate * elapsed);
    if (stat->serverRate != 0)
        stat->server = AvCharClampAdd(stat->server, stat->serverRate * elapsed);
}

// A maximum of 0 clears the whole stat, rates included. Without an old maximum, or for a dead
// character, the fractions are kept and only the maximum is replaced.
void AvCharStatSetMax(AvCharStat* stat, u32 maximum, bool dead, bool outpost) {
    if (!maximum) {
        *stat = AvCharStat{};
        return;
    }
    const u32 old = stat->maximum;
    if (old && !dead) {
        const float m = (float)maximum, o = (float)old;
        // Points gained or lost by the maximum are added to the current points, and the rate is
        // scaled to keep the same points per time. From 100 to 120 at 0.5, 50 points become 70, or
        // 0.583. From 120 to 100 at 0.1, 12 points become -8, or -0.08, which is shown as 0. The
        // min keeps a fraction above 1 from staying above it.
        auto rescale  = [&](float* f, float* v) {
            float       e = m - o;
            const float g = o * *f;
            if (e > 0)
                e = std::min(e, m - g);
            *f = (g + e) / m;
            *v = *v * o / m;
        };
        rescale(&stat->server, &stat->serverRate);
        rescale(&stat->display, &stat->displayRate);
    }
    stat->maximum = maximum;
    // This comes after the rescale and replaces its result: in an outpost a living character is
    // displayed full.
    if (outpost && !dead)
        stat->display = 1.0f;
}

// ---- The table ------------------------------------------------------------------------------------------

void CCharData::Reset() {
    // The posture is saved before the assignment wipes the record and put back after it.
    const u8 kept = posture;
    *this         = CCharData{};
    posture       = kept;
}

// The record is created on first use, and the table grows to agentId + 1 entries. Callers get the
// record's address, not that of its slot, so the pointer stays good when the table grows later.
CCharData* AvCharDataGet(u32 agentId) {
    TArray<CCharData*>& table = AvCharModule().data;
    ASSERT_MSG(agentId < DATA_AGENT_LIMIT, "agentId < DATA_AGENT_LIMIT");
    if (agentId >= table.Count()) {
        const u32 old = table.Count();
        table.SetCount(agentId + 1);
        // The new slots are set to null by hand, since null is what marks an agent without a
        // record.
        for (u32 i = old; i < table.Count(); ++i)
            table[i] = nullptr;
    }
    if (!table[agentId])
        table[agentId] = AvCharDataAllocate();
    return table[agentId];
}

void AvCharDataReset(u32 agentId) {
    if (CCharData* data = DataFind(agentId))
        data->Reset();
}

bool AvCharDataIsKnown(u32 agentId) {
    return DataFind(agentId) != nullptr;
}

u8 AvCharDataGetLevel(u32 agentId) {
    const CCharData* data = DataFind(agentId);
    return data ? data->level : 255;
}

// Any which other than 0 gives the secondary profession. An unknown agent answers 0.
u8 AvCharDataGetProfession(u32 agentId, u32 which) {
    const CCharData* data = DataFind(agentId);
    if (!data)
        return 0;
    return which == 0 ? data->primary : data->secondary;
}

u32 AvCharDataGetStatus(u32 agentId) {
    const CCharData* data = DataFind(agentId);
    return data ? data->status : 0;
}

// The default answer, written first, is a 1 followed by zeros, and it stands for an unknown agent
// or a bad stat index. The record is tested before the index, so a bad index is logged only for
// agents that have a record.
void AvCharDataGetStat(u32 agentId, u32 stat, AvCharStatAnswer* out) {
    *out                  = {1.0f, 0, 0, 0, 0};
    const CCharData* data = DataFind(agentId);
    if (!data || !StatIndexOk(stat, "a read"))
        return;
    const AvCharStat& s = data->stat[stat];
    const bool        dead = data->TestStatus(CHAR_STATUS_DEAD);
    out->fraction          = dead ? 0.0f : AvCharStatShown(s);
    out->maximum           = s.maximum;
    out->displayRate       = dead ? 0.0f : s.displayRate;
    out->server            = std::max(s.server, 0.0f);
    out->status            = data->status;
}

void AvCharDataSetGuild(u32 agentId, u16 guild) {
    if (CCharData* data = Get(agentId))
        data->guild = guild;
}

// The record is written before the broadcast, so a listener that reads the level back gets the new
// one.
void AvCharDataSetLevel(u32 agentId, u8 level) {
    CCharData* data = Get(agentId);
    if (!data)
        return;
    data->level     = level;
    u32 payload[2] = {agentId, level};
    FrameBroadcast(AV_UI_CHAR_LEVEL, payload, nullptr);
}

void AvCharDataSetProfessions(u32 agentId, u8 primary, u8 secondary) {
    CCharData* data = Get(agentId);
    if (!data)
        return;
    data->primary   = primary;
    data->secondary = secondary;
    u32 payload[3]  = {agentId, primary, secondary};
    FrameBroadcast(AV_UI_CHAR_PROFESSIONS, payload, nullptr);
}

void AvCharDataSetTeamColor(u32 agentId, u8 colour) {
    CCharData* data = Get(agentId);
    if (!data)
        return;
    data->teamColor = colour;
    AvSelectRefreshAgent(agentId);
}

void AvCharDataSetPosture(u32 agentId, u8 posture) {
    if (CCharData* data = Get(agentId))
        data->posture = posture;
}

void AvCharDataStoreStatus(CCharData* data, u32 status, bool zeroAlways) {
    // This must be worked out before the next line replaces the old status, or no death would ever
    // count as new.
    const bool newlyDead = (status & CHAR_STATUS_DEAD) && !(data->status & CHAR_STATUS_DEAD);
    data->status         = status;
    // Only the displayed value and its rate are cleared. The server value and its rate stay, but
    // the shown fraction is still 0 because the lower value wins.
    if ((status & CHAR_STATUS_DEAD) && (zeroAlways || newlyDead))
        for (AvCharStat& s : data->stat)
            s.display = s.displayRate = 0;
}

// The last parameter is accepted for the callers' sake and not used.
void AvCharDataSetStatus(u32 agentId, u32 status, bool) {
    if (CCharData* data = Get(agentId))
        AvCharDataStoreStatus(data, status, false);
}

void AvCharDataSetStatusAll(u32 agentId, u32 status, bool) {
    if (CCharData* data = Get(agentId))
        AvCharDataStoreStatus(data, status, true);
}

void AvCharDataApplyDamage(u32 agentId, float delta, u32 flags) {
    if (!FiniteOk(delta, "a damage"))
        return;
    // Damage is a loss and so must be 0 or negative. A positive amount must not heal: it is logged
    // and goes on as 0.
    if (delta > 0) {
        LogMsg(LOG_ERROR, "AgentView: damage %g to agent %u is positive; counted as 0", (double)delta, agentId);
        delta = 0;
    }
    CCharData* data = Get(agentId);
    // Flag 2 leaves the stored health alone, as CAvChar::QueueDamage does. Health is also left
    // alone once the stored status says dead.
    if (data && !(flags & 2) && !data->TestStatus(CHAR_STATUS_DEAD))
        AvCharStatPredict(&data->stat[AV_CHAR_STAT_HEALTH], delta);
}

void AvCharDataChangeStat(u32 agentId, u32 stat, float delta, u32) {
    if (!StatIndexOk(stat, "a change") || !FiniteOk(delta, "a stat change"))
        return;
    CCharData* data = Get(agentId);
    if (data && !data->TestStatus(CHAR_STATUS_DEAD))
        AvCharStatPredict(&data->stat[stat], delta);
}

// All values are checked before Get is called, so a refused report neither creates a record nor
// writes one half of the pair.
void AvCharDataSetStatServer(u32 agentId, u32 stat, float fraction, float rate) {
    if (!StatIndexOk(stat, "a server value") || !FiniteOk(fraction, "a server fraction") ||
        !FiniteOk(rate, "a server rate"))
        return;
    if (CCharData* data = Get(agentId)) {
        data->stat[stat].server     = fraction;
        data->stat[stat].serverRate = rate;
    }
}

void AvCharDataSetStatDisplay(u32 agentId, u32 stat, float fraction) {
    if (!StatIndexOk(stat, "a display value") || !FiniteOk(fraction, "a display fraction"))
        return;
    if (CCharData* data = Get(agentId))
        data->stat[stat].display = fraction;
}

void AvCharDataSetStatDisplayRate(u32 agentId, u32 stat, float rate) {
    if (!StatIndexOk(stat, "a display rate") || !FiniteOk(rate, "a display rate"))
        return;
    if (CCharData* data = Get(agentId))
        data->stat[stat].displayRate = rate;
}

void AvCharDataSetStatMax(u32 agentId, u32 stat, u32 maximum) {
    if (!StatIndexOk(stat, "a maximum"))
        return;
    if (CCharData* data = Get(agentId))
        AvCharStatSetMax(&data->stat[stat], maximum, data->TestStatus(CHAR_STATUS_DEAD),
                         AvMapGetKind() == MISSION_MAP_OUTPOST);
}

void AvCharDataUseEnergy(u32 agentId, u32 stat, float delta) {
    if (stat != AV_CHAR_STAT_ENERGY) {
        LogMsg(LOG_ERROR, "AgentView: energy use on stat %u dropped", stat);
        return;
    }
    if (!FiniteOk(delta, "an energy use"))
        return;
    if (CCharData* data = Get(agentId))
        AvCharStatPredict(&data->stat[AV_CHAR_STAT_ENERGY], delta);
}

// This advances the stored records alone, including those of agents that have a view; the visible
// records are not touched here. Slots without a record are null and are skipped.
void AvCharTick(float elapsed) {
    for (CCharData* data : AvCharModule().data)
        if (data)
            for (AvCharStat& s : data->stat)
                AvCharStatTick(&s, elapsed);
}
