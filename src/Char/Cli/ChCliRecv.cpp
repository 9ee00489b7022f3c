/*
 * Binds the incoming Char messages with ids 0x30 to 0xfd to the client functions that act on them.
 * Each id has a layout array, its first word the id and the rest the fields in order, and a
 * handler, shared in a few cases. A handler casts the decoded record to the struct for its id and
 * forwards the members, at times reordering or unpacking them; no state is kept here. s_recvDefs
 * pairs layouts with handlers, and ChCliRecvGetDefs hands that table out. A layout, its struct and
 * its handler must change together, as the record arrives through a void pointer.
 */
#include "Char/Cli/ChCliRecv.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliChallenge.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliEntry.h"
#include "Char/Cli/ChCliMsgPriv.h"
#include "Char/Cli/ChCliPresent.h"
#include "Char/Cli/ChCliSays.h"
#include "Char/Cli/CharCli.h"
#include "Net/Msg/MsgField.h"

#include <cstring>

namespace {

using namespace chcli;

// ---- Layouts --------------------------------------------------------------------------------------

constexpr u32 s_r30[] = {0x30, FieldString(32), FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32};
// The order of the field words must match the order of members in the record struct. Members are
// numbered by kind, so the first agent is agent1 and the first plain value value1, wherever they
// stand in the message.
constexpr u32 s_r31[] = {0x31, FieldString(32)};
// The handler passes the address of the first of these values as an array of six, so they must
// stay adjacent and of one type.
constexpr u32 s_r32[] = {0x32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_r33[] = {0x33, FieldString(64)};
constexpr u32 s_r34[] = {0x34, FIELD_U16, FIELD_ID};
constexpr u32 s_r35[] = {0x35, FIELD_ID, FIELD_U32, FIELD_U32};
constexpr u32 s_r36[] = {0x36, FIELD_ID, FIELD_U32};
constexpr u32 s_r37[] = {0x37, FIELD_ID, FIELD_U8, FIELD_U8};
constexpr u32 s_r38[] = {0x38, FIELD_ID, FIELD_U8};
constexpr u32 s_r39[] = {0x39, FIELD_ID, FIELD_U8};
// A list takes two words, its bound and FIELD_LIST, and reaches the handler as a count and
// elements. This bound of 48 leaves up to 16 elements for each of the three parts that OnRecv3A
// cuts it into.
constexpr u32 s_r3A[] = {0x3a, FIELD_ID, FieldList4(48), FIELD_LIST};
constexpr u32 s_r3B[] = {0x3b, FIELD_ID, FIELD_U8, FIELD_U8, FIELD_U8};
constexpr u32 s_r3C[] = {0x3c, FIELD_U16, FIELD_U32, FIELD_U32};
constexpr u32 s_r3D[] = {0x3d, FieldString(8), FieldString(128), FIELD_U8, FIELD_U32};
constexpr u32 s_r3E[] = {0x3e, FIELD_ID};
constexpr u32 s_r3F[] = {0x3f, FIELD_ID, FIELD_ID, FIELD_U16, FIELD_U32, FIELD_U32};
constexpr u32 s_r40[] = {0x40, FIELD_ID, FIELD_U32};
constexpr u32 s_r41[] = {0x41, FIELD_ID, FIELD_ID, FIELD_U16, FIELD_U32, FIELD_U32};
constexpr u32 s_r42[] = {0x42, FIELD_ID, FIELD_U16, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_r43[] = {0x43, FIELD_ID, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_r44[] = {0x44, FIELD_ID, FIELD_U32};
constexpr u32 s_r45[] = {0x45, FIELD_U32, FIELD_U32};
constexpr u32 s_r46[] = {0x46, FIELD_U32, FIELD_U32, FIELD_ID};
constexpr u32 s_r47[] = {0x47, FIELD_U32, FIELD_U32, FIELD_PT2, FIELD_U16};
constexpr u32 s_r48[] = {0x48, FIELD_ID, FIELD_U8};
constexpr u32 s_r49[] = {0x49, FIELD_U32, FIELD_PT2, FIELD_U16, FIELD_U16, FIELD_U32, FieldString(8), FieldString(8), FieldString(8), FIELD_U16};
constexpr u32 s_r4A[] = {0x4a, FIELD_U32};
// Up to 64 words, which OnRecv4B hands on as up to 256 bytes.
constexpr u32 s_r4B[] = {0x4b, FieldList4(64), FIELD_LIST};
constexpr u32 s_r4C[] = {0x4c, FIELD_U32, FieldString(128), FieldString(128)};
constexpr u32 s_r4D[] = {0x4d, FIELD_U32, FIELD_PT2, FIELD_U16, FIELD_U16};
constexpr u32 s_r4E[] = {0x4e, FIELD_U32, FIELD_U32, FIELD_U32};
// There is no layout for 0x4f, nor for 0x55 and 0x7f further down, and s_recvDefs has the same
// gaps.
constexpr u32 s_r50[] = {0x50, FIELD_U32, FIELD_U32, FieldString(8), FieldString(8), FieldString(8), FIELD_U16};
constexpr u32 s_r51[] = {0x51, FIELD_U32, FIELD_PT2, FIELD_U16, FIELD_U16};
constexpr u32 s_r52[] = {0x52, FIELD_U32};
constexpr u32 s_r53[] = {0x53, FIELD_U32, FIELD_PT2, FIELD_U16, FIELD_U16};
constexpr u32 s_r54[] = {0x54, FIELD_U32, FieldString(128)};
// The handler rebuilds an eight-word info from the fields after the first one, so their order
// matters.
constexpr u32 s_r56[] = {0x56, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U8, FIELD_U8, FieldString(8)};
// The bound of 8 has to agree with MONSTER_COMPOSITE_MAX_DWORDS, the size of the handler's local
// copy and the limit it asserts.
constexpr u32 s_r57[] = {0x57, FIELD_U32, FieldList4(8), FIELD_LIST};
constexpr u32 s_r58[] = {0x58, FIELD_U32, FieldString(32)};
constexpr u32 s_r59[] = {0x59, FIELD_U32, FIELD_ID, FIELD_U32, FIELD_U8, FIELD_U32, FIELD_U32, FieldString(32)};
constexpr u32 s_r5A[] = {0x5a, FIELD_U32};
constexpr u32 s_r5B[] = {0x5b, FIELD_U32};
constexpr u32 s_r5C[] = {0x5c, FIELD_ID, FIELD_ID, FIELD_U32};
constexpr u32 s_r5D[] = {0x5d, FieldString(122)};
constexpr u32 s_r5E[] = {0x5e, FIELD_U16, FIELD_U8};
constexpr u32 s_r5F[] = {0x5f, FIELD_ID, FIELD_U8, FieldString(8)};
constexpr u32 s_r60[] = {0x60, FIELD_U8, FieldString(32), FieldString(6)};
constexpr u32 s_r61[] = {0x61, FIELD_U16, FIELD_U8};
constexpr u32 s_r62[] = {0x62, FIELD_ID, FIELD_U32};
constexpr u32 s_r63[] = {0x63, FIELD_ID, FIELD_ID};
constexpr u32 s_r64[] = {0x64, FIELD_ID, FIELD_U8, FIELD_U8};
constexpr u32 s_r65[] = {0x65, FIELD_ID, FIELD_U8};
constexpr u32 s_r66[] = {0x66, FIELD_ID, FIELD_PT2, FIELD_U16};
constexpr u32 s_r67[] = {0x67, FIELD_PT2, FIELD_U16};
constexpr u32 s_r68[] = {0x68, FIELD_ID, FIELD_U16, FIELD_U32};
constexpr u32 s_r69[] = {0x69, FIELD_ID};
constexpr u32 s_r6A[] = {0x6a, FIELD_U32};
constexpr u32 s_r6B[] = {0x6b, FIELD_U8, FIELD_U32};
constexpr u32 s_r6C[] = {0x6c, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_r6D[] = {0x6d, FIELD_ID, FIELD_U32, FIELD_U32};
// The words after the agent are read as one array by OnRecv6E, so a field of another kind cannot
// be put between them.
constexpr u32 s_r6E[] = {0x6e, FIELD_ID, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_r6F[] = {0x6f, FIELD_ID, FIELD_U32, FIELD_U32};
constexpr u32 s_r70[] = {0x70, FIELD_U8};
constexpr u32 s_r71[] = {0x71, FIELD_ID};
constexpr u32 s_r72[] = {0x72, FIELD_U16, FIELD_ID, FIELD_U32, FIELD_U32};
// 0x73 and 0x74 feed the same function. This one carries a word list and no name; 0x74 carries a
// name, an extra value and two appearance blocks in place of the list.
constexpr u32 s_r73[] = {0x73, FIELD_U16, FIELD_U8, FIELD_U8, FIELD_U8, FIELD_U32, FIELD_U32, FieldList4(8), FIELD_LIST, FIELD_U8, FIELD_U8};
// The eleven words before the name are value9, then value10 to value14 and value15 to value19. The
// last two groups are passed as arrays by the address of their first member.
constexpr u32 s_r74[] = {0x74, FIELD_U16, FIELD_U8, FIELD_U8, FIELD_U8, FIELD_U32, FIELD_U32, FIELD_U8, FIELD_U8, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FieldString(32)};
constexpr u32 s_r75[] = {0x75, FIELD_ID};
constexpr u32 s_r76[] = {0x76, FIELD_U16};
constexpr u32 s_r77[] = {0x77, FIELD_U16};
// The five fields after FieldRep(32) belong to a repeated element, so the handler finds a count
// and up to 32 elements, each with its own value1 to value5.
constexpr u32 s_r78[] = {0x78, FIELD_U8, FieldRep(32), FIELD_U16, FIELD_U8, FIELD_U32, FIELD_U32, FIELD_U8};
constexpr u32 s_r79[] = {0x79, FIELD_U16, FIELD_U32};
constexpr u32 s_r7A[] = {0x7a, FIELD_U32, FieldString(8), FieldString(8), FieldString(8), FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_r7B[] = {0x7b, FIELD_U32};
constexpr u32 s_r7C[] = {0x7c, FIELD_U32};
constexpr u32 s_r7D[] = {0x7d, FIELD_U32};
constexpr u32 s_r7E[] = {0x7e, FIELD_U8, FieldString(128), FIELD_U32, FIELD_U32};
constexpr u32 s_r80[] = {0x80, FieldString(122)};
constexpr u32 s_r81[] = {0x81, FIELD_ID};
constexpr u32 s_r82[] = {0x82, FIELD_ID, FIELD_U16};
constexpr u32 s_r83[] = {0x83, FIELD_ID, FIELD_U8, FIELD_U32};
constexpr u32 s_r84[] = {0x84, FieldList4(16), FIELD_LIST};
constexpr u32 s_r85[] = {0x85, FIELD_U8};
constexpr u32 s_r86[] = {0x86, FIELD_U8};
// After the first three values come three runs of five: value4 to value8, value9 to value13 and
// value14 to value18. OnRecv87 passes each run by its first member.
constexpr u32 s_r87[] = {0x87, FIELD_U8, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U16, FIELD_U16, FIELD_U16, FIELD_U16, FIELD_U16, FIELD_U8, FIELD_U8, FIELD_U8, FIELD_U8, FIELD_U8};
constexpr u32 s_r88[] = {0x88, FIELD_U8};
constexpr u32 s_r89[] = {0x89, FIELD_U8, FIELD_PT3, FIELD_PT2};
constexpr u32 s_r8A[] = {0x8a, FieldList4(64), FIELD_LIST};
constexpr u32 s_r8B[] = {0x8b, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_r8C[] = {0x8c, FIELD_U32, FIELD_U32};
constexpr u32 s_r8D[] = {0x8d, FIELD_U32, FIELD_PT2, FIELD_U16, FIELD_U8, FIELD_U32, FIELD_U32, FieldString(8)};
constexpr u32 s_r8E[] = {0x8e, FIELD_U32};
constexpr u32 s_r8F[] = {0x8f, FIELD_U32, FIELD_U8};
constexpr u32 s_r90[] = {0x90, FIELD_U32, FIELD_U32};
constexpr u32 s_r91[] = {0x91, FIELD_U16, FIELD_U32, FieldList4(16), FIELD_LIST};
constexpr u32 s_r92[] = {0x92, FIELD_U32, FIELD_U32};
constexpr u32 s_r93[] = {0x93, FIELD_ID, FIELD_U32};
// Five lists of up to 32 words, so up to 128 bytes in each of the byte lists that OnRecv94 builds.
constexpr u32 s_r94[] = {0x94, FieldList4(32), FIELD_LIST, FieldList4(32), FIELD_LIST, FieldList4(32), FIELD_LIST, FieldList4(32), FIELD_LIST, FieldList4(32), FIELD_LIST};
constexpr u32 s_r95[] = {0x95, FIELD_U16, FIELD_U32};
constexpr u32 s_r96[] = {0x96, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_r97[] = {0x97, FIELD_U8, FieldString(128)};
constexpr u32 s_r98[] = {0x98, FIELD_U8, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_r99[] = {0x99, FIELD_U16, FIELD_U8};
constexpr u32 s_r9A[] = {0x9a, FIELD_ID, FIELD_U32};
constexpr u32 s_r9B[] = {0x9b, FIELD_ID, FieldString(32)};
constexpr u32 s_r9C[] = {0x9c, FIELD_ID, FIELD_U32};
constexpr u32 s_r9D[] = {0x9d, FIELD_ID, FIELD_U32, FIELD_U32};
constexpr u32 s_r9E[] = {0x9e, FIELD_ID, FieldString(32), FIELD_U8, FieldString(122)};
constexpr u32 s_r9F[] = {0x9f, FIELD_U32, FIELD_ID, FIELD_U32};
constexpr u32 s_rA0[] = {0xa0, FIELD_U32, FIELD_ID, FIELD_ID, FIELD_U32};
constexpr u32 s_rA1[] = {0xa1, FIELD_PT2, FIELD_U16, FIELD_ID, FIELD_U16, FIELD_U8, FIELD_U8};
constexpr u32 s_rA2[] = {0xa2, FIELD_U32, FIELD_ID, FIELD_U32};
constexpr u32 s_rA3[] = {0xa3, FIELD_U32, FIELD_ID, FIELD_ID, FIELD_U32};
constexpr u32 s_rA4[] = {0xa4, FIELD_ID, FIELD_PT2, FIELD_U16, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U8};
constexpr u32 s_rA5[] = {0xa5, FIELD_ID, FieldString(122)};
constexpr u32 s_rA6[] = {0xa6, FIELD_ID, FIELD_U8, FIELD_U8};
constexpr u32 s_rA7[] = {0xa7, FIELD_ID, FIELD_U32, FIELD_U32};
constexpr u32 s_rA8[] = {0xa8, FIELD_PT2, FIELD_U16, FIELD_U32};
constexpr u32 s_rA9[] = {0xa9, FIELD_ID, FIELD_U32};
constexpr u32 s_rAA[] = {0xaa, FIELD_ID, FIELD_U32, FIELD_U32};
constexpr u32 s_rAB[] = {0xab};
constexpr u32 s_rAC[] = {0xac, FIELD_ID, FIELD_U8};
constexpr u32 s_rAD[] = {0xad, FIELD_U32, FIELD_U8};
constexpr u32 s_rAE[] = {0xae, FIELD_ID, FIELD_U32};
constexpr u32 s_rAF[] = {0xaf, FieldString(32)};
constexpr u32 s_rB0[] = {0xb0, FIELD_U16, FIELD_U8};
constexpr u32 s_rB1[] = {0xb1, FIELD_U16, FIELD_U16};
constexpr u32 s_rB2[] = {0xb2, FIELD_ID, FIELD_ID, FieldString(32), FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_rB3[] = {0xb3, FIELD_ID};
constexpr u32 s_rB4[] = {0xb4, FIELD_ID, FieldString(32)};
// The one list here with byte elements, so its count is already a length in bytes.
constexpr u32 s_rB5[] = {0xb5, FieldList1(256), FIELD_LIST};
constexpr u32 s_rB6[] = {0xb6, FIELD_ID, FIELD_U32};
constexpr u32 s_rB7[] = {0xb7, FIELD_ID, FIELD_U8, FIELD_U8, FIELD_U8};
constexpr u32 s_rB8[] = {0xb8};
constexpr u32 s_rB9[] = {0xb9, FieldString(128), FIELD_U32};
constexpr u32 s_rBA[] = {0xba};
constexpr u32 s_rBB[] = {0xbb, FIELD_U32, FIELD_U32, FieldString(128)};
constexpr u32 s_rBC[] = {0xbc, FIELD_U32};
constexpr u32 s_rBD[] = {0xbd, FIELD_U32, FieldString(128)};
constexpr u32 s_rBE[] = {0xbe, FIELD_ID};
constexpr u32 s_rBF[] = {0xbf, FieldList4(64), FIELD_LIST};
constexpr u32 s_rC0[] = {0xc0, FIELD_U32, FIELD_U32, FIELD_U32, FieldString(128), FieldString(128)};
constexpr u32 s_rC1[] = {0xc1, FIELD_U32, FIELD_U32};
constexpr u32 s_rC2[] = {0xc2, FIELD_U32, FIELD_U32};
constexpr u32 s_rC3[] = {0xc3, FIELD_U8, FIELD_U32};
constexpr u32 s_rC4[] = {0xc4, FIELD_ID};
constexpr u32 s_rC5[] = {0xc5, FIELD_U8, FieldString(122)};
constexpr u32 s_rC6[] = {0xc6, FIELD_U8, FIELD_U32};
constexpr u32 s_rC7[] = {0xc7, FIELD_U8, FIELD_U32, FieldList4(16), FIELD_LIST};
constexpr u32 s_rC8[] = {0xc8, FIELD_U8, FIELD_U32, FIELD_U32};
constexpr u32 s_rC9[] = {0xc9, FIELD_U8, FIELD_U8};
constexpr u32 s_rCA[] = {0xca, FIELD_U8, FIELD_U32};
constexpr u32 s_rCB[] = {0xcb, FIELD_U8};
constexpr u32 s_rCC[] = {0xcc, FIELD_U8};
constexpr u32 s_rCD[] = {0xcd, FIELD_U8, FIELD_U32, FIELD_U8, FIELD_U8};
constexpr u32 s_rCE[] = {0xce, FIELD_U32, FIELD_U32};
constexpr u32 s_rCF[] = {0xcf, FIELD_ID, FIELD_U32};
constexpr u32 s_rD0[] = {0xd0, FIELD_ID};
constexpr u32 s_rD1[] = {0xd1, FIELD_ID, FIELD_U16, FIELD_U32, FIELD_U32};
constexpr u32 s_rD2[] = {0xd2, FIELD_ID, FIELD_U16, FIELD_U32};
constexpr u32 s_rD3[] = {0xd3, FieldList4(128), FIELD_LIST};
constexpr u32 s_rD4[] = {0xd4};
constexpr u32 s_rD5[] = {0xd5};
constexpr u32 s_rD6[] = {0xd6, FIELD_U16, FIELD_U16, FIELD_U32};
// Handled by OnRecv84 too. Both layouts consist of a single word list, here with a bound of 8
// instead of 16.
constexpr u32 s_rD7[] = {0xd7, FieldList4(8), FIELD_LIST};
// OnRecvD8 also serves 0xf9, whose list can hold 16 words, so that handler must not assume the
// bound of 4 given here.
constexpr u32 s_rD8[] = {0xd8, FieldList4(4), FIELD_LIST};
constexpr u32 s_rD9[] = {0xd9, FIELD_ID, FIELD_U8, FIELD_U16, FIELD_U32};
// Both lists have a bound of 8, which is the size of the local array in OnRecvDA.
constexpr u32 s_rDA[] = {0xda, FIELD_ID, FieldList4(8), FIELD_LIST, FieldList4(8), FIELD_LIST, FIELD_U8};
constexpr u32 s_rDB[] = {0xdb, FieldList4(128), FIELD_LIST};
constexpr u32 s_rDC[] = {0xdc, FIELD_U16, FIELD_U32};
constexpr u32 s_rDD[] = {0xdd, FIELD_U16, FIELD_U32};
constexpr u32 s_rDE[] = {0xde, FIELD_U16};
constexpr u32 s_rDF[] = {0xdf, FIELD_ID, FIELD_U32};
constexpr u32 s_rE0[] = {0xe0, FIELD_U8, FieldList4(16), FIELD_LIST};
constexpr u32 s_rE1[] = {0xe1, FIELD_U8};
constexpr u32 s_rE2[] = {0xe2, FIELD_ID, FIELD_U16, FIELD_U32};
// Same fields as 0xe2, and the table gives both ids the handler OnRecvE2.
constexpr u32 s_rE3[] = {0xe3, FIELD_ID, FIELD_U16, FIELD_U32};
constexpr u32 s_rE4[] = {0xe4, FIELD_ID, FIELD_U16, FIELD_U32};
constexpr u32 s_rE5[] = {0xe5, FIELD_ID, FIELD_U16, FIELD_U32, FIELD_U32};
constexpr u32 s_rE6[] = {0xe6, FIELD_ID, FIELD_U16, FIELD_U32};
constexpr u32 s_rE7[] = {0xe7, FIELD_ID, FIELD_U16, FIELD_U32};
constexpr u32 s_rE8[] = {0xe8, FIELD_ID, FIELD_U16, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_rE9[] = {0xe9, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_rEA[] = {0xea, FIELD_U32};
constexpr u32 s_rEB[] = {0xeb, FIELD_U32};
constexpr u32 s_rEC[] = {0xec, FIELD_U32};
constexpr u32 s_rED[] = {0xed, FIELD_U32};
constexpr u32 s_rEE[] = {0xee, FIELD_U32, FIELD_U32};
constexpr u32 s_rEF[] = {0xef, FIELD_U32, FIELD_U32};
constexpr u32 s_rF0[] = {0xf0, FIELD_ID, FIELD_U32};
constexpr u32 s_rF1[] = {0xf1, FIELD_ID, FIELD_U32};
constexpr u32 s_rF2[] = {0xf2, FIELD_U32};
constexpr u32 s_rF3[] = {0xf3, FIELD_U32, FIELD_U32, FIELD_U32, FieldString(8)};
constexpr u32 s_rF4[] = {0xf4, FIELD_U16, FIELD_U32};
constexpr u32 s_rF5[] = {0xf5, FIELD_U32, FIELD_U32};
constexpr u32 s_rF6[] = {0xf6, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32, FieldString(8), FieldString(8)};
constexpr u32 s_rF7[] = {0xf7, FIELD_U32, FIELD_U32};
constexpr u32 s_rF8[] = {0xf8, FIELD_ID};
// Shares OnRecvD8 with 0xd8 and differs from it in the list bound alone.
constexpr u32 s_rF9[] = {0xf9, FieldList4(16), FIELD_LIST};
constexpr u32 s_rFA[] = {0xfa, FieldList4(32), FIELD_LIST};
constexpr u32 s_rFB[] = {0xfb, FIELD_U16, FIELD_U32, FIELD_U32};
constexpr u32 s_rFC[] = {0xfc, FIELD_U32, FIELD_U32};
constexpr u32 s_rFD[] = {0xfd, FieldString(32), FIELD_U8};

// ---- Handlers ---------------------------------------------------------------------------------------

int OnRecvNothing(const void*, void*) {  // 0x7d has no effect
    // Each handler in this table returns 1, whatever the function it calls made of the message; a
    // refused value is reported further down through ChCliDrop and does not show in the result.
    return 1;
}

// A point field and the plane after it, with no location.
CharCliMapPoint Point(const float2& xy, u32 plane) {
    // Messages send the coordinates and the plane as separate fields, and the client functions
    // take one CharCliMapPoint. The last member, the location, is set to 0.
    return CharCliMapPoint{xy.x, xy.y, plane, 0};
}

int OnRecv30(const void* record, void*) {
    const auto& m = *(const ChCliRecv30*)record;
    // The six values are gathered into a local array. That is enough because CharCliAcctNameCreate
    // copies the words into its own record before it returns.
    const u32 words[6] = {m.value1, m.value2, m.value3, m.value4, m.value5, m.value6};
    CharCliAcctNameCreate(m.text1, words);
    return 1;
}

int OnRecv31(const void* record, void*) {
    const auto& m = *(const ChCliRecv31*)record;
    CharCliAcctNameRename(m.text1);
    return 1;
}

int OnRecv32(const void* record, void*) {
    const auto& m = *(const ChCliRecv32*)record;
    // Passes the message's own members as the array of six words, where OnRecv30 builds one; this
    // relies on value1 to value6 lying next to each other.
    CharCliAcctNameSetWords(&m.value1);
    return 1;
}

int OnRecv33(const void* record, void*) {
    const auto& m = *(const ChCliRecv33*)record;
    CharCliNoticeText(m.text1);
    return 1;
}

int OnRecv34(const void* record, void*) {
    const auto& m = *(const ChCliRecv34*)record;
    CharCliPartyMessage(m.value1, m.agent1);
    return 1;
}

int OnRecv35(const void* record, void*) {
    const auto& m = *(const ChCliRecv35*)record;
    // The two words after the agent are read through the x members, the names the record structs
    // use for values passed on as floats.
    CharCliAgentSetViewFloats(m.agent1, m.x1, m.x2);
    return 1;
}

int OnRecv36(const void* record, void*) {
    const auto& m = *(const ChCliRecv36*)record;
    CharCliAttribAck(m.agent1, m.value1);
    return 1;
}

int OnRecv37(const void* record, void*) {
    const auto& m = *(const ChCliRecv37*)record;
    CharCliAttribNew(m.agent1, m.value1, m.value2);
    return 1;
}

int OnRecv38(const void* record, void*) {
    const auto& m = *(const ChCliRecv38*)record;
    CharCliAttribPoints(m.agent1, m.value1);
    return 1;
}

int OnRecv39(const void* record, void*) {
    const auto& m = *(const ChCliRecv39*)record;
    CharCliAttribSecond(m.agent1, m.value1);
    return 1;
}

int OnRecv3A(const void* record, void*) {
    const auto& m = *(const ChCliRecv3A*)record;
    // Three equal parts; elements past 3n are not used.
    const u32 n = m.list1Count / 3;
    // With 11 elements n is 3, the parts start at 0, 3 and 6, and elements 9 and 10 are left over.
    // An empty list gives n 0 and three equal pointers that must not be read.
    CharCliAttribAll(m.agent1, n, m.list1, m.list1 + n, m.list1 + 2 * n);
    return 1;
}

int OnRecv3B(const void* record, void*) {
    const auto& m = *(const ChCliRecv3B*)record;
    CharCliAttribOne(m.agent1, m.value1, m.value2, m.value3);
    return 1;
}

int OnRecv3C(const void* record, void*) {
    const auto& m = *(const ChCliRecv3C*)record;
    // value2 is the mask to set and value3 the mask to clear. A bit present in both ends up set,
    // because CharCliPlayerSetFlags clears first.
    CharCliPlayerSetFlags(m.value1, m.value2, m.value3);
    return 1;
}

int OnRecv3D(const void* record, void*) {
    const auto& m = *(const ChCliRecv3D*)record;
    CharCliNoticeTexts(m.text1, m.text2, m.value1, m.value2);
    return 1;
}

int OnRecv3E(const void* record, void*) {
    const auto& m = *(const ChCliRecv3E*)record;
    // Drops what the client holds for the agent: its display row and team entries, its record and
    // its place among the tracked agents. An agent that is in none of these lists is no error.
    CharCliAgentRemove(m.agent1);
    return 1;
}

int OnRecv3F(const void* record, void*) {
    const auto& m = *(const ChCliRecv3F*)record;
    // Takes both agents and three values, with the same field order as 0x41, so the id alone tells
    // a source entry from a target entry.
    CharCliBuffSourceAdd(m.agent1, m.agent2, m.value1, m.value2, m.value3);
    return 1;
}

int OnRecv40(const void* record, void*) {
    const auto& m = *(const ChCliRecv40*)record;
    CharCliBuffSourceRemove(m.agent1, m.value1);
    return 1;
}

int OnRecv41(const void* record, void*) {
    const auto& m = *(const ChCliRecv41*)record;
    CharCliBuffTargetAdd(m.agent1, m.agent2, m.value1, m.value2, m.value3);
    return 1;
}

int OnRecv42(const void* record, void*) {
    const auto& m = *(const ChCliRecv42*)record;
    // Unlike 0x41 there is no second agent here; the extra last word is a float read through x1.
    CharCliBuffTargetAddTimed(m.agent1, m.value1, m.value2, m.value3, m.x1);
    return 1;
}

int OnRecv43(const void* record, void*) {
    const auto& m = *(const ChCliRecv43*)record;
    // Same shape as the timed add without its first short value: agent, two values, then the
    // float.
    CharCliBuffTargetExtend(m.agent1, m.value1, m.value2, m.x1);
    return 1;
}

int OnRecv44(const void* record, void*) {
    const auto& m = *(const ChCliRecv44*)record;
    CharCliBuffTargetRemove(m.agent1, m.value1);
    return 1;
}

int OnRecv45(const void* record, void*) {
    const auto& m = *(const ChCliRecv45*)record;
    CharCliNoticeXY(m.x1, m.x2);
    return 1;
}

int OnRecv46(const void* record, void*) {
    const auto& m = *(const ChCliRecv46*)record;
    CharCliNoticeXYV(m.x1, m.x2, m.agent1);
    return 1;
}

int OnRecv47(const void* record, void*) {
    const auto& m = *(const ChCliRecv47*)record;
    // The point lives on the stack, so the called function can use it during the call but must not
    // keep its address.
    const CharCliMapPoint point = Point(m.point1, m.value1);
    CharCliNoticeXYPoint(m.x1, m.x2, &point);
    return 1;
}

int OnRecv48(const void* record, void*) {
    const auto& m = *(const ChCliRecv48*)record;
    CharCliAgentSetViewValue(m.agent1, m.value1);
    return 1;
}

int OnRecv49(const void* record, void*) {
    const auto& m = *(const ChCliRecv49*)record;
    // The plane is value2, the short that follows the point. value1 is taken by the word ahead of
    // the point, which goes to the function as its first argument.
    const CharCliMapPoint point = Point(m.point1, m.value2);
    // Forwards the texts as pointers into the decoded record, so a receiver that needs them later
    // has to make its own copy.
    CharCliChallengeSet(m.value1, &point, m.value3, m.value4, m.text1, m.text2, m.text3, m.value5);
    return 1;
}

int OnRecv4A(const void* record, void*) {
    const auto& m = *(const ChCliRecv4A*)record;
    CharCliChallengeComplete(m.value1);
    return 1;
}

int OnRecv4B(const void* record, void*) {
    const auto& m = *(const ChCliRecv4B*)record;
    // The function takes a length in bytes, so the word count is multiplied by 4: 3 words become
    // 12 bytes.
    CharCliChallengeSetBits(m.list1Count * 4, (const u8*)m.list1);
    return 1;
}

int OnRecv4C(const void* record, void*) {
    const auto& m = *(const ChCliRecv4C*)record;
    CharCliChallengeSetDesc(m.value1, m.text1, m.text2);
    return 1;
}

int OnRecv4D(const void* record, void*) {
    const auto& m = *(const ChCliRecv4D*)record;
    // Same field order as 0x51 and 0x53: the word, the point, its plane in value2, and one more
    // short in value3.
    const CharCliMapPoint point = Point(m.point1, m.value2);
    CharCliChallengeConfirmMarker(m.value1, &point, m.value3);
    return 1;
}

int OnRecv4E(const void* record, void*) {
    const auto& m = *(const ChCliRecv4E*)record;
    CharCliChallengeReward(m.value1, m.value2, m.value3);
    return 1;
}

int OnRecv50(const void* record, void*) {
    const auto& m = *(const ChCliRecv50*)record;
    // Carries three texts as 0x49 does but no point, so value2 here is an ordinary argument and
    // not a plane.
    CharCliChallengeAdd(m.value1, m.value2, m.text1, m.text2, m.text3, m.value3);
    return 1;
}

int OnRecv51(const void* record, void*) {
    const auto& m = *(const ChCliRecv51*)record;
    const CharCliMapPoint point = Point(m.point1, m.value2);
    // Uses the point as 0x4d does; the two messages differ just in the function they reach.
    CharCliChallengeMoveMarker(m.value1, &point, m.value3);
    return 1;
}

int OnRecv52(const void* record, void*) {
    const auto& m = *(const ChCliRecv52*)record;
    CharCliChallengeRemove(m.value1);
    return 1;
}

int OnRecv53(const void* record, void*) {
    const auto& m = *(const ChCliRecv53*)record;
    const CharCliMapPoint point = Point(m.point1, m.value2);
    // value3, the short after the plane, is a separate argument and not part of the point.
    CharCliChallengeSetActive(m.value1, &point, m.value3);
    return 1;
}

int OnRecv54(const void* record, void*) {
    const auto& m = *(const ChCliRecv54*)record;
    CharCliChallengeSetObjectives(m.value1, m.text1);
    return 1;
}

int OnRecv56(const void* record, void*) {
    const auto& m = *(const ChCliRecv56*)record;
    CharCliCharInfo info{};
    // Word 6 is not sent and is filled with 0, and value8 goes into word 7. The array must follow
    // the member order of CharCliCharInfo, because it is copied over the struct as raw memory.
    const u32 words[8] = {m.value2, m.value3, m.value4, m.value5, m.value6, m.value7, 0, m.value8};
    // The copy length is the size of the struct, so CharCliCharInfo must not grow beyond the 8
    // words, 32 bytes, built above.
    std::memcpy(&info, words, sizeof(info));
    CharCliMonsterClassSet(m.value1, &info, m.text1);
    return 1;
}

int OnRecv57(const void* record, void*) {
    const auto& m = *(const ChCliRecv57*)record;
    // Checked before the copy, since the local array holds exactly that many words.
    ASSERT_MSG(m.list1Count <= MONSTER_COMPOSITE_MAX_DWORDS, "message.compositeCount <= MONSTER_COMPOSITE_MAX_DWORDS");
    u32 ids[MONSTER_COMPOSITE_MAX_DWORDS];
    std::memcpy(ids, m.list1, m.list1Count * sizeof(u32));
    // The ids belong to the monster class at table index value1. They must arrive after 0x56 for
    // the same class, because setting a class frees its ids.
    CharCliMonsterClassSetCompositeIds(m.value1, m.list1Count, ids);
    return 1;
}

int OnRecv58(const void* record, void*) {
    const auto& m = *(const ChCliRecv58*)record;
    // Gives the player a name and no agent; a player that had an agent before loses that link and
    // its info.
    CharCliPlayerSetName(m.value1, m.text1);
    return 1;
}

int OnRecv59(const void* record, void*) {
    const auto& m = *(const ChCliRecv59*)record;
    // Field 6 is not used.
    CharCliCharInfo info{};
    // Starts from a zeroed info and fills four members, so others, such as the level, stay 0.
    info.appearance = m.value2;
    info.flags = m.value4;
    // The primary profession is not a field of its own: it is taken from slot 3 of the packed
    // appearance, while the secondary comes in value3.
    info.primary = CharDataAppearanceGet(3, m.value2);
    info.secondary = m.value3;
    // The player flag need not be set here, as CharCliPlayerSet adds it to the stored info.
    CharCliPlayerSet(m.value1, m.agent1, &info, m.text1);
    return 1;
}

int OnRecv5A(const void* record, void*) {
    const auto& m = *(const ChCliRecv5A*)record;
    // After this the player's names still resolve, because CharCliPlayerRemove keeps them while it
    // clears the rest.
    CharCliPlayerRemove(m.value1);
    return 1;
}

int OnRecv5B(const void* record, void*) {
    const auto& m = *(const ChCliRecv5B*)record;
    CharCliSetClientFlags(m.value1);
    return 1;
}

int OnRecv5C(const void* record, void*) {
    const auto& m = *(const ChCliRecv5C*)record;
    CharCliControlledViewEvent(m.agent1, m.agent2, m.value1);
    return 1;
}

int OnRecv5D(const void* record, void*) {
    const auto& m = *(const ChCliRecv5D*)record;
    // The layout holds text and nothing else, so sender and channel are not known at this point
    // and cannot be checked here.
    CharCliTextAppend(m.text1);
    return 1;
}

int OnRecv5E(const void* record, void*) {
    const auto& m = *(const ChCliRecv5E*)record;
    CharCliTextPostChat(m.value1, m.value2);
    return 1;
}

int OnRecv5F(const void* record, void*) {
    const auto& m = *(const ChCliRecv5F*)record;
    // The text comes before value1 in the call, although the layout has the value first.
    CharCliTextPostAgent(m.agent1, m.text1, m.value1);
    return 1;
}

int OnRecv60(const void* record, void*) {
    const auto& m = *(const ChCliRecv60*)record;
    // Both texts go ahead of value1, which is the first field of the message.
    CharCliTextPostNamed(m.text1, m.text2, m.value1);
    return 1;
}

int OnRecv61(const void* record, void*) {
    const auto& m = *(const ChCliRecv61*)record;
    CharCliTextPostPlayer(m.value1, m.value2);
    return 1;
}

int OnRecv62(const void* record, void*) {
    const auto& m = *(const ChCliRecv62*)record;
    CharCliHeroPetUpdateA(m.agent1, m.value1);
    return 1;
}

int OnRecv63(const void* record, void*) {
    const auto& m = *(const ChCliRecv63*)record;
    // The second field is an agent here, where 0x62 has a plain word, which is why these are two
    // functions and not one.
    CharCliHeroPetUpdateB(m.agent1, m.agent2);
    return 1;
}

int OnRecv64(const void* record, void*) {
    const auto& m = *(const ChCliRecv64*)record;
    CharCliSkillOnMessage64(m.agent1, m.value1, m.value2);
    return 1;
}

int OnRecv65(const void* record, void*) {
    const auto& m = *(const ChCliRecv65*)record;
    CharCliSkillOnMessage65(m.agent1, m.value1);
    return 1;
}

int OnRecv66(const void* record, void*) {
    const auto& m = *(const ChCliRecv66*)record;
    const CharCliMapPoint point = Point(m.point1, m.value1);
    // The point has the plane in value1, as no other plain value precedes it in this message.
    CharCliHeroCommandPoint(m.agent1, &point);
    return 1;
}

int OnRecv67(const void* record, void*) {
    const auto& m = *(const ChCliRecv67*)record;
    // The same point without an agent, so it applies to the map and not to one agent.
    const CharCliMapPoint point = Point(m.point1, m.value1);
    CharCliSetMapPoint(&point);
    return 1;
}

int OnRecv68(const void* record, void*) {
    const auto& m = *(const ChCliRecv68*)record;
    CharCliSkillOnMessage68(m.agent1, m.value1, m.value2);
    return 1;
}

int OnRecv69(const void* record, void*) {
    const auto& m = *(const ChCliRecv69*)record;
    CharCliSkillOnMessage69(m.agent1);
    return 1;
}

int OnRecv6A(const void* record, void*) {
    const auto& m = *(const ChCliRecv6A*)record;
    CharCliDownloadAdd(m.value1);
    return 1;
}

int OnRecv6B(const void* record, void*) {
    const auto& m = *(const ChCliRecv6B*)record;
    CharCliNoticeFifths(m.value1, m.value2);
    return 1;
}

int OnRecv6C(const void* record, void*) {
    const auto& m = *(const ChCliRecv6C*)record;
    CharCliRewardNotice(m.value1, m.value2, m.value3);
    return 1;
}

int OnRecv6D(const void* record, void*) {
    const auto& m = *(const ChCliRecv6D*)record;
    // Passes the address of the first of two words. They are the agent's two hands, the record
    // slots 0 and 1 that CharCliGetAgentHandItem reads back.
    CharCliAgentSetWeapons(m.agent1, &m.value1);
    return 1;
}

int OnRecv6E(const void* record, void*) {
    const auto& m = *(const ChCliRecv6E*)record;
    // Hands over the whole run of words after the agent by its first member, so the function
    // depends on the members being adjacent.
    CharCliAgentSetEquipmentAll(m.agent1, &m.value1);
    return 1;
}

int OnRecv6F(const void* record, void*) {
    const auto& m = *(const ChCliRecv6F*)record;
    // Changes one entry with two separate values, in contrast to 0x6d and 0x6e, which pass several
    // words as an array.
    CharCliAgentSetEquipmentSlot(m.agent1, m.value1, m.value2);
    return 1;
}

int OnRecv70(const void* record, void*) {
    const auto& m = *(const ChCliRecv70*)record;
    CharCliSetStateWord1(m.value1);
    return 1;
}

int OnRecv71(const void* record, void*) {
    const auto& m = *(const ChCliRecv71*)record;
    // A repeated message for an agent already tracked has no effect and sends no second notice.
    CharCliTrackedAgentAdd(m.agent1);
    return 1;
}

int OnRecv72(const void* record, void*) {
    const auto& m = *(const ChCliRecv72*)record;
    // The short value comes first and the agent second, in the call as in the layout.
    CharCliHeroActivate(m.value1, m.agent1, m.value2, m.value3);
    return 1;
}

int OnRecv73(const void* record, void*) {
    const auto& m = *(const ChCliRecv73*)record;
    const u32 values[CHAR_HERO_VALUES] = {m.value3, m.value4, m.value5, m.value6};
    // This message has no appearance data, so one zeroed block serves for both appearance
    // arguments. The name is passed as null, and the argument for value9 of 0x74 is 0.
    const u32 zero[CHAR_HERO_APPEARANCE] = {};
    CharCliHeroDataAdd(m.value1, m.value2, values, m.list1Count, m.list1, m.value7, m.value8, 0, zero, zero, nullptr);
    return 1;
}

int OnRecv74(const void* record, void*) {
    const auto& m = *(const ChCliRecv74*)record;
    const u32 values[CHAR_HERO_VALUES] = {m.value3, m.value4, m.value5, m.value6};
    // The list is given as count 0 with a null pointer, since 0x74 has none. value10 and value15
    // each start a block of CHAR_HERO_APPEARANCE words; they stand 5 members apart, which must
    // match that constant.
    CharCliHeroDataAdd(m.value1, m.value2, values, 0, nullptr, m.value7, m.value8, m.value9, &m.value10, &m.value15,
                       m.text1);
    return 1;
}

int OnRecv75(const void* record, void*) {
    const auto& m = *(const ChCliRecv75*)record;
    // Works by agent, while the disable and enable messages below carry a short value instead.
    CharCliHeroDeactivate(m.agent1);
    return 1;
}

int OnRecv76(const void* record, void*) {
    const auto& m = *(const ChCliRecv76*)record;
    CharCliHeroDisable(m.value1);
    return 1;
}

int OnRecv77(const void* record, void*) {
    const auto& m = *(const ChCliRecv77*)record;
    CharCliHeroEnable(m.value1);
    return 1;
}

int OnRecv78(const void* record, void*) {
    const auto& m = *(const ChCliRecv78*)record;
    // The count is raised to 1 for an empty list, so the request never has size 0. The zero flag
    // matters as well, because the loop writes just some of the words of an entry.
    u32* entries = (u32*)MemAlloc((m.count ? m.count : 1) * CHAR_NOTICE_LIST_ENTRY_WORDS * sizeof(u32), MEM_FLAG_ZERO,
                                  __FILE__, __LINE__);
    for (u32 i = 0; i < m.count; ++i) {
        const ChCliRecv78Element& e = m.elements[i];
        // Entries lie one after another with a stride of CHAR_NOTICE_LIST_ENTRY_WORDS, so entry 2
        // begins at word 2 times that constant. The constant must stay above 17, the highest index
        // written below.
        u32* entry = entries + i * CHAR_NOTICE_LIST_ENTRY_WORDS;
        entry[0] = e.value1;
        // A fixed value, not part of the message; each entry gets the same 20.
        entry[2] = 20;
        entry[3] = e.value2;
        entry[5] = e.value3;
        entry[6] = e.value4;
        // Any nonzero value5 becomes 2, so the sent number itself does not reach the entry.
        entry[17] = e.value5 ? 2 : 0;
    }
    // The block is freed right after this call, so CharCliNoticeList has to be done with the
    // entries, or have copied them, when it returns.
    CharCliNoticeList(m.value1, m.count, entries);
    MemFree(entries);
    return 1;
}

int OnRecv79(const void* record, void*) {
    const auto& m = *(const ChCliRecv79*)record;
    // The key is the short value1 again, not an agent, so the update can concern a hero with no
    // agent at hand.
    CharCliHeroUpdate(m.value1, m.value2);
    return 1;
}

int OnRecv7A(const void* record, void*) {
    const auto& m = *(const ChCliRecv7A*)record;
    // Passes the three texts directly after value1 and then the five remaining words, which is the
    // order of the layout.
    CharCliNoticeHint(m.value1, m.text1, m.text2, m.text3, m.value2, m.value3, m.value4, m.value5, m.value6);
    return 1;
}

int OnRecv7B(const void* record, void*) {
    const auto& m = *(const ChCliRecv7B*)record;
    CharCliNoticeHintEnd(m.value1);
    return 1;
}

int OnRecv7C(const void* record, void*) {
    const auto& m = *(const ChCliRecv7C*)record;
    CharCliSetStateWord2(m.value1);
    return 1;
}

int OnRecv7E(const void* record, void*) {
    const auto& m = *(const ChCliRecv7E*)record;
    // The record is a stack object that points at the text inside the message, so both last for
    // the duration of the call.
    const CharCliNoticeTextRecord text{m.value1, m.text1, m.value2, m.value3};
    CharCliNoticeRecord(&text);
    return 1;
}

int OnRecv80(const void* record, void*) {
    const auto& m = *(const ChCliRecv80*)record;
    // Feeds a second text function with the same field shape as 0x5d, so a piece sent under the
    // wrong id would decode without complaint but go to the other one.
    CharCliText2Append(m.text1);
    return 1;
}

int OnRecv81(const void* record, void*) {
    const auto& m = *(const ChCliRecv81*)record;
    // Carries just an agent, so the text to post is not in this message; 0x80 supplies text to the
    // matching append function.
    CharCliText2Post(m.agent1);
    return 1;
}

int OnRecv82(const void* record, void*) {
    const auto& m = *(const ChCliRecv82*)record;
    CharCliNoticeSkillBit(m.agent1, m.value1);
    return 1;
}

int OnRecv83(const void* record, void*) {
    const auto& m = *(const ChCliRecv83*)record;
    // The order of the initializers follows the layout: agent, short value, word. The record is
    // passed by address and lives until the handler returns.
    const CharCliNoticeKindRecord kind{m.agent1, m.value1, m.value2};
    CharCliNoticeKind(&kind);
    return 1;
}

int OnRecv84(const void* record, void*) {
    const auto& m = *(const ChCliRecv84*)record;
    // Runs for 0xd7 as well as 0x84, so it depends on nothing but the count and the list at the
    // start of the record.
    CharCliAccumAppend0(m.list1Count, m.list1);
    return 1;
}

int OnRecv85(const void* record, void*) {
    const auto& m = *(const ChCliRecv85*)record;
    // Carries a single value and no list, as the words come in separate messages through the
    // append functions.
    CharCliAccumPost0(m.value1);
    return 1;
}

int OnRecv86(const void* record, void*) {
    const auto& m = *(const ChCliRecv86*)record;
    CharCliAccumPostPair(m.value1);
    return 1;
}

int OnRecv87(const void* record, void*) {
    const auto& m = *(const ChCliRecv87*)record;
    // value4, value9 and value14 are each the first of five members of equal width. The widths
    // differ between the runs, which is why three pointers are passed and not one.
    CharCliViewEventA(m.value1, m.value2, m.value3, &m.value4, &m.value9, &m.value14);
    return 1;
}

int OnRecv88(const void* record, void*) {
    const auto& m = *(const ChCliRecv88*)record;
    CharCliViewEventB(m.value1);
    return 1;
}

int OnRecv89(const void* record, void*) {
    const auto& m = *(const ChCliRecv89*)record;
    // Takes a three-part and a two-part point as they are. No plane field follows, so Point is not
    // used.
    CharCliViewEventC(m.value1, m.point3, &m.point1);
    return 1;
}

int OnRecv8A(const void* record, void*) {
    const auto& m = *(const ChCliRecv8A*)record;
    // The length is given in words here, unlike the bit lists of 0x4b and 0xfa, which are passed
    // as bytes.
    CharCliMapInitData(m.list1Count, m.list1);
    return 1;
}

int OnRecv8B(const void* record, void*) {
    const auto& m = *(const ChCliRecv8B*)record;
    // value1 and value2 travel as a pair by address, and value3 is an argument of its own.
    CharCliMapInitBegin(&m.value1, m.value3);
    return 1;
}

int OnRecv8C(const void* record, void*) {
    const auto& m = *(const ChCliRecv8C*)record;
    // Same pair as in 0x8b, this time with nothing after it.
    CharCliMapExplore(&m.value1);
    return 1;
}

int OnRecv8D(const void* record, void*) {
    const auto& m = *(const ChCliRecv8D*)record;
    const CharCliMapPoint point = Point(m.point1, m.value2);
    // value1 comes before the point and value2 is the plane, so the plain arguments continue with
    // value3.
    CharCliMarkerSet(m.value1, &point, m.value3, m.value4, m.value5, m.text1);
    return 1;
}

int OnRecv8E(const void* record, void*) {
    const auto& m = *(const ChCliRecv8E*)record;
    CharCliMarkerRemove(m.value1);
    return 1;
}

int OnRecv8F(const void* record, void*) {
    const auto& m = *(const ChCliRecv8F*)record;
    // The second field is a single byte here and a full word in 0x90, and each has its own setter.
    CharCliMarkerSetA(m.value1, m.value2);
    return 1;
}

int OnRecv90(const void* record, void*) {
    const auto& m = *(const ChCliRecv90*)record;
    CharCliMarkerSetC(m.value1, m.value2);
    return 1;
}

int OnRecv91(const void* record, void*) {
    const auto& m = *(const ChCliRecv91*)record;
    // Must come before the loop, because pairs has room for exactly this many knots.
    ASSERT_MSG(m.list1Count <= CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT, "message.knotCount <= CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT");
    i32 pairs[2 * CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT];
    for (u32 i = 0; i < m.list1Count; ++i) {
        // Each word packs two signed 16-bit numbers, the low half first. 0xFFFE0005 gives 5 and
        // then, through the cast to i16, -2; without the cast the second would read 65534.
        pairs[2 * i] = (i16)(m.list1[i] & 0xFFFF);
        pairs[2 * i + 1] = (i16)(m.list1[i] >> 16);
    }
    // The count passed is the number of knots, half the number of integers in pairs.
    CharCliNoticeListA(m.value1, m.value2, m.list1Count, pairs);
    return 1;
}

int OnRecv92(const void* record, void*) {
    const auto& m = *(const ChCliRecv92*)record;
    // Unpacks one word in the way OnRecv91 does for its list: low half first, both halves with
    // their sign.
    const i32 pair[2] = {(i16)(m.value1 & 0xFFFF), (i16)(m.value1 >> 16)};
    CharCliNoticePair(pair, m.value2);
    return 1;
}

int OnRecv93(const void* record, void*) {
    const auto& m = *(const ChCliRecv93*)record;
    CharCliAgentSetValue(m.agent1, m.value1);
    return 1;
}

int OnRecv94(const void* record, void*) {
    const auto& m = *(const ChCliRecv94*)record;
    // Pairs each list with its length in bytes, so a list of 32 words has 128. The order of the
    // five is fixed by the message, and an empty list stays in place with length 0. The entries
    // point into the message.
    const CharCliByteList lists[5] = {{m.list1Count * 4, (const u8*)m.list1},
                                      {m.list2Count * 4, (const u8*)m.list2},
                                      {m.list3Count * 4, (const u8*)m.list3},
                                      {m.list4Count * 4, (const u8*)m.list4},
                                      {m.list5Count * 4, (const u8*)m.list5}};
    CharCliMissionSetBits(lists);
    return 1;
}

int OnRecv95(const void* record, void*) {
    const auto& m = *(const ChCliRecv95*)record;
    CharCliMissionSetStatus(m.value1, m.value2);
    return 1;
}

int OnRecv96(const void* record, void*) {
    const auto& m = *(const ChCliRecv96*)record;
    CharCliNoticeFlags(m.value1, m.value2, m.value3, m.value4, m.value5);
    return 1;
}

int OnRecv97(const void* record, void*) {
    const auto& m = *(const ChCliRecv97*)record;
    // The text is optional from the layout's point of view: it has an upper bound of 128 but no
    // lower one.
    CharCliReportsPost(m.value1, m.text1);
    return 1;
}

int OnRecv98(const void* record, void*) {
    const auto& m = *(const ChCliRecv98*)record;
    // Shares its leading byte field with 0x97 and adds three words in place of the text.
    CharCliReportsAdd(m.value1, m.value2, m.value3, m.value4);
    return 1;
}

int OnRecv99(const void* record, void*) {
    const auto& m = *(const ChCliRecv99*)record;
    CharCliMissionMark(m.value1, m.value2);
    return 1;
}

int OnRecv9A(const void* record, void*) {
    const auto& m = *(const ChCliRecv9A*)record;
    // The value is stored for the agent as it is. CharCliAgentGetModelFile uses it for monster
    // classes and when its top byte is not zero.
    CharCliAgentSetModelFile(m.agent1, m.value1);
    return 1;
}

int OnRecv9B(const void* record, void*) {
    const auto& m = *(const ChCliRecv9B*)record;
    // The name must be coded text, or it is dropped with this message's id. Listeners are told
    // when it differs from the old one and the agent has a display.
    CharCliAgentSetName(m.agent1, m.text1);
    return 1;
}

int OnRecv9C(const void* record, void*) {
    const auto& m = *(const ChCliRecv9C*)record;
    CharCliMoraleUpdate(m.agent1, m.value1);
    return 1;
}

int OnRecv9D(const void* record, void*) {
    const auto& m = *(const ChCliRecv9D*)record;
    // Two float words, read through the x members, as in 0x35.
    CharCliAgentSetPoolRate(m.agent1, m.x1, m.x2);
    return 1;
}

int OnRecv9E(const void* record, void*) {
    const auto& m = *(const ChCliRecv9E*)record;
    // Both texts precede value1 in the call, though in the message the byte stands between them.
    CharCliNoticeAgentTexts(m.agent1, m.text1, m.text2, m.value1);
    return 1;
}

int OnRecv9F(const void* record, void*) {
    const auto& m = *(const ChCliRecv9F*)record;
    // The agent argument that 0xa0 fills with its second agent is 0 here, so both messages share
    // one function.
    CharCliAgentApplyValue(m.value1, m.agent1, 0, m.value2);
    return 1;
}

int OnRecvA0(const void* record, void*) {
    const auto& m = *(const ChCliRecvA0*)record;
    // value1 is passed first and the agents after it, following the layout and unlike the handlers
    // that lead with the agent.
    CharCliAgentApplyValue(m.value1, m.agent1, m.agent2, m.value2);
    return 1;
}

int OnRecvA1(const void* record, void*) {
    const auto& m = *(const ChCliRecvA1*)record;
    const CharCliMapPoint point = Point(m.point1, m.value1);
    // Here the point opens the message, so the plane is value1 and the agent comes after it.
    CharCliViewPointEvent(&point, m.agent1, m.value2, m.value3, m.value4);
    return 1;
}

int OnRecvA2(const void* record, void*) {
    const auto& m = *(const ChCliRecvA2*)record;
    // Float counterpart of 0x9f: the same order and the same 0 for the second agent, with the last
    // word read as x1.
    CharCliAgentApplyFloat(m.value1, m.agent1, 0, m.x1);
    return 1;
}

int OnRecvA3(const void* record, void*) {
    const auto& m = *(const ChCliRecvA3*)record;
    // Float counterpart of 0xa0, with both agents given.
    CharCliAgentApplyFloat(m.value1, m.agent1, m.agent2, m.x1);
    return 1;
}

int OnRecvA4(const void* record, void*) {
    const auto& m = *(const ChCliRecvA4*)record;
    // The last field is not used.
    const CharCliMapPoint point = Point(m.point1, m.value1);
    // x1 is the word right after the plane; value2 and value3 follow it.
    CharCliAgentViewEvent(m.agent1, &point, m.x1, m.value2, m.value3);
    return 1;
}

int OnRecvA5(const void* record, void*) {
    const auto& m = *(const ChCliRecvA5*)record;
    CharCliNoticeAgentText(m.agent1, m.text1);
    return 1;
}

int OnRecvA6(const void* record, void*) {
    const auto& m = *(const ChCliRecvA6*)record;
    CharCliAgentSetProfessions(m.agent1, m.value1, m.value2);
    return 1;
}

int OnRecvA7(const void* record, void*) {
    const auto& m = *(const ChCliRecvA7*)record;
    // Two plain words and no point, hence a function separate from the one for 0xa4.
    CharCliAgentViewEvent2(m.agent1, m.value1, m.value2);
    return 1;
}

int OnRecvA8(const void* record, void*) {
    const auto& m = *(const ChCliRecvA8*)record;
    const CharCliMapPoint point = Point(m.point1, m.value1);
    // The sound is tied to a place and not to an agent, so no agent needs to exist for it.
    CharCliPlaySoundAt(&point, m.value2);
    return 1;
}

int OnRecvA9(const void* record, void*) {
    const auto& m = *(const ChCliRecvA9*)record;
    CharCliAgentPlayFile(m.agent1, m.value1);
    return 1;
}

int OnRecvAA(const void* record, void*) {
    const auto& m = *(const ChCliRecvAA*)record;
    // value1 is the owner and value2 the class id. For an agent that already has a display, the
    // owner and class sent here are ignored.
    CharCliDisplayAdd(m.agent1, m.value1, m.value2);
    return 1;
}

int OnRecvAB(const void*, void*) {
    // No fields, so the record is not looked at and its parameter stays unnamed.
    CharCliResetLists();
    return 1;
}

int OnRecvAC(const void* record, void*) {
    const auto& m = *(const ChCliRecvAC*)record;
    CharCliObserveAgentMsg(m.agent1, m.value1);
    return 1;
}

int OnRecvAD(const void* record, void*) {
    const auto& m = *(const ChCliRecvAD*)record;
    CharCliObserveMarkerMsg(m.value1);  // the second field is not used
    return 1;
}

int OnRecvAE(const void* record, void*) {
    const auto& m = *(const ChCliRecvAE*)record;
    // value1 is an index into the monster classes without the class base: 0 restores the agent's
    // own class, and an index at or above the limit is dropped.
    CharCliAgentSetClassOverride(m.agent1, m.value1);
    return 1;
}

int OnRecvAF(const void* record, void*) {
    const auto& m = *(const ChCliRecvAF*)record;
    // Unlike the player names of 0x58 and 0x59, which must be plain text, this one must be coded,
    // because it is returned directly in place of a coded name.
    CharCliSetPlayerNameOverride(m.text1);
    return 1;
}

int OnRecvB0(const void* record, void*) {
    const auto& m = *(const ChCliRecvB0*)record;
    // Changes the value in the set that belongs to player value1 and leaves the link itself alone.
    CharCliPlayerLinkSetValue(m.value1, m.value2);
    return 1;
}

int OnRecvB1(const void* record, void*) {
    const auto& m = *(const ChCliRecvB1*)record;
    // Both fields are player ids: the one that links and the one linked to. A target beyond the
    // player table is dropped.
    CharCliPlayerSetLink(m.value1, m.value2);
    return 1;
}

int OnRecvB2(const void* record, void*) {
    const auto& m = *(const ChCliRecvB2*)record;
    // Two agents, then the text, then three words; the argument order is that of the layout.
    CharCliPetAdd(m.agent1, m.agent2, m.text1, m.value1, m.value2, m.value3);
    return 1;
}

int OnRecvB3(const void* record, void*) {
    const auto& m = *(const ChCliRecvB3*)record;
    CharCliPetRemove(m.agent1);
    return 1;
}

int OnRecvB4(const void* record, void*) {
    const auto& m = *(const ChCliRecvB4*)record;
    CharCliPetRename(m.agent1, m.text1);
    return 1;
}

int OnRecvB5(const void* record, void*) {
    const auto& m = *(const ChCliRecvB5*)record;
    // The elements are bytes, so the count is passed without the factor of 4 that the word lists
    // need.
    CharCliSetServerPrefs(m.list1Count, m.list1);
    return 1;
}

int OnRecvB6(const void* record, void*) {
    const auto& m = *(const ChCliRecvB6*)record;
    CharCliProfessionBits(m.agent1, m.value1);
    return 1;
}

int OnRecvB7(const void* record, void*) {
    const auto& m = *(const ChCliRecvB7*)record;
    // Takes three byte values for an agent where 0xb6 takes one word, so the two cannot share a
    // record struct.
    CharCliProfessionUpdate(m.agent1, m.value1, m.value2, m.value3);
    return 1;
}

int OnRecvB8(const void*, void*) {
    CharCliNoticeEmpty();
    return 1;
}

int OnRecvB9(const void* record, void*) {
    const auto& m = *(const ChCliRecvB9*)record;
    // Carries one text with one word, so a list of several is sent as several messages.
    CharCliTextListAdd(m.text1, m.value1);
    return 1;
}

int OnRecvBA(const void*, void*) {
    // Has no key to select an entry, so it concerns the list as a whole.
    CharCliTextListClear();
    return 1;
}

int OnRecvBB(const void* record, void*) {
    const auto& m = *(const ChCliRecvBB*)record;
    // value1 is the key that 0xbc and 0xbd also send as their first word.
    CharCliQuestAdd(m.value1, m.value2, m.text1);
    return 1;
}

int OnRecvBC(const void* record, void*) {
    const auto& m = *(const ChCliRecvBC*)record;
    CharCliQuestMark(m.value1);
    return 1;
}

int OnRecvBD(const void* record, void*) {
    const auto& m = *(const ChCliRecvBD*)record;
    // Takes the text with a bound of 128, the same as in 0xbb.
    CharCliQuestRename(m.value1, m.text1);
    return 1;
}

int OnRecvBE(const void* record, void*) {
    const auto& m = *(const ChCliRecvBE*)record;
    CharCliAgentRebuildModel(m.agent1);
    return 1;
}

int OnRecvBF(const void* record, void*) {
    const auto& m = *(const ChCliRecvBF*)record;
    // The length is in words, and the list is at most 64 long, so longer data has to come in
    // several messages.
    CharCliScoreAppend(m.list1Count, m.list1);
    return 1;
}

int OnRecvC0(const void* record, void*) {
    const auto& m = *(const ChCliRecvC0*)record;
    // The message holds three words and then two texts; the call puts text1 after value1 and text2
    // after value2. Passing the members in layout order would give the function the wrong
    // arguments.
    CharCliNoticeTexts2(m.value1, m.text1, m.value2, m.text2, m.value3);
    return 1;
}

int OnRecvC1(const void* record, void*) {
    const auto& m = *(const ChCliRecvC1*)record;
    CharCliScoreSet(m.value1, m.value2);
    return 1;
}

int OnRecvC2(const void* record, void*) {
    const auto& m = *(const ChCliRecvC2*)record;
    // Same two words as 0xc1, so only the id separates a set from an update.
    CharCliScoreUpdate(m.value1, m.value2);
    return 1;
}

int OnRecvC3(const void* record, void*) {
    const auto& m = *(const ChCliRecvC3*)record;
    CharCliReportValue(m.value1, m.value2);
    return 1;
}

int OnRecvC4(const void* record, void*) {
    const auto& m = *(const ChCliRecvC4*)record;
    CharCliSetFollowSource(m.agent1);
    return 1;
}

int OnRecvC5(const void* record, void*) {
    const auto& m = *(const ChCliRecvC5*)record;
    CharCliReportList(m.value1, m.text1);
    return 1;
}

int OnRecvC6(const void* record, void*) {
    const auto& m = *(const ChCliRecvC6*)record;
    CharCliNoticeValue(m.value1, m.value2);
    return 1;
}

int OnRecvC7(const void* record, void*) {
    const auto& m = *(const ChCliRecvC7*)record;
    // The size equals the list bound of 16 in s_rC7. Raising that bound without this one would let
    // the copy run past the array.
    u32 values[16];
    std::memcpy(values, m.list1, m.list1Count * sizeof(u32));
    CharCliReportKind3(m.value1, m.value2, m.list1Count, values);
    return 1;
}

int OnRecvC8(const void* record, void*) {
    const auto& m = *(const ChCliRecvC8*)record;
    // 0xc7, 0xc8 and 0xc9 go to separate report functions because what follows their first byte
    // differs: a word and a list, two words, or one byte.
    CharCliReportKind2(m.value1, m.value2, m.value3);
    return 1;
}

int OnRecvC9(const void* record, void*) {
    const auto& m = *(const ChCliRecvC9*)record;
    CharCliReportKind1(m.value1, m.value2);
    return 1;
}

int OnRecvCA(const void* record, void*) {
    const auto& m = *(const ChCliRecvCA*)record;
    // The word is read as a float, while 0xc6, with an identical layout, passes its word as a
    // plain value.
    CharCliReportFloat(m.value1, m.x1);
    return 1;
}

int OnRecvCB(const void* record, void*) {
    const auto& m = *(const ChCliRecvCB*)record;
    CharCliReportPairs(m.value1);
    return 1;
}

int OnRecvCC(const void* record, void*) {
    const auto& m = *(const ChCliRecvCC*)record;
    CharCliNoticeId(m.value1);
    return 1;
}

int OnRecvCD(const void* record, void*) {
    const auto& m = *(const ChCliRecvCD*)record;
    // A byte, a word and two more bytes, passed on in the order sent.
    CharCliReportTyped(m.value1, m.value2, m.value3, m.value4);
    return 1;
}

int OnRecvCE(const void* record, void*) {
    const auto& m = *(const ChCliRecvCE*)record;
    CharCliNoticeId15(m.value1, m.value2);
    return 1;
}

int OnRecvCF(const void* record, void*) {
    const auto& m = *(const ChCliRecvCF*)record;
    CharCliSkillOnMessageCF(m.agent1, m.value1);
    return 1;
}

int OnRecvD0(const void* record, void*) {
    const auto& m = *(const ChCliRecvD0*)record;
    CharCliSkillOnMessageD0(m.agent1);
    return 1;
}

int OnRecvD1(const void* record, void*) {
    const auto& m = *(const ChCliRecvD1*)record;
    CharCliSkillOnMessageD1(m.agent1, m.value1, m.value2, m.value3);
    return 1;
}

int OnRecvD2(const void* record, void*) {
    const auto& m = *(const ChCliRecvD2*)record;
    CharCliSkillOnMessageD2(m.agent1, m.value1, m.value2);
    return 1;
}

int OnRecvD3(const void* record, void*) {
    const auto& m = *(const ChCliRecvD3*)record;
    // Gives the length in bytes but leaves the pointer typed as words, so the receiver has to
    // count in bytes: 128 words make 512.
    CharCliSkillOnMessageD3(m.list1Count * 4, m.list1);
    return 1;
}

int OnRecvD4(const void*, void*) {
    // Needs no fields, as the words to post have come earlier through the append functions.
    CharCliAccumPostBoth();
    return 1;
}

int OnRecvD5(const void*, void*) {
    CharCliSkillOnMessageD5();
    return 1;
}

int OnRecvD6(const void* record, void*) {
    const auto& m = *(const ChCliRecvD6*)record;
    CharCliSkillOnMessageD6(m.value1, m.value2, m.value3);
    return 1;
}

int OnRecvD8(const void* record, void*) {
    const auto& m = *(const ChCliRecvD8*)record;
    // Also the handler for 0xf9, so up to 16 words can arrive. It passes the count on and keeps no
    // buffer of its own, so it works for either bound.
    CharCliAccumAppend1(m.list1Count, m.list1);
    return 1;
}

int OnRecvD9(const void* record, void*) {
    const auto& m = *(const ChCliRecvD9*)record;
    CharCliSkillOnMessageD9(m.agent1, m.value1, m.value2, m.value3);
    return 1;
}

int OnRecvDA(const void* record, void*) {
    const auto& m = *(const ChCliRecvDA*)record;
    // The second list is read with the first list's count: copies past its own count read as 0
    // (the decode buffer still holds an earlier message's bytes there).
    u32 copies[8] = {};
    // The smaller count is copied. With 3 and 1 elements the array holds the one copy and two
    // zeros; with 2 and 5, two are copied and the others ignored. Both lists are bounded by 8, the
    // size of copies.
    std::memcpy(copies, m.list2, (m.list2Count < m.list1Count ? m.list2Count : m.list1Count) * sizeof(u32));
    CharCliSkillOnMessageDA(m.agent1, m.list1Count, m.list1, copies, m.value1);
    return 1;
}

int OnRecvDB(const void* record, void*) {
    const auto& m = *(const ChCliRecvDB*)record;
    // Passes the number of words, in contrast to 0xd3, which has the same layout but passes bytes.
    CharCliSkillOnMessageDB(m.list1Count, m.list1);
    return 1;
}

int OnRecvDC(const void* record, void*) {
    const auto& m = *(const ChCliRecvDC*)record;
    CharCliSkillOnMessageDC(m.value1, m.value2);
    return 1;
}

int OnRecvDD(const void* record, void*) {
    const auto& m = *(const ChCliRecvDD*)record;
    CharCliSkillOnMessageDD(m.value1, m.value2);
    return 1;
}

int OnRecvDE(const void* record, void*) {
    const auto& m = *(const ChCliRecvDE*)record;
    CharCliSkillOnMessageDE(m.value1);
    return 1;
}

int OnRecvDF(const void* record, void*) {
    const auto& m = *(const ChCliRecvDF*)record;
    CharCliResetPanels(m.agent1, m.value1);
    return 1;
}

int OnRecvE0(const void* record, void*) {
    const auto& m = *(const ChCliRecvE0*)record;
    // value1 selects the accumulator: 2 stands for index 1, and any other value for index 0.
    CharCliAccumAppend(m.value1 == 2 ? 1 : 0, m.list1Count, m.list1);
    return 1;
}

int OnRecvE1(const void* record, void*) {
    const auto& m = *(const ChCliRecvE1*)record;
    CharCliAccumPostBothA(m.value1);
    return 1;
}

int OnRecvE2(const void* record, void*) {
    const auto& m = *(const ChCliRecvE2*)record;
    // Also runs for 0xe3, so the called function cannot tell the two ids apart.
    CharCliSkillOnMessageE2(m.agent1, m.value1, m.value2);
    return 1;
}

int OnRecvE4(const void* record, void*) {
    const auto& m = *(const ChCliRecvE4*)record;
    CharCliSkillOnMessageE4(m.agent1, m.value1, m.value2);
    return 1;
}

int OnRecvE5(const void* record, void*) {
    const auto& m = *(const ChCliRecvE5*)record;
    // The one message in this group with a third plain value; the others stop at value2 or, in
    // 0xe8, add a float.
    CharCliSkillOnMessageE5(m.agent1, m.value1, m.value2, m.value3);
    return 1;
}

int OnRecvE6(const void* record, void*) {
    const auto& m = *(const ChCliRecvE6*)record;
    CharCliSkillOnMessageE6(m.agent1, m.value1, m.value2);
    return 1;
}

int OnRecvE7(const void* record, void*) {
    const auto& m = *(const ChCliRecvE7*)record;
    CharCliSkillOnMessageE7(m.agent1, m.value1, m.value2);
    return 1;
}

int OnRecvE8(const void* record, void*) {
    const auto& m = *(const ChCliRecvE8*)record;
    // The last word is read as a float through x1, after three plain values.
    CharCliSkillOnMessageE8(m.agent1, m.value1, m.value2, m.value3, m.x1);
    return 1;
}

int OnRecvE9(const void* record, void*) {
    const auto& m = *(const ChCliRecvE9*)record;
    // The message is nothing but a run of words, passed as one array by its first member; the
    // function has to know its length, since none is given.
    CharCliStatSetAll(&m.value1);
    return 1;
}

int OnRecvEA(const void* record, void*) {
    const auto& m = *(const ChCliRecvEA*)record;
    // This and the next three messages carry one word each and differ just in the setter, so a
    // value sent under a neighbouring id would decode the same way.
    CharCliSetFaction1(m.value1);
    return 1;
}

int OnRecvEB(const void* record, void*) {
    const auto& m = *(const ChCliRecvEB*)record;
    CharCliSetFaction2(m.value1);
    return 1;
}

int OnRecvEC(const void* record, void*) {
    const auto& m = *(const ChCliRecvEC*)record;
    CharCliSetFaction3(m.value1);
    return 1;
}

int OnRecvED(const void* record, void*) {
    const auto& m = *(const ChCliRecvED*)record;
    CharCliSetFaction4(m.value1);
    return 1;
}

int OnRecvEE(const void* record, void*) {
    const auto& m = *(const ChCliRecvEE*)record;
    // Two plain words, so one stat changes here, where 0xe9 replaces the set.
    CharCliStatAdd(m.value1, m.value2);
    return 1;
}

int OnRecvEF(const void* record, void*) {
    const auto& m = *(const ChCliRecvEF*)record;
    CharCliSetVisibility(m.value1, m.value2);
    return 1;
}

int OnRecvF0(const void* record, void*) {
    const auto& m = *(const ChCliRecvF0*)record;
    // 0xf0 and 0xf1 have the same fields; the constant at the end tells the shared function which
    // of them came, 0 here and 1 in OnRecvF1.
    CharCliAgentSetStatus(m.agent1, m.value1, 0);
    return 1;
}

int OnRecvF1(const void* record, void*) {
    const auto& m = *(const ChCliRecvF1*)record;
    CharCliAgentSetStatus(m.agent1, m.value1, 1);
    return 1;
}

int OnRecvF2(const void* record, void*) {
    const auto& m = *(const ChCliRecvF2*)record;
    // The token decides relations: CharCliAgentGetRelation compares it with the token of an
    // agent's team, so relations read before and after this message can differ.
    CharCliSetTeamToken(m.value1);
    return 1;
}

int OnRecvF3(const void* record, void*) {
    const auto& m = *(const ChCliRecvF3*)record;
    // value2 and value3 are passed as a pair by address, and the text follows them.
    CharCliTitleTierSet(m.value1, &m.value2, m.text1);
    return 1;
}

int OnRecvF4(const void* record, void*) {
    const auto& m = *(const ChCliRecvF4*)record;
    // Stores the value for the player and sends the title notice for it, even when the value is
    // the same as before.
    CharCliPlayerSetValue(m.value1, m.value2);
    return 1;
}

int OnRecvF5(const void* record, void*) {
    const auto& m = *(const ChCliRecvF5*)record;
    CharCliTitleSetValue(m.value1, m.value2);
    return 1;
}

int OnRecvF6(const void* record, void*) {
    const auto& m = *(const ChCliRecvF6*)record;
    // The words from value2 on go as one array, and both texts come after them in the message and
    // in the call.
    CharCliTitleSet(m.value1, &m.value2, m.text1, m.text2);
    return 1;
}

int OnRecvF7(const void* record, void*) {
    const auto& m = *(const ChCliRecvF7*)record;
    // Takes the two words as they are, where 0x92 splits its first word into two signed halves.
    CharCliNoticePairB(m.value1, m.value2);
    return 1;
}

int OnRecvF8(const void* record, void*) {
    const auto& m = *(const ChCliRecvF8*)record;
    // Reaches a different function from 0x3e, although both messages hold a single agent.
    CharCliAgentRemoveFromModules(m.agent1);
    return 1;
}

int OnRecvFA(const void* record, void*) {
    const auto& m = *(const ChCliRecvFA*)record;
    // Byte length again: the list is at most 32 words, so at most 128 bytes.
    CharCliUnlockSetBits(m.list1Count * 4, (const u8*)m.list1);
    return 1;
}

int OnRecvFB(const void* record, void*) {
    const auto& m = *(const ChCliRecvFB*)record;
    CharCliUnlockSet(m.value1, m.value2, m.value3);
    return 1;
}

int OnRecvFC(const void* record, void*) {
    const auto& m = *(const ChCliRecvFC*)record;
    // Two words as separate arguments, not as a pair by address.
    CharCliSetWords(m.value1, m.value2);
    return 1;
}

int OnRecvFD(const void* record, void*) {
    const auto& m = *(const ChCliRecvFD*)record;
    // The text comes first in this message, so the byte after it is still value1.
    CharCliNoticeTextValue(m.text1, m.value1);
    return 1;
}

// Entries are in rising id order but have gaps at 0x4f, 0x55 and 0x7f, so a position is not the id
// minus 0x30: 0x50 stands at index 31, not 32. The id of an entry is the first word of its layout.
// 0xd7, 0xe3 and 0xf9 borrow the handlers of 0x84, 0xe2 and 0xd8, and 0x7d has one that does
// nothing.
constexpr MsgRecvDef s_recvDefs[CHAR_MSG_RECV_COUNT] = {
    {s_r30, ARRAY_COUNT(s_r30), OnRecv30},
    {s_r31, ARRAY_COUNT(s_r31), OnRecv31},
    {s_r32, ARRAY_COUNT(s_r32), OnRecv32},
    {s_r33, ARRAY_COUNT(s_r33), OnRecv33},
    {s_r34, ARRAY_COUNT(s_r34), OnRecv34},
    {s_r35, ARRAY_COUNT(s_r35), OnRecv35},
    {s_r36, ARRAY_COUNT(s_r36), OnRecv36},
    {s_r37, ARRAY_COUNT(s_r37), OnRecv37},
    {s_r38, ARRAY_COUNT(s_r38), OnRecv38},
    {s_r39, ARRAY_COUNT(s_r39), OnRecv39},
    {s_r3A, ARRAY_COUNT(s_r3A), OnRecv3A},
    {s_r3B, ARRAY_COUNT(s_r3B), OnRecv3B},
    {s_r3C, ARRAY_COUNT(s_r3C), OnRecv3C},
    {s_r3D, ARRAY_COUNT(s_r3D), OnRecv3D},
    {s_r3E, ARRAY_COUNT(s_r3E), OnRecv3E},
    {s_r3F, ARRAY_COUNT(s_r3F), OnRecv3F},
    {s_r40, ARRAY_COUNT(s_r40), OnRecv40},
    {s_r41, ARRAY_COUNT(s_r41), OnRecv41},
    {s_r42, ARRAY_COUNT(s_r42), OnRecv42},
    {s_r43, ARRAY_COUNT(s_r43), OnRecv43},
    {s_r44, ARRAY_COUNT(s_r44), OnRecv44},
    {s_r45, ARRAY_COUNT(s_r45), OnRecv45},
    {s_r46, ARRAY_COUNT(s_r46), OnRecv46},
    {s_r47, ARRAY_COUNT(s_r47), OnRecv47},
    {s_r48, ARRAY_COUNT(s_r48), OnRecv48},
    {s_r49, ARRAY_COUNT(s_r49), OnRecv49},
    {s_r4A, ARRAY_COUNT(s_r4A), OnRecv4A},
    {s_r4B, ARRAY_COUNT(s_r4B), OnRecv4B},
    {s_r4C, ARRAY_COUNT(s_r4C), OnRecv4C},
    {s_r4D, ARRAY_COUNT(s_r4D), OnRecv4D},
    {s_r4E, ARRAY_COUNT(s_r4E), OnRecv4E},
    {s_r50, ARRAY_COUNT(s_r50), OnRecv50},
    {s_r51, ARRAY_COUNT(s_r51), OnRecv51},
    {s_r52, ARRAY_COUNT(s_r52), OnRecv52},
    {s_r53, ARRAY_COUNT(s_r53), OnRecv53},
    {s_r54, ARRAY_COUNT(s_r54), OnRecv54},
    {s_r56, ARRAY_COUNT(s_r56), OnRecv56},
    {s_r57, ARRAY_COUNT(s_r57), OnRecv57},
    {s_r58, ARRAY_COUNT(s_r58), OnRecv58},
    {s_r59, ARRAY_COUNT(s_r59), OnRecv59},
    {s_r5A, ARRAY_COUNT(s_r5A), OnRecv5A},
    {s_r5B, ARRAY_COUNT(s_r5B), OnRecv5B},
    {s_r5C, ARRAY_COUNT(s_r5C), OnRecv5C},
    {s_r5D, ARRAY_COUNT(s_r5D), OnRecv5D},
    {s_r5E, ARRAY_COUNT(s_r5E), OnRecv5E},
    {s_r5F, ARRAY_COUNT(s_r5F), OnRecv5F},
    {s_r60, ARRAY_COUNT(s_r60), OnRecv60},
    {s_r61, ARRAY_COUNT(s_r61), OnRecv61},
    {s_r62, ARRAY_COUNT(s_r62), OnRecv62},
    {s_r63, ARRAY_COUNT(s_r63), OnRecv63},
    {s_r64, ARRAY_COUNT(s_r64), OnRecv64},
    {s_r65, ARRAY_COUNT(s_r65), OnRecv65},
    {s_r66, ARRAY_COUNT(s_r66), OnRecv66},
    {s_r67, ARRAY_COUNT(s_r67), OnRecv67},
    {s_r68, ARRAY_COUNT(s_r68), OnRecv68},
    {s_r69, ARRAY_COUNT(s_r69), OnRecv69},
    {s_r6A, ARRAY_COUNT(s_r6A), OnRecv6A},
    {s_r6B, ARRAY_COUNT(s_r6B), OnRecv6B},
    {s_r6C, ARRAY_COUNT(s_r6C), OnRecv6C},
    {s_r6D, ARRAY_COUNT(s_r6D), OnRecv6D},
    {s_r6E, ARRAY_COUNT(s_r6E), OnRecv6E},
    {s_r6F, ARRAY_COUNT(s_r6F), OnRecv6F},
    {s_r70, ARRAY_COUNT(s_r70), OnRecv70},
    {s_r71, ARRAY_COUNT(s_r71), OnRecv71},
    {s_r72, ARRAY_COUNT(s_r72), OnRecv72},
    {s_r73, ARRAY_COUNT(s_r73), OnRecv73},
    {s_r74, ARRAY_COUNT(s_r74), OnRecv74},
    {s_r75, ARRAY_COUNT(s_r75), OnRecv75},
    {s_r76, ARRAY_COUNT(s_r76), OnRecv76},
    {s_r77, ARRAY_COUNT(s_r77), OnRecv77},
    {s_r78, ARRAY_COUNT(s_r78), OnRecv78},
    {s_r79, ARRAY_COUNT(s_r79), OnRecv79},
    {s_r7A, ARRAY_COUNT(s_r7A), OnRecv7A},
    {s_r7B, ARRAY_COUNT(s_r7B), OnRecv7B},
    {s_r7C, ARRAY_COUNT(s_r7C), OnRecv7C},
    {s_r7D, ARRAY_COUNT(s_r7D), OnRecvNothing},
    {s_r7E, ARRAY_COUNT(s_r7E), OnRecv7E},
    {s_r80, ARRAY_COUNT(s_r80), OnRecv80},
    {s_r81, ARRAY_COUNT(s_r81), OnRecv81},
    {s_r82, ARRAY_COUNT(s_r82), OnRecv82},
    {s_r83, ARRAY_COUNT(s_r83), OnRecv83},
    {s_r84, ARRAY_COUNT(s_r84), OnRecv84},
    {s_r85, ARRAY_COUNT(s_r85), OnRecv85},
    {s_r86, ARRAY_COUNT(s_r86), OnRecv86},
    {s_r87, ARRAY_COUNT(s_r87), OnRecv87},
    {s_r88, ARRAY_COUNT(s_r88), OnRecv88},
    {s_r89, ARRAY_COUNT(s_r89), OnRecv89},
    {s_r8A, ARRAY_COUNT(s_r8A), OnRecv8A},
    {s_r8B, ARRAY_COUNT(s_r8B), OnRecv8B},
    {s_r8C, ARRAY_COUNT(s_r8C), OnRecv8C},
    {s_r8D, ARRAY_COUNT(s_r8D), OnRecv8D},
    {s_r8E, ARRAY_COUNT(s_r8E), OnRecv8E},
    {s_r8F, ARRAY_COUNT(s_r8F), OnRecv8F},
    {s_r90, ARRAY_COUNT(s_r90), OnRecv90},
    {s_r91, ARRAY_COUNT(s_r91), OnRecv91},
    {s_r92, ARRAY_COUNT(s_r92), OnRecv92},
    {s_r93, ARRAY_COUNT(s_r93), OnRecv93},
    {s_r94, ARRAY_COUNT(s_r94), OnRecv94},
    {s_r95, ARRAY_COUNT(s_r95), OnRecv95},
    {s_r96, ARRAY_COUNT(s_r96), OnRecv96},
    {s_r97, ARRAY_COUNT(s_r97), OnRecv97},
    {s_r98, ARRAY_COUNT(s_r98), OnRecv98},
    {s_r99, ARRAY_COUNT(s_r99), OnRecv99},
    {s_r9A, ARRAY_COUNT(s_r9A), OnRecv9A},
    {s_r9B, ARRAY_COUNT(s_r9B), OnRecv9B},
    {s_r9C, ARRAY_COUNT(s_r9C), OnRecv9C},
    {s_r9D, ARRAY_COUNT(s_r9D), OnRecv9D},
    {s_r9E, ARRAY_COUNT(s_r9E), OnRecv9E},
    {s_r9F, ARRAY_COUNT(s_r9F), OnRecv9F},
    {s_rA0, ARRAY_COUNT(s_rA0), OnRecvA0},
    {s_rA1, ARRAY_COUNT(s_rA1), OnRecvA1},
    {s_rA2, ARRAY_COUNT(s_rA2), OnRecvA2},
    {s_rA3, ARRAY_COUNT(s_rA3), OnRecvA3},
    {s_rA4, ARRAY_COUNT(s_rA4), OnRecvA4},
    {s_rA5, ARRAY_COUNT(s_rA5), OnRecvA5},
    {s_rA6, ARRAY_COUNT(s_rA6), OnRecvA6},
    {s_rA7, ARRAY_COUNT(s_rA7), OnRecvA7},
    {s_rA8, ARRAY_COUNT(s_rA8), OnRecvA8},
    {s_rA9, ARRAY_COUNT(s_rA9), OnRecvA9},
    {s_rAA, ARRAY_COUNT(s_rAA), OnRecvAA},
    {s_rAB, ARRAY_COUNT(s_rAB), OnRecvAB},
    {s_rAC, ARRAY_COUNT(s_rAC), OnRecvAC},
    {s_rAD, ARRAY_COUNT(s_rAD), OnRecvAD},
    {s_rAE, ARRAY_COUNT(s_rAE), OnRecvAE},
    {s_rAF, ARRAY_COUNT(s_rAF), OnRecvAF},
    {s_rB0, ARRAY_COUNT(s_rB0), OnRecvB0},
    {s_rB1, ARRAY_COUNT(s_rB1), OnRecvB1},
    {s_rB2, ARRAY_COUNT(s_rB2), OnRecvB2},
    {s_rB3, ARRAY_COUNT(s_rB3), OnRecvB3},
    {s_rB4, ARRAY_COUNT(s_rB4), OnRecvB4},
    {s_rB5, ARRAY_COUNT(s_rB5), OnRecvB5},
    {s_rB6, ARRAY_COUNT(s_rB6), OnRecvB6},
    {s_rB7, ARRAY_COUNT(s_rB7), OnRecvB7},
    {s_rB8, ARRAY_COUNT(s_rB8), OnRecvB8},
    {s_rB9, ARRAY_COUNT(s_rB9), OnRecvB9},
    {s_rBA, ARRAY_COUNT(s_rBA), OnRecvBA},
    {s_rBB, ARRAY_COUNT(s_rBB), OnRecvBB},
    {s_rBC, ARRAY_COUNT(s_rBC), OnRecvBC},
    {s_rBD, ARRAY_COUNT(s_rBD), OnRecvBD},
    {s_rBE, ARRAY_COUNT(s_rBE), OnRecvBE},
    {s_rBF, ARRAY_COUNT(s_rBF), OnRecvBF},
    {s_rC0, ARRAY_COUNT(s_rC0), OnRecvC0},
    {s_rC1, ARRAY_COUNT(s_rC1), OnRecvC1},
    {s_rC2, ARRAY_COUNT(s_rC2), OnRecvC2},
    {s_rC3, ARRAY_COUNT(s_rC3), OnRecvC3},
    {s_rC4, ARRAY_COUNT(s_rC4), OnRecvC4},
    {s_rC5, ARRAY_COUNT(s_rC5), OnRecvC5},
    {s_rC6, ARRAY_COUNT(s_rC6), OnRecvC6},
    {s_rC7, ARRAY_COUNT(s_rC7), OnRecvC7},
    {s_rC8, ARRAY_COUNT(s_rC8), OnRecvC8},
    {s_rC9, ARRAY_COUNT(s_rC9), OnRecvC9},
    {s_rCA, ARRAY_COUNT(s_rCA), OnRecvCA},
    {s_rCB, ARRAY_COUNT(s_rCB), OnRecvCB},
    {s_rCC, ARRAY_COUNT(s_rCC), OnRecvCC},
    {s_rCD, ARRAY_COUNT(s_rCD), OnRecvCD},
    {s_rCE, ARRAY_COUNT(s_rCE), OnRecvCE},
    {s_rCF, ARRAY_COUNT(s_rCF), OnRecvCF},
    {s_rD0, ARRAY_COUNT(s_rD0), OnRecvD0},
    {s_rD1, ARRAY_COUNT(s_rD1), OnRecvD1},
    {s_rD2, ARRAY_COUNT(s_rD2), OnRecvD2},
    {s_rD3, ARRAY_COUNT(s_rD3), OnRecvD3},
    {s_rD4, ARRAY_COUNT(s_rD4), OnRecvD4},
    {s_rD5, ARRAY_COUNT(s_rD5), OnRecvD5},
    {s_rD6, ARRAY_COUNT(s_rD6), OnRecvD6},
    {s_rD7, ARRAY_COUNT(s_rD7), OnRecv84},
    {s_rD8, ARRAY_COUNT(s_rD8), OnRecvD8},
    {s_rD9, ARRAY_COUNT(s_rD9), OnRecvD9},
    {s_rDA, ARRAY_COUNT(s_rDA), OnRecvDA},
    {s_rDB, ARRAY_COUNT(s_rDB), OnRecvDB},
    {s_rDC, ARRAY_COUNT(s_rDC), OnRecvDC},
    {s_rDD, ARRAY_COUNT(s_rDD), OnRecvDD},
    {s_rDE, ARRAY_COUNT(s_rDE), OnRecvDE},
    {s_rDF, ARRAY_COUNT(s_rDF), OnRecvDF},
    {s_rE0, ARRAY_COUNT(s_rE0), OnRecvE0},
    {s_rE1, ARRAY_COUNT(s_rE1), OnRecvE1},
    {s_rE2, ARRAY_COUNT(s_rE2), OnRecvE2},
    {s_rE3, ARRAY_COUNT(s_rE3), OnRecvE2},
    {s_rE4, ARRAY_COUNT(s_rE4), OnRecvE4},
    {s_rE5, ARRAY_COUNT(s_rE5), OnRecvE5},
    {s_rE6, ARRAY_COUNT(s_rE6), OnRecvE6},
    {s_rE7, ARRAY_COUNT(s_rE7), OnRecvE7},
    {s_rE8, ARRAY_COUNT(s_rE8), OnRecvE8},
    {s_rE9, ARRAY_COUNT(s_rE9), OnRecvE9},
    {s_rEA, ARRAY_COUNT(s_rEA), OnRecvEA},
    {s_rEB, ARRAY_COUNT(s_rEB), OnRecvEB},
    {s_rEC, ARRAY_COUNT(s_rEC), OnRecvEC},
    {s_rED, ARRAY_COUNT(s_rED), OnRecvED},
    {s_rEE, ARRAY_COUNT(s_rEE), OnRecvEE},
    {s_rEF, ARRAY_COUNT(s_rEF), OnRecvEF},
    {s_rF0, ARRAY_COUNT(s_rF0), OnRecvF0},
    {s_rF1, ARRAY_COUNT(s_rF1), OnRecvF1},
    {s_rF2, ARRAY_COUNT(s_rF2), OnRecvF2},
    {s_rF3, ARRAY_COUNT(s_rF3), OnRecvF3},
    {s_rF4, ARRAY_COUNT(s_rF4), OnRecvF4},
    {s_rF5, ARRAY_COUNT(s_rF5), OnRecvF5},
    {s_rF6, ARRAY_COUNT(s_rF6), OnRecvF6},
    {s_rF7, ARRAY_COUNT(s_rF7), OnRecvF7},
    {s_rF8, ARRAY_COUNT(s_rF8), OnRecvF8},
    {s_rF9, ARRAY_COUNT(s_rF9), OnRecvD8},
    {s_rFA, ARRAY_COUNT(s_rFA), OnRecvFA},
    {s_rFB, ARRAY_COUNT(s_rFB), OnRecvFB},
    {s_rFC, ARRAY_COUNT(s_rFC), OnRecvFC},
    {s_rFD, ARRAY_COUNT(s_rFD), OnRecvFD},
};

}  // namespace

// Returns the static table itself, valid for the whole run and not to be freed. The length is not
// returned; the caller has to use CHAR_MSG_RECV_COUNT.
const MsgRecvDef* ChCliRecvGetDefs() {
    return s_recvDefs;
}
