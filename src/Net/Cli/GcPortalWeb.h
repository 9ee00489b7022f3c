// The account portal client: a portal session, the login (password or store-platform ticket), a
// second factor, the game accounts of the portal account and a one-time login token, each as
// small XML documents over HTTPS (GcWeb.h).
//
//   Start, stop   GcPortalWebInit, GcPortalWebShutdown, GcPortalWebSetNotify
//   Operations    GcPortalWebCreateSession, GcPortalWebCreateSessionPlatform,
//                 GcPortalWebLoginSecondary, GcPortalWebGetGameAccounts, GcPortalWebGetToken,
//                 GcPortalWebCancel
//   Results       GcPortalWebTakeResult, GcPortalWebGetUserId, GcPortalWebGetAccounts,
//                 GcPortalWebFree
//   Replies       GcPortalReadReply (the reply reader, also the fuzz target's entry)
//
// One operation runs at a time. Each ends with exactly one call of the notification procedure
// (on the web thread, or on the caller's thread for a cancel or a refused value), unless a cancel
// superseded it. The procedure gets only the operation and its serial: the result itself stays
// in the portal until GcPortalWebTakeResult, so no token or user id passes through an event.
// Every pasted value is XML-escaped; a value with control characters is refused with code 243
// and nothing is sent. The portal's host is the option given to GcPortalWebInit (a developer's
// web gate: port 6601 under "/Spawned/WebGate", plain HTTP only on a loopback host) or else the
// setting "PortalHost" ("host" or "host:port"; default "portal.example").
#pragma once

#include "Base/Os/Types.h"

constexpr u32 PORTAL_NOTIFY_LOGIN         = 0;
constexpr u32 PORTAL_NOTIFY_SECONDARY     = 1;
constexpr u32 PORTAL_NOTIFY_TOKEN         = 2;
constexpr u32 PORTAL_NOTIFY_GAME_ACCOUNTS = 4;
constexpr u32 PORTAL_NOTIFIES             = 17;  // idle

constexpr u32 PORTAL_SPAWNED_PORT = 6601;
constexpr u32 PORTAL_SESSION_CHARS = 128;

// Status codes of the portal's results (others are the portal's own error codes).
constexpr u16 PORTAL_CANCELLED   = 1;
constexpr u16 PORTAL_SERVER      = 48;
constexpr u16 PORTAL_NOT_FOUND   = 52;
constexpr u16 PORTAL_TRANSPORT   = 58;
constexpr u16 PORTAL_BAD_REPLY   = 243;

// Authentication types of a second factor.
constexpr u32 PORTAL_AUTH_TYPES = 6;  // 'None', 'SMS', 'Smartphone', 'Vasco', 'Email', 'Totp'

struct GcPortalStatus {
    u16 code, server, module, line;
};
static_assert(sizeof(GcPortalStatus) == 8);

// What an operation left: the status, the second factor's type, the token, the game-account count.
struct GcPortalResult {
    u32            operation;
    u32            serial;
    GcPortalStatus status;
    u32            authType;
    u8             token[16];
    u32            accountCount;
    u32            hadErrorCode;  // the game-account reply carried an error element
};

using GcPortalNotifyProc = void (*)(u32 operation, u32 serial, void* user);

// Starts the web transport; host (may be null or empty) is the developer's web gate. 1, error 0.
u32  GcPortalWebInit(const char16_t* host, u32* error);
void GcPortalWebShutdown();  // drops what runs silently, stops the transport, frees the lists
void GcPortalWebSetNotify(GcPortalNotifyProc procedure, void* user);
u32  GcPortalWebIsIdle();
// Session and login with a name and password (the password is only kept Base64-encoded in the
// request record, wiped after use). Asserts idle ("s_activeOperation == PORTAL_NOTIFIES").
void GcPortalWebCreateSession(const char16_t* loginName, const char16_t* password);
// Session and login with the store platform's ticket: NoSync, and NoCreate unless allowCreate;
// the login name is loginName or the platform account id. Asserts idle.
void GcPortalWebCreateSessionPlatform(const char16_t* provider, const char* accountIdText, const char* ticketText,
                                      u32 allowCreate, const char16_t* loginName);
void GcPortalWebLoginSecondary(const char16_t* otp, u32 allowlist);   // asserts idle
void GcPortalWebGetGameAccounts(const char16_t* gameCode);            // asserts idle
void GcPortalWebGetToken(const char16_t* gameCode, const char16_t* alias);  // asserts idle
// A new serial; the session is forgotten; a running operation ends now with code 1.
void GcPortalWebCancel();
// The result of operation with serial, copied out and wiped in the portal; false when the portal
// holds none for them (a later operation or a cancel came first).
bool GcPortalWebTakeResult(u32 operation, u32 serial, GcPortalResult* result);
u32  GcPortalWebGetSerial();  // the current serial
void GcPortalWebGetUserId(u8 userId[16]);  // the logged-in user's id (zeros before a login)
// The aliases of the last game-account reply (valid until the next reply or GcPortalWebFree).
void GcPortalWebGetAccounts(const char16_t* const** aliases, u32* count);
void GcPortalWebFree();

// Reads the reply of an operation from a transport end: fills status (and the other fields of
// result the operation has) and returns the reply's elements through the caller's result. The
// game-account aliases go to aliases (may be null). Outside data: never reads past body + bytes.
struct GcPortalReply {
    GcPortalStatus status;
    char           session[PORTAL_SESSION_CHARS + 1];
    bool           hasSession;
    bool           hasUserId;
    u8             userId[16];
    bool           hasAuthType;
    u32            authType;  // PORTAL_AUTH_TYPES when the text matches none
    bool           hasToken;
    u8             token[16];
    bool           hasReply;
    bool           hadErrorCode;
};
// kind: GcWeb.h's end kinds; operation: which elements to read (the session request reads
// "Session" under operation PORTAL_NOTIFIES + 1). aliasProc is called for every alias in order.
void GcPortalReadReply(u32 operation, u32 kind, u32 status, const u8* body, u32 bytes, GcPortalReply* reply,
                       void (*aliasProc)(const char* text, u32 bytes, void* user), void* user);
constexpr u32 PORTAL_READ_SESSION = PORTAL_NOTIFIES + 1;

// Tests: the port of the developer's web gate (0 restores 6601).
void GcPortalTestSetSpawnedPort(u16 port);
