// Command-line parser: options described by a caller's table, values fetched by id.
//
//   CmdDef            one option: kind and type flags, name, the caller's id
//   CMD_*             kinds, argument types, flags and error codes
//   HCmdParser        the parser handle (type "HCmdParser", access key 'cmd'); HandleClose frees it
//   CmdParserCreate   makes a parser from a table
//   CmdParse          parses a command line (or the process's own) into the parser
//   CmdGetValue, CmdGetString, CmdGetFloat, CmdIsGiven   an option's value after parsing
//   CmdRemoveOption   the tokens of a command line without one option and its value
//
// Grammar: tokens are separated by blank, tab, CR, LF and 0x1A; a token opened by '"' runs to
// the next '"'. A token starting with '-' or '/' holds options: their names match without
// regard to ASCII case (unless CMD_FLAG_CASE_SENSITIVE), the longest defined name wins, several
// switches may be written together ("-lognosound"; a following name may leave out what it
// shares with the previous one: "-sndfastbufwinmm"), a switch may carry '+' or '-', and a value
// follows '=' or ':', the name directly ("-fps60") or comes as the next token. "@file" parses
// the file's text as further arguments: UTF-16 with a byte-order mark of either order, or else
// UTF-8 ("ANSI") text. Any other token is a positional argument.
//
// The command line is outside data: every problem in it goes to the error callback with one of
// the CMD_ERROR_* codes, never to an assertion. Assertions guard the caller's own mistakes only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"

// ---- Definitions -------------------------------------------------------------------------------
// Kind, bits 0-7 of CmdDef::flags: 0 a named option, 2 a required positional argument, any
// other value an optional positional argument. Positional definitions have no name.
constexpr u32 CMD_KIND_MASK       = 0x000000FF;
constexpr u32 CMD_KIND_FLAGGED    = 0;
constexpr u32 CMD_KIND_OPTIONAL   = 1;
constexpr u32 CMD_KIND_REQUIRED   = 2;

// Argument type, bits 8-15.
constexpr u32 CMD_TYPE_MASK       = 0x0000FF00;
constexpr u32 CMD_TYPE_SWITCH     = 0x000;  // on (1) or off (0)
constexpr u32 CMD_TYPE_FLOAT      = 0x100;  // f32, the leading number as strtod reads it
constexpr u32 CMD_TYPE_INT        = 0x200;  // i32, C base conventions (decimal, 0x hex, 0 octal)
constexpr u32 CMD_TYPE_STRING     = 0x300;  // wide text owned by the parser
constexpr u32 CMD_TYPE_UNSIGNED   = 0x400;  // u32, C base conventions

constexpr u32 CMD_FLAG_DEFAULT_ON     = 0x00020000;  // a switch that is on unless named (naming it alone turns it off)
constexpr u32 CMD_FLAG_CASE_SENSITIVE = 0x01000000;  // the name compares case-sensitively

struct CmdDef {
    u32             flags;  // CMD_KIND_* | CMD_TYPE_* | CMD_FLAG_*
    const char16_t* name;   // null for positional arguments
    u32             id;     // the caller's number for the option
};

// ---- Errors ------------------------------------------------------------------------------------
// Codes of the error callback. CmdParse fails (returns 0) for codes 1, 3 and 4.
constexpr u32 CMD_ERROR_INVALID_ARGUMENT = 0;  // "Invalid argument: %s" - no option has that name (the text from there on)
constexpr u32 CMD_ERROR_INVALID_FILE     = 1;  // "Invalid file: %s" - a response file that cannot be read (its path)
constexpr u32 CMD_ERROR_INVALID_VALUE    = 2;  // "Argument %s invalid value: %s" - a bad switch value or characters after a number
constexpr u32 CMD_ERROR_TOO_FEW          = 3;  // "Too few arguments" - a required positional argument is missing
constexpr u32 CMD_ERROR_TOO_MANY         = 4;  // "Too many arguments: %s" - a positional argument nobody takes

constexpr u32 CMD_RESPONSE_FILE_DEPTH = 16;          // response files nested deeper are reported as invalid files
constexpr u32 CMD_RESPONSE_FILE_BYTES = 16u << 20;   // larger response files are reported as invalid files
constexpr u32 CMD_RESPONSE_FILE_COUNT = 256;         // one parse reads at most this many response files; further ones are invalid files
constexpr u32 CMD_RESPONSE_TOTAL_BYTES = 16u << 20;  // and at most this many bytes of them in all; a file past that is an invalid file

// message: the formatted text; name: the option name, argument text or file path (null for
// code 3); value: the offending value for code 2, else null. The texts live only for the call.
using CmdErrorProc = void (*)(const char16_t* message, u32 code, const char16_t* name,
                              const char16_t* value, void* param);
// A positional argument that no definition takes; non-zero accepts it, 0 makes it an error.
using CmdExtraArgProc = u32 (*)(const char16_t* arg, void* param);

// ---- Parser ------------------------------------------------------------------------------------
HANDLE_DECLARE(HCmdParser);

// Copies what it needs of the table (names are kept by pointer: the table's strings must
// outlive the parser). Asserts "flagged || !def[loop].name" for a named positional definition.
// Defaults: switches off (on with CMD_FLAG_DEFAULT_ON), numbers 0, strings empty.
HCmdParser CmdParserCreate(const CmdDef* def, u32 count);

// Parses commandLine, or with null the process's command line without its first token (the
// program). Values accumulate over several calls. Returns 1 on success, 0 after error 1, 3 or 4
// (values set before the failure stay set). Either callback may be null. Asserts "ptr" for a
// handle that is not a parser.
u32 CmdParse(HCmdParser parser, CmdExtraArgProc extraArgProc, CmdErrorProc errorProc,
             const char16_t* commandLine, void* param);

// The 32-bit value of a switch or number (a float's bit pattern); asserts "ptr", and "arg" when
// no definition has the id. A string option's text comes from CmdGetString.
u32             CmdGetValue(HCmdParser parser, u32 id);
const char16_t* CmdGetString(HCmdParser parser, u32 id);  // a string option's text, never null; owned by the parser
f32             CmdGetFloat(HCmdParser parser, u32 id);   // a float option's value
bool            CmdIsGiven(HCmdParser parser, u32 id);    // whether the command line gave the option a value

// ---- Removing an option ------------------------------------------------------------------------
// Hands keepProc, in order, the tokens of commandLine (null: the process's own without its
// program token) as CmdParse with the table def reads them, without every appearance of the
// option id and its value in any form the parser accepts: "-name value", "-name=value",
// "-name:value", "-namevalue", '/' for '-', any case, after other switches in the same token
// ("-logname value": "-log/" is kept) or before others ("-namevalue-log": "-/-log"). A token
// that held only the option goes whole, and so does the next token when it is the option's
// value. Response files are not rewritten: "@file" stays, unless the option stands last in it
// and takes its value from the next token, when both go. Unlike CmdParse it goes on after
// tokens that would end a parse. Tokens passed to keepProc live only for the call; joined with
// blanks (each in quotation marks when it is empty or holds a blank, tab, CR, LF or 0x1A, as a
// started program's OsCmdGetCommandLine shows its arguments) they parse as the line does, less
// the option. Asserts "arg" for an id that the table lacks, and "!IsSwitch(removed)" for a switch.
using CmdTokenProc = void (*)(const char16_t* token, void* param);
void CmdRemoveOption(const CmdDef* def, u32 count, u32 id, const char16_t* commandLine, CmdTokenProc keepProc,
                     void* param);
