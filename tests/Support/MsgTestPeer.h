// An in-process server for connection tests: a key-agreement block whose server value is 1 (so
// the agreed value is 1 whatever the client draws), the server's key record, the server's two
// RC4 streams, and an encoder of messages written from the wire layouts alone.
#pragma once

#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace msgtest {

using Bytes = std::vector<u8>;

// {version 1, g 2, p = 2^512 - 1, Y = 1}
inline Bytes UnitKeyBlock() {
    Bytes block(MSG_KEY_BLOCK_BYTES, 0);
    block[0] = 1;
    block[4] = 2;
    std::memset(block.data() + 8, 0xFF, 64);
    block[72] = 1;
    return block;
}

inline void PutLe(Bytes& out, u32 value, u32 bytes) {
    for (u32 n = 0; n < bytes; ++n)
        out.push_back((u8)(value >> (8 * n)));
}

inline Bytes Cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Collects what connections hand to their socket.
struct CSent {
    static CSent*& Current() {
        static CSent* s_current = nullptr;
        return s_current;
    }
    static void Proc(MsgConn*, const void* data, u32 bytes) {
        if (CSent* sent = Current()) {
            sent->chunks.push_back(Bytes((const u8*)data, (const u8*)data + bytes));
            sent->all.insert(sent->all.end(), (const u8*)data, (const u8*)data + bytes);
        }
    }
    CSent() {
        Current() = this;
        MsgTestSetSendProc(Proc);
    }
    ~CSent() {
        MsgTestSetSendProc(nullptr);
        Current() = nullptr;
    }
    std::vector<Bytes> chunks;
    Bytes              all;
};

// The server side of one connection made with UnitKeyBlock: the agreed value is 1, so the
// client's key bytes are {1, 0, ...} and the RC4 key input is the payload with its first byte
// XORed with 1.
struct CServer {
    u8     payload[20];
    MsgRc4 toClient;    // the server's send stream
    MsgRc4 fromClient;  // the server's receive stream

    explicit CServer(u32 seed = 1) {
        std::mt19937 random(seed);
        for (u8& b : payload)
            b = (u8)random();
        u8 key[20];
        std::memcpy(key, payload, 20);
        key[0] ^= 1;
        MsgRc4Init(&toClient, 20, key);
        fromClient = toClient;
    }
    Bytes KeyRecord() const {
        Bytes record = {1, 22};
        record.insert(record.end(), payload, payload + 20);
        return record;
    }
    Bytes Encrypt(const Bytes& plain) {
        Bytes out(plain.size());
        MsgRc4Process(&toClient, out.data(), plain.data(), (u32)plain.size());
        return out;
    }
    Bytes Decrypt(const Bytes& wire) {
        Bytes out(wire.size());
        MsgRc4Process(&fromClient, out.data(), wire.data(), (u32)wire.size());
        return out;
    }
};

}  // namespace msgtest
