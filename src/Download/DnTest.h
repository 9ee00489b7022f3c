// Test controls of the downloader (never called by the program).
//
//   DnRememberedForTest, DnTestRemembered   the remembered requests
//   DnTestIsPaused                          whether requests are paused (DownloadPause)
//   DnArchiveSetFolderForTest               where the archives open
//   DnSetPatchTargetForTest                 the program a new program image replaces
//   DnSplashSetHalfSizeForTest              the splash window's size
//   DnSetWindowHookForTest                  a look at the windows while their loops run
#pragma once

#include "Base/Os/Types.h"

struct DnRememberedForTest {
    u32 count;      // ids
    u32 firstId;
    u32 flags;      // DOWNLOAD_FLAG_*
    u32 requestId;  // the file client's sequence, ~0u while not sent
};
// The remembered requests of the cancelable list (extra false) or the extra list, oldest first;
// copies up to max and returns how many there are.
u32 DnTestRemembered(bool extra, DnRememberedForTest* out, u32 max);
bool DnTestIsPaused();

// The archives open from this folder in place of the program's (null: the program's again).
void DnArchiveSetFolderForTest(const char16_t* folder);

// The program that a new program image replaces, in place of the running one (null: the running
// one again).
void DnSetPatchTargetForTest(const char16_t* path);

// The splash window's size rule answered by the test: 1 half size, 0 full size, -1 the screen's.
void DnSplashSetHalfSizeForTest(int half);

// A look at the downloader's windows while their loops run: called with the window after each
// step of the start-up update's window, each wait of the disc prompt and of the error window.
// The test may read the controls and hand the window input records (DnDlg::Input) or close it.
class DnDlg;
constexpr u32 DN_WINDOW_UPDATE      = 0;  // the splash or install window
constexpr u32 DN_WINDOW_DISC_PROMPT = 1;
constexpr u32 DN_WINDOW_ERROR       = 2;
using DnWindowHookForTest = void (*)(DnDlg* window, u32 kind, void* userValue);
void DnSetWindowHookForTest(DnWindowHookForTest hook, void* userValue);  // null: none
