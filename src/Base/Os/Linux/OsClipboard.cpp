// The clipboard through SDL2, which holds the desktop's clipboard for the game window.
#include "Base/Os/OsClipboard.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"

#include <SDL2/SDL.h>

namespace {

bool IsHigh(u32 unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLow(u32 unit) { return unit >= 0xDC00 && unit < 0xE000; }
bool IsCont(u8 b) { return (b & 0xC0) == 0x80; }

// UTF-16 to UTF-8 with surrogate pairs as four-byte sequences (other programs read nothing
// else); a lone surrogate is written on its own as the runtime's codec writes it.
void Encode(const char16_t* text, TArray<char>* out) {
    for (const char16_t* at = text; *at; ++at) {
        u32 cp = *at;
        if (IsHigh(cp) && IsLow(at[1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (at[1] - 0xDC00);
            ++at;
            char bytes[4] = {(char)(0xF0 | (cp >> 18)), (char)(0x80 | ((cp >> 12) & 0x3F)),
                             (char)(0x80 | ((cp >> 6) & 0x3F)), (char)(0x80 | (cp & 0x3F))};
            out->Append(bytes, 4, __FILE__, __LINE__);
            continue;
        }
        char16_t unit[2] = {(char16_t)cp, 0};
        char bytes[4];
        const u32 n = StrUtf8Encode(bytes, unit, sizeof(bytes));
        out->Append(bytes, n, __FILE__, __LINE__);
    }
    out->Add(0, __FILE__, __LINE__);
}

// UTF-8 from another program to UTF-16: four-byte sequences become surrogate pairs, the rest
// goes through the runtime's lenient codec, which forgives malformed bytes.
void DecodeClipboardText(const char* utf8, TArray<char16_t>* out) {
    const u8* p = (const u8*)utf8;
    const u8* run = p;
    auto flushRun = [&](const u8* end) {
        const u32 bytes = (u32)(end - run);
        if (!bytes)
            return;
        const u32 first = out->Count();
        out->SetCount(first + bytes + 1, __FILE__, __LINE__);
        const u32 units = StrUtf8DecodeBytes(out->Ptr() + first, (const char*)run, bytes, bytes + 1);
        out->Trim(first + units);
    };
    while (*p) {
        if (p[0] >= 0xF0 && p[0] <= 0xF4 && IsCont(p[1]) && IsCont(p[2]) && IsCont(p[3])) {
            const u32 cp = ((u32)(p[0] & 0x07) << 18) | ((u32)(p[1] & 0x3F) << 12) | ((u32)(p[2] & 0x3F) << 6) |
                           (u32)(p[3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                flushRun(p);
                out->Add((char16_t)(0xD800 + ((cp - 0x10000) >> 10)), __FILE__, __LINE__);
                out->Add((char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF)), __FILE__, __LINE__);
                p += 4;
                run = p;
                continue;
            }
        }
        ++p;
    }
    flushRun(p);
}

}  // namespace

void OsClipboardGetText(u32 maxChars, TArray<char16_t>* text) {
    ASSERT(maxChars);
    ASSERT(text);
    ASSERT_MSG(!text->Count(), "!text->Count()");
    if (maxChars > 1 && SDL_WasInit(SDL_INIT_VIDEO) && SDL_HasClipboardText()) {
        if (char* utf8 = SDL_GetClipboardText()) {
            DecodeClipboardText(utf8, text);
            SDL_free(utf8);
            if (text->Count() > maxChars - 1)
                text->Trim(maxChars - 1);
        }
    }
    text->Add(0, __FILE__, __LINE__);
}

void OsClipboardSetText(const char16_t* text) {
    ASSERT(text);
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    TArray<char> utf8;
    Encode(text, &utf8);
    SDL_SetClipboardText(utf8.Ptr());
}
