// The interface's languages: a chosen text and audio language, each with a temporary language
// that overrides it without touching the preferences (the language key, the store).
//
//   UiLanguageGet, UiLanguageGetEffective      the chosen / the shown language of a use
//   UiLanguageCanSet, UiLanguageSet, UiLanguageStore   the rule, a checked and an unchecked choice
//   UiLanguageGetFallback, UiLanguageReset     the replacement text language, and its use
//   UiLanguageSetTemporary, UiLanguageUseFallback, UiLanguageToggle, UiLanguageEndTemporary
//   UiLanguageIsRegional                       language 7
//   UiLanguageApply                            the text files of every language (once, at UI start)
//   UiLanguageRequestTextFile                  the string cache's download callback
//   UiLanguageProcs                            the game-master right and the installation's territory
//
// Languages are the OS_LANG_* numbers 0..10 (and up to 17 for the text service); -1 is none.
// A change of the text language reaches the preferences, the text service, the network client,
// the web links, the mission client and the frames. Game thread only.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 LANGUAGE_USES        = 2;
constexpr u32 UI_LANGUAGE_TEXT     = 0;
constexpr u32 UI_LANGUAGE_AUDIO    = 1;
constexpr i32 UI_LANGUAGE_NONE     = -1;
constexpr u32 UI_LANGUAGE_REGIONAL = 7;   // no text language; audio only in territories 5 and 6
constexpr u32 UI_LANGUAGE_GAME_MAX = 10;  // languages the start tries, 0..10

// Reasons of a refusal.
constexpr u32 UI_LANGUAGE_REASON_REGIONAL    = 1;  // language 7 outside territories 5 and 6
constexpr u32 UI_LANGUAGE_REASON_UNAVAILABLE = 2;  // the language does not exist for the use
constexpr u32 UI_LANGUAGE_REASON_STORE       = 3;  // the store cannot show it
constexpr u32 UI_LANGUAGE_REASON_TERRITORY   = 4;  // territories 5 and 6 need language 7 (or 0 for audio)

constexpr u32 UI_LANGUAGE_FILE_FLAGS = 16;  // download flags of a string file

i32 UiLanguageGet(u32 use);           // asserts "(unsigned)use < LANGUAGE_USES"
i32 UiLanguageGetEffective(u32 use);  // the temporary language when set, else the chosen one
// 1 when the language may be chosen for the use now (UI state, game master, territory); else 0
// and *reason (when given) says why.
u32  UiLanguageCanSet(i32 language, u32 use, u32* reason);
u32  UiLanguageSet(i32 language, u32 use, u32* reason);  // UiLanguageStore when allowed
// Stores the choice and spreads it; nothing when it is already chosen (a temporary language of
// the use then stays). Asserts "ValidateLanguage(language)" and the use.
void UiLanguageStore(i32 language, u32 use);
i32  UiLanguageGetFallback();  // the OS default when allowed for text, else the lowest allowed 0..10
// The fallback becomes the text language; the audio language follows it (or its audio fallback).
void UiLanguageReset();
// primary, unless it is already shown, else alternate; when the rule allows it, shown for the use
// without storing it.
void UiLanguageSetTemporary(i32 primary, i32 alternate, u32 use);
void UiLanguageUseFallback();   // the fallback as temporary text language
void UiLanguageToggle();        // the language key went down: language 0, or the fallback over 0
void UiLanguageEndTemporary();  // the language key went up, or the store closed
u32  UiLanguageIsRegional(i32 language);
// The string cache's download callback (1024 strings a file) and each language's 99 string files
// (languages 0-6, 8, 17, 7, 9, 10; none for 11-16).
void UiLanguageApply();
void UiLanguageRequestTextFile(u32 fileId);  // asks the downloader for that one file

struct UiLanguageProcs {
    u32 (*isGameMaster)();        // the player's game-master right
    i32 (*installTerritory)();    // the installation's territory (before login)
};
// Replaces the table; unfilled entries answer the mission client's right and InGetTerritory (-1
// before InInit).
void UiLanguageSetProcs(const UiLanguageProcs* procs);
void UiLanguageResetForTest();  // both uses back to none, no temporary language
