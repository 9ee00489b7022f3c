// Test control of the mission client.
#pragma once

#include "Base/Os/Types.h"

#include <vector>

struct MissionCliNetProcs;
struct EventInfo;

// Replaces the network, downloader and map calls (null restores the real ones).
void MissionCliSetNetProcsForTest(const MissionCliNetProcs* procs);
// What MissionCliGetDistrictLanguage answers (the context's district language).
void MissionCliSetDistrictLanguageForTest(u32 language);
// Hands a network result to the travel handler as the EVENT_POST handler would.
void MissionCliOnPostForTest(u32 code, const void* data, u32 bytes);
// The completion callback of the running manifest download, as the downloader would call it.
void MissionCliDownloadDoneForTest();
// Runs the reconnect record's 60-second timer once.
void MissionCliReconnectTimerForTest();
// Runs the context reset of a left game (the tournaments, teams and instance) without the other
// clients' resets.
void MissionCliResetContextForTest();
// Runs the leave-game reset (the downloads, the context and every client in the reset table), as
// the disconnection from a game server does.
void MissionCliLeaveGameForTest();
// The registrations the tournament notice and the registration lookups looked at since the start
// (the notice finds each tournament's first in one walk of them, not in a search for each).
u64 MissionCliStepsForTest();
// Sets the map kind and id without a message (for the manifest and preload tests).
void MissionCliSetMapForTest(u32 map, u32 mapId);
// Decodes one manifest phase into file ids; false for a malformed phase (the ids then partial).
bool MissionCliDecodeManifest(const u8* data, u32 bytes, std::vector<u32>* ids);
