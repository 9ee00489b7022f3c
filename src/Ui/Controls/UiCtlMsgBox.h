// The game's message box: the engine's message box (DlgMsgProc) with the game button skin on its
// buttons; the notices, the network wait, the countdown and the other small dialogs of the game
// are built on it.
//
//   UiMsgBoxProc     the class (base DlgMsgProc); createParam: const UiMsgBoxCreate* or null
//   UiMsgBoxCreate   its message and the texts of the accept (button 6) and decline (button 4)
//
// The box notifies its parent DLG_MSG_NOTIFY_BTN6 (12) when accepted and DLG_MSG_NOTIFY_BTN4 (10)
// when declined, as the engine box does for those buttons. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameRecords.h"

struct UiMsgBoxCreate {
    DlgMsgCreate    engine;       // the message (coded text), or null: what the engine box gets
    const char16_t* acceptText;   // coded text of button 6, or null (the box's own)
    const char16_t* declineText;  // coded text of button 4, or null
};

u32 UiMsgBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2);
