// Chat-text rules: which scripts a chat line may use in a region, with a display copy in which
// every refused character is '#'.
//
//   ChatTextValidate   copies and checks a chat line; CHAT_TEXT_RESULT_REFUSED when anything failed
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CHAT_TEXT_REGIONS = 8;  // regions beyond count as region 0

constexpr u32 CHAT_TEXT_FAIL_TOO_LONG = 0x01;  // no terminator within maxDstChars
constexpr u32 CHAT_TEXT_FAIL_NO_CLASS = 0x02;  // a control character or one of no script class
constexpr u32 CHAT_TEXT_FAIL_SCRIPT   = 0x08;  // a script (or ideograph) the region does not allow

constexpr u32 CHAT_TEXT_RESULT_OK      = 0;
constexpr u32 CHAT_TEXT_RESULT_REFUSED = 138;

// Copies at most maxDstChars characters of src into dst (always terminated) and checks each by
// the region's scripts; unrestricted callers (the friends list) get only the length and class
// checks. failureFlags gets the CHAT_TEXT_FAIL_* bits.
u32 ChatTextValidate(char16_t* dst, const char16_t* src, u32 maxDstChars, u32 region, u32 unrestricted,
                     u32* failureFlags);
