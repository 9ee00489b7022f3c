// Arbitrary server bytes into a connected server record that has become the current server: the
// input cuts itself into socket chunks (one length byte, 0 meaning 256, then that many bytes),
// and the unconsumed rest of each chunk stays in front of the next one, at most 1,460 bytes, as
// the socket layer keeps it. Once closed the connection stays closed.
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Net/FileCli/FcSrv.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void OnServer(u32, u32, u32) {}
u32 OnFile(u32, u32, u32 outputBytes, u32 compressedBytes, u8* data) {
    ASSERT(data && outputBytes && compressedBytes);
    FREE(data);
    return compressedBytes & 1;  // refuse some, which closes the connection
}
void OnCancelReply(u32) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_init = [] {
        const FcSrvHandlers handlers = {&OnServer, &OnFile, &OnCancelReply};
        FcSrvSetHandlers(&handlers);
        return true;
    }();
    (void)s_init;
    FcSrvTestAttach();
    static const u8 s_info[32] = {0xF1, FC_PKT_SERVER_INFO, 32, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    u32 consumed = 0;
    ASSERT(FcSrvTestFeed(s_info, sizeof(s_info), &consumed) == 1 && consumed == sizeof(s_info));

    std::vector<u8> pending;
    u32 open = 1;
    for (size_t at = 0; at < size && open;) {
        size_t bytes = data[at++];
        bytes = bytes ? bytes : 256;
        if (bytes > size - at)
            bytes = size - at;
        while (bytes && open) {
            size_t n = 1460 - pending.size();
            n = n < bytes ? n : bytes;
            pending.insert(pending.end(), data + at, data + at + n);
            at += n;
            bytes -= n;
            open = FcSrvTestFeed(pending.data(), (u32)pending.size(), &consumed);
            ASSERT(consumed <= pending.size());
            pending.erase(pending.begin(), pending.begin() + consumed);
            if (!consumed && pending.size() == 1460)
                ASSERT(!"a full socket buffer was not consumed");
        }
    }
    if (open) {
        const FcSrvRequestEntry entry = {1, 0};
        FcSrvRequest(1, &entry);
    }
    u8 sent[4096];
    while (FcSrvTestTakeSent(sent, sizeof(sent)) == sizeof(sent)) {
    }
    FcSrvStop();
    return 0;
}
