#include "Base/Os/OsStr.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsError.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

u32 OsStrWideToAnsi(char* dst, const char16_t* src, u32 dstChars) {
    ASSERT_MSG(dst != nullptr, "dest != NULL");
    ASSERT_MSG(dstChars != (unsigned)-1, "destChars != (unsigned)-1");
    if (!dstChars)
        return 0;
    // The encoder stops before the first character whose bytes do not all fit.
    return StrUtf8EncodeWhole(dst, src, dstChars);
}

u32 OsStrAnsiToWide(char16_t* dst, const char* src, u32 dstChars) {
    ASSERT_MSG(dst != nullptr, "dest != NULL");
    ASSERT_MSG(dstChars != (unsigned)-1, "destChars != (unsigned)-1");
    if (!dstChars)
        return 0;
    return StrUtf8DecodeWhole(dst, src, STR_UNBOUNDED, dstChars);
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

// owners, when given (room for chars), receives for each unit of the line the index of the
// argument it belongs to (its quotation marks included), NO_ARGUMENT for the blanks between.
constexpr u32 NO_ARGUMENT = ~0u;

void JoinArguments(char16_t* line, u32 chars, const char* args, u32 bytes, u32* owners = nullptr) {
    u32 used = 0;
    u32 index = 0;
    for (u32 at = 0; at < bytes; at += StrLen(args + at) + 1, ++index) {
        const char* arg = args + at;
        bool quoted = ArgNeedsQuotes(arg);
        if (used) {
            if (owners)
                owners[used] = NO_ARGUMENT;
            line[used++] = u' ';
        }
        const u32 first = used;
        if (quoted)
            line[used++] = u'"';
        used += StrUtf8DecodeWhole(line + used, arg, STR_UNBOUNDED, chars - used);
        if (quoted)
            line[used++] = u'"';
        if (owners)
            for (u32 unit = first; unit < used; ++unit)
                owners[unit] = index;
    }
    line[used] = 0;
}

// The characters at which the command-line parser splits tokens; a quotation mark opens a token
// that only the next one ends.
constexpr const char16_t* TOKEN_SEPARATORS = u" \"\t\r\n\x1A";

struct CCommandLine {
    char16_t* m_text = nullptr;
    u32       m_chars = 0;  // room of m_text in units
    // The arguments the text is joined from, each zero-terminated, without the secrets wiped so
    // far: the argument area shows a wiped secret as zero bytes, which would read as arguments.
    char*     m_args = nullptr;
    u32       m_argBytes = 0;
    // Where each argument starts in the argument area, taken before anything is wiped there (a
    // wiped secret's zero bytes would read as arguments); null when the area is unknown.
    u32*      m_areaStarts = nullptr;
    u32       m_areaArgs = 0;

    CCommandLine();
    ~CCommandLine() {
        OsSecureZero(m_text, m_chars * sizeof(char16_t));
        MemFree(m_text);
        if (m_args)
            OsSecureZero(m_args, m_argBytes);
        MemFree(m_args);
        MemFree(m_areaStarts);
    }
};

// The argument area the kernel shows as /proc/<pid>/cmdline: glibc hands the initialisers of
// .init_array the arguments of main, whose strings lie there one after another. The priority
// runs this before any other module's static initialiser.
char* s_argArea = nullptr;
u32   s_argBytes = 0;

CCommandLine::CCommandLine() {
    m_args = ReadProcCmdline(&m_argBytes);
    m_chars = JoinedChars(m_args, m_argBytes);
    m_text = (char16_t*)MemAlloc(m_chars * sizeof(char16_t), 0, __FILE__, __LINE__);
    JoinArguments(m_text, m_chars, m_args, m_argBytes);
    if (s_argArea) {
        for (u32 at = 0; at < s_argBytes; at += StrLen(s_argArea + at) + 1)
            ++m_areaArgs;
        m_areaStarts = (u32*)MemAlloc(m_areaArgs * sizeof(u32), 0, __FILE__, __LINE__);
        u32 index = 0;
        for (u32 at = 0; at < s_argBytes; at += StrLen(s_argArea + at) + 1)
            m_areaStarts[index++] = at;
    }
}

CCommandLine& CommandLine() {
    static CCommandLine s_commandLine;
    return s_commandLine;
}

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

// Marks in whole[] (one flag per kept argument) the arguments that must go whole: those a token
// of the line holding the secret takes characters from, where the line's tokens and the
// arguments differ. The grammar has no escape for a quotation mark, so an argument holding one
// splits into other tokens ("p\"ss word": "p", "ss", "word"), and quotation marks in arguments
// may join several into one token; the parsed secret is then only a part of what was given, or
// lies across arguments, and wiping only it would leave the rest readable. A token is the
// secret as SecretBytes reads an argument: equal to it, or an option token ending with it.
void MarkSplitSecret(const CCommandLine& line, const char16_t* secret, u32 secretChars, bool* whole) {
    u32* owners = (u32*)MemAlloc(line.m_chars * sizeof(u32), 0, __FILE__, __LINE__);
    char16_t* text = (char16_t*)MemAlloc(line.m_chars * sizeof(char16_t), 0, __FILE__, __LINE__);
    JoinArguments(text, line.m_chars, line.m_args, line.m_argBytes, owners);
    // Room for the longest token from the start: a block left on growth would keep a copy.
    TArray<char16_t> token;
    token.SetAlloc(line.m_chars, 0);
    for (const char16_t* cursor = text;;) {
        token.Clear();
        if (!StrTokenArray(&cursor, &token, TOKEN_SEPARATORS))
            break;
        // The token's characters end at the cursor, or before the quotation mark that closed it
        // (a token never holds one).
        const u32 after = (u32)(cursor - text);
        const u32 end = after && text[after - 1] == u'"' ? after - 1 : after;
        const u32 chars = token.Count() - 1;
        const u32 start = end - chars;
        if (!chars || chars < secretChars ||
            std::memcmp(token.Ptr() + chars - secretChars, secret, secretChars * sizeof(char16_t)) != 0 ||
            (chars != secretChars && token[0] != u'-' && token[0] != u'/'))
            continue;
        bool split = false;
        for (u32 unit = start; unit < end; ++unit)
            split |= owners[unit] != owners[start];
        for (u32 at = 0, index = 0; at < line.m_argBytes && !split; at += StrLen(line.m_args + at) + 1, ++index)
            split = index == owners[start] && std::strchr(line.m_args + at, '"') != nullptr;
        // The program's name is never wiped.
        for (u32 unit = start; split && unit < end; ++unit)
            if (owners[unit] != NO_ARGUMENT && owners[unit] != 0)
                whole[owners[unit]] = true;
    }
    OsSecureZero(token.Ptr(), line.m_chars * sizeof(char16_t));  // the whole block: tokens were shorter than the line
    OsSecureZero(text, line.m_chars * sizeof(char16_t));
    MemFree(text);
    MemFree(owners);
}

}  // namespace

void OsCmdWipeArgument(const char16_t* value) {
    if (!value || !value[0])
        return;
    u32 secretBytes = StrLen(value) * 3 + 1;
    char* secret = (char*)MemAlloc(secretBytes, 0, __FILE__, __LINE__);
    secretBytes = StrUtf8EncodeWhole(secret, value, secretBytes);

    // The kept arguments are taken before the area changes, if nothing took them yet.
    CCommandLine& line = CommandLine();

    // Arguments whose tokens hold the secret only in part go whole, from both places.
    u32 argCount = 0;
    for (u32 at = 0; line.m_args && at < line.m_argBytes; at += StrLen(line.m_args + at) + 1)
        ++argCount;
    bool* whole = (bool*)MemAlloc(argCount + 1, 0, __FILE__, __LINE__);
    std::memset(whole, 0, argCount + 1);
    if (line.m_args)
        MarkSplitSecret(line, value, StrLen(value), whole);
    if (s_argArea && line.m_areaArgs == argCount) {
        for (u32 index = 1; index < argCount; ++index) {
            const u32 start = line.m_areaStarts[index];
            const u32 end = index + 1 < argCount ? line.m_areaStarts[index + 1] - 1 : s_argBytes - 1;
            if (whole[index])
                OsSecureZero(s_argArea + start, end - start);
        }
    }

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
            const u32 wipe =
                !index ? 0 : whole[index] ? argBytes : SecretBytes(args + at, argBytes, secret, secretBytes);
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
    MemFree(whole);
    OsSecureZero(secret, secretBytes);
    MemFree(secret);
}

const char16_t* OsCmdGetCommandLine() {
    return CommandLine().m_text;
}
