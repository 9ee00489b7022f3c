/*
 * Gives screens small interface services: link opening, anchor flags, district choice, unlock
 * counts, skill icons, sounds and conversion of stored speeds. A link call ends in a
 * UI_MSG_OPEN_URL broadcast that carries a pointer to the address. Network, sound and mapping
 * services go through three tables of function pointers held in file statics. Their owners fill
 * these through the Set functions, and a caller that comes earlier, or meets an empty entry, gets
 * a fallback value or no effect.
 */
#include "Ui/Services/UiServices.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameIds.h"
#include "Account/Cli/AccountCli.h"
#include "Const/ConstAccount.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/GameLib/GmDistrict.h"
#include "Pref/Store/PrefStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Ties the header's own count to the one in Url.h, so a link id added there stops the build until
// UI_URL_IDS follows.
static_assert(UI_URL_IDS == URL_ID_COUNT, "one set of link ids");

// ---- Web links -----------------------------------------------------------------------------------
void UiOpenUrlId(u32 urlId) {
    ASSERT(urlId != URL_ID_NONE);
    ASSERT_MSG(urlId < UI_URL_IDS, "urlId < URL_IDS");
    char url[URL_ADDRESS_CHARS];
    UrlGet(urlId, URL_ADDRESS_CHARS, url);
    ASSERT(url[0]);
    // The address lies in this function's stack buffer, so a handler that needs it after the
    // broadcast must copy it.
    FrameBroadcast(UI_MSG_OPEN_URL, url, nullptr);
}

void UiOpenUrl(const char* url) {
    if (!url || !url[0]) {
        LogMsg(LOG_ERROR, "Ui: No address to open (%s)", url ? "empty" : "null");
        return;
    }
    FrameBroadcast(UI_MSG_OPEN_URL, (void*)url, nullptr);
}

void UiOpenUrlW(const char16_t* url) {
    if (!url || !url[0]) {
        LogMsg(LOG_ERROR, "Ui: No address to open (%s)", url ? "empty" : "null");
        return;
    }
    const u32 bytes = StrUtf8Bytes(url);
    char*     narrow = (char*)ALLOC(bytes);
    StrUtf8Encode(narrow, url, bytes);
    // The converted text is freed right after the broadcast, so a handler that keeps the address
    // must copy it.
    FrameBroadcast(UI_MSG_OPEN_URL, narrow, nullptr);
    FREE(narrow);
}

u32 UiUrlIsWiki(const char* url) {
    ASSERT(url);
    // The match is case-sensitive and may lie anywhere in the address, its path and query
    // included.
    return std::strstr(url, "wiki.") ? 1 : 0;
}

// ---- Placement -------------------------------------------------------------------------------------
u32 UiComputeAnchorFlags(float x, float y, float w, float h, float parentW, float parentH, u32 keepCorner) {
    u32 flags = 0;
    const float left = std::fabs(x), right = std::fabs(x + w - parentW);
    const bool  centredX = !keepCorner && std::fabs(x + w / 2 - parentW / 2) < std::fmin(left, right);
    if (!centredX)
        flags |= left > right ? FRAME_ANCHOR_RIGHT : FRAME_ANCHOR_LEFT;
    const float bottom = std::fabs(y), top = std::fabs(y + h - parentH);
    const bool  centredY = !keepCorner && std::fabs(y + h / 2 - parentH / 2) < std::fmin(bottom, top);
    if (!centredY)
        flags |= bottom > top ? FRAME_ANCHOR_TOP : FRAME_ANCHOR_BOTTOM;
    return flags;
}

// ---- Territories and unlocks ---------------------------------------------------------------------
u32 UiGetTerritoryTextId(i32 territory) {
    switch (territory) {
    case 0: return 2576;
    case 1: return 2580;
    case 2: return 2578;
    case 3: return 2581;
    case 4: return 2579;
    case 5:
    case 6: return 2577;
    case -2: return 2575;  // international
    default: return 100298;
    }
}

namespace {

UiNetProcs s_net;

}  // namespace

// Copies the whole table, so the caller's may go away afterwards; null brings back the empty
// entries.
void UiSetNetProcs(const UiNetProcs* procs) {
    s_net = procs ? *procs : UiNetProcs{};
}

u32 UiGetAccountTerritory() {
    return s_net.getTerritory ? s_net.getTerritory() : 0;
}

u32 UiClientFeatureIsEnabled(u32 feature) {
    return s_net.clientFeatureIsEnabled ? s_net.clientFeatureIsEnabled(feature) : 0;
}

// Settles the territory first, then a language that fits it, and last the switch to the
// international district. The language tests read the territory through the lambda's reference, so
// this order matters.
void UiGetPreferredDistrict(u32 mission, i32* preferredTerritory, u32* preferredLanguage) {
    ASSERT_MSG(CONST_MISSIONS != mission, "MISSIONS != mission");
    ASSERT(preferredTerritory);
    ASSERT(preferredLanguage);
    const i32 accountTerritory = s_net.getTerritory ? (i32)s_net.getTerritory() : 0;
    i32 territory = PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2);
    // 7 and above stand for no territory. With 7 stored, region 7 in use and account territory 2,
    // the result is 2. Negative values pass both tests and are kept.
    if (territory >= 7) {
        territory = s_net.getRegion ? s_net.getRegion() : 7;
        if (territory >= 7)
            territory = accountTerritory;
    }
    // A language counts as offered when the territory's mapping gives it back unchanged. The bound
    // is tested first, so a stored number out of range, or a negative one made large by the cast,
    // does not reach the mapping.
    auto offered = [&](u32 language) { return language < 11 && GmTerritoryDistrictLanguage(territory, language) == language; };
    u32 language = (u32)PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE);
    if (!offered(language)) {
        language = MissionCliGetDistrictLanguage();
        if (!offered(language))
            language = GmTerritoryDistrictLanguage(territory, language);
    }
    // The sign test comes before the cast to unsigned: a negative territory would otherwise turn
    // into a huge index.
    if (ConstMissionGetClientData(mission)->mapType == CONST_MISSION_TYPE_INTERNATIONAL && territory >= 0 &&
        GmTerritoryAllowsRegion((u32)territory, GM_REGION_INTERNATIONAL)) {
        territory = GM_REGION_INTERNATIONAL;
        // The language was chosen for the old territory, so it has to be mapped again for the new
        // one.
        language = GmTerritoryDistrictLanguage(territory, language);
    }
    *preferredTerritory = territory;
    *preferredLanguage = language;
}

// The inverse of UNLOCK_FEATURES and UNLOCK_EXTRA_FEATURES below: 2 and 44 both give type 3, as
// that type counts both features. A change to one side needs the same change on the other.
u32 UiAccountUnlockTypeOf(u32 accountFeature) {
    switch (accountFeature) {
    case 5: return 0;
    case 36: return 1;
    case 4: return 2;
    case 2:
    case 44: return 3;
    case 3:
    case 45: return 4;
    default: return UI_UNLOCK_TYPES;
    }
}

namespace {

// The account feature of each unlock type, and the feature whose unlocks count with it.
constexpr u32 UNLOCK_FEATURES[UI_UNLOCK_TYPES] = {5, 36, 4, 2, 3};
// 0 marks a type without a second feature; UiAccountUnlocksAvailable then skips the second query.
constexpr u32 UNLOCK_EXTRA_FEATURES[UI_UNLOCK_TYPES] = {0, 0, 0, 44, 45};

}  // namespace

u32 UiAccountUnlockName(u32 unlockType) {
    ASSERT_MSG(unlockType < UI_UNLOCK_TYPES, "type < UNLOCK_TYPES");
    return ConstAccountGetFeatureTextId(UNLOCK_FEATURES[unlockType]);
}

u32 UiAccountUnlocksAvailable(u32 unlockType) {
    ASSERT_MSG(unlockType < UI_UNLOCK_TYPES, "type < UNLOCK_TYPES");
    u32 count = AccountCliFeatureGetAvailable(UNLOCK_FEATURES[unlockType]);
    if (const u32 extra = UNLOCK_EXTRA_FEATURES[unlockType])
        count += AccountCliFeatureGetAvailable(extra);
    return count;
}

// ---- Skill icons -----------------------------------------------------------------------------------
u32 UiGetSkillIconFileId(u32 skillId, u32 allowHd) {
    const SkillData* skill = ConstSkillGetData(skillId);
    u32 fileId = skill->iconFileId;
    const u32 territory = s_net.getTerritory ? s_net.getTerritory() : 0;
    if (MissionCliIsAltEffectTerritory(territory) && skill->iconAltFileId)
        fileId = skill->iconAltFileId;
    if (allowHd && s_net.clientFeatureIsEnabled && s_net.clientFeatureIsEnabled(UI_CLIENT_FEATURE_HD_UI) &&
        PrefGetFlag(PREF_FLAG_HD_UI) && skill->iconHdFileId)
        fileId = skill->iconHdFileId;
    return fileId;
}

// ---- Interface sounds ------------------------------------------------------------------------------
namespace {

UiSoundProcs s_sound;

}  // namespace

void UiSetSoundProcs(const UiSoundProcs* procs) {
    s_sound = procs ? *procs : UiSoundProcs{};
}

void UiPlaySound(const char16_t* fileName, u32 flag) {
    ASSERT(fileName);
    if (s_sound.play)
        s_sound.play(fileName, flag ? UI_SOUND_FLAGS_FRONT : UI_SOUND_FLAGS);
}

// ---- Mapping lists of mapped values ----------------------------------------------------------------
namespace {

UiPrefMappingProcs s_mapping;

}  // namespace

void UiSetPrefMappingProcs(const UiPrefMappingProcs* procs) {
    s_mapping = procs ? *procs : UiPrefMappingProcs{};
}

void UiPrefGetMapping(u32 pref, const PrefValueMapping** table, u32* count) {
    *table = nullptr;
    *count = 0;
    const UiPrefMappingProc owner = pref == PREF_VALUE_LAST_LOGIN_METHOD ? s_mapping.login : s_mapping.game;
    if (owner)
        owner(pref, table, count);
}

bool UiPrefStoreMapping(u32 pref, const PrefValueMapping** table, u32* count) {
    UiPrefGetMapping(pref, table, count);
    // Needs both a list and a count above 0, so an owner that sets just one of them counts as
    // giving no list.
    return *table && *count;
}

// ---- Gamepad cursor speed --------------------------------------------------------------------------
u32 UiInputSpeedToPref(float speed) {
    // The speeds come from the tuning file: the stored number stays within the preference's
    // signed 32 bits, 1 for a speed of 0 or below and the largest for any speed beyond it.
    constexpr double MAX_SPEED = (INT32_MAX - 1) / 100;
    // A NaN speed fails the comparison and ends as 0 too. The work is done in double because a
    // float cannot hold every whole number near the upper limit.
    const double clamped = speed > 0 ? std::min((double)speed, MAX_SPEED) : 0.0;
    // A speed of 1.5 is stored as 151. The product is at most 2147483600, which fits a 32-bit long
    // and leaves room for the 1 added after it.
    return (u32)std::lround(clamped * 100.0) + 1;
}

// Widening before the subtraction keeps the lowest 32-bit value from overflowing. 151 gives 1.5,
// while 0, the default mark, gives -0.01, so a caller must tell the default apart itself.
float UiInputPrefToSpeed(i32 value) {
    // The stored number comes from the local profile: any 32-bit value, the lowest one included.
    return (float)((i64)value - 1) / 100.0f;
}
