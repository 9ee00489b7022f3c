// Address blocks and their text form. The text comes from the command line and from servers,
// so every character is checked; nothing here asserts on the text.
#include "Base/Os/ExeAddr.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

bool IsSpace(char16_t ch) {
    return ch == u' ' || (ch >= u'\t' && ch <= u'\r');
}

int DigitValue(char16_t ch) {
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return 99;
}

// An unsigned number in C notation starting at a decimal digit, as strtoul with base 0 reads
// it ("0x" without a hexadecimal digit after it is the number 0 followed by 'x'). The value
// saturates above limit so that long digit runs cannot overflow.
bool AddrReadNumber(const char16_t*& at, u32 limit, u32* value) {
    if (*at < u'0' || *at > u'9')
        return false;
    u32 base = 10;
    if (at[0] == u'0') {
        if ((at[1] == u'x' || at[1] == u'X') && DigitValue(at[2]) < 16) {
            base = 16;
            at += 2;
        } else {
            base = 8;
        }
    }
    u64 result = 0;
    for (int digit; (digit = DigitValue(*at)) < (int)base; ++at) {
        result = result * base + (u32)digit;
        if (result > limit)
            result = (u64)limit + 1;
    }
    if (result > limit)
        return false;
    *value = (u32)result;
    return true;
}

bool ParseAddress(NetAddress* addr, const char16_t* at, u16 defaultPort) {
    while (IsSpace(*at))
        ++at;
    u32 host = 0;
    for (u32 component = 0;; ++component) {
        u32 value;
        if (!AddrReadNumber(at, 255, &value))
            return false;
        host |= value << (8 * (3 - component));
        if (*at != u'.')
            break;
        if (component == 3)
            return false;
        ++at;
    }
    if (*at && *at != u':' && !IsSpace(*at))
        return false;
    if (!host)
        return false;
    u32 port = defaultPort;
    if (*at == u':') {
        ++at;
        if (!AddrReadNumber(at, 65535, &port))
            return false;
        if (*at && !IsSpace(*at))
            return false;
    }
    if (!port || port > 65535)
        return false;
    addr->family = NET_ADDRESS_FAMILY_IPV4;
    addr->port = htons((u16)port);
    addr->address = htonl(host);
    return true;
}

const char16_t* const s_fmts[] = {u"%S", u"%S:%u"};

}  // namespace

bool ExeAddrFromString(NetAddress* addr, const char16_t* str, u16 defaultPort) {
    ASSERT(addr);
    ASSERT(str);
    memset(addr, 0, sizeof(*addr));
    if (ParseAddress(addr, str, defaultPort))
        return true;
    memset(addr, 0, sizeof(*addr));
    return false;
}

u32 AddrToString(const NetAddress* addr, char16_t* str, u32 chars, u32 format) {
    ASSERT(str);
    ASSERT_MSG(format < ARRAY_COUNT(s_fmts), "format < arrsize(s_fmts)");
    u32 host = ntohl(addr->address);
    char dotted[16];
    StrPrintf(dotted, sizeof(dotted), "%u.%u.%u.%u", host >> 24, (host >> 16) & 0xFF, (host >> 8) & 0xFF,
              host & 0xFF);
    return StrPrintf(str, chars, s_fmts[format], dotted, (u32)ntohs(addr->port));
}

int ExeAddrCompare(const NetAddress* a, const NetAddress* b) {
    if (a->address != b->address)
        return a->address < b->address ? -1 : 1;
    return (int)a->port - (int)b->port;
}

bool ExeAddrSameHost(const NetAddress* a, const NetAddress* b) {
    return a->address == b->address;
}

u16 ExeAddrGetPort(const NetAddress* addr) {
    return ntohs(addr->port);
}

void ExeAddrSetPort(NetAddress* addr, u16 port) {
    addr->port = htons(port);
}

u32 ExeAddrSplitName(const char16_t* name, u16 defaultPort, char* host, u32 hostBytes, u16* port) {
    ASSERT(name);
    ASSERT(host);
    ASSERT(hostBytes);
    ASSERT(port);
    *port = defaultPort;
    const char16_t* colon = nullptr;
    u32 chars = 0;
    for (; name[chars]; ++chars) {
        if (name[chars] == u':')
            colon = name + chars;
    }
    u32 hostChars = chars;
    if (colon) {
        hostChars = (u32)(colon - name);
        const char16_t* at = colon + 1;
        u32 value;
        if (AddrReadNumber(at, 65535, &value) && value)
            *port = (u16)value;
    }
    // Encoded from a copy that ends at the colon; cut on a character boundary.
    char16_t part[EXE_ADDR_NAME_CHARS];
    u32 copy = hostChars < EXE_ADDR_NAME_CHARS - 1 ? hostChars : EXE_ADDR_NAME_CHARS - 1;
    memcpy(part, name, copy * sizeof(char16_t));
    part[copy] = 0;
    return StrUtf8Encode(host, part, hostBytes);
}
