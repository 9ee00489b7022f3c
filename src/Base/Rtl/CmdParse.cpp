#include "Base/Rtl/CmdParse.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsFileRead.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"

#include <cstring>

namespace {

constexpr u32      CMD_KEY = HandleKey("cmd");
constexpr char16_t EMPTY_STRING[1] = {0};

// Tokens of the line, and the pieces of an option token.
constexpr const char16_t* TOKEN_SEPARATORS = u" \"\t\r\n\x1A";
constexpr const char16_t* OPTION_SEPARATORS = u" \"\t\r\n\x1A-/=:+";

union CmdValue {
    u32             u;
    i32             i;
    f32             f;
    const char16_t* s;  // a string option: m_string, or EMPTY_STRING before a value
};

struct CmdArg {
    u32             flags;
    const char16_t* name;
    u32             id;
    CmdValue        value;
    char16_t*       string;   // the parser's copy of a string value (heap)
    u32             nameLen;
    bool            given;
};

u32 ArgType(const CmdArg* arg) { return arg->flags & CMD_TYPE_MASK; }
bool IsSwitch(const CmdArg* arg) { return ArgType(arg) == CMD_TYPE_SWITCH; }

// Values such as passwords should not linger in freed memory: every copy of a value or of a
// token that may hold one is wiped before it goes back to the heap.
void FreeWiped(char16_t* string) {
    if (!string)
        return;
    OsSecureZero(string, StrBytes(string));
    MemFree(string);
}

class CCmdParser : public CRefObject {
public:
    ~CCmdParser() override {
        for (CmdArg& arg : m_args)
            FreeWiped(arg.string);
    }

    CmdArg* Find(u32 id) {
        if (id < m_index.Count())
            return m_index[id];
        for (CmdArg& arg : m_args) {
            if (arg.id == id)
                return &arg;
        }
        return nullptr;
    }

    TArrayExact<CmdArg>  m_args;
    TArrayExact<CmdArg*> m_index;       // id -> argument for the small ids
    TArrayExact<u32>     m_positional;  // argument indices: required ones first, then the optional
    u32                  m_required = 0;
};

CCmdParser* GetParser(HCmdParser parser) {
    CCmdParser* ptr = HandleGetObjectAs<CCmdParser>(parser, CMD_KEY);
    ASSERT(ptr);
    return ptr;
}

bool IsOptionSeparator(char16_t ch) {
    for (const char16_t* s = OPTION_SEPARATORS; *s; ++s) {
        if (*s == ch)
            return true;
    }
    return false;
}

char16_t FoldAscii(char16_t ch) {
    return (ch >= u'A' && ch <= u'Z') ? (char16_t)(ch + 32) : ch;
}

bool CharsEqual(char16_t a, char16_t b, bool caseSensitive) {
    return caseSensitive ? a == b : FoldAscii(a) == FoldAscii(b);
}

struct ParseState {
    CCmdParser*     parser;
    CmdExtraArgProc extraArgProc;
    CmdErrorProc    errorProc;
    void*           param;
    CmdArg*         waiting;         // an option whose value is the next token
    u32             positionalUsed;
    u32             depth;           // response files being read
    u32             filesRead;       // response files opened so far, across all nesting
    u32             bytesRead;       // and their bytes
    // CmdRemoveOption: the option left out, the cut ranges [start, end) of the current token of
    // the line itself (never of a response file's), and where the kept tokens go.
    const CmdArg*   removed = nullptr;
    TArray<u32>*    cuts = nullptr;
    CmdTokenProc    keepProc = nullptr;
    void*           keepParam = nullptr;
};

void AddCut(ParseState* state, const CmdArg* arg, u32 start, u32 end) {
    if (state->removed && arg == state->removed && !state->depth) {
        state->cuts->Add(start, __FILE__, __LINE__);
        state->cuts->Add(end, __FILE__, __LINE__);
    }
}

// Formats the message into a buffer of the texts' lengths plus 256 characters.
void ReportError(ParseState* state, u32 code, const char16_t* name, const char16_t* value) {
    if (!state->errorProc)
        return;
    const char16_t* nameText = name ? name : EMPTY_STRING;
    const char16_t* valueText = value ? value : EMPTY_STRING;
    u32 chars = StrLen(nameText) + StrLen(valueText) + 256;
    char16_t* message = (char16_t*)MemAlloc(chars * sizeof(char16_t), 0, __FILE__, __LINE__);
    switch (code) {
        case CMD_ERROR_INVALID_ARGUMENT: StrPrintf(message, chars, u"Invalid argument: %s", nameText); break;
        case CMD_ERROR_INVALID_FILE:     StrPrintf(message, chars, u"Invalid file: %s", nameText); break;
        case CMD_ERROR_INVALID_VALUE:    StrPrintf(message, chars, u"Argument %s invalid value: %s", nameText, valueText); break;
        case CMD_ERROR_TOO_FEW:          StrPrintf(message, chars, u"Too few arguments"); break;
        case CMD_ERROR_TOO_MANY:         StrPrintf(message, chars, u"Too many arguments: %s", nameText); break;
        default:                         ASSERT_MSG(false, "No valid case for switch variable 'code'");
    }
    state->errorProc(message, code, name, value, state->param);
    // The report quotes the refused text, which may be a piece of a password.
    OsSecureZero(message, chars * sizeof(char16_t));
    MemFree(message);
}

// A switch named without a value: on, or off for a switch that is on by default.
void SetSwitchAlone(CmdArg* arg) {
    arg->value.u = (arg->flags & CMD_FLAG_DEFAULT_ON) ? 0 : 1;
    arg->given = true;
}

// Sets the argument from text (terminated). Invalid text is reported and never fails the parse.
void SetValue(ParseState* state, CmdArg* arg, const char16_t* text) {
    const char16_t* name = arg->name ? arg->name : EMPTY_STRING;
    u32 argType = ArgType(arg);
    switch (argType) {
        case CMD_TYPE_SWITCH:
            if (text[0] == u'+' && !text[1]) {
                arg->value.u = 1;
                arg->given = true;
            } else if (text[0] == u'-' && !text[1]) {
                arg->value.u = 0;
                arg->given = true;
            } else if (!text[0]) {
                SetSwitchAlone(arg);
            } else {
                ReportError(state, CMD_ERROR_INVALID_VALUE, name, text);
            }
            return;
        case CMD_TYPE_FLOAT:
        case CMD_TYPE_INT:
        case CMD_TYPE_UNSIGNED: {
            char16_t* end = nullptr;
            if (argType == CMD_TYPE_FLOAT)
                arg->value.f = StrToFloat(text, &end);
            else if (argType == CMD_TYPE_INT)
                arg->value.i = StrToInt(text, &end, 0);
            else
                arg->value.u = StrToUnsigned(text, &end, 0);
            arg->given = true;
            if (*end)
                ReportError(state, CMD_ERROR_INVALID_VALUE, name, text);
            return;
        }
        case CMD_TYPE_STRING:
            FreeWiped(arg->string);
            arg->string = StrDup(text);
            arg->value.s = arg->string;
            arg->given = true;
            return;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'argType'");
    }
}

void SetValue(ParseState* state, CmdArg* arg, const char16_t* text, u32 chars) {
    TArray<char16_t> copy;
    copy.Resize(chars + 1, chars + 1, __FILE__, __LINE__);
    std::memcpy(copy.Ptr(), text, chars * sizeof(char16_t));
    copy[chars] = 0;
    SetValue(state, arg, copy.Ptr());
    OsSecureZero(copy.Ptr(), copy.Bytes());
}

// The named option whose name text begins with (see the header for the rule on a name that
// leaves out what it shares with the previous switch of the same piece). Longest name wins.
CmdArg* MatchName(CCmdParser* parser, const char16_t* text, u32 textLen, const CmdArg* prev, u32* consumed) {
    for (i32 shared = prev ? (i32)prev->nameLen : 0; shared >= 0; --shared) {
        u32 n = (u32)shared;
        CmdArg* best = nullptr;
        u32 bestLen = 0;
        for (CmdArg& arg : parser->m_args) {
            if ((arg.flags & CMD_KIND_MASK) != CMD_KIND_FLAGGED || arg.nameLen <= n)
                continue;
            u32 rest = arg.nameLen - n;
            if (rest > textLen || rest <= bestLen)
                continue;
            bool caseSensitive = (arg.flags & CMD_FLAG_CASE_SENSITIVE) != 0;
            bool match = true;
            for (u32 i = 0; i < n && match; ++i)
                match = CharsEqual(arg.name[i], prev->name[i], caseSensitive);
            for (u32 i = 0; i < rest && match; ++i)
                match = CharsEqual(arg.name[n + i], text[i], caseSensitive);
            if (!match)
                continue;
            best = &arg;
            bestLen = rest;
            if (rest == textLen)
                break;  // nothing can match more of the text
        }
        if (best) {
            *consumed = bestLen;
            return best;
        }
    }
    return nullptr;
}

bool ParseText(ParseState* state, const char16_t* text);
void RemoveFromToken(ParseState* state, const char16_t* t);

// Step 4: the next positional definition, else the extra-argument callback.
bool TakePositional(ParseState* state, const char16_t* token) {
    CCmdParser* parser = state->parser;
    if (state->positionalUsed < parser->m_positional.Count()) {
        CmdArg* arg = &parser->m_args[parser->m_positional[state->positionalUsed++]];
        SetValue(state, arg, token);
        return true;
    }
    if (state->extraArgProc && state->extraArgProc(token, state->param))
        return true;
    ReportError(state, CMD_ERROR_TOO_MANY, token, nullptr);
    return false;
}

// Step 2: a token of options ("-..." or "/..."). False when the parse must end.
bool ParseOptions(ParseState* state, const char16_t* token) {
    u32 len = StrLen(token);
    u32 pos = 0;
    // The pieces of this token whose options were left waiting for the next token's value.
    TArray<u32> waits;
    for (;;) {
        while (pos < len && IsOptionSeparator(token[pos]))
            ++pos;
        if (pos >= len)
            return true;
        u32 end = pos;
        while (end < len && !IsOptionSeparator(token[end]))
            ++end;

        // Match names through the piece [pos, end): switches may follow each other directly.
        CmdArg* arg = nullptr;
        u32 at = pos;
        u32 nameStart = pos;
        for (;;) {
            u32 used = 0;
            CmdArg* next = MatchName(state->parser, token + at, end - at, arg, &used);
            if (!next) {
                ReportError(state, CMD_ERROR_INVALID_ARGUMENT, token + at, nullptr);
                return TakePositional(state, token);
            }
            arg = next;
            nameStart = at;
            at += used;
            if (!IsSwitch(arg) || at == end)
                break;
            SetSwitchAlone(arg);
        }

        char16_t after = end < len ? token[end] : 0;
        if (after == u'=' || after == u':') {
            AddCut(state, arg, nameStart, len);
            SetValue(state, arg, token + end + 1);
            return true;
        }
        if (!IsSwitch(arg)) {
            AddCut(state, arg, nameStart, end);
            if (at < end) {
                SetValue(state, arg, token + at, end - at);
            } else {
                // Options of this token left waiting before lose their turn to the removed one,
                // so they never had a value: they go too, or one would take the next kept token.
                // Each is cut once, and the removed one, cut above, is no waiting option to cut
                // again: an option that appears again and again in one token would otherwise
                // cut every appearance before it anew, cuts that grow with the square of them.
                if (arg == state->removed && state->removed && !state->depth) {
                    for (u32 i = 0; i < waits.Count(); i += 2)
                        AddCut(state, arg, waits[i], waits[i + 1]);
                    waits.Clear();
                } else {
                    waits.Add(nameStart, __FILE__, __LINE__);
                    waits.Add(end, __FILE__, __LINE__);
                }
                state->waiting = arg;
            }
        } else if (after == u'+' || after == u'-') {
            arg->value.u = after == u'+' ? 1 : 0;
            arg->given = true;
            ++end;
        } else {
            SetSwitchAlone(arg);
        }
        pos = end;
    }
}

// Step 3: "@path". The text is UTF-16 after a byte-order mark of either order, else UTF-8.
bool ParseResponseFile(ParseState* state, const char16_t* path) {
    // Files that name each other several times would multiply the reads level by level: the
    // whole tree is bounded, not only its depth.
    TArray<u8> bytes;
    const u32 bytesLeft = CMD_RESPONSE_TOTAL_BYTES - state->bytesRead;
    if (state->depth >= CMD_RESPONSE_FILE_DEPTH || state->filesRead >= CMD_RESPONSE_FILE_COUNT ||
        !OsFileReadAll(path, bytesLeft < CMD_RESPONSE_FILE_BYTES ? bytesLeft : CMD_RESPONSE_FILE_BYTES, &bytes)) {
        ReportError(state, CMD_ERROR_INVALID_FILE, path, nullptr);
        return false;
    }
    ++state->filesRead;
    state->bytesRead += bytes.Count();
    const u8* data = bytes.Ptr();
    u32 count = bytes.Count();
    TArray<char16_t> text;
    if (count >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        bool bigEndian = data[0] == 0xFE;
        u32 units = (count - 2) / 2;  // an odd last byte is no character
        text.Resize(units + 1, units + 1, __FILE__, __LINE__);
        for (u32 i = 0; i < units; ++i) {
            const u8* unit = data + 2 + 2 * i;
            text[i] = bigEndian ? (char16_t)((unit[0] << 8) | unit[1]) : (char16_t)(unit[0] | (unit[1] << 8));
        }
        text[units] = 0;
    } else {
        u32 skip = (count >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) ? 3 : 0;
        text.Resize(count - skip + 1, count - skip + 1, __FILE__, __LINE__);
        StrUtf8DecodeWhole(text.Ptr(), (const char*)data + skip, count - skip, count - skip + 1);
    }
    // A response file is where a password belongs: its text does not linger in freed memory.
    OsSecureZero(bytes.Ptr(), bytes.Bytes());
    bytes.Free();
    ++state->depth;
    bool ok = ParseText(state, text.Ptr());
    --state->depth;
    OsSecureZero(text.Ptr(), text.Bytes());
    return ok;
}

bool ParseText(ParseState* state, const char16_t* text) {
    // Room for the longest token from the start, so that a token never moves to a larger block
    // and leaves a copy of its first part behind; the block is wiped when the parse ends.
    TArray<char16_t> token;
    token.Resize(StrLen(text) + 1, 0, __FILE__, __LINE__);
    struct Wipe {
        TArray<char16_t>& token;
        ~Wipe() { OsSecureZero(token.Ptr(), token.Alloc() * sizeof(char16_t)); }
    } wipe{token};
    const char16_t* cursor = text;
    for (;;) {
        token.Clear();
        if (!StrTokenArray(&cursor, &token, TOKEN_SEPARATORS))
            return true;
        const char16_t* t = token.Ptr();
        if (state->removed && !state->depth) {
            RemoveFromToken(state, t);
            continue;
        }
        if (CmdArg* waiting = state->waiting) {
            state->waiting = nullptr;
            SetValue(state, waiting, t);
        } else if (t[0] == u'-' || t[0] == u'/') {
            if (!ParseOptions(state, t))
                return false;
        } else if (t[0] == u'@') {
            if (!ParseResponseFile(state, t + 1))
                return false;
        } else if (!TakePositional(state, t)) {
            return false;
        }
    }
}

// A token of the line itself while CmdRemoveOption runs: parsed as CmdParse parses it (a
// failure that would end CmdParse is passed over, so that the option is left out also after
// it), then handed on without the cut ranges, or not at all.
void RemoveFromToken(ParseState* state, const char16_t* t) {
    const CmdArg* removed = state->removed;
    if (CmdArg* waiting = state->waiting) {
        state->waiting = nullptr;
        SetValue(state, waiting, t);
        if (waiting != removed)
            state->keepProc(t, state->keepParam);
        return;
    }
    if (t[0] == u'@') {
        // The file's own text stays where it is. When the option named there waits for its value
        // here, the file goes too, and the value with the next token.
        ParseResponseFile(state, t + 1);
        if (state->waiting != removed)
            state->keepProc(t, state->keepParam);
        return;
    }
    if (t[0] != u'-' && t[0] != u'/') {
        TakePositional(state, t);
        state->keepProc(t, state->keepParam);
        return;
    }
    TArray<u32>& cuts = *state->cuts;
    cuts.Clear();
    ParseOptions(state, t);
    if (!cuts.Count()) {
        state->keepProc(t, state->keepParam);
        return;
    }
    // In the token's order (an option that lost its turn is cut after the one that took it).
    for (u32 i = 2; i < cuts.Count(); i += 2) {
        for (u32 j = i; j >= 2 && cuts[j - 2] > cuts[j]; j -= 2) {
            u32 start = cuts[j], end = cuts[j + 1];
            cuts[j] = cuts[j - 2];
            cuts[j + 1] = cuts[j - 1];
            cuts[j - 2] = start;
            cuts[j - 1] = end;
        }
    }
    // A '/' takes the place of each cut, so that the pieces on either side stay apart.
    TArray<char16_t> kept;
    u32 from = 0;
    for (u32 i = 0; i < cuts.Count(); i += 2) {
        for (u32 at = from; at < cuts[i]; ++at)
            kept.Add(t[at], __FILE__, __LINE__);
        kept.Add(u'/', __FILE__, __LINE__);
        from = cuts[i + 1];
    }
    for (u32 len = StrLen(t); from < len; ++from)
        kept.Add(t[from], __FILE__, __LINE__);
    kept.Add(0, __FILE__, __LINE__);
    bool anyName = false;
    for (const char16_t* c = kept.Ptr(); *c && !anyName; ++c)
        anyName = !IsOptionSeparator(*c);
    if (anyName)
        state->keepProc(kept.Ptr(), state->keepParam);
    OsSecureZero(kept.Ptr(), kept.Bytes());
}

// The process's command line after the program's token and the blanks behind it.
const char16_t* SkipProgram(const char16_t* line) {
    TArray<char16_t> program;
    StrTokenArray(&line, &program, TOKEN_SEPARATORS);
    while (*line == u' ')
        ++line;
    return line;
}

}  // namespace

HCmdParser CmdParserCreate(const CmdDef* def, u32 count) {
    ASSERT(def || !count);
    CCmdParser* parser = new CCmdParser;
    parser->m_args.SetCount(count, __FILE__, __LINE__);
    u32 maxId = 0;
    u32 optional = 0;
    for (u32 loop = 0; loop < count; ++loop) {
        bool flagged = (def[loop].flags & CMD_KIND_MASK) == CMD_KIND_FLAGGED;
        ASSERT(flagged || !def[loop].name);
        CmdArg& arg = parser->m_args[loop];
        arg.flags = def[loop].flags;
        arg.name = def[loop].name;
        arg.id = def[loop].id;
        arg.string = nullptr;
        arg.nameLen = arg.name ? StrLen(arg.name) : 0;
        arg.given = false;
        if (ArgType(&arg) == CMD_TYPE_STRING)
            arg.value.s = EMPTY_STRING;
        else
            arg.value.u = (IsSwitch(&arg) && (arg.flags & CMD_FLAG_DEFAULT_ON)) ? 1 : 0;
        if (arg.id > maxId)
            maxId = arg.id;
        u32 kind = arg.flags & CMD_KIND_MASK;
        if (kind == CMD_KIND_REQUIRED)
            ++parser->m_required;
        else if (kind != CMD_KIND_FLAGGED)
            ++optional;
    }

    parser->m_positional.SetCount(parser->m_required + optional, __FILE__, __LINE__);
    u32 required = 0;
    u32 later = parser->m_required;
    for (u32 loop = 0; loop < count; ++loop) {
        u32 kind = def[loop].flags & CMD_KIND_MASK;
        if (kind == CMD_KIND_REQUIRED)
            parser->m_positional[required++] = loop;
        else if (kind != CMD_KIND_FLAGGED)
            parser->m_positional[later++] = loop;
    }

    // Ids are usually small and dense; a sparse table keeps its index short and searches the rest.
    u32 indexCount = count ? (u32)((u64)maxId + 1 < 2ull * count ? maxId + 1 : 2 * count) : 0;
    parser->m_index.SetCount(indexCount, __FILE__, __LINE__);
    for (u32 i = 0; i < indexCount; ++i)
        parser->m_index[i] = nullptr;
    for (u32 loop = count; loop-- > 0;) {  // the first definition of an id wins
        CmdArg& arg = parser->m_args[loop];
        if (arg.id < indexCount)
            parser->m_index[arg.id] = &arg;
    }
    return (HCmdParser)HandleCreate(parser, "HCmdParser", CMD_KEY, nullptr, nullptr);
}

u32 CmdParse(HCmdParser parser, CmdExtraArgProc extraArgProc, CmdErrorProc errorProc,
             const char16_t* commandLine, void* param) {
    ParseState state = {GetParser(parser), extraArgProc, errorProc, param, nullptr, 0, 0, 0, 0};
    state.removed = nullptr;
    const char16_t* text = commandLine ? commandLine : SkipProgram(OsCmdGetCommandLine());
    if (!ParseText(&state, text))
        return 0;
    if (state.positionalUsed < state.parser->m_required) {
        ReportError(&state, CMD_ERROR_TOO_FEW, nullptr, nullptr);
        return 0;
    }
    return 1;
}

u32 CmdGetValue(HCmdParser parser, u32 id) {
    CmdArg* arg = GetParser(parser)->Find(id);
    ASSERT(arg);
    ASSERT(ArgType(arg) != CMD_TYPE_STRING);
    return arg->value.u;
}

const char16_t* CmdGetString(HCmdParser parser, u32 id) {
    CmdArg* arg = GetParser(parser)->Find(id);
    ASSERT(arg);
    ASSERT(ArgType(arg) == CMD_TYPE_STRING);
    return arg->value.s;
}

f32 CmdGetFloat(HCmdParser parser, u32 id) {
    CmdArg* arg = GetParser(parser)->Find(id);
    ASSERT(arg);
    ASSERT(ArgType(arg) == CMD_TYPE_FLOAT);
    return arg->value.f;
}

bool CmdIsGiven(HCmdParser parser, u32 id) {
    CmdArg* arg = GetParser(parser)->Find(id);
    ASSERT(arg);
    return arg->given;
}

void CmdRemoveOption(const CmdDef* def, u32 count, u32 id, const char16_t* commandLine, CmdTokenProc keepProc,
                     void* param) {
    ASSERT(keepProc);
    HCmdParser handle = CmdParserCreate(def, count);
    CCmdParser* parser = GetParser(handle);
    CmdArg* removed = parser->Find(id);
    ASSERT(removed);
    ASSERT(!IsSwitch(removed));
    TArray<u32> cuts;
    ParseState state = {parser, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0};
    state.removed = removed;
    state.cuts = &cuts;
    state.keepProc = keepProc;
    state.keepParam = param;
    // Every positional argument is taken, so that none ends the parse of a response file early.
    state.extraArgProc = [](const char16_t*, void*) -> u32 { return 1; };
    ParseText(&state, commandLine ? commandLine : SkipProgram(OsCmdGetCommandLine()));
    HandleClose(handle);
}
