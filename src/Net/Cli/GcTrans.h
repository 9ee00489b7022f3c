// Transactions: every request of the game client to the authentication or a game server.
//
//   GcTrans            the base of every kind: kind word, protocol, state, result, ids, and the
//                      operations OnConnect, OnSendTrans, OnPostEvent, OnRecvName, OnRecvServer,
//                      OnRecvReply
//   GcTransCreate      makes a kind's transaction, appends it to the pending list and pumps
//   GcTransPump        steps the head of the pending list until it waits or the list is empty
//   GcTransCancel      marks transactions cancelled by kind bits or kind number
//   GcTransFind, GcTransComplete, GcTransRecvName, GcTransRecvServer   reply handling
//   GcTransDestroyAll  ends every pending transaction without a result (network shutdown)
//
// Transactions run strictly one after the other in creation order: the head of the list is the
// only one in flight. A creator never waits on its transaction; the result comes later as a
// posted event (OnPostEvent). Game thread only; no locks.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/Mem.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"

#include <new>
#include <utility>

// Kind word bits.
constexpr u32 GC_TRANS_KIND_MASK   = 0x0000FFFF;
constexpr u32 GC_TRANS_NOTIFY_CONN = 1u << 28;  // post the connection-state event when finished
constexpr u32 GC_TRANS_CLOSE_GAME  = 1u << 29;  // cancel masks only: also close the game connection
constexpr u32 GC_TRANS_GAME        = 1u << 30;  // a game-server side kind
constexpr u32 GC_TRANS_AUTH        = 1u << 31;  // every kind

// States.
constexpr u32 GC_TRANS_STATE_NEW     = 0;
constexpr u32 GC_TRANS_STATE_DONE    = 1;
constexpr u32 GC_TRANS_STATE_WAITING = 2;  // for the connection
constexpr u32 GC_TRANS_STATE_SENT    = 3;

// Kind numbers (bits 0-15 of the kind word) that the authentication server's replies name.
constexpr u32 GC_TRANS_KIND_LOGIN                = 0x01;
constexpr u32 GC_TRANS_KIND_DISTRICT_COUNTS      = 0x0E;
constexpr u32 GC_TRANS_KIND_MAP_TRAVEL           = 0x0F;
constexpr u32 GC_TRANS_KIND_GAME_CONNECT         = 0x10;
constexpr u32 GC_TRANS_KIND_CHARACTER_PLAY       = 0x11;
constexpr u32 GC_TRANS_KIND_SHOP_CATALOG         = 0x1D;
constexpr u32 GC_TRANS_KIND_SHOP_CHECKOUT        = 0x1E;
constexpr u32 GC_TRANS_KIND_SHOP_PROMOTION_BITS  = 0x22;

// Result codes the client itself produces (others come from the servers unchanged).
constexpr u32 NET_SUCCESS               = 0;
constexpr i32 NET_PENDING               = -1;
constexpr u32 NET_ERROR_CANCELLED       = 1;
constexpr u32 NET_ERROR_GAME_CONNECT    = 5;
constexpr u32 NET_ERROR_LOST            = 7;
constexpr u32 NET_ERROR_CATALOGUE_FULL  = 10;
constexpr u32 NET_ERROR_NOTIFY_CONN     = 14;
constexpr u32 NET_ERROR_NO_AUTH_ADDRESS = 26;
constexpr u32 NET_ERROR_UNREACHABLE     = 58;

// Cancel masks in use.
constexpr u32 GC_TRANS_CANCEL_ALL            = 0xDFFFFFFF;  // every transaction, game connection kept
constexpr u32 GC_TRANS_CANCEL_ALL_CLOSE_GAME = 0xFFFFFFFF;
constexpr u32 GC_TRANS_CANCEL_GAME_CLOSE     = 0x60000000;
constexpr u32 GC_TRANS_CANCEL_GAME           = 0x40000000;

class GcTrans {
public:
    GcTrans(u32 type, u32 protocol);  // the base constructor: next id, state 0, appended to the list
    virtual ~GcTrans();               // unlinks
    GcTrans(const GcTrans&) = delete;
    GcTrans& operator=(const GcTrans&) = delete;

    // 0: not now (tried again at the next pump). The base connects to the authentication server
    // with the current lookup choice and the remembered address; asserts protocol 3.
    virtual int  OnConnect();
    virtual void OnSendTrans() = 0;
    virtual void OnPostEvent() = 0;  // copies m_error into the kind's result and posts it
    virtual void OnRecvName(const char16_t* text);
    virtual void OnRecvServer(const NetAddress* address, u32 region);
    // A reply of the authentication server that fills the kind's own data (the decoded record of
    // messages 7, 9, 17, 20, 22, 26, 27, 28, 29, 35, 38), after the receiver found the
    // transaction in the state and of the kind the message names. The base version ignores it.
    virtual void OnRecvReply(const void* record);

    TLink<GcTrans> m_link;
    u32            m_type;
    u32            protocol;
    u32            m_state = GC_TRANS_STATE_NEW;
    u32            m_error = NET_SUCCESS;
    u32            m_connId = 0;
    u32            m_transId;
};

void GcTransPump();

// Allocates and constructs a kind's transaction (which appends itself) and pumps.
template <class T, class... Args>
T* GcTransCreate(Args&&... args) {
    T* trans = ::new (ALLOC(sizeof(T))) T(std::forward<Args>(args)...);
    GcTransPump();
    return trans;
}

void     GcTransCancel(u32 mask);  // does not pump: the cancelled finish at the next pump with code 1
GcTrans* GcTransFind(u32 transId);
// A transaction in state 3 with that id: state 1, m_error := error; returns 1 when found and
// error is 0, else 0.
u32  GcTransComplete(u32 transId, u32 error);
void GcTransRecvName(u32 transId, const char16_t* text);
void GcTransRecvServer(u32 transId, const NetAddress* address, u32 region, u32 error);
void GcTransDestroyAll();
// The kind number in bits 0-15 of the transaction's kind word equals kind's.
inline bool GcTransIsKind(const GcTrans* trans, u32 kind) {
    return (trans->m_type & GC_TRANS_KIND_MASK) == (kind & GC_TRANS_KIND_MASK);
}
// Posts the connection-state event (GC_EVENT_CONNECTION_STATE) with 1 when a character is
// chosen and the authentication session is logged in, else 0.
void GcPostConnectionState();
