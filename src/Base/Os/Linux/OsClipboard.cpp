// The clipboard through SDL2, which holds the desktop's clipboard for the game window.
#include "Base/Os/OsClipboard.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"

#include <SDL2/SDL.h>

void OsClipboardGetText(u32 maxChars, TArray<char16_t>* text) {
    ASSERT(maxChars);
    ASSERT(text);
    ASSERT_MSG(!text->Count(), "!text->Count()");
    if (maxChars > 1 && SDL_WasInit(SDL_INIT_VIDEO) && SDL_HasClipboardText()) {
        if (char* utf8 = SDL_GetClipboardText()) {
            // Another program's UTF-8: a unit of UTF-16 never takes less than a byte. Only the
            // units the caller takes are decoded, and a pair the limit would split is left out.
            const u32 bytes = StrLen(utf8);
            const u32 room  = (bytes < maxChars - 1 ? bytes : maxChars - 1) + 1;
            text->SetCount(room, __FILE__, __LINE__);
            text->Trim(StrUtf8DecodeWhole(text->Ptr(), utf8, bytes, room));
            SDL_free(utf8);
        }
    }
    text->Add(0, __FILE__, __LINE__);
}

void OsClipboardSetText(const char16_t* text) {
    ASSERT(text);
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    TArray<char> utf8;
    utf8.SetCount(StrUtf8Bytes(text), __FILE__, __LINE__);
    StrUtf8EncodeWhole(utf8.Ptr(), text, utf8.Count());
    SDL_SetClipboardText(utf8.Ptr());
}
