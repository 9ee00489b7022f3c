// Expansion of downloaded files before the file client stores them: the kind of a file is read
// from its bytes and its expander completes it (the texture expander rebuilds the mip levels a
// texture file leaves out). The file client's archive side calls it through the table that
// DnBloatInstall fills at the file client's start.
//
//   DnBloatFileType   the kind of a downloaded file (DN_FILE_*)
//   DnBloatFile       expands one file
//   DnBloatIsMap      3 for map files (expanded on the client context, in steps), else 0
//   DnBloatInstall    fills (or empties) the file client's expansion table
//
// Downloads are outside data: a server-only map and the invalid container types are refused
// (logged with the file id, failed set), never asserted on. The model, map and terrain texture
// expanders are not part of this build yet: those kinds are stored as they arrive.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

constexpr u32 DN_FILE_PLAIN           = 0;  // no expansion
constexpr u32 DN_FILE_TEXTURE         = 1;  // "QTEX"
constexpr u32 DN_FILE_SERVER_MAP      = 2;  // container type 1: never sent to a client
constexpr u32 DN_FILE_MAP             = 3;  // container type 3
constexpr u32 DN_FILE_MODEL           = 4;  // container type 2
constexpr u32 DN_FILE_MODEL_2         = 5;  // container type 5
constexpr u32 DN_FILE_TERRAIN_TEXTURE = 6;  // "QTTX"
constexpr u32 DN_FILE_CONTAINER       = 7;  // container type 8: no expansion
constexpr u32 DN_FILE_INVALID         = 8;  // container types 4, 6 and 7

u32  DnBloatFileType(u32 bytes, const void* data);
// Expands the file into *expanded (left empty when the file stays as it is). With incremental,
// the texture expander works in steps: a non-null *incremental afterwards means unfinished (call
// again). *failed is set when the file must not be stored.
void DnBloatFile(u32 fileId, u32 bytes, const void* data, bool* failed, TArray<u8>* expanded, void** incremental);
u32  DnBloatIsMap(u32 bytes, const void* data);
void DnBloatInstall(bool install);
