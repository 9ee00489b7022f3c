// Test control of the item client.
#pragma once

#include "Base/Os/Types.h"

struct MsgConn;

// The game connection and the downloader the item client uses (null restores the real ones).
struct ItemCliNetProcs {
    MsgConn* (*getConn)();
    void (*downloadRequest)(u32 count, const u32* fileIds, u32 flags);
    void (*downloadWhenIdle)(void (*fn)(), bool afterComplete);
    void (*downloadCancelWhenIdle)(void (*fn)());
};
void ItemCliSetNetProcsForTest(const ItemCliNetProcs* procs);
// The download-completion callback, as the downloader would call it.
void ItemCliFilesDoneForTest();
