// The install plan on Linux: its steps, the plan of an installation and of its removal, and the
// installer and uninstaller that run them.
#include "Base/Os/InstallPlan.h"

#include "Base/Os/Err.h"
#include "Base/Os/Install.h"
#include "Base/Os/Linux/InstallPrivate.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char16_t PRODUCT_KEY[]   = u"Software\\Quillfen\\";
constexpr char16_t UNINSTALL_KEY[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Text index of the installer's texts (InGetText).
constexpr u32 TEXT_PRODUCT        = 0;
constexpr u32 TEXT_WEB_SITE       = 9;
constexpr u32 TEXT_SUPPORT_SITE   = 10;
constexpr u32 TEXT_WEB_ADDRESS    = 11;
constexpr u32 TEXT_SUPPORT_ADDRESS = 12;
constexpr u32 TEXT_UNINSTALLED    = 14;

std::string Narrow(const char16_t* text) {
    std::string out(StrLen(text) * 3 + 1, '\0');
    out.resize(OsStrWideToAnsi(out.data(), text, (u32)out.size()));
    return out;
}

std::u16string Wide(const std::string& text) {
    std::u16string out(text.size() + 1, u'\0');
    out.resize(OsStrAnsiToWide(out.data(), text.c_str(), (u32)out.size()));
    return out;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : slash ? path.substr(0, slash) : "/";
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return !path.empty() && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Deletes a regular file (never through a symbolic link, never a folder).
void DeleteRegularFile(const std::string& path) {
    if (IsRegularFile(path))
        unlink(path.c_str());
}

// Writes a whole file through the self-patching module's replacement (temporary file, fsync,
// rename): the mode follows the contents (0755 programs, 0644 else).
bool WriteWholeFile(const std::string& path, const void* data, u32 bytes) {
    char16_t wide[MAX_PATH];
    return InWidePath(wide, ARRAY_COUNT(wide), path) && OsPatch(wide, data, bytes, 0);
}

// ---- Steps -------------------------------------------------------------------------------------

class CInStepDirectory : public CInStep {
public:
    CInStepDirectory(u32 flags, std::string path, bool keep) : CInStep(flags), m_path(std::move(path)), m_keep(keep) {}

    int Install() override {
        bool ok = !m_path.empty() && m_path[0] == '/';
        for (size_t at = 1; ok && at <= m_path.size(); ++at) {
            if (at < m_path.size() && m_path[at] != '/')
                continue;
            std::string part = m_path.substr(0, at);
            ok = mkdir(part.c_str(), 0755) == 0 || errno == EEXIST;
        }
        struct stat info;
        ok = ok && stat(m_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        if (!ok)
            m_path.clear();
        return ok;
    }
    // The folder when empty, then each parent below the home folder that has become empty, up to
    // the user's base folders; a link to a folder is never followed.
    void Uninstall() override {
        if (m_keep || m_path.empty() || InIsBaseFolder(m_path))
            return;
        std::string path = m_path;
        for (;;) {
            struct stat info;
            if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || rmdir(path.c_str()) != 0)
                return;
            path = FolderOf(path);
            if (path.empty() || InIsBaseFolder(path) || !InIsInsideHome(path))
                return;
        }
    }
    const char* Kind() const override { return m_keep ? "directorykeep" : "directory"; }
    std::string Target() const override { return m_path; }

private:
    std::string m_path;
    bool        m_keep;
};

class CInStepProgram : public CInStep {
public:
    CInStepProgram(u32 flags, std::string path, const void* image, u32 bytes)
        : CInStep(flags), m_path(std::move(path)), m_image(image), m_bytes(bytes) {}

    int Install() override {
        if (m_path.empty() || !WriteWholeFile(m_path, m_image, m_bytes)) {
            m_path.clear();
            return 0;
        }
        return 1;
    }
    // A running program can be deleted here: nothing waits for its end.
    void Uninstall() override { DeleteRegularFile(m_path); }
    const char* Kind() const override { return "program"; }
    std::string Target() const override { return m_path; }

private:
    std::string m_path;
    const void* m_image;  // the caller's
    u32         m_bytes;
};

// A value (or with no value name the key alone) in one root of the configuration store.
class CInStepReg : public CInStep {
public:
    CInStepReg(u32 flags, HKEY root, std::u16string key, std::u16string value, std::u16string text, u32 number,
               bool isNumber)
        : CInStep(flags), m_root(root), m_key(std::move(key)), m_value(std::move(value)), m_text(std::move(text)),
          m_number(number), m_isNumber(isNumber) {}

    // The value must read back as set: a store that cannot be written (a full disk) keeps the
    // value it had, which the step then leaves alone.
    int Install() override {
        HKEY key = OsRegCreateKey(m_root, m_key.c_str(), KEY_ALL_ACCESS);
        if (!key) {
            m_key.clear();
            return 0;
        }
        bool stored = true;
        if (!m_value.empty()) {
            if (m_isNumber) {
                OsRegSetDword(key, m_value.c_str(), m_number);
                u32 back = 0;
                stored = OsRegGetDword(key, m_value.c_str(), &back) && back == m_number;
            } else {
                OsRegSetString(key, m_value.c_str(), m_text.c_str());
                std::u16string back(m_text.size() + 2, u'\0');
                OsRegGetString(key, m_value.c_str(), (u32)back.size(), back.data());
                stored = back.c_str() == m_text;
            }
        }
        OsRegCloseKey(key);
        if (!stored) {
            m_key.clear();
            return 0;
        }
        return 1;
    }
    // The value, then the key itself unless keys lie below it.
    void Uninstall() override {
        if (m_key.empty())
            return;
        if (!m_value.empty()) {
            if (HKEY key = OsRegOpenKey(m_root, m_key.c_str(), KEY_ALL_ACCESS)) {
                OsRegDeleteValue(key, m_value.c_str());
                OsRegCloseKey(key);
            }
        }
        OsRegDeleteKey(m_root, m_key.c_str());
    }
    const char* Kind() const override { return m_isNumber ? "regdword" : "regstring"; }
    std::string Target() const override {
        return std::string(m_root == HKEY_LOCAL_MACHINE ? "machine:" : "user:") + Narrow(m_key.c_str()) + "|" +
               Narrow(m_value.c_str());
    }

private:
    HKEY           m_root;
    std::u16string m_key;
    std::u16string m_value;
    std::u16string m_text;
    u32            m_number;
    bool           m_isNumber;
};

// A .desktop file: a program entry or a web link.
class CInStepDesktopFile : public CInStep {
public:
    CInStepDesktopFile(u32 flags, std::string path, std::string text, const char* kind)
        : CInStep(flags), m_path(std::move(path)), m_text(std::move(text)), m_kind(kind) {}

    int Install() override {
        if (m_path.empty() || m_text.empty() || !WriteWholeFile(m_path, m_text.data(), (u32)m_text.size())) {
            m_path.clear();
            return 0;
        }
        return 1;
    }
    void Uninstall() override { DeleteRegularFile(m_path); }
    const char* Kind() const override { return m_kind; }
    std::string Target() const override { return m_path; }

private:
    std::string m_path;
    std::string m_text;  // empty: the entry could not be written (a control character)
    const char* m_kind;
};

// A file the program writes in its folder, deleted by name at the removal.
class CInStepDeleteFile : public CInStep {
public:
    CInStepDeleteFile(u32 flags, std::string path) : CInStep(flags), m_path(std::move(path)) {}
    int  Install() override { return 1; }
    void Uninstall() override { DeleteRegularFile(m_path); }
    const char* Kind() const override { return "deletefile"; }
    std::string Target() const override { return m_path; }

private:
    std::string m_path;
};

// ---- Desktop entries -----------------------------------------------------------------------------

bool HasControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        u8 ch = (u8)text[i];
        if (ch < 0x20 || ch == 0x7F || (ch == 0xC2 && i + 1 < text.size() && (u8)text[i + 1] >= 0x80 && (u8)text[i + 1] <= 0x9F))
            return true;
    }
    return false;
}

// A value of type string or localestring: backslashes doubled (no other character needs it once
// control characters are refused).
std::string EscapeValue(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\\')
            out += '\\';
        out += ch;
    }
    return out;
}

// One argument of Exec: in double quotes, with '"', '`', '$' and '\' escaped by a backslash, and
// '%' doubled (field codes), before the value's own escaping.
std::string QuoteExecArg(const std::string& arg) {
    std::string out = "\"";
    for (char ch : arg) {
        if (ch == '"' || ch == '`' || ch == '$' || ch == '\\')
            out += '\\';
        if (ch == '%')
            out += '%';
        out += ch;
    }
    return out + "\"";
}

std::string DesktopName(const char* name) {
    return std::string(name) + ".desktop";
}

}  // namespace

bool InDesktopEntryText(std::string* out, const std::string& name, const std::string& program, const std::string& args) {
    out->clear();
    if (name.empty() || program.empty() || HasControl(name) || HasControl(program) || HasControl(args))
        return false;
    std::string exec = QuoteExecArg(program);
    if (!args.empty()) {
        exec += ' ';
        exec += QuoteExecArg(args);
    }
    out->append("[Desktop Entry]\nType=Application\nVersion=1.0\nName=");
    out->append(EscapeValue(name));
    out->append("\nExec=");
    out->append(EscapeValue(exec));
    out->append("\nTerminal=false\nCategories=Game;\n");
    return true;
}

bool InDesktopLinkText(std::string* out, const std::string& name, const std::string& url) {
    out->clear();
    if (name.empty() || HasControl(name) || HasControl(url) ||
        (StrCmpI(url.c_str(), "http://", 7) && StrCmpI(url.c_str(), "https://", 8)))
        return false;
    out->append("[Desktop Entry]\nType=Link\nVersion=1.0\nName=");
    out->append(EscapeValue(name));
    out->append("\nURL=");
    out->append(EscapeValue(url));
    out->append("\n");
    return true;
}

void InBuildPlan(InPlan* plan, const char16_t* exePath, const char16_t* stagePath, const void* image, u32 imageBytes) {
    ASSERT(plan);
    const char16_t* folderKey = InRegistryFolder();
    const std::string exe = InSysPath(exePath);
    const std::string stage = InSysPath(stagePath);
    const std::u16string exeWide = Wide(exe);
    char16_t self[MAX_PATH];
    PathGetProgramPath(self, ARRAY_COUNT(self));
    const std::u16string selfWide = Wide(InSysPath(self));
    const std::string product = InGetText(TEXT_PRODUCT);
    const std::u16string productWide = Wide(product);
    const u32 scopes[] = {IN_STEP_MACHINE, IN_STEP_USER};
    auto root = [](u32 scope) { return scope == IN_STEP_MACHINE ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; };
    auto add = [plan](CInStep* step) { plan->emplace_back(step); };

    add(new CInStepDirectory(0, FolderOf(exe), false));
    if (imageBytes)
        add(new CInStepProgram(0, stage, image, imageBytes));
    else
        add(new CInStepProgram(0, exe, nullptr, 0));  // the removal deletes the program itself
    for (u32 scope : scopes)
        add(new CInStepReg(scope, root(scope), PRODUCT_KEY, u"", u"", 0, false));
    for (u32 scope : scopes)
        add(new CInStepReg(scope, root(scope), folderKey, u"Path", exeWide, 0, false));
    for (u32 scope : scopes)
        add(new CInStepReg(scope, root(scope), folderKey, u"Src", selfWide, 0, false));

    // The menu entry with the two web links in the applications folder (without a product folder
    // of its own: a menu folder would outlive the removal), the entry on the desktop. The system's
    // folders do not exist here, so the machine's rows add nothing.
    struct Row {
        u32  folder;
        u32  flags;
        bool links;
    };
    const Row rows[] = {
        {IN_FOLDER_COMMON_PROGRAMS, IN_STEP_MACHINE | IN_STEP_OPTIONAL, true},
        {IN_FOLDER_PROGRAMS, IN_STEP_USER | IN_STEP_OPTIONAL, true},
        {IN_FOLDER_COMMON_DESKTOPDIRECTORY, IN_STEP_MACHINE | IN_STEP_OPTIONAL | IN_STEP_NOTIFY_SHELL, false},
        {IN_FOLDER_DESKTOPDIRECTORY, IN_STEP_USER | IN_STEP_OPTIONAL | IN_STEP_NOTIFY_SHELL, false},
    };
    for (const Row& row : rows) {
        char16_t folderWide[MAX_PATH];
        if (!InGetFolderPath(row.folder | IN_FOLDER_FLAG_CREATE, ARRAY_COUNT(folderWide), folderWide))
            continue;
        const std::string folder = InSysPath(folderWide);
        add(new CInStepDirectory(row.flags, folder, true));
        std::string text;
        InDesktopEntryText(&text, product, exe, "");
        add(new CInStepDesktopFile(row.flags, folder + "/" + DesktopName(product.c_str()), text, "shortcut"));
        if (!row.links)
            continue;
        InDesktopLinkText(&text, InGetText(TEXT_WEB_SITE), InGetText(TEXT_WEB_ADDRESS));
        add(new CInStepDesktopFile(row.flags, folder + "/" + DesktopName(InGetText(TEXT_WEB_SITE)), text, "url"));
        InDesktopLinkText(&text, InGetText(TEXT_SUPPORT_SITE), InGetText(TEXT_SUPPORT_ADDRESS));
        add(new CInStepDesktopFile(row.flags, folder + "/" + DesktopName(InGetText(TEXT_SUPPORT_SITE)), text, "url"));
    }

    const std::u16string uninstallKey = std::u16string(UNINSTALL_KEY) + ProductGetName();
    const std::u16string uninstallString = u"\"" + exeWide + u"\" -uninstall";
    for (u32 scope : scopes)
        add(new CInStepReg(scope, root(scope), uninstallKey, u"", u"", 0, false));
    for (u32 scope : scopes)
        add(new CInStepReg(scope, root(scope), uninstallKey, u"DisplayName", productWide, 0, false));
    for (u32 scope : scopes)
        add(new CInStepReg(scope, root(scope), uninstallKey, u"UninstallString", uninstallString, 0, false));

    if (!imageBytes) {
        // The files the program writes beside itself, by name: its archive and the archive kept
        // when damaged, the staged image, its log, and the crash log and dump of a start without
        // a user folder. Anything else in the folder is the user's and keeps the folder.
        const std::string folder = FolderOf(exe);
        for (const char16_t* ext : {u".dat", u".tmp", u".log"}) {
            // A name cut to fit is another file's, and the program never wrote one it cannot name.
            char16_t file[MAX_PATH];
            if (!PathSetExt(file, exePath, ext, ARRAY_COUNT(file)))
                continue;
            add(new CInStepDeleteFile(0, InSysPath(file)));
            if (ext[1] == u'd')
                add(new CInStepDeleteFile(0, InSysPath(file) + ".bad"));  // a damaged archive kept
        }
        for (const char* name : {"Quillfen.log", "Crash.dmp", "THIRD-PARTY-LICENSES.md"})
            add(new CInStepDeleteFile(0, folder + "/" + name));
    }
}

int InRunPlan(InPlan* plan, u32* scopes) {
    u32 chosen = 0;
    for (size_t i = 0; i < plan->size(); ++i) {
        CInStep* step = (*plan)[i].get();
        const u32 flags = step->Flags();
        const u32 scope = flags & (IN_STEP_MACHINE | IN_STEP_USER);
        if ((chosen == IN_STEP_USER && (flags & IN_STEP_MACHINE)) || (chosen == IN_STEP_MACHINE && (flags & IN_STEP_USER)))
            continue;
        if (step->Install()) {
            chosen |= scope;
            continue;
        }
        if (scope && !chosen) {
            chosen = scope == IN_STEP_MACHINE ? IN_STEP_USER : IN_STEP_MACHINE;
            continue;
        }
        if (flags & IN_STEP_OPTIONAL)
            continue;
        *scopes = chosen;
        return (int)i;
    }
    *scopes = chosen;
    return -1;
}

void InReleasePlan(InPlan* plan, int step, u32 scopes) {
    for (int i = step; i >= 0 && i < (int)plan->size(); --i) {
        CInStep* each = (*plan)[(size_t)i].get();
        const u32 flags = each->Flags();
        if ((scopes == IN_STEP_USER && (flags & IN_STEP_MACHINE)) || (scopes == IN_STEP_MACHINE && (flags & IN_STEP_USER)))
            continue;
        each->Uninstall();
    }
    plan->clear();
}

int InInstall(const void* image, u32 imageBytes, const char16_t* exePath, int imageFlag) {
    ASSERT(exePath);
    const u32 programBytes = OsPatchCheckReleaseImage(image, imageBytes);
    if (!programBytes) {
        LogMsg(LOG_ERROR, "OsPatch: image refused");
        return 0;
    }
    char16_t self[MAX_PATH];
    char16_t stage[MAX_PATH];
    PathGetProgramPath(self, ARRAY_COUNT(self));
    if (StrCmp(exePath, self)) {
        StrCopy(stage, exePath, ARRAY_COUNT(stage));
    } else if (!PathSetExt(stage, exePath, u".tmp", ARRAY_COUNT(stage))) {  // a program cannot replace its running file in place
        LogMsg(LOG_ERROR, "Installing %S failed: no staging name fits beside it", exePath);
        return 0;
    }

    InPlan plan;
    InBuildPlan(&plan, exePath, stage, image, programBytes);
    u32 scopes = 0;
    const int failed = InRunPlan(&plan, &scopes);
    if (failed >= 0) {
        LogMsg(LOG_ERROR, "Installing %S failed at its %s step (%s)", exePath, plan[(size_t)failed]->Kind(),
               plan[(size_t)failed]->Target().c_str());
        InReleasePlan(&plan, failed, scopes);
        return 0;
    }
    InReleasePlan(&plan, -1, scopes);
    return OsPatchInstall(image, imageBytes, stage, imageFlag);
}

void InUninstall() {
    const char16_t* folderKey = InRegistryFolder();
    char16_t recorded[MAX_PATH];
    char16_t full[MAX_PATH];
    u32 scopes = 0;
    InRegQueryString(ARRAY_COUNT(recorded), recorded, folderKey, u"Path", &scopes);
    InGetInstallPath(ARRAY_COUNT(full), full);
    if (!full[0])
        return;
    InPlan plan;
    InBuildPlan(&plan, full, full, nullptr, 0);
    InReleasePlan(&plan, (int)plan.size() - 1, scopes == IN_SCOPE_MACHINE ? IN_STEP_MACHINE : IN_STEP_USER);
    OsRegDeleteKey(HKEY_LOCAL_MACHINE, folderKey);
    OsRegDeleteKey(HKEY_CURRENT_USER, folderKey);
    InShowMessage(InGetText(TEXT_PRODUCT), InGetText(TEXT_UNINSTALLED));
}
