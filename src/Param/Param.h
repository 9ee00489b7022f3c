// Command-line options: the process's command line parsed once into switches, strings and
// unsigned numbers that every module reads by id.
//
//   PARAM_FLAG_*, PARAM_STRING_*, PARAM_VALUE_*   the option ids (one id space, three ranges)
//   ParamParseCommandLine (ParamInit)             parses the process's command line, once; the
//                                                 password leaves the arguments there (OsCmdWipeArgument)
//   ParamGetFlag, ParamGetString, ParamGetValue   read an option
//   ParamSetFlag, ParamSetString                  overwrite one (the network start rewrites "fqdn")
//   ParamWipeString                               wipes a secret from the option and the command line
//   ParamGetParseError                            a response file that stopped the parse
//
// The grammar is the command-line parser's (Base/Rtl/CmdParse.h): "-name" or "/name", names
// without regard to ASCII case, values after '=' or ':' or as the next argument, '+' and '-' after
// a switch, "@file" for more arguments. Options the table does not know and malformed numbers are
// passed over silently: a mistyped option must not stop the game. A response file that cannot be
// read (missing, unreadable, or past the parser's bounds on nesting, file count and bytes) ends
// the parse with the rest of the command line unread: its report is kept for the start, which
// logs it and stops. Ids that no option defines read 0 or "".
//
// Parsing runs on the main thread before any worker exists; later reads come from the game
// thread. No locks.
#pragma once

#include "Base/Os/Types.h"

// ---- Id ranges -------------------------------------------------------------------------------
constexpr u32 PARAM_FLAG_FIRST   = 0;
constexpr u32 PARAM_FLAGS        = 44;   // ids 0..43
constexpr u32 PARAM_STRING_FIRST = 44;
constexpr u32 PARAM_STRINGS      = 13;   // ids 44..56
constexpr u32 PARAM_VALUE_FIRST  = 57;
constexpr u32 PARAM_VALUES       = 6;    // ids 57..62
constexpr u32 PARAM_STRING_CHARS = 260;  // a string option's buffer, terminator included
constexpr u32 PARAM_OPTIONS      = 41;   // options of the table

// ---- Switches (ParamGetFlag) -----------------------------------------------------------------
constexpr u32 PARAM_FLAG_AUTOLOGIN      = 1;   // "autologin": log in at once with a saved login
constexpr u32 PARAM_FLAG_BMP            = 2;   // "bmp": screenshots as BMP
constexpr u32 PARAM_FLAG_DIAG           = 4;   // "diag": run only the network diagnostic tool
constexpr u32 PARAM_FLAG_DSOUND         = 5;   // "dsound": DirectSound device
constexpr u32 PARAM_FLAG_IMAGE          = 6;   // "image": passed to the splash download
constexpr u32 PARAM_FLAG_NOFQDN         = 9;   // "nofqdn": switches "fqdn" off again
constexpr u32 PARAM_FLAG_FQDN           = 10;  // "fqdn": host names resolved fully qualified
constexpr u32 PARAM_FLAG_LODFULL        = 14;  // "lodfull": highest model detail
constexpr u32 PARAM_FLAG_LOG            = 15;  // "log": also write the text log
constexpr u32 PARAM_FLAG_MUTE           = 18;  // "mute": mute sound device
constexpr u32 PARAM_FLAG_NOPATCHUI      = 21;  // "nopatchui": download without the splash window
constexpr u32 PARAM_FLAG_NOSHADERS      = 22;  // "noshaders": no shader capability bits
constexpr u32 PARAM_FLAG_NOSOUND        = 23;  // "nosound": null sound device
constexpr u32 PARAM_FLAG_NOUI           = 24;  // "noui": the UI starts hidden
constexpr u32 PARAM_FLAG_OLDFOV         = 25;  // "oldfov": field-of-view mode 0
constexpr u32 PARAM_FLAG_FMOD           = 26;  // "fmod": FMOD sound device
constexpr u32 PARAM_FLAG_PERF           = 27;  // "perf": performance frame in the game view
constexpr u32 PARAM_FLAG_MCE            = 29;  // "mce": full screen; Media Center hand-over at exit
constexpr u32 PARAM_FLAG_REPAIR         = 30;  // "repair": repair the archive
constexpr u32 PARAM_FLAG_RESETMAP       = 31;  // "resetmap": passed along when a map is entered
constexpr u32 PARAM_FLAG_SNDASIO        = 32;  // "sndasio"
constexpr u32 PARAM_FLAG_SNDFASTBUF     = 33;  // "sndfastbuf"
constexpr u32 PARAM_FLAG_SNDWINMM       = 34;  // "sndwinmm"
constexpr u32 PARAM_FLAG_UNINSTALL      = 37;  // "uninstall": run the uninstaller
constexpr u32 PARAM_FLAG_UPDATE         = 38;  // "update": update the archive
constexpr u32 PARAM_FLAG_WINDOWED       = 40;  // "windowed": stay in a window
constexpr u32 PARAM_FLAG_PREFRESETLOCAL = 41;  // "prefresetlocal": local preferences not read
constexpr u32 PARAM_FLAG_EXIT           = 42;  // "exit": skip the start and quit at once
constexpr u32 PARAM_FLAG_UISIZENORMAL   = 43;  // "uisizenormal": normal UI scale at start

// ---- Strings (ParamGetString) ----------------------------------------------------------------
constexpr u32 PARAM_STRING_AUTHSRV   = 45;  // "authsrv": authentication server host
constexpr u32 PARAM_STRING_CHARACTER = 46;  // "character": character to play
constexpr u32 PARAM_STRING_EMAIL     = 47;  // "email": account e-mail
constexpr u32 PARAM_STRING_MAP       = 48;  // "map"
constexpr u32 PARAM_STRING_MOCK      = 49;  // "mock": mock device whose screen the UI imitates
constexpr u32 PARAM_STRING_PASSWORD  = 51;  // "password": secret, never logged
constexpr u32 PARAM_STRING_PORTALDLL = 54;  // "portaldll"
constexpr u32 PARAM_STRING_PORTAL    = 55;  // "portal": account portal host

// ---- Numbers (ParamGetValue) -----------------------------------------------------------------
constexpr u32 PARAM_VALUE_PORT   = 57;  // "port"
constexpr u32 PARAM_VALUE_FPS    = 59;  // "fps": fixed frame rate
constexpr u32 PARAM_VALUE_STRESS = 61;  // "stress": milliseconds of hardware stress test per frame
constexpr u32 PARAM_VALUE_SAI    = 62;  // "sai"

// ---- Parsing ---------------------------------------------------------------------------------
void ParamParseCommandLine();  // parses OsCmdGetCommandLine() (program skipped); later calls do nothing
void ParamInit();              // the same
// The parser's report of the response file that ended the parse ("Invalid file: <path>"), or
// null when every response file was read.
const char16_t* ParamGetParseError();

// ---- Reading and overwriting -----------------------------------------------------------------
u32             ParamGetFlag(u32 id);    // 0 or 1; asserts the id is below PARAM_FLAGS
const char16_t* ParamGetString(u32 id);  // never null; asserts the id is in 44..56
u32             ParamGetValue(u32 id);   // asserts the id is in 57..62
u32             ParamSetFlag(u32 id, u32 value);                // returns 1; same range check
u32             ParamSetString(u32 id, const char16_t* value);  // copies at most 259 characters; returns 1
// For a secret once it is copied where it is needed (the password into the login record): the
// option's buffer is zeroed and the value overwritten where the command line holds it
// (OsCmdWipeArgument; a password longer than its buffer whole, as given), so other local users'
// process lists no longer show it. The parse of the process's command line has already taken
// the password out of the arguments; the option held it until now.
void            ParamWipeString(u32 id);
