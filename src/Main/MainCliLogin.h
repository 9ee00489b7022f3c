// The login record the game start hands to the UI start: the account's e-mail, password and
// security character, and the preferences the login screens start from.
//
//   MainCliLoginInfo, MAIN_LOGIN_*   the record and its string capacities
//   MainCliGetLoginInfo              fills it (MainContext.cpp)
//
// The password is a secret: it never goes to a log or a command line, and whoever holds a
// filled record wipes it with OsSecureZero when done.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 MAIN_LOGIN_EMAIL_CHARS     = 256;  // terminator included
constexpr u32 MAIN_LOGIN_PASSWORD_CHARS  = 256;
constexpr u32 MAIN_LOGIN_CHARACTER_CHARS = 20;

// Fields in the order the UI start reads them. The preference ids are the preference store's.
struct MainCliLoginInfo {
    u32      flags;                                  // always 0
    u32      prefFlag54;
    u32      prefFlag78;
    char16_t email[MAIN_LOGIN_EMAIL_CHARS];          // "email", else preference string "Email"
    u32      modifierChordHeld;                      // 1 while Alt, Ctrl and Shift are all held
    u32      prefFlag44;
    u32      prefFlag55;
    u32      prefFlag56;
    u32      prefFlag106UnlessFmod;                  // 0 with the switch "fmod"
    char16_t password[MAIN_LOGIN_PASSWORD_CHARS];    // "password"
    char16_t securityCharacterName[MAIN_LOGIN_CHARACTER_CHARS];  // "character", else "SecurityCharacterName"
    u32      prefEnum[3];                            // preference enums 2, 4, 5
    u32      prefValue21;
    u32      prefFlag84;
    u32      prefValue[7];                           // preference values 38, 26, 23, 24, 25, 27, 19
};

void MainCliGetLoginInfo(MainCliLoginInfo* out);  // strings cut to their buffers; asserts "email", "securityCharacterName"
