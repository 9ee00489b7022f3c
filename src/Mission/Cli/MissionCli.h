// Mission client: what the interface asks of the current map and district.
//
//   MissionCliGetDistrictLanguage   the language of the district the player is in
//   MissionCliIsAltEffectTerritory  whether a territory shows the alternative effects and icons
//
// The mission client is not built yet: no district is ever entered, so the district language is
// 0, and territories 5 and 6 are the ones with alternative effects.
#pragma once

#include "Base/Os/Types.h"

u32 MissionCliGetDistrictLanguage();
u32 MissionCliIsAltEffectTerritory(u32 territory);
