// A connection past a fixed key agreement fed an arbitrary message stream, for the message fuzz
// targets: the input is the plain stream, encrypted here with the server's key stream so that the
// fuzzer steers what the decoder sees, and cut into chunks (one length byte, 0 meaning 256, then
// that many bytes).
//
//   FuzzConnCreate   a client connection of the protocol whose key block is {version 1, g 2,
//                    p = 2^32 - 5, Y = 1}: the agreement runs as with a real group, over one-word
//                    numbers, and the agreed value is 1
//   FuzzConnAgree    answers the key exchange as the server does and keys the server's cipher
//   FuzzConnFeed     answers the key exchange, feeds the chunks while goOn(the feed's result)
//                    says so, then closes the connection
#pragma once

#include "Base/Os/Err.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRc4.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vyfuzz {

inline MsgConn* FuzzConnCreate(u32 protocol) {
    u8 block[MSG_KEY_BLOCK_BYTES] = {};
    block[0] = 1;
    block[4] = 2;
    std::memset(block + 8, 0xFF, 4);
    block[8]  = 0xFB;
    block[72] = 1;
    const u8 secret[20] = {1};
    return MsgConnCreate(nullptr, protocol, nullptr, MSG_KEY_BLOCK_BYTES, block, 20, secret);
}

// The server's answer: its 20-byte payload, zero; its key stream is keyed with the payload XOR the
// agreed value 1.
inline void FuzzConnAgree(MsgConn* mc, MsgRc4* server) {
    u8 record[22] = {1, 22};
    ASSERT(MsgConnFeed(mc, record, 22, nullptr) == 1);
    u8 key[20] = {1};
    MsgRc4Init(server, 20, key);
}

template <class GoOn>
void FuzzConnFeed(MsgConn* mc, const uint8_t* data, size_t size, GoOn&& goOn) {
    MsgRc4 server;
    FuzzConnAgree(mc, &server);
    std::vector<u8> chunk;
    for (size_t at = 0; at < size;) {
        size_t bytes = data[at++];
        bytes        = bytes ? bytes : 256;
        if (bytes > size - at)
            bytes = size - at;
        chunk.resize(bytes);
        MsgRc4Process(&server, chunk.data(), data + at, (u32)bytes);
        at += bytes;
        if (!goOn(MsgConnFeed(mc, chunk.data(), (u32)bytes, nullptr)))
            break;
    }
    MsgConnClose(mc, 0, 0);
}

}  // namespace vyfuzz
