// The character messages the client receives on the game connection (ids 0x30 to 0xfd without
// 0x4f, 0x55 and 0x7f): one decoded record per message, as the message layer hands it to the
// receive handler (the message id, then one 4-byte slot per integer field, floats for points and
// float fields, strings and lists with the room of their maximum, a repeated group with room for
// one more element than can be received).
//
//   CHAR_MSG_RECV_COUNT      203 layouts
//   ChCliRecvXX              the decoded record of message XX
//   ChCliRecvGetDefs         the receive table, registered with the send table at start-up
//
// Each handler passes the record's fields to one operation of the character client and returns
// 1: a character message never fails the connection; the operations judge the content.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"

constexpr u32 CHAR_MSG_RECV_COUNT                 = 203;
constexpr u32 CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT    = 16;
constexpr u32 MONSTER_COMPOSITE_MAX_DWORDS        = 8;
constexpr u32 CHAR_NOTICE_LIST_ENTRY_WORDS        = 39;

#pragma pack(push, 4)
struct ChCliRecv30 {  // wstr32 uint32 uint32 uint32 uint32 uint32 uint32
    u32 id;
    char16_t text1[32];
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    u32 value6;
};
static_assert(sizeof(ChCliRecv30) == 92);

struct ChCliRecv31 {  // wstr32
    u32 id;
    char16_t text1[32];
};
static_assert(sizeof(ChCliRecv31) == 68);

struct ChCliRecv32 {  // uint32 uint32 uint32 uint32 uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    u32 value6;
};
static_assert(sizeof(ChCliRecv32) == 28);

struct ChCliRecv33 {  // wstr64
    u32 id;
    char16_t text1[64];
};
static_assert(sizeof(ChCliRecv33) == 132);

struct ChCliRecv34 {  // uint16 id32
    u32 id;
    u32 value1;
    u32 agent1;
};
static_assert(sizeof(ChCliRecv34) == 12);

struct ChCliRecv35 {  // id32 float32 float32
    u32 id;
    u32 agent1;
    float x1;
    float x2;
};
static_assert(sizeof(ChCliRecv35) == 16);

struct ChCliRecv36 {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv36) == 12);

struct ChCliRecv37 {  // id32 uint8 uint8
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv37) == 16);

struct ChCliRecv38 {  // id32 uint8
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv38) == 12);

struct ChCliRecv39 {  // id32 uint8
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv39) == 12);

struct ChCliRecv3A {  // id32 list48×4
    u32 id;
    u32 agent1;
    u32 list1Count;
    u32 list1[48];
};
static_assert(sizeof(ChCliRecv3A) == 204);

struct ChCliRecv3B {  // id32 uint8 uint8 uint8
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecv3B) == 20);

struct ChCliRecv3C {  // uint16 uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecv3C) == 16);

struct ChCliRecv3D {  // wstr8 wstr128 uint8 uint32
    u32 id;
    char16_t text1[8];
    char16_t text2[128];
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv3D) == 284);

struct ChCliRecv3E {  // id32
    u32 id;
    u32 agent1;
};
static_assert(sizeof(ChCliRecv3E) == 8);

struct ChCliRecv3F {  // id32 id32 uint16 uint32 uint32
    u32 id;
    u32 agent1;
    u32 agent2;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecv3F) == 24);

struct ChCliRecv40 {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv40) == 12);

struct ChCliRecv41 {  // id32 id32 uint16 uint32 uint32
    u32 id;
    u32 agent1;
    u32 agent2;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecv41) == 24);

struct ChCliRecv42 {  // id32 uint16 uint32 uint32 float32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
    u32 value3;
    float x1;
};
static_assert(sizeof(ChCliRecv42) == 24);

struct ChCliRecv43 {  // id32 uint32 uint32 float32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
    float x1;
};
static_assert(sizeof(ChCliRecv43) == 20);

struct ChCliRecv44 {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv44) == 12);

struct ChCliRecv45 {  // float32 float32
    u32 id;
    float x1;
    float x2;
};
static_assert(sizeof(ChCliRecv45) == 12);

struct ChCliRecv46 {  // float32 float32 id32
    u32 id;
    float x1;
    float x2;
    u32 agent1;
};
static_assert(sizeof(ChCliRecv46) == 16);

struct ChCliRecv47 {  // float32 float32 pt2 uint16
    u32 id;
    float x1;
    float x2;
    float2 point1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv47) == 24);

struct ChCliRecv48 {  // id32 uint8
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv48) == 12);

struct ChCliRecv49 {  // uint32 pt2 uint16 uint16 uint32 wstr8 wstr8 wstr8 uint16
    u32 id;
    u32 value1;
    float2 point1;
    u32 value2;
    u32 value3;
    u32 value4;
    char16_t text1[8];
    char16_t text2[8];
    char16_t text3[8];
    u32 value5;
};
static_assert(sizeof(ChCliRecv49) == 80);

struct ChCliRecv4A {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv4A) == 8);

struct ChCliRecv4B {  // list64×4
    u32 id;
    u32 list1Count;
    u32 list1[64];
};
static_assert(sizeof(ChCliRecv4B) == 264);

struct ChCliRecv4C {  // uint32 wstr128 wstr128
    u32 id;
    u32 value1;
    char16_t text1[128];
    char16_t text2[128];
};
static_assert(sizeof(ChCliRecv4C) == 520);

struct ChCliRecv4D {  // uint32 pt2 uint16 uint16
    u32 id;
    u32 value1;
    float2 point1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecv4D) == 24);

struct ChCliRecv4E {  // uint32 uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecv4E) == 16);

struct ChCliRecv50 {  // uint32 uint32 wstr8 wstr8 wstr8 uint16
    u32 id;
    u32 value1;
    u32 value2;
    char16_t text1[8];
    char16_t text2[8];
    char16_t text3[8];
    u32 value3;
};
static_assert(sizeof(ChCliRecv50) == 64);

struct ChCliRecv51 {  // uint32 pt2 uint16 uint16
    u32 id;
    u32 value1;
    float2 point1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecv51) == 24);

struct ChCliRecv52 {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv52) == 8);

struct ChCliRecv53 {  // uint32 pt2 uint16 uint16
    u32 id;
    u32 value1;
    float2 point1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecv53) == 24);

struct ChCliRecv54 {  // uint32 wstr128
    u32 id;
    u32 value1;
    char16_t text1[128];
};
static_assert(sizeof(ChCliRecv54) == 264);

struct ChCliRecv56 {  // uint32 uint32 uint32 uint32 uint32 uint32 uint8 uint8 wstr8
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    u32 value6;
    u32 value7;
    u32 value8;
    char16_t text1[8];
};
static_assert(sizeof(ChCliRecv56) == 52);

struct ChCliRecv57 {  // uint32 list8×4
    u32 id;
    u32 value1;
    u32 list1Count;
    u32 list1[8];
};
static_assert(sizeof(ChCliRecv57) == 44);

struct ChCliRecv58 {  // uint32 wstr32
    u32 id;
    u32 value1;
    char16_t text1[32];
};
static_assert(sizeof(ChCliRecv58) == 72);

struct ChCliRecv59 {  // uint32 id32 uint32 uint8 uint32 uint32 wstr32
    u32 id;
    u32 value1;
    u32 agent1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    char16_t text1[32];
};
static_assert(sizeof(ChCliRecv59) == 92);

struct ChCliRecv5A {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv5A) == 8);

struct ChCliRecv5B {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv5B) == 8);

struct ChCliRecv5C {  // id32 id32 uint32
    u32 id;
    u32 agent1;
    u32 agent2;
    u32 value1;
};
static_assert(sizeof(ChCliRecv5C) == 16);

struct ChCliRecv5D {  // wstr122
    u32 id;
    char16_t text1[122];
};
static_assert(sizeof(ChCliRecv5D) == 248);

struct ChCliRecv5E {  // uint16 uint8
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv5E) == 12);

struct ChCliRecv5F {  // id32 uint8 wstr8
    u32 id;
    u32 agent1;
    u32 value1;
    char16_t text1[8];
};
static_assert(sizeof(ChCliRecv5F) == 28);

struct ChCliRecv60 {  // uint8 wstr32 wstr6
    u32 id;
    u32 value1;
    char16_t text1[32];
    char16_t text2[6];
};
static_assert(sizeof(ChCliRecv60) == 84);

struct ChCliRecv61 {  // uint16 uint8
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv61) == 12);

struct ChCliRecv62 {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv62) == 12);

struct ChCliRecv63 {  // id32 id32
    u32 id;
    u32 agent1;
    u32 agent2;
};
static_assert(sizeof(ChCliRecv63) == 12);

struct ChCliRecv64 {  // id32 uint8 uint8
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv64) == 16);

struct ChCliRecv65 {  // id32 uint8
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv65) == 12);

struct ChCliRecv66 {  // id32 pt2 uint16
    u32 id;
    u32 agent1;
    float2 point1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv66) == 20);

struct ChCliRecv67 {  // pt2 uint16
    u32 id;
    float2 point1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv67) == 16);

struct ChCliRecv68 {  // id32 uint16 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv68) == 16);

struct ChCliRecv69 {  // id32
    u32 id;
    u32 agent1;
};
static_assert(sizeof(ChCliRecv69) == 8);

struct ChCliRecv6A {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv6A) == 8);

struct ChCliRecv6B {  // uint8 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv6B) == 12);

struct ChCliRecv6C {  // uint32 uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecv6C) == 16);

struct ChCliRecv6D {  // id32 uint32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv6D) == 16);

struct ChCliRecv6E {  // id32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    u32 value6;
    u32 value7;
    u32 value8;
    u32 value9;
};
static_assert(sizeof(ChCliRecv6E) == 44);

struct ChCliRecv6F {  // id32 uint32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv6F) == 16);

struct ChCliRecv70 {  // uint8
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv70) == 8);

struct ChCliRecv71 {  // id32
    u32 id;
    u32 agent1;
};
static_assert(sizeof(ChCliRecv71) == 8);

struct ChCliRecv72 {  // uint16 id32 uint32 uint32
    u32 id;
    u32 value1;
    u32 agent1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecv72) == 20);

struct ChCliRecv73 {  // uint16 uint8 uint8 uint8 uint32 uint32 list8×4 uint8 uint8
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    u32 value6;
    u32 list1Count;
    u32 list1[8];
    u32 value7;
    u32 value8;
};
static_assert(sizeof(ChCliRecv73) == 72);

struct ChCliRecv74 {  // uint16 uint8 uint8 uint8 uint32 uint32 uint8 uint8 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 wstr32
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    u32 value6;
    u32 value7;
    u32 value8;
    u32 value9;
    u32 value10;
    u32 value11;
    u32 value12;
    u32 value13;
    u32 value14;
    u32 value15;
    u32 value16;
    u32 value17;
    u32 value18;
    u32 value19;
    char16_t text1[32];
};
static_assert(sizeof(ChCliRecv74) == 144);

struct ChCliRecv75 {  // id32
    u32 id;
    u32 agent1;
};
static_assert(sizeof(ChCliRecv75) == 8);

struct ChCliRecv76 {  // uint16
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv76) == 8);

struct ChCliRecv77 {  // uint16
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv77) == 8);

struct ChCliRecv78Element {  // uint16 uint8 uint32 uint32 uint8
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
};
struct ChCliRecv78 {  // uint8 rep32[uint16 uint8 uint32 uint32 uint8]
    u32                id;
    u32                value1;
    u32                count;
    ChCliRecv78Element elements[33];  // one more than can be received
};
static_assert(sizeof(ChCliRecv78) == 672);

struct ChCliRecv79 {  // uint16 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv79) == 12);

struct ChCliRecv7A {  // uint32 wstr8 wstr8 wstr8 uint32 uint32 uint32 uint32 uint32
    u32 id;
    u32 value1;
    char16_t text1[8];
    char16_t text2[8];
    char16_t text3[8];
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    u32 value6;
};
static_assert(sizeof(ChCliRecv7A) == 76);

struct ChCliRecv7B {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv7B) == 8);

struct ChCliRecv7C {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv7C) == 8);

struct ChCliRecv7D {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv7D) == 8);

struct ChCliRecv7E {  // uint8 wstr128 uint32 uint32
    u32 id;
    u32 value1;
    char16_t text1[128];
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecv7E) == 272);

struct ChCliRecv80 {  // wstr122
    u32 id;
    char16_t text1[122];
};
static_assert(sizeof(ChCliRecv80) == 248);

struct ChCliRecv81 {  // id32
    u32 id;
    u32 agent1;
};
static_assert(sizeof(ChCliRecv81) == 8);

struct ChCliRecv82 {  // id32 uint16
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv82) == 12);

struct ChCliRecv83 {  // id32 uint8 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv83) == 16);

struct ChCliRecv84 {  // list16×4
    u32 id;
    u32 list1Count;
    u32 list1[16];
};
static_assert(sizeof(ChCliRecv84) == 72);

struct ChCliRecv85 {  // uint8
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv85) == 8);

struct ChCliRecv86 {  // uint8
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv86) == 8);

struct ChCliRecv87 {  // uint8 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint16 uint16 uint16 uint16 uint16 uint8 uint8 uint8 uint8 uint8
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    u32 value6;
    u32 value7;
    u32 value8;
    u32 value9;
    u32 value10;
    u32 value11;
    u32 value12;
    u32 value13;
    u32 value14;
    u32 value15;
    u32 value16;
    u32 value17;
    u32 value18;
};
static_assert(sizeof(ChCliRecv87) == 76);

struct ChCliRecv88 {  // uint8
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv88) == 8);

struct ChCliRecv89 {  // uint8 pt3 pt2
    u32 id;
    u32 value1;
    u32 point3[3];
    float2 point1;
};
static_assert(sizeof(ChCliRecv89) == 28);

struct ChCliRecv8A {  // list64×4
    u32 id;
    u32 list1Count;
    u32 list1[64];
};
static_assert(sizeof(ChCliRecv8A) == 264);

struct ChCliRecv8B {  // uint32 uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecv8B) == 16);

struct ChCliRecv8C {  // uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv8C) == 12);

struct ChCliRecv8D {  // uint32 pt2 uint16 uint8 uint32 uint32 wstr8
    u32 id;
    u32 value1;
    float2 point1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    char16_t text1[8];
};
static_assert(sizeof(ChCliRecv8D) == 48);

struct ChCliRecv8E {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecv8E) == 8);

struct ChCliRecv8F {  // uint32 uint8
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv8F) == 12);

struct ChCliRecv90 {  // uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv90) == 12);

struct ChCliRecv91 {  // uint16 uint32 list16×4
    u32 id;
    u32 value1;
    u32 value2;
    u32 list1Count;
    u32 list1[16];
};
static_assert(sizeof(ChCliRecv91) == 80);

struct ChCliRecv92 {  // uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv92) == 12);

struct ChCliRecv93 {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv93) == 12);

struct ChCliRecv94 {  // list32×4 list32×4 list32×4 list32×4 list32×4
    u32 id;
    u32 list1Count;
    u32 list1[32];
    u32 list2Count;
    u32 list2[32];
    u32 list3Count;
    u32 list3[32];
    u32 list4Count;
    u32 list4[32];
    u32 list5Count;
    u32 list5[32];
};
static_assert(sizeof(ChCliRecv94) == 664);

struct ChCliRecv95 {  // uint16 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv95) == 12);

struct ChCliRecv96 {  // uint32 uint32 uint32 uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
};
static_assert(sizeof(ChCliRecv96) == 24);

struct ChCliRecv97 {  // uint8 wstr128
    u32 id;
    u32 value1;
    char16_t text1[128];
};
static_assert(sizeof(ChCliRecv97) == 264);

struct ChCliRecv98 {  // uint8 uint32 uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
};
static_assert(sizeof(ChCliRecv98) == 20);

struct ChCliRecv99 {  // uint16 uint8
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv99) == 12);

struct ChCliRecv9A {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv9A) == 12);

struct ChCliRecv9B {  // id32 wstr32
    u32 id;
    u32 agent1;
    char16_t text1[32];
};
static_assert(sizeof(ChCliRecv9B) == 72);

struct ChCliRecv9C {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecv9C) == 12);

struct ChCliRecv9D {  // id32 float32 float32
    u32 id;
    u32 agent1;
    float x1;
    float x2;
};
static_assert(sizeof(ChCliRecv9D) == 16);

struct ChCliRecv9E {  // id32 wstr32 uint8 wstr122
    u32 id;
    u32 agent1;
    char16_t text1[32];
    u32 value1;
    char16_t text2[122];
};
static_assert(sizeof(ChCliRecv9E) == 320);

struct ChCliRecv9F {  // uint32 id32 uint32
    u32 id;
    u32 value1;
    u32 agent1;
    u32 value2;
};
static_assert(sizeof(ChCliRecv9F) == 16);

struct ChCliRecvA0 {  // uint32 id32 id32 uint32
    u32 id;
    u32 value1;
    u32 agent1;
    u32 agent2;
    u32 value2;
};
static_assert(sizeof(ChCliRecvA0) == 20);

struct ChCliRecvA1 {  // pt2 uint16 id32 uint16 uint8 uint8
    u32 id;
    float2 point1;
    u32 value1;
    u32 agent1;
    u32 value2;
    u32 value3;
    u32 value4;
};
static_assert(sizeof(ChCliRecvA1) == 32);

struct ChCliRecvA2 {  // uint32 id32 float32
    u32 id;
    u32 value1;
    u32 agent1;
    float x1;
};
static_assert(sizeof(ChCliRecvA2) == 16);

struct ChCliRecvA3 {  // uint32 id32 id32 float32
    u32 id;
    u32 value1;
    u32 agent1;
    u32 agent2;
    float x1;
};
static_assert(sizeof(ChCliRecvA3) == 20);

struct ChCliRecvA4 {  // id32 pt2 uint16 float32 uint32 uint32 uint8
    u32 id;
    u32 agent1;
    float2 point1;
    u32 value1;
    float x1;
    u32 value2;
    u32 value3;
    u32 value4;
};
static_assert(sizeof(ChCliRecvA4) == 36);

struct ChCliRecvA5 {  // id32 wstr122
    u32 id;
    u32 agent1;
    char16_t text1[122];
};
static_assert(sizeof(ChCliRecvA5) == 252);

struct ChCliRecvA6 {  // id32 uint8 uint8
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvA6) == 16);

struct ChCliRecvA7 {  // id32 uint32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvA7) == 16);

struct ChCliRecvA8 {  // pt2 uint16 uint32
    u32 id;
    float2 point1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvA8) == 20);

struct ChCliRecvA9 {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecvA9) == 12);

struct ChCliRecvAA {  // id32 uint32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvAA) == 16);

struct ChCliRecvAB {  // no fields
    u32 id;
};
static_assert(sizeof(ChCliRecvAB) == 4);

struct ChCliRecvAC {  // id32 uint8
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecvAC) == 12);

struct ChCliRecvAD {  // uint32 uint8
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvAD) == 12);

struct ChCliRecvAE {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecvAE) == 12);

struct ChCliRecvAF {  // wstr32
    u32 id;
    char16_t text1[32];
};
static_assert(sizeof(ChCliRecvAF) == 68);

struct ChCliRecvB0 {  // uint16 uint8
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvB0) == 12);

struct ChCliRecvB1 {  // uint16 uint16
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvB1) == 12);

struct ChCliRecvB2 {  // id32 id32 wstr32 uint32 uint32 uint32
    u32 id;
    u32 agent1;
    u32 agent2;
    char16_t text1[32];
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecvB2) == 88);

struct ChCliRecvB3 {  // id32
    u32 id;
    u32 agent1;
};
static_assert(sizeof(ChCliRecvB3) == 8);

struct ChCliRecvB4 {  // id32 wstr32
    u32 id;
    u32 agent1;
    char16_t text1[32];
};
static_assert(sizeof(ChCliRecvB4) == 72);

struct ChCliRecvB5 {  // list256×1
    u32 id;
    u32 list1Count;
    u8 list1[256];
};
static_assert(sizeof(ChCliRecvB5) == 264);

struct ChCliRecvB6 {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecvB6) == 12);

struct ChCliRecvB7 {  // id32 uint8 uint8 uint8
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecvB7) == 20);

struct ChCliRecvB8 {  // no fields
    u32 id;
};
static_assert(sizeof(ChCliRecvB8) == 4);

struct ChCliRecvB9 {  // wstr128 uint32
    u32 id;
    char16_t text1[128];
    u32 value1;
};
static_assert(sizeof(ChCliRecvB9) == 264);

struct ChCliRecvBA {  // no fields
    u32 id;
};
static_assert(sizeof(ChCliRecvBA) == 4);

struct ChCliRecvBB {  // uint32 uint32 wstr128
    u32 id;
    u32 value1;
    u32 value2;
    char16_t text1[128];
};
static_assert(sizeof(ChCliRecvBB) == 268);

struct ChCliRecvBC {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecvBC) == 8);

struct ChCliRecvBD {  // uint32 wstr128
    u32 id;
    u32 value1;
    char16_t text1[128];
};
static_assert(sizeof(ChCliRecvBD) == 264);

struct ChCliRecvBE {  // id32
    u32 id;
    u32 agent1;
};
static_assert(sizeof(ChCliRecvBE) == 8);

struct ChCliRecvBF {  // list64×4
    u32 id;
    u32 list1Count;
    u32 list1[64];
};
static_assert(sizeof(ChCliRecvBF) == 264);

struct ChCliRecvC0 {  // uint32 uint32 uint32 wstr128 wstr128
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    char16_t text1[128];
    char16_t text2[128];
};
static_assert(sizeof(ChCliRecvC0) == 528);

struct ChCliRecvC1 {  // uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvC1) == 12);

struct ChCliRecvC2 {  // uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvC2) == 12);

struct ChCliRecvC3 {  // uint8 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvC3) == 12);

struct ChCliRecvC4 {  // id32
    u32 id;
    u32 agent1;
};
static_assert(sizeof(ChCliRecvC4) == 8);

struct ChCliRecvC5 {  // uint8 wstr122
    u32 id;
    u32 value1;
    char16_t text1[122];
};
static_assert(sizeof(ChCliRecvC5) == 252);

struct ChCliRecvC6 {  // uint8 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvC6) == 12);

struct ChCliRecvC7 {  // uint8 uint32 list16×4
    u32 id;
    u32 value1;
    u32 value2;
    u32 list1Count;
    u32 list1[16];
};
static_assert(sizeof(ChCliRecvC7) == 80);

struct ChCliRecvC8 {  // uint8 uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecvC8) == 16);

struct ChCliRecvC9 {  // uint8 uint8
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvC9) == 12);

struct ChCliRecvCA {  // uint8 float32
    u32 id;
    u32 value1;
    float x1;
};
static_assert(sizeof(ChCliRecvCA) == 12);

struct ChCliRecvCB {  // uint8
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecvCB) == 8);

struct ChCliRecvCC {  // uint8
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecvCC) == 8);

struct ChCliRecvCD {  // uint8 uint32 uint8 uint8
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
};
static_assert(sizeof(ChCliRecvCD) == 20);

struct ChCliRecvCE {  // uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvCE) == 12);

struct ChCliRecvCF {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecvCF) == 12);

struct ChCliRecvD0 {  // id32
    u32 id;
    u32 agent1;
};
static_assert(sizeof(ChCliRecvD0) == 8);

struct ChCliRecvD1 {  // id32 uint16 uint32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecvD1) == 20);

struct ChCliRecvD2 {  // id32 uint16 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvD2) == 16);

struct ChCliRecvD3 {  // list128×4
    u32 id;
    u32 list1Count;
    u32 list1[128];
};
static_assert(sizeof(ChCliRecvD3) == 520);

struct ChCliRecvD4 {  // no fields
    u32 id;
};
static_assert(sizeof(ChCliRecvD4) == 4);

struct ChCliRecvD5 {  // no fields
    u32 id;
};
static_assert(sizeof(ChCliRecvD5) == 4);

struct ChCliRecvD6 {  // uint16 uint16 uint32
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecvD6) == 16);

struct ChCliRecvD7 {  // list8×4
    u32 id;
    u32 list1Count;
    u32 list1[8];
};
static_assert(sizeof(ChCliRecvD7) == 40);

struct ChCliRecvD8 {  // list4×4
    u32 id;
    u32 list1Count;
    u32 list1[4];
};
static_assert(sizeof(ChCliRecvD8) == 24);

struct ChCliRecvD9 {  // id32 uint8 uint16 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecvD9) == 20);

struct ChCliRecvDA {  // id32 list8×4 list8×4 uint8
    u32 id;
    u32 agent1;
    u32 list1Count;
    u32 list1[8];
    u32 list2Count;
    u32 list2[8];
    u32 value1;
};
static_assert(sizeof(ChCliRecvDA) == 84);

struct ChCliRecvDB {  // list128×4
    u32 id;
    u32 list1Count;
    u32 list1[128];
};
static_assert(sizeof(ChCliRecvDB) == 520);

struct ChCliRecvDC {  // uint16 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvDC) == 12);

struct ChCliRecvDD {  // uint16 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvDD) == 12);

struct ChCliRecvDE {  // uint16
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecvDE) == 8);

struct ChCliRecvDF {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecvDF) == 12);

struct ChCliRecvE0 {  // uint8 list16×4
    u32 id;
    u32 value1;
    u32 list1Count;
    u32 list1[16];
};
static_assert(sizeof(ChCliRecvE0) == 76);

struct ChCliRecvE1 {  // uint8
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecvE1) == 8);

struct ChCliRecvE2 {  // id32 uint16 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvE2) == 16);

struct ChCliRecvE3 {  // id32 uint16 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvE3) == 16);

struct ChCliRecvE4 {  // id32 uint16 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvE4) == 16);

struct ChCliRecvE5 {  // id32 uint16 uint32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecvE5) == 20);

struct ChCliRecvE6 {  // id32 uint16 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvE6) == 16);

struct ChCliRecvE7 {  // id32 uint16 uint32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvE7) == 16);

struct ChCliRecvE8 {  // id32 uint16 uint32 uint32 float32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
    u32 value3;
    float x1;
};
static_assert(sizeof(ChCliRecvE8) == 24);

struct ChCliRecvE9 {  // uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    u32 value6;
    u32 value7;
    u32 value8;
    u32 value9;
    u32 value10;
    u32 value11;
    u32 value12;
    u32 value13;
    u32 value14;
    u32 value15;
};
static_assert(sizeof(ChCliRecvE9) == 64);

struct ChCliRecvEA {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecvEA) == 8);

struct ChCliRecvEB {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecvEB) == 8);

struct ChCliRecvEC {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecvEC) == 8);

struct ChCliRecvED {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecvED) == 8);

struct ChCliRecvEE {  // uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvEE) == 12);

struct ChCliRecvEF {  // uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvEF) == 12);

struct ChCliRecvF0 {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecvF0) == 12);

struct ChCliRecvF1 {  // id32 uint32
    u32 id;
    u32 agent1;
    u32 value1;
};
static_assert(sizeof(ChCliRecvF1) == 12);

struct ChCliRecvF2 {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliRecvF2) == 8);

struct ChCliRecvF3 {  // uint32 uint32 uint32 wstr8
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    char16_t text1[8];
};
static_assert(sizeof(ChCliRecvF3) == 32);

struct ChCliRecvF4 {  // uint16 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvF4) == 12);

struct ChCliRecvF5 {  // uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvF5) == 12);

struct ChCliRecvF6 {  // uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 uint32 wstr8 wstr8
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    u32 value6;
    u32 value7;
    u32 value8;
    u32 value9;
    u32 value10;
    char16_t text1[8];
    char16_t text2[8];
};
static_assert(sizeof(ChCliRecvF6) == 76);

struct ChCliRecvF7 {  // uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvF7) == 12);

struct ChCliRecvF8 {  // id32
    u32 id;
    u32 agent1;
};
static_assert(sizeof(ChCliRecvF8) == 8);

struct ChCliRecvF9 {  // list16×4
    u32 id;
    u32 list1Count;
    u32 list1[16];
};
static_assert(sizeof(ChCliRecvF9) == 72);

struct ChCliRecvFA {  // list32×4
    u32 id;
    u32 list1Count;
    u32 list1[32];
};
static_assert(sizeof(ChCliRecvFA) == 136);

struct ChCliRecvFB {  // uint16 uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliRecvFB) == 16);

struct ChCliRecvFC {  // uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliRecvFC) == 12);

struct ChCliRecvFD {  // wstr32 uint8
    u32 id;
    char16_t text1[32];
    u32 value1;
};
static_assert(sizeof(ChCliRecvFD) == 72);

#pragma pack(pop)

struct MsgRecvDef;
const MsgRecvDef* ChCliRecvGetDefs();  // CHAR_MSG_RECV_COUNT entries
