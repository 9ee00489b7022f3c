/*
 * Decodes the gadget messages of the game channel and turns each into one call. Every message has
 * a field layout, a handler that casts the decoded record to its struct, and a row in s_recvDefs
 * joining the two. Most handlers only unpack and forward, but 0x10b and 0x10c share the s_longText
 * buffer: the first appends pieces, the second shows and empties it. A static object registers the
 * table and the buffer's reset before the program's main code runs.
 */
#include "Gadget/Cli/GadgetCliMsg.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliSays.h"
#include "Gadget/Cli/GadgetCli.h"
#include "Gadget/Cli/GadgetCliTest.h"
#include "Mission/Cli/MissionCliProcs.h"
#include "Net/Msg/MsgChannel.h"

#include <cstring>

namespace {

constexpr u32 FIELD_ID  = MsgFieldWord(MSG_FIELD_U32, 1, 0);
// The width is that of the message field; the decoded structs hold each of these as a full u32.
constexpr u32 FIELD_U8  = MsgFieldWord(MSG_FIELD_INT, 0, 1);
constexpr u32 FIELD_U16 = MsgFieldWord(MSG_FIELD_INT, 0, 2);
constexpr u32 FIELD_U32 = MsgFieldWord(MSG_FIELD_INT, 0, 4);

// Each layout starts with the message id, followed by fields in the order of the matching
// GadgetCliRecv struct. Change both together, string lengths included: 32 here is name[32] there.
constexpr u32 s_r107[] = {0x107, FIELD_ID, FIELD_U32, FIELD_U32, FIELD_U8, MsgFieldString(32)};
constexpr u32 s_r108[] = {0x108, FIELD_ID};
constexpr u32 s_r109[] = {0x109, FIELD_U32, MsgFieldString(122)};
constexpr u32 s_r10A[] = {0x10a, FIELD_U8, MsgFieldString(122), FIELD_U32, FIELD_U16};
constexpr u32 s_r10B[] = {0x10b, MsgFieldString(122)};
constexpr u32 s_r10C[] = {0x10c, FIELD_U32};
constexpr u32 s_r10D[] = {0x10d, FIELD_U32};
constexpr u32 s_r10E[] = {0x10e, FIELD_U16, FIELD_U8, FIELD_U32};
constexpr u32 s_r10F[] = {0x10f, FIELD_U16, FIELD_U8};
constexpr u32 s_r110[] = {0x110, FIELD_U16, FIELD_U32};
constexpr u32 s_r111[] = {0x111, FIELD_U16, FIELD_U32, FIELD_U32};
constexpr u32 s_r112[] = {0x112, FIELD_U32, FIELD_U8};
constexpr u32 s_r113[] = {0x113, FIELD_U32, MsgFieldString(32)};
constexpr u32 s_r114[] = {0x114, FIELD_U32, FIELD_U32};
constexpr u32 s_r115[] = {0x115, FIELD_U32, FIELD_U32};

// The pending long text: a terminated string, empty when it holds nothing. One buffer for the
// one game connection: emptied when the client leaves a game server, so that the pieces of a text
// the server never finished do not begin the next server's first long text; released at exit.
TArray<char16_t> s_longText{256};

void LongTextReset() {
    s_longText.SetCount(0);
}

// The new piece overwrites the old terminator. After "abc" the count is 4; adding "de" writes at
// index 3 and makes the count 6. An empty first piece leaves a count of 1, the terminator alone.
void LongTextAppend(const char16_t* piece) {
    const u32 held = s_longText.Count();
    const u32 at = held ? held - 1 : 0;
    const u32 length = StrLen(piece);
    // Tested before the buffer grows, and summed in 64 bits so that a large length cannot wrap
    // past the limit.
    if ((u64)at + length + 1 > GADGET_LONG_TEXT_MAX) {
        LogMsg(LOG_ERROR, "Gadget: message 0x10b dropped: the long text passes %u units", GADGET_LONG_TEXT_MAX);
        s_longText.SetCount(0);
        return;
    }
    s_longText.SetCount(at + length + 1);
    // Ptr is read only after SetCount, since growing may move the storage. The extra unit copies
    // the terminator.
    std::memcpy(s_longText.Ptr() + at, piece, (length + 1) * sizeof(char16_t));
}

int On107(const void* record, void*) {
    const auto& m = *(const GadgetCliRecv107*)record;
    GadgetCliSetKind(m.kind, m.modelFileId, m.flags, m.scale & 0xFF, m.name);
    return 1;
}
int On108(const void* record, void*) {
    GadgetCliSetKindHidden(((const GadgetCliRecv108*)record)->kind);
    return 1;
}
int On109(const void* record, void*) {
    const auto& m = *(const GadgetCliRecv109*)record;
    GadgetCliShowText(m.value, m.text);
    return 1;
}
int On10A(const void* record, void*) {
    const auto& m = *(const GadgetCliRecv10A*)record;
    // The text pointer leads into the decoded record, so it is good only as long as that record
    // is.
    const CharCliNoticeTextRecord text{m.value, m.text, m.a, m.b};
    CharCliNoticeRecord(&text);
    return 1;
}
int On10B(const void* record, void*) {
    LongTextAppend(((const GadgetCliRecv10B*)record)->text);
    return 1;
}
int On10C(const void* record, void*) {
    const auto& m = *(const GadgetCliRecv10C*)record;
    // A count of 1 is just a terminator, so it is passed as null, like an empty buffer.
    GadgetCliShowLongText(m.value, s_longText.Count() > 1 ? s_longText.Ptr() : nullptr);
    // Emptied only after the call, because the text shown is the buffer itself.
    s_longText.SetCount(0);
    return 1;
}
int On10D(const void* record, void*) {
    GadgetCliLaunch(((const GadgetCliRecv10D*)record)->agent);
    return 1;
}
// The sequence comes from an 8-bit field and can reach 255, so GadgetCliPropPlay checks it against
// its key table.
int On10E(const void* record, void*) {
    const auto& m = *(const GadgetCliRecv10E*)record;
    GadgetCliPropPlay(m.prop, m.sequence, m.flags);
    return 1;
}
int On10F(const void* record, void*) {
    const auto& m = *(const GadgetCliRecv10F*)record;
    GadgetCliPropColor(m.prop, m.color);
    return 1;
}
int On110(const void* record, void*) {
    const auto& m = *(const GadgetCliRecv110*)record;
    GadgetCliPropTeamTexture(m.prop, m.enable);
    return 1;
}
int On111(const void* record, void*) {
    const auto& m = *(const GadgetCliRecv111*)record;
    GadgetCliPropBlocking(m.prop, m.openBits, m.changedBits);
    return 1;
}
int On112(const void* record, void*) {
    const auto& m = *(const GadgetCliRecv112*)record;
    GadgetCliSetColor(m.agent, m.color);
    return 1;
}
int On113(const void* record, void*) {
    const auto& m = *(const GadgetCliRecv113*)record;
    GadgetCliSetName(m.agent, m.name);
    return 1;
}
int On114(const void* record, void*) {
    const auto& m = *(const GadgetCliRecv114*)record;
    GadgetCliSetTeam(m.agent, m.teamToken);
    return 1;
}
int On115(const void* record, void*) {
    const auto& m = *(const GadgetCliRecv115*)record;
    GadgetCliSetState(m.agent, m.state);
    return 1;
}

// The size is fixed by GADGET_MSG_RECV_COUNT, so a new message needs its row and a higher count.
// Each length counts the id word: 6 for s_r107.
constexpr MsgRecvDef s_recvDefs[GADGET_MSG_RECV_COUNT] = {
    {s_r107, ARRAY_COUNT(s_r107), On107}, {s_r108, ARRAY_COUNT(s_r108), On108}, {s_r109, ARRAY_COUNT(s_r109), On109},
    {s_r10A, ARRAY_COUNT(s_r10A), On10A}, {s_r10B, ARRAY_COUNT(s_r10B), On10B}, {s_r10C, ARRAY_COUNT(s_r10C), On10C},
    {s_r10D, ARRAY_COUNT(s_r10D), On10D}, {s_r10E, ARRAY_COUNT(s_r10E), On10E}, {s_r10F, ARRAY_COUNT(s_r10F), On10F},
    {s_r110, ARRAY_COUNT(s_r110), On110}, {s_r111, ARRAY_COUNT(s_r111), On111}, {s_r112, ARRAY_COUNT(s_r112), On112},
    {s_r113, ARRAY_COUNT(s_r113), On113}, {s_r114, ARRAY_COUNT(s_r114), On114}, {s_r115, ARRAY_COUNT(s_r115), On115},
};

// The tables join the game channel, and the pending text the mission client's leave-game resets.
const struct GadgetCliChannel {
    // Runs during static initialisation. s_longText is defined earlier in the same file and is
    // therefore already constructed.
    GadgetCliChannel() {
        MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, nullptr, 0, s_recvDefs, GADGET_MSG_RECV_COUNT);
        MissionCliUpProcs procs = {};
        // The only entry filled in; the others stay null.
        procs.gadgetReset = LongTextReset;
        MissionCliSetUpProcs(&procs);
    }
} s_channel;

}  // namespace

const MsgRecvDef* GadgetCliMsgGetRecvDefsForTest() {
    return s_recvDefs;
}

u32 GadgetCliPendingTextLengthForTest() {
    // Counts the terminator: 4 for a pending "abc", 0 when nothing is held.
    return s_longText.Count();
}

// Empty on purpose: a reference to it pulls this object file out of a static library, and with it
// the registration done by s_channel.
void GadgetCliMsgLink() {}
