// Test control of the gadget client.
#pragma once

#include "Base/Os/Types.h"

struct MsgRecvDef;
const MsgRecvDef* GadgetCliMsgGetRecvDefsForTest();  // GADGET_MSG_RECV_COUNT entries
u32 GadgetCliPendingTextLengthForTest();             // units held, terminator included (0 empty)
// Receives every UI notice in place of FrameBroadcast (null: FrameBroadcast again).
void GadgetCliSetBroadcastProcForTest(void (*proc)(u32 msgId, const void* p1, const void* p2));

// A gadget agent's record as the client holds it.
struct GadgetCliRecordView {
    u32             agent;
    u32             flags;
    u32             kind;
    u32             state;
    const char16_t* name;  // its own name, null when none
};
bool GadgetCliGetRecordForTest(u32 agent, GadgetCliRecordView* out);  // false: not a gadget with a record
u32  GadgetCliGetRecordCountForTest();
