// The crash dialog, its texts and the reply address of the report mail (ErrMail.cpp).
//
// No window is made on a crashed heap: the crash path starts a second copy of the program (fork
// and execve of the path collected at start, both async-signal-safe) with an environment marker,
// hands it the texts through a pipe on its standard input and waits for it. The copy recognises
// the marker before anything else runs (a constructor of this file, ahead of the program's
// static objects), shows the dialog, mails the report when asked, and ends. Without a display (or
// on SDL's offscreen and dummy drivers of the tests) there is no dialog and nothing is started;
// nor in the test programs, which have no user to answer it (ErrCrashDialogSetForTest).
#include "Base/Os/Err.h"
#include "Base/Os/ErrMail.h"
#include "Base/Os/Linux/Exe/ErrDump/ErrMailPrivate.h"
#include "Base/Os/Linux/Exe/ErrDump/ErrPrivate.h"

#include "Base/Os/ExeTime.h"
#include "Base/Os/OsDialog.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsTest.h"
#include "Base/Rtl/Str.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr u32 DIALOG_TEXT_BYTES = 1024;

const char* const s_defaultTexts[ERR_DIALOG_TEXTS] = {
    "&Send report to Quillfen",
    "Don't send",
    ("A serious error has occurred that prevents the program from continuing to run; however, your help can "
     "help prevent this error from occurring in the future by reporting the error to Quillfen. Please press the "
     "send button to report this error."),
    ("Your assistance in tracking this error is greatly appreciated, and your email address will not be used "
     "for any purpose other than in relation to this error report."),
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Quillfen. Your help is appreciated!",
    "An error prevented your email from being sent to Quillfen!",
    "Cancel send:%u",
    "Sho&w details >>",
};

// Fixed storage: the texts are read after a crash, when the heap may be damaged.
std::atomic<bool> s_dialogWanted{true};
std::mutex s_dialogLock;
char       s_texts[ERR_DIALOG_TEXTS][DIALOG_TEXT_BYTES];
bool       s_textSet[ERR_DIALOG_TEXTS];
char       s_replyAddress[ERR_REPLY_ADDRESS_CHARS];

}  // namespace

void ErrSetDialogText(u32 index, const char* text) {
    if (index >= ERR_DIALOG_TEXTS)
        return;
    std::lock_guard<std::mutex> guard(s_dialogLock);
    StrCopy(s_texts[index], text ? text : "", DIALOG_TEXT_BYTES);
    s_textSet[index] = true;
}

void ErrSetReplyAddress(const char16_t* address) {
    std::lock_guard<std::mutex> guard(s_dialogLock);
    OsStrWideToAnsi(s_replyAddress, address ? address : u"", ERR_REPLY_ADDRESS_CHARS);
}

const char* ErrGetDialogText(u32 index) {
    if (index >= ERR_DIALOG_TEXTS)
        return "";
    return s_textSet[index] ? s_texts[index] : s_defaultTexts[index];
}

const char* ErrGetReplyAddress() {
    // The sender of the mail settings until the user gives an address.
    return s_replyAddress[0] ? s_replyAddress : ErrMailGetSender();
}

// ---- The dialog ---------------------------------------------------------------------------------------------
namespace {

constexpr char   DIALOG_MARK[]      = "VY_CRASH_DIALOG";
constexpr u32    ID_TEXT1 = 1000, ID_TEXT2 = 1001, ID_NOTES_LABEL = 1002, ID_REPORT = 1003, ID_NOTES = 1004,
                 ID_REPLY = 1005, ID_DETAILS = 1006;
constexpr u32    NOTES_CHARS        = 512;
constexpr u32    TICK_MS            = 50;
constexpr u32    MAX_FIELD_BYTES    = 8u << 20;  // a field of the pipe longer than this is refused

// The template in dialog units: 420 x 122, the report edit below the bottom until shown.
const OsDialogItem kCrashItems[] = {
    {ID_TEXT1, OS_CTL_TEXT, 0, 10, 3, 399, 24, ""},
    {ID_TEXT2, OS_CTL_TEXT, 0, 10, 30, 399, 16, ""},
    {ID_DETAILS, OS_CTL_BUTTON, OS_CTL_TABSTOP, 10, 49, 66, 14, ""},
    {OS_DLG_OK, OS_CTL_BUTTON, OS_CTL_TABSTOP | OS_CTL_DEFAULT, 212, 49, 120, 14, ""},
    {OS_DLG_CANCEL, OS_CTL_BUTTON, OS_CTL_TABSTOP, 339, 49, 70, 14, ""},
    {ID_REPLY, OS_CTL_CHECK, OS_CTL_TABSTOP, 212, 64, 185, 10, ""},
    {ID_NOTES_LABEL, OS_CTL_TEXT, 0, 10, 73, 399, 8, ""},
    {ID_NOTES, OS_CTL_EDIT, OS_CTL_TABSTOP | OS_CTL_MULTILINE | OS_CTL_WANTRETURN | OS_CTL_VSCROLL, 10, 84, 399, 33, ""},
    {ID_REPORT, OS_CTL_EDIT, OS_CTL_TABSTOP | OS_CTL_MULTILINE | OS_CTL_READONLY | OS_CTL_VSCROLL | OS_CTL_FIXEDFONT |
                                 OS_CTL_HIDDEN,
     10, 121, 399, 126, ""},
};

class CCrashDialog final : public OsDialog {
public:
    CCrashDialog(const char* moduleName, const char* title, const char* sourceFile, int line, u32 textCapacity,
                 char* text)
        : OsDialog(moduleName, 420, 122, 1, kCrashItems, sizeof(kCrashItems) / sizeof(kCrashItems[0]), -11),
          m_module(moduleName), m_title(title), m_file(sourceFile), m_line(line), m_capacity(textCapacity),
          m_text(text) {
        const u32 ids[]   = {OS_DLG_OK, OS_DLG_CANCEL, ID_TEXT1, ID_TEXT2, ID_NOTES_LABEL, ID_REPLY, ID_DETAILS};
        const u32 texts[] = {0, 1, 2, 3, 4, 5, 9};
        for (u32 i = 0; i < 7; ++i)
            SetItemText(ids[i], ErrGetDialogText(texts[i]));
        SetItemText(ID_REPORT, text);
        SetTextLimit(ID_NOTES, NOTES_CHARS);
        SetCheck(ID_REPLY, true);
        SetFocus(ID_NOTES);
    }
    ~CCrashDialog() override {
        // A mail still under way ends with the process, which follows the dialog at once.
    }

protected:
    void OnCommand(u32 id) override {
        switch (id) {
            case OS_DLG_OK:
                if (m_attempts)
                    EndDialog(OS_DLG_OK);  // the button reads "Cancel send" now
                else
                    StartSending();
                break;
            case OS_DLG_CANCEL: EndDialog(OS_DLG_CANCEL); break;
            case ID_DETAILS: ShowDetails(); break;
            default: break;
        }
    }

    void OnTick() override {
        const i32 left = (i32)(m_deadline - ExeTimeGetMs());
        const u32 seconds = left > 0 ? (u32)left / 1000 : 0;
        if (seconds != m_shownSeconds)
            ShowCountdown(seconds);
        u32 code = 1;
        const bool ended = ErrMailWait(m_thread, 0, &code);
        if (ended)
            m_thread = nullptr;
        if (ended && code == 0) {
            KillTimer();
            EnableItem(OS_DLG_OK, false);
            OsMessageBox(Id(), ErrGetDialogText(6), m_module, OS_MB_OK | OS_MB_ICONINFO);
            EndDialog(OS_DLG_OK);
        } else if (ended || left <= 0) {
            KillTimer();
            EnableItem(OS_DLG_OK, false);
            OsMessageBox(Id(), ErrGetDialogText(7), m_module, OS_MB_OK | OS_MB_ICONERROR);
        }
    }

private:
    void ShowCountdown(u32 seconds) {
        m_shownSeconds = seconds;
        char label[1100];
        StrPrintf(label, sizeof(label), ErrGetDialogText(8), seconds);
        SetItemText(OS_DLG_OK, label);
    }

    void StartSending() {
        m_attempts = 1;
        SetTimer(TICK_MS);
        ShowItem(ID_REPLY, false);
        ShowItem(OS_DLG_CANCEL, false);
        const bool includeReply = GetCheck(ID_REPLY);
        EnableItem(ID_REPLY, false);
        // The notes: at most 512 characters and 1,536 bytes of UTF-8, cut between characters.
        const std::string notes = GetItemText(ID_NOTES);
        std::string taken;
        u32 chars = 0;
        for (size_t at = 0; at < notes.size() && chars < NOTES_CHARS;) {
            size_t end = at + 1;
            while (end < notes.size() && ((u8)notes[end] & 0xC0) == 0x80)
                ++end;
            if (taken.size() + (end - at) > ERR_MAIL_NOTES_BYTES)
                break;
            taken.append(notes, at, end - at);
            ++chars;
            at = end;
        }
        EnableItem(ID_NOTES, false);
        ErrMailSettings settings;
        ErrGetMailSettings(&settings);
        m_thread   = ErrMailSend(m_module, settings.relay, m_title, m_file, m_line, taken.c_str(), m_capacity, m_text,
                                 false, includeReply);
        m_deadline = ExeTimeGetMs() + ERR_MAIL_TIMEOUT_MS;
        ShowCountdown(ERR_MAIL_TIMEOUT_MS / 1000);
    }

    void ShowDetails() {
        // The dialog grows by the distance from the notes' bottom to the report's, half up and
        // half down (about its centre).
        i32 notes[4], report[4];
        GetItemRect(ID_NOTES, notes);
        GetItemRect(ID_REPORT, report);
        const i32 grow = (report[1] + report[3]) - (notes[1] + notes[3]);
        ResizeDialog(420, (u32)(122 + grow));
        ShowItem(ID_DETAILS, false);
        ShowItem(ID_REPORT, true);
    }

    const char*   m_module;
    const char*   m_title;
    const char*   m_file;
    int           m_line;
    u32           m_capacity;
    char*         m_text;
    u32           m_attempts = 0;
    ErrMailThread m_thread = nullptr;
    u32           m_deadline = 0;
    u32           m_shownSeconds = (u32)-1;
};

// ---- The pipe between the crashed process and its dialog --------------------------------------------
// Fields in order, each a u32 length (little-endian) and its bytes: the crashed process's id,
// module, title, source file, line, the ten texts, the reply address, relay, time-out, sender,
// recipients, domain, report.
constexpr u32 PIPE_FIELDS = 1 + 4 + ERR_DIALOG_TEXTS + 1 + 5 + 1;

bool WriteField(int fd, const char* text) {
    const u32 bytes = text ? StrLen(text) : 0;
    const u8 length[4] = {(u8)bytes, (u8)(bytes >> 8), (u8)(bytes >> 16), (u8)(bytes >> 24)};
    return ErrWriteAll(fd, length, 4) && (!bytes || ErrWriteAll(fd, text, bytes));
}

bool DialogReadAll(int fd, void* dst, size_t bytes) {
    u8* at = (u8*)dst;
    while (bytes) {
        const ssize_t got = read(fd, at, bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        bytes -= (size_t)got;
    }
    return true;
}

bool ReadField(int fd, std::string* out) {
    u8 length[4];
    if (!DialogReadAll(fd, length, 4))
        return false;
    const u32 bytes = (u32)length[0] | (u32)length[1] << 8 | (u32)length[2] << 16 | (u32)length[3] << 24;
    if (bytes > MAX_FIELD_BYTES)
        return false;
    out->resize(bytes);
    return !bytes || DialogReadAll(fd, out->data(), bytes);
}

// Whether a window could appear: a display, and not one of SDL's drivers without one.
bool DisplayAvailable() {
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver && (!StrCmp(driver, "offscreen") || !StrCmp(driver, "dummy") || !StrCmp(driver, "evdev")))
        return false;
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// The environment of the dialog's process, built without the heap.
constexpr u32 MAX_ENV = 1024;
char* s_childEnv[MAX_ENV + 2];
char  s_markEntry[] = "VY_CRASH_DIALOG=1";

int DialogProcessMain() {
    unsetenv(DIALOG_MARK);
    std::vector<std::string> fields(PIPE_FIELDS);
    for (std::string& field : fields)
        if (!ReadField(0, &field))
            return 1;  // not from a crashed copy of the program: no dialog
    u32 at = 0;
    const long crashed = std::strtol(fields[at++].c_str(), nullptr, 10);
    const std::string& module = fields[at++];
    const std::string& title  = fields[at++];
    const std::string& file   = fields[at++];
    const int line            = std::atoi(fields[at++].c_str());
    for (u32 i = 0; i < ERR_DIALOG_TEXTS; ++i)
        ErrSetDialogText(i, fields[at++].c_str());
    const std::string& reply = fields[at++];
    ErrMailSettings settings = {};
    StrCopy(settings.relay, fields[at++].c_str(), sizeof(settings.relay));
    settings.timeoutMs = (u32)std::strtoul(fields[at++].c_str(), nullptr, 10);
    StrCopy(settings.sender, fields[at++].c_str(), sizeof(settings.sender));
    StrCopy(settings.recipients, fields[at++].c_str(), sizeof(settings.recipients));
    StrCopy(settings.domain, fields[at++].c_str(), sizeof(settings.domain));
    ErrSetMailSettings(&settings);
    {
        std::lock_guard<std::mutex> guard(s_dialogLock);
        StrCopy(s_replyAddress, reply.c_str(), ERR_REPLY_ADDRESS_CHARS);
    }
    const std::string& report = fields[at++];
    // The mail's working block takes the buffer's last bytes: the report keeps the room before it.
    std::vector<char> text(ERR_TEXT_BYTES + 1, 0);
    std::memcpy(text.data(), report.data(), report.size() < ERR_TEXT_BYTES ? report.size() : ERR_TEXT_BYTES);
    ErrHideCrashedWindows(crashed > 0 && crashed == (long)getppid() ? (pid_t)crashed : 0);
    ErrCrashDialog(module.c_str(), title.c_str(), file.c_str(), line, ERR_TEXT_BYTES, text.data());
    return 0;
}

// Ahead of the program's static objects: the copy started for the dialog does nothing else.
__attribute__((constructor(200))) void CrashDialogProcessCheck() {
    const char* mark = getenv(DIALOG_MARK);
    if (mark && !StrCmp(mark, "1"))
        _exit(DialogProcessMain());
}

}  // namespace

u32 ErrCrashDialog(const char* moduleName, const char* title, const char* sourceFile, int line, u32 textCapacity,
                   char* text) {
    CCrashDialog dialog(moduleName ? moduleName : "", title ? title : "", sourceFile ? sourceFile : "", line,
                        textCapacity, text);
    if (dialog.IsOpen())
        dialog.RunModal();
    return 0;
}

// On the crash path: async-signal-safe calls only.
u32 ErrShowCrashDialog(const char* moduleName, const char* title, const char* sourceFile, int line,
                       u32 textCapacity, const char* text) {
    (void)textCapacity;
    const char* program = ErrSystemGet()->exePath;
    if (!s_dialogWanted.load() || !DisplayAvailable() || !program[0])
        return 0;
    u32 count = 0;
    for (char** env = environ; env && *env && count < MAX_ENV; ++env)
        if (StrCmp(*env, "VY_CRASH_DIALOG=", 16) != 0)
            s_childEnv[count++] = *env;
    s_childEnv[count++] = s_markEntry;
    s_childEnv[count]   = nullptr;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return 0;
    // A dialog that ends before it has read everything must not end this process by SIGPIPE.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    const pid_t child = _Fork();
    if (child == 0) {
        if (dup2(fds[0], 0) < 0)
            _exit(1);
        char* argv[] = {const_cast<char*>(program), nullptr};
        execve(program, argv, s_childEnv);
        _exit(1);
    }
    close(fds[0]);
    if (child < 0) {
        close(fds[1]);
        return 0;
    }
    char lineText[16];
    StrPrintf(lineText, sizeof(lineText), "%d", line);
    const ErrMailSettings* mail = ErrMailSettingsUnlocked();
    char timeout[16];
    StrPrintf(timeout, sizeof(timeout), "%u", mail->timeoutMs);
    char pidText[16];
    StrPrintf(pidText, sizeof(pidText), "%d", (int)getpid());
    bool ok = WriteField(fds[1], pidText) && WriteField(fds[1], moduleName) && WriteField(fds[1], title) && WriteField(fds[1], sourceFile) &&
              WriteField(fds[1], lineText);
    for (u32 i = 0; ok && i < ERR_DIALOG_TEXTS; ++i)
        ok = WriteField(fds[1], ErrGetDialogText(i));
    ok = ok && WriteField(fds[1], s_replyAddress) && WriteField(fds[1], mail->relay) && WriteField(fds[1], timeout) &&
         WriteField(fds[1], mail->sender) && WriteField(fds[1], mail->recipients) &&
         WriteField(fds[1], mail->domain) && WriteField(fds[1], text);
    close(fds[1]);
    // The user may take their time to answer.
    ErrReportWatchdogStop();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

void ErrCrashDialogSetForTest(bool show) {
    s_dialogWanted.store(show);
}
