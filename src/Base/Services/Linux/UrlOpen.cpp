// Handing an address to the user's browser: xdg-open started directly, never through a shell.
#include "Base/Services/Url.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace {

// Only web addresses, and none that a control character could make mean something else to
// the opener (a line break, an escape sequence).
bool IsWebAddress(const char* url) {
    if (StrCmpI(url, "http://", 7) && StrCmpI(url, "https://", 8))
        return false;
    for (const u8* at = (const u8*)url; *at; ++at) {
        if (*at < 0x20 || *at == 0x7F)
            return false;
        if (at[0] == 0xC2 && at[1] >= 0x80 && at[1] <= 0x9F)  // C1 controls in UTF-8
            return false;
    }
    return true;
}

}  // namespace

u32 UrlOpen(const char* url) {
    ASSERT_MSG(url && url[0], "url[0]");
    if (!IsWebAddress(url)) {
        LogMsg(LOG_ERROR, "UrlOpen: refused an address that is not a web address");
        return URL_OPEN_REFUSED;
    }
    const char* argv[] = {"xdg-open", url, nullptr};
    // The opener becomes a browser that may outlive the program: it holds none of the program's
    // descriptors, also none a library left open across a start.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, (char* const*)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc) {
        LogMsg(LOG_ERROR, "UrlOpen: xdg-open could not be started (errno %d)", rc);
        return rc == EACCES || rc == EPERM ? URL_OPEN_REFUSED : URL_OPEN_NOT_FOUND;
    }
    // The opener may run as long as the browser it becomes: it is reaped by a thread of its own
    // so that the caller never waits and no finished opener stays behind.
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return URL_OPEN_STARTED;
}

u32 UrlOpen(const char16_t* url) {
    ASSERT_MSG(url && url[0], "url[0]");
    // Room for every unit as three bytes.
    const u32 bytes = 3 * StrLen(url) + 1;
    char* narrow = (char*)MemAlloc(bytes, 0, __FILE__, __LINE__);
    OsStrWideToAnsi(narrow, url, bytes);
    const u32 result = UrlOpen(narrow);
    MemFree(narrow);
    return result;
}
