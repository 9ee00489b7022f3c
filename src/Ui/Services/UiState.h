// The interface's state: which screen the "Game" frame shows.
//
//   UI_STATE_*   the states 0..10
//   UiGetState   asks the frames with UI_MSG_GET_STATE
//
// The "Game" frame answers the broadcast (it writes its state through p2); with no frame that
// answers, the state is UI_STATE_NONE. Game thread only.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 UI_STATE_ACCOUNT                     = 0;
constexpr u32 UI_STATE_PREGAME_LOGIN               = 1;
constexpr u32 UI_STATE_PREGAME_CHAR_SELECT         = 2;
constexpr u32 UI_STATE_PREGAME_CHAR_CREATE_PREPARE = 3;
constexpr u32 UI_STATE_CHAR_CREATE                 = 4;
constexpr u32 UI_STATE_PREGAME_NONE                = 5;
constexpr u32 UI_STATE_STORE                       = 6;
constexpr u32 UI_STATE_LOADING                     = 7;
constexpr u32 UI_STATE_GAME                        = 8;
constexpr u32 UI_STATE_GAME_LEAVING                = 9;
constexpr u32 UI_STATE_NONE                        = 10;

// Broadcasts UI_MSG_GET_STATE (p2 = u32* state, UI_STATE_NONE at first) and returns the state.
// UI_STATE_NONE while the frame system is not running.
u32 UiGetState();
