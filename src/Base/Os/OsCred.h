// Saved logins, GUIDs and the machine's identity.
//
//   OsCredWrite, OsCredRead, OsCredDelete   the one saved login of the product
//   OsGuidCreate                            a new random GUID (version 4)
//   OsGetComputerName, OsGetUserName        the names the servers are told
//   OsFileSetOpenSecurity                   kept for its callers; changes nothing (see below)
//
// The login lives in the user's Secret Service (libsecret): one item in the default collection
// with the attributes {product: the product's display name, user: the account name} and the
// password as its UTF-8 secret. Without a running service (no session bus, or
// DBUS_SESSION_BUS_ADDRESS "disabled:"), with a locked collection or on any error nothing is
// read or stored: no unlock prompt, no bus start, never a file. The calls block on the bus.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Guid.h"

// Valid only during the read callback; the password's buffer is wiped when the callback returns.
struct OsCredLogin {
    const char16_t* userName;
    const char16_t* password;  // zero-terminated
};

using OsCredDoneProc = void (*)(bool ok, void* userData);
using OsCredReadProc = void (*)(const OsCredLogin* login, void* userData);

// Stores the login, replacing the one there (a store that fails leaves that one); calls callback
// (when given) once with the outcome and returns nonzero when stored.
u32 OsCredWrite(const char16_t* userName, const char16_t* password, OsCredDoneProc callback, void* userData);
// Calls callback exactly once: with the login, or null when there is none, it is unusable (an
// empty or undecodable password) or it cannot be read.
void OsCredRead(OsCredReadProc callback, void* userData);
// Deletes the login; calls callback (when given) once and returns nonzero when one was deleted.
u32 OsCredDelete(OsCredDoneProc callback, void* userData);

// Version 4, RFC 4122 variant, from getrandom; on failure all zeros and false.
bool OsGuidCreate(Guid* guid);
// The host name's first label in ASCII upper case, at most 15 characters (the servers expect the
// short form), cut to chars - 1; empty on failure.
void OsGetComputerName(u32 chars, char16_t* dst);
// The effective user's login name, cut to chars - 1; empty on failure.
void OsGetUserName(u32 chars, char16_t* dst);
// Does nothing: files keep the modes they were made with. Opening a written file to every user
// would let any local user change what the program later runs or reads.
void OsFileSetOpenSecurity(const char16_t* path);
