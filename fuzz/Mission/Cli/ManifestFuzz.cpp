// Manifests from a server: the input is a script of manifest messages (phase begins, data
// pieces, completions, mission versions and the downloader's completion callback), each encoded
// from its wire layout and fed through a game connection, so the message layer's decoding and
// the mission client's handlers see it. A malformed manifest may fail the connection (the feed
// then stays 0); nothing asserts, every download asks for at least one id, and the raw input
// decoded as one phase never yields more ids than it has bytes.
#include "MissionFuzzKit.h"

#include "Base/Os/Err.h"
#include "Net/Msg/Msg.h"

#include "Support/FuzzGameConn.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t         size;
    size_t         at = 0;
    u32 Take(u32 bytes) {
        u32 v = 0;
        for (u32 n = 0; n < bytes && at < size; ++n)
            v |= (u32)data[at++] << (8 * n);
        return v;
    }
    bool More() const { return at < size; }
};

void Put(std::vector<u8>& out, u32 v, u32 bytes) {
    for (u32 n = 0; n < bytes; ++n)
        out.push_back((u8)(v >> (8 * n)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16) || !missionfuzz::Archive())
        return 0;
    {
        std::vector<u32> ids;
        if (MissionCliDecodeManifest(data, (u32)size, &ids) && ids.size() > size)
            abort();
    }
    missionfuzz::Context context;
    missionfuzz::Fuzz() = {};
    MsgConn* mc = vyfuzz::FuzzConnCreate(MSG_PROTOCOL_GAME);
    missionfuzz::Fuzz().conn = mc;
    MsgRc4 server;
    vyfuzz::FuzzConnAgree(mc, &server);

    Reader in{data, size};
    const u32 setup = in.Take(1);
    MissionCliSetMapForTest(setup % 3, setup % 3 == MISSION_MAPS ? 880 : 12);
    missionfuzz::Fuzz().busy = (setup & 4) != 0;
    u32 alive = 1;
    while (alive && in.More()) {
        std::vector<u8> m;
        switch (in.Take(1) % 6) {
            case 0:  // phase begins
                Put(m, 0x198, 2);
                Put(m, in.Take(1), 1);
                break;
            case 1: {  // a data piece (lengths past the limit fail in the message layer)
                const u32 bytes = in.Take(2) % 1100;
                Put(m, 0x196, 2);
                Put(m, bytes, 2);
                for (u32 n = 0; n < bytes; ++n)
                    m.push_back((u8)in.Take(1));
                break;
            }
            case 2:  // completion
                Put(m, 0x197, 2);
                Put(m, in.Take(1), 1);
                Put(m, in.Take(2), 2);
                Put(m, in.Take(4), 4);
                break;
            case 3: {  // mission versions
                const u32 count = in.Take(1) % 18;
                Put(m, 0x19f, 2);
                Put(m, count, 1);
                for (u32 n = 0; n < count; ++n) {
                    Put(m, in.Take(2), 2);
                    Put(m, in.Take(4), 4);
                }
                break;
            }
            case 4:
                MissionCliDownloadDoneForTest();
                continue;
            default:
                MissionCliResetDownloads();
                continue;
        }
        MsgRc4Process(&server, m.data(), m.data(), (u32)m.size());
        const u32 result = MsgConnFeed(mc, m.data(), (u32)m.size(), nullptr);
        ASSERT(result == 0 || result == 1);
        alive = result;
    }
    MissionCliResetDownloads();
    missionfuzz::Fuzz().conn = nullptr;
    MsgConnClose(mc, 0, 0);
    MissionCliSetNetProcsForTest(nullptr);
    return 0;
}
