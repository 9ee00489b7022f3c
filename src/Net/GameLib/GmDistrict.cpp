// District rules.
#include "Net/GameLib/GmDistrict.h"

#include "Base/Os/Err.h"

namespace {

// Answers which district regions a territory may enter and which languages a region offers, from
// constant tables. Equal values in this one mean mutual access: territories 0 to 4 share a group,
// 5 and 6 match only themselves.
constexpr u32 s_territoryGroup[GM_TERRITORIES] = {0, 0, 0, 0, 0, 6, 7};
constexpr u32 s_region2Languages[]             = {0, 2, 3, 4, 5, 9, 10};
constexpr u32 s_defaultLanguages[]             = {0};
constexpr i32 REGION_MANY_LANGUAGES            = 2;

}  // namespace

u32 GmTerritoryAllowsRegion(u32 territory, i32 region) {
    if (territory >= GM_TERRITORIES)
        return 0;
    // Tested before the range check, whose unsigned cast turns -2 into a huge number and would
    // refuse it.
    if (region == GM_REGION_INTERNATIONAL)
        return territory != 5 && territory != 6;
    if ((u32)region >= GM_TERRITORIES)
        return 0;
    return s_territoryGroup[territory] == s_territoryGroup[region];
}

u32 GmRegionAllowsLanguage(i32 region, u32 language) {
    if (region != REGION_MANY_LANGUAGES)
        return 0;
    // Language 0 is in the table, so it returns 0 just as a refused language does.
    for (u32 offered : s_region2Languages)
        if (offered == language)
            return language;
    return 0;
}

const u32* GmRegionGetLanguages(i32 region, u32* count) {
    ASSERT(count);
    if (region == REGION_MANY_LANGUAGES) {
        *count = (u32)(sizeof(s_region2Languages) / sizeof(s_region2Languages[0]));
        return s_region2Languages;
    }
    *count = 1;
    return s_defaultLanguages;
}

u32 GmTerritoryDistrictLanguage(i32 territory, u32 language) {
    return GmRegionAllowsLanguage(territory, language);
}
