// The HTTP transport of the account portal: asynchronous requests on one named thread ("GcWeb").
//
//   GcWebInit, GcWebShutdown   start the thread / cancel what is pending and join it
//   GcWebRequest               queues one request; its procedure is called on the web thread
//   GcWebTest*                 seams for tests (a host pinned to an address)
//
// Secure requests verify the peer's certificate and host name always, against the CA bundle of
// the setting "PortalCaBundle" (a file; the system's bundle when empty). Secure requests speak
// HTTPS only; plain ones HTTP only. A reply body above GC_WEB_BODY_MAX bytes is a transport
// failure.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 GC_WEB_GET  = 0;
constexpr u32 GC_WEB_POST = 1;

// Kinds of a request's end.
constexpr u32 GC_WEB_DONE        = 0;  // a reply: status and body
constexpr u32 GC_WEB_TRANSPORT   = 1;  // no usable reply (connect, time-out, protocol)
constexpr u32 GC_WEB_CERTIFICATE = 2;  // the peer's certificate was refused
constexpr u32 GC_WEB_CANCELLED   = 3;  // the transport shut down first

constexpr u32 GC_WEB_BODY_MAX         = 1u << 20;
constexpr u32 GC_WEB_CONNECT_TIMEOUT_MS = 15000;
constexpr u32 GC_WEB_STALL_SECONDS    = 30;  // a transfer slower than 1 byte/s this long fails

struct GcWebHeader {
    const char* name;
    const char* value;  // empty: the header is left out
};

struct GcWebReply {
    u32       status;
    u32       bytes;
    const u8* body;  // valid during the call
};

// reply is null unless kind is GC_WEB_DONE. Called on the web thread, never under a lock of the
// transport.
using GcWebProc = void (*)(u32 kind, const GcWebReply* reply, void* context);

void GcWebInit();      // starts the web thread; asserts "!s_thread"
void GcWebShutdown();  // every pending request ends with GC_WEB_CANCELLED; the thread is joined
// Copies everything it is given. Asserts "method <= GC_WEB_POST", "host", "path", "procedure" and
// a running transport.
void GcWebRequest(const char* host, u32 secure, u32 method, u16 port, const char* path, u32 headerCount,
                  const GcWebHeader* headers, u32 bodyBytes, const void* body, GcWebProc procedure, void* context);

// Tests: name resolves to address for every later request (null name: no pinning).
void GcWebTestPinHost(const char* name, const char* address);
