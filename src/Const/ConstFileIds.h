// Archive file ids the program opens by number: one table, so that a file's id is written once
// and every reader names it.
//
//   CONST_FILE_ID_*   the ids, in number order
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_FILE_ID_LOCAL_PREFS      = 3;       // the local preferences' profile
constexpr u32 CONST_FILE_ID_NET_PROFILE      = 4;       // the network client's kept profile (the file-server port)
constexpr u32 CONST_FILE_ID_MISSION_PRELOAD  = 5;       // the mission preload record
constexpr u32 CONST_FILE_ID_SERVER_FILE      = 10;      // the server's message-of-the-day file
constexpr u32 CONST_FILE_ID_RECONNECT        = 11;      // the reconnect record
constexpr u32 CONST_FILE_ID_COMPOSITE_DATA   = 13290;   // the composite system's data
constexpr u32 CONST_FILE_ID_SOUND_REVERBS    = 175191;  // the sound system's reverb presets
constexpr u32 CONST_FILE_ID_SOUND_CATEGORIES = 175192;  // the sound system's category settings
