// The character client's test kit: a fresh property context per test with the agent layer's
// worlds, the recording tables of the modules above the client (mission, item, agent view), the
// UI notices and the sent message records it sees, its Error lines, and character agents made in
// both worlds of the real agent layer.
#pragma once

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliMsg.h"
#include "Char/Cli/ChCliProcs.h"
#include "Char/Cli/ChCliTest.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Agent/AgPrivate.h"
#include "Support/AgentSpawn.h"
#include "Engine/Map/MapTest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace chtest {

// What the client told the UI, taken as plain values during the broadcast, so a test can compare
// it after the payload is gone.
struct Notice {
    u32         msg;
    std::vector<u32> words;  // the payload's first words, or the bare value
};

// A copy of a message record as it was sent. The bytes include the leading id word, which is also
// kept apart as id.
struct Sent {
    u32             id;
    u32             bytes;
    std::vector<u8> record;
    template <class T>
    const T& As() const {
        // The bytes are read as T without a size check, so T must be the record type of this id
        // and no larger than the record.
        return *(const T*)record.data();
    }
};

// It works both ways: the lists collect what the client does, and the plain values are the answers
// a test sets for the client's questions. Each test has its own as a fixture member, so nothing
// carries over.
struct Recorder {
    std::vector<Notice>      notices;
    std::vector<Sent>        sent;
    std::vector<std::string> errors;
    std::vector<std::string> calls;  // the modules above: "name agent ..."
    // With 0 the client is in an outpost, while the tests set 1 for a game map.
    u32                      map = 0;
    u32                      playerId = 0;
    // An owner may appear more than once; the order of its entries gives their indexes.
    std::vector<std::pair<u32, void*>> teams;  // owner -> party record
    u32                      itemType = 0;
    u32                      chapters = 0, pvpChapters = 0;
    std::vector<void (*)()>  deferred;  // the agent view's deferred calls, run by the test
    u32                      manualTarget = 0;
    u32                      inventory = 0;
    std::map<u32, u32>       equipped;  // slot -> item
    std::map<u32, std::array<u32, 3>> looks;  // item -> file id, byte, field
    u32                      mapId = 0;
    std::map<u32, u32>       quantities;  // item -> stack count
    u32                      appearance = 0;
    std::vector<u32>         partyPlayers, partyAgents;  // the own party's members
};

// The hooks are plain functions without a context argument, so they find the current test's
// recorder through this pointer. It is returned by reference so that SetUp and TearDown can set
// it, and it is null between tests.
inline Recorder*& Rec() {
    static Recorder* s_rec = nullptr;
    return s_rec;
}

// The payload words a notice records (floats as their bits; a record behind a pointer as its
// first words).
inline u32 NoticeWords(u32 msg) {
    // A number here must not exceed the words in the message's payload, as OnBroadcast reads that
    // many from the pointer. A new message needs a case before its words can be compared.
    switch (msg) {
        case CHAR_UI_PLAYER_FLAGS:
        case UI_MSG_CHAR_PROFESSION:
        case UI_MSG_SKILL_DISABLED:
        case UI_MSG_SKILL_COPY_ADDED:
        case UI_MSG_BUFF_TARGET_EXTEND:
        case UI_MSG_HERO_COMMAND_POINT:
            return 3;
        case UI_MSG_PLAYER_TITLE_DISPLAYED:
        case UI_MSG_CHAR_ATTRIB_REMOVED:
        case UI_MSG_CHAR_ATTRIB_POINTS:
        case UI_MSG_CHAR_ATTRIB_SECOND:
        case UI_MSG_CHAR_PROFESSION_SECONDARY_BITS:
        case UI_MSG_BUFF_SOURCE_REMOVE:
        case UI_MSG_PET_ADD:
        case UI_MSG_PET_AI_MODE:
        case UI_MSG_PET_TARGET:
        case UI_MSG_CHAR_MORALE:
        case UI_MSG_SKILL_ADRENALINE_GAIN:
        case UI_MSG_SKILL_COPY_REMOVED:
            return 2;
        case CHAR_UI_TRACKED_ADD:
        case CHAR_UI_TRACKED_REMOVE:
        case CHAR_UI_AGENT_NAME:
        case UI_MSG_SKILL_BAR:
        case UI_MSG_SKILL_ADRENALINE:
            return 1;
        case UI_MSG_SKILL_PENDING:
        case UI_MSG_SKILL_CURRENT:
            return 4;
        case UI_MSG_SKILL_RECHARGE:
            return 5;
        case UI_MSG_QUEST_ADDED:
        case UI_MSG_QUEST_DETAILS_CHANGED:
        case UI_MSG_QUEST_ACTIVE_MARKER:
        case UI_MSG_QUEST_ACTIVE_SET:
        case UI_MSG_QUEST_STATE_CHANGED:
            return 7;  // id, marker, mapId, flags
        case UI_MSG_QUEST_REMOVED:
        case UI_MSG_OBJECTIVE_COMPLETED:
        case UI_MSG_OBJECTIVE_TEXT_CHANGED:
            return 1;
        case UI_MSG_MISSION_MARKED:
            return 2;
        case UI_MSG_HERO_DATA:
        case UI_MSG_HERO_DISABLE:
        case UI_MSG_HERO_ENABLE:
        case UI_MSG_HERO_VALUE:
            return 7;  // hero, agent, level, the four values
        case UI_MSG_HERO_ACTIVATE:
        case UI_MSG_HERO_DEACTIVATE:
        case UI_MSG_HERO_AI_MODE:
        case UI_MSG_HERO_TARGET:
            return 9;  // hero, agent, inventory, mode, point, target
        // Zero also covers messages whose pointer is really a bare value or a record with pointers
        // inside. OnBroadcast treats those by themselves, so they must not get a case above.
        default:
            return 0;
    }
}

// Runs in the middle of the client's call and copies whatever a test may want. Messages without
// any rule are still recorded with no words, so they can be counted.
inline void OnBroadcast(u32 msg, const void* p1, const void*) {
    Notice n{msg, {}};
    const u32 words = NoticeWords(msg);
    // For these messages the pointer argument is the value itself and must not be dereferenced.
    // NoticeWords gives 0 for them, so the loop below doesn't run.
    if (msg == CHAR_UI_LINKED_SET || msg == CHAR_UI_CONTROL_SET || msg == UI_MSG_BUFF_TARGET_REMOVE ||
        msg == UI_MSG_PET_REMOVE || msg == UI_MSG_PET_RENAME || msg == UI_MSG_MAP_MARKER_CHANGED)
        n.words.push_back((u32)(uintptr_t)p1);
    for (u32 i = 0; i < words; ++i)
        n.words.push_back(((const u32*)p1)[i]);
    // These payloads hold a pointer to an entry, so copying them word by word would record
    // addresses. The fields are picked by hand, and the assignment replaces any words gathered so
    // far.
    if (msg == UI_MSG_CHAR_ATTRIB) {  // {agent, entry}
        const CharCliUiAttrib* a = (const CharCliUiAttrib*)p1;
        n.words = {a->agent, a->entry->attrib, a->entry->baseValue, a->entry->value, a->entry->refund, (u32)a->entry->cost};
    } else if (msg == UI_MSG_BUFF_SOURCE_ADD) {
        const CharCliUiBuffSource* b = (const CharCliUiBuffSource*)p1;
        n.words = {b->agent, b->entry->skill, b->entry->value, b->entry->buffId, b->entry->targetAgent};
    } else if (msg == UI_MSG_BUFF_TARGET_ADD) {
        const CharCliUiBuffTarget* b = (const CharCliUiBuffTarget*)p1;
        n.words = {b->agent, b->entry->skill, b->entry->value, b->entry->buffId, b->entry->sourceAgent};
    } else if (msg == UI_MSG_QUEST_COMPLETE || msg == UI_MSG_QUEST_COMPLETE_POSTED ||
               msg == UI_MSG_MISSION_COMPLETE_PARTY) {  // {notes, count, entry words}
        const CharCliUiRewards* r = (const CharCliUiRewards*)p1;
        n.words = {r->notes, r->count};
        // Each entry adds four words after the two leading ones, so two rewards give ten words.
        for (u32 i = 0; i < r->count; ++i)
            n.words.insert(n.words.end(), {r->entries[i].kind, r->entries[i].first, r->entries[i].second, r->entries[i].third});
    } else if (msg == UI_MSG_OBSERVER_TEAMS) {
        const CharCliUiObserverTeams* t = (const CharCliUiObserverTeams*)p1;
        n.words.assign(t->teamTokens, t->teamTokens + t->count);
    }
    Rec()->notices.push_back(n);
}

// The record is copied because the test looks at it after the sender has returned. Its first word
// is the message id, so a record has at least 4 bytes.
inline u32 OnSend(u32 bytes, const void* record) {
    Sent s{*(const u32*)record, bytes, std::vector<u8>((const u8*)record, (const u8*)record + bytes)};
    Rec()->sent.push_back(s);
    return 1;
}

inline void OnLog(u32 severity, const char16_t* text) {
    // The sink gets all log lines but keeps errors only. The null check covers lines logged while
    // no test has its recorder set.
    if (severity != LOG_ERROR || !Rec())
        return;
    std::string narrow;
    // Each character is cut to its low byte, which keeps ASCII text intact; the tests match on
    // such text.
    for (; *text; ++text)
        narrow += (char)*text;
    Rec()->errors.push_back(narrow);
}

inline void Call(const std::string& text) {
    Rec()->calls.push_back(text);
}

// A text the client handed on, "<null>" for none.
inline std::u16string TextOrNull(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"<null>");
}

inline std::string Str(u32 v) {
    return std::to_string(v);
}

// One static table serves all tests, since its functions ask Rec() anew on each call. The entries
// are given by position, so their order must follow the fields of ChCliMissionProcs.
inline const ChCliMissionProcs& MissionProcs() {
    static const ChCliMissionProcs procs{
        [] { return Rec()->map; },
        [] { return Rec()->playerId; },
        [](u32 agent, u32 index) -> void* {
            // The index counts only the teams of this agent. With owners 5, 6, 5, index 1 of agent
            // 5 is the third entry, because seen grows only when the owner matches. Past the last
            // one the result is null.
            u32 seen = 0;
            for (auto& t : Rec()->teams) {
                if (t.first == agent && seen++ == index)
                    return t.second;
            }
            return nullptr;
        },
        [](void* team, u32 agent) { Call("teamAdd " + Str((u32)(uintptr_t)team) + " " + Str(agent)); },
        [](void* team, u32 agent) { Call("teamRemove " + Str((u32)(uintptr_t)team) + " " + Str(agent)); },
        [] { return Rec()->chapters; },
        [] { return Rec()->pvpChapters; },
        [] { return Rec()->mapId; },
    };
    return procs;
}

// Calls into the view leave a line of text with the name and the decimal arguments, so a test can
// check both what was called and in which order. A few entries answer from the recorder instead.
inline const ChCliAgentViewProcs& ViewProcs() {
    static const ChCliAgentViewProcs procs{
        [](u32 a, u32 p, u32 s) { Call("professions " + Str(a) + " " + Str(p) + " " + Str(s)); },
        [](u32 a, u32 c) { Call("setClass " + Str(a) + " " + Str(c)); },
        [](u32 a) { Call("restoreClass " + Str(a)); },
        [](u32 a) { Call("dataReset " + Str(a)); },
        [](u32 a) { Call("remove " + Str(a)); },
        [](u32 a, u32 c) { Call("createChar " + Str(a) + " " + Str(c)); },
        [](u32 a, u32 c, u32 p) { Call("createPlayer " + Str(a) + " " + Str(c) + " " + Str(p)); },
        [](u32 a, u32 r) { Call("relation " + Str(a) + " " + Str(r)); },
        [](u32 a) { Call("focus " + Str(a)); },
        [] { return 0u; },
        [](void (*callback)()) { Rec()->deferred.push_back(callback); },
        [] { return Rec()->manualTarget; },
        [](u32 m) { Call("focusMarker " + Str(m)); },
        [](u32 a, u32 d) { Call("statEffect " + Str(a) + " " + Str(d)); },
        [](u32 a, u32 s, u32 d) { Call("statEffectSelect " + Str(a) + " " + Str(s) + " " + Str(d)); },
        [](const CharCliViewCall* c) {
            // The line has the operation, the agent and then the words in use: operation 3 for
            // agent 40 with words 1 and 2 gives "view 3 40 1 2".
            std::string text = "view " + Str(c->op) + " " + Str(c->agent);
            for (u32 i = 0; i < c->count; ++i)
                text += " " + Str(c->words[i]);
            Call(text);
        },
        [](u32 a) { Call("selectTarget " + Str(a)); },
        [] { return Rec()->appearance; },
    };
    return procs;
}

inline const ChCliItemProcs& ItemProcs() {
    static const ChCliItemProcs procs{
        [](u32) { return Rec()->itemType; },
        [] { return Rec()->inventory; },
        [](u32 inventory, u32 slot) -> u32 {
            // Slots are known only for the recorder's own inventory; any other inventory or an
            // empty slot gives 0, meaning no item.
            const auto it = Rec()->equipped.find(slot);
            return inventory == Rec()->inventory && it != Rec()->equipped.end() ? it->second : 0;
        },
        [](u32 item, u32 look[3]) {
            // All three outputs are written even for an unknown item, so the caller never reads
            // leftovers.
            const auto it = Rec()->looks.find(item);
            for (u32 i = 0; i < 3; ++i)
                look[i] = it != Rec()->looks.end() ? it->second[i] : 0;
        },
        [](u32 item) -> u32 {
            const auto it = Rec()->quantities.find(item);
            return it != Rec()->quantities.end() ? it->second : 0;
        },
    };
    return procs;
}

// The lookups know party 0 only, the own party. They return the address of the list entry, which
// tells a member from null but holds only until the test changes the list.
inline const ChCliPartyProcs& PartyProcs() {
    static const ChCliPartyProcs procs{
        [](u32 id, u32 agent) { Call("partyMember " + Str(id) + " " + Str(agent)); },
        [](u32 party, u32 player) -> const void* {
            for (const u32& p : Rec()->partyPlayers) {
                if (party == 0 && p == player)
                    return &p;
            }
            return nullptr;
        },
        [](u32 party, u32 agent) -> const void* {
            for (const u32& a : Rec()->partyAgents) {
                if (party == 0 && a == agent)
                    return &a;
            }
            return nullptr;
        },
    };
    return procs;
}

// The default place lies well inside the world rectangle set by ChCliTestBase::SetUp, so a test
// can leave out whatever doesn't matter to it.
struct CharDesc {
    float x = 1000, y = 1000;
    u32   classId = CHAR_CLASS_MONSTER_BASE + 1;
    u32   teamToken = 0;
    float2 direction{1, 0};
};

// A character agent in both worlds of the real agent layer; its record's create notification is
// delivered.
inline CChCliBase* AddCharAgent(AgentId id, const CharDesc& d = {}) {
    // A failed spawn marks the test as failed but doesn't stop it, and the lookup below still
    // runs.
    EXPECT_TRUE(SpawnTestAgent(id, AGENT_DEF_CHAR, d.classId, d.x, d.y, d.direction, d.teamToken));
    return ChCliBaseOfAgent(id);
}

// Control of a player's character as the server gives it.
inline void ControlChar(CChCliBase* base, u32 bits) {
    // The notification is built by hand and given straight to the record, without passing through
    // the agent layer. Agent, definition and slot appear twice because the character is both sides
    // of the event.
    AgentNotification n{AGENT_NOTIFY_EVENT, base->m_agent, AGENT_DEF_CHAR, base->m_slot, base->m_agent,
                        AGENT_DEF_CHAR, base->m_slot, bits};
    base->Notify(&n);
}

// A derived fixture that overrides SetUp must call this one first and its TearDown last, as the
// hooks, the recorder and the property context have to be there around its own work.
class ChCliTestBase : public testing::Test {
protected:
    void SetUp() override {
        // Set before the sink and the hooks, since most of them use Rec() without a null check.
        Rec() = &m_rec;
        LogSinkRegister(OnLog);
        ChCliSetBroadcastProcForTest(OnBroadcast);
        ChCliSetSendProcForTest(OnSend);
        ChCliSetMissionProcs(&MissionProcs());
        ChCliSetAgentViewProcs(&ViewProcs());
        ChCliSetItemProcs(&ItemProcs());
        ChCliSetPartyProcs(&PartyProcs());
        // The context is made current before the world rectangle is set, and later calls of the
        // test work on it.
        m_prop = PropContextCreate(0);
        PropContextSet(m_prop);
        float4 rect{0, 0, 20000, 20000};
        AgentSetWorldRect(&rect);
    }
    // Everything set here is global to the process, so whatever stays behind would reach the next
    // test.
    void TearDown() override {
        TimeUseLiveClock();
        // Agents go while the context is still current and the hooks are in place, because their
        // removal still calls into the client and through it into the recorder.
        AgentClearAll(true);
        PropContextDestroy(m_prop);
        MapTestSetPathRows(nullptr);
        ChCliSetMissionProcs(nullptr);
        ChCliSetAgentViewProcs(nullptr);
        ChCliSetItemProcs(nullptr);
        ChCliSetPartyProcs(nullptr);
        ChCliSetSendProcForTest(nullptr);
        ChCliSetBroadcastProcForTest(nullptr);
        LogSinkUnregister(OnLog);
        // Last of all, after every hook that could use it is gone; m_rec is destroyed together
        // with the fixture.
        Rec() = nullptr;
    }

    ChCliContext* Context() { return ChCliGetContext(); }

    // The time module's context clock at ms (TimeGetMs), moved on by MoveClock.
    void StartClock(u32 ms) {
        // The context's clock is started before the time module is switched over to it. TearDown
        // returns to the live clock, so a test need not undo this.
        TimeContextStart(126227808000000000ull, ms);
        TimeUseContexts();
    }
    void MoveClock(u32 ms) { TimeContextAdvance(ms); }
    // The words of a sent record after its id.
    static std::vector<u32> Words(const Sent& sent) {
        // A 20-byte record gives four words. Bytes at the end that don't fill a word are left out,
        // and the record must hold at least its id, as the subtraction is unsigned.
        std::vector<u32> words((sent.bytes - 4) / 4);
        std::memcpy(words.data(), sent.record.data() + 4, words.size() * 4);
        return words;
    }

    // A character agent in both worlds; its record's create notification is delivered.
    CChCliBase* AddChar(AgentId id, const CharDesc& d = {}) { return AddCharAgent(id, d); }
    void RemoveChar(AgentId id) {
        // The agent exists in each world and has to be destroyed in all of them. The advance by 0
        // then runs the agent layer once without moving its time.
        for (u32 world = 0; world < WORLD_COUNT; ++world)
            AgAgentDestroy(AgFind(world, id));
        AgentAdvance(0);
    }
    // Frames of at most a second while the server's time steps keep coming: the agent clock
    // runs at the real rate.
    void Advance(u32 ms) {
        // The loop runs at least once, so Advance(0) still gives one frame of no length.
        // Advance(2500) makes frames of 1000, 1000 and 500.
        do {
            const u32 frame = ms < 1000 ? ms : 1000;
            // Both values are cleared before every frame, not just once, because a frame may
            // change them and the next would then run at another rate.
            AgGetContext()->lag = 0;
            AgGetContext()->clockDiff = 0;
            AgentAdvance((i32)frame);
            ms -= frame;
        } while (ms);
    }
    // Control of a player's character as the server gives it.
    void Control(CChCliBase* base, u32 bits) { ControlChar(base, bits); }
    // Counts lines and not matches: a line with the part in it twice counts once. An empty part
    // would match every line.
    u32 Errors(const std::string& part) const {
        u32 n = 0;
        for (const std::string& e : m_rec.errors)
            n += e.find(part) != std::string::npos;
        return n;
    }
    // Returns copies in the order they were told, counted from the start of the test or the last
    // time it cleared the list. The result doesn't grow with later notices, so ask again after
    // each step.
    std::vector<Notice> Notices(u32 msg) const {
        std::vector<Notice> out;
        for (const Notice& n : m_rec.notices) {
            if (n.msg == msg)
                out.push_back(n);
        }
        return out;
    }

    Recorder     m_rec;
    PropContext* m_prop = nullptr;
};

}  // namespace chtest
