// The connection both message fuzz targets feed: a channel whose layouts use every field kind,
// count and block pairs and a struct array, and a key-agreement block whose server value is 1 (the
// agreed value is then 1).
#pragma once

#include "Net/Msg/Msg.h"

#include "Support/FuzzGameConn.h"

#include <cstring>

namespace msgfuzz {

constexpr u32 PROTOCOL = 0x70;

inline int Dispatch(const void* record, void*) {
    u32 id;
    std::memcpy(&id, record, 4);
    return id != 6;  // one message the handler refuses
}

inline void RegisterOnce() {
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    static const u32 m0[] = {0};
    static const u32 m1[] = {1, MsgFieldWord(MSG_FIELD_U32, 0, 0), MsgFieldWord(MSG_FIELD_U32B, 0, 0),
                             MsgFieldWord(MSG_FIELD_U32X2, 0, 0), MsgFieldWord(MSG_FIELD_U32X3, 0, 0),
                             MsgFieldWord(MSG_FIELD_INT, 0, 3), MsgFieldWord(MSG_FIELD_INTB, 0, 1)};
    static const u32 m2[] = {2, MsgFieldWord(MSG_FIELD_BLOCK, 0, 7), MsgFieldWord(MSG_FIELD_BLOCKB, 0, 20),
                             MsgFieldString(32)};
    static const u32 m3[] = {3, MsgFieldWord(MSG_FIELD_VARCOUNT, 0, 300), MsgFieldWord(MSG_FIELD_VAR, 0, 0),
                             MsgFieldWord(MSG_FIELD_VARCOUNT, 2, 16), MsgFieldWord(MSG_FIELD_VARB, 0, 0)};
    static const u32 m4[] = {4, MsgFieldWord(MSG_FIELD_U32, 0, 0), MsgFieldWord(MSG_FIELD_STRUCT, 0, 8),
                             MsgFieldWord(MSG_FIELD_INT, 0, 2), MsgFieldString(6),
                             MsgFieldWord(MSG_FIELD_VARCOUNT, 1, 4), MsgFieldWord(MSG_FIELD_VAR, 0, 0)};
    static const u32 m6[] = {6, MsgFieldWord(MSG_FIELD_INT, 0, 1)};
    static const u32 m9[] = {9, MsgFieldWord(MSG_FIELD_BLOCK, 0, 4000)};
    const MsgRecvDef defs[] = {{m0, 1, Dispatch}, {m1, 7, Dispatch}, {m2, 4, Dispatch}, {m3, 5, Dispatch},
                               {m4, 7, Dispatch}, {m6, 2, Dispatch}, {m9, 2, Dispatch}};
    MsgChannelRegister(PROTOCOL, nullptr, nullptr, 0, defs, 7);
}

// The key agreement runs over one-word numbers, so that it takes a small share of each input's time.
inline MsgConn* Create() {
    RegisterOnce();
    return vyfuzz::FuzzConnCreate(PROTOCOL);
}

}  // namespace msgfuzz
