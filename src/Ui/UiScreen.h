// Screenshots: the screenshot key asks for one, and the end of the next drawn frame takes it,
// the scene drawn with raised detail (and, unless asked for, without the interface), as a
// numbered JPEG (or BMP with the "bmp" switch) in the folder "Screens" of the per-user data
// folder; a chat line names the file or says that none could be written.
//
//   UiScreenshotRequest    hides what the shot leaves out and raises the detail; ignored while pending
//   UiScreenshotCapture    at the next FRAME_MSG_RENDER_END: writes the file, restores everything
//   UiScreenshotMakePath   the next free "vy%03u.jpg" (1..999) in the folder, made when missing
//   UiScreenshotIsPending
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 UI_SCREENSHOT_TEXT_SAVED  = 1862;  // {literal 1}: the file's path
constexpr u32 UI_SCREENSHOT_TEXT_FAILED = 1863;
constexpr u32 UI_SCREENSHOT_NUMBERS     = 999;

void UiScreenshotRequest(bool includeInterface);
void UiScreenshotCapture();  // asserts "s_waitComplete"
bool UiScreenshotMakePath(u32 chars, char16_t* path);
bool UiScreenshotIsPending();
