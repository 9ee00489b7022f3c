// Id managers under eight threads: every live object has its own id, and freed ids come back.
#include "Engine/Gr/GrId.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct CFrustum : CIGrIdObject {
    CFrustum() : CIGrIdObject(DDI_ID_FRUSTUM) {}
};

TEST(GrIdConcurrency, ObjectsMadeAndDroppedOnEightThreadsNeverShareAnId) {
    constexpr int THREADS = 8, ROUNDS = 2000, HELD = 16;
    // Objects of the kind that other modules keep alive take ids below this one.
    auto* first = new CFrustum;
    const u32 base = first->m_id;
    first->AddRef();
    first->Release();
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            std::vector<CIGrIdObject*> held;
            for (int round = 0; round < ROUNDS; ++round) {
                auto* object = new CFrustum;
                object->AddRef();
                if (IGrIdLookup(DDI_ID_FRUSTUM, object->m_id) != object)
                    ++clashes;
                held.push_back(object);
                if (held.size() == HELD) {
                    for (CIGrIdObject* dropped : held)
                        dropped->Release();
                    held.clear();
                }
            }
            for (CIGrIdObject* dropped : held)
                dropped->Release();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(clashes.load(), 0);
    // At most THREADS x HELD of ours were alive at once, so ids never went much past the first.
    auto* probe = new CFrustum;
    EXPECT_LE(probe->m_id, base + (u32)(THREADS * HELD));
    probe->AddRef();
    probe->Release();
}

}  // namespace
