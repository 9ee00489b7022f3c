// The user data folder: where the crash log "Quillfen.log" and other per-user files go.
//
//   OsSetDataFolder   stores the folder once and creates it
//   OsGetDataFolder   the stored folder; the executable's directory until one is stored
#pragma once

#include "Base/Os/Types.h"

constexpr u32 OS_DATA_FOLDER_CHARS = 260;  // the store's capacity, terminator included

// Stores path (cut to OS_DATA_FOLDER_CHARS - 1 characters) only while none is stored yet, then
// creates it with its missing parents. Asserts "path".
void OsSetDataFolder(const char16_t* path);
// Copies the stored folder into dst (cut to fit, terminated); when none is stored yet it first
// stores the executable's directory and creates it. Asserts "dst" and "dstChars".
void OsGetDataFolder(u32 dstChars, char16_t* dst);
