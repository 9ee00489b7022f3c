// Skill bars and skill copies: adrenaline, recharge, disabled, current and pending keys, the
// player's bar requests on the wire records, effect preloading, the skill inventory, and the
// received messages that break a rule.
#include "ChCliTestKit.h"

#include "Base/Rtl/Exe/File.h"
#include "Char/Cli/ChCliEntry.h"
#include "Const/ConstGameData.h"
#include "Const/ConstTables.h"
#include "Const/ConstTest.h"

#include <bit>
#include <limits>

using namespace chtest;

namespace {

// Most tests give a bar to this agent alone. AGENT + 1 serves as a second agent, either without
// any bar or with an empty one.
constexpr u32 AGENT = 40;

// A function-local static, because the preload hook installed in SetUp is a lambda without
// captures and can't reach the fixture's members. It outlives a single test, so SetUp has to clear
// it.
std::vector<std::u16string>& Preloads() {
    static std::vector<std::u16string> s_paths;
    return s_paths;
}

// Skill 1: adrenaline up to 8; 2: none; 3: up to 100; 4: three effects, two with files.
class ChCliSkill : public ChCliTestBase {
protected:
    // The base SetUp comes first, as it installs the recorder and makes the property context
    // current. The skill and effect tables are then built in the fixture's own arrays and handed
    // over as pointers.
    void SetUp() override {
        ChCliTestBase::SetUp();
        for (u32 i = 0; i < 6; ++i) {
            m_skills[i] = SkillData{};
            m_skills[i].skillId = i;
            // The effect fields are set to the no-effect marker by hand, so that a skill names an
            // effect row only where a line below gives it one.
            m_skills[i].activationEffect = CONST_SKILL_NO_EFFECT;
            for (u32& e : m_skills[i].effects)
                e = CONST_SKILL_NO_EFFECT;
        }
        m_skills[1].adrenaline = 8;
        m_skills[3].adrenaline = 100;
        // Skill 4 names effects 10, 11 and 12, but only rows 10 and 12 get a file id further down.
        // Effect 11 is thus the case of an effect that has nothing to preload.
        m_skills[4].activationEffect = 10;
        m_skills[4].effects[0] = 11;
        m_skills[4].effects[2] = 12;
        // The rows are read in place: EntryPointsReadTheBarAndTheInventory changes m_skills after
        // this call and expects the walk to see the new values. The array must therefore live as
        // long as the table is set.
        ConstSkillSetTableForTest(m_skills, 6);
        for (u32 i = 0; i < CONST_EFFECT_ROWS; ++i)
            m_effects[i] = ConstEffect{i, 0, 0, 0};
        m_effects[10].fileId = 0x101;
        m_effects[12].fileId = 0x102;
        ConstEffectSetForTest(m_effects);
        Preloads().clear();
        ChCliSetModelPreloadProcForTest([](const char16_t* path) {
            Preloads().push_back(path);
            return 1;
        });
    }
    // The tables point into this fixture, so they are unset before it is destroyed, and the base
    // TearDown runs last to mirror SetUp.
    void TearDown() override {
        ChCliSetModelPreloadProcForTest(nullptr);
        ConstEffectSetForTest(nullptr);
        ConstSkillSetTableForTest(nullptr, 0);
        ChCliTestBase::TearDown();
    }
    // Only the length of skills is passed on, so copies must have at least as many entries. A
    // nonzero fresh makes a bar where there is none and drops the old keys' adrenaline and
    // recharge; with 0 they are carried over.
    void Bar(const std::vector<u32>& skills, const std::vector<u32>& copies, u32 fresh) {
        CharCliSkillSetBar(AGENT, (u32)skills.size(), skills.data(), copies.data(), fresh);
    }
    // The getter gives nullptr for an agent without a bar, and this helper dereferences it
    // unchecked, so call it only after Bar has made a state.
    const CharCliHotKey& Key(u32 key) { return *CharCliSkillGetHotKeyState(AGENT, key); }
    // Returns one value for each of the CHAR_HOT_KEYS keys, empty ones included, which is why the
    // expected lists have eight entries even for a short bar. With shown set, it reads the value
    // the view was last given, not the real one.
    std::vector<u32> Adrenaline(bool shown) {
        std::vector<u32> out;
        for (u32 k = 0; k < CHAR_HOT_KEYS; ++k)
            out.push_back(shown ? Key(k).adrenalineShown : Key(k).adrenaline);
        return out;
    }
    // Plays the agent view's next update. The list is swapped out first, so a callback that defers
    // another call adds to a fresh list and not to the one being walked, and calls already run
    // aren't run again.
    void RunDeferred() {
        std::vector<void (*)()> calls;
        calls.swap(m_rec.deferred);
        for (auto call : calls)
            call();
    }
    // Expected paths come from the same function that turns a file id into an archive path, so the
    // tests don't depend on the path's format.
    static std::u16string PathOf(u32 fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, path);
        return path;
    }

    SkillData   m_skills[6];
    ConstEffect m_effects[CONST_EFFECT_ROWS];
};

}  // namespace

TEST_F(ChCliSkill, AdrenalineGainsUpToTheSkillsMaximumAndShowsLater) {
    StartClock(1000);
    // Skill 1 sits on keys 0 and 2 as copies 0 and 1, so the test can recharge one copy and leave
    // the other gaining.
    Bar({1, 2, 1, 3}, {0, 0, 1, 0}, 1);
    CharCliSkillAdrenalineSet(AGENT, 1, 0, 5);
    CharCliSkillRecharge(AGENT, 1, 1, 10);  // recharging: gains nothing
    CharCliSkillAdrenalineGain(AGENT, 10);
    // Key 0 goes from 5 to 15 and is cut to its skill's maximum of 8. Key 1 has a skill without
    // adrenaline, key 2 is recharging, and key 3 takes the full 10 as its maximum is 100.
    EXPECT_EQ(Adrenaline(false), (std::vector<u32>{8, 0, 0, 10, 0, 0, 0, 0}));
    EXPECT_EQ(Adrenaline(true), (std::vector<u32>{5, 0, 0, 0, 0, 0, 0, 0}));  // shown at the view's next update
    // The amount travels as a float whose bits fill the word: a gain of 10 is told as 25.0f.
    EXPECT_EQ(Notices(UI_MSG_SKILL_ADRENALINE_GAIN)[0].words, (std::vector<u32>{AGENT, std::bit_cast<u32>(25.0f)}));
    // Two keys gained, but the agent needs just one deferred call. The ASSERT stops the test here
    // if it is missing, since the lines below depend on it.
    ASSERT_EQ(m_rec.deferred.size(), 1u);
    const size_t before = Notices(UI_MSG_SKILL_ADRENALINE).size();
    RunDeferred();
    EXPECT_EQ(Adrenaline(true), (std::vector<u32>{8, 0, 0, 10, 0, 0, 0, 0}));
    // One notice covers the whole bar, although keys 0 and 3 both changed.
    EXPECT_EQ(Notices(UI_MSG_SKILL_ADRENALINE).size(), before + 1);
    // The update must empty the list of waiting agents.
    EXPECT_EQ(Context()->skill.skillAdrenalineUpdateArray.Count(), 0u);

    // A bar without an adrenaline skill ready: no notice, no deferred call.
    Bar({2}, {0}, 1);
    CharCliSkillAdrenalineGain(AGENT, 10);
    // Still the single notice from the first gain, as notices pile up over the whole test.
    EXPECT_EQ(Notices(UI_MSG_SKILL_ADRENALINE_GAIN).size(), 1u);
    EXPECT_TRUE(m_rec.deferred.empty());

    // A reset between the gain and the view's update drops the agent; the call finds nothing.
    Bar({1}, {0}, 1);
    CharCliSkillAdrenalineGain(AGENT, 1);
    CharCliContextReset();
    RunDeferred();
    Bar({1}, {0}, 1);
    CharCliSkillAdrenalineGain(AGENT, 3);
    RunDeferred();
    // The value is 3 and not 1 + 3, because the reset dropped the old bar. It also shows that the
    // stale deferred call did not keep the agent from being queued again.
    EXPECT_EQ(Key(0).adrenalineShown, 3u);
}

// The setter does not cap at the skill's maximum: skill 1 holds 30 here although its maximum is 8,
// and skill 2 holds 26 although it has none. That lets the test pick values on both sides of a
// strike of 25.
TEST_F(ChCliSkill, UsingASkillSpendsAStrikeOfTheOthers) {
    Bar({1, 2, 1, 3, 0}, {0, 0, 1, 0, 0}, 1);
    const u32 values[][3] = {{1, 0, 30}, {2, 0, 26}, {1, 1, 20}, {3, 0, 90}};
    for (const auto& v : values)
        CharCliSkillAdrenalineSet(AGENT, v[0], v[1], v[2]);
    CharCliSkillAdrenalineUse(AGENT, 3, 0);
    // The used key 3 loses all of its 90. The others lose 25 each and stop at zero: 30 becomes 5,
    // 26 becomes 1, and 20 becomes 0 instead of wrapping below it.
    EXPECT_EQ(Adrenaline(false), (std::vector<u32>{5, 1, 0, 0, 0, 0, 0, 0}));
    // Spending is shown at once, unlike a gain, which waits for the view's update.
    EXPECT_EQ(Adrenaline(true), (std::vector<u32>{5, 1, 0, 0, 0, 0, 0, 0}));
    CharCliSkillAdrenalineClear(AGENT);
    EXPECT_EQ(Adrenaline(false), std::vector<u32>(8, 0));
}

TEST_F(ChCliSkill, ServerBarKeepsOldKeysUnlessFresh) {
    StartClock(5000);
    EXPECT_EQ(Context()->skill.states.Count(), 0u);
    Bar({1, 3}, {0, 0}, 0);  // no state and not fresh: nothing
    EXPECT_EQ(Context()->skill.states.Count(), 0u);
    // Skill 3 appears twice, so the copy number is needed to tell which of the two keys a recharge
    // belongs to.
    Bar({1, 3, 3}, {0, 0, 1}, 1);
    CharCliSkillAdrenalineSet(AGENT, 1, 0, 7);
    CharCliSkillRecharge(AGENT, 3, 1, 4);
    CharCliSkillSetDisabled(AGENT, 0, 1);
    CharCliSkillSetCurrent(AGENT, 3, 0);

    Bar({3, 1, 3}, {1, 0, 0}, 0);  // the same skills in another order
    EXPECT_EQ(Key(0).skill, 3u);
    // Key 0 now holds skill 3 copy 1, which was on key 2. Its recharge moved along with the pair
    // of skill and copy, and the clock has not moved, so the full 4 seconds are left.
    EXPECT_EQ(CharCliSkillGetRechargeMs(AGENT, 0), 4000u);
    EXPECT_EQ(Key(1).adrenaline, 7u);
    // Disabled and current marks are not carried over. Key 0 was disabled before, and key 2 now
    // holds skill 3 copy 0, which was the current one.
    EXPECT_EQ(CharCliSkillIsDisabled(AGENT, 0), 0u);
    EXPECT_EQ(CharCliSkillIsCurrent(AGENT, 2), 0u);
    Bar({3, 1, 3}, {1, 0, 0}, 1);
    EXPECT_EQ(CharCliSkillGetRechargeMs(AGENT, 0), 0u);
    EXPECT_EQ(Key(1).adrenaline, 0u);
    // Three notices for four calls: the first call found no state and was not fresh, so it told
    // nothing.
    EXPECT_EQ(Notices(UI_MSG_SKILL_BAR).size(), 3u);
}

// The end time is a 32-bit millisecond count that wraps. Two values are reserved, 0 for ready and
// 0xFFFFFFFF for never, so an end that lands on either is stored as 1. For instance, 0xFFFFFC18 +
// 1000 wraps to exactly 0.
TEST_F(ChCliSkill, RechargeEndsOnTheClock) {
    Bar({1, 3, 4}, {0, 0, 0}, 1);
    struct Row {
        u32 now, seconds, end;
    } rows[] = {
        {1000, 0, 0},                  // ready at once
        {1000, 3, 4000},
        {0xFFFFFC18, 1, 1},            // comes out as 0: stored as 1
        {0xFFFFFC17, 1, 1},            // comes out as never: stored as 1
        {0xFFFFF000, 10, 0x2710 - 0x1000},
    };
    u32 clock = 1000;
    StartClock(clock);
    for (const Row& r : rows) {
        // The difference is unsigned, so the clock can also reach a smaller value by going round:
        // from 0xFFFFFC18 to 0xFFFFFC17 it moves on by 0xFFFFFFFF ms.
        MoveClock(r.now - clock);
        clock = r.now;
        // Each row must start from a ready key, or the end left by the row before could hide a
        // recharge that stored nothing.
        CharCliSkillRechargeClear(AGENT, 3, 0);
        CharCliSkillRecharge(AGENT, 3, 0, r.seconds);
        EXPECT_EQ(Key(1).rechargeEnd, r.end) << r.now << " " << r.seconds;
        // A nonzero recharge must read as running even when its end is a smaller number than the
        // clock, as in the rows that wrap.
        EXPECT_EQ(CharCliSkillGetRechargeMs(AGENT, 1) != 0, r.seconds != 0);
    }
    CharCliSkillAdrenalineSet(AGENT, 1, 0, 40);
    // A recharge that never ends also takes the key's adrenaline, here the 40 set just above. It
    // reads as the largest positive signed value, and the notice gives infinity for both of its
    // times.
    CharCliSkillRechargeNever(AGENT, 1, 0);
    EXPECT_EQ(CharCliSkillGetRechargeMs(AGENT, 0), 0x7FFFFFFFu);
    EXPECT_EQ(Key(0).adrenaline, 0u);
    const u32 inf = std::bit_cast<u32>(std::numeric_limits<float>::infinity());
    EXPECT_EQ(Notices(UI_MSG_SKILL_RECHARGE).back().words, (std::vector<u32>{AGENT, 1, 0, inf, inf}));
    // The two times are the whole recharge and what is left of it. Only the second decides the
    // end: 2.5 seconds give 2500 ms, while the 7 is merely told on.
    CharCliSkillRechargeExact(AGENT, 4, 0, 7, 2.5f);
    EXPECT_EQ(CharCliSkillGetRechargeMs(AGENT, 2), 2500u);
    EXPECT_EQ(Notices(UI_MSG_SKILL_RECHARGE).back().words,
              (std::vector<u32>{AGENT, 4, 0, std::bit_cast<u32>(7.0f), std::bit_cast<u32>(2.5f)}));
    MoveClock(3000);
    // The end passed 500 ms ago, yet the key reads 1 and not 0. Only a clear makes it ready, so
    // the client never runs ahead of the server.
    EXPECT_EQ(CharCliSkillGetRechargeMs(AGENT, 2), 1u);  // until the server clears it
    CharCliSkillRechargeClear(AGENT, 4, 0);
    EXPECT_EQ(CharCliSkillGetRechargeMs(AGENT, 2), 0u);
}

TEST_F(ChCliSkill, DisabledCurrentAndPendingKeys) {
    Bar({1, 3, 4}, {0, 0, 0}, 1);
    CharCliSkillSetDisabled(AGENT, 2, 1);
    // The mask sets the state of every key: bits 0 and 1 disable those keys, and the missing bit 2
    // enables key 2 again. Notices go out in key order for the keys that changed.
    CharCliSkillSetDisabledAll(AGENT, 0b011);
    std::vector<std::vector<u32>> told;
    for (const Notice& n : Notices(UI_MSG_SKILL_DISABLED))
        told.push_back(n.words);
    EXPECT_EQ(told, (std::vector<std::vector<u32>>{{AGENT, 2, 1}, {AGENT, 0, 1}, {AGENT, 1, 1}, {AGENT, 2, 0}}));

    CharCliSkillSetCurrent(AGENT, 3, 0);
    CharCliSkillSetCurrent(AGENT, 3, 0);  // already current
    // Naming a new current skill first tells the end of the old one, so at most one key is current
    // at a time. Repeating the current skill or clearing none tells nothing.
    CharCliSkillSetCurrent(AGENT, 4, 0);
    CharCliSkillClearCurrent(AGENT);
    CharCliSkillClearCurrent(AGENT);  // none
    told.clear();
    for (const Notice& n : Notices(UI_MSG_SKILL_CURRENT))
        told.push_back(n.words);
    EXPECT_EQ(told, (std::vector<std::vector<u32>>{{AGENT, 3, 0, 1}, {AGENT, 3, 0, 0}, {AGENT, 4, 0, 1}, {AGENT, 4, 0, 0}}));

    CharCliSkillPendingAdd(AGENT, 4, 0);
    // Pending entries are counted. The second add raises the count without a notice, and the key
    // stays pending until the second release.
    CharCliSkillPendingAdd(AGENT, 4, 0);
    // If copies were cut to 16 bits, 0x10000 would fall together with copy 0 and be released along
    // with it.
    CharCliSkillPendingAdd(AGENT, 4, 0x10000);  // another copy, even one past 16 bits
    CharCliSkillPendingRelease(AGENT, 4, 0);
    EXPECT_EQ(CharCliSkillIsPending(AGENT, 4, 0), 1u);
    CharCliSkillPendingRelease(AGENT, 4, 0);
    EXPECT_EQ(CharCliSkillIsPending(AGENT, 4, 0), 0u);
    EXPECT_EQ(CharCliSkillIsPending(AGENT, 4, 0x10000), 1u);
    told.clear();
    for (const Notice& n : Notices(UI_MSG_SKILL_PENDING))
        told.push_back(n.words);
    EXPECT_EQ(told, (std::vector<std::vector<u32>>{{AGENT, 4, 0, 1}, {AGENT, 4, 0x10000, 1}, {AGENT, 4, 0, 0}}));
    CharCliSkillPendingRelease(AGENT, 4, 0);
    EXPECT_EQ(m_rec.errors, std::vector<std::string>{"Pending skill 4 copy 0 not found"});
}

// The bar changes at once on the client and a message goes out with each change. Every request
// below works on the bar left by the one before, so their order matters.
TEST_F(ChCliSkill, PlayerRequestsChangeTheBarAndSendTheirMessages) {
    Bar({1, 0, 3, 0}, {0, 0, 0, 0}, 1);
    CharCliSkillSetDisabled(AGENT, 0, 1);

    // An empty key swapped with a filled one: 0x5f with the filled key's skill and the empty key's index.
    CharCliSkillRequestSwap(AGENT, 1, 2);
    CharCliSkillRequestSwap(AGENT, 0, 3);
    // After the first two swaps the keys hold 0, 3, 0, 1, so this one again pairs an empty key
    // with a filled one, now with the empty key first.
    CharCliSkillRequestSwap(AGENT, 0, 1);
    ASSERT_EQ(m_rec.sent.size(), 3u);
    EXPECT_EQ(m_rec.sent[0].id, 0x5fu);
    EXPECT_EQ(Words(m_rec.sent[0]), (std::vector<u32>{AGENT, 3, 0, 1}));
    EXPECT_EQ(Words(m_rec.sent[1]), (std::vector<u32>{AGENT, 1, 0, 3}));
    EXPECT_EQ(m_rec.sent[2].id, 0x5fu);  // key 0 is empty now, key 1 holds 3
    EXPECT_EQ(Words(m_rec.sent[2]), (std::vector<u32>{AGENT, 3, 0, 0}));
    EXPECT_EQ(Key(0).skill, 3u);
    EXPECT_EQ(Key(3).skill, 1u);
    EXPECT_EQ(CharCliSkillIsDisabled(AGENT, 3), 1u);  // the disabled bit went with the skill
    m_rec.sent.clear();
    // Both keys are filled this time, so the other message is used. It names both skills with
    // their copies and no key index: skill 3 copy 0, then skill 1 copy 0.
    CharCliSkillRequestSwap(AGENT, 0, 3);
    EXPECT_EQ(m_rec.sent[0].id, 0x5eu);
    EXPECT_EQ(Words(m_rec.sent[0]), (std::vector<u32>{AGENT, 3, 0, 1, 0}));

    // Use and the second request only on a game map.
    m_rec.sent.clear();
    // The recorder's map is 0, an outpost, so nothing may be sent. With map 1 the same call goes
    // out with the key's skill, its copy and the target 99.
    CharCliSkillRequestUse(AGENT, 0, 99);
    EXPECT_TRUE(m_rec.sent.empty());
    m_rec.map = 1;
    CharCliSkillRequestUse(AGENT, 0, 99);
    CharCliSkillRequestSecond(AGENT, 0);
    ASSERT_EQ(m_rec.sent.size(), 2u);
    EXPECT_EQ(Words(m_rec.sent[0]), (std::vector<u32>{AGENT, 1, 0, 99}));
    EXPECT_EQ(m_rec.sent[1].id, 0x1du);

    // Outside outposts the bar changes only for a synthetic character.
    m_rec.sent.clear();
    CharCliSkillRequestSetHotKey(AGENT, 5, 4, 0);
    // The request carries no copies, so the client numbers them by occurrence. Skill 4 on keys 0,
    // 2 and 3 gets 0, 1 and 2, and skill 1 on keys 1 and 4 gets 0 and 1.
    const u32 skills[] = {4, 1, 4, 4, 1};
    CharCliSkillRequestSetBar(AGENT, 5, skills);
    EXPECT_TRUE(m_rec.sent.empty());
    CharCliSetClientFlags(CHAR_CLIENT_FLAG_SYNTH);
    CharCliSkillRequestSetHotKey(AGENT, 5, 4, 2);
    EXPECT_EQ(Words(m_rec.sent[0]), (std::vector<u32>{AGENT, 5, 4, 2}));
    EXPECT_EQ(Key(5).skill, 4u);
    CharCliSkillRequestSetBar(AGENT, 5, skills);
    EXPECT_EQ(m_rec.sent[1].id, 0x5du);
    std::vector<u32> copies;
    for (u32 k = 0; k < CHAR_HOT_KEYS; ++k)
        copies.push_back(Key(k).copy);
    EXPECT_EQ(copies, (std::vector<u32>{0, 0, 1, 2, 1, 0, 0, 0}));
    // Key 5 was filled just before. A bar of five skills empties the keys after it.
    EXPECT_EQ(Key(5).skill, 0u);
    EXPECT_EQ(CharCliSkillIsDisabled(AGENT, 3), 0u);
}

TEST_F(ChCliSkill, EffectsArePreloadedOnGameMaps) {
    Bar({4}, {0}, 1);
    CharCliSkillSetHotKey(AGENT, 1, 4, 1);
    EXPECT_TRUE(Preloads().empty());  // an outpost
    m_rec.map = 1;
    Bar({4, 1}, {0, 0}, 1);
    // The activation effect comes first and then the effects in slot order. Effect 11 is left out
    // for want of a file, and skill 1 names no effects.
    EXPECT_EQ(Preloads(), (std::vector<std::u16string>{PathOf(0x101), PathOf(0x102)}));
    CharCliSkillSetHotKey(AGENT, 2, 4, 1);
    // The same skill on another key asks for its two files again; repeats are not filtered out
    // here.
    EXPECT_EQ(Preloads().size(), 4u);
}

TEST_F(ChCliSkill, InventoryCopiesAndReplacements) {
    // One bit for each skill number: bits 1 to 4 give skills 1 to 4 with one copy each.
    const u32 words[] = {0b11110, 0};
    CharCliSkillSetInventory(2, words);
    EXPECT_EQ(Notices(UI_MSG_SKILL_INVENTORY).size(), 1u);
    CharCliSkillSetCopies(3, 3);
    EXPECT_EQ(Notices(UI_MSG_SKILL_COPY_ADDED)[0].words, (std::vector<u32>{3, 2, 0xFFFFFFFF}));
    CharCliSkillSetCount(2, 2);
    // A count of 0 takes the skill out of the inventory, so the walk below must pass over 4. Skill
    // 5 was not in the bits and comes in through its copies alone.
    CharCliSkillSetCount(4, 0);
    CharCliSkillSetCopies(5, 1);
    std::vector<std::pair<u32, u32>> owned;
    u32 cursor = 0, skill, copies;
    while (CharCliSkillEnumOwned(&cursor, &skill, &copies))
        owned.push_back({skill, copies});
    EXPECT_EQ(owned, (std::vector<std::pair<u32, u32>>{{1, 1}, {2, 2}, {3, 3}, {5, 1}}));

    // The controlled character's bar follows a replacement of copy 1 of skill 3.
    m_rec.playerId = 2;
    const CharCliCharInfo info{};
    CharCliPlayerSet(2, AGENT, &info, u"Self");
    Bar({3, 3, 3, 1}, {0, 1, 2, 0}, 1);
    // The arguments are the new skill, the old skill and the copy replaced. Skill 3 drops from
    // three copies to two, so its copy 2 has to become copy 1 to keep the numbers without a gap,
    // on the bar as well.
    CharCliSkillReplaced(4, 3, 1);
    EXPECT_EQ(CharCliSkillGetCopies(3), 2u);
    EXPECT_EQ(CharCliSkillGetCopies(4), 1u);
    EXPECT_EQ(Notices(UI_MSG_SKILL_COPY_REMOVED).back().words, (std::vector<u32>{3, 1}));
    EXPECT_EQ(Key(0).skill, 3u);
    EXPECT_EQ(Key(1).skill, 4u);
    EXPECT_EQ(Key(1).copy, 0u);
    EXPECT_EQ(Key(2).skill, 3u);
    EXPECT_EQ(Key(2).copy, 1u);  // the higher copy moves down
    // Skill 1 is already owned with a single copy, and that is accepted as a target.
    // HostileMessagesAreDropped covers the refusal of a target with several copies.
    CharCliSkillReplaced(1, 5, 0);  // the last copy: the old skill goes
    EXPECT_EQ(CharCliSkillGetCopies(5), 0u);

    m_rec.notices.clear();
    CharCliSkillRemoved(3);
    std::vector<std::vector<u32>> told;
    for (const Notice& n : Notices(UI_MSG_SKILL_COPY_REMOVED))
        told.push_back(n.words);
    // Copies go from the highest down, so each number told is the last copy left at that moment.
    EXPECT_EQ(told, (std::vector<std::vector<u32>>{{3, 1}, {3, 0}}));
    EXPECT_EQ(CharCliSkillGetCopies(3), 0u);
    const u32 first[] = {7};
    CharCliSkillSetFirstBits(1, first);
    EXPECT_EQ(Context()->skill.firstBits.TestBit(2), 1u);
    EXPECT_TRUE(m_rec.errors.empty());
}

// Received messages that break a rule: one Error line each, nothing changes.
TEST_F(ChCliSkill, HostileMessagesAreDropped) {
    Bar({1, 3}, {0, 0}, 1);
    CharCliSkillSetCopies(3, 2);
    CharCliSkillSetCopies(2, 1);
    // The arrays are static because the rows' lambdas must turn into plain function pointers and
    // so can't capture locals.
    static const u32 s_bad[] = {1, 3436};
    static const u32 s_zero[] = {0, 0};
    static const u32 s_words[] = {1};
    static u32 s_high[110] = {};
    // Word 108 starts at skill 108 * 32 = 3456, and 0x1000 is bit 12 of it.
    s_high[108] = 0x1000;  // skill 3468
    // The line is a part to look for in the error, chosen to name the message and, mostly, the
    // rule that failed. For the replacements it matters that skill 3 has copies 0 and 1, skill 2
    // has one copy, and skills 4 and 5 are not owned.
    struct Row {
        const char* line;
        void (*send)();
    } rows[] = {
        {"message 0x64 dropped: hotKey < arrsize", [] { CharCliSkillSetDisabled(AGENT, 8, 1); }},
        {"message 0x65 dropped: hotKey < arrsize", [] { CharCliSkillSetDisabledAll(AGENT, 0x100); }},
        {"message 0xd9 dropped: hotKey < arrsize", [] { CharCliSkillSetHotKey(AGENT, 9, 1, 0); }},
        {"message 0xd9 dropped: skill beyond", [] { CharCliSkillSetHotKey(AGENT, 1, 5000, 0); }},
        {"message 0xda dropped: skill beyond", [] { CharCliSkillSetBar(AGENT, 2, s_bad, s_zero, 1); }},
        {"message 0xd1 dropped: skill", [] { CharCliSkillAdrenalineSet(AGENT, 0, 0, 5); }},
        {"message 0xd2 dropped: skill", [] { CharCliSkillAdrenalineUse(AGENT, 0, 0); }},
        {"message 0xe8 dropped", [] { CharCliSkillRechargeExact(AGENT, 1, 0, 0, std::numeric_limits<float>::quiet_NaN()); }},
        {"message 0xe8 dropped", [] { CharCliSkillRechargeExact(AGENT, 1, 0, 0, -1.0f); }},
        {"message 0xdc dropped: copies", [] { CharCliSkillSetCopies(1, 0); }},
        {"message 0xdc dropped: skill", [] { CharCliSkillSetCopies(0, 2); }},
        {"message 0xdd dropped: skill", [] { CharCliSkillSetCount(0, 2); }},
        // A removal announces every copy: a count from the server may not make that billions.
        {"message 0xdc dropped: more copies", [] { CharCliSkillSetCopies(1, CHAR_SKILL_COPIES_MAX + 1); }},
        {"message 0xdd dropped: more copies", [] { CharCliSkillSetCount(1, 0xFFFFFFFF); }},
        {"message 0xde dropped: skill", [] { CharCliSkillRemoved(0); }},
        {"message 0xdb dropped: *skill", [] { CharCliSkillSetInventory(1, s_words); }},
        {"message 0xdb dropped: skill beyond", [] { CharCliSkillSetInventory(110, s_high); }},
        {"message 0xd6 dropped: targetSkill != sourceSkill", [] { CharCliSkillReplaced(3, 3, 0); }},
        {"message 0xd6 dropped: sourceSkillCopy >= 0", [] { CharCliSkillReplaced(4, 3, 0x80000000u); }},
        {"message 0xd6 dropped: !m_inventoryCountSortArray.Find(targetSkill)", [] { CharCliSkillReplaced(3, 2, 0); }},
        {"message 0xd6 dropped: (unsigned)sourceSkillCopy < copies", [] { CharCliSkillReplaced(4, 3, 2); }},
        {"message 0xd6 dropped: (unsigned)sourceSkillCopy < copies", [] { CharCliSkillReplaced(4, 5, 0); }},
        {"message 0xd6 dropped: skill", [] { CharCliSkillReplaced(0, 3, 0); }},
    };
    // Taken after the setup above, whose calls tell notices of their own, so that any later growth
    // comes from a dropped message.
    const size_t notices = m_rec.notices.size();
    for (const Row& r : rows) {
        m_rec.errors.clear();
        r.send();
        // The ASSERT keeps the next line from indexing an empty list.
        ASSERT_EQ(m_rec.errors.size(), 1u) << r.line;
        EXPECT_NE(m_rec.errors[0].find(r.line), std::string::npos) << m_rec.errors[0];
    }
    EXPECT_EQ(m_rec.notices.size(), notices);
    EXPECT_EQ(Key(0).skill, 1u);
    EXPECT_EQ(Key(1).skill, 3u);
    EXPECT_EQ(Context()->skill.states[0]->disabledBits, 0u);
    EXPECT_EQ(CharCliSkillGetCopies(3), 2u);
    EXPECT_EQ(CharCliSkillGetCopies(2), 1u);
    EXPECT_EQ(CharCliSkillGetCopies(4), 0u);
    EXPECT_EQ(CharCliSkillGetCopies(1), 0u);

    // Messages for an agent without a bar change nothing and say nothing.
    m_rec.errors.clear();
    // Key 8 is out of range too, yet no error follows: the missing bar is found before the key is
    // checked.
    CharCliSkillSetDisabled(AGENT + 1, 8, 1);
    CharCliSkillAdrenalineGain(AGENT + 1, 5);
    CharCliSkillPendingRelease(AGENT + 1, 1, 0);
    EXPECT_TRUE(m_rec.errors.empty());
    ChCliRemoveAgentFromModules(AGENT);
    // The agent's removal drops its bar, and the getter then gives nullptr.
    EXPECT_EQ(CharCliSkillGetHotKeyState(AGENT, 0), nullptr);
}

// The pending entries of all agents stop at CHAR_SKILL_PENDING_MAX: a server naming ever new
// skills and copies (message 0xe4) cannot grow them without bound, while an entry already pending
// still counts, and a release or an agent's removal makes room again.
TEST_F(ChCliSkill, PendingEntriesOfAllAgentsAreCapped) {
    Bar({1}, {0}, 1);
    // An empty bar with no arrays is enough to give the second agent a state in which pending
    // entries can be kept.
    CharCliSkillSetBar(AGENT + 1, 0, nullptr, nullptr, 1);
    for (u32 copy = 0; copy < CHAR_SKILL_PENDING_MAX; ++copy)
        CharCliSkillPendingAdd(AGENT, 1, copy);
    EXPECT_TRUE(m_rec.errors.empty());
    CharCliSkillPendingAdd(AGENT, 2, 0);
    // Both adds fail, one for a new skill of the same agent and one for another agent, which shows
    // that the limit is shared.
    CharCliSkillPendingAdd(AGENT + 1, 1, 0);
    EXPECT_EQ(Errors("the pending lists are full"), 2u);
    EXPECT_EQ(CharCliSkillIsPending(AGENT + 1, 1, 0), 0u);
    CharCliSkillPendingAdd(AGENT, 1, 5);  // pending already: counted
    CharCliSkillPendingRelease(AGENT, 1, 5);
    EXPECT_EQ(CharCliSkillIsPending(AGENT, 1, 5), 1u);
    // Copy 5 was counted twice, so only this second release frees its entry and makes room for
    // exactly one more.
    CharCliSkillPendingRelease(AGENT, 1, 5);
    CharCliSkillPendingAdd(AGENT + 1, 1, 0);  // room for one
    CharCliSkillPendingAdd(AGENT + 1, 1, 1);
    EXPECT_EQ(CharCliSkillIsPending(AGENT + 1, 1, 0), 1u);
    EXPECT_EQ(Errors("the pending lists are full"), 3u);
    // Removing the agent gives back all of its entries at once, so the add refused a moment ago
    // now fits.
    ChCliRemoveAgentFromModules(AGENT);
    CharCliSkillPendingAdd(AGENT + 1, 1, 1);
    EXPECT_EQ(CharCliSkillIsPending(AGENT + 1, 1, 1), 1u);
    EXPECT_EQ(Errors("the pending lists are full"), 3u);
}

// The windows' entry points: one query each, the copies walk and the walk of the skill table by
// profession and attribute over skills players can own.
TEST_F(ChCliSkill, EntryPointsReadTheBarAndTheInventory) {
    Bar({1, 3}, {0, 2}, 1);
    CharCliSkillSetDisabled(AGENT, 1, 1);
    CharCliSkillSetCurrent(AGENT, 3, 2);
    CharCliSkillPendingAdd(AGENT, 1, 0);
    // Key 1 is both disabled and current while key 0 is neither, so the two keys must give
    // different answers.
    EXPECT_EQ(CharCliSkillBarGetState(AGENT, 0), 0u);
    EXPECT_EQ(CharCliSkillBarGetState(AGENT, 1), 1u);
    EXPECT_EQ(CharCliSkillBarCheck(AGENT, 0), 0u);
    EXPECT_EQ(CharCliSkillBarCheck(AGENT, 1), 1u);
    // The result follows the pending state and not the key's place: skill 1 is pending and gives
    // 1, while skill 3 is on the bar but gives 0.
    EXPECT_EQ(CharCliSkillBarFind(AGENT, 1, 0), 1u);
    EXPECT_EQ(CharCliSkillBarFind(AGENT, 3, 2), 0u);
    // Agent 0 is accepted only with the synthetic client flag. The death test runs the call in a
    // child process, so this test goes on with its own state intact.
    EXPECT_DEATH(CharCliSkillBarGetState(0, 0), "clientFlags & CHAR_CLIENT_FLAG_SYNTH");

    const u32 words[] = {0b101010};
    CharCliSkillSetInventory(1, words);
    CharCliSkillSetCopies(3, 4);
    std::vector<std::array<u32, 2>> owned;
    u32 cursor = 0, count = 0, skill = 0;
    // The outputs come as count and then skill, the reverse of CharCliSkillEnumOwned.
    while (CharCliSkillCopiesGet(&cursor, &count, &skill))
        owned.push_back({skill, count});
    EXPECT_EQ(owned, (std::vector<std::array<u32, 2>>{{1, 1}, {3, 4}, {5, 1}}));
    EXPECT_TRUE(CharCliSkillGetBits().TestBit(5));
    EXPECT_FALSE(CharCliSkillGetBits().TestBit(4));

    // Four rows differ by one field each from what the walk wants: 2 and 5 match, 4 has another
    // availability and 3 another attribute.
    m_skills[2].availability = 1, m_skills[2].profession = 3, m_skills[2].attribute = 7;
    m_skills[4].availability = 2, m_skills[4].profession = 3, m_skills[4].attribute = 7;  // not for players
    m_skills[5].availability = 1, m_skills[5].profession = 3, m_skills[5].attribute = 7;
    m_skills[3].availability = 1, m_skills[3].profession = 3, m_skills[3].attribute = 8;
    std::vector<u32> found;
    u32 index = 0, out = 0;
    // The index is both the cursor and the skill found, so it must be handed back unchanged for
    // the walk to go on after the last match.
    while (CharCliSkillEnumByKey(&index, &out, 3, 7)) {
        EXPECT_EQ(out, index);
        found.push_back(out);
    }
    EXPECT_EQ(found, (std::vector<u32>{2, 5}));
    EXPECT_EQ(index, CONST_SKILLS - 1);  // the walk ends after the last skill
}
