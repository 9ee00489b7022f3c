// Reading every file of an archive (1 to 16 KiB each, text-like) through FileOpenId and
// FileLock, a few files ahead, against reading the same contents from one plain file each with
// open/read/close; both sides run zlib's crc32 over every file's contents. Two forms of equal
// work: an archive that stores the files as they are against the plain files, and an archive
// that stores them compressed against plain files that hold zlib's compression of them and are
// inflated by zlib. Each pair runs again while busy processes take every core ("loaded").
// Rows give the processor time of the whole process and its voluntary context switches (our
// reads and decompression run on the worker pool), and the check: files, bytes and a CRC of
// everything read.
#include "BenchReport.h"

#include "Base/Rtl/Exe/FileMgrArchive.h"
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
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

#if defined(VY_BENCH_ADDRESS_SANITIZER)
constexpr int FILE_COUNT = 1000;  // the sanitizer build only checks that the benchmark runs
#else
constexpr int FILE_COUNT = 10000;
#endif

enum Form : int { FORM_STORED, FORM_COMPRESSED, NUM_FORMS };

const char* const FORM_NAMES[NUM_FORMS] = {"stored", "compressed"};

struct Corpus {
    fs::path                 dir;
    std::vector<std::string> paths[NUM_FORMS];  // plain copies (as they are; zlib's compression), index id - 1
    u64                      bytes = 0;
    HArchive                 archive[NUM_FORMS] = {};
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
    for (HArchive archive : s_corpus->archive)
        HandleClose(archive);
    std::error_code ignored;
    fs::remove_all(s_corpus->dir, ignored);
}

void WritePlain(const std::string& path, const void* data, size_t bytes) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || write(fd, data, bytes) != (ssize_t)bytes)
        std::abort();
    close(fd);
}

// Waits until the file manager has let go of a closed archive, so that the next open reads it
// afresh instead of sharing the writer's buffers.
void WaitReleased(const std::u16string& path) {
    for (int i = 0; i < 10000; ++i) {
        {
            CFileMgrLock lock;
            if (!FileMgrTableFind(path.c_str()))
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

const Corpus& GetCorpus() {
    if (s_corpus)
        return *s_corpus;
    s_corpus = new Corpus;
    std::string templ = (fs::temp_directory_path() / "vy-readbench-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        std::abort();
    s_corpus->dir = templ;
    std::u16string archivePaths[NUM_FORMS];
    HArchive       made[NUM_FORMS];
    for (int form = 0; form < NUM_FORMS; ++form) {
        archivePaths[form] = Wide(s_corpus->dir / (std::string(FORM_NAMES[form]) + ".dat"));
        made[form] = ArchiveOpen(archivePaths[form].c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        if (!made[form])
            std::abort();
        ArchiveSetAutoCommit(made[form], 0);
    }
    std::mt19937 rng(5);
    std::vector<u8> packed;
    for (u32 id = 1; id <= FILE_COUNT; ++id) {
        const std::vector<u8> data = Contents(id, rng);
        for (int form = 0; form < NUM_FORMS; ++form) {
            CArchiveStream* cookie = nullptr;
            CIoArchive*     object = FileGetManagerObject(made[form]);
            ArchiveStreamWrite(object, id, 0, data.data(), (u32)data.size(), form == FORM_STORED ? ARCHIVE_WRITE_RAW : 0,
                               &cookie);
            ArchiveStreamClose(object, id, 0, &cookie);
        }
        std::string name = "f";
        name += std::to_string(id);
        const std::string plain = (s_corpus->dir / name).string();
        WritePlain(plain, data.data(), data.size());
        s_corpus->paths[FORM_STORED].push_back(plain);

        uLongf packedBytes = compressBound((uLong)data.size());
        packed.resize(packedBytes);
        if (compress2(packed.data(), &packedBytes, data.data(), (uLong)data.size(), 6) != Z_OK)
            std::abort();
        const std::string zipped = plain + ".z";
        WritePlain(zipped, packed.data(), packedBytes);
        s_corpus->paths[FORM_COMPRESSED].push_back(zipped);
        s_corpus->bytes += data.size();
    }
    for (int form = 0; form < NUM_FORMS; ++form) {
        FileArchiveFlush(made[form], 1);
        HandleClose(made[form]);
    }
    for (int form = 0; form < NUM_FORMS; ++form) {
        WaitReleased(archivePaths[form]);
        s_corpus->archive[form] = ArchiveOpen(archivePaths[form].c_str(), FILE_OPEN_READ, nullptr, nullptr);
        if (!s_corpus->archive[form])
            std::abort();
    }
    std::atexit(CloseCorpus);  // after the I/O layer's own exit handler, so it runs before it
    return *s_corpus;
}

std::string Check(u32 crc) {
    char text[96];
    std::snprintf(text, sizeof(text), "files %d, %llu bytes, crc 0x%08x", FILE_COUNT,
                  (unsigned long long)GetCorpus().bytes, crc);
    return text;
}

constexpr u32 READ_AHEAD = 32;  // files opened ahead of the one being locked

// Ours: every file of the archive of the form; loaded runs it while busy processes take every core.
void BM_ArchiveReadAll(benchmark::State& state, int form, bool loaded) {
    const Corpus&      corpus = GetCorpus();
    std::vector<HFile> files(READ_AHEAD);
    u32                crc = 0, total = 0;
    u64                bytesRead = 0;
    ArchiveSetDefault(corpus.archive[form]);
    std::unique_ptr<CBenchLoad> load(loaded ? new CBenchLoad : nullptr);
    CBenchProcessTime           time;
    for (auto _ : state) {
        total = 0;
        bytesRead = 0;
        // An open starts the file's read in the background; by the time a file is locked its
        // data has mostly arrived.
        for (u32 id = 1; id <= FILE_COUNT + READ_AHEAD; ++id) {
            if (id > READ_AHEAD) {
                HFile       file  = files[id % READ_AHEAD];
                u32         bytes = 0;
                const void* data  = FileLock(file, &bytes);
                total ^= (u32)crc32(0, (const Bytef*)data, bytes);
                bytesRead += bytes;
                FileUnlock(file, data);
                HandleClose(file);
            }
            if (id <= FILE_COUNT)
                files[id % READ_AHEAD] = FileOpenId(id, FILE_OPEN_READ, nullptr);
        }
        crc ^= total;
    }
    time.Stop(state);
    load.reset();
    benchmark::DoNotOptimize(crc);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)corpus.bytes);
    if (bytesRead != corpus.bytes)
        state.SkipWithError("the archive gave other contents");
    BenchSetCheck(state, Check(total));
}

// The peer: the plain files of the form, inflated by zlib when they hold its compression.
void BM_FilesReadAll(benchmark::State& state, int form, bool loaded) {
    const Corpus&   corpus = GetCorpus();
    const bool      packed = form == FORM_COMPRESSED;
    std::vector<u8> buffer(32 * 1024), out(16 * 1024);
    u32             crc = 0, total = 0;
    u64             bytesRead = 0;
    std::unique_ptr<CBenchLoad> load(loaded ? new CBenchLoad : nullptr);
    CBenchProcessTime           time;
    for (auto _ : state) {
        total = 0;
        bytesRead = 0;
        for (const std::string& path : corpus.paths[form]) {
            const int     fd    = open(path.c_str(), O_RDONLY);
            const ssize_t bytes = read(fd, buffer.data(), buffer.size());
            close(fd);
            const u8* data = buffer.data();
            uLongf    size = bytes > 0 ? (uLongf)bytes : 0;
            if (packed) {
                uLongf outBytes = (uLongf)out.size();
                if (uncompress(out.data(), &outBytes, buffer.data(), size) != Z_OK)
                    outBytes = 0;
                data = out.data();
                size = outBytes;
            }
            total ^= (u32)crc32(0, data, (uInt)size);
            bytesRead += size;
        }
        crc ^= total;
    }
    time.Stop(state);
    load.reset();
    benchmark::DoNotOptimize(crc);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)corpus.bytes);
    if (bytesRead != corpus.bytes)
        state.SkipWithError("the files gave other contents");
    BenchSetCheck(state, Check(total));
}

void Register(const char* who, void (*bench)(benchmark::State&, int, bool), int form, bool loaded) {
    std::string name = std::string("ArchiveReadAll/") + who + "/" + FORM_NAMES[form] + (loaded ? "_loaded/" : "/") +
                       std::to_string(FILE_COUNT);
    // Wall-clock time: ours reads and decodes on the I/O workers, whose processor time the
    // calling thread's clock would leave out; the process's own is the counter proc_cpu_ms.
    benchmark::RegisterBenchmark(name.c_str(), bench, form, loaded)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

const int s_registered = [] {
    for (bool loaded : {false, true}) {
        for (int form = 0; form < NUM_FORMS; ++form) {
            Register("ours", BM_ArchiveReadAll, form, loaded);
            Register(form == FORM_STORED ? "files" : "files_zlib", BM_FilesReadAll, form, loaded);
        }
    }
    return 0;
}();

}  // namespace
