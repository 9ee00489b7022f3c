// The composition record's steps and its block: compositions and results applied to the mirror
// of the edit control's text.
#include "Base/Os/Ime.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// UTF-8 as UTF-16; unitsBefore[i] gets the units of the first i characters (code points), for
// the cursor. A malformed or cut sequence is one U+FFFD.
std::u16string DecodeComposition(const char* utf8, u32 bytes, std::vector<u32>* unitsBefore) {
    std::u16string out;
    const u8*      at  = (const u8*)utf8;
    const u8*      end = at + bytes;
    // Runs once before each character and once after the last, so the list has one entry more than
    // there are characters. For "a" followed by U+1F600 it is 0, 1, 3.
    auto mark = [&] {
        if (unitsBefore)
            unitsBefore->push_back((u32)out.size());
    };
    while (at < end) {
        mark();
        const u8 lead = *at;
        // min is the smallest code point that needs this many bytes; a smaller one is an overlong
        // form, such as C0 80 for 0, and is refused below.
        u32      cp, extra, min;
        if (lead < 0x80) {
            cp = lead, extra = 0, min = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F, extra = 1, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F, extra = 2, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07, extra = 3, min = 0x10000;
        } else {
            // A stray continuation byte or an impossible lead costs one byte and gives one
            // replacement.
            out.push_back(0xFFFD);
            ++at;
            continue;
        }
        u32 taken = 1;
        bool good = true;
        // The byte that breaks a sequence is not consumed: E3 81 41 advances by two, gives one
        // U+FFFD, and 41 is then decoded as "A".
        for (; taken <= extra; ++taken) {
            if (at + taken >= end || (at[taken] & 0xC0) != 0x80) {
                good = false;
                break;
            }
            cp = (cp << 6) | (at[taken] & 0x3F);
        }
        at += taken;
        // Surrogates are no characters of their own in UTF-8 and would leave unpaired halves in
        // the mirror.
        if (!good || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
        } else if (cp >= 0x10000) {
            // U+1F600 leaves F600, whose upper ten bits 3D give D83D and whose lower ten bits 200
            // give DE00.
            cp -= 0x10000;
            out.push_back((char16_t)(0xD800 + (cp >> 10)));
            out.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back((char16_t)cp);
        }
    }
    mark();
    return out;
}

// start and end inside the text and in order (the edit control's selection may be stale).
void Clamp(ImeComposition* comp) {
    // start is cut first because end is measured against it: with 5 units, start 9 and end 3 both
    // become 5.
    const u32 n = (u32)comp->text.size();
    comp->start = std::min(comp->start, n);
    comp->end   = std::min(std::max(comp->end, comp->start), n);
}

}  // namespace

// Replaces the range from start to end and lets it enclose the new text, so the next step replaces
// this one. With "ab" and the selection empty at 1, "x" gives "axb" with the range 1 to 2, and
// "xy" then gives "axyb" with 1 to 3.
void ImeCompose(ImeComposition* comp, const char* utf8, u32 bytes, i32 cursor, u32 language) {
    ASSERT(comp && (utf8 || !bytes));
    Clamp(comp);
    std::vector<u32> before;
    const std::u16string text = DecodeComposition(utf8, bytes, &before);
    comp->text.replace(comp->start, comp->end - comp->start, text);
    comp->end = comp->start + (u32)text.size();
    // The closing entry is no character. The list is never empty, so an empty text gives 0.
    const u32 chars = (u32)before.size() - 1;
    // The cursor counts characters and before[] turns it into units; out of range, it goes to the
    // nearer end.
    const u32 at    = cursor < 0 ? 0 : std::min((u32)cursor, chars);
    comp->caret       = comp->start + before[at];
    comp->composing   = 1;
    comp->korean      = language == IME_LANG_KOR ? 1 : 0;
    comp->clauseCount = 0;
}

void ImeResult(ImeComposition* comp, const char* utf8, u32 bytes) {
    ASSERT(comp && (utf8 || !bytes));
    Clamp(comp);
    const std::u16string text = DecodeComposition(utf8, bytes, nullptr);
    comp->text.replace(comp->start, comp->end - comp->start, text);
    // The range closes behind the result, so a following composition inserts there instead of
    // replacing it.
    comp->start = comp->end = comp->start + (u32)text.size();
    comp->caret       = comp->start;
    comp->composing   = 0;
    comp->clauseCount = 0;
}

void ImeEndComposition(ImeComposition* comp) {
    ASSERT(comp);
    Clamp(comp);
    // The mirror's text stays; only the range closes at its end.
    comp->start       = comp->end;
    comp->caret       = 0;
    comp->composing   = 0;
    comp->korean      = 0;
    comp->clauseCount = 0;
}

void* ImeBuildCompositionBlock(const ImeComposition* comp, u32* bytes) {
    ASSERT(comp && bytes);
    *bytes = 0;
    ASSERT(comp->clauseCount <= IME_MAX_CLAUSES);
    // Counts the closing zero unit, so 3 units take 8 bytes.
    const u64 textBytes   = ((u64)comp->text.size() + 1) * 2;
    const u64 clauseBytes = (u64)comp->clauseCount * sizeof(ImeClause);
    // The event adds a word of its own (the sum) to the block's header.
    if (IME_BLOCK_HEADER + 4 + textBytes + clauseBytes > 0xFFFF) {
        LogMsg(LOG_ERROR, "Ime: composition of %llu text bytes does not fit an event record; dropped",
               (unsigned long long)textBytes);
        return nullptr;
    }
    const u32 size  = IME_BLOCK_HEADER + (u32)textBytes + (u32)clauseBytes;
    u8*       block = (u8*)ALLOC(size);
    // The two byte counts let a reader find the clauses, which start textBytes after the header.
    const u32 header[8] = {comp->start, comp->end,      comp->caret,    comp->composing, comp->korean,
                           comp->clauseCount, (u32)textBytes, (u32)clauseBytes};
    std::memcpy(block, header, sizeof(header));
    std::memcpy(block + IME_BLOCK_HEADER, comp->text.data(), textBytes - 2);
    std::memset(block + IME_BLOCK_HEADER + textBytes - 2, 0, 2);
    std::memcpy(block + IME_BLOCK_HEADER + textBytes, comp->clauses, clauseBytes);
    *bytes = size;
    return block;
}
