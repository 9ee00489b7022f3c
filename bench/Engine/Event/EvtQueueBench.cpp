// One frame's worth of event records through the queue: appended, then read in one pass. The
// peer is the obvious alternative, a locked deque of separately allocated records.
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtQueue.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

constexpr u32 RECORDS = 256;

void BM_FrameOurs(benchmark::State& state) {
    const u32 payload = (u32)state.range(0);
    std::vector<u8> data(payload, 0x11);
    EventQueue queue;
    for (auto _ : state) {
        for (u32 i = 0; i < RECORDS; ++i)
            queue.Append(EVENT_IME_CAND_CHANGE, payload, data.data());
        EventQueueReader reader;
        queue.BeginRead(&reader);
        u32 id, bytes, sum = 0;
        int source;
        while (const void* p = queue.ReadNext(&reader, &id, &bytes, &source))
            sum += bytes + *(const u8*)p;
        queue.EndRead(&reader);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}

struct PeerRecord {
    u16             id;
    std::vector<u8> data;
};

void BM_FramePeer(benchmark::State& state) {
    const u32 payload = (u32)state.range(0);
    std::vector<u8> data(payload, 0x11);
    std::mutex lock;
    std::deque<PeerRecord> queue;
    for (auto _ : state) {
        for (u32 i = 0; i < RECORDS; ++i) {
            std::lock_guard<std::mutex> hold(lock);
            queue.push_back({(u16)EVENT_IME_CAND_CHANGE, std::vector<u8>(data.begin(), data.end())});
        }
        std::deque<PeerRecord> pass;
        {
            std::lock_guard<std::mutex> hold(lock);
            pass.swap(queue);
        }
        u32 sum = 0;
        for (const PeerRecord& rec : pass)
            sum += (u32)rec.data.size() + rec.data[0];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}

}  // namespace

BENCHMARK(BM_FrameOurs)->Name("EvtQueueFrame/ours")->Arg(12)->Arg(24)->Arg(512);
BENCHMARK(BM_FramePeer)->Name("EvtQueueFrame/deque")->Arg(12)->Arg(24)->Arg(512);
