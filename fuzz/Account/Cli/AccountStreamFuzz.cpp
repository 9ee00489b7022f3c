// Arbitrary account messages on a game connection past a fixed key exchange: the input is the
// plain stream, encrypted here with the server's key stream, cut into chunks (one length byte,
// 0 meaning 256, then that many bytes). After the stream, every committed unlock's texts are
// asked for, and the committed entries must be sorted, one per set bit.
#include "Account/Cli/AccountCli.h"
#include "Account/Cli/AccountCliContext.h"
#include "Account/Cli/AccountCliTest.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRc4.h"

#include "Support/FuzzGameConn.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Ignore(u32, const void*) {}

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
    AccountCliReset();
    AccountCliSetBroadcastProcForTest(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    return 0;
}
