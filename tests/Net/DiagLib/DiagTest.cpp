// The network diagnostic tool: its report text and the web page's body, commands run without a
// shell (fake tools on a test PATH: output in lines, exit codes, a cancel that ends what the
// command started, a tool that does not exist), and whole runs against hosts on loopback (a test
// host table, listeners and a small HTTP peer of this test) that check the report's layout.
#include "Net/DiagLib/Diag.h"
#include "Net/DiagLib/DiagExec.h"
#include "Net/DiagLib/DiagTests.h"

#include "Base/Os/ExeAddrTest.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/IoSocket.h"
#include "Support/ModalDeadline.h"
#include "Support/RunCommand.h"
#include "Support/XServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Fake tools first on PATH, for the length of a test.
class FakeTools {
public:
    FakeTools() {
        m_dir = fs::path(testing::TempDir()) / ("diag-tools-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (m_dir.string() + ":" + m_path).c_str(), 1);
    }
    ~FakeTools() {
        setenv("PATH", m_path.c_str(), 1);
        fs::remove_all(m_dir);
    }
    void Add(const std::string& name, const std::string& script) {
        std::ofstream(m_dir / name) << "#!/bin/sh\n" << script;
        fs::permissions(m_dir / name, fs::perms::owner_all);
    }
    const fs::path& Dir() const { return m_dir; }

private:
    fs::path    m_dir;
    std::string m_path;
};

// A TCP listener on a loopback address: answers each connection with reply (if any) and closes it.
class Listener {
public:
    Listener(const char* address, u16 port, std::string reply) : m_reply(std::move(reply)) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_port   = htons(port);
        inet_pton(AF_INET, address, &at.sin_addr);
        m_ok = bind(m_fd, (sockaddr*)&at, sizeof(at)) == 0 && listen(m_fd, 8) == 0;
        socklen_t length = sizeof(at);
        getsockname(m_fd, (sockaddr*)&at, &length);
        m_port   = ntohs(at.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int client = accept(m_fd, nullptr, nullptr);
                if (client < 0)
                    return;
                if (!m_reply.empty()) {
                    char request[4096];
                    (void)!recv(client, request, sizeof(request), 0);
                    (void)!send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
                }
                ++m_accepted;
                close(client);
            }
        });
    }
    ~Listener() {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    bool Ok() const { return m_ok; }
    u16  Port() const { return m_port; }
    int  Accepted() const { return m_accepted; }

private:
    int              m_fd = -1;
    bool             m_ok = false;
    u16              m_port = 0;
    std::string      m_reply;
    std::atomic<int> m_accepted{0};
    std::thread      m_thread;
};

// A TCP listener on a loopback address that keeps what it accepts open until Release (or its end),
// as a server that waits for its client to speak first.
class HoldingListener {
public:
    HoldingListener(const char* address, u16 port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_port   = htons(port);
        inet_pton(AF_INET, address, &at.sin_addr);
        m_ok     = bind(m_fd, (sockaddr*)&at, sizeof(at)) == 0 && listen(m_fd, 8) == 0;
        m_thread = std::thread([this] {
            for (int client; (client = accept(m_fd, nullptr, nullptr)) >= 0;) {
                std::lock_guard<std::mutex> hold(m_lock);
                m_held.push_back(client);
            }
        });
    }
    ~HoldingListener() {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
        Release();
    }
    bool Ok() const { return m_ok; }
    void Release() {
        std::lock_guard<std::mutex> hold(m_lock);
        for (int client : m_held)
            close(client);
        m_held.clear();
    }

private:
    int              m_fd = -1;
    bool             m_ok = false;
    std::mutex       m_lock;
    std::vector<int> m_held;
    std::thread      m_thread;
};

// A loopback listener whose queue of connections is full and never taken: a connect to it stays
// pending (its first packets are dropped) until its deadline or a cancel.
class FullListener {
public:
    FullListener(const char* address, u16 port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_port   = htons(port);
        inet_pton(AF_INET, address, &at.sin_addr);
        m_ok = bind(m_fd, (sockaddr*)&at, sizeof(at)) == 0 && listen(m_fd, 0) == 0;
        for (int i = 0; m_ok && i < 2; ++i) {
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            (void)!connect(filler, (sockaddr*)&at, sizeof(at));
            m_fillers.push_back(filler);
        }
    }
    ~FullListener() {
        for (int filler : m_fillers)
            close(filler);
        close(m_fd);
    }
    bool Ok() const { return m_ok; }

private:
    int              m_fd = -1;
    bool             m_ok = false;
    std::vector<int> m_fillers;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

size_t CountOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// The program's own settings, with hosts of the test.
class DiagRunTest : public testing::Test {
protected:
    void SetUp() override {
        m_saved = DiagGetSettings();
        m_report = fs::path(testing::TempDir()) / ("NetworkDiag-" + std::to_string(getpid()) + ".log");
        fs::remove(m_report);
        m_tools.Add("ip", "echo \"adapter $1 $2 $3\"\necho 'lo: <LOOPBACK,UP>'\n");
        m_tools.Add("ss", "echo 'State Recv-Q Send-Q'\necho 'a warning' >&2\nexit 3\n");
        m_tools.Add("tracepath", "echo \" 1:  $2  reached\"\n");
        m_tools.Add("eglinfo", "echo 'EGL client extensions string:'\necho '    EGL_EXT_platform_base'\n");
    }
    void TearDown() override {
        ExeAddrTestSetHosts(nullptr, 0);
        DiagSetSettings(m_saved);
        fs::remove(m_report);
    }
    void Settings(const std::string& address) {
        DiagSettings s = m_saved;
        s.build = 38097;
        std::snprintf(s.addressHost, DIAG_HOST_BYTES, "%s", address.c_str());
        std::snprintf(s.diagHost, DIAG_HOST_BYTES, "diag.test");
        std::snprintf(s.gatewayHost, DIAG_HOST_BYTES, "gateway.test");
        std::snprintf(s.routeHost, DIAG_HOST_BYTES, "route.test");
        DiagSetSettings(s);
    }

    DiagSettings          m_saved;
    fs::path              m_report;
    FakeTools             m_tools;
    std::vector<std::pair<u32, u32>> m_status;
};

void RecordStatus(void* context, u32 test, u32 done) {
    ((std::vector<std::pair<u32, u32>>*)context)->push_back({test, done});
}

}  // namespace

TEST(DiagReport, WindowsLineEndsDropNulsAndCarriageReturns) {
    DiagReport report;
    report.Add("one\n%s\r\n", "two");
    report.AddBytes("th\0ree\rx\n", 9);
    EXPECT_EQ(report.Text(), std::string("one\ntwo\r\nth\0ree\rx\n", 18));
    EXPECT_EQ(report.WindowsText(), "one\r\ntwo\r\nthreex\r\n");
}

// The body between the tags however the reply is cut; a missing tag refuses the reply.
TEST(DiagHttpBody, BodyBetweenTheTagsWhateverThePieces) {
    const struct {
        const char* reply;
        const char* text;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n<html><body>198.51.100.7</body></html>", "198.51.100.7\n\n"},
        {"<body></body>", "\n\n"},
        {"<body>no end", "Invalid http response\n"},
        {"no start</body>", "Invalid http response\n"},
        {"</body><body>x", "Invalid http response\n"},
        {"", "Invalid http response\n"},
    };
    for (const auto& c : cases) {
        const std::string reply = c.reply;
        for (size_t step : {(size_t)1, (size_t)3, reply.size() + 1}) {
            DiagHttpBody body;
            for (size_t at = 0; at < reply.size(); at += step)
                body.Add((const u8*)reply.data() + at, std::min(step, reply.size() - at));
            EXPECT_EQ(body.ReportText(), c.text) << reply << " in pieces of " << step;
        }
    }
    // A reply without end keeps at most its first megabyte.
    DiagHttpBody big;
    const std::string head = "<body>x";
    big.Add((const u8*)head.data(), head.size());
    const std::vector<u8> filler(DIAG_HTTP_MAX_BYTES, 'y');
    big.Add(filler.data(), filler.size());
    big.Add((const u8*)"</body>", 7);
    EXPECT_EQ(big.ReportText(), "Invalid http response\n");
}

// Output in whole lines from both streams, the exit code line without a newline of its own, a
// line longer than one read, a tool that is not there.
TEST(DiagExec, OutputExitCodesAndMissingTools) {
    FakeTools tools;
    tools.Add("speaks", "echo \"args: $*\"\necho 'to error' >&2\nexit 3\n");
    tools.Add("long", "head -c 20000 /dev/zero | tr '\\0' 'x'\necho\n");
    DiagReport report;
    DiagExec(report, "speaks  -a b ", nullptr, nullptr);
    const std::string text = report.Text();
    EXPECT_EQ(text.rfind("*--> speaks  -a b  <--*\n", 0), 0u) << text;
    EXPECT_NE(text.find("args: -a b\n"), std::string::npos);
    EXPECT_NE(text.find("to error\n"), std::string::npos);
    EXPECT_TRUE(EndsWith(text, "to error\n'speaks  -a b ' exit code 3") ||
                EndsWith(text, "args: -a b\n'speaks  -a b ' exit code 3"))
        << text;

    DiagReport longLine;
    DiagExec(longLine, "long", nullptr, nullptr);
    EXPECT_EQ(CountOf(longLine.Text(), "x"), 20000u);

    DiagReport missing;
    DiagExec(missing, "no-such-tool-here --x", nullptr, nullptr);
    EXPECT_EQ(missing.Text(), "*--> no-such-tool-here --x <--*\nExec() failed 2\nNo such file or directory\n");
}

// A cancel ends the command and what it started (a shell's sleep that holds the pipes) at once,
// without an exit code line.
TEST(DiagExec, CancelEndsTheCommandAndWhatItStarted) {
    FakeTools tools;
    tools.Add("slow", "echo started\nsleep 30\necho never\n");
    DiagReport report;
    DiagCancel cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.Set();
    });
    const u32 start = ExeTimeGetMs();
    DiagExec(report, "slow", &cancel, nullptr);
    canceller.join();
    EXPECT_LT(ExeTimeGetMs() - start, 5000u);
    EXPECT_EQ(report.Text(), "*--> slow <--*\nstarted\n");
}

// Six sections in order, each ended by its time; lookups that fail add one line and the test
// goes on; connects report each address and port; the web page's body, the route of every
// address in address order, the graphics tool's output from its file; CR LF throughout.
TEST_F(DiagRunTest, WholeRunWritesTheReportInItsLayout) {
    Listener page("127.0.0.3", 0, "HTTP/1.1 200 OK\r\n\r\n<html><body>198.51.100.7</body></html>");
    Listener diag("127.0.0.4", 6112, "");
    ASSERT_TRUE(page.Ok());
    ASSERT_TRUE(diag.Ok()) << "port 6112 of 127.0.0.4 is taken";
    const ExeAddrTestHost hosts[] = {
        {"address.test", 0x7F000003}, {"diag.test", 0x7F000004}, {"gateway.test", 0x7F000005},
        {"route.test", 0x7F000007},   {"route.test", 0x7F000006},
    };
    ExeAddrTestSetHosts(hosts, 5);
    Settings("address.test:" + std::to_string(page.Port()));
    DiagCancel cancel;
    EXPECT_FALSE(DiagRunTests(m_report.u16string().c_str(), cancel, RecordStatus, &m_status));

    const std::string report = ReadFile(m_report);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(CountOf(report, "\n"), CountOf(report, "\r\n")) << "a line end without CR";
    EXPECT_EQ(report.find("\r\r"), std::string::npos);
    std::string text = report;
    for (size_t at; (at = text.find('\r')) != std::string::npos;)
        text.erase(at, 1);
    EXPECT_EQ(text.rfind("Quillfen diagnostic utility [38097]\n\n", 0), 0u);

    const std::string rule(78, '=');
    const char* labels[] = {"Gathering adapter settings", "Detecting network connections",
                            "Discovering external address", "Checking server connectivity",
                            "Tracing network paths", "Running graphics diagnostic"};
    size_t at = 0;
    for (const char* label : labels) {
        at = text.find("\n" + rule + "\n= " + label + "\n" + rule + "\n", at);
        ASSERT_NE(at, std::string::npos) << label;
        const size_t next = text.find("\n" + rule + "\n= ", at + 1);
        const std::string section = text.substr(at, next - at);
        EXPECT_NE(section.find("Completed in "), std::string::npos) << label;
        EXPECT_TRUE(EndsWith(section, " seconds\n\n")) << label;
        ++at;
    }
    EXPECT_TRUE(EndsWith(text, " seconds\n\n\n" + rule + "\n= Result\n" + rule + "\nTest complete\n<EOF>\n"));

    // The command rows: the shown command ends with a blank (an empty host name); the exit code
    // comes directly before the time.
    EXPECT_NE(text.find("*--> ip -details address show  <--*\nadapter -details address show\n"), std::string::npos);
    // Standard output and error come through two readers, so either line may be the last.
    EXPECT_NE(text.find("State Recv-Q Send-Q\n"), std::string::npos);
    EXPECT_TRUE(text.find("a warning\n'ss -tn ' exit code 3Completed in ") != std::string::npos ||
                text.find("Send-Q\n'ss -tn ' exit code 3Completed in ") != std::string::npos)
        << text;
    EXPECT_NE(text.find("198.51.100.7\n\nCompleted in "), std::string::npos);
    // Connects: the reachable port, the refused one, the unresolvable servers, the gateway.
    // A host's ports are tried at once and reported as each ends, in either order.
    const auto hostBlock = [&text](const std::string& host) {
        const size_t from = text.find("\n" + host + "\n");
        return from == std::string::npos ? std::string() : text.substr(from, 3 + host.size() + 2 * 40);
    };
    const std::string diagBlock = hostBlock("diag.test"), gatewayBlock = hostBlock("gateway.test");
    EXPECT_NE(diagBlock.find("\n      127.0.0.4:6112 - connect succeeded\n"), std::string::npos) << text;
    EXPECT_NE(diagBlock.find("\n        127.0.0.4:80 - connect failed\n"), std::string::npos) << text;
    EXPECT_EQ(CountOf(text, " - address lookup failed\n"), 2u) << "the file and authentication servers";
    EXPECT_NE(gatewayBlock.find("\n      127.0.0.5:6112 - connect failed\n"), std::string::npos) << text;
    EXPECT_NE(gatewayBlock.find("\n        127.0.0.5:80 - connect failed\n"), std::string::npos) << text;
    EXPECT_EQ(diag.Accepted(), 1);
    // The route of both addresses, in the order the lookup gave them.
    const size_t first = text.find("*--> tracepath -n 127.0.0.7 <--*\n 1:  127.0.0.7  reached\n");
    const size_t second = text.find("*--> tracepath -n 127.0.0.6 <--*\n 1:  127.0.0.6  reached\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_NE(text.find("*--> eglinfo <--*\nEGL client extensions string:\n    EGL_EXT_platform_base\n"),
              std::string::npos);

    std::vector<std::pair<u32, u32>> expected;
    for (u32 test = 0; test < DIAG_TESTS; ++test) {
        expected.push_back({test, 0});
        expected.push_back({test, 1});
    }
    EXPECT_EQ(m_status, expected);
}

// Cancelling while the graphics tool runs ends it at once; the report is still written and its
// last section says so.
TEST_F(DiagRunTest, CancelDuringTheGraphicsReportEndsItAndStillWritesTheReport) {
    m_tools.Add("eglinfo", "echo partial\nsleep 30\n");
    Settings("address.test");  // no host table row: every lookup fails at once
    ExeAddrTestHost none[] = {{"nothing.test", 0x7F000001}};
    ExeAddrTestSetHosts(none, 1);
    DiagCancel cancel;
    struct Context {
        DiagCancel* cancel;
        std::thread canceller;
    } context = {&cancel, {}};
    const u32 start = ExeTimeGetMs();
    EXPECT_TRUE(DiagRunTests(
        m_report.u16string().c_str(), cancel,
        [](void* c, u32 test, u32 done) {
            auto* ctx = (Context*)c;
            if (test == 5 && !done)
                ctx->canceller = std::thread([ctx] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    ctx->cancel->Set();
                });
        },
        &context));
    context.canceller.join();
    EXPECT_LT(ExeTimeGetMs() - start, 15000u);
    std::string text = ReadFile(m_report);
    for (size_t at; (at = text.find('\r')) != std::string::npos;)
        text.erase(at, 1);
    EXPECT_NE(text.find("*--> eglinfo <--*\npartial\nCompleted in "), std::string::npos) << text;
    EXPECT_EQ(CountOf(text, "Completed in "), 6u);
    EXPECT_NE(text.find("= Result\n" + std::string(78, '=') + "\nTest canceled\n<EOF>\n"), std::string::npos);
}

// A connect that stands just as a cancel closes the others (its outcome comes after the connects
// open then were taken) is closed as well, instead of being read until its server ends it while
// the run waits for it: here the server keeps it open until the test ends.
namespace {
struct LateConnect {
    std::mutex              lock;
    std::condition_variable wake;
    DiagCancel*             cancel = nullptr;
    bool                    pendingFailed = false;
};
LateConnect* s_late;
}  // namespace

TEST_F(DiagRunTest, ConnectThatStandsAsTheCancelComesIsClosedToo) {
    HoldingListener open("127.0.0.12", 6112);
    FullListener    full("127.0.0.13", 6112);
    ASSERT_TRUE(open.Ok()) << "port 6112 of 127.0.0.12 is taken";
    ASSERT_TRUE(full.Ok()) << "port 6112 of 127.0.0.13 is taken";
    const ExeAddrTestHost hosts[] = {{"diag.test", 0x7F00000C}, {"diag.test", 0x7F00000D}};
    ExeAddrTestSetHosts(hosts, 2);
    Settings("address.test");
    DiagCancel  cancel;
    LateConnect late;
    late.cancel = &cancel;
    s_late      = &late;
    // The connect to 127.0.0.12 stands: the player cancels, and it is recorded only once the
    // cancel has failed the connect still pending to 127.0.0.13.
    DiagSetConnectHookForTest([](u32 code, const NetAddress& remote) {
        const u32 address = ntohl(remote.address);
        if (ntohs(remote.port) != 6112)
            return;
        std::unique_lock<std::mutex> hold(s_late->lock);
        if (code == IO_SOCKET_NOTIFY_CONNECTED && address == 0x7F00000C) {
            s_late->cancel->Set();
            s_late->wake.wait_for(hold, std::chrono::seconds(30), [] { return s_late->pendingFailed; });
        } else if (code == IO_SOCKET_NOTIFY_CONNECT_FAILED && address == 0x7F00000D) {
            s_late->pendingFailed = true;
            s_late->wake.notify_all();
        }
    });
    std::future<bool> run = std::async(std::launch::async, [this, &cancel] {
        return DiagRunTests(m_report.u16string().c_str(), cancel, nullptr, nullptr);
    });
    const bool ended = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    open.Release();  // so that a run still waiting for the connection ends
    EXPECT_TRUE(ended) << "the run waited for the connection that stood as the cancel came";
    EXPECT_TRUE(run.get());
    DiagSetConnectHookForTest(nullptr);
    s_late = nullptr;
    EXPECT_TRUE(late.pendingFailed);
    const std::string text = ReadFile(m_report);
    EXPECT_NE(text.find("127.0.0.12:6112 - connect succeeded"), std::string::npos) << text;
    EXPECT_NE(text.find("127.0.0.13:6112 - connect failed"), std::string::npos) << text;
    EXPECT_NE(text.find("Test canceled\r\n<EOF>\r\n"), std::string::npos);
}

// The dialog as a player uses it on a private X server: the run finishes, the button becomes
// "&View results", Enter ends the dialog and the report goes to the desktop's opener.
TEST_F(DiagRunTest, DialogOffersTheResultsAndOpensTheReport) {
    XServer server;
    ASSERT_TRUE(server.Start());
    m_tools.Add("xdg-open", "echo \"$1\" > '" + (m_tools.Dir() / "opened").string() + "'\n");
    Settings("address.test");
    ExeAddrTestHost none[] = {{"nothing.test", 0x7F000001}};
    ExeAddrTestSetHosts(none, 1);
    // Enter once the report is written (the run is over), as the player presses the button.
    std::thread player([this] {
        vytest::RunCommand("xdotool search --sync --onlyvisible --name '^Vyrelm$' >/dev/null");
        for (int i = 0; i < 1000 && !fs::exists(m_report); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        vytest::RunCommand("xdotool key Return");
    });
    ModalDeadline deadline(60);
    EXPECT_EQ(DiagRun(m_report.u16string().c_str()), 1);
    player.join();
    EXPECT_FALSE(deadline.Fired());
    // The opener's shell makes its file before it writes the line into it.
    const std::string opened = fs::absolute(m_report).string() + "\n";
    for (int i = 0; i < 1000 && ReadFile(m_tools.Dir() / "opened") != opened; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(m_tools.Dir() / "opened"), opened);
    EXPECT_NE(ReadFile(m_report).find("Test complete\r\n<EOF>\r\n"), std::string::npos);
}

// Cancel while a test runs: the button turns to "Canceling", the worker stops the running tool,
// writes the report and closes the dialog; nothing is opened.
TEST_F(DiagRunTest, DialogCancelStopsTheRunAndClosesTheDialog) {
    XServer server;
    ASSERT_TRUE(server.Start());
    m_tools.Add("xdg-open", "touch '" + (m_tools.Dir() / "opened").string() + "'\n");
    const fs::path started = m_tools.Dir() / "ip-started";
    m_tools.Add("ip", "echo started\ntouch '" + started.string() + "'\nsleep 30\n");
    Settings("address.test");
    // Cancel once the first test's tool has written its line (a loaded machine may take seconds
    // to get there), as the player presses the button while it runs.
    std::thread player([started] {
        vytest::RunCommand("xdotool search --sync --onlyvisible --name '^Vyrelm$' >/dev/null");
        for (int i = 0; i < 3000 && !fs::exists(started); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        vytest::RunCommand("xdotool key Return");
    });
    ModalDeadline deadline(60);
    const u32 start = ExeTimeGetMs();
    EXPECT_EQ(DiagRun(m_report.u16string().c_str()), 0);
    player.join();
    EXPECT_FALSE(deadline.Fired());
    EXPECT_LT(ExeTimeGetMs() - start, 20000u);
    const std::string report = ReadFile(m_report);
    EXPECT_NE(report.find("started\r\nCompleted in "), std::string::npos);
    EXPECT_EQ(CountOf(report, "Completed in "), 1u);
    EXPECT_NE(report.find("Test canceled\r\n<EOF>\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_tools.Dir() / "opened"));
}
