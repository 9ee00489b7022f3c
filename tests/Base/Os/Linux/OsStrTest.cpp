#include "Base/Os/OsError.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"

#include "Support/FreedSecret.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using std::u16string;

// iconv as the independent answer for whole conversions.
std::string IconvUtf16ToUtf8(const u16string& text) {
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    std::string out(text.size() * 3 + 1, '\0');
    char* in = (char*)text.data();
    size_t inLeft = text.size() * 2;
    char* o = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

struct CutRow {
    const char16_t* wide;
    const char*     utf8;
    unsigned        chars;     // capacity of the destination
    const char*     narrowCut; // OsStrWideToAnsi result
};

// U+00E9 takes 2 bytes, U+20AC 3: a character that does not fit whole is left out.
const CutRow CUT_ROWS[] = {
    {u"abc", "abc", 4, "abc"},
    {u"abc", "abc", 3, "ab"},
    {u"abc", "abc", 1, ""},
    {u"a\u00e9", "a\xc3\xa9", 4, "a\xc3\xa9"},
    {u"a\u00e9", "a\xc3\xa9", 3, "a"},
    {u"a\u00e9b", "a\xc3\xa9" "b", 4, "a\xc3\xa9"},
    {u"\u20ac\u20ac", "\xe2\x82\xac\xe2\x82\xac", 6, "\xe2\x82\xac"},
    {u"\u20ac\u20ac", "\xe2\x82\xac\xe2\x82\xac", 3, ""},
    {u"\u20acx", "\xe2\x82\xacx", 2, ""},
};

}  // namespace

TEST(OsStr, WideToAnsiCutsAtWholeCharacters) {
    for (const CutRow& row : CUT_ROWS) {
        SCOPED_TRACE(row.utf8);
        char dst[16];
        std::memset(dst, 0x7F, sizeof(dst));
        unsigned written = OsStrWideToAnsi(dst, row.wide, row.chars);
        EXPECT_EQ(std::string(dst), row.narrowCut);
        EXPECT_EQ(written, std::strlen(row.narrowCut));
        EXPECT_EQ(dst[row.chars], 0x7F);  // nothing beyond the capacity
    }
}

TEST(OsStr, AnsiToWideCutsAtCapacity) {
    for (const CutRow& row : CUT_ROWS) {
        SCOPED_TRACE(row.utf8);
        u16string whole(row.wide);
        for (unsigned chars = 1; chars <= whole.size() + 1; ++chars) {
            char16_t dst[16];
            std::fill(std::begin(dst), std::end(dst), u'#');
            unsigned written = OsStrAnsiToWide(dst, row.utf8, chars);
            EXPECT_EQ(u16string(dst), whole.substr(0, chars - 1));
            EXPECT_EQ(written, chars - 1);
            EXPECT_EQ(dst[chars], u'#');
        }
    }
}

TEST(OsStr, ConversionsAgreeWithIconv) {
    const u16string texts[] = {u"plain", u"Gr\u00fc\u00dfe", u"\u65e5\u672c\u8a9e", u"mix \u00e9\u20ac\u0416 end", u"",
                               u"smile \U0001F600 \U00010348\U0010FFFF"};
    for (const u16string& text : texts) {
        std::string expected = IconvUtf16ToUtf8(text);
        char narrow[64];
        EXPECT_EQ(OsStrWideToAnsi(narrow, text.c_str(), sizeof(narrow)), expected.size());
        EXPECT_EQ(std::string(narrow), expected);
        char16_t back[64];
        EXPECT_EQ(OsStrAnsiToWide(back, expected.c_str(), ARRAY_COUNT(back)), text.size());
        EXPECT_EQ(u16string(back), text);
    }
}

// A character outside the basic plane is cut whole: its four bytes, or its two units.
TEST(OsStr, PairsAreCutWhole) {
    char narrow[8];
    EXPECT_EQ(OsStrWideToAnsi(narrow, u"a\U0001F600", 5), 1u);
    EXPECT_STREQ(narrow, "a");
    char16_t wide[4];
    EXPECT_EQ(OsStrAnsiToWide(wide, "a\xf0\x9f\x98\x80", 3), 1u);
    EXPECT_EQ(u16string(wide), u"a");
}

TEST(OsStr, ZeroCapacityWritesNothing) {
    char narrow = 'x';
    char16_t wide = u'x';
    EXPECT_EQ(OsStrWideToAnsi(&narrow, u"abc", 0), 0u);
    EXPECT_EQ(OsStrAnsiToWide(&wide, "abc", 0), 0u);
    EXPECT_EQ(narrow, 'x');
    EXPECT_EQ(wide, u'x');
}

TEST(OsStr, NullDestinationOrUnboundedCapacityAsserts) {
    char narrow[4];
    EXPECT_EXIT(OsStrWideToAnsi(nullptr, u"a", 4), testing::ExitedWithCode(1), "dest != NULL");
    EXPECT_EXIT(OsStrAnsiToWide(nullptr, "a", 4), testing::ExitedWithCode(1), "dest != NULL");
    EXPECT_EXIT(OsStrWideToAnsi(narrow, u"a", (unsigned)-1), testing::ExitedWithCode(1),
                "destChars != \\(unsigned\\)-1");
}

TEST(OsError, FormatErrorIsTheSystemTextWithoutLineBreaks) {
    char16_t text[256];
    OsFormatError(ENOENT, ARRAY_COUNT(text), text);
    char expected[256];
    EXPECT_EQ(std::string(vytest::Narrow(text)), std::string(strerror_r(ENOENT, expected, sizeof(expected))));

    char16_t cut[5];
    OsFormatError(ENOENT, ARRAY_COUNT(cut), cut);
    EXPECT_EQ(u16string(cut), u16string(text).substr(0, 4));
    EXPECT_EXIT(OsFormatError(ENOENT, 0, text), testing::ExitedWithCode(1), "chars");
}

// ---- Command line ------------------------------------------------------------------------------

namespace {

std::vector<std::string> ProcArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t at = 0; at < bytes.size(); at = bytes.find('\0', at) + 1)
        args.push_back(bytes.substr(at, bytes.find('\0', at) - at));
    return args;
}

// The command line split back by the program's own tokeniser, each token as UTF-8.
std::vector<std::string> Tokens(const char16_t* line) {
    std::vector<std::string> tokens;
    TArray<char16_t> token;
    while (StrTokenArray(&line, &token, u" \"\t")) {
        std::string utf8(StrUtf8Bytes(token.Ptr()), '\0');
        utf8.resize(StrUtf8EncodeWhole(utf8.data(), token.Ptr(), (u32)utf8.size()));
        tokens.push_back(utf8);
        token.Clear();
    }
    return tokens;
}

const char CHILD_ENV[] = "VY_OSCMD_CHILD_OUT";
const char WIPE_ENV[] = "VY_OSCMD_WIPE";  // the secret a child wipes before it writes
// A text (at most 15 bytes) that no block the child frees before it writes may hold; the child
// writes "freed <blocks that did>" first.
const char FREED_ENV[] = "VY_OSCMD_FREED";


// Started again with odd arguments, the test program writes what its command line splits into
// and ends before any test runs.
const bool s_childMode = [] {
    const char* out = getenv(CHILD_ENV);
    if (!out)
        return false;
    std::ofstream file(out, std::ios::binary);
    std::optional<vytest::FreedSecret> freed;
    if (const char* needle = getenv(FREED_ENV))
        freed.emplace(std::vector<std::string>{needle});
    if (const char* secrets = getenv(WIPE_ENV)) {
        // What other users see, then what the program keeps, after the wipes (one a secret,
        // the secrets separated by commas).
        std::stringstream list(secrets);
        for (std::string secret; std::getline(list, secret, ',');) {
            std::u16string wide(secret.size() + 1, u'\0');
            wide.resize(StrUtf8DecodeWhole(wide.data(), secret.c_str(), STR_UNBOUNDED, (u32)wide.size()));
            OsCmdWipeArgument(wide.c_str());
        }
        if (freed) {
            freed->Disarm();
            file << "freed " << freed->Count(0) << '\n';
        }
        for (const std::string& arg : ProcArguments())
            file << arg << '\n';
        file << "--\n";
    }
    for (const std::string& token : Tokens(OsCmdGetCommandLine()))
        file << token << '\n';
    file.close();
    _exit(0);
    return true;
}();

// Starts the test program again with args and the variables of env ("NAME=value") beside the
// one that names its output, and gives the lines it wrote.
std::vector<std::string> RunChild(std::vector<std::string> args, std::vector<std::string> env) {
    const std::string out = (std::filesystem::temp_directory_path() / ("vy-oscmd-" + std::to_string(getpid()))).string();
    std::vector<char*> argv, envp;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    env.push_back(std::string(CHILD_ENV) + "=" + out);
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid;
    int   status = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the child did not run to its end";
        return {};
    }
    std::ifstream            file(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    std::remove(out.c_str());
    return lines;
}

}  // namespace

TEST(OsCmd, CommandLineSplitsIntoTheProcessArguments) {
    const char16_t* line = OsCmdGetCommandLine();
    EXPECT_EQ(line, OsCmdGetCommandLine());  // taken once
    std::vector<std::string> args = ProcArguments();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(Tokens(line), args);
    // Arguments without blanks are joined by one blank each.
    std::string joined;
    bool blanks = false;
    for (const std::string& arg : args) {
        joined += (joined.empty() ? "" : " ") + arg;
        blanks |= arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    }
    if (!blanks) {
        EXPECT_EQ(vytest::Narrow(line), joined);
    }
}

TEST(OsCmd, ArgumentsWithBlanksComeBackWhole) {
    const std::vector<std::string> args = {"prog name", "plain", "two words", "tab\there", "", "\xc3\xa9t\xc3\xa9",
                                           "\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80 b"};
    EXPECT_EQ(RunChild(args, {}), args);
}

namespace {

// The test program started with args, wiping the comma-separated secrets: the arguments other
// users see in /proc/<pid>/cmdline afterwards (seen), and what the program keeps (kept).
void RunWipingChild(std::vector<std::string> args, const char* secrets, std::vector<std::string>* seen,
                    std::vector<std::string>* kept) {
    bool second = false;
    for (const std::string& line : RunChild(std::move(args), {std::string(WIPE_ENV) + "=" + secrets})) {
        if (line == "--")
            second = true;
        else
            (second ? kept : seen)->push_back(line);
    }
}

}  // namespace

// A password given on the command line is overwritten in the process's argument area (what any
// local user reads in /proc/<pid>/cmdline) and in the kept copy, whatever form the option took;
// other arguments, and ones that merely contain the secret, stay as they were. A second secret
// wiped afterwards leaves the first one's zeros as they are.
TEST(OsCmd, WipedSecretLeavesTheArgumentsOthersSee) {
    struct Row {
        std::vector<std::string> args;
        const char*              secrets;
        std::vector<std::string> wantShown;   // the non-empty arguments others see
        size_t                   zeroBytes;   // the secrets' bytes, each read as an empty argument
        std::vector<std::string> wantKept;
    };
    const Row rows[] = {
        {{"prog", "-password", "s3cret", "-password=s3cret", "/password:s3cret", "-passwords3cret", "xs3cret",
          "s3cretx", "-windowed", "two words"},
         "s3cret",
         {"prog", "-password", "-password=", "/password:", "-password", "xs3cret", "s3cretx", "-windowed",
          "two words"},
         7 + 3 * 6,
         {"prog", "-password", "", "-password=", "/password:", "-password", "xs3cret", "s3cretx", "-windowed",
          "two words"}},
        // A character outside the basic plane is its four-byte sequence there.
        {{"prog", "-password", "k\xf0\x9f\x98\x80y", "-password=k\xf0\x9f\x98\x80y", "\xf0\x9f\x98\x80"},
         "k\xf0\x9f\x98\x80y",
         {"prog", "-password", "-password=", "\xf0\x9f\x98\x80"},
         7 + 6,
         {"prog", "-password", "", "-password=", "\xf0\x9f\x98\x80"}},
        {{"prog", "-password", "s3cret", "-token=t0k", "t0k", "two words"},
         "s3cret,t0k",
         {"prog", "-password", "-token=", "two words"},
         7 + 3 + 4,
         {"prog", "-password", "", "-token=", "", "two words"}},
        // The line's grammar has no escape for a quotation mark: an argument holding one splits
        // into other tokens, and the parsed secret is only part of what was given (or spans
        // arguments). Every argument the secret's token takes characters from goes whole.
        {{"prog", "-password", "p\"ss word", "-windowed"},
         "p",
         {"prog", "-password", "-windowed"},
         10,
         {"prog", "-password", "", "-windowed"}},
        {{"prog", "-password=p\"ss", "-windowed", "xp"},
         "p",
         {"prog", "-windowed", "xp"},
         15,
         {"prog", "", "-windowed", "xp"}},
        {{"prog", "-password", "\"two", "words\"", "-windowed"},
         "two words",
         {"prog", "-password", "-windowed"},
         5 + 7,
         {"prog", "-password", "", "", "-windowed"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.secrets);
        std::vector<std::string> seen, kept;
        RunWipingChild(row.args, row.secrets, &seen, &kept);
        std::vector<std::string> shown;
        for (const std::string& arg : seen)
            if (!arg.empty())
                shown.push_back(arg);
        EXPECT_EQ(shown, row.wantShown);
        EXPECT_EQ(seen.size(), row.wantShown.size() + row.zeroBytes);  // the area keeps its length
        EXPECT_EQ(kept, row.wantKept);
    }
}

// A command line longer than the first block its reader takes (4 KiB) moves to a larger one as
// it is read; the password in it is wiped from the block it leaves, as from the ones it keeps.
TEST(OsCmd, ALongCommandLineFreesNoCopyOfTheSecret) {
    if (!vytest::FreedSecret::Available())
        GTEST_SKIP() << "needs the address sanitizer's free hook";
    const std::vector<std::string> lines =
        RunChild({"prog", "-password", "Pw7qLx-s3cret", "-windowed", std::string(9000, 'x')},
                 {std::string(WIPE_ENV) + "=Pw7qLx-s3cret", std::string(FREED_ENV) + "=Pw7qLx-s3cret"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string(9000, 'x'));  // the whole line was read
    EXPECT_EQ(lines[0], "freed 0");  // the child's first line
}
