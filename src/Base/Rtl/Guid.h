// GUIDs: the Windows GUID record and its text form.
//
//   Guid             {Data1, Data2, Data3, Data4[8]}, 16 bytes
//   GuidFromString   32 hexadecimal digits (dashes ignored) to a GUID
//   GuidToString     a GUID as 36 upper-case characters with dashes, no braces
#pragma once

#include "Base/Os/Types.h"

struct Guid {
    u32 Data1;
    u16 Data2;
    u16 Data3;
    u8  Data4[8];
};
static_assert(sizeof(Guid) == 16);

// Reads 16 bytes of hexadecimal digits (after an optional 0x, dashes skipped): the first three
// groups as big-endian numbers, then Data4 in order. On failure the GUID is zeroed and false
// returned. Digits after the 32nd are not examined.
bool GuidFromString(const char* text, Guid* guid);
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" into buf (cut to chars - 1); returns the characters written.
u32 GuidToString(const Guid* guid, u32 chars, char16_t* buf);
