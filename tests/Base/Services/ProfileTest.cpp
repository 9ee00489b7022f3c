// Profiles: the file grammar through real files, typed getters and their messages, setters and
// what they refuse, enumerators, and saving that reads back unchanged (checked by a reader
// written in Python from the grammar alone).
#include "Base/Os/MemStats.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Exe/FileMgr.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/ProfileText.h"
#include "Base/Services/Profile.h"

#include "Support/PythonOracle.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vytest;

struct LogLine {
    u32            severity;
    std::u16string text;
};

// Log lines of severities Perf and Error while an instance lives.
class LogCapture {
public:
    // The list is static because the sink is a plain function without a context argument, so it
    // outlives an instance and has to be emptied here. Clearing comes before registering, so that
    // no new line is lost.
    LogCapture() {
        Lines().clear();
        LogSinkRegister(&Sink);
    }
    ~LogCapture() { LogSinkUnregister(&Sink); }
    // Hands over the lines logged since the last call and leaves the list empty, which lets a test
    // check one call at a time by calling Take before and after it.
    std::vector<LogLine> Take() {
        std::lock_guard<std::mutex> hold(Mutex());
        std::vector<LogLine> out;
        out.swap(Lines());
        return out;
    }

private:
    static std::mutex& Mutex() {
        static std::mutex s_mutex;
        return s_mutex;
    }
    static std::vector<LogLine>& Lines() {
        static std::vector<LogLine> s_lines;
        return s_lines;
    }
    static void Sink(u32 severity, const char16_t* text) {
        if (severity != LOG_ERROR && severity != LOG_PERF)
            return;
        // Keeps a line logged on another thread from colliding with Take.
        std::lock_guard<std::mutex> hold(Mutex());
        Lines().push_back({severity, text});
    }
};

// Writes the low byte of each unit first, whatever the byte order of the machine: U+65E5 becomes
// E5 65. A character outside the basic plane stays two units and gives four bytes.
std::string Utf16Le(const std::u16string& text) {
    std::string bytes;
    for (char16_t ch : text) {
        bytes += (char)(ch & 0xFF);
        bytes += (char)(ch >> 8);
    }
    return bytes;
}

// Gives each test its own directory and closes the profiles kept in m_profiles before the base
// class is torn down. The helpers write raw bytes, so a test decides on encoding, byte-order mark
// and line ends itself.
class ProfileTest : public TempDirTest {
protected:
    void TearDown() override {
        for (HProfile p : m_profiles)
            HandleClose(p);
        TempDirTest::TearDown();
    }

    // A profile holding one file of the given UTF-16 text (a byte-order mark is put in front).
    HProfile FromText(const std::u16string& text, const std::string& name = "p.ini") {
        WriteFile(name, Utf16Le(u"\uFEFF" + text));
        return FromFiles({name});
    }
    // Adds the files in the given order, which matters because values of a later file replace
    // those of an earlier one. The handle is stored before the files are added, so it is closed
    // even if one of them can't be added.
    HProfile FromFiles(const std::vector<std::string>& names) {
        HProfile profile = ProfileCreate();
        m_profiles.push_back(profile);
        for (const std::string& name : names)
            EXPECT_EQ(ProfileAddFile(profile, WidePath(name).c_str()), 1u) << name;
        return profile;
    }
    void WriteFile(const std::string& name, const std::string& bytes) {
        // Binary mode keeps CR and LF as given. The stream is a temporary, so the file is flushed
        // and closed at the end of this statement.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    // Saving returns before the background write is on the disk; waits until it is.
    void WaitWritten(const std::string& name) {
        HFile file = FileOpen(WidePath(name).c_str(), FILE_OPEN_READ, nullptr);
        // A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_NE(file, nullptr);
        CDiskFile* disk = static_cast<CDiskFile*>(FileGetManagerObject(file));
        // Polls the disk object behind the handle once a millisecond for up to 60000 rounds, about
        // a minute, so a write that never finishes fails the test instead of hanging it.
        for (int spin = 0; spin < 60000 && !FileMgrDiskIsIdle(disk); ++spin)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(FileMgrDiskIsIdle(disk));
        HandleClose(file);
    }
    std::string ReadFile(const std::string& name) {
        // The stream below reads the disk directly, so without this wait it could see a file that
        // is still missing its last save.
        WaitWritten(name);
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Keeps three results apart: a stored value, "<default>" where none is set or the value is
    // empty, and "<null>" should the getter return null although it was given a default.
    static std::u16string Str(HProfile p, const char16_t* section, const char16_t* key, u32 index) {
        const char16_t* value = ProfileGetString(p, section, key, u"<default>", index);
        return value ? value : u"<null>";
    }

    // Handles that TearDown closes. A test that closes one itself has to take it out of the list
    // first, or it would be closed twice.
    std::vector<HProfile> m_profiles;
};

TEST_F(ProfileTest, GrammarEdgeCases) {
    struct Row {
        const char16_t* text;
        const char16_t* section;
        const char16_t* key;
        std::vector<std::u16string> values;  // "<default>" where the getter must give the default
        u32 count;
    };
    // A semicolon starts a comment only after white space: "k=a;b" keeps "a;b", while "k=a ;b"
    // gives "a". In "k=,x," the first comma ends an empty value and the second ends "x"; nothing
    // follows, so the count is 2. A line break ends an unclosed section header. Inside quotes a
    // line break belongs to the value, but its CR is dropped. Section names keep their outer
    // spaces, whereas keys and unquoted values lose them.
    const Row rows[] = {
        {u"a=1\r\n[S]\r\nx = 1, 2 ,3\r\n", u"", u"a", {u"1"}, 1},
        {u"a=1\r\n[S]\r\nx = 1, 2 ,3\r\n", u"S", u"x", {u"1", u"2", u"3"}, 3},
        {u"k=a;b\n", u"", u"k", {u"a;b"}, 1},
        {u"k=a ;b\n", u"", u"k", {u"a"}, 1},
        {u"k=\" a , b \",c\n", u"", u"k", {u" a , b ", u"c"}, 2},
        {u"k=,x,\n", u"", u"k", {u"<default>", u"x"}, 2},
        {u"[Sec\nx=1\n", u"Sec", u"x", {u"1"}, 1},
        {u"[Sec] x=1\n", u"Sec", u"x", {u"1"}, 1},
        {u"k=v   ", u"", u"k", {u"v"}, 1},
        {u"k=\"a\nb\"\r\n", u"", u"k", {u"a\nb"}, 1},
        {u"k=\"a\r\nb\"\r\n", u"", u"k", {u"a\nb"}, 1},
        {u"; comment\r\n  key  \r\n", u"", u"key", {}, 0},
        {u"x;y=1\n", u"", u"x;y", {u"1"}, 1},
        {u"k ;=1\n", u"", u"k", {}, 0},
        {u"[ spaced name ]\nk=1", u" spaced name ", u"k", {u"1"}, 1},
        {u"K=5", u"", u"k", {u"5"}, 1},
        {u"[s]\nk=\t  v  w \t\r\n", u"S", u"K", {u"v  w"}, 1},
        {u"k==a=b", u"", u"k", {u"=a=b"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Narrow(row.text)));
        HProfile p = FromText(row.text);
        // The count is compared on its own because the values alone wouldn't show an extra one at
        // the end. Names are looked up without regard to ASCII case, so "K=5" is found as "k".
        EXPECT_EQ(ProfileGetValueCount(p, row.section, row.key), row.count);
        for (u32 i = 0; i < row.values.size(); ++i)
            EXPECT_EQ(Str(p, row.section, row.key, i), row.values[i]) << "value " << i;
    }
}

TEST_F(ProfileTest, TextWithoutByteOrderMarkIsDroppedWhole) {
    LogCapture log;
    const char16_t text[] = u"a=1\n";
    u32 calls = 0;
    // The length 4 leaves out the terminating zero. The callback counts its calls through the
    // context pointer, so a count of zero shows that the text was refused before anything was
    // reported.
    EXPECT_FALSE(ProfileTextParse(text, 4, [](void* n, const char16_t*, const char16_t*, const char16_t*, u32) {
        ++*static_cast<u32*>(n);
    }, &calls));
    EXPECT_EQ(calls, 0u);
    std::vector<LogLine> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, u"Profile: Invalid unicode file");
}

// A text editor's UTF-8 file may begin with the encoding's signature: the first line is read
// as a section header all the same.
TEST_F(ProfileTest, NarrowAndByteSwappedFilesRead) {
    WriteFile("utf8.ini", "[S]\nk=\xC3\xA9t\xC3\xA9\n");
    // Were the signature kept as a character, it would begin a key, "[S]" would become part of
    // that key's name, and k would land in the section with the empty name.
    WriteFile("signed.ini", "\xEF\xBB\xBF[S]\nk=1\n");
    std::string swapped = "\xFE\xFF";
    // Stores the high byte of each unit first, behind the mark FE FF, so U+65E5 is written as 65
    // E5.
    for (char16_t ch : std::u16string(u"[S]\nk=\u65E5\n")) {
        swapped += (char)(ch >> 8);
        swapped += (char)(ch & 0xFF);
    }
    WriteFile("be.ini", swapped);
    EXPECT_EQ(Str(FromFiles({"utf8.ini"}), u"S", u"k", 0), u"\u00E9t\u00E9");
    EXPECT_EQ(Str(FromFiles({"be.ini"}), u"S", u"k", 0), u"\u65E5");
    EXPECT_EQ(Str(FromFiles({"signed.ini"}), u"S", u"k", 0), u"1");
}

TEST_F(ProfileTest, TypedGettersConvertAndReport) {
    struct Row {
        const char16_t* key;
        s32 asInt;
        u32 asUnsigned;
        float asFloat;
        int severity;  // message of the int getter: -1 none, LOG_PERF trailing text, LOG_ERROR invalid
    };
    HProfile p = FromText(u"[S]\nK=5\nH=0x10\nO=010\nT=12abc\nA=abc\nE=,x\nN=-1\nF= 2.5e1 \nW=7\t\n");
    // The integer getters take "0x10" as 16 and "010" as octal 8, while the float getter reads the
    // latter as 10. "-1" read as unsigned wraps to 4294967295. In "2.5e1" an integer ends at the
    // dot, giving 2 and a message about trailing text. An empty value, as in E, counts as invalid
    // and gives the default with an error; a missing key gives the default silently. The tab after
    // W's 7 is white space and is not reported.
    const Row rows[] = {
        {u"k", 5, 5, 5.0f, -1},          {u"h", 16, 16, 0.0f, -1},      {u"o", 8, 8, 10.0f, -1},
        {u"t", 12, 12, 12.0f, LOG_PERF}, {u"a", -7, 7, -7.0f, LOG_ERROR}, {u"e", -7, 7, -7.0f, LOG_ERROR},
        {u"n", -1, 4294967295u, -1.0f, -1}, {u"f", 2, 2, 25.0f, LOG_PERF}, {u"w", 7, 7, 7.0f, -1},
        {u"missing", -7, 7, -7.0f, -1},
    };
    LogCapture log;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Narrow(row.key)));
        // Drops what the unsigned and float getters logged for the row before, since the count
        // below is for the int getter alone.
        log.Take();
        EXPECT_EQ(ProfileGetInt(p, u"s", row.key, -7, 0), row.asInt);
        std::vector<LogLine> lines = log.Take();
        if (row.severity < 0) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].severity, (u32)row.severity);
        }
        EXPECT_EQ(ProfileGetUnsigned(p, u"s", row.key, 7, 0), row.asUnsigned);
        // In the table 0.0f means that the float getter is not checked, as in the hexadecimal row.
        if (row.asFloat != 0.0f) {
            EXPECT_EQ(ProfileGetFloat(p, u"s", row.key, -7.0f, 0), row.asFloat);
        }
    }
    log.Take();
    ProfileGetInt(p, u"S", u"A", 0, 0);
    std::vector<LogLine> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, u"The profile string [S]:A:'abc' is not a valid integer.");
    // "12abc" still yields the number 12; the rest is reported at the milder severity, with a text
    // of its own.
    ProfileGetUnsigned(p, u"S", u"T", 0, 0);
    lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, u"The profile string [S]:T:'12abc' contains trailing non-whitespace characters.");
}

TEST_F(ProfileTest, LaterFilesOverrideValueByValue) {
    WriteFile("a.ini", Utf16Le(u"\uFEFF[S]\nk=x,y,z\nonly=1\n"));
    WriteFile("b.ini", Utf16Le(u"\uFEFF[s]\nK=a\n"));
    HProfile p = FromFiles({"a.ini", "b.ini"});
    // The second file gives a single value, so just index 0 changes: x becomes a, while y, z and
    // the count of 3 stay from the first file. "[s]" and "K" match "[S]" and "k" in spite of their
    // case.
    EXPECT_EQ(ProfileGetValueCount(p, u"S", u"k"), 3u);
    EXPECT_EQ(Str(p, u"S", u"k", 0), u"a");
    EXPECT_EQ(Str(p, u"S", u"k", 1), u"y");
    EXPECT_EQ(Str(p, u"S", u"k", 2), u"z");
    EXPECT_EQ(Str(p, u"S", u"only", 0), u"1");
    // A file that does not exist is reported by the return value at once, not at the first getter.
    EXPECT_EQ(ProfileAddFile(p, WidePath("missing.ini").c_str()), 0u);
}

TEST_F(ProfileTest, SettingPastTheEndLeavesNeverSetValues) {
    HProfile p = ProfileCreate();
    m_profiles.push_back(p);
    ProfileSetString(p, u"S", u"k", u"v", 0);
    // Index 3 stretches the list from one value to four. Indexes 1 and 2 now exist but were never
    // set, so a getter returns the caller's default for them, here null.
    ProfileSetString(p, u"S", u"k", u"w", 3);
    EXPECT_EQ(ProfileGetValueCount(p, u"S", u"k"), 4u);
    EXPECT_EQ(ProfileGetString(p, u"S", u"k", nullptr, 1), nullptr);
    // 4000000000 is above 2147483647, so this fails if the number passes through a signed 32-bit
    // text form on its way in or out.
    ProfileSetUnsigned(p, u"S", u"n", 4000000000u, 0);
    EXPECT_EQ(ProfileGetUnsigned(p, u"S", u"n", 0, 0), 4000000000u);
    ASSERT_EQ(ProfileSave(p, WidePath("out.ini").c_str()), 1u);
    HProfile q = FromFiles({"out.ini"});  // reading waits for the background write
    // Never-set values are written as nothing between commas, hence "k=v,,,w". A blank line closes
    // the section. The count is still 4 after reading back because the last value is not empty;
    // empty values at the end would be lost.
    EXPECT_EQ(ReadFile("out.ini"), Utf16Le(u"\uFEFF[S]\r\nk=v,,,w\r\nn=4000000000\r\n\r\n"));
    EXPECT_EQ(ProfileGetValueCount(q, u"S", u"k"), 4u);
}

TEST_F(ProfileTest, ValueListsStopAtTheirLimitWithOneError) {
    std::u16string line = u"[S]\r\nk=";
    // Three times the limit, so that many values have to be dropped, yet a single error is
    // expected for the whole line.
    for (u32 i = 0; i < 3 * PROFILE_MAX_VALUES; ++i)
        line += i % 2 ? u"x," : u",";  // empty and one-letter values by turns
    line += u"\r\nnext=1\r\n";
    HProfile p = FromText(line);
    // Capturing can start after FromText because adding a file does not parse it yet; the first
    // getter does, and that is when the error is logged.
    LogCapture log;
    EXPECT_EQ(ProfileGetValueCount(p, u"S", u"k"), PROFILE_MAX_VALUES);
    std::vector<LogLine> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, LOG_ERROR);
    // Odd indexes hold "x", so this relies on PROFILE_MAX_VALUES being even, which makes the last
    // kept index odd.
    EXPECT_EQ(Str(p, u"S", u"k", PROFILE_MAX_VALUES - 1), u"x");
    EXPECT_EQ(Str(p, u"S", u"next", 0), u"1");  // the lines after it still read

    // The setter keeps the same limit: index PROFILE_MAX_VALUES is refused with one error and
    // leaves the count alone, while the index before it can still be overwritten.
    ProfileSetString(p, u"S", u"k", u"y", PROFILE_MAX_VALUES);
    EXPECT_EQ(log.Take().size(), 1u);
    EXPECT_EQ(ProfileGetValueCount(p, u"S", u"k"), PROFILE_MAX_VALUES);
    ProfileSetString(p, u"S", u"k", u"y", PROFILE_MAX_VALUES - 1);
    EXPECT_EQ(Str(p, u"S", u"k", PROFILE_MAX_VALUES - 1), u"y");
}

TEST_F(ProfileTest, EmptyValuesTakeNoHeapBlockOfTheirOwn) {
    // Each comma ends one empty value, so this line holds one value fewer than the limit and logs
    // no overflow.
    HProfile p = FromText(u"[S]\r\nk=" + std::u16string(PROFILE_MAX_VALUES - 1, u',') + u"\r\n");
    // Taken after the file was added but before the first getter, so the allocations made by
    // parsing fall between the two counts.
    const u64 before = MemGetAllocCount();
    EXPECT_EQ(ProfileGetValueCount(p, u"S", u"k"), PROFILE_MAX_VALUES - 1);
    // A block per empty value would add PROFILE_MAX_VALUES - 1 allocations, so the bound tells the
    // two cases apart as long as the limit is well above 100.
    EXPECT_LT(MemGetAllocCount() - before, 100u);  // the file, the names, the list's growth
    EXPECT_EQ(Str(p, u"S", u"k", 7), u"<default>");
    // A value without a block of its own has to stand being replaced, first by another empty value
    // and then by one that needs storage.
    ProfileSetString(p, u"S", u"k", u"", 7);  // set empty again, and then to a text
    ProfileSetString(p, u"S", u"k", u"v", 7);
    EXPECT_EQ(Str(p, u"S", u"k", 7), u"v");
}

TEST_F(ProfileTest, SettersRefuseWhatTheFormatCannotHold) {
    struct Row {
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
    };
    // Most of these would read back as something else: a quote toggles quoting, a CR is dropped
    // inside quotes, "]" or a line break ends a section name, "=" ends a key, "[" at the line
    // start opens a section, and outer white space is trimmed. The setters are stricter than the
    // reader in one case: "a;b" is refused here, although a file may contain a key such as "x;y".
    // A line feed in a value is not in the list, since quotes can hold it.
    const Row rows[] = {
        {u"S", u"k", u"say \"hi\""}, {u"S", u"k", u"a\rb"},  {u"S]", u"k", u"v"},   {u"S\n", u"k", u"v"},
        {u"S", u"a=b", u"v"},        {u"S", u"a,b", u"v"},   {u"S", u"a;b", u"v"},  {u"S", u"a\nb", u"v"},
        {u"S", u"[k", u"v"},         {u"S", u" k", u"v"},    {u"S", u"k\t", u"v"},  {u"S", u"", u"v"},
    };
    HProfile p = ProfileCreate();
    m_profiles.push_back(p);
    ProfileSetString(p, u"S", u"k", u"old", 0);
    LogCapture log;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Narrow(row.section)) + "|" + Narrow(row.key) + "|" + Narrow(row.value));
        ProfileSetString(p, row.section, row.key, row.value, 0);
        std::vector<LogLine> lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].severity, LOG_ERROR);
    }
    // A refused call must change nothing: the old value stays, and the enumerators below show that
    // no section such as "S]" and no key such as "a=b" was created on the way.
    EXPECT_EQ(Str(p, u"S", u"k", 0), u"old");
    HProfSectionEnum sections = ProfileSectionEnumCreate(p);
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"S");
    EXPECT_EQ(ProfileSectionEnumNext(sections), nullptr);
    HandleClose(sections);
    HProfKeyEnum keys = ProfileKeyEnumCreate(p, u"s");
    EXPECT_EQ(std::u16string(ProfileKeyEnumNext(keys)), u"k");
    EXPECT_EQ(ProfileKeyEnumNext(keys), nullptr);
    HandleClose(keys);
}

TEST_F(ProfileTest, EnumeratorsFollowCreationOrderAndKeepTheProfile) {
    // "top" stands before any header and belongs to the section with the empty name. "[b]" does
    // not open a new section but continues "[B]", so x joins z and y there, and the name keeps its
    // first spelling.
    HProfile p = FromText(u"top=1\n[B]\nz=1\ny=2\n[a]\n[b]\nx=3\n");
    HProfSectionEnum sections = ProfileSectionEnumCreate(p);
    HProfKeyEnum keys = ProfileKeyEnumCreate(p, u"b");
    // An enumerator for a section that does not exist is still a valid handle to be closed; it
    // just yields nothing.
    HProfKeyEnum none = ProfileKeyEnumCreate(p, u"nothing");
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"");
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"B");
    ProfileSetString(p, u"later", u"k", u"v", 0);  // made after the enumerator, behind its place
    ProfileSetString(p, u"B", u"w", u"v", 0);
    // The handle is closed by hand on the next line, so it leaves the list first; otherwise
    // TearDown would close it again.
    m_profiles.clear();
    HandleClose(p);  // the enumerators keep the profile alive
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"a");
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"later");
    EXPECT_EQ(ProfileSectionEnumNext(sections), nullptr);
    // File order first, then w, which was set after the enumerator was made and is still found
    // because its place had not been passed.
    const char16_t* expected[] = {u"z", u"y", u"x", u"w"};
    for (const char16_t* name : expected)
        EXPECT_EQ(std::u16string(ProfileKeyEnumNext(keys)), name);
    EXPECT_EQ(ProfileKeyEnumNext(keys), nullptr);
    EXPECT_EQ(ProfileKeyEnumNext(none), nullptr);
    HandleClose(sections);
    HandleClose(keys);
    HandleClose(none);
}

TEST_F(ProfileTest, SavingAShorterProfileLeavesNoTail) {
    HProfile big = ProfileCreate();
    m_profiles.push_back(big);
    // Stores 200 values under one key, which makes the first file much longer than the one saved
    // over it.
    for (u32 i = 0; i < 200; ++i)
        ProfileSetUnsigned(big, u"Long", u"k", i, i);
    ASSERT_EQ(ProfileSave(big, WidePath("f.ini").c_str()), 1u);
    HProfile small = FromText(u"[S]\nk=1\n", "small.ini");
    ASSERT_EQ(Str(small, u"S", u"k", 0), u"1");
    // The earlier save to this name may still be on its way to the disk, so this also needs the
    // two writes to land in order and the file to be cut to the new length.
    ASSERT_EQ(ProfileSave(small, WidePath("f.ini").c_str()), 1u);
    HProfile back = FromFiles({"f.ini"});
    EXPECT_EQ(ProfileGetValueCount(back, u"Long", u"k"), 0u);
    EXPECT_EQ(ReadFile("f.ini"), Utf16Le(u"\uFEFF[S]\r\nk=1\r\n\r\n"));
}

// ---- Round trip --------------------------------------------------------------------------------

// The profile as one text: sections and keys in order, each value as read back, never-set and
// empty values alike, trailing empty values dropped (the format cannot keep them).
std::u16string Dump(HProfile p) {
    std::u16string out;
    HProfSectionEnum sections = ProfileSectionEnumCreate(p);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        out += u"[" + std::u16string(section) + u"]\u001D";
        HProfKeyEnum keys = ProfileKeyEnumCreate(p, section);
        while (const char16_t* key = ProfileKeyEnumNext(keys)) {
            std::vector<std::u16string> values;
            // The count includes never-set values. The empty default used below turns them into
            // empty text, just as they come back from a file.
            for (u32 i = 0; i < ProfileGetValueCount(p, section, key); ++i)
                values.push_back(ProfileGetString(p, section, key, u"", i));
            // Values "a", "", "" shrink to "a", while "", "a" stays as it is, since an empty value
            // in front of another is kept by its comma.
            while (!values.empty() && values.back().empty())
                values.pop_back();
            out += std::u16string(key) + u"\u001F";
            for (const std::u16string& v : values)
                out += v + u"\u001E";
            out += u"\u001D";
        }
        HandleClose(keys);
    }
    HandleClose(sections);
    return out;
}

// Joins up to seven pieces, chosen to hit the grammar's special characters, white space, a
// surrogate pair and the byte-order mark inside a text. Double quotes and CR are left out because
// the setters refuse them in a value. With name set, an empty result becomes "n"; the name can
// still be one that a key must not have.
std::u16string RandomText(std::mt19937& rng, bool name) {
    static const std::u16string pieces[] = {
        u"a", u"B", u"z", u"0", u"7", u" ", u"\t", u",", u";", u"=", u"[", u"]", u"\n", u"\u00E9", u"\u65E5",
        u"\U0001F600", u"x y", u"; c", u"\\", u"'", u"#", u"\uFEFF",
    };
    std::u16string text;
    const u32 count = rng() % 8;
    for (u32 i = 0; i < count; ++i)
        text += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
    if (name && text.empty())
        text = u"n";
    return text;
}

// Reads every file of the list FILES (appended to the script) with the grammar's state table and prints, per
// file, the same dump as above in UTF-16LE hex; fails on a file that is not UTF-16LE with a
// byte-order mark and CR LF line ends.
const char* PYTHON_READER = R"PY(
WS = ' \t\r\n'

def fold(s):
    return ''.join(chr(ord(c) + 32) if 'A' <= c <= 'Z' else c for c in s)

def parse(text):
    sections = []            # [name, [[key, [values]]]] in creation order
    def section(name):
        for s in sections:
            if fold(s[0]) == fold(name):
                return s
        s = [name, []]
        sections.append(s)
        return s
    def setv(sec, key, value, index):
        s = section(sec)
        if key is None:
            return
        k = None
        for e in s[1]:
            if fold(e[0]) == fold(key):
                k = e
        if k is None:
            k = [key, []]
            s[1].append(k)
        if value is None:
            return
        while len(k[1]) <= index:
            k[1].append(None)
        k[1][index] = value
    assert text[0] == '\ufeff'
    state = 'line'
    sec, key, val, index, quoted, trail = '', '', '', 0, False, 0
    prev_ws = True
    def finish_value():
        nonlocal val, index, trail
        v = val[:len(val) - trail] if trail else val
        setv(sec, key, v, index)
        index += 1
        val = ''
        trail = 0
    def finish_key():
        nonlocal key, trail
        key = key[:len(key) - trail] if trail else key
        trail = 0
        setv(sec, key, None, 0)
    for ch in text[1:]:
        brk = ch in '\r\n'
        if state == 'line':
            if ch == ';' and prev_ws:
                state = 'comment'
            elif ch == '[':
                sec = ''
                state = 'section'
            elif ch not in WS:
                key, trail, state = ch, 0, 'key'
        elif state == 'comment':
            if brk:
                state = 'line'
        elif state == 'section':
            if ch == ']' or brk:
                setv(sec, None, None, 0)
                state = 'line'
            else:
                sec += ch
        elif state == 'key':
            if ch == ';' and prev_ws:
                finish_key(); state = 'comment'
            elif brk:
                finish_key(); state = 'line'
            elif ch == '=':
                finish_key(); val, index, trail, quoted, state = '', 0, 0, False, 'values'
            else:
                key += ch
                trail = trail + 1 if ch in WS else 0
        else:
            if ch == '"':
                quoted = not quoted
            elif quoted:
                if ch != '\r':
                    val += ch; trail = 0
            elif ch == ';' and prev_ws:
                if val: finish_value()
                state = 'comment'
            elif brk:
                if val: finish_value()
                state = 'line'
            elif ch == ',':
                finish_value()
            elif ch in WS:
                if val:
                    val += ch; trail += 1
            else:
                val += ch; trail = 0
        prev_ws = ch in WS
    if state == 'key':
        finish_key()
    elif state == 'values' and val:
        finish_value()
    return sections

for path in FILES:
    data = open(path, 'rb').read()
    assert data[:2] == b'\xff\xfe', path
    text = data.decode('utf-16-le')
    assert '\r' not in text.replace('\r\n', ''), path
    out = ''
    for name, keys in parse(text):
        out += '[' + name + ']\x1d'
        for key, values in keys:
            values = [v or '' for v in values]
            while values and not values[-1]:
                values.pop()
            out += key + '\x1f' + ''.join(v + '\x1e' for v in values) + '\x1d'
    print(out.encode('utf-16-le', 'surrogatepass').hex())
)PY";

std::string Hex(const std::u16string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Going through Utf16Le gives the byte order that the Python side prints: "A" becomes 4100.
    // The digits are lower case, as bytes.hex() writes them.
    for (char c : Utf16Le(text)) {
        // Without the cast a byte of 0x80 or more could be negative where char is signed, and the
        // shift would give a negative index.
        out += digits[(u8)c >> 4];
        out += digits[(u8)c & 15];
    }
    return out;
}

TEST_F(ProfileTest, SavedProfilesReadBackUnchanged) {
    constexpr u32 PROFILES = 300;
    // The fixed seed makes each run draw the same profiles, so a failing file name such as r17.ini
    // can be reproduced.
    std::mt19937 rng(27);
    std::vector<std::u16string> dumps;
    std::string files = "FILES = [";
    for (u32 n = 0; n < PROFILES; ++n) {
        HProfile p = ProfileCreate();
        m_profiles.push_back(p);
        const u32 sets = 1 + rng() % 12;
        for (u32 i = 0; i < sets; ++i) {
            std::u16string section = RandomText(rng, false), key = RandomText(rng, true), value = RandomText(rng, false);
            // Skips the pairs that the setters would refuse with an error. A profile may end up
            // with fewer values than drawn, or with none, and is saved and compared all the same.
            if (!ProfileTextSectionNameOk(section.c_str()) || !ProfileTextKeyNameOk(key.c_str()))
                continue;
            // An index of up to 3 leaves gaps of never-set values and sometimes overwrites an
            // earlier value.
            ProfileSetString(p, section.c_str(), key.c_str(), value.c_str(), rng() % 4);
        }
        const std::string name = "r" + std::to_string(n) + ".ini";
        ASSERT_EQ(ProfileSave(p, WidePath(name).c_str()), 1u);
        dumps.push_back(Dump(p));
        HProfile back = FromFiles({name});
        // First comparison, with the program's own reader. Alone it would miss an error that
        // writer and reader share, which is why the Python reader checks the same files
        // afterwards.
        ASSERT_EQ(Dump(back), dumps.back()) << name;
        // Python opens the file by itself and knows nothing of pending writes, so the file has to
        // be complete on the disk before the script runs.
        WaitWritten(name);
        // The path goes into a Python string in single quotes, so it has to be free of quotes and
        // backslashes.
        files += "'" + Path(name).string() + "',";
    }
    // FILES has to be defined ahead of the reader, whose last loop goes through it. One Python
    // process handles the 300 files and prints one line for each, in this order.
    std::vector<std::string> lines = PythonOracleRun(files + "]\n" + PYTHON_READER);
    // Has to stop the test on a mismatch, since the loop below uses the index of a dump for the
    // lines as well.
    ASSERT_EQ(lines.size(), dumps.size());
    for (u32 n = 0; n < PROFILES; ++n)
        EXPECT_EQ(lines[n], Hex(dumps[n])) << "r" << n << ".ini";
}

}  // namespace

// ---- Kept values -------------------------------------------------------------------------------

TEST_F(ProfileTest, AKeptIntegerIsReadAndWrittenLeavingTheRestOfTheFile) {
    const std::u16string path = WidePath("kept.ini");
    EXPECT_EQ(ProfileReadInt(path.c_str(), u"File", u"ClientPort", 6112, 0), 6112);  // no file yet
    WriteFile("kept.ini", Utf16Le(u"\uFEFF[Other]\r\nk=a,b\r\n[File]\r\nClientPort=6112\r\nx=1\r\n"));
    // The default is now 0, so 6112 can come only from the file.
    EXPECT_EQ(ProfileReadInt(path.c_str(), u"File", u"ClientPort", 0, 0), 6112);
    ASSERT_EQ(ProfileWriteInt(path.c_str(), u"File", u"ClientPort", 80, 0), 1u);
    // Lets the background write finish before the file is read again.
    WaitWritten("kept.ini");
    EXPECT_EQ(ProfileReadInt(path.c_str(), u"File", u"ClientPort", 0, 0), 80);
    HProfile back = FromFiles({"kept.ini"});
    // Writing one integer saves the file anew, so the other section and the neighbouring key have
    // to come through that. Index 1 also shows that a list keeps its later values.
    EXPECT_EQ(Str(back, u"Other", u"k", 1), u"b");
    EXPECT_EQ(Str(back, u"File", u"x", 0), u"1");
    // Here the file does not exist yet; writing creates it, and the minus sign survives the way
    // through text.
    ASSERT_EQ(ProfileWriteInt(WidePath("new.ini").c_str(), u"File", u"ClientPort", -5, 0), 1u);
    WaitWritten("new.ini");
    EXPECT_EQ(ProfileReadInt(WidePath("new.ini").c_str(), u"File", u"ClientPort", 0, 0), -5);
}

// Key names the setters refuse can be read from a file: one that begins with ";" after a
// section's "]" on the same line, and an empty one from a key that begins with a zero unit.
// Written at the start of a line the first would begin a comment whose value's quotes stay open
// over the lines after it, the second would read as a key named "=" and its value. Saving
// leaves such keys out, so that the kept integer written after them reads back.
TEST_F(ProfileTest, SavingLeavesOutKeyNamesTheSettersRefuse) {
    const std::u16string path = WidePath("odd.ini");
    // The zero unit is appended on its own, because a string built from a literal would end at it.
    // The quote after ";x=" stays open up to the one behind "Z=2", so "[File]" and "Z=2" are text
    // inside that value and not a section and a key. y and the empty key follow in "[Other]".
    WriteFile("odd.ini", Utf16Le(std::u16string(u"\uFEFF[Other];x=\"1\n[File]\nZ=2\"\r\ny=3\r\n") + u'\0' +
                                 u"=4\r\n"));
    ASSERT_EQ(ProfileWriteInt(path.c_str(), u"File", u"ClientPort", 80, 0), 1u);
    WaitWritten("odd.ini");
    EXPECT_EQ(ProfileReadInt(path.c_str(), u"File", u"ClientPort", 0, 0), 80);
    HProfile back = FromFiles({"odd.ini"});
    EXPECT_EQ(Str(back, u"Other", u"y", 0), u"3");
    std::u16string keys;
    HProfKeyEnum other = ProfileKeyEnumCreate(back, u"Other");
    while (const char16_t* key = ProfileKeyEnumNext(other))
        keys += key + std::u16string(u" ");
    HandleClose(other);
    // Of the three keys read in this section just y is left; ";x" and the empty name were not
    // saved.
    EXPECT_EQ(keys, u"y ");
    // Had ";x" been saved at the start of a line, its first line would have been a comment, and
    // the next lines of its value would have come to life as section File with a key Z.
    EXPECT_EQ(ProfileGetValueCount(back, u"File", u"Z"), 0u);
}
