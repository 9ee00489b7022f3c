// Guild messages from a server: the input is a script of steps, each a message chosen from the
// guild table with its fields drawn from the input (small values most of the time, so that
// messages meet the same guild indexes, identifiers, members and invitations), encoded from the
// wire layouts and fed through a game connection into a fresh guild context; a few steps make the
// player's requests or run the mission client's resets. A message that breaks a rule may fail the
// connection (a new one is made); nothing asserts. After the script every query of the windows
// runs over what the module holds.
#include "Guild/Cli/GuildCli.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRc4.h"

#include "Support/FuzzWireScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Wire fields: 1, 2, 4 integers; g a 16-byte identifier (its first byte from the input, so that
// identifiers meet); sN a string of fewer than N units; cN the same most of the time a coded text
// (the history's).
#define TABARD "1 1 1 1 1 2 1"
struct Layout {
    u32         id;
    const char* fields;
};
const Layout s_layouts[] = {
    {0x116, "2 g 1 4"}, {0x117, "g"}, {0x118, "2 g 1"}, {0x119, ""}, {0x11a, "2 1 1 4 s32 s6 " TABARD},
    {0x11b, "4 1"}, {0x11c, ""}, {0x11d, "1"}, {0x11e, "2 4"}, {0x11f, "4 c64"},
    {0x120, "2 g s32 s6 1 " TABARD " 1 4 1"}, {0x121, "2 g s32 s6 1 1 " TABARD " 1 4 4 4 4 1"},
    {0x122, "2 1 4"}, {0x123, "g s32 s6 s20 4 4 1"}, {0x124, "g 1"}, {0x125, "2 4"}, {0x126, "2 1"},
    {0x127, "s20 s20 s20 s64 4 4 4 4 1"}, {0x128, "s20"}, {0x129, "s20"}, {0x12a, "s20"}, {0x12b, "4 s64"},
    {0x12c, "4 4"}, {0x12d, "1"}, {0x12e, "2"}, {0x12f, "s256 s20"}, {0x130, "2 4"}, {0x131, ""},
    {0x132, "4 1"}, {0x133, "4"}, {0x134, ""},
};
constexpr u32 LAYOUTS = sizeof(s_layouts) / sizeof(s_layouts[0]);

using fuzzwire::Connect;
using fuzzwire::Feed;
using fuzzwire::Put;
using fuzzwire::Reader;
using fuzzwire::Split;

// Names from a small set most of the time, so that members meet.
const char16_t* const s_names[] = {u"", u"a", u"b", u"Alder", u"Birch"};
// Coded texts as a server writes them: an id, an id with a member's name, an id with a number and
// a nested id, one whose literal is never ended.
const char16_t* const s_coded[] = {u"\x0291", u"\x0292\x0107" u"Alder\x0001", u"\x0293\x0101\x010c\x010a\x0294\x0001",
                                   u"\x0292\x0107" u"Al"};

void Encode(Reader& in, const std::vector<std::string>& fields, std::vector<u8>& m) {
    for (const std::string& field : fields) {
        if (field[0] == 'c' && in.Byte() < 0xC0) {
            const std::u16string text = s_coded[in.Byte() % 4];
            Put(m, (u32)text.size(), 2);
            for (char16_t c : text)
                Put(m, c, 2);
        } else if (field[0] == 's' || field[0] == 'c') {
            const u32 limit = (u32)std::stoul(field.substr(1));
            const u32 pick = in.Byte();
            if (pick < 0xC0) {
                const std::u16string name = s_names[pick % 5];
                Put(m, (u32)name.size(), 2);
                for (char16_t c : name)
                    Put(m, c, 2);
                continue;
            }
            const u32 chars = in.Byte() % (limit + 1);  // one past the limit fails in the message layer
            Put(m, chars, 2);
            for (u32 n = 0; n < chars; ++n) {
                const u32 unit = in.Byte();
                Put(m, unit < 0xF0 ? 'a' + unit % 26 : unit - 0xF0, 2);  // now and then a control unit
            }
        } else if (field[0] == 'g') {
            Put(m, in.Byte() % 8, 1);
            for (u32 n = 1; n < 16; ++n)
                Put(m, 0xA0, 1);
        } else {
            const u32 bytes = (u32)(field[0] - '0');
            Put(m, in.Value(bytes), bytes);
        }
    }
}

MsgConn* s_conn;

void Call(Reader& in) {
    const u32 t = in.Byte();
    const char16_t* name = s_names[in.Byte() % 5];
    switch (in.Byte() % 18) {
        case 0: GuildCliSendB3(name, t); break;
        case 1: GuildCliSendB4(name, t); break;
        case 2: GuildCliInvite(name, in.Byte() % 4, t); break;
        case 3: GuildCliAcceptInvitation(in.Value(2), t); break;
        case 4: GuildCliDeclineInvitation(in.Value(2), t); break;
        case 5: GuildCliSendB8(name, t); break;
        case 6: GuildCliSendB9(in.Value(2), t); break;
        case 7: GuildCliSendBA(name, t); break;
        case 8: GuildCliSendBB(t); break;
        case 9: GuildCliSendBC(t); break;
        case 10: GuildCliSendBD(name, t); break;
        case 11: GuildCliSetAnnouncement(name, t); break;
        case 12: GuildCliSendBF(name, in.Byte() % 3, t); break;
        case 13: GuildCliPrepareReconnect(); break;
        case 14: GuildCliLeaveMap(); break;
        default: GuildCliOnGameConnected(); break;
    }
}

// Every query of the windows over what the module holds.
void Check() {
    GuildCliGetOwnGuildIndex();
    GuildCliGetPlayerRank();
    GuildCliGetPlayerName();
    GuildCliGetGuildHall();
    GuildCliGetGuildHallMap();
    GuildCliGetHomeGuildIndex();
    GuildCliHasService();
    GuildCliGetGuildId();
    GuildCliGetAnnouncement();
    GuildCliGetAnnouncementAuthor();
    GuildCliCanLeadAlliance();
    u32 faction, points;
    GuildCliGetAllianceFaction(&faction, &points);
    for (u32 index = 0; index < 300; ++index) {
        GuildCliGetGuildName(index);
        GuildCliGetGuildTag(index);
        GuildCliGetGuildStatus(index);
        GuildCliGetGuildTabard(index);
        GuildCliGetGuildFlag(index);
        GuildCliIsAllianceGuild(index);
        GuildCliGetGuildRegion(index);
        GuildCliGetGuildFaction(index, &faction, &points);
        GuildCliGetGuildValueA(index);
        GuildCliGetGuildValueB(index);
        GuildCliGetGuildValueC(index);
        GuildCliGetAllianceRole(index);
        GuildCliGetAllianceGuid(index);
    }
    u32 records = 0;
    for (const GuildCliAllianceRecord* r = GuildCliNextAllianceRecord(nullptr); r; r = GuildCliNextAllianceRecord(r)) {
        if (++records > 100000)
            abort();
    }
    const GuildCliMapHolder* last = nullptr;
    for (u32 map = 0; map < 1024; ++map) {
        const GuildCliMapHolder* h = GuildCliFindMapHolder(map);
        if (h && (h->mapId != map || h->side > 1 || h == last))
            abort();
        last = h;
    }
    GuildCliGetMapHolderValue();
    u32 cursor = 0, members = 0, officers = 0;
    while (const GuildCliMemberInfo* m = GuildCliNextMember(&cursor)) {
        if (m->rank >= GUILD_RANKS || GuildCliGetMember(m->memberId) != m)
            abort();
        ++members;
        officers += m->rank >= 3;
    }
    if (officers != GuildCliGetOfficerCount())
        abort();
    cursor = 0;
    u32 kinds[GUILD_INVITATION_KINDS] = {};
    while (const GuildCliInvitation* v = GuildCliNextInvitation(&cursor)) {
        if (v->kind >= GUILD_INVITATION_KINDS || GuildCliGetInvitation(v->invitationId) != v)
            abort();
        ++kinds[v->kind];
    }
    for (u32 kind = 0; kind < GUILD_INVITATION_KINDS; ++kind) {
        if (kinds[kind] != GuildCliGetInvitationCount(kind))
            abort();
    }
    for (u32 n = 0; const GuildCliHistoryEvent* e = GuildCliGetHistoryEvent(n); ++n) {
        if (e->index != n || (e->text[0] && !TextValidateCoded(e->text)))
            abort();
    }
    (void)members;
}

const GuildCliProcs s_procs = {[] { return s_conn; }, [] {}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    PropContext* prop = PropContextCreate(0);
    PropContextSet(prop);
    GuildCliSetProcsForTest(&s_procs);
    MsgRc4 server;
    s_conn = Connect(&server);

    Reader in{data, size};
    while (in.More()) {
        const u32 op = in.Byte();
        if (op >= 0xF0) {
            if (op == 0xFF)
                Check();
            else
                Call(in);
            continue;
        }
        const Layout& layout = s_layouts[op % LAYOUTS];
        std::vector<u8> m;
        Put(m, layout.id, 2);
        Encode(in, Split(layout.fields), m);
        Feed(&server, &s_conn, m);
    }
    Check();
    MsgConnClose(s_conn, 0, 0);
    s_conn = nullptr;
    GuildCliSetProcsForTest(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    return 0;
}
