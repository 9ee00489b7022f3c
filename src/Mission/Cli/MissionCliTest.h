// Test control of the mission client's district.
#pragma once

#include "Base/Os/Types.h"

void MissionCliSetDistrictLanguageForTest(u32 language);  // what MissionCliGetDistrictLanguage answers
