// An in-process server for connection tests: a key-agreement block whose server value is 1 (so
// the agreed value is 1 whatever the client draws), the server's key record, the server's two
// RC4 streams, and an encoder of messages written from the wire layouts alone.
#pragma once

#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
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

// The client's decrypted stream read as the server reads it: each message's id word with the
// client-to-server bit, then its fields. A field past the end, a string as long as its field or
// longer, and an id word without the bit throw.
class SentReader {
public:
    explicit SentReader(const Bytes& plain) : m_plain(plain) {}

    bool More() const { return m_at < m_plain.size(); }
    // The next message's id.
    u32 Id() {
        const u32 word = Read(2);
        if (!(word & 0x8000))
            throw std::runtime_error("no direction bit");
        return word & 0x7FFF;
    }
    // A little-endian field of n bytes.
    u32 Read(u32 n) {
        if (m_at + n > m_plain.size())
            throw std::runtime_error("cut short");
        u32 v = 0;
        for (u32 i = 0; i < n; ++i)
            v |= (u32)m_plain[m_at + i] << (8 * i);
        m_at += n;
        return v;
    }
    // A string field of at most limit - 1 units: its count, then the units.
    std::u16string Str(u32 limit) {
        const u32 n = Read(2);
        if (n >= limit)
            throw std::runtime_error("string beyond its field");
        std::u16string s;
        for (u32 i = 0; i < n; ++i)
            s += (char16_t)Read(2);
        return s;
    }

private:
    const Bytes& m_plain;
    size_t       m_at = 0;
};

}  // namespace msgtest
