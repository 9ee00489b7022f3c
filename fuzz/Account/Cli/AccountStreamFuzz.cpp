// Arbitrary account messages on a game connection past a fixed key exchange: the input is the
// plain stream, encrypted here with the server's key stream, cut into chunks (one length byte,
// 0 meaning 256, then that many bytes). After the stream, every committed unlock's texts are
// asked for, and the committed entries must be sorted, one per set bit; in both the committed
// and the pending set each unlock has one entry and each value belongs to one entry.
#include "Account/Cli/AccountCli.h"
#include "Account/Cli/AccountCliContext.h"
#include "Account/Cli/AccountCliTest.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstItemPvp.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRc4.h"

#include "Support/FuzzGameConn.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Ignore(u32, const void*) {}

// Every value of a set belongs to exactly one of its entries, and an unlock has one entry.
void CheckValues(const AcctCliUnlockSet& set) {
    std::vector<bool> owned(set.values.Count(), false);
    std::vector<bool> unlocks(ITEM_PVP_UNLOCK_COUNT, false);
    for (const AcctCliUnlock& entry : set.entries) {
        ASSERT(entry.unlockIndex < ITEM_PVP_UNLOCK_COUNT && !unlocks[entry.unlockIndex]);
        unlocks[entry.unlockIndex] = true;
        ASSERT(entry.firstValue + entry.valueCount <= set.values.Count());
        for (u32 v = entry.firstValue; v < entry.firstValue + entry.valueCount; ++v) {
            ASSERT(!owned[v]);
            owned[v] = true;
        }
    }
    for (bool o : owned)
        ASSERT(o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PropContext* prop = PropContextCreate(0);
    PropContextSet(prop);
    AccountCliSetBroadcastProcForTest(Ignore);

    vyfuzz::FuzzConnFeed(vyfuzz::FuzzConnCreate(MSG_PROTOCOL_GAME), data, size, [](u32 result) { return result != 0; });

    const AcctCliContext* context = AcctCliGetContext();
    const TArray<AcctCliUnlock>& entries = context->m_unlocks.entries;
    for (u32 n = 0; n < entries.Count(); ++n) {
        ASSERT(!n || entries[n - 1].unlockIndex < entries[n].unlockIndex);
        ASSERT(entries[n].firstValue + entries[n].valueCount <= context->m_unlocks.values.Count());
        if (context->m_unlocks.bits.TestBit(entries[n].unlockIndex)) {
            const char16_t* text;
            const char16_t* second;
            AccountCliUnlockGetText(entries[n].unlockIndex, 1, &text, &second);
        }
    }
    CheckValues(context->m_unlocks);
    CheckValues(context->m_pendingUnlocks);
    AccountCliReset();
    AccountCliSetBroadcastProcForTest(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    return 0;
}
