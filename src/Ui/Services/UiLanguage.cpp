/*
 * Holds a chosen and a temporary language for text and for audio, and decides which languages are
 * allowed at the moment. A permanent choice passes the rule, is stored, clears the temporary one
 * and is spread to the services that use it. A temporary choice passes the same rule but reaches
 * just the text service and the frames, and ending it puts the chosen language back there. The
 * fallback search also runs on that rule, so its result can change with the UI state and the
 * account.
 */
#include "Ui/Services/UiLanguage.h"

#include "Base/Os/Install.h"
#include "Base/Os/SysInfo.h"
#include "Base/Os/Err.h"
#include "Base/Services/Url.h"
#include "Const/ConstText.h"
#include "Download/Dn.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Lang/Lang.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Services/UiServices.h"
#include "Ui/Services/UiState.h"

namespace {

i32             s_chosen[LANGUAGE_USES]    = {UI_LANGUAGE_NONE, UI_LANGUAGE_NONE};
i32             s_temporary[LANGUAGE_USES] = {UI_LANGUAGE_NONE, UI_LANGUAGE_NONE};
UiLanguageProcs s_languageProcs;

constexpr u32 FRAME_LANGUAGE_KEEP_FONTS = 1;  // FrameSetLanguage: fonts and scale as they are
constexpr u32 FRAME_LANGUAGE_TEMPORARY  = 2;  // ... reported as a temporary change

bool ValidateLanguage(i32 language) {
    // The cast turns -1 into a huge number, so one comparison rejects none as well as numbers that
    // are too large.
    return (u32)language < LANGUAGES;
}

bool TerritoryIsRegional(i32 territory) {
    return territory == 5 || territory == 6;
}

u32 IsGameMaster() {
    return s_languageProcs.isGameMaster ? s_languageProcs.isGameMaster() : MissionCliIsGameMaster();
}

i32 InstallTerritory() {
    if (s_languageProcs.installTerritory)
        return s_languageProcs.installTerritory();
    return InIsInitialized() ? InGetTerritory() : -1;  // no installation known: no territory
}

// The text language changed for good: every service that shows or sends it follows.
void SpreadText(i32 language) {
    PrefSetValue(PREF_VALUE_LANGUAGE, language);
    // The text service switches before the frames are told; the temporary changes below keep the
    // same order.
    TextSetLanguage((u32)language);
    NetGameClientSetLanguage((u32)language);
    UrlSetLanguage(language);
    MissionCliSetTextLanguage((u32)language);
    FrameSetLanguage((u32)language, 0);
}

void StoreAudio(i32 language) {
    s_chosen[UI_LANGUAGE_AUDIO] = language;
    // A new permanent choice ends the temporary one, which would otherwise go on hiding it in
    // UiLanguageGetEffective.
    s_temporary[UI_LANGUAGE_AUDIO] = UI_LANGUAGE_NONE;
    MissionCliSetAudioLanguage((u32)language);
    PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, language);
}

// The languages with string files, in the order they are registered.
constexpr u32 s_fileLanguages[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};

}  // namespace

i32 UiLanguageGet(u32 use) {
    ASSERT_MSG(use < LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
    return s_chosen[use];
}

i32 UiLanguageGetEffective(u32 use) {
    ASSERT_MSG(use < LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
    return s_temporary[use] != UI_LANGUAGE_NONE ? s_temporary[use] : s_chosen[use];
}

// The checks run in order and the first that applies decides: availability, the state before
// login, the game-master right, the store, then the account's territory.
u32 UiLanguageCanSet(i32 language, u32 use, u32* reason) {
    u32 dummy;
    if (!reason)
        reason = &dummy;
    *reason = 0;
    bool exists = false;
    if (language >= 0 && (u32)language < LANGUAGES) {
        if (use == UI_LANGUAGE_TEXT)
            exists = LangTextIsAvailable((u32)language) != 0;
        else if (use == UI_LANGUAGE_AUDIO)
            exists = LangIsAudioAvailable((u32)language) != 0;
    }
    if (!exists) {
        *reason = UI_LANGUAGE_REASON_UNAVAILABLE;
        return 0;
    }
    const u32 state = UiGetState();
    // Before login the installation's territory is used in place of the account's. Outside
    // territories 5 and 6 every available language passes here, language 7 included.
    if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_NONE) {
        if (!TerritoryIsRegional(InstallTerritory()))
            return 1;
        if (language == (i32)UI_LANGUAGE_REGIONAL)
            return 1;
        return use == UI_LANGUAGE_AUDIO && language == 0 ? 1 : 0;
    }
    // Stands after the availability check and before the store and territory rules, so the right
    // lifts only those two.
    if (IsGameMaster())
        return 1;
    if (state == UI_STATE_STORE && (language == 6 || language >= 11)) {
        *reason = UI_LANGUAGE_REASON_STORE;
        return 0;
    }
    // In these territories language 7 passes for both uses and language 0 for audio only.
    // Elsewhere, language 7 is the one refused below.
    if (TerritoryIsRegional((i32)UiGetAccountTerritory())) {
        if (language == (i32)UI_LANGUAGE_REGIONAL || (language == 0 && use == UI_LANGUAGE_AUDIO))
            return 1;
        *reason = UI_LANGUAGE_REASON_TERRITORY;
        return 0;
    }
    if (language == (i32)UI_LANGUAGE_REGIONAL) {
        *reason = UI_LANGUAGE_REASON_REGIONAL;
        return 0;
    }
    return 1;
}

u32 UiLanguageSet(i32 language, u32 use, u32* reason) {
    if (!UiLanguageCanSet(language, use, reason))
        return 0;
    UiLanguageStore(language, use);
    return 1;
}

void UiLanguageStore(i32 language, u32 use) {
    ASSERT_MSG(ValidateLanguage(language), "ValidateLanguage(language)");
    ASSERT_MSG(use < LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
    if (s_chosen[use] == language)
        return;
    if (use == UI_LANGUAGE_AUDIO) {
        StoreAudio(language);
        return;
    }
    s_chosen[use] = language;
    s_temporary[use] = UI_LANGUAGE_NONE;
    SpreadText(language);
}

i32 UiLanguageGetFallback() {
    const i32 osDefault = (i32)OsGetDefaultLanguage();
    if (UiLanguageCanSet(osDefault, UI_LANGUAGE_TEXT, nullptr))
        return osDefault;
    for (i32 language = 0; language <= (i32)UI_LANGUAGE_GAME_MAX; ++language)
        if (UiLanguageCanSet(language, UI_LANGUAGE_TEXT, nullptr))
            return language;
    // Nothing was allowed, so this result may itself be refused by UiLanguageCanSet. Callers have
    // to check it.
    return osDefault;
}

void UiLanguageReset() {
    const i32 text = UiLanguageGetFallback();
    ASSERT_MSG(ValidateLanguage(text), "ValidateLanguage(language)");
    if (text != s_chosen[UI_LANGUAGE_TEXT]) {
        s_chosen[UI_LANGUAGE_TEXT] = text;
        s_temporary[UI_LANGUAGE_TEXT] = UI_LANGUAGE_NONE;
        SpreadText(text);
    }
    // Derived from the text language just set above, so the text step has to come first.
    const i32 audio = (i32)LangGetValidAudio((u32)s_chosen[UI_LANGUAGE_TEXT]);
    ASSERT_MSG(ValidateLanguage(audio), "ValidateLanguage(language)");
    if (audio != s_chosen[UI_LANGUAGE_AUDIO])
        StoreAudio(audio);
}

void UiLanguageSetTemporary(i32 primary, i32 alternate, u32 use) {
    ASSERT_MSG(ValidateLanguage(primary), "ValidateLanguage(primaryLanguage)");
    ASSERT_MSG(ValidateLanguage(alternate), "ValidateLanguage(alternateLanguage)");
    ASSERT_MSG(use < LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
    const i32 shown = UiLanguageGetEffective(use);
    // Works as a toggle. With primary 0 and alternate 2, a shown 2 gives 0 and a shown 0 gives 2.
    // When both are the same and already shown, the test below ends the call.
    const i32 target = shown != primary ? primary : alternate;
    if (target == shown || !UiLanguageCanSet(target, use, nullptr))
        return;
    s_temporary[use] = target;
    if (use == UI_LANGUAGE_TEXT) {
        TextSetLanguage((u32)target);
        // Language 0 passes both flags, 1 | 2 = 3, and so keeps the current fonts and scale; the
        // others pass just 2.
        FrameSetLanguage((u32)target,
                         target == 0 ? FRAME_LANGUAGE_KEEP_FONTS | FRAME_LANGUAGE_TEMPORARY : FRAME_LANGUAGE_TEMPORARY);
    }
}

void UiLanguageUseFallback() {
    const i32 fallback = UiLanguageGetFallback();
    // The same language twice means a repeated call changes nothing, unlike the toggle.
    UiLanguageSetTemporary(fallback, fallback, UI_LANGUAGE_TEXT);
}

void UiLanguageToggle() {
    const i32 alternate = UiLanguageGetFallback();
    ASSERT_MSG(ValidateLanguage(alternate), "ValidateLanguage(alternateLanguage)");
    UiLanguageSetTemporary(0, alternate, UI_LANGUAGE_TEXT);
}

void UiLanguageEndTemporary() {
    for (u32 use = 0; use < LANGUAGE_USES; ++use) {
        const i32 chosen = s_chosen[use];
        // Skips a use with no temporary or no chosen language. If the rule refuses the chosen
        // language at this moment, the temporary one stays in place, and a later call can still
        // end it.
        if (!ValidateLanguage(s_temporary[use]) || !ValidateLanguage(chosen) || !UiLanguageCanSet(chosen, use, nullptr))
            continue;
        s_temporary[use] = UI_LANGUAGE_NONE;
        if (use == UI_LANGUAGE_TEXT) {
            TextSetLanguage((u32)chosen);
            FrameSetLanguage((u32)chosen, FRAME_LANGUAGE_TEMPORARY);
        }
    }
}

u32 UiLanguageIsRegional(i32 language) {
    return language == (i32)UI_LANGUAGE_REGIONAL ? 1 : 0;
}

void UiLanguageRequestTextFile(u32 fileId) {
    DownloadRequest(1, &fileId, UI_LANGUAGE_FILE_FLAGS);
}

// The cache is set up with its download callback before the files of each language are registered
// with it.
void UiLanguageApply() {
    TextCacheInit(UiLanguageRequestTextFile, 1024);
    for (u32 language : s_fileLanguages)
        TextCacheSetFiles(language, CONST_TEXT_FILES, ConstTextGetLanguageFileIds(language));
}

void UiLanguageSetProcs(const UiLanguageProcs* procs) {
    s_languageProcs = procs ? *procs : UiLanguageProcs{};
}

// Clears just the four stored values. The procs table stays installed, and the services are not
// told.
void UiLanguageResetForTest() {
    for (u32 use = 0; use < LANGUAGE_USES; ++use) {
        s_chosen[use] = UI_LANGUAGE_NONE;
        s_temporary[use] = UI_LANGUAGE_NONE;
    }
}
