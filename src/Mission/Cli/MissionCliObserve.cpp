// The list of games that can be observed, collected until the server completes it and
// refreshed at most every 15 seconds, and the request to observe one of them.
#include "Mission/Cli/MissionCliPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstUiMsgIds.h"

namespace {

// Gathers incoming games in a pending list and swaps it in for the published one when the server
// reports the end, so the getters never show a half-received list. The swap also rebuilds the
// index by key and tells the windows. A request within the fresh period only announces the held
// list again. All state is in the context's status, and a pointer from a getter is good only until
// the next completed list replaces its game.
constexpr u32 OBSERVE_LIST_FRESH_MS = 15000;  // the list is asked for again after this long

#pragma pack(push, 1)
struct RecObservedTeam {
    u32      flags, value, bytes[5], word, last;
    char16_t name[48];
};
struct RecObservable {  // 0x19d
    u32             id, gameKey, a, b, c, d, e, teamCount;
    RecObservedTeam teams[2];
};
#pragma pack(pop)
// Eight words make 32 bytes, and each team takes 9 words and 48 characters, 132 bytes: 32 + 2 *
// 132 = 296.
static_assert(sizeof(RecObservable) == 296);

}  // namespace

// ---- Observable games -------------------------------------------------------------------------------
int MissionCliOnObservableGame(const void* record, void*) {  // 0x19d
    const RecObservable* r = (const RecObservable*)record;
    // Only the list's completion empties the pending games.
    if (MissionCliGetContext()->status.observe.pending.size() >= MISSION_OBSERVABLE_GAMES)
        return MissionCliFail(r->id, "observable games beyond the client's bound of a list, game", r->gameKey);
    auto game = std::make_unique<MissionCliObservableGame>();
    game->gameKey = r->gameKey;
    game->a = r->a;
    game->b = r->b;
    game->c = r->c;
    game->d = r->d;
    game->e = r->e;
    // The record has room for two teams, so a larger count is cut to 2 before it bounds the loops
    // below.
    game->teamCount = r->teamCount < 2 ? r->teamCount : 2;
    game->teams[0] = game->teams[1] = {};
    // Offsets are kept instead of pointers because appending the second name may move the block.
    // "Ab" and "Cde" start at 0 and 3, and the pointers are taken only once both are in.
    size_t offsets[2] = {};
    for (u32 n = 0; n < game->teamCount; ++n)
        offsets[n] = MissionCliAppendText(game->names, r->teams[n].name);
    for (u32 n = 0; n < game->teamCount; ++n) {
        const RecObservedTeam& t = r->teams[n];
        MissionCliObservedTeam& out = game->teams[n];
        out.value = t.value;
        out.flagA = t.flags & 1;
        out.flagB = (t.flags >> 1) & 1;
        for (u32 k = 0; k < 5; ++k)
            out.bytes[k] = t.bytes[k];
        out.word = t.word;
        out.last = t.last;
        out.name = game->names.data() + offsets[n];
    }
    // Only the owning pointer moves; the game stays where it is, so its name pointers remain
    // valid.
    MissionCliGetContext()->status.observe.pending.push_back(std::move(game));
    return 1;
}

int MissionCliOnObservableDone(const void*, void*) {  // 0x19e
    MissionObserveTable& table = MissionCliGetContext()->status.observe;
    // The index goes first, since its pointers refer to games that the next assignment destroys.
    table.byKey.clear();
    table.games = std::move(table.pending);
    table.pending.clear();
    for (const auto& game : table.games)
        table.byKey.emplace(game->gameKey, game.get());
    MissionCliBroadcast(UI_MSG_OBSERVABLE_GAMES, nullptr);
    return 1;
}

void MissionCliRequestObservableGames() {
    MissionStatus& status = MissionCliGetContext()->status;
    const u32 now = TimeGetMs();
    // Unsigned subtraction survives the timer's wrap: from 0xFFFFF000 to 0x1000 is 0x2000, or 8192
    // ms, so the list still counts as fresh.
    if (status.lastObserveRequest && now - status.lastObserveRequest < OBSERVE_LIST_FRESH_MS) {
        MissionCliBroadcast(UI_MSG_OBSERVABLE_GAMES, nullptr);
        return;
    }
    const u32 id = MSG_C_OBSERVE_LIST;
    MissionCliSend(sizeof(id), &id);
    status.lastObserveRequest = now ? now : 1;  // 0 means no request
}

u32 MissionCliGetObservableGameCount() {
    return (u32)MissionCliGetContext()->status.observe.games.size();
}

const MissionCliObservableGame* MissionCliGetObservableGame(u32 index) {
    const auto& games = MissionCliGetContext()->status.observe.games;
    return index < games.size() ? games[index].get() : nullptr;
}

const MissionCliObservableGame* MissionCliFindObservableGame(u32 gameKey) {
    const auto& byKey = MissionCliGetContext()->status.observe.byKey;
    const auto at = byKey.find(gameKey);
    return at == byKey.end() ? nullptr : at->second;
}

void MissionCliObserveGame(u32 gameKey) {
    ASSERT_MSG(MissionCliFindObservableGame(gameKey), "context->observeTable.Find(gameKey)");
    const u32 record[2] = {MSG_C_OBSERVE_GAME, gameKey};
    MissionCliSend(sizeof(record), record);
}
