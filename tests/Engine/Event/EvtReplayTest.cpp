/*
 * Records live event sessions to a file, replays the file in a new context and compares what the
 * handlers saw. The handlers write to the shared Journal, so a test copies or checks the live
 * run's entries before it clears the journal for the replay. A live context has to be closed and
 * pumped until the pump returns 0 before its file is read. Later tests build logs by hand from
 * Header, Record and U32 to reach damaged, mismatched and extreme input. SetUp clears the journal
 * and g_messages, and EvtTestReset separates runs within one test.
 */
#include "Support/EvtTestUtil.h"

#include "Base/Os/Path.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"

#include "Support/TempDir.h"

#include <fstream>
#include <sstream>
#include <string>

using namespace evttest;

namespace {

// ---- Journals of the two runs ------------------------------------------------------------------
void NoteRender(const EventInfo* info, const void* payload) {
    Note(info, payload);
    // The render event's param points to counters that handlers add to and that the replay
    // compares with the logged ones. This handler leaves {1, 2} for a frame.
    u32* counters = (u32*)info->param;
    counters[0] += 1;
    counters[1] += 2;
}
// Leaves {3, 0} where NoteRender leaves {1, 2}, so a replay with this handler disagrees with the
// recording in both counters.
void NoteRenderDifferently(const EventInfo* info, const void* payload) {
    Note(info, payload);
    ((u32*)info->param)[0] += 3;
}
// Runs inside the start handler, so the handlers belong to the context being started. Until the
// start event has been dispatched, live or from a log, none of them is registered.
void RegisterAll(EventHandler render) {
    for (u32 id : {EVENT_ACTIVATE_APP, EVENT_UPDATE, EVENT_KEY_DOWN, EVENT_MOUSE_MOVE, EVENT_POST, EVENT_IME_COMP_TEXT,
                   EVENT_PLAYBACK_MISMATCH})
        EventRegisterHandler(id, Note, 0);
    EventRegisterHandler(EVENT_RENDER, render, 0);
}
void StartJournal(const EventInfo* info, const void* payload) {
    Note(info, payload);
    RegisterAll(NoteRender);
}
void StartJournalRenderingDifferently(const EventInfo* info, const void* payload) {
    Note(info, payload);
    RegisterAll(NoteRenderDifferently);
}

// ---- Log messages ----------------------------------------------------------------------------------
std::vector<std::u16string> g_messages;
// Keeps errors only, so tests can demand an exact message count without being disturbed by lesser
// severities.
void CollectMessage(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        g_messages.push_back(text);
}

class EventReplayTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        EvtTestReset();
        EvtTestSetCreateBinding(TEST_WORKER);
        EventSetFrameRate(0);
        Journal().clear();
        g_messages.clear();
        LogSinkRegister(CollectMessage);
    }
    // Undoes SetUp, with the message sink removed first and the folder last.
    void TearDown() override {
        LogSinkUnregister(CollectMessage);
        EvtTestSetCreateBinding(0);
        TempDirTest::TearDown();
    }
    // The program's form of a path in the test's folder.
    std::u16string ProgramPath(const std::string& name) const {
        char16_t path[MAX_PATH];
        EXPECT_TRUE(PathFromSys(path, Path(name).c_str(), MAX_PATH));
        return path;
    }
    // A file that cannot be opened reads as an empty string, so callers check the size before they
    // look at the content.
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream out(Path(name), std::ios::binary);
        out << bytes;
    }
};

// The recorded run: live input of several kinds between pumps at irregular moments.
void LiveSession(EventContext* context, u32* now) {
    // The zero steps make frame 0 run at the caller's start time and frame 4 at the same time as
    // frame 3, so a pump without elapsed time is recorded too. The steps add up to 208.
    const u32 steps[] = {0, 16, 33, 7, 0, 120, 16, 16};
    const EventMouse mouse = {0, 0, 0.25f, 0.75f, 1, 4};
    const u32 key[3] = {26, 0x4000, 2};
    // A composition block: 32-byte header, the size of what follows, then text and clauses.
    u8 composition[32 + 4 + 8];
    for (u32 i = 0; i < sizeof(composition); ++i)
        composition[i] = (u8)(i * 7);
    for (u32 frame = 0; frame < std::size(steps); ++frame) {
        *now += steps[frame];
        switch (frame % 4) {
            case 1:
                EventQueueInput(context, EVENT_KEY_DOWN, key, sizeof(key));
                EventPost(context, 5, 0x100 + frame, "payload", 7);
                break;
            case 2:
                EventQueueInput(context, EVENT_MOUSE_MOVE, &mouse, sizeof(mouse));
                EventPost(context, 0, frame, nullptr, 0);  // target 0: the log alone brings it back
                EventSignal(context, 3);                   // recorded, never dispatched
                break;
            case 3: {
                const u32 tail = frame;  // 3 and 7 bytes of text and clauses
                // The length at offset 32 has to agree with the bytes that follow, since a replay
                // drops a composition whose sizes disagree. The block sent is 39 bytes at frame 3
                // and 43 at frame 7, within the 44-byte buffer.
                std::memcpy(composition + 32, &tail, 4);
                EventQueueInput(context, EVENT_IME_COMP_TEXT, composition, 36 + tail);
                break;
            }
            default:
                break;
        }
        // A pump returns 1 while the context lives and 0 when it has ended. A failed ASSERT leaves
        // just this helper, and the calling test carries on.
        ASSERT_EQ(EventContextPump(context, *now), 1u);
    }
    // EventContextClose takes no argument and acts on the active context, so the scope has to be
    // set up before it. The close takes effect in the pump that follows, which returns 0.
    ActiveScope active(context);
    EventContextClose();
    PropContextSet(nullptr);
    ASSERT_EQ(EventContextPump(context, *now + 16), 0u);
}

TEST_F(EventReplayTest, RecordedSessionReplaysTheSameEventsPayloadsAndGameTimes) {
    const std::u16string path = ProgramPath("session.evt");
    const char extra[] = "start data";
    EventContext* live = EventContextCreate(StartJournal, sizeof(extra), extra, path.c_str());
    ASSERT_NE(live, nullptr);
    u32 now = live->createTime;
    LiveSession(live, &now);
    // A copy, because the same journal is cleared and filled again by the replay.
    const std::vector<Seen> recorded = Journal();
    // Guards against a comparison of two nearly empty journals, which would pass without showing
    // anything.
    ASSERT_GT(recorded.size(), 20u);

    const std::string file = ReadFile("session.evt");
    ASSERT_GE(file.size(), 8u);
    // The magic 0x65767472 is stored lowest byte first, which reads as "rtve".
    EXPECT_EQ(file.substr(0, 4), "rtve");
    u32 build;
    std::memcpy(&build, file.data() + 4, 4);
    EXPECT_EQ(build, ProductGetBuild());

    // The replay runs at another time of day and on another clock: the log supplies both.
    EvtTestReset();
    Journal().clear();
    EventContext* replay = EventContextCreatePlayback(StartJournal, path.c_str());
    ASSERT_NE(replay, nullptr);
    // Raised once and ahead of the first pump, although LiveSession logs signal 3 twice, at frames
    // 2 and 6. The replay must get past both places on this one call.
    EventSignal(replay, 3);  // the replayed program's own signal
    {
        ActiveScope active(replay);
        EXPECT_EQ(EventContextIsPlayback(), 1u);
    }
    u32 later = now + 123456;
    PumpToEnd(replay, &later, 1, 100);
    // The live run's journal was copied but this one may be a reference, as nothing clears it
    // before the comparison ends.
    const std::vector<Seen>& replayed = Journal();

    ASSERT_EQ(replayed.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_EQ(replayed[i].id, recorded[i].id) << i;
        EXPECT_EQ(replayed[i].payload, recorded[i].payload) << i;
        EXPECT_EQ(replayed[i].gameTime, recorded[i].gameTime) << i;
        // The replayed flag is the one permitted difference; id, payload and game time must be
        // equal although the replay is pumped at other times.
        EXPECT_EQ(replayed[i].flags, recorded[i].flags | EVENT_INFO_REPLAYED) << i;
        // As the ids were just found equal, this also rules out a mismatch event in the replay.
        EXPECT_NE(recorded[i].id, EVENT_PLAYBACK_MISMATCH) << i;
    }
}

// Pumps a live session with a signal raised between two frames and a post behind it.
void SignalSession(EventContext* context, u32 now) {
    // now is the function's own copy, so the caller's clock does not advance.
    ASSERT_EQ(EventContextPump(context, now += 1), 1u);  // start
    ASSERT_EQ(EventContextPump(context, now += 16), 1u);  // frame 1
    // In the log the signal stands between frame 1 and the post, so a replay held at it has shown
    // one render and no post. The tests below count on that order.
    EventSignal(context, 42);
    EventPost(context, 9, 77, "after", 5);
    ASSERT_EQ(EventContextPump(context, now += 16), 1u);  // frame 2
    ASSERT_EQ(EventContextPump(context, now += 16), 1u);  // frame 3
    ActiveScope active(context);
    EventContextClose();
    PropContextSet(nullptr);
    ASSERT_EQ(EventContextPump(context, now += 16), 0u);
}

// Records SignalSession into path and opens its replay with startHandler, the journal emptied.
EventContext* ReplayOfSignalSession(const std::u16string& path, EventHandler startHandler) {
    EventContext* live = EventContextCreate(StartJournal, 0, nullptr, path.c_str());
    // A null result reaches the test's ASSERT_NE, which stops it there; this function returns a
    // value and cannot use ASSERT itself.
    if (!live)
        return nullptr;
    SignalSession(live, live->createTime);
    // The live context has ended by now and its file is complete, so the state can be reset before
    // the playback context is created.
    EvtTestReset();
    Journal().clear();
    return EventContextCreatePlayback(startHandler, path.c_str());
}

// Counts since the journal was last cleared, so expectations in a test are running totals: a later
// render raises the count from 1 to 2.
u32 CountOf(u32 id) {
    u32 count = 0;
    for (const Seen& seen : Journal())
        count += seen.id == id;
    return count;
}

TEST_F(EventReplayTest, ReplayWaitsAtALoggedSignalUntilTheReplayedProgramRaisesIt) {
    EventContext* replay = ReplayOfSignalSession(ProgramPath("signal.evt"), StartJournal);
    ASSERT_NE(replay, nullptr);
    u32 now = 1000;
    ASSERT_EQ(EventContextPump(replay, now += 16), 1u);  // reads the file
    ASSERT_EQ(EventContextPump(replay, now += 16), 1u);  // start and frame 1
    EXPECT_EQ(CountOf(EVENT_RENDER), 1u);
    // Repeated pumps must neither skip the signal nor replay the frame before it again. awaited
    // holds the number of the signal the replay is waiting for.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(EventContextPump(replay, now += 16), 1u);  // held at signal 42
        EXPECT_EQ(CountOf(EVENT_POST), 0u);
        EXPECT_EQ(CountOf(EVENT_RENDER), 1u);
        EXPECT_EQ(replay->awaited.load(), 42u);
    }
    EventSignal(replay, 41);  // another signal does not release it
    ASSERT_EQ(EventContextPump(replay, now += 16), 1u);
    EXPECT_EQ(CountOf(EVENT_POST), 0u);
    // The next pump goes on from the signal: it delivers the post and frame 2 together, and
    // awaited falls back to 0. Frame 3 is left for PumpToEnd.
    EventSignal(replay, 42);
    ASSERT_EQ(EventContextPump(replay, now += 16), 1u);
    EXPECT_EQ(replay->awaited.load(), 0u);
    EXPECT_EQ(CountOf(EVENT_POST), 1u);
    EXPECT_EQ(CountOf(EVENT_RENDER), 2u);
    PumpToEnd(replay, &now, 16, 10);
    EXPECT_EQ(CountOf(EVENT_RENDER), 3u);
}

// Closing a replay that waits at a signal which never comes ends it at the next pump.
TEST_F(EventReplayTest, CloseEndsAReplayHeldAtASignal) {
    EventContext* replay = ReplayOfSignalSession(ProgramPath("held.evt"), StartJournal);
    ASSERT_NE(replay, nullptr);
    u32 now = 1000;
    // The first pump reads the file, the second plays the start and frame 1, and the third reaches
    // the signal; the fourth shows that the replay stays there.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(EventContextPump(replay, now += 16), 1u);
    ASSERT_EQ(replay->awaited.load(), 42u);
    {
        ActiveScope active(replay);
        EventContextClose();
    }
    PropContextSet(nullptr);
    EXPECT_EQ(EventContextPump(replay, now += 16), 0u);
    EXPECT_EQ(CountOf(EVENT_POST), 0u);  // nothing behind the signal was replayed
}

TEST_F(EventReplayTest, DifferentRenderCountsInTheReplayAreReportedAsMismatch) {
    EventContext* replay = ReplayOfSignalSession(ProgramPath("render.evt"), StartJournalRenderingDifferently);
    ASSERT_NE(replay, nullptr);
    // Raised in advance so that the replay does not stop at the logged signal and all three frames
    // are compared.
    EventSignal(replay, 42);
    u32 now = 0;
    PumpToEnd(replay, &now, 16, 20);
    std::vector<Seen> mismatches;
    for (const Seen& seen : Journal()) {
        if (seen.id == EVENT_PLAYBACK_MISMATCH)
            mismatches.push_back(seen);
    }
    ASSERT_EQ(mismatches.size(), 3u);  // one for each replayed frame
    // The recorded counters come first, then those of the replay: {1, 2} from NoteRender and {3,
    // 0} from NoteRenderDifferently. The same values are expected for all three frames, so the
    // counters must start from 0 in each.
    const u32 expected[4] = {1, 2, 3, 0};
    for (const Seen& seen : mismatches) {
        // The replay raises this event itself instead of taking it from the log, so it does not
        // carry EVENT_INFO_REPLAYED.
        EXPECT_EQ(seen.flags, 0u);
        EXPECT_EQ(seen.payload, BytesOf(expected));
    }
}

// ---- Logs from outside -------------------------------------------------------------------------------
std::string Header(u32 magic, u32 build) {
    std::string out(8, '\0');
    // Both values are copied in the machine's byte order, which matches the log on a little-endian
    // machine.
    std::memcpy(out.data(), &magic, 4);
    std::memcpy(out.data() + 4, &build, 4);
    return out;
}

TEST_F(EventReplayTest, UnusableLogsAreRejectedWithTheirMessageAndEndNothingElse) {
    const std::string good = Header(0x65767472, ProductGetBuild());
    // The rows fail for one reason each: no file, no bytes, 7 of the 8 header bytes, a magic that
    // is one too high, and a build that is one too low. The last message spells out 38097, so that
    // text has to change along with ProductGetBuild.
    const struct {
        const char* name;
        const char* contents;  // null: no file at all
        std::string bytes;
        const char* message;  // before the path
        const char* after;    // behind the path
    } rows[] = {
        {"missing.evt", nullptr, "", "Failed to open playback file '", "'"},
        {"empty.evt", "", "", "Invalid playback file '", "'"},
        {"short.evt", "", good.substr(0, 7), "Invalid playback file '", "'"},
        {"magic.evt", "", Header(0x65767473, ProductGetBuild()) + "\x06", "Invalid playback file '", "'"},
        {"build.evt", "", Header(0x65767472, 38096), "Incorrect build id for playback file '",
         "': found 38096, expected 38097"},
    };
    // A live context runs beside the rejected replays and is not ended by them.
    EventContext* live = EventContextCreate(StartJournal, 0, nullptr, nullptr);
    ASSERT_NE(live, nullptr);
    u32 now = live->createTime;
    ASSERT_EQ(EventContextPump(live, now), 1u);
    for (const auto& row : rows) {
        // contents merely decides whether a file is written; what goes into it comes from bytes.
        if (row.contents)
            WriteFile(row.name, row.bytes);
        g_messages.clear();
        const std::u16string path = ProgramPath(row.name);
        EXPECT_EQ(EventContextCreatePlayback(StartJournal, path.c_str()), nullptr) << row.name;
        std::u16string expected = vytest::Wide(std::string(row.message)) + path + vytest::Wide(std::string(row.after));
        // Exactly one error per rejected file, and an ASSERT because the next line reads the first
        // entry.
        ASSERT_EQ(g_messages.size(), 1u) << row.name;
        EXPECT_EQ(g_messages[0], expected) << row.name;
        // The count covers the live context alone, so a rejected playback must leave no half-made
        // context behind.
        EXPECT_EQ(s_contextCount, 1u);
        EXPECT_EQ(s_quitAll.load(), 0u);
    }
    // A frame of the live context after all the rejections shows that it still renders.
    Journal().clear();
    ASSERT_EQ(EventContextPump(live, now + 16), 1u);
    EXPECT_EQ(CountOf(EVENT_RENDER), 1u);
    ActiveScope active(live);
    EventContextClose();
    PropContextSet(nullptr);
    EXPECT_EQ(EventContextPump(live, now + 32), 0u);
}

// Handlers that read no clock: a damaged log may leave the replayed clock unstarted.
std::vector<u32> g_ids;
void NoteId(const EventInfo* info, const void*) {
    g_ids.push_back(info->id);
}
// Registers nothing, unlike StartJournal: the test registers its handlers up front, as a damaged
// log may never reach the start handler.
void StartIds(const EventInfo* info, const void*) {
    g_ids.push_back(info->id);
}

// Builds one record with the source bit set. The caller must pass variable to suit the id, since
// the size field is present just for ids of varying length: EVENT_START with "abc" becomes 0x84,
// 3, 0 and the three letters.
std::string Record(u32 id, const std::string& payload, bool variable) {
    std::string out(1, (char)(id | 0x80));
    if (variable) {
        u16 size = (u16)payload.size();
        out.append((const char*)&size, 2);
    }
    return out + payload;
}
std::string U32(u32 value) {
    return std::string((const char*)&value, 4);
}

TEST_F(EventReplayTest, DamagedLogsReplayTheirSoundPartAndEndAtTheNextPumps) {
    const std::string header = Header(0x65767472, ProductGetBuild());
    const std::string key = U32(26) + U32(0) + U32(0);
    // An invalid id ends the replay with a message, and the render behind 0xB5 is not delivered. A
    // record cut off at the end, here 6 of 13 bytes, ends it without one. Malformed payloads with
    // intact framing are skipped and reading goes on: the post claims 9 data bytes but has 1, the
    // composition claims 100 but has 2.
    const struct {
        const char*      name;
        std::string      log;
        std::vector<u32> ids;    // dispatched, in order
        // The rows expect 2 pumps where nothing is dispatched and 3 where events are.
        u32              pumps;  // until the context is gone
        bool             invalid;
    } rows[] = {
        {"header only", header, {}, 2, false},
        {"invalid id first", header + "\xB0", {}, 2, true},
        // A start too short for its header, a post and a composition whose sizes disagree are
        // dropped; an update before any start leaves the clock alone.
        {"malformed records",
         header + Record(EVENT_START, "abc", true) + Record(EVENT_UPDATE, U32(10), false) +
             Record(EVENT_POST, U32(1) + U32(2) + U32(9) + "x", true) +
             Record(EVENT_IME_COMP_TEXT, std::string(32, 'h') + U32(100) + "xy", true) +
             Record(EVENT_IME_COMP_TEXT, "short", true) + Record(EVENT_KEY_DOWN, key, false) +
             Record(EVENT_RENDER, U32(10), false),
         {EVENT_UPDATE, EVENT_KEY_DOWN, EVENT_RENDER}, 3, false},
        {"valid records, then an invalid id",
         header + Record(EVENT_UPDATE, U32(10), false) + Record(EVENT_KEY_DOWN, key, false) + "\xB5" +
             Record(EVENT_RENDER, U32(10), false),
         {EVENT_UPDATE, EVENT_KEY_DOWN}, 3, true},
        {"incomplete last record", header + Record(EVENT_KEY_DOWN, key, false) + Record(EVENT_KEY_DOWN, key, false).substr(0, 6),
         {EVENT_KEY_DOWN}, 3, false},
    };
    for (const auto& row : rows) {
        WriteFile("damaged.evt", row.log);
        g_ids.clear();
        g_messages.clear();
        const std::u16string path = ProgramPath("damaged.evt");
        EventContext* replay = EventContextCreatePlayback(StartIds, path.c_str());
        ASSERT_NE(replay, nullptr) << row.name;
        {
            ActiveScope active(replay);  // a damaged start record may never run a start handler
            for (u32 id : {EVENT_UPDATE, EVENT_RENDER, EVENT_POST, EVENT_KEY_DOWN, EVENT_IME_COMP_TEXT})
                EventRegisterHandler(id, NoteId, 0);
        }
        u32 now = 0;
        EXPECT_EQ(PumpToEnd(replay, &now, 16, 10), row.pumps) << row.name;
        EXPECT_EQ(g_ids, row.ids) << row.name;
        bool invalid = false;
        // Looks for this one message among the errors and does not demand that it be the only one.
        for (const std::u16string& message : g_messages)
            invalid |= message == u"Event log file invalid";
        EXPECT_EQ(invalid, row.invalid) << row.name;
        EvtTestReset();
    }
}

// A logged start stamps the calendar clock and each update moves it on: an update that would
// carry it past its last value (back to the year 1601, or to 0, the unstarted clock that every
// time reading asserts on) is dropped, and the replayed handlers keep reading the clock.
TEST_F(EventReplayTest, UpdateThatWouldRunTheCalendarClockPastItsEndIsDropped) {
    const std::string header = Header(0x65767472, ProductGetBuild());
    // The start payload is the 64-bit calendar time, then the game time, here 500, then a zero.
    // Expected times below are counted from that 500.
    auto start = [](u64 startTime) {
        std::string payload((const char*)&startTime, 8);
        return Record(EVENT_START, payload + U32(500) + U32(0), true);
    };
    // A millisecond is 10,000 units of the calendar clock. From last - 10000 one millisecond lands
    // on last and is kept; from last - 9999 it would wrap to 0. 600,000 ms from last - 10000 would
    // wrap to 5,999,989,999, which is not 0, so a check for 0 alone would miss it.
    const u64 last = ~0ull;
    const struct {
        const char* name;
        u64         startTime;
        u32         elapsed;
        bool        kept;
    } rows[] = {
        {"ends on the last value", last - 10000, 1, true},
        {"ends on 0", last - 9999, 1, false},
        {"ends past 0", last - 10000, 600000, false},
        {"the largest step from an ordinary time", 0x01DB000000000000ull, 0xFFFFFFFFu, true},
    };
    for (const auto& row : rows) {
        WriteFile("clock.evt", header + start(row.startTime) + Record(EVENT_UPDATE, U32(row.elapsed), false) +
                                   Record(EVENT_RENDER, U32(16), false));
        Journal().clear();
        const std::u16string path = ProgramPath("clock.evt");
        EventContext* replay = EventContextCreatePlayback(StartJournal, path.c_str());
        ASSERT_NE(replay, nullptr) << row.name;
        u32 now = 0;
        PumpToEnd(replay, &now, 16, 10);
        std::vector<u32> ids, times;
        for (const Seen& seen : Journal()) {
            ids.push_back(seen.id);
            times.push_back(seen.gameTime);
        }
        const std::vector<u32> keptIds = {EVENT_START, EVENT_UPDATE, EVENT_RENDER};
        // Dropping the update does not end the replay: the render behind it is still delivered.
        const std::vector<u32> droppedIds = {EVENT_START, EVENT_RENDER};
        EXPECT_EQ(ids, row.kept ? keptIds : droppedIds) << row.name;
        // The sum is 32 bits wide and may wrap: with the largest step, 500 + 0xFFFFFFFF gives 499.
        // A dropped update leaves the game time at 500.
        EXPECT_EQ(times.back(), row.kept ? 500 + row.elapsed : 500u) << row.name;
        EvtTestReset();
    }
}

TEST_F(EventReplayTest, RecordingThatWouldPassTheLimitIsDroppedAndNoFileIsWritten) {
    const std::u16string path = ProgramPath("big.evt");
    EventContext* live = EventContextCreate(StartJournal, 0, nullptr, path.c_str());
    ASSERT_NE(live, nullptr);
    u32 now = live->createTime;
    ASSERT_EQ(EventContextPump(live, now), 1u);
    std::string block(60000, 'z');
    // With the id byte and size field a post takes 60,015 bytes of log. 87 of them make 5,221,305
    // and the 88th would pass the limit, so recording has stopped before the loop ends.
    for (int i = 0; i < 90; ++i) {  // 90 posts of 60,012 bytes pass 5,242,880
        ASSERT_EQ(EventPost(live, 1, (u32)i, block.data(), (u32)block.size()), 1u);
        // The pump must keep returning 1 after the limit is passed: losing the recording does not
        // end the live session.
        ASSERT_EQ(EventContextPump(live, now += 16), 1u);
    }
    // An emptied path marks the recording as given up, and the close below then writes no file.
    EXPECT_EQ(live->recordPath[0], 0);
    ActiveScope active(live);
    EventContextClose();
    PropContextSet(nullptr);
    ASSERT_EQ(EventContextPump(live, now + 16), 0u);
    EXPECT_FALSE(vytest::fs::exists(Path("big.evt")));
}

}  // namespace

namespace {

// A post with a secret range: the handlers see the record whole, the log holds zeros there and a
// replay brings the record back with them; the bytes around the range are kept.
TEST_F(EventReplayTest, SecretRangeOfAPostIsZeroInTheLogOnly) {
    const std::u16string path = ProgramPath("secret.evt");
    EventContext* live = EventContextCreate(StartJournal, 0, nullptr, path.c_str());
    ASSERT_NE(live, nullptr);
    u32 now = live->createTime;
    ASSERT_EQ(EventContextPump(live, now += 1), 1u);
    const char record[] = "head<S3CR3T-K3Y-B1T5>tail";
    // The range starts behind the five bytes of "head<" and ends just before ">tail".
    const u32 offset = 5, bytes = 15;  // "S3CR3T-K3Y-B1T5"
    ASSERT_EQ(EventPostSecret(live, 7, 99, record, sizeof(record), offset, bytes), 1u);
    ASSERT_EQ(EventContextPump(live, now += 16), 1u);
    {
        ActiveScope active(live);
        EventContextClose();
        PropContextSet(nullptr);
    }
    // The file is read below, so the context has to end first.
    ASSERT_EQ(EventContextPump(live, now += 16), 0u);

    // Looks in the journal as it stands at the call, so it serves the live run and, after the
    // clear, the replay. The size check picks the post that carries this record, and an empty
    // string means that none was found.
    auto posted = [] {
        for (const Seen& seen : Journal())
            if (seen.id == EVENT_POST && seen.payload.size() == sizeof(EventPostHeader) + sizeof(record))
                return std::string(seen.payload.begin() + sizeof(EventPostHeader), seen.payload.end());
        return std::string();
    };
    EXPECT_EQ(posted(), std::string(record, sizeof(record)));  // the live handler's view
    const std::string file = ReadFile("secret.evt");
    EXPECT_EQ(file.find("S3CR3T"), std::string::npos);
    EXPECT_NE(file.find("head<"), std::string::npos);
    EXPECT_NE(file.find(">tail"), std::string::npos);

    EvtTestReset();
    Journal().clear();
    EventContext* replay = EventContextCreatePlayback(StartJournal, path.c_str());
    ASSERT_NE(replay, nullptr);
    u32 later = now + 1000;
    PumpToEnd(replay, &later, 1, 100);
    std::string expected(record, sizeof(record));
    // Zeros replace the range without shortening it, so the record keeps its 26 bytes, the
    // terminating zero included, and ">tail" stays at its offset.
    std::fill(expected.begin() + offset, expected.begin() + offset + bytes, '\0');
    EXPECT_EQ(posted(), expected);
}

}  // namespace
