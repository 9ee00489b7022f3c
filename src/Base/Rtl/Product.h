// Product identity: the names and numbers this build of the client reports.
#pragma once

#include "Base/Os/Types.h"

const char16_t* ProductGetId();         // "vy1", names the game to the account portal
const char*     ProductGetIdA();        // "vy1"
u32             ProductGetProgramId();  // 1
const char16_t* ProductGetShortName();  // "Vy", the stem of the program's own file names
const char16_t* ProductGetName();       // "Vyrelm"
u32             ProductGetBuild();      // 38097
