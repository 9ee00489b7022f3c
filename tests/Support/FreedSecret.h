// Counts the heap blocks given back to the allocator while they still hold a secret: an
// AddressSanitizer free hook searches every block freed between Arm and Disarm for the needles
// (byte strings: a secret's text in the form the code keeps it, or a part of it). Only in builds
// with AddressSanitizer (Available); elsewhere a test that needs it skips.
//
//   vytest::FreedSecret freed({Bytes(u"secret")});   // armed until Disarm or the end of scope
//   ...the code under test...
//   freed.Disarm();
//   EXPECT_EQ(freed.Count(0), 0u);
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VY_FREED_SECRET_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VY_FREED_SECRET_HOOK 1
#endif
#endif
#ifdef VY_FREED_SECRET_HOOK
#include "Support/SanitizerAllocator.h"
#endif

namespace vytest {

class FreedSecret {
public:
    static constexpr size_t MAX_NEEDLES = 8;

    static bool Available() {
#ifdef VY_FREED_SECRET_HOOK
        return true;
#else
        return false;
#endif
    }

    // The bytes of a UTF-16 text as the code keeps it (without its terminator).
    static std::string Bytes(const std::u16string& text) {
        return std::string((const char*)text.data(), text.size() * sizeof(char16_t));
    }

    explicit FreedSecret(std::vector<std::string> needles) {
        EXPECT_LE(needles.size(), MAX_NEEDLES);
        State& state = Shared();
        state.armed = false;
        state.needles = std::move(needles);
        for (auto& count : state.counts)
            count = 0;
        EXPECT_TRUE(Install());
        state.armed = true;
    }
    ~FreedSecret() { Disarm(); }
    FreedSecret(const FreedSecret&) = delete;
    FreedSecret& operator=(const FreedSecret&) = delete;

    void Disarm() { Shared().armed = false; }
    // Blocks freed while armed that held needle n.
    unsigned Count(size_t n) const { return n < MAX_NEEDLES ? Shared().counts[n].load() : 0; }

private:
    struct State {
        std::atomic<bool>        armed{false};
        std::vector<std::string> needles;  // set while disarmed
        std::atomic<unsigned>    counts[MAX_NEEDLES];
    };
    static State& Shared() {
        static State s_state;
        return s_state;
    }
#ifdef VY_FREED_SECRET_HOOK
    static thread_local inline bool t_inHook = false;
    static void FreeHook(const volatile void* ptr) {
        State& state = Shared();
        if (!ptr || t_inHook || !state.armed.load(std::memory_order_acquire))
            return;
        t_inHook = true;
        const void* block = const_cast<const void*>(ptr);
        const size_t size = __sanitizer_get_allocated_size(block);
        for (size_t n = 0; n < state.needles.size() && n < MAX_NEEDLES; ++n) {
            const std::string& needle = state.needles[n];
            if (!needle.empty() && memmem(block, size, needle.data(), needle.size()))
                state.counts[n].fetch_add(1);
        }
        t_inHook = false;
    }
    static void MallocHook(const volatile void*, size_t) {}
    static bool Install() {
        static const bool s_installed = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;
        return s_installed;
    }
#else
    static bool Install() { return true; }
#endif
};

}  // namespace vytest
