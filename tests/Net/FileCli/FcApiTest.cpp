// The whole file client against file_peer.py and a real archive: a dependency set requested by
// one base id arrives leaf first and is stored, checked and linked; an update comes as a delta
// against the kept version; a wrong check value is requested again without delta and, a second
// time, from the next server; a damaged packet hands every outstanding request to the next
// server; low-priority files are parked and finished by the next start; damaged dependency
// tables take the corrupt-table path. Payloads are compressed with the program's compressor;
// the peer computes the check values with zlib.
#include "Support/FcLoopback.h"

#include "Base/Compress/Compress.h"
#include "Base/Os/ExeAddrTest.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Exe/FileMgrArchive.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Event/Event.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace fctest;

namespace {

constexpr u32 TABLE_FILE = 0x4100;
constexpr u32 PROGRAM_FILE = 0x2001;

std::vector<u8> Table(const std::vector<std::tuple<u32, u32, std::vector<u32>>>& recs) {
    std::vector<u8> out;
    Put32(out, 0);
    for (const auto& [file, base, deps] : recs) {
        Put32(out, file);
        Put32(out, base);
        for (u32 d : deps)
            Put32(out, d);
        Put32(out, 0);
    }
    return out;
}

std::atomic<u32> s_quits;
void CountQuit() { s_quits.fetch_add(1); }

// A file the peer serves: "id" or "id:delta" -> compressed bytes and output.
struct Served {
    std::string     key;
    std::vector<u8> data;
    std::vector<u8> output;
};

std::string FilesJson(const std::vector<Served>& files) {
    std::string json = "{";
    for (size_t i = 0; i < files.size(); ++i)
        json += (i ? "," : "") + std::string("\"") + files[i].key + "\": {\"data\": \"" + Hex(files[i].data) +
                "\", \"output\": \"" + Hex(files[i].output) + "\"}";
    return json + "}";
}

class FcApi : public FcLoopback {
protected:
    void SetUp() override {
        FcLoopback::SetUp();
        FcSrvTestSetClock(nullptr);
        s_quits = 0;
        FcApiSetQuitProc(&CountQuit);
        OpenArchive();
    }
    void TearDown() override {
        FcLoopback::TearDown();  // stops the client first
        FcApiSetQuitProc(nullptr);
        CloseArchive();
    }
    void StartClient() override {
        FcApiInit(FileGetManagerObject(m_archive), nullptr, 0);
        m_clientUp = true;
    }
    void StopClient() override {
        if (m_clientUp)
            FcApiShutdown();
        m_clientUp = false;
    }
    void OpenArchive() {
        u32 error = 0;
        m_archive = ArchiveOpen(WidePath("Vy.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
    }
    void CloseArchive() {
        if (m_archive) {
            FileArchiveFlush(m_archive, 1);
            HandleClose(m_archive);
        }
        m_archive = nullptr;
    }
    CIoArchive* Arc() { return FileGetManagerObject(m_archive); }

    std::vector<u8> Read(u32 fileId) {
        HFile file = FileOpenStream(m_archive, fileId, 0, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        u32 bytes = 0;
        const u8* data = (const u8*)FileLock(file, &bytes);
        std::vector<u8> copy(data, data + bytes);
        FileUnlock(file, data);
        HandleClose(file);
        return copy;
    }
    std::pair<u32, u32> Range(u32 id) {
        u32 lo = 0, hi = 0;
        ArchiveGetIdRange(Arc(), id, &lo, &hi);
        return {lo, hi};
    }
    // Polls until the task is done (state 3).
    bool Done(u32 sequence, int ms = 20000) {
        for (int waited = 0; waited < ms; waited += 10) {
            if (FcApiGetTaskState(sequence) == FILECLI_STATE_DONE)
                return true;
            usleep(10000);
        }
        return false;
    }
    std::vector<std::string> Requests() {
        WaitLine("never", 300);
        std::vector<std::string> out;
        for (const std::string& line : m_lines)
            if (!line.compare(0, 4, "req "))
                out.push_back(line);
        return out;
    }
    std::string Info(u32 table = TABLE_FILE) {
        return ", \"info\": [7, " + std::to_string(table) + ", " + std::to_string(PROGRAM_FILE) + ", 0]";
    }

    HArchive m_archive = nullptr;
    bool     m_clientUp = false;
};

// base 20000 needs 20001, which needs 20002; 20003 stands alone.
const std::vector<std::tuple<u32, u32, std::vector<u32>>> s_table = {
    {0x5002, 20002, {}}, {0x5001, 20001, {20002}}, {0x5000, 20000, {20001}}, {0x5003, 20003, {}}};

std::vector<Served> ServedSet(const std::vector<u8>& table) {
    std::vector<Served> files = {{KeyOf(TABLE_FILE), Compress(table), table}};
    for (const auto& [file, base, deps] : s_table) {
        std::vector<u8> output = Payload(3000 + (file & 0xFF) * 5000, file);
        files.push_back({KeyOf(file), Compress(output), output});
    }
    return files;
}

}  // namespace

TEST_F(FcApi, ADependencySetArrivesLeafFirstAndIsStoredCheckedAndLinked) {
    const std::vector<u8> table = Table(s_table);
    const std::vector<Served> files = ServedSet(table);
    Start({{"A", 1, Info()}}, FilesJson(files));
    const u32 wanted[] = {20000};
    const u32 also[] = {20001};
    const u32 a = FcApiRequest(wanted, 1, 1);
    const u32 b = FcApiRequest(also, 1, 1);
    EXPECT_NE(a, b);
    ASSERT_TRUE(Done(a));
    ASSERT_TRUE(Done(b));
    // The table first, then the closure with every file after what it needs; each file once.
    const std::vector<std::string> requests = Requests();
    const std::vector<std::string> expect = {"req A 4100 0", "req A 5002 0", "req A 5001 0", "req A 5000 0"};
    EXPECT_EQ(requests, expect);
    for (const Served& f : files) {
        const u32 id = (u32)std::stoul(f.key, nullptr, 16);
        EXPECT_EQ(Read(id), id == 0x5003 ? std::vector<u8>() : f.output) << f.key;  // 20003 was not asked for
    }
    for (const auto& [file, base, deps] : s_table) {
        if (base == 20003)
            continue;
        EXPECT_EQ(Range(base), std::make_pair(base, file));
    }
    EXPECT_EQ(Range(FCDEP_BASE_TABLE), std::make_pair(FCDEP_BASE_TABLE, TABLE_FILE));
    FcProgress progress;
    EXPECT_EQ(FcApiGetProgress(&progress), FILECLI_STATE_DONE);
    EXPECT_EQ(progress.downloadIndex, progress.indexTotal);
    EXPECT_EQ(progress.bloatIndex, progress.indexTotal);
    EXPECT_EQ(progress.indexTotal, 4u);
    u32 program = 0;
    EXPECT_EQ(FcApiGetProgramFileId(&program), FILECLI_STATE_DONE);
    EXPECT_EQ(program, PROGRAM_FILE);

    // A second request for what is held completes without a request.
    const u32 c = FcApiRequest(wanted, 1, 2);
    ASSERT_TRUE(Done(c));
    EXPECT_EQ(Requests().size(), expect.size());
}

TEST_F(FcApi, AFileIdBelowItsBaseIdIsStillSeenAsHeldOnceStored) {
    const std::vector<u8> table = Table({{0x9000, 0xA000, {}}});
    const std::vector<u8> output = Payload(777, 3);
    const std::vector<Served> files = {{KeyOf(TABLE_FILE), Compress(table), table},
                                       {KeyOf(0x9000), Compress(output), output}};
    Start({{"A", 1, Info()}}, FilesJson(files));
    const u32 wanted[] = {0xA000};
    ASSERT_TRUE(Done(FcApiRequest(wanted, 1, 1)));
    ASSERT_TRUE(Done(FcApiRequest(wanted, 1, 1)));
    const std::vector<std::string> expect = {"req A 4100 0", "req A 9000 0"};
    EXPECT_EQ(Requests(), expect);
    EXPECT_EQ(Read(0xA000), output);
}

// The file server's table sets the order in which an expansion names its files: a large table
// whose file ids fall as its records go on expands for a request of every file with about n log n
// steps (an insert of each new record into the sorted list moves its whole tail).
TEST_F(FcApi, ATableOfFallingFileIdsExpandsInAMoment) {
    constexpr u32 RECORDS = 50000;
    std::vector<std::tuple<u32, u32, std::vector<u32>>> recs = {{0x5001, 20000, {}}};
    for (u32 n = 0; n < RECORDS; ++n)
        recs.push_back({0x300000 - n, 0x400000 + n, {}});
    const std::vector<u8> table = Table(recs);
    const std::vector<u8> output = Payload(900, 4);
    const std::vector<Served> files = {{KeyOf(TABLE_FILE), Compress(table), table},
                                       {KeyOf(0x5001), Compress(output), output}};
    Start({{"A", 1, Info()}}, FilesJson(files));
    const u32 wanted[] = {20000};
    ASSERT_TRUE(Done(FcApiRequest(wanted, 1, 1)));  // the table is loaded and the server ready
    const u64 before = FcApiStepsForTest() + FcArchiveStepsForTest();
    const u32 all = FcApiRequest(wanted, 1, 1 | FC_REQUEST_ALL);
    const u64 steps = FcApiStepsForTest() + FcArchiveStepsForTest() - before;
    EXPECT_LT(steps, 4u * RECORDS * 16);  // log2 of 50,000 is 15.6
    EXPECT_NE(FcApiGetTaskState(all), FILECLI_STATE_DONE);  // the other files are not served
}

TEST_F(FcApi, TableIdsTheArchiveCannotTakeAreNeverRequested) {
    // A kept-id file id and the old table kind in a server's table: left out, never asserted on.
    const std::vector<u8> table = Table({{0x80000005, 20010, {}}, {0x5000, FCDEP_BASE_OLD_TABLE, {}}, {0x5001, 20000, {}}});
    const std::vector<u8> output = Payload(900, 4);
    const std::vector<Served> files = {{KeyOf(TABLE_FILE), Compress(table), table},
                                       {KeyOf(0x5001), Compress(output), output}};
    Start({{"A", 1, Info()}}, FilesJson(files));
    const u32 wanted[] = {20010, FCDEP_BASE_OLD_TABLE, 20000};
    ASSERT_TRUE(Done(FcApiRequest(wanted, 3, 1)));
    const std::vector<std::string> expect = {"req A 4100 0", "req A 5001 0"};
    EXPECT_EQ(Requests(), expect);
    EXPECT_EQ(Read(20000), output);
}

TEST_F(FcApi, AnUpdateComesAsADeltaAndKeepsTheOldVersionUnderTheKeptId) {
    const std::vector<u8> table = Table(s_table);
    std::vector<Served> files = ServedSet(table);
    {
        Start({{"A", 1, Info()}}, FilesJson(files));
        const u32 wanted[] = {20003};
        ASSERT_TRUE(Done(FcApiRequest(wanted, 1, 1)));
        StopClient();
        m_peer.Stop();
        close(m_control);
        m_control = -1;
        m_lines.clear();
    }
    // The next table names a new version of 20003 (0x5013); the peer answers both as deltas and
    // sends a wrong check value first for the new file.
    auto table2Recs = s_table;
    std::get<0>(table2Recs[3]) = 0x5013;
    const std::vector<u8> table2 = Table(table2Recs);
    const std::vector<u8> old = files.back().output;
    std::vector<u8> fresh = old;
    for (size_t i = 0; i < fresh.size(); i += 97)
        fresh[i] ^= 0x5A;
    files.push_back({"4101:4100", Compress(table2, table), table2});
    files.push_back({"5013:5003", Compress(fresh, old), fresh});
    files.push_back({"5013", Compress(fresh), fresh});
    Start({{"A", 1, Info(0x4101)}}, FilesJson(files), ", \"bad_check\": {\"5013\": 1}");
    const u32 wanted[] = {20003};
    ASSERT_TRUE(Done(FcApiRequest(wanted, 1, 1)));
    const std::vector<std::string> expect = {"req A 4101 4100", "req A 5013 5003", "req A 5013 0"};
    EXPECT_EQ(Requests(), expect);
    EXPECT_EQ(Read(0x5013), fresh);
    EXPECT_EQ(Range(20003), std::make_pair(20003u, 0x5013u));
    EXPECT_EQ(Read(0x5003 | FC_KEPT_BIT), old);
    EXPECT_EQ(Read(0x5003), std::vector<u8>());
    EXPECT_EQ(Read(0x4101), table2);
    EXPECT_EQ(Read(0x4100 | FC_KEPT_BIT), table);
}

TEST_F(FcApi, ASecondWrongCheckValueDropsTheServerAndTheNextOneServes) {
    const std::vector<u8> table = Table(s_table);
    const std::vector<Served> files = ServedSet(table);
    Start({{"A", 1, Info()}, {"B", 2, Info() + ", \"hold\": true"}}, FilesJson(files),
          ", \"bad_check\": {\"5003\": 2}");
    ASSERT_TRUE(Until([](const ServerMap& s) { return s.size() == 2 && s.at("A").current && s.at("B").connected; }));
    const u32 wanted[] = {20003};
    const u32 seq = FcApiRequest(wanted, 1, 1);
    EXPECT_NE(WaitLine("closed A"), "");
    Control("info", "B");
    ASSERT_TRUE(Done(seq));
    const std::vector<std::string> expect = {"req A 4100 0", "req A 5003 0", "req A 5003 0", "req B 5003 0"};
    EXPECT_EQ(Requests(), expect);
    EXPECT_EQ(Read(0x5003), files.back().output);
}

TEST_F(FcApi, ADamagedPacketHandsEveryOutstandingRequestToTheNextServer) {
    const std::vector<u8> table = Table(s_table);
    const std::vector<Served> files = ServedSet(table);
    // A serves the table, then spoils its answer to the next request; B is held back meanwhile.
    Start({{"A", 1, Info() + ", \"fault\": \"second_header\""}, {"B", 2, Info() + ", \"hold\": true"}},
          FilesJson(files));
    // The peer spoils A's first answer, which is the table: every outstanding request moves on.
    ASSERT_TRUE(Until([](const ServerMap& s) { return s.size() == 2 && s.at("A").current && s.at("B").connected; }));
    const u32 wanted[] = {20000, 20003};
    const u32 seq = FcApiRequest(wanted, 2, 1);
    EXPECT_NE(WaitLine("closed A"), "");
    Control("info", "B");
    ASSERT_TRUE(Done(seq));
    std::vector<std::string> fromB;
    for (const std::string& r : Requests())
        if (!r.compare(0, 6, "req B "))
            fromB.push_back(r.substr(6));
    const std::vector<std::string> expect = {"4100 0", "5002 0", "5001 0", "5000 0", "5003 0"};
    EXPECT_EQ(fromB, expect);
}

TEST_F(FcApi, ALowPriorityFileIsParkedAndFinishedByTheNextStartWithoutARequest) {
    const std::vector<u8> table = Table(s_table);
    const std::vector<Served> files = ServedSet(table);
    Start({{"A", 1, Info()}}, FilesJson(files));
    const u32 table1[] = {FCDEP_BASE_TABLE};
    ASSERT_TRUE(Done(FcApiRequest(table1, 1, 2 | FC_REQUEST_NO_EXPANSION)));
    FcApiSetMode(1);  // priority threshold 1
    const u32 wanted[] = {20003};
    const u32 seq = FcApiRequest(wanted, 1, 0);
    ASSERT_NE(WaitLine("sent A 5003"), "");
    for (int i = 0; i < 500 && !ArchiveFileExists(Arc(), 0x5003, FC_SIDE_STREAM); ++i)
        usleep(10000);
    ASSERT_TRUE(ArchiveFileExists(Arc(), 0x5003, FC_SIDE_STREAM));
    EXPECT_NE(FcApiGetTaskState(seq), FILECLI_STATE_DONE);
    EXPECT_EQ(Range(20003), std::make_pair(0u, 0u));
    StopClient();
    const size_t before = Requests().size();

    StartClient();
    ASSERT_TRUE(Until([](const ServerMap& s) { return s.size() == 1 && s.at("A").current; }));
    const u32 again = FcApiRequest(wanted, 1, 0);
    ASSERT_TRUE(Done(again));
    EXPECT_EQ(Requests().size(), before);  // nothing asked of the server
    EXPECT_EQ(Read(0x5003), files.back().output);
    EXPECT_EQ(Range(20003), std::make_pair(20003u, 0x5003u));
    EXPECT_FALSE(ArchiveFileExists(Arc(), 0x5003, FC_SIDE_STREAM));
}

// An expansion in steps (a texture's, given the record's state in a throttled run) goes on by
// itself, one step a run, until it ends, also when the throttle goes off halfway.
std::atomic<u32> s_bloatSteps;
u32 StepBloat(u32 fileId, u32, const u8*, u32, u8** newData, u32* newBytes, void** incremental) {
    *newData = nullptr;
    *newBytes = 0;
    if (fileId != 0x5003 || !incremental)
        return 1;  // at once
    std::uintptr_t left = (std::uintptr_t)*incremental;
    left = (left ? left : 5) - 1;
    *incremental = (void*)left;
    s_bloatSteps.fetch_add(1);
    return 1;
}

TEST_F(FcApi, AnExpansionInStepsGoesOnUntilItEnds) {
    const std::vector<u8> table = Table(s_table);
    const std::vector<Served> files = ServedSet(table);
    for (const bool throttleStays : {true, false}) {
        SCOPED_TRACE(throttleStays ? "throttled" : "throttle off after the first step");
        s_bloatSteps = 0;
        Start({{"A", 1, Info()}}, FilesJson(files));
        const u32 table1[] = {FCDEP_BASE_TABLE};
        ASSERT_TRUE(Done(FcApiRequest(table1, 1, 2 | FC_REQUEST_NO_EXPANSION)));
        const FcBloatProcs procs = {nullptr, &StepBloat};
        FcArchiveSetBloatProcs(&procs);
        FcApiSetMode(FC_MODE_THROTTLE);  // threshold 0, throttled
        const u32 wanted[] = {20003};
        const u32 seq = FcApiRequest(wanted, 1, 1);
        if (!throttleStays) {
            for (int i = 0; i < 2000 && !s_bloatSteps.load(); ++i)
                usleep(5000);
            FcApiSetMode(0);
        }
        const bool done = Done(seq);
        FcArchiveSetBloatProcs(nullptr);
        ASSERT_TRUE(done) << s_bloatSteps.load() << " steps";
        EXPECT_EQ(s_bloatSteps.load(), 5u);
        EXPECT_EQ(Read(0x5003), files.back().output);
        EXPECT_EQ(Range(20003), std::make_pair(20003u, 0x5003u));
        StopClient();
        m_peer.Stop();
        close(m_control);
        m_control = -1;
        m_lines.clear();
        CloseArchive();
        std::filesystem::remove(m_dir / "Vy.dat");
        OpenArchive();
    }
}

// A type-5 model's expansion with a damaged chunk: the first step succeeds, the second reports
// the failure. The first step raises the priority threshold above every record, so that the
// expansion waits, unfinished, for the shutdown's final runs.
u32 FailingSecondStep(u32 fileId, u32, const u8*, u32, u8** newData, u32* newBytes, void** incremental) {
    *newData = nullptr;
    *newBytes = 0;
    if (fileId != 0x5003 || !incremental)
        return 1;
    s_bloatSteps.fetch_add(1);
    if (*incremental) {
        *incremental = nullptr;
        return 0;
    }
    *incremental = (void*)1;
    FcArchiveSetThrottle(3, 1);
    return 1;
}

TEST_F(FcApi, TheShutdownEmptiesTheListsWhenAnUnfinishedExpansionFailsAtTheEnd) {
    const std::vector<u8> table = Table(s_table);
    const std::vector<Served> files = ServedSet(table);
    s_bloatSteps = 0;
    Start({{"A", 1, Info()}}, FilesJson(files));
    const u32 table1[] = {FCDEP_BASE_TABLE};
    ASSERT_TRUE(Done(FcApiRequest(table1, 1, 2 | FC_REQUEST_NO_EXPANSION)));
    const FcBloatProcs procs = {nullptr, &FailingSecondStep};
    FcArchiveSetBloatProcs(&procs);
    FcApiSetMode(FC_MODE_THROTTLE);
    const u32 wanted[] = {20003};
    FcApiRequest(wanted, 1, 0);
    for (int i = 0; i < 2000 && !s_bloatSteps.load(); ++i)
        usleep(10000);
    ASSERT_EQ(s_bloatSteps.load(), 1u);
    // A file waiting behind it for its data.
    FcDepWork* work = nullptr;
    u32 delta = 0, held = 0;
    EXPECT_EQ(FcArchiveCheck(&work, 0, 0x5002, 20002, &delta, &held), 0u);
    FcDepFree(&work);
    EXPECT_EQ(FcArchivePending(), 2u);
    StopClient();
    FcArchiveSetBloatProcs(nullptr);
    EXPECT_EQ(s_bloatSteps.load(), 2u);
    EXPECT_EQ(FcArchivePending(), 0u);
    EXPECT_EQ(Range(20003), std::make_pair(0u, 0u));
}

// A run of the background list that finds the client context's run holding the lists is
// refused. File 0x5011 is expanded on the client context; while its expansion runs, file 0x5012
// arrives for the background list and the archive timer's run for it is refused (a probe timer
// due 1 ms after that run shows that it has happened). Once the client's run ends, the timer
// must come back for 0x5012 by itself: nothing else arrives that would wake it.
std::vector<u8> s_clientOut, s_bgOut;
std::atomic<bool> s_probeRan;
u32 ProbeProc(void*) {
    s_probeRan.store(true);
    return EXE_TIMER_STOP;
}
u32 ArcCheckValue(const std::vector<u8>& output, u32 fileId) {
    uLong crc = crc32(0, output.data(), (uInt)output.size());
    const u8 id[4] = {(u8)fileId, (u8)(fileId >> 8), (u8)(fileId >> 16), (u8)(fileId >> 24)};
    return (u32)crc32(crc, id, 4);
}
void StoreForRun(u32 fileId, u32 baseId, const std::vector<u8>& output) {
    FcDepWork* work = nullptr;
    u32 delta = 0, held = 0;
    EXPECT_EQ(FcArchiveCheck(&work, 2, fileId, baseId, &delta, &held), 0u);
    FcDepFree(&work);
    const std::vector<u8> packed = Compress(output);
    u8* data = (u8*)ALLOC((u32)packed.size());
    std::memcpy(data, packed.data(), packed.size());
    FcArchiveStore(fileId, 0, ArcCheckValue(output, fileId), (u32)output.size(), (u32)packed.size(), data);
}
u32 ClientKindOf(u32 fileId, u32, const u8*, u32) {
    return fileId == 0x5011 ? FC_BLOAT_CLIENT : 0;
}
u32 BloatWhileTheBackgroundArrives(u32 fileId, u32, const u8*, u32, u8** newData, u32* newBytes, void**) {
    *newData = nullptr;
    *newBytes = 0;
    if (fileId != 0x5011)
        return 1;
    StoreForRun(0x5012, 20012, s_bgOut);
    ExeTimer* probe = nullptr;
    ExeTimerCreate(&probe, ProbeProc, 1, nullptr, nullptr);
    for (int i = 0; i < 2000 && !s_probeRan.load(); ++i)
        usleep(10000);
    ExeTimerDelete(probe, EXE_TIMER_DELETE_WAIT);
    return 1;
}

TEST_F(FcApi, TheBackgroundListGoesOnAfterItsRunWasRefusedDuringTheClientsRun) {
    s_clientOut = Payload(40000, 11);
    s_bgOut = Payload(30000, 12);
    s_probeRan = false;
    FcArchiveInit(Arc(), nullptr, nullptr);
    int clientMark = 0;  // the client context is only ever tested for null
    FcArchiveSetClientContext(reinterpret_cast<EventContext*>(&clientMark));
    const FcBloatProcs procs = {&ClientKindOf, &BloatWhileTheBackgroundArrives};
    FcArchiveSetBloatProcs(&procs);
    StoreForRun(0x5011, 20011, s_clientOut);
    bool clientFinished = false;
    for (int i = 0; i < 2000 && !clientFinished; ++i) {
        clientFinished = (FcArchiveRun(FC_THREAD_CLIENT, 0) & FC_RUN_FINISHED) != 0;
        if (!clientFinished)
            usleep(10000);
    }
    EXPECT_TRUE(clientFinished);
    EXPECT_TRUE(s_probeRan.load());
    for (int i = 0; i < 2000 && FcArchivePending(); ++i)
        usleep(10000);
    EXPECT_EQ(FcArchivePending(), 0u);
    FcArchiveSetBloatProcs(nullptr);
    FcArchiveForgetClientContext();
    FcArchiveShutdown();
    EXPECT_EQ(Range(20011), std::make_pair(20011u, 0x5011u));
    EXPECT_EQ(Range(20012), std::make_pair(20012u, 0x5012u));
    EXPECT_EQ(Read(0x5012), s_bgOut);
}

// A side stream that cannot serve is deleted and its file requested again, once: one whose
// trailer claims more bytes than the stream holds (0x5003), and one whose trailer fits but whose
// data fails the check value (0x5002, as a download parked unchecked at low priority would).
TEST_F(FcApi, ADamagedSideStreamIsDeletedAndTheFileRequestedAgain) {
    const std::vector<u8> table = Table(s_table);
    const std::vector<Served> files = ServedSet(table);
    const Served& file5002 = files[1];
    ASSERT_LE(file5002.data.size(), file5002.output.size());
    std::vector<u8> badTrailer(16, 7);
    Put32(badTrailer, 1);
    Put32(badTrailer, 400);
    Put32(badTrailer, 300);
    std::vector<u8> badCheck = file5002.data;
    badCheck.resize((badCheck.size() + 3) & ~size_t(3));
    Put32(badCheck, 1);
    Put32(badCheck, (u32)file5002.output.size());
    Put32(badCheck, (u32)file5002.data.size());
    const struct {
        u32                    fileId, baseId;
        const std::vector<u8>* stream;
        const Served*          served;
    } rows[] = {{0x5003, 20003, &badTrailer, &files.back()}, {0x5002, 20002, &badCheck, &file5002}};
    for (const auto& row : rows) {
        CArchiveStream* cookie = nullptr;
        ArchiveStreamWrite(Arc(), row.fileId, FC_SIDE_STREAM, row.stream->data(), (u32)row.stream->size(), 0, &cookie);
        ArchiveStreamClose(Arc(), row.fileId, FC_SIDE_STREAM, &cookie);
    }
    Start({{"A", 1, Info()}}, FilesJson(files));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fileId);
        const u32 wanted[] = {row.baseId};
        ASSERT_TRUE(Done(FcApiRequest(wanted, 1, 1)));
        EXPECT_EQ(Read(row.fileId), row.served->output);
        EXPECT_FALSE(ArchiveFileExists(Arc(), row.fileId, FC_SIDE_STREAM));
    }
    const std::vector<std::string> expect = {"req A 4100 0", "req A 5003 0", "req A 5002 0"};
    EXPECT_EQ(Requests(), expect);
}

// The archive already holds the dependency table; a newer table stored meanwhile, or a cleanup,
// deletes the id between the loader's open and its read. The loader reads the file it opened
// and the request goes on from it without fetching the table.
namespace {
std::atomic<u32> s_tableDeletes;
void DeleteOpenedTable(CIoArchive* archive, u32 fileId) {
    if (fileId == TABLE_FILE && ArchiveDeleteId(archive, fileId))
        s_tableDeletes.fetch_add(1);
}
}  // namespace

TEST_F(FcApi, TheTableLoaderReadsTheFileItOpenedWhenItsIdIsDeletedMeanwhile) {
    const std::vector<u8> table = Table(s_table);
    const std::vector<Served> files = ServedSet(table);
    CArchiveStream* cookie = nullptr;
    ArchiveStreamWrite(Arc(), TABLE_FILE, 0, table.data(), (u32)table.size(), 0, &cookie);
    ArchiveStreamClose(Arc(), TABLE_FILE, 0, &cookie);
    ASSERT_TRUE(ArchiveLinkId(Arc(), FCDEP_BASE_TABLE, TABLE_FILE));
    // Read back from the disk, so that the open starts a read the delete races.
    CloseArchive();
    OpenArchive();
    ASSERT_EQ(Range(TABLE_FILE), std::make_pair(FCDEP_BASE_TABLE, TABLE_FILE));

    s_tableDeletes = 0;
    FcApiSetLoaderOpenHookForTest(&DeleteOpenedTable);
    Start({{"A", 1, Info()}}, FilesJson(files));
    const u32 wanted[] = {20000};
    const bool done = Done(FcApiRequest(wanted, 1, 1));
    FcApiSetLoaderOpenHookForTest(nullptr);
    ASSERT_TRUE(done);
    EXPECT_EQ(s_tableDeletes.load(), 1u);
    const std::vector<std::string> expect = {"req A 5002 0", "req A 5001 0", "req A 5000 0"};
    EXPECT_EQ(Requests(), expect);
    EXPECT_EQ(Read(0x5000), files[3].output);
}

TEST_F(FcApi, DamagedDependencyTablesTakeTheCorruptPath) {
    struct Row {
        const char*     what;
        std::vector<u8> table;
    };
    const Row rows[] = {
        {"cycle", Table({{0x5000, 20000, {20001}}, {0x5001, 20001, {20000}}})},
        {"unknown dependency", Table({{0x5000, 20000, {20009}}})},
        {"duplicate base", Table({{0x5000, 20000, {}}, {0x5001, 20000, {}}})},
        {"unclosed record", [] {
             std::vector<u8> t = Table({{0x5000, 20000, {}}});
             t.resize(t.size() - 4);
             return t;
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        s_quits = 0;
        const std::vector<Served> files = {{KeyOf(TABLE_FILE), Compress(row.table), row.table}};
        Start({{"A", 1, Info()}}, FilesJson(files));
        const u32 wanted[] = {20000};
        FcApiRequest(wanted, 1, 1);
        for (int i = 0; i < 1000 && !s_quits; ++i)
            usleep(10000);
        EXPECT_EQ(s_quits.load(), 1u);
        for (int i = 0; i < 500 && Range(FCDEP_BASE_TABLE).first; ++i)
            usleep(10000);
        EXPECT_EQ(Range(TABLE_FILE), std::make_pair(0u, 0u));
        EXPECT_EQ(Range(FCDEP_BASE_TABLE), std::make_pair(0u, 0u));
        StopClient();
        m_peer.Stop();
        close(m_control);
        m_control = -1;
        m_lines.clear();
    }
}

// Requests, cancels and progress reads from eight threads while files arrive and are committed
// on the archive timer: every task that is not cancelled completes, each file is requested at
// most once per connection, and the archive ends with every file that a finished task needed.
class FcApiConcurrency : public FcApi {};

TEST_F(FcApiConcurrency, RequestsAndCancelsFromEightThreadsWhileFilesArrive) {
    std::vector<std::tuple<u32, u32, std::vector<u32>>> recs;
    for (u32 i = 0; i < 40; ++i) {
        std::vector<u32> deps;
        if (i >= 3)
            deps = {30000 + i - 3, 30000 + i / 2};
        recs.push_back({0x8000 + i, 30000 + i, deps});
    }
    const std::vector<u8> table = Table(recs);
    std::vector<Served> files = {{KeyOf(TABLE_FILE), Compress(table), table}};
    for (u32 i = 0; i < 40; ++i) {
        std::vector<u8> output = Payload(500 + 700 * (i % 7), 0x8000 + i);
        files.push_back({KeyOf(0x8000 + i), Compress(output), output});
    }
    Start({{"A", 1, Info()}}, FilesJson(files));

    std::vector<std::thread> threads;
    std::vector<std::vector<u32>> kept(8);
    for (u32 t = 0; t < 8; ++t)
        threads.emplace_back([t, &kept] {
            u32 x = 77 + t;
            for (int i = 0; i < 12; ++i) {
                x = x * 1664525 + 1013904223;
                const u32 base = 30000 + (x >> 8) % 40;
                const u32 seq = FcApiRequest(&base, 1, (x >> 4) % 3);
                if ((x >> 16) % 4 == 0)
                    FcApiCancel(seq);
                else
                    kept[t].push_back(seq);
                FcProgress progress;
                FcApiGetProgress(&progress);
                EXPECT_LE(progress.bloatIndex, progress.indexTotal);
                FcApiGetTaskState(seq);
            }
        });
    for (std::thread& th : threads)
        th.join();
    for (u32 t = 0; t < 8; ++t)
        for (u32 seq : kept[t])
            if (!Done(seq, 20000)) {
                FcProgress p;
                const u32 state = FcApiGetProgress(&p);
                for (const std::string& line : Requests())
                    ADD_FAILURE() << line;
                FAIL() << "task " << seq << " state " << state << " records " << p.indexTotal << " received "
                       << p.downloadIndex << " freed " << p.bloatIndex << " pending " << FcArchivePending();
            }
    FcProgress progress;
    const u32 state = FcApiGetProgress(&progress);
    EXPECT_EQ(state, FILECLI_STATE_DONE);
    for (const auto& [file, base, deps] : recs) {
        const std::pair<u32, u32> range = Range(base);
        if (range.first) {
            EXPECT_EQ(range, std::make_pair(base, file));
        }
    }
}

// A process killed with SIGKILL while it downloads into an archive leaves one that opens with
// every committed file whole: a base id is linked only to a version whose bytes are all there.
// The test runs itself again as the downloading child (VY_FC_KILL_CHILD names the archive, the
// peer's address and ports).
class FcApiKill : public FcApi {
protected:
    void StartClient() override {}
};

TEST_F(FcApiKill, AKilledDownloadLeavesEveryCommittedFileWhole) {
    std::vector<std::tuple<u32, u32, std::vector<u32>>> recs;
    std::vector<u32> bases;
    for (u32 i = 0; i < 60; ++i) {
        recs.push_back({0xB000 + i, 40000 + i, i ? std::vector<u32>{40000 + i - 1} : std::vector<u32>{}});
        bases.push_back(40000 + i);
    }
    auto outputOf = [](u32 i) { return Payload(20000 + 3000 * (i % 9), 0xB000 + i); };
    if (const char* child = getenv("VY_FC_KILL_CHILD")) {
        CloseArchive();
        std::istringstream in(child);
        std::string path, name;
        u32 addr = 0, primary = 0, alternate = 0;
        in >> path >> addr >> primary >> alternate >> name;
        u32 error = 0;
        std::u16string wide(path.begin(), path.end());
        m_archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        const ExeAddrTestHost row = {name.c_str(), addr};
        ExeAddrTestSetHosts(&row, 1);
        FcSrvTestSetPorts((u16)primary, (u16)alternate);
        FcApiInit(FileGetManagerObject(m_archive), nullptr, 0);
        FcApiRequest(bases.data(), (u32)bases.size(), 1);
        for (;;)
            usleep(100000);  // until killed
    }

    const std::vector<u8> table = Table(recs);
    std::vector<Served> files = {{KeyOf(TABLE_FILE), Compress(table), table}};
    for (u32 i = 0; i < 60; ++i) {
        const std::vector<u8> output = outputOf(i);
        files.push_back({KeyOf(0xB000 + i), Compress(output), output});
    }
    Start({{"A", 1, Info() + ", \"delay_ms\": 20"}}, FilesJson(files));
    CloseArchive();

    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        envText.push_back(*e);
    envText.push_back("VY_FC_KILL_CHILD=" + (m_dir / "Vy.dat").string() + " " + std::to_string(m_net + 2) + " " +
                      std::to_string(m_primary) + " " + std::to_string(m_alternate) + " " + m_names[0]);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=FcApiKill.AKilledDownloadLeavesEveryCommittedFileWhole";
    char* argv[] = {(char*)"/proc/self/exe", filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Killed in the middle of the set: after a third of the files went out.
    for (int sent = 0; sent < 20;) {
        const std::string line = WaitLine("sent A b0", 60000);
        if (line.empty())
            break;
        ++sent;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));

    OpenArchive();
    u32 committed = 0;
    for (u32 i = 0; i < 60; ++i) {
        const std::pair<u32, u32> range = Range(40000 + i);
        if (!range.first)
            continue;
        EXPECT_EQ(range, std::make_pair(40000 + i, 0xB000 + i)) << i;
        EXPECT_EQ(Read(0xB000 + i), outputOf(i)) << i;
        ++committed;
    }
    EXPECT_GT(committed, 0u);
    EXPECT_LT(committed, 60u);
}
