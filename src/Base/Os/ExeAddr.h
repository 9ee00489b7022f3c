// IPv4 socket addresses: the 24-byte block the socket layer and the network client pass
// around, its text form and its order.
//
//   NetAddress        {family, port, address, 16 zero bytes}; port and address in network order
//   ExeAddrFromString dotted IPv4 text with an optional ":port" to an address block
//   AddrToString      an address block as "a.b.c.d" or "a.b.c.d:port"
//   ExeAddrCompare    order of two blocks: address, then port
//   ExeAddrSameHost   whether two blocks name the same IPv4 host
//   ExeAddrGetPort, ExeAddrSetPort   the port in host order
//   ExeAddrLookup     resolves a host name without blocking; the result comes by callback
//   ExeAddrLookupCancel   ends pending lookups of a callback at once (count 0)
//   ExeAddrShutdown   stops the lookup thread (at exit)
//   ExeAddrSplitName  the host and port parts of a lookup's name
//
// Lookups run in the system's asynchronous resolver (getaddrinfo_a, IPv4 only) and are
// collected by the named thread "ExeLookup", which calls every lookup's procedure exactly once,
// one at a time and outside every lock of the module: with the addresses, or with count 0 when
// the name did not resolve or the lookup was cancelled.
#pragma once

#include "Base/Os/Types.h"

#include <cstddef>

constexpr u16 NET_ADDRESS_FAMILY_IPV4 = 2;
constexpr u32 ADDR_FORMAT_HOST        = 0;  // AddrToString: "a.b.c.d"
constexpr u32 ADDR_FORMAT_HOST_PORT   = 1;  // AddrToString: "a.b.c.d:port"
constexpr u32 ADDR_STRING_CHARS       = 22; // longest "255.255.255.255:65535" with its terminator
constexpr u32 EXE_ADDR_NAME_CHARS     = 128; // a lookup's name as the callback sees it, terminator included
constexpr u32 EXE_ADDR_HOST_BYTES     = 128; // the host part in UTF-8, terminator included

struct NetAddress {
    u16 family;    // NET_ADDRESS_FAMILY_IPV4
    u16 port;      // network order
    u32 address;   // network order
    u8  zero[16];
};
static_assert(sizeof(NetAddress) == 24);
static_assert(offsetof(NetAddress, port) == 2);
static_assert(offsetof(NetAddress, address) == 4);
static_assert(offsetof(NetAddress, zero) == 8);

// True when text (after leading white space) is up to four dot-separated components, each
// 0..255 in C notation (decimal, 0x hexadecimal, leading-0 octal), not 0.0.0.0, ended by the end
// of the text, white space or ':' and a port 1..65535 (defaultPort when there is none). Missing
// trailing components are 0 ("10.1" is 10.1.0.0). On failure the block is cleared and false
// returned. Asserts "addr" and "str".
bool ExeAddrFromString(NetAddress* addr, const char16_t* str, u16 defaultPort);

// Writes the address in format ADDR_FORMAT_HOST or ADDR_FORMAT_HOST_PORT into str (cut to
// chars - 1); returns the characters written. Asserts "str" and "format < arrsize(s_fmts)".
u32 AddrToString(const NetAddress* addr, char16_t* str, u32 chars, u32 format);

// -1 or 1 by the IPv4 address as stored (compared as an unsigned 32-bit number), else the
// difference of the port fields as stored.
int  ExeAddrCompare(const NetAddress* a, const NetAddress* b);
bool ExeAddrSameHost(const NetAddress* a, const NetAddress* b);  // equal IPv4 addresses
u16  ExeAddrGetPort(const NetAddress* addr);                     // host order
void ExeAddrSetPort(NetAddress* addr, u16 port);                 // port in host order, stored in network order

// proc(userValue, the name as given (cut to EXE_ADDR_NAME_CHARS - 1), count, addresses): count 0
// and no addresses on failure or cancellation. The addresses live only during the call.
using ExeAddrLookupProc = void (*)(u32 userValue, const char16_t* name, u32 count, const NetAddress* addresses);

// Starts resolving name ("host" or "host:port"; a port 1..65535 after the last ':' in C
// notation replaces defaultPort) and writes the lookup's cancel id (odd) to *cancelId. Returns
// at once; proc is called once on the thread "ExeLookup". Asserts "lookupProc" and "name".
void ExeAddrLookup(u32* cancelId, ExeAddrLookupProc proc, const char16_t* name, u16 defaultPort, u32 userValue);
// Every pending lookup of proc with cancelId (all of proc's with 0) calls proc with count 0, and
// a result that still comes for it is dropped.
void ExeAddrLookupCancel(ExeAddrLookupProc proc, u32 cancelId);
// Cancels what is pending and waits up to waitMs for the lookup thread to end.
void ExeAddrShutdown(u32 waitMs);

// The name in UTF-8 cut to hostBytes - 1 bytes on a character boundary, ended at its last ':';
// *port is the number after that ':' when it is 1..65535 in C notation, else defaultPort.
// Returns the host's length in bytes. Any text is accepted.
u32 ExeAddrSplitName(const char16_t* name, u16 defaultPort, char* host, u32 hostBytes, u16* port);
