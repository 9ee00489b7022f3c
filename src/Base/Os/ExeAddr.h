// IPv4 socket addresses: the 24-byte block the socket layer and the network client pass
// around, its text form and its order.
//
//   NetAddress        {family, port, address, 16 zero bytes}; port and address in network order
//   ExeAddrFromString dotted IPv4 text with an optional ":port" to an address block
//   AddrToString      an address block as "a.b.c.d" or "a.b.c.d:port"
//   ExeAddrCompare    order of two blocks: address, then port
//   ExeAddrSameHost   whether two blocks name the same IPv4 host
//   ExeAddrGetPort, ExeAddrSetPort   the port in host order
#pragma once

#include "Base/Os/Types.h"

#include <cstddef>

constexpr u16 NET_ADDRESS_FAMILY_IPV4 = 2;
constexpr u32 ADDR_FORMAT_HOST        = 0;  // AddrToString: "a.b.c.d"
constexpr u32 ADDR_FORMAT_HOST_PORT   = 1;  // AddrToString: "a.b.c.d:port"
constexpr u32 ADDR_STRING_CHARS       = 22; // longest "255.255.255.255:65535" with its terminator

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
