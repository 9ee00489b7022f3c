/*
 * Checks the command line parser: a table of option definitions makes a parser, CmdParse reads a
 * line into it, and getters return values by id. Errors and surplus arguments come back through
 * callbacks, which share one user pointer; the tests pass a recorder there and compare what it
 * collected. Parsed values stay in the parser, so table tests make a new one for each row. Later
 * parts cover positional arguments, response files named with "@", with their encodings and
 * limits, and whether password text is wiped before its memory is freed. The last test covers the
 * asserts on caller mistakes.
 */
#include "Base/Rtl/CmdParse.h"

#include "Base/Rtl/Handle.h"
#include "Support/FreedSecret.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Ids of the options below.
enum CmdParseId : u32 {
    ID_LOG = 1, ID_NOSOUND, ID_MUTE, ID_SNDFASTBUF, ID_SNDWINMM, ID_SNDASIO, ID_AUTHSRV, ID_FPS,
    ID_PORTAL, ID_PORTALDLL, ID_SCALE, ID_OFFSET, ID_SOUND, ID_CASE_SENSITIVE,
};

// Several names overlap on purpose: "portal" begins "portaldll", and three switches share "snd".
// The tables below use them to check the longest match and names written together.
const CmdDef s_defs[] = {
    {CMD_TYPE_SWITCH, u"log", ID_LOG},
    {CMD_TYPE_SWITCH, u"nosound", ID_NOSOUND},
    {CMD_TYPE_SWITCH, u"mute", ID_MUTE},
    {CMD_TYPE_SWITCH, u"sndfastbuf", ID_SNDFASTBUF},
    {CMD_TYPE_SWITCH, u"sndwinmm", ID_SNDWINMM},
    {CMD_TYPE_SWITCH, u"sndasio", ID_SNDASIO},
    {CMD_TYPE_STRING, u"authsrv", ID_AUTHSRV},
    {CMD_TYPE_UNSIGNED, u"fps", ID_FPS},
    {CMD_TYPE_STRING, u"portal", ID_PORTAL},
    {CMD_TYPE_STRING, u"portaldll", ID_PORTALDLL},
    {CMD_TYPE_FLOAT, u"scale", ID_SCALE},
    {CMD_TYPE_INT, u"offset", ID_OFFSET},
    {CMD_TYPE_SWITCH | CMD_FLAG_DEFAULT_ON, u"sound", ID_SOUND},
    {CMD_TYPE_SWITCH | CMD_FLAG_CASE_SENSITIVE, u"Case", ID_CASE_SENSITIVE},
};

// One call of the error callback, copied so that a test can look at it after the parse has
// returned.
struct Report {
    u32            code;
    std::u16string message;
    std::u16string name;
    std::u16string value;
    // Tells a null value from an empty one, since both are stored as an empty string.
    bool           hasValue;
};

struct Recorder {
    std::vector<Report>         errors;
    std::vector<std::u16string> extras;
    // Refusing is the default, which makes the parser report the argument as one too many.
    bool                        acceptExtras = false;
};

void OnError(const char16_t* message, u32 code, const char16_t* name, const char16_t* value, void* param) {
    Recorder* recorder = (Recorder*)param;
    recorder->errors.push_back({code, message, name ? name : u"", value ? value : u"", value != nullptr});
}

u32 OnExtra(const char16_t* arg, void* param) {
    Recorder* recorder = (Recorder*)param;
    recorder->extras.push_back(arg);
    // 1 lets the parse go on, 0 ends it as a failure.
    return recorder->acceptExtras ? 1 : 0;
}

// Cuts each unit to one byte, so it suits ASCII text. It is used for failure messages.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Gives each test a new parser over s_defs and a recorder. TearDown closes whatever m_parser
// holds, so a test that replaces the parser closes the old one first and leaves a valid one
// behind.
class CmdParseTest : public testing::Test {
protected:
    void SetUp() override { m_parser = CmdParserCreate(s_defs, ARRAY_COUNT(s_defs)); }
    void TearDown() override { HandleClose(m_parser); }

    u32 Parse(const char16_t* line, bool withExtra = false) {
        // The recorder goes to both callbacks as their param. Without the extra callback, any
        // surplus argument fails the parse.
        return CmdParse(m_parser, withExtra ? OnExtra : nullptr, OnError, line, &m_recorder);
    }
    u32 Value(u32 id) { return CmdGetValue(m_parser, id); }
    std::u16string String(u32 id) { return CmdGetString(m_parser, id); }
    std::vector<u32> Codes() {
        std::vector<u32> codes;
        for (const Report& r : m_recorder.errors)
            codes.push_back(r.code);
        return codes;
    }

    HCmdParser m_parser = nullptr;
    Recorder   m_recorder;
};

TEST_F(CmdParseTest, DefaultsBeforeParsing) {
    EXPECT_EQ(Value(ID_LOG), 0u);
    // A default-on switch reads 1 before any parsing.
    EXPECT_EQ(Value(ID_SOUND), 1u);
    EXPECT_EQ(Value(ID_FPS), 0u);
    EXPECT_EQ(String(ID_AUTHSRV), u"");
    EXPECT_FALSE(CmdIsGiven(m_parser, ID_LOG));
}

struct SwitchRow {
    const char16_t* line;
    u32             id;
    u32             value;
};

// A sign directly after a switch is its value, even when more text follows. In "-log-mute" the
// second dash turns log off, and "mute" is then read as a further switch.
const SwitchRow s_switchRows[] = {
    {u"-log", ID_LOG, 1},
    {u"-log-", ID_LOG, 0},
    {u"-log -log-", ID_LOG, 0},
    {u"/log+", ID_LOG, 1},
    {u"-LOG", ID_LOG, 1},
    {u"--log", ID_LOG, 1},
    {u"-log=+", ID_LOG, 1},
    {u"-log:-", ID_LOG, 0},
    {u"-log=", ID_LOG, 1},
    {u"\"-log\"", ID_LOG, 1},
    {u"-sound", ID_SOUND, 0},          // on by default: naming it turns it off
    {u"-sound+", ID_SOUND, 1},
    {u"-lognosound", ID_NOSOUND, 1},   // switches written together
    {u"-lognosound", ID_LOG, 1},
    {u"-sndfastbufwinmm", ID_SNDFASTBUF, 1},  // the second name leaves out the shared "snd"
    {u"-sndfastbufwinmm", ID_SNDWINMM, 1},
    {u"-sndwinmmasio", ID_SNDASIO, 1},
    {u"-log-mute", ID_MUTE, 1},
    {u"-log-mute", ID_LOG, 0},
    {u"-Case", ID_CASE_SENSITIVE, 1},
    {u"-case", ID_CASE_SENSITIVE, 0},            // case-sensitive name does not match
};

TEST_F(CmdParseTest, SwitchesTable) {
    for (const SwitchRow& row : s_switchRows) {
        HandleClose(m_parser);
        m_parser = CmdParserCreate(s_defs, ARRAY_COUNT(s_defs));
        // The result is ignored because the "-case" row names no option and fails.
        Parse(row.line);
        EXPECT_EQ(Value(row.id), row.value) << Narrow(row.line) << " id " << row.id;
    }
}

TEST_F(CmdParseTest, SwitchWithOtherValueReportsCode2AndStaysUnchanged) {
    // A bad value is reported but does not fail the parse, so the result is still 1.
    EXPECT_EQ(Parse(u"-log=yes"), 1u);
    EXPECT_EQ(Value(ID_LOG), 0u);
    ASSERT_EQ(Codes(), std::vector<u32>{CMD_ERROR_INVALID_VALUE});
    const Report& r = m_recorder.errors[0];
    EXPECT_EQ(r.message, u"Argument log invalid value: yes");
    EXPECT_EQ(r.name, u"log");
    EXPECT_EQ(r.value, u"yes");
}

// A null text marks a number row, compared through value. Otherwise the string is compared and
// value is unused.
struct ValueRow {
    const char16_t* line;
    u32             id;
    const char16_t* text;   // string options
    u32             value;  // numbers
};

// Numbers follow the C prefixes: 0x3C is 60, and 074 is octal, 7 * 8 + 4 = 60. Negative numbers
// are compared as their u32 bit pattern. Just the first ":" or "=" separates name from value, so
// "host:6112" stays whole.
const ValueRow s_valueRows[] = {
    {u"-authsrv host", ID_AUTHSRV, u"host", 0},
    {u"-authsrv=host", ID_AUTHSRV, u"host", 0},
    {u"-authsrv:host:6112", ID_AUTHSRV, u"host:6112", 0},
    {u"-AUTHSRV \"two words\"", ID_AUTHSRV, u"two words", 0},
    {u"\"-authsrv=two words\"", ID_AUTHSRV, u"two words", 0},
    {u"-authsrvhost", ID_AUTHSRV, u"host", 0},
    {u"-authsrv -log", ID_AUTHSRV, u"-log", 0},       // a waiting option takes the next token whatever it is
    {u"-authsrv=a -authsrv=b", ID_AUTHSRV, u"b", 0},
    {u"-authsrv \"\"", ID_AUTHSRV, u"", 0},
    {u"-portal=a", ID_PORTAL, u"a", 0},
    {u"-portaldll=a", ID_PORTALDLL, u"a", 0},         // the longest name wins
    {u"-portaldll=a", ID_PORTAL, u"", 0},
    {u"-fps60", ID_FPS, nullptr, 60},
    {u"-fps 60", ID_FPS, nullptr, 60},
    {u"-fps=0x3C", ID_FPS, nullptr, 60},
    {u"-fps:074", ID_FPS, nullptr, 60},
    {u"-fps", ID_FPS, nullptr, 0},                    // waits at the end of the line: default kept
    {u"-offset=-12", ID_OFFSET, nullptr, (u32)-12},
    {u"-offset -0x10", ID_OFFSET, nullptr, (u32)-16},
};

TEST_F(CmdParseTest, StringAndNumberValuesTable) {
    for (const ValueRow& row : s_valueRows) {
        HandleClose(m_parser);
        m_parser = CmdParserCreate(s_defs, ARRAY_COUNT(s_defs));
        // Errors of an earlier row would otherwise fail the check for none below.
        m_recorder = Recorder();
        EXPECT_EQ(Parse(row.line), 1u) << Narrow(row.line);
        if (row.text)
            EXPECT_EQ(String(row.id), row.text) << Narrow(row.line);
        else
            EXPECT_EQ(Value(row.id), row.value) << Narrow(row.line);
        EXPECT_TRUE(m_recorder.errors.empty()) << Narrow(row.line);
    }
}

TEST_F(CmdParseTest, FloatValueFollowsStrtod) {
    EXPECT_EQ(Parse(u"-scale=1.5e2"), 1u);
    // 150 and the 2.5 used below are exact in binary, so plain equality is enough.
    EXPECT_EQ(CmdGetFloat(m_parser, ID_SCALE), 150.0f);
}

TEST_F(CmdParseTest, NumberWithTrailingCharactersReportsCode2AndKeepsTheNumber) {
    // The digits before the first bad character are stored and the rest raises the report. All
    // three options are still read, because an invalid value does not stop the parse.
    EXPECT_EQ(Parse(u"-fps=6a -offset 7z -scale=2.5q"), 1u);
    EXPECT_EQ(Value(ID_FPS), 6u);
    EXPECT_EQ(Value(ID_OFFSET), 7u);
    EXPECT_EQ(CmdGetFloat(m_parser, ID_SCALE), 2.5f);
    ASSERT_EQ(Codes(), (std::vector<u32>{CMD_ERROR_INVALID_VALUE, CMD_ERROR_INVALID_VALUE, CMD_ERROR_INVALID_VALUE}));
    EXPECT_EQ(m_recorder.errors[0].message, u"Argument fps invalid value: 6a");
}

TEST_F(CmdParseTest, UnknownOptionReportsCode0ThenCode4AndFails) {
    EXPECT_EQ(Parse(u"-log -bogus -mute"), 0u);
    // The name lookup fails first and reports the text without its dash. The whole token is then
    // treated as a surplus argument, and with no callback to accept it the parse ends.
    ASSERT_EQ(Codes(), (std::vector<u32>{CMD_ERROR_INVALID_ARGUMENT, CMD_ERROR_TOO_MANY}));
    EXPECT_EQ(m_recorder.errors[0].message, u"Invalid argument: bogus");
    EXPECT_EQ(m_recorder.errors[1].message, u"Too many arguments: -bogus");
    EXPECT_FALSE(m_recorder.errors[1].hasValue);
    EXPECT_EQ(Value(ID_LOG), 1u);
    EXPECT_EQ(Value(ID_MUTE), 0u);  // the parse ended at the failure
}

TEST_F(CmdParseTest, UnknownTextAfterASwitchReportsFromThere) {
    EXPECT_EQ(Parse(u"-logxyz=1"), 0u);
    ASSERT_EQ(Codes(), (std::vector<u32>{CMD_ERROR_INVALID_ARGUMENT, CMD_ERROR_TOO_MANY}));
    // Log is recognised and set before the lookup fails, so the report holds just the remaining
    // text, with its "=1".
    EXPECT_EQ(m_recorder.errors[0].name, u"xyz=1");
    EXPECT_EQ(Value(ID_LOG), 1u);
}

TEST_F(CmdParseTest, ExtraArgumentCallbackDecides) {
    m_recorder.acceptExtras = true;
    // The unknown option is still reported, but the callback accepts its token and the parse runs
    // to the end.
    EXPECT_EQ(Parse(u"one -bogus two", true), 1u);
    EXPECT_EQ(m_recorder.extras, (std::vector<std::u16string>{u"one", u"-bogus", u"two"}));
    EXPECT_EQ(Codes(), std::vector<u32>{CMD_ERROR_INVALID_ARGUMENT});
    // The new recorder refuses extras again.
    m_recorder = Recorder();
    EXPECT_EQ(Parse(u"one", true), 0u);
    EXPECT_EQ(Codes(), std::vector<u32>{CMD_ERROR_TOO_MANY});
}

TEST_F(CmdParseTest, NullErrorCallbackStillFails) {
    EXPECT_EQ(CmdParse(m_parser, nullptr, nullptr, u"stray", nullptr), 0u);
}

TEST(CmdParsePositional, RequiredThenOptionalInTableOrder) {
    // The optional entry comes first in the table but is filled last: 42 goes to id 2, "name" to
    // id 4, and "extra" is left for id 1. The switch between them takes no positional place.
    const CmdDef defs[] = {
        {CMD_KIND_OPTIONAL | CMD_TYPE_STRING, nullptr, 1},
        {CMD_KIND_REQUIRED | CMD_TYPE_UNSIGNED, nullptr, 2},
        {CMD_TYPE_SWITCH, u"v", 3},
        {CMD_KIND_REQUIRED | CMD_TYPE_STRING, nullptr, 4},
    };
    HCmdParser parser = CmdParserCreate(defs, ARRAY_COUNT(defs));
    Recorder recorder;
    EXPECT_EQ(CmdParse(parser, nullptr, OnError, u"42 -v name extra", &recorder), 1u);
    EXPECT_EQ(CmdGetValue(parser, 2), 42u);
    EXPECT_EQ(std::u16string(CmdGetString(parser, 4)), u"name");
    EXPECT_EQ(std::u16string(CmdGetString(parser, 1)), u"extra");
    EXPECT_EQ(CmdGetValue(parser, 3), 1u);
    EXPECT_TRUE(recorder.errors.empty());
    HandleClose(parser);
}

TEST(CmdParsePositional, MissingRequiredArgumentReportsCode3) {
    const CmdDef defs[] = {{CMD_KIND_REQUIRED | CMD_TYPE_STRING, nullptr, 1}};
    HCmdParser parser = CmdParserCreate(defs, ARRAY_COUNT(defs));
    Recorder recorder;
    // The empty line fails at its end, when a required entry is still without a value.
    EXPECT_EQ(CmdParse(parser, nullptr, OnError, u"", &recorder), 0u);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].code, CMD_ERROR_TOO_FEW);
    EXPECT_EQ(recorder.errors[0].message, u"Too few arguments");
    HandleClose(parser);
}

TEST(CmdParseIndex, SparseIdsAreFoundBeyondTheIndex) {
    // Ids far apart must both be found, although a table indexed directly by id would need over a
    // million places.
    const CmdDef defs[] = {{CMD_TYPE_UNSIGNED, u"a", 1000000}, {CMD_TYPE_UNSIGNED, u"b", 0}};
    HCmdParser parser = CmdParserCreate(defs, ARRAY_COUNT(defs));
    EXPECT_EQ(CmdParse(parser, nullptr, nullptr, u"-a=5 -b=6", nullptr), 1u);
    EXPECT_EQ(CmdGetValue(parser, 1000000), 5u);
    EXPECT_EQ(CmdGetValue(parser, 0), 6u);
    HandleClose(parser);
}

// ---- Response files ----------------------------------------------------------------------------
class CmdResponseFileTest : public CmdParseTest {
protected:
    // Files and pipes stay until here because the parser opens them by path during the test. The
    // base version still has to run to close the parser.
    void TearDown() override {
        for (const std::string& path : m_files)
            unlink(path.c_str());
        for (int fd : m_pipes)
            close(fd);
        CmdParseTest::TearDown();
    }
    // Writes bytes to a fresh file and returns "@<path>".
    std::u16string WriteFile(const std::string& bytes) {
        // The array is writable because mkstemp replaces the X's with the name it chose.
        char path[] = "/tmp/vy-cmdparse-XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        close(fd);
        m_files.push_back(path);
        return u"@" + std::u16string(path, path + std::strlen(path));
    }
    // A pipe holding bytes, its writing end closed; returns "@<path of its reading end>".
    std::u16string PipeFile(const std::string& bytes) {
        // The bytes are written before anyone reads, so they have to fit in the pipe's buffer or
        // write would block. Closing the writing end lets the reader reach the end of the data.
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
        close(ends[1]);
        // The reading end stays open, since the /proc path leads to it just as long as the
        // descriptor exists.
        m_pipes.push_back(ends[0]);
        const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
        return u"@" + std::u16string(path.begin(), path.end());
    }
    std::vector<std::string> m_files;
    std::vector<int>         m_pipes;
};

// Writes the byte order mark and then each unit in the chosen order. Surrogates are units like any
// other, so a pair becomes four bytes.
std::string Utf16(const std::u16string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t ch : text) {
        char hi = (char)(ch >> 8), lo = (char)(ch & 0xFF);
        bytes += bigEndian ? hi : lo;
        bytes += bigEndian ? lo : hi;
    }
    return bytes;
}

// U+1F600 is a surrogate pair in UTF-16 and four bytes in UTF-8.
TEST_F(CmdResponseFileTest, ThreeEncodingsGiveTheSameArguments) {
    // Mixes both line endings, quotes, a two-byte UTF-8 character and one outside the basic plane,
    // so a decoder that drops or splits units changes the string.
    const std::u16string text = u"-log\r\n-authsrv \"h\u00E9st \U0001F600one\"\n-fps=30";
    const std::string encodings[] = {
        Utf16(text, false),
        Utf16(text, true),
        "-log\r\n-authsrv \"h\xC3\xA9st \xF0\x9F\x98\x80one\"\n-fps=30",           // UTF-8
        "\xEF\xBB\xBF-log\r\n-authsrv \"h\xC3\xA9st \xF0\x9F\x98\x80one\"\n-fps=30",  // UTF-8 with its mark
    };
    for (const std::string& bytes : encodings) {
        HandleClose(m_parser);
        m_parser = CmdParserCreate(s_defs, ARRAY_COUNT(s_defs));
        EXPECT_EQ(Parse(WriteFile(bytes).c_str()), 1u);
        EXPECT_EQ(Value(ID_LOG), 1u);
        EXPECT_EQ(String(ID_AUTHSRV), u"h\u00E9st \U0001F600one");
        EXPECT_EQ(Value(ID_FPS), 30u);
    }
    EXPECT_TRUE(m_recorder.errors.empty());
}

TEST_F(CmdResponseFileTest, FileSharesTheWaitingOptionAndNests) {
    std::u16string inner = WriteFile("-mute");
    // This file ends while the option still waits for its value. "host" comes from the line after
    // the file, so the waiting state has to outlive the file.
    std::u16string outer = WriteFile("-authsrv");
    // Holds nothing but a reference to the inner file. The innermost file is written first because
    // its path is needed here.
    std::u16string middle = WriteFile(std::string(inner.begin(), inner.end()));
    EXPECT_EQ(Parse((outer + u" host " + middle).c_str()), 1u);
    EXPECT_EQ(String(ID_AUTHSRV), u"host");
    EXPECT_EQ(Value(ID_MUTE), 1u);
}

TEST_F(CmdResponseFileTest, MissingFileReportsCode1AndFails) {
    // The parse stops at the missing file, so "-log" after it is never read. The message gives the
    // path without the "@".
    EXPECT_EQ(Parse(u"@/nonexistent/vy-args.txt -log"), 0u);
    ASSERT_EQ(Codes(), std::vector<u32>{CMD_ERROR_INVALID_FILE});
    EXPECT_EQ(m_recorder.errors[0].message, u"Invalid file: /nonexistent/vy-args.txt");
    EXPECT_EQ(Value(ID_LOG), 0u);
    m_recorder = Recorder();
    EXPECT_EQ(Parse(u"@"), 0u);
    EXPECT_EQ(Codes(), std::vector<u32>{CMD_ERROR_INVALID_FILE});
}

TEST_F(CmdResponseFileTest, FileNamingItselfEndsAsAnInvalidFile) {
    // WriteFile cannot be used here, because the content needs the path before it is written.
    char path[] = "/tmp/vy-cmdparse-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string self = std::string("-log @") + path;
    ASSERT_EQ(write(fd, self.data(), self.size()), (ssize_t)self.size());
    close(fd);
    m_files.push_back(path);
    EXPECT_EQ(Parse((u"@" + std::u16string(path, path + std::strlen(path))).c_str()), 0u);
    // One report is expected although many levels were open: the failure passes up through them
    // without being reported again.
    EXPECT_EQ(Codes(), std::vector<u32>{CMD_ERROR_INVALID_FILE});
    EXPECT_EQ(Value(ID_LOG), 1u);
}

// Files that name the next one three times: sixteen levels stay within the depth limit, but
// the reads across the whole tree are bounded in count and bytes.
TEST_F(CmdResponseFileTest, FanOutIsBoundedInFilesAndBytes) {
    struct Row {
        const char* what;
        u32         levels;
        size_t      padding;  // blanks in each file
    } rows[] = {
        {"files", 16, 0},          // 3^15 reads without the bound
        {"bytes", 8, 300 * 1024},  // 3^7 files of 300 KiB: the bytes run out first
    };
    for (const Row& row : rows) {
        // Built from the leaf up, each new file naming the previous one three times. Sixteen
        // levels are thus 16 files on disk but 3^15 = 14348907 reads of the last one.
        std::u16string next = WriteFile("-mute");  // the last level
        for (u32 level = 1; level < row.levels; ++level) {
            const std::string ref(next.begin(), next.end());
            next = WriteFile(std::string(row.padding, ' ') + "-log " + ref + " " + ref + " " + ref);
        }
        m_recorder = Recorder();
        EXPECT_EQ(Parse(next.c_str()), 0u) << row.what;
        EXPECT_EQ(Codes(), std::vector<u32>{CMD_ERROR_INVALID_FILE}) << row.what;
        // The outermost file sets log before its first reference is followed, so the value
        // survives the failure.
        EXPECT_EQ(Value(ID_LOG), 1u) << row.what;
    }
    // The same tree three levels deep (13 files) is read whole.
    std::u16string next = WriteFile("-mute");
    // 1 + 3 + 9 = 13 reads.
    for (u32 level = 1; level < 3; ++level) {
        const std::string ref(next.begin(), next.end());
        next = WriteFile("-log " + ref + " " + ref + " " + ref);
    }
    m_recorder = Recorder();
    EXPECT_EQ(Parse(next.c_str()), 1u);
    EXPECT_TRUE(m_recorder.errors.empty());
    EXPECT_EQ(Value(ID_MUTE), 1u);
}

TEST_F(CmdResponseFileTest, OddUtf16ByteAndEmbeddedNulAreHarmless) {
    // The mark and four units take 10 bytes, so the zero makes 11 and leaves half a unit at the
    // end.
    std::string bytes = Utf16(u"-log", false) + std::string(1, '\0');
    EXPECT_EQ(Parse(WriteFile(bytes).c_str()), 1u);
    EXPECT_EQ(Value(ID_LOG), 1u);
    // The length 14 is given because the literal holds a zero after five characters. The text ends
    // at that zero, so "-nosound" behind it is not read.
    EXPECT_EQ(Parse(WriteFile(std::string("-mute\0-nosound", 14)).c_str()), 1u);
    EXPECT_EQ(Value(ID_MUTE), 1u);
    EXPECT_EQ(Value(ID_NOSOUND), 0u);
}

// A password on the line or in a response file, long enough that a growing token moves: the
// parser's token, value copies and replaced values go back to the allocator without its text,
// also while the parser is closed.
TEST_F(CmdResponseFileTest, PasswordTextIsNotFreedInTheClear) {
    // Freed blocks can be inspected just with the sanitizer's hook, so without it the test is
    // skipped rather than passed.
    if (!vytest::FreedSecret::Available())
        GTEST_SKIP() << "needs the address sanitizer's free hook";
    // 100 characters long. The watch looks for the first six, so a block that keeps merely the
    // start of the text is caught as well.
    const std::u16string password = u"Pw7qLx" + std::u16string(90, u'k') + u"Zend";
    const std::string narrow(password.begin(), password.end());
    struct Row {
        const char*    name;
        std::u16string line;
    };
    // The lines and files are built before the watch is armed, so the test's own strings do not
    // count.
    const Row rows[] = {
        {"value token", u"-authsrv " + password},
        {"after '='", u"-authsrv=" + password},
        {"joined to the name", u"-authsrv" + password},
        {"given twice", u"-authsrv" + password + u" -authsrv=other"},
        {"response file", WriteFile("-log -authsrv " + narrow + " -mute")},
        // A pipe tells no size: the reader's block grows as the text comes.
        {"response file through a pipe", PipeFile("-log -authsrv " + narrow + std::string(6000, ' ') + "-mute")},
        // The first file leaves 200 bytes of the bound: the second is refused after a first read.
        {"response file past the bytes left",
         WriteFile(std::string(CMD_RESPONSE_TOTAL_BYTES - 200, ' ')) + u" " +
             WriteFile("-authsrv " + narrow + std::string(5000, ' '))},
    };
    for (const Row& row : rows) {
        HandleClose(m_parser);
        m_parser = CmdParserCreate(s_defs, ARRAY_COUNT(s_defs));
        // The text as the parser keeps it, and a response file's bytes as read.
        vytest::FreedSecret freed({vytest::FreedSecret::Bytes(password.substr(0, 6)), narrow.substr(0, 6)});
        // The result is ignored, since the last row is meant to be refused.
        Parse(row.line.c_str());
        // Closing while the watch is armed covers the values the parser held to the end. The new
        // parser gives the next row and TearDown something to close.
        HandleClose(m_parser);
        m_parser = CmdParserCreate(s_defs, ARRAY_COUNT(s_defs));
        // Disarmed before the checks, so later frees cannot change the counts.
        freed.Disarm();
        EXPECT_EQ(freed.Count(0), 0u) << row.name;
        EXPECT_EQ(freed.Count(1), 0u) << row.name;
    }
}

// Text the parse refuses is quoted in its error report: a password of two words without quotes, a
// dash inside one joined to its option's name, a value given to a switch. The report's block goes
// back to the allocator without the text (the callback here keeps no copy of its own).
TEST_F(CmdResponseFileTest, RefusedTextIsNotFreedInTheClearByItsReport) {
    if (!vytest::FreedSecret::Available())
        GTEST_SKIP() << "needs the address sanitizer's free hook";
    const std::u16string password = u"Pw7qLx" + std::u16string(90, u'k') + u"Zend";
    struct Row {
        const char*    name;
        std::u16string line;
        u32            code;  // the first report
    };
    // The first row's option takes "first", which leaves the password as a surplus argument. In
    // the second, the text after the inner dash is looked up as an option name. In the third, the
    // switch refuses it as a value.
    const Row rows[] = {
        {"a word past the arguments", u"-authsrv first " + password, CMD_ERROR_TOO_MANY},
        {"a piece that names no option", u"-authsrvab-" + password, CMD_ERROR_INVALID_ARGUMENT},
        {"a switch given a value", u"-log=" + password, CMD_ERROR_INVALID_VALUE},
    };
    // Holds numbers instead of a Recorder, whose string copies would be freed with the password in
    // them.
    struct Seen {
        u32 reports = 0;
        u32 first = 0;
    };
    // A lambda without captures converts to the plain function pointer, so its state travels
    // through param.
    const CmdErrorProc count = [](const char16_t*, u32 code, const char16_t*, const char16_t*, void* param) {
        Seen* seen = (Seen*)param;
        // Keeps the code of the first report, as a refused text may raise a second one.
        if (!seen->reports++)
            seen->first = code;
    };
    for (const Row& row : rows) {
        HandleClose(m_parser);
        m_parser = CmdParserCreate(s_defs, ARRAY_COUNT(s_defs));
        Seen seen;
        vytest::FreedSecret freed({vytest::FreedSecret::Bytes(password.substr(0, 6))});
        CmdParse(m_parser, nullptr, count, row.line.c_str(), &seen);
        HandleClose(m_parser);
        m_parser = CmdParserCreate(s_defs, ARRAY_COUNT(s_defs));
        freed.Disarm();
        EXPECT_EQ(seen.first, row.code) << row.name;
        EXPECT_EQ(freed.Count(0), 0u) << row.name;
    }
}

// ---- The caller's mistakes -----------------------------------------------------------------------
TEST(CmdParseDeath, CallerMistakesAssert) {
    // Positional entries must have no name, so a required one with a name is refused when the
    // parser is created.
    const CmdDef named[] = {{CMD_KIND_REQUIRED | CMD_TYPE_STRING, u"x", 1}};
    EXPECT_EXIT(CmdParserCreate(named, 1), testing::ExitedWithCode(1), "flagged \\|\\| !def\\[loop\\].name");
    // Creation accepts the second entry's type. The assert comes when a value for "y" is parsed.
    const CmdDef defs[] = {{CMD_TYPE_SWITCH, u"x", 1}, {0x900, u"y", 2}};
    HCmdParser parser = CmdParserCreate(defs, ARRAY_COUNT(defs));
    // Each death check runs in a child process, so the parser here stays usable and is closed at
    // the end.
    EXPECT_EXIT(CmdGetValue(parser, 7), testing::ExitedWithCode(1), "arg");
    EXPECT_EXIT(CmdParse(parser, nullptr, nullptr, u"-y=1", nullptr), testing::ExitedWithCode(1),
                "No valid case for switch variable 'argType'");
    EXPECT_EXIT(CmdParse(nullptr, nullptr, nullptr, u"", nullptr), testing::ExitedWithCode(1), "ptr");
    HandleClose(parser);
}

}  // namespace
