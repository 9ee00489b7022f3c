// Sequences of the server-kept file's pieces (message 23) into a live authentication session:
// each piece of the input is a u16 length (cut to 4,096) and that many bytes, sent as one
// message; a piece of length 0 ends a file, and every file end posts its event whatever the
// data were.
#include "GcFuzzSession.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gcfuzz::CSession session;
    std::vector<u8> message;
    for (size_t at = 0; at + 2 <= size;) {
        size_t bytes = (size_t)data[at] | ((size_t)data[at + 1] << 8);
        at += 2;
        bytes %= 4097;
        if (bytes > size - at)
            bytes = size - at;
        message.assign({23, 0, (u8)bytes, (u8)(bytes >> 8)});
        message.insert(message.end(), data + at, data + at + bytes);
        at += bytes;
        ASSERT(session.Feed(message.data(), (u32)message.size()) == 1);
    }
    const u8 end[4] = {23, 0, 0, 0};
    ASSERT(session.Feed(end, 4) == 1);
    return 0;
}
