// Opening an archive of many small files, and repairing one, against the bare cost of
// reading the same bytes and checking them with zlib's CRC-32.
#include "Base/Rtl/Exe/ArchiveMgr.h"
#include "Base/Rtl/Exe/ArchiveTestDisk.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

using archive_test::CTestDisk;
using archive_test::Le32;
using archive_test::Le64;

// An archive of files files of fileBytes bytes each, every tenth linked to a second id.
const std::vector<u8>& Archive(u32 files, u32 fileBytes) {
    static std::map<std::pair<u32, u32>, std::vector<u8>> s_archives;
    std::vector<u8>& image = s_archives[{files, fileBytes}];
    if (image.empty()) {
        CTestDisk disk;
        CArchiveMgr* mgr = disk.Open(true);
        disk.Settle();
        mgr->SetAutoCommit(false);
        std::mt19937 rng(files);
        std::vector<u8> data(fileBytes);
        for (u32 i = 0; i < files; ++i) {
            for (u8& b : data)
                b = (u8)rng();
            const u32 id = 0x10000 + i * 3;
            mgr->WriteStream(id, 0, data.data(), fileBytes, 0);
            if (i % 10 == 0)
                mgr->Link(id + 1, id);
        }
        mgr->SetAutoCommit(true);
        disk.Settle();
        mgr->Close();
        image = std::move(disk.Image());
    }
    return image;
}

void BM_OpenOurs(benchmark::State& state) {
    CTestDisk disk(Archive((u32)state.range(0), 100));
    for (auto _ : state) {
        CArchiveMgr* mgr = disk.Open(false);
        if (!mgr) {
            state.SkipWithError("archive did not open");
            break;
        }
        benchmark::DoNotOptimize(mgr->FindStream(0x10000, 0));
        mgr->Close();
    }
}

// The floor: copying the header, MFT and directory out of the file and checking their CRCs.
void BM_OpenCrc32(benchmark::State& state) {
    const std::vector<u8>& image = Archive((u32)state.range(0), 100);
    const u64 mft = Le64(image, 16);
    const u32 mftSize = Le32(image, 24);
    const u64 dir = Le64(image, (size_t)mft + 48);
    const u32 dirSize = Le32(image, (size_t)mft + 56);
    std::vector<u8> copy(mftSize + dirSize + 32);
    for (auto _ : state) {
        std::memcpy(copy.data(), image.data(), 32);
        std::memcpy(copy.data() + 32, image.data() + mft, mftSize);
        std::memcpy(copy.data() + 32 + mftSize, image.data() + dir, dirSize);
        uLong crc = crc32(0, copy.data(), 12);
        crc = crc32(crc, copy.data() + 32, mftSize);
        crc = crc32(crc, copy.data() + 32 + mftSize, dirSize);
        benchmark::DoNotOptimize(crc);
    }
}

// A repair: the archive is marked corrupt, so the open checks every stream's CRC.
void BM_RepairOurs(benchmark::State& state) {
    const u32 mib = (u32)state.range(0);
    CTestDisk disk(Archive(mib * 16, 65536));
    disk.Image()[28] |= 2;  // header flag: a stream was found corrupt
    for (auto _ : state) {
        CArchiveMgr* mgr = disk.Open(false);
        if (!mgr) {
            state.SkipWithError("archive did not open");
            break;
        }
        mgr->Close();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)disk.Image().size());
}

void BM_RepairCrc32(benchmark::State& state) {
    const u32 mib = (u32)state.range(0);
    const std::vector<u8>& image = Archive(mib * 16, 65536);
    std::vector<u8> buffer(1 << 20);
    for (auto _ : state) {
        uLong crc = 0;
        for (size_t at = 0; at < image.size(); at += buffer.size()) {
            const size_t n = std::min(buffer.size(), image.size() - at);
            std::memcpy(buffer.data(), image.data() + at, n);
            crc = crc32(crc, buffer.data(), (uInt)n);
        }
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)image.size());
}

}  // namespace

BENCHMARK(BM_OpenOurs)->Name("ArchiveOpen/ours")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCrc32)->Name("ArchiveOpen/crc32")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairOurs)->Name("ArchiveRepair/ours")->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairCrc32)->Name("ArchiveRepair/crc32")->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
