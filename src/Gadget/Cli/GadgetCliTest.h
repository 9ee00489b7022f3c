// Test control of the gadget client.
#pragma once

#include "Base/Os/Types.h"

struct MsgRecvDef;
const MsgRecvDef* GadgetCliMsgGetRecvDefsForTest();  // GADGET_MSG_RECV_COUNT entries
u32 GadgetCliPendingTextLengthForTest();             // units held, terminator included (0 empty)
// Receives every UI notice in place of FrameBroadcast (null: FrameBroadcast again).
void GadgetCliSetBroadcastProcForTest(void (*proc)(u32 msgId, const void* p1, const void* p2));
