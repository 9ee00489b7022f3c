// Archives that were damaged or whose writer was killed: what a later open finds.
#include "Base/Rtl/Exe/File.h"

#include "Base/Os/IoFile.h"
#include "FileTestUtil.h"
#include "Support/ArchiveTestDisk.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <set>

extern char** environ;

namespace {

using vytest::FileTest;
using vytest::ZCrc;

std::vector<u8> ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

u32 ReadLe32(const std::vector<u8>& bytes, size_t at) {
    return (u32)bytes[at] | ((u32)bytes[at + 1] << 8) | ((u32)bytes[at + 2] << 16) | ((u32)bytes[at + 3] << 24);
}

struct RepairProgress {
    static u32  s_calls;
    static u32  s_lastDone;
    static u32  s_lastTotal;
    static void Proc(u32 done, u32 total) {
        ++s_calls;
        s_lastDone  = done;
        s_lastTotal = total;
    }
};
u32 RepairProgress::s_calls, RepairProgress::s_lastDone, RepairProgress::s_lastTotal;

TEST_F(FileTest, DamagedTableIsRebuiltFromTheOlderCopy) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    std::vector<std::vector<u8>> first, second;
    for (u32 id = 1; id <= 5; ++id) {
        first.push_back(Text(2000 + 100 * id, id));
        Write(archive, id, 0, first.back());
    }
    FileArchiveFlush(archive, 1);
    const u32 olderGeneration = Engine(archive)->Generation();
    ArchiveSetAutoCommit(archive, 0);  // the second batch becomes one commit
    for (u32 id = 6; id <= 10; ++id) {
        second.push_back(Text(3000, id));
        Write(archive, id, 0, second.back());
    }
    CloseArchive(archive);

    // The header points at the newest table; the older one (one generation before) must still
    // lie intact elsewhere in the file for the rebuild to find.
    std::vector<u8> bytes     = ReadWhole(Path("Vy.dat"));
    const u64       mftOffset = ReadLe32(bytes, 16) | ((u64)ReadLe32(bytes, 20) << 32);
    const u32       mftSize   = ReadLe32(bytes, 24);
    ASSERT_GE(mftSize, 16u * 24);
    ASSERT_LE(mftOffset + mftSize, bytes.size());
    ASSERT_EQ(ReadLe32(bytes, (size_t)mftOffset + 4), olderGeneration + 1);
    bool olderFound = false;
    for (size_t at = 0; at + 24 <= bytes.size(); at += 512)
        olderFound = olderFound || (ReadLe32(bytes, at) == 0x1A74664D && ReadLe32(bytes, at + 4) == olderGeneration);
    ASSERT_TRUE(olderFound);

    {
        std::fstream f(Path("Vy.dat"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp((std::streamoff)(mftOffset + 16 * 24 + 5));  // inside the entries of the files
        f.put('\x5A');
    }
    RepairProgress::s_calls = 0;
    archive = ArchiveOpen(ArchivePath().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, RepairProgress::Proc);
    ASSERT_NE(archive, nullptr);
    EXPECT_GT(RepairProgress::s_calls, 0u);
    EXPECT_EQ(RepairProgress::s_lastDone, RepairProgress::s_lastTotal);
    for (u32 id = 1; id <= 5; ++id)
        EXPECT_EQ(ZCrc(Read(archive, id, 0)), ZCrc(first[id - 1])) << id;
    for (u32 id = 6; id <= 10; ++id)
        EXPECT_EQ(FileExists(archive, id, 0), 0u) << id;  // written after the older table
    // The rebuilt archive takes new files and keeps them.
    const std::vector<u8> later = Text(1234, 99);
    Write(archive, 11, 0, later);
    CloseArchive(archive);
    archive = OpenArchive("Vy.dat", FILE_OPEN_READ);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ZCrc(Read(archive, 11, 0)), ZCrc(later));
    EXPECT_EQ(ZCrc(Read(archive, 3, 0)), ZCrc(first[2]));
    HandleClose(archive);
}

void WriteWhole(const std::filesystem::path& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// A damaged header loses nothing: both opens find the tables, the writable one rewrites the
// header, and no copy is kept because nothing was replaced.
TEST_F(FileTest, DamagedHeaderKeepsEveryFile) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    std::vector<std::vector<u8>> files;
    for (u32 id = 1; id <= 12; ++id) {
        files.push_back((id & 1) ? RandomBytes(1500 + 97 * id, id) : Text(4000 + 33 * id, id));
        Write(archive, id, 0, files.back());
    }
    CloseArchive(archive);
    std::vector<u8> bytes = ReadWhole(Path("Vy.dat"));
    ASSERT_EQ(bytes[0], 0x33);
    bytes[0] = 0x32;
    WriteWhole(Path("Vy.dat"), bytes);

    {
        vytest::ErrorLines log;
        archive = OpenArchive("Vy.dat", FILE_OPEN_READ);
        ASSERT_NE(archive, nullptr);
        for (u32 id = 1; id <= 12; ++id)
            EXPECT_EQ(ZCrc(Read(archive, id, 0)), ZCrc(files[id - 1])) << id;
        EXPECT_TRUE(log.Has(u"Archive header is damaged"));
        HandleClose(archive);
        WaitReleased();
    }
    archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    CloseArchive(archive);
    EXPECT_EQ(ReadWhole(Path("Vy.dat"))[0], 0x33);
    EXPECT_FALSE(std::filesystem::exists(Path("Vy.dat.bad")));
    vytest::ErrorLines log;
    archive = OpenArchive("Vy.dat", FILE_OPEN_READ);
    ASSERT_NE(archive, nullptr);
    EXPECT_FALSE(log.Has(u"damaged"));
    for (u32 id = 1; id <= 12; ++id)
        EXPECT_EQ(ZCrc(Read(archive, id, 0)), ZCrc(files[id - 1])) << id;
    HandleClose(archive);
}

// A cut archive whose tables are intact loses only the files whose bytes are gone.
TEST_F(FileTest, CutArchiveDropsOnlyTheFilesPastTheEnd) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    // A large file made and deleted leaves a hole early in the file, where the later tables go;
    // the last file, larger than the hole, goes to the end.
    Write(archive, 1, 0, RandomBytes(64 * 1024, 1));
    const std::vector<u8> two = Text(3000, 2), three = Text(2500, 3), last = RandomBytes(200 * 1024, 4);
    Write(archive, 2, 0, two);
    FileArchiveFlush(archive, 1);
    ASSERT_EQ(FileDelete(archive, 1), 1u);
    FileArchiveFlush(archive, 1);
    Write(archive, 3, 0, three);
    FileArchiveFlush(archive, 1);
    Write(archive, 4, 0, last);
    FileArchiveFlush(archive, 1);
    const u64 lastOffset = RecordOffset(archive, 4);
    const ArchiveHeader header = Engine(archive)->Header();
    CloseArchive(archive);
    ASSERT_GT(lastOffset, 0u);
    ASSERT_LT(header.mftOffset + header.mftSize, lastOffset) << "the tables lie before the last file";

    std::filesystem::resize_file(Path("Vy.dat"), lastOffset + 1000);
    vytest::ErrorLines log;
    archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(FileExists(archive, 4, 0), 0u);
    EXPECT_EQ(ZCrc(Read(archive, 2, 0)), ZCrc(two));
    EXPECT_EQ(ZCrc(Read(archive, 3, 0)), ZCrc(three));
    EXPECT_TRUE(log.Has(u"stored past the end of the file"));
    CloseArchive(archive);
    EXPECT_FALSE(std::filesystem::exists(Path("Vy.dat.bad")));
    archive = OpenArchive("Vy.dat", FILE_OPEN_READ);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ZCrc(Read(archive, 3, 0)), ZCrc(three));
    HandleClose(archive);
}

// A file without any table: read-only it does not open and says why; writable it is replaced,
// its bytes kept in "Vy.dat.bad" (over an older copy) and the replacement logged as an Error.
TEST_F(FileTest, ArchiveWithoutTablesIsKeptBesideItsReplacement) {
    const std::vector<u8> junk = RandomBytes(300 * 1024, 5);
    WriteWhole(Path("Vy.dat"), junk);
    WriteWhole(Path("Vy.dat.bad"), RandomBytes(400 * 1024, 6));
    {
        vytest::ErrorLines log;
        u32 error = 0;
        EXPECT_EQ(OpenArchive("Vy.dat", FILE_OPEN_READ, &error), nullptr);
        EXPECT_EQ(error, FILE_RESULT_ARCHIVE);
        EXPECT_TRUE(log.Has(u"does not open: no file table found"));
        WaitReleased();
    }
    vytest::ErrorLines log;
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(log.Has(u"Vy.dat.bad"));
    EXPECT_EQ(ReadWhole(Path("Vy.dat.bad")), junk);
    const std::vector<u8> later = Text(777, 8);
    Write(archive, 8, 0, later);
    CloseArchive(archive);
    archive = OpenArchive("Vy.dat", FILE_OPEN_READ);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ZCrc(Read(archive, 8, 0)), ZCrc(later));
    HandleClose(archive);
}

// The damaged bytes are replaced only once their copy is on the disk and the file is emptied:
// a flush of the copy that fails (a full disk found at the sync) or a cut of the file that
// fails leaves the file as it was and the archive unopened.
std::u16string s_failFlushSuffix;

u32 FailFlushHook(NtFile* file, u32 opType, u64, u32) {
    const std::u16string path = IoFileGetPath(file);
    const bool match = path.size() >= s_failFlushSuffix.size() &&
                       !path.compare(path.size() - s_failFlushSuffix.size(), s_failFlushSuffix.size(), s_failFlushSuffix);
    return opType == OP_FILE_FLUSH && match ? ENOSPC : 0;
}

TEST_F(FileTest, ArchiveWithoutTablesIsNotReplacedWhenItsCopyOrItsCutFails) {
    for (const char16_t* failing : {u"Vy.dat.bad", u"Vy.dat"}) {
        SCOPED_TRACE(std::string(failing, failing + std::char_traits<char16_t>::length(failing)));
        const std::vector<u8> junk = RandomBytes(300 * 1024, 5);
        WriteWhole(Path("Vy.dat"), junk);
        s_failFlushSuffix = failing;
        IoFileSetFaultHook(FailFlushHook);
        u32 error = 0;
        HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
        IoFileSetFaultHook(nullptr);
        EXPECT_EQ(archive, nullptr);
        EXPECT_EQ(error, FILE_RESULT_ARCHIVE);
        if (archive)
            CloseArchive(archive);
        WaitReleased();
        EXPECT_EQ(ReadWhole(Path("Vy.dat")), junk);
    }
}

// The replacement starts empty: neither right after the open nor after a close without a change
// does the file keep the damaged bytes, in the gaps between the new archive's blocks or past its
// end; the close cuts it to the new archive's few blocks.
TEST_F(FileTest, ReplacedArchiveStartsEmptyAndIsCutToItsNewContentsOnClose) {
    const std::vector<u8> junk = RandomBytes(300 * 1024, 7);
    WriteWhole(Path("Vy.dat"), junk);
    // Bytes equal to the damaged file's at the same offset: about one in 256 by chance.
    const auto oldBytes = [&junk](const std::vector<u8>& now) {
        size_t same = 0;
        for (size_t i = 0; i < now.size() && i < junk.size(); ++i)
            same += now[i] == junk[i];
        return same;
    };
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ReadWhole(Path("Vy.dat.bad")), junk);
    const std::vector<u8> opened = ReadWhole(Path("Vy.dat"));
    EXPECT_LE(opened.size(), 4096u);  // as a program killed now would leave it
    EXPECT_LE(oldBytes(opened), opened.size() / 32);
    CloseArchive(archive);
    const std::vector<u8> after = ReadWhole(Path("Vy.dat"));
    EXPECT_LE(after.size(), 4096u);  // a header, an empty directory and the file table
    EXPECT_LE(oldBytes(after), after.size() / 32) << after.size() << " bytes";
    archive = OpenArchive("Vy.dat", FILE_OPEN_READ);
    ASSERT_NE(archive, nullptr);
    EXPECT_FALSE(FileExists(archive, 8, 0));
    HandleClose(archive);
}

// ---- A writer killed at random moments -------------------------------------------------------
// Step s writes version s of file Id(s), or deletes that id; every third step the writer waits
// for a commit and reports the number of steps committed. Each version's contents are fixed by
// (id, step), carry both in their first 8 bytes, and are checked whole after every kill.
constexpr u32 CRASH_IDS       = 40;
constexpr int CRASH_READY_FD  = 3;
constexpr u32 CRASH_MAX_AHEAD = 4000;  // steps a writer can take beyond its last report

u32 StepId(u32 step) {
    return 1 + (step * 7) % CRASH_IDS;
}
bool StepDeletes(u32 step) {
    return step % 11 == 5;
}

std::vector<u8> Version(u32 fileId, u32 step) {
    const u32       size = 8 + (fileId * 2654435761u ^ step * 40503u) % 16384;
    std::vector<u8> data = (step & 1) ? RandomBytes(size, fileId * 100003 + step) : Text(size, fileId * 100003 + step);
    std::memcpy(data.data(), &fileId, 4);
    std::memcpy(data.data() + 4, &step, 4);
    return data;
}

// The step whose version the id holds after the first steps steps, or -1 when it holds none.
i64 ExpectedAt(u32 fileId, u32 steps) {
    // Steps touching fileId: s = 23 (fileId - 1) mod 40 (7 x 23 = 1 mod 40).
    const u32 first = (23 * (fileId - 1)) % CRASH_IDS;
    if (steps <= first)
        return -1;
    const u32 last = first + (steps - 1 - first) / CRASH_IDS * CRASH_IDS;
    return StepDeletes(last) ? -1 : (i64)last;
}

[[noreturn]] void RunCrashWriter(const char* path, u32 start) {
    std::u16string wide;
    for (const char* p = path; *p; ++p)
        wide += *p == '/' ? u'\\' : (char16_t)*p;
    HArchive archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive)
        _exit(3);
    ArchiveSetDefault(archive);
    if (write(CRASH_READY_FD, "R", 1) != 1)
        _exit(4);
    for (u32 step = start;; ++step) {
        const u32 fileId = StepId(step);
        if (StepDeletes(step)) {
            FileDelete(nullptr, fileId);
        } else {
            const std::vector<u8> data = Version(fileId, step);
            HFile                 file = FileOpenId(fileId, FILE_OPEN_WRITE, nullptr);
            FileWrite(file, data.data(), (u32)data.size());
            HandleClose(file);
        }
        if (step % 3 == 2) {
            FileArchiveFlush(nullptr, 1);
            const u32 committed = step + 1;
            if (write(CRASH_READY_FD, &committed, 4) != 4)
                _exit(4);
        }
    }
}

class ArchiveCrashTest : public FileTest {
public:
    std::u16string ArchivePathForCheck() const { return ArchivePath(); }
    using FileTest::Path;
};

// Reads every id and finds the number of steps whose result the archive shows, at least
// committed; -1 when no such prefix matches.
i64 CheckArchive(ArchiveCrashTest* test, u32 committed, std::string* problem) {
    // A writer stopped before its new archive's first commit wrote anything leaves no archive.
    if (!committed && std::filesystem::file_size(test->Path("Vy.dat")) == 0)
        return 0;
    HArchive archive = ArchiveOpen(test->ArchivePathForCheck().c_str(), FILE_OPEN_READ, nullptr, nullptr);
    if (!archive) {
        *problem = "archive does not open";
        return -1;
    }
    std::vector<i64> found(CRASH_IDS + 1, -1);
    u32              lowest = committed;
    for (u32 fileId = 1; fileId <= CRASH_IDS; ++fileId) {
        HFile file = FileOpenStream(archive, fileId, 0, FILE_OPEN_READ, nullptr);
        if (!file)
            continue;
        u32         bytes = 0;
        const void* data  = FileLock(file, &bytes);
        u32         head[2] = {0, 0};
        if (bytes >= 8)
            std::memcpy(head, data, 8);
        const std::vector<u8> expect = head[0] == fileId ? Version(fileId, head[1]) : std::vector<u8>();
        const bool            intact = bytes >= 8 && expect.size() == bytes && !std::memcmp(expect.data(), data, bytes);
        FileUnlock(file, data);
        HandleClose(file);
        if (!intact) {
            *problem = "file " + std::to_string(fileId) + " damaged (" + std::to_string(bytes) + " bytes)";
            HandleClose(archive);
            return -1;
        }
        found[fileId] = head[1];
        lowest        = std::max(lowest, head[1] + 1);
    }
    HandleClose(archive);
    for (u32 steps = lowest; steps < lowest + 2 * CRASH_IDS; ++steps) {
        bool match = true;
        for (u32 fileId = 1; fileId <= CRASH_IDS && match; ++fileId)
            match = ExpectedAt(fileId, steps) == found[fileId];
        if (match)
            return steps;
    }
    *problem = "no prefix of at least " + std::to_string(committed) + " steps matches";
    return -1;
}

// The writers are forked from a helper process that runs no threads of its own, so that a
// round costs a fork rather than a program start. Helper protocol on its socket: the parent sends
// the writer's first step (u32); the helper forks the writer and answers its pid (i32), and once
// the writer is gone, its wait status (i32). Writers report on the shared report pipe.
constexpr int CRASH_COMMAND_FD = 4;

[[noreturn]] void RunCrashHelper(const char* path) {
    signal(SIGPIPE, SIG_IGN);
    for (u32 start = 0; read(CRASH_COMMAND_FD, &start, 4) == 4;) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(CRASH_COMMAND_FD);
            RunCrashWriter(path, start);
        }
        if (write(CRASH_COMMAND_FD, &pid, 4) != 4)
            _exit(5);
        int status = 0;
        waitpid(pid, &status, 0);
        if (write(CRASH_COMMAND_FD, &status, 4) != 4)
            _exit(5);
    }
    _exit(0);
}

bool ReadAll(int fd, void* data, size_t bytes) {
    for (size_t done = 0; done < bytes;) {
        const ssize_t got = read(fd, (u8*)data + done, bytes - done);
        if (got <= 0)
            return false;
        done += (size_t)got;
    }
    return true;
}

TEST_F(ArchiveCrashTest, KilledWriterLeavesOnlyWholeCommits) {
    if (const char* helper = getenv("VY_ARCHIVE_CRASH_PATH"))
        RunCrashHelper(helper);

    const std::string        path = Path("Vy.dat").string();
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        envText.push_back(*e);
    envText.push_back("VY_ARCHIVE_CRASH_PATH=" + path);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=ArchiveCrashTest.KilledWriterLeavesOnlyWholeCommits";
    char*       argv[] = {(char*)"/proc/self/exe", filter.data(), nullptr};

    int reportFds[2], commandFds[2];
    ASSERT_EQ(pipe2(reportFds, O_CLOEXEC), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commandFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, reportFds[1], CRASH_READY_FD);
    posix_spawn_file_actions_adddup2(&actions, commandFds[1], CRASH_COMMAND_FD);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t helper = 0;
    ASSERT_EQ(posix_spawn(&helper, "/proc/self/exe", &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(reportFds[1]);
    close(commandFds[1]);
    const int reportFd = reportFds[0], commandFd = commandFds[0];
    fcntl(reportFd, F_SETFL, O_NONBLOCK);

    // VY_ARCHIVE_CRASH_KILLS sets the number of kills (scripts/archive-kill-soak); the seed
    // comes from VY_ARCHIVE_CRASH_SEED, and a failing archive is copied to VY_ARCHIVE_CRASH_KEEP.
    const char*  killsText = getenv("VY_ARCHIVE_CRASH_KILLS");
    const char*  seedText  = getenv("VY_ARCHIVE_CRASH_SEED");
    const char*  keepPath  = getenv("VY_ARCHIVE_CRASH_KEEP");
    const u32    wantKills = killsText ? (u32)strtoul(killsText, nullptr, 10) : 0;
    std::mt19937 rng(seedText ? (u32)strtoul(seedText, nullptr, 10) : 1234);
    u32          steps = 0, committed = 0, rounds = 0, kills = 0, reportsSeen = 0;
    u32          maxDelayUs = 80000, killsWithoutReport = 0;
    const auto   begin = std::chrono::steady_clock::now();
    // 45 s or 200 rounds, and at least 40 kills however slow the machine is; under the
    // sanitizers, whose forks and commits take several times as long, 20 s and at least 20 kills
    // (scripts/archive-kill-soak runs as many as asked). On a machine so busy that no commit
    // finished before a kill yet, the rounds go on (their delays growing) for up to four times
    // as long, so that some kill lands after a whole commit.
    const auto least    = kSanitizedBuild ? 20u : 40u;
    const auto duration = std::chrono::seconds(kSanitizedBuild ? 20 : 45);
    auto more = [&] {
        if (wantKills)
            return kills < wantKills;
        const auto spent = std::chrono::steady_clock::now() - begin;
        return rounds < 200 && (spent < duration || kills < least || (!reportsSeen && spent < 4 * duration));
    };
    while (more()) {
        ++rounds;
        pid_t writer = 0;
        ASSERT_EQ(write(commandFd, &steps, 4), 4);
        ASSERT_TRUE(ReadAll(commandFd, &writer, 4));
        ASSERT_GT(writer, 0);

        // Kill at a random moment once the writer has its archive open.
        char   mark = 0;
        pollfd ready{reportFd, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 20000), 1) << "writer did not start";
        ASSERT_EQ(read(reportFd, &mark, 1), 1);
        ASSERT_EQ(mark, 'R');
        // A slow disk (flushes of tens of milliseconds under load) stretches every commit: the
        // kills then come later, so that commits still finish between them.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % maxDelayUs));
        kill(writer, SIGKILL);
        int status = 0;
        ASSERT_TRUE(ReadAll(commandFd, &status, 4));
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself, status " << status;
        ++kills;

        u32 report = 0;
        const u32 reportsBefore = reportsSeen;
        while (read(reportFd, &report, 4) == 4) {
            committed = report;
            ++reportsSeen;
        }
        killsWithoutReport = reportsSeen != reportsBefore ? 0 : killsWithoutReport + 1;
        if (killsWithoutReport >= 8 && maxDelayUs < 2000000) {
            maxDelayUs *= 2;
            killsWithoutReport = 0;
        }
        std::string problem;
        const i64   shown = CheckArchive(this, committed, &problem);
        if (shown < 0 && keepPath)
            std::filesystem::copy_file(path, keepPath, std::filesystem::copy_options::overwrite_existing);
        ASSERT_GE(shown, 0) << "round " << rounds << ": " << problem;
        ASSERT_LT((u64)shown, (u64)committed + CRASH_MAX_AHEAD);
        steps = (u32)shown;
        WaitReleased();
    }
    close(commandFd);
    close(reportFd);
    int status = 0;
    waitpid(helper, &status, 0);
    EXPECT_GE(kills, wantKills ? wantKills : least);
    EXPECT_GT(reportsSeen, 0u);  // commits finished before some of the kills (most, on an idle machine)
    RecordProperty("kills", (int)kills);
    RecordProperty("steps", (int)steps);
    RecordProperty("commits", (int)reportsSeen);
}

// ---- A new archive's writer killed inside its first commit -----------------------------------
// The writer, a child process, stops in the file layer just before the n-th write or flush of
// its new archive and is killed there, for n = 0, 1, ... until its first commit ends before the
// n-th. What it leaves is no archive (an empty file), the first commit's tables without a header,
// or the header naming them: never a header that names no table. The next writable open makes
// or takes the archive without an Error and without keeping a damaged copy.
constexpr int FIRST_COMMIT_REPORT_FD = 3;

struct FirstCommitReport {
    u32 stopped;  // 1: stopped before the op below; 0: the first commit ended after ops ops
    u32 opType;   // OP_FILE_WRITE or OP_FILE_FLUSH
    u64 offset;   // of a write
    u32 bytes;
    u32 ops;
};

std::atomic<u32> s_firstCommitOps{0};
u32              s_firstCommitStopAt = 0;
std::u16string   s_firstCommitPath;

u32 FirstCommitStopHook(NtFile* file, u32 opType, u64 offset, u32 bytes) {
    if ((opType != OP_FILE_WRITE && opType != OP_FILE_FLUSH) || s_firstCommitPath != IoFileGetPath(file))
        return 0;
    const u32 n = s_firstCommitOps.fetch_add(1);
    if (n == s_firstCommitStopAt) {
        const FirstCommitReport report{1, opType, offset, bytes, n};
        if (write(FIRST_COMMIT_REPORT_FD, &report, sizeof report) != sizeof report)
            _exit(4);
        for (;;)
            pause();  // here the parent kills it
    }
    return 0;
}

// spec: "<n> <path of the archive>"
[[noreturn]] void RunFirstCommitWriter(const char* spec) {
    char* path = nullptr;
    s_firstCommitStopAt = (u32)strtoul(spec, &path, 10);
    for (++path; *path; ++path)
        s_firstCommitPath += *path == '/' ? u'\\' : (char16_t)*path;
    IoFileSetFaultHook(FirstCommitStopHook);
    HArchive archive = ArchiveOpen(s_firstCommitPath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive)
        _exit(3);
    FileArchiveFlush(archive, 1);
    const FirstCommitReport report{0, 0, 0, 0, s_firstCommitOps.load()};
    if (write(FIRST_COMMIT_REPORT_FD, &report, sizeof report) != sizeof report)
        _exit(4);
    for (;;)
        pause();
}

TEST_F(ArchiveCrashTest, WriterKilledInItsFirstCommitLeavesNoHeaderWithoutATable) {
    if (const char* spec = getenv("VY_ARCHIVE_FIRST_COMMIT"))
        RunFirstCommitWriter(spec);

    std::set<std::string> kinds;
    bool                  ended = false;
    for (u32 stopAt = 0; !ended; ++stopAt) {
        ASSERT_LT(stopAt, 20u) << "the first commit never ended";
        std::filesystem::remove(Path("Vy.dat"));
        std::filesystem::remove(Path("Vy.dat.bad"));
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e)
            envText.push_back(*e);
        envText.push_back("VY_ARCHIVE_FIRST_COMMIT=" + std::to_string(stopAt) + " " + Path("Vy.dat").string());
        std::vector<char*> envp;
        for (std::string& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=ArchiveCrashTest.WriterKilledInItsFirstCommitLeavesNoHeaderWithoutATable";
        char*       argv[] = {(char*)"/proc/self/exe", filter.data(), nullptr};
        int         reportFds[2];
        ASSERT_EQ(pipe2(reportFds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, reportFds[1], FIRST_COMMIT_REPORT_FD);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t writer = 0;
        ASSERT_EQ(posix_spawn(&writer, "/proc/self/exe", &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(reportFds[1]);
        FirstCommitReport report{};
        const bool        reported = ReadAll(reportFds[0], &report, sizeof report);
        close(reportFds[0]);
        kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(reported) << "writer " << stopAt << " ended without a report, status " << status;
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer " << stopAt << " ended by itself, status " << status;
        ended = !report.stopped;
        const std::string where = ended ? "after the first commit"
                                        : "before " + std::string(report.opType == OP_FILE_FLUSH ? "flush" : "write") +
                                              " " + std::to_string(stopAt) + " (offset " + std::to_string(report.offset) +
                                              ", " + std::to_string(report.bytes) + " bytes)";

        // What the killed writer left, read from the bytes alone.
        const std::vector<u8> left  = ReadWhole(Path("Vy.dat"));
        const bool            empty = left.empty();
        const bool            whole = archive_test::HeaderNamesATable(left);
        const bool            headerless =
            !empty && !whole && left.size() > 32 && std::all_of(left.begin(), left.begin() + 32, [](u8 b) { return !b; });
        ASSERT_TRUE(empty || whole || headerless) << where << ": a header that names no table";
        ASSERT_FALSE(ended && !whole) << where << ": the committed archive has no header";
        kinds.insert(empty ? "empty" : whole ? "whole" : "headerless");

        {
            vytest::ErrorLines log;
            HArchive           read = OpenArchive("Vy.dat", FILE_OPEN_READ);
            EXPECT_EQ(empty, read == nullptr) << where;  // an empty file is no archive
            if (read) {
                EXPECT_EQ(FileExists(read, 1, 0), 0u) << where;
                EXPECT_EQ(u"", log.Text()) << where;
                HandleClose(read);
            }
            WaitReleased();
        }
        vytest::ErrorLines log;
        HArchive           archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
        ASSERT_NE(archive, nullptr) << where;
        const std::vector<u8> data = Text(900, stopAt);
        Write(archive, 1, 0, data);
        CloseArchive(archive);
        EXPECT_EQ(u"", log.Text()) << where;
        EXPECT_FALSE(std::filesystem::exists(Path("Vy.dat.bad"))) << where;
        EXPECT_TRUE(archive_test::HeaderNamesATable(ReadWhole(Path("Vy.dat")))) << where;
        archive = OpenArchive("Vy.dat", FILE_OPEN_READ);
        ASSERT_NE(archive, nullptr) << where;
        EXPECT_EQ(ZCrc(Read(archive, 1, 0)), ZCrc(data)) << where;
        HandleClose(archive);
        WaitReleased();
    }
    // Each of the three states was met: the kills fell inside the first commit.
    EXPECT_EQ((std::set<std::string>{"empty", "headerless", "whole"}), kinds);
}

}  // namespace
