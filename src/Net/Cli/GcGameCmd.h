// The game-server commands: the one game-server message connection and its base messages.
//
//   Channel     the base tables of channel 0 and the client report (registered at static
//               initialisation beside the other modules' game layouts); GcGameCmdRegister and
//               GcGameCmdUnregister install and remove the switchboard handler
//   Connection  GcGameCmdConnect, GcGameCmdClose, GcGameCmdIsConnecting, GcGameCmdGetError,
//               GcGameCmdGetConn, GcGameCmdHandler (the switchboard's handler)
//   Hello       GcGameHello, the 64-byte record the connection sends first
//   Pings       GcGameCmdGetPing, GcGameCmdClearPings
//
// Game thread only: the switchboard calls the handler, timers close politely.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/Types.h"

#include <cstddef>

struct MsgConn;
struct NtSocket;

constexpr u32 GC_GAME_HELLO_MAGIC      = 0x000C0500;
constexpr u32 GC_GAME_PING_MAX         = 5000;  // ms; higher pings are not kept
constexpr u32 GC_GAME_PINGS            = 10;
constexpr u32 GC_GAME_CLOSE_DELAY_MS   = 4000;

// Error words of the game connection (besides the server's own codes).
constexpr u32 GC_GAME_ERROR_CLOSED  = 1;  // closed by the client
constexpr u32 GC_GAME_ERROR_CONNECT = 5;  // could not connect
constexpr u32 GC_GAME_ERROR_LOST    = 7;

struct GcGameHello {
    u32 magic;  // GC_GAME_HELLO_MAGIC
    u32 build;  // GC_BUILD_NUMBER
    u32 program;
    u32 value1;
    u32 value2;
    u32 value4;
    u8  sessionKey[16];
    u8  characterId[16];
    u32 value5;
    u32 value6;
};
static_assert(sizeof(GcGameHello) == 64);
static_assert(offsetof(GcGameHello, value1) == 12);
static_assert(offsetof(GcGameHello, value4) == 20);
static_assert(offsetof(GcGameHello, sessionKey) == 24);
static_assert(offsetof(GcGameHello, characterId) == 40);
static_assert(offsetof(GcGameHello, value5) == 56);
static_assert(offsetof(GcGameHello, value6) == 60);

void GcGameCmdRegister();    // the switchboard handler of protocol 0
void GcGameCmdUnregister();

// Starts the game connection for transaction transId (asserts "!s_transId"); the error word
// becomes 0 and the connection manager connects with hello as the first bytes.
void     GcGameCmdConnect(u32 transId, const NetAddress* address, u32 helloBytes, const void* hello);
u32      GcGameCmdIsConnecting();  // 1 while a game-connect transaction waits for the connection
u32      GcGameCmdGetError();      // 0 while up or being made; else 5, 7, 1 or the server's code
MsgConn* GcGameCmdGetConn();       // the game connection, or null
// reason 0: goodbye message, then the drop 4 s later; else drop at once.
void     GcGameCmdClose(u32 reason);
u32      GcGameCmdGetPing(u32 index);  // index 0 the latest kept ping in ms, up to 9 older; 0 none
void     GcGameCmdClearPings();

// The switchboard's handler of protocol 0 (GcSrv.h codes).
int GcGameCmdHandler(u32 code, NtSocket* socket, u32 bytes, const void* data, void** session);
