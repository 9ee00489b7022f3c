// Test control of the language list.
#pragma once

#include "Base/Os/Types.h"

// Rebuilds the display order (and the default that LangGetValidAudio falls back to) as the start
// would for a user whose language is defaultLanguage.
void LangRebuildForTest(u32 defaultLanguage);
