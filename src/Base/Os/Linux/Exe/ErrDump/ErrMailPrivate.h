// Private to the report mail: the reader of the relay's replies and the writer of the text
// inside DATA.
#pragma once

#include "Base/Os/ErrMail.h"

// Collects what the relay sends into a fixed buffer and hands it back line by line. The replies
// are outside data: a line longer than the buffer is dropped whole, never written past it.
class CErrMailReplyReader {
public:
    // Where the next bytes go and how many fit (never 0).
    char* Space(u32* bytes);
    void  Commit(u32 bytes);  // bytes of Space that were filled
    // The next complete line without its line end (CR LF or LF); false when none is complete.
    // The line stays valid until the next call of Space.
    bool  NextLine(const char** line, u32* length);

private:
    char m_buffer[ERR_MAIL_REPLY_BYTES];
    u32  m_start = 0;          // first byte not yet handed out
    u32  m_used = 0;
    bool m_skipping = false;   // dropping the rest of an over-long line
};

// True when line is a final reply line matching pattern: "?" matches any character, and the
// pattern's closing space also matches the end of a line that holds only the code.
bool ErrMailReplyMatches(const char* line, u32 length, const char* pattern);

// Writes the message text: Put passes text through the DATA rules (line ends to CR LF, a "." at
// the start of a line doubled), PutRaw unchanged; Flush hands out what is buffered.
class CErrMailBodyWriter {
public:
    using Sink = bool (*)(void* context, const char* data, u32 bytes);
    CErrMailBodyWriter(Sink sink, void* context) : m_sink(sink), m_context(context) {}

    bool Put(const char* text);
    bool PutRaw(const char* text);
    bool Flush();

private:
    bool Emit(char ch);

    Sink  m_sink;
    void* m_context;
    char  m_out[4096];
    u32   m_count = 0;
    bool  m_lineStart = true;
    bool  m_afterCr = false;
    bool  m_failed = false;
};

// Copies text without CR and LF (cut to dstBytes - 1).
void ErrMailStripLineEnds(char* dst, const char* text, u32 dstBytes);

// The settings without their lock, for the crash path (whose failed thread may hold it).
const ErrMailSettings* ErrMailSettingsUnlocked();
