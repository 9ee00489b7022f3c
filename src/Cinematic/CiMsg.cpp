/*
 * Connects the server's cinematic messages to the cinematic client that is installed at the time.
 * The constant layouts give each message as its number followed by its field words, and s_channel
 * hands them to the game protocol together with their handlers. A handler casts the decoded record
 * to the matching CiMsgRecv struct and calls through s_procs. That table starts as a copy of the
 * defaults and CiSetCliProcs puts a default wherever it is given null, which is why the handlers
 * call without checking.
 */
#include "Cinematic/CiMsg.h"

#include "Base/Rtl/Log.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"

namespace {

// The last argument is the size in the message. In the decoded record each integer takes a whole
// u32, so 0xff carries two one-byte fields while its record is 4+4+4 = 12 bytes.
constexpr u32 FIELD_U8  = MsgFieldWord(MSG_FIELD_INT, 0, 1);
constexpr u32 FIELD_U16 = MsgFieldWord(MSG_FIELD_INT, 0, 2);
constexpr u32 FIELD_U32 = MsgFieldWord(MSG_FIELD_INT, 0, 4);

constexpr u32 s_send63[] = {CINE_MSG_SKIP_REQUEST};
constexpr u32 s_recvFE[] = {0xfe};
constexpr u32 s_recvFF[] = {0xff, FIELD_U8, FIELD_U8};
constexpr u32 s_recv100[] = {0x100, FIELD_U8};
constexpr u32 s_recv101[] = {0x101, FIELD_U8};
// Decodes to three u32 and 80 two-byte units, 12+160 = 172 bytes. The length has to be the
// constant that sizes the name in CiMsgRecv102, or layout and struct would disagree.
constexpr u32 s_recv102[] = {0x102, FIELD_U32, FIELD_U16, MsgFieldString(CINE_TOKEN_NAME_CHARS)};
constexpr u32 s_recv103[] = {0x103};
constexpr u32 s_recv104[] = {0x104, MsgFieldWord(MSG_FIELD_VARCOUNT, 0, CINE_SCRIPT_BLOCK), MsgFieldWord(MSG_FIELD_VAR, 0, 0)};
constexpr u32 s_recv105[] = {0x105};

// The defaults until the cinematic client starts.
void NoSkip() {
    LogMsg(LOG_DEBUG, "Cinematic: skip (no cinematic client)");
}
void NoSkipCount(u32 count, u32 total) {
    LogMsg(LOG_DEBUG, "Cinematic: skip count %u of %u (no cinematic client)", count, total);
}
void NoSegment(u32 segment) {
    LogMsg(LOG_DEBUG, "Cinematic: segment %u (no cinematic client)", segment);
}
void NoStart(u32 noSkip) {
    LogMsg(LOG_DEBUG, "Cinematic: start %u (no cinematic client)", noSkip);
}
void NoToken(u32 key, u32 agent, const char16_t* name) {
    LogMsg(LOG_DEBUG, "Cinematic: token %u agent %u \"%S\" (no cinematic client)", key, agent, name);
}
void NoResume() {
    LogMsg(LOG_DEBUG, "Cinematic: resume (no cinematic client)");
}
void NoScript(u32 count, const u8*) {
    LogMsg(LOG_DEBUG, "Cinematic: script block of %u bytes (no cinematic client)", count);
}
void NoEnd() {
    LogMsg(LOG_DEBUG, "Cinematic: end (no cinematic client)");
}

// Unlike the other defaults it writes no log line.
u32 NotPlaying() {
    return 0;
}

constexpr CiCliProcs s_defaults{NoSkip, NoSkipCount, NoSegment, NoStart, NoToken, NoResume, NoScript, NoEnd, NotPlaying};
// Initialised from a constant, so it is already filled when the constructors of static objects
// run.
CiCliProcs s_procs = s_defaults;

int OnSkip(const void*, void*) {
    s_procs.skip();
    return 1;
}
int OnSkipCount(const void* record, void*) {
    const auto& m = *(const CiMsgRecvFF*)record;
    s_procs.setSkipCount(m.count, m.total);
    return 1;
}
int OnSegment(const void* record, void*) {
    s_procs.playSegment(((const CiMsgRecv100*)record)->segment);
    return 1;
}
int OnStart(const void* record, void*) {
    s_procs.start(((const CiMsgRecv101*)record)->noSkip);
    return 1;
}
int OnToken(const void* record, void*) {
    const auto& m = *(const CiMsgRecv102*)record;
    s_procs.addToken(m.key, m.agent, m.name);
    return 1;
}
int OnResume(const void*, void*) {
    s_procs.resume();
    return 1;
}
int OnScript(const void* record, void*) {
    const auto& m = *(const CiMsgRecv104*)record;
    s_procs.receiveScript(m.count, m.bytes);
    return 1;
}
int OnEnd(const void*, void*) {
    s_procs.requestEnd();
    return 1;
}

constexpr MsgSendDef s_sendDefs[] = {{s_send63, ARRAY_COUNT(s_send63)}};
// The handlers cast their record without looking at its number, so each layout must stay beside
// the handler that expects its struct. A wrong pair would still compile and misread the record.
constexpr MsgRecvDef s_recvDefs[CINE_MSG_RECV_COUNT] = {
    {s_recvFE, ARRAY_COUNT(s_recvFE), OnSkip},       {s_recvFF, ARRAY_COUNT(s_recvFF), OnSkipCount},
    {s_recv100, ARRAY_COUNT(s_recv100), OnSegment},  {s_recv101, ARRAY_COUNT(s_recv101), OnStart},
    {s_recv102, ARRAY_COUNT(s_recv102), OnToken},    {s_recv103, ARRAY_COUNT(s_recv103), OnResume},
    {s_recv104, ARRAY_COUNT(s_recv104), OnScript},   {s_recv105, ARRAY_COUNT(s_recv105), OnEnd},
};

// The object exists for the side effect of its constructor. The tables it passes are constants, so
// they need no earlier initialisation.
const struct CiMsgChannel {
    CiMsgChannel() {
        MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, s_sendDefs, ARRAY_COUNT(s_sendDefs), s_recvDefs,
                           CINE_MSG_RECV_COUNT);
    }
} s_channel;

// T is deduced from all three arguments, so a procedure with another signature does not compile.
// Mixing up two fields of the same type, such as skip and resume, would go unnoticed.
template <class T>
void Fill(T* field, T given, T fallback) {
    *field = given ? given : fallback;
}

}  // namespace

// Each call writes every field again: a null field returns to its default and does not keep what
// an earlier call installed.
void CiSetCliProcs(const CiCliProcs* procs) {
    const CiCliProcs given = procs ? *procs : CiCliProcs{};
    Fill(&s_procs.skip, given.skip, s_defaults.skip);
    Fill(&s_procs.setSkipCount, given.setSkipCount, s_defaults.setSkipCount);
    Fill(&s_procs.playSegment, given.playSegment, s_defaults.playSegment);
    Fill(&s_procs.start, given.start, s_defaults.start);
    Fill(&s_procs.addToken, given.addToken, s_defaults.addToken);
    Fill(&s_procs.resume, given.resume, s_defaults.resume);
    Fill(&s_procs.receiveScript, given.receiveScript, s_defaults.receiveScript);
    Fill(&s_procs.requestEnd, given.requestEnd, s_defaults.requestEnd);
    Fill(&s_procs.isPlaying, given.isPlaying, s_defaults.isPlaying);
}

void CiSendSkipRequest() {
    const u32 record = CINE_MSG_SKIP_REQUEST;
    // The record is the four-byte message number alone. Without a connection the request is
    // dropped, not kept for later.
    if (MsgConn* connection = GcGameCmdGetConn())
        MsgConnSend(connection, sizeof(record), &record);
}

const MsgRecvDef* CiMsgGetRecvDefsForTest() {
    return s_recvDefs;
}

// The body is empty because only the reference matters: it makes the linker take this object file
// from a library, and s_channel with it.
void CinematicMsgLink() {}

u32 CiCliIsPlaying() {
    return s_procs.isPlaying();
}
