// Failure reporting, error mapping and performance counters of the I/O layer.
#include "Base/Os/Io.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cerrno>
#include <cstdarg>

namespace {

std::atomic<i32> s_perfCounters[NUM_IOPERF_COUNTERS];

}  // namespace

i32 IoPerfGet(u32 id) {
    ASSERT(id < NUM_IOPERF_COUNTERS);
    return s_perfCounters[id].load(std::memory_order_relaxed);
}

void IoPerfAdd(u32 id, i32 delta) {
    ASSERT(id < NUM_IOPERF_COUNTERS);
    s_perfCounters[id].fetch_add(delta, std::memory_order_relaxed);
}

void ExeFatal(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, ARRAY_COUNT(text), format, args);
    va_end(args);
    ErrAssert(text, nullptr, 0);
}

u32 ExeIoMapError() {
    u32 error = OsGetLastError();
    switch (error) {
        case 0:
            return 0;
        case ENOENT:
            return 2;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case EINVAL:
        case ENETUNREACH:
        case EHOSTUNREACH:
            return 3;
        case EACCES:
        case EPERM:
        case EEXIST:
        case EISDIR:  // opening a directory as a file is refused as access denied
            return 4;
        case EBUSY:
        case ETXTBSY:
        case EWOULDBLOCK:  // a lock held by another process
            return 5;
        default:
            LogMsg(LOG_PERF, "Unexpected Win32 error [%#x]", error);
            return 3;
    }
}
