// District rules: which district regions an account's territory may enter and which languages
// a region's districts offer.
//
//   GmTerritoryAllowsRegion, GmRegionAllowsLanguage, GmRegionGetLanguages, GmTerritoryDistrictLanguage
#pragma once

#include "Base/Os/Types.h"

constexpr i32 GM_REGION_INTERNATIONAL = -2;
constexpr u32 GM_TERRITORIES          = 7;

u32 GmTerritoryAllowsRegion(u32 territory, i32 region);        // 1 or 0
u32 GmRegionAllowsLanguage(i32 region, u32 language);          // language when the region offers it, else 0
const u32* GmRegionGetLanguages(i32 region, u32* count);       // the region's languages and their count
// The district language of a territory's districts (region 2 offers seven, every other one only 0):
// language when offered, else 0.
u32 GmTerritoryDistrictLanguage(i32 territory, u32 language);
