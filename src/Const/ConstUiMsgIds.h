// UI message ids (frame messages from 0x10000000 up), one table for every sender and receiver.
// Each is broadcast synchronously to the frames subscribed to it.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 UI_MSG_FIRST = 0x10000000;

// Preference changes: p1 points to a PrefChange {u32 pref, pointer-sized second}.
constexpr u32 UI_MSG_PREF_ENUM_CHANGED   = 0x10000140;  // second: the new choice index
constexpr u32 UI_MSG_PREF_FLAG_CHANGED   = 0x10000141;  // second: the new flag value
constexpr u32 UI_MSG_PREF_VALUE_CHANGED  = 0x10000142;  // second: the new client value
constexpr u32 UI_MSG_PREF_WINDOW_CHANGED = 0x10000143;  // second: address of the stored PrefWindow

// The user ended a move or resize of a game dialog, or used its collapse toggle; p1 = const FrameId*.
constexpr u32 UI_MSG_DIALOG_PLACEMENT_CHANGED = 0x10000084;

constexpr u32 UI_MSG_OPEN_URL = 0x10000180;  // p1: the narrow (UTF-8) address
