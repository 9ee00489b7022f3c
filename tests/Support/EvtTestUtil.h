// Shared by the event-context tests: contexts bound to the test thread, a journal of what the
// handlers saw, and scoped activation of a context on the test thread.
#pragma once

#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace evttest {

constexpr u32 TEST_WORKER = 0x7000;  // a worker id no pool thread has

// One handled event as a handler saw it.
struct Seen {
    u32              id;
    u32              flags;
    std::vector<u8>  payload;
    u32              gameTime;
    bool operator==(const Seen&) const = default;
};

inline std::vector<Seen>& Journal() {
    static std::vector<Seen> s_journal;
    return s_journal;
}

inline void Note(const EventInfo* info, const void* payload) {
    const u8* bytes = (const u8*)payload;
    Journal().push_back({info->id, info->flags, std::vector<u8>(bytes, bytes + info->bytes), TimeGetMs()});
}

inline void OnStartNothing(const EventInfo*, const void*) {}

// Every test starts with no quit pending, unpaced, and binds the contexts it makes to itself.
class EvtTest : public testing::Test {
protected:
    void SetUp() override {
        EvtTestReset();
        EvtTestSetCreateBinding(TEST_WORKER);
        EventSetFrameRate(0);
        Journal().clear();
    }
    void TearDown() override { EvtTestSetCreateBinding(0); }
};

// Makes the context current on the test thread for calls that act on the active context.
class ActiveScope {
public:
    explicit ActiveScope(EventContext* context) { PropContextSet(context->prop); }
    ~ActiveScope() { PropContextSet(nullptr); }
};

// The bytes of value as they lie in memory.
template <class T>
std::vector<u8> BytesOf(const T& value) {
    std::vector<u8> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

// Pumps with the clock advancing by stepMs until the context is gone; returns the pumps run.
inline u32 PumpToEnd(EventContext* context, u32* now, u32 stepMs, u32 maxPumps) {
    for (u32 pumps = 1; pumps <= maxPumps; ++pumps) {
        *now += stepMs;
        if (!EventContextPump(context, *now))
            return pumps;
    }
    ADD_FAILURE() << "context still alive after " << maxPumps << " pumps";
    return maxPumps;
}

}  // namespace evttest
