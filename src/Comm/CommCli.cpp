/*
 * Sends chat lines as fixed-size records on the game channel and keeps the sent texts in a ring,
 * so that the server can later name a slot and have its line passed to the authentication server.
 * The sender fills the ring, the forward handler reads it, and the two clearing calls empty it. A
 * static object registers the message tables and the history reset before any of this runs.
 * Network and name calls go through a replaceable table.
 */
#include "Comm/Comm.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCliProcs.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Msg/Msg.h"

#include <memory>
#include <string>

namespace {

constexpr u32 MSG_C_CHAT = 0x64;
constexpr u32 MSG_S_CHAT_FORWARD = 0x106;

const u32 s_chat[] = {MSG_C_CHAT, MsgFieldWord(MSG_FIELD_U32, 0, 0), MsgFieldString(COMM_CHAT_CHARS)};
const u32 s_forward[] = {MSG_S_CHAT_FORWARD, MsgFieldWord(MSG_FIELD_U32, 0, 0)};

#pragma pack(push, 1)
struct RecChat {
    u32      id;
    u32      target;
    char16_t text[COMM_CHAT_CHARS];
};
struct RecForward {
    u32 id;
    u32 index;
};
#pragma pack(pop)
// 4 + 4 + 138 * 2 = 284 bytes, sent in full however short the text is.
static_assert(sizeof(RecChat) == 284);

const CommCliProcs s_real = {GcGameCmdGetConn, NetGameClientSendAuthText, CharCliPlayerGetName};
const CommCliProcs* s_procs = &s_real;

std::unique_ptr<std::u16string> s_history[COMM_HISTORY];
// Slot the next sent line goes to, kept below COMM_HISTORY. Once the ring is full it is also the
// slot of the oldest line.
u32 s_writeIndex;

int OnForward(const void* record, void*) {
    const u32 index = ((const RecForward*)record)->index;
    // The index comes from the server, so its range is tested before the array is read. A slot
    // that is empty or has been cleared is passed over silently.
    if (index < COMM_HISTORY && s_history[index])
        s_procs->sendAuthChat(s_history[index]->c_str());
    return 1;
}

const MsgSendDef s_sendDefs[] = {{s_chat, ARRAY_COUNT(s_chat)}};
const MsgRecvDef s_recvDefs[] = {{s_forward, ARRAY_COUNT(s_forward), OnForward}};

// The communication tables join the game channel at static initialisation, and the history's
// reset joins the mission client's leave-game order, beside the sender that uses them.
const struct CommCliRegistrar {
    CommCliRegistrar() {
        MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, s_sendDefs, ARRAY_COUNT(s_sendDefs), s_recvDefs,
                           ARRAY_COUNT(s_recvDefs));
        MissionCliUpProcs procs = {};
        procs.commResetHistory = CommCliResetHistory;
        MissionCliSetUpProcs(&procs);
    }
} s_registrar;

}  // namespace

void CommCliSendChat(const char16_t* text, u32 target) {
    ASSERT(text);
    MsgConn* mc = s_procs->getConn();
    if (!mc) {
        LogMsg(LOG_ERROR, "Comm: no game connection, chat line not sent");
        return;
    }
    // Reached only with a connection, so an unsent line takes no slot. After slot 15 the index
    // goes to (15 + 1) % 16 = 0 and the next line replaces the oldest.
    s_history[s_writeIndex] = std::make_unique<std::u16string>(text);
    s_writeIndex = (s_writeIndex + 1) % COMM_HISTORY;
    RecChat r = {};
    r.id = MSG_C_CHAT;
    r.target = target;
    StrCopyWhole(r.text, text, COMM_CHAT_CHARS);
    MsgConnSend(mc, sizeof(r), &r);
}

void CommCliPostMessage(u32 commType, const char16_t* codedText) {
    ASSERT_MSG(commType < COMM_TYPES, "commType < COMM_TYPES");
    ASSERT_MSG(codedText && TextValidateCoded(codedText), "TextValidateCoded(codedText)");
    const char16_t* resolved =
        TextResolveParams(codedText, TEXT_PARAM_RESOLVE_1, TEXT_PARAM_KIND_LAST, s_procs->playerGetName);
    struct {
        u32             commType;
        const char16_t* text;
    } payload = {commType, resolved};
    FrameBroadcast(UI_MSG_CHAT_POST, &payload, nullptr);
}

void CommCliResetHistory() {
    CommCliClearHistory();
    // Clearing alone would leave the index at, say, 5, and the next line would go to slot 5
    // instead of slot 0.
    s_writeIndex = 0;
}

void CommCliClearHistory() {
    for (auto& line : s_history)
        line.reset();
}

u32 CommCliGetErrorText(u32 code) {
    switch (code) {
        case 2:
        case 118: return 1646;
        case 21:
        case 23: return 501;
        case 28: return 715;
        case 31: return 1275;
        case 36: return 499;
        case 37: return 500;
        case 44: return 1268;
        case 52: return 1922;
        case 53: return 1920;
        case 54: return 1921;
        case 55: return 1918;
        case 65: return 1924;
        case 91: return 502;
        case 117: return 1919;
        case 123: return 1294;
        case 231: return 83574;
        default: return 1272;
    }
}

void CommCliSetProcs(const CommCliProcs* procs) {
    // The pointer is kept, not a copy of the table, so the caller's table must stay alive until it
    // is replaced.
    s_procs = procs ? procs : &s_real;
}

const char16_t* CommCliGetHistoryForTest(u32 slot) {
    return slot < COMM_HISTORY && s_history[slot] ? s_history[slot]->c_str() : nullptr;
}
