// An address's IPv4 part in dotted form, as the C library writes it (the address tests' oracle).
#pragma once

#include "Base/Os/ExeAddr.h"

#include <arpa/inet.h>

#include <string>

inline std::string ExeAddrDotted(const NetAddress& addr) {
    in_addr raw;
    raw.s_addr = addr.address;
    return inet_ntoa(raw);
}
