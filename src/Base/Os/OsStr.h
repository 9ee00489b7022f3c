// Text at the system boundary and the process's command line.
//
//   OsStrWideToAnsi      program text (UTF-16) to the system's narrow text
//   OsStrAnsiToWide      the system's narrow text to program text
//   OsCmdGetCommandLine  the command line as one wide string
//   OsCmdWipeArgument    overwrites a secret where the process's arguments hold it
//
// The system's narrow ("ANSI") text is UTF-8 on this platform, converted as other programs
// write it (Base/Rtl/StrUtf8Whole.h: a character outside the basic plane is one four-byte
// sequence, a surrogate pair here; malformed bytes are forgiven as the runtime's lenient codec
// forgives them). Capacities are in characters of the destination and include the terminator; a
// result that does not fit is cut at a whole character (a pair whole) and terminated.
#pragma once

#include "Base/Os/Types.h"

// Returns the bytes written without the terminator; a multi-byte character that does not fit
// whole is left out with all that follows. dstChars 0 writes nothing. Asserts "dest != NULL"
// and "destChars != (unsigned)-1".
u32 OsStrWideToAnsi(char* dst, const char16_t* src, u32 dstChars);
// Returns the units written without the terminator; same cutting and assertions.
u32 OsStrAnsiToWide(char16_t* dst, const char* src, u32 dstChars);

// The program name followed by the arguments, separated by one blank; an argument that
// holds a blank, a tab, a CR, an LF or 0x1A (the command-line parser's separators), or is empty,
// is put in quotation marks so that the parser reads it back as one token. Read once from /proc/self/cmdline
// and kept for the process lifetime; empty when the system does not tell. The arguments are read as
// the UTF-8 other programs write (StrUtf8DecodeWhole): a character outside the basic plane keeps
// its surrogate pair.
const char16_t* OsCmdGetCommandLine();

// Overwrites value (a secret read from the command line, such as a password) with zero bytes
// where the arguments hold it: an argument equal to it, or the end of an option argument
// (starting with '-' or '/': "-name=value", "-name:value", "-namevalue") that ends with it. Both
// the argument area the system shows to every local user (/proc/<pid>/cmdline) and the copy
// OsCmdGetCommandLine keeps are wiped; there the secret leaves an empty argument. The parser's
// grammar has no escape for a quotation mark: where the secret's token of the line is not one
// whole argument (an argument holding '"' splits into other tokens, or quotation marks join
// several), every argument it takes characters from is wiped whole, so that no rest of what was
// given stays. Nothing changes for a null or empty value. Call it once the value has been copied
// where it is needed.
void OsCmdWipeArgument(const char16_t* value);
