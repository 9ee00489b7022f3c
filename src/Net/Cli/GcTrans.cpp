// The pending list of transactions and its pump.
#include "Net/Cli/GcTrans.h"

#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcClient.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcEvents.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcState.h"

#include "Base/Os/Err.h"
#include "Engine/Event/Event.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Runs requests one at a time through four states: new, waiting for a connection, sent and done. A
// transaction links itself to the tail of the pending list when constructed, and the pump steps
// just the head, so the next one starts after the head has posted its result and been destroyed.
// Replies look up their transaction by id and change its data, state or error; a later pump does
// the finishing.
TList<GcTrans> s_transPending(LINK_OFFSET(GcTrans, m_link));
u32            s_lastTransId;

// Matches GcTransCreate, which takes the memory from ALLOC and constructs in place; the destructor
// also unlinks.
void Destroy(GcTrans* trans) {
    trans->~GcTrans();
    FREE(trans);
}

// The connection's state for the transaction: 0 with the connection id when it can carry the
// request, -1 while it is being made, else the code it failed with.
i32 QueryServer(const GcTrans* trans, u32* connId) {
    switch (trans->protocol) {
    case GC_PROTOCOL_AUTH:
        return GcAuthCmdQueryServerError(connId);
    case GC_PROTOCOL_GAME:
        *connId = 0;
        // With the id fixed at 0, the sent state's test for a replaced session can't trip for game
        // transactions.
        return (i32)GcGameCmdGetError();
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'protocol'");
        return 0;
    }
}

void TransFinish(GcTrans* trans) {
    // Must come before the m_type test: a kind may set GC_TRANS_NOTIFY_CONN in here, as map travel
    // does.
    trans->OnPostEvent();
    if (trans->m_error == NET_ERROR_NOTIFY_CONN || (trans->m_type & GC_TRANS_NOTIFY_CONN))
        GcPostConnectionState();
    Destroy(trans);
}

// Runs the transaction until it waits (false) or has finished and is gone (true).
bool Step(GcTrans* trans) {
    for (;;) {
        // Tested before the state, so a transaction cancelled early ends without connecting or
        // sending.
        if (trans->m_error) {
            TransFinish(trans);
            return true;
        }
        const u32 oldState = trans->m_state;
        switch (trans->m_state) {
        case GC_TRANS_STATE_NEW:
            if (!trans->OnConnect())
                return false;
            trans->m_state = GC_TRANS_STATE_WAITING;
            break;
        case GC_TRANS_STATE_DONE:
            TransFinish(trans);
            return true;
        case GC_TRANS_STATE_WAITING: {
            u32 connId = 0;
            const i32 d = QueryServer(trans, &connId);
            if (d == NET_PENDING)
                return false;
            if (d == 0) {
                trans->m_connId = connId;
                trans->OnSendTrans();
                trans->m_state = GC_TRANS_STATE_SENT;
            } else {
                trans->m_error = (u32)d;
            }
            break;
        }
        case GC_TRANS_STATE_SENT: {
            u32 id = 0;
            const i32 d = QueryServer(trans, &id);
            // A connection being made anew can't bring the reply to a request sent on the old one,
            // so pending counts as lost.
            if (d != 0)
                trans->m_error = d == NET_PENDING ? NET_ERROR_LOST : (u32)d;
            else if (id == trans->m_connId)
                return false;  // waiting for the reply
            else
                trans->m_error = NET_ERROR_LOST;  // the session was replaced
            break;
        }
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'm_state'");
            return false;
        }
        ASSERT_MSG(trans->m_error || trans->m_state != oldState, "m_error || (m_state != oldState)");
    }
}

}  // namespace

GcTrans::GcTrans(u32 type, u32 protocol_) : m_type(type), protocol(protocol_) {
    // Id 0 is skipped on wrap: 0xFFFFFFFF is followed by 1.
    if (++s_lastTransId == 0)
        s_lastTransId = 1;
    m_transId = s_lastTransId;
    // Only linked here, not pumped: the derived part isn't constructed yet and its virtual
    // functions can't be called.
    s_transPending.LinkTail(this);
}

GcTrans::~GcTrans() {
    m_link.Unlink();
}

int GcTrans::OnConnect() {
    ASSERT_MSG(protocol == GC_PROTOCOL_AUTH, "No valid case for switch variable 'protocol'");
    NetAddress remembered;
    GcAuthCmdGetRememberedAddress(&remembered);
    GcConnAuthConnect(GC_LOOKUP_KEEP, &remembered);
    return 1;
}

void GcTrans::OnRecvName(const char16_t*) {}

void GcTrans::OnRecvServer(const NetAddress*, u32) {}

void GcTrans::OnRecvReply(const void*) {}

void GcTransPump() {
    while (GcTrans* head = s_transPending.Head()) {
        Step(head);
        if (s_transPending.Head() == head)
            break;  // the head waits
    }
    MsgQueueFlush(GcClientGetFlushQueue());
}

void GcTransCancel(u32 mask) {
    for (GcTrans* trans = s_transPending.Head(); trans; trans = s_transPending.Next(trans)) {
        // The high half matches on a shared flag, the low half on an equal kind number.
        // GC_TRANS_CANCEL_GAME has a low half of 0, so it selects by bit 30 and would otherwise
        // match just kind number 0.
        if ((mask & 0xFFFF0000 & trans->m_type) || (mask & GC_TRANS_KIND_MASK) == (trans->m_type & GC_TRANS_KIND_MASK))
            trans->m_error = NET_ERROR_CANCELLED;
    }
    if (mask & GC_TRANS_CLOSE_GAME)
        GcGameCmdClose(0);
}

GcTrans* GcTransFind(u32 transId) {
    for (GcTrans* trans = s_transPending.Head(); trans; trans = s_transPending.Next(trans)) {
        if (trans->m_transId == transId)
            return trans;
    }
    return nullptr;
}

u32 GcTransComplete(u32 transId, u32 error) {
    GcTrans* trans = GcTransFind(transId);
    // Late and repeated replies stop here, so a second one can't replace the first result.
    if (!trans || trans->m_state != GC_TRANS_STATE_SENT)
        return 0;
    trans->m_state = GC_TRANS_STATE_DONE;
    trans->m_error = error;
    return error == 0;
}

void GcTransRecvName(u32 transId, const char16_t* text) {
    GcTrans* trans = GcTransFind(transId);
    if (trans && trans->m_state == GC_TRANS_STATE_SENT)
        trans->OnRecvName(text);
}

void GcTransRecvServer(u32 transId, const NetAddress* address, u32 region, u32 error) {
    GcTrans* trans = GcTransFind(transId);
    if (!trans || trans->m_state != GC_TRANS_STATE_SENT)
        return;
    // Called even with an error; kinds that copy the address need it non-null.
    trans->OnRecvServer(address, region);
    trans->m_state = GC_TRANS_STATE_DONE;
    trans->m_error = error;
}

void GcTransDestroyAll() {
    // Destroying the head unlinks it, which moves the loop on.
    while (GcTrans* trans = s_transPending.Head())
        Destroy(trans);
}

void GcTestSetNextTransId(u32 next) {
    // The constructor increments first: 5 is stored as 4.
    s_lastTransId = next - 1;
}

void GcPostConnectionState() {
    const u32 flag = GcStateHasCharacter() && GcAuthCmdIsLoggedIn() ? 1 : 0;
    GcStatePost(GC_EVENT_CONNECTION_STATE, &flag, sizeof(flag));
}
