// The score table of a mission: named counters and timers by score slot, shown while the mission
// runs.
//
//   MsnScore::Set, Remove, Clear, Get, GetTime, Resume, Stop
//
// Times are TimeGetMs milliseconds. A running timer (MSN_SCORE_FLAG_TIMER and
// MSN_SCORE_FLAG_RUNNING) keeps its start in time; a stopped one keeps the elapsed milliseconds.
#pragma once

#include "Base/Os/Types.h"

#include <memory>
#include <string>
#include <vector>

constexpr u32 MSN_SCORE_FLAG_TIMER   = 0x2;
constexpr u32 MSN_SCORE_FLAG_RUNNING = 0x8;
constexpr u32 MSN_SCORE_GROW         = 64;  // the table grows this many slots at a time

struct MsnScoreFields {
    u32             flags;
    u32             duration;  // ms; 0 = the timer counts up
    const char16_t* name;      // null: none
    u32             value;
    const char16_t* text;      // null: none
    u32             extra[3];
};

struct MsnScoreEntry {
    u32            flags;
    u32            duration;
    std::u16string name;
    bool           hasName;
    u32            value;
    std::u16string text;
    bool           hasText;
    u32            extra[3];
    u32            time;  // running: the start; stopped: the elapsed ms
};

class MsnScore {
public:
    // Replaces the slot's entry with copies of the fields; a timer starts running at once.
    void Set(u32 slot, const MsnScoreFields& fields);
    void Remove(u32 slot);                  // nothing for a slot beyond the table or empty
    void Clear();
    const MsnScoreEntry* Get(u32 slot) const;  // null for a missing entry
    // 0 for a missing entry or one that is no timer; else the elapsed ms when the duration is 0,
    // or the time left (0 once the duration has passed).
    u32 GetTime(u32 slot) const;
    // The elapsed ms (0 for a missing or non-timer entry); a stopped timer runs on from there.
    u32 Resume(u32 slot);
    // A running timer stops with elapsed as its elapsed time.
    void Stop(u32 slot, u32 elapsed);
    u32 Count() const { return (u32)m_entries.size(); }

private:
    std::vector<std::unique_ptr<MsnScoreEntry>> m_entries;
};
