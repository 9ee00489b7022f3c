// The preference store on its own: tables, clamps, the stored-value cache, and what each setter
// marks and broadcasts, through a recording procedure table.
#include "Pref/Store/PrefStore.h"

#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Log.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// One recorded broadcast. The meaning of second depends on the kind: the new value for flags and
// values, the index for enums, the address of the stored record for windows. The defaulted
// comparison therefore compares windows by address, not by content.
struct Heard {
    u32       kind;
    u32       pref;
    uintptr_t second;
    bool operator==(const Heard&) const = default;
};
// The recorders are plain functions without a context argument, so what they hear goes into
// globals, which SetUp clears for each test.
std::vector<Heard>                  g_heard;
std::vector<std::pair<u32, u32>>    g_dirty;  // {location, volatility}
u32                                 g_installs;
std::vector<std::string>            g_storeErrors;

void RecordBroadcast(u32 kind, const PrefChange* change) {
    g_heard.push_back({kind, change->pref, change->second});
}
void RecordDirty(u32 location, u32 volatility) {
    g_dirty.push_back({location, volatility});
}
// Counts installs and ignores the keys themselves; tests read the resulting map back through
// PrefGetKeyMap.
void RecordInstall(u32 count, const u32*) {
    EXPECT_EQ(count, PREF_KEYS);
    ++g_installs;
}
// Keeps error messages only. Narrowing each unit to char is enough for ASCII text.
void StoreErrorSink(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::string line;
    for (; *text; ++text)
        line += (char)*text;
    g_storeErrors.push_back(line);
}

// Runs the store with recording procedures in place of real ones. The recordings are cleared after
// the store has started and the table is set, so a test sees only its own effects. TearDown undoes
// the steps in reverse order, detaching the sink and the procedures before the store stops.
class PrefStore : public testing::Test {
protected:
    void SetUp() override {
        PrefStoreStart();
        static const PrefStoreProcs procs = {RecordBroadcast, RecordDirty, RecordInstall, nullptr};
        PrefStoreSetProcs(&procs);
        g_heard.clear();
        g_dirty.clear();
        g_installs = 0;
        g_storeErrors.clear();
        LogSinkRegister(StoreErrorSink);
    }
    void TearDown() override {
        LogSinkUnregister(StoreErrorSink);
        PrefStoreSetProcs(nullptr);
        PrefStoreStop();
    }
};

// A set's insert reports false in second for a duplicate, which is how each clash is found and
// tied to its pref.
TEST_F(PrefStore, TablesHaveUniqueNamesAndKeysPerKindAndLocation) {
    std::set<std::pair<u32, u32>> keys;  // {location, key}
    std::set<std::u16string>      names;
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = *PrefGetFlagInfo(pref);
        EXPECT_TRUE(keys.insert({info.location, info.key}).second) << "flag " << pref;
        EXPECT_LT(info.location, PREF_LOCATION_COUNT);
        // Holds in both directions: a local flag must have a name, and a flag of any other
        // location must not.
        EXPECT_EQ(info.name != nullptr, info.location == PREF_LOCATION_LOCAL) << "flag " << pref;
        if (info.name) {
            EXPECT_TRUE(names.insert(info.name).second) << "flag " << pref;
        }
    }
    // Cleared between kinds, because keys and names need to be unique only within one kind: a flag
    // and a value may share a key.
    keys.clear();
    names.clear();
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo& info = *PrefGetValueInfo(pref);
        EXPECT_TRUE(keys.insert({info.location, info.key}).second) << "value " << pref;
        // Values 3-6 share two names: account values travel by key and are never in the profile.
        if (info.location == PREF_LOCATION_LOCAL) {
            EXPECT_TRUE(names.insert(info.name).second) << "value " << pref;
        }
        // A strict value is compared with its clamped form, so it has to have a clamp.
        EXPECT_TRUE(!(info.flags & PREF_VALUE_STRICT) || info.clampProc) << "value " << pref;
        if (info.mapping && info.location == PREF_LOCATION_ACCT) {  // reset to the first pair
            EXPECT_EQ(info.mapping[0].clientValue, info.defaultValue) << "value " << pref;
        }
    }
    keys.clear();
    names.clear();
    for (u32 pref = 0; pref < PREF_ENUMS; ++pref) {
        // Enums are all entered under the local location, so their keys must be unique across the
        // whole table.
        EXPECT_TRUE(keys.insert({PREF_LOCATION_LOCAL, PrefGetEnumInfo(pref)->key}).second) << "enum " << pref;
        EXPECT_TRUE(names.insert(PrefGetEnumInfo(pref)->name).second) << "enum " << pref;
    }
    keys.clear();
    u32 visible = 0;
    for (u32 pref = 0; pref < PREF_WINDOWS; ++pref) {
        EXPECT_TRUE(keys.insert({PrefGetWindowInfo(pref)->location, PrefGetWindowInfo(pref)->key}).second) << pref;
        visible += PrefGetWindowInfo(pref)->flags & PREF_WINDOW_INFO_VISIBLE;
    }
    EXPECT_EQ(visible, 54u);
    EXPECT_EQ(PrefGetWindowInfo(73)->location, PREF_LOCATION_LOCAL);
    EXPECT_EQ(PrefGetWindowInfo(96)->location, PREF_LOCATION_CHAR);
}

TEST_F(PrefStore, StoringAValueClampsIt) {
    // An unsupported language falls back to the system's, so the expected results are worked out
    // from the machine the test runs on.
    const i32 osLanguage = (i32)OsGetDefaultLanguage();
    // Audio accepts only 0 to 5 and 7; a system language of 6, for example, gives 0.
    const i32 osAudio = ((osLanguage >= 0 && osLanguage <= 5) || osLanguage == 7) ? osLanguage : 0;
    // An out-of-range value does not always go to the nearest bound: a screen width of 500 rises
    // to 640, but a field of view of 101 becomes 50. Language 11 falls back to the system
    // language, unless that is 7, which is itself refused as a text language and becomes 0.
    const struct {
        u32 pref;
        i32 value, stored;
    } rows[] = {
        {PREF_VALUE_SCREEN_SIZE_X, 500, 640},
        {PREF_VALUE_SCREEN_SIZE_X, 3000, 3000},
        {PREF_VALUE_WINDOW_SIZE_X, 10, 20},
        {PREF_VALUE_WINDOW_POS_X, -1, 0},            // unsigned comparison: the minimum, not the nearer bound
        {PREF_VALUE_CAMERA_FOV, 101, 50},
        {PREF_VALUE_LANGUAGE, 7, 0},
        {PREF_VALUE_LANGUAGE, 17, 17},
        {PREF_VALUE_LANGUAGE, 10, 10},
        {PREF_VALUE_LANGUAGE, 11, osLanguage == 7 ? 0 : osLanguage},
        {PREF_VALUE_LANGUAGE_AUDIO, 7, 7},
        {PREF_VALUE_LANGUAGE_AUDIO, 6, osAudio},
        {PREF_VALUE_MOBILE_UI_SCALE, -1, -1},
        {PREF_VALUE_MOBILE_UI_SCALE, 3, 2},
        {PREF_VALUE_CHAT_STATE, -5, -5},             // a clamp that lets everything through
        {PREF_VALUE_LAST_DEVICE, 123456, 123456},    // no clamp
    };
    for (const auto& row : rows) {
        PrefStoreValue(row.pref, 99, false);  // a different value first, so that the row's store happens
        PrefStoreValue(row.pref, row.value, false);
        EXPECT_EQ(PrefGetValue(row.pref), row.stored) << "value " << row.pref << " set to " << row.value;
    }
    // The clamp's result depends on the pref it is given as well as on the value: here 4 passes
    // and 5 becomes 0, while a stored PREF_VALUE_MOBILE_UI_SCALE of 3 became 2 above.
    EXPECT_EQ(PrefClampMobileUiScale(PREF_VALUE_VOL_UI, 4), 4);
    EXPECT_EQ(PrefClampMobileUiScale(PREF_VALUE_VOL_UI, 5), 0);
    // Storing with false as the last argument neither marks a location nor broadcasts, even though
    // the values changed.
    EXPECT_TRUE(g_dirty.empty());
    EXPECT_TRUE(g_heard.empty());
}

TEST_F(PrefStore, MappedValuesKeepOnlyDifferingStoredFormsInTheCache) {
    // Client value 3 is stored as 7. The two differ, so the stored form needs a cache entry.
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3);
    EXPECT_EQ(PrefGetStoredValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 7);
    EXPECT_EQ(PrefGetStoredValueCacheCount(), 1u);
    PrefSetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT, 1);  // stored as 0
    EXPECT_EQ(PrefGetStoredValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 0);
    EXPECT_EQ(PrefGetStoredValueCacheCount(), 2u);
    // Client value 2 is also 2 in stored form, so the entry made for 3 is dropped and only the
    // party sort's remains.
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 2);
    EXPECT_EQ(PrefGetStoredValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 2);
    EXPECT_EQ(PrefGetStoredValueCacheCount(), 1u);

    // The opposite direction: a stored form is looked up and the client value kept, so 7 gives 3
    // again.
    PrefStoreValueFromStored(PREF_VALUE_SKILL_LIST_SORT_METHOD, 7, false);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 3);
    PrefStoreValueFromStored(PREF_VALUE_SKILL_LIST_SORT_METHOD, 99, false);  // unknown: the first pair
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 0);
    PrefStoreValueFromStored(PREF_VALUE_SKILL_LIST_VIEW_MODE, 1, false);
    PrefResetMappedValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, false);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE), 2);
}

TEST_F(PrefStore, SettersMarkTheirLocationAndBroadcastAsEachKindDoes) {
    // The calls up to the checks form one sequence. g_dirty and g_heard are compared with it in
    // order, so adding or moving a call means changing both expected lists.
    PrefSetFlag(PREF_FLAG_WINDOWED, 1);
    PrefSetFlag(PREF_FLAG_WINDOWED, 2);  // the same truth: nothing
    PrefSetFlag(17, 1);
    PrefSetValue(PREF_VALUE_VOL_UI, 100);
    PrefSetValue(PREF_VALUE_VOL_UI, 100);  // unchanged: broadcast all the same, nothing marked
    PrefSetEnum(PREF_ENUM_UI_SCALE, 7);    // not a choice: index 0 (value -1), unchanged from the start
    PrefSetEnum(PREF_ENUM_UI_SCALE, 2);
    PrefSetString(PREF_STRING_EMAIL, u"A@B.C");
    PrefSetString(PREF_STRING_EMAIL, u"a@b.c");  // ASCII case is ignored for the address
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"x");
    PrefWindow window;
    PrefGetWindow(5, &window);
    // 10.4 and 9.6 both round to 10, so the second call counts as no change: it marks nothing,
    // broadcasts nothing and leaves 10.4 in the store.
    window.x1 = 10.4f;
    PrefSetWindow(5, &window);
    window.x1 = 9.6f;  // rounds to the same 10
    PrefSetWindow(5, &window);
    PrefSetWindowVisible(96, true);

    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 1u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 2);
    // Index 0 stands for value -1, so value 2 sits at index 3. The broadcast carries this index
    // and not the value.
    EXPECT_EQ(PrefGetEnumIndex(PREF_ENUM_UI_SCALE), 3u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"A@B.C");
    // One entry per real change, even where the setter broadcast a repeated value. Windows are
    // marked with volatility 1, the other kinds with 0.
    EXPECT_EQ(g_dirty, (std::vector<std::pair<u32, u32>>{{PREF_LOCATION_LOCAL, 0},
                                                        {PREF_LOCATION_ACCT, 0},
                                                        {PREF_LOCATION_LOCAL, 0},
                                                        {PREF_LOCATION_LOCAL, 0},
                                                        {PREF_LOCATION_LOCAL, 0},
                                                        {PREF_LOCATION_LOCAL, 0},
                                                        {PREF_LOCATION_ACCT, 1},
                                                        {PREF_LOCATION_CHAR, 1}}));
    PrefWindow stored;
    PrefGetWindow(5, &stored);
    // String changes are marked but not broadcast, so none appear here. A window's address is not
    // known beforehand, so it is taken from the recording itself; the size tests keep that from
    // reading past the end when too few broadcasts arrived.
    const std::vector<Heard> expected = {
        {PREF_CHANGE_FLAG, PREF_FLAG_WINDOWED, 1},
        {PREF_CHANGE_FLAG, 17, 1},
        {PREF_CHANGE_VALUE, PREF_VALUE_VOL_UI, 100},
        {PREF_CHANGE_VALUE, PREF_VALUE_VOL_UI, 100},
        {PREF_CHANGE_ENUM, PREF_ENUM_UI_SCALE, 3},
        {PREF_CHANGE_WINDOW, 5, g_heard.size() > 5 ? g_heard[5].second : 0},
        {PREF_CHANGE_WINDOW, 96, g_heard.size() > 6 ? g_heard[6].second : 0},
    };
    EXPECT_EQ(g_heard, expected);
    // Fatal, since the next check follows the pointer in g_heard[5].
    ASSERT_EQ(g_heard.size(), expected.size());
    EXPECT_EQ(((const PrefWindow*)g_heard[5].second)->x1, 10.4f);  // points at the stored record
    EXPECT_EQ(PrefGetWindowVisible(96), 1u);
}

TEST_F(PrefStore, BlobStringsKeepAtMost254Characters) {
    // 300 characters exceed both limits, so each string is cut and not refused.
    const std::u16string longText(300, u'x');
    PrefSetString(PREF_STRING_SLOT_ORDER, longText.c_str());
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)).size(), PREF_BLOB_STRING_MAX_CHARS);
    PrefSetString(PREF_STRING_EMAIL, longText.c_str());  // local: 255
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)).size(), PREF_STRING_CHARS - 1);
}

TEST_F(PrefStore, KeyMapIsInstalledAndMarkedOnlyWhenItChanges) {
    PrefKeyMap map = {};
    // The map starts as all zeros in this store, so setting zeros changes nothing and must not
    // install.
    PrefSetKeyMap(PREF_KEYS, map.keys);
    EXPECT_EQ(g_installs, 0u);
    map.keys[40] = 150;
    PrefSetKeyMap(PREF_KEYS, map.keys);
    EXPECT_EQ(g_installs, 1u);
    EXPECT_EQ(PrefGetKeyMap()[40], 150u);
    // A single entry for two calls: the first marked nothing either.
    EXPECT_EQ(g_dirty, (std::vector<std::pair<u32, u32>>{{PREF_LOCATION_ACCT, 0}}));
}

TEST_F(PrefStore, WindowsStartAtTheirDefaults) {
    PrefWindow window;
    PrefGetWindow(0, &window);
    EXPECT_EQ(window.flags, 3u);
    PrefGetWindow(54, &window);
    EXPECT_EQ(window.flags, 2u);
    EXPECT_EQ(PrefWindowIsDefault(54), 1u);
    // Visibility alone is enough to make a window differ from its default, and the reset brings it
    // back.
    PrefSetWindowVisible(54, true);
    EXPECT_EQ(PrefWindowIsDefault(54), 0u);
    PrefWindowReset(54);
    EXPECT_EQ(PrefWindowIsDefault(54), 1u);
    // 0.5 rounds to 1, -0.5 to -1 and 2.49 to 2, so the two compare equal although their floats
    // differ.
    const PrefWindow a = {3, 0.5f, -0.5f, 2.49f, 7}, b = {3, 1, -1, 2, 7};
    EXPECT_TRUE(PrefWindowEqual(&a, &b));  // halves round away from zero
}

using PrefStoreDeathTest = PrefStore;

// Each EXPECT_DEATH statement runs in a child process, so the store here survives it. The second
// argument is a pattern searched for in the child's stderr, here the text of the condition that
// failed.
TEST_F(PrefStoreDeathTest, BrokenInvariantsEndTheProcess) {
    EXPECT_DEATH(PrefSetValue(PREF_VALUE_VOL_BACKGROUND, 101), "clampedValue == clientValue");
    EXPECT_DEATH(PrefGetFlag(PREF_FLAGS), "pref < count");
    EXPECT_DEATH(PrefSetKeyMap(116, PrefGetKeyMap()), "count == KEYS");
    EXPECT_DEATH(PrefSetString(0, nullptr), "string");
    EXPECT_DEATH(PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 9), "mappingPtr != mappingTerm");
    // Stopped in this process so that the child finds no running store, then started again because
    // TearDown expects one.
    PrefStoreStop();
    EXPECT_DEATH(PrefGetFlag(0), "s_initialized");
    PrefStoreStart();
}

// Copies errors to stderr, the only output a death test can match; what a dying child adds to
// g_storeErrors never reaches the parent.
void StderrSink(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    for (; *text; ++text)
        fputc((char)*text, stderr);
    fputc('\n', stderr);
}

TEST_F(PrefStoreDeathTest, StrictValueOutsideItsClampIsLoggedBeforeItEndsTheProcess) {
    // 100 is still accepted, without an error; the next value up, 101, is the one that fails.
    PrefSetValue(PREF_VALUE_VOL_BACKGROUND, 100);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_BACKGROUND), 100);
    EXPECT_TRUE(g_storeErrors.empty());
    // The sink is registered inside the statement, so it exists only in the child and needs no
    // unregistering. The pattern shows that the message comes out before the process ends: 101
    // clamps to 0, which differs from the value given.
    EXPECT_DEATH(
        {
            LogSinkRegister(StderrSink);
            PrefSetValue(PREF_VALUE_VOL_BACKGROUND, 101);
        },
        "Pref: Client value out of range \\(pref: 23, value: 101, clamped: 0\\)");
}

}  // namespace
