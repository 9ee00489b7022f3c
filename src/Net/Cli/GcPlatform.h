// Platform hooks and the library loader of the network client's start.
//
//   Platform   GcPlatformInit, GcPlatformShutdown, GcPlatformRunCallbacks, the ticket
//              (GcPlatformRequestTicket, GcPlatformCancelTicket, GcPlatformGetTicket), the
//              account (GcPlatformGetProvider, GcPlatformGetAccountIdText), GcPlatformIsSteamDeck,
//              the text input (GcPlatformTextInputAvailable, GcPlatformShowTextInput,
//              GcPlatformDismissTextInput), GcPlatformDescribe
//   Libraries  GcOpenALLoad, GcOpenALFree, GcOpenALGetLibrary, GcLicenseTextWrite
//
// The platform is the game-store platform of Platform/StorePlatform; it is present from a
// GcPlatformInit that found it running until GcPlatformShutdown. Its callbacks arrive during
// GcPlatformRunCallbacks on the game thread, or during the OS input layer's poll of its input
// sources, where the platform sits with priority GC_PLATFORM_INPUT_PRIORITY: a text input the
// user dismissed then reaches that poll as the input record OS_MSG_OSK_DISMISSED. The libraries
// are the system's: nothing written from the archive is ever loaded.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 GC_FILE_ID_LICENSES = 382146;
constexpr u32 GC_PLATFORM_INPUT_PRIORITY = 1000;  // "THIRD-PARTY-LICENSES.md"

struct GcPlatformTicket {
    u32         zero;
    const char* text;  // lower-case hexadecimal, or null when there is none
};
using GcPlatformTicketProc = void (*)(const GcPlatformTicket* ticket, void* user);

// 1 when the platform runs; 0 with error 0 when it does not (logged, Debug).
u32  GcPlatformInit(u32* error, GcPlatformTicketProc procedure, void* user);
void GcPlatformShutdown();
void GcPlatformRunCallbacks();  // delivers the platform's callbacks that are due
// Cancels the current ticket, then asks for one for "auth"; a refusal calls the procedure with
// no text at once (also without the platform).
void GcPlatformRequestTicket();
void GcPlatformCancelTicket();
const char* GcPlatformGetTicket();  // the ticket text or null; asserts "s_steamManager"
const char16_t* GcPlatformGetProvider();  // "Steam"
// The platform account id's decimal text while the platform runs; null when it does not.
const char* GcPlatformGetAccountIdText();
u32  GcPlatformIsSteamDeck();
u32  GcPlatformTextInputAvailable();
u32  GcPlatformShowTextInput(const float rect[4]);  // left, top, right, bottom; asks once while shown
void GcPlatformDismissTextInput();

struct GcPlatformDescription {
    u32      memoryMb;
    u32      processors;
    char16_t platform[16];    // "Steam Deck" on the handheld, else "Windows"
    char16_t userAgent[128];  // "Vy/38097.0 (Win32)"
};
void GcPlatformDescribe(GcPlatformDescription* description);

// Loads the system's OpenAL library ("libopenal.so.1") and keeps it for the OpenAL device; 1 when
// loaded. A missing library is logged and no error (error 0).
u32   GcOpenALLoad(u32* error);
void  GcOpenALFree();
void* GcOpenALGetLibrary();  // the dlopen handle, or null
// Writes archive file 382146 as "THIRD-PARTY-LICENSES.md" beside the program when it differs
// (a temporary file, synced, renamed over the target). Nothing when the archive lacks it, nor
// when its stream cannot be read (logged), so a damaged archive never empties a good file.
void  GcLicenseTextWrite();
