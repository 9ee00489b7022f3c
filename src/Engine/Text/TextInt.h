// Inside the text module: the per-context state, the coded-string parser and the pieces the
// encoder, the string cache, the decoder and the fix-ups share.
#pragma once

#include "Engine/Text/Text.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"

#include <new>
#include <utility>

// ---- Word classes ------------------------------------------------------------------------------
inline bool TextIsValueWord(char16_t w) {
    return (char16_t)(w & ~WORD_BIT_MORE) >= WORD_VALUE_BASE;
}
inline bool TextIsParam(char16_t w) {
    return w >= WORD_VALUE_BASE + 1 && w <= WORD_VALUE_BASE + TEXT_PARAM_KIND_LAST;
}
inline bool TextIsParamLiteral(char16_t w) {
    return w >= WORD_VALUE_BASE + TEXT_PARAM_LITERAL_1 && w < WORD_VALUE_BASE + TEXT_PARAM_CODED_1;
}
inline bool TextIsParamSegment(char16_t w) {
    return w >= WORD_VALUE_BASE + TEXT_PARAM_CODED_1 && w < WORD_VALUE_BASE + TEXT_PARAM_RESOLVE_1;
}
inline bool TextIsParamNumeric(char16_t w) {
    return TextIsParam(w) && !TextIsParamLiteral(w) && !TextIsParamSegment(w);
}

// Reads a value of a validated string and steps over it (unsigned arithmetic wraps).
template <class V>
inline V TextReadValue(const char16_t*& data) {
    V value = 0;
    while (*data & WORD_BIT_MORE) {
        value = (value + (V)(*data & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * (V)WORD_DIGIT_BASE;
        ++data;
    }
    value += (V)*data - WORD_VALUE_BASE;
    ++data;
    return value;
}
void TextWriteValue(TArray<char16_t>* out, u64 value);

// The end of a coded string held in a buffer: just past its last word.
inline const char16_t* TextBufferTerm(const TArray<char16_t>& buffer) {
    return buffer.Ptr() + buffer.Count();
}

// Heap objects of the module.
template <class T, class... A>
T* TextNew(const char* file, u32 line, A&&... args) {
    return ::new (MemAlloc((u32)sizeof(T), MEM_FLAG_ZERO, file, line)) T(std::forward<A>(args)...);
}
template <class T>
void TextDelete(T* object) {
    if (object) {
        object->~T();
        MemFree(object);
    }
}

// ---- String files ------------------------------------------------------------------------------
#pragma pack(push, 1)
struct StringHeader {
    u16 bytes;  // whole record, header included
    u16 base;   // added to packed codes of 32 and above
    u8  bits;   // bits per character of the payload (1-16)
    u8  reserved;
};
#pragma pack(pop)
static_assert(sizeof(StringHeader) == 6);
static_assert(offsetof(StringHeader, base) == 2);
static_assert(offsetof(StringHeader, bits) == 4);

constexpr u32 TEXT_BITS_MAX = 16;

// A record at data with left bytes after it is readable: 6 <= length <= left, 1 <= bits <= 16.
inline bool TextRecordValid(const u8* data, u32 left) {
    if (left < sizeof(StringHeader))
        return false;
    const u32 bytes = (u32)data[0] | ((u32)data[1] << 8);
    const u32 bits  = data[4];
    return bytes >= sizeof(StringHeader) && bytes <= left && bits >= 1 && bits <= TEXT_BITS_MAX;
}

struct TextDecodeRequest;

struct TextStringEntry {
    u32                         id = 0;
    u32                         language = 0;
    TArray<TextDecodeRequest*>  waiting{64};
    u32                         lastUsed = 0;
    u8*                         record = nullptr;  // copy of the whole record; null until loaded
    u32                         busy = 0;          // being served: never evicted
    THashLink<TextStringEntry>  hashLink;
    TLink<TextStringEntry>      readyLink;
};

struct TextFileRec {
    u32                 downloadRequested = 0;
    u32                 pollClock = 0;
    char16_t*           name = nullptr;
    HFile               file = nullptr;
    u32                 language = 0;
    u32                 firstId = 0;
    u32                 endId = 0;
    TLink<TextFileRec>  loadingLink;
};

constexpr u32 TEXT_CACHE_EVICT_MS  = 60000;
constexpr u32 TEXT_CACHE_EVICT_MAX = 128;

struct TextCache {
    TextCache();
    ~TextCache();

    TextDownloadFunc                m_downloadFunc = nullptr;
    TList<TextStringEntry>          m_readyList;
    THash<TextStringEntry>          m_stringHash;
    TextFileRec*                    m_fileArray[LANGUAGES] = {};
    u32                             m_fileCount[LANGUAGES] = {};
    TList<TextFileRec>              m_loadingList;
    u32                             m_stringsPerFile = 0;
    u32                             m_clock = 0;
};

// ---- Decoder -----------------------------------------------------------------------------------
// Words a request's coded string may grow to while strings are substituted (a string that writes a
// parameter several times, nested in itself, multiplies it a level); the text of a request that
// would grow further is dropped.
constexpr u32 TEXT_DECODED_WORDS_MAX = 0x100000;
// Words the substitution passes of one request may walk in all (a pass over the whole coded string
// for each string it asks for); the text of a request that would walk further is dropped, and its
// strings still to come make no pass.
constexpr u32 TEXT_DECODE_WALK_MAX = 0x1000000;

// Why a request's text is dropped (TextDecodeRequest::dropped; 0: it is not).
constexpr u32 TEXT_DROP_LONG = 1;  // its coded string grew past TEXT_DECODED_WORDS_MAX
constexpr u32 TEXT_DROP_WALK = 2;  // its passes walked past TEXT_DECODE_WALK_MAX

struct TextDecodeRequest {
    TextResultFunc                resultFunc = nullptr;
    void*                         param = nullptr;
    u32                           current = 0;
    TArray<char16_t>              m_buffer[2] = {TArray<char16_t>(128), TArray<char16_t>(128)};
    u32                           language = 0;
    u32                           m_pendingCount = 0;
    u32                           feminine = 0;
    u32                           dropped = 0;  // TEXT_DROP_*
    u32                           walked = 0;   // words the passes walked
    THashLink<TextDecodeRequest>  m_hashLink;
    TLink<TextDecodeRequest>      m_link;
};

// ---- Fix-ups -----------------------------------------------------------------------------------
struct TextFixupRec;
struct TextSpan {
    const char16_t*     first;
    const char16_t*     last;
    u32                 type;
    const TextFixupRec* fixup;
};

// ---- Per-context state -------------------------------------------------------------------------
struct TextBuffer {
    TArray<char16_t>  words{128};
    TLink<TextBuffer> link;
};

struct TextContext {
    TextContext();
    ~TextContext();

    // Result-buffer pool.
    u32                 m_usedCount = 0;
    TList<TextBuffer>   m_usedList;
    u32                 m_freeCount = 0;
    TList<TextBuffer>   m_freeList;

    // The word range the parser works on, for its dumps.
    const char16_t*     parserDebugDataStart = nullptr;
    const char16_t*     parserDebugDataTerm = nullptr;
    u32                 parserDebugSubstIndex = 0;
    const char16_t*     parserDebugSubstText = nullptr;

    TextCache           cache;

    // Decoder work areas.
    TArray<u8>          recordBytes{256};
    TArray<u32>         decodeIdArray{64};
    TArray<char16_t>    decodedText{128};

    TList<TextDecodeRequest>  activeList;
    TList<TextDecodeRequest>  freeList;
    THash<TextDecodeRequest>  requestHash;

    TArray<TextSpan>    m_spanArray{16};

    u32                 feminine = 0;
    u32                 language = 0;
    u32                 strCount = 0;
    const u8*           strBits = nullptr;
};

TextContext*      TextGetContext();         // the calling thread's context (made on first use)
TArray<char16_t>* TextTakeBuffer(TextContext* context);  // an emptied result buffer

// ---- Parser ------------------------------------------------------------------------------------
class CParser {
public:
    // One list from data, nested at most nestMax deep; the position after its terminator, or null
    // (assertOnError 0).
    static const char16_t* Validate(const char16_t* data, const char16_t* term, bool assertOnError,
                                    u32 nestMax = TEXT_NEST_MAX_CODE);
    // Ids of every coded segment with no coded segment below it, in order, into ids.
    static void CollectIds(const char16_t* data, const char16_t* term, TArray<u32>* ids);
    // The string key of the last coded segment with that id, or 0.
    static u64  FindKey(const char16_t* data, const char16_t* term, u32 id);
    // Copies data into dest, resolving numeric parameters of firstKind..lastKind.
    static void ResolveParams(const char16_t* data, const char16_t* term, u32 firstKind, u32 lastKind,
                              TextResolveFunc resolveFunc, TArray<char16_t>* dest);
    // Copies data into dest with each ready segment of id replaced by text formatted with its
    // parameters; appends to ids the segments that became ready for their own strings. Formatting
    // writes nothing that would take dest past limit words: false when something was left out.
    static bool Substitute(const char16_t* data, const char16_t* term, u32 id, const char16_t* text,
                           u32 limit, TArray<char16_t>* dest, TArray<u32>* ids);
    static bool Format(const char16_t* text, const char16_t* params, const char16_t* paramsEnd, u32 limit,
                       TArray<char16_t>* dest);
    static void FormatNumber(u32 value, TArray<char16_t>* dest);
};

// Logs words as "%04x " eight to a line after title (severity Error); past shownMax words, one
// line counts the rest.
void TextLogWords(const char* title, const char16_t* words, u32 count, u32 shownMax = 0xFFFFFFFF);
// Words of a text from outside that an Error dump shows: a text may be a million words long.
constexpr u32 TEXT_LOG_WORDS_MAX = 64;

// ---- String cache and decoder inside the module ------------------------------------------------
void TextCacheRequest(u32 language, u32 id, TextDecodeRequest* request);
void TextCacheStore(u32 language, u32 id, const u8* record);
// Stores the records of ids firstId..endId - 1 from a file's contents; false (logged) at the
// first record that is not readable.
bool TextCacheReadRecords(u32 language, u32 firstId, u32 endId, const u8* data, u32 bytes);
// The text of a stored record (deciphered with key when it is not 0), in the context's
// decoded-text area.
const char16_t* TextDecodeRecord(TextContext* context, const u8* record, u64 key);
void TextDecodeStringReady(TextContext* context, TextDecodeRequest* request, u32 id, const u8* record);
void TextDecodeDestroyAll(TextContext* context);
