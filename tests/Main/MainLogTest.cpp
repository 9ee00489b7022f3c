// The text log of the program when several starts share the program's folder: the log beside
// the program is one file, and every start with "-log" writes into it while the first runs.
#include "ProgramSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int  STARTS_PER_KIND = 6;
constexpr int  LIMIT_MS        = 120000;  // only a hang takes this long, however busy the machine
constexpr char RAISE_LINE[]    = "Perf: Another start of the program asked this instance to raise its window";
constexpr char ARCHIVE_LINE[]  = "Error: Unable to open archive";

class MainLogTest : public main_test::CProgramSandbox {
protected:
    MainLogTest() : CProgramSandbox("vy-log-") {}

    void SetUp() override {
        CProgramSandbox::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(ServeStartUpdate());
    }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        size_t at = 0;
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }

    static int Count(const std::string& text, const std::string& what) {
        int count = 0;
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
            ++count;
        return count;
    }

    // Waits until the log holds at least count lines with the text.
    bool WaitForLog(const std::string& what, int count) const {
        for (int waited = 0; waited < LIMIT_MS; waited += 20) {
            if (Count(Log(), what) >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

// A first start runs with its archive open. Then twelve more start at once with "-log" in the
// same folder: six find the running instance and ask it to raise its window (the first logs a
// line for each), six have a runtime folder of their own, get as far as the archive that the
// first holds and log an Error each. The first start's lines stay where they were, nothing of
// the others is lost, and every line is whole.
TEST_F(MainLogTest, StartsBesideARunningInstanceAppendToItsLogWithoutLosingOrTearingLines) {
    const pid_t first = Start({"-log"});
    ASSERT_TRUE(WaitForLog("Preferences: start", 1)) << Log();
    std::string before = Log();
    before.resize(before.rfind('\n') + 1);

    std::vector<pid_t> raising, others;
    for (int i = 0; i < STARTS_PER_KIND; ++i) {
        const fs::path run = m_root / ("run" + std::to_string(i));
        fs::create_directory(run);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        raising.push_back(Start({"-log"}));
        others.push_back(Start({"-log"}, {"XDG_RUNTIME_DIR=" + run.string()}));
    }
    for (pid_t pid : raising)
        EXPECT_EQ(WaitFor(pid, LIMIT_MS), 0);
    for (pid_t pid : others)
        EXPECT_EQ(WaitFor(pid, LIMIT_MS), 1);
    // The first answers a request before it logs it.
    EXPECT_TRUE(WaitForLog(RAISE_LINE, STARTS_PER_KIND)) << Log();
    kill(first, SIGINT);
    EXPECT_EQ(WaitFor(first, LIMIT_MS), 0);

    const std::string log = Log();
    EXPECT_EQ(log.find('\0'), std::string::npos);
    EXPECT_EQ(log.compare(0, before.size(), before), 0) << "the first start's lines were changed\n" << log;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    for (const std::string& line : Lines(log)) {
        const bool whole = line.starts_with("Debug: ") || line.starts_with("Perf: ") ||
                           line.starts_with("Error: ") || line.starts_with("Fatal: ");
        EXPECT_TRUE(whole) << "torn line '" << line << "'";
        // No line holds the start of another.
        EXPECT_EQ(std::max({Count(line, "Debug: "), Count(line, "Perf: "), Count(line, "Error: ")}), 1) << line;
    }
    // A raise request the first answered late may be repeated by its start, and logged twice.
    EXPECT_GE(Count(log, RAISE_LINE), STARTS_PER_KIND) << log;
    EXPECT_EQ(Count(log, ARCHIVE_LINE), STARTS_PER_KIND) << log;
    EXPECT_EQ(Count(log, "Perf: Signal 2: quit requested"), 1) << log;
}

}  // namespace
