// The installation: installer texts, the recorded install path and the user's data folder.
//
//   InInit               gives the installer its texts and the product's game id (once)
//   InGetInstallPath     the full path of the installed program, empty when none is recorded
//   InGetUserDataPath    the folder for what the program writes for the user
//   InCheckAdministrator whether installing may go on now
//
// The configuration store stands where the registry would: the file
// $XDG_CONFIG_HOME/Quillfen/Registry.ini (~/.config when unset) holds one section a key,
// "[Software\Quillfen\Vyrelm]", with lines "Name=Value" in UTF-8; paths in it are in the
// system's form. Installs are per user, so no step ever needs administrator rights.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Guid.h"

constexpr u32 IN_TEXTS = 15;  // installer texts

// Keeps the text pointers (they must live as long as the process) and the game id, and sets
// the installation's key "Software\Quillfen\" + product name. Asserts "!s_registryFolder[0]".
void InInit(const char* const texts[IN_TEXTS], const Guid* gameId);
const char* InGetText(u32 index);  // installer text index (< IN_TEXTS) given to InInit; asserts "index < IN_TEXTS"

// "Path" of the installation's key as a full path; empty when absent or not a valid path.
// Asserts "s_registryFolder[0]".
void InGetInstallPath(u32 dstChars, char16_t* dst);

// $XDG_DATA_HOME/Vyrelm, else $HOME/.local/share/Vyrelm (not created here); empty when neither
// can be found. Asserts "userDataPath" and "chars".
void InGetUserDataPath(char16_t* userDataPath, u32 chars);

// 1: installing may go on now (always, for per-user installs); 0: the program must stop.
int InCheckAdministrator();
