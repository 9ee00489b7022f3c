// Message layouts: the field descriptor words that drive encoding, decoding and the start-up
// check of every message, and the definitions that modules register per protocol.
//
//   MsgField kinds      MSG_FIELD_* (0-12), with MsgFieldWord to compose a descriptor word
//   Word parts          MSG_FIELD_KIND_GET, MSG_FIELD_INDEX_GET, MSG_FIELD_COUNT_GET
//   Limits              MSG_MAX_BUFFER_SIZE, MSG_FIELD_MAX_STRUCT_COUNT, MSG_FIELD_LIMIT_*
//   Definitions         MsgSendDef, MsgRecvDef, MsgDispatchProc
//
// A layout is an array of u32 words: word 0 is the message id, each further word describes one
// field (bits 0-3 kind, 4-7 log2 of the element size, 8-31 count). On the wire fields follow
// each other without alignment, integers little-endian. In a record (a decoded message, or the
// packed record given to MsgConnSend) the message id comes first as a u32, then each field:
//
//   kind                     wire                         record                 word list
//   0, 1  MSG_FIELD_U32(B)   4 bytes                      u32                    one word
//   2     MSG_FIELD_U32X2    8 bytes                      two u32                two words
//   3     MSG_FIELD_U32X3    12 bytes                     three u32              three words
//   4, 8  MSG_FIELD_INT(B)   count (1-4) low bytes        u32, zero-extended     the value
//   5, 9  MSG_FIELD_BLOCK(B) count bytes                  count bytes, unaligned pointer
//   6, 10 MSG_FIELD_VAR(B)   bytes of the count before    room of its maximum    pointer
//   7     MSG_FIELD_STRING   u16 length n, n UTF-16 units count char16_t, ends   pointer to a
//                                                         with a terminator      terminated string
//   11    MSG_FIELD_VARCOUNT u16 element count            u32                    the count
//   12    MSG_FIELD_STRUCT   u8 element count             u32, then elements     the count, then
//                                                                                each element's words
//
// A kind 11 field gives the byte length (count << element size index) of the kind 6 or 10 field
// that must follow it. Every field after a kind 12 field belongs to its repeated element, so an
// array ends the message; a layout has at most one.
#pragma once

#include "Base/Os/Types.h"

#include <cstdint>

enum MsgField : u32 {
    MSG_FIELD_U32      = 0,
    MSG_FIELD_U32B     = 1,
    MSG_FIELD_U32X2    = 2,
    MSG_FIELD_U32X3    = 3,
    MSG_FIELD_INT      = 4,
    MSG_FIELD_BLOCK    = 5,
    MSG_FIELD_VAR      = 6,
    MSG_FIELD_STRING   = 7,
    MSG_FIELD_INTB     = 8,
    MSG_FIELD_BLOCKB   = 9,
    MSG_FIELD_VARB     = 10,
    MSG_FIELD_VARCOUNT = 11,
    MSG_FIELD_STRUCT   = 12,
    MSG_FIELD_KINDS    = 13,  // 13-15 are invalid
};

constexpr u32 MSG_FIELD_KIND_GET(u32 word) { return word & 0xF; }
constexpr u32 MSG_FIELD_INDEX_GET(u32 word) { return (word >> 4) & 0xF; }
constexpr u32 MSG_FIELD_COUNT_GET(u32 word) { return word >> 8; }

// A descriptor word: kind, log2 of the element size (kinds 7 and 11) and count.
constexpr u32 MsgFieldWord(u32 kind, u32 sizeIndex, u32 count) { return kind | (sizeIndex << 4) | (count << 8); }
constexpr u32 MsgFieldString(u32 chars) { return MsgFieldWord(MSG_FIELD_STRING, 1, chars); }  // chars even, room for the terminator

constexpr u32 MSG_MAX_BUFFER_SIZE        = 8192;  // largest decoded size of a layout
constexpr u32 MSG_FIELD_MAX_STRUCT_COUNT = 128;   // largest element count of a struct array
constexpr u32 MSG_FIELD_LIMIT_SMALL      = 512;   // field limit of the client's send layouts
constexpr u32 MSG_FIELD_LIMIT_LARGE      = 4096;  // field limit of the client's receive layouts

// int dispatch(record, userArg): record is the decoded message (u32 id, then the fields);
// userArg is the connection owner's argument of MsgConnFeed. 1 goes on, 0 fails the connection.
using MsgDispatchProc = int (*)(const void* record, void* userArg);

struct MsgSendDef {
    const u32* fields;  // fields[0] the message id, then the descriptor words
    u32        count;   // words in fields; 0 marks an empty table entry
};

struct MsgRecvDef {
    const u32*      fields;
    u32             count;
    MsgDispatchProc dispatch;
};
