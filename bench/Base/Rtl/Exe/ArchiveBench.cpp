// Opening an archive of 100,000 small files against libzip opening a zip of the same names (in
// memory on both sides: the names indexed, one of them looked up; libzip read-only, without the
// consistency checks ours does not make either, under a set time zone as its documentation
// asks), and repairing an archive against the floor of reading the same bytes and checking them
// with zlib's CRC-32.
#include "BenchReport.h"

#include "Base/Rtl/Exe/ArchiveMgr.h"
#include "Support/ArchiveTestDisk.h"

#include <benchmark/benchmark.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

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
    u32 found = 0;
    for (auto _ : state) {
        CArchiveMgr* mgr = disk.Open(false);
        if (!mgr) {
            state.SkipWithError("archive did not open");
            break;
        }
        found = mgr->FindStream(0x10000, 0);
        benchmark::DoNotOptimize(found);
        mgr->Close();
    }
    // The check: the stored files the archive lists (a linked id is not a file of its own).
    TArray<ArchiveFileRec> list;
    if (CArchiveMgr* mgr = disk.Open(false)) {
        mgr->FileList(&list);
        mgr->Close();
    }
    const u32 files = list.Count();
    BenchSetCheck(state, "files " + std::to_string(files) + (found ? ", first found" : ", first missing"));
}

// The name of file i in the zip: its id in the archive, in hexadecimal.
std::string ZipName(u32 i) {
    char name[16];
    std::snprintf(name, sizeof(name), "%08x", 0x10000 + i * 3);
    return name;
}

// A zip of the archive's files under the same names (stored, 100 bytes each), in memory.
const std::vector<u8>& Zip(u32 files) {
    static std::map<u32, std::vector<u8>> s_zips;
    std::vector<u8>& image = s_zips[files];
    if (!image.empty())
        return image;
    char path[] = "/tmp/vy-zipbench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        std::abort();
    close(fd);
    int error = 0;
    zip_t* zip = zip_open(path, ZIP_TRUNCATE, &error);
    if (!zip)
        std::abort();
    std::mt19937 rng(files);
    std::vector<u8> data((size_t)files * 100);
    for (u8& b : data)
        b = (u8)rng();
    for (u32 i = 0; i < files; ++i) {
        zip_source_t* source = zip_source_buffer(zip, data.data() + (size_t)i * 100, 100, 0);
        const zip_int64_t index = zip_file_add(zip, ZipName(i).c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            std::abort();
        zip_set_file_compression(zip, (zip_uint64_t)index, ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0)
        std::abort();
    FILE* file = std::fopen(path, "rb");
    std::fseek(file, 0, SEEK_END);
    image.resize((size_t)std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    if (std::fread(image.data(), 1, image.size(), file) != image.size())
        std::abort();
    std::fclose(file);
    unlink(path);
    return image;
}

void BM_OpenZip(benchmark::State& state) {
    const u32 files = (u32)state.range(0);
    const std::vector<u8>& image = Zip(files);
    zip_int64_t entries = 0, found = -1;
    for (auto _ : state) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(image.data(), image.size(), 0, &error);
        zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
        if (!zip) {
            zip_source_free(source);
            state.SkipWithError("libzip did not open the zip");
            break;
        }
        found = zip_name_locate(zip, "00010000", 0);
        entries = zip_get_num_entries(zip, 0);
        benchmark::DoNotOptimize(found);
        zip_discard(zip);
    }
    BenchSetCheck(state, "files " + std::to_string(entries) + (found >= 0 ? ", first found" : ", first missing"));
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
    // The check: the files the checked archive still lists.
    TArray<ArchiveFileRec> list;
    if (CArchiveMgr* mgr = disk.Open(false)) {
        mgr->FileList(&list);
        mgr->Close();
    }
    if (list.Count() != mib * 16)
        state.SkipWithError("the repair lost files");
    BenchSetCheck(state, std::to_string(disk.Image().size()) + " bytes, files " + std::to_string(list.Count()));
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
    BenchSetCheck(state, std::to_string(image.size()) + " bytes, crc " + std::to_string(crc32(0, image.data(), (uInt)image.size())));
}

}  // namespace

namespace {

// The address-sanitizer build's short run: a tenth of the files and small archives to repair
// (writing the archives, the zip and their 100,000 entries took most of a minute there).
#if defined(VY_BENCH_ADDRESS_SANITIZER)
constexpr int ARCHIVE_BENCH_FILES = 10000, ARCHIVE_BENCH_MIB[2] = {1, 4};
#else
constexpr int ARCHIVE_BENCH_FILES = 100000, ARCHIVE_BENCH_MIB[2] = {16, 64};
#endif

}  // namespace

BENCHMARK(BM_OpenOurs)->Name("ArchiveOpen/ours")->Arg(ARCHIVE_BENCH_FILES)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenZip)->Name("ArchiveOpen/libzip")->Arg(ARCHIVE_BENCH_FILES)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairOurs)
    ->Name("ArchiveRepair/ours")
    ->Arg(ARCHIVE_BENCH_MIB[0])
    ->Arg(ARCHIVE_BENCH_MIB[1])
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairCrc32)
    ->Name("ArchiveRepair/floor_crc32")
    ->Arg(ARCHIVE_BENCH_MIB[0])
    ->Arg(ARCHIVE_BENCH_MIB[1])
    ->Unit(benchmark::kMillisecond);
