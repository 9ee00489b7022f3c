// The log: formatting, the sink table, the once-only filter, the in-memory queue and the text
// files. One heap block per queued message (record and text together); formatting happens in
// stack buffers without the lock, and the message block is allocated before the lock is taken.
#include "Base/Rtl/Log.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/LogTest.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr u32 LOG_MARKER          = LOG_NUM_LOGTYPES;  // severity of a reader's marker
constexpr u32 NODE_FLAG_DELIVERED = 1;  // the message after the marker went to this reader
constexpr u32 NODE_FLAG_HEAP      = 2;  // the marker came from LogQueueOpen

// A file line holds the severity name, ": ", up to LOG_CHARS - 1 units of at most 3 UTF-8
// bytes each, and the line end.
constexpr u32 LOG_LINE_BYTES = 3 * LOG_CHARS + 16;

const char* const s_types[] = {"Debug", "Perf", "Error", "Fatal"};
static_assert(ARRAY_COUNT(s_types) == LOG_NUM_LOGTYPES);

struct LogOnceRec {
    TLink<LogOnceRec> m_link;
    const char*       m_file;
    u32               m_line;
    u32               m_time;
    u32               m_chars;  // text units without terminator; the text follows the record
};

// Where a once-only message was logged from.
struct LogPlace {
    const char* file;
    u32         line;
};

struct LogState {
    CCritSect         lock;
    LogSink           sinks[LOG_SINK_SLOTS] = {};
    TList<LogNode>    messages{LINK_OFFSET(LogNode, m_link)};  // oldest first; readers' markers among them
    TArray<FILE*>     files{64};
    TList<LogOnceRec> once{LINK_OFFSET(LogOnceRec, m_link)};   // oldest first
    u32               queueCount = 0;
    u32               queueBytes = 0;  // the message blocks in the list
    u32               onceCount = 0;   // records in the once-only list
};

// Never destroyed: code may log while static objects are being torn down at exit.
alignas(LogState) unsigned char s_stateStorage[sizeof(LogState)];

LogState& LogGlobals() {
    static LogState* state = new (s_stateStorage) LogState;
    return *state;
}

// Mirrors LogState::queueCount so that a logging thread can decide without the lock whether to
// build a message block before taking it.
std::atomic<u32>       s_openQueues{0};
std::atomic<u32 (*)()> s_clock{nullptr};

char16_t* NodeText(LogNode* node) {
    return (char16_t*)(node + 1);
}
const char16_t* OnceText(const LogOnceRec* rec) {
    return (const char16_t*)(rec + 1);
}

// A message block with room for chars units and the terminator.
LogNode* NewMessageBlock(u32 severity, u32 chars) {
    const u32 bytes = (u32)sizeof(LogNode) + (chars + 1) * (u32)sizeof(char16_t);
    LogNode* node = new (MemAlloc(bytes, 0, __FILE__, __LINE__)) LogNode;
    node->m_severity = severity;
    node->m_flags = 0;
    node->m_bytes = bytes;
    return node;
}

LogNode* NewMessage(u32 severity, const char16_t* text, u32 chars) {
    LogNode* node = NewMessageBlock(severity, chars);
    std::memcpy(NodeText(node), text, chars * sizeof(char16_t));
    NodeText(node)[chars] = 0;
    return node;
}

void FreeNode(LogNode* node) {
    node->~LogNode();
    MemFree(node);
}

// Moves the messages at the head of the list that no reader can still reach (those before the
// first marker) to dead, for freeing once the lock is left.
void PurgeLocked(LogState& st, TList<LogNode>* dead) {
    LogNode* last = nullptr;
    for (LogNode* node = st.messages.Head(); node && node->m_severity != LOG_MARKER; node = st.messages.Next(node)) {
        st.queueBytes -= node->m_bytes;
        last = node;
    }
    if (!last)
        return;
    if (last == st.messages.Head())
        dead->LinkTail(last);  // unlinks it from the message list first
    else
        dead->Splice(&st.messages, nullptr, last, LIST_LINK_BEFORE, nullptr);
}

void FreeList(TList<LogNode>* dead) {
    while (LogNode* node = dead->Head()) {
        dead->Unlink(node);
        FreeNode(node);
    }
}

// Appends a message to the list. Past the budget the oldest messages go to dead (for freeing once
// the lock is left), whether read or not: the start routine's queue is never read, so without
// a bound every message of the program's life stayed in memory. A message that a reader was
// given last (the first message after a marker whose delivered flag is set) stays, as its text
// is valid until that reader's next read.
void LinkMessageLocked(LogState& st, LogNode* node, TList<LogNode>* dead) {
    st.messages.LinkTail(node);
    st.queueBytes += node->m_bytes;
    while (st.queueBytes > LOG_QUEUE_BYTES) {
        LogNode* oldest = nullptr;
        bool     held = false;
        for (LogNode* at = st.messages.Head(); at; at = st.messages.Next(at)) {
            if (at->m_severity == LOG_MARKER) {
                held = held || (at->m_flags & NODE_FLAG_DELIVERED);
                continue;
            }
            if (!held) {
                oldest = at;
                break;
            }
            held = false;
        }
        if (!oldest)
            return;
        st.queueBytes -= oldest->m_bytes;
        dead->LinkTail(oldest);  // unlinks it from the message list first
    }
}

void QueueSink(u32 severity, const char16_t* text) {
    ASSERT_MSG(severity < ARRAY_COUNT(s_types), "severity < arrsize(s_types)");
    LogNode* node = NewMessage(severity, text, StrLen(text));
    LogState& st = LogGlobals();
    TList<LogNode> dead(LINK_OFFSET(LogNode, m_link));
    {
        std::lock_guard<CCritSect> guard(st.lock);
        if (st.queueCount) {
            LinkMessageLocked(st, node, &dead);
            node = nullptr;
        }
    }
    FreeList(&dead);
    if (node)
        FreeNode(node);
}

void FileSink(u32 severity, const char16_t* text) {
    ASSERT_MSG(severity < ARRAY_COUNT(s_types), "severity < arrsize(s_types)");
    char line[LOG_LINE_BYTES];
    u32 bytes = StrPrintf(line, LOG_LINE_BYTES, "%s: %S\n", s_types[severity], text);
    LogState& st = LogGlobals();
    std::lock_guard<CCritSect> guard(st.lock);
    for (FILE* file : st.files) {
        std::fwrite(line, 1, bytes, file);
        std::fflush(file);  // a crash loses nothing already logged
    }
}

void FreeOnceRecordLocked(LogState& st, LogOnceRec* rec) {
    st.once.Unlink(rec);
    rec->~LogOnceRec();
    MemFree(rec);
    --st.onceCount;
}

// Once-only test, under the lock: true when the message is to be suppressed; otherwise records it.
// At most LOG_ONCE_RECORDS texts are kept, the oldest going first: a place whose text differs
// each time (a byte offset in every frame of a damaged file) would otherwise keep a record of
// each for the whole window, and every test, under the log lock, would walk all of them.
bool OnceSuppressedLocked(LogState& st, const char* file, u32 line, const char16_t* text, u32 chars) {
    u32 (*clock)() = s_clock.load(std::memory_order_acquire);
    u32 now = clock ? clock() : TimeGetMs();
    while (LogOnceRec* rec = st.once.Head()) {
        if (now - rec->m_time < LOG_ONCE_WINDOW_MS)
            break;
        FreeOnceRecordLocked(st, rec);
    }
    for (LogOnceRec* rec = st.once.Head(); rec; rec = st.once.Next(rec)) {
        if (rec->m_file == file && rec->m_line == line && rec->m_chars == chars &&
            !std::memcmp(OnceText(rec), text, chars * sizeof(char16_t)))
            return true;
    }
    if (st.onceCount >= LOG_ONCE_RECORDS)
        FreeOnceRecordLocked(st, st.once.Head());
    void* block = MemAlloc((u32)sizeof(LogOnceRec) + (chars + 1) * (u32)sizeof(char16_t), 0, __FILE__, __LINE__);
    LogOnceRec* rec = new (block) LogOnceRec;
    rec->m_file = file;
    rec->m_line = line;
    rec->m_time = now;
    rec->m_chars = chars;
    std::memcpy((char16_t*)OnceText(rec), text, (chars + 1) * sizeof(char16_t));
    st.once.LinkTail(rec);
    ++st.onceCount;
    return false;
}

// Hands a finished text (chars units, terminated) to the sinks in slot order. node is a message
// block built before the lock (null when no queue was open); the text may lie in it. Once
// linked, a block may be read and freed by another thread at any time, so it is linked at once
// only when no other sink still needs the text, else after the other sinks ran.
void Dispatch(u32 severity, const char16_t* text, u32 chars, const LogPlace* once, LogNode* node) {
    LogSink sinks[LOG_SINK_SLOTS] = {};
    bool queued = false;  // the queue sink is registered
    bool others = false;  // other sinks are registered
    bool linked = false;
    LogState& st = LogGlobals();
    TList<LogNode> dead(LINK_OFFSET(LogNode, m_link));
    {
        std::lock_guard<CCritSect> guard(st.lock);
        if (!once || !OnceSuppressedLocked(st, once->file, once->line, text, chars)) {
            for (u32 slot = 0; slot < LOG_SINK_SLOTS; ++slot) {
                if (st.sinks[slot] == QueueSink)
                    queued = true;
                else if (st.sinks[slot])
                    others = true;
                sinks[slot] = st.sinks[slot];
            }
            if (queued && node && !others) {
                LinkMessageLocked(st, node, &dead);
                linked = true;
            }
        }
    }
    if (linked) {
        FreeList(&dead);
        return;
    }
    for (LogSink sink : sinks) {
        if (sink && sink != QueueSink)
            sink(severity, text);
    }
    if (queued) {
        if (!node) {
            QueueSink(severity, text);  // a queue opened after this message was formatted
            return;
        }
        {
            std::lock_guard<CCritSect> guard(st.lock);
            if (st.queueCount) {
                LinkMessageLocked(st, node, &dead);
                node = nullptr;
            }
        }
        FreeList(&dead);
    }
    if (node)
        FreeNode(node);
}

void CheckSeverity(u32 severity) {
    ASSERT_MSG(severity < LOG_NUM_LOGTYPES, "severity >= 0 && severity < LOG_NUM_LOGTYPES");
}

// Where va_list is a pointer (Windows, x86-64 System V) a null list can be caught.
template <class T>
bool ArgListPresent(const T& args) {
    if constexpr (std::is_pointer_v<T>)
        return args != nullptr;
    else
        return true;
}

// Widens the leading ASCII bytes of src; returns how many. What follows, from the first byte with
// the top bit set, goes through the UTF-8 decoder: ASCII bytes never change its state, so the
// split gives the decoder's own result. WidenAsciiPrefixGeneric is the plain twin of the SSE2
// kernel and finishes what the kernel leaves.
u32 WidenAsciiPrefixGeneric(char16_t* dst, const char* src, u32 bytes, u32 start) {
    u32 i = start;
    for (; i < bytes && !((u8)src[i] & 0x80); ++i)
        dst[i] = (char16_t)src[i];
    return i;
}

u32 WidenAsciiPrefix(char16_t* dst, const char* src, u32 bytes) {
    u32 i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= bytes; i += 16) {
        __m128i v = _mm_loadu_si128((const __m128i*)(src + i));
        if (_mm_movemask_epi8(v))
            break;
        _mm_storeu_si128((__m128i*)(dst + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128((__m128i*)(dst + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    return WidenAsciiPrefixGeneric(dst, src, bytes, i);
}

// Converts bytes of narrow text into dst, which has room for bytes + 1 units; returns the units.
u32 NarrowToWide(char16_t* dst, const char* src, u32 bytes) {
    u32 units = WidenAsciiPrefix(dst, src, bytes);
    if (units < bytes)
        return units + StrUtf8Decode(dst + units, src + units, bytes - units + 1);
    dst[units] = 0;
    return units;
}

// The formatting of every entry that takes a format; once: the place of a once-only message.
void LogNarrowV(u32 severity, const LogPlace* once, const char* format, va_list args) {
    ASSERT(format);
    CheckSeverity(severity);
    char narrow[LOG_CHARS];
    u32 bytes = StrPrintfV(narrow, LOG_CHARS, format, args);
    // With a queue open the text is converted straight into the message block.
    if (s_openQueues.load(std::memory_order_relaxed)) {
        LogNode* node = NewMessageBlock(severity, bytes);
        u32 chars = NarrowToWide(NodeText(node), narrow, bytes);
        Dispatch(severity, NodeText(node), chars, once, node);
        return;
    }
    char16_t text[LOG_CHARS];
    u32 chars = NarrowToWide(text, narrow, bytes);
    Dispatch(severity, text, chars, once, nullptr);
}

void LogWideV(u32 severity, const LogPlace* once, const char16_t* format, va_list args) {
    ASSERT(format);
    CheckSeverity(severity);
    char16_t text[LOG_CHARS];
    u32 chars = StrPrintfV(text, LOG_CHARS, format, args);
    LogNode* node = s_openQueues.load(std::memory_order_relaxed) ? NewMessage(severity, text, chars) : nullptr;
    Dispatch(severity, text, chars, once, node);
}

void OpenMarker(LogQueue* logQ, u32 flags) {
    logQ->m_severity = LOG_MARKER;
    logQ->m_bytes = 0;
    LogState& st = LogGlobals();
    std::lock_guard<CCritSect> guard(st.lock);
    if (flags & LOG_QUEUE_FLAG_OLDEST)
        st.messages.LinkHead(logQ);
    else
        st.messages.LinkTail(logQ);
    if (!st.queueCount++)
        LogSinkRegister(QueueSink);
    s_openQueues.store(st.queueCount, std::memory_order_relaxed);
}

}  // namespace

const char* LogTypeName(u32 severity) {
    CheckSeverity(severity);
    return s_types[severity];
}

void LogMsg(u32 severity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogNarrowV(severity, nullptr, format, args);
    va_end(args);
}

void LogMsgW(u32 severity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogWideV(severity, nullptr, format, args);
    va_end(args);
}

void LogMsgV(u32 severity, const char16_t* format, va_list argListPtr) {
    ASSERT_MSG(ArgListPresent(argListPtr), "argListPtr");
    LogWideV(severity, nullptr, format, argListPtr);
}

void LogMsgOnce(u32 severity, const char* sourceFile, u32 sourceLine, const char* format, ...) {
    const LogPlace place = {sourceFile, sourceLine};
    va_list args;
    va_start(args, format);
    LogNarrowV(severity, &place, format, args);
    va_end(args);
}

void LogMsgOnceW(u32 severity, const char* sourceFile, u32 sourceLine, const char16_t* format, ...) {
    const LogPlace place = {sourceFile, sourceLine};
    va_list args;
    va_start(args, format);
    LogWideV(severity, &place, format, args);
    va_end(args);
}

bool LogSinkRegister(LogSink sink) {
    ASSERT(sink);
    LogState& st = LogGlobals();
    std::lock_guard<CCritSect> guard(st.lock);
    for (LogSink& slot : st.sinks) {
        if (!slot) {
            slot = sink;
            return true;
        }
    }
    return false;
}

void LogSinkUnregister(LogSink sink) {
    LogState& st = LogGlobals();
    std::lock_guard<CCritSect> guard(st.lock);
    for (LogSink& slot : st.sinks) {
        if (slot == sink) {
            slot = nullptr;
            return;
        }
    }
}

LogQueue* LogQueueOpen(u32 flags) {
    LogQueue* logQ = new (MemAlloc(sizeof(LogQueue), 0, __FILE__, __LINE__)) LogQueue;
    logQ->m_flags = NODE_FLAG_HEAP;
    OpenMarker(logQ, flags);
    return logQ;
}

void LogQueueOpenInPlace(LogQueue* logQ, u32 flags) {
    ASSERT(logQ);
    new (logQ) LogQueue;
    logQ->m_flags = 0;
    OpenMarker(logQ, flags);
}

const char16_t* LogQueueRead(LogQueue* logQ, u32* severity) {
    ASSERT(logQ);
    ASSERT(severity);
    LogState& st = LogGlobals();
    TList<LogNode> dead(LINK_OFFSET(LogNode, m_link));
    LogNode* message = nullptr;
    {
        std::lock_guard<CCritSect> guard(st.lock);
        ASSERT(logQ->m_severity == LOG_MARKER);
        for (LogNode* node = st.messages.Next(logQ); node; node = st.messages.Next(node)) {
            if (node->m_severity == LOG_MARKER)
                continue;
            if (logQ->m_flags & NODE_FLAG_DELIVERED) {
                logQ->m_flags &= ~NODE_FLAG_DELIVERED;
                continue;
            }
            message = node;
            break;
        }
        if (message) {
            if (st.messages.Next(logQ) != message)
                st.messages.Link(logQ, LIST_LINK_BEFORE, message);
        } else if (st.messages.Tail() != logQ) {
            st.messages.LinkTail(logQ);
        }
        PurgeLocked(st, &dead);
        if (message) {
            logQ->m_flags |= NODE_FLAG_DELIVERED;
            *severity = message->m_severity;
        } else {
            logQ->m_flags &= ~NODE_FLAG_DELIVERED;
            *severity = LOG_NUM_LOGTYPES;
        }
    }
    FreeList(&dead);
    return message ? NodeText(message) : nullptr;
}

void LogQueueClose(LogQueue* logQ) {
    ASSERT(logQ);
    LogState& st = LogGlobals();
    TList<LogNode> dead(LINK_OFFSET(LogNode, m_link));
    {
        std::lock_guard<CCritSect> guard(st.lock);
        ASSERT(logQ->m_severity == LOG_MARKER);
        st.messages.Unlink(logQ);
        PurgeLocked(st, &dead);
        ASSERT(st.queueCount);
        if (!--st.queueCount)
            LogSinkUnregister(QueueSink);
        s_openQueues.store(st.queueCount, std::memory_order_relaxed);
    }
    FreeList(&dead);
    bool heap = logQ->m_flags & NODE_FLAG_HEAP;
    logQ->~LogQueue();
    if (heap)
        MemFree(logQ);
}

u32 LogFileOpen(const char16_t* path) {
    ASSERT(path);
    // A path cut to fit would name another file: one that does not fit is not opened.
    char path8[PATH_SYS_BYTES];
    if (!PathToSys(path8, path, sizeof(path8)))
        return 0;
    // The file is emptied only by the open that gets its exclusive lock, which it keeps while it
    // is open: a second instance started in the same folder appends behind the lines of the
    // running one instead of cutting them off. Every open appends, so neither overwrites the
    // other's lines.
    const int fd = open(path8, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return 0;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        return 0;
    }
    FILE* file = fdopen(fd, "a");
    if (!file) {
        close(fd);
        return 0;
    }
    LogState& st = LogGlobals();
    std::lock_guard<CCritSect> guard(st.lock);
    u32 index = st.files.Add(file, __FILE__, __LINE__);
    if (st.files.Count() == 1)
        LogSinkRegister(FileSink);
    return index + 1;
}

void LogFileClose(u32 fileNumber) {
    LogState& st = LogGlobals();
    FILE* file;
    {
        std::lock_guard<CCritSect> guard(st.lock);
        if (!fileNumber || fileNumber > st.files.Count())
            return;
        file = st.files[fileNumber - 1];
        st.files.DeleteUnordered(fileNumber - 1);
        if (!st.files.Count())
            LogSinkUnregister(FileSink);
    }
    std::fclose(file);
}

void LogSetClockForTest(u32 (*clock)()) {
    s_clock.store(clock, std::memory_order_release);
}
