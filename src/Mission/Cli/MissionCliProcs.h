// The mission client's calls into modules above it or beside it, and its seams to the network
// client, the downloader and the map.
//
//   MissionCliUpProcs      leave-game resets, the guild and party clients' calls and the
//                          composite manifests, filled at start by the modules that own them
//   MissionCliSetUpProcs   fills the non-null entries (null empties the table)
//   MissionCliNetProcs     the game-client API, the game connection, the downloader and the map
//                          (its environment included) that the client calls; the real ones by default, tests install
//                          recording ones (MissionCliTest.h)
//
// An empty entry answers the empty state: no guild (id 0), nothing to reset, no composite files.
#pragma once

#include "Base/Os/Types.h"

#include <vector>

struct MissionCliUpProcs {
    // Leave-game resets, run in this order after the account's and before the character's.
    void (*cinematicReset)();
    void (*commResetHistory)();
    void (*partyReset)();
    void (*itemReset)();
    void (*guildLeaveMap)();
    void (*tradeReset)();
    void (*gadgetReset)();  // the gadget messages' pending long text
    // The guild client.
    u32  (*guildGetGuildId)();
    void (*guildPrepareReconnect)();
    void (*guildOnGameConnected)();
    // The composite system: appends the component files of the listed composites that are
    // missing, or of every composite record.
    void (*compositeBuildManifest)(std::vector<u32>* fileIds, u32 count, const u32* compositeIds);
    void (*compositeBuildFullManifest)(std::vector<u32>* fileIds);
    // The account and character clients' resets (between the mission context's and the
    // cinematics', and after the party's).
    void (*accountReset)();
    void (*charReset)();
    // The item client: message 0x1ab turns its file notifications on.
    void (*itemEnableFileNotify)();
    // The party client's reads (the tournament notice, the mission status); unfilled: 0.
    u32 (*partyGetQueueMark)();
    u32 (*partyIsQueued)();
    u32 (*partyIsLeader)();
    u32 (*partyGetPartyId)();
    // The agent view: message 0x19b selects the map music (unfilled: none).
    void (*avSetMapMusic)(u32 music);
};
void MissionCliSetUpProcs(const MissionCliUpProcs* procs);

struct MsgConn;
struct NetAddress;

struct MissionCliNetProcs {
    MsgConn* (*getConn)();  // the game connection, or null
    void (*requestGame)(u32 gameType, u32 mapId, u32 district, u32 region, const char16_t* charName,
                        const u8 charId[16], const u8 key[16], u32 value);
    void (*requestEnterGame)();
    void (*connectGame)(u32 connectValue, u32 mapId, const NetAddress* address, u32 connectArg, u32 guildId,
                        u32 connectFlag);
    void (*disconnectGame)(u32 selfInitiated);
    void (*cancel)(u32 kind);  // 15 the game request, 16 the game-server connection
    u32  (*getRegion)();
    void (*setRegion)(u32 region);  // -3 leaves it
    u32  (*getTerritory)();
    u64  (*getMajorContent)(u32 effective);
    u64  (*getMinorContent)(u32 effective);
    void (*getClientId)(u8 id[16]);
    // The downloader.
    void (*downloadRequest)(u32 count, const u32* fileIds, u32 flags);
    void (*downloadCancelAll)();
    bool (*downloadIsBusy)();
    void (*downloadWhenIdle)(void (*fn)(), bool afterComplete);
    void (*downloadCancelWhenIdle)(void (*fn)());
    // The map.
    bool (*mapIsCreated)();
    u32  (*mapPathDataMatches)();
    // The map's environment (nothing without a map): a fade to a tagged environment, fireworks
    // started in mode 0 or 1, and stopped.
    void (*envFade)(u32 tag, u32 value, f32 seconds);
    void (*fireworksStart)(u32 mode);
    void (*fireworksStop)();
    // The network client: two statistics values the network graph shows.
    void (*setServerStats)(f32 value, u32 value2);
};
