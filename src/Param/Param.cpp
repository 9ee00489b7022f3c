#include "Param/Param.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/CmdParse.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Param/ParamTest.h"

#include <cstring>

namespace {

constexpr u32 PARAM_ERROR_CHARS = 1024;  // the parser's report, cut to a log line

u32      s_flags[PARAM_FLAGS];
char16_t s_strings[PARAM_STRINGS][PARAM_STRING_CHARS];
u32      s_values[PARAM_VALUES];
bool     s_parsed;
char16_t s_parseError[PARAM_ERROR_CHARS];  // empty: no response file ended the parse
// The password as given when it is longer than its option keeps: the command line holds it whole,
// and the cut copy would not find it there. Null otherwise, and once wiped.
char16_t* s_wholePassword;

static_assert(PARAM_STRING_FIRST == PARAM_FLAG_FIRST + PARAM_FLAGS);
static_assert(PARAM_VALUE_FIRST == PARAM_STRING_FIRST + PARAM_STRINGS);

// In the order the options have always been listed; the parser's matching does not depend on it.
const CmdDef s_options[] = {
    {CMD_TYPE_STRING,   u"authsrv",        PARAM_STRING_AUTHSRV},
    {CMD_TYPE_SWITCH,   u"autologin",      PARAM_FLAG_AUTOLOGIN},
    {CMD_TYPE_SWITCH,   u"bmp",            PARAM_FLAG_BMP},
    {CMD_TYPE_STRING,   u"character",      PARAM_STRING_CHARACTER},
    {CMD_TYPE_SWITCH,   u"diag",           PARAM_FLAG_DIAG},
    {CMD_TYPE_SWITCH,   u"dsound",         PARAM_FLAG_DSOUND},
    {CMD_TYPE_STRING,   u"email",          PARAM_STRING_EMAIL},
    {CMD_TYPE_SWITCH,   u"exit",           PARAM_FLAG_EXIT},
    {CMD_TYPE_UNSIGNED, u"fps",            PARAM_VALUE_FPS},
    {CMD_TYPE_SWITCH,   u"fqdn",           PARAM_FLAG_FQDN},
    {CMD_TYPE_SWITCH,   u"lodfull",        PARAM_FLAG_LODFULL},
    {CMD_TYPE_SWITCH,   u"image",          PARAM_FLAG_IMAGE},
    {CMD_TYPE_SWITCH,   u"log",            PARAM_FLAG_LOG},
    {CMD_TYPE_STRING,   u"map",            PARAM_STRING_MAP},
    {CMD_TYPE_SWITCH,   u"mce",            PARAM_FLAG_MCE},
    {CMD_TYPE_STRING,   u"mock",           PARAM_STRING_MOCK},
    {CMD_TYPE_SWITCH,   u"mute",           PARAM_FLAG_MUTE},
    {CMD_TYPE_SWITCH,   u"nofqdn",         PARAM_FLAG_NOFQDN},
    {CMD_TYPE_SWITCH,   u"nopatchui",      PARAM_FLAG_NOPATCHUI},
    {CMD_TYPE_SWITCH,   u"noshaders",      PARAM_FLAG_NOSHADERS},
    {CMD_TYPE_SWITCH,   u"nosound",        PARAM_FLAG_NOSOUND},
    {CMD_TYPE_SWITCH,   u"noui",           PARAM_FLAG_NOUI},
    {CMD_TYPE_SWITCH,   u"oldfov",         PARAM_FLAG_OLDFOV},
    {CMD_TYPE_SWITCH,   u"fmod",           PARAM_FLAG_FMOD},
    {CMD_TYPE_STRING,   u"password",       PARAM_STRING_PASSWORD},
    {CMD_TYPE_SWITCH,   u"perf",           PARAM_FLAG_PERF},
    {CMD_TYPE_UNSIGNED, u"port",           PARAM_VALUE_PORT},
    {CMD_TYPE_STRING,   u"portal",         PARAM_STRING_PORTAL},
    {CMD_TYPE_STRING,   u"portaldll",      PARAM_STRING_PORTALDLL},
    {CMD_TYPE_SWITCH,   u"prefresetlocal", PARAM_FLAG_PREFRESETLOCAL},
    {CMD_TYPE_SWITCH,   u"repair",         PARAM_FLAG_REPAIR},
    {CMD_TYPE_SWITCH,   u"resetmap",       PARAM_FLAG_RESETMAP},
    {CMD_TYPE_SWITCH,   u"sndasio",        PARAM_FLAG_SNDASIO},
    {CMD_TYPE_SWITCH,   u"sndfastbuf",     PARAM_FLAG_SNDFASTBUF},
    {CMD_TYPE_SWITCH,   u"sndwinmm",       PARAM_FLAG_SNDWINMM},
    {CMD_TYPE_UNSIGNED, u"sai",            PARAM_VALUE_SAI},
    {CMD_TYPE_UNSIGNED, u"stress",         PARAM_VALUE_STRESS},
    {CMD_TYPE_SWITCH,   u"uisizenormal",   PARAM_FLAG_UISIZENORMAL},
    {CMD_TYPE_SWITCH,   u"uninstall",      PARAM_FLAG_UNINSTALL},
    {CMD_TYPE_SWITCH,   u"update",         PARAM_FLAG_UPDATE},
    {CMD_TYPE_SWITCH,   u"windowed",       PARAM_FLAG_WINDOWED},
};
static_assert(ARRAY_COUNT(s_options) == PARAM_OPTIONS);

// Only a response file that could not be read is kept: it ended the parse, and the options after
// it were never read. The first report stands.
void OnParseError(const char16_t* message, u32 code, const char16_t*, const char16_t*, void*) {
    if (code == CMD_ERROR_INVALID_FILE && !s_parseError[0])
        StrCopy(s_parseError, message, PARAM_ERROR_CHARS);
}

// arguments: null for the process's own command line.
void Parse(const char16_t* arguments) {
    if (s_parsed)
        return;
    s_parsed = true;
    // A copy of the program started later (a restart, a patch) never sees the password.
    OsPatchSetArgFilter(s_options, ARRAY_COUNT(s_options), PARAM_STRING_PASSWORD);
    HCmdParser parser = CmdParserCreate(s_options, ARRAY_COUNT(s_options));
    ASSERT(parser);
    // Other problems in the command line are passed over: a mistyped option must not stop the game.
    CmdParse(parser, nullptr, OnParseError, arguments, nullptr);
    for (const CmdDef* ptr = s_options; ptr < s_options + ARRAY_COUNT(s_options); ++ptr) {
        switch (ptr->flags & CMD_TYPE_MASK) {
            case CMD_TYPE_SWITCH:
                ASSERT_MSG(ptr->id - PARAM_FLAG_FIRST < ARRAY_COUNT(s_flags), "ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags)");
                s_flags[ptr->id - PARAM_FLAG_FIRST] = CmdGetValue(parser, ptr->id);
                break;
            case CMD_TYPE_STRING: {
                ASSERT_MSG(ptr->id - PARAM_STRING_FIRST < ARRAY_COUNT(s_strings), "ptr->id - PARAM_STRING_FIRST < arrsize(s_strings)");
                const char16_t* value = CmdGetString(parser, ptr->id);
                if (ptr->id == PARAM_STRING_PASSWORD && value && StrLen(value) >= PARAM_STRING_CHARS)
                    s_wholePassword = StrDup(value);
                StrCopy(s_strings[ptr->id - PARAM_STRING_FIRST], value, PARAM_STRING_CHARS);
                break;
            }
            case CMD_TYPE_UNSIGNED:
                ASSERT_MSG(ptr->id - PARAM_VALUE_FIRST < ARRAY_COUNT(s_values), "ptr->id - PARAM_VALUE_FIRST < arrsize(s_values)");
                s_values[ptr->id - PARAM_VALUE_FIRST] = CmdGetValue(parser, ptr->id);
                break;
            default:
                ASSERT_MSG(false, "No valid case for switch variable 'ptr->flags & CMD_TYPE_MASK'");
        }
    }
    HandleClose(parser);
    // Other local users can read the process's arguments: the password leaves them as soon as it
    // is read, however long the start takes (a download) before the login record takes it from
    // the option (ParamWipeString).
    const char16_t* password = s_strings[PARAM_STRING_PASSWORD - PARAM_STRING_FIRST];
    if (!arguments && password[0])
        OsCmdWipeArgument(s_wholePassword ? s_wholePassword : password);
}

void CheckFlag(u32 flag) {
    ASSERT_MSG(flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0])),
               "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
}

void FreeWholePassword() {
    if (!s_wholePassword)
        return;
    OsSecureZero(s_wholePassword, StrBytes(s_wholePassword));
    MemFree(s_wholePassword);
    s_wholePassword = nullptr;
}

void CheckString(u32 string) {
    ASSERT_MSG(string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0])),
               "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
}

}  // namespace

void ParamParseCommandLine() { Parse(nullptr); }
void ParamInit() { Parse(nullptr); }

const char16_t* ParamGetParseError() {
    return s_parseError[0] ? s_parseError : nullptr;
}

u32 ParamGetFlag(u32 flag) {
    CheckFlag(flag);
    return s_flags[flag - PARAM_FLAG_FIRST];
}

const char16_t* ParamGetString(u32 string) {
    CheckString(string);
    return s_strings[string - PARAM_STRING_FIRST];
}

u32 ParamGetValue(u32 value) {
    ASSERT_MSG(value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0])),
               "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
    return s_values[value - PARAM_VALUE_FIRST];
}

u32 ParamSetFlag(u32 flag, u32 value) {
    CheckFlag(flag);
    s_flags[flag - PARAM_FLAG_FIRST] = value;
    return 1;
}

u32 ParamSetString(u32 string, const char16_t* value) {
    CheckString(string);
    StrCopy(s_strings[string - PARAM_STRING_FIRST], value ? value : u"", PARAM_STRING_CHARS);
    return 1;
}

void ParamWipeString(u32 string) {
    CheckString(string);
    char16_t* value = s_strings[string - PARAM_STRING_FIRST];
    OsCmdWipeArgument(string == PARAM_STRING_PASSWORD && s_wholePassword ? s_wholePassword : value);
    OsSecureZero(value, sizeof(s_strings[0]));
    if (string == PARAM_STRING_PASSWORD)
        FreeWholePassword();
}

void ParamParseTextForTest(const char16_t* arguments) {
    ASSERT(arguments);
    Parse(arguments);
}

void ParamResetForTest() {
    std::memset(s_flags, 0, sizeof(s_flags));
    std::memset(s_strings, 0, sizeof(s_strings));
    std::memset(s_values, 0, sizeof(s_values));
    s_parseError[0] = 0;
    FreeWholePassword();
    s_parsed = false;
}
