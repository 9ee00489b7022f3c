// The message layouts of the client's own channels (authentication and game): short names of the
// field words for the layout tables, and the macros that make a layout and its table entries.
#pragma once

#include "Base/Os/Types.h"
#include "Net/Msg/MsgField.h"

namespace gclayout {
constexpr u32 U32 = MsgFieldWord(MSG_FIELD_U32, 0, 0);
constexpr u32 U8 = MsgFieldWord(MSG_FIELD_INT, 0, 1);
constexpr u32 U16 = MsgFieldWord(MSG_FIELD_INT, 0, 2);
constexpr u32 Block(u32 n) { return MsgFieldWord(MSG_FIELD_BLOCK, 0, n); }
constexpr u32 Str(u32 n) { return MsgFieldString(n); }
constexpr u32 Count(u32 n) { return MsgFieldWord(MSG_FIELD_VARCOUNT, 0, n); }
constexpr u32 Count32(u32 n) { return MsgFieldWord(MSG_FIELD_VARCOUNT, 2, n); }
constexpr u32 VAR = MsgFieldWord(MSG_FIELD_VAR, 0, 0);
}  // namespace gclayout

#define GC_LAYOUT(name, ...) const u32 name[] = {__VA_ARGS__}
#define GC_SEND(name) {name, (u32)(sizeof(name) / sizeof(name[0]))}
#define GC_RECV(name, proc) {name, (u32)(sizeof(name) / sizeof(name[0])), proc}
