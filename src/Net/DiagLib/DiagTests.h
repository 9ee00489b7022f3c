// The diagnostic tool's worker: the test table, the report, the waits on lookups and
// connections, and the web page's body. DiagRun drives it from its dialog; tests drive it alone.
//
//   DIAG_TEST_*, DiagTestRow, DiagTestTable   the six tests with their hosts
//   DiagCancel                                the cancel flag with its event
//   DiagReport                                the text report, appended from several threads
//   DiagHttpBody                              the web page's reply, collected in pieces
//   DiagRunTests                              runs the tests and writes the report
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/Types.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

constexpr u32 DIAG_TESTS            = 6;
constexpr u32 DIAG_WAIT_MS          = 10000;  // a lookup or a set of connections
constexpr u32 DIAG_SETTLE_STEP_MS   = 1000;   // then, until their callbacks have finished
constexpr u16 DIAG_CONNECT_PORTS[2] = {6112, 80};
constexpr u16 DIAG_WEB_PORT         = 80;
constexpr u32 DIAG_REPORT_START     = 65536;  // the report's first capacity
constexpr u32 DIAG_HTTP_MAX_BYTES   = 1 << 20; // more of a reply is not kept

enum DiagKind : char {
    DIAG_KIND_COMMAND  = 0,
    DIAG_KIND_WEB_PAGE = 'A',
    DIAG_KIND_CONNECTS = 'T',
    DIAG_KIND_ROUTE    = 'R',
    DIAG_KIND_GRAPHICS = 'P',
};

struct DiagTestRow {
    u32                      test;
    const char*              label;
    DiagKind                 kind;
    const char*              command;  // the command of a command row, the route and graphics tools
    std::vector<std::string> hosts;    // a command row has one empty name
};
// The rows in order, with the hosts of the current settings.
std::vector<DiagTestRow> DiagTestTable();

// Manual-reset: once set it stays set. Any thread.
class DiagCancel {
public:
    void Set();
    bool IsSet() const;
    bool Wait(u32 ms) const;  // true when set within ms

private:
    mutable std::mutex              m_lock;
    mutable std::condition_variable m_wake;
    bool                            m_set = false;
};

// Narrow text, appended under its lock.
class DiagReport {
public:
    DiagReport() { m_text.reserve(DIAG_REPORT_START); }
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AddBytes(const char* bytes, size_t count);
    std::string Text() const;
    // Windows line ends: every NUL and carriage return dropped, a carriage return before each newline.
    std::string WindowsText() const;

private:
    mutable std::mutex m_lock;
    std::string        m_text;
};

// The body of a reply: the bytes between "<body>" and "</body>", whatever pieces they arrive in.
class DiagHttpBody {
public:
    void Add(const u8* bytes, size_t count);  // beyond DIAG_HTTP_MAX_BYTES nothing more is kept
    // "%.*s\n\n" with the body, or "Invalid http response\n" when a tag is missing.
    std::string ReportText() const;

private:
    std::string m_reply;
};

// status(context, test, done): "Testing..." (done 0) before a test, "Complete" (1) after it.
using DiagStatusProc = void (*)(void* context, u32 test, u32 done);

// Tests: called with each connect outcome of the connectivity test (IO_SOCKET_NOTIFY_CONNECTED or
// IO_SOCKET_NOTIFY_CONNECT_FAILED) on the I/O thread that reports it, before it is recorded.
using DiagConnectHookProc = void (*)(u32 code, const NetAddress& remote);
void DiagSetConnectHookForTest(DiagConnectHookProc hook);  // null: none

// Runs the tests in order until cancelled and writes the report at reportPath (nothing is written
// when it cannot be, and *written, when given, says which); true when it was cancelled. One run at
// a time.
bool DiagRunTests(const char16_t* reportPath, DiagCancel& cancel, DiagStatusProc status, void* context,
                  bool* written = nullptr);
