// The report mail's texts: reply lines from the relay, the message text inside DATA, the
// subject and the notes block.
#include "Base/Os/Linux/Exe/ErrDump/ErrMailPrivate.h"

#include "Base/Rtl/Str.h"

#include <cstring>

// Drain NextLine until it returns false before calling this again: a buffer that is full with
// nothing handed out counts as one over-long line, and complete lines still waiting in it would go
// too.
char* CErrMailReplyReader::Space(u32* bytes) {
    if (m_start) {
        memmove(m_buffer, m_buffer + m_start, m_used - m_start);
        m_used -= m_start;
        m_start = 0;
    }
    if (m_used == sizeof(m_buffer)) {
        // A full buffer without a line end: the line is too long to be a reply; drop it.
        m_used = 0;
        // The head of the line is gone, so NextLine must also swallow its tail up to the next LF,
        // or that tail would pass for a reply.
        m_skipping = true;
    }
    *bytes = (u32)sizeof(m_buffer) - m_used;
    return m_buffer + m_used;
}

void CErrMailReplyReader::Commit(u32 bytes) {
    u32 room = (u32)sizeof(m_buffer) - m_used;
    m_used += bytes < room ? bytes : room;
}

bool CErrMailReplyReader::NextLine(const char** line, u32* length) {
    for (;;) {
        const char* begin = m_buffer + m_start;
        const char* end = static_cast<const char*>(memchr(begin, '\n', m_used - m_start));
        if (!end)
            return false;
        u32 bytes = (u32)(end - begin);
        m_start += bytes + 1;
        if (m_skipping) {
            m_skipping = false;
            continue;
        }
        if (bytes && begin[bytes - 1] == '\r')
            --bytes;
        *line = begin;
        *length = bytes;
        return true;
    }
}

bool ErrMailReplyMatches(const char* line, u32 length, const char* pattern) {
    u32 patternBytes = StrLen(pattern);
    for (u32 index = 0; index < patternBytes; ++index) {
        if (index == length)
            return index + 1 == patternBytes && pattern[index] == ' ';
        if (pattern[index] != '?' && pattern[index] != line[index])
            return false;
    }
    return true;
}

bool CErrMailBodyWriter::Emit(char ch) {
    if (m_count == sizeof(m_out) && !Flush())
        return false;
    m_out[m_count++] = ch;
    return true;
}

// The state outlives the call, so a CR ending one text and an LF opening the next still make one
// line end. "a", LF, ".b" is sent as "a", CR LF, "..b".
bool CErrMailBodyWriter::Put(const char* text) {
    for (; *text && !m_failed; ++text) {
        char ch = *text;
        if (m_afterCr) {
            m_afterCr = false;
            if (ch == '\n')
                continue;  // the LF of a CR LF already written
        }
        if (ch == '\r' || ch == '\n') {
            m_afterCr = ch == '\r';
            m_lineStart = true;
            m_failed = !Emit('\r') || !Emit('\n');
            continue;
        }
        if (m_lineStart && ch == '.')
            m_failed = !Emit('.');
        m_lineStart = false;
        m_failed = m_failed || !Emit(ch);
    }
    return !m_failed;
}

// Leaves m_lineStart and m_afterCr as they were, so a following Put judges its first character by
// the last Put, not by this text.
bool CErrMailBodyWriter::PutRaw(const char* text) {
    for (; *text && !m_failed; ++text)
        m_failed = !Emit(*text);
    return !m_failed;
}

// A failed sink is not called again: m_failed stays set, and what is buffered is dropped.
bool CErrMailBodyWriter::Flush() {
    if (m_count && !m_failed)
        m_failed = !m_sink(m_context, m_out, m_count);
    m_count = 0;
    return !m_failed;
}

void ErrMailStripLineEnds(char* dst, const char* text, u32 dstBytes) {
    if (!dstBytes)
        return;
    u32 used = 0;
    for (; *text && used + 1 < dstBytes; ++text) {
        if (*text != '\r' && *text != '\n')
            dst[used++] = *text;
    }
    dst[used] = 0;
}

u32 ErrMailSubject(char* dst, u32 dstBytes, const char* title, const char* moduleName, const char* sourceFile,
                   int line, bool hasNotes) {
    const char* fileName = sourceFile ? sourceFile : "";
    for (const char* at = fileName; *at; ++at) {
        if (*at == '\\' || *at == '/')
            fileName = at + 1;
    }
    char subject[ERR_MAIL_SUBJECT_BYTES];
    StrPrintf(subject, sizeof(subject), "Error:%s %s (%s:%u)%s", title ? title : "", moduleName ? moduleName : "",
              fileName, (u32)line, hasNotes ? " (notes)" : "");
    // A CR or LF from the title or a name would end the mail's header line early. dstBytes must be
    // at least 1, as the length is read back from dst.
    ErrMailStripLineEnds(dst, subject, dstBytes);
    return StrLen(dst);
}

u32 ErrMailNotesBlock(char* dst, u32 dstBytes, const char* notes) {
    if (!dstBytes)
        return 0;
    dst[0] = 0;
    if (!notes || !*notes)
        return 0;
    return StrPrintf(dst, dstBytes, "User notes:\r\n%s\r\n", notes);
}
