// The gadget messages of the game connection (0x107 to 0x115): one decoded record per message and
// a handler that calls one operation of the gadget client (0x10a: the character client's notice
// record). A long text arrives as pieces (0x10b) gathered in one pending buffer and is shown by
// the next 0x10c, which empties it; a text that would pass GADGET_LONG_TEXT_MAX units is dropped
// with an Error line and the buffer emptied, and the mission client's leave-game reset empties it
// too (the pieces of a server that went never begin the next server's text).
//
// The layouts join the game protocol at static initialisation; GadgetCliMsgLink, referenced by
// the program's start, links them. Game thread only.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 GADGET_MSG_RECV_COUNT = 15;
constexpr u32 GADGET_LONG_TEXT_MAX  = 0x10000;  // units of the pending text, terminator included

#pragma pack(push, 4)
struct GadgetCliRecv107 {  // id32 uint32 uint32 uint8 wstr32
    u32      id;
    u32      kind;
    u32      modelFileId;
    u32      flags;
    u32      scale;
    char16_t name[32];
};
static_assert(sizeof(GadgetCliRecv107) == 84);
struct GadgetCliRecv108 {  // id32
    u32 id;
    u32 kind;
};
static_assert(sizeof(GadgetCliRecv108) == 8);
struct GadgetCliRecv109 {  // uint32 wstr122
    u32      id;
    u32      value;
    char16_t text[122];
};
static_assert(sizeof(GadgetCliRecv109) == 252);
struct GadgetCliRecv10A {  // uint8 wstr122 uint32 uint16
    u32      id;
    u32      value;
    char16_t text[122];
    u32      a;
    u32      b;
};
static_assert(sizeof(GadgetCliRecv10A) == 260);
struct GadgetCliRecv10B {  // wstr122
    u32      id;
    char16_t text[122];
};
static_assert(sizeof(GadgetCliRecv10B) == 248);
struct GadgetCliRecv10C {  // uint32
    u32 id;
    u32 value;
};
static_assert(sizeof(GadgetCliRecv10C) == 8);
struct GadgetCliRecv10D {  // uint32
    u32 id;
    u32 agent;
};
static_assert(sizeof(GadgetCliRecv10D) == 8);
struct GadgetCliRecv10E {  // uint16 uint8 uint32
    u32 id;
    u32 prop;
    u32 sequence;
    u32 flags;
};
static_assert(sizeof(GadgetCliRecv10E) == 16);
struct GadgetCliRecv10F {  // uint16 uint8
    u32 id;
    u32 prop;
    u32 color;
};
static_assert(sizeof(GadgetCliRecv10F) == 12);
struct GadgetCliRecv110 {  // uint16 uint32
    u32 id;
    u32 prop;
    u32 enable;
};
static_assert(sizeof(GadgetCliRecv110) == 12);
struct GadgetCliRecv111 {  // uint16 uint32 uint32
    u32 id;
    u32 prop;
    u32 openBits;
    u32 changedBits;
};
static_assert(sizeof(GadgetCliRecv111) == 16);
struct GadgetCliRecv112 {  // uint32 uint8
    u32 id;
    u32 agent;
    u32 color;
};
static_assert(sizeof(GadgetCliRecv112) == 12);
struct GadgetCliRecv113 {  // uint32 wstr32
    u32      id;
    u32      agent;
    char16_t name[32];
};
static_assert(sizeof(GadgetCliRecv113) == 72);
struct GadgetCliRecv114 {  // uint32 uint32
    u32 id;
    u32 agent;
    u32 teamToken;
};
static_assert(sizeof(GadgetCliRecv114) == 12);
struct GadgetCliRecv115 {  // uint32 uint32
    u32 id;
    u32 agent;
    u32 state;
};
static_assert(sizeof(GadgetCliRecv115) == 12);
#pragma pack(pop)

void GadgetCliMsgLink();
