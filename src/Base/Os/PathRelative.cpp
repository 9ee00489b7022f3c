// One path written relative to another, by the text of both.
#include "Base/Os/Path.h"

#include "Base/Os/Err.h"
#include "Base/Os/PathFold.h"
#include "Base/Rtl/Str.h"

namespace {

// Characters of the part of path that counts: all of it, or its directory without the
// separators that end it (the directory of a bare name is empty).
u32 CountedChars(const char16_t* path, bool whole) {
    if (whole)
        return StrLen(path);
    u32 chars = (u32)(PathGetFileName(path) - path);
    while (chars > 1 && PathIsSlash(path[chars - 1]))
        --chars;
    return chars;
}

// Length of the leading components that a and b share, compared by ASCII case; a shared
// drive "X:" followed by more in both counts as "X:\".
u32 SharedPrefix(const char16_t* a, u32 aChars, const char16_t* b, u32 bChars) {
    u32 shared = 0;
    for (u32 at = 0;; ++at) {
        bool aEnd = at == aChars || PathIsSlash(a[at]);
        bool bEnd = at == bChars || PathIsSlash(b[at]);
        if (aEnd && bEnd)
            shared = at;
        if (at == aChars || at == bChars)
            break;
        if (FoldAscii(a[at]) != FoldAscii(b[at]) && !(PathIsSlash(a[at]) && PathIsSlash(b[at])))
            break;
    }
    if (shared == 2 && a[1] == u':' && aChars > 2 && bChars > 2)
        shared = 3;
    return shared;
}

struct CRelativeWriter {
    char16_t* m_dst;
    u32       m_chars;
    u32       m_len = 0;
    bool      m_fits = true;

    void Put(const char16_t* text, u32 chars) {
        if (m_len + chars >= m_chars) {
            m_fits = false;
            return;
        }
        for (u32 i = 0; i < chars; ++i)
            m_dst[m_len++] = text[i] == u'/' ? u'\\' : text[i];
    }
};

}  // namespace

bool PathMakeRelative(char16_t* dst, u32 fromFlags, const char16_t* from, u32 toFlags,
                      const char16_t* to, u32 dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    ASSERT(from);
    ASSERT(to);
    dst[0] = 0;

    u32 fromChars = CountedChars(from, (fromFlags & PATH_RELATIVE_WHOLE) != 0);
    u32 toChars = CountedChars(to, (toFlags & PATH_RELATIVE_WHOLE) != 0);
    u32 prefix = SharedPrefix(from, fromChars, to, toChars);
    if (!prefix)
        return false;

    CRelativeWriter out{dst, dstChars};
    u32 components = 0;
    for (u32 at = prefix < fromChars ? prefix : fromChars; at < fromChars; ++at) {
        if (!PathIsSlash(from[at]) && (at == prefix || PathIsSlash(from[at - 1])))
            ++components;
    }
    if (!components)
        out.Put(u".", 1);
    for (u32 i = 0; i < components; ++i)
        out.Put(i + 1 < components ? u"..\\" : u"..", i + 1 < components ? 3 : 2);

    // The rest of to begins at the separator after the shared part; a shared drive or a
    // directory given with its trailing separator put that separator inside the prefix.
    u32 rest = prefix;
    if (to[rest] && !PathIsSlash(to[rest]) && rest && PathIsSlash(to[rest - 1]))
        --rest;
    // A rest that still does not start at a separator ("C:name" against "C:\dir") cannot be
    // reached from the shared part.
    if (to[rest] && !PathIsSlash(to[rest]))
        out.m_fits = false;
    else
        out.Put(to + rest, StrLen(to + rest));
    if (!out.m_fits) {
        dst[0] = 0;
        return false;
    }
    dst[out.m_len] = 0;
    return true;
}
