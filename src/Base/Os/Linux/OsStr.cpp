#include "Base/Os/OsStr.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsError.h"
#include "Base/Rtl/Str.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

u32 OsStrWideToAnsi(char* dst, const char16_t* src, u32 dstChars) {
    ASSERT_MSG(dst != nullptr, "dest != NULL");
    ASSERT_MSG(dstChars != (unsigned)-1, "destChars != (unsigned)-1");
    if (!dstChars)
        return 0;
    // The encoder stops before the first character whose bytes do not all fit.
    return StrUtf8Encode(dst, src, dstChars);
}

u32 OsStrAnsiToWide(char16_t* dst, const char* src, u32 dstChars) {
    ASSERT_MSG(dst != nullptr, "dest != NULL");
    ASSERT_MSG(dstChars != (unsigned)-1, "destChars != (unsigned)-1");
    if (!dstChars)
        return 0;
    return StrUtf8Decode(dst, src, dstChars);
}

namespace {

// The arguments as the kernel keeps them: each one terminated by a zero byte. Null when the
// file cannot be read; *bytes is 0 for an empty command line.
char* ReadProcCmdline(u32* bytes) {
    *bytes = 0;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    u32 alloc = 4096;
    u32 used = 0;
    char* data = (char*)MemAlloc(alloc, 0, __FILE__, __LINE__);
    for (;;) {
        if (used + 1 >= alloc) {
            alloc *= 2;
            data = (char*)MemRealloc(data, alloc, 0, __FILE__, __LINE__);
        }
        ssize_t got = read(fd, data + used, alloc - 1 - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0) {
                MemFree(data);
                data = nullptr;
            }
            break;
        }
        used += (u32)got;
    }
    close(fd);
    if (data) {
        data[used] = 0;  // a cut last argument still ends
        *bytes = used;
    }
    return data;
}

bool ArgNeedsQuotes(const char* arg) {
    return !*arg || std::strpbrk(arg, " \t") != nullptr;
}

// Joins the arguments into one wide string on the heap.
char16_t* BuildCommandLine() {
    u32 bytes;
    char* args = ReadProcCmdline(&bytes);
    // Every byte gives at most one unit; each argument adds a separator and two quotes.
    u32 chars = 1;
    for (u32 at = 0; at < bytes; at += StrLen(args + at) + 1)
        chars += StrLen(args + at) + 3;
    char16_t* line = (char16_t*)MemAlloc(chars * sizeof(char16_t), 0, __FILE__, __LINE__);
    u32 used = 0;
    for (u32 at = 0; at < bytes; at += StrLen(args + at) + 1) {
        const char* arg = args + at;
        bool quoted = ArgNeedsQuotes(arg);
        if (used)
            line[used++] = u' ';
        if (quoted)
            line[used++] = u'"';
        used += StrUtf8Decode(line + used, arg, chars - used);
        if (quoted)
            line[used++] = u'"';
    }
    line[used] = 0;
    MemFree(args);
    return line;
}

struct CCommandLine {
    char16_t* m_text = BuildCommandLine();
    ~CCommandLine() { MemFree(m_text); }
};

}  // namespace

const char16_t* OsCmdGetCommandLine() {
    static CCommandLine s_commandLine;
    return s_commandLine.m_text;
}
