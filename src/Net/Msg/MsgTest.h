// Test control of the message layer: seams for tests, benchmarks and fuzz targets only.
//
//   MsgTestSetSendProc   sees every byte a connection would hand to its socket (the client's
//                        key record in the clear, then the encrypted flushes), socket or not
//   MsgTestSetClock      the millisecond clock of the traffic counters and the flush queue
#pragma once

#include "Base/Os/Types.h"

struct MsgConn;

using MsgTestSendProc = void (*)(MsgConn* mc, const void* data, u32 bytes);
void MsgTestSetSendProc(MsgTestSendProc proc);  // null removes it
void MsgTestSetClock(u32 (*clock)());           // null restores ExeTimeGetMs
