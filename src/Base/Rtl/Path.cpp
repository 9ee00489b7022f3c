/*
 * Takes a source path apart and joins the chosen parts again. Routines that start from a full path
 * hold a CPathParts on the stack, which splits the source into buffers of its own; they then give
 * PathMake the parts to keep and null for those to drop. Since the parts are copies, dst may be
 * the source buffer. PathCombine splits nothing, so CPathSource copies just the inputs that
 * overlap dst. The flag PathMake returns is passed back to the caller.
 */
#include "Base/Rtl/Path.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"

#include <climits>
#include <functional>

namespace {

// The four parts of a path, each in a buffer as long as the whole path so that no part is
// ever cut; ordinary paths stay on the stack.
class CPathParts {
public:
    explicit CPathParts(const char16_t* src) {
        u32 chars = StrLen(src) + 1;
        char16_t* block = m_local;
        // chars counts the terminator. m_local has room for four parts of MAX_PATH units, so only
        // longer paths need one heap block cut into four equal runs.
        if (chars > MAX_PATH)
            block = m_heap = (char16_t*)ALLOC(4 * chars * (u32)sizeof(char16_t));
        m_drive = block;
        m_dir = block + chars;
        m_fname = block + 2 * chars;
        m_ext = block + 3 * chars;
        PathSplitEx(src, m_drive, chars, m_dir, chars, m_fname, chars, m_ext, chars);
    }
    ~CPathParts() { FREE(m_heap); }
    // The part pointers may point into this object's own m_local, so a copy would refer to the
    // buffers of another object.
    CPathParts(const CPathParts&) = delete;
    CPathParts& operator=(const CPathParts&) = delete;

    char16_t* m_drive;
    char16_t* m_dir;
    char16_t* m_fname;
    char16_t* m_ext;

private:
    char16_t  m_local[4 * MAX_PATH];
    char16_t* m_heap = nullptr;
};

// A private copy of src when it overlaps the destination, else src itself.
class CPathSource {
public:
    CPathSource(const char16_t* src, const char16_t* dst, u32 dstChars) : m_text(src) {
        u32 chars = StrLen(src) + 1;
        std::less<const char16_t*> before;
        // Two ranges overlap when each begins before the other ends: with dst at units 0 to 99 and
        // a source of 10 units at 50, 50 < 100 and 0 < 60, so it is copied. std::less orders
        // pointers into unrelated buffers, which a plain < need not do.
        if (before(src, dst + dstChars) && before(dst, src + chars)) {
            char16_t* copy = m_local;
            if (chars > MAX_PATH)
                copy = m_heap = (char16_t*)ALLOC(chars * (u32)sizeof(char16_t));
            StrCopy(copy, src, chars);
            m_text = copy;
        }
    }
    ~CPathSource() { FREE(m_heap); }
    CPathSource(const CPathSource&) = delete;
    CPathSource& operator=(const CPathSource&) = delete;

    const char16_t* m_text;

private:
    char16_t  m_local[MAX_PATH];
    char16_t* m_heap = nullptr;
};

}  // namespace

bool PathCombine(char16_t* dst, const char16_t* dir, const char16_t* name, u32 dstChars) {
    ASSERT(dst);
    ASSERT(dir);
    ASSERT(name);
    ASSERT(dstChars);
    CPathSource dirCopy(dir, dst, dstChars);
    CPathSource nameCopy(name, dst, dstChars);
    return PathMake(dst, dstChars, nullptr, dirCopy.m_text, nameCopy.m_text, nullptr);
}

bool PathGetDir(char16_t* dst, const char16_t* src, u32 dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    CPathParts parts(src);
    return PathMake(dst, dstChars, parts.m_drive, parts.m_dir, nullptr, nullptr);
}

bool PathGetExeDir(char16_t* dst, u32 dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t program[PATH_MAX + 1];
    PathGetProgramPath(program, ARRAY_COUNT(program));
    // The directory is written first; an empty program path then still turns the result false.
    return PathGetDir(dst, program, dstChars) && program[0];
}

bool PathGetProductFile(char16_t* dst, u32 dstChars, const char16_t* ext) {
    ASSERT(dst);
    ASSERT(dstChars);
    ASSERT(ext);
    char16_t dir[MAX_PATH];
    bool whole = PathGetExeDir(dir, ARRAY_COUNT(dir));
    // The call stands left of "&& whole" so that it runs, and dst is written, even when an earlier
    // step was cut.
    whole = PathCombine(dst, dir, ProductGetShortName(), dstChars) && whole;
    return PathSetExt(dst, dst, ext, dstChars) && whole;
}

bool PathGetNameExt(char16_t* dst, const char16_t* src, u32 dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    CPathParts parts(src);
    return PathMake(dst, dstChars, nullptr, nullptr, parts.m_fname, parts.m_ext);
}

bool PathStripExt(char16_t* dst, const char16_t* src, u32 dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    CPathParts parts(src);
    return PathMake(dst, dstChars, parts.m_drive, parts.m_dir, parts.m_fname, nullptr);
}

bool PathSetExt(char16_t* dst, const char16_t* src, const char16_t* ext, u32 dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(ext);
    ASSERT(dstChars);
    ASSERT(dst != ext);
    // Only src is copied here; ext goes to PathMake as it is, hence the assert that it is not dst.
    CPathParts parts(src);
    return PathMake(dst, dstChars, parts.m_drive, parts.m_dir, parts.m_fname, ext);
}

bool PathMakeExt(char16_t* dst, const char16_t* src, const char16_t* defaultExt, u32 dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(defaultExt);
    ASSERT(dstChars);
    ASSERT_MSG(dst != defaultExt, "dst != ext");
    CPathParts parts(src);
    return PathMake(dst, dstChars, parts.m_drive, parts.m_dir, parts.m_fname,
                    *parts.m_ext ? parts.m_ext : defaultExt);
}
