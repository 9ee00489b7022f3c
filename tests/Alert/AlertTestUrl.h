// The link the alert tests show: the support page about 3-D output. The program names its
// language before any link is built; so do the tests, once for the program.
#pragma once

#include "Base/Services/Url.h"

inline constexpr u32 URL_NO_3D = 1;
inline const bool    g_alertTestLanguage = (UrlSetLanguage(0), true);
