// ASCII case folding of path characters (private to src/Base/Os).
#pragma once

#include "Base/Os/Types.h"

inline char16_t FoldAscii(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? (char16_t)(ch + 32) : ch;
}
