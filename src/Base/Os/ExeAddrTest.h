// Test control of the address module: seams for tests only.
//
//   ExeAddrTestHost        one name and one of its addresses
//   ExeAddrTestSetHosts    a host table that replaces the system resolver for every lookup
//   ExeAddrTestHoldAnswers holds the table's answers back until released (cancels still end)
//
// While a table is set, ExeAddrLookup answers from it alone (on the thread "ExeLookup", as a
// resolver's answer would come): a name resolves to the addresses of its rows in row order, any
// other name to nothing. So no test reaches a name server or a host off this machine. Names are
// compared ignoring ASCII case and one trailing dot.
#pragma once

#include "Base/Os/ExeAddr.h"

struct ExeAddrTestHost {
    const char* name;     // UTF-8 host name, without a port
    u32         address;  // IPv4 in host order; must lie in 127.0.0.0/8
};

// Copies the rows (at most 64 of them, names below EXE_ADDR_HOST_BYTES bytes); null or count 0
// removes the table. Asserts that every address lies in 127.0.0.0/8. Lookups already started
// keep the table they began with.
void ExeAddrTestSetHosts(const ExeAddrTestHost* hosts, u32 count);

// While held, lookups answered from the host table wait unanswered; a cancelled one still ends at
// once with no address. Releasing lets the waiting ones answer. For tests of what happens when a
// lookup ends after something else.
void ExeAddrTestHoldAnswers(bool hold);
