// Installer state and the installation's values in the configuration store.
#include "Base/Os/Install.h"

#include "Base/Os/Err.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char REGISTRY_FILE[] = "Quillfen/Registry.ini";
constexpr u32  VALUE_BYTES     = PATH_SYS_BYTES;

char16_t           s_registryFolder[MAX_PATH];
const char* const* s_installStrings;
Guid               s_gameId;

bool GetConfigFile(char* out, u32 outBytes) {
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    int written;
    if (config && config[0] == '/')
        written = snprintf(out, outBytes, "%s/%s", config, REGISTRY_FILE);
    else if (home && home[0] == '/')
        written = snprintf(out, outBytes, "%s/.config/%s", home, REGISTRY_FILE);
    else
        return false;
    return written > 0 && (u32)written < outBytes;
}

void TrimEnd(char* text) {
    u32 len = StrLen(text);
    while (len && (text[len - 1] == '\n' || text[len - 1] == '\r' || text[len - 1] == ' ' || text[len - 1] == '\t'))
        text[--len] = 0;
}

// A string value of key (UTF-8 section name) from the store; false when absent or empty.
// Section and value names compare by ASCII case, as the registry's do.
bool StoreQueryString(const char* key, const char* valueName, char* out, u32 outBytes) {
    char file[PATH_SYS_BYTES];
    if (!GetConfigFile(file, sizeof(file)))
        return false;
    FILE* stream = fopen(file, "re");
    if (!stream)
        return false;
    bool inKey = false;
    bool found = false;
    char line[VALUE_BYTES + 512];
    u32 keyChars = StrLen(key);
    u32 nameChars = StrLen(valueName);
    while (!found && fgets(line, sizeof(line), stream)) {
        TrimEnd(line);
        const char* at = line;
        while (*at == ' ' || *at == '\t')
            ++at;
        if (*at == '[') {
            inKey = !StrCmpI(at + 1, key, keyChars) && at[1 + keyChars] == ']' && !at[2 + keyChars];
            continue;
        }
        if (!inKey || StrCmpI(at, valueName, nameChars) || at[nameChars] != '=')
            continue;
        const char* value = at + nameChars + 1;
        if (*value && StrLen(value) < outBytes) {
            StrCopy(out, value, outBytes);
            found = true;
        }
    }
    fclose(stream);
    return found;
}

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

void InGetInstallPath(u32 dstChars, char16_t* dst) {
    ASSERT_MSG(s_registryFolder[0], "s_registryFolder[0]");
    ASSERT(dst);
    ASSERT(dstChars);
    dst[0] = 0;
    char key[MAX_PATH * 3];
    char value[VALUE_BYTES];
    char16_t wide[MAX_PATH];
    StrUtf8Encode(key, s_registryFolder, sizeof(key));
    if (!StoreQueryString(key, "Path", value, sizeof(value)) || !PathFromSys(wide, value, ARRAY_COUNT(wide)) ||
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
