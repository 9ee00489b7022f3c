// The game-store platform's interface as the network client's platform hooks use it: a table of
// procedures, so that tests can put a platform that runs in its place.
//
//   StorePlatformProcs      the table: start and stop, the user, tickets, text input, callbacks
//   StorePlatformGetProcs   the table in use
//   StorePlatformSetProcs   replaces it (tests); null restores the built-in one
//
// The built-in table reports a platform that is not running: this program is never started by
// the store's client here, so its init answers 0 and nothing else is called.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 STORE_CALLBACK_TICKET     = 168;  // {u32 handle, u32 result, u32 bytes, bytes} (2,572 bytes)
constexpr u32 STORE_CALLBACK_TEXT_INPUT = 738;  // the text input was dismissed (1 byte)
constexpr u32 STORE_TICKET_BYTES_MAX    = 2560;
constexpr u32 STORE_RESULT_OK           = 1;

using StoreCallbackProc = void (*)(u32 id, const void* payload, u32 bytes, void* user);

struct StorePlatformProcs {
    u32 (*init)();  // 1 when the platform's client runs for this program
    void (*shutdown)();
    u64 (*getUserId)();                      // the user's 64-bit platform id
    const char* (*getPersonaName)();         // UTF-8
    u32 (*getAppId)();
    u32 (*isHandheld)();                     // the platform reports its handheld device
    u32 (*getStartFlag)();                   // the utilities' flag that allows the text input
    u32 (*requestTicket)(const char* identity);  // a ticket handle; 0 when refused at once
    void (*cancelTicket)(u32 handle);
    u32 (*showTextInput)(i32 left, i32 top, i32 width, i32 height);  // 1 when shown
    void (*dismissTextInput)();
    void (*runCallbacks)(StoreCallbackProc callback, void* user);  // delivers what is due
};

const StorePlatformProcs* StorePlatformGetProcs();
void StorePlatformSetProcs(const StorePlatformProcs* procs);
