// The authentication server's address chosen on the command line. The connection code reads
// it from the network threads later, so it is kept under a lock.
#include "Net/Cli/Gc.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <mutex>

namespace {

CCritSect  s_authLock;
bool       s_authSet;
NetAddress s_authAddr;

}  // namespace

void GcSetAuthServer(const char16_t* text) {
    ASSERT(text);
    NetAddress addr;
    if (!ExeAddrFromString(&addr, text, GC_AUTH_DEFAULT_PORT))
        return;
    {
        std::lock_guard<CCritSect> guard(s_authLock);
        s_authAddr = addr;
        s_authSet = true;
    }
    char16_t printed[ADDR_STRING_CHARS];
    AddrToString(&addr, printed, ARRAY_COUNT(printed), ADDR_FORMAT_HOST_PORT);
    LogMsg(LOG_PERF, "AuthSrv (%S)", printed);
}

bool GcGetAuthServer(NetAddress* addr) {
    ASSERT(addr);
    std::lock_guard<CCritSect> guard(s_authLock);
    if (s_authSet)
        *addr = s_authAddr;
    return s_authSet;
}
