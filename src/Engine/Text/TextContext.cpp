// The text system's state in each property context and its pool of result buffers.
#include "Engine/Text/TextInt.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

namespace {

// Keeps one text state per property context and lends out result buffers from a pool inside it.
// The registrar gives the property system the functions that create and destroy that state, and
// TextGetContext fills a slot it finds empty. TextTakeBuffer moves a buffer from the free list, or
// a new one, to the used list, and TextRecycleBuffers moves them all back at once. Language and
// feminine are plain fields that TextDecodeAsync copies into each new request.
void* TextContextCreate() {
    return TextNew<TextContext>(__FILE__, __LINE__);
}

void TextContextDestroy(void* value) {
    TextDelete((TextContext*)value);
}

// Lives beside the functions that read the slot, so that whatever uses them links the slot.
struct TextSlotRegistrar {
    TextSlotRegistrar() {
        PropRegisterSlot(PROP_SLOT_TEXT, TextContextCreate);
        PropRegisterSlotFree(PROP_SLOT_TEXT, TextContextDestroy);
    }
} s_registrar;

void FreeBufferList(TList<TextBuffer>* list) {
    while (TextBuffer* buffer = list->Head()) {
        list->Unlink(buffer);
        TextDelete(buffer);
    }
}

}  // namespace

TextContext::TextContext()
    : m_usedList(LINK_OFFSET(TextBuffer, link)),
      m_freeList(LINK_OFFSET(TextBuffer, link)),
      activeList(LINK_OFFSET(TextDecodeRequest, m_link)),
      freeList(LINK_OFFSET(TextDecodeRequest, m_link)) {
    requestHash.Init(LINK_OFFSET(TextDecodeRequest, m_hashLink), 8);
}

TextContext::~TextContext() {
    // Requests are deleted without callbacks. Cache entries may still hold pointers to them, but
    // the cache's own destructor, which runs later, does not follow them.
    TextDecodeDestroyAll(this);
    FreeBufferList(&m_usedList);
    FreeBufferList(&m_freeList);
}

TextContext* TextGetContext() {
    TextContext* context = (TextContext*)PropGetSlot(PROP_SLOT_TEXT);
    if (!context) {
        // The default context has no creators: its module fills its own slot, released at exit
        // with the default context.
        context = (TextContext*)TextContextCreate();
        PropSetSlot(PROP_SLOT_TEXT, context);
    }
    return context;
}

TArray<char16_t>* TextTakeBuffer(TextContext* context) {
    TextBuffer* buffer = context->m_freeList.Head();
    if (buffer) {
        context->m_freeList.Unlink(buffer);
        ASSERT(context->m_freeCount);
        --context->m_freeCount;
    } else {
        buffer = TextNew<TextBuffer>(__FILE__, __LINE__);
    }
    context->m_usedList.LinkTail(buffer);
    ++context->m_usedCount;
    // A recycled buffer still holds the words of its last use.
    buffer->words.Clear();
    return &buffer->words;
}

void TextRecycleBuffers() {
    TextContext* context = TextGetContext();
    // With 20 buffers used and 3 free, the free count becomes 23 and the loop below deletes 7 to
    // leave 16.
    context->m_freeList.Splice(&context->m_usedList);
    context->m_freeCount += context->m_usedCount;
    context->m_usedCount = 0;
    while (context->m_freeCount > TEXT_FREE_BUFFERS_MAX) {
        TextBuffer* buffer = context->m_freeList.Head();
        context->m_freeList.Unlink(buffer);
        TextDelete(buffer);
        --context->m_freeCount;
    }
}

u32 TextGetLanguage() {
    return TextGetContext()->language;
}

void TextSetLanguage(u32 language) {
    ASSERT(language < LANGUAGES);
    TextGetContext()->language = language;
}

void TextSetFeminine(u32 flag) {
    TextGetContext()->feminine = flag;
}

void TextSetEncryptedStrings(u32 count, const void* bits) {
    TextContext* context = TextGetContext();
    ASSERT(!context->strCount || (context->strCount == count));
    context->strCount = count;
    // Only the pointer is kept, so the caller's array must stay alive while ids are checked
    // against it.
    context->strBits  = (const u8*)bits;
    LogMsg(LOG_DEBUG, "Text: %u string ids, %s", count, bits ? "enciphered ones marked" : "none enciphered");
}
