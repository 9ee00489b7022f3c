// The diagnostic tool's worker: the six tests, their waits and the report.
#include "Net/DiagLib/DiagTests.h"
#include "Net/DiagLib/Diag.h"
#include "Net/DiagLib/DiagExec.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Os/IoSocket.h"
#include "Base/Os/OsFileWrite.h"
#include "Base/Os/Path.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

// ---- Cancel ------------------------------------------------------------------------------------
void DiagCancel::Set() {
    {
        // The flag changes under the lock that Wait holds while testing it, so a Set between a
        // waiter's test and its sleep is not missed.
        std::lock_guard<std::mutex> hold(m_lock);
        m_set = true;
    }
    m_wake.notify_all();
}

bool DiagCancel::IsSet() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_set;
}

bool DiagCancel::Wait(u32 ms) const {
    std::unique_lock<std::mutex> hold(m_lock);
    // Returns true at once when the flag is already set, and false only after ms have passed
    // without it. The predicate absorbs spurious wakeups.
    return m_wake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_set; });
}

// ---- Report ------------------------------------------------------------------------------------
void DiagReport::Add(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        // One extra byte takes the terminator that vsnprintf writes: "abc" has length 3, needs 4
        // bytes, and pop_back brings the string back to 3.
        std::string piece((size_t)length + 1, '\0');
        std::vsnprintf(piece.data(), piece.size(), format, again);
        piece.pop_back();
        // Locked only once the piece is complete, so threads adding at the same time cannot mix
        // text inside one piece.
        std::lock_guard<std::mutex> hold(m_lock);
        m_text += piece;
    }
    va_end(again);
}

// For command output, which may hold percent signs or zero bytes that Add would treat as format or
// end of text.
void DiagReport::AddBytes(const char* bytes, size_t count) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_text.append(bytes, count);
}

std::string DiagReport::Text() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_text;
}

// Old carriage returns are dropped before new ones are added, so "a\nb" and "a\r\nb" both come out
// as "a\r\nb".
std::string DiagReport::WindowsText() const {
    const std::string text = Text();
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\0' || c == '\r')
            continue;
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// ---- The web page's reply ----------------------------------------------------------------------
void DiagHttpBody::Add(const u8* bytes, size_t count) {
    // Capping the size first keeps the subtraction from wrapping. Once the reply is full, room is
    // 0 and further bytes are dropped.
    const size_t room = DIAG_HTTP_MAX_BYTES - std::min<size_t>(m_reply.size(), DIAG_HTTP_MAX_BYTES);
    m_reply.append((const char*)bytes, std::min(count, room));
}

// Only the exact lower-case tags match. A reply cut off before the closing tag, by the size cap
// for instance, counts as invalid.
std::string DiagHttpBody::ReportText() const {
    static constexpr char OPEN[] = "<body>", CLOSE[] = "</body>";
    const size_t open = m_reply.find(OPEN);
    if (open == std::string::npos)
        return "Invalid http response\n";
    // sizeof counts the terminator, hence the -1: a tag found at 100 puts the text at 106.
    const size_t start = open + sizeof(OPEN) - 1;
    const size_t close = m_reply.find(CLOSE, start);
    if (close == std::string::npos)
        return "Invalid http response\n";
    return m_reply.substr(start, close - start) + "\n\n";
}

// ---- Table -------------------------------------------------------------------------------------
namespace {

std::string ServerName(const char16_t* prefix) {
    char16_t name[EXE_ADDR_NAME_CHARS];
    DnsNameBuild(0, prefix, 1, (s32)ProductGetProgramId(), EXE_ADDR_NAME_CHARS, name,
                 DiagGetSettings().fqdn ? DNS_NAME_FQDN : 0);
    char utf8[EXE_ADDR_HOST_BYTES * 3];
    StrUtf8Encode(utf8, name, sizeof(utf8));
    return utf8;
}

}  // namespace

// Built anew on each call from the current settings. Each row's number must equal its index, which
// the dialog asserts, and the row count must match the DIAG_TESTS lines it lays out. RunTest loops
// over the hosts, so a test without a host carries one empty string to run once.
std::vector<DiagTestRow> DiagTestTable() {
    const DiagSettings& s = DiagGetSettings();
    return {
        {0, "Gathering adapter settings", DIAG_KIND_COMMAND, "ip -details address show", {""}},
        {1, "Detecting network connections", DIAG_KIND_COMMAND, "ss -tn", {""}},
        {2, "Discovering external address", DIAG_KIND_WEB_PAGE, nullptr, {s.addressHost}},
        {3, "Checking server connectivity", DIAG_KIND_CONNECTS, nullptr,
         {s.diagHost, ServerName(u"File"), ServerName(u"Auth"), s.gatewayHost}},
        {4, "Tracing network paths", DIAG_KIND_ROUTE, "tracepath -n", {s.routeHost}},
        {5, "Running graphics diagnostic", DIAG_KIND_GRAPHICS, "eglinfo", {""}},
    };
}

// ---- Waits on lookups and connections ----------------------------------------------------------
namespace {

// What the callbacks of the current test report to; one run at a time.
struct Pending {
    // Guards the fields below except report, which is set once before the tests and has its own
    // lock.
    std::mutex              lock;
    std::condition_variable wake;
    u32                     outstanding = 0;  // callbacks still to come
    DiagReport*             report      = nullptr;
    std::vector<NetAddress> addresses;        // of the last lookup
    std::vector<NtSocket*>  open;             // connected sockets
    std::vector<NtSocket*>  ended;            // disconnected ones, deleted once the test is over
    DiagHttpBody            body;
    std::string             pageText;         // the web page test's line
};
// The callbacks find the running test through this pointer. It refers to a local of DiagRunTests,
// so no callback may still be due when that returns.
Pending* s_pending;

// The check for zero keeps an extra callback from wrapping the count. The waiter is woken only
// when the last one arrives.
void CountDown(Pending& p) {
    // under p.lock
    if (p.outstanding && !--p.outstanding)
        p.wake.notify_all();
}

// Waits for every callback, up to DIAG_WAIT_MS or a cancel; otherwise cancels what is pending and
// waits in steps until the callbacks have finished. Each step cancels again: a connect that stood
// just as the first cancel came is recorded open only after that cancel took the open ones.
template <typename CancelProc>
void AwaitCallbacks(Pending& p, const DiagCancel& cancel, CancelProc cancelPending) {
    const u32 start = ExeTimeGetMs();
    std::unique_lock<std::mutex> hold(p.lock);
    while (p.outstanding && !cancel.IsSet() && ExeTimeGetMs() - start < DIAG_WAIT_MS)
        p.wake.wait_for(hold, std::chrono::milliseconds(20));
    while (p.outstanding) {
        // CancelConnects takes the same lock, and so do the callbacks it sets off. Holding it here
        // would deadlock.
        hold.unlock();
        cancelPending();
        hold.lock();
        // This loop has no time limit: returning with callbacks outstanding would let them write
        // into a later test or a Pending that is gone.
        p.wake.wait_for(hold, std::chrono::milliseconds(DIAG_SETTLE_STEP_MS), [&p] { return !p.outstanding; });
    }
}

void LookupDone(u32, const char16_t*, u32 count, const NetAddress* addresses) {
    Pending& p = *s_pending;
    std::lock_guard<std::mutex> hold(p.lock);
    // Stored before the count falls, under one lock, so Lookup wakes to the full list. A count of
    // 0 leaves it empty, which the tests report as a failed lookup.
    p.addresses.assign(addresses, addresses + count);
    CountDown(p);
}

std::vector<NetAddress> Lookup(Pending& p, const std::string& host, u16 port, const DiagCancel& cancel) {
    char16_t name[EXE_ADDR_NAME_CHARS];
    StrUtf8Decode(name, host.c_str(), EXE_ADDR_NAME_CHARS);
    {
        std::lock_guard<std::mutex> hold(p.lock);
        p.addresses.clear();
        // Set before the lookup starts, because the callback may come before ExeAddrLookup
        // returns. Setting it afterwards would wait for a callback already spent.
        p.outstanding = 1;
    }
    u32 cancelId = 0;
    ExeAddrLookup(&cancelId, LookupDone, name, port, 0);
    AwaitCallbacks(p, cancel, [&] { ExeAddrLookupCancel(LookupDone, cancelId); });
    std::lock_guard<std::mutex> hold(p.lock);
    return p.addresses;
}

// Closes the connected sockets (their disconnects count down) and fails the pending connects.
void CancelConnects(Pending& p, IoSocketNotifyProc notify) {
    std::vector<NtSocket*> open;
    {
        std::lock_guard<std::mutex> hold(p.lock);
        // A copy, because closing leads to disconnects that take this lock and remove sockets from
        // p.open, possibly while the loop below runs.
        open = p.open;
    }
    IoSocketConnectCancel(notify, 0);
    for (NtSocket* sock : open)
        IoSocketClose(sock);  // freed only after the test: see DeleteEnded
}

void DeleteEnded(Pending& p) {
    std::vector<NtSocket*> ended;
    {
        std::lock_guard<std::mutex> hold(p.lock);
        // Runs once the count is 0, so no callback still uses these sockets. Swapping lets them be
        // deleted outside the lock and leaves the list empty for the next host.
        ended.swap(p.ended);
        p.open.clear();
    }
    for (NtSocket* sock : ended)
        IoSocketDelete(sock);
}

// Moving the socket out of open keeps a later cancel step from closing it again. Failed connects
// enter neither list.
void Ended(Pending& p, NtSocket* sock) {
    // under p.lock
    p.open.erase(std::remove(p.open.begin(), p.open.end(), sock), p.open.end());
    p.ended.push_back(sock);
}

std::string AddressText(const NetAddress& address) {
    char16_t wide[ADDR_STRING_CHARS];
    AddrToString(&address, wide, ADDR_STRING_CHARS, ADDR_FORMAT_HOST_PORT);
    char text[ADDR_STRING_CHARS];
    StrUtf8Encode(text, wide, sizeof(text));
    return text;
}

// Atomic because the hook may be set on one thread and read in callbacks on another. The release
// and acquire pair also shows the callback whatever was prepared before the hook was set.
std::atomic<DiagConnectHookProc> s_connectHook;

// Each attempt counts down exactly once: at its failure, or after a success at its disconnect.
// Connects therefore waits for opened sockets to close too, until the time runs out and
// CancelConnects closes them.
u32 ConnectNotify(NtSocket* sock, u32 code, const void* record, u32) {
    Pending& p = *s_pending;
    switch (code) {
    case IO_SOCKET_NOTIFY_CONNECT_FAILED:
    case IO_SOCKET_NOTIFY_CONNECTED: {
        const auto* connect = (const IoSocketConnectRecord*)record;
        // Called before p.lock is taken, so a hook that blocks does not keep other callbacks from
        // that lock.
        if (const DiagConnectHookProc hook = s_connectHook.load(std::memory_order_acquire))
            hook(code, connect->remote);
        // The width lines up the results: an address text of 11 characters gets 9 blanks in front.
        p.report->Add("%20s - connect %s\n", AddressText(connect->remote).c_str(),
                      code == IO_SOCKET_NOTIFY_CONNECTED ? "succeeded" : "failed");
        std::lock_guard<std::mutex> hold(p.lock);
        if (code == IO_SOCKET_NOTIFY_CONNECTED) {
            p.open.push_back(sock);
            return 1;  // read, to see the far side close
        }
        // Tested before CountDown, so 1 means this is the last attempt and the blank line ends the
        // host's group. With three attempts the count on entry is 3, 2, 1, and only the third adds
        // it.
        if (p.outstanding == 1)
            p.report->Add("\n");
        CountDown(p);
        return 0;
    }
    case IO_SOCKET_NOTIFY_READ: {
        auto* read     = (IoSocketReadRecord*)record;
        // The content is of no interest here. Taking all of it just keeps the connection reading
        // until it ends.
        read->consumed = read->bytes;
        return 1;
    }
    case IO_SOCKET_NOTIFY_DISCONNECTED: {
        std::lock_guard<std::mutex> hold(p.lock);
        Ended(p, sock);
        if (p.outstanding == 1)
            p.report->Add("\n");
        CountDown(p);
        return 0;
    }
    default: return 0;
    }
}

// Serves a single connection, so the count starts at 1 and falls at the failure or the disconnect,
// whichever ends it. Each sets pageText first, for WebPage to add to the report.
u32 PageNotify(NtSocket* sock, u32 code, const void* record, u32) {
    Pending& p = *s_pending;
    switch (code) {
    case IO_SOCKET_NOTIFY_CONNECT_FAILED: {
        std::lock_guard<std::mutex> hold(p.lock);
        p.pageText = "Connect failed\n";
        CountDown(p);
        return 0;
    }
    case IO_SOCKET_NOTIFY_CONNECTED: {
        std::lock_guard<std::mutex> hold(p.lock);
        p.open.push_back(sock);
        return 1;
    }
    case IO_SOCKET_NOTIFY_READ: {
        auto* read = (IoSocketReadRecord*)record;
        std::lock_guard<std::mutex> hold(p.lock);
        // A tag may be split between two reads, so the pieces are only gathered here and searched
        // at the end.
        p.body.Add(read->buffer, read->bytes);
        read->consumed = read->bytes;
        return 1;
    }
    case IO_SOCKET_NOTIFY_DISCONNECTED: {
        std::lock_guard<std::mutex> hold(p.lock);
        Ended(p, sock);
        // The reply is judged at the disconnect, whether the far side closed or AwaitCallbacks did
        // after its wait. Length headers are never looked at.
        p.pageText = p.body.ReportText();
        CountDown(p);
        return 0;
    }
    default: return 0;
    }
}

// ---- The tests -----------------------------------------------------------------------------------
void WebPage(Pending& p, DiagReport& report, const std::string& host, const DiagCancel& cancel) {
    const std::vector<NetAddress> addresses = Lookup(p, host, DIAG_WEB_PORT, cancel);
    if (addresses.empty()) {
        report.Add("%s - address lookup failed\n", host.c_str());
        return;
    }
    char16_t name[EXE_ADDR_NAME_CHARS];
    StrUtf8Decode(name, host.c_str(), EXE_ADDR_NAME_CHARS);
    char hostOnly[EXE_ADDR_HOST_BYTES];
    u16  port = 0;
    // Separates a "host:port" setting, so that the Host line carries the name alone.
    ExeAddrSplitName(name, DIAG_WEB_PORT, hostOnly, sizeof(hostOnly), &port);
    // The fixed text of the request is 36 bytes, so with the longest name and the terminator it
    // fits within the extra 64. snprintf's result is then the true number of bytes to send.
    char request[EXE_ADDR_HOST_BYTES + 64];
    const int bytes = std::snprintf(request, sizeof(request), "GET /index.html HTTP/1.1\r\nHost: %s\r\n\r\n", hostOnly);
    {
        std::lock_guard<std::mutex> hold(p.lock);
        p.body        = DiagHttpBody();
        p.pageText    = "Connect failed\n";
        p.outstanding = 1;
    }
    u32 cancelId = 0;
    // Only the first address is tried, and the request is handed over together with the connect.
    IoSocketConnect(&cancelId, &addresses[0], PageNotify, 0, request, (u32)bytes, DIAG_WAIT_MS, 0, 0, 0, 0);
    AwaitCallbacks(p, cancel, [&] { CancelConnects(p, PageNotify); });
    DeleteEnded(p);
    std::lock_guard<std::mutex> hold(p.lock);
    report.Add("%s", p.pageText.c_str());
}

void Connects(Pending& p, DiagReport& report, const std::string& host, const DiagCancel& cancel) {
    const std::vector<NetAddress> addresses = Lookup(p, host, DIAG_CONNECT_PORTS[0], cancel);
    if (addresses.empty()) {
        report.Add("%s - address lookup failed\n", host.c_str());
        return;
    }
    report.Add("%s\n", host.c_str());
    {
        std::lock_guard<std::mutex> hold(p.lock);
        // The full number is set before the first connect. Counting up along the way could reach 0
        // early and end the wait. Three ports and two addresses, for example, would give 6.
        p.outstanding = (u32)(std::size(DIAG_CONNECT_PORTS) * addresses.size());
    }
    for (u16 port : DIAG_CONNECT_PORTS)
        for (NetAddress address : addresses) {
            // Works on the loop's own copy and replaces the port that came with the lookup.
            ExeAddrSetPort(&address, port);
            u32 cancelId = 0;
            // All attempts run side by side, so the host takes about one DIAG_WAIT_MS at worst.
            // The ids are not kept because CancelConnects cancels by callback.
            IoSocketConnect(&cancelId, &address, ConnectNotify, 0, nullptr, 0, DIAG_WAIT_MS, 0, 0, 0, 0);
        }
    AwaitCallbacks(p, cancel, [&] { CancelConnects(p, ConnectNotify); });
    DeleteEnded(p);
}

// One address's trace, filled by its thread and owned by Route, which must join the thread before
// letting it go.
struct RouteTrace {
    std::string      command;
    DiagReport       output;
    const DiagCancel* cancel;
};

u32 RunRouteTrace(ExeThread* thread) {
    RouteTrace* trace = (RouteTrace*)thread->data;
    DiagExec(trace->output, trace->command.c_str(), trace->cancel, nullptr);
    return 0;
}

void Route(Pending& p, DiagReport& report, const DiagTestRow& row, const std::string& host, const DiagCancel& cancel) {
    const std::vector<NetAddress> addresses = Lookup(p, host, DIAG_WEB_PORT, cancel);
    if (addresses.empty()) {
        report.Add("%s - address lookup failed\n", host.c_str());
        return;
    }
    // Every address at once, each into its own buffer; added in address order.
    std::vector<std::unique_ptr<RouteTrace>> traces;
    std::vector<ExeThreadHandle>             threads;
    for (const NetAddress& address : addresses) {
        char16_t wide[ADDR_STRING_CHARS];
        // Written without the port, so the port given to Lookup has no effect on the trace.
        AddrToString(&address, wide, ADDR_STRING_CHARS, ADDR_FORMAT_HOST);
        char text[ADDR_STRING_CHARS];
        StrUtf8Encode(text, wide, sizeof(text));
        // Allocated singly because the threads keep plain pointers, which must stay valid while
        // the vector grows.
        traces.push_back(std::make_unique<RouteTrace>());
        traces.back()->command = std::string(row.command) + " " + text;
        traces.back()->cancel  = &cancel;
        // Started last, since the thread reads the command and cancel pointer straight away.
        threads.push_back(ExeThreadCreate(RunRouteTrace, traces.back().get(), u"Exec"));
    }
    // All threads are joined before any output is read or freed. A cancel shortens this, as
    // DiagExec then kills the commands.
    for (ExeThreadHandle thread : threads)
        ExeThreadJoin(thread);
    for (const auto& trace : traces) {
        const std::string text = trace->output.Text();
        report.AddBytes(text.data(), text.size());
    }
}

// Standard output goes through a temporary file, while standard error goes directly into the
// report and so stands before the file's text.
void Graphics(DiagReport& report, const DiagTestRow& row, const DiagCancel& cancel) {
    char16_t tempDir[MAX_PATH];
    PathGetTempDir(tempDir, MAX_PATH);
    char folder[PATH_SYS_BYTES];
    if (!PathToSys(folder, tempDir, sizeof(folder))) {
        report.Add("Error %u: unable to read file %s\n", (u32)errno, "VYT");
        return;
    }
    std::string pattern = std::string(folder);
    if (pattern.empty() || pattern.back() != '/')
        pattern += '/';
    pattern += "VYTXXXXXX";
    // mkstemp creates the file and replaces the six X characters in place, so pattern holds the
    // real name from here on.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        report.Add("Error %u: unable to read file %s\n", (u32)errno, pattern.c_str());
        return;
    }
    close(fd);
    DiagExec(report, row.command, &cancel, pattern.c_str());
    std::ifstream file(pattern, std::ios::binary);
    if (!file) {
        report.Add("Error %u: unable to read file %s\n", (u32)errno, pattern.c_str());
    } else {
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        report.AddBytes(bytes.data(), bytes.size());
    }
    // Reached whether or not the file could be read, and after a cancel too, so the temporary file
    // does not stay behind.
    unlink(pattern.c_str());
}

void RunTest(Pending& p, DiagReport& report, const DiagTestRow& row, const DiagCancel& cancel) {
    for (const std::string& host : row.hosts) {
        // Checked before each host, so a cancel during one connectivity check skips the remaining
        // hosts.
        if (cancel.IsSet())
            return;
        switch (row.kind) {
        // An empty host leaves a blank at the end, as in "ss -tn ", which vanishes when DiagExec
        // splits the line at blanks.
        case DIAG_KIND_COMMAND: DiagExec(report, (std::string(row.command) + " " + host).c_str(), &cancel, nullptr); break;
        case DIAG_KIND_WEB_PAGE: WebPage(p, report, host, cancel); break;
        case DIAG_KIND_CONNECTS: Connects(p, report, host, cancel); break;
        case DIAG_KIND_ROUTE: Route(p, report, row, host, cancel); break;
        case DIAG_KIND_GRAPHICS: Graphics(report, row, cancel); break;
        }
    }
}

void Rule(DiagReport& report, const char* title) {
    // Built on the first call and reused for every heading.
    static const std::string rule = std::string(78, '=') + "\n";
    report.Add("\n%s= %s\n%s", rule.c_str(), title, rule.c_str());
}

}  // namespace

// Null removes the hook, since ConnectNotify tests it before calling.
void DiagSetConnectHookForTest(DiagConnectHookProc hook) {
    s_connectHook.store(hook, std::memory_order_release);
}

// Runs on the calling thread and blocks until the report has been saved or refused. The result
// tells only whether the run was cancelled; a failed save shows in written, which may be null, and
// in the log.
bool DiagRunTests(const char16_t* reportPath, DiagCancel& cancel, DiagStatusProc status, void* context,
                  bool* written) {
    ASSERT(reportPath);
    ASSERT_MSG(!s_pending, "one diagnostic run at a time");
    ExeIoInit();
    Pending pending;
    DiagReport report;
    pending.report = &report;
    s_pending      = &pending;

    OsSysInfo info;
    OsGetSysInfo(&info);
    // Zeroed so that a failing uname prints an empty version.
    utsname names = {};
    uname(&names);
    report.Add("Quillfen diagnostic utility [%u]\n\n", DiagGetSettings().build);
    report.Add("Linux version: %u.%u\nBuild %u\n%s\n\n", info.osMajor, info.osMinor, info.osBuild, names.version);

    for (const DiagTestRow& row : DiagTestTable()) {
        // Leaves only the loop: a cancelled run still gets its Result section and is saved.
        if (cancel.IsSet())
            break;
        if (status)
            status(context, row.test, 0);
        Rule(report, row.label);
        const u32 start = ExeTimeGetMs();
        RunTest(pending, report, row, cancel);
        // Added for a cancelled test as well, as is its done status. 1234 ms prints as 1.23.
        report.Add("Completed in %3.2f seconds\n\n", (ExeTimeGetMs() - start) / 1000.0);
        if (status)
            status(context, row.test, 1);
    }
    // Read once, so the report's last line and the return value agree even if a cancel comes while
    // the file is being saved.
    const bool cancelled = cancel.IsSet();
    Rule(report, "Result");
    report.Add("Test %s\n<EOF>\n", cancelled ? "canceled" : "complete");
    // Allowed here because each test has waited for its callbacks. It also lets the next run pass
    // the assertion above.
    s_pending = nullptr;

    const std::string text = report.WindowsText();
    const bool saved = OsFileWriteReplace(reportPath, text.data(), (u32)text.size());
    if (!saved)
        LogMsgW(LOG_ERROR, u"Network diagnostic: the report %s could not be written", reportPath);
    if (written)
        *written = saved;
    return cancelled;
}
