// Test controls of the downloader (never called by the program).
//
//   DnRememberedForTest, DnTestRemembered   the remembered requests
//   DnArchiveSetFolderForTest               where the archives open
//   DnSetPatchTargetForTest                 the program a new program image replaces
//   DnSplashSetHalfSizeForTest              the splash window's size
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

// The archives open from this folder in place of the program's (null: the program's again).
void DnArchiveSetFolderForTest(const char16_t* folder);

// The program that a new program image replaces, in place of the running one (null: the running
// one again).
void DnSetPatchTargetForTest(const char16_t* path);

// The splash window's size rule answered by the test: 1 half size, 0 full size, -1 the screen's.
void DnSplashSetHalfSizeForTest(int half);
