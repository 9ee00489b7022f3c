// The mission context (property-context slot 17), its accessors, the named values, the chapter
// access sets, the teams' queries and the procedure tables.
#include "Mission/Cli/MissionCliPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliProcs.h"
#include "Const/ConstUiMsgIds.h"
#include "Download/Dn.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Text/Text.h"
#include "Mission/Msn.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Msg/MsgConn.h"

#include <cstring>

namespace {

// ---- Procedure tables ----------------------------------------------------------------------------
MissionCliUpProcs s_up = {};

// District comes before region here, while RedirectMission takes region first. Both are u32, so a
// swap would compile without complaint.
void RequestGame(u32 gameType, u32 mapId, u32 district, u32 region, const char16_t* charName, const u8 charId[16],
                 const u8 key[16], u32 value) {
    NetGameClientMapTravel(gameType, mapId, district, region, charName, charId, key, value);
}
void ConnectGame(u32 connectValue, u32 mapId, const NetAddress* address, u32 connectArg, u32 guildId,
                 u32 connectFlag) {
    NetGameClientGameConnect(connectValue, mapId, address, connectArg, guildId, connectFlag);
}
// The argument exists to fit the table entry and is ignored; the close call gets 0 each time.
void DisconnectGame(u32) {
    GcGameCmdClose(0);
}
// An empty list, or downloads being disabled, drops the request silently; the caller gets no sign
// of it.
void Request(u32 count, const u32* fileIds, u32 flags) {
    if (count && DownloadIsEnabled())
        DownloadRequest(count, fileIds, flags);
}
// Whether the loaded map's rebuilt path data agrees with the server's.
u32 PathDataMatches() {
    return MapPathDataMatches();
}

// The map's environment, while a map exists. Fireworks of a mode have no particle textures of
// their own: the show draws with plain sparks in the mode's colour set.
void EnvFade(u32 tag, u32 value, f32 seconds) {
    if (MapIsCreated())
        MapEnvFade(tag, value, seconds);
}
// The table of four null pointers is static, so its address stays valid after the call returns.
void FireworksStart(u32 mode) {
    static const char16_t* const s_noTextures[4] = {};
    if (MapIsCreated())
        MapEnvCommand(s_noTextures, nullptr, 0, mode);
}
void FireworksStop() {
    if (MapIsCreated())
        MapEnvReset();
}

// The entries are matched to the members of MissionCliNetProcs by position. A new member needs its
// function at the same place here, since neighbours with equal signatures could change places
// without a compile error.
const MissionCliNetProcs s_realNet = {
    GcGameCmdGetConn,
    RequestGame,
    NetGameClientMapTravelDefault,
    ConnectGame,
    DisconnectGame,
    NetGameClientCancel,
    NetGameClientGetRegion,
    NetGameClientSetRegion,
    NetGameClientGetTerritory,
    NetGameClientGetAccountMajorContent,
    NetGameClientGetAccountMinorContent,
    NetGameClientGetMachineId,
    Request,
    DownloadCancelAll,
    DownloadIsActive,
    DownloadWhenIdle,
    DownloadCancelWhenIdle,
    MapIsCreated,
    PathDataMatches,
    EnvFade,
    FireworksStart,
    FireworksStop,
    NetGameClientSetFrameStats,
};
// Not null at any time: it points here or at a test's table, so MissionCliNet can dereference it
// unchecked.
const MissionCliNetProcs* s_net = &s_realNet;

// ---- The context ---------------------------------------------------------------------------------
void* CreateContext() {
    return new MsCliContext();
}
// The cast back to the real type is needed for the destructor to run. It fits contexts made by
// CreateContext and by MissionCliGetContext alike, as both use plain new.
void DestroyContext(void* value) {
    delete (MsCliContext*)value;
}

// The context's slot, the character client's reads of the instance and the client features'
// settings, made at static
// initialisation beside the accessors that serve them.
const struct MissionCliSlot {
    // Runs before main, in no fixed order relative to the static objects of other source files.
    // Code that asks for the context earlier than this is served by the fallback in
    // MissionCliGetContext.
    MissionCliSlot() {
        PropRegisterSlot(MISSION_PROP_SLOT, CreateContext);
        PropRegisterSlotFree(MISSION_PROP_SLOT, DestroyContext);
        // Zeroed first, so that a member not assigned below is null rather than garbage.
        ChCliMissionProcs procs = {};
        procs.getMap = MissionCliGetMap;
        procs.getPlayerId = MissionCliGetPlayerId;
        procs.getChapterAccess = MissionCliGetChapterAccess;
        procs.getPvpChapterAccess = MissionCliGetPvpChapterAccess;
        procs.getMapId = MissionCliGetMapId;
        ChCliSetMissionProcs(&procs);
        const ClientFeatureProcs features = {MissionCliGetConfigValue};
        ClientFeatureSetProcs(&features);
    }
} s_slot;

// For callers that know a map is set. After MissionCliResetContext mapId equals CONST_MISSIONS and
// the assertion fires, so a query that must also work without a map tests mapId first, as
// MissionCliIsChatRuleMap does.
const MissionClientData* CurrentRow(const MsCliContext* context) {
    ASSERT_MSG(context->mapId < CONST_MISSIONS, "context->mapId < MISSIONS");
    return ConstMissionGetClientData(context->mapId);
}

// Fills all four access sets in one go, which lets a getter test one of them and rely on the
// others. Each 64-bit content mask is passed as low half, then high half: 0x0000000200000005 goes
// in as 5 and 2. The minor mask comes before the major one.
void ComputeChapterAccess(MsCliContext* context) {
    const u64 minor = MissionCliNet().getMinorContent(1);
    const u64 major = MissionCliNet().getMajorContent(1);
    MsnBuildChapterAccess((u32)minor, (u32)(minor >> 32), (u32)major, (u32)(major >> 32), &context->chapterAccessOwn,
                          &context->chapterAccessPvp, &context->chapterAccessExtra, &context->chapterAccessFourth);
}

// The gate for the team queries: it asserts a game map before their team data is read.
// MissionCliValidateTeam goes round it on purpose of its own and works on every map.
MsCliContext* GameMapContext() {
    MsCliContext* context = MissionCliGetContext();
    ASSERT_MSG(context->map == MISSION_MAP_GAME, "context->map == MISSION_MAP_GAME");
    return context;
}

}  // namespace

MsCliContext* MissionCliGetContext() {
    MsCliContext* context = (MsCliContext*)PropGetSlot(MISSION_PROP_SLOT);
    if (!context) {  // a context made before the slot's creator was registered
        context = new MsCliContext();
        // Storing the new context makes later calls find the same one; without this each call
        // would start from an empty state.
        PropSetSlot(MISSION_PROP_SLOT, context);
    }
    return context;
}

// Returns the instance state to "no map", using the out-of-range values that the getters document
// as none. The lines here do not assign the character id, account name, player id, player map id,
// tunables or chapter access sets; the access sets have their own reset in
// MissionCliResetChapterAccess.
void MissionCliResetContext(MsCliContext* context) {
    context->map = MISSION_MAPS;
    context->mapId = CONST_MISSIONS;
    context->districtNumber = -1;
    context->districtLanguage = MISSION_LANGUAGES;
    // The reconnect record's timer goes with its bit, so that a game entered within the minute
    // does not find it still pending and save the record on two timers from then on.
    MissionCliStopReconnectSaving(context);
    context->stateFlags = 0;
    // From here on the connected, developer, game master and observer queries all answer 0.
    context->playerFlags = 0;
    // With no offset MissionCliGetServerTime returns the plain local system time.
    context->timeOffset = 0;
    context->summaryValue = 0;
    context->charName[0] = 0;
    context->teams.Clear();
    context->download.type = MANIFEST_TYPES;
    context->download.mission = CONST_MISSIONS;
    context->download.version = 0;
    context->download.phase = MANIFEST_PHASE_NONE;
    MissionCliTournamentsReset(context);
    MissionCliStatusReset(context);
    context->scores.Clear();
}

void MissionCliResetContextForTest() {
    MissionCliResetContext(MissionCliGetContext());
}

// Returns the live table, so entries registered later show through a reference taken earlier. An
// entry is null until its module has registered it.
const MissionCliUpProcs& MissionCliUp() {
    return s_up;
}

const MissionCliNetProcs& MissionCliNet() {
    return *s_net;
}

// Merges the given entries into the table. A null entry means "not mine" and leaves the held one
// alone, so a single entry cannot be removed this way; passing a null table clears them all.
void MissionCliSetUpProcs(const MissionCliUpProcs* procs) {
    if (!procs) {
        s_up = {};
        return;
    }
    // Each module fills its own entries; the others stay.
    const auto take = [](auto& dst, auto src) {
        if (src)
            dst = src;
    };
    // Every member needs its own line here: one added to MissionCliUpProcs but not to this list
    // would be dropped silently at registration.
    take(s_up.cinematicReset, procs->cinematicReset);
    take(s_up.commResetHistory, procs->commResetHistory);
    take(s_up.partyReset, procs->partyReset);
    take(s_up.itemReset, procs->itemReset);
    take(s_up.guildLeaveMap, procs->guildLeaveMap);
    take(s_up.tradeReset, procs->tradeReset);
    take(s_up.gadgetReset, procs->gadgetReset);
    take(s_up.guildGetGuildId, procs->guildGetGuildId);
    take(s_up.guildPrepareReconnect, procs->guildPrepareReconnect);
    take(s_up.guildOnGameConnected, procs->guildOnGameConnected);
    take(s_up.compositeBuildManifest, procs->compositeBuildManifest);
    take(s_up.compositeBuildFullManifest, procs->compositeBuildFullManifest);
    take(s_up.accountReset, procs->accountReset);
    take(s_up.charReset, procs->charReset);
    take(s_up.itemEnableFileNotify, procs->itemEnableFileNotify);
    take(s_up.partyGetQueueMark, procs->partyGetQueueMark);
    take(s_up.partyIsQueued, procs->partyIsQueued);
    take(s_up.partyIsLeader, procs->partyIsLeader);
    take(s_up.partyGetPartyId, procs->partyGetPartyId);
    take(s_up.avSetMapMusic, procs->avSetMapMusic);
}

// Keeps the pointer and not a copy, so the test's table must outlive its use. Passing null brings
// the real functions back.
void MissionCliSetNetProcsForTest(const MissionCliNetProcs* procs) {
    s_net = procs ? procs : &s_realNet;
}

void MissionCliBroadcast(u32 msgId, void* payload) {
    FrameBroadcast(msgId, payload, nullptr);
}

// Logs and returns 0 whatever the arguments, so a caller can report and return its result in one
// statement. For message 0x171, "id" and 70000 the text is "Mission: message 0x171: id 70000".
int MissionCliFail(u32 messageId, const char* what, u32 value) {
    LogMsg(LOG_ERROR, "Mission: message 0x%x: %s %u", messageId, what, value);
    return 0;
}

// ---- Instance ------------------------------------------------------------------------------------
u32 MissionCliGetMap() {
    return MissionCliGetContext()->map;
}
u32 MissionCliGetMapId() {
    return MissionCliGetContext()->mapId;
}
// Held apart from mapId, and MissionCliResetContext does not assign it, so the two can differ.
u32 MissionCliGetPlayerMapId() {
    return MissionCliGetContext()->playerMapId;
}
i32 MissionCliGetDistrictNumber() {
    return MissionCliGetContext()->districtNumber;
}
u32 MissionCliGetDistrictLanguage() {
    return MissionCliGetContext()->districtLanguage;
}
void MissionCliSetDistrictLanguageForTest(u32 language) {
    MissionCliGetContext()->districtLanguage = language;
}
u32 MissionCliGetPlayerId() {
    return MissionCliGetContext()->playerId;
}
// The mask is applied before the conditional, and the result is 1 rather than the flag's own value
// of 2. The flag queries below follow the same pattern.
u32 MissionCliIsConnected() {
    return MissionCliGetContext()->playerFlags & PLAYER_FLAG_CONNECTED ? 1 : 0;
}
u32 MissionCliIsDeveloper() {
    return MissionCliGetContext()->playerFlags & PLAYER_FLAG_DEVELOPER ? 1 : 0;
}
u32 MissionCliIsGameMaster() {
    return MissionCliGetContext()->playerFlags & PLAYER_FLAG_GM ? 1 : 0;
}
u32 MissionCliIsObserver() {
    return MissionCliGetContext()->playerFlags & PLAYER_FLAG_OBSERVER ? 1 : 0;
}
u32 MissionCliUsesPvpAccess() {
    return MissionCliGetContext()->stateFlags & STATE_PVP_RULES ? 1 : 0;
}
// Either pending bit is enough; the answer does not tell which of the two it was.
u32 MissionCliIsTravelling() {
    return MissionCliGetContext()->stateFlags & (STATE_CONNECT_PENDING | STATE_REQUEST_PENDING) ? 1 : 0;
}
u32 MissionCliGetMapType() {
    return CurrentRow(MissionCliGetContext())->mapType;
}
u32 MissionCliGetMapRegion() {
    return CurrentRow(MissionCliGetContext())->world;
}
u32 MissionCliGetMapFlags() {
    return CurrentRow(MissionCliGetContext())->mapFlags;
}
u32 MissionCliIsMapChapter5() {
    return CurrentRow(MissionCliGetContext())->chapter == 5 ? 1 : 0;
}
// Works for any map, not just the current one, but mapId must name an existing row, as the row is
// dereferenced at once. Note that pvp is passed first to MsnGetGameType.
u32 MissionCliGetGameType(u32 mapId, u32 pvp) {
    return MsnGetGameType(pvp, ConstMissionGetClientData(mapId)->mapType);
}
u32 MissionCliIsChatRuleMap() {
    const MsCliContext* context = MissionCliGetContext();
    // Without a map there is no row to ask, and CurrentRow would assert, so the region alone
    // decides.
    if (context->mapId >= CONST_MISSIONS)
        return MissionCliNet().getRegion() == (u32)-2 ? 1 : 0;
    const MissionClientData* row = CurrentRow(context);
    // These two conditions hold on any kind of map, outposts included.
    if (row->mapType == 4 || MissionCliNet().getRegion() == (u32)-2)
        return 1;
    // The flag and type 6 count on a game map only: an outpost with flag 0x40000 and another type
    // than 4 answers 0 unless the region is -2.
    return context->map == MISSION_MAP_GAME && ((row->mapFlags & 0x40000) || row->mapType == 6) ? 1 : 0;
}
u32 MissionCliIsAltEffectTerritory() {
    return MissionCliIsAltEffectTerritory(MissionCliNet().getTerritory());
}
u32 MissionCliIsAltEffectTerritory(u32 territory) {
    return territory == 5 || territory == 6 ? 1 : 0;
}
// The sum is unsigned and wraps, so a negative offset still subtracts: -10,000,000 units of 100 ns
// puts the result one second behind the local clock.
u64 MissionCliGetServerTime() {
    return TimeGetFileTime() + (u64)MissionCliGetContext()->timeOffset;
}
u32 MissionCliGetSummaryValue() {
    return MissionCliGetContext()->summaryValue;
}

// ---- Named values --------------------------------------------------------------------------------
u32 MissionCliGetConfigValue(const char* name, u32 defaultValue) {
    ASSERT(name);
    const auto& table = MissionCliGetContext()->configTunables;
    const auto found = table.find(name);
    return found == table.end() ? defaultValue : found->second;
}

u32 MissionCliGetConfigFlag(const char* name, u32 defaultValue) {
    // The default is reduced to 0 or 1 before the lookup and the result after it: a tunable of 5
    // gives 1, and a tunable of 0 gives 0 even when the default is 1.
    return MissionCliGetConfigValue(name, defaultValue != 0) ? 1 : 0;
}

// ---- Account and character -----------------------------------------------------------------------
u32 MissionCliGetChapterAccess() {
    MsCliContext* context = MissionCliGetContext();
    // ~0u marks "not computed". Testing the own set covers the extra set too, since both are
    // computed and reset together; without the test, the OR below would report every bit after a
    // reset.
    if (context->chapterAccessOwn == ~0u)
        ComputeChapterAccess(context);
    return context->chapterAccessExtra | context->chapterAccessOwn;
}
u32 MissionCliGetOwnChapterAccess() {
    MsCliContext* context = MissionCliGetContext();
    if (context->chapterAccessOwn == ~0u)
        ComputeChapterAccess(context);
    return context->chapterAccessOwn;
}
u32 MissionCliGetPvpChapterAccess() {
    MsCliContext* context = MissionCliGetContext();
    // Tests the PvP set's own marker, so this getter works whether or not the others were called
    // first.
    if (context->chapterAccessPvp == ~0u)
        ComputeChapterAccess(context);
    return context->chapterAccessPvp;
}
// Computes nothing itself. The sets are cached and do not follow a change of the account's
// content, so a change shows only after this call.
void MissionCliResetChapterAccess() {
    MsCliContext* context = MissionCliGetContext();
    context->chapterAccessExtra = context->chapterAccessFourth = ~0u;
    context->chapterAccessOwn = context->chapterAccessPvp = ~0u;
}
// Points into the context, so a later MissionCliSetCharId changes the bytes behind a pointer
// already handed out.
const u8* MissionCliGetCharId() {
    return MissionCliGetContext()->charId;
}
void MissionCliSetCharId(const u8 id[16]) {
    ASSERT(id);
    memcpy(MissionCliGetContext()->charId, id, 16);
}
void MissionCliSetCharName(const char16_t* name) {
    // A null name is stored as an empty one. The 20 units include the terminator, which is why 19
    // characters are kept.
    StrCopy(MissionCliGetContext()->charName, name ? name : u"", 20);
}
void MissionCliSetAccountName(const char16_t* name) {
    StrCopy(MissionCliGetContext()->accountName, name ? name : u"", 64);
}
const char16_t* MissionCliGetCharName() {
    return MissionCliGetContext()->charName;
}
const char16_t* MissionCliGetAccountName() {
    return MissionCliGetContext()->accountName;
}

// ---- Teams ---------------------------------------------------------------------------------------
const char16_t* MissionCliGetPartyName(u32 partyId) {
    MsCliContext* context = GameMapContext();
    const MsnTeamParty* party = context->teams.GetParty(partyId);
    const char16_t* coded;
    // The first match wins: account, then guild, then the party's own name. A flagged record that
    // has not arrived falls through to the next choice, whereas MissionCliGetPartyIdValue answers
    // 0 in that case.
    if (!party)
        coded = TextEncodeId(3);
    else if ((party->flags & TEAM_PARTY_FLAG_ACCOUNT) && party->account)
        coded = TextEncodeIdParams(8, {{TEXT_PARAM_LITERAL_1, party->account->name}});
    else if ((party->flags & TEAM_PARTY_FLAG_GUILD) && party->guild)
        coded = TextEncodeIdParams(2654, {{TEXT_PARAM_LITERAL_1, party->guild->name},
                                          {TEXT_PARAM_LITERAL_1 + 1, party->guild->tag}});
    else
        coded = TextEncodeIdParams(2656, {{TEXT_PARAM_LITERAL_1, party->name}});
    // One string serves all parties. A caller that needs two names at once must copy the first,
    // because the second call overwrites it.
    std::u16string& text = context->partyNameText;
    text = coded;
    return text.c_str();
}
// Answers 0 for an unknown party, so a 0 does not prove that the party has an entry.
u32 MissionCliGetPartyTeam(u32 partyId) {
    const MsnTeamParty* party = GameMapContext()->teams.GetParty(partyId);
    return party ? party->team : 0;
}
// Null covers three cases: no entry, a party not flagged as a guild's, and a guild record that has
// not arrived. Otherwise the guild record's own bytes are returned, not a copy.
const u8* MissionCliGetPartyTabard(u32 partyId) {
    const MsnTeamParty* party = GameMapContext()->teams.GetParty(partyId);
    return party && (party->flags & TEAM_PARTY_FLAG_GUILD) && party->guild ? party->guild->tabard : nullptr;
}
// A party flagged as an account or guild party whose record has not arrived answers 0.
u32 MissionCliGetPartyIdValue(u32 partyId) {
    const MsnTeamParty* party = GameMapContext()->teams.GetParty(partyId);
    if (!party)
        return 0;
    // The account flag decides before the guild flag. With both set and the account record absent
    // the answer is 0, not the guild's value.
    if (party->flags & TEAM_PARTY_FLAG_ACCOUNT)
        return party->account ? party->account->value1 : 0;
    if (party->flags & TEAM_PARTY_FLAG_GUILD)
        return party->guild ? party->guild->value1 : 0;
    return 0;
}
// Makes the same choice as MissionCliGetPartyIdValue. Keep the two in step, or a pair of values
// could come from different records.
u32 MissionCliGetPartyIdValue2(u32 partyId) {
    const MsnTeamParty* party = GameMapContext()->teams.GetParty(partyId);
    if (!party)
        return 0;
    if (party->flags & TEAM_PARTY_FLAG_ACCOUNT)
        return party->account ? party->account->value2 : 0;
    if (party->flags & TEAM_PARTY_FLAG_GUILD)
        return party->guild ? party->guild->value2 : 0;
    return 0;
}
u32 MissionCliGetPartyExtra(u32 partyId) {
    const MsnTeamParty* party = GameMapContext()->teams.GetParty(partyId);
    return party ? party->extra : 7;
}
u32 MissionCliGetTeamCount() {
    return GameMapContext()->teams.Count();
}
// Returns the id of the party found, not its team field; the id fits the party queries above.
u32 MissionCliGetAgentTeam(u32 teamToken, u32 n) {
    const MsnTeamParty* party = GameMapContext()->teams.Find(teamToken, n);
    return party ? party->partyId : 0;
}
u32 MissionCliValidateTeam(u32 teamToken) {
    // Uses the context directly, so it may be called without a game map, where the other team
    // queries would assert.
    return MissionCliGetContext()->teams.Find(teamToken, 0) ? 1 : 0;
}
// Collects each party's key, not its partyId. What the vector already holds is kept, so a caller
// that wants only these keys passes an empty one.
void MissionCliGetTeamKeys(std::vector<u32>* keys) {
    ASSERT(keys);
    GameMapContext()->teams.ForEach([keys](const MsnTeamParty& party) { keys->push_back(party.key); });
}

// Sets just the two fields and resets nothing, so teams, flags and scores from before remain. A
// map of MISSION_MAP_GAME is enough to satisfy the team queries' assertion.
void MissionCliSetMapForTest(u32 map, u32 mapId) {
    MsCliContext* context = MissionCliGetContext();
    context->map = map;
    context->mapId = mapId;
}
