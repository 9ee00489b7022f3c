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

// The mission client (p1 points to the payload of 32-bit words or pointers named).
constexpr u32 UI_MSG_CHAPTER_ACCESS_CHANGED = 0x10000006;  // none: the chapter access sets changed
constexpr u32 UI_MSG_PLAYER_RIGHTS_CHANGED  = 0x1000008c;  // none: the rights of message 0x16e
constexpr u32 UI_MSG_MISSION_QUERY_ANSWERED = 0x10000095;  // none: message 0x18a was answered
constexpr u32 UI_MSG_MAP_LOAD               = 0x10000098;  // MissionMapLoadMsg; the receiver sets *result
constexpr u32 UI_MSG_DISTRICT_NUMBER        = 0x100000c5;  // {u32 district number}
constexpr u32 UI_MSG_GAME_DISCONNECTED      = 0x10000110;  // {u32 reason}
constexpr u32 UI_MSG_GAME_CONNECTING        = 0x10000111;  // {u32 mapId, u32 sameMap, u32 value}
constexpr u32 UI_MSG_TRAVEL_RESULT          = 0x10000112;  // {u32 result, u32 words[6], u32 detail}
constexpr u32 UI_MSG_SKILL_FILES_ARRIVED    = 0x10000113;  // {u32 count, pointer to the file ids}

// The communication client.
constexpr u32 UI_MSG_CHAT_POST = 0x1000007f;  // {u32 comm type, pointer to the resolved coded text}

// The interface shell.
constexpr u32 UI_MSG_DISTRICT_COUNTS_UPDATED = 0x10000173;  // {u32 map, i32 territory}: new district counts
constexpr u32 UI_MSG_GET_STATE               = 0x10000175;  // p2 = u32*: the "Game" frame writes the UI state
