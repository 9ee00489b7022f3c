// Reading every file of an archive (1 to 16 KiB each, text-like so that most are stored
// compressed) through FileOpenId and FileLock, a few files ahead, against reading the same contents from one plain
// file each with open/read/close; both sides run zlib's crc32 over every file's bytes.
#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Exe/FileMgr.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr int FILE_COUNT = 1000;  // the sanitizer build only checks that the benchmark runs
#else
constexpr int FILE_COUNT = 10000;
#endif

struct Corpus {
    fs::path                 dir;
    std::vector<std::string> paths;  // plain copies, index id - 1
    u64                      bytes = 0;
    HArchive                 archive = nullptr;
};

std::u16string Wide(const fs::path& path) {
    std::u16string out;
    for (char ch : path.string())
        out += ch == '/' ? u'\\' : (char16_t)(u8)ch;
    return out;
}

std::vector<u8> Contents(u32 fileId, std::mt19937& rng) {
    static const char* const s_words[] = {"sword ", "of ", "the ", "guild ", "map ", "quest ", "42 ", "river ", "\n"};
    const u32                size      = 1024 + rng() % (15 * 1024);
    std::vector<u8>          data;
    while (data.size() < size) {
        for (const char* w = s_words[rng() % 9]; *w && data.size() < size; ++w)
            data.push_back((u8)*w);
        if (rng() % 4 == 0 && data.size() < size)
            data.push_back((u8)rng());  // some noise, so ratios differ
    }
    data[0] = (u8)fileId;
    return data;
}

Corpus* s_corpus = nullptr;

void CloseCorpus() {
    if (!s_corpus)
        return;
    HandleClose(s_corpus->archive);
    std::error_code ignored;
    fs::remove_all(s_corpus->dir, ignored);
}

const Corpus& GetCorpus() {
    if (s_corpus)
        return *s_corpus;
    s_corpus = new Corpus;
    std::string templ = (fs::temp_directory_path() / "vy-readbench-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        std::abort();
    s_corpus->dir = templ;
    const std::u16string archivePath = Wide(s_corpus->dir / "Vy.dat");

    HArchive made = ArchiveOpen(archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!made)
        std::abort();
    ArchiveSetAutoCommit(made, 0);
    std::mt19937 rng(5);
    for (u32 id = 1; id <= FILE_COUNT; ++id) {
        const std::vector<u8> data = Contents(id, rng);
        HFile                 file = FileOpenStream(made, id, 0, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, data.data(), (u32)data.size());
        HandleClose(file);
        const std::string plain = (s_corpus->dir / ("f" + std::to_string(id))).string();
        const int         fd    = open(plain.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || write(fd, data.data(), data.size()) != (ssize_t)data.size())
            std::abort();
        close(fd);
        s_corpus->paths.push_back(plain);
        s_corpus->bytes += data.size();
    }
    FileArchiveFlush(made, 1);
    HandleClose(made);
    // Read from a fresh load of the archive, not from the writer's buffers.
    for (int i = 0; i < 10000; ++i) {
        {
            CFileMgrLock lock;
            if (!FileMgrTableFind(archivePath.c_str()))
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s_corpus->archive = ArchiveOpen(archivePath.c_str(), FILE_OPEN_READ, nullptr, nullptr);
    if (!s_corpus->archive)
        std::abort();
    ArchiveSetDefault(s_corpus->archive);
    std::atexit(CloseCorpus);  // after the I/O layer's own exit handler, so it runs before it
    return *s_corpus;
}

constexpr u32 READ_AHEAD = 32;  // files opened ahead of the one being locked

void BM_ArchiveReadAll(benchmark::State& state) {
    const Corpus&      corpus = GetCorpus();
    std::vector<HFile> files(READ_AHEAD);
    u32                crc    = 0;
    for (auto _ : state) {
        // An open starts the file's read in the background; by the time a file is locked its
        // data has mostly arrived.
        for (u32 id = 1; id <= FILE_COUNT + READ_AHEAD; ++id) {
            if (id > READ_AHEAD) {
                HFile       file  = files[id % READ_AHEAD];
                u32         bytes = 0;
                const void* data  = FileLock(file, &bytes);
                crc ^= (u32)crc32(0, (const Bytef*)data, bytes);
                FileUnlock(file, data);
                HandleClose(file);
            }
            if (id <= FILE_COUNT)
                files[id % READ_AHEAD] = FileOpenId(id, FILE_OPEN_READ, nullptr);
        }
    }
    benchmark::DoNotOptimize(crc);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)corpus.bytes);
}

void BM_FilesReadAll(benchmark::State& state) {
    const Corpus&   corpus = GetCorpus();
    std::vector<u8> buffer(16 * 1024 + 1);
    u32             crc    = 0;
    for (auto _ : state) {
        for (const std::string& path : corpus.paths) {
            const int     fd    = open(path.c_str(), O_RDONLY);
            const ssize_t bytes = read(fd, buffer.data(), buffer.size());
            close(fd);
            crc ^= (u32)crc32(0, buffer.data(), (uInt)(bytes > 0 ? bytes : 0));
        }
    }
    benchmark::DoNotOptimize(crc);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)corpus.bytes);
}

}  // namespace

// Wall-clock time: ours reads and decodes on the I/O workers, whose processor time the calling
// thread's clock would leave out.
BENCHMARK(BM_ArchiveReadAll)
    ->Name("ArchiveReadAll/ours/" + std::to_string(FILE_COUNT))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FilesReadAll)
    ->Name("ArchiveReadAll/files/" + std::to_string(FILE_COUNT))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
