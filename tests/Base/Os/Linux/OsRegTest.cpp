// The configuration store: values of both kinds, the registry's reading rules, the machine's
// read-only root, the program settings lookup, and writers in two processes at once.
#include "Base/Os/OsReg.h"
#include "Base/Os/Linux/OsRegStore.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class OsRegTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        setenv("XDG_CONFIG_HOME", Path("user").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (Path("machine").string() + ":/nonexistent").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_DIRS");
        TempDirTest::TearDown();
    }
    void WriteMachine(const std::string& text) {
        fs::create_directories(Path("machine/Quillfen"));
        std::ofstream(Path("machine/Quillfen/Registry.ini"), std::ios::binary) << text;
    }
    static std::u16string GetString(HKEY key, const char16_t* name, u32 chars = 260) {
        std::u16string buf(chars, u'?');
        OsRegGetString(key, name, chars, buf.data());
        return buf.c_str();
    }
};

TEST_F(OsRegTest, BothKindsReadBackAsWritten) {
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    const char16_t* texts[] = {
        u"/opt/vy/Vy", u"", u"a,b;c", u" edge ", u"say \"hi\"", u"line\r\nbreak", u"\u00E9\u65E5\U0001F600",
        u"text", u"number", u"=[x]",
    };
    for (u32 i = 0; i < ARRAY_COUNT(texts); ++i)
        OsRegSetString(key, (u"T" + std::u16string(1, (char16_t)(u'a' + i))).c_str(), texts[i]);
    const u32 numbers[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF};
    for (u32 i = 0; i < ARRAY_COUNT(numbers); ++i)
        OsRegSetDword(key, (u"N" + std::u16string(1, (char16_t)(u'a' + i))).c_str(), numbers[i]);
    OsRegCloseKey(key);

    HKEY back = OsRegOpenKey(HKEY_CURRENT_USER, u"software\\QUILLFEN\\vyrelm", KEY_READ);
    ASSERT_NE(back, nullptr);
    for (u32 i = 0; i < ARRAY_COUNT(texts); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(GetString(back, (u"t" + std::u16string(1, (char16_t)(u'a' + i))).c_str()), texts[i]);
    }
    for (u32 i = 0; i < ARRAY_COUNT(numbers); ++i) {
        u32 value = 12345;
        EXPECT_TRUE(OsRegGetDword(back, (u"N" + std::u16string(1, (char16_t)(u'a' + i))).c_str(), &value));
        EXPECT_EQ(value, numbers[i]);
    }
    OsRegCloseKey(back);

    std::ifstream in(Path("user/Quillfen/Registry.ini"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    struct stat st;
    ASSERT_EQ(stat(Path("user/Quillfen/Registry.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << std::oct << st.st_mode;
}

TEST_F(OsRegTest, ReadingFollowsTheRegistryRules) {
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"K", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    OsRegSetString(key, u"Text", u"0123456789");
    OsRegSetDword(key, u"Number", 7);

    EXPECT_EQ(GetString(key, u"Text", 11), u"0123456789");
    EXPECT_EQ(GetString(key, u"Text", 10), u"");  // too long: empty, not cut
    EXPECT_EQ(GetString(key, u"Number"), u"");
    EXPECT_EQ(GetString(key, u"Missing"), u"");
    EXPECT_EQ(GetString(nullptr, u"Text"), u"");
    u32 value = 99;
    EXPECT_FALSE(OsRegGetDword(key, u"Text", &value));
    EXPECT_EQ(value, 0u);
    value = 99;
    EXPECT_FALSE(OsRegGetDword(key, u"Missing", &value));
    EXPECT_EQ(value, 0u);
    value = 99;
    EXPECT_FALSE(OsRegGetDword(nullptr, u"Number", &value));
    EXPECT_EQ(value, 99u);

    OsRegDeleteValue(key, u"text");
    EXPECT_EQ(GetString(key, u"Text", 11), u"");
    HKEY readOnly = OsRegOpenKey(HKEY_CURRENT_USER, u"K", KEY_READ);
    OsRegSetDword(readOnly, u"Number", 8);  // a key opened for reading writes nothing
    EXPECT_TRUE(OsRegGetDword(key, u"Number", &value));
    EXPECT_EQ(value, 7u);
    OsRegCloseKey(readOnly);
    OsRegCloseKey(key);

    // Names the format cannot hold are refused; the file gains nothing.
    EXPECT_EQ(OsRegCreateKey(HKEY_CURRENT_USER, u"Bad]Key", KEY_ALL_ACCESS), nullptr);
    key = OsRegOpenKey(HKEY_CURRENT_USER, u"K", KEY_ALL_ACCESS);
    OsRegSetString(key, u"a=b", u"x");
    OsRegSetString(key, u"", u"x");
    EXPECT_EQ(GetString(key, u"a"), u"");
    OsRegCloseKey(key);
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, std::u16string(260, u'k').c_str(), KEY_READ), nullptr);
}

TEST_F(OsRegTest, KeysExistThroughTheirSubkeysAndKeepThemOnDelete) {
    HKEY deep = OsRegCreateKey(HKEY_CURRENT_USER, u"A\\B\\C", KEY_ALL_ACCESS);
    ASSERT_NE(deep, nullptr);
    OsRegCloseKey(deep);
    HKEY a = OsRegOpenKey(HKEY_CURRENT_USER, u"A", KEY_ALL_ACCESS);
    ASSERT_NE(a, nullptr);
    HKEY b = OsRegOpenKey(a, u"b", KEY_READ);  // below an opened key
    EXPECT_NE(b, nullptr);
    OsRegCloseKey(b);
    OsRegSetString(a, u"V", u"1");
    EXPECT_EQ(GetString(a, u"V"), u"1");
    OsRegCloseKey(a);

    OsRegDeleteKey(HKEY_CURRENT_USER, u"A");  // still has subkeys: stays
    a = OsRegOpenKey(HKEY_CURRENT_USER, u"A", KEY_READ);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(GetString(a, u"V"), u"1");
    OsRegCloseKey(a);
    OsRegDeleteKey(HKEY_CURRENT_USER, u"A\\B\\C");
    OsRegDeleteKey(HKEY_CURRENT_USER, u"A\\B");
    OsRegDeleteKey(HKEY_CURRENT_USER, u"A");
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"A", KEY_READ), nullptr);
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"Missing", KEY_READ), nullptr);
}

TEST_F(OsRegTest, MachineRootIsReadOnlyAndWinsForProgramSettings) {
    WriteMachine("[Software\\Music]\nOther=1\n[Software\\Tool]\nMusicPath=/m\n");
    HKEY user = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Music", KEY_ALL_ACCESS);
    OsRegSetString(user, u"MusicPath", u"/user/music");
    OsRegCloseKey(user);
    user = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\UserOnly", KEY_ALL_ACCESS);
    OsRegSetString(user, u"MusicPath", u"/u");
    OsRegCloseKey(user);

    char16_t dst[512];
    OsRegGetProgramString(u"Music", u"MusicPath", dst, 512);
    EXPECT_EQ(std::u16string(dst), u"");  // the machine's key exists without the value
    OsRegGetProgramString(u"Tool", u"MusicPath", dst, 512);
    EXPECT_EQ(std::u16string(dst), u"/m");
    OsRegGetProgramString(u"UserOnly", u"MusicPath", dst, 512);
    EXPECT_EQ(std::u16string(dst), u"/u");
    OsRegGetProgramString(u"Nobody", u"MusicPath", dst, 512);
    EXPECT_EQ(std::u16string(dst), u"");

    EXPECT_EQ(OsRegCreateKey(HKEY_LOCAL_MACHINE, u"Software\\New", KEY_ALL_ACCESS), nullptr);
    EXPECT_EQ(OsRegCreateKey(HKEY_LOCAL_MACHINE, u"Software\\Tool", KEY_ALL_ACCESS), nullptr);
    EXPECT_EQ(OsRegOpenKey(HKEY_LOCAL_MACHINE, u"Software\\Tool", KEY_WRITE), nullptr);
    HKEY machine = OsRegOpenKey(HKEY_LOCAL_MACHINE, u"Software\\Tool", KEY_READ);
    ASSERT_NE(machine, nullptr);
    OsRegSetString(machine, u"MusicPath", u"/changed");
    OsRegDeleteKey(HKEY_LOCAL_MACHINE, u"Software\\Tool");
    EXPECT_EQ(GetString(machine, u"MusicPath"), u"/m");
    OsRegCloseKey(machine);
}

TEST_F(OsRegTest, MalformedFilesReadAsMissingValues) {
    fs::create_directories(Path("user/Quillfen"));
    std::ofstream(Path("user/Quillfen/Registry.ini"), std::ios::binary)
        << "[K]\nBad=number,12x\nHex=text16,00\nOdd=text16,123\nHand=a, b ,c\nPlain=/x/y\nWide=number,4294967296\n"
           "Top=number,0xFFFFFFFF\n\xFF\xFF\n";
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"K", KEY_READ);
    ASSERT_NE(key, nullptr);
    u32 value = 5;
    EXPECT_FALSE(OsRegGetDword(key, u"Bad", &value));
    // A number past 32 bits is a value longer than a number: 0 and false, not the largest number.
    value = 5;
    EXPECT_FALSE(OsRegGetDword(key, u"Wide", &value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(OsRegGetDword(key, u"Top", &value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(GetString(key, u"Bad"), u"");
    EXPECT_EQ(GetString(key, u"Hex"), u"");
    EXPECT_EQ(GetString(key, u"Odd"), u"");
    EXPECT_EQ(GetString(key, u"Hand"), u"a,b,c");
    EXPECT_EQ(GetString(key, u"Plain"), u"/x/y");
    OsRegCloseKey(key);
}

// A file written by hand in a text editor may begin with UTF-8's signature: its first key is
// still the file's first section.
TEST_F(OsRegTest, AUtf8SignatureIsNoPartOfTheFirstKey) {
    fs::create_directories(Path("user/Quillfen"));
    std::ofstream(Path("user/Quillfen/Registry.ini"), std::ios::binary) << "\xEF\xBB\xBF[K]\nPlain=/x\n";
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"K", KEY_READ);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(GetString(key, u"Plain"), u"/x");
    OsRegCloseKey(key);
}

// A file whose reading fails is not read as far as it went: the change would write that part
// back over the whole. Here a folder in the file's place fails the first read.
TEST_F(OsRegTest, AFileThatCannotBeReadIsNotRewritten) {
    fs::create_directories(Path("user/Quillfen/Registry.ini"));
    std::ofstream(Path("user/Quillfen/Registry.ini/entry")) << "x";  // a size of its own on every file system
    COsRegStore store;
    EXPECT_FALSE(OsRegStoreLoad(OS_REG_ROOT_USER, &store));
    u32 changes = 0;
    auto change = [](COsRegStore*, void* param) {
        ++*static_cast<u32*>(param);
        return true;
    };
    EXPECT_FALSE(OsRegStoreChange(change, &changes));
    EXPECT_EQ(changes, 0u);
}

// A change to one value rewrites the whole file: lines written by hand read as before it, also
// those whose last value is empty.
TEST_F(OsRegTest, HandWrittenLinesReadTheSameAfterARewrite) {
    fs::create_directories(Path("user/Quillfen"));
    std::ofstream(Path("user/Quillfen/Registry.ini"), std::ios::binary)
        << "[K]\nTail=a,,\nTwo=,,\nOne=\"\",\nMid=a,,b\nKind=text,,\n";
    const struct {
        const char16_t* name;
        const char16_t* text;
    } rows[] = {
        {u"Tail", u"a,"}, {u"Two", u","}, {u"One", u""}, {u"Mid", u"a,,b"}, {u"Kind", u""},
    };
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"K", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    for (const auto& row : rows)
        EXPECT_EQ(GetString(key, row.name), row.text) << "before, " << vytest::Narrow(row.name);
    OsRegSetDword(key, u"Other", 1);
    for (const auto& row : rows)
        EXPECT_EQ(GetString(key, row.name), row.text) << "after, " << vytest::Narrow(row.name);
    OsRegCloseKey(key);
}

// Value names the setters refuse can be read from a file: one that begins with ";" after a
// section's "]" on the same line, and an empty one from a line of a UTF-16 file that begins with
// a zero unit. Written at the start of a line the first would begin a comment whose value's
// quotes stay open over the lines after it, the second would read as a name made of its value.
// A rewrite leaves such lines out.
TEST_F(OsRegTest, ARewriteLeavesOutValueNamesTheSettersRefuse) {
    fs::create_directories(Path("user/Quillfen"));
    const std::string text = std::string("[K];x=\"1\n[Other]\nY=2\"\nV=text,kept\n") + '\0' + "=4\n";
    std::string bytes = "\xFF\xFE";
    for (char ch : text)
        bytes += std::string(1, ch) + '\0';
    std::ofstream(Path("user/Quillfen/Registry.ini"), std::ios::binary) << bytes;
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"K", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    OsRegSetDword(key, u"Set", 5);
    EXPECT_EQ(GetString(key, u"V"), u"kept");
    u32 value = 0;
    EXPECT_TRUE(OsRegGetDword(key, u"Set", &value));
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(GetString(key, u"=4"), u"");
    std::ifstream in(Path("user/Quillfen/Registry.ini"), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written.find(std::string("=\0" "4\0", 4)), std::string::npos);  // no line "=4"
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"Other", KEY_READ), nullptr);
    OsRegCloseKey(key);
}

// Two processes set 400 values each into one key at the same time: every value is there.
// The store lies in memory (tmpfs) here, so that 800 fsyncs cost nothing; the lock is the
// same on any file system.
TEST_F(OsRegTest, TwoWritingProcessesLoseNoValue) {
    constexpr int VALUES = 400;
    std::string memFolder = "/dev/shm/vy-osreg-XXXXXX";
    if (fs::is_directory("/dev/shm") && mkdtemp(memFolder.data()))
        setenv("XDG_CONFIG_HOME", memFolder.c_str(), 1);
    else
        memFolder.clear();
    struct Cleanup {
        std::string folder;
        ~Cleanup() {
            if (!folder.empty())
                fs::remove_all(folder);
        }
    } cleanup{memFolder};
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (!children[c]) {
            HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Shared", KEY_ALL_ACCESS);
            if (!key)
                _exit(2);
            for (int i = 0; i < VALUES; ++i) {
                std::u16string name = (c ? u"B" : u"A") + vytest::Wide(std::to_string(i));
                OsRegSetDword(key, name.c_str(), (u32)(c * VALUES + i));
            }
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"Shared", KEY_READ);
    ASSERT_NE(key, nullptr);
    int missing = 0;
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < VALUES; ++i) {
            std::u16string name = (c ? u"B" : u"A") + vytest::Wide(std::to_string(i));
            u32 value = 0;
            if (!OsRegGetDword(key, name.c_str(), &value) || value != (u32)(c * VALUES + i))
                ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
    OsRegCloseKey(key);
}

}  // namespace
