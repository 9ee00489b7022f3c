// The installer's texts, the proposed install folder, its check, and the folder choice: zenity's
// folder picker when it is on the PATH, else the program's own folder dialog on the control kit.
#include "Base/Os/InFolder.h"
#include "Base/Os/OsTest.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsDialog.h"
#include "Base/Os/OsError.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsWindow.h"
#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Points to the caller's table without copying it, so the table and its strings must outlive every
// use.
const char* const* s_installStrings;
// The product name as wide text, empty until IInStrSetTexts has run.
char16_t           s_gameName[MAX_PATH];
u64 (*s_freeBytesForTest)(const char16_t* path) = nullptr;

constexpr u32 ZENITY_OUTPUT_BYTES = 16 * 1024;  // a picked path longer than this is refused
constexpr int ZENITY_POLL_MS      = 20;         // how often the wait for the picker tests for a quit
constexpr u32 MESSAGE_CHARS       = 1024;

// ---- The folder test --------------------------------------------------------------------------------
// The folders that a test made, so that exactly these go again: the deepest one first, up to the
// first that did not exist before. Folders that existed before are never removed.
struct MadeFolders {
    // The target folder of the last test, kept even when making it failed part of the way.
    std::string full;        // system form
    std::string firstMade;   // empty: nothing was made
};

bool Exists(const std::string& path) {
    struct stat st;
    // lstat looks at a link itself, so a dangling link counts as existing and is never taken for a
    // folder that the test made.
    return lstat(path.c_str(), &st) == 0;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "/home/a" gives "/home", and "/home" gives "/". A path without a slash gives "/" too, so
    // climbing from any path reaches an end.
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Undoes one FolderTest: with full "/opt/a/b/c" and firstMade "/opt/a/b" it removes c, then b, and
// leaves "/opt/a" alone.
void RemoveMade(const MadeFolders& made) {
    if (made.firstMade.empty())
        return;
    // A making that failed part of the way made only the folders above the one that failed:
    // the folders below that are not there are passed over.
    std::string at = made.full;
    while (at.size() >= made.firstMade.size()) {
        // rmdir refuses a folder that is not empty, so files that came in meanwhile are kept; the
        // folders above are then not empty either, and the walk ends.
        if (Exists(at) && rmdir(at.c_str()) != 0)
            break;
        if (at == made.firstMade)
            break;
        at = ParentOf(at);
    }
}

// 0 when the folder can be used (then path holds its full path); else a system error code.
u32 FolderTest(u32 dstChars, char16_t* path, MadeFolders* made) {
    // Both fields are filled in before anything is made, and the folders stay after the test, so
    // the caller must pass made to RemoveMade on success and on failure.
    made->full.clear();
    made->firstMade.clear();
    if (!path[0])
        return ERROR_PATH_NOT_FOUND;
    // Works on a copy: path is rewritten only when the whole test has passed. Where the system
    // left no error code, ENAMETOOLONG stands in, as 0 would mean success.
    char16_t full[MAX_PATH];
    if (!PathFromString(full, path, ARRAY_COUNT(full)) || !full[0])
        return OsGetLastError() ? OsGetLastError() : (u32)ENAMETOOLONG;
    // The program and its files are named in MAX_PATH buffers from this folder.
    if (!PathFolderHasRoom(full))
        return ENAMETOOLONG;
    char sys[PATH_SYS_BYTES];
    if (!PathToSys(sys, full, sizeof(sys)))
        return OsGetLastError() ? OsGetLastError() : (u32)ENAMETOOLONG;
    std::string target = sys;
    // With a closing slash the first step up would only drop the slash. The root keeps its one
    // character.
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    // Must be set before the making starts, so that a making that fails half way can be undone.
    made->full = target;
    // The first missing folder along the path is the first the test makes.
    for (std::string at = target; at != "/" && !Exists(at); at = ParentOf(at))
        made->firstMade = at;
    const u32 created = PathCreateDirectory(full, PATH_CREATE_PARENTS | PATH_CREATE_SYSTEM_ERRORS);
    if (created)
        return created;
    // Making a file proves that the folder can be written to. O_EXCL and O_NOFOLLOW keep the probe
    // from opening a file or link that already has this name; the test fails in that case.
    const std::string probe = target + "/_temp$.dat";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return OsGetLastError();
    // The name must be gone before RemoveMade runs, or rmdir would find the folder not empty.
    unlink(probe.c_str());
    close(fd);
    StrCopy(path, full, dstChars);
    return 0;
}

u64 FreeBytes(const char16_t* path) {
    // The procedure set for a test, when there is one, replaces the system's answer.
    return s_freeBytesForTest ? s_freeBytesForTest(path) : OsGetDiskFreeBytes(path);
}

// ---- Zenity ------------------------------------------------------------------------------------------------
// 1: picked (dst set), 0: cancelled, -1: no picker (not on the PATH, or it failed another way).
int ZenityBrowse(u32 dstChars, char16_t* dst) {
    // The extra 16 bytes hold the 11 of the option's name and the slash added behind the path.
    char start[PATH_SYS_BYTES + 16];
    char sysStart[PATH_SYS_BYTES];
    StrCopy(start, "--filename=", sizeof(start));
    if (dst[0] && PathToSys(sysStart, dst, sizeof(sysStart))) {
        StrCat(start, sysStart, sizeof(start));
        StrCat(start, "/", sizeof(start));
    }
    char title[512];
    StrPrintf(title, sizeof(title), "--title=%s", IInStrGetText(IN_TEXT_DIALOG_CAPTION));
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the picker; the copy that dup2 makes as its
    // standard output does not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const char* argv[] = {"zenity", "--file-selection", "--directory", title, start, nullptr};
    pid_t pid = 0;
    // The error comes back as the result, not in errno. A missing program may show here or as exit
    // code 127, depending on the C library; both end in -1.
    const int spawned = posix_spawnp(&pid, "zenity", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process holds a write end, read would never report the end of the output.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return -1;
    }
    std::string out;
    char buffer[4096];
    bool tooLong = false;
    bool quit = false;
    for (;;) {
        // A quit request (a termination signal) ends the picker as its Cancel does.
        if (OsWindowIsQuitPosted()) {
            quit = true;
            break;
        }
        // The short time-out brings the loop back to the quit test while the picker is open and
        // silent.
        pollfd entry = {fds[0], POLLIN, 0};
        const int ready = poll(&entry, 1, ZENITY_POLL_MS);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0)
            break;
        const ssize_t got = read(fds[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means that the picker has closed its output, which is the normal end.
        if (got <= 0)
            break;
        // Reading goes on after the limit so that the picker does not block on a full pipe. With
        // 16000 bytes held, a block of 1000 passes the limit of 16384 and sets the flag for good.
        if (out.size() + (size_t)got > ZENITY_OUTPUT_BYTES)
            tooLong = true;
        else
            out.append(buffer, (size_t)got);
    }
    // Closed before the wait, so a picker that still writes gets an error instead of blocking
    // while this thread waits for it.
    close(fds[0]);
    if (quit)
        kill(pid, SIGTERM);
    int status = 0;
    // Also collects a picker ended by SIGTERM, which would otherwise stay as a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Reported as a cancel, because -1 would make InFolderBrowse open the own dialog during a
    // quit.
    if (quit)
        return 0;
    if (!WIFEXITED(status))
        return -1;
    // Zenity's exit code for Cancel or a closed window. Other codes but 0 count as a picker that
    // failed.
    if (WEXITSTATUS(status) == 1)
        return 0;
    if (WEXITSTATUS(status) != 0)
        return -1;
    // Drops the one line end that zenity prints behind the path; a further one makes the answer
    // unusable below.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    // An embedded zero would silently cut the path, and a path too long for dst is refused rather
    // than shortened.
    char16_t picked[MAX_PATH];
    if (tooLong || out.empty() || out[0] != '/' || out.find('\n') != std::string::npos ||
        out.find('\0') != std::string::npos || !PathFromSys(picked, out.c_str(), ARRAY_COUNT(picked)) ||
        StrLen(picked) >= dstChars) {
        LogMsg(LOG_ERROR, "InFolderBrowse: the folder picker answered with an unusable path");
        // The picker did run, so this counts as a cancel: dst stays as it was and no second dialog
        // opens.
        return 0;
    }
    StrCopy(dst, picked, dstChars);
    return 1;
}

// ---- The own folder dialog ---------------------------------------------------------------------------------
constexpr u32 ID_LOCATION_LABEL = 101, ID_FOLDERS_LABEL = 102, ID_PATH = 103, ID_TREE = 104;

// The constructor sets the texts of the labels and buttons from the installer's table, and the
// start path in the edit.
const OsDialogItem kFolderItems[] = {
    {ID_LOCATION_LABEL, OS_CTL_TEXT, 0, 6, 6, 244, 8, ":"},
    {ID_PATH, OS_CTL_EDIT, OS_CTL_TABSTOP, 6, 17, 244, 14, ""},
    {ID_FOLDERS_LABEL, OS_CTL_TEXT, 0, 6, 36, 244, 8, ""},
    {ID_TREE, OS_CTL_TREE, OS_CTL_TABSTOP, 6, 47, 244, 127, ""},
    {OS_DLG_OK, OS_CTL_BUTTON, OS_CTL_TABSTOP | OS_CTL_DEFAULT, 257, 4, 50, 14, ""},
    {OS_DLG_CANCEL, OS_CTL_BUTTON, OS_CTL_TABSTOP, 257, 22, 50, 14, ""},
};

// Folders never offered: the kernel's and the runtime's own file systems.
bool Excluded(const std::string& path) {
    // Compared with the full path, so "/home/dev" is still offered. Leaving out these folders also
    // keeps everything below them out of the tree.
    static const char* const kSkipped[] = {"/proc", "/sys", "/dev", "/run"};
    for (const char* skipped : kSkipped)
        if (path == skipped)
            return true;
    return false;
}

std::string Join(const std::string& dir, const char* name) {
    std::string joined = dir;
    // No second slash behind the root: "/" and "usr" give "/usr".
    if (joined.empty() || joined.back() != '/')
        joined.push_back('/');
    joined.append(name);
    return joined;
}

// The visible subfolders of dir (no hidden ones, no symbolic links), sorted; with firstOnly
// the scan stops at the first.
std::vector<std::string> SubFolders(const std::string& dir, bool firstOnly) {
    std::vector<std::string> names;
    // A folder that cannot be read looks like one without subfolders.
    DIR* handle = opendir(dir.c_str());
    if (!handle)
        return names;
    while (const dirent* entry = readdir(handle)) {
        // Also passes over "." and "..", which would make the tree endless.
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = Join(dir, entry->d_name);
        if (Excluded(path))
            continue;
        bool isDir = entry->d_type == DT_DIR;
        // Some file systems do not report the type. lstat, unlike stat, does not follow a link, so
        // links stay out here as well.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isDir)
            continue;
        names.push_back(entry->d_name);
        if (firstOnly)
            break;
    }
    closedir(handle);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Names that differ only in case fall back to byte order, which gives them a fixed place.
        const int folded = StrCmpI(a.c_str(), b.c_str());
        return folded ? folded < 0 : a < b;
    });
    return names;
}

// Fills its tree on demand: an item's data is an index into m_paths, and expanding an item reads
// that folder and adds its subfolders. Selecting an item writes its path joined with the product
// name into the edit, which may also be typed in freely. OK takes the edit's text, not the tree's
// selection.
class CFolderDialog final : public OsDialog {
public:
    CFolderDialog(const char16_t* start)
        : OsDialog("", 313, 178, 1, kFolderItems, sizeof(kFolderItems) / sizeof(kFolderItems[0]), -11) {
        // Pairs by position; control id 0 stands for the dialog's title.
        static const u8 kIds[]   = {0, 1, 2, 101, 102};
        static const u8 kTexts[] = {IN_TEXT_DIALOG_CAPTION, IN_TEXT_OK, IN_TEXT_CANCEL, IN_TEXT_LOCATION,
                                    IN_TEXT_FOLDERS};
        IInStrSetDialogTexts(this, 5, kIds, kTexts);
        char sys[PATH_SYS_BYTES];
        // A start path that cannot be converted leaves m_start empty.
        if (start[0] && PathToSys(sys, start, sizeof(sys)))
            m_start = sys;
        SetItemText(ID_PATH, m_start.c_str());
        char name[MAX_PATH * 3];
        OsStrWideToAnsi(name, IInStrGetLocalizedGameName(), sizeof(name));
        m_product = name;
        const char* home = getenv("HOME");
        // A home folder of "/" is passed over because the root is added anyway and would appear
        // twice.
        if (home && home[0] == '/' && std::strcmp(home, "/") != 0)
            AddRoot(home);
        AddRoot("/");
        SetFocus(ID_TREE);
    }

    // Set only when OK was pressed and the folder passed its check.
    char16_t m_result[MAX_PATH] = {};

protected:
    void OnTreeExpanding(u32 id, u32 item) override {
        // A copy, not a reference: the push_back below may move the strings of m_paths.
        const std::string dir = m_paths[TreeGetData(id, item)];
        for (const std::string& name : SubFolders(dir, false)) {
            const std::string path = Join(dir, name.c_str());
            m_paths.push_back(path);
            // Looks one level further, stopping at the first find, to learn whether the new item
            // can be expanded. Its data is the index of the path just added.
            TreeInsert(id, item, name.c_str(), !SubFolders(path, true).empty(), m_paths.size() - 1);
        }
    }

    void OnTreeSelect(u32 id, u32 item) override {
        // Without a selection the edit goes back to the path the dialog started with.
        if (!item) {
            SetItemText(ID_PATH, m_start.c_str());
            return;
        }
        // With the product "Game", selecting "/opt" shows "/opt/Game".
        SetItemText(ID_PATH, Join(m_paths[TreeGetData(id, item)], m_product.c_str()).c_str());
    }

    void OnCommand(u32 id) override {
        if (id == OS_DLG_OK) {
            // At most 260 characters of the edit, as the system's path.
            const std::string text = GetItemText(ID_PATH);
            char16_t path[MAX_PATH];
            char16_t wide[MAX_PATH + 1];
            OsStrAnsiToWide(wide, text.c_str(), ARRAY_COUNT(wide));
            char cut[PATH_SYS_BYTES];
            OsStrWideToAnsi(cut, wide, sizeof(cut));
            // An empty path makes the check below fail with its message, so the dialog stays open.
            if (!PathFromSys(path, cut, ARRAY_COUNT(path)))
                path[0] = 0;
            // Shows its own message on failure; on success path holds the full form, which becomes
            // the result.
            if (InFolderValidate(Id(), ARRAY_COUNT(path), path)) {
                StrCopy(m_result, path, ARRAY_COUNT(m_result));
                EndDialog(OS_DLG_OK);
            }
            return;
        }
        // Cancel and the other controls keep the base dialog's behaviour.
        OsDialog::OnCommand(id);
    }

private:
    void AddRoot(const char* path) {
        m_paths.push_back(path);
        TreeInsert(ID_TREE, OS_TREE_ROOT, path, !SubFolders(path, true).empty(), m_paths.size() - 1);
    }

    // Entries are only added, never removed or reordered, so the indexes kept in the tree stay
    // valid.
    std::vector<std::string> m_paths;  // system form, by tree item data
    std::string              m_start;
    std::string              m_product;
};

}  // namespace

// ---- Texts ------------------------------------------------------------------------------------------------
void IInStrSetTexts(const char* const texts[IN_TEXTS]) {
    ASSERT(texts);
    s_installStrings = texts;
    // A missing product text gives an empty name, which InFolderGetDefault does not accept.
    OsStrAnsiToWide(s_gameName, texts[IN_TEXT_PRODUCT] ? texts[IN_TEXT_PRODUCT] : "", ARRAY_COUNT(s_gameName));
}

const char* IInStrGetText(u32 index) {
    ASSERT_MSG(index < IN_TEXTS, "index < arrsize(s_installStrings)");
    // Before IInStrSetTexts, and for a text that the table leaves null, the answer is an empty
    // string, so callers need no null test.
    return s_installStrings && s_installStrings[index] ? s_installStrings[index] : "";
}

char16_t* IInStrGetTextWide(u32 index, u32 dstChars, char16_t* dst) {
    ASSERT(dst && dstChars);
    OsStrAnsiToWide(dst, IInStrGetText(index), dstChars);
    return dst;
}

const char16_t* IInStrGetLocalizedGameName() {
    return s_gameName;
}

void IInStrSetDialogTexts(OsDialog* dialog, u32 count, const u8* controlIds, const u8* textIndexes) {
    ASSERT(dialog);
    for (u32 i = 0; i < count; ++i) {
        const char* text = IInStrGetText(textIndexes[i]);
        // Id 0 names the title, so no control can be reached under that id here.
        if (controlIds[i] == 0)
            dialog->SetTitle(text);
        else
            dialog->SetItemText(controlIds[i], text);
    }
}

// ---- Folders ------------------------------------------------------------------------------------------------
void InFolderGetDefault(u32 chars, char16_t* directory) {
    ASSERT_MSG(chars, "chars");
    ASSERT_MSG(directory, "directory");
    // IInStrSetTexts must have run with a product name, since the proposals below end in it.
    ASSERT_MSG(*IInStrGetLocalizedGameName(), "*IInStrGetLocalizedGameName()");
    directory[0] = 0;
    char16_t program[MAX_PATH];
    // An installed copy comes first; without one, the running program's own folder is proposed.
    InGetInstallPath(ARRAY_COUNT(program), program);
    if (!program[0]) {
        PathGetProgramPath(program, ARRAY_COUNT(program));
        const char16_t* name = PathGetFileName(program);
        static const char16_t* const kSetupNames[] = {u"VySetup", u"VySetupFull", u"VySetup.exe", u"VySetupFull.exe"};
        bool setup = false;
        for (const char16_t* setupName : kSetupNames)
            setup = setup || StrCmp(name, setupName) == 0;
        // A setup program's folder is only where it was started from, so the search goes on with
        // the candidates.
        if (setup)
            program[0] = 0;
    }
    if (program[0]) {
        // The folder of the program.
        char16_t* name = const_cast<char16_t*>(PathGetFileName(program));
        // Steps back over the separators before the file name but keeps one at the very start:
        // "\opt\vy\game" becomes "\opt\vy", and "\game" becomes "\".
        while (name > program && PathIsSlash(name[-1]) && name - 1 > program)
            --name;
        *name = 0;
        StrCopy(directory, program, chars);
        return;
    }
    // The program folder, then the documents folder, then the local machine's program folder
    // setting, each joined with the product name when the folder test passes there.
    char16_t candidates[3][MAX_PATH] = {};
    // A lookup that leaves its entry empty is passed over in the loop below.
    InGetFolderPath(IN_FOLDER_PROGRAM_FILES, MAX_PATH, candidates[0]);
    InGetFolderPath(IN_FOLDER_PERSONAL, MAX_PATH, candidates[1]);
    if (HKEY key = OsRegOpenKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion", KEY_READ)) {
        OsRegGetString(key, u"ProgramFilesDir", MAX_PATH, candidates[2]);
        OsRegCloseKey(key);
    }
    for (char16_t* folder : candidates) {
        if (!folder[0])
            continue;
        char16_t joined[MAX_PATH];
        StrPrintf(joined, ARRAY_COUNT(joined), u"%s\\%s", folder, IInStrGetLocalizedGameName());
        MadeFolders made;
        // The test makes the folder, and RemoveMade takes it away at once, so a mere proposal
        // leaves nothing on the disk. On success joined holds the full path.
        const u32 error = FolderTest(ARRAY_COUNT(joined), joined, &made);
        RemoveMade(made);
        if (!error) {
            StrCopy(directory, joined, chars);
            return;
        }
    }
    // Last the home folder, where "C:\" would be.
    const char* home = getenv("HOME");
    char16_t homeDir[MAX_PATH] = {};
    // HOME must be absolute and fit the buffer; otherwise the root stands in. This last proposal
    // is not tested, so it may still fail in InFolderValidate.
    if (!(home && home[0] == '/' && PathFromSys(homeDir, home, ARRAY_COUNT(homeDir))))
        StrCopy(homeDir, u"\\", ARRAY_COUNT(homeDir));
    StrPrintf(directory, chars, u"%s\\%s", homeDir, IInStrGetLocalizedGameName());
}

int InFolderValidate(OsWindowId owner, u32 dstChars, char16_t* path) {
    ASSERT(path && dstChars);
    MadeFolders made;
    const u32 error = FolderTest(dstChars, path, &made);
    char message[MESSAGE_CHARS];
    // An empty message stands for success further down.
    message[0] = 0;
    if (error) {
        char16_t systemText[256];
        OsFormatError(error, ARRAY_COUNT(systemText), systemText);
        StrPrintf(message, sizeof(message), "%s %S (%u)",
                  IInStrGetText(error == ERROR_PATH_NOT_FOUND ? IN_TEXT_INVALID_FOLDER : IN_TEXT_CREATE_FAILED),
                  systemText, error);
    } else {
        // Must be asked before RemoveMade, while the folder at path still exists. Megabytes are
        // decimal and rounded down: 1999999 bytes count as 1.
        const u64 freeMb = FreeBytes(path) / 1000000;
        if (freeMb < IN_REQUIRED_MB)
            StrPrintf(message, sizeof(message), IInStrGetText(IN_TEXT_NO_SPACE), IN_REQUIRED_MB,
                      (u32)std::min<u64>(freeMb, 0xFFFFFFFFu));
    }
    // Runs on success too: a valid answer does not leave the folder behind, so whoever installs
    // there makes it again.
    RemoveMade(made);
    if (!message[0])
        return 1;
    // Without an owner the main window takes its place.
    OsMessageBox(owner ? owner : OsWindowGetMain(), message, IInStrGetText(IN_TEXT_INVALID_FOLDER), OS_MB_OK);
    return 0;
}

int InFolderBrowse(u32 dstChars, char16_t* dst) {
    ASSERT(dst && dstChars);
    const int picked = ZenityBrowse(dstChars, dst);
    // Only -1 goes on to the own dialog; a cancelled picker is an answer.
    if (picked >= 0)
        return picked;
    if (!OsWindowHasDisplay()) {
        LogMsg(LOG_ERROR, "InFolderBrowse: no display for the folder dialog");
        return 0;
    }
    CFolderDialog dialog(dst);
    // On a cancel dst keeps what the caller passed in.
    if (dialog.RunModal() != OS_DLG_OK)
        return 0;
    StrCopy(dst, dialog.m_result, dstChars);
    return 1;
}

void InFolderSetFreeBytesProcForTest(u64 (*proc)(const char16_t* path)) {
    // Null restores the system's figure.
    s_freeBytesForTest = proc;
}
