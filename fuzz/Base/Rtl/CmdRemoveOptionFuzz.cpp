// Command lines built from pieces of option names, separators and values: the tokens that
// CmdRemoveOption keeps, joined as a started program's command line shows them, parse to the
// same values as the whole line for every option but the removed one, which they never give.
// Response files are left out ('@' is not among the pieces).
#include "Base/Rtl/CmdParse.h"

#include "Base/Rtl/Handle.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum : u32 { ID_PASSWORD = 1 };

const CmdDef s_defs[] = {
    {CMD_TYPE_STRING, u"password", ID_PASSWORD}, {CMD_TYPE_SWITCH, u"log", 2},
    {CMD_TYPE_SWITCH, u"perf", 3},               {CMD_TYPE_STRING, u"portal", 4},
    {CMD_TYPE_STRING, u"portaldll", 5},          {CMD_TYPE_UNSIGNED, u"port", 6},
    {CMD_TYPE_SWITCH | CMD_FLAG_DEFAULT_ON, u"sound", 7}, {CMD_TYPE_STRING, u"email", 8},
    {CMD_TYPE_SWITCH, u"pass", 9},
};

const char16_t* const PIECES[] = {
    u"-", u"/", u"password", u"PASSWORD", u"pass", u"word", u"log", u"perf", u"portal", u"dll", u"port",
    u"sound", u"email", u"=", u":", u"+", u" ", u"\t", u"\"", u"secret", u"42", u"x", u"ass", u"\n", u"",
};

struct Parsed {
    std::vector<bool>           given;
    std::vector<u32>            values;
    std::vector<std::u16string> strings;
};

Parsed ParseAll(const std::u16string& line) {
    HCmdParser parser = CmdParserCreate(s_defs, sizeof(s_defs) / sizeof(s_defs[0]));
    CmdParse(parser, [](const char16_t*, void*) -> u32 { return 1; }, nullptr, line.c_str(), nullptr);
    Parsed out;
    for (const CmdDef& def : s_defs) {
        out.given.push_back(CmdIsGiven(parser, def.id));
        const bool isString = (def.flags & CMD_TYPE_MASK) == CMD_TYPE_STRING;
        out.values.push_back(isString ? 0 : CmdGetValue(parser, def.id));
        out.strings.push_back(isString ? CmdGetString(parser, def.id) : u"");
    }
    HandleClose(parser);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512)
        return 0;
    std::u16string line;
    for (size_t i = 0; i < size; ++i)
        line += PIECES[data[i] % (sizeof(PIECES) / sizeof(PIECES[0]))];

    std::vector<std::u16string> kept;
    CmdRemoveOption(s_defs, sizeof(s_defs) / sizeof(s_defs[0]), ID_PASSWORD, line.c_str(),
                    [](const char16_t* token, void* param) { ((std::vector<std::u16string>*)param)->push_back(token); },
                    &kept);
    std::u16string joined;
    for (const std::u16string& token : kept) {
        if (!joined.empty())
            joined += u' ';
        const bool quote = token.empty() || token.find_first_of(u" \t\r\n\x1A") != std::u16string::npos;
        joined += quote ? u"\"" + token + u"\"" : token;
    }
    const Parsed before = ParseAll(line);
    const Parsed after = ParseAll(joined);
    if (after.given[0])
        std::abort();  // the option survived
    for (size_t i = 1; i < before.given.size(); ++i) {
        if (after.given[i] != before.given[i] || after.values[i] != before.values[i] || after.strings[i] != before.strings[i])
            std::abort();  // another option changed
    }
    return 0;
}
