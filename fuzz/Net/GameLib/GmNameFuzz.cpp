// Typed names, tags, chat lines and e-mail addresses of any content into the name, chat-text and
// e-mail rules at every mode, region, option and room: nothing asserts, the copy stays inside its
// room and is terminated there, each copied unit is the typed one or '#', the result says
// success exactly when no rule failed, and normalising never lengthens a name.
//
// Input: byte 0 picks the check, byte 1 the mode, region or options, byte 2 the room; the rest
// is the text (UTF-16 units, little-endian; single bytes for an e-mail address).
#include "Net/GameLib/GmChatText.h"
#include "Net/GameLib/GmName.h"

#include "Base/Os/Err.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Validator = u32 (*)(char16_t*, const char16_t*, u32, u32, u32*, u32*);

// The copy of at most room units: terminated within them, every unit before the terminator the
// typed one or '#'.
void CheckCopy(const std::vector<char16_t>& dst, const std::vector<char16_t>& src, u32 room) {
    u32 end = 0;
    while (end < room && dst[end])
        ++end;
    ASSERT(end < room);
    for (u32 i = 0; i < end; ++i)
        ASSERT(i < src.size() && (dst[i] == src[i] || dst[i] == u'#'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 4096)
        return 0;
    const u32 check = data[0] % 6;
    const u32 choice = data[1];
    const u32 room = data[2];
    const uint8_t* text = data + 3;
    const size_t textBytes = size - 3;

    // The typed text, terminated, in a buffer of exactly its size.
    std::vector<char16_t> src(textBytes / 2 + 1);
    std::memcpy(src.data(), text, textBytes / 2 * 2);
    src.back() = 0;

    if (check < 3) {
        static const Validator validators[] = {NameValidateCharName, NameValidateGuildName, NameValidateTag};
        const u32 mode = choice % NAME_MODES;
        const u32 dstChars = room < 2 ? 2 : room;
        std::vector<char16_t> dst(dstChars, 0xFFFF);
        u32 failed = 0xFFFFFFFF, vacant = 0xFFFFFFFF;
        const u32 ok = validators[check](dst.data(), src.data(), dstChars, mode, &failed, &vacant);
        ASSERT(ok == (failed ? 0u : 1u));
        ASSERT(!(failed & ~0x7Fu));
        u32 cchMin = 0, cchMax = 0;
        if (check == 0)
            NameGetCharLimits(mode, &cchMin, &cchMax);
        else if (check == 1)
            NameGetGuildLimits(mode, &cchMin, &cchMax);
        else
            NameGetTagLimits(mode, &cchMin, &cchMax);
        ASSERT(vacant <= cchMax);
        CheckCopy(dst, src, dstChars);
    } else if (check == 3) {
        const u32 maxDstChars = room ? room : 1;
        std::vector<char16_t> dst(maxDstChars, 0xFFFF);
        u32 flags = 0xFFFFFFFF;
        const u32 result = ChatTextValidate(dst.data(), src.data(), maxDstChars, choice >> 1, choice & 1, &flags);
        ASSERT(result == (flags ? CHAT_TEXT_RESULT_REFUSED : CHAT_TEXT_RESULT_OK));
        ASSERT(!(flags & ~(CHAT_TEXT_FAIL_TOO_LONG | CHAT_TEXT_FAIL_NO_CLASS | CHAT_TEXT_FAIL_SCRIPT)));
        CheckCopy(dst, src, maxDstChars);
    } else if (check == 4) {
        // A narrow address, terminated, in a buffer of exactly its size.
        std::vector<char> address(textBytes + 1);
        std::memcpy(address.data(), text, textBytes);
        address.back() = 0;
        const u32 count = room ? room : 1;
        std::vector<char16_t> dst(count, 0xFFFF);
        const u32 result = EmailValidate(dst.data(), address.data(), count, choice & 0x06);
        ASSERT(result == EMAIL_RESULT_OK || result == EMAIL_RESULT_PATTERN || result == EMAIL_RESULT_CHAR ||
               result == EMAIL_RESULT_TOO_LONG);
        std::vector<char16_t> widened(address.size());
        for (size_t i = 0; i < address.size(); ++i) {
            const char16_t unit = (char16_t)(unsigned char)address[i];
            widened[i] = (choice & EMAIL_OPTION_BACKSLASH) && unit == u'\\' ? u'@' : unit;
        }
        CheckCopy(dst, widened, count);
    } else {
        std::vector<char16_t> name = src;
        size_t before = 0;
        while (name[before])
            ++before;
        const u32 result = NameNormalize(name.data());
        ASSERT(result == NAME_NORMALIZE_OK || result == NAME_NORMALIZE_SHORT);
        size_t after = 0;
        while (name[after])
            ++after;
        ASSERT(after <= before);
    }
    return 0;
}
