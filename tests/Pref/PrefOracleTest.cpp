// The blobs against an independent Python encoder and decoder written from the stored format:
// random account and character states encode to the same bytes and read back to the same state, and
// hand-written blobs of every older version read to the same state.
#include "Pref/Pref.h"
#include "Pref/PrefTest.h"

#include "Const/ConstKey.h"
#include "PrefBlobOracle.h"
#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using OracleBytes = std::vector<u8>;

// The leading "x" keeps the field non-empty even for no bytes, so a space-separated line still has
// its full set of fields. Bytes {1, 0xAB} give "x01ab"; the buffer holds two digits and the
// terminator.
std::string Hex(const OracleBytes& bytes) {
    std::string out = "x";
    char two[3];
    for (u8 b : bytes) {
        snprintf(two, sizeof(two), "%02x", b);
        out += two;
    }
    return out;
}

// The location's state as the oracle writes it.
std::string Dump(u32 location) {
    // One list per section: flags, key map slots, strings, values, windows. The result contains no
    // spaces, because Check's lines separate their fields with them.
    std::string f, k, s, v, w;
    auto add = [](std::string& list, const std::string& item) {
        if (!list.empty())
            list += ',';
        list += item;
    };
    // Collected as {key, on} pairs and sorted, so the text follows the stored keys and not the
    // order of the flag table.
    std::vector<std::pair<u32, u32>> flags;
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        if (PrefGetFlagInfo(pref)->location == location)
            flags.push_back({PrefGetFlagInfo(pref)->key, PrefGetFlag(pref) ? 1u : 0u});
    }
    std::sort(flags.begin(), flags.end());
    for (const auto& [key, on] : flags)
        add(f, std::to_string(key) + "=" + std::to_string(on));
    if (location == PREF_LOCATION_ACCT) {
        // The key map belongs to the account, so a character dump always has an empty K section.
        for (u32 slot = 0; slot < PREF_KEYS; ++slot) {
            if (PrefGetKeyMap()[slot] != ConstDefaultKeysGet()[slot])
                add(k, std::to_string(slot) + "=" + std::to_string(PrefGetKeyMap()[slot]));
        }
    }
    for (u32 pref = 0; pref < PREF_STRINGS; ++pref) {
        if (PrefGetStringInfo(pref)->location != location)
            continue;
        // Each UTF-16 unit is written low byte first, so u"z" becomes "x7a00" and an empty string
        // becomes just "x". Strings carry no key: their order in the table tells them apart.
        OracleBytes units;
        for (const char16_t* c = PrefGetString(pref); *c; ++c) {
            units.push_back((u8)*c);
            units.push_back((u8)(*c >> 8));
        }
        add(s, Hex(units));
    }
    // Takes the stored form of a value, not the client's: the two can differ for mapped values,
    // and the blob is compared in stored terms.
    std::vector<std::pair<u32, i32>> values;
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        if (PrefGetValueInfo(pref)->location == location)
            values.push_back({PrefGetValueInfo(pref)->key, PrefGetStoredValue(pref)});
    }
    std::sort(values.begin(), values.end());
    for (const auto& [key, value] : values)
        add(v, std::to_string(key) + "=" + std::to_string(value));
    for (u32 pref = 0; pref < PREF_WINDOWS; ++pref) {
        if (PrefGetWindowInfo(pref)->location != location)
            continue;
        PrefWindow window;
        PrefGetWindow(pref, &window);
        // Coordinates go out as x0, y1, x1, y0, rounded to whole numbers with halves away from
        // zero. Every window of the location is listed, including those still at their defaults,
        // under its pref index and not its key.
        add(w, std::to_string(pref) + "=" + std::to_string(window.flags) + "/" + std::to_string(std::lround(window.x0)) +
                   "/" + std::to_string(std::lround(window.y1)) + "/" + std::to_string(std::lround(window.x1)) + "/" +
                   std::to_string(std::lround(window.y0)));
    }
    return "f:" + f + ";K:" + k + ";s:" + s + ";v:" + v + ";w:" + w;
}

OracleBytes Build(u32 location) {
    TArray<u8> blob;
    PrefBlobBuild(location, &blob);
    return OracleBytes(blob.Ptr(), blob.Ptr() + blob.Count());
}

// A window the blob keeps exactly: coordinates made from a position and an extent by the reading rule.
PrefWindow RandomWindow(std::mt19937& rng) {
    // Each bit is drawn on its own, so contradictory sets such as LEFT with RIGHT occur too; the
    // branches below then let LEFT win over RIGHT and TOP over BOTTOM.
    const u32 bits[] = {PREF_WINDOW_VISIBLE, PREF_WINDOW_LEFT, PREF_WINDOW_TOP, PREF_WINDOW_RIGHT, PREF_WINDOW_BOTTOM,
                        PREF_WINDOW_TOGGLE};
    PrefWindow window = {};
    for (u32 bit : bits)
        window.flags |= (rng() & 1) ? bit : 0;
    // Half the pairs are small, -130..129 and 0..259, which reaches just past the limits of a
    // signed and an unsigned byte. The rest span positions -32768..32767 and extents 0..32767.
    // Sums and differences of these stay below 65536 in size, so float holds them exactly.
    auto part = [&](i32* pos, i32* ext) {
        const bool small = rng() & 1;
        *pos = small ? (i32)(rng() % 260) - 130 : (i32)(rng() % 65536) - 32768;
        *ext = small ? (i32)(rng() % 260) : (i32)(rng() % 0x8000);
    };
    i32 xp, xe, yp, ye;
    part(&xp, &xe);
    part(&yp, &ye);
    // With position -20 and extent 100, LEFT gives x0 = -20 and x1 = 80, RIGHT gives x1 = -20 and
    // x0 = 80, and neither gives x0 = -20 and x1 = 120, so that x0 + x1 is the extent.
    if (window.flags & PREF_WINDOW_LEFT) {
        window.x0 = (float)xp, window.x1 = (float)(xp + xe);
    } else if (window.flags & PREF_WINDOW_RIGHT) {
        window.x1 = (float)xp, window.x0 = (float)(xp + xe);
    } else {
        window.x0 = (float)xp, window.x1 = (float)(xe - xp);
    }
    // The same rule for the vertical axis, where y1 plays the part of x0 and y0 that of x1.
    if (window.flags & PREF_WINDOW_TOP) {
        window.y1 = (float)yp, window.y0 = (float)(yp + ye);
    } else if (window.flags & PREF_WINDOW_BOTTOM) {
        window.y0 = (float)yp, window.y1 = (float)(yp + ye);
    } else {
        window.y1 = (float)yp, window.y0 = (float)(ye - yp);
    }
    return window;
}

// Favours numbers of different magnitude, since a plain 32-bit draw would almost never be small:
// below 8, below 128, below 32768, -1 to -5, or any bit pattern at all.
i32 RandomValue(std::mt19937& rng) {
    switch (rng() % 5) {
    case 0: return (i32)(rng() % 8);
    case 1: return (i32)(rng() % 128);
    case 2: return (i32)(rng() % 32768);
    case 3: return -(i32)(rng() % 5) - 1;
    default: return (i32)rng();
    }
}

// Changes only part of the location's state and leaves the rest as it was, so callers reset first
// if they want a known starting point.
void Randomise(u32 location, std::mt19937& rng) {
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        if (PrefGetFlagInfo(pref)->location == location)
            PrefSetFlag(pref, rng() & 1);
    }
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo& info = *PrefGetValueInfo(pref);
        if (info.location != location)
            continue;
        // A mapped value accepts only client values from its table, and a strict one only values
        // its clamp leaves alone; anything else ends the process. Both are therefore drawn from
        // what is allowed, while other values may be arbitrary because the clamp just replaces
        // them.
        if (info.mapping)
            PrefSetValue(pref, info.mapping[rng() % info.mappingCount].clientValue);
        else if (info.flags & PREF_VALUE_STRICT)
            PrefSetValue(pref, (i32)(rng() % (info.clampMax + 1)));
        else
            PrefSetValue(pref, RandomValue(rng));
    }
    if (location == PREF_LOCATION_ACCT) {
        // Starts from zeros and fills at most 11 slots, fewer when the same slot is drawn twice.
        // Codes come from 0..116 or 128..297, so some do not fit in one byte.
        u32 keys[PREF_KEYS] = {};
        for (u32 i = rng() % 12; i; --i)
            keys[rng() % PREF_KEYS] = (rng() & 1) ? rng() % 117 : 128 + rng() % 170;
        PrefSetKeyMap(PREF_KEYS, keys);
        std::u16string text;
        // Two strings in three have up to 39 units; the others have up to 299, more than a blob
        // string keeps, so truncation is exercised as well. A unit is never 0, which would end the
        // text early.
        for (u32 i = rng() % 3 ? rng() % 40 : rng() % 300; i; --i)
            text += (char16_t)(1 + rng() % 0xFFFF);
        PrefSetString(PREF_STRING_SLOT_ORDER, text.c_str());
    }
    for (u32 pref = 0; pref < PREF_WINDOWS; ++pref) {
        if (PrefGetWindowInfo(pref)->location != location)
            continue;
        // A third of the windows get a random placement and a quarter of the remainder only flip
        // their visibility, so about half stay untouched.
        if (rng() % 3 == 0) {
            const PrefWindow window = RandomWindow(rng);
            PrefSetWindow(pref, &window);
        } else if (rng() % 4 == 0) {
            PrefSetWindowVisible(pref, !PrefGetWindowVisible(pref));
        }
    }
}

// The default key map for the oracle: the key section lists only the slots that differ from it.
std::string DefaultKeys() {
    // Builds a Python assignment to put ahead of the oracle's script; Python accepts the trailing
    // comma in a list.
    std::string out = "DEFAULT_KEYS = [";
    for (u32 slot = 0; slot < PREF_KEYS; ++slot)
        out += std::to_string(ConstDefaultKeysGet()[slot]) + ",";
    return out + "]\n";
}

// Every test gets a freshly initialised module: SetUp stops whatever is still running before it
// starts again. The tests gather one line per blob and hand them to Check together, so Python runs
// once per test.
class PrefOracle : public testing::Test {
protected:
    void SetUp() override {
        PrefStopForTest();
        PrefInit();
    }
    void TearDown() override { PrefStopForTest(); }

    // Runs the oracle over the lines; every line must answer "ok".
    static void Check(const std::vector<std::string>& lines, const std::vector<std::string>& names) {
        // The process id keeps test processes that run side by side from overwriting each other's
        // file.
        const std::string path = testing::TempDir() + "pref_blobs_" + std::to_string(getpid()) + ".txt";
        {
            // The inner scope closes the stream, so everything is on disk before Python opens the
            // file.
            std::ofstream out(path);
            for (const std::string& line : lines)
                out << line << "\n";
        }
        const std::vector<std::string> answers =
            PythonOracleRun("DATA_PATH = '" + path + "'\n" + DefaultKeys() + std::string(PREF_BLOB_ORACLE));
        // Removed before the assertion below, which returns from the function when it fails.
        std::remove(path.c_str());
        // Fatal, because the loop indexes lines and names by answer. It also catches a script that
        // stopped early and printed too little.
        ASSERT_EQ(answers.size(), lines.size());
        for (size_t i = 0; i < answers.size(); ++i)
            EXPECT_EQ(answers[i], "ok") << names[i] << "\n" << lines[i];
    }
};

TEST_F(PrefOracle, RandomBlobsEncodeAndDecodeAsTheOracleDoes) {
    // The fixed seed repeats the same sequence, so a failing "random blob" number can be run
    // again.
    std::mt19937             rng(20261214);
    std::vector<std::string> lines, names;
    for (u32 i = 0; i < 1000; ++i) {
        // Every fourth blob (i = 3, 7, 11...) is a character's, 250 of the 1000.
        const u32 location = (i % 4 == 3) ? PREF_LOCATION_CHAR : PREF_LOCATION_ACCT;
        PrefResetAccount();
        const std::string initial = Dump(location);
        Randomise(location, rng);
        const std::string source = Dump(location);
        const OracleBytes blob = Build(location);
        ASSERT_LE(blob.size(), PREF_BLOB_MAX_BYTES);
        // What our reader brings back: placement flag 0x1 is not stored, and windows in their usual
        // state are left out and keep their defaults.
        PrefResetAccount();
        // The state was reset just above, so the dump that follows shows what the blob restores
        // and nothing left over from Randomise.
        ASSERT_EQ(PrefBlobApply(location, (u32)blob.size(), blob.data()), 1u);
        // Fields: location letter, blob, state before reading, state after reading, and the state
        // the blob was built from.
        lines.push_back(std::string(location == PREF_LOCATION_ACCT ? "A " : "C ") + Hex(blob) + " " + initial + " " +
                        Dump(location) + " " + source);
        names.push_back("random blob " + std::to_string(i));
    }
    Check(lines, names);
}

TEST_F(PrefOracle, OlderVersionsReadAsTheOracleReadsThem) {
    const struct {
        const char* name;
        u32         location;
        OracleBytes       blob;
    } rows[] = {
        {"account 1", PREF_LOCATION_ACCT, {1, 0, 'f', 0x28, 0x00, 'k', 2, 9, 140, 3, 200}},
        {"account 1, other item", PREF_LOCATION_ACCT, {1, 0, 'f', 0x28, 0x00, 's', 0}},
        {"account 2", PREF_LOCATION_ACCT, {2, 0, 'f', 0x78, 0x00, 0x50, 0x00, 'k', 1, 4, 131}},
        {"account 3", PREF_LOCATION_ACCT,
         {3, 0, 'f', 2, 0x18, 0x00, 0x08, 0x00, 's', 3, 'o', 0, 'k', 0, 0, 0, 'w', 2, 0x00, 0x10, 0x61, 1, 2, 3, 4}},
        {"account 3, window 44", PREF_LOCATION_ACCT, {3, 0, 'w', 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x71, 5, 6, 7, 8}},
        {"account 3, cut window", PREF_LOCATION_ACCT, {3, 0, 'w', 2, 0x00, 0x10, 0x01, 1, 2, 3}},
        {"account 4", PREF_LOCATION_ACCT, {4, 0, 'f', 5, 0, 2, 0x08, 0x00, 0x08, 0x00}},
        {"account 5", PREF_LOCATION_ACCT, {5, 0, 'k', 3, 0, 1, 8, 150}},
        {"account 6", PREF_LOCATION_ACCT, {6, 0, 's', 5, 0, 2, 'z', 0, 0, 0}},
        {"account 7", PREF_LOCATION_ACCT, {7, 0, 'v', 6, 0, 1, 0, 0, 0, 0x0D, 0x01}},
        {"character 2", PREF_LOCATION_CHAR, {2, 0, 7, 1, 129, 2, 130}},
        {"character 2, no pairs", PREF_LOCATION_CHAR, {2, 0, 2}},
        {"character 3", PREF_LOCATION_CHAR, {3, 0, 'f', 0xC0, 0x00, 'k', 1, 5, 5}},
        {"character 4", PREF_LOCATION_CHAR,
         {4, 0, 'f', 0xC0, 0x00, 0x40, 0x00, 'w', 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x61, 1, 1, 1, 1, 'k', 0}},
        {"character 4, unknown item", PREF_LOCATION_CHAR, {4, 0, 'q', 0}},
    };
    std::vector<std::string> lines, names;
    for (const auto& row : rows) {
        PrefResetAccount();
        const std::string initial = Dump(row.location);
        // The result is not checked, since some rows are cut short or hold an unknown item; what
        // counts is the state left behind.
        PrefBlobApply(row.location, (u32)row.blob.size(), row.blob.data());
        // The "-" stands where the source state would be: these blobs were not built from one, so
        // there is only reading to compare.
        lines.push_back(std::string(row.location == PREF_LOCATION_ACCT ? "A " : "C ") + Hex(row.blob) + " " + initial +
                        " " + Dump(row.location) + " -");
        names.push_back(row.name);
    }
    Check(lines, names);
}

}  // namespace
