// The character client's operations in arbitrary order: the updates the server's messages reach
// (attributes, professions, skill bars and the skill inventory, heroes and pets, buffs, values,
// equipment, players and monster classes, titles, stats, the score history) with arguments from
// the input, now and then past their tables, between the player's requests that the windows make
// (attribute raises and lowers, skill bar changes and uses, the player's look on a hero) and the
// reads the windows and views make. Four character agents stand in the world (1 and 2 of monster
// classes 0 and 1, 3 and 4 of players 1 and 2, agent 3 the controlled character); the agent
// view's deferred calls run when the input asks, as at the view's next update, and after the
// client's reset that ends each input. The windows answer every notice by reading a player and
// an agent the client does not hold yet. Every input runs in a fresh property context. No
// operation may assert or break a sanitizer rule.
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliBuff.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliEntry.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliProcs.h"
#include "Char/Cli/ChCliSays.h"
#include "Char/Cli/ChCliScore.h"
#include "Char/Cli/ChCliSkill.h"
#include "Char/Cli/ChCliTest.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstHero.h"
#include "Const/ConstSkill.h"
#include "Engine/Agent/Agent.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Support/AgentSpawn.h"
#include "Support/FuzzReader.h"

namespace {

using Reader = FuzzReader;

// The state that the stub procs below share with the steps. The procs are captureless lambdas used
// as plain function pointers, so they reach it through W(). Each input starts by assigning a fresh
// World, which sets the map back to 1 and drops any calls the previous input left queued.
struct World {
    u32                     map = 1;
    std::vector<void (*)()> deferred;
};
World& W() {
    static World s_world;
    return s_world;
}

void Silent(u32, const char16_t*) {}

// The table is filled by position, so the order of the lambdas has to follow the fields of
// ChCliMissionProcs. It is static because the client is handed its address once per process. Only
// the map can change during an input, through the step that writes W().map.
const ChCliMissionProcs& MissionProcs() {
    static const ChCliMissionProcs procs{
        [] { return W().map; },
        [] { return 1u; },  // the player of agent 3
        [](u32, u32) -> void* { return nullptr; },
        [](void*, u32) {},
        [](void*, u32) {},
        [] { return 0xFFFFFFFFu; },
        [] { return 0x5u; },
        [] { return 7u; },
    };
    return procs;
}

const ChCliAgentViewProcs& ViewProcs() {
    static const ChCliAgentViewProcs procs{
        [](u32, u32, u32) {},
        [](u32, u32) {},
        [](u32) {},
        [](u32) {},
        [](u32) {},
        [](u32, u32) {},
        [](u32, u32, u32) {},
        [](u32, u32) {},
        [](u32) {},
        [] { return 0u; },
        [](void (*callback)()) { W().deferred.push_back(callback); },
        [] { return 2u; },
        [](u32) {},
        [](u32, u32) {},
        [](u32, u32, u32) {},
        [](const CharCliViewCall*) {},
        [](u32) {},
        [] { return 0u; },
    };
    return procs;
}

// Items 1-63 exist with their id as their type (type 8 is a bundle's); the player's inventory is
// 1 and wears item 10 + slot.
const ChCliItemProcs& ItemProcs() {
    // The first lambda answers 0 for item 0 and for ids from 64 up, which makes them items that do
    // not exist. The look lambda has no such check and fills all three words for any id.
    static const ChCliItemProcs procs{
        [](u32 item) -> u32 { return item < 64 ? item : 0; },
        [] { return 1u; },
        [](u32 inventory, u32 slot) -> u32 { return inventory == 1 ? 10 + slot : 0; },
        [](u32 item, u32 look[3]) {
            // The id lands in both of the two lowest bytes, so different items get different
            // looks: item 10 gives 0xA0A, 10 and 0. The third word stays 0 until an id reaches
            // 256.
            look[0] = item * 0x101;
            look[1] = item & 0xFF;
            look[2] = item >> 8;
        },
        [](u32 item) -> u32 { return item ? 1 : 0; },
    };
    return procs;
}

// The queue is swapped out before the loop because a call may make the client queue another one.
// That push_back would otherwise grow the vector being iterated and invalidate its iterators.
// Calls queued during the run wait for the next RunDeferred.
void RunDeferred() {
    std::vector<void (*)()> calls;
    calls.swap(W().deferred);
    for (void (*call)() : calls)
        call();
}

// A short text from the input: up to eight units of any value, terminated.
struct Text {
    // One unit more than the longest text: n is at most 8, so units[8] stays zero and ends the
    // text. A zero unit from the input ends it sooner.
    char16_t units[9] = {};
    explicit Text(Reader& in) {
        const u32 n = in.Byte() % 9;
        for (u32 i = 0; i < n; ++i)
            units[i] = (char16_t)(in.Byte() | in.Byte() << 8);
    }
};

// A value of a 32-bit field: small most of the time, now and then one at an edge of the signed or
// unsigned range, or any word.
u32 Value(Reader& in, u32 range) {
    // Has exactly 16 entries, because the bytes 0xE0 to 0xEF pick one by their low four bits.
    static constexpr u32 EDGES[16] = {0,          1,          2,          0xFF,       0x100,      0xFFFF,
                                      0x10000,    0x10001,    0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0x80000001,
                                      0x10000000, 0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFF};
    // One byte picks both the branch and the small value. With range 6, byte 0x0D gives 13 % 6 =
    // 1, byte 0xE3 gives EDGES[3] = 0xFF, and byte 0xF0 or above takes the next word whole. The
    // small branch sees bytes below 224, so a range larger than that yields 0 to 223 from it. The
    // range must not be zero.
    const u32 b = in.Byte();
    if (b < 0xE0)
        return b % range;
    return b < 0xF0 ? EDGES[b & 15] : in.Word();
}

// Fields of the messages' widths: a byte, and a 16-bit field (small values most of the time).
u32 U8(Reader& in) {
    return in.Byte();
}
u32 U16(Reader& in, u32 range) {
    // The mask models the width of the field: the edge 0x10001 arrives as 1 and 0xFFFFFFFF as
    // 0xFFFF. A small value passes unchanged.
    return Value(in, range) & 0xFFFF;
}

// A value the windows pass from their own lists: always below n.
u32 Below(Reader& in, u32 n) {
    // Draws a whole word where Value draws a byte, so each index of a long list can come up, such
    // as 1999 for n = 2000. n must not be zero.
    return in.Word() % n;
}

u32 Agent(Reader& in) {
    // Mostly 0 to 5: the four agents of Spawn, plus 0 and 5, which it does not create. Now and
    // then an edge value or any word, far past an agent table.
    return Value(in, 6);
}

float Float(Reader& in) {
    // Three of the eight picks are special: any bit pattern, which includes NaN, infinities and
    // denormals, then -1 and 0.5. The other five give a whole number, mostly 0 to 223, though an
    // edge such as 0xFFFFFFFF rounds to 4294967296.
    const u32 pick = in.Byte() % 8;
    switch (pick) {
        case 0: return std::bit_cast<float>(in.Word());
        case 1: return -1.0f;
        case 2: return 0.5f;
        default: return (float)Value(in, 1000);
    }
}

// Builds the same starting world for every input. It needs the input's property context and the
// world rectangle set first, and it runs once per input, so an agent that a step removes is not
// spawned again.
void Spawn() {
    const u32 classes[] = {CHAR_CLASS_MONSTER_BASE, CHAR_CLASS_MONSTER_BASE + 1, CHAR_CLASS_PLAYER_BASE + 1,
                           CHAR_CLASS_PLAYER_BASE + 2};
    // Agent ids start at 1 while the class table starts at 0: i = 2 makes agent 3 with class
    // CHAR_CLASS_PLAYER_BASE + 1, which is player 1.
    for (u32 i = 0; i < 4; ++i)
        SpawnTestAgent(i + 1, AGENT_DEF_CHAR, classes[i], 1000.0f + 100.0f * (float)i, 1000);
    CharCliCharInfo info{};
    // Ties player 1 to agent 3. The mission procs also answer 1 as the player, so the two have to
    // change together.
    CharCliPlayerSet(1, 3, &info, u"Ana");
    // The notice is built by hand and given straight to the client's object for agent 3. Both
    // agent references in it carry that object's own slot, so the agent is named as itself. The
    // lookup can return null, and then the notice is skipped.
    if (CChCliBase* base = ChCliBaseOfAgent(3)) {
        AgentNotification n{AGENT_NOTIFY_EVENT, 3, AGENT_DEF_CHAR, base->m_slot, 3, AGENT_DEF_CHAR, base->m_slot, 1};
        base->Notify(&n);
    }
}

// The steps read their arguments into locals, in order (a call's arguments are evaluated in no
// fixed order), so that an input means the same steps to every compiler.
void Step(Reader& in) {
    // Cases 0 to 46 are listed and 47 falls to default. As 256 is not a multiple of 48, the first
    // sixteen cases are each reached by six byte values and the rest by five. Changing the count,
    // or the reads within a case, changes what a saved input does.
    switch (in.Byte() % 48) {
        case 0: {
            // The initializers of one declaration run from left to right, each finished before the
            // next begins, so the agent is read before the points and the points before the second
            // value.
            const u32 agent = Agent(in), points = U8(in), second = U8(in);
            CharCliAttribCreate(agent, (i32)points, second);
            break;
        }
        case 1: {
            const u32 agent = Agent(in), points = U8(in);
            CharCliAttribSetPoints(agent, (i32)points);
            break;
        }
        case 2: {
            // The attribute goes up to CHAR_ATTRIBS + 1, two indices past the table, while the
            // base stays within 0 to 15 and the shown value within 0 to 19.
            const u32 agent = Agent(in), attrib = U8(in) % (CHAR_ATTRIBS + 2), base = U8(in) % 16, shown = U8(in) % 20;
            CharCliAttribSet(agent, attrib, base, shown);
            break;
        }
        case 3: {
            // The count runs from 0 to 16, the size of the three arrays. Only the first count
            // entries are filled, and the call is told no more than that, so the unset rest is not
            // offered to it.
            const u32 agent = Agent(in), count = in.Byte() % 17;
            u32 attribs[16], bases[16], shown[16];
            for (u32 i = 0; i < count; ++i) {
                attribs[i] = Value(in, CHAR_ATTRIBS + 2);
                bases[i] = Value(in, 16);
                shown[i] = Value(in, 20);
            }
            CharCliAttribSetAll(agent, count, attribs, bases, shown);
            break;
        }
        case 4: {
            const u32 agent = Agent(in), sequence = Value(in, 8);
            CharCliAttribAcknowledge(agent, sequence);
            break;
        }
        case 5: {  // the attribute window's raise and lower, of an agent it lists
            const u32 agent = Agent(in), attrib = Below(in, CHAR_ATTRIBS), raise = in.Byte() & 1;
            // The window can only change an attribute it has been given, so the request is made
            // only when the lookup finds one. All three arguments are read before this check,
            // which keeps the bytes used by the step independent of the client's state.
            if (!CharCliAttribGet(agent, attrib))
                break;
            if (raise)
                CharCliAttribRaise(agent, attrib);
            else
                CharCliAttribLower(agent, attrib);
            break;
        }
        case 6: {
            const u32 agent = Agent(in), primary = U8(in) % 16, secondary = U8(in) % 16, flags = U8(in) % 4;
            CharCliProfessionSet(agent, primary, secondary, flags);
            break;
        }
        case 7: {
            const u32 agent = Agent(in), count = Value(in, 10), fresh = in.Byte() & 1;
            u32 skills[10] = {}, copies[10] = {};
            // The count may be an edge value such as 0xFFFFFFFF, so the loop also stops at the
            // size of the arrays. The entries it does not reach stay zero.
            for (u32 i = 0; i < count && i < 10; ++i) {
                skills[i] = Value(in, CONST_SKILLS + 2);
                copies[i] = Value(in, 3);
            }
            // Clamped to what the arrays hold: 0xFF passes as 10, while 4 passes as 4. The skill
            // and copy values themselves are left unclamped.
            CharCliSkillSetBar(agent, count < 10 ? count : 10, skills, copies, fresh);
            break;
        }
        case 8: {
            // The key may equal CHAR_HOT_KEYS, one past the last key of the bar, as a message's
            // byte could.
            const u32 agent = Agent(in), key = U8(in) % (CHAR_HOT_KEYS + 1), skill = U16(in, CONST_SKILLS + 2),
                      copy = Value(in, 3);
            CharCliSkillSetHotKey(agent, key, skill, copy);
            break;
        }
        case 9: {
            const u32 agent = Agent(in), amount = Value(in, 200);
            CharCliSkillAdrenalineGain(agent, amount);
            break;
        }
        case 10: {
            // The value is read even when the step turns out to be a use, so both branches consume
            // the same part of the input.
            const u32 agent = Agent(in), skill = U16(in, CONST_SKILLS + 2), copy = Value(in, 3), value = Value(in, 400),
                      use = in.Byte() & 1;
            if (use)
                CharCliSkillAdrenalineUse(agent, skill, copy);
            else
                CharCliSkillAdrenalineSet(agent, skill, copy, value);
            break;
        }
        case 11: {
            const u32 agent = Agent(in), skill = U16(in, CONST_SKILLS + 2), copy = Value(in, 3), seconds = Value(in, 100),
                      value = Value(in, 100);
            const float exact = Float(in);
            switch (in.Byte() % 4) {
                case 0: CharCliSkillRecharge(agent, skill, copy, seconds); break;
                case 1: CharCliSkillRechargeExact(agent, skill, copy, value, exact); break;
                case 2: CharCliSkillRechargeNever(agent, skill, copy); break;
                default: CharCliSkillRechargeClear(agent, skill, copy); break;
            }
            break;
        }
        case 12: {
            const u32 agent = Agent(in), key = U8(in) % (CHAR_HOT_KEYS + 1), on = in.Byte() & 1, bits = U8(in);
            if (in.Byte() & 1)
                CharCliSkillSetDisabled(agent, key, on);
            else
                CharCliSkillSetDisabledAll(agent, bits);
            break;
        }
        case 13: {
            const u32 agent = Agent(in), skill = U16(in, CONST_SKILLS + 2), copy = Value(in, 3);
            switch (in.Byte() % 4) {
                case 0: CharCliSkillSetCurrent(agent, skill, copy); break;
                case 1: CharCliSkillClearCurrent(agent); break;
                case 2: CharCliSkillPendingAdd(agent, skill, copy); break;
                default: CharCliSkillPendingRelease(agent, skill, copy); break;
            }
            break;
        }
        case 14: {
            // From 0 to 129 words. A count of zero leaves the vector empty, and its data() may
            // then be null.
            const u32 count = in.Byte() % 130;
            std::vector<u32> words(count);
            for (u32& w : words)
                w = in.Byte() < 0xE0 ? in.Byte() << (in.Byte() % 32) : in.Word();
            CharCliSkillSetInventory(count, words.data());
            break;
        }
        case 15: {
            const u32 skill = U16(in, CONST_SKILLS + 2), copies = Value(in, 300);
            switch (in.Byte() % 3) {
                case 0: CharCliSkillSetCopies(skill, copies); break;
                case 1: CharCliSkillSetCount(skill, copies); break;
                default: CharCliSkillRemoved(skill); break;
            }
            break;
        }
        case 16: {
            const u32 newSkill = U16(in, CONST_SKILLS + 2), oldSkill = U16(in, CONST_SKILLS + 2), copy = Value(in, 4);
            CharCliSkillReplaced(newSkill, oldSkill, copy);
            break;
        }
        case 17: {  // the skill bar's requests, for its own keys and the skills the inventory offers
            // The keys and the skill come from Below and so stay inside their tables, as a
            // window's own list would give them. The copy and the target come from Value and may
            // be out of range.
            const u32 agent = Agent(in), key = Below(in, CHAR_HOT_KEYS), key2 = Below(in, CHAR_HOT_KEYS),
                      skill = Below(in, CONST_SKILLS), copy = Value(in, 3), target = Agent(in);
            switch (in.Byte() % 5) {
                case 0: CharCliSkillRequestUse(agent, key, target); break;
                case 1: CharCliSkillRequestSecond(agent, key); break;
                case 2: CharCliSkillRequestSetHotKey(agent, key, skill, copy); break;
                case 3: CharCliSkillRequestSwap(agent, key, key2); break;
                default: {
                    // Names the same skill twice and then uses the small copy number as a third
                    // skill, so the requested bar holds a duplicate and often a low skill id.
                    const u32 skills[3] = {skill, skill, copy};
                    CharCliSkillRequestSetBar(agent, 3, skills);
                    break;
                }
            }
            break;
        }
        case 18: {
            const u32 agent = Agent(in), key = Below(in, CHAR_HOT_KEYS);
            (void)CharCliSkillGetRechargeMs(agent, key);
            (void)CharCliSkillIsDisabled(agent, key);
            u32 cursor = 0, skill = 0, copies = 0;
            // The loop ends when the enumeration returns false, so it relies on the cursor moving
            // forward with each call. Every skill it reports is looked up again by id.
            while (CharCliSkillEnumOwned(&cursor, &skill, &copies))
                (void)CharCliSkillGetCopies(skill);
            break;
        }
        case 19: {
            const u32 hero = U16(in, CONST_HEROES + 2), level = U8(in), count = U8(in) % 9, disabled = U8(in),
                      nameFlag = in.Byte() & 1;
            u32 values[CHAR_HERO_VALUES];
            for (u32& v : values)
                v = Value(in, 10);
            // All ten skills are filled though the count passed is at most 8. The looks are one
            // block of two halves, handed over as two separate arrays of CHAR_HERO_APPEARANCE
            // words.
            u32 skills[10] = {}, looks[CHAR_HERO_APPEARANCE * 2] = {};
            for (u32& s : skills)
                s = Value(in, CONST_SKILLS + 2);
            for (u32& l : looks)
                l = Value(in, 64);
            const Text name(in);
            CharCliHeroDataAdd(hero, level, values, count, skills, 0, disabled, nameFlag, looks, looks + CHAR_HERO_APPEARANCE,
                               name.units);
            break;
        }
        case 20: {
            const u32 hero = U16(in, CONST_HEROES + 2), agent = Agent(in), inventory = Value(in, 4), mode = Value(in, 4);
            CharCliHeroActivate(hero, agent, inventory, mode);
            break;
        }
        case 21: {
            const u32 agent = Agent(in), hero = U16(in, CONST_HEROES + 2), value = Value(in, 100);
            switch (in.Byte() % 6) {
                case 0: CharCliHeroDeactivate(agent); break;
                case 1: CharCliHeroDisable(hero); break;
                case 2: CharCliHeroEnable(hero); break;
                case 3: CharCliHeroSetValue(hero, value); break;
                case 4:  // the hero panel's, for a hero of the pool
                    if (CharCliHeroGetData(hero))
                        CharCliHeroSetPlayerAppearance(hero, value & 1);
                    break;
                default: CharCliHeroPetRemoveAgent(agent); break;
            }
            break;
        }
        case 22: {
            const u32 agent = Agent(in);
            // Either coordinate may be NaN, infinite or far outside the 20000 by 20000 world that
            // the entry point sets up.
            const float x = Float(in), y = Float(in);
            CharCliHeroCommandMoveToPoint(agent, CharCliPoint{x, y, 0, 0});
            break;
        }
        case 23: {
            const u32 agent = Agent(in), owner = Agent(in), value = Value(in, 8);
            const Text name(in);
            switch (in.Byte() % 5) {
                case 0: CharCliPetAdd(agent, owner, name.units, value, value, value); break;
                case 1: CharCliPetRemove(agent); break;
                case 2: CharCliPetRename(agent, name.units); break;
                case 3: CharCliHeroPetSetAiMode(agent, value); break;
                default: CharCliHeroPetSetTarget(agent, owner); break;
            }
            break;
        }
        case 24: {
            // Buff ids are mostly 0 to 7, few enough that adds, extends and removes in one input
            // often name the same buff, and that an id is added twice.
            const u32 target = Agent(in), agent = Agent(in), skill = U16(in, CONST_SKILLS + 2), buff = Value(in, 8);
            const float duration = Float(in);
            switch (in.Byte() % 6) {
                case 0: CharCliBuffSourceAdd(target, agent, skill, 0, buff); break;
                case 1: CharCliBuffSourceRemove(agent, buff); break;
                case 2: CharCliBuffTargetAdd(agent, target, skill, 0, buff); break;
                case 3: CharCliBuffTargetAddTimed(agent, skill, 0, buff, duration); break;
                case 4: CharCliBuffTargetExtend(agent, 0, buff, duration); break;
                default: CharCliBuffTargetRemove(agent, buff); break;
            }
            u32 cursor = 0;
            // Walks the agent's buffs after each of the six operations, so the list is read right
            // after it changed. Each entry is used before the next enumeration call and is not
            // kept.
            while (const CharCliBuffTarget* entry = CharCliBuffEnumTarget(agent, &cursor))
                (void)CharCliBuffGetRemainingMs(entry);
            break;
        }
        case 25: {
            const u32 kind = Value(in, 70), agent = Agent(in), source = Value(in, 8), value = Value(in, 100);
            CharCliAgentApplyValue(kind, agent, source, value);
            break;
        }
        case 26: {
            const u32 kind = Value(in, 70), agent = Agent(in), source = Value(in, 8);
            const float x = Float(in);
            CharCliAgentApplyFloat(kind, agent, source, x);
            break;
        }
        case 27: {
            const u32 agent = Agent(in), status = Value(in, 64), second = in.Byte() & 1;
            const float a = Float(in), b = Float(in);
            if (in.Byte() & 1)
                CharCliAgentSetStatus(agent, status, second);
            else
                CharCliAgentSetPoolRate(agent, a, b);
            break;
        }
        case 28: {
            const u32 agent = Agent(in), slot = Value(in, CHAR_EQUIP_SLOTS + 2);
            u32 items[CHAR_EQUIP_SLOTS];
            // Ids are mostly 0 to 79, so the list mixes no item (0), items the item procs know (1
            // to 63) and ids they answer with 0 (64 to 79).
            for (u32& item : items)
                item = Value(in, 80);
            switch (in.Byte() % 3) {
                case 0: CharCliAgentSetWeapons(agent, items); break;
                case 1: CharCliAgentSetEquipmentAll(agent, items); break;
                default: CharCliAgentSetEquipmentSlot(agent, slot, items[0]); break;
            }
            break;
        }
        case 29: {
            const u32 player = Value(in, 6), agent = Agent(in), appearance = in.Word(), secondary = Value(in, 16);
            CharCliCharInfo info{};
            info.appearance = appearance;
            info.secondary = secondary;
            switch (in.Byte() % 3) {
                case 0: CharCliPlayerSet(player, agent, &info, u"Bo"); break;
                case 1: CharCliPlayerRemove(player); break;
                // This branch alone reads one value more; it is the call's only read, so the order
                // of evaluation does not matter.
                default: CharCliPlayerSetValue(player, Value(in, 8)); break;
            }
            break;
        }
        case 30: {
            const u32 player = U16(in, 6), target = U16(in, 6), value = U8(in) % 8;
            if (in.Byte() & 1)
                CharCliPlayerSetLink(player, target);
            else
                CharCliPlayerLinkSetValue(player, value);
            (void)CharCliPlayerGetLinkSet(player);
            break;
        }
        case 31: {
            // The small indices are 0 to 3, while only classes 0 and 1 have an agent in the world.
            // Classes are thus also set with no agent of that class present.
            const u32 index = Value(in, 4), count = Value(in, 9);
            CharCliCharInfo info{};
            info.modelFile = in.Word();
            info.flags = Value(in, 0x400);
            info.level = Value(in, 30);
            u32 ids[8] = {};
            for (u32& id : ids)
                id = in.Word();
            if (in.Byte() & 1)
                CharCliMonsterClassSet(index, &info, u"\x0108");
            else
                CharCliMonsterClassSetCompositeIds(index, count < 8 ? count : 8, ids);
            break;
        }
        case 32: {
            const u32 agent = Agent(in), value = Value(in, 6);
            CharCliAgentSetClassOverride(agent, value);
            break;
        }
        case 33: {  // what the views read of an agent
            const u32 agent = Agent(in);
            (void)CharCliAgentGetName(agent);
            (void)CharCliAgentGetLevel(agent);
            (void)CharCliAgentGetModelFile(agent);
            (void)CharCliAgentGetRelation(agent);
            (void)CharCliAgentGetBundle(agent);
            (void)CharCliAgentGetCharInfo(agent);
            u32 cursor = 0, fileId = 0;
            // The body is empty because the enumeration itself is what is exercised; it ends when
            // the call returns false.
            while (CharCliCharacterEnumCompositeData(agent, &cursor, &fileId)) {
            }
            break;
        }
        case 34: {
            const u32 tier = Value(in, 8), flags = Value(in, 4), maximum = in.Word();
            // The flags also choose how the tier's name is read back below: bit 0 and bit 1 become
            // two separate switches, so flags of 2 pass 0 and 1.
            const u32 words[2] = {flags, maximum};
            const Text name(in);
            CharCliTitleTierSet(tier, words, name.units);
            (void)CharCliTitleTierGetName(tier, flags & 1, (flags >> 1) & 1);
            break;
        }
        case 35: {
            const u32 title = Value(in, 8), value = in.Word();
            u32 words[CHAR_TITLE_WORDS] = {};
            for (u32& w : words)
                w = Value(in, 100);
            const Text name(in);
            if (in.Byte() & 1)
                CharCliTitleSet(title, words, name.units, name.units);
            else
                CharCliTitleSetValue(title, value);
            u32 cursor = 0;
            // This enumeration reports its end with 0xFFFFFFFF and not with 0, as 0 is a title
            // index that CharCliTitleSet is given.
            while (CharCliTitleEnum(&cursor) != 0xFFFFFFFF) {
            }
            break;
        }
        case 36: {
            // The delta is any word taken as signed, so repeated adds can bring a stat to either
            // end of its range. The stat index may be up to two past the table, or an edge value.
            const u32 stat = Value(in, CHAR_STATS + 2), delta = in.Word();
            CharCliStatAdd(stat, (i32)delta);
            break;
        }
        case 37: {
            u32 values[CHAR_STATS];
            for (u32& v : values)
                v = Value(in, 100);
            CharCliStatSetAll(values);
            break;
        }
        case 38: {
            // The slice count, the bits and the number of values are drawn independently and need
            // not agree. Only count tells how many values the buffer really holds.
            const u32 slices = Value(in, 6), bits = Value(in, 16), count = in.Byte() % 40;
            std::vector<u32> values(count);
            for (u32& v : values)
                v = Value(in, 100);
            if (in.Byte() & 1)
                CharCliScoreSetAll(slices, bits, count, values.data());
            else
                CharCliScoreAddSlice(CharCliScoreGetSliceCount() + (in.Byte() % 2), bits, count, values.data());
            break;
        }
        case 39: {
            TArray<u32> column;
            // The end returns 0 and leaves the cursor where it was (team 0 moves it).
            for (u32 cursor = 0, before = 0;; before = cursor) {
                // A return of 0 can mean team 0 or the end, so the cursor decides: it starts at 0
                // with before, and if the first call moves it, team 0 is real and its column is
                // read.
                const u32 team = CharCliScoreNextTeam(&cursor);
                if (cursor == before)
                    break;
                CharCliScoreGetColumn(team, Below(in, CHAR_SCORE_VALUES), &column);
            }
            break;
        }
        case 40:
            RunDeferred();
            break;
        case 41:
            AgentAdvance((int)Below(in, 2000));
            break;
        case 42:
            // Mostly 0, 1 or 2. Nothing tells the client of the change; it sees the new map the
            // next time it calls the mission proc.
            W().map = Value(in, 3);
            break;
        case 43: {
            const u32 agent = Agent(in);
            // Later steps may still name this agent, and calls queued for it may still be waiting,
            // so both are tried after the removal.
            CharCliAgentRemove(agent);
            break;
        }
        case 44: {
            const u32 agent = Agent(in), bits = in.Word();
            CharCliProfessionSetSecondaryBits(agent, bits);
            u32 cursor = 0;
            while (CharCliAttribEnumShown(agent, &cursor)) {
            }
            (void)CharCliAttribGetPoints(agent);
            break;
        }
        case 45: {
            const u32 agent = Agent(in);
            CharCliAttribRemove(agent);
            break;
        }
        case 46: {
            const u32 agent = Agent(in);
            CharCliSkillRemoveAgent(agent);
            break;
        }
        default: {
            const u32 agent = Agent(in), value = Value(in, 100);
            // An odd byte fills the top eight bits and keeps the small value below them: 5 becomes
            // 0xFF000005.
            CharCliAgentSetModelFile(agent, value | (in.Byte() & 1 ? 0xFF000000u : 0));
            break;
        }
    }
}

// The windows' answer to a notice: they read a player and an agent the client does not hold yet,
// which grows the tables and moves their records (a few thousand at most), so that a record the
// client holds across a notice is caught.
void WindowReads(u32, const void*, const void*) {
    const ChCliContext* context = ChCliGetContext();
    // An index equal to the count is the first one not held: with 6 players it asks for player 6.
    // The limits of 256 and 4096 stop the growth, which would otherwise go on with each notice of
    // a long input.
    if (context->players.Count() < 256)
        (void)CharCliPlayerGetAgent(context->players.Count());
    if (context->agents.Count() < 4096)
        (void)CharCliAgentGetRelation(context->agents.Count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initializer runs on the first input only. It installs the sinks and procs for the whole
    // process, before any client call, and the tables they point to are static, so they outlive
    // every input.
    static const bool s_once = [] {
        LogSinkRegister(Silent);
        ChCliSetSendProcForTest([](u32, const void*) -> u32 { return 1; });
        ChCliSetBroadcastProcForTest(WindowReads);
        ChCliSetMissionProcs(&MissionProcs());
        ChCliSetAgentViewProcs(&ViewProcs());
        ChCliSetItemProcs(&ItemProcs());
        ChCliSetModelPreloadProcForTest([](const char16_t*) { return 1; });
        return true;
    }();
    (void)s_once;
    // Replaced before anything of the new input runs, so that no deferred call from the last input
    // can reach the new context.
    W() = World();
    PropContext* prop = PropContextCreate(0);
    // Made current before the world rectangle and the agents are set up, so that what they create
    // belongs to this input's context and goes away with it.
    PropContextSet(prop);
    float4 rect{0, 0, 20000, 20000};
    AgentSetWorldRect(&rect);
    Spawn();
    Reader in{data, size};
    // The cap of 256 steps bounds the time and the growth of the tables for one input, however
    // long its data is.
    for (u32 steps = 0; in.More() && steps < 256; ++steps)
        Step(in);
    // The instance ends as the mission client leaves it: the client's reset, then the agents; the
    // view's deferred calls still come between.
    CharCliContextReset();
    // Runs the calls still queued while the agents exist but the client has been reset. The second
    // run, after the agents are cleared, takes those the clearing itself queued. Both must come
    // before the context is taken away.
    RunDeferred();
    AgentClearAll(true);
    RunDeferred();
    // Unset before it is destroyed, so that a destroyed context is not left as the current one
    // between inputs.
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    return 0;
}
