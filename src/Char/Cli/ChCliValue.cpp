/*
 * Keeps three pools and a status word per agent in the context's value table and applies received
 * updates to them. An update first has its kind and numbers checked, then obtains its record
 * through ValueGrow, and only then takes the agent time and changes the pools, so a refused update
 * leaves the table untouched. Floats arrive as fractions and are scaled by the maximum the pool
 * holds at that moment, so an update that sets a maximum affects how later ones count.
 */
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliContext.h"
#include "Engine/Agent/AgentTimer.h"

#include <cmath>

namespace {

// A value update that breaks a rule is dropped with one line naming its value kind.
void DropValue(u32 kind, const char* rule, u32 agent) {
    LogMsg(LOG_ERROR, "CharCli: value kind %u for agent %u dropped: %s", kind, agent, rule);
}

// The value record of an agent, grown to cover it with fresh records; null (with the drop line)
// for an agent id beyond the table limit.
CharCliValueRecord* ValueGrow(u32 agent, u32 kind) {
    // Checked before growing, so one large id cannot enlarge the table past the limit.
    if (agent >= CHAR_CLI_AGENT_LIMIT) {
        DropValue(kind, "agent id at or above the value table limit", agent);
        return nullptr;
    }
    TArray<CharCliValueRecord>& values = ChCliGetContext()->values;
    const u32 count = values.Count();
    if (agent >= count) {
        values.GrowTo(agent, false);
        // Each new slot is initialised, not just the requested one: with 3 records and agent 5,
        // slots 3, 4 and 5. The returned pointer refers into the table, so don't keep it across
        // another call that may grow it.
        for (u32 i = count; i <= agent; ++i) {
            for (CharPool& pool : values[i].pool)
                pool.Init();
            values[i].status = 0;
        }
    }
    return &values[agent];
}

bool Finite(float x, u32 kind, u32 agent) {
    if (std::isfinite(x))
        return true;
    DropValue(kind, "a float that is not finite", agent);
    return false;
}

bool Fraction(float x, u32 kind, u32 agent) {
    if (std::isfinite(x) && x >= 0.0f && x <= 1.0f)
        return true;
    DropValue(kind, "a fraction outside 0..1", agent);
    return false;
}

constexpr u32 KIND_POOL_RATE = 0;  // the pool-rate and status updates have no kind of their own

}  // namespace

const CharCliValueRecord* CharCliValueGet(u32 agent) {
    const TArray<CharCliValueRecord>& values = ChCliGetContext()->values;
    return agent < values.Count() ? &values[agent] : nullptr;
}

void CharCliValueSetPoolRate(u32 agent, float fraction, float rateFraction) {
    // Both floats are checked before either is used, so a bad rate cannot leave a half-applied
    // update.
    if (!Finite(fraction, KIND_POOL_RATE, agent) || !Finite(rateFraction, KIND_POOL_RATE, agent))
        return;
    CharCliValueRecord* record = ValueGrow(agent, KIND_POOL_RATE);
    if (!record)
        return;
    const u32 t = AgentGetTime();
    CharPool& pool = record->pool[1];
    pool.SetValue(t, fraction * pool.max);
    pool.SetRate(t, rateFraction * pool.max);
}

void CharCliValueApplyRange(u32 agent, u32 kind, u32 range) {
    if (kind != 32 && kind != 41 && kind != 42)
        return;
    // Kind 32 ignores range, so 0 is accepted there; for 41 and 42 it becomes a pool maximum.
    if (kind != 32 && !range) {
        DropValue(kind, "range > 0", agent);
        return;
    }
    CharCliValueRecord* record = ValueGrow(agent, kind);
    if (!record)
        return;
    const u32  t = AgentGetTime();
    const bool adjust = !(record->status & CHAR_STATUS_FROZEN);
    switch (kind) {
        case 32:
            record->pool[2].SetFraction(t, 1.0f);
            record->pool[2].SetRate(t, 0);
            break;
        case 41:
            // Pools 0 and 1 get the same maximum, which keeps their values comparable for kinds 52
            // and 62.
            record->pool[0].SetMax(t, range, adjust);
            record->pool[1].SetMax(t, range, adjust);
            break;
        case 42:
            record->pool[2].SetMax(t, range, adjust);
            break;
    }
}

void CharCliValueApplyFloat(u32 agent, u32 kind, float x) {
    // This switch selects the check and silently ignores unknown kinds; a new kind needs a case
    // here and in the switch below.
    switch (kind) {
        case 33:
        case 34:
            if (!Fraction(x, kind, agent))
                return;
            break;
        case 16:
        case 55:
        case 43:
        case 44:
        case 52:
        case 62:
            if (!Finite(x, kind, agent))
                return;
            break;
        default:
            return;
    }
    CharCliValueRecord* record = ValueGrow(agent, kind);
    if (!record)
        return;
    const u32 t = AgentGetTime();
    CharPool* pool = record->pool;
    switch (kind) {
        case 16:
        case 55:
            // x may be negative: -0.25 with a maximum of 40 passes a change of -10.
            pool[2].Apply(t, pool[2].Get(t), x * pool[2].max, true);
            break;
        case 33:
            pool[0].SetFraction(t, x);
            break;
        case 34:
            pool[2].SetFraction(t, x);
            break;
        case 43:
            pool[0].SetRate(t, x * pool[0].max);
            break;
        case 44:
            pool[2].SetRate(t, x * pool[2].max);
            break;
        case 52:
        case 62: {
            // The change starts from the lower pool: with 300 in pool 1 and 350 in pool 0, it
            // starts from 300.
            const float a = pool[1].Get(t), b = pool[0].Get(t);
            pool[0].Apply(t, a < b ? a : b, x * pool[0].max, true);
            break;
        }
    }
}

void CharCliValueSetStatus(u32 agent, u32 status) {
    CharCliValueRecord* record = ValueGrow(agent, KIND_POOL_RATE);
    if (!record)
        return;
    record->status = status;
    // Clearing the flag later restores nothing; the pools then wait for new updates.
    if (status & CHAR_STATUS_FROZEN) {
        const u32 t = AgentGetTime();
        for (CharPool& pool : record->pool) {
            pool.SetFraction(t, 0);
            pool.SetRate(t, 0);
        }
    }
}
