/*
 * Checks the mission score timers, the team parties, the mission kind rules and the character
 * summary record against fixed results. The timer tests run on a context clock moved by hand, so
 * elapsed times can be compared exactly. The summary tests write words to bytes and read them
 * back, feed in records that must be refused, and compare the conversion of older versions with a
 * separate Python converter.
 */
#include "Mission/CharSummary.h"
#include "Mission/Msn.h"
#include "Mission/MsnScore.h"
#include "Mission/MsnTeam.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Support/LogErrorLines.h"
#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A property context with a context clock the test moves.
class MsnScoreTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContexts();
        TimeContextStart(0x01D0000000000000ull, 100000);
    }
    // Undoes SetUp in reverse: time goes back to the live clock first, then the context is unset,
    // and only then destroyed, so that nothing current still refers to it.
    void TearDown() override {
        TimeUseLiveClock();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    static void Advance(u32 ms) { TimeContextAdvance(ms); }

    PropContext* m_context = nullptr;
};

// A nonzero duration makes a timer that runs down from it; 0 makes one that counts up.
MsnScoreFields Timer(u32 duration) {
    return MsnScoreFields{MSN_SCORE_FLAG_TIMER, duration, u"time", 0, nullptr, {0, 0, 0}};
}

std::vector<u8> Hex(const std::string& text) {
    std::vector<u8> out;
    // Comparing i + 1 with the size keeps an empty string from wrapping below zero and drops an
    // odd last digit: "abc" gives the single byte 0xab.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back((u8)std::stoul(text.substr(i, 2), nullptr, 16));
    return out;
}
std::string Hex(const std::vector<u8>& bytes) {
    std::string out;
    // Two digits and the terminator.
    char        buf[3];
    for (u8 b : bytes) {
        snprintf(buf, sizeof(buf), "%02x", b);
        out += buf;
    }
    return out;
}

}  // namespace

TEST_F(MsnScoreTest, TimersRunDownAndUp) {
    MsnScore score;
    score.Set(3, Timer(60000));
    score.Set(4, Timer(0));
    // Ten seconds past the first timer's end: 60000 - 70000 would wrap as unsigned, so the
    // expected 0 shows that the remaining time stops at zero.
    Advance(70000);
    EXPECT_EQ(0u, score.GetTime(3));      // the duration has passed
    EXPECT_EQ(70000u, score.GetTime(4));  // counts up
    // A timer starts at its own Set, so the 70000 ms before it do not count: 60000 - 1500 leaves
    // 58500.
    score.Set(5, Timer(60000));
    Advance(1500);
    EXPECT_EQ(58500u, score.GetTime(5));
    // Count gives the table's slots, not the entries set: three entries up to index 5 give 64, and
    // index 64, the first one past those, gives 128.
    EXPECT_EQ(64u, score.Count());
    score.Set(64, Timer(0));
    EXPECT_EQ(128u, score.Count());
}

TEST_F(MsnScoreTest, StopAndResumeKeepTheElapsedTime) {
    MsnScore score;
    score.Set(1, Timer(0));
    Advance(400);
    // The time passed to Stop replaces the 400 ms that really elapsed. The 3000 ms spent stopped
    // are not added, and Resume goes on from 5000.
    score.Stop(1, 5000);
    Advance(3000);
    EXPECT_EQ(5000u, score.GetTime(1));  // stopped
    EXPECT_EQ(5000u, score.Resume(1));
    Advance(1000);
    EXPECT_EQ(6000u, score.GetTime(1));
    EXPECT_EQ(6000u, score.Resume(1));  // already running: nothing changes
    EXPECT_EQ(6000u, score.GetTime(1));
}

TEST_F(MsnScoreTest, EntriesThatAreNoTimers) {
    MsnScore score;
    score.Set(2, MsnScoreFields{0, 0, u"kills", 7, nullptr, {1, 2, 3}});
    Advance(10);
    EXPECT_EQ(0u, score.GetTime(2));
    EXPECT_EQ(0u, score.Resume(2));
    // Stop on an entry without the timer flag must not store its time, so the 99 is not seen
    // below.
    score.Stop(2, 99);
    EXPECT_EQ(0u, score.Get(2)->time);
    EXPECT_EQ(u"kills", score.Get(2)->name);
    EXPECT_TRUE(score.Get(2)->hasName);
    EXPECT_FALSE(score.Get(2)->hasText);
    EXPECT_EQ(7u, score.Get(2)->value);
    // Index 900 lies beyond the table: reads give 0, and Stop and Remove do nothing.
    EXPECT_EQ(0u, score.GetTime(900));
    EXPECT_EQ(0u, score.Resume(900));
    score.Stop(900, 1);
    score.Remove(900);
    score.Remove(2);
    EXPECT_EQ(nullptr, score.Get(2));
    score.Set(2, Timer(0));
    // Clear drops the slots as well as the entries, so Count is 0 and not 64.
    score.Clear();
    EXPECT_EQ(0u, score.Count());
}

TEST(MsnTeam, PartiesFromMessagesAreCheckedNotAsserted) {
    vytest::ErrorLines errors;
    MsnTeam            teams;
    EXPECT_TRUE(teams.AddParty(1, 0xAA, TEAM_PARTY_FLAG_ACCOUNT | TEAM_PARTY_FLAG_GUILD, 1, 0, u"one"));
    EXPECT_TRUE(teams.AddParty(3, 0xBB, 0, 2, 0, u"two"));
    // Two parties may share a key, here 0xAA; it is a repeated party id that gets refused.
    EXPECT_TRUE(teams.AddParty(2, 0xAA, 0, 1, 0, u"three"));
    EXPECT_FALSE(teams.AddParty(3, 0xCC, 0, 2, 0, u"again"));
    EXPECT_FALSE(teams.AddParty(MSN_TEAM_PARTY_IDS, 0xCC, 0, 2, 0, u"far"));
    // The largest id checks the bound at its far end: a test computed as id + 1 would wrap to 0
    // and let it in.
    EXPECT_FALSE(teams.AddParty(0xFFFFFFFF, 0xCC, 0, 2, 0, u"farther"));
    // Party 3 was added with flags 0, so it can take neither an account nor a guild.
    EXPECT_FALSE(teams.SetAccount(3, 1, 2, u"no flag"));
    EXPECT_FALSE(teams.SetAccount(7, 1, 2, u"no party"));
    EXPECT_FALSE(teams.SetGuild(3, 1, 2, std::vector<u8>(28).data(), u"g", u"t"));
    // One error line for each of the six refused calls. The refused second party 3 also leaves the
    // first one's key, 0xBB, in place.
    EXPECT_EQ(6u, errors.Count());
    EXPECT_EQ(3u, teams.Count());
    EXPECT_EQ(0xBBu, teams.GetParty(3)->key);
    EXPECT_EQ(nullptr, teams.GetParty(3)->account);

    EXPECT_TRUE(teams.SetAccount(1, 5, 6, u"account name longer than twenty units"));
    // The name is cut to 19 units, which with the terminator fill twenty.
    EXPECT_EQ(std::u16string(u"account name longer"), std::u16string(teams.GetParty(1)->account->name));
    std::vector<u8> tabard(28);
    // Only the last of the 28 bytes is set, so a copy that stops short would show.
    tabard[27] = 9;
    EXPECT_TRUE(teams.SetGuild(1, 7, 8, tabard.data(), u"guild", u"TAGSX"));
    EXPECT_EQ(9u, teams.GetParty(1)->guild->tabard[27]);
    EXPECT_EQ(std::u16string(u"TAGSX"), std::u16string(teams.GetParty(1)->guild->tag));

    EXPECT_EQ(2u, teams.Find(0xAA, 1)->partyId);
    EXPECT_EQ(nullptr, teams.Find(0xAA, 2));
    std::vector<u32> order;
    // First(nullptr) starts the walk and First(party) gives the one after it. The result is the
    // order of adding, 1, 3, 2, not the order of ids.
    for (const MsnTeamParty* party = teams.First(nullptr); party; party = teams.First(party))
        order.push_back(party->partyId);
    EXPECT_EQ((std::vector<u32>{1, 3, 2}), order);
    teams.Clear();
    EXPECT_EQ(nullptr, teams.First(nullptr));
    EXPECT_EQ(nullptr, teams.GetParty(1));
}

TEST(MsnRules, KindsAndChapterAccess) {
    EXPECT_EQ(0u, MsnLookupKind(0, 13));
    EXPECT_EQ(17u, MsnLookupKind(5, 13));
    EXPECT_EQ(8u, MsnLookupKind(5, 12));
    EXPECT_EQ(7u, MsnLookupKind(0, 12));
    // Left unset on purpose of the check: the zeros expected after the first call can be relied on
    // only if all four outputs are written.
    u32 sets[4];
    EXPECT_EQ(0u, MsnBuildChapterAccess(0, 0, 0x8, 0, &sets[0], &sets[1], &sets[2], &sets[3]));
    EXPECT_EQ((std::vector<u32>{0, 0x3, 0, 0}), std::vector<u32>(sets, sets + 4));
    MsnBuildChapterAccess(0, 0, 0x1, 0, &sets[0], &sets[1], &sets[2], &sets[3]);
    EXPECT_EQ((std::vector<u32>{0x3, 0x3, 0, 0}), std::vector<u32>(sets, sets + 4));
    struct Row {
        i32 a;
        u32 b, kind, flags, allows;
    };
    // Rows differ in one input to show what decides: with b 1 and kind 0, flag 0x40000 turns a
    // refusal into a permit; with kind 6, b 1 is allowed and b 2 is not.
    const Row rows[] = {{0, 0, 4, 0, 1}, {-2, 0, 0, 0, 1}, {0, 1, 6, 0, 1}, {0, 1, 0, 0x40000, 1},
                        {0, 1, 0, 0, 0},  {0, 2, 6, 0, 0},  {0, 0, 6, 0x40000, 0}};
    for (const Row& row : rows)
        EXPECT_EQ(row.allows, MsnAllowsAction(row.a, row.b, row.kind, row.flags)) << row.a << " " << row.kind;
    EXPECT_EQ(1u, MsnIsKind5(5));
    EXPECT_EQ(0u, MsnIsKind5(6));
    EXPECT_EQ(1u, MsnIsKind5Or6(6));
    EXPECT_EQ(0u, MsnIsKind5Or6(4));
}

TEST(CharSummary, WriteAndReadBack) {
    CharSummary summary{};
    // The odd multiplier gives each word a different value spread over all 32 bits, so the cut to
    // a narrower field can be seen.
    for (u32 i = 0; i < CHAR_SUMMARY_WORDS; ++i)
        summary.words[i] = 0x9E3779B9u * (i + 1);
    // The count has to be a real one, since it sets the record's length: 37 bytes plus 3 pieces of
    // 5 make 52.
    summary.words[CHAR_SUMMARY_COUNT] = 3;
    std::vector<u8> record;
    CharSummaryWrite(summary, &record);
    ASSERT_EQ(37u + 15u, record.size());
    EXPECT_EQ(8u, record[0] | (record[1] << 8));
    CharSummary back{};
    // Starts at 9 so that the 0 below proves the call wrote it; a version 8 record needs no
    // conversion.
    u32         converted = 9;
    ASSERT_EQ(1u, CharSummaryRead((u32)record.size(), record.data(), &back, &converted));
    EXPECT_EQ(0u, converted);
    // Each field comes back cut to its width; pieces beyond the count read as 0.
    const u32 widths[CHAR_SUMMARY_WORDS] = {32, 4, 32, 32, 32, 32, 8, 16, 16, 16, 0, 0, 16, 16, 16, 0,
                                            0,  8, 8,  8,  0,  0,  5, 16, 32, 1,  4, 1, 1,  1,  1};
    for (u32 i = 0; i < CHAR_SUMMARY_WORDS; ++i) {
        // Shifting a 32-bit value by 32 is undefined, so full width gets its own case. Width 4
        // gives the mask 15, and width 0 gives 0, which demands a zero word.
        const u32 mask = widths[i] == 32 ? ~0u : (1u << widths[i]) - 1;
        EXPECT_EQ(summary.words[i] & mask, back.words[i]) << i;
    }
    std::vector<u8> again;
    CharSummaryWrite(back, &again);
    EXPECT_EQ(Hex(record), Hex(again));
}

TEST(CharSummary, RecordsThatFail) {
    CharSummary summary{};
    std::vector<u8> record;
    CharSummaryWrite(summary, &record);
    u32 converted = 0;
    struct Row {
        const char*     what;
        std::vector<u8> bytes;
    };
    std::vector<u8> v9 = record, v2 = record, six = record, shortPieces = record;
    v9[0]          = 9;
    v2[0]          = 2;
    // Byte 32 holds the piece count. The record is also lengthened to the 30 bytes six pieces
    // need, so the count alone is the reason to refuse it.
    six[32]        = 6;
    six.resize(37 + 30);
    // Two pieces of 5 bytes need 10 after the header, and only 9 are there.
    shortPieces[32] = 2;
    shortPieces.resize(37 + 9);
    const Row rows[] = {
        {"empty", {}},
        {"one byte", {8}},
        {"version 9", v9},
        {"version 2", v2},
        {"six pieces", six},
        {"shorter than its pieces", shortPieces},
        {"cut header", std::vector<u8>(record.begin(), record.begin() + 36)},
        {"version 3 of 36 bytes", [] {
             std::vector<u8> r(36);
             r[0] = 3;
             return r;
         }()},
        {"version 3 with pieces cut", [] {
             // Version 3 pieces start at byte 33 and take 4 bytes each, so two of them end at 41,
             // past these 37 bytes.
             std::vector<u8> r(37);
             r[0]  = 3;
             r[32] = 2;
             return r;
         }()},
        {"version 5 with pieces cut", [] {
             // Version 5 pieces take 4 bytes each from byte 37, so two need 45 bytes and this has
             // 44.
             std::vector<u8> r(37 + 7);
             r[0]  = 5;
             r[32] = 2;
             return r;
         }()},
    };
    for (const Row& row : rows) {
        CharSummary out{};
        // A marker: a failed read must leave the caller's summary as it was.
        out.words[0] = 77;
        EXPECT_EQ(0u, CharSummaryRead((u32)row.bytes.size(), row.bytes.data(), &out, &converted)) << row.what;
        EXPECT_EQ(77u, out.words[0]) << row.what;
    }
}

TEST(CharSummary, Version3KindComesFromWord0) {
    // 7 and 8 give kind 2; 6 and 9 are their neighbours on either side and give 1.
    for (u32 group : {7u, 8u, 6u, 9u}) {
        std::vector<u8> r(37 + 8);
        r[0]        = 3;
        // The group sits in bits 20 to 23: 7 becomes 0x700000, so three bytes carry it and the
        // fourth stays 0.
        const u32 w0 = group << 20;
        r[8]        = (u8)w0;
        r[9]        = (u8)(w0 >> 8);
        r[10]       = (u8)(w0 >> 16);
        r[32]       = 2;
        CharSummary out{};
        u32         converted = 0;
        ASSERT_EQ(1u, CharSummaryRead((u32)r.size(), r.data(), &out, &converted));
        EXPECT_EQ(1u, converted);
        EXPECT_EQ(group == 7 || group == 8 ? 2u : 1u, out.words[CHAR_SUMMARY_KIND]) << group;
        // Version 3 has no such bit; it is set by the step from 4 to 5, which the record passes on
        // its way to 8.
        EXPECT_EQ(1u, out.words[CHAR_SUMMARY_BIT_14]);
    }
}

// Records of versions 3 to 7 made and converted by a Python converter written from the steps,
// then read here and written again as version 8.
TEST(CharSummary, ConvertersAgreeWithAnIndependentConverter) {
    // The fixed seed repeats the same 500 records on each run. The ifs in convert chain, each
    // raising v for the next: a version 3 record of kind 2 becomes 0x4002 at version 5 and keeps
    // that value up to 8. Up to three spare bytes follow a record, and they must not reach the
    // output.
    const std::string script = R"PY(
import random, struct
rng = random.Random(75)

def u16(b, o): return struct.unpack_from('<H', b, o)[0]
def u32(b, o): return struct.unpack_from('<I', b, o)[0]

def convert(rec):
    v = u16(rec, 0)
    if v == 3:
        a, b0, w0 = u16(rec, 2), u32(rec, 4), u32(rec, 8)
        words = [u32(rec, 16 + 4 * i) for i in range(4)]
        n = rec[32]
        pieces = [(u16(rec, 33 + 4 * i), u16(rec, 35 + 4 * i), 0) for i in range(n)]
        kind = 2 if ((w0 >> 20) & 0xF) in (7, 8) else 1
        packed, v = kind, 4
    else:
        a, b0, w0 = u16(rec, 2), u32(rec, 4), u32(rec, 8)
        words = [u32(rec, 12 + 4 * i) for i in range(4)]
        packed, n = u32(rec, 28), rec[32]
        width = 4 if v <= 5 else 5
        pieces = [(u16(rec, 37 + width * i), u16(rec, 39 + width * i), rec[41 + width * i] if width == 5 else 0)
                  for i in range(n)]
    if v == 4: packed, v = (packed & 0x3FFF) | 0x4000, 5
    if v == 5: packed, v = packed & 0x7FFF, 6
    if v == 6: packed, v = (packed & ~0x1C000) | (packed & 0x4000), 7
    if v == 7: packed, v = packed & 0x1FFFF, 8
    out = struct.pack('<HHIIIIIIIB', 8, a, b0, w0, *words, packed, n) + bytes(4)
    for p in pieces: out += struct.pack('<HHB', *p)
    return out

for _ in range(500):
    v = rng.randint(3, 7)
    n = rng.randint(0, 5)
    if v == 3:
        body = bytearray(rng.getrandbits(8) for _ in range(max(37, 33 + 4 * n) + rng.randint(0, 3)))
    else:
        width = 4 if v <= 5 else 5
        body = bytearray(rng.getrandbits(8) for _ in range(37 + width * n + rng.randint(0, 3)))
    struct.pack_into('<H', body, 0, v)
    body[32] = n
    print(bytes(body).hex(), convert(bytes(body)).hex())
)PY";
    const std::vector<std::string> lines = PythonOracleRun(script);
    // Stops here if the script printed too little; with no lines the loop below would pass without
    // checking anything.
    ASSERT_EQ(500u, lines.size());
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string        source, expected;
        in >> source >> expected;
        const std::vector<u8> record = Hex(source);
        CharSummary           summary{};
        u32                   converted = 0;
        ASSERT_EQ(1u, CharSummaryRead((u32)record.size(), record.data(), &summary, &converted)) << source;
        EXPECT_EQ(1u, converted);
        std::vector<u8> written;
        CharSummaryWrite(summary, &written);
        EXPECT_EQ(expected, Hex(written)) << source;
    }
}
