// Arbitrary server bytes into a live authentication session while one request waits for its
// reply, so that the replies reach the request's own reader and its finish: the first input byte
// picks the request (login, character play, district counts, map travel, store catalogue, friend
// update or character delete), made with transaction id 1 and sent at once; the rest cuts itself
// into chunks as in AuthStreamFuzz (one length byte, 0 meaning 256, then that many bytes), and
// the requests are pumped after each chunk. The session state a login leaves is reset after each
// input.
#include "GcFuzzSession.h"

#include "Base/Os/ExeAddrTest.h"
#include "Net/Cli/GcKinds.h"
#include "Net/Cli/GcState.h"
#include "Net/Cli/GcTest.h"
#include "Net/Cli/NetGameClient.h"

#include <cstddef>
#include <cstdint>

namespace {

// The login's connect step asks the connection manager for the authentication server's name:
// chosen once here, that choice stays, so the step keeps the fuzzed session. Its lookups are
// answered from a table that knows no such name.
void ChooseAuthOnce() {
    static const bool s_done = [] {
        static const ExeAddrTestHost s_host = {"nothing.invalid", 0x7F000001};
        ExeAddrTestSetHosts(&s_host, 1);
        GcConnAuthConnect(GC_LOOKUP_AUTH, nullptr);
        return true;
    }();
    (void)s_done;
}

void MakeRequest(u8 choice) {
    static const u8 s_id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    GcTestSetNextTransId(1);
    switch (choice % 7) {
    case 0: GcTransLoginCreate(s_id, s_id, choice & 8, u"Portal", (choice & 16) ? u"Some Name" : u""); break;
    case 1: NetGameClientCharacterPlay(u"Some Name"); break;
    case 2: NetGameClientDistrictCounts(choice & 8, 3, 1); break;
    case 3: NetGameClientMapTravel(11, 0, 0, 0, u"Some Name", s_id, nullptr, 0); break;
    case 4: NetGameClientShopGetCatalog(); break;
    case 5: NetGameClientFriendUpdate(u"Some Name", u"Other Name", 1); break;
    case 6: NetGameClientCharacterDelete(u"Some Name"); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    ChooseAuthOnce();
    {
        gcfuzz::CSession session;
        MakeRequest(data[0]);
        session.FeedChunks(data + 1, size - 1, GcTransPump);
    }
    GcStateReset();
    return 0;
}
