/*
 * Keeps the district counts of each map and territory pair that was asked for, so that callers can
 * read them without waiting for the network. A request finds or adds a record, sends a query and
 * marks the record pending. The answer comes later as a posted event, is matched to its record by
 * map and territory, and is announced to the frames by a broadcast. The context has to be created
 * before requests or reads, which assert it, while the event handler just ignores events without
 * one.
 */
#include "Ui/Services/UiDistrictCounts.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstMission.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrameApi.h"
#include "Mission/Msn.h"
#include "Net/Cli/GcEvents.h"
#include "Net/Cli/NetGameClient.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace DistrictCounts {

// The pending and answered marks are independent: during a repeated query both are set, and the
// earlier counts stay readable until a new answer replaces them.
struct QueryRecord {
    u32 map;
    i32 territory;
    u32 districtCounts[DISTRICT_COUNT_LANGUAGES];
    u32 answered;
    u32 pending;
    u32 answerTime;  // TimeGetMs of the answer; 0xFFFFFFFF before the first
};

struct Context {
    std::vector<QueryRecord> records;  // in the order they were asked for
};

Context*               s_context;
// Kept apart from the context, so an installed table survives destroying and creating the context.
DistrictCountsNetProcs s_net;

}  // namespace DistrictCounts

namespace {

using DistrictCounts::QueryRecord;
using DistrictCounts::s_context;

// The result points into the vector and is good only until a record is added or erased. Pairs stay
// unique because a request adds a record only after this search has failed.
QueryRecord* DistrictCountsFind(u32 map, i32 territory) {
    for (QueryRecord& record : s_context->records)
        if (record.map == map && record.territory == territory)
            return &record;
    return nullptr;
}

u32 IsLoggedIn() {
    return DistrictCounts::s_net.isLoggedIn ? DistrictCounts::s_net.isLoggedIn() : NetGameClientIsLoggedIn();
}

void Login() {
    if (DistrictCounts::s_net.login)
        DistrictCounts::s_net.login(nullptr, nullptr, nullptr);
    else
        NetGameClientLogin(nullptr, nullptr, nullptr);
}

void Query(u32 gameKind, u32 map, u32 territory) {
    if (DistrictCounts::s_net.query)
        DistrictCounts::s_net.query(gameKind, map, territory);
    else
        NetGameClientDistrictCounts(gameKind, map, territory);
}

// The game kind of the map's type; MSN_KIND_NONE for a map beyond the table.
u32 MapGameKind(u32 map) {
    // The bound is tested before the table is read, so an unknown map still yields a kind that can
    // be sent.
    return map < CONST_MISSIONS ? MsnGetGameType(0, ConstMissionGetClientData(map)->mapType) : MSN_KIND_NONE;
}

void DistrictCountsOnEvent(const EventInfo* info, const void* payload) {
    if (!s_context || info->bytes < sizeof(EventPostHeader))
        return;
    const EventPostHeader* header = (const EventPostHeader*)payload;
    if (header->target != 0 || header->code != GC_EVENT_DISTRICT_COUNTS)
        return;
    // The size test above keeps this subtraction from wrapping; adding the header size to
    // header->bytes instead could overflow on a huge value.
    if (header->bytes > info->bytes - sizeof(EventPostHeader) || header->bytes < sizeof(DistrictCountsAnswer)) {
        LogMsg(LOG_ERROR, "District counts: a posted answer of %u bytes is too short and dropped", header->bytes);
        return;
    }
    DistrictCountsAnswer answer;
    std::memcpy(&answer, header + 1, sizeof(answer));
    QueryRecord* record = DistrictCountsFind(answer.map, (i32)answer.territory);
    // A reset or purge may have dropped the record since the query was sent; such an answer is
    // ignored without a broadcast.
    if (!record)
        return;
    // A failed query keeps the old counts but is no longer waited for, so the next request asks
    // again; the selector that waits for it is told.
    record->pending = 0;
    // The selector lists the districts of a language one by one by a 12-bit number: a count past
    // that is no answer it can show.
    const u32 largest = *std::max_element(std::begin(answer.counts), std::end(answer.counts));
    // A count of 4095 is accepted and 4096 refused. A refused answer leaves counts and time alone,
    // so a first query falls back to no state and a repeated one to stale.
    if (answer.status == 0 && largest > DISTRICT_COUNT_MAX) {
        LogMsg(LOG_ERROR, "District counts: the answer for map %u, territory %d counts %u districts of a language; refused",
               answer.map, (i32)answer.territory, largest);
    } else if (answer.status == 0) {
        std::memcpy(record->districtCounts, answer.counts, sizeof(record->districtCounts));
        record->answered = 1;
        record->answerTime = TimeGetMs();
    } else {
        LogMsg(LOG_DEBUG, "District counts: the query for map %u, territory %d failed (%u)", answer.map,
               (i32)answer.territory, answer.status);
    }
    // Sent after a good, refused or failed answer alike, so receivers should read the state again
    // rather than assume new counts.
    u32 params[2] = {answer.map, answer.territory};
    FrameBroadcast(UI_MSG_DISTRICT_COUNTS_UPDATED, params, nullptr);
}

}  // namespace

void DistrictCountsContextCreate() {
    ASSERT_MSG(!s_context, "!DistrictCounts::s_context");
    s_context = new DistrictCounts::Context;
    EventRegisterHandler(EVENT_POST, DistrictCountsOnEvent, 0);
}

void DistrictCountsContextDestroy() {
    // Unregistered before the context goes, so no event can reach the handler in between.
    EventUnregisterHandler(EVENT_POST, DistrictCountsOnEvent);
    ASSERT_MSG(s_context, "DistrictCounts::s_context");
    delete s_context;
    s_context = nullptr;
}

void DistrictCountsReset() {
    ASSERT_MSG(s_context, "DistrictCounts::s_context");
    s_context->records.clear();
}

void DistrictCountsPurge() {
    ASSERT_MSG(s_context, "DistrictCounts::s_context");
    const u32 now = TimeGetMs();
    // Unanswered records go even while their query is pending. The unsigned subtraction stays
    // right when the millisecond clock wraps: an answer at 0xFFFFFFFB seen at 5 is 10 ms old.
    std::erase_if(s_context->records, [now](const QueryRecord& record) {
        return !record.answered || now - record.answerTime > DISTRICT_COUNTS_MAX_AGE_MS;
    });
}

u32 DistrictCountsGetState(u32 map, i32 territory) {
    ASSERT_MSG(s_context, "DistrictCounts::s_context");
    const QueryRecord* record = DistrictCountsFind(map, territory);
    if (!record)
        return DISTRICT_COUNTS_NONE;
    // Pending counts as fresh even before the first answer, when the stored counts are still zero.
    // Once answered, an age of 30999 ms is fresh and 31000 ms is stale.
    if (record->pending)
        return DISTRICT_COUNTS_FRESH;
    if (!record->answered)
        return DISTRICT_COUNTS_NONE;
    return TimeGetMs() - record->answerTime < DISTRICT_COUNTS_FRESH_MS ? DISTRICT_COUNTS_FRESH : DISTRICT_COUNTS_STALE;
}

// A state other than DISTRICT_COUNTS_NONE shows that the record exists, so check the state before
// calling this.
u32 DistrictCountsGetCount(u32 map, i32 territory, u32 language) {
    ASSERT_MSG(s_context, "DistrictCounts::s_context");
    const QueryRecord* queryRecord = DistrictCountsFind(map, territory);
    ASSERT_MSG(queryRecord, "queryRecord");
    ASSERT_MSG(language < DISTRICT_COUNT_LANGUAGES, "language < marrsize(DistrictCounts::QueryRecord, districtCounts)");
    return queryRecord->districtCounts[language];
}

void DistrictCountsRequest(u32 map, i32 territory) {
    ASSERT_MSG(s_context, "DistrictCounts::s_context");
    QueryRecord* record = DistrictCountsFind(map, territory);
    if (!record) {
        s_context->records.push_back(QueryRecord{map, territory, {}, 0, 0, 0xFFFFFFFFu});
        // Taken after the push, which may move the records.
        record = &s_context->records.back();
    }
    if (record->pending || (record->answered && TimeGetMs() - record->answerTime < DISTRICT_COUNTS_FRESH_MS))
        return;
    // The login is only started here; the query follows at once, without waiting for it.
    if (!IsLoggedIn())
        Login();
    Query(MapGameKind(map), map, (u32)territory);
    // The answer is posted and handled later, so it cannot clear this mark before it is set. The
    // record pointer is held across the calls above, which therefore must not change the records.
    record->pending = 1;
}

void DistrictCountsSetNetProcs(const DistrictCountsNetProcs* procs) {
    DistrictCounts::s_net = procs ? *procs : DistrictCountsNetProcs{};
}
