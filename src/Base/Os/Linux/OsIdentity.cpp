// GUIDs, the computer and user names, and the open-security call that changes nothing.
#include "Base/Os/OsCred.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

constexpr u32 COMPUTER_NAME_CHARS = 15;  // the short form the servers expect

// ASCII text into dst, cut to chars - 1; other bytes as they decode from UTF-8.
void ToWide(const char* text, u32 chars, char16_t* dst) {
    StrUtf8Decode(dst, text, chars);
}

}  // namespace

bool OsGuidCreate(Guid* guid) {
    ASSERT(guid);
    u8 bytes[sizeof(Guid)];
    u32 got = 0;
    while (got < sizeof(bytes)) {
        ssize_t read = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0) {
            memset(guid, 0, sizeof(*guid));
            return false;
        }
        got += (u32)read;
    }
    memcpy(guid, bytes, sizeof(*guid));
    guid->Data3 = (u16)((guid->Data3 & 0x0FFF) | 0x4000);  // version 4
    guid->Data4[0] = (u8)((guid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    return true;
}

void OsGetComputerName(u32 chars, char16_t* dst) {
    ASSERT(dst);
    if (!chars)
        return;
    dst[0] = 0;
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) < 0)
        return;
    char name[COMPUTER_NAME_CHARS + 1];
    u32 length = 0;
    for (const char* at = host; *at && *at != '.' && length < COMPUTER_NAME_CHARS; ++at) {
        char ch = *at;
        name[length++] = ch >= 'a' && ch <= 'z' ? (char)(ch - 'a' + 'A') : ch;
    }
    name[length] = 0;
    ToWide(name, chars, dst);
}

void OsGetUserName(u32 chars, char16_t* dst) {
    ASSERT(dst);
    if (!chars)
        return;
    dst[0] = 0;
    char buffer[16384];  // far more than a password-file entry needs
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name)
        ToWide(found->pw_name, chars, dst);
}

void OsFileSetOpenSecurity(const char16_t*) {}
