// Sequences of server text pieces and posts with arbitrary UTF-16 units: every post validates the
// buffer before any use, posts at most once, and leaves the buffer empty; the buffer never passes
// its cap.
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliSays.h"
#include "Char/Cli/ChCliTest.h"
#include "Engine/Text/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

u32 s_posts;

void Count(u32, const void*, const void*) {
    ++s_posts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    ChCliSetBroadcastProcForTest(Count);
    CharCliPlayerSetName(3, u"Named");  // a player the resolve step can name
    size_t at = 0;
    while (at < size) {
        const u8 op = data[at++];
        // A piece: up to 255 units from the input, terminated.
        const u32 units = at < size ? data[at++] : 0;
        std::vector<char16_t> piece;
        for (u32 i = 0; i < units && at + 1 < size; ++i, at += 2) {
            const char16_t c = (char16_t)(data[at] | data[at + 1] << 8);
            if (c)
                piece.push_back(c);
        }
        piece.push_back(0);
        const u32 arg = (op >> 3) & 7;
        s_posts = 0;
        switch (op & 7) {
            case 0:
                CharCliTextAppend(piece.data());
                break;
            case 1:
                CharCliText2Append(piece.data());
                break;
            case 2:
                CharCliTextPostChat(arg == 7 ? 0x10000003 : arg, 1);
                break;
            case 3:
                CharCliTextPostAgent(arg, piece.data(), 2);
                break;
            case 4:
                CharCliTextPostNamed(piece.data(), nullptr, 3);
                break;
            case 5:
                CharCliTextPostPlayer(arg, 4);
                break;
            case 6:
                CharCliText2Post(arg);
                break;
            default:
                for (u32 i = 0; i < 64; ++i)
                    CharCliTextAppend(piece.data());
                break;
        }
        ChCliContext* context = ChCliGetContext();
        if (s_posts > 1 || context->says.text.Count() > CHAR_TEXT_MAX || context->says.text2.Count() > CHAR_TEXT_MAX)
            abort();
        if ((op & 7) >= 2 && (op & 7) <= 5 && context->says.text.Count())
            abort();
        if ((op & 7) == 6 && context->says.text2.Count())
            abort();
        TextRecycleBuffers();
    }
    CharCliContextReset();
    return 0;
}
