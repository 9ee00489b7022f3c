// The installation: installer texts, the recorded install path and the user's data folder.
//
//   InInit               gives the installer its texts and the product's game id (once)
//   InRegQueryString     a text value of the current user's key, else of the machine's
//   InGetInstallPath     the full path of the installed program, empty when none is recorded
//   InGetUserDataPath    the folder for what the program writes for the user
//   InCheckAdministrator whether installing may go on now
//
// The installation's values live in the configuration store (OsReg.h) under the key
// "Software\Quillfen\Vyrelm"; paths in it are in the system's form. Installs are per user, so
// no step ever needs administrator rights.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Guid.h"

constexpr u32 IN_TEXTS = 15;  // installer texts

constexpr u32 IN_SCOPE_MACHINE = 1;  // a value found in, or a step of, the machine's scope
constexpr u32 IN_SCOPE_USER    = 2;  // the current user's

// Keeps the text pointers (they must live as long as the process) and the game id, and sets
// the installation's key "Software\Quillfen\" + product name. Asserts "!s_registryFolder[0]".
void InInit(const char* const texts[IN_TEXTS], const Guid* gameId);
const char* InGetText(u32 index);  // installer text index (< IN_TEXTS) given to InInit; asserts "index < IN_TEXTS"

// Reads the text value of keyName from the current user's root, else from the machine's;
// *scopes (optional) gets IN_SCOPE_USER, IN_SCOPE_MACHINE or 0 when neither holds a non-empty
// value (dst is then empty). Asserts "keyName" and "valueName".
void InRegQueryString(u32 dstChars, char16_t* dst, const char16_t* keyName, const char16_t* valueName, u32* scopes);

// "Path" of the installation's key as a full path; empty when absent or not a valid path.
// Asserts "s_registryFolder[0]".
void InGetInstallPath(u32 dstChars, char16_t* dst);

// $XDG_DATA_HOME/Vyrelm, else $HOME/.local/share/Vyrelm (not created here); empty when neither
// can be found. Asserts "userDataPath" and "chars".
void InGetUserDataPath(char16_t* userDataPath, u32 chars);

// 1: installing may go on now (always, for per-user installs); 0: the program must stop.
int InCheckAdministrator();
