// What the message fuzz targets share to turn their input into server messages: a reader of the
// input's bytes (small values most of the time, so that messages meet the same ids), the
// little-endian writer of a field, the split of a layout's field list, and the game connection
// they feed.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRc4.h"
#include "Support/FuzzGameConn.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzzwire {

struct Reader {
    const uint8_t* data;
    size_t         size;
    size_t         at = 0;
    u32 Byte() { return at < size ? data[at++] : 0; }
    bool More() const { return at < size; }
    // A value of the field's width: one byte below 0x80 is the value (small ids), else the
    // field's bytes follow.
    u32 Value(u32 bytes) {
        const u32 first = Byte();
        if (!(first & 0x80))
            return first;
        u32 v = 0;
        for (u32 n = 0; n < bytes; ++n)
            v |= Byte() << (8 * n);
        return v;
    }
};

inline void Put(std::vector<u8>& out, u32 v, u32 bytes) {
    for (u32 n = 0; n < bytes; ++n)
        out.push_back((u8)(v >> (8 * n)));
}

inline std::vector<std::string> Split(const char* fields) {
    std::vector<std::string> out;
    std::string word;
    for (const char* p = fields;; ++p) {
        if (!*p || *p == ' ') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
            if (!*p)
                break;
        } else {
            word += *p;
        }
    }
    return out;
}

// A game connection whose key agreement is over, and the server's cipher beside it.
inline MsgConn* Connect(MsgRc4* server) {
    MsgConn* mc = vyfuzz::FuzzConnCreate(MSG_PROTOCOL_GAME);
    vyfuzz::FuzzConnAgree(mc, server);
    return mc;
}

// Sends one message (its id and fields in m, ciphered here in place) to the connection as the
// server would; a connection the message failed is closed and a new one takes the next messages.
inline void Feed(MsgRc4* server, MsgConn** conn, std::vector<u8>& m) {
    MsgRc4Process(server, m.data(), m.data(), (u32)m.size());
    const u32 result = MsgConnFeed(*conn, m.data(), (u32)m.size(), nullptr);
    ASSERT(result == 0 || result == 1);
    if (!result) {
        MsgConnClose(*conn, 0, 0);
        *conn = Connect(server);
    }
}

}  // namespace fuzzwire
