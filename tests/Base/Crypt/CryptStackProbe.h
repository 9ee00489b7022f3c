// What a finished computation left on the stack below its caller: the frames of the routines it
// called are gone, their bytes are not. StackLeftover runs the work, then looks through the stack
// area below the same caller for a byte string (a secret the work handled).
#pragma once

#include <cstddef>
#include <functional>

namespace cryptprobe {

constexpr size_t PROBE_BYTES = 64 * 1024;

// The work runs below a pad, so that its frames lie well inside the area the probe reads (the
// top of the probe's own frame holds its bookkeeping, the sanitizers' guard zones among it).
[[gnu::noinline]] inline void RunWork(const std::function<void()>& work) {
    volatile unsigned char pad[4096];
    pad[0] = 0;
    work();
    pad[1] = pad[0];
}

// Called at the depth RunWork was: its area covers the frames the work used. The bytes are read
// as they were left, never written first (which g++ warns of).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
[[gnu::noinline]] inline bool AreaHolds(const unsigned char* needle, size_t bytes) {
    volatile unsigned char area[PROBE_BYTES];
    if (!bytes)
        return false;
    for (size_t at = 0; at + bytes <= PROBE_BYTES; ++at) {
        size_t n = 0;
        while (n < bytes && area[at + n] == needle[n])
            ++n;
        if (n == bytes)
            return true;
    }
    return false;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// True when the work left the bytes anywhere in the stack area below the caller.
[[gnu::noinline]] inline bool StackLeftover(const std::function<void()>& work, const void* needle, size_t bytes) {
    RunWork(work);
    return AreaHolds(static_cast<const unsigned char*>(needle), bytes);
}

}  // namespace cryptprobe
