// Test controls of the downloader (never called by the program).
//
//   DnProgressStepForTest, DnSetProgressScriptForTest   scripted headless answers for the main
//                                                        context's tests (no file client starts)
//   DnRememberedForTest, DnTestRemembered               the remembered requests
#pragma once

#include "Base/Os/Types.h"

struct DnProgressStepForTest {
    u32 state;  // DN_STATE_*
    u32 phaseWord;
    u32 percent;
    u32 filesRemaining;
};
// Replaces the headless update's answers: DownloadStartHeadless starts no file client, every
// DownloadPoll moves to the next step (the last one stays), and DownloadGetProgress reports the
// current step. Count 0 ends the script.
void DnSetProgressScriptForTest(const DnProgressStepForTest* steps, u32 count);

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
