// The shared field-type words of the character message layouts (sent and received).
#pragma once

#include "Net/Msg/MsgField.h"

namespace chcli {

constexpr u32 FIELD_ID   = MsgFieldWord(MSG_FIELD_U32, 1, 0);     // an agent id or another identifier
constexpr u32 FIELD_PT2  = MsgFieldWord(MSG_FIELD_U32X2, 1, 0);   // a point: two floats
constexpr u32 FIELD_PT3  = MsgFieldWord(MSG_FIELD_U32X3, 0, 0);
constexpr u32 FIELD_U8   = MsgFieldWord(MSG_FIELD_INT, 0, 1);
constexpr u32 FIELD_U16  = MsgFieldWord(MSG_FIELD_INT, 0, 2);
constexpr u32 FIELD_U32  = MsgFieldWord(MSG_FIELD_INT, 0, 4);     // also a float's bits
constexpr u32 FIELD_LIST = MsgFieldWord(MSG_FIELD_VAR, 0, 0);     // the elements after a count
constexpr u32 FieldString(u32 chars) { return MsgFieldWord(MSG_FIELD_STRING, 1, chars); }
constexpr u32 FieldList4(u32 count) { return MsgFieldWord(MSG_FIELD_VARCOUNT, 2, count); }
constexpr u32 FieldList1(u32 count) { return MsgFieldWord(MSG_FIELD_VARCOUNT, 0, count); }
constexpr u32 FieldRep(u32 count) { return MsgFieldWord(MSG_FIELD_STRUCT, 0, count); }
static_assert(FIELD_ID == 0x10 && FIELD_PT2 == 0x12 && FIELD_PT3 == 0x3 && FIELD_U8 == 0x104 && FIELD_U16 == 0x204 &&
              FIELD_U32 == 0x404 && FIELD_LIST == 0x6 && FieldString(32) == 0x2017 && FieldList4(16) == 0x102b &&
              FieldList1(256) == 0x1000b && FieldRep(32) == 0x200c);

}  // namespace chcli
