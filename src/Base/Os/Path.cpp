/*
 * Splits and joins wide paths purely as text, without asking the file system. PathLocateParts
 * finds the part boundaries in one scan and PathSplitEx copies the ranges between them, so parts
 * that fit whole concatenate back to the path. PathMake goes the other way through PathWriter,
 * which bounds each write and remembers a cut. Splitting and the file-name lookup share
 * PathUncDriveChars, so both skip a server and share alike.
 */
#include "Base/Os/Path.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"

namespace {

// Length of the UNC drive "\\server\share" at the start of path, 0 when path does not
// start with two separators. A drive never ends in a separator: the separators of "\\"
// or "\\server\" stay with the directory, so that PathMake can join the parts again.
u32 PathUncDriveChars(const char16_t* path) {
    // The second character is read only once the first proved a separator, so an empty path is not
    // read past its terminator.
    if (!PathIsSlash(path[0]) || !PathIsSlash(path[1]))
        return 0;
    u32 end = 2;
    while (path[end] && !PathIsSlash(path[end]))
        ++end;
    if (path[end]) {
        ++end;
        while (path[end] && !PathIsSlash(path[end]))
            ++end;
    }
    // With no share, "\\server\" scans to 9 and trims back to 8; a bare "\\" trims to 0 and so has
    // no drive.
    while (end && PathIsSlash(path[end - 1]))
        --end;
    return end;
}

// Offsets of the parts: drive [0, dirStart), directory [dirStart, nameStart),
// file name [nameStart, extStart), extension [extStart, end).
struct PathPartOffsets {
    u32 dirStart;
    u32 nameStart;
    u32 extStart;
    u32 end;
};

// "C:\a.b\c.txt" gives dirStart 2, nameStart 7, extStart 8 and end 12.
PathPartOffsets PathLocateParts(const char16_t* path) {
    PathPartOffsets parts;
    u32 drive = PathUncDriveChars(path);
    if (!drive && path[0] && path[1] == u':')
        drive = 2;
    parts.dirStart = drive;

    u32 nameStart = drive;
    u32 lastDot = 0;
    bool dot = false;
    u32 at = drive;
    for (; path[at]; ++at) {
        if (PathIsSlash(path[at])) {
            nameStart = at + 1;
            // A dot in a folder name starts no extension: "a.b\c" ends with extStart equal to end.
            dot = false;
        } else if (path[at] == u'.') {
            lastDot = at;
            dot = true;
        }
    }
    parts.nameStart = nameStart;
    parts.extStart = dot ? lastDot : at;
    parts.end = at;
    return parts;
}

void PathCopyPart(char16_t* dst, u32 dstChars, const char16_t* src, u32 chars) {
    if (!dst || !dstChars)
        return;
    // The zero check above keeps dstChars - 1 from wrapping.
    if (chars > dstChars - 1)
        chars = dstChars - 1;
    for (u32 i = 0; i < chars; ++i)
        dst[i] = src[i];
    dst[chars] = 0;
}

// Bounded writer of PathMake: keeps the last character free for the terminator.
struct PathWriter {
    char16_t* m_at;
    char16_t* m_last;
    bool      m_cut = false;  // a character had no room

    bool Room() const { return m_at < m_last; }
    void Put(char16_t ch) {
        if (m_at < m_last)
            *m_at++ = ch == u'/' ? u'\\' : ch;
        else
            m_cut = true;
    }
    void PutText(const char16_t* text) {
        // Stops at the first character without room, so an overlong text is not scanned to its
        // end.
        for (; *text && !m_cut; ++text)
            Put(*text);
    }
};

}  // namespace

bool PathIsRelative(const char16_t* src) {
    ASSERT(src);
    if (!src[0])
        return true;
    return !PathIsSlash(src[0]) && src[1] != u':';
}

const char16_t* PathGetFileName(const char16_t* path) {
    ASSERT(path);
    const char16_t* name = path + PathUncDriveChars(path);
    for (const char16_t* at = name; *at; ++at) {
        // A ':' anywhere ends the prefix here, while PathLocateParts accepts one only as the
        // second character: "ab:c" gives "c" here but splits as the name "ab:c".
        if (PathIsSlash(*at) || *at == u':')
            name = at + 1;
    }
    return name;
}

const char16_t* PathGetExtension(const char16_t* path) {
    ASSERT(path);
    const char16_t* dot = nullptr;
    const char16_t* at = PathGetFileName(path);
    for (; *at; ++at) {
        if (*at == u'.')
            dot = at;
    }
    // Without a dot, at has reached the terminator, so callers get an empty string rather than
    // null.
    return dot ? dot : at;
}

void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext) {
    PathSplitEx(path, drive, PATH_PART_CHARS, dir, PATH_PART_CHARS, fname, PATH_PART_CHARS, ext,
                PATH_PART_CHARS);
}

void PathSplitEx(const char16_t* path, char16_t* drive, u32 driveChars, char16_t* dir, u32 dirChars,
                 char16_t* fname, u32 fnameChars, char16_t* ext, u32 extChars) {
    ASSERT(path);
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);

    PathPartOffsets parts = PathLocateParts(path);
    PathCopyPart(drive, driveChars, path, parts.dirStart);
    // A drive cut short could end in a separator, which PathMake refuses.
    if (drive && driveChars) {
        // Recomputes the length PathCopyPart kept: "\\server\share" into 10 characters leaves the
        // 9 of "\\server\", trimmed here to 8.
        u32 chars = parts.dirStart < driveChars - 1 ? parts.dirStart : driveChars - 1;
        while (chars && PathIsSlash(drive[chars - 1]))
            drive[--chars] = 0;
    }
    PathCopyPart(dir, dirChars, path + parts.dirStart, parts.nameStart - parts.dirStart);
    PathCopyPart(fname, fnameChars, path + parts.nameStart, parts.extStart - parts.nameStart);
    PathCopyPart(ext, extChars, path + parts.extStart, parts.end - parts.extStart);
}

bool PathMake(char16_t* path, u32 dstChars, const char16_t* drive, const char16_t* dir,
              const char16_t* fname, const char16_t* ext) {
    ASSERT(path);
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);
    // Returns before dstChars - 1 could wrap; nothing counts as cut only when all parts are empty.
    if (!dstChars)
        return !((drive && *drive) || (dir && *dir) || (fname && *fname) || (ext && *ext));

    PathWriter out{path, path + dstChars - 1};
    if (drive && *drive) {
        ASSERT_MSG(!PathIsSlash(drive[StrLen(drive) - 1]), "!IsSlash(path[-1])");
        out.PutText(drive);
    }
    if (dir && *dir) {
        out.PutText(dir);
        if (!PathIsSlash(dir[StrLen(dir) - 1]))
            out.Put(u'\\');
    }
    if (fname && *fname) {
        // Drops one leading separator so that "a" and "\b" join as "a\b"; a name that is just a
        // separator is kept.
        if (PathIsSlash(fname[0]) && fname[1])
            ++fname;
        out.PutText(fname);
    }
    if (ext && *ext) {
        if (*ext != u'.')
            out.Put(u'.');
        out.PutText(ext);
    }
    *out.m_at = 0;
    return !out.m_cut;
}
