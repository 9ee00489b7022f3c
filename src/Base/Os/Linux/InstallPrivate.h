// Private to the installer: its key in the configuration store and the user's folders.
#pragma once

#include "Base/Os/Types.h"

#include <string>

// "Software\Quillfen\" and the product name; asserts "s_registryFolder[0]" before InInit.
const char16_t* InRegistryFolder();

// The system form of a program path and back; empty / false when it does not convert whole.
std::string InSysPath(const char16_t* path);
bool        InWidePath(char16_t* dst, u32 dstChars, const std::string& sys);

// $XDG_DATA_HOME, else $HOME/.local/share; empty when neither is known.
std::string InDataHome();
// Whether a folder is one of the user's base folders, which a removal never takes away: "/",
// $HOME, the data, configuration and cache homes with their parents below $HOME, the
// applications, desktop and documents folders.
bool InIsBaseFolder(const std::string& sysPath);
// Whether a path lies below $HOME: a removal climbs to empty parent folders only there.
bool InIsInsideHome(const std::string& sysPath);

// A message box of the installer with OK, owned by the main window of the window layer.
void InShowMessage(const char* caption, const char* text);
