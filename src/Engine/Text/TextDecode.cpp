// Decoding: coded strings into display text, as their strings arrive from the string cache.
#include "Engine/Text/TextFixup.h"
#include "Engine/Text/TextInt.h"

#include "Base/Crypt/Crypt.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

// Turns a coded string into display text by repeated substitution, one string id at a time.
// TextDecodeAsync copies the string into a request, collects its ids and asks the cache for each.
// The cache answers through TextDecodeStringReady, which writes the text with that string filled
// in to the request's other buffer and requests the ids it brought in. A pending count tracks the
// answers still due; at zero, Finish applies the fixups and calls back. The scratch arrays in the
// context serve all its requests, so their contents must be used up before a callback can start
// another decode.
u32 RequestHash(TextResultFunc resultFunc, void* param) {
    const unsigned_ptr value = (unsigned_ptr)resultFunc ^ (unsigned_ptr)param;
    return (u32)value ^ (u32)((u64)value >> 32);
}

// Characters of packed codes 1-31.
constexpr char16_t PACKED_CHARS[32] = {
    0,   '0', '1', '2', '3', '4', '5', '6', 's', 't', 'r', 'n', 'u', 'm', '(', ')',
    '[', ']', '<', '>', '%', '#', '/', ':', '-', '\'', '"', ' ', ',', '.', '!', '\n',
};

}  // namespace

// The result points into the context's decodedText and lasts only until the next call. A zero key
// means the payload is taken as stored.
const char16_t* TextDecodeRecord(TextContext* context, const u8* record, u64 key) {
    const StringHeader* header = (const StringHeader*)record;
    ASSERT(header->bytes >= sizeof(StringHeader));
    const u32 payloadBytes = header->bytes - (u32)sizeof(StringHeader);
    const u8* payload      = record + sizeof(StringHeader);
    TArray<u8>& bytes      = context->recordBytes;
    bytes.Clear();
    if (key && payloadBytes) {
        u8 keyBytes[8];
        for (u32 i = 0; i < 8; ++i)
            keyBytes[i] = (u8)(key >> (8 * i));
        TArray<u8> prepared;
        CptKeyPrepare(CPT_ALG_RC4, sizeof(keyBytes), keyBytes, &prepared);
        HCryptKey cryptKey = CptKeyCreate(CPT_ALG_RC4, prepared.Count(), prepared.Ptr());
        CptKeyProcess(cryptKey, &bytes, payloadBytes, payload);
        HandleClose(cryptKey);
    } else {
        bytes.Append(payload, payloadBytes);
    }

    TArray<char16_t>& text = context->decodedText;
    text.Clear();
    const u8* data = bytes.Ptr();
    if (!header->base && header->bits == 16 && !(payloadBytes & 1)) {
        for (u32 i = 0; i < payloadBytes; i += 2)
            text.Add((char16_t)(data[i] | (data[i + 1] << 8)));
    } else {
        const u32 bits  = header->bits;
        // The extra code covers a partial tail: 4 bytes at 5 bits give 32 / 5 + 1 = 7 codes, the
        // last with two real bits and zeros above them. When the codes fit exactly, the extra one
        // reads as 0 and so only ends the text.
        const u32 codes = 8 * payloadBytes / bits + 1;
        const u32 mask  = (1u << bits) - 1;
        for (u32 i = 0; i < codes; ++i) {
            const u32 bit = i * bits;
            u32       window = 0;
            // Three bytes hold a code of up to 17 bits at the largest shift, 7; bytes past the
            // payload count as zero.
            for (u32 b = 0; b < 3; ++b) {
                const u32 at = (bit >> 3) + b;
                if (at < payloadBytes)
                    window |= (u32)data[at] << (8 * b);
            }
            const u32 code = (window >> (bit & 7)) & mask;
            text.Add(code < 32 ? PACKED_CHARS[code] : (char16_t)(header->base + code - 32));
        }
    }
    text.Add(0);

    // Characters 1-9 would be read as words of the coded string it is put into.
    for (const char16_t* ch = text.Ptr(); *ch; ++ch) {
        if (*ch < STRING_CHAR_FIRST) {
            TextLogWords("Invalid string:", text.Ptr(), text.Count(), TEXT_LOG_WORDS_MAX);
            text.Clear();
            text.Add(0);
            break;
        }
    }
    return text.Ptr();
}

namespace {

void FreeRequest(TextContext* context, TextDecodeRequest* request) {
    context->activeList.Unlink(request);
    context->freeList.LinkTail(request);
}

void Finish(TextContext* context, TextDecodeRequest* request) {
    TArray<char16_t>& source = request->m_buffer[request->current];
    request->current ^= 1;
    TArray<char16_t>& dest = request->m_buffer[request->current];
    dest.Clear();
    if (request->dropped == TEXT_DROP_LONG) {
        LogMsg(LOG_ERROR, "Text: a decoded text longer than %u words is dropped", TEXT_DECODED_WORDS_MAX);
        dest.Add(0);
    } else if (request->dropped == TEXT_DROP_WALK) {
        LogMsg(LOG_ERROR, "Text: decoding a coded string would walk more than %u words; its text is dropped",
               TEXT_DECODE_WALK_MAX);
        dest.Add(0);
    } else {
        TextFixupApply(&dest, source.Ptr(), request->language, request->feminine);
    }
    ASSERT(dest.Count());
    ASSERT(!*dest.Top());
    for (u32 i = 0; i + 1 < dest.Count(); ++i) {
        if (dest[i] < 32 && dest[i] != '\n') {
            TextLogWords("Invalid string:", dest.Ptr(), dest.Count(), TEXT_LOG_WORDS_MAX);
            dest.Clear();
            dest.Add(0);
            break;
        }
    }
    // Out of the hash before the callback: a cancel inside it finds nothing left to cancel.
    if (request->m_hashLink.IsLinked())
        context->requestHash.Unlink(request);
    if (request->resultFunc)
        request->resultFunc(request->param, dest.Ptr());
    request->resultFunc = nullptr;
    request->param      = nullptr;
    // Freed only after the callback, so that a decode started inside it cannot take this request
    // and overwrite the text being read.
    FreeRequest(context, request);
}

// The count holds one for each string awaited, plus one that TextDecodeAsync keeps during setup.
void StepDone(TextContext* context, TextDecodeRequest* request) {
    ASSERT(request->m_pendingCount);
    if (--request->m_pendingCount)
        return;
    Finish(context, request);
}

// The caller still holds a pending count of its own and TextCacheRequest only queues, so the
// request cannot finish and the shared array cannot change during the loop.
void RequestCollected(TextContext* context, TextDecodeRequest* request) {
    for (u32 id : context->decodeIdArray) {
        ++request->m_pendingCount;
        TextCacheRequest(request->language, id, request);
    }
    context->decodeIdArray.Clear();
}

}  // namespace

void TextDecodeStringReady(TextContext* context, TextDecodeRequest* request, u32 id, const u8* record) {
    // A request whose passes walked too far takes the rest of its strings without a pass.
    const u32 words = request->m_buffer[request->current].Count();
    // Subtracting from the maximum avoids overflow; walked stays within it because words are added
    // only after this test.
    if (request->dropped != TEXT_DROP_WALK && words > TEXT_DECODE_WALK_MAX - request->walked)
        request->dropped = TEXT_DROP_WALK;
    if (request->dropped == TEXT_DROP_WALK) {
        StepDone(context, request);
        return;
    }
    request->walked += words;

    TArray<char16_t>& source = request->m_buffer[request->current];
    request->current ^= 1;
    TArray<char16_t>& dest = request->m_buffer[request->current];
    dest.Clear();
    ASSERT(CParser::Validate(source.Ptr(), TextBufferTerm(source), true ) == TextBufferTerm(source));
    const u64       key  = CParser::FindKey(source.Ptr(), TextBufferTerm(source), id);
    const char16_t* text = TextDecodeRecord(context, record, key);
    ASSERT(!context->decodeIdArray.Count());
    // Once a text grew too long, the rest of its strings are substituted as nothing.
    const u32 limit = request->dropped ? 0 : TEXT_DECODED_WORDS_MAX;
    if (!CParser::Substitute(source.Ptr(), TextBufferTerm(source), id, text, limit, &dest, &context->decodeIdArray))
        request->dropped = TEXT_DROP_LONG;
    ASSERT(CParser::Validate(dest.Ptr(), TextBufferTerm(dest), true ) == TextBufferTerm(dest));
    // New ids are counted before this string's own count is released; the other way round, the
    // request could finish with nested strings still due.
    RequestCollected(context, request);
    StepDone(context, request);
}

void TextDecodeAsync(const char16_t* codedString, TextResultFunc resultFunc, void* param) {
    ASSERT(codedString);
    ASSERT(resultFunc);
    ASSERT((codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
    const char16_t* codedStringTerm = codedString + StrLen(codedString) + 1;
    ASSERT(CParser::Validate(codedString, codedStringTerm, true ) == codedStringTerm);

    TextContext*       context = TextGetContext();
    TextDecodeRequest* request = context->freeList.Head();
    if (request)
        context->freeList.Unlink(request);
    else
        request = TextNew<TextDecodeRequest>(__FILE__, __LINE__);
    context->activeList.LinkTail(request);
    request->resultFunc = resultFunc;
    request->param      = param;
    context->requestHash.Add(request, RequestHash(resultFunc, param));

    ASSERT(!request->m_pendingCount);
    request->current = 0;
    request->m_buffer[0].Clear();
    request->m_buffer[0].Append(codedString, (u32)(codedStringTerm - codedString));
    request->m_buffer[1].Clear();
    // Settings are fixed at the start, so a later language change does not affect a decode under
    // way.
    request->language = context->language;
    request->feminine = context->feminine;
    request->dropped  = 0;
    request->walked   = 0;
    ASSERT(CParser::Validate(request->m_buffer[0].Ptr(), TextBufferTerm(request->m_buffer[0]), true ) == TextBufferTerm(request->m_buffer[0]));

    // This extra count keeps the request open through setup: two ids make it 3, and if both are
    // served at once, the last StepDone takes it from 1 to 0 and finishes.
    request->m_pendingCount = 1;
    ASSERT(!context->decodeIdArray.Count());
    CParser::CollectIds(request->m_buffer[0].Ptr(), TextBufferTerm(request->m_buffer[0]), &context->decodeIdArray);
    ASSERT(context->decodeIdArray.Count());
    RequestCollected(context, request);
    // Zero time leaves the cache clock alone but serves strings already loaded, which can run
    // other requests' callbacks too.
    TextCacheUpdate(0);
    StepDone(context, request);
}

// The loop repeats because one pair may have several requests; the hash only narrows the search,
// so both fields are compared.
void TextDecodeCancel(TextResultFunc resultFunc, void* param) {
    TextContext* context = TextGetContext();
    const u32    hash    = RequestHash(resultFunc, param);
    for (;;) {
        TextDecodeRequest* request = context->requestHash.FindHash(hash);
        while (request && (request->resultFunc != resultFunc || request->param != param))
            request = context->requestHash.NextHash(request);
        if (!request)
            return;
        context->requestHash.Unlink(request);
        ASSERT(!request->m_hashLink.IsLinked());
        // A null function marks the request as cancelled. While strings are pending, the cache
        // still holds pointers to it, so it stays active until they arrive and Finish recycles it
        // without a callback.
        request->resultFunc = nullptr;
        request->param      = nullptr;
        if (!request->m_pendingCount)
            FreeRequest(context, request);
    }
}

void TextDecodeDestroyAll(TextContext* context) {
    // The hash lets go of the requests before they are deleted, and no callback runs.
    context->requestHash.UnlinkAll();
    for (TList<TextDecodeRequest>* list : {&context->activeList, &context->freeList}) {
        while (TextDecodeRequest* request = list->Head()) {
            list->Unlink(request);
            TextDelete(request);
        }
    }
}
