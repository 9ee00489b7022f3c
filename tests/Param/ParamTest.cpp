#include "Param/Param.h"
#include "Param/ParamTest.h"

#include "Base/Rtl/CmdParse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

class ParamTest : public testing::Test {
protected:
    void SetUp() override { ParamResetForTest(); }
    void TearDown() override { ParamResetForTest(); }
};

std::u16string String(u32 id) { return ParamGetString(id); }

struct OptionRow {
    const char16_t* name;
    u32             id;
};

// Every option of the table reaches the id that its readers use.
const OptionRow s_switches[] = {
    {u"autologin", PARAM_FLAG_AUTOLOGIN}, {u"bmp", PARAM_FLAG_BMP}, {u"diag", PARAM_FLAG_DIAG},
    {u"dsound", PARAM_FLAG_DSOUND}, {u"exit", PARAM_FLAG_EXIT}, {u"fqdn", PARAM_FLAG_FQDN},
    {u"lodfull", PARAM_FLAG_LODFULL}, {u"image", PARAM_FLAG_IMAGE}, {u"log", PARAM_FLAG_LOG},
    {u"mce", PARAM_FLAG_MCE}, {u"mute", PARAM_FLAG_MUTE}, {u"nofqdn", PARAM_FLAG_NOFQDN},
    {u"nopatchui", PARAM_FLAG_NOPATCHUI}, {u"noshaders", PARAM_FLAG_NOSHADERS},
    {u"nosound", PARAM_FLAG_NOSOUND}, {u"noui", PARAM_FLAG_NOUI}, {u"oldfov", PARAM_FLAG_OLDFOV},
    {u"fmod", PARAM_FLAG_FMOD}, {u"perf", PARAM_FLAG_PERF}, {u"prefresetlocal", PARAM_FLAG_PREFRESETLOCAL},
    {u"repair", PARAM_FLAG_REPAIR}, {u"resetmap", PARAM_FLAG_RESETMAP}, {u"sndasio", PARAM_FLAG_SNDASIO},
    {u"sndfastbuf", PARAM_FLAG_SNDFASTBUF}, {u"sndwinmm", PARAM_FLAG_SNDWINMM},
    {u"uisizenormal", PARAM_FLAG_UISIZENORMAL}, {u"uninstall", PARAM_FLAG_UNINSTALL},
    {u"update", PARAM_FLAG_UPDATE}, {u"windowed", PARAM_FLAG_WINDOWED},
};
const OptionRow s_strings[] = {
    {u"authsrv", PARAM_STRING_AUTHSRV}, {u"character", PARAM_STRING_CHARACTER}, {u"email", PARAM_STRING_EMAIL},
    {u"map", PARAM_STRING_MAP}, {u"mock", PARAM_STRING_MOCK}, {u"password", PARAM_STRING_PASSWORD},
    {u"portal", PARAM_STRING_PORTAL}, {u"portaldll", PARAM_STRING_PORTALDLL},
};
const OptionRow s_values[] = {
    {u"fps", PARAM_VALUE_FPS}, {u"port", PARAM_VALUE_PORT}, {u"sai", PARAM_VALUE_SAI}, {u"stress", PARAM_VALUE_STRESS},
};

TEST_F(ParamTest, EveryOptionSetsItsOwnIdAndNoOther) {
    static_assert(ARRAY_COUNT(s_switches) + ARRAY_COUNT(s_strings) + ARRAY_COUNT(s_values) == PARAM_OPTIONS);
    auto check = [](const std::u16string& line, u32 wantId) {
        ParamResetForTest();
        ParamParseTextForTest(line.c_str());
        for (u32 id = 0; id < PARAM_FLAGS; ++id)
            EXPECT_EQ(ParamGetFlag(id), id == wantId ? 1u : 0u) << "switch " << id << " after option for " << wantId;
        for (u32 id = PARAM_STRING_FIRST; id < PARAM_STRING_FIRST + PARAM_STRINGS; ++id)
            EXPECT_EQ(String(id), id == wantId ? u"v" : u"") << "string " << id << " after option for " << wantId;
        for (u32 id = PARAM_VALUE_FIRST; id < PARAM_VALUE_FIRST + PARAM_VALUES; ++id)
            EXPECT_EQ(ParamGetValue(id), id == wantId ? 7u : 0u) << "number " << id << " after option for " << wantId;
    };
    for (const OptionRow& row : s_switches)
        check(std::u16string(u"-") + row.name, row.id);
    for (const OptionRow& row : s_strings)
        check(std::u16string(u"-") + row.name + u"=v", row.id);
    for (const OptionRow& row : s_values)
        check(std::u16string(u"-") + row.name + u"=7", row.id);
}

TEST_F(ParamTest, EmptyCommandLineLeavesEverythingClear) {
    ParamParseTextForTest(u"");
    for (u32 id = 0; id < PARAM_FLAGS; ++id)
        EXPECT_EQ(ParamGetFlag(id), 0u);
    for (u32 id = PARAM_STRING_FIRST; id < PARAM_STRING_FIRST + PARAM_STRINGS; ++id)
        EXPECT_EQ(String(id), u"");
    for (u32 id = PARAM_VALUE_FIRST; id < PARAM_VALUE_FIRST + PARAM_VALUES; ++id)
        EXPECT_EQ(ParamGetValue(id), 0u);
}

struct LineRow {
    const char16_t* line;
    u32             id;
    u32             value;        // switches and numbers
    const char16_t* text;         // strings
};

const LineRow s_lines[] = {
    {u"-EMAIL=x", PARAM_STRING_EMAIL, 0, u"x"},
    {u"/email:x", PARAM_STRING_EMAIL, 0, u"x"},
    {u"-email x", PARAM_STRING_EMAIL, 0, u"x"},
    {u"-authsrv \"host name\"", PARAM_STRING_AUTHSRV, 0, u"host name"},
    {u"-windowed-", PARAM_FLAG_WINDOWED, 0, nullptr},
    {u"-windowed+", PARAM_FLAG_WINDOWED, 1, nullptr},
    {u"/LOG", PARAM_FLAG_LOG, 1, nullptr},
    {u"-fps 30", PARAM_VALUE_FPS, 30, nullptr},
    {u"-fps=0x1e", PARAM_VALUE_FPS, 30, nullptr},
    {u"-fps036", PARAM_VALUE_FPS, 30, nullptr},
    {u"-fps=6x", PARAM_VALUE_FPS, 6, nullptr},             // the number read so far stays
    {u"-unknown -log", PARAM_FLAG_LOG, 0, nullptr},        // the parse ends at the unknown option
    {u"-log -unknown", PARAM_FLAG_LOG, 1, nullptr},
    {u"-nosoundmute", PARAM_FLAG_MUTE, 1, nullptr},
    {u"-sndfastbufwinmm", PARAM_FLAG_SNDWINMM, 1, nullptr},
    {u"-portaldll=a -portal=b", PARAM_STRING_PORTAL, 0, u"b"},  // the longest name wins
    {u"-portaldll=a -portal=b", PARAM_STRING_PORTALDLL, 0, u"a"},
    {u"-stress", PARAM_VALUE_STRESS, 0, nullptr},          // waits for a value that never comes
};

TEST_F(ParamTest, CommandLinesGiveTheirValues) {
    for (const LineRow& row : s_lines) {
        ParamResetForTest();
        ParamParseTextForTest(row.line);
        std::string where(row.line, row.line + std::char_traits<char16_t>::length(row.line));
        if (row.text)
            EXPECT_EQ(String(row.id), row.text) << where;
        else if (row.id >= PARAM_VALUE_FIRST)
            EXPECT_EQ(ParamGetValue(row.id), row.value) << where;
        else
            EXPECT_EQ(ParamGetFlag(row.id), row.value) << where;
    }
}

TEST_F(ParamTest, LongStringIsCutTo259Characters) {
    std::u16string value(300, u'a');
    ParamParseTextForTest((u"-character=" + value).c_str());
    EXPECT_EQ(String(PARAM_STRING_CHARACTER), value.substr(0, PARAM_STRING_CHARS - 1));
}

TEST_F(ParamTest, SecondParseDoesNothing) {
    ParamParseTextForTest(u"-log");
    ParamParseTextForTest(u"-diag");
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_LOG), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_DIAG), 0u);
    ParamParseCommandLine();  // already parsed: the test program's own arguments are not read
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_LOG), 1u);
}

TEST_F(ParamTest, UndefinedStringIdReadsEmptyNotNull) {
    ParamParseTextForTest(u"-map=x");
    ASSERT_NE(ParamGetString(44), nullptr);
    EXPECT_EQ(String(44), u"");
}

TEST_F(ParamTest, SetFlagAndSetStringOverwrite) {
    ParamParseTextForTest(u"-nofqdn");
    EXPECT_EQ(ParamSetFlag(PARAM_FLAG_FQDN, 1), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_FQDN), 1u);
    if (ParamGetFlag(PARAM_FLAG_NOFQDN))
        ParamSetFlag(PARAM_FLAG_FQDN, 0);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_FQDN), 0u);
    std::u16string value(280, u'b');
    EXPECT_EQ(ParamSetString(PARAM_STRING_AUTHSRV, value.c_str()), 1u);
    EXPECT_EQ(String(PARAM_STRING_AUTHSRV), value.substr(0, PARAM_STRING_CHARS - 1));
}

// Only a response file that cannot be read stops the parse with a report kept for the start;
// mistyped options and numbers are passed over without one.
TEST_F(ParamTest, UnreadableResponseFileIsKeptAsTheParseError) {
    char folder[] = "/tmp/vy-param-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string good = std::string(folder) + "/good", missing = std::string(folder) + "/missing";
    std::ofstream(good) << "-mute";
    struct Row {
        std::string line;
        const char* error;  // the kept report, or null
        u32         mute;
    } rows[] = {
        {"-log @" + missing + " -mute", "Invalid file: ", 0},  // the options after it are not read
        {"-log @" + good, nullptr, 1},
        {"-log -unknown", nullptr, 0},
        {"-log -fps=6x -mute", nullptr, 1},
    };
    for (const Row& row : rows) {
        ParamResetForTest();
        ParamParseTextForTest(std::u16string(row.line.begin(), row.line.end()).c_str());
        EXPECT_EQ(ParamGetFlag(PARAM_FLAG_LOG), 1u) << row.line;
        EXPECT_EQ(ParamGetFlag(PARAM_FLAG_MUTE), row.mute) << row.line;
        const char16_t* error = ParamGetParseError();
        if (!row.error) {
            EXPECT_EQ(error, nullptr) << row.line;
            continue;
        }
        ASSERT_NE(error, nullptr) << row.line;
        const std::string want = row.error + missing;
        EXPECT_EQ(std::u16string(error), std::u16string(want.begin(), want.end()));
    }
    ParamResetForTest();
    EXPECT_EQ(ParamGetParseError(), nullptr);
    std::filesystem::remove_all(folder);
}

TEST(ParamDeath, IdsOutsideTheirRangeAssert) {
    EXPECT_EXIT(ParamGetFlag(44), testing::ExitedWithCode(1),
                "flag - PARAM_FLAG_FIRST < \\(sizeof\\(s_flags\\) / sizeof\\(\\(s_flags\\)\\[0\\]\\)\\)");
    EXPECT_EXIT(ParamGetValue(56), testing::ExitedWithCode(1),
                "value - PARAM_VALUE_FIRST < \\(sizeof\\(s_values\\) / sizeof\\(\\(s_values\\)\\[0\\]\\)\\)");
    EXPECT_EXIT(ParamGetString(57), testing::ExitedWithCode(1), "string - PARAM_STRING_FIRST <");
}

}  // namespace

// ---- The process's own command line --------------------------------------------------------------
namespace {

// The child: started by the test below with options before its test filter (the filter is no
// option of the table, so the parse stops there).
// Disabled, so that only the test below runs it, in its own process.
TEST(ParamProcess, DISABLED_ChildReadsItsCommandLine) {
    ParamParseCommandLine();
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_LOG), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_EXIT), 0u);
    EXPECT_EQ(String(PARAM_STRING_AUTHSRV), u"two words");
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_FPS), 30u);
}

TEST(ParamProcess, ParsesTheProcessCommandLine) {
    char self[4096];
    ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(len, 0);
    self[len] = 0;
    char arg1[] = "-log", arg2[] = "-authsrv", arg3[] = "two words", arg4[] = "/FPS:30";
    char filter[] = "--gtest_filter=ParamProcess.DISABLED_ChildReadsItsCommandLine";
    char disabled[] = "--gtest_also_run_disabled_tests";
    char* argv[] = {self, arg1, arg2, arg3, arg4, filter, disabled, nullptr};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

// ---- The password leaves the arguments others can read -----------------------------------------
namespace {

const char PASSWORD_ENV[] = "VY_PARAM_PASSWORD";  // the password the child was given
// Where the password holds a quotation mark, which the line's grammar cannot escape: what the
// option reads of it, and a part after that which must not stay readable either.
const char PARSED_ENV[] = "VY_PARAM_PARSED";
const char REST_ENV[] = "VY_PARAM_REST";

// The tokens a restarted copy is given: the process's line without the password option, as the
// restart takes it out.
void KeepToken(const char16_t* token, void* param) {
    std::string& kept = *(std::string*)param;
    for (const char16_t* c = token; *c; ++c)
        kept += (char)*c;  // ASCII
    kept += ' ';
}

// The child: started by the test below with a password among its options. Other local users
// read a process's arguments in /proc/<pid>/cmdline: right after the parse they no longer show
// the password, while the option still holds it for the login record.
TEST(ParamProcess, DISABLED_ChildShowsNoPasswordOnceParsed) {
    const char* password = getenv(PASSWORD_ENV);
    ASSERT_NE(password, nullptr);
    ParamParseCommandLine();
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string shown((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(shown.find(password), std::string::npos);
    EXPECT_NE(shown.find("player@example.com"), std::string::npos);
    const char* rest = getenv(REST_ENV);
    std::string restarted;
    const CmdDef options[] = {
        {CMD_TYPE_STRING, u"password", PARAM_STRING_PASSWORD},
        {CMD_TYPE_STRING, u"email", PARAM_STRING_EMAIL},
        {CMD_TYPE_SWITCH, u"log", PARAM_FLAG_LOG},
    };
    CmdRemoveOption(options, ARRAY_COUNT(options), PARAM_STRING_PASSWORD, nullptr, KeepToken, &restarted);
    EXPECT_EQ(restarted.find(password), std::string::npos);
    EXPECT_NE(restarted.find("player@example.com"), std::string::npos);
    if (rest) {
        EXPECT_EQ(shown.find(rest), std::string::npos) << shown;
        EXPECT_EQ(restarted.find(rest), std::string::npos) << restarted;
    }
    const std::string kept(getenv(PARSED_ENV) ? getenv(PARSED_ENV) : password);
    const std::u16string wide(kept.begin(), kept.end());
    EXPECT_EQ(String(PARAM_STRING_PASSWORD), wide.substr(0, PARAM_STRING_CHARS - 1));
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_LOG), 1u);
}

TEST(ParamProcess, ThePasswordLeavesTheArgumentsWhenParsed) {
    char self[4096];
    ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(len, 0);
    self[len] = 0;
    struct Row {
        std::vector<std::string> options;
        std::string              password;
        const char*              parsed = nullptr;  // what the option reads, when not all
        const char*              rest = nullptr;    // a part after it
    };
    const std::string longer = "Zq7-" + std::string(300, 'L') + "-Zq7";  // longer than the option keeps
    const Row rows[] = {
        {{"-log", "-email", "player@example.com", "-password", "Zq7-secret-Zq7"}, "Zq7-secret-Zq7"},
        {{"-log", "-password=Zq7-secret-Zq7", "-email", "player@example.com"}, "Zq7-secret-Zq7"},
        {{"-email", "player@example.com", "-password", longer, "-log"}, longer},
        // A quotation mark splits the argument into other tokens; the option reads only "Zq7".
        {{"-log", "-email", "player@example.com", "-password", "Zq7\"Kw9 Vx4"}, "Zq7\"Kw9 Vx4", "Zq7", "Kw9"},
        {{"-log", "-email", "player@example.com", "-password=Zq7\"Kw9"}, "Zq7\"Kw9", "Zq7", "Kw9"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {self};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back("--gtest_filter=ParamProcess.DISABLED_ChildShowsNoPasswordOnceParsed");
        args.push_back("--gtest_also_run_disabled_tests");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::string passwordEnv = std::string(PASSWORD_ENV) + "=" + row.password;
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        env.push_back(passwordEnv.data());
        std::string parsedEnv = std::string(PARSED_ENV) + "=" + (row.parsed ? row.parsed : "");
        std::string restEnv = std::string(REST_ENV) + "=" + (row.rest ? row.rest : "");
        if (row.parsed) {
            env.push_back(parsedEnv.data());
            env.push_back(restEnv.data());
        }
        env.push_back(nullptr);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv.data(), env.data()), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << row.options[1];
    }
}

}  // namespace
