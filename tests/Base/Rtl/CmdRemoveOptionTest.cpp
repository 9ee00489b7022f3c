// Leaving one option out of a command line: every form the parser reads as that option goes with
// its value, and the kept tokens parse as the line did otherwise.
#include "Base/Rtl/CmdParse.h"

#include "Base/Rtl/Handle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum RemoveOptionId : u32 {
    REMOVE_ID_PASSWORD = 1, REMOVE_ID_LOG, REMOVE_ID_EMAIL, REMOVE_ID_FPS, REMOVE_ID_PERF, REMOVE_ID_PORTAL,
    REMOVE_ID_IMAGE, REMOVE_ID_NOSOUND,
};

const CmdDef s_removeDefs[] = {
    {CMD_TYPE_STRING, u"password", REMOVE_ID_PASSWORD}, {CMD_TYPE_SWITCH, u"log", REMOVE_ID_LOG},
    {CMD_TYPE_STRING, u"email", REMOVE_ID_EMAIL},       {CMD_TYPE_UNSIGNED, u"fps", REMOVE_ID_FPS},
    {CMD_TYPE_SWITCH, u"perf", REMOVE_ID_PERF},         {CMD_TYPE_STRING, u"portal", REMOVE_ID_PORTAL},
    {CMD_TYPE_SWITCH, u"image", REMOVE_ID_IMAGE},       {CMD_TYPE_SWITCH, u"nosound", REMOVE_ID_NOSOUND},
};

std::string RemoveNarrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());  // the rows are ASCII
}

std::vector<std::u16string> Remove(const std::u16string& line) {
    std::vector<std::u16string> kept;
    CmdRemoveOption(s_removeDefs, ARRAY_COUNT(s_removeDefs), REMOVE_ID_PASSWORD, line.c_str(),
                    [](const char16_t* token, void* param) { ((std::vector<std::u16string>*)param)->push_back(token); },
                    &kept);
    return kept;
}

// The tokens as a started program's command line shows them (OsCmdGetCommandLine's quoting).
std::u16string Join(const std::vector<std::u16string>& tokens) {
    std::u16string line;
    for (const std::u16string& token : tokens) {
        if (!line.empty())
            line += u' ';
        bool quote = token.empty() || token.find_first_of(u" \t\r\n\x1A") != std::u16string::npos;
        line += quote ? u"\"" + token + u"\"" : token;
    }
    return line;
}

struct Parsed {
    std::vector<u32>            values;  // of every non-string option
    std::vector<std::u16string> strings;
    std::vector<bool>           given;
};

Parsed ParseAll(const std::u16string& line) {
    HCmdParser parser = CmdParserCreate(s_removeDefs, ARRAY_COUNT(s_removeDefs));
    // Every positional argument is taken, as the removal does, so that both parses read the
    // whole line.
    CmdParse(parser, [](const char16_t*, void*) -> u32 { return 1; }, nullptr, line.c_str(), nullptr);
    Parsed out;
    for (const CmdDef& def : s_removeDefs) {
        out.given.push_back(CmdIsGiven(parser, def.id));
        if ((def.flags & CMD_TYPE_MASK) == CMD_TYPE_STRING) {
            out.strings.push_back(CmdGetString(parser, def.id));
            out.values.push_back(0);
        } else {
            out.strings.push_back(u"");
            out.values.push_back(CmdGetValue(parser, def.id));
        }
    }
    HandleClose(parser);
    return out;
}

struct Row {
    const char16_t*             line;
    std::vector<std::u16string> kept;
    bool                        givesPassword;  // the parser reads a password from the line
};

TEST(CmdRemoveOption, EveryFormOfTheOptionGoesAndTheRestParsesAsBefore) {
    const Row rows[] = {
        {u"-log -password secret -fps 60", {u"-log", u"-fps", u"60"}, true},
        {u"-password=secret -log", {u"-log"}, true},
        {u"-password:secret", {}, true},
        {u"-passwordsecret -log", {u"-log"}, true},
        {u"/PASSWORD secret", {}, true},
        {u"-PassWord=secret -nosound", {u"-nosound"}, true},
        {u"-logpassword secret -image", {u"-log/", u"-image"}, true},          // after switches in its token
        {u"-log-password=secret", {u"-log-/"}, true},                          // "log-" (off) stays off
        {u"-passwordsecret-nosound", {u"-/-nosound"}, true},                   // switches after the value
        {u"-logpassword-nosound secret", {u"-log/-nosound"}, true},            // value in the next token
        {u"-perfassword secret", {u"-perf/"}, true},                           // name sharing "p" with "perf"
        {u"-password \"\" -log", {u"-log"}, true},                             // a wiped value
        {u"-log -password", {u"-log"}, false},                                 // no value at all
        {u"-password a -portal host -password=secret", {u"-portal", u"host"}, true},
        {u"-log \"-password=two secret words\" -email \"a b\"", {u"-log", u"-email", u"a b"}, true},
        {u"stray -password secret -log", {u"stray", u"-log"}, true},           // after a token that ends a parse
        {u"-email -password secret", {u"-email", u"-password", u"secret"}, false},  // "-password" is the address
        {u"-email-password secret -log", {u"-log"}, true},                     // "email" lost its turn: no address
        {u"-email-log-password secret -image", {u"-/-log-/", u"-image"}, true},
        {u"-fps=60 -portal=p secret", {u"-fps=60", u"-portal=p", u"secret"}, false},
        {u"-passwor secret", {u"-passwor", u"secret"}, false},                 // no such option
    };
    for (const Row& row : rows) {
        const std::u16string line = row.line;
        SCOPED_TRACE(RemoveNarrow(line));
        const std::vector<std::u16string> kept = Remove(line);
        EXPECT_EQ(kept, row.kept);

        // The oracle: the parser itself, on the line and on the kept tokens.
        const Parsed before = ParseAll(line);
        const Parsed after = ParseAll(Join(kept));
        EXPECT_EQ(before.given[0], row.givesPassword);
        EXPECT_FALSE(after.given[0]);
        for (size_t i = 1; i < before.given.size(); ++i) {
            SCOPED_TRACE(RemoveNarrow(s_removeDefs[i].name));
            EXPECT_EQ(after.given[i], before.given[i]);
            EXPECT_EQ(after.values[i], before.values[i]);
            EXPECT_EQ(after.strings[i], before.strings[i]);
        }
        if (row.givesPassword) {
            EXPECT_EQ(Join(kept).find(u"secret"), std::u16string::npos);
        }
    }
}

TEST(CmdRemoveOption, AnArgumentOfTheOptionRepeatedIsCutOnceForEachAppearance) {
    // The longest single argument Linux passes a program: 14,563 appearances that each lose
    // their turn to the next.
    std::u16string token;
    while (token.size() + 9 < 131072)
        token += u"-password";
    EXPECT_EQ(Remove(token + u" secret -log"), (std::vector<std::u16string>{u"-log"}));
    // Each appearance leaves the '/' that keeps its neighbours apart.
    std::u16string kept = u"-log";
    for (size_t i = 0; i < token.size() / 9; ++i)
        kept += u"-/";
    EXPECT_EQ(Remove(u"-log" + token + u"-image secret"), (std::vector<std::u16string>{kept + u"-image"}));
}

TEST(CmdRemoveOption, ResponseFilesStayUnlessTheOptionTakesItsValueFromTheLine) {
    std::vector<std::string> files;
    auto write = [&files](const std::string& text) {
        char path[] = "/tmp/vy-cmdremove-XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, text.data(), text.size()), (ssize_t)text.size());
        close(fd);
        files.push_back(path);
        return u"@" + std::u16string(path, path + std::string(path).size());
    };
    const std::u16string inside = write("-email a@b -password inner -log");
    const std::u16string waiting = write("-email a@b -password");

    EXPECT_EQ(Remove(inside + u" -image"), (std::vector<std::u16string>{inside, u"-image"}));
    EXPECT_EQ(Remove(waiting + u" secret -image"), (std::vector<std::u16string>{u"-image"}));
    // An unreadable file is passed on as it stands, and the line goes on after it.
    EXPECT_EQ(Remove(u"@/nonexistent/vy-args -password=secret -log"),
              (std::vector<std::u16string>{u"@/nonexistent/vy-args", u"-log"}));
    for (const std::string& path : files)
        unlink(path.c_str());
}

}  // namespace
