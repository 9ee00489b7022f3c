// The packed blobs: what the writer lays out, what the reader accepts from any older version, and
// what a damaged or newer blob leaves alone.
#include "Const/ConstKey.h"
#include "Pref/Pref.h"
#include "Pref/PrefTest.h"

#include "Base/Os/SysInfo.h"
#include "Char/Cli/ChCliSays.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Fixes a fresh preference store around each test and drives it through two helpers: Build turns
// the current store into bytes, and Apply feeds bytes back and returns whether they were taken
// whole. Round-trip tests build a blob, reset the account, apply the blob and compare. Tests of
// older or damaged input put their bytes together by hand. A blob is a little-endian u16 version
// followed by sections, each a tag byte, a u16 length and the payload; the oldest layouts lack the
// lengths.
class PrefBlob : public testing::Test {
protected:
    // The stop comes first so that a store left running by another test cannot carry its values
    // into this one.
    void SetUp() override {
        PrefStopForTest();
        PrefInit();
    }
    void TearDown() override { PrefStopForTest(); }

    // Copies the packed bytes into a vector, so tests can compare whole blobs with EXPECT_EQ and
    // the result outlives the local array.
    static Bytes Build(u32 location) {
        TArray<u8> blob;
        PrefBlobBuild(location, &blob);
        return Bytes(blob.Ptr(), blob.Ptr() + blob.Count());
    }
    static u32 Apply(u32 location, const Bytes& blob) { return PrefBlobApply(location, (u32)blob.size(), blob.data()); }
    // The payload of the first section with the tag, or empty.
    static Bytes Section(const Bytes& blob, char tag) {
        // Starts behind the two version bytes and hops from header to header. The payload length
        // is not checked against the end, so the blob must be well formed; the tests pass in only
        // what Build returned.
        for (size_t at = 2; at + 3 <= blob.size();) {
            const size_t length = blob[at + 1] | (blob[at + 2] << 8);
            if (blob[at] == (u8)tag)
                return Bytes(blob.begin() + at + 3, blob.begin() + at + 3 + length);
            at += 3 + length;
        }
        return {};
    }
};

// Writes the same header that Section walks. The length goes low byte first: a payload of 511
// bytes is stored as 0xFF, 0x01. It must stay below 65536 to fit the two bytes.
void AppendSection(Bytes* blob, char tag, const Bytes& payload) {
    blob->push_back((u8)tag);
    blob->push_back((u8)payload.size());
    blob->push_back((u8)(payload.size() >> 8));
    blob->insert(blob->end(), payload.begin(), payload.end());
}

// A 'f' payload with the given keys present and the ones in on set.
Bytes FlagSection(const std::vector<u32>& present, const std::vector<u32>& on) {
    // One byte giving the mask width, then two masks of 16 bytes: which keys are listed, and which
    // of them are on. Keys must stay below 128. Key 72 falls in mask byte 9, bit 0, so it sets
    // out[10] in the first mask and out[26] in the second.
    Bytes out(1 + 2 * 16, 0);
    out[0] = 16;
    for (u32 key : present)
        out[1 + key / 8] |= (u8)(1 << (key % 8));
    for (u32 key : on)
        out[17 + key / 8] |= (u8)(1 << (key % 8));
    return out;
}

TEST_F(PrefBlob, AccountPreferencesComeBackThroughTheirBlob) {
    PrefSetFlag(0, 1);
    PrefSetFlag(18, 0);
    PrefSetFlag(91, 1);
    // Value widths: 7 in 4 bits, 100 in 8, 1024 in 16, -1 in 32.
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, 7);
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2, 100);
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE, 1024);
    PrefSetValue(PREF_VALUE_VOTE, -1);
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3);
    PrefSetString(PREF_STRING_SLOT_ORDER, u"b,a,c");
    u32 keys[PREF_KEYS] = {};
    keys[3] = 130;
    keys[116] = 297;
    PrefSetKeyMap(PREF_KEYS, keys);
    // The fields run flags, x0, y1, x1, y0, so this window spans x from -40 to 300 and y from 20
    // to 600. The negative edge checks that signs survive the packing.
    const PrefWindow window = {PREF_WINDOW_VISIBLE | PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM | PREF_WINDOW_TOGGLE, -40, 600, 300, 20};
    PrefSetWindow(12, &window);
    const Bytes blob = Build(PREF_LOCATION_ACCT);
    // The writer stamps version 8, the newest one the reader takes; the edge-case test below sends
    // 9 and is refused.
    EXPECT_EQ(blob[0] | (blob[1] << 8), 8);

    PrefResetAccount();
    // Without this the check for -1 further down would pass on the value left in the store,
    // whether or not the blob carried it.
    PrefSetValue(PREF_VALUE_VOTE, 0);  // the reset keeps it
    EXPECT_EQ(Apply(PREF_LOCATION_ACCT, blob), 1u);
    EXPECT_EQ(PrefGetFlag(0), 1u);
    EXPECT_EQ(PrefGetFlag(18), 0u);
    EXPECT_EQ(PrefGetFlag(91), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE), 7);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2), 100);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE), 1024);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), -1);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 3);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"b,a,c");
    EXPECT_EQ(PrefGetKeyMap()[3], 130u);
    EXPECT_EQ(PrefGetKeyMap()[116], 297u);
    PrefWindow back;
    PrefGetWindow(12, &back);
    EXPECT_TRUE(PrefWindowEqual(&back, &window)) << back.flags << " " << back.x0 << " " << back.y1 << " " << back.x1 << " " << back.y0;
    // Building again after the load must give the same bytes, which also covers preferences that
    // have no check of their own here.
    EXPECT_EQ(Build(PREF_LOCATION_ACCT), blob);

    // The 'v' bit stream: the widths the writer picked for the four values above (keys 29-32, 33).
    const Bytes values = Section(blob, 'v');
    // One width byte plus eight mask bytes must be there before any packed value, hence at least
    // nine.
    ASSERT_GE(values.size(), 9u);
    EXPECT_EQ(values[0], 8u);  // keys up to 40: two words of mask
}

TEST_F(PrefBlob, EdgeCasesOfTheAccountBlob) {
    // A newer version changes nothing.
    Bytes newer = {9, 0};
    AppendSection(&newer, 'f', FlagSection({72}, {72}));
    EXPECT_EQ(Apply(PREF_LOCATION_ACCT, newer), 0u);
    // Flag 0 sits behind key 72 and is off by default, so reading 0 shows that the refused blob
    // did not get through.
    EXPECT_EQ(PrefGetFlag(0), 0u);

    // Version 4 with a complete 'f' section sets the flags and resets windows 19 and 59.
    PrefSetWindowVisible(19, false);
    PrefSetWindowVisible(59, true);
    PrefSetWindowVisible(20, false);
    Bytes v4 = {4, 0};
    AppendSection(&v4, 'f', FlagSection({72, 36}, {72}));  // key 36 is a character flag: ignored here
    EXPECT_EQ(Apply(PREF_LOCATION_ACCT, v4), 1u);
    EXPECT_EQ(PrefGetFlag(0), 1u);
    // Key 36 was sent as present but off. Flag 11 is on by default, so it would read 0 here had
    // the account blob been allowed to touch it.
    EXPECT_EQ(PrefGetFlag(11), 1u);
    EXPECT_EQ(PrefWindowIsDefault(19), 1u);
    EXPECT_EQ(PrefWindowIsDefault(59), 1u);
    EXPECT_EQ(PrefWindowIsDefault(20), 0u);

    // A truncated section applies what came before it and no version reset.
    PrefSetWindowVisible(19, false);
    Bytes cut = v4;
    cut[0] = 4;
    AppendSection(&cut, 'f', FlagSection({73}, {73}));
    // The header still promises 33 bytes while 28 are left, so the reader runs out inside the
    // second 'f' section.
    cut.resize(cut.size() - 5);
    EXPECT_EQ(Apply(PREF_LOCATION_ACCT, cut), 0u);
    // Window 19 was changed again just before, so a 0 here means that the version reset waits
    // until the whole blob has been read.
    EXPECT_EQ(PrefWindowIsDefault(19), 0u);

    // Unknown sections are passed over.
    Bytes unknown = {8, 0};
    AppendSection(&unknown, 'z', {1, 2, 3});
    // Placed behind the unknown tag on purpose: flag 1 can come on only if the reader used the
    // stored length to step over 'z'.
    AppendSection(&unknown, 'f', FlagSection({73}, {73}));
    EXPECT_EQ(Apply(PREF_LOCATION_ACCT, unknown), 1u);
    EXPECT_EQ(PrefGetFlag(1), 1u);
}

TEST_F(PrefBlob, WindowRecordsTakeShortPartsWhenTheyFitAndSkipTheUsualCase) {
    struct Row {
        PrefWindow window;
        u32        recordBytes;  // 0: the window is left out
        PrefWindow readBack;
    };
    // A record is one byte plus a horizontal and a vertical part, each 2 bytes when short and 4
    // when wide. A part is short while its offset and extent are both small: offset 126 with
    // extent 380 - 126 = 254 still fits, offset 127 with the same extent does not, and neither
    // does extent 255 at offset 0. The offset is measured at the anchored edge, so the first row
    // stores x1 = 300 and needs the wide form.
    const Row rows[] = {
        // Anchored right, x1 300, x0 100: extent -200 is written as 0 and reads back as x0 = 300.
        {{PREF_WINDOW_RIGHT | PREF_WINDOW_BOTTOM, 100, 20, 300, 10}, 1 + 4 + 2, {PREF_WINDOW_RIGHT | PREF_WINDOW_BOTTOM, 300, 20, 300, 10}},
        {{PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 126, 10, 380, 0}, 1 + 2 + 2, {PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 126, 10, 380, 0}},
        {{PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 127, 10, 381, 0}, 1 + 4 + 2, {PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 127, 10, 381, 0}},
        {{PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 0, 255, 0, 0}, 1 + 2 + 4, {PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 0, 255, 0, 0}},
        // Placement flag 0x1 is not stored: it reads back clear.
        {{PREF_WINDOW_PLACEMENT_1 | PREF_WINDOW_TOP, 5, 50, 10, 40}, 1 + 2 + 2, {PREF_WINDOW_TOP, 5, 50, 10, 50}},  // extent -10 written as 0
        // Visible, placement flag set, toggle clear: left out, the window keeps its default.
        {{PREF_WINDOW_VISIBLE | PREF_WINDOW_PLACEMENT_1 | PREF_WINDOW_LEFT, 5, 50, 10, 40}, 0, {3, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        PrefResetAccount();
        PrefSetWindow(54, &row.window);  // key 68, hidden by default
        const Bytes windows = Section(Build(PREF_LOCATION_ACCT), 'w');
        ASSERT_FALSE(windows.empty());
        // Every other account window is at its default (flags 2 or 3): only the hidden ones are written.
        u32 others = 0;
        // Counts the account windows from 54 up as the hidden ones that get written. At their
        // defaults they take the short form in both directions, 1 + 2 + 2 = 5 bytes.
        for (u32 pref = 54; pref < PREF_WINDOWS; ++pref)
            others += pref != 54 && PrefGetWindowInfo(pref)->location == PREF_LOCATION_ACCT;
        // What remains is the record of window 54: the payload less the width byte, the mask of
        // windows[0] bytes and the records of the other windows. If the window is left out the
        // result is 0.
        const u32 recordBytes = (u32)windows.size() - 1 - windows[0] - others * 5;
        EXPECT_EQ(recordBytes, row.recordBytes) << row.window.x0;
        const Bytes blob = Build(PREF_LOCATION_ACCT);
        // The reset makes sure that the window read below came out of the blob and not from the
        // earlier PrefSetWindow.
        PrefResetAccount();
        ASSERT_EQ(Apply(PREF_LOCATION_ACCT, blob), 1u);
        PrefWindow back, expected = row.readBack;
        PrefGetWindow(54, &back);
        // For a window that was left out, the expectation is taken from the store's own default,
        // and the row's readBack is not used.
        if (!row.recordBytes)
            PrefGetDefaultWindow(54, &expected);
        EXPECT_TRUE(PrefWindowEqual(&back, &expected))
            << row.window.x0 << ": " << back.flags << " " << back.x0 << " " << back.y1 << " " << back.x1 << " " << back.y0;
    }
}

TEST_F(PrefBlob, KeySectionListsOnlyChangedKeysAndSkipsCodesWithoutAName) {
    // With all keys at their defaults the section is still written, holding just a u16 count of
    // zero.
    EXPECT_EQ(Section(Build(PREF_LOCATION_ACCT), 'K'), (Bytes{0, 0}));
    Bytes blob = {8, 0};
    // slot 2 -> 140, slot 200 (no such slot) ends the list early: slot 4 is not reached.
    AppendSection(&blob, 'K', {3, 0, 2, 0, 140, 0, 5, 0, 120, 0, 200, 0, 1, 0});
    // Sits behind the broken key list to show where reading stops: flag 0 must stay off, although
    // slot 2 has already been taken over.
    AppendSection(&blob, 'f', FlagSection({72}, {72}));
    EXPECT_EQ(Apply(PREF_LOCATION_ACCT, blob), 0u);  // the list ended early: reading stops
    EXPECT_EQ(PrefGetKeyMap()[2], 140u);
    EXPECT_EQ(PrefGetKeyMap()[5], ConstDefaultKeysGet()[5]);  // 120 names no key: skipped
    EXPECT_EQ(PrefGetFlag(0), 0u);
    Bytes narrow = {8, 0};
    // The narrow form uses single bytes: a count of 1, then slot 7 and code 200. The wide 'K' form
    // above uses two bytes for each of these.
    AppendSection(&narrow, 'k', {1, 7, 200});
    EXPECT_EQ(Apply(PREF_LOCATION_ACCT, narrow), 1u);
    EXPECT_EQ(PrefGetKeyMap()[7], 200u);
}

TEST_F(PrefBlob, LongSlotOrderKeepsLaterSectionsIntact) {
    // One unit more than comes back: the text is cut to 254 units. The vote value is set beside it
    // to show that a string of this length does not shift the rest of the blob.
    const std::u16string text(255, u'q');
    PrefSetString(PREF_STRING_SLOT_ORDER, text.c_str());
    PrefSetValue(PREF_VALUE_VOTE, 1234);
    const Bytes blob = Build(PREF_LOCATION_ACCT);
    PrefResetAccount();
    ASSERT_EQ(Apply(PREF_LOCATION_ACCT, blob), 1u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), text.substr(0, 254));
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 1234);
    // A stored count of 255 units is copied and terminated.
    Bytes foreign = {8, 0};
    // The payload is a count byte followed by UTF-16 units, low byte first, 511 bytes in all. 255
    // is the highest count the byte can express, and the last unit has to give way to the
    // terminator.
    Bytes strings = {255};
    for (u32 i = 0; i < 255; ++i) {
        strings.push_back('z');
        strings.push_back(0);
    }
    AppendSection(&foreign, 's', strings);
    ASSERT_EQ(Apply(PREF_LOCATION_ACCT, foreign), 1u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), std::u16string(254, u'z'));
}

TEST_F(PrefBlob, TheLargestAccountBlobFitsWhatTheServerKeeps) {
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref)
        PrefSetFlag(pref, 1);
    // -1 takes the full 32 bits, the widest form a value can have. Mapped and strict values are
    // left alone here.
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        if (PrefGetValueInfo(pref)->location == PREF_LOCATION_ACCT && !PrefGetValueInfo(pref)->mapping &&
            !(PrefGetValueInfo(pref)->flags & PREF_VALUE_STRICT))
            PrefSetValue(pref, -1);
    }
    u32 keys[PREF_KEYS];
    // Code 297 does not fit in one byte, so the key list cannot fall back to its narrow form.
    for (u32 slot = 0; slot < PREF_KEYS; ++slot)
        keys[slot] = 297;
    PrefSetKeyMap(PREF_KEYS, keys);
    PrefSetString(PREF_STRING_SLOT_ORDER, std::u16string(300, u'\xffff').c_str());
    for (u32 pref = 0; pref < PREF_WINDOWS; ++pref) {
        // Offsets and extents this large force both parts of the record into their 4-byte form.
        const PrefWindow window = {0x7D, -30000, 30000, 30000, -30000};
        PrefSetWindow(pref, &window);
    }
    const Bytes blob = Build(PREF_LOCATION_ACCT);
    EXPECT_LE(blob.size(), PREF_BLOB_MAX_BYTES);
    // Guards the test itself: if the settings above stopped filling the blob, the upper limit
    // would be met without proving anything.
    EXPECT_GT(blob.size(), 1500u);
}

TEST_F(PrefBlob, OlderBlobsAreUpgradedBeforeTheyAreRead) {
    struct Row {
        const char* name;
        u32         location;
        Bytes       blob;
        u32         applied;
        std::vector<std::pair<u32, u32>> flags;  // {flag, expected}
    };
    // In versions 1 to 4 the data follows its tag without a section length, so an unknown item
    // cannot be stepped over and the whole blob is refused; flag 47 then keeps its default of 1.
    // In "account 2", 0x38 lists keys 3, 4 and 5 and 0x10 turns on key 4 alone, which gives flag
    // 47 on and flags 23 and 22 off. "account 7" already has lengths: its mask 0x00, 0x02 lists
    // key 9 as off, which is flag 21.
    const Row rows[] = {
        // v1 'f' u16 bits 0x08: key 3 on (flag 23), keys 4, 5 off (flags 47, 22); bit 6 inverted.
        {"account 1", PREF_LOCATION_ACCT, {1, 0, 'f', 0x08, 0x00, 'k', 1, 9, 140}, 1, {{23, 1}, {47, 0}, {22, 0}}},
        {"account 1, unknown item", PREF_LOCATION_ACCT, {1, 0, 'f', 0x08, 0x00, 'x', 0}, 0, {{23, 1}, {47, 1}}},
        {"account 2", PREF_LOCATION_ACCT, {2, 0, 'f', 0x38, 0x00, 0x10, 0x00}, 1, {{23, 0}, {47, 1}, {22, 0}}},
        {"account 3", PREF_LOCATION_ACCT, {3, 0, 'f', 1, 0x18, 0x10, 's', 2, 'h', 0, 0, 0}, 1, {{23, 0}, {47, 1}}},
        {"account 3, cut string", PREF_LOCATION_ACCT, {3, 0, 's', 4, 'h', 0}, 0, {}},
        {"account 0", PREF_LOCATION_ACCT, {0, 0, 'f', 0, 0, 0}, 0, {}},
        {"account 7", PREF_LOCATION_ACCT, {7, 0, 'f', 5, 0, 2, 0x00, 0x02, 0x00, 0x00}, 1, {{21, 0}, {23, 1}}},
        {"character 1", PREF_LOCATION_CHAR, {1, 0, 5}, 0, {}},
        {"character 2", PREF_LOCATION_CHAR, {2, 0, 5, 3, 130}, 1, {{11, 1}, {48, 1}}},
        {"character 2, odd pair", PREF_LOCATION_CHAR, {2, 0, 5, 3}, 0, {}},
        {"character 3", PREF_LOCATION_CHAR, {3, 0, 'f', 0x40, 0x00}, 1, {{48, 1}, {49, 0}}},
        {"character 4", PREF_LOCATION_CHAR, {4, 0, 'f', 0xC0, 0x00, 0x40, 0x00, 'k', 0}, 1, {{48, 1}, {49, 0}}},
        {"character 4 sets a flag", PREF_LOCATION_CHAR, {4, 0, 'f', 0xC0, 0x00, 0x80, 0x00}, 1, {{48, 0}, {49, 1}}},
    };
    for (const Row& row : rows) {
        // Brings the account flags back to their defaults, so a row cannot pass on what the row
        // before it set.
        PrefResetAccount();
        EXPECT_EQ(Apply(row.location, row.blob), row.applied) << row.name;
        for (const auto& [flag, expected] : row.flags)
            EXPECT_EQ(PrefGetFlag(flag), expected) << row.name << " flag " << flag;
    }
    // The version-3 string came through its upgrade.
    PrefResetAccount();
    // Picks "account 3" by its position, so a row added above it has to move this index. Its
    // string holds two units, 'h' and a zero, and reads back as one letter.
    ASSERT_EQ(Apply(PREF_LOCATION_ACCT, rows[3].blob), 1u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"h");
}

TEST_F(PrefBlob, AccountResetKeepsTheFlagsThatOutliveALogin) {
    // Each account flag is set to the opposite of its default, so a flag that was kept and one
    // that was reset can be told apart afterwards.
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        if (PrefGetFlagInfo(pref)->location == PREF_LOCATION_ACCT)
            PrefSetFlag(pref, !PrefGetFlagInfo(pref)->defaultValue);
    }
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 2);
    PrefSetValue(PREF_VALUE_VOTE, 5);
    PrefResetAccount();
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = *PrefGetFlagInfo(pref);
        if (info.location != PREF_LOCATION_ACCT)
            continue;
        // These flags survive the reset and must still read as the opposite of their default.
        const bool kept = pref == 17 || (pref >= 25 && pref <= 35) || pref == 69 || pref == 91 || pref == 92;
        EXPECT_EQ(PrefGetFlag(pref) != 0, kept ? !info.defaultValue : info.defaultValue != 0) << "flag " << pref;
    }
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CLOCK_MODE), 0);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 5);  // set only at the start
}

TEST_F(PrefBlob, StartDefaultsAndHelpers) {
    const i32 language = (i32)OsGetDefaultLanguage();
    // System language 7 has no direct counterpart in the start value and becomes 0; other
    // languages are taken as they are.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), language == 7 ? 0 : language);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MASTER), 100);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_SIZE_X), 1024);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_PREGAME_SCENE), 3);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADER_QUALITY), 3);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 1u);
    EXPECT_EQ(PrefGetFlag(11), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROC_BLOOM_HD), 1u);
    EXPECT_EQ(PrefGetPostProcMask(), 0x1Du | 0x02 | 0x40);

    PrefSetChatFilterLevel(2);
    EXPECT_EQ(PrefGetChatFilterLevel(), 2u);
    PrefSetChatFilterLevel(0);
    EXPECT_EQ(PrefGetChatFilterLevel(), 0u);
    PrefSetChatFilterLevel(1);
    EXPECT_EQ(PrefGetChatFilterLevel(), 1u);
    // Once the second callback is installed and answers 5, the level reads 3, although 1 was the
    // last level set.
    static const PrefServiceProcs procs = {nullptr, [] { return 5u; }, nullptr};
    PrefSetServiceProcs(&procs);
    EXPECT_EQ(PrefGetChatFilterLevel(), 3u);

    struct Row {
        u32             caps, memoryMb, a, b;
        QualityDefaults expected;  // forceFiltering, postProcess, advanced, reflections, shadow, terrain, texture
    };
    // Memory is given in megabytes and shifted to bytes for the call. The last expected field goes
    // from 2 to 1 to 0 as the first three rows go from 0 to 16 to 33 MB.
    const Row rows[] = {
        {0, 0, 1, 1, {0, 0, 0, 0, 1, 1, 2}},
        {0x100, 16, 1, 1, {0, 0, 0, 0, 1, 2, 1}},
        {0x100 | 0x8000, 33, 1, 0, {0, 0, 0, 1, 1, 3, 0}},
        {0x100 | 0x8000 | 0x2000000, 64, 1, 2, {0, 1, 0, 3, 2, 3, 0}},
        {0x100 | 0x8000 | 0x2000000 | 0x40000 | 0x400000, 128, 2, 1, {1, 1, 1, 2, 2, 3, 0}},
        {0x100, 64, 0, 0, {0, 0, 0, 1, 1, 1, 0}},
    };
    for (const Row& row : rows) {
        QualityDefaults out;
        PrefQualityFromCaps(row.caps, row.memoryMb << 20, row.a, row.b, &out);
        // Compares the two structs as raw bytes, so padding inside QualityDefaults would make
        // equal settings look different.
        EXPECT_EQ(memcmp(&out, &row.expected, sizeof(out)), 0) << row.caps << " " << row.memoryMb << " MB";
    }
}

// The character preference message carries its blob as a list inside the message: an empty list
// still has an address, and the preferences take it as no blob.
TEST_F(PrefBlob, AnEmptyCharacterBlobFromTheServerAppliesNothing) {
    PrefSetFlag(11, 0);
    PrefWindow shown;
    PrefGetDefaultWindow(96, &shown);
    shown.flags |= PREF_WINDOW_VISIBLE;
    PrefSetWindow(96, &shown);
    // The length passed is 0 while the pointer is valid, so a test for null alone would not
    // recognise the blob as empty.
    const u8 list[256] = {};
    CharCliSetServerPrefs(0, list);
    EXPECT_EQ(PrefGetFlag(11), 0u);
    // The window was made visible above and is expected to be hidden now: the message acts on
    // windows even when it brings no blob, while flag 11 keeps its changed value.
    EXPECT_EQ(PrefGetWindowVisible(96), 0u);
}

}  // namespace
