// The group header: the header line of a collapsible group, an expand button and the group's
// name, laid out by the form "UiCtlGroupHeader".
//
//   UiCtlGroupHeaderProc   a UiCtlInstance class; createParam: the coded name
//
// Styles: 0x1000 the group cannot be collapsed by the player (no expand button shown, the name
// disabled); 0x2000 the name ignores the mouse.
// Notifications to the parent: 7 (p1 1 expanded, 0 collapsed) the player clicked the button or
// the name; 8 (p1 the request code) the name's text was decoded.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 UI_CTL_GROUP_HEADER_STYLE_FIXED = 0x1000;
constexpr u32 UI_CTL_GROUP_HEADER_STYLE_NAME_NO_MOUSE = 0x2000;

constexpr u32 UI_CTL_GROUP_HEADER_MSG_IS_OPEN = 85;   // p2 u32*: the button's checked state
constexpr u32 UI_CTL_GROUP_HEADER_MSG_GET_NAME = 86;  // p2 TArray<char16_t>*: the name as decoded
constexpr u32 UI_CTL_GROUP_HEADER_MSG_SET_OPEN = 87;  // p1 0 or 1; no notification
constexpr u32 UI_CTL_GROUP_HEADER_MSG_SET_NAME = 88;  // p1 coded name

constexpr u32 UI_CTL_GROUP_HEADER_NOTIFY_TOGGLED = 7;
constexpr u32 UI_CTL_GROUP_HEADER_NOTIFY_NAME_READY = 8;

constexpr u32 UI_CTL_GROUP_HEADER_CHILD_BUTTON = 0;
constexpr u32 UI_CTL_GROUP_HEADER_CHILD_NAME = 1;

u32 UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, void* p1, void* p2);
