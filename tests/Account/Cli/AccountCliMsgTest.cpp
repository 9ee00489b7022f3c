// The account messages fed through a real game connection (the client side of the message layer,
// its server side from tests/Support/MsgTestPeer.h): the account state after each, and the UI
// messages that announce it.
#include "Account/Cli/AccountCli.h"
#include "Account/Cli/AccountCliContext.h"
#include "Account/Cli/AccountCliTest.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstItemPvp.h"
#include "Const/ConstTest.h"

#include "Support/MsgTestPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using msgtest::Bytes;
using msgtest::PutLe;

struct Wire {
    Bytes bytes;
    explicit Wire(u32 id) { PutLe(bytes, id, 2); }
    Wire& U8(u32 v) { PutLe(bytes, v, 1); return *this; }
    Wire& U16(u32 v) { PutLe(bytes, v, 2); return *this; }
    Wire& U32(u32 v) { PutLe(bytes, v, 4); return *this; }
    Wire& Str(const std::u16string& s) {
        PutLe(bytes, (u32)s.size(), 2);
        for (char16_t c : s)
            PutLe(bytes, c, 2);
        return *this;
    }
    Wire& Words(const std::vector<u32>& words) {  // u16 count, the words
        PutLe(bytes, (u32)words.size(), 2);
        for (u32 w : words)
            PutLe(bytes, w, 4);
        return *this;
    }
    Wire& Values(const std::vector<u32>& values) {  // u8 element count, the values
        PutLe(bytes, (u32)values.size(), 1);
        for (u32 v : values)
            PutLe(bytes, v, 4);
        return *this;
    }
};

struct Seen {
    u32              msgId;
    std::vector<u32> words;  // the payload's first words
    std::u16string   text;   // the notice, or the unlock's first text
};

std::vector<Seen>& Broadcasts() {
    static std::vector<Seen> s_seen;
    return s_seen;
}

void Record(u32 msgId, const void* p1) {
    Seen seen{msgId, {}, {}};
    switch (msgId) {
    case UI_MSG_ACCOUNT_FEATURE: {
        const auto* m = (const AccountCliFeatureMsg*)p1;
        seen.words = {m->feature, m->total, m->used};
        break;
    }
    case UI_MSG_ACCOUNT_HERO_LOCKED:
    case UI_MSG_ACCOUNT_UNLOCK_REMOVED:
        seen.words = {*(const u32*)p1};
        break;
    case UI_MSG_ACCOUNT_SKILL_LOCKED:
    case UI_MSG_ACCOUNT_SKILL_UNLOCKED: {
        const auto* m = (const AccountCliSkillMsg*)p1;
        seen.words = {m->skill, m->reserved};
        break;
    }
    case UI_MSG_ACCOUNT_HERO_UNLOCKED: {
        const auto* m = (const AccountCliHeroUnlockedMsg*)p1;
        seen.words = {m->hero, m->value, m->lookA, m->lookB};
        break;
    }
    case UI_MSG_ACCOUNT_UNLOCK_ADDED: {
        const auto* m = (const AccountCliUnlockAddedMsg*)p1;
        seen.words = {m->unlockIndex, m->kind};
        seen.text = m->text ? m->text : u"";
        break;
    }
    case UI_MSG_ACCOUNT_NOTICE:
        seen.text = (const char16_t*)p1;
        break;
    default:
        EXPECT_EQ(p1, nullptr) << std::hex << msgId;
        break;
    }
    Broadcasts().push_back(seen);
}

std::mutex&               LogLock() { static std::mutex s_lock; return s_lock; }
std::vector<std::string>& ErrorLines() { static std::vector<std::string> s_lines; return s_lines; }
void LogSink(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::string line;
    for (; *text; ++text)
        line += (char)*text;
    std::lock_guard<std::mutex> hold(LogLock());
    ErrorLines().push_back(line);
}

// The item client's texts: the unlock, the flags and the values it was given, as text.
std::u16string s_text;
const char16_t* FakeUnlockText(u32 unlockIndex, u32 flags, u32 valueCount, const u32* values, const char16_t** text,
                               const char16_t** secondText) {
    std::string out = std::to_string(unlockIndex) + "/" + std::to_string(flags) + ":";
    for (u32 n = 0; n < valueCount; ++n)
        out += " " + std::to_string(values[n]);
    s_text.assign(out.begin(), out.end());
    *text = s_text.c_str();
    *secondText = u"second";
    return s_text.c_str();
}
const AccountCliItemProcs s_fakeItem = {FakeUnlockText};

class AccountMsgTest : public testing::Test {
protected:
    void SetUp() override {
        static bool s_sink = LogSinkRegister(LogSink);
        (void)s_sink;
        {
            std::lock_guard<std::mutex> hold(LogLock());
            ErrorLines().clear();
        }
        Broadcasts().clear();
        m_prop = PropContextCreate(0);
        PropContextSet(m_prop);
        AccountCliSetBroadcastProcForTest(Record);
        AccountCliSetItemProcs(&s_fakeItem);
        m_unlockRows[7] = {3, 0, 0, 0, 0, 0, 0, 7, 2, m_defaults7};  // defaults of unlock 7
        m_unlockRows[9] = {4, 0, 0, 0, 0, 0, 0, 9, 0, nullptr};
        ConstItemPvpSetUnlocksForTest(m_unlockRows);
        const Bytes block = msgtest::UnitKeyBlock();
        m_conn = MsgConnCreate(nullptr, MSG_PROTOCOL_GAME, nullptr, (u32)block.size(), block.data(), 0, nullptr);
        ASSERT_NE(m_conn, nullptr);
        const Bytes record = m_server.KeyRecord();
        ASSERT_EQ(1u, MsgConnFeed(m_conn, record.data(), (u32)record.size(), nullptr));
    }
    void TearDown() override {
        if (m_conn)
            MsgConnClose(m_conn, 0, 0);
        ConstItemPvpSetUnlocksForTest(nullptr);
        AccountCliSetItemProcs(nullptr);
        AccountCliSetBroadcastProcForTest(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
    }

    void Recv(const Wire& message) {
        const Bytes wire = m_server.Encrypt(message.bytes);
        ASSERT_EQ(1u, MsgConnFeed(m_conn, wire.data(), (u32)wire.size(), nullptr));
    }
    static std::vector<u32> Ids() {
        std::vector<u32> ids;
        for (const Seen& s : Broadcasts())
            ids.push_back(s.msgId);
        Broadcasts().clear();
        return ids;
    }
    static std::vector<std::vector<u32>> Entries() {  // committed {unlock, values...}
        const AcctCliContext* context = AcctCliGetContext();
        std::vector<std::vector<u32>> out;
        for (u32 n = 0; n < context->m_unlocks.entries.Count(); ++n) {
            const AcctCliUnlock& e = context->m_unlocks.entries[n];
            std::vector<u32> row = {e.unlockIndex};
            for (u32 v = 0; v < e.valueCount; ++v)
                row.push_back(context->m_unlocks.values[e.firstValue + v]);
            out.push_back(row);
        }
        return out;
    }
    static u32 UnlockBit(u32 unlock) {
        const CBitArray* bits;
        AccountCliGetUnlocks(&bits);
        return bits->TestBit(unlock);
    }

    PropContext*      m_prop = nullptr;
    MsgConn*          m_conn = nullptr;
    msgtest::CServer  m_server;
    const u32         m_defaults7[2] = {100, 200};
    ItemPvpUnlock     m_unlockRows[ITEM_PVP_UNLOCK_COUNT] = {};
};

// Feature counts: replaced by a second report, available never below 0, reset with the game.
TEST_F(AccountMsgTest, Features) {
    Recv(Wire(0x0f).U16(30).U16(3).U16(1));
    Recv(Wire(0x0f).U16(12).U16(3).U16(5));
    Recv(Wire(0x0f).U16(30).U16(6).U16(2));  // replaces
    EXPECT_EQ(AcctCliGetContext()->m_features.Count(), 2u);
    EXPECT_EQ(AccountCliFeatureGetAvailable(30), 4u);
    EXPECT_EQ(AccountCliFeatureGetTotal(30), 6u);
    EXPECT_EQ(AccountCliFeatureGetAvailable(12), 0u);  // more used than owned
    EXPECT_EQ(AccountCliFeatureGetTotal(12), 3u);
    EXPECT_EQ(AccountCliFeatureGetTotal(13), 0u);
    EXPECT_EQ(AccountCliFeatureGetAvailable(13), 0u);
    ASSERT_EQ(Broadcasts().size(), 3u);
    EXPECT_EQ(Broadcasts()[2].words, (std::vector<u32>{30, 6, 2}));
    AccountCliReset();
    EXPECT_EQ(AccountCliFeatureGetTotal(30), 0u);
}

// Heroes and skills: single bits, whole sets, quiet unlocks without a UI message; the notice text.
TEST_F(AccountMsgTest, HeroesSkillsAndNotice) {
    Recv(Wire(0x17).U8(40).U8(9).U32(0x11223344).U32(0x55667788).U8(0));
    Recv(Wire(0x17).U8(41).U8(1).U32(0).U32(0).U8(1));  // quiet
    const AcctCliContext* context = AcctCliGetContext();
    EXPECT_EQ(context->m_unlockedHeroes.TestBit(40), 1u);
    EXPECT_EQ(context->m_unlockedHeroes.TestBit(41), 1u);
    ASSERT_EQ(Broadcasts().size(), 1u);
    EXPECT_EQ(Broadcasts()[0].words, (std::vector<u32>{40, 9, 0x11223344, 0x55667788}));
    Recv(Wire(0x10).U8(40));
    EXPECT_EQ(context->m_unlockedHeroes.TestBit(40), 0u);
    Recv(Wire(0x18).Words({0x5, 0, 0, 0, 0, 0, 0, 0x80000000}));
    EXPECT_EQ(context->m_unlockedHeroes.TestBit(0), 1u);
    EXPECT_EQ(context->m_unlockedHeroes.TestBit(2), 1u);
    EXPECT_EQ(context->m_unlockedHeroes.TestBit(41), 0u);
    EXPECT_EQ(context->m_unlockedHeroes.TestBit(255), 1u);
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_ACCOUNT_HERO_UNLOCKED, UI_MSG_ACCOUNT_HERO_LOCKED, UI_MSG_ACCOUNT_HEROES}));

    const CBitArray* skills;
    AccountCliGetUnlockedSkills(&skills);
    Recv(Wire(0x1c).U16(3000).U8(0));
    Recv(Wire(0x1c).U16(65535).U8(1));  // quiet; any skill index grows the set
    EXPECT_EQ(skills->TestBit(3000), 1u);
    EXPECT_EQ(skills->TestBit(65535), 1u);
    Recv(Wire(0x12).U16(3000));
    EXPECT_EQ(skills->TestBit(3000), 0u);
    std::vector<u32> words(128, 0);
    words[127] = 1;
    Recv(Wire(0x1d).Words(words));
    EXPECT_EQ(skills->TestBit(65535), 0u);
    EXPECT_EQ(skills->TestBit(127 * 32), 1u);
    ASSERT_EQ(Broadcasts().size(), 3u);
    EXPECT_EQ(Broadcasts()[0].words, (std::vector<u32>{3000, 0}));
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_ACCOUNT_SKILL_UNLOCKED, UI_MSG_ACCOUNT_SKILL_LOCKED, UI_MSG_ACCOUNT_SKILLS}));

    Recv(Wire(0x16).Str(u"The hall opens at dusk."));
    ASSERT_EQ(Broadcasts().size(), 1u);
    EXPECT_EQ(Broadcasts()[0].text, u"The hall opens at dusk.");
}

// Committed unlocks set one by one: a new entry, values rewritten in place with the same count,
// appended and re-pointed with another, removal; the texts from the account's or the row's values.
TEST_F(AccountMsgTest, CommittedUnlocks) {
    const char16_t* text;
    const char16_t* second;
    EXPECT_EQ(std::u16string(AccountCliUnlockGetText(7, 0, &text, &second)), u"7/0: 100 200");  // row defaults
    Recv(Wire(0x19).U16(9).U8(0).Values({1, 2}));
    Recv(Wire(0x19).U16(7).U8(1).Values({5}));  // quiet
    ASSERT_EQ(Broadcasts().size(), 1u);
    EXPECT_EQ(Broadcasts()[0].msgId, UI_MSG_ACCOUNT_UNLOCK_ADDED);
    EXPECT_EQ(Broadcasts()[0].words, (std::vector<u32>{9, 4}));
    EXPECT_EQ(Broadcasts()[0].text, u"9/1: 1 2");
    EXPECT_EQ(Entries(), (std::vector<std::vector<u32>>{{7, 5}, {9, 1, 2}}));
    EXPECT_EQ(std::u16string(AccountCliUnlockGetText(7, 2, &text, &second)), u"7/2: 5");
    EXPECT_EQ(std::u16string(second), u"second");

    Recv(Wire(0x19).U16(9).U8(1).Values({3, 4}));  // same count: in place
    EXPECT_EQ(AcctCliGetContext()->m_unlocks.values.Count(), 3u);
    Recv(Wire(0x19).U16(7).U8(1).Values({6, 7, 8}));  // another count: the old values go, the new appended
    EXPECT_EQ(AcctCliGetContext()->m_unlocks.values.Count(), 5u);
    EXPECT_EQ(Entries(), (std::vector<std::vector<u32>>{{7, 6, 7, 8}, {9, 3, 4}}));

    Broadcasts().clear();
    Recv(Wire(0x11).U16(8));  // not in the set: nothing
    EXPECT_TRUE(Broadcasts().empty());
    Recv(Wire(0x11).U16(7));
    EXPECT_EQ(UnlockBit(7), 0u);
    EXPECT_EQ(Entries(), (std::vector<std::vector<u32>>{{9, 3, 4}}));
    ASSERT_EQ(Broadcasts().size(), 1u);
    EXPECT_EQ(Broadcasts()[0].words, (std::vector<u32>{7}));
    EXPECT_EQ(std::u16string(AccountCliUnlockGetText(7, 0, &text, &second)), u"7/0: 100 200");
    EXPECT_EQ(AccountCliUnlocksReceived(), 0u);
}

// A server that sends an unlock again and again with another count of values, or removes and adds
// it, or repeats it in a list before the commit, leaves the values of the others where they were
// and never more values or entries than the unlocks hold.
TEST_F(AccountMsgTest, RepeatedUnlocksKeepTheirValuesBounded) {
    const AcctCliContext* context = AcctCliGetContext();
    Recv(Wire(0x19).U16(2).U8(1).Values({21, 22}));
    Recv(Wire(0x19).U16(9).U8(1).Values({91}));
    Recv(Wire(0x19).U16(30).U8(1).Values({301, 302, 303}));
    for (u32 n = 0; n < 500; ++n) {
        Recv(Wire(0x19).U16(9).U8(1).Values(std::vector<u32>(1 + n % 2 * 63, n)));
        Recv(Wire(0x11).U16(2));
        Recv(Wire(0x19).U16(2).U8(1).Values({21, 22 + n}));
    }
    std::vector<u32> last9(1, 9);
    last9.insert(last9.end(), 64, 499);
    EXPECT_EQ(Entries(), (std::vector<std::vector<u32>>{{2, 21, 521}, last9, {30, 301, 302, 303}}));
    EXPECT_EQ(context->m_unlocks.values.Count(), 2u + 64u + 3u);

    for (u32 n = 0; n < 500; ++n) {
        Recv(Wire(0x1a).U16(11).Values(std::vector<u32>(1 + n % 2 * 63, n)));
        Recv(Wire(0x1a).U16(5).Values({n}));
    }
    EXPECT_EQ(context->m_pendingUnlocks.entries.Count(), 2u);
    EXPECT_EQ(context->m_pendingUnlocks.values.Count(), 64u + 1u);
    Recv(Wire(0x1b));
    std::vector<u32> last11(1, 11);
    last11.insert(last11.end(), 64, 499);
    EXPECT_EQ(Entries(), (std::vector<std::vector<u32>>{{5, 499}, last11}));
}

// The item client hands its table over from its start-up code, where the table lies on the
// stack: what the caller's table holds afterwards, or its end, changes nothing.
TEST_F(AccountMsgTest, ItemProcsKeptAsCopy) {
    auto given = std::make_unique<AccountCliItemProcs>(AccountCliItemProcs{FakeUnlockText});
    AccountCliSetItemProcs(given.get());
    given->pvpUnlockGetText = nullptr;
    given.reset();
    const char16_t* text;
    const char16_t* second;
    const char16_t* got = AccountCliUnlockGetText(7, 0, &text, &second);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::u16string(got), u"7/0: 100 200");
    AccountCliSetItemProcs(nullptr);
    EXPECT_EQ(AccountCliUnlockGetText(7, 0, &text, &second), nullptr);
    EXPECT_EQ(text, nullptr);
}

// The whole list: a run of 0x1a and its 0x1b replace the committed set, also when empty or out of
// order; a reset between a run and its commit discards the run.
TEST_F(AccountMsgTest, UnlockListReceived) {
    Recv(Wire(0x19).U16(9).U8(1).Values({1}));
    Recv(Wire(0x1a).U16(30).Values({7}));
    Recv(Wire(0x1a).U16(2).Values({}));
    Recv(Wire(0x1a).U16(389).Values({1, 2, 3}));
    Recv(Wire(0x1a).U16(11).Values({4, 5}));
    EXPECT_EQ(Entries(), (std::vector<std::vector<u32>>{{9, 1}}));  // pending until 0x1b
    Recv(Wire(0x1b));
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_ACCOUNT_UNLOCKS}));
    EXPECT_EQ(AccountCliUnlocksReceived(), 1u);
    EXPECT_EQ(Entries(), (std::vector<std::vector<u32>>{{2}, {11, 4, 5}, {30, 7}, {389, 1, 2, 3}}));
    EXPECT_EQ(UnlockBit(9), 0u);
    const char16_t* text;
    const char16_t* second;
    for (u32 unlock : {2u, 11u, 30u, 389u}) {
        EXPECT_EQ(UnlockBit(unlock), 1u);
        EXPECT_NE(AcctCliFindUnlock(AcctCliGetContext(), unlock), nullptr) << unlock;
    }
    EXPECT_EQ(std::u16string(AccountCliUnlockGetText(11, 0, &text, &second)), u"11/0: 4 5");
    Recv(Wire(0x11).U16(30));
    EXPECT_EQ(Entries(), (std::vector<std::vector<u32>>{{2}, {11, 4, 5}, {389, 1, 2, 3}}));

    Recv(Wire(0x1a).U16(5).Values({1}));
    AccountCliReset();
    Recv(Wire(0x1b));
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(UnlockBit(5), 0u);
    EXPECT_EQ(UnlockBit(2), 0u);
    EXPECT_EQ(AccountCliUnlocksReceived(), 1u);
    EXPECT_TRUE(AcctCliGetContext()->m_pendingUnlocks.entries.Count() == 0);
}

// Unlock indexes beyond the unlock table are dropped with one line each; the message layer's
// counts refuse a value list above 64 and a word list above its limit (the connection fails).
TEST_F(AccountMsgTest, HostileUnlocks) {
    Recv(Wire(0x19).U16(400).U8(0).Values({1}));
    Recv(Wire(0x1a).U16(390).Values({1}));
    Recv(Wire(0x11).U16(65535));
    EXPECT_EQ(AccountCliUnlocksReceived(), 0u);
    Recv(Wire(0x1b));  // an empty list: committed, and the list counts as received
    EXPECT_EQ(AccountCliUnlocksReceived(), 1u);
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(UnlockBit(400), 0u);
    EXPECT_EQ(UnlockBit(390), 0u);
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_ACCOUNT_UNLOCKS}));
    std::lock_guard<std::mutex> hold(LogLock());
    ASSERT_EQ(ErrorLines().size(), 3u);
    EXPECT_EQ(ErrorLines()[0], "AccountCli: message 0x19 dropped: unlock index 400 beyond the unlock table");
}

TEST_F(AccountMsgTest, CountsBeyondTheLimitsFailTheConnection) {
    const Wire messages[] = {Wire(0x19).U16(1).U8(0).Values(std::vector<u32>(65, 0)),
                             Wire(0x18).Words(std::vector<u32>(9, 0)),
                             Wire(0x1d).Words(std::vector<u32>(129, 0))};
    for (const Wire& message : messages) {
        TearDown();
        SetUp();
        const Bytes wire = m_server.Encrypt(message.bytes);
        EXPECT_EQ(0u, MsgConnFeed(m_conn, wire.data(), (u32)wire.size(), nullptr));
        EXPECT_TRUE(Broadcasts().empty());
    }
}

}  // namespace
