// Installer state and the installation's values in the configuration store.
#include "Base/Os/Install.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char16_t           s_registryFolder[MAX_PATH];
const char* const* s_installStrings;
Guid               s_gameId;

}  // namespace

void InInit(const char* const texts[IN_TEXTS], const Guid* gameId) {
    ASSERT_MSG(!s_registryFolder[0], "!s_registryFolder[0]");
    ASSERT(texts);
    ASSERT(gameId);
    s_installStrings = texts;
    s_gameId = *gameId;
    StrCopy(s_registryFolder, u"Software\\Quillfen\\", ARRAY_COUNT(s_registryFolder));
    StrCat(s_registryFolder, ProductGetName(), ARRAY_COUNT(s_registryFolder));
}

const char* InGetText(u32 index) {
    ASSERT_MSG(index < IN_TEXTS, "index < IN_TEXTS");
    return s_installStrings ? s_installStrings[index] : "";
}

void InRegQueryString(u32 dstChars, char16_t* dst, const char16_t* keyName, const char16_t* valueName, u32* scopes) {
    ASSERT(keyName);
    ASSERT(valueName);
    if (dstChars)
        dst[0] = 0;
    u32 found = 0;
    const HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    const u32 rootScopes[] = {IN_SCOPE_USER, IN_SCOPE_MACHINE};
    for (u32 i = 0; i < ARRAY_COUNT(roots) && !found && dstChars; ++i) {
        HKEY key = OsRegOpenKey(roots[i], keyName, KEY_READ);
        if (!key)
            continue;
        OsRegGetString(key, valueName, dstChars, dst);
        OsRegCloseKey(key);
        if (dst[0])
            found = rootScopes[i];
    }
    if (scopes)
        *scopes = found;
}

void InGetInstallPath(u32 dstChars, char16_t* dst) {
    ASSERT_MSG(s_registryFolder[0], "s_registryFolder[0]");
    ASSERT(dst);
    ASSERT(dstChars);
    // The recorded path is in the system's form ('/' between components).
    char16_t recorded[MAX_PATH];
    char sys[PATH_SYS_BYTES];
    char16_t wide[MAX_PATH];
    InRegQueryString(ARRAY_COUNT(recorded), recorded, s_registryFolder, u"Path", nullptr);
    if (!recorded[0] || !OsStrWideToAnsi(sys, recorded, sizeof(sys)) || !PathFromSys(wide, sys, ARRAY_COUNT(wide)) ||
        !PathFromString(dst, wide, dstChars))
        dst[0] = 0;
}

void InGetUserDataPath(char16_t* userDataPath, u32 chars) {
    ASSERT(userDataPath);
    ASSERT(chars);
    userDataPath[0] = 0;
    char dir[PATH_SYS_BYTES];
    char name[MAX_PATH * 3];
    StrUtf8Encode(name, ProductGetName(), sizeof(name));
    const char* data = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    int written;
    if (data && data[0] == '/')
        written = snprintf(dir, sizeof(dir), "%s/%s", data, name);
    else if (home && home[0] == '/')
        written = snprintf(dir, sizeof(dir), "%s/.local/share/%s", home, name);
    else
        return;
    if (written <= 0 || (u32)written >= sizeof(dir) || !PathFromSys(userDataPath, dir, chars))
        userDataPath[0] = 0;
}

int InCheckAdministrator() {
    return 1;
}
