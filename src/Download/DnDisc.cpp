// Disc installation: the discs that "CDROM.ini" describes are copied into the data archive, one
// disc archive after the other, in the disc window with its prompt for the next disc.
#include "Download/DnDlg.h"
#include "Download/DnPrivate.h"
#include "Download/Dn.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Install.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsFileRead.h"
#include "Base/Os/PathFile.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Exe/FileMgrArchive.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace {

constexpr u32 DN_CDROM_INI_MAX_BYTES = 64 * 1024;  // a profile is a few lines
constexpr u32 DN_DISC_PROGRESS_MS    = 500;

bool SameWord(const char* a, u32 aLen, const char* b) {
    const u32 bLen = (u32)std::strlen(b);
    if (aLen != bLen)
        return false;
    for (u32 i = 0; i < aLen; ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
            return false;
    return true;
}

// The index-th comma-separated value as an unsigned number; def when it is missing or empty.
// Digits past the range of a u32 keep it at the largest value; anything after the digits ends
// the number; a value without digits reads as 0.
u32 Value(const char* v, u32 len, u32 index, u32 def) {
    u32 at = 0;
    for (u32 skip = 0; skip < index; ++skip) {
        while (at < len && v[at] != ',')
            ++at;
        if (at == len)
            return def;
        ++at;
    }
    while (at < len && (v[at] == ' ' || v[at] == '\t'))
        ++at;
    if (at == len || v[at] == ',')
        return def;
    u64 n = 0;
    while (at < len && v[at] >= '0' && v[at] <= '9') {
        n = n * 10 + (u64)(v[at] - '0');
        if (n > 0xFFFFFFFFu)
            n = 0xFFFFFFFFu;
        ++at;
    }
    return (u32)n;
}

// Watches the mount table: a medium that arrives changes it.
class CMountWatch {
public:
    CMountWatch() : m_fd(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) { Drain(); }
    ~CMountWatch() {
        if (m_fd >= 0)
            close(m_fd);
    }
    CMountWatch(const CMountWatch&)            = delete;
    CMountWatch& operator=(const CMountWatch&) = delete;

    static bool Changed(void* self) { return ((CMountWatch*)self)->Poll(); }

private:
    bool Poll() {
        if (m_fd < 0)
            return false;
        pollfd p = {m_fd, POLLPRI, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLPRI | POLLERR)))
            return false;
        Drain();
        return true;
    }
    // The table is read to its end to take the change in, so that the next one is reported.
    void Drain() {
        if (m_fd < 0)
            return;
        char buffer[4096];
        lseek(m_fd, 0, SEEK_SET);
        while (read(m_fd, buffer, sizeof(buffer)) > 0) {
        }
    }
    int m_fd;
};

struct CopyProgress {
    DnDlg* window;
    u32    lastUpdate;
    u64    start;        // bytes of the series before this disc
    u64    discBytes;
    u64    seriesBytes;
};

u32 DiscCopyProgress(void* userValue, u64 done, u64 total) {
    CopyProgress* p = (CopyProgress*)userValue;
    const u32 now = ExeTimeGetMs();
    if ((i32)(now - p->lastUpdate) <= (i32)DN_DISC_PROGRESS_MS)
        return p->window->IsOpen() ? 1 : 0;
    p->lastUpdate = now;
    DnDiscWindowSetPercent(p->window, DnDiscPercent(done, total, p->start, p->discBytes, p->seriesBytes));
    return p->window->Pump(false) ? 1 : 0;
}

bool ReadProfile(const char16_t* discFolder, DnCdromInfo* info) {
    char16_t path[MAX_PATH];
    PathCombine(path, discFolder, u"..\\CDROM.ini", ARRAY_COUNT(path));
    TArray<u8> data;
    if (!OsFileReadAll(path, DN_CDROM_INI_MAX_BYTES, &data))
        return false;
    *info = DnCdromParse((const char*)data.begin(), data.Count());
    return true;
}

}  // namespace

u32 DnDiscPercent(u64 done, u64 total, u64 start, u64 discBytes, u64 seriesBytes) {
    if (!seriesBytes)
        return 0;
    const float copied = total ? (float)done / (float)total : 1.f;
    const float percent = (copied * (float)discBytes / (float)seriesBytes + (float)start / (float)seriesBytes) * 100.f;
    return percent > 100.f ? 100 : (u32)percent;
}

DnCdromInfo DnCdromParse(const char* text, u32 bytes) {
    DnCdromInfo info = {1, 1, 1, 1, 0};
    bool inSection = false;
    u32  seen = 0;
    u32  at = 0;
    while (at < bytes) {
        u32 end = at;
        while (end < bytes && text[end] != '\n' && text[end] != '\r')
            ++end;
        u32 b = at, e = end;
        while (b < e && (text[b] == ' ' || text[b] == '\t'))
            ++b;
        while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
            --e;
        if (b < e && text[b] == '[') {
            u32 close = b + 1;
            while (close < e && text[close] != ']')
                ++close;
            inSection = close < e && SameWord(text + b + 1, close - b - 1, "CDROM");
        } else if (inSection && b < e && text[b] != ';') {
            u32 eq = b;
            while (eq < e && text[eq] != '=')
                ++eq;
            if (eq < e) {
                u32 keyEnd = eq;
                while (keyEnd > b && (text[keyEnd - 1] == ' ' || text[keyEnd - 1] == '\t'))
                    --keyEnd;
                const char* v = text + eq + 1;
                const u32 len = e - eq - 1;
                // The first line of a key counts, as with the system's profile reader.
                if (SameWord(text + b, keyEnd - b, "Bytes") && !(seen & 1)) {
                    seen |= 1;
                    info.discBytes   = Value(v, len, 0, 1);
                    info.seriesBytes = Value(v, len, 1, 1);
                } else if (SameWord(text + b, keyEnd - b, "Disc") && !(seen & 2)) {
                    seen |= 2;
                    info.disc      = Value(v, len, 0, 1);
                    info.discCount = Value(v, len, 1, 1);
                } else if (SameWord(text + b, keyEnd - b, "Chapter") && !(seen & 4)) {
                    seen |= 4;
                    info.chapter = Value(v, len, 0, 0);
                }
            }
        }
        at = end + 1;
    }
    return info;
}

bool DnArchiveInstallFromDiscs() {
    char16_t folder[MAX_PATH];
    InGetCdPath(folder, ARRAY_COUNT(folder));
    if (!folder[0])
        return true;
    // The disc's files are named in MAX_PATH buffers from the folder: with no room for their
    // names the cut ones would be other files, so the discs are left as if none were recorded.
    if (!PathFolderHasRoom(folder)) {
        LogMsgW(LOG_ERROR, u"Disc folder too long for its files: %s", folder);
        return true;
    }

    DnDlg*       window = DnDiscWindowCreate();
    CMountWatch  watch;
    CopyProgress progress = {window, ExeTimeGetMs() - DN_DISC_PROGRESS_MS, 0, 0, 0};
    u64  sectionByteStart = 0;
    u32  seriesBytes = 0, discCount = 0, chapter = 0;
    u32  cancelled = 0;
    bool closed = false;
    for (u32 disc = 1;;) {
        DnCdromInfo info  = {};
        HArchive    image = nullptr;
        for (;;) {
            if (ReadProfile(folder, &info)) {
                if (!seriesBytes)
                    seriesBytes = info.seriesBytes;
                if (!discCount)
                    discCount = info.discCount;
                if (!chapter)
                    chapter = info.chapter;
                // The disc's numbers are outside data: a series of no bytes, or a disc that would
                // start at or past its end, is not the disc asked for.
                const bool right = info.disc == disc && info.chapter == chapter && seriesBytes &&
                                   sectionByteStart < seriesBytes;
                if (right && cancelled)
                    break;
                if (right) {
                    char16_t name[32];
                    if (disc > 1)
                        StrPrintf(name, ARRAY_COUNT(name), u"Vy%u.dat", disc);
                    else
                        StrCopy(name, u"Vy.dat", ARRAY_COUNT(name));
                    char16_t path[MAX_PATH];
                    PathCombine(path, folder, name, ARRAY_COUNT(path));
                    u32 error = 0;
                    if (PathIsFile(path))
                        image = ArchiveOpen(path, FILE_OPEN_READ, &error, nullptr);
                    if (image)
                        break;
                    LogMsg(LOG_ERROR, "Disc %u: archive %S cannot be opened (error %u)", disc, path, error);
                } else {
                    LogMsg(LOG_ERROR, "Disc %u asked for: the disc holds disc %u of chapter %u (series of %u bytes)", disc,
                           info.disc, info.chapter, seriesBytes);
                }
            }
            if (!DnDiscWindowPrompt(window, disc, CMountWatch::Changed, &watch)) {
                closed = true;
                break;
            }
        }
        if (closed || cancelled)
            break;

        ASSERT_MSG(DnArchiveGetInterfaceOrNull(), "s_archive");
        progress.start       = sectionByteStart;
        progress.discBytes   = info.discBytes;
        progress.seriesBytes = seriesBytes;
        TArray<ArchiveFileRec> files;
        ArchiveListFiles(FileGetManagerObject(image), &files);
        if (files.Count())
            ArchiveCopyFiles(FileGetManagerObject(image), DnArchiveGetInterface(), &files, DiscCopyProgress, &progress,
                             &cancelled);
        HandleClose(image);
        if (disc >= discCount)
            break;
        sectionByteStart += info.discBytes;
        ++disc;
    }
    const bool installed = !closed && !cancelled;
    if (installed)
        InSetChapter((i32)chapter);
    delete window;
    return installed;
}
