// One frame's worth of event records through the queue: appended, then read in one pass. The
// peer is what a careful hand would write instead: records packed into a locked byte buffer
// that keeps its memory from frame to frame, swapped with a second one for the reading pass.
// Check: records and payload bytes read per frame, and a sum over them.
#include "BenchReport.h"

#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtQueue.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr u32 RECORDS = 256;

std::string Check(u32 payload, u32 sum) {
    return std::string("records ") + std::to_string(RECORDS) + std::string(" of ") + std::to_string(payload) + " bytes, sum " +
           std::to_string(sum);
}

void BM_FrameOurs(benchmark::State& state) {
    const u32 payload = (u32)state.range(0);
    u32 check = 0;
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
        check = sum;
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
    BenchSetCheck(state, Check(payload, check));
}

// A record in the peer's buffer: id and payload size, then the payload padded to 4 bytes.
struct PeerHeader {
    u16 id;
    u16 bytes;
};

void BM_FramePeer(benchmark::State& state) {
    const u32 payload = (u32)state.range(0);
    const u32 padded = (payload + 3) & ~3u;
    std::vector<u8> data(payload, 0x11);
    std::mutex lock;
    std::vector<u8> queue, pass;
    u32 check = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < RECORDS; ++i) {
            std::lock_guard<std::mutex> hold(lock);
            const size_t at = queue.size();
            queue.resize(at + sizeof(PeerHeader) + padded);
            const PeerHeader header = {(u16)EVENT_IME_CAND_CHANGE, (u16)payload};
            std::memcpy(queue.data() + at, &header, sizeof(header));
            std::memcpy(queue.data() + at + sizeof(header), data.data(), payload);
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            pass.swap(queue);
        }
        u32 sum = 0;
        for (size_t at = 0; at < pass.size();) {
            PeerHeader header;
            std::memcpy(&header, pass.data() + at, sizeof(header));
            sum += header.bytes + pass[at + sizeof(header)];
            at += sizeof(header) + ((header.bytes + 3u) & ~3u);
        }
        pass.clear();  // keeps its memory for the next frame
        benchmark::DoNotOptimize(sum);
        check = sum;
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
    BenchSetCheck(state, Check(payload, check));
}

}  // namespace

BENCHMARK(BM_FrameOurs)->Name("EvtQueueFrame/ours")->Arg(12)->Arg(24)->Arg(512);
BENCHMARK(BM_FramePeer)->Name("EvtQueueFrame/locked_buffer")->Arg(12)->Arg(24)->Arg(512);
