// The UI's start record: what the program's start code hands to UiStart, filled from the
// command line and the preferences (MainCliGetLoginInfo in Main/MainCliLogin.h fills it).
//
//   MainCliLoginInfo   the record, fields in the order the UI start reads them
//   MAIN_LOGIN_*       its string capacities
//
// The password is a secret: it never goes to a log or a command line, and whoever holds a
// filled record wipes it with OsSecureZero when done.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 MAIN_LOGIN_EMAIL_CHARS     = 256;  // terminator included
constexpr u32 MAIN_LOGIN_PASSWORD_CHARS  = 256;
constexpr u32 MAIN_LOGIN_CHARACTER_CHARS = 20;

// The preference fields hold the preference of the same name (Pref/Store/PrefIds.h).
struct MainCliLoginInfo {
    u32      flags;                                  // always 0
    u32      soundEax;
    u32      soundOptimizeStereo;
    char16_t email[MAIN_LOGIN_EMAIL_CHARS];          // "email", else preference string "Email"
    u32      safeMode;                               // 1 while Alt, Ctrl and Shift are all held
    u32      postProcess;
    u32      soundGlobalFocus;
    u32      soundHardware3d;
    u32      soundSoftware3d;                        // 0 with the switch "fmod"
    char16_t password[MAIN_LOGIN_PASSWORD_CHARS];    // "password"
    char16_t securityCharacterName[MAIN_LOGIN_CHARACTER_CHARS];  // "character", else "SecurityCharacterName"
    u32      reflections;                            // enums
    u32      shadowQuality;
    u32      terrainQuality;
    u32      textureLod;                             // value
    u32      noLod;                                  // flag
    u32      volMaster;                              // values, in percent
    u32      volMusic;
    u32      volBackground;
    u32      volDialog;
    u32      volEffect;
    u32      volUi;
    u32      soundQuality;
};
