/*
 * Holds one language number, zero until set, and maps territories 5 and 6 to 1 and all others to
 * 0.
 */
#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliTest.h"

namespace {

u32 s_districtLanguage;  // no district entered yet

}  // namespace

u32 MissionCliGetDistrictLanguage() {
    return s_districtLanguage;
}

u32 MissionCliIsAltEffectTerritory(u32 territory) {
    return territory == 5 || territory == 6 ? 1 : 0;
}

void MissionCliSetDistrictLanguageForTest(u32 language) {
    s_districtLanguage = language;
}
