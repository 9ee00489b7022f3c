// The cinematic messages of the game connection: the skip request the client sends (0x63) and
// the eight messages the server sends (0xfe to 0x105), whose handlers call the cinematic client
// through the table it fills when it starts (CiCliProcs). Until it does, the defaults write a
// Debug line naming the call and its values and change nothing.
//
//   CiMsgRecvXX        the decoded record of message XX
//   CiSendSkipRequest  message 0x63, nothing without a game connection
//   CiSetCliProcs      the cinematic client's operations (null: the defaults)
//   CiCliIsPlaying     the cinematic client's answer whether a cinematic plays (0 until it fills it)
//   CinematicMsgLink   referenced by the program's start: links the layouts' registration
//
// The layouts join the game protocol at static initialisation. Game thread only.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CINE_MSG_RECV_COUNT   = 8;
constexpr u32 CINE_MSG_SKIP_REQUEST = 0x63;
constexpr u32 CINE_TOKEN_NAME_CHARS = 80;
constexpr u32 CINE_SCRIPT_BLOCK     = 1024;

#pragma pack(push, 4)
struct CiMsgRecvFE {  // no fields
    u32 id;
};
static_assert(sizeof(CiMsgRecvFE) == 4);
struct CiMsgRecvFF {  // uint8 uint8
    u32 id;
    u32 count;
    u32 total;
};
static_assert(sizeof(CiMsgRecvFF) == 12);
struct CiMsgRecv100 {  // uint8
    u32 id;
    u32 segment;
};
static_assert(sizeof(CiMsgRecv100) == 8);
struct CiMsgRecv101 {  // uint8
    u32 id;
    u32 noSkip;
};
static_assert(sizeof(CiMsgRecv101) == 8);
struct CiMsgRecv102 {  // uint32 uint16 wstr80
    u32      id;
    u32      key;
    u32      agent;
    char16_t name[CINE_TOKEN_NAME_CHARS];
};
static_assert(sizeof(CiMsgRecv102) == 172);
struct CiMsgRecv103 {  // no fields
    u32 id;
};
static_assert(sizeof(CiMsgRecv103) == 4);
struct CiMsgRecv104 {  // list1024×1
    u32 id;
    u32 count;
    u8  bytes[CINE_SCRIPT_BLOCK];
};
static_assert(sizeof(CiMsgRecv104) == 1032);
struct CiMsgRecv105 {  // no fields
    u32 id;
};
static_assert(sizeof(CiMsgRecv105) == 4);
#pragma pack(pop)

// The cinematic client's operations the handlers call, in message order.
struct CiCliProcs {
    void (*skip)();                                                  // 0xfe  CinematicCliSkip
    void (*setSkipCount)(u32 count, u32 total);                      // 0xff  CinematicCliSetSkipCount
    void (*playSegment)(u32 segment);                                // 0x100 CinematicCliPlaySegment
    void (*start)(u32 noSkip);                                       // 0x101 CinematicCliStart
    void (*addToken)(u32 key, u32 agent, const char16_t* name);      // 0x102 CinematicCliAddToken
    void (*resume)();                                                // 0x103 CinematicCliResume
    void (*receiveScript)(u32 count, const u8* bytes);               // 0x104 CinematicCliReceiveScript
    void (*requestEnd)();                                            // 0x105 CinematicCliRequestEnd
    u32 (*isPlaying)();  // CinematicCliIsPlaying, which the agent view asks: 0 by default
};
void CiSetCliProcs(const CiCliProcs* procs);  // a null field keeps its default
u32  CiCliIsPlaying();                         // whether a cinematic plays, as the client says

void CiSendSkipRequest();
struct MsgRecvDef;
const MsgRecvDef* CiMsgGetRecvDefsForTest();  // CINE_MSG_RECV_COUNT entries
void CinematicMsgLink();
