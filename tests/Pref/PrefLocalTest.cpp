// The local profile: what Python reads back from the written text, damaged values, and the start's
// options, through an archive in a private folder.
#include "Pref/Pref.h"
#include "Param/ParamTest.h"
#include "Pref/PrefTest.h"

#include "Base/Os/DataFolder.h"
#include "Base/Os/Io.h"
#include "Base/Os/IoFile.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Param/Param.h"
#include "Support/PythonOracle.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace vytest;

// Error lines logged since SetUp. It is global because the log sink is a plain function and has
// nowhere else to put them.
std::vector<std::string> g_errors;
void ErrorSink(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        g_errors.push_back(Narrow(std::u16string(text)));
}

// Waits for a background write by opening the file for reading.
void WaitWritten(const std::u16string& path) {
    // A null file makes the ASSERT leave this helper alone; the calling test carries on after
    // recording the failure.
    HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    u32   bytes = 0;
    void* data = FileLock(file, &bytes);
    FileUnlock(file, data);
    HandleClose(file);
}

// Writes the byte order mark and then each unit low byte first, so the file is the same on any
// host. It takes 2 * (length + 1) bytes.
void WriteUtf16(const fs::path& path, const std::u16string& text) {
    std::ofstream out(path, std::ios::binary);
    const std::u16string withMark = u"\uFEFF" + text;
    for (char16_t c : withMark) {
        out.put((char)(c & 0xFF));
        out.put((char)(c >> 8));
    }
}

// Gives each test a temporary folder, cleared start options and a fresh store, in that order,
// because PrefInit reads the options. The error sink is registered last and removed first, so
// g_errors holds what the test body logged and nothing from the start or the stop of the store.
class PrefLocal : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ParamResetForTest();
        PrefStopForTest();
        PrefInit();
        g_errors.clear();
        LogSinkRegister(ErrorSink);
    }
    void TearDown() override {
        LogSinkUnregister(ErrorSink);
        PrefStopForTest();
        ParamResetForTest();
        TempDirTest::TearDown();
    }
};

TEST_F(PrefLocal, WrittenProfileReadsBackInPythonAsUtf16Text) {
    PrefSetFlag(PREF_FLAG_WINDOWED, 0);
    // Enumerations are written as their index and not as their value, so the text must say
    // UiScale=0 for the value -1.
    PrefSetEnum(PREF_ENUM_UI_SCALE, -1);  // index 0
    PrefSetEnum(PREF_ENUM_MULTI_SAMPLE, 3);
    // A negative value goes out as unsigned 32-bit text, here 4294967295, and has to come back as
    // -1.
    PrefSetValue(PREF_VALUE_MOBILE_UI_SCALE, -1);
    PrefSetValue(PREF_VALUE_VOL_MUSIC, 42);
    PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 2);
    PrefSetString(PREF_STRING_EMAIL, u"name@example.org");
    PrefSetValue(PREF_VALUE_VOTE, 9);  // an account value: not in the profile
    const std::u16string path = WidePath("prefs.ini");
    ASSERT_EQ(PrefLocalWrite(path.c_str()), 1u);
    // PrefLocalWrite returns while the write may still be running, so Python must not open the
    // file before this.
    WaitWritten(path);
    // Reading the file with Python keeps the check independent of the program's own parser, which
    // could share a mistake with the writer. It prints '-' for a missing key and ends with the
    // number of entries under [Prefs].
    const std::vector<std::string> lines = PythonOracleRun(
        "data = open('" + Path("prefs.ini").string() + "', 'rb').read()\n"
        "assert data[:2] == b'\\xff\\xfe'\n"
        "text = data[2:].decode('utf-16-le')\n"
        "section = None\n"
        "values = {}\n"
        "for line in text.split('\\r\\n'):\n"
        "    if line.startswith('['):\n"
        "        section = line.strip('[]')\n"
        "    elif '=' in line and section == 'Prefs':\n"
        "        key, value = line.split('=', 1)\n"
        "        values[key] = value\n"
        "for key in ['Windowed', 'UiScale', 'MultiSample', 'MobileUiScale', 'VolMusic', 'LastLoginMethod',\n"
        "            'Email', 'HdUi', 'Vote', 'DistrictLastVisitedLanguage']:\n"
        "    print(key, values.get(key, '-'))\n"
        "print(len(values))\n");
    // Starts with all enumerations, since they have no location to test, then adds the local
    // flags, values and strings. The total is 83 and must match the number of entries Python
    // found.
    u32 locals = PREF_ENUMS;
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref)
        locals += PrefGetFlagInfo(pref)->location == PREF_LOCATION_LOCAL;
    for (u32 pref = 0; pref < PREF_VALUES; ++pref)
        locals += PrefGetValueInfo(pref)->location == PREF_LOCATION_LOCAL;
    for (u32 pref = 0; pref < PREF_STRINGS; ++pref)
        locals += PrefGetStringInfo(pref)->location == PREF_LOCATION_LOCAL;
    EXPECT_EQ(locals, 39u + 8 + 34 + 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"Windowed 0", "UiScale 0", "MultiSample 3", "MobileUiScale 4294967295",
                                               "VolMusic 42", "LastLoginMethod 2", "Email name@example.org", "HdUi 1",
                                               "Vote -", "DistrictLastVisitedLanguage -",
                                               std::to_string(locals)}));

    // A restart puts the store back to its defaults, so the values checked next can only have come
    // from the file.
    PrefStopForTest();
    PrefInit();
    ASSERT_EQ(PrefLocalRead(path.c_str()), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 0u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), -1);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_MULTI_SAMPLE), 3);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE), -1);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 42);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD), 2);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"name@example.org");
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 0);
    EXPECT_TRUE(g_errors.empty());
    for (u32 location = 0; location < PREF_LOCATION_COUNT; ++location)
        EXPECT_EQ(PrefIsDirty(location), 0u);
}

TEST_F(PrefLocal, DamagedValuesKeepTheirDefaultsAndTheTextIsKeptOnceAsPrefsBad) {
    // Three values are bad: a word where a number belongs, an index out of range and a number too
    // large for 32 bits. They account for the three errors expected below. The good lines between
    // them must still be read, and the last line has no line end.
    const std::u16string damaged =
        u"[Prefs]\r\nWindowed=yes\r\nUiScale=9\r\nVolMusic=40\r\nScreenSizeX=99999999999\r\nEmail=name@example.org\r\nVolUi=1";
    WriteUtf16(Path("prefs.ini"), damaged);
    const std::u16string path = WidePath("prefs.ini");
    // Prefs.bad is kept in the data folder, so that folder is moved into the test's own directory
    // first.
    OsSetDataFolder(WidePath("data").c_str());
    char16_t folder[OS_DATA_FOLDER_CHARS];
    OsGetDataFolder(OS_DATA_FOLDER_CHARS, folder);
    const fs::path bad = fs::path(Narrow(std::u16string(folder))) / "Prefs.bad";
    // Clears any earlier copy, so that finding the file later means this test's save made it.
    fs::remove(bad);

    ASSERT_EQ(PrefLocalRead(path.c_str()), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 1u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 40);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_SIZE_X), 1024);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_UI), 1);  // the cut last line still holds its number
    EXPECT_EQ(g_errors.size(), 3u);
    EXPECT_FALSE(fs::exists(bad));  // nothing is written at the read

    // A mask of 022 would let group and others read an ordinary new file, so the narrow
    // permissions checked below have to come from the writer. The old mask is put back at once
    // because it applies to the whole process.
    const mode_t mask = umask(022);
    ASSERT_EQ(PrefLocalWrite(path.c_str()), 1u);
    umask(mask);
    WaitWritten(path);
    ASSERT_TRUE(fs::exists(bad));
    // The text holds the login e-mail: the copy is the user's alone.
    EXPECT_EQ(fs::status(bad).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The kept text is written in the background too: read it until it is all there (or 10 s).
    const size_t expected = 2 * (damaged.size() + 1);
    std::string kept;
    for (int spin = 0; spin < 10000; ++spin) {
        std::ifstream in(bad, std::ios::binary);
        // Opens and reads the file anew each time, as it may exist before its contents are
        // complete.
        kept.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (kept.size() == expected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(kept.size(), expected);
    // With the first copy gone, the second save must not create another one.
    fs::remove(bad);
    ASSERT_EQ(PrefLocalWrite(path.c_str()), 1u);  // only the first save after the damaged read
    WaitWritten(path);
    EXPECT_FALSE(fs::exists(bad));
}

// A profile whose disk read fails is not a missing or empty one: the defaults stay for the run,
// and the saves of the run leave the user's file as it is.
TEST_F(PrefLocal, AProfileThatCannotBeReadIsNotWrittenOverWithDefaults) {
    const std::u16string text = u"[Prefs]\r\nVolMusic=40\r\nEmail=name@example.org\r\n";
    WriteUtf16(Path("prefs.ini"), text);
    const std::u16string path = WidePath("prefs.ini");
    // Reads the raw bytes from disk at each call, so the state before and after the save can be
    // compared exactly.
    const auto contents = [&] {
        std::ifstream in(Path("prefs.ini"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = contents();

    // Fails just the read operations with EIO and lets all others through, so the file is found
    // and opened but its contents cannot be had. The hook is removed right after the read, as it
    // would otherwise break the later waits and reads too.
    IoFileSetFaultHook([](NtFile*, u32 opType, u64, u32) -> u32 { return opType == OP_FILE_READ ? EIO : 0; });
    const u32 read = PrefLocalRead(path.c_str());
    IoFileSetFaultHook(nullptr);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), PrefGetValueInfo(PREF_VALUE_VOL_MUSIC)->defaultValue);
    ASSERT_FALSE(g_errors.empty());
    EXPECT_NE(g_errors.back().find("could not be read"), std::string::npos) << g_errors.back();

    // Changes a value so that the save has something new to write; an unchanged file then shows
    // that the save was held back.
    PrefSetValue(PREF_VALUE_VOL_UI, 3);
    // The call still reports success although the file on disk is left alone, so callers cannot
    // tell from the result.
    EXPECT_EQ(PrefLocalWrite(path.c_str()), 1u);
    WaitWritten(path);
    EXPECT_EQ(contents(), before);

    // The next start reads the user's settings.
    ASSERT_EQ(PrefLocalRead(path.c_str()), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 40);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"name@example.org");
}

TEST_F(PrefLocal, StartReadsTheArchiveProfileUnlessToldNotTo) {
    u32      error = 0;
    HArchive archive = ArchiveOpen(WidePath("Vy.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    // Must come before PrefSave, which finds the profile through the default archive, as does
    // PrefInit in the rows below.
    ArchiveSetDefault(archive);
    PrefSetValue(PREF_VALUE_VOL_MUSIC, 12);
    PrefSetEnum(PREF_ENUM_UI_SCALE, 3);
    PrefSetValue(PREF_VALUE_MOBILE_UI_SCALE, 1);
    PrefSave();  // no event context: marked dirty, written at the quit
    EXPECT_EQ(PrefIsDirty(PREF_LOCATION_LOCAL), 0u);
    char16_t archivePath[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(PREF_LOCAL_FILE_ID, archivePath);
    // The rows below read this file, so the background write has to be finished first.
    WaitWritten(archivePath);

    // The archive holds 12, 3 and 1. The second row ignores it and shows the defaults 75, 0 and 2;
    // the third keeps the volume and resets both scales. Reading 12 again after the reset row
    // shows that skipping the profile does not erase it.
    const struct {
        const char16_t* args;
        i32             volMusic, uiScale, mobileUiScale;
    } rows[] = {
        {u"", 12, 3, 1},
        {u"-prefresetlocal", 75, 0, 2},
        {u"-uisizenormal", 12, 0, 2},
    };
    for (const auto& row : rows) {
        // The options must be in place before PrefInit, which looks at them once at the start; the
        // reset before the parse removes those of the previous row.
        PrefStopForTest();
        ParamResetForTest();
        ParamParseTextForTest(row.args);
        PrefInit();
        EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), row.volMusic) << Narrow(std::u16string(row.args));
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), row.uiScale) << Narrow(std::u16string(row.args));
        EXPECT_EQ(PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE), row.mobileUiScale) << Narrow(std::u16string(row.args));
        // Settings changed by a start option do not count as the user's changes, so they are not
        // queued for saving.
        EXPECT_EQ(PrefIsDirty(PREF_LOCATION_LOCAL), 0u);
    }
    HandleClose(archive);
}

}  // namespace
