// The login record the game start hands to the UI start. The record belongs to the UI
// (Ui/UiStartInfo.h); the program's start code fills it.
//
//   MainCliGetLoginInfo   fills it (MainContext.cpp)
#pragma once

#include "Ui/UiStartInfo.h"

void MainCliGetLoginInfo(MainCliLoginInfo* out);  // strings cut to their buffers; asserts "email", "securityCharacterName"
