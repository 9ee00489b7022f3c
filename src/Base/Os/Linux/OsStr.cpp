#include "Base/Os/OsStr.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsError.h"
#include "Base/Os/SecureZero.h"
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
// file cannot be read; *bytes is 0 for an empty command line. They may hold a password until it
// is wiped: a block the text leaves, or one given up on an error, is wiped before it is freed.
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
            char* grown = (char*)MemAlloc(alloc * 2, 0, __FILE__, __LINE__);
            std::memcpy(grown, data, used);
            OsSecureZero(data, alloc);
            MemFree(data);
            data = grown;
            alloc *= 2;
        }
        ssize_t got = read(fd, data + used, alloc - 1 - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0) {
                OsSecureZero(data, alloc);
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

// Every character at which the command-line parser splits tokens, not only blanks and tabs: an
// argument holding a line break stays one argument.
bool ArgNeedsQuotes(const char* arg) {
    return !*arg || std::strpbrk(arg, " \t\r\n\x1A") != nullptr;
}

// The zero-terminated arguments in args[0, bytes) joined into line, which holds room for
// JoinedChars(args, bytes) units.
u32 JoinedChars(const char* args, u32 bytes) {
    // Every byte gives at most one unit; each argument adds a separator and two quotes.
    u32 chars = 1;
    for (u32 at = 0; at < bytes; at += StrLen(args + at) + 1)
        chars += StrLen(args + at) + 3;
    return chars;
}

void JoinArguments(char16_t* line, u32 chars, const char* args, u32 bytes) {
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
}

struct CCommandLine {
    char16_t* m_text = nullptr;
    u32       m_chars = 0;  // room of m_text in units
    // The arguments the text is joined from, each zero-terminated, without the secrets wiped so
    // far: the argument area shows a wiped secret as zero bytes, which would read as arguments.
    char*     m_args = nullptr;
    u32       m_argBytes = 0;

    CCommandLine() {
        m_args = ReadProcCmdline(&m_argBytes);
        m_chars = JoinedChars(m_args, m_argBytes);
        m_text = (char16_t*)MemAlloc(m_chars * sizeof(char16_t), 0, __FILE__, __LINE__);
        JoinArguments(m_text, m_chars, m_args, m_argBytes);
    }
    ~CCommandLine() {
        OsSecureZero(m_text, m_chars * sizeof(char16_t));
        MemFree(m_text);
        if (m_args)
            OsSecureZero(m_args, m_argBytes);
        MemFree(m_args);
    }
};

CCommandLine& CommandLine() {
    static CCommandLine s_commandLine;
    return s_commandLine;
}

// The argument area the kernel shows as /proc/<pid>/cmdline: glibc hands the initialisers of
// .init_array the arguments of main, whose strings lie there one after another. The priority
// runs this before any other module's static initialiser.
char* s_argArea = nullptr;
u32   s_argBytes = 0;

[[gnu::constructor(101)]] void CaptureArguments(int argc, char** argv, char**) {
    if (argc <= 0 || !argv || !argv[0])
        return;
    s_argArea = argv[0];
    const char* last = argv[argc - 1];
    s_argBytes = (u32)(last + std::strlen(last) + 1 - argv[0]);
}

// How many bytes at the end of arg are the secret: all of it when it equals the secret, the
// tail of an option argument ending with it, else 0. The program name is never matched.
u32 SecretBytes(const char* arg, u32 argBytes, const char* secret, u32 secretBytes) {
    if (argBytes < secretBytes || std::memcmp(arg + argBytes - secretBytes, secret, secretBytes) != 0)
        return 0;
    if (argBytes == secretBytes)
        return secretBytes;
    return (arg[0] == '-' || arg[0] == '/') ? secretBytes : 0;
}

}  // namespace

void OsCmdWipeArgument(const char16_t* value) {
    if (!value || !value[0])
        return;
    u32 secretBytes = StrLen(value) * 3 + 1;
    char* secret = (char*)MemAlloc(secretBytes, 0, __FILE__, __LINE__);
    secretBytes = StrUtf8Encode(secret, value, secretBytes);

    // The kept arguments are taken before the area changes, if nothing took them yet.
    CCommandLine& line = CommandLine();

    // The area loses the secret in place; its length stays.
    if (s_argArea) {
        for (u32 at = 0, index = 0; at < s_argBytes; ++index) {
            const u32 argBytes = StrLen(s_argArea + at);
            const u32 wipe = index ? SecretBytes(s_argArea + at, argBytes, secret, secretBytes) : 0;
            if (wipe)
                OsSecureZero(s_argArea + at + argBytes - wipe, wipe);
            at += argBytes + 1;
        }
    }

    // The kept arguments lose it too (each argument only shrinks, so they are rewritten in
    // place), and the text is joined again from them.
    if (line.m_args) {
        char* args = line.m_args;
        u32 keptBytes = 0;
        for (u32 at = 0, index = 0; at < line.m_argBytes; ++index) {
            const u32 argBytes = StrLen(args + at);
            const u32 wipe = index ? SecretBytes(args + at, argBytes, secret, secretBytes) : 0;
            std::memmove(args + keptBytes, args + at, argBytes - wipe);
            keptBytes += argBytes - wipe;
            args[keptBytes++] = 0;
            at += argBytes + 1;
        }
        OsSecureZero(args + keptBytes, line.m_argBytes - keptBytes);
        line.m_argBytes = keptBytes;
        OsSecureZero(line.m_text, line.m_chars * sizeof(char16_t));
        JoinArguments(line.m_text, line.m_chars, args, keptBytes);
    }
    OsSecureZero(secret, secretBytes);
    MemFree(secret);
}

const char16_t* OsCmdGetCommandLine() {
    return CommandLine().m_text;
}
