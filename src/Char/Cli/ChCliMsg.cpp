/*
 * Describes the character client's outgoing game messages and turns calls into message records.
 * Each descriptor array gives a message's id and field layout; s_sendDefs gathers them, and a
 * static registrar hands that table and the receive definitions to the message channel during
 * static initialisation. A sender fills a zeroed local record in descriptor order and passes it to
 * ChCliSendRecord, which gives it to the test procedure if one is set, else to the current game
 * connection. Without a connection the message is dropped and the caller is not told. Descriptor,
 * record and sender of an id have to agree, so a change to one means a change to the others.
 */
#include "Char/Cli/ChCliMsg.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliMsgPriv.h"
#include "Char/Cli/ChCliRecv.h"
#include "Char/Cli/ChCliTest.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"

#include <cstring>

namespace {

using namespace chcli;

// A descriptor opens with the message id, followed by one word for each member of the record in
// the record's order. The sender writes the same id into the record, so ChCliMsg0E pairs with
// s_msg0E. Reordering words here without reordering the record would make the channel read the
// wrong members.
constexpr u32 s_msg0E[] = {0x0e, FIELD_ID, FIELD_U32, FIELD_U32};
constexpr u32 s_msg0F[] = {0x0f, FIELD_ID, FIELD_U32, FIELD_U32};
// A list takes two words: FieldList4(16) stands for the count and carries the limit of 16
// four-byte elements, and FIELD_LIST stands for the items that follow. This message holds two such
// lists, each with its own count.
constexpr u32 s_msg10[] = {0x10, FIELD_ID, FieldList4(16), FIELD_LIST, FieldList4(16), FIELD_LIST};
constexpr u32 s_msg11[] = {0x11, FIELD_U32};
constexpr u32 s_msg12[] = {0x12, FIELD_U32};
constexpr u32 s_msg13[] = {0x13};
constexpr u32 s_msg14[] = {0x14, FIELD_U32, FIELD_U8};
constexpr u32 s_msg15[] = {0x15, FIELD_ID, FIELD_U32};
constexpr u32 s_msg16[] = {0x16, FIELD_ID, FIELD_ID};
constexpr u32 s_msg17[] = {0x17, FIELD_ID};
constexpr u32 s_msg18[] = {0x18, FIELD_U32};
constexpr u32 s_msg19[] = {0x19, FIELD_ID, FIELD_U32};
// FIELD_PT2 covers a whole float2, so the point needs one word here and not two.
constexpr u32 s_msg1A[] = {0x1a, FIELD_ID, FIELD_PT2, FIELD_U32};
constexpr u32 s_msg1B[] = {0x1b, FIELD_PT2, FIELD_U32};
constexpr u32 s_msg1C[] = {0x1c, FIELD_ID, FIELD_U32, FIELD_U32, FIELD_ID};
constexpr u32 s_msg1D[] = {0x1d, FIELD_ID, FIELD_U32, FIELD_U32};
constexpr u32 s_msg1E[] = {0x1e, FIELD_U16};
constexpr u32 s_msg1F[] = {0x1f, FIELD_U16};
constexpr u32 s_msg20[] = {0x20, FIELD_U8};
constexpr u32 s_msg21[] = {0x21, FIELD_ID, FIELD_U32};
constexpr u32 s_msg22[] = {0x22, FIELD_ID, FIELD_U32};
constexpr u32 s_msg23[] = {0x23, FIELD_U8, FIELD_ID};
constexpr u32 s_msg24[] = {0x24, FIELD_ID, FIELD_U32};
constexpr u32 s_msg25[] = {0x25, FIELD_ID, FIELD_U32, FIELD_U32};
constexpr u32 s_msg26[] = {0x26, FIELD_ID, FIELD_U8};
constexpr u32 s_msg27[] = {0x27, FIELD_ID, FIELD_U32, FIELD_U32, FIELD_U8};
constexpr u32 s_msg28[] = {0x28};
constexpr u32 s_msg29[] = {0x29, FIELD_U32};
constexpr u32 s_msg2A[] = {0x2a, FIELD_U32};
constexpr u32 s_msg2B[] = {0x2b, FIELD_U32, FieldList4(16), FIELD_LIST};
constexpr u32 s_msg2C[] = {0x2c, FIELD_U32, FIELD_U8};
constexpr u32 s_msg2E[] = {0x2e};
constexpr u32 s_msg2F[] = {0x2f, FIELD_U32};
constexpr u32 s_msg30[] = {0x30, FIELD_U32};
constexpr u32 s_msg31[] = {0x31, FIELD_ID, FIELD_U32};
constexpr u32 s_msg32[] = {0x32, FIELD_U8};
constexpr u32 s_msg33[] = {0x33, FIELD_ID};
constexpr u32 s_msg34[] = {0x34, FIELD_U32, FIELD_U8, FieldList4(4), FIELD_LIST};
constexpr u32 s_msg35[] = {0x35, FIELD_U32, FIELD_U8, FIELD_U32};
// The limits 32 and 6 belong to CHAR_GUILD_NAME_CHARS and CHAR_GUILD_TAG_CHARS, which bound the
// copies in ChCliSendGuildRegister; they have to change together.
constexpr u32 s_msg36[] = {0x36, FIELD_U32, FieldString(32), FieldString(6)};
constexpr u32 s_msg37[] = {0x37, FIELD_U32, FieldList4(4), FIELD_LIST};
// After the 32-bit value come the seven entries of the fields array in ChCliSendGuildSetTabard:
// entries 0 to 4 are 8-bit, entry 5 is 16-bit and entry 6 is 8-bit.
constexpr u32 s_msg38[] = {0x38, FIELD_U32, FIELD_U8, FIELD_U8, FIELD_U8, FIELD_U8, FIELD_U8, FIELD_U16, FIELD_U8};
constexpr u32 s_msg39[] = {0x39, FIELD_ID, FIELD_U8};
constexpr u32 s_msg3A[] = {0x3a, FIELD_U32, FieldList4(4), FIELD_LIST};
constexpr u32 s_msg3B[] = {0x3b, FIELD_U32};
constexpr u32 s_msg3C[] = {0x3c, FIELD_U32};
constexpr u32 s_msg3D[] = {0x3d, FIELD_PT2, FIELD_U32, FIELD_PT2, FIELD_U32};
constexpr u32 s_msg3E[] = {0x3e, FIELD_PT2, FIELD_U32};
constexpr u32 s_msg3F[] = {0x3f, FIELD_ID, FIELD_U8};
constexpr u32 s_msg40[] = {0x40, FIELD_U32, FIELD_U32};
constexpr u32 s_msg41[] = {0x41, FIELD_ID, FIELD_U8};
constexpr u32 s_msg42[] = {0x42, FIELD_ID};
constexpr u32 s_msg43[] = {0x43, FIELD_U8};
constexpr u32 s_msg44[] = {0x44, FIELD_U32};
// A list of single bytes, so the count is a byte count of at most 256.
constexpr u32 s_msg45[] = {0x45, FieldList1(256), FIELD_LIST};
constexpr u32 s_msg46[] = {0x46, FIELD_U32, FIELD_U32, FIELD_ID, FIELD_U8};
constexpr u32 s_msg47[] = {0x47, FIELD_PT2, FIELD_U32};
constexpr u32 s_msg48[] = {0x48, FIELD_PT2, FIELD_U32};
constexpr u32 s_msg49[] = {0x49, FIELD_ID};
// The short form of a transaction: each side has an amount and a list of ids, without quantities.
constexpr u32 s_msg4A[] = {0x4a, FIELD_U8, FIELD_U32, FieldList4(16), FIELD_LIST, FIELD_U32, FieldList4(16), FIELD_LIST};
constexpr u32 s_msg4B[] = {0x4b, FIELD_U8};
constexpr u32 s_msg4C[] = {0x4c, FIELD_U8, FIELD_U8, FIELD_U32, FieldList4(16), FIELD_LIST, FIELD_U32, FieldList4(16), FIELD_LIST};
// The long form: each id list is followed by a parallel list of one-byte quantities, so each side
// has an amount, two counts and two item arrays.
constexpr u32 s_msg4D[] = {0x4d, FIELD_U8, FIELD_U32, FieldList4(16), FIELD_LIST, FieldList1(16), FIELD_LIST, FIELD_U32, FieldList4(16), FIELD_LIST, FieldList1(16), FIELD_LIST};
constexpr u32 s_msg4E[] = {0x4e, FIELD_U8, FieldString(122)};
constexpr u32 s_msg4F[] = {0x4f, FIELD_U8, FIELD_U16, FIELD_U8};
constexpr u32 s_msg50[] = {0x50, FIELD_ID, FIELD_U8, FIELD_U16, FIELD_U8};
constexpr u32 s_msg51[] = {0x51, FIELD_ID, FIELD_U8};
constexpr u32 s_msg52[] = {0x52, FIELD_ID, FIELD_U32};
constexpr u32 s_msg53[] = {0x53, FIELD_U32};
constexpr u32 s_msg54[] = {0x54, FIELD_U32, FIELD_U32, FIELD_U8, FIELD_U8, FIELD_U8, FIELD_U8, FIELD_U8};
constexpr u32 s_msg55[] = {0x55, FIELD_U32};
constexpr u32 s_msg56[] = {0x56, FIELD_U16, FIELD_U32};
constexpr u32 s_msg57[] = {0x57, FIELD_U32, FIELD_U32};
constexpr u32 s_msg58[] = {0x58, FIELD_U32};
constexpr u32 s_msg59[] = {0x59};
constexpr u32 s_msg5A[] = {0x5a};
constexpr u32 s_msg5B[] = {0x5b, FIELD_U32};
constexpr u32 s_msg5C[] = {0x5c, FIELD_ID, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_msg5D[] = {0x5d, FIELD_ID, FieldList4(8), FIELD_LIST};
constexpr u32 s_msg5E[] = {0x5e, FIELD_ID, FIELD_U32, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_msg5F[] = {0x5f, FIELD_ID, FIELD_U32, FIELD_U32, FIELD_U32};
constexpr u32 s_msg60[] = {0x60, FIELD_U8, FIELD_U8};
constexpr u32 s_msg61[] = {0x61, FieldString(32)};
constexpr u32 s_msgC0[] = {0xc0, FieldString(32), FIELD_U8};
constexpr u32 s_msg62[] = {0x62, FieldString(32), FIELD_U8};
constexpr u32 s_msgC1[] = {0xc1, FIELD_ID, FIELD_ID};

// Pairs each descriptor with its length in words, the id included, so s_msg13 has length 1 and
// s_msg0E length 4. The index is not the id minus 0x0e throughout: 0x2d has no entry, which puts
// 0x2e at index 31, and 0xc0 stands between 0x61 and 0x62. The bound is CHAR_MSG_SEND_COUNT; too
// many entries fail to compile, while too few would leave empty ones at the end that are
// registered as well.
constexpr MsgSendDef s_sendDefs[CHAR_MSG_SEND_COUNT] = {
    {s_msg0E, ARRAY_COUNT(s_msg0E)},
    {s_msg0F, ARRAY_COUNT(s_msg0F)},
    {s_msg10, ARRAY_COUNT(s_msg10)},
    {s_msg11, ARRAY_COUNT(s_msg11)},
    {s_msg12, ARRAY_COUNT(s_msg12)},
    {s_msg13, ARRAY_COUNT(s_msg13)},
    {s_msg14, ARRAY_COUNT(s_msg14)},
    {s_msg15, ARRAY_COUNT(s_msg15)},
    {s_msg16, ARRAY_COUNT(s_msg16)},
    {s_msg17, ARRAY_COUNT(s_msg17)},
    {s_msg18, ARRAY_COUNT(s_msg18)},
    {s_msg19, ARRAY_COUNT(s_msg19)},
    {s_msg1A, ARRAY_COUNT(s_msg1A)},
    {s_msg1B, ARRAY_COUNT(s_msg1B)},
    {s_msg1C, ARRAY_COUNT(s_msg1C)},
    {s_msg1D, ARRAY_COUNT(s_msg1D)},
    {s_msg1E, ARRAY_COUNT(s_msg1E)},
    {s_msg1F, ARRAY_COUNT(s_msg1F)},
    {s_msg20, ARRAY_COUNT(s_msg20)},
    {s_msg21, ARRAY_COUNT(s_msg21)},
    {s_msg22, ARRAY_COUNT(s_msg22)},
    {s_msg23, ARRAY_COUNT(s_msg23)},
    {s_msg24, ARRAY_COUNT(s_msg24)},
    {s_msg25, ARRAY_COUNT(s_msg25)},
    {s_msg26, ARRAY_COUNT(s_msg26)},
    {s_msg27, ARRAY_COUNT(s_msg27)},
    {s_msg28, ARRAY_COUNT(s_msg28)},
    {s_msg29, ARRAY_COUNT(s_msg29)},
    {s_msg2A, ARRAY_COUNT(s_msg2A)},
    {s_msg2B, ARRAY_COUNT(s_msg2B)},
    {s_msg2C, ARRAY_COUNT(s_msg2C)},
    {s_msg2E, ARRAY_COUNT(s_msg2E)},
    {s_msg2F, ARRAY_COUNT(s_msg2F)},
    {s_msg30, ARRAY_COUNT(s_msg30)},
    {s_msg31, ARRAY_COUNT(s_msg31)},
    {s_msg32, ARRAY_COUNT(s_msg32)},
    {s_msg33, ARRAY_COUNT(s_msg33)},
    {s_msg34, ARRAY_COUNT(s_msg34)},
    {s_msg35, ARRAY_COUNT(s_msg35)},
    {s_msg36, ARRAY_COUNT(s_msg36)},
    {s_msg37, ARRAY_COUNT(s_msg37)},
    {s_msg38, ARRAY_COUNT(s_msg38)},
    {s_msg39, ARRAY_COUNT(s_msg39)},
    {s_msg3A, ARRAY_COUNT(s_msg3A)},
    {s_msg3B, ARRAY_COUNT(s_msg3B)},
    {s_msg3C, ARRAY_COUNT(s_msg3C)},
    {s_msg3D, ARRAY_COUNT(s_msg3D)},
    {s_msg3E, ARRAY_COUNT(s_msg3E)},
    {s_msg3F, ARRAY_COUNT(s_msg3F)},
    {s_msg40, ARRAY_COUNT(s_msg40)},
    {s_msg41, ARRAY_COUNT(s_msg41)},
    {s_msg42, ARRAY_COUNT(s_msg42)},
    {s_msg43, ARRAY_COUNT(s_msg43)},
    {s_msg44, ARRAY_COUNT(s_msg44)},
    {s_msg45, ARRAY_COUNT(s_msg45)},
    {s_msg46, ARRAY_COUNT(s_msg46)},
    {s_msg47, ARRAY_COUNT(s_msg47)},
    {s_msg48, ARRAY_COUNT(s_msg48)},
    {s_msg49, ARRAY_COUNT(s_msg49)},
    {s_msg4A, ARRAY_COUNT(s_msg4A)},
    {s_msg4B, ARRAY_COUNT(s_msg4B)},
    {s_msg4C, ARRAY_COUNT(s_msg4C)},
    {s_msg4D, ARRAY_COUNT(s_msg4D)},
    {s_msg4E, ARRAY_COUNT(s_msg4E)},
    {s_msg4F, ARRAY_COUNT(s_msg4F)},
    {s_msg50, ARRAY_COUNT(s_msg50)},
    {s_msg51, ARRAY_COUNT(s_msg51)},
    {s_msg52, ARRAY_COUNT(s_msg52)},
    {s_msg53, ARRAY_COUNT(s_msg53)},
    {s_msg54, ARRAY_COUNT(s_msg54)},
    {s_msg55, ARRAY_COUNT(s_msg55)},
    {s_msg56, ARRAY_COUNT(s_msg56)},
    {s_msg57, ARRAY_COUNT(s_msg57)},
    {s_msg58, ARRAY_COUNT(s_msg58)},
    {s_msg59, ARRAY_COUNT(s_msg59)},
    {s_msg5A, ARRAY_COUNT(s_msg5A)},
    {s_msg5B, ARRAY_COUNT(s_msg5B)},
    {s_msg5C, ARRAY_COUNT(s_msg5C)},
    {s_msg5D, ARRAY_COUNT(s_msg5D)},
    {s_msg5E, ARRAY_COUNT(s_msg5E)},
    {s_msg5F, ARRAY_COUNT(s_msg5F)},
    {s_msg60, ARRAY_COUNT(s_msg60)},
    {s_msg61, ARRAY_COUNT(s_msg61)},
    {s_msgC0, ARRAY_COUNT(s_msgC0)},
    {s_msg62, ARRAY_COUNT(s_msg62)},
    {s_msgC1, ARRAY_COUNT(s_msgC1)},
};

// Null until a test sets it; as a static pointer it starts at zero.
u32 (*s_msgSendProc)(u32 bytes, const void* record);

// Exists for its constructor alone: the one static instance performs the registration before main
// or when the module is loaded.
struct CChCliMsgRegistrar {
    CChCliMsgRegistrar() {
        // s_sendDefs is constexpr and therefore ready at this point. The receive table comes from
        // a function in another source file, and the order of static initialisation between files
        // is not fixed, so that table must not depend on a constructor that may run later.
        MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, s_sendDefs, CHAR_MSG_SEND_COUNT, ChCliRecvGetDefs(),
                           CHAR_MSG_RECV_COUNT);
    }
} s_charMsgRegistrar;

// The one way out for the senders below. The record is a local of the sender, so a test procedure
// that wants to keep it has to copy it before returning.
void ChCliSendRecord(const void* record, u32 bytes) {
    // A set procedure replaces the connection completely: nothing reaches the network, and its
    // return value is ignored.
    if (s_msgSendProc) {
        s_msgSendProc(bytes, record);
        return;
    }
    // With no game connection the record is discarded; it is neither queued nor reported.
    if (MsgConn* connection = GcGameCmdGetConn())
        MsgConnSend(connection, bytes, record);
}

// A list of at most room elements, count cut to room.
u32 CopyList(u32* dest, u32 room, u32 count, const u32* items) {
    // The cut is silent: with room 16 and count 20, the first 16 elements are copied and 16 is
    // returned. Senders that treat an oversized list as an error assert before they call this.
    if (count > room)
        count = room;
    // memcpy needs valid pointers even for zero bytes, so the test lets a caller pass null items
    // together with a count of 0.
    if (count)
        std::memcpy(dest, items, (size_t)count * sizeof(u32));
    // The caller stores this as the record's count, which keeps the count in step with what was
    // copied.
    return count;
}

}  // namespace

// The empty body still gives other code a symbol to refer to. When this object file sits in a
// static library, such a reference makes the linker take it in, and the registrar above comes with
// it; otherwise the registration could be missing.
void ChCliMsgLink() {}

// Passing null restores sending through the connection. The pointer stays set until the next call,
// so a test has to reset it when it ends.
void ChCliSetSendProcForTest(u32 (*proc)(u32 bytes, const void* record)) {
    s_msgSendProc = proc;
}

// The result has CHAR_MSG_SEND_COUNT entries and static lifetime; the caller must not free it.
const MsgSendDef* ChCliMsgGetSendDefsForTest() {
    return s_sendDefs;
}

// The plain senders follow this pattern: zero the record, set the id, copy the arguments, send the
// whole record by its size. They check nothing, so ranges are the caller's duty.
void ChCliSendAttribLower(u32 agent, u32 value1, u32 value2) {
    ChCliMsg0E message{};
    message.id = 0x0e;
    message.agent = agent;
    message.value1 = value1;
    message.value2 = value2;
    ChCliSendRecord(&message, sizeof(message));
}

// Same fields as ChCliSendAttribLower; only the id tells the two requests apart.
void ChCliSendAttribRaise(u32 agent, u32 value1, u32 value2) {
    ChCliMsg0F message{};
    message.id = 0x0f;
    message.agent = agent;
    message.value1 = value1;
    message.value2 = value2;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendQuestAbandon(u32 value1) {
    ChCliMsg11 message{};
    message.id = 0x11;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendQuestShare(u32 value1) {
    ChCliMsg12 message{};
    message.id = 0x12;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// The id is the whole message: s_msg13 has no further fields.
void ChCliSendQuestClearActive() {
    ChCliMsg13 message{};
    message.id = 0x13;

    ChCliSendRecord(&message, sizeof(message));
}

// value1 is a 32-bit field and value2 an 8-bit one, so value2 has to fit in 0 to 255.
void ChCliSendQuestSetActive(u32 value1, u32 value2) {
    ChCliMsg14 message{};
    message.id = 0x14;
    message.value1 = value1;
    message.value2 = value2;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendSetAiMode(u32 agent, u32 value1) {
    ChCliMsg15 message{};
    message.id = 0x15;
    message.agent = agent;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// Both arguments are agents and the compiler cannot catch a swap; agent1 is the first field on the
// wire.
void ChCliSendCommandTarget(u32 agent1, u32 agent2) {
    ChCliMsg16 message{};
    message.id = 0x16;
    message.agent1 = agent1;
    message.agent2 = agent2;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendCommandAgent(u32 agent) {
    ChCliMsg17 message{};
    message.id = 0x17;
    message.agent = agent;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendCommandSkillSlot(u32 agent, u32 value1) {
    ChCliMsg19 message{};
    message.id = 0x19;
    message.agent = agent;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendCommandMove(u32 agent, const float2& point, u32 value1) {
    ChCliMsg1A message{};
    message.id = 0x1a;
    message.agent = agent;
    message.point = point;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// Same as ChCliSendCommandMove without the agent field, so the message names no single agent.
void ChCliSendCommandMoveAll(const float2& point, u32 value1) {
    ChCliMsg1B message{};
    message.id = 0x1b;
    message.point = point;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// The second agent comes after the two values, in the call as in s_msg1C.
void ChCliSendSkillBarRequest(u32 agent1, u32 value1, u32 value2, u32 agent2) {
    ChCliMsg1C message{};
    message.id = 0x1c;
    message.agent1 = agent1;
    message.value1 = value1;
    message.value2 = value2;
    message.agent2 = agent2;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendSkillBarRequestClear(u32 agent, u32 value1, u32 value2) {
    ChCliMsg1D message{};
    message.id = 0x1d;
    message.agent = agent;
    message.value1 = value1;
    message.value2 = value2;
    ChCliSendRecord(&message, sizeof(message));
}

// The value is declared FIELD_U16, here and in ChCliSendHeroKick, so it has to stay at 65535 or
// below.
void ChCliSendHeroAdd(u32 value1) {
    ChCliMsg1E message{};
    message.id = 0x1e;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendHeroKick(u32 value1) {
    ChCliMsg1F message{};
    message.id = 0x1f;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendRequest20(u32 value1) {
    ChCliMsg20 message{};
    message.id = 0x20;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendEffectRequestA(u32 agent, u32 value1) {
    ChCliMsg21 message{};
    message.id = 0x21;
    message.agent = agent;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendEffectRequestB(u32 agent, u32 value1) {
    ChCliMsg22 message{};
    message.id = 0x22;
    message.agent = agent;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// The 8-bit value comes before the agent, unlike most senders here that take an agent first.
void ChCliSendAnnounce(u32 value1, u32 agent) {
    ChCliMsg23 message{};
    message.id = 0x23;
    message.value1 = value1;
    message.agent = agent;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendSkillMonitorRequest(u32 agent, u32 value1) {
    ChCliMsg24 message{};
    message.id = 0x24;
    message.agent = agent;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendWeaponSetRequest(u32 agent, u32 value1, u32 value2) {
    ChCliMsg25 message{};
    message.id = 0x25;
    message.agent = agent;
    message.value1 = value1;
    message.value2 = value2;
    ChCliSendRecord(&message, sizeof(message));
}

// value1 is an 8-bit field in s_msg26.
void ChCliSendCoreAction(u32 agent, u32 value1) {
    ChCliMsg26 message{};
    message.id = 0x26;
    message.agent = agent;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// value1 and value2 are 32-bit fields, while value3 is 8-bit.
void ChCliSendSkillUse(u32 agent, u32 value1, u32 value2, u32 value3) {
    ChCliMsg27 message{};
    message.id = 0x27;
    message.agent = agent;
    message.value1 = value1;
    message.value2 = value2;
    message.value3 = value3;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendCancel() {
    ChCliMsg28 message{};
    message.id = 0x28;

    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendEffectDrop(u32 value1) {
    ChCliMsg29 message{};
    message.id = 0x29;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// value2 is an 8-bit field; value1 has the full 32 bits.
void ChCliSendSelectItem(u32 value1, u32 value2) {
    ChCliMsg2C message{};
    message.id = 0x2c;
    message.value1 = value1;
    message.value2 = value2;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendBundleDrop() {
    ChCliMsg2E message{};
    message.id = 0x2e;

    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendItemRequestA(u32 value1) {
    ChCliMsg2F message{};
    message.id = 0x2f;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendItemRequestB(u32 value1) {
    ChCliMsg30 message{};
    message.id = 0x30;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendItemRequestC(u32 agent, u32 value1) {
    ChCliMsg31 message{};
    message.id = 0x31;
    message.agent = agent;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// Sent as 8 bits and without an agent, unlike ChCliSendWeaponSetRequest, which names the agent and
// sends two 32-bit values.
void ChCliSendWeaponSetSelect(u32 value1) {
    ChCliMsg32 message{};
    message.id = 0x32;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendCoreActionTarget(u32 agent) {
    ChCliMsg33 message{};
    message.id = 0x33;
    message.agent = agent;
    ChCliSendRecord(&message, sizeof(message));
}

// The middle value is the narrow one: 8 bits between two 32-bit fields.
void ChCliSendGuildAdjustFaction(u32 value1, u32 value2, u32 value3) {
    ChCliMsg35 message{};
    message.id = 0x35;
    message.value1 = value1;
    message.value2 = value2;
    message.value3 = value3;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendCoreActionValue(u32 agent, u32 value1) {
    ChCliMsg39 message{};
    message.id = 0x39;
    message.agent = agent;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendDialogReply(u32 value1) {
    ChCliMsg3B message{};
    message.id = 0x3b;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendSkillPlace(u32 value1) {
    ChCliMsg3C message{};
    message.id = 0x3c;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// Each point is followed directly by its own value, so the order is point, value, point, value.
// Grouping the two points together would not match s_msg3D.
void ChCliSendMoveDirection(const float2& point1, u32 value1, const float2& point2, u32 value2) {
    ChCliMsg3D message{};
    message.id = 0x3d;
    message.point1 = point1;
    message.value1 = value1;
    message.point2 = point2;
    message.value2 = value2;
    ChCliSendRecord(&message, sizeof(message));
}

// The same fields as ChCliSendPosition and ChCliSendMapPointRequest; the id alone decides how the
// point is taken.
void ChCliSendMoveToPointRequest(const float2& point, u32 value1) {
    ChCliMsg3E message{};
    message.id = 0x3e;
    message.point = point;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendActionValue(u32 agent, u32 value1) {
    ChCliMsg3F message{};
    message.id = 0x3f;
    message.agent = agent;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendTemplateRequest(u32 agent, u32 value1) {
    ChCliMsg41 message{};
    message.id = 0x41;
    message.agent = agent;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendViewRequestA(u32 agent) {
    ChCliMsg42 message{};
    message.id = 0x42;
    message.agent = agent;
    ChCliSendRecord(&message, sizeof(message));
}

// An 8-bit value here, whereas ChCliSendViewRequestC sends its value as 32 bits.
void ChCliSendViewRequestB(u32 value1) {
    ChCliMsg43 message{};
    message.id = 0x43;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendViewRequestC(u32 value1) {
    ChCliMsg44 message{};
    message.id = 0x44;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// The agent stands third, after two 32-bit values, and the last value is 8-bit; ChCliSendSkillUse
// has the agent first.
void ChCliSendSkillUseAt(u32 value1, u32 value2, u32 agent, u32 value3) {
    ChCliMsg46 message{};
    message.id = 0x46;
    message.value1 = value1;
    message.value2 = value2;
    message.agent = agent;
    message.value3 = value3;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendPosition(const float2& point, u32 value1) {
    ChCliMsg47 message{};
    message.id = 0x47;
    message.point = point;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendMapPointRequest(const float2& point, u32 value1) {
    ChCliMsg48 message{};
    message.id = 0x48;
    message.point = point;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendInteract(u32 agent) {
    ChCliMsg49 message{};
    message.id = 0x49;
    message.agent = agent;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendTradeRequest(u32 value1) {
    ChCliMsg4B message{};
    message.id = 0x4b;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// The widths are 8, 16 and 8 bits, so only value2 may exceed 255.
void ChCliSendItemMove(u32 value1, u32 value2, u32 value3) {
    ChCliMsg4F message{};
    message.id = 0x4f;
    message.value1 = value1;
    message.value2 = value2;
    message.value3 = value3;
    ChCliSendRecord(&message, sizeof(message));
}

// ChCliSendItemMove with an agent in front; the three values keep the widths 8, 16 and 8 bits.
void ChCliSendItemMoveAgent(u32 agent, u32 value1, u32 value2, u32 value3) {
    ChCliMsg50 message{};
    message.id = 0x50;
    message.agent = agent;
    message.value1 = value1;
    message.value2 = value2;
    message.value3 = value3;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendActionAgentValue(u32 agent, u32 value1) {
    ChCliMsg51 message{};
    message.id = 0x51;
    message.agent = agent;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// The counterpart of ChCliSendActionAgentValue with a 32-bit value in place of an 8-bit one; a
// value above 255 needs this one.
void ChCliSendActionAgentWord(u32 agent, u32 value1) {
    ChCliMsg52 message{};
    message.id = 0x52;
    message.agent = agent;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendActionSelect(u32 value1) {
    ChCliMsg53 message{};
    message.id = 0x53;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendRequest55(u32 value1) {
    ChCliMsg55 message{};
    message.id = 0x55;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// value1 is a 16-bit field, as in ChCliSendHeroAdd, and value2 is a 32-bit one.
void ChCliSendHeroAppearance(u32 value1, u32 value2) {
    ChCliMsg56 message{};
    message.id = 0x56;
    message.value1 = value1;
    message.value2 = value2;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendAttribTipRequest(u32 value1, u32 value2) {
    ChCliMsg57 message{};
    message.id = 0x57;
    message.value1 = value1;
    message.value2 = value2;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendTitleRequestA(u32 value1) {
    ChCliMsg58 message{};
    message.id = 0x58;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendTitleRequestB() {
    ChCliMsg59 message{};
    message.id = 0x59;

    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendTitleRequestC() {
    ChCliMsg5A message{};
    message.id = 0x5a;

    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendCaptureRequest(u32 value1) {
    ChCliMsg5B message{};
    message.id = 0x5b;
    message.value1 = value1;
    ChCliSendRecord(&message, sizeof(message));
}

// Changes go out as one message per call; to replace the skills in one message use
// ChCliSendSkillBarSetAll.
void ChCliSendSkillBarSetSlot(u32 agent, u32 value1, u32 value2, u32 value3) {
    ChCliMsg5C message{};
    message.id = 0x5c;
    message.agent = agent;
    message.value1 = value1;
    message.value2 = value2;
    message.value3 = value3;
    ChCliSendRecord(&message, sizeof(message));
}

// Four 32-bit values follow the agent, one more than in ChCliSendSkillBarMove. They have the same
// type, so their order in the call is the only thing that tells them apart.
void ChCliSendSkillBarSwap(u32 agent, u32 value1, u32 value2, u32 value3, u32 value4) {
    ChCliMsg5E message{};
    message.id = 0x5e;
    message.agent = agent;
    message.value1 = value1;
    message.value2 = value2;
    message.value3 = value3;
    message.value4 = value4;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendSkillBarMove(u32 agent, u32 value1, u32 value2, u32 value3) {
    ChCliMsg5F message{};
    message.id = 0x5f;
    message.agent = agent;
    message.value1 = value1;
    message.value2 = value2;
    message.value3 = value3;
    ChCliSendRecord(&message, sizeof(message));
}

// Both values are 8-bit fields in s_msg60.
void ChCliSendCreateRequest(u32 value1, u32 value2) {
    ChCliMsg60 message{};
    message.id = 0x60;
    message.value1 = value1;
    message.value2 = value2;
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendSelectPair(u32 agent1, u32 agent2) {
    ChCliMsgC1 message{};
    message.id = 0xc1;
    message.agent1 = agent1;
    message.agent2 = agent2;
    ChCliSendRecord(&message, sizeof(message));
}

// One count serves both arrays, so attributes and values must each hold count elements. Both lists
// are cut at the same limit, so element i of one still belongs to element i of the other. An
// oversized count is shortened without an assertion.
void ChCliSendAttribRequestSet(u32 agent, u32 count, const u32* attributes, const u32* values) {
    ChCliMsg10 message{};
    message.id = 0x10;
    message.agent = agent;
    message.count1 = CopyList(message.items1, CHAR_MAX_ATTRIB_REQUEST, count, attributes);
    message.count2 = CopyList(message.items2, CHAR_MAX_ATTRIB_REQUEST, count, values);
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendMinimapDraw(u32 value, u32 knotCount, const CharCliKnot* knots) {
    ChCliMsg2B message{};
    // The loop below writes knotCount elements without a limit of its own, so this check has to
    // come first.
    ASSERT_MSG(knotCount <= ARRAY_COUNT(message.items), "knotCount <= arrsize(message.knotData)");
    message.id = 0x2b;
    message.value1 = value;
    message.count = knotCount;
    // Each knot is packed into one word, y in the upper 16 bits and x in the lower: x = 3 and y =
    // 5 give 0x00050003. The mask keeps the high bits of x, such as a sign extension, out of y's
    // half.
    for (u32 i = 0; i < knotCount; ++i)
        message.items[i] = ((u32)knots[i].y << 16) | ((u32)knots[i].x & 0xFFFF);
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendGuildAddService(u32 value1, u32 value2, u32 count, const u32* items) {
    ChCliMsg34 message{};
    // An oversized list is a caller error here, although CopyList would also cut it.
    ASSERT_MSG(count <= ARRAY_COUNT(message.items), "count <= arrsize(message.data)");
    message.id = 0x34;
    message.value1 = value1;
    message.value2 = value2;
    message.count = CopyList(message.items, CHAR_GUILD_SERVICES, count, items);
    ChCliSendRecord(&message, sizeof(message));
}

// Each text is copied with its own limit into a zeroed buffer, so a short name leaves zeros behind
// it and no stale characters.
void ChCliSendGuildRegister(u32 value, const char16_t* name, const char16_t* tag) {
    ChCliMsg36 message{};
    message.id = 0x36;
    message.value1 = value;
    StrCopyWhole(message.text1, name, CHAR_GUILD_NAME_CHARS);
    StrCopyWhole(message.text2, tag, CHAR_GUILD_TAG_CHARS);
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendGuildSetTabard(u32 value, const u32 fields[7]) {
    ChCliMsg38 message{};
    message.id = 0x38;
    message.value1 = value;
    // The record has separate members and no array, so this table of pointers maps fields[0] to
    // value2 and so on up to fields[6] to value8. The members are full u32 even though s_msg38
    // sends them as 8 or 16 bits. The caller must supply exactly seven readable entries.
    u32* slots[7] = {&message.value2, &message.value3, &message.value4, &message.value5,
                     &message.value6, &message.value7, &message.value8};
    for (u32 i = 0; i < 7; ++i)
        *slots[i] = fields[i];
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendBlock(u32 bytes, const void* data) {
    ChCliMsg45 message{};
    // The limit is taken with sizeof because bytes counts bytes, not elements. It guards the copy
    // below, which has no limit of its own.
    ASSERT_MSG(bytes <= sizeof(message.items), "bytes <= sizeof(message.data)");
    message.id = 0x45;
    message.count = bytes;
    // With bytes 0 the data pointer is not read and may be null; the message then carries an empty
    // list.
    if (bytes)
        std::memcpy(message.items, data, bytes);
    ChCliSendRecord(&message, sizeof(message));
}

// Picks between two messages by whether quantities are given. Null for both quantity arrays
// selects the short 0x4a; one array is enough to select 0x4d, which carries quantities for both
// sides. The id arrays must hold as many elements as their counts say.
void ChCliSendTransaction(u32 service, u32 amountGiven, u32 giveCount, const u32* giveIds, const u32* giveQuantities,
                          u32 amountReceived, u32 recvCount, const u32* recvIds, const u32* recvQuantities) {
    // Both counts are checked before either branch because the quantity loops further down index
    // the record arrays with the counts as given.
    ASSERT_MSG(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERT_MSG(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    if (!giveQuantities && !recvQuantities) {
        ChCliMsg4A message{};
        message.id = 0x4a;
        message.value1 = service;
        message.value2 = amountGiven;
        message.count1 = CopyList(message.items1, CHAR_MAX_TRANSACT_ITEM_COUNT, giveCount, giveIds);
        message.value3 = amountReceived;
        message.count2 = CopyList(message.items2, CHAR_MAX_TRANSACT_ITEM_COUNT, recvCount, recvIds);
        ChCliSendRecord(&message, sizeof(message));
        return;
    }
    // Reached when at least one side has quantities; the side without them is filled with ones.
    // Giving two items with quantities 3 and 1 for one item without quantities sends 3, 1 on the
    // first side and 1 on the second.
    ChCliMsg4D message{};
    message.id = 0x4d;
    message.value1 = service;
    message.value2 = amountGiven;
    message.count1 = CopyList(message.items1, CHAR_MAX_TRANSACT_ITEM_COUNT, giveCount, giveIds);
    // Equal to count1, since the assertion rules out a cut; ids and quantities are matched by
    // index and need the same length.
    message.count2 = giveCount;
    // A quantity travels in one byte, so the caller keeps it at 255 or below.
    for (u32 i = 0; i < giveCount; ++i)
        message.items2[i] = giveQuantities ? (u8)giveQuantities[i] : 1;
    message.value3 = amountReceived;
    message.count3 = CopyList(message.items3, CHAR_MAX_TRANSACT_ITEM_COUNT, recvCount, recvIds);
    message.count4 = recvCount;
    // The same rule as for the given side, tested separately, because either quantity array may be
    // null in this branch.
    for (u32 i = 0; i < recvCount; ++i)
        message.items4[i] = recvQuantities ? (u8)recvQuantities[i] : 1;
    ChCliSendRecord(&message, sizeof(message));
}

// Has no quantities: like the short transaction it sends only ids, with an additional flag before
// the amounts.
void ChCliSendTradeOffer(u32 value, u32 flag, u32 amountGiven, u32 giveCount, const u32* giveIds, u32 amountReceived,
                         u32 recvCount, const u32* recvIds) {
    ASSERT_MSG(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERT_MSG(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ChCliMsg4C message{};
    message.id = 0x4c;
    message.value1 = value;
    // Reduced to 0 or 1 because the field is 8 bits wide: a flag passed as 0x100 is sent as 1 and
    // not lost with its upper bits.
    message.value2 = flag ? 1 : 0;
    message.value3 = amountGiven;
    message.count1 = CopyList(message.items1, CHAR_MAX_TRANSACT_ITEM_COUNT, giveCount, giveIds);
    message.value4 = amountReceived;
    message.count2 = CopyList(message.items2, CHAR_MAX_TRANSACT_ITEM_COUNT, recvCount, recvIds);
    ChCliSendRecord(&message, sizeof(message));
}

// The text limit is CHAR_ACCT_NAME_REQUEST_CHARS and goes with FieldString(122) in s_msg4E; value
// is an 8-bit field.
void ChCliSendAcctNameRequest(u32 value, const char16_t* text) {
    ChCliMsg4E message{};
    message.id = 0x4e;
    message.value1 = value;
    StrCopyWhole(message.text1, text, CHAR_ACCT_NAME_REQUEST_CHARS);
    ChCliSendRecord(&message, sizeof(message));
}

// A count above CHAR_SKILL_BAR_SLOTS is cut and the remaining skills are dropped without an
// assertion. With count 0 the skills pointer is not read, and an empty list is sent.
void ChCliSendSkillBarSetAll(u32 agent, u32 count, const u32* skills) {
    ChCliMsg5D message{};
    message.id = 0x5d;
    message.agent = agent;
    message.count = CopyList(message.items, CHAR_SKILL_BAR_SLOTS, count, skills);
    ChCliSendRecord(&message, sizeof(message));
}

void ChCliSendVote(const char16_t* name, u32 kind) {
    // Valid kinds run from 0 to CHAR_VOTES - 1; the kind is sent in 8 bits.
    ASSERT_MSG(kind < CHAR_VOTES, "kind < CHAR_VOTES");
    ChCliMsgC0 message{};
    message.id = 0xc0;
    // The text comes before the kind, following s_msgC0, although most senders here put their
    // numbers first.
    StrCopyWhole(message.text1, name, CHAR_VOTE_NAME_CHARS);
    message.value1 = kind;
    ChCliSendRecord(&message, sizeof(message));
}

// Neither argument is clamped or normalised here; an angle beyond a full turn is passed on as
// given.
void CharCliSendRotation(float angle, float rate) {
    ChCliMsg40 message{};
    message.id = 0x40;
    message.angle = angle;
    message.rate = rate;
    ChCliSendRecord(&message, sizeof(message));
}
