// The portal's HTTP transport over libcurl's multi interface, driven by one named thread.
#include "Net/Cli/GcWeb.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// A request is built on the caller's thread by GcWebRequest, then handed over through s_queued;
// from there the web thread starts, finishes and frees it. It stays at one heap address
// throughout, because libcurl keeps raw pointers to it and to its error buffer, body and lists.
struct WebRequest {
    CURL*              easy = nullptr;  // made on the web thread
    bool               secure = false;
    u32                method = 0;
    // Empty for plain requests and when no bundle is set; Start then leaves libcurl's default in
    // place.
    std::string        ca;
    curl_slist*        headers = nullptr;
    curl_slist*        resolve = nullptr;
    std::string        url;
    std::string        host;
    std::vector<char>  body;      // what goes out (POST)
    std::vector<u8>    received;  // the reply body
    // Set by Receive so that Done can log the real cause instead of libcurl's general write error.
    bool               tooLong = false;
    char               error[CURL_ERROR_SIZE] = {};
    GcWebProc          procedure = nullptr;
    void*              context = nullptr;
};

CCritSect                 s_webLock;
std::vector<WebRequest*>  s_queued;  // under s_webLock, not yet handed to the multi handle
std::vector<WebRequest*>  s_active;  // the web thread's (the shutdown's once it is joined)
// Made and destroyed by the web thread. Other threads use it only to wake the poll, and only under
// s_webLock, which keeps it from being destroyed during that call.
CURLM*                    s_multi;
ExeThreadHandle           s_thread;
std::atomic<bool>         s_stop;
std::atomic<bool>         s_ready;  // the multi handle exists
std::string               s_pinnedName, s_pinnedAddress;  // under s_webLock
// Written before the thread starts and read there without a lock, so it must not change while the
// thread runs.
std::string               s_userAgent;

// Request bodies carry passwords and tickets, replies session keys and tokens: no copy of them goes
// back to the allocator before it is wiped.
void WipeVector(std::vector<u8>& bytes) {
    // Wiping size() bytes is enough for a reply because received only grows, so nothing was ever
    // stored past its end.
    OsSecureZero(bytes.data(), bytes.size());
}

// Clears the strings but leaves the nodes linked, so the list must still go to curl_slist_free_all
// afterwards.
void WipeList(curl_slist* list) {
    for (; list; list = list->next)
        OsSecureZero(list->data, strlen(list->data));
}

// libcurl calls this for each piece of the body. Any return other than the byte count given aborts
// the transfer.
size_t Receive(char* data, size_t size, size_t count, void* user) {
    WebRequest* request = static_cast<WebRequest*>(user);
    const size_t bytes = size * count;
    std::vector<u8>& received = request->received;
    // A body of exactly 1048576 bytes passes. With 1048000 stored, a piece of 600 would make
    // 1048600 and is refused whole.
    if (received.size() + bytes > GC_WEB_BODY_MAX) {
        request->tooLong = true;
        return 0;  // ends the transfer with a write error
    }
    if (received.size() + bytes > received.capacity()) {  // grows into a new buffer, the old one wiped
        std::vector<u8> larger;
        // Doubling keeps the number of copies low: with 900 of 1000 bytes used, a piece of 300
        // needs 1200 and gets 2000. The insert below then never reallocates, which would free an
        // unwiped buffer.
        larger.reserve(std::max(received.size() + bytes, 2 * received.capacity()));
        larger.assign(received.begin(), received.end());
        WipeVector(received);
        received.swap(larger);
    }
    received.insert(received.end(), (const u8*)data, (const u8*)data + bytes);
    return bytes;
}

// Runs for each secure request, so a changed setting applies from the next one on.
std::string CaBundle() {
    char16_t program[64];
    StrCopy(program, u"Quillfen\\", 64);
    StrCat(program, ProductGetName(), 64);
    char16_t path[512] = {};
    OsRegGetProgramString(program, u"PortalCaBundle", path, 512);
    // The system reads the path as UTF-8: a character outside the basic plane goes as its
    // four-byte sequence.
    char narrow[1536];
    // 1536 is three bytes for each of the 512 units: a single unit needs at most three, and a
    // surrogate pair takes four for its two.
    StrUtf8EncodeWhole(narrow, path, sizeof(narrow));
    // The configuration store keeps paths with the program's own separator.
    for (char* p = narrow; *p; ++p)
        if (*p == '\\')
            *p = '/';
    return narrow;
}

// The easy handle goes first, since it still points at the lists and the body. It must already be
// out of the multi handle; it is null for a request that never started.
void Free(WebRequest* request) {
    if (request->easy)
        curl_easy_cleanup(request->easy);
    WipeList(request->headers);
    curl_slist_free_all(request->headers);
    curl_slist_free_all(request->resolve);
    OsSecureZero(request->body.data(), request->body.size());
    WipeVector(request->received);
    delete request;
}

// Calls the procedure exactly once and then frees the request, so neither the request nor the
// reply body may be touched afterwards. Any HTTP status counts as done, an error such as 404
// included.
void WebFinish(WebRequest* request, u32 kind) {
    if (kind == GC_WEB_DONE) {
        long status = 0;
        curl_easy_getinfo(request->easy, CURLINFO_RESPONSE_CODE, &status);
        const GcWebReply reply = {(u32)status, (u32)request->received.size(), request->received.data()};
        request->procedure(GC_WEB_DONE, &reply, request->context);
    } else {
        request->procedure(kind, nullptr, request->context);
    }
    Free(request);
}

// The end of a transfer: a reply, a refused certificate or a transport failure.
void Done(WebRequest* request, CURLcode code) {
    // Detaching comes first because WebFinish destroys the handle, and the request must leave
    // s_active before it is deleted.
    curl_multi_remove_handle(s_multi, request->easy);
    std::erase(s_active, request);
    if (code == CURLE_OK) {
        WebFinish(request, GC_WEB_DONE);
        return;
    }
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE) {
        // libcurl reports a wrong host name and an untrusted chain with the same code, so only the
        // text tells them apart. The match affects the log line alone.
        if (strstr(request->error, "subject name") || strstr(request->error, "common name"))
            LogMsg(LOG_ERROR, "Web request invalid certificate (invalid common name: '%s')", request->host.c_str());
        else
            LogMsg(LOG_ERROR, "Web request invalid certificate");
        LogMsg(LOG_DEBUG, "Web request to %s: %s", request->host.c_str(), request->error[0] ? request->error : curl_easy_strerror(code));
        WebFinish(request, GC_WEB_CERTIFICATE);
        return;
    }
    const char* text = request->tooLong ? "reply body too long" : request->error[0] ? request->error : curl_easy_strerror(code);
    LogMsg(LOG_ERROR, "Web request error: %s", text);
    WebFinish(request, GC_WEB_TRANSPORT);
}

// On false the request is not attached to the multi handle, and the caller must finish it.
bool Start(WebRequest* request) {
    request->easy = curl_easy_init();
    if (!request->easy)
        return false;
    CURL* easy = request->easy;
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request->secure ? "https" : "http");
    if (!request->ca.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, request->ca.c_str());
    if (request->method == GC_WEB_POST) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, (long)request->body.size());
        // libcurl does not copy these bytes, so body must stay unchanged until the transfer ends.
        // The explicit size lets it contain zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request->body.data());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_URL, request->url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, request);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, request->error);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Receive);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, request);
    // Keeps libcurl from using signals for time-outs, which is unsafe in a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, s_userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, (long)GC_WEB_CONNECT_TIMEOUT_MS);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, (long)GC_WEB_STALL_SECONDS);
    // A redirect is not followed; its 3xx status reaches the procedure as an ordinary reply.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1);
    if (request->headers)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->headers);
    if (request->resolve)
        curl_easy_setopt(easy, CURLOPT_RESOLVE, request->resolve);
    return curl_multi_add_handle(s_multi, easy) == CURLM_OK;
}

// Every libcurl call but the wake-up runs here, so that the TLS library's per-thread state is
// made and released on this thread, which ends at shutdown.
u32 Run(ExeThread*) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    s_multi = curl_multi_init();
    ASSERT_MSG(s_multi, "s_multi");
    // Published after s_multi is set, so a thread that reads true with acquire also sees the
    // handle.
    s_ready.store(true, std::memory_order_release);
    while (!s_stop.load(std::memory_order_acquire)) {
        std::vector<WebRequest*> starting;
        {
            // The lock covers only the swap. Procedures run without it and may therefore queue
            // further requests.
            std::lock_guard<CCritSect> hold(s_webLock);
            starting.swap(s_queued);
        }
        for (WebRequest* request : starting) {
            if (Start(request)) {
                s_active.push_back(request);
            } else {
                LogMsg(LOG_ERROR, "Web request error: %s", "the request could not start");
                WebFinish(request, GC_WEB_TRANSPORT);
            }
        }
        int running = 0;
        curl_multi_perform(s_multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(s_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            WebRequest* request = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
            // The result is passed by value because the message becomes invalid once Done removes
            // the handle.
            Done(request, message->data.result);
        }
        // Sleeps until there is socket activity, a libcurl timer, a wake-up or one second has
        // passed. A wake-up sent before the poll begins still ends it at once, so a request queued
        // just after the swap does not wait.
        curl_multi_poll(s_multi, nullptr, 0, 1000, nullptr);
    }
    // What is left ends cancelled: requests in flight, then those still queued.
    std::vector<WebRequest*> pending;
    for (WebRequest* request : s_active) {
        curl_multi_remove_handle(s_multi, request->easy);
        pending.push_back(request);
    }
    s_active.clear();
    {
        // Emptying the queue and clearing s_ready under one lock means no request can slip in
        // after the drain and be left without an end.
        std::lock_guard<CCritSect> hold(s_webLock);
        pending.insert(pending.end(), s_queued.begin(), s_queued.end());
        s_queued.clear();
        s_ready.store(false, std::memory_order_release);
    }
    for (WebRequest* request : pending)
        WebFinish(request, GC_WEB_CANCELLED);
    curl_multi_cleanup(s_multi);
    s_multi = nullptr;
    curl_global_cleanup();
    return 0;
}

}  // namespace

void GcWebInit() {
    ASSERT_MSG(!s_thread, "!s_thread");
    char agent[64];
    StrPrintf(agent, sizeof(agent), "%S/%u.0 (Win32)", ProductGetShortName(), ProductGetBuild());
    s_userAgent = agent;
    // Reset before the thread exists, so that the transport can be started again after a shutdown.
    s_stop.store(false, std::memory_order_release);
    s_thread = ExeThreadCreate(Run, nullptr, u"GcWeb");
    // Waits for the multi handle, so a request made right after this returns passes the s_ready
    // check.
    while (!s_ready.load(std::memory_order_acquire))
        usleep(200);
}

// Does nothing when the transport is not running. It waits for the web thread, so it must not be
// called from a request's procedure.
void GcWebShutdown() {
    if (!s_thread)
        return;
    {
        // Run needs this lock before it can destroy s_multi, so the handle outlives the wake-up
        // even if the thread sees s_stop at once.
        std::lock_guard<CCritSect> hold(s_webLock);
        s_stop.store(true, std::memory_order_release);
        curl_multi_wakeup(s_multi);
    }
    ExeThreadJoin(s_thread);
    s_thread = nullptr;
}

void GcWebRequest(const char* host, u32 secure, u32 method, u16 port, const char* path, u32 headerCount,
                  const GcWebHeader* headers, u32 bodyBytes, const void* body, GcWebProc procedure, void* context) {
    ASSERT_MSG(method <= GC_WEB_POST, "No valid case for switch variable 'method'");
    ASSERT(host && path && procedure);
    ASSERT(headers || !headerCount);
    ASSERT(body || !bodyBytes);
    ASSERT_MSG(s_thread, "s_thread");
    WebRequest* request = new WebRequest();
    request->procedure = procedure;
    request->context = context;
    request->host = host;
    // An IPv6 address ("::1") is written in brackets, so that its colons are not taken for the port's.
    const bool literal6 = strchr(host, ':') != nullptr;
    request->url = std::string(secure ? "https://" : "http://") + (literal6 ? "[" : "") + host + (literal6 ? "]" : "") +
                   ":" + std::to_string(port) + path;
    request->secure = secure != 0;
    request->method = method;
    request->ca = secure ? CaBundle() : std::string();
    for (u32 n = 0; n < headerCount; ++n) {
        if (!headers[n].value || !headers[n].value[0])
            continue;
        std::string line;  // an authorization header holds the session key
        // Reserving the full length, with 2 for the colon and space, avoids a reallocation that
        // would leave part of the value in freed memory.
        line.reserve(strlen(headers[n].name) + 2 + strlen(headers[n].value));
        line += headers[n].name;
        line += ": ";
        line += headers[n].value;
        request->headers = curl_slist_append(request->headers, line.c_str());
        OsSecureZero(line.data(), line.size());
    }
    if (method == GC_WEB_POST) {
        request->body.assign((const char*)body, (const char*)body + bodyBytes);
        // libcurl would add "Expect: 100-continue" to larger bodies; the portal answers at once.
        request->headers = curl_slist_append(request->headers, "Expect:");
    }
    {
        std::lock_guard<CCritSect> hold(s_webLock);
        ASSERT_MSG(s_ready.load(std::memory_order_acquire), "s_ready");
        if (!s_pinnedName.empty() && s_pinnedName == host) {
            const std::string entry = s_pinnedName + ":" + std::to_string(port) + ":" + s_pinnedAddress;
            request->resolve = curl_slist_append(nullptr, entry.c_str());
        }
        s_queued.push_back(request);
        curl_multi_wakeup(s_multi);
    }
}

void GcWebTestPinHost(const char* name, const char* address) {
    std::lock_guard<CCritSect> hold(s_webLock);
    // A null name is stored as an empty string, which GcWebRequest takes as no pin.
    s_pinnedName = name ? name : "";
    s_pinnedAddress = name && address ? address : "";
}
