// The mission channel: the 15 send and 68 receive layouts, their registration, and the handlers
// of the instance's identity, the named values, the team table and the messages the client
// passes on to the windows, the map's environment, the network graph and the agent view.
#include "Mission/Cli/MissionCliPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/Msg.h"

#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// Describes each message of the mission channel as an array of field words headed by its id, pairs
// the receive layouts with handlers, and registers both tables with the message layer from a
// static object's constructor. A handler casts the unpacked record to the packed struct that
// mirrors its layout, then stores values in the shared context, calls a procedure of the
// MissionCliUp or MissionCliNet tables, or broadcasts a UI message. It returns 1 when the message
// is accepted and 0 to fail the connection. Outgoing records go through MissionCliSend. A layout,
// its struct and its handler have to change together, because nothing but the field order ties
// them.
constexpr u32 U32 = MsgFieldWord(MSG_FIELD_U32, 0, 0);
// The last argument is the width on the wire in bytes. In the record the field still takes a whole
// u32, so a struct member for a U8 or U16 must be declared u32.
constexpr u32 U16 = MsgFieldWord(MSG_FIELD_INT, 0, 2);
constexpr u32 U8 = MsgFieldWord(MSG_FIELD_INT, 0, 1);
constexpr u32 Block(u32 n) { return MsgFieldWord(MSG_FIELD_BLOCK, 0, n); }
constexpr u32 Str(u32 n) { return MsgFieldString(n); }
// Goes together with a following VAR: the record then holds a u32 byte count and after it an array
// of n bytes, of which only the counted ones are filled.
constexpr u32 Bytes(u32 n) { return MsgFieldWord(MSG_FIELD_VARCOUNT, 0, n); }
constexpr u32 VAR = MsgFieldWord(MSG_FIELD_VAR, 0, 0);
// The fields after this word form one element that occurs up to n times. The record has a u32
// count in its place, followed by room for all n elements.
constexpr u32 Repeat(u32 n) { return MsgFieldWord(MSG_FIELD_STRUCT, 0, n); }

#define LAYOUT(name, ...) const u32 name[] = {__VA_ARGS__}
// The length comes from sizeof, so the argument must be the array itself and not a pointer. It
// counts the id word too: c8b has 4 entries for 3 fields.
#define SEND(name) {name, (u32)(sizeof(name) / sizeof(name[0]))}
#define RECV(name, proc) {name, (u32)(sizeof(name) / sizeof(name[0])), proc}

// Client to server.
LAYOUT(c88, 0x88);
LAYOUT(c89, 0x89);
LAYOUT(c8a, 0x8a);
LAYOUT(c8b, 0x8b, Str(20), Block(8), U32);
LAYOUT(c8c, 0x8c);
LAYOUT(c8d, 0x8d, U16, U8);
LAYOUT(c8e, 0x8e, U32);
LAYOUT(c8f, 0x8f);
LAYOUT(c90, 0x90, Block(16));
LAYOUT(c91, 0x91, U8, U8);
LAYOUT(c92, 0x92, Bytes(112), VAR);
LAYOUT(c93, 0x93, U16);
LAYOUT(c94, 0x94, U8);
LAYOUT(c95, 0x95, U8);
LAYOUT(c96, 0x96, U32, U16, U8);

// Server to client.
LAYOUT(s16e, 0x16e, U8);
LAYOUT(s16f, 0x16f);
LAYOUT(s170, 0x170);
// Shared by 0x171 and 0x174, so that adding and replacing a tournament carry the same fields and
// cannot drift apart.
#define TOURNAMENT U32, U8, U32, U32, U32, U32, U32, U32, U8, U8, U8, U8, U8, U16, U16, U16, U16, U16, U32, U8, U8, U32, U8
LAYOUT(s171, 0x171, TOURNAMENT);
LAYOUT(s172, 0x172, U32);
LAYOUT(s173, 0x173, U32);
LAYOUT(s174, 0x174, TOURNAMENT);
LAYOUT(s175, 0x175, U32, U16, U8, Str(64));
LAYOUT(s176, 0x176, U32, U16);
LAYOUT(s177, 0x177, U32, U16, U8, Str(64));
LAYOUT(s178, 0x178, U16, Str(64), Str(6), U16, U8, U8, U8, U8, U16, U16, U8, U8, U8, U8, U16, U16, U32, U32, U32, U8);
LAYOUT(s179, 0x179, U32, U16, U8);
LAYOUT(s17a, 0x17a, U8);
LAYOUT(s17b, 0x17b);
LAYOUT(s17c, 0x17c, U8, U8, U8, U8);
LAYOUT(s17d, 0x17d, Str(20));
LAYOUT(s17e, 0x17e);
LAYOUT(s17f, 0x17f, U32);
LAYOUT(s180, 0x180, Str(122), U8, U32, U32);
LAYOUT(s181, 0x181, U32);
LAYOUT(s182, 0x182, Str(122), U8);
LAYOUT(s183, 0x183, Str(128), U32);
LAYOUT(s184, 0x184, Str(128), Str(256));
LAYOUT(s185, 0x185, Str(128), U32);
LAYOUT(s186, 0x186);
LAYOUT(s187, 0x187, U32);
LAYOUT(s188, 0x188, Block(16), Str(20), U16, Bytes(1024), VAR);
LAYOUT(s189, 0x189);
LAYOUT(s18a, 0x18a);
LAYOUT(s18b, 0x18b, U32);
LAYOUT(s18c, 0x18c, U8);
LAYOUT(s18d, 0x18d, U16);
LAYOUT(s18e, 0x18e);
LAYOUT(s18f, 0x18f, U16, U16, U32);
LAYOUT(s190, 0x190, U8, U32);
LAYOUT(s191, 0x191, U16);
LAYOUT(s192, 0x192, U16, U8, U8, U8, U32, Str(64), Repeat(8), Str(20));
LAYOUT(s193, 0x193, U16, U8);
LAYOUT(s194, 0x194, U8);
LAYOUT(s195, 0x195, U32, U32, U32, U16, U8, U8, Block(8));
LAYOUT(s196, 0x196, Bytes(1024), VAR);
LAYOUT(s197, 0x197, U8, U16, U32);
LAYOUT(s198, 0x198, U8);
LAYOUT(s19a, 0x19a, U32, U32);
LAYOUT(s19b, 0x19b, U16);
LAYOUT(s19c, 0x19c, Str(122));
LAYOUT(s19d, 0x19d, U32, U16, U16, U8, U8, U8, Repeat(2), U8, U8, U8, U8, U8, U8, U8, U16, U8, Str(48));
LAYOUT(s19e, 0x19e);
LAYOUT(s199, 0x199, U32, U16, U8, U32, U8, U8);
LAYOUT(s19f, 0x19f, Repeat(16), U16, U32);
LAYOUT(s1a0, 0x1a0, U8, Str(122), Str(122), U8, U32, U32, U32, U32);
LAYOUT(s1a1, 0x1a1, U8);
LAYOUT(s1a2, 0x1a2, U8, U8, U32, U32, U32, U32);
LAYOUT(s1a3, 0x1a3, U8, Str(122), Str(122));
LAYOUT(s1a4, 0x1a4, U32, U16, U8, U32, U8, U8, U32, U32, U32, U16, U8, U8, Str(20), Block(8));
LAYOUT(s1a5, 0x1a5, Block(24), U32, U8, U16, U8, U32);
LAYOUT(s1a6, 0x1a6, U8, U8, U32, Str(122), U32, Str(122), U32, U8, U8);
LAYOUT(s1a7, 0x1a7, U8);
LAYOUT(s1a8, 0x1a8, U8, U32);
LAYOUT(s1a9, 0x1a9, U8, U32);
LAYOUT(s1aa, 0x1aa, U8);
LAYOUT(s1ab, 0x1ab, U32);
LAYOUT(s1ac, 0x1ac, U16, U32, U32, Str(20));
LAYOUT(s1ad, 0x1ad, U16, U32, U8, U8, U8, Str(20));
LAYOUT(s1ae, 0x1ae, U16, U8, U8, U8, U8, U8, U16, U8, U32, U32, Str(32), Str(6));
LAYOUT(s1af, 0x1af, Str(122));
LAYOUT(s1b0, 0x1b0, U32);
LAYOUT(s1b1, 0x1b1, U16, U8, U32);

#pragma pack(push, 1)
// The layout sends four single bytes, but each arrives widened, so the record is five u32 with the
// id. The member order is the wire order, which differs from the order of the fields in the
// context.
struct RecFourBytes {  // 0x17c
    u32 id, own, pvp, extra, fourth;
};
struct RecName {  // 0x17d
    u32      id;
    char16_t name[20];
};
struct RecNamedValue {  // 0x183, 0x185
    u32      id;
    char16_t name[128];
    u32      value;
};
struct RecNamedText {  // 0x184
    u32      id;
    char16_t name[128];
    char16_t text[256];
};
struct RecTeamRecord {  // 0x188
    u32      id;
    u8       block[16];
    char16_t name[20];
    u32      value, bytes;
    u8       data[1024];
};
// A message with fewer than three numbers fills only the front of w. For 0x19a, which has two,
// w[2] must not be read.
struct RecWords {  // messages of numbers only
    u32 id, w[3];
};
struct RecTeamAccount {  // 0x1ac
    u32      id, partyId, value1, value2;
    char16_t name[20];
};
struct RecTeamParty {  // 0x1ad
    u32      id, partyId, teamToken, flags, team, extra;
    char16_t name[20];
};
struct RecTeamGuild {  // 0x1ae
    u32      id, partyId;
    // Holds the seven small integers that follow the party id in the layout, each widened to a
    // u32, as one run of 28 bytes.
    u8       tabard[MSN_TEAM_TABARD_BYTES];
    u32      value1, value2;
    char16_t name[32];
    char16_t tag[6];
};
#pragma pack(pop)
// Checks the packing against the layouts: 4 + 16 + 40 + 4 + 4 + 1024 = 1092 bytes, and 4 + 4 + 28
// + 4 + 4 + 64 + 12 = 120 bytes. Padding or a changed bound would shift every later member away
// from where the message layer writes it.
static_assert(sizeof(RecTeamRecord) == 1092 && sizeof(RecTeamGuild) == 120);

constexpr u32 MAP_MUSIC_TRACKS = 23;  // music numbers above 22 select nothing

// The name as ASCII (at most 127 characters): each unit above 0x7F becomes '?', as the ANSI code
// page would render characters it lacks.
std::string AsciiName(const char16_t* name) {
    std::string out;
    // The index bound ends the loop even if the name fills its array without a terminator. Since
    // every unit above 0x7F turns into the same character, names that differ only in such units
    // share one key.
    for (u32 n = 0; n < MISSION_CONFIG_NAME_CHARS - 1 && name[n]; ++n)
        out += name[n] < 0x80 ? (char)name[n] : '?';
    return out;
}

// Takes over the three rights bits from the server and leaves the other player flags, such as the
// observer bit, as they were.
int OnRights(const void* record, void*) {  // 0x16e
    MsCliContext* context = MissionCliGetContext();
    const u32 flags = ((const MsgRecWord*)record)->value;
    // The old rights are cleared first so that a right the server no longer grants disappears. The
    // message's bits do not sit where the flags do: with playerFlags 0x14 and a message value of
    // 5, the mask leaves 0x10, then 0x01 and 0x08 are added, giving 0x19.
    u32 player = context->playerFlags & ~(PLAYER_FLAG_SERVER1 | PLAYER_FLAG_DEVELOPER | PLAYER_FLAG_GM);
    if (flags & 1)
        player |= PLAYER_FLAG_SERVER1;
    if (flags & 2)
        player |= PLAYER_FLAG_DEVELOPER;
    if (flags & 4)
        player |= PLAYER_FLAG_GM;
    context->playerFlags = player;
    // This procedure is called without a null test, unlike the optional ones further down, so it
    // has to be set before the message arrives. A mismatch is only logged, and the message still
    // counts as accepted.
    if (!MissionCliNet().mapPathDataMatches()) {
        LogMsg(LOG_ERROR, "Client pathing data out of sync with server.  You may observe your character 'warping' "
                          "during movement.");
        AgentSuppressSyncWarning();
    }
    // Sent without a payload, so listeners have to read the context. The new flags must therefore
    // be stored before this point.
    MissionCliBroadcast(UI_MSG_PLAYER_RIGHTS_CHANGED, nullptr);
    return 1;
}

// The four values stay ~0u in a new context until this message comes. They are all stored before
// the broadcast, which carries no data of its own.
int OnChapterAccess(const void* record, void*) {  // 0x17c
    const RecFourBytes* r = (const RecFourBytes*)record;
    MsCliContext* context = MissionCliGetContext();
    context->chapterAccessOwn = r->own;
    context->chapterAccessPvp = r->pvp;
    context->chapterAccessExtra = r->extra;
    context->chapterAccessFourth = r->fourth;
    MissionCliBroadcast(UI_MSG_CHAPTER_ACCESS_CHANGED, nullptr);
    return 1;
}

int OnCharName(const void* record, void*) {  // 0x17d
    StrCopy(MissionCliGetContext()->charName, ((const RecName*)record)->name, 20);
    return 1;
}

// Replaces the value of a held name or adds the name. The tables outlive every game server (no
// reset empties them), so a new name past their bound fails the connection.
template <typename Value>
int SetNamedValue(u32 messageId, std::unordered_map<std::string, Value>& table, const char16_t* name, Value value) {
    std::string key = AsciiName(name);
    const auto at = table.find(key);
    // The lookup comes before the bound test, so a full table still accepts new values for names
    // it already holds.
    if (at != table.end()) {
        at->second = std::move(value);
        return 1;
    }
    // The table never grows beyond MISSION_CONFIG_NAMES entries. The log gets the length of the
    // refused key, since MissionCliFail takes a number and not the name.
    if (table.size() >= MISSION_CONFIG_NAMES)
        return MissionCliFail(messageId, "a new name past the named values' bound, characters", (u32)key.size());
    table.emplace(std::move(key), std::move(value));
    return 1;
}

int OnNamedInt(const void* record, void*) {  // 0x183
    const RecNamedValue* r = (const RecNamedValue*)record;
    return SetNamedValue(r->id, MissionCliGetContext()->configInts, r->name, r->value);
}

int OnNamedText(const void* record, void*) {  // 0x184
    const RecNamedText* r = (const RecNamedText*)record;
    // The text is copied up to its terminator into a string of its own, so the table does not
    // depend on the record afterwards.
    return SetNamedValue(r->id, MissionCliGetContext()->configTexts, r->name, std::u16string(r->text));
}

// Tunables have a table apart from the plain integers, although the record is the same. One name
// can thus have a value in each, and each table is bounded separately.
int OnTunable(const void* record, void*) {  // 0x185
    const RecNamedValue* r = (const RecNamedValue*)record;
    return SetNamedValue(r->id, MissionCliGetContext()->configTunables, r->name, r->value);
}

int OnEventValue(const void* record, void*) {  // 0x187
    MissionCliGetContext()->eventValue = ((const MsgRecWord*)record)->value;
    return 1;
}

int OnSummaryValue(const void* record, void*) {  // 0x1ab
    // The hook is optional and runs before the new value is stored, so code that reads
    // summaryValue from inside it still finds the old one.
    if (MissionCliUp().itemEnableFileNotify)
        MissionCliUp().itemEnableFileNotify();
    MissionCliGetContext()->summaryValue = ((const MsgRecWord*)record)->value;
    return 1;
}

int OnDistrictNumber(const void* record, void*) {  // 0x1b0
    u32 number = ((const MsgRecWord*)record)->value;
    // The context keeps the number signed, with -1 as its initial value, while the broadcast
    // passes the unsigned number as received.
    MissionCliGetContext()->districtNumber = (i32)number;
    MissionCliBroadcast(UI_MSG_DISTRICT_NUMBER, &number);
    return 1;
}

int OnAccepted(const void*, void*) {  // 0x186, 0x18d: nothing changes
    return 1;
}

// Repacks the record for the windows without copying the variable data: payload.data points into
// the record, with payload.bytes as its length. A listener that needs the data beyond the
// broadcast has to copy it.
int OnTeamRecord(const void* record, void*) {  // 0x188
    const RecTeamRecord* r = (const RecTeamRecord*)record;
    MissionCliTeamRecordMsg payload = {};
    memcpy(payload.block, r->block, sizeof(payload.block));
    payload.name = r->name;
    payload.value = r->value;
    payload.bytes = r->bytes;
    payload.data = r->data;
    MissionCliBroadcast(UI_MSG_MISSION_TEAM_RECORD, &payload);
    return 1;
}

int OnValue(const void* record, void*) {  // 0x18b
    // Copied to a local because the broadcast takes a non-const pointer, while the record is
    // const. The payload is the address of this local, so it ends with the handler.
    u32 value = ((const MsgRecWord*)record)->value;
    MissionCliBroadcast(UI_MSG_MISSION_VALUE, &value);
    return 1;
}

// The wire field is one byte, yet listeners get the address of a full u32, as the message layer
// has already widened it.
int OnByteValue(const void* record, void*) {  // 0x18c
    u32 value = ((const MsgRecWord*)record)->value;
    MissionCliBroadcast(UI_MSG_MISSION_BYTE_VALUE, &value);
    return 1;
}

int OnFlag(const void* record, void*) {  // 0x194
    // The first word is 0 in every case. The second is 1 just for the value 2, so the values 0, 1
    // and 3 all give 0.
    u32 payload[2] = {0, ((const MsgRecWord*)record)->value == 2 ? 1u : 0u};
    MissionCliBroadcast(UI_MSG_MISSION_FLAG, payload);
    return 1;
}

// The three fields have different widths on the wire (two bytes, one byte, four bytes) but reach
// the listeners as three equal words in the same order.
int OnTriple(const void* record, void*) {  // 0x1b1
    const RecWords* r = (const RecWords*)record;
    u32 payload[3] = {r->w[0], r->w[1], r->w[2]};
    MissionCliBroadcast(UI_MSG_CHAR_SUMMARY_SAVE, payload);
    return 1;
}

int OnEnvFade(const void* record, void*) {  // 0x18f {tag, value, milliseconds}
    const RecWords* r = (const RecWords*)record;
    // The hook is optional, and without it the message is accepted and dropped. It takes seconds,
    // so 1500 milliseconds become 1.5.
    if (MissionCliNet().envFade)
        MissionCliNet().envFade(r->w[0], r->w[1], (f32)r->w[2] / 1000.0f);
    return 1;
}

int OnFireworks(const void* record, void*) {  // 0x1aa
    const u32 mode = ((const MsgRecWord*)record)->value;
    // Modes 0 and 1 are both starts and are handed on as they are, 2 stops, and larger values are
    // accepted without effect. If the start procedure is absent, control reaches the second test,
    // which such a mode cannot pass.
    if (mode <= 1 && MissionCliNet().fireworksStart)
        MissionCliNet().fireworksStart(mode);
    else if (mode == 2 && MissionCliNet().fireworksStop)
        MissionCliNet().fireworksStop();
    return 1;
}

int OnServerStats(const void* record, void*) {  // 0x19a
    const RecWords* r = (const RecWords*)record;
    if (MissionCliNet().setServerStats)
        MissionCliNet().setServerStats(std::bit_cast<f32>(r->w[0]), r->w[1]);
    return 1;
}

int OnMapMusic(const void* record, void*) {  // 0x19b
    const u32 music = ((const MsgRecWord*)record)->value;
    // The test keeps 22 as the last track passed on; 23 and above leave the current music alone
    // and still count as accepted.
    if (music < MAP_MUSIC_TRACKS && MissionCliUp().avSetMapMusic)
        MissionCliUp().avSetMapMusic(music);
    return 1;
}

// The team table's messages: a party the table cannot take, details it cannot attach, or a name
// with a control unit are logged and fail the connection.
int OnTeamAccount(const void* record, void*) {  // 0x1ac
    const RecTeamAccount* r = (const RecTeamAccount*)record;
    // The name is checked before the table is touched, so a rejected message leaves the party's
    // account details unchanged.
    if (!MissionCliPlainName(r->name))
        return MissionCliFail(r->id, "control unit in the player's name of party", r->partyId);
    // The table's answer becomes the handler's result, so a refusal by SetAccount fails the
    // connection just as the name check does.
    return MissionCliGetContext()->teams.SetAccount(r->partyId, r->value1, r->value2, r->name) ? 1 : 0;
}

int OnTeamParty(const void* record, void*) {  // 0x1ad
    const RecTeamParty* r = (const RecTeamParty*)record;
    MsnTeam& teams = MissionCliGetContext()->teams;
    if (!MissionCliPlainName(r->name))
        return MissionCliFail(r->id, "control unit in the name of party", r->partyId);
    // A second message for the same party is an error and not an update. Testing it here gives a
    // duplicate its own log line, separate from other reasons AddParty may have to refuse.
    if (teams.GetParty(r->partyId))
        return MissionCliFail(r->id, "party already in the team table", r->partyId);
    return teams.AddParty(r->partyId, r->teamToken, r->flags, r->team, r->extra, r->name) ? 1 : 0;
}

int OnTeamGuild(const void* record, void*) {  // 0x1ae
    const RecTeamGuild* r = (const RecTeamGuild*)record;
    // Both texts are tested before anything is stored, so a bad tag also keeps a good guild name
    // out of the table.
    if (!MissionCliPlainName(r->name) || !MissionCliPlainName(r->tag))
        return MissionCliFail(r->id, "control unit in the guild name or tag of party", r->partyId);
    return MissionCliGetContext()->teams.SetGuild(r->partyId, r->value1, r->value2, r->tabard, r->name, r->tag) ? 1 : 0;
}

const MsgSendDef s_sendDefs[] = {
    SEND(c88), SEND(c89), SEND(c8a), SEND(c8b), SEND(c8c), SEND(c8d), SEND(c8e), SEND(c8f),
    SEND(c90), SEND(c91), SEND(c92), SEND(c93), SEND(c94), SEND(c95), SEND(c96),
};
// Matches the unbroken id range 0x88 to 0x96, which is 15 messages, and stops the build when an
// entry is lost or added by accident.
static_assert(sizeof(s_sendDefs) / sizeof(s_sendDefs[0]) == 15);

// All handlers have the same signature and cast the record themselves, so a layout paired with the
// wrong one still compiles and would read its fields at wrong offsets. Check the id noted beside
// the handler when changing a row.
const MsgRecvDef s_recvDefs[] = {
    RECV(s16e, OnRights),
    RECV(s16f, MissionCliOnTournamentBatchBegin),
    RECV(s170, MissionCliOnTournamentBatchEnd),
    RECV(s171, MissionCliOnTournamentAdd),
    RECV(s172, MissionCliOnTournamentRemove),
    RECV(s173, MissionCliOnTournamentClear),
    RECV(s174, MissionCliOnTournamentReplace),
    RECV(s175, MissionCliOnRegistrationAdd),
    RECV(s176, MissionCliOnRegistrationRemove),
    RECV(s177, MissionCliOnRegistrationUpdate),
    RECV(s178, MissionCliOnStandingAdd),
    RECV(s179, MissionCliOnStandingCommit),
    RECV(s17a, MissionCliOnAnnounceText),
    RECV(s17b, MissionCliOnWindowText),
    RECV(s17c, OnChapterAccess),
    RECV(s17d, OnCharName),
    RECV(s17e, MissionCliOnClockRemove),
    RECV(s17f, MissionCliOnClockCorrect),
    RECV(s180, MissionCliOnClockStart),
    RECV(s181, MissionCliOnClockStop),
    RECV(s182, MissionCliOnClockCaption),
    RECV(s183, OnNamedInt),
    RECV(s184, OnNamedText),
    RECV(s185, OnTunable),
    RECV(s186, OnAccepted),
    RECV(s187, OnEventValue),
    RECV(s188, OnTeamRecord),
    RECV(s189, MissionCliOnReadyRules),
    RECV(s18a, MissionCliOnQuery),
    RECV(s18b, OnValue),
    RECV(s18c, OnByteValue),
    RECV(s18d, OnAccepted),
    RECV(s18e, MissionCliOnReconnectStart),
    RECV(s18f, OnEnvFade),
    RECV(s190, MissionCliOnEvent),
    RECV(s191, MissionCliOnErrorRedirect),
    RECV(s192, MissionCliOnFeatRow),
    RECV(s193, MissionCliOnFeatDone),
    RECV(s194, OnFlag),
    RECV(s195, MissionCliOnMapLoad),
    RECV(s196, MissionCliOnManifestData),
    RECV(s197, MissionCliOnManifestDone),
    RECV(s198, MissionCliOnManifestPhase),
    RECV(s199, MissionCliOnInstanceInfo),
    RECV(s19a, OnServerStats),
    RECV(s19b, OnMapMusic),
    RECV(s19c, MissionCliOnServerText),
    RECV(s19d, MissionCliOnObservableGame),
    RECV(s19e, MissionCliOnObservableDone),
    RECV(s19f, MissionCliOnVersions),
    RECV(s1a0, MissionCliOnBarAdd),
    RECV(s1a1, MissionCliOnBarRemove),
    RECV(s1a2, MissionCliOnBarUpdate),
    RECV(s1a3, MissionCliOnBarTexts),
    RECV(s1a4, MissionCliOnInstanceLoad),
    RECV(s1a5, MissionCliOnTransfer),
    RECV(s1a6, MissionCliOnScoreSet),
    RECV(s1a7, MissionCliOnScoreRemove),
    RECV(s1a8, MissionCliOnScoreStart),
    RECV(s1a9, MissionCliOnScoreStop),
    RECV(s1aa, OnFireworks),
    RECV(s1ab, OnSummaryValue),
    RECV(s1ac, OnTeamAccount),
    RECV(s1ad, OnTeamParty),
    RECV(s1ae, OnTeamGuild),
    RECV(s1af, MissionCliOnTextPiece),
    RECV(s1b0, OnDistrictNumber),
    RECV(s1b1, OnTriple),
};
// The ids run without a gap from 0x16e to 0x1b1, so 0x43 + 1 = 68 entries are expected.
static_assert(sizeof(s_recvDefs) / sizeof(s_recvDefs[0]) == 68);

// The game channel is shared by every module that speaks on the game connection; the mission
// tables join it at static initialisation, beside the senders every other file of the client
// calls, so that whatever uses the client links its registration.
const struct MissionCliChannel {
    // The object is defined below both tables, and objects of one source file are initialised in
    // order of definition, so the tables are complete when this runs. Objects of other source
    // files may not exist yet at that moment.
    MissionCliChannel() {
        MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, s_sendDefs, ARRAY_COUNT(s_sendDefs), s_recvDefs,
                           ARRAY_COUNT(s_recvDefs));
    }
} s_channel;

}  // namespace

// The byte count is that of the packed record, not of the wire form. Without a connection the
// message is lost: it is not queued, and the caller gets no result to tell it so.
void MissionCliSend(u32 bytes, const void* record) {
    MsgConn* mc = MissionCliNet().getConn();
    if (!mc) {
        // Reads the id from the start of the record, so whatever is passed in must begin with its
        // u32 message id.
        LogMsg(LOG_ERROR, "Mission: no game connection, message 0x%x not sent", *(const u32*)record);
        return;
    }
    MsgConnSend(mc, bytes, record);
}

void MissionCliSendCreateCharacter(const char16_t* name, const u8 data[8], u32 value) {
    ASSERT(name && data);
#pragma pack(push, 1)
    // Must mirror layout c8b field by field: 4 + 40 + 8 + 4 = 56 bytes. Starting from zero gives a
    // defined value to any name units the copy leaves unwritten.
    struct {
        u32      id;
        char16_t name[20];
        u8       data[8];
        u32      value;
    } r = {};
#pragma pack(pop)
    r.id = MSG_C_CREATE_CHAR;
    StrCopyWhole(r.name, name, 20);
    memcpy(r.data, data, 8);
    r.value = value;
    MissionCliSend(sizeof(r), &r);
}
