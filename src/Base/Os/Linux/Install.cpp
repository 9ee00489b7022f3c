// Installer state and the installation's values in the configuration store.
#include "Base/Os/Install.h"

#include "Base/Os/InstallPlan.h"
#include "Base/Os/Linux/InstallPrivate.h"
#include "Base/Os/Linux/PathSys.h"
#include "Base/Os/PathFile.h"
#include "Base/Rtl/Log.h"

#include "Base/Os/Err.h"
#include "Base/Os/InFolder.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsWindow.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Holds what the installer needs to know about the product and answers questions about where it is
// installed. InInit sets the configuration key, the text table and the id once, and functions that
// need the key assert that this has happened. Lookups of recorded values try the user's root
// before the machine's and can report which one answered, so later writes and the removal act on
// the same root. Paths cross between the program's wide form and the system's byte form here, with
// an empty result standing for failure. The rest finds the user's folders and hands files or web
// addresses to the desktop's opener.
extern char** environ;

namespace {

// Doubles as the initialized flag: an empty first character means InInit has not run.
char16_t           s_registryFolder[MAX_PATH];
// Borrowed from InInit's caller, so the table must stay valid for as long as InGetText is used.
const char* const* s_installerStrings;
Guid               s_gameId;

void AssertFolder() {
    ASSERT_MSG(s_registryFolder[0], "s_registryFolder[0]");
}

// An empty folder stays empty, so a data home that could not be found does not turn into a path at
// the root such as "/applications".
std::string Joined(const std::string& dir, const char* name) {
    return dir.empty() ? std::string() : dir + "/" + name;
}

bool InstallIsDirectory(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeInstallFolders(const std::string& path) {
    // Starts at 1 to skip the leading slash and makes one folder per component: "/a/b" gives "/a"
    // at 2 and "/a/b" at 4, the end of the string.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also reported when a plain file holds the name, so the finished path is checked to
    // be a folder. An empty path skips the loop and fails here.
    return InstallIsDirectory(path);
}

}  // namespace

const char16_t* InRegistryFolder() {
    AssertFolder();
    return s_registryFolder;
}

// Returns an empty string for a null or empty path and for one that cannot be converted; callers
// test for that instead of an error code.
std::string InSysPath(const char16_t* path) {
    char sys[PATH_SYS_BYTES];
    if (!path || !path[0] || !PathToSys(sys, path, sizeof(sys)))
        return std::string();
    return sys;
}

bool InWidePath(char16_t* dst, u32 dstChars, const std::string& sys) {
    dst[0] = 0;
    return !sys.empty() && PathFromSys(dst, sys.c_str(), dstChars);
}

std::string InDataHome() {
    const char* data = getenv("XDG_DATA_HOME");
    // A relative or empty value is ignored, and the default below the home folder is used in its
    // place.
    if (data && data[0] == '/')
        return data;
    char home[PATH_SYS_BYTES];
    if (!PathGetHomeSys(home, sizeof(home)))
        return std::string();
    return std::string(home) + "/.local/share";
}

// Tells the removal where to stop: CInStepDirectory::Uninstall neither deletes such a folder nor
// climbs past it. The comparison is by text after trailing slashes are trimmed, so links are not
// resolved. An empty path and "/" count as base folders.
bool InIsBaseFolder(const std::string& sysPath) {
    std::string path = sysPath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || path == "/")
        return true;
    char home[PATH_SYS_BYTES];
    std::string homeDir = PathGetHomeSys(home, sizeof(home)) ? home : "";
    std::vector<std::string> bases = {homeDir, homeDir + "/.local", homeDir + "/.local/share", homeDir + "/.config",
                                      homeDir + "/.cache", InDataHome(), InDataHome() + "/applications"};
    for (const char* env : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const char* value = getenv(env);
        if (value && value[0] == '/')
            bases.emplace_back(value);
    }
    char dir[PATH_SYS_BYTES];
    if (PathFindUserDir("DESKTOP", "Desktop", dir, sizeof(dir)))
        bases.emplace_back(dir);
    if (PathFindUserDir("DOCUMENTS", "Documents", dir, sizeof(dir)))
        bases.emplace_back(dir);
    for (std::string& base : bases) {
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        // Without a home folder the first entries would be bare tails such as "/.local", so
        // nothing matches. The removal still does not climb to parents then, because
        // InIsInsideHome returns false too.
        if (!homeDir.empty() && base == path)
            return true;
    }
    return false;
}

bool InIsInsideHome(const std::string& sysPath) {
    char home[PATH_SYS_BYTES];
    if (!PathGetHomeSys(home, sizeof(home)))
        return false;
    // The slash ends the last component: with the home "/home/ann", "/home/anna/x" is outside, and
    // so is the home folder itself, since the path must be longer than the prefix.
    std::string prefix = std::string(home) + "/";
    return sysPath.size() > prefix.size() && !sysPath.compare(0, prefix.size(), prefix);
}

// May run once only, as the first assertion demands an empty key name. The id is copied, but the
// texts are kept by pointer.
void InInit(const char* const texts[IN_TEXTS], const Guid* gameId) {
    ASSERT_MSG(!s_registryFolder[0], "!s_registryFolder[0]");
    ASSERT(texts);
    ASSERT(gameId);
    s_installerStrings = texts;
    IInStrSetTexts(texts);
    s_gameId = *gameId;
    StrCopy(s_registryFolder, u"Software\\Quillfen\\", ARRAY_COUNT(s_registryFolder));
    StrCat(s_registryFolder, ProductGetName(), ARRAY_COUNT(s_registryFolder));
}

int InIsInitialized() {
    return s_registryFolder[0] != 0;
}

const char* InGetText(u32 index) {
    ASSERT_MSG(index < IN_TEXTS, "index < IN_TEXTS");
    return s_installerStrings ? s_installerStrings[index] : "";
}

// The first root with a non-empty text wins, so an empty value counts as missing and the search
// goes on. The scope reported through scopes is 0 when nothing is found; scopes may be null. With
// dstChars 0 nothing is looked up and dst is not touched.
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
    // The conversions run left to right, each feeding the next: recorded text to bytes, bytes to
    // the program's wide form, then into dst. The first failure ends the chain and leaves dst
    // empty, which InUninstall takes as nothing installed.
    if (!recorded[0] || !OsStrWideToAnsi(sys, recorded, sizeof(sys)) || !PathFromSys(wide, sys, ARRAY_COUNT(wide)) ||
        !PathFromString(dst, wide, dstChars))
        dst[0] = 0;
}

// True does not promise a path: when neither variable holds an absolute one, the result is true
// with an empty string. False means that a folder was named but could not be built or converted.
bool InGetUserDataPath(char16_t* userDataPath, u32 chars) {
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
        return true;
    // The names of the folder's files are joined to it in MAX_PATH buffers.
    const u32 limit = std::min(chars, MAX_PATH - PATH_FOLDER_ROOM);
    if (written <= 0 || (u32)written >= sizeof(dir) || !PathFromSys(userDataPath, dir, limit)) {
        userDataPath[0] = 0;
        // snprintf returns the length it wanted, so a value below the buffer size proves the name
        // was complete and PathFromSys was the call that failed. Only then does errno describe
        // this failure.
        if (written > 0 && (u32)written < sizeof(dir) && errno == EINVAL)
            LogMsg(LOG_ERROR, "The user data folder's name holds a '\\', which paths take as a separator: %s", dir);
        else
            LogMsg(LOG_ERROR, "The user data folder is too long: %s", written > 0 ? dir : "");
        return false;
    }
    return true;
}

int InCheckAdministrator() {
    return 1;
}

void InGetCdPath(char16_t* dst, u32 dstChars) {
    AssertFolder();
    InRegQueryString(dstChars, dst, s_registryFolder, u"CD", nullptr);
}

i32 InGetTerritory() {
    AssertFolder();
    // Comes back as -1 when the key opens in neither root.
    u32 territory = 0xFFFFFFFFu;
    if (HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, s_registryFolder, KEY_READ)) {
        bool read = OsRegGetDword(key, u"Territory", &territory);
        OsRegCloseKey(key);
        if (read)
            return (i32)territory;
    }
    if (HKEY key = OsRegOpenKey(HKEY_LOCAL_MACHINE, s_registryFolder, KEY_READ)) {
        OsRegGetDword(key, u"Territory", &territory);  // 0 when the value is missing
        OsRegCloseKey(key);
    }
    return (i32)territory;
}

namespace {

// Stores one value in the root of the recorded installation; nothing is undone afterwards.
void SetInstallValue(const char16_t* valueName, const char16_t* text, u32 number, bool isNumber) {
    AssertFolder();
    char16_t recorded[MAX_PATH];
    char16_t full[MAX_PATH];
    u32 scopes = 0;
    InRegQueryString(ARRAY_COUNT(recorded), recorded, s_registryFolder, u"Path", &scopes);
    std::string sys = InSysPath(recorded);
    if (!recorded[0] || !InWidePath(full, ARRAY_COUNT(full), sys) || !PathFromString(full, full, ARRAY_COUNT(full)) ||
        !full[0])
        return;
    // The value goes to the root where Path was found, keeping one installation's values together.
    // The scope cannot be 0 here, because an empty recorded path has already returned.
    HKEY root = scopes == IN_SCOPE_MACHINE ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY key = OsRegCreateKey(root, s_registryFolder, KEY_ALL_ACCESS);
    if (!key)
        return;
    if (isNumber)
        OsRegSetDword(key, valueName, number);
    else
        OsRegSetString(key, valueName, text);
    OsRegCloseKey(key);
}

}  // namespace

void InSetTerritory(i32 territory) {
    // The cast keeps the bits: -1 is stored as 0xFFFFFFFF, and InGetTerritory casts it back to -1.
    SetInstallValue(u"Territory", nullptr, (u32)territory, true);
}

void InSetChapter(i32 chapter) {
    char16_t name[32];
    // Each chapter has a value of its own: chapter 3 is stored under the name "Chapter 3" with the
    // text "1".
    StrPrintf(name, ARRAY_COUNT(name), u"%s %d", u"Chapter", chapter);
    SetInstallValue(name, u"1", 0, false);
}

// Returns 1 with dst filled, or 0 with dst empty when the folder is not available; InBuildPlan
// then leaves out that folder's entries.
int InGetFolderPath(u32 folder, u32 dstChars, char16_t* dst) {
    ASSERT(dst);
    ASSERT(dstChars);
    dst[0] = 0;
    const bool create = (folder & IN_FOLDER_FLAG_CREATE) != 0;
    std::string path;
    switch (folder & ~IN_FOLDER_FLAG_CREATE) {
        case IN_FOLDER_PERSONAL:
            GetPersonalDir(dst, dstChars);
            return dst[0] ? 1 : 0;
        case IN_FOLDER_PROGRAMS:
            // This folder is made whether or not the create flag is given, unlike the program
            // folder below.
            path = Joined(InDataHome(), "applications");
            if (!path.empty() && !MakeInstallFolders(path))
                path.clear();
            break;
        case IN_FOLDER_DESKTOPDIRECTORY: {
            char dir[PATH_SYS_BYTES];
            // The desktop folder must already exist; it is not created, even with the create flag.
            if (PathFindUserDir("DESKTOP", "Desktop", dir, sizeof(dir)) && InstallIsDirectory(dir))
                path = dir;
            break;
        }
        case IN_FOLDER_PROGRAM_FILES:
            path = Joined(InDataHome(), "Quillfen");
            if (create && !path.empty() && !MakeInstallFolders(path))
                path.clear();
            break;
        default:
            break;  // system folders, and those this platform does not have
    }
    // InBuildPlan appends "/" and a file name to the result, so trailing slashes are dropped, but
    // a lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || !InWidePath(dst, dstChars, path)) {
        dst[0] = 0;
        return 0;
    }
    return 1;
}

void InShowMessage(const char* caption, const char* text) {
    OsMessageBox(OsWindowGetMain(), text, caption, OS_MB_OK);
}

void InRelaunchElevated() {}

namespace {

bool HasControlCharacter(const char* text) {
    // Bytes are read unsigned, otherwise those from 0x80 up could be negative and pass for values
    // below 0x20. The pair test finds U+0080 to U+009F in UTF-8: U+0085 is C2 85 and is caught,
    // while C2 A9 is not.
    for (const u8* at = (const u8*)text; *at; ++at) {
        if (*at < 0x20 || *at == 0x7F || (at[0] == 0xC2 && at[1] >= 0x80 && at[1] <= 0x9F))
            return true;
    }
    return false;
}

}  // namespace

// True means that the opener was started, not that it managed to open the target.
bool InShellExecute(const InShellExecuteInfo* cmd) {
    ASSERT_MSG(cmd, "cmd");
    ASSERT_MSG(cmd->verb, "cmd->lpVerb");
    ASSERT_MSG(cmd->mask & IN_SEE_MASK_UNICODE, "cmd->fMask & SEE_MASK_UNICODE");
    if (StrCmpI(cmd->verb, u"open") || (cmd->parameters && cmd->parameters[0]) || !cmd->file || !cmd->file[0]) {
        LogMsg(LOG_ERROR, "InShellExecute: only \"open\" of a file or an address alone is supported");
        return false;
    }
    std::string target;
    if (!StrCmpI(cmd->file, u"http://", 7) || !StrCmpI(cmd->file, u"https://", 8)) {
        // A UTF-16 unit takes at most three bytes in UTF-8, plus the terminator: 10 units reserve
        // 31 bytes. The string is then cut to the length returned.
        std::string address(StrLen(cmd->file) * 3 + 1, '\0');
        address.resize(OsStrWideToAnsi(address.data(), cmd->file, (u32)address.size()));
        if (HasControlCharacter(address.c_str())) {
            LogMsg(LOG_ERROR, "InShellExecute: refused an address with control characters");
            return false;
        }
        target = address;
    } else {
        char16_t full[MAX_PATH];
        struct stat info;
        std::string sys = PathFromString(full, cmd->file, ARRAY_COUNT(full)) ? InSysPath(full) : std::string();
        // The leading slash also keeps xdg-open from reading the name as an option. stat follows
        // links, so a link to a regular file is accepted, while a folder is refused.
        if (sys.empty() || sys[0] != '/' || stat(sys.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            LogMsg(LOG_ERROR, "InShellExecute: %S is not an existing file", cmd->file);
            return false;
        }
        target = sys;
    }
    std::string directory = cmd->directory && cmd->directory[0] ? InSysPath(cmd->directory) : std::string();
    const char* argv[] = {"xdg-open", target.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closes descriptors from 3 up in the child, so a long-running opener does not hold the
    // program's files open; the standard streams stay.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, (char* const*)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so rc is logged and not errno.
    if (rc) {
        LogMsg(LOG_ERROR, "InShellExecute: xdg-open could not be started (errno %d)", rc);
        return false;
    }
    // The opener may run as long as what it opens: a thread of its own reaps it.
    std::thread([pid] {
        // Only an interrupted wait is repeated. The pid is captured by value because this function
        // returns before the child ends.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}
