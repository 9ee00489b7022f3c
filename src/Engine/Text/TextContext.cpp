#include "Engine/Text/Text.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

namespace {

void* TextContextCreate() {
    return ALLOCZERO(sizeof(TextContext));
}

void TextContextDestroy(void* value) {
    FREE(value);
}

// Lives beside the functions that read the slot, so that whatever uses them links the slot.
struct TextSlotRegistrar {
    TextSlotRegistrar() {
        PropRegisterSlot(PROP_SLOT_TEXT, TextContextCreate);
        PropRegisterSlotFree(PROP_SLOT_TEXT, TextContextDestroy);
    }
} s_registrar;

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

}  // namespace

void TextSetEmbeddedStrings(u32 count, const void* table) {
    TextContext* context = TextGetContext();
    ASSERT(!context->strCount || (context->strCount == count));
    context->strCount = count;
    context->strTable = table;
    LogMsg(LOG_DEBUG, "Text: embedded string table of %u entries", count);
}
