// Error and notice dialogs: a failed request's record turned into a coded text (a table of error
// codes, texts per request kind, a diagnostic suffix and the network addresses involved) and the
// small popup frames that show it on the game's message box.
//
//   UiErrorRecord         what a failed request leaves; which fields a kind reads is UiErrorBuildText's
//   UiErrorGetText, UiErrorBuildText, UiErrorAppendAddress, UiErrorTerritoryText,
//   UiErrorDurationText, UiErrorStoreText   the texts (coded, in the text service's buffers)
//   UiCreateNotice, UiCreateErrorDialog, UiCreateErrorDialogWithName, UiCreateError,
//   UiCreateErrorCode, UiAuthDialogCreate   the frames (each returns its id)
//   UiNoticeProc, UiErrorConfirmProc, UiErrorRestartProc, UiAuthDialogProc
//   UiFrontEndProcs       the login dialog of the front-end screens (filled by them)
//
// Notifications to the creator: a notice or ordinary error 7 (its button); code 104: 8 accept,
// 7 cancel; code 58: accept restarts the program, cancel 7; the re-login dialog 8 when the login
// succeeded and 7 when it was given up. Each frame destroys itself after notifying, unless the
// parent did. Game thread only.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

#include <string>

struct UiErrorRecord {
    u32             code;
    const char16_t* name;          // literal text, or null
    NetAddress      address;       // all zero: none
    u32             territory;
    i16             diag0;         // first diagnostic number: 0 means none
    u16             diag1, diag2;
    i16             diag3;
    u32             minutes;       // a duration
    u32             restriction;   // the duration's type
    u32             flag;
    u32             subCode;       // store sub-code
};

constexpr u32 UI_ERROR_RELOGIN = 14;   // shows the re-login dialog instead of a text
constexpr u32 UI_ERROR_CONFIRM = 104;
constexpr u32 UI_ERROR_RESTART = 58;
constexpr u32 UI_ERROR_WIDE    = 227;
constexpr u32 UI_ERROR_STORE_SUBCODE_ROWS = 287;

// The generic text of a code; consumed (when given) := 0.
std::u16string UiErrorGetText(u32 code, const NetAddress* address, u32* consumed);
// The text of a record by request kind; *code the dialog's code (the store's code x 10000 +
// sub-code, or the store's code alone when that sum passes 32 bits). Asserts "errorCode".
std::u16string UiErrorBuildText(u32 kind, const UiErrorRecord* record, u32* code);
std::u16string UiErrorAppendAddress(u32 code, const NetAddress* address, const std::u16string& text);
std::u16string UiErrorTerritoryText(u32 territory, const NetAddress* address, u32* consumed);
std::u16string UiErrorDurationText(u32 minutes, u32 type);
std::u16string UiErrorStoreText(const UiErrorRecord* record, u32* code);  // asserts "errorCode"
u32            UiErrorStoreSubCodeText(u32 subCode);  // the text id of a store sub-code, 0 for none

FrameId UiCreateNotice(FrameId parent, u32 childId, const char16_t* codedText, u32 dropBit, u32 wide);
FrameId UiCreateErrorDialog(FrameId parent, u32 childId, const char16_t* codedText, u32 code);
FrameId UiCreateErrorDialogWithName(FrameId parent, u32 childId, u32 code, const char16_t* name);
FrameId UiCreateError(FrameId parent, u32 childId, u32 kind, const UiErrorRecord* record);
FrameId UiCreateErrorCode(FrameId parent, u32 childId, u32 code);
FrameId UiAuthDialogCreate(FrameId parent, u32 childId);

u32 UiNoticeProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiErrorConfirmProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiErrorRestartProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiAuthDialogProc(const FrameMsgHdr* hdr, void* p1, void* p2);

struct UiFrontEndProcs {
    FrameProc authDialog;  // ActDlgAuth: notifies 7 logged in, 8 given up
};
void UiSetFrontEndProcs(const UiFrontEndProcs* procs);  // replaces the table; null empties it

// The re-login panel: a text (484) and a button (485) that opens the re-login dialog as child 2;
// the button stays disabled until the dialog reports that it closed (7). The friends list shows
// it while the friends service needs a new login.
constexpr u32 UI_REAUTH_CHILD_BUTTON = 0;
constexpr u32 UI_REAUTH_CHILD_LABEL  = 1;
constexpr u32 UI_REAUTH_CHILD_DIALOG = 2;
u32 UiReauthProc(const FrameMsgHdr* hdr, void* p1, void* p2);
