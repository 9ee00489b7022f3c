/*
 * Each getter returns a fixed constant; the strings are literals, so callers never free them.
 */
#include "Base/Rtl/Product.h"

const char16_t* ProductGetId() { return u"vy1"; }
const char* ProductGetIdA() { return "vy1"; }
u32 ProductGetProgramId() { return 1; }
const char16_t* ProductGetShortName() { return u"Vy"; }
const char16_t* ProductGetName() { return u"Vyrelm"; }
u32 ProductGetBuild() { return 38097; }
