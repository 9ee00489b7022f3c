// The configuration store: keys that hold named values of two kinds, text and 32-bit number,
// below two roots, the current user's and the machine's.
//
//   Keys       HKEY, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, REGSAM and the KEY_* masks
//              OsRegOpenKey, OsRegCreateKey, OsRegCloseKey, OsRegDeleteKey
//   Values     OsRegGetString, OsRegGetDword, OsRegSetString, OsRegSetDword, OsRegDeleteValue
//   Programs   OsRegGetProgramString: a text setting of a program from its key below "Software"
//
// Each root is one file in the profile format: the current user's
// $XDG_CONFIG_HOME/Quillfen/Registry.ini (~/.config when unset), the machine's the same name in
// the first folder of $XDG_CONFIG_DIRS (/etc/xdg when unset), which the program only reads, so
// creating or writing a key there fails. A key is a section named by its path
// ("Software\Quillfen\Vyrelm"); a key exists when its section or one below it does. A value is a line
// "Name=text,<text>" or "Name=number,<decimal>"; a text the format cannot hold (a double quote
// or a CR) is kept as "Name=text16,<hex of its UTF-16 units>"; a line with no value or one value
// is text. Key paths and value names compare without regard to ASCII case. Access masks reduce
// to read and write.
//
// Every change rewrites the file whole under an exclusive lock of "Registry.ini.lock" beside it
// (a temporary file, fsync, rename), so that concurrent writers in several processes lose
// nothing and a reader never sees half a file; the file is readable and writable by its owner
// alone. Every read reads the file again: a change by another process is seen at once. Outside
// data: a malformed file or line reads as missing values, never as an assertion; a rewrite
// leaves out the lines written by hand under value names the setters refuse.
//
// Key names and value names are at most 259 characters (OS_REG_NAME_CHARS with the
// terminator); longer ones are not found and cannot be made. Write and delete operations report
// nothing; the store's own failures (the file cannot be written, a name the format cannot hold)
// are logged (Error).
#pragma once

#include "Base/Os/Types.h"

struct OsRegKey;
using HKEY   = OsRegKey*;
using REGSAM = u32;

extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

constexpr REGSAM KEY_QUERY_VALUE    = 0x0001;
constexpr REGSAM KEY_SET_VALUE      = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_READ           = 0x20019;
constexpr REGSAM KEY_WRITE          = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS     = 0xF003F;

constexpr u32 OS_REG_NAME_CHARS = 260;

// ---- Keys --------------------------------------------------------------------------------------
// Opens an existing key below root (a root or an opened key); null when it does not exist, or
// when write access is asked below the machine's root. Asserts "key" (root) and "keyName".
HKEY OsRegOpenKey(HKEY root, const char16_t* keyName, REGSAM access);
// Opens or creates the key; null when it cannot be made (the machine's root, an unwritable
// file, a name the store cannot hold). Asserts "key" and "keyName".
HKEY OsRegCreateKey(HKEY root, const char16_t* keyName, REGSAM access);
void OsRegCloseKey(HKEY key);  // a null key and the roots are ignored
// Deletes the key with its values unless it still has keys below it; a null root does
// nothing. Asserts "keyName".
void OsRegDeleteKey(HKEY root, const char16_t* keyName);

// ---- Values ------------------------------------------------------------------------------------
void OsRegDeleteValue(HKEY key, const char16_t* valueName);  // null key: nothing; asserts "value"
// Reads a text value into dst (chars characters); dst is empty when the key is null, the value
// is missing, is a number or does not fit whole. Asserts "value", "chars" and "string".
void OsRegGetString(HKEY key, const char16_t* valueName, u32 chars, char16_t* dst);
// Reads a number value: true with *result set; a null key gives false with *result untouched;
// a missing or text value gives false with *result 0. Asserts "value" and "result".
bool OsRegGetDword(HKEY key, const char16_t* valueName, u32* result);
void OsRegSetString(HKEY key, const char16_t* valueName, const char16_t* text);  // null key: nothing; asserts "value", "string"
void OsRegSetDword(HKEY key, const char16_t* valueName, u32 value);             // null key: nothing; asserts "value"

// ---- Programs ----------------------------------------------------------------------------------
// The value of "Software\<programName>" from the machine's root when that key exists (even
// without the value), else from the current user's; empty when neither has the key. Asserts
// "programName", "valueName", "dest" and "chars".
void OsRegGetProgramString(const char16_t* programName, const char16_t* valueName, char16_t* dst, u32 chars);
