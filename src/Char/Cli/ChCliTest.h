// Test control of the character client.
#pragma once

#include "Base/Os/Types.h"

// Replaces what ChCliSendPrefs does (null: the built answer, 0).
void ChCliSetSendPrefsProcForTest(u32 (*proc)(u32 bytes, const void* data));
// Receives every UI notice in place of FrameBroadcast (null: FrameBroadcast again).
void ChCliSetBroadcastProcForTest(void (*proc)(u32 msgId, const void* p1, const void* p2));
// Receives every sent character message record in place of the game connection (null: the
// connection again).
void ChCliSetSendProcForTest(u32 (*proc)(u32 bytes, const void* record));
struct MsgSendDef;
const MsgSendDef* ChCliMsgGetSendDefsForTest();  // the send table, CHAR_MSG_SEND_COUNT entries
// Receives every model preload of skill effects in place of ModelPreload (null: ModelPreload again).
void ChCliSetModelPreloadProcForTest(int (*proc)(const char16_t* path));
