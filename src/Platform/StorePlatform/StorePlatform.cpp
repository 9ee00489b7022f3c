// The game-store platform's built-in table: a platform that is not running.
#include "Platform/StorePlatform/StorePlatform.h"

#include <atomic>

namespace {

u32 NotRunning() {
    return 0;
}

// Each entry is filled, so callers need no null test before calling through the table.
const StorePlatformProcs s_absent = {
    NotRunning, [] {}, [] { return (u64)0; }, [] { return ""; }, NotRunning, NotRunning, NotRunning,
    [](const char*) { return 0u; }, [](u32) {}, [](i32, i32, i32, i32) { return 0u; }, [] {},
    [](StoreCallbackProc, void*) {},
};

std::atomic<const StorePlatformProcs*> s_procs{&s_absent};

}  // namespace

const StorePlatformProcs* StorePlatformGetProcs() {
    return s_procs.load(std::memory_order_acquire);
}

// Only the pointer is kept, so the table must outlive its use; release pairs with the getter's
// acquire, which makes the table's contents visible too.
void StorePlatformSetProcs(const StorePlatformProcs* procs) {
    s_procs.store(procs ? procs : &s_absent, std::memory_order_release);
}
