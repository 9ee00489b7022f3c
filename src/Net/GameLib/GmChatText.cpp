// Chat-text rules.
#include "Net/GameLib/GmChatText.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Uni.h"

namespace {

// Checks a chat line against the script rules of one region and builds its display copy in the
// same pass. Each character is put into a script class, tested against the region's row of
// s_regions, and copied or replaced by '#', while the failure bits gather for the caller.
constexpr int SCRIPT_CONTROL   = 0;
constexpr int SCRIPT_IDEOGRAPH = 11;

struct RegionRule {
    u32 scripts;     // bit n: script class n is allowed
    u32 ideographs;  // ideograph property bits that allow an ideograph
};
constexpr RegionRule s_regions[CHAT_TEXT_REGIONS] = {
    {0x1E, 0x00},    {0x17C76, 0x03}, {0x1E, 0x00},    {0x16A76, 0x10},
    {0x1E9FE, 0x0C}, {0x16856, 0xC0}, {0x16856, 0xC0}, {0xFFFFFFFF, 0xFFFFFFFF},
};

}  // namespace

u32 ChatTextValidate(char16_t* dst, const char16_t* src, u32 maxDstChars, u32 region, u32 unrestricted,
                     u32* failureFlags) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(maxDstChars);
    ASSERT(failureFlags);
    const RegionRule& rule = s_regions[region < CHAT_TEXT_REGIONS ? region : 0];

    u32 flags = 0;
    // Lines hold long runs of one script: the last unit's class is kept.
    char16_t lastChar  = 0;
    int      lastClass = SCRIPT_CONTROL;
    u32 i = 0;
    for (; i < maxDstChars; ++i) {
        const char16_t ch = src[i];
        if (!ch)
            break;
        if (ch != lastChar) {
            lastChar  = ch;
            lastClass = UniScriptRange(ch);
        }
        bool refused = false;
        if (lastClass <= SCRIPT_CONTROL) {
            refused = true;
            flags |= CHAT_TEXT_FAIL_NO_CLASS;
        } else if (!unrestricted) {
            // Bit 11 of scripts has no say here: an ideograph passes only by its property bits. In
            // region 0 the mask 0x1E admits classes 1 to 4 and no ideograph.
            const bool allowed = lastClass == SCRIPT_IDEOGRAPH ? (UniIdeographFlags(ch) & rule.ideographs) != 0
                                                              : ((rule.scripts >> lastClass) & 1) != 0;
            if (!allowed) {
                refused = true;
                flags |= CHAT_TEXT_FAIL_SCRIPT;
            }
        }
        dst[i] = refused ? u'#' : ch;
    }
    if (i < maxDstChars) {
        dst[i] = 0;
    } else {
        // No terminator came within maxDstChars, so the last copied character gives way to one:
        // with a limit of 4, "abcd" becomes "abc".
        dst[maxDstChars - 1] = 0;
        flags |= CHAT_TEXT_FAIL_TOO_LONG;
    }
    *failureFlags = flags;
    return flags ? CHAT_TEXT_RESULT_REFUSED : CHAT_TEXT_RESULT_OK;
}
