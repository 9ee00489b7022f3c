// Profile text: the reading and writing rules of profile files, kept apart from any store so
// that the profile objects (Base/Services/Profile.h) and the platform's configuration store
// share one grammar.
//
//   ProfileTextParse          runs the grammar over a text and reports what it sets
//   ProfileTextIsWhitespace   space, tab, CR, LF
//   ProfileTextSectionNameOk, ProfileTextKeyNameOk, ProfileTextValueOk
//                             whether a name or value can be written and read back unchanged
//   ProfileTextAppendValue    writes a value, inside double quotes when it needs them
//
// Grammar: UTF-16 text that must begin with U+FEFF; line breaks CR, LF or both; "[name]" starts
// a section ("]" or the line break ends the name); "key=value,value" lines; a ";" at the start
// or after whitespace begins a comment; a double quote toggles quoting (not stored), and inside
// quotes every character but CR belongs to the value. Names and values lose trailing whitespace,
// values leading whitespace outside quotes; two commas give an empty value, a comma at the end of
// a line none.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

// What the parser sets, in text order: a section (key and value null), a key of the current
// section (value null) or value number index of that key. The strings live only for the call.
using ProfileTextSetProc = void (*)(void* param, const char16_t* section, const char16_t* key,
                                    const char16_t* value, u32 index);

// Parses chars units of text (no terminator needed; zero units are taken as ordinary
// characters). A text that does not begin with U+FEFF logs "Profile: Invalid unicode file"
// (Error) and sets nothing; returns false then. Asserts "text" when chars > 0, and "setProc".
bool ProfileTextParse(const char16_t* text, u32 chars, ProfileTextSetProc setProc, void* param);

inline bool ProfileTextIsWhitespace(char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n';
}

// A section name without "]", CR or LF (the empty name is allowed).
bool ProfileTextSectionNameOk(const char16_t* name);
// A key name that is not empty and holds no "=", ",", ";", CR or LF, does not begin with "["
// and has no whitespace at either end.
bool ProfileTextKeyNameOk(const char16_t* name);
// A value without a double quote or a CR.
bool ProfileTextValueOk(const char16_t* value);

// Appends the value (no terminator) to text: inside double quotes when it holds ",", ";" or a
// line feed, or whitespace at either end; byte for byte otherwise. A null value writes nothing.
// The value must pass ProfileTextValueOk to read back unchanged.
void ProfileTextAppendValue(TArray<char16_t>* text, const char16_t* value);
