// The user's folders: documents and temporary files, by the XDG rules.
#include "Base/Os/Linux/PathSys.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsError.h"
#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {

// Finds the user's documents, home and temporary folders from environment variables, with
// fallbacks. A user folder is looked up in its own variable, then in the user-dirs.dirs file, then
// under the home directory; relative values are passed over at each step. The lookups work on
// system paths in char buffers, and GetPersonalDir and PathGetTempDir convert the result to the
// program's form. Failures reach GetPersonalDir through errno, which it reads with OsGetLastError.
bool GetHomeDir(char* out, u32 outBytes) {
    const char* home = getenv("HOME");
    if (home && home[0] == '/' && StrLen(home) < outBytes) {
        StrCopy(out, home, outBytes);
        return true;
    }
    passwd entry;
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/') {
        errno = ENOENT;
        return false;
    }
    if (StrLen(found->pw_dir) >= outBytes) {
        errno = ENAMETOOLONG;
        return false;
    }
    StrCopy(out, found->pw_dir, outBytes);
    return true;
}

// The value of a user-dirs.dirs line 'XDG_DOCUMENTS_DIR="$HOME/Documents"' with $HOME
// expanded; only "$HOME/..." and absolute values are meaningful there.
bool ParseUserDirsValue(const char* value, const char* home, char* out, u32 outBytes) {
    // The value must start with its quote directly after the '='.
    if (*value++ != '"')
        return false;
    const char* end = strchr(value, '"');
    if (!end)
        return false;
    u32 chars = (u32)(end - value);
    u32 homeChars = 0;
    // $HOME counts only as a whole component: "$HOMES/x" fails here and, not starting with '/', is
    // rejected below.
    if (!strncmp(value, "$HOME", 5) && (value[5] == '/' || value + 5 == end)) {
        value += 5;
        chars -= 5;
        homeChars = StrLen(home);
    } else if (value[0] != '/') {
        return false;
    }
    // The equal case fails because the terminator needs a byte: "/home/u" with "/Documents" is 17
    // characters and needs 18 bytes.
    if (homeChars + chars >= outBytes)
        return false;
    // Copies nothing for an absolute value, where homeChars is still 0.
    memcpy(out, home, homeChars);
    memcpy(out + homeChars, value, chars);
    out[homeChars + chars] = 0;
    return true;
}

// key: "XDG_DOCUMENTS_DIR=" and the like.
bool ReadUserDirsFile(const char* home, const char* key, char* out, u32 outBytes) {
    char file[PATH_SYS_BYTES];
    const char* config = getenv("XDG_CONFIG_HOME");
    int written = config && config[0] == '/' ? snprintf(file, sizeof(file), "%s/user-dirs.dirs", config)
                                             : snprintf(file, sizeof(file), "%s/.config/user-dirs.dirs", home);
    // A cut-off name could open some other file, so it counts as not found.
    if (written < 0 || (u32)written >= sizeof(file))
        return false;
    FILE* stream = fopen(file, "re");
    if (!stream)
        return false;
    bool found = false;
    char line[PATH_SYS_BYTES + 64];
    // The first line with a usable value wins; a matching key with a bad value does not stop the
    // search.
    while (!found && fgets(line, sizeof(line), stream)) {
        const char* at = line;
        while (*at == ' ' || *at == '\t')
            ++at;
        const u32 keyChars = StrLen(key);
        // The key includes its '=', so a longer name with the same beginning does not match.
        if (strncmp(at, key, keyChars))
            continue;
        found = ParseUserDirsValue(at + keyChars, home, out, outBytes);
    }
    fclose(stream);
    return found;
}

// $XDG_<name>_DIR, else that key of user-dirs.dirs, else $HOME/<fallback>.
bool FindUserDir(const char* name, const char* fallback, char* out, u32 outBytes) {
    // Holds a name of up to 54 characters along with "XDG_", "_DIR", the later '=' and the
    // terminator.
    char key[64];
    snprintf(key, sizeof(key), "XDG_%s_DIR", name);
    const char* env = getenv(key);
    // A relative or overlong value is not an error; the next source is tried.
    if (env && env[0] == '/' && StrLen(env) < outBytes) {
        StrCopy(out, env, outBytes);
        return true;
    }
    char home[PATH_SYS_BYTES];
    if (!GetHomeDir(home, sizeof(home)))
        return false;
    // Added only after getenv, which needs the bare variable name, while the file search needs the
    // '='.
    StrCat(key, "=", sizeof(key));
    // A missing file or key just leads on to the default folder.
    if (ReadUserDirsFile(home, key, out, outBytes))
        return true;
    int written = snprintf(out, outBytes, "%s/%s", home, fallback);
    if (written < 0 || (u32)written >= outBytes) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

bool FindDocumentsDir(char* out, u32 outBytes) {
    return FindUserDir("DOCUMENTS", "Documents", out, outBytes);
}

}  // namespace

bool PathFindUserDir(const char* name, const char* fallback, char* out, u32 outBytes) {
    return FindUserDir(name, fallback, out, outBytes);
}

bool PathGetHomeSys(char* out, u32 outBytes) {
    return GetHomeDir(out, outBytes);
}

void GetPersonalDir(char16_t* dst, u32 dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    ASSERT_MSG(dstChars >= MAX_PATH, "chars>=MAX_PATH");
    // The caller sees an empty string on failure, never a partial path.
    dst[0] = 0;
    char dir[PATH_SYS_BYTES];
    u32 error = 0;
    // The folder is created only once the path was found and converted. One that already exists
    // counts as success, since PATH_CREATE_FAIL_EXISTING is not passed.
    if (!FindDocumentsDir(dir, sizeof(dir)) || !PathFromSys(dst, dir, dstChars))
        error = OsGetLastError();
    else
        error = PathCreateDirectory(dst, PATH_CREATE_PARENTS | PATH_CREATE_SYSTEM_ERRORS);
    // A trailing separator is not part of the folder's name.
    for (u32 len = StrLen(dst); len > 1 && PathIsSlash(dst[len - 1]); --len)
        dst[len - 1] = 0;
    // This also clears a path that was converted but whose folder could not be created.
    if (error) {
        dst[0] = 0;
        LogMsg(LOG_ERROR, "GetPersonalDir() failed %#x", error);
        // Set after logging, so that the log call cannot leave another error behind for the
        // caller.
        OsSetLastError(error);
    }
}

// The result ends in a separator, so a file name can be appended directly. The folder is neither
// checked nor created.
void PathGetTempDir(char16_t* dst, u32 dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    const char* tmp = getenv("TMPDIR");
    if (!tmp || !tmp[0])
        tmp = "/tmp";
    if (PathFromSys(dst, tmp, dstChars)) {
        u32 len = StrLen(dst);
        if (len && PathIsSlash(dst[len - 1]))
            return;
        // Needs room for both the separator and the terminator; otherwise the default below
        // replaces the path.
        if (len + 1 < dstChars) {
            dst[len] = u'\\';
            dst[len + 1] = 0;
            return;
        }
    }
    // Reached when TMPDIR cannot be converted or leaves no room for the separator.
    StrCopy(dst, u"\\tmp\\", dstChars);
}
