// The string cache: per-language string files, loaded when one of their strings is first asked
// for, and string records kept while they are in use and for a minute after.
#include "Engine/Text/TextInt.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

TextCache* Cache() {
    return &TextGetContext()->cache;
}

TextStringEntry* FindEntry(TextCache* cache, u32 language, u32 id) {
    for (TextStringEntry* entry = cache->m_stringHash.FindHash(id); entry; entry = cache->m_stringHash.NextHash(entry)) {
        if (entry->id == id && entry->language == language)
            return entry;
    }
    return nullptr;
}

TextStringEntry* CreateEntry(TextCache* cache, u32 language, u32 id) {
    TextStringEntry* entry = TextNew<TextStringEntry>(__FILE__, __LINE__);
    entry->id       = id;
    entry->language = language;
    cache->m_stringHash.Add(entry, id);
    return entry;
}

// Marks the entry used now: last-used clock and the tail of the least-recently-used order.
void Touch(TextCache* cache, TextStringEntry* entry) {
    entry->lastUsed = cache->m_clock;
    cache->m_stringHash.Unlink(entry);
    cache->m_stringHash.Add(entry, entry->id);
}

void DestroyEntry(TextCache* cache, TextStringEntry* entry) {
    cache->m_stringHash.Unlink(entry);
    FREE(entry->record);
    TextDelete(entry);
}

void CloseFile(TextFileRec* rec) {
    if (rec->file) {
        HandleClose(rec->file);
        rec->file = nullptr;
    }
}

// Walks the entries from the least recently used up to the first one used within the last minute.
// An entry still waiting for its record or being served stays where it is, and the walk goes on
// past it: one such entry (a string of a damaged file waits for good) must not keep every idle
// entry behind it for the rest of the session.
void Evict(TextCache* cache) {
    u32 evicted = 0;
    for (TextStringEntry* entry = cache->m_stringHash.Head(); entry && evicted < TEXT_CACHE_EVICT_MAX;) {
        if (cache->m_clock - entry->lastUsed <= TEXT_CACHE_EVICT_MS)
            return;
        TextStringEntry* next = cache->m_stringHash.Next(entry);
        if (entry->record && !entry->waiting.Count() && !entry->busy) {
            DestroyEntry(cache, entry);
            ++evicted;
        }
        entry = next;
    }
}

// Reads a ready file; true when every record was valid.
bool ReadFile(TextCache* cache, TextFileRec* rec) {
    u32       bytes = 0;
    const u8* data  = (const u8*)FileLock(rec->file, &bytes);
    const bool valid = TextCacheReadRecords(rec->language, rec->firstId, rec->endId, data, bytes);
    FileUnlock(rec->file, data);
    return valid;
}

void Poll(TextCache* cache, TextFileRec* rec, u32 elapsedMs) {
    const u32 old = rec->pollClock;
    rec->pollClock += elapsedMs;
    if (old) {
        const u32 changed = old ^ rec->pollClock;
        if (old <= 256 ? !(changed >> 5) : !(changed >> 7))
            return;
    }
    const u32 fileId = ExtractArchiveFileId(rec->name, nullptr);
    if (fileId && !rec->downloadRequested) {
        rec->downloadRequested = 1;
        ASSERT(cache->m_downloadFunc);
        cache->m_downloadFunc(fileId);
    }
    if (!rec->file) {
        rec->file = FileOpen(rec->name, FILE_OPEN_READ, nullptr);
        if (!rec->file)
            return;
    }
    if (!FileIsReady(rec->file))
        return;
    const bool valid = ReadFile(cache, rec);
    CloseFile(rec);
    rec->pollClock = 0;
    cache->m_loadingList.Unlink(rec);
    if (!valid)
        return;
    // Served in this update's last step, so that no result callback runs while files are polled.
    for (u32 id = rec->firstId; id < rec->endId; ++id) {
        TextStringEntry* entry = FindEntry(cache, rec->language, id);
        if (entry && entry->record && entry->waiting.Count())
            cache->m_readyList.LinkTail(entry);
    }
}

// An empty string: served for ids that no string file holds.
constexpr u8 EMPTY_RECORD[sizeof(StringHeader)] = {sizeof(StringHeader), 0, 0, 0, TEXT_BITS_MAX, 0};

}  // namespace

TextCache::TextCache()
    : m_readyList(LINK_OFFSET(TextStringEntry, readyLink)),
      m_loadingList(LINK_OFFSET(TextFileRec, loadingLink)) {
    m_stringHash.Init(LINK_OFFSET(TextStringEntry, hashLink), 8);
}

TextCache::~TextCache() {
    m_readyList.UnlinkAll();
    m_loadingList.UnlinkAll();
    while (TextStringEntry* entry = m_stringHash.Head())
        DestroyEntry(this, entry);
    for (u32 language = 0; language < LANGUAGES; ++language) {
        for (u32 i = 0; i < m_fileCount[language]; ++i) {
            TextFileRec* rec = &m_fileArray[language][i];
            CloseFile(rec);
            FREE(rec->name);
            rec->~TextFileRec();
        }
        FREE(m_fileArray[language]);
    }
}

void TextCacheInit(TextDownloadFunc downloadFunc, u32 stringsPerFile) {
    TextCache* cache       = Cache();
    cache->m_downloadFunc   = downloadFunc;
    cache->m_stringsPerFile = stringsPerFile;
}

void TextCacheSetFiles(u32 language, u32 count, const char16_t* const names[]) {
    TextCache* cache = Cache();
    ASSERT(language < LANGUAGES);
    ASSERT(!cache->m_fileArray[language]);
    ASSERT(cache->m_stringsPerFile);
    ASSERT(!count || names);
    if (!count)
        return;
    TextFileRec* files = (TextFileRec*)ALLOC(count * (u32)sizeof(TextFileRec));
    for (u32 i = 0; i < count; ++i) {
        TextFileRec* rec = ::new (files + i) TextFileRec;
        ASSERT(names[i]);
        rec->name     = StrDup(names[i]);
        rec->language = language;
        rec->firstId  = cache->m_stringsPerFile * i;
        rec->endId    = cache->m_stringsPerFile * (i + 1);
    }
    cache->m_fileArray[language] = files;
    cache->m_fileCount[language] = count;
}

void TextCacheRequest(u32 language, u32 id, TextDecodeRequest* request) {
    TextCache* cache = Cache();
    ASSERT(language < LANGUAGES);
    const u64 known = (u64)cache->m_stringsPerFile * cache->m_fileCount[language];
    TextStringEntry* entry = FindEntry(cache, language, id);
    if (!entry) {
        entry = CreateEntry(cache, language, id);
        if (id >= known) {
            // Coded strings come from servers and other players: an id that no file of the
            // language holds is shown as an empty text.
            LogMsg(LOG_ERROR, "Text: string %u of language %u is in no string file", id, language);
            entry->record = (u8*)MemAllocCopy(EMPTY_RECORD, sizeof(EMPTY_RECORD), 0, __FILE__, __LINE__);
        }
    }
    Touch(cache, entry);
    entry->waiting.Add(request);
    if (entry->record) {
        cache->m_readyList.Unlink(entry);
        cache->m_readyList.LinkTail(entry);
    } else {
        TextFileRec* rec = &cache->m_fileArray[language][id / cache->m_stringsPerFile];
        cache->m_loadingList.Unlink(rec);
        cache->m_loadingList.LinkTail(rec);
    }
}

void TextCacheStore(u32 language, u32 id, const u8* record) {
    TextCache*      cache  = Cache();
    const u32       bytes  = (u32)record[0] | ((u32)record[1] << 8);
    TextStringEntry* entry = FindEntry(cache, language, id);
    if (!entry) {
        if (bytes <= sizeof(StringHeader))
            return;
        entry = CreateEntry(cache, language, id);
    }
    Touch(cache, entry);
    if (entry->record)
        return;
    ASSERT(bytes);
    entry->record = (u8*)MemAllocCopy(record, bytes, 0, __FILE__, __LINE__);
}

bool TextCacheReadRecords(u32 language, u32 firstId, u32 endId, const u8* data, u32 bytes) {
    u32 at = 0;
    for (u32 id = firstId; id < endId; ++id) {
        if (!TextRecordValid(data + at, bytes - at)) {
            LogMsg(LOG_ERROR, "Invalid text string file data at language %u string %u", language, id);
            return false;
        }
        TextCacheStore(language, id, data + at);
        at += (u32)data[at] | ((u32)data[at + 1] << 8);
    }
    return true;
}

void TextCacheUpdate(u32 elapsedMs) {
    TextContext* context = TextGetContext();
    TextCache*   cache   = &context->cache;
    cache->m_clock += elapsedMs;
    Evict(cache);

    // A poll never runs callbacks, so the walk may keep its next record.
    for (TextFileRec* rec = cache->m_loadingList.Head(); rec;) {
        TextFileRec* next = cache->m_loadingList.Next(rec);
        Poll(cache, rec, elapsedMs);
        rec = next;
    }

    // Serving runs result callbacks, which may request strings (and so relink entries here) or
    // start and cancel decodes: the entry leaves the ready list and its waiters are taken out
    // before the first callback, and it cannot be evicted while it is served.
    while (TextStringEntry* entry = cache->m_readyList.Head()) {
        cache->m_readyList.Unlink(entry);
        TArray<TextDecodeRequest*> waiting(std::move(entry->waiting));
        entry->waiting.SetChunk(64);
        Touch(cache, entry);
        ++entry->busy;
        for (u32 i = waiting.Count(); i--;)
            TextDecodeStringReady(context, waiting[i], entry->id, entry->record);
        --entry->busy;
        if (!entry->waiting.Count() && !entry->waiting.Alloc()) {
            waiting.Clear();
            entry->waiting = std::move(waiting);
        }
    }
}
