// Crash reports: assertions and faults in child processes leave "Quillfen.log" and "Crash.dmp"
// in a private folder; the dump is read back field by field at the format's fixed offsets, and
// LLDB (the independent reader) has to name the faulting function from it.
#include "Base/Os/DataFolder.h"
#include "Base/Os/Err.h"
#include "Base/Os/Linux/Exe/ErrDump/ErrPrivate.h"
#include "Base/Rtl/Log.h"

#include "Support/RunCommand.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Outside any namespace, so that the debugger shows it under this plain name.
[[gnu::noinline]] void ErrDumpTestFaultingFunction(volatile int* target) {
    *target = 1;
    asm volatile("" ::: "memory");
}

// Deep enough to overflow any stack; the limit only keeps the compiler from calling it endless.
[[gnu::noinline]] int ErrDumpTestRecurse(int depth) {
    volatile char pad[512];
    pad[0] = (char)depth;
    if (depth > 100000000)
        return pad[0];
    return ErrDumpTestRecurse(depth + 1) + pad[0];
}

namespace {

using vytest::RunCommand;
using vytest::fs::path;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Little-endian fields of the dump at the format's offsets.
struct Dump {
    std::string bytes;
    u32 U32(size_t at) const {
        u32 v = 0;
        if (at + 4 <= bytes.size())
            std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    u64 U64(size_t at) const {
        u64 v = 0;
        if (at + 8 <= bytes.size())
            std::memcpy(&v, bytes.data() + at, 8);
        return v;
    }
    u16 U16(size_t at) const { return (u16)U32(at); }
    // {size, rva} of a stream, {0, 0} when missing.
    std::pair<u32, u32> Stream(u32 type) const {
        u32 count = U32(8), dir = U32(12);
        for (u32 i = 0; i < count; ++i) {
            if (U32(dir + i * 12) == type)
                return {U32(dir + i * 12 + 4), U32(dir + i * 12 + 8)};
        }
        return {0, 0};
    }
    std::u16string UnitsAt(u32 rva) const {
        std::u16string out;
        for (u32 i = 0; i < U32(rva); i += 2)
            out += (char16_t)U16(rva + 4 + i);
        return out;
    }
    std::string Utf16At(u32 rva) const {
        std::string out;
        u32 bytesLen = U32(rva);
        for (u32 i = 0; i < bytesLen; i += 2)
            out += (char)U16(rva + 4 + i);
        return out;
    }
};

// The build id of a file as readelf prints it.
std::string BuildIdOf(const std::string& file) {
    std::string out = RunCommand("readelf -n '" + file + "'");
    size_t at = out.find("Build ID: ");
    if (at == std::string::npos)
        return "";
    at += 10;
    size_t end = out.find_first_not_of("0123456789abcdef", at);
    return out.substr(at, end - at);
}

std::string DumpHex(const std::string& bytes, u32 from, u32 count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (u32 i = 0; i < count && from + i < bytes.size(); ++i) {
        u8 b = (u8)bytes[from + i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string SelfPath() {
    return vytest::fs::read_symlink("/proc/self/exe").string();
}

class ErrDumpTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "fast");  // the child keeps the parent's folder
    }
    // In the child: both folders point into the test's directory.
    void UseFolders() {
        std::u16string dir = vytest::Wide(m_dir);
        OsSetDataFolder(dir.c_str());
        ErrSetReportFolder(dir.c_str());
    }
    std::string Log() const { return vytest::ReadWholeFile(m_dir / "Quillfen.log"); }
    Dump        ReadDump() const { return Dump{vytest::ReadWholeFile(m_dir / "Crash.dmp")}; }
};

// Every line feed of the report ends a CR LF pair.
bool OnlyCrLf(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    }
    return true;
}

TEST_F(ErrDumpTest, AssertionAppendsEverySectionToTheCrashLog) {
    EXPECT_EXIT(
        {
            UseFolders();
            LogQueueOpen(0);
            // Five in a row are listed once; after four different ones the first is listed again.
            for (const char* text : {"first", "first", "first", "first", "first", "b", "c", "d", "e", "first"})
                LogMsg(LOG_ERROR, "%s", text);
            ErrReportSection("Game Context", "Map: 7");
            ErrAssert("x < limit\nof the table", "Table.cpp", 120);
        },
        testing::ExitedWithCode(1), "Assertion failed: x < limit");
    std::string log = Log();
    EXPECT_TRUE(OnlyCrLf(log));
    const char* expected[] = {
        "*--> Crash <--*\r\nAssertion: x < limit of the table\r\nTable.cpp(120)\r\n",
        "App: Vy.exe\r\nBaseAddr: ",
        "ProgramId: 1\r\nBuild: 38097\r\nWhen: ",
        "Flags: 0\r\nDumpFile: Crash.dmp\r\n\r\n*--> System <--*\r\nName: ",
        "*--> DllList <--*\r\n",
        "*--> Code <--*\r\n",
        "*--> Trace <--*\r\nPc:",
        "*--> Stack <--*\r\n",
        "*--> Error Logs <--*\r\n",
        "*--> Game Context <--*\r\nMap: 7\r\n",
    };
    for (const char* text : expected)
        EXPECT_NE(log.find(text), std::string::npos) << text;
    EXPECT_NE(log.find(" - " + SelfPath() + "\r\n"), std::string::npos);
    EXPECT_NE(log.find("rax="), std::string::npos);
    EXPECT_NE(log.find("rsp="), std::string::npos);
    EXPECT_EQ(Count(log, "(2) first\r\n"), 2u);
    EXPECT_EQ(Count(log, "(2) b\r\n"), 1u);
    // The sections come in their order.
    EXPECT_LT(log.find("*--> System"), log.find("*--> DllList"));
    EXPECT_LT(log.find("*--> DllList"), log.find("Thread 0x"));
    EXPECT_LT(log.find("*--> Stack"), log.find("*--> Error Logs"));
    EXPECT_LT(log.find("*--> Error Logs"), log.find("*--> Game Context"));

    Dump dump = ReadDump();
    ASSERT_GE(dump.bytes.size(), 32u);
    EXPECT_EQ(dump.bytes.substr(0, 4), "MDMP");
    EXPECT_EQ(dump.U32(4) & 0xFFFF, 0xA793u);
    EXPECT_EQ(dump.Stream(6).second, 0u) << "an assertion has no exception record";
    auto threads = dump.Stream(3);
    ASSERT_NE(threads.second, 0u);
    EXPECT_EQ(dump.U32(threads.second), 1u);
}

// A module loaded from a folder whose name holds a character outside the basic plane (its four
// bytes of UTF-8) is named in the dump's module list with the character's surrogate pair, so that
// a debugger reading the dump finds the module's file.
TEST_F(ErrDumpTest, ModuleNamesOutsideTheBasicPlaneAreWholeInTheDump) {
    const vytest::fs::path library = m_dir / "lib\xf0\x9f\x98\x80" / "libcopy.so";
    vytest::fs::create_directories(library.parent_path());
    vytest::fs::copy_file("/usr/lib/x86_64-linux-gnu/libz.so.1", library);
    EXPECT_EXIT(
        {
            UseFolders();
            if (!dlopen(library.c_str(), RTLD_NOW))
                _exit(3);
            ErrAssert("loaded", "Module.cpp", 1);
        },
        testing::ExitedWithCode(1), "Assertion failed: loaded");
    const std::string dir = m_dir.string();  // ASCII
    const std::u16string expected = std::u16string(dir.begin(), dir.end()) + u"/lib\U0001F600/libcopy.so";
    Dump dump = ReadDump();
    auto modules = dump.Stream(4);
    ASSERT_NE(modules.second, 0u);
    bool found = false;
    for (u32 i = 0; i < dump.U32(modules.second); ++i)
        found |= dump.UnitsAt(dump.U32(modules.second + 4 + i * 108 + 20)) == expected;
    EXPECT_TRUE(found);
}

TEST_F(ErrDumpTest, AssertionWithoutFileNamesTheReportersSource) {
    EXPECT_EXIT(
        {
            UseFolders();
            ErrAssert("nothing", nullptr, 7);
        },
        testing::ExitedWithCode(1), "ErrError\\.cpp\\(7\\)");
    EXPECT_NE(Log().find("ErrError.cpp(7)\r\n"), std::string::npos);
}

// The dump holds the threads' stacks and the report memory around the registers: both files are
// the user's alone, also where an earlier version left them readable by every user.
TEST_F(ErrDumpTest, TheReportAndTheDumpAreReadableByTheUserAlone) {
    for (const char* name : {"Quillfen.log", "Crash.dmp"}) {
        std::ofstream(m_dir / name) << "earlier\r\n";
        vytest::fs::permissions(m_dir / name, vytest::fs::perms(0644));
    }
    EXPECT_EXIT(
        {
            UseFolders();
            ErrDumpTestFaultingFunction((volatile int*)0x10);
        },
        testing::ExitedWithCode(1), "Exception: signal 11");
    for (const char* name : {"Quillfen.log", "Crash.dmp"}) {
        struct stat st = {};
        ASSERT_EQ(stat((m_dir / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    EXPECT_EQ(ReadDump().bytes.substr(0, 4), "MDMP");
    EXPECT_EQ(Log().rfind("earlier\r\n", 0), 0u);  // the report is appended
}

TEST_F(ErrDumpTest, SegmentationFaultWritesAReadableMinidump) {
    EXPECT_EXIT(
        {
            UseFolders();
            ErrDumpTestFaultingFunction((volatile int*)0x10);
        },
        testing::ExitedWithCode(1), "Exception: signal 11");
    std::string log = Log();
    EXPECT_NE(log.find("*--> Crash <--*\r\nException: 0000000b \r\n"
                       "Memory at address 00000010 could not be written\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("*--> Code <--*\r\n"), std::string::npos);
    EXPECT_TRUE(OnlyCrLf(log));

    Dump dump = ReadDump();
    ASSERT_EQ(dump.bytes.substr(0, 4), "MDMP");
    // System information: AMD64 on Linux.
    auto sys = dump.Stream(7);
    ASSERT_EQ(sys.first, 56u);
    EXPECT_EQ(dump.U16(sys.second), 9u);
    EXPECT_EQ(dump.U32(sys.second + 20), 0x8201u);
    EXPECT_EQ(dump.bytes.substr(sys.second + 32, 12).find_first_of('\0'), std::string::npos) << "vendor text";

    // Exception: the signal, the address and the thread's context.
    auto exc = dump.Stream(6);
    ASSERT_EQ(exc.first, 168u);
    u32 excThread = dump.U32(exc.second);
    EXPECT_EQ(dump.U32(exc.second + 8), 11u);
    EXPECT_EQ(dump.U64(exc.second + 24), 0x10u);
    u32 contextSize = dump.U32(exc.second + 160), contextRva = dump.U32(exc.second + 164);
    EXPECT_EQ(contextSize, 1232u);
    EXPECT_EQ(dump.U32(contextRva + 48) & 0x00100007u, 0x00100007u);
    u64 rip = dump.U64(contextRva + 248), rsp = dump.U64(contextRva + 152);
    EXPECT_NE(rip, 0u);

    // The thread list holds the faulting thread with a stack that covers rsp.
    auto threads = dump.Stream(3);
    ASSERT_EQ(dump.U32(threads.second), 1u);
    u32 t = threads.second + 4;
    EXPECT_EQ(dump.U32(t), excThread);
    u64 stackStart = dump.U64(t + 24);
    u32 stackSize = dump.U32(t + 32), stackRva = dump.U32(t + 36);
    EXPECT_LE(stackStart, rsp);
    EXPECT_GT(stackStart + stackSize, rsp);
    EXPECT_LE((u64)stackRva + stackSize, dump.bytes.size());
    EXPECT_EQ(dump.U32(t + 40), 1232u);

    // The memory list repeats the stack range.
    auto memory = dump.Stream(5);
    ASSERT_EQ(dump.U32(memory.second), 1u);
    EXPECT_EQ(dump.U64(memory.second + 4), stackStart);

    // The module list holds this program with its build id.
    auto modules = dump.Stream(4);
    u32 moduleCount = dump.U32(modules.second);
    EXPECT_GT(moduleCount, 1u);
    bool found = false;
    for (u32 i = 0; i < moduleCount; ++i) {
        u32 m = modules.second + 4 + i * 108;
        if (dump.Utf16At(dump.U32(m + 20)) != SelfPath())
            continue;
        found = true;
        EXPECT_LE(dump.U64(m), rip);
        EXPECT_GT(dump.U64(m) + dump.U32(m + 8), rip);
        u32 cvSize = dump.U32(m + 76), cvRva = dump.U32(m + 80);
        ASSERT_GT(cvSize, 4u);
        EXPECT_EQ(dump.U32(cvRva), 0x4270454Cu) << "'BpEL' read as a number";
        EXPECT_EQ(DumpHex(dump.bytes, cvRva + 4, cvSize - 4), BuildIdOf(SelfPath()));
    }
    EXPECT_TRUE(found);

    std::string dumpFile = (m_dir / "Crash.dmp").string();
    std::string withExe = RunCommand("lldb -b '" + SelfPath() + "' -c '" + dumpFile + "' -o 'thread backtrace'");
    EXPECT_NE(withExe.find("ErrDumpTestFaultingFunction"), std::string::npos) << withExe;
    EXPECT_NE(withExe.find("SIGSEGV"), std::string::npos) << withExe;
    std::string coreOnly = RunCommand("lldb -b -c '" + dumpFile + "' -o 'thread backtrace'");
    EXPECT_NE(coreOnly.find("ErrDumpTestFaultingFunction"), std::string::npos) << coreOnly;
}

// A relative report folder is taken from the executable's directory, not the current one.
void RelativeFolderChild(const path& dir) {
    path exeDir = vytest::fs::path(SelfPath()).parent_path();
    std::u16string relative = vytest::Wide(vytest::fs::relative(dir / "dumps", exeDir));
    std::u16string data = vytest::Wide(dir);
    OsSetDataFolder(data.c_str());
    ErrSetReportFolder(relative.c_str());
    ErrSetReportFolder(data.c_str());  // only the first call counts
    vytest::fs::current_path("/");
    ErrAssert("relative", "Relative.cpp", 3);
}

TEST_F(ErrDumpTest, RelativeReportFolderIsUnderTheExecutablesDirectory) {
    EXPECT_EXIT(RelativeFolderChild(m_dir), testing::ExitedWithCode(1), "relative");
    EXPECT_TRUE(vytest::fs::is_regular_file(m_dir / "dumps" / "Crash.dmp"));
    EXPECT_FALSE(vytest::fs::exists(m_dir / "Crash.dmp"));
    EXPECT_NE(Log().find("Assertion: relative\r\n"), std::string::npos);
}

TEST_F(ErrDumpTest, StackOverflowIsReportedFromTheAlternateStack) {
    EXPECT_EXIT(
        {
            UseFolders();
            ErrDumpTestRecurse(0);
        },
        testing::ExitedWithCode(1), "Exception: signal 11");
    std::string log = Log();
    EXPECT_NE(log.find("Exception: 0000000b"), std::string::npos);
    EXPECT_NE(log.find("*--> Trace <--*\r\nPc:"), std::string::npos);
    // No register memory after a stack overflow.
    EXPECT_EQ(log.find("*--> Code <--*"), std::string::npos);
    EXPECT_EQ(ReadDump().bytes.substr(0, 4), "MDMP");
}

TEST_F(ErrDumpTest, OtherFaultsEndWithExitCodeOne) {
    EXPECT_EXIT(
        {
            UseFolders();
            abort();
        },
        testing::ExitedWithCode(1), "Exception: signal 6");
    EXPECT_NE(Log().find("Exception: 00000006 \r\n"), std::string::npos);
    EXPECT_EQ(Log().find("could not be"), std::string::npos);
}

TEST_F(ErrDumpTest, LongReportIsCutInTheCrashLog) {
    EXPECT_EXIT(
        {
            UseFolders();
            std::string big(200000, 'x');
            for (int i = 0; i < 4; ++i)
                ErrReportSection("Big", big.c_str());
            ErrAssert("cut", "Cut.cpp", 1);
        },
        testing::ExitedWithCode(1), "cut");
    std::string log = Log();
    EXPECT_EQ(log.size(), (size_t)ERR_TEXT_BYTES);
    EXPECT_EQ(log.find("*--> Crash <--*"), 0u);
}

// Each break stands alone in every build: an optimising compiler folds the counting between two
// bare break statements away and leaves two breaks in a row, which the filter reports.
TEST_F(ErrDumpTest, BreakInstructionIsSteppedOver) {
    volatile int passed = 0;
    asm volatile("int3\n\tnop");
    passed = passed + 1;
    asm volatile("int3\n\tnop");
    passed = passed + 1;
    EXPECT_EQ(passed, 2);
}

// A break instruction followed by a no-op (a lone break, stepped over) and one followed by a
// return (a routine without a body, reported).
extern "C" void VyTestBreakThenNop();
extern "C" void VyTestBreakThenReturn();
extern "C" void VyTestBreakThenBreak();
asm(".text\n"
    ".globl VyTestBreakThenNop\n.hidden VyTestBreakThenNop\n.type VyTestBreakThenNop, @function\n"
    "VyTestBreakThenNop:\n  int3\n  nop\n  ret\n"
    ".globl VyTestBreakThenReturn\n.hidden VyTestBreakThenReturn\n.type VyTestBreakThenReturn, @function\n"
    "VyTestBreakThenReturn:\n  int3\n  ret\n"
    ".globl VyTestBreakThenBreak\n.hidden VyTestBreakThenBreak\n.type VyTestBreakThenBreak, @function\n"
    "VyTestBreakThenBreak:\n  int3\n  int3\n  ret\n");

std::string ReportedAt(void (*routine)()) {
    char text[64];
    std::snprintf(text, sizeof(text), "at address %016llX", (unsigned long long)(uintptr_t)routine);
    return text;
}

TEST_F(ErrDumpTest, BreakFilterReportsAllButALoneBreak) {
    struct Row {
        const char* name;
        void (*run)();
        int exitCode;
    };
    const Row rows[] = {
        {"int3, nop", [] { VyTestBreakThenNop(); }, 0},
        {"int3, ret", [] { VyTestBreakThenReturn(); }, 1},
        {"int3, int3", [] { VyTestBreakThenBreak(); }, 1},
        {"SIGTRAP sent by a program", [] { raise(SIGTRAP); }, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(m_dir / "Quillfen.log");
        EXPECT_EXIT(
            {
                UseFolders();
                row.run();
                _exit(0);
            },
            testing::ExitedWithCode(row.exitCode), row.exitCode ? "Exception: signal 5" : "");
        EXPECT_EQ(Log().find("Exception: 00000005") != std::string::npos, row.exitCode == 1) << Log();
    }
    // The trap of a break instruction carries no address of its own: the report names the
    // instruction itself, the byte before the saved instruction pointer.
    EXPECT_EXIT(
        {
            UseFolders();
            VyTestBreakThenReturn();
            _exit(0);
        },
        testing::ExitedWithCode(1), "Exception: signal 5 code 128 " + ReportedAt(VyTestBreakThenReturn));
}

// Threads that wait until told to go on, counting how often they ran after the report.
struct Sleeper {
    std::atomic<pid_t> tid{0};
    std::atomic<bool>  go{false};
    std::atomic<int>   after{0};
    std::thread        thread;
    void Start() {
        thread = std::thread([this] {
            ErrThreadInit();
            tid = (pid_t)syscall(SYS_gettid);
            while (!go)
                usleep(1000);
            ++after;
        });
        while (!tid)
            usleep(1000);
    }
};

// Reports two waiting threads and the calling one; exits 0 when both ran on afterwards.
void DeadlockChild() {
    Sleeper one, two;
    one.Start();
    two.Start();
    ErrThreadInfo threads[3] = {{one.tid, u"NtWorker"}, {two.tid, u"ExeTimer"}, {(pid_t)syscall(SYS_gettid), u"Main"}};
    ErrDeadlockReport(threads, 3);
    one.go = true;
    two.go = true;
    one.thread.join();
    two.thread.join();
    _exit(one.after == 1 && two.after == 1 ? 0 : 2);
}

TEST_F(ErrDumpTest, DeadlockReportListsEveryThreadAndGoesOn) {
    EXPECT_EXIT(
        {
            UseFolders();
            DeadlockChild();
        },
        testing::ExitedWithCode(0), "");
    std::string log = Log();
    EXPECT_NE(log.find("*--> Crash <--*\r\nCheck Deadlock\r\nApp: Vy.exe"), std::string::npos);
    EXPECT_NE(log.find("*--> NtWorkerThread 0x"), std::string::npos);
    EXPECT_NE(log.find("*--> ExeTimerThread 0x"), std::string::npos);
    EXPECT_NE(log.find("*--> MainThread 0x"), std::string::npos);
    EXPECT_EQ(Count(log, "*--> Trace <--*"), 3u);
    EXPECT_EQ(log.find("*--> Error Logs"), std::string::npos);
    EXPECT_EQ(log.find("did not stop"), std::string::npos);

    Dump dump = ReadDump();
    EXPECT_EQ(dump.Stream(6).second, 0u);
    EXPECT_EQ(dump.U32(dump.Stream(3).second), 3u);
    EXPECT_EQ(dump.U32(dump.Stream(5).second), 3u);
}

// The folders made for the data folder (the three of "a/b/c") are the user's alone, whatever the
// mask of new files lets others read; the folder that was there keeps its mode.
void SetTwiceChild(const std::u16string& first, const std::u16string& second, const path& firstDir, const path& secondDir) {
    umask(022);
    const path         base   = firstDir.parent_path().parent_path().parent_path();
    const vytest::fs::perms before = vytest::fs::status(base).permissions();
    OsSetDataFolder(first.c_str());
    OsSetDataFolder(second.c_str());
    char16_t got[OS_DATA_FOLDER_CHARS];
    OsGetDataFolder(OS_DATA_FOLDER_CHARS, got);
    if (got != first || !vytest::fs::is_directory(firstDir) || vytest::fs::exists(secondDir))
        _exit(2);
    for (path made = firstDir; made != base; made = made.parent_path()) {
        if (vytest::fs::status(made).permissions() != vytest::fs::perms::owner_all)
            _exit(3);
    }
    _exit(vytest::fs::status(base).permissions() == before ? 0 : 4);
}

TEST_F(ErrDumpTest, DataFolderIsSetOnceAndCreated) {
    EXPECT_EXIT(SetTwiceChild(WidePath("a/b/c"), WidePath("other"), Path("a/b/c"), Path("other")),
                testing::ExitedWithCode(0), "");
}

void DefaultFolderChild() {
    char16_t got[OS_DATA_FOLDER_CHARS];
    OsGetDataFolder(OS_DATA_FOLDER_CHARS, got);
    std::u16string expected = vytest::Wide(vytest::fs::path(SelfPath()).parent_path()) + u"\\";
    _exit(got == expected ? 0 : 2);
}

TEST_F(ErrDumpTest, DataFolderDefaultsToTheExecutablesDirectory) {
    EXPECT_EXIT(DefaultFolderChild(), testing::ExitedWithCode(0), "");
}

TEST(ErrDialogTest, TextsHaveDefaultsAndCanBeReplaced) {
    EXPECT_STREQ(ErrGetDialogText(0), "&Send report to Quillfen");
    EXPECT_STREQ(ErrGetDialogText(9), "Sho&w details >>");
    ErrSetDialogText(1, "Nicht senden");
    ErrSetDialogText(10, "ignored");
    EXPECT_STREQ(ErrGetDialogText(1), "Nicht senden");
    EXPECT_STREQ(ErrGetDialogText(10), "");
    ErrSetReplyAddress(u"player@example.org");
    EXPECT_STREQ(ErrGetReplyAddress(), "player@example.org");
}

}  // namespace
