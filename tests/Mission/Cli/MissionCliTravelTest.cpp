// Instance travel: game requests and their results, connections, readiness with the languages,
// server transfers, redirects, map loads (and what a failed one may delete), the reconnect
// record with its minute arithmetic, and the messages whose map ids break the map table.
#include "Support/MissionTestKit.h"

#include "Base/Rtl/Product.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstFileIds.h"
#include "Const/ConstTest.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"

#include <zlib.h>

#include <cmath>

using namespace missiontest;
using uimsg::UiMsgRecorder;

namespace {

constexpr u32 MAP_PVP = 10;     // map type 2
constexpr u32 TRAVEL_MAP_PLAIN = 20;   // map type 5
constexpr u32 MAP_NO_GAME = 30; // map type 21: no game type

// The 24 bytes count up from the seed, so a shifted or cut copy cannot compare equal. The first
// word is easy to foretell: Address(3) begins 3, 4, 5, 6, which reads as 0x06050403 in
// little-endian order.
Bytes Address(u8 seed) {
    Bytes a(24);
    for (u32 n = 0; n < 24; ++n)
        a[n] = (u8)(seed + n);
    return a;
}

// The network client's game-request result (code 29): result, the server's map id, connectValue,
// two request words, the request's value, two ids, the server address and connectArg.
Bytes TravelResult(u32 result, u32 mapId, u32 connectValue, const Bytes& address, u32 connectArg) {
    // Six words make 24 bytes, and the resize adds 32 zero bytes for the two ids of 16. The
    // address then stands at offset 56 and connectArg at 80, for 84 bytes in all.
    Bytes r;
    PutLe(r, result, 4);
    PutLe(r, mapId, 4);
    PutLe(r, connectValue, 4);
    PutLe(r, 0, 4);
    PutLe(r, 7, 4);  // region
    PutLe(r, 0, 4);
    r.resize(56);
    r.insert(r.end(), address.begin(), address.end());
    PutLe(r, connectArg, 4);
    return r;
}

// The eleven words after the result are 101 to 111, each different, so a test can tell which of
// them reached the windows: 101 is the first after the result.
Bytes ConnectResult(u32 result) {
    Bytes r;
    PutLe(r, result, 4);
    for (u32 n = 1; n < 12; ++n)
        PutLe(r, 100 + n, 4);
    return r;
}

// This is the record of a disconnection, code 31, whose one word is the reason.
Bytes Word(u32 v) {
    Bytes r;
    PutLe(r, v, 4);
    return r;
}

class MissionTravelTest : public MissionTest {
protected:
    // The preferences start before travel and stop after it, because the ready message reads the
    // language preferences. The map table comes first, since every request and server message that
    // names a map is checked against its 40 entries.
    void SetUp() override {
        MissionTest::SetUp();
        m_maps.resize(40);
        m_maps[MAP_PVP].mapType = 2;
        m_maps[TRAVEL_MAP_PLAIN].mapType = 5;
        m_maps[MAP_NO_GAME].mapType = 21;
        ConstMissionSetTableForTest(m_maps.data(), (u32)m_maps.size());
        PrefStoreStart();
        MissionCliStartTravel();
    }
    void TearDown() override {
        MissionCliStopTravel();
        PrefStoreStop();
        ConstMissionSetTableForTest(nullptr, 0);
        MissionTest::TearDown();
    }
    // Through the event context, as the network client posts them.
    void Post(u32 code, const Bytes& record) {
        // Posting queues the event and the pump delivers it, so the handler has run when Post
        // returns. The fixture's time moves on 16 ms with each one.
        EventPost(m_context, 0, code, record.data(), (u32)record.size());
        EventContextPump(m_context, m_now += 16);
    }
    // A connected player-versus-player game: request, result, connection, instance info.
    void EnterPvpGame(const Bytes& address, u32 connectValue, u32 connectArg) {
        // The order is the real one: a good result (29) opens the connection, its own result (30)
        // completes it, and the instance info then brings out the ready message. That message is
        // thrown away, so a test starts with nothing sent.
        RedirectMission(3, MAP_PVP, (u32)-3, 0, (u32)-1);
        Post(29, TravelResult(0, MAP_PVP, connectValue, address, connectArg));
        Post(30, ConnectResult(0));
        ASSERT_EQ(1u, Recv(InstanceInfo(5, MAP_PVP, MISSION_MAP_GAME, 1, 0, 0)));
        TakeSent();
    }
    // A file that does not open gives an empty result, so callers that expect a record check its
    // size or contents.
    Bytes ReadFileId(u32 fileId) {
        u32 error = 0;
        HFile file = FileOpenId(fileId, FILE_OPEN_READ, &error);
        if (!file)
            return {};
        u32 bytes = 0;
        const u8* data = (const u8*)FileLock(file, &bytes);
        // The bytes are copied while the file is locked, because the pointer is given back by the
        // unlock.
        Bytes out(data, data + bytes);
        FileUnlock(file, data);
        HandleClose(file);
        return out;
    }
    void WriteFileId(u32 fileId, const Bytes& bytes) {
        u32 error = 0;
        // A fatal assertion can be used just in a function that returns void. It leaves this
        // helper and not the test that called it.
        HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, &error);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (u32)bytes.size());
        HandleClose(file);
    }
    std::vector<MissionClientData> m_maps;
};

}  // namespace

TEST_F(MissionTravelTest, RequestResultConnectionAndReadyWithTheLanguages) {
    PrefSetValue(PREF_VALUE_LANGUAGE, 3);
    PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 7);
    UiMsgRecorder recorder({{UI_MSG_GAME_CONNECTING, 3}, {UI_MSG_TRAVEL_RESULT, 8}});
    RedirectMission(4, TRAVEL_MAP_PLAIN, (u32)-3, 2, 9);
    ASSERT_EQ(Rec().requests.size(), 1u);
    EXPECT_EQ(Rec().requests[0].gameType, 4u);
    EXPECT_EQ(Rec().requests[0].mapId, TRAVEL_MAP_PLAIN);
    EXPECT_EQ(Rec().requests[0].district, 2u);
    EXPECT_EQ(Rec().requests[0].region, (u32)-3);
    // A request by map carries a key of 16 zero bytes; a request by key fills it.
    EXPECT_EQ(Rec().requests[0].key, Bytes(16, 0));
    // Travelling lasts from the request until the connection's result: it is still 1 after the
    // game result below and falls to 0 with code 30.
    EXPECT_EQ(MissionCliIsTravelling(), 1u);

    const Bytes address = Address(0x40);
    Post(29, TravelResult(0, TRAVEL_MAP_PLAIN, 0xAAAA, address, 0xBBBB));
    ASSERT_EQ(Rec().connects.size(), 1u);
    EXPECT_EQ(Rec().connects[0].connectValue, 0xAAAAu);
    EXPECT_EQ(Rec().connects[0].mapId, TRAVEL_MAP_PLAIN);
    EXPECT_EQ(Rec().connects[0].address, address);
    EXPECT_EQ(Rec().connects[0].connectArg, 0xBBBBu);
    ASSERT_EQ(recorder.Count(UI_MSG_GAME_CONNECTING), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_GAME_CONNECTING)[0].words, (std::vector<u32>{TRAVEL_MAP_PLAIN, 0, 1}));
    EXPECT_EQ(MissionCliIsTravelling(), 1u);  // the connection is pending

    // Instance info before the connection result: not ready yet.
    ASSERT_EQ(1u, Recv(InstanceInfo(5, TRAVEL_MAP_PLAIN, MISSION_MAP_OUTPOST, 1, 0, 0)));
    // The ready message needs both the instance info and a finished connection. Here the info came
    // first, so the message is held back until code 30 arrives.
    EXPECT_TRUE(TakeSent().empty());
    Post(30, ConnectResult(0));
    EXPECT_EQ(MissionCliIsConnected(), 1u);
    EXPECT_EQ(MissionCliIsTravelling(), 0u);
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(Ids(sent), std::vector<u32>{0x91});
    EXPECT_EQ(sent[0].Word(0, 1), 3u);  // German text
    EXPECT_EQ(sent[0].Word(1, 1), 7u);  // an audio language
    ASSERT_EQ(recorder.Count(UI_MSG_TRAVEL_RESULT), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_TRAVEL_RESULT)[0].words[0], 0u);
    EXPECT_EQ(recorder.Of(UI_MSG_TRAVEL_RESULT)[0].words[1], 101u);

    // Language 17 is a text language the server is not told of: 0.
    PrefSetValue(PREF_VALUE_LANGUAGE, 17);
    PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 5);
    // The connection is already up, so this instance info is answered at once. The preferences are
    // read again for it, which is why the new languages appear.
    ASSERT_EQ(1u, Recv(InstanceInfo(5, TRAVEL_MAP_PLAIN, MISSION_MAP_OUTPOST, 1, 0, 0)));
    const std::vector<Sent> again = TakeSent();
    ASSERT_EQ(Ids(again), std::vector<u32>{0x91});
    EXPECT_EQ(again[0].Word(0, 1), 0u);
    EXPECT_EQ(again[0].Word(1, 1), 5u);
}

TEST_F(MissionTravelTest, PvpRulesReadyWith0x89AndKeepNoRecord) {
    EnterPvpGame(Address(1), 1, 2);
    // From here the game runs under other rules: ready is 0x89, and the 0x18e below writes no
    // reconnect record, though after the same entry without this message it does.
    ASSERT_EQ(1u, Recv(Wire(0x189)));
    EXPECT_EQ(Ids(TakeSent()), std::vector<u32>{0x89});
    EXPECT_EQ(MissionCliUsesPvpAccess(), 1u);
    ASSERT_EQ(1u, Recv(Wire(0x18e)));
    EXPECT_FALSE(FileExists(nullptr, CONST_FILE_ID_RECONNECT, 0));
}

TEST_F(MissionTravelTest, TransferDuringAPendingConnectionWaitsForItsResult) {
    RedirectMission(4, TRAVEL_MAP_PLAIN, (u32)-3, 0, 0);
    Post(29, TravelResult(0, TRAVEL_MAP_PLAIN, 1, Address(0), 2));
    ASSERT_EQ(Rec().connects.size(), 1u);
    const Bytes second = Address(0x80);
    // The message holds the address, connectValue, the region as one byte, the map, a byte and
    // connectArg. The region 0xFE read as signed is -2, and it is set at once, before the
    // connection may start.
    ASSERT_EQ(1u, Recv(Wire(0x1a5).Raw(second).U32(0x55).U8(0xFE).U16(MAP_PVP).U8(1).U32(0x66)));
    EXPECT_EQ(Rec().regionsSet, std::vector<u32>{(u32)-2});  // the region byte is signed
    EXPECT_EQ(Rec().connects.size(), 1u);
    // This result belongs to the first connection. It ends the wait, and the stored transfer
    // becomes the second connect.
    Post(30, ConnectResult(0));
    ASSERT_EQ(Rec().connects.size(), 2u);
    EXPECT_EQ(Rec().connects[1].connectValue, 0x55u);
    EXPECT_EQ(Rec().connects[1].mapId, MAP_PVP);
    EXPECT_EQ(Rec().connects[1].address, second);
    EXPECT_EQ(Rec().connects[1].connectArg, 0x66u);
    EXPECT_EQ(Rec().connects[1].connectFlag, 0u);
    // The second connection is still pending, so the info is taken in but not answered.
    ASSERT_EQ(1u, Recv(InstanceInfo(5, MAP_PVP, MISSION_MAP_GAME, 1, 0, 0)));
    EXPECT_TRUE(TakeSent().empty());  // no ready message for the finished connection
}

TEST_F(MissionTravelTest, ResultsThatRedirectRetryOrReachTheWindows) {
    UiMsgRecorder recorder({{UI_MSG_TRAVEL_RESULT, 8}});
    const u8 key[16] = {9, 8, 7};
    MissionCliRequestGameByKey(6, key);
    // For a request by key, result 20 is answered with a new request of type 1 without a map, and
    // the windows hear nothing: the count of 1 further down comes from the next request.
    Post(29, TravelResult(20, 0, 0, Address(0), 0));
    ASSERT_EQ(Rec().requests.size(), 2u);
    EXPECT_EQ(Rec().requests[1].gameType, 1u);
    EXPECT_EQ(Rec().requests[1].mapId, 0u);
    EXPECT_EQ(Rec().requests[1].region, (u32)-3);

    // A request of kind 1 without a map: result 20 reaches the windows.
    MissionCliEnterGame(nullptr);
    Post(29, TravelResult(20, 0, 0, Address(3), 0));
    ASSERT_EQ(recorder.Count(UI_MSG_TRAVEL_RESULT), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_TRAVEL_RESULT)[0].words[0], 20u);
    // The second word told to the windows is the first word of the address in the result, 3, 4, 5,
    // 6 in little-endian order.
    EXPECT_EQ(recorder.Of(UI_MSG_TRAVEL_RESULT)[0].words[1], 0x06050403u);
    Post(29, TravelResult(1, 0, 0, Address(3), 0));  // result 1: nothing
    EXPECT_EQ(recorder.Count(UI_MSG_TRAVEL_RESULT), 1u);
    // A result naming a map beyond the table connects nowhere and says so.
    MissionCliEnterGame(nullptr);
    // Map 880 lies beyond the table's 40 entries. Although the result is 0 the travel ends here,
    // so the client does not stay waiting for a connection that never starts.
    Post(29, TravelResult(0, 880, 1, Address(3), 2));
    EXPECT_TRUE(Rec().connects.empty());
    EXPECT_EQ(MissionCliIsTravelling(), 0u);
    ASSERT_EQ(ErrorLines().size(), 1u);
    EXPECT_NE(ErrorLines()[0].find("map 880"), std::string::npos);

    // The retry repeats the last request with its values.
    MissionCliRequestGameByKey(6, key);
    MissionCliRetryRequest();
    // The four are the first request by key, its replacement, the second by key and its repeat.
    // The two calls of MissionCliEnterGame are not in this list.
    ASSERT_EQ(Rec().requests.size(), 4u);
    EXPECT_EQ(Rec().requests[3].gameType, 6u);
    EXPECT_EQ(Rec().requests[3].key, Bytes(key, key + 16));

    // A game type outside the table is refused with its log line.
    RedirectMission(GAME_TYPES, 5, (u32)-3, 0, 0);
    EXPECT_EQ(Rec().requests.size(), 4u);
    ASSERT_EQ(ErrorLines().size(), 2u);
    EXPECT_EQ(ErrorLines()[1], "RedirectMission: 5 00000011");

    // 0x191 redirects with the map's game type; a map type without one only logs.
    ASSERT_EQ(1u, Recv(Wire(0x191).U16(MAP_PVP)));
    ASSERT_EQ(Rec().requests.size(), 5u);
    EXPECT_EQ(Rec().requests[4].gameType, 1u);
    EXPECT_EQ(Rec().requests[4].mapId, MAP_PVP);
    // The map id is within the table, so the message is accepted and the connection stays up; ids
    // beyond the table fail it instead.
    ASSERT_EQ(1u, Recv(Wire(0x191).U16(MAP_NO_GAME)));
    EXPECT_EQ(Rec().requests.size(), 5u);
    EXPECT_EQ(ErrorLines().back(), "OnErrorRedirect: ms30 mp0");
}

TEST_F(MissionTravelTest, CancelsAskTheNetworkClientOnce) {
    RedirectMission(4, TRAVEL_MAP_PLAIN, (u32)-3, 0, 0);
    // The second call finds the request already cancelled and adds nothing: the list holds a
    // single 15.
    MissionCliCancelTravel();
    MissionCliCancelTravel();
    EXPECT_EQ(Rec().cancels, std::vector<u32>{15});
    // The result still comes after the cancel. From then on it is the connection that is
    // cancelled, with 16, and again once for two calls.
    Post(29, TravelResult(0, TRAVEL_MAP_PLAIN, 1, Address(0), 2));
    MissionCliCancelConnect();
    MissionCliCancelConnect();
    EXPECT_EQ(Rec().cancels, (std::vector<u32>{15, 16}));
    EXPECT_EQ(Rec().disconnects, 2u);
}

TEST_F(MissionTravelTest, ReconnectRecordIsTheDocumentedBytesAndLastsTenMinutes) {
    const u8 charId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The character id has to be set before the record is written, because it is stored in it and
    // later compared with the one asked for.
    MissionCliSetCharId(charId);
    const Bytes address = Address(0x20);
    // The four bytes of each value differ, so a wrong byte order shows in the record, and the
    // first is easy to search for in the log.
    EnterPvpGame(address, 0x01020304, 0x0A0B0C0D);
    const u32 minutes = TimeGetMinutes();
    ASSERT_EQ(1u, Recv(Wire(0x18e)));
    const Bytes record = ReadFileId(CONST_FILE_ID_RECONNECT);
    // One byte of version, seven words of four bytes, the address of 24, the character id of 16
    // and the CRC of 4 make 73.
    ASSERT_EQ(record.size(), 73u);
    // After the one-byte version every word starts at an odd offset, so it is put together from
    // bytes and not read through a pointer.
    const auto le = [&record](u32 at) { return (u32)(record[at] | record[at + 1] << 8 | record[at + 2] << 16 | record[at + 3] << 24); };
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(le(1), ProductGetBuild());
    EXPECT_EQ(le(5), 0x01020304u);
    EXPECT_EQ(le(9), MAP_PVP);
    EXPECT_EQ(le(13), 1u);
    EXPECT_EQ(Bytes(record.begin() + 17, record.begin() + 41), address);
    EXPECT_EQ(le(41), 0x0A0B0C0Du);
    EXPECT_EQ(le(45), 0u);
    EXPECT_EQ(Bytes(record.begin() + 49, record.begin() + 65), Bytes(charId, charId + 16));
    EXPECT_EQ(le(65), minutes);
    // The CRC covers the 69 bytes ahead of it, the version and the minutes included.
    EXPECT_EQ(le(69), (u32)crc32(0, record.data(), 69));
    EXPECT_EQ(MissionCliHasReconnectRecord(charId), 1u);
    u8 out[24];
    MissionCliGetReconnectAddress(out);
    EXPECT_EQ(Bytes(out, out + 24), address);

    // A self-initiated disconnection keeps it; ten minutes later it still connects.
    Post(31, Word(7));
    EXPECT_EQ(MissionCliIsConnected(), 0u);
    EXPECT_EQ(ReadFileId(CONST_FILE_ID_RECONNECT), record);
    // The limit includes its end: a difference of 10 minutes is accepted and 11 is refused.
    TimeContextAdvance(10 * 60000);
    const size_t before = Rec().connects.size();
    EXPECT_EQ(MissionCliReconnect(), 1u);
    ASSERT_EQ(Rec().connects.size(), before + 1);
    EXPECT_EQ(Rec().connects.back().address, address);
    EXPECT_EQ(Rec().connects.back().connectValue, 0x01020304u);
    TimeContextAdvance(60000);  // eleven minutes
    EXPECT_EQ(MissionCliReconnect(), 0u);
    EXPECT_EQ(MissionCliHasReconnectRecord(charId), 0u);
    // Without a usable record the address is filled with zeros, so the caller does not read what
    // was in its buffer before.
    MissionCliGetReconnectAddress(out);
    EXPECT_EQ(Bytes(out, out + 24), Bytes(24, 0));
    // None of the record's secrets reached the log.
    std::lock_guard<std::mutex> hold(LogLock());
    for (const auto& line : LogLines()) {
        EXPECT_EQ(line.second.find(std::to_string(0x01020304)), std::string::npos) << line.second;
        EXPECT_EQ(line.second.find("01020304"), std::string::npos) << line.second;
    }
}

TEST_F(MissionTravelTest, RecordIsRejectedWhenAlteredOrFromAnotherBuild) {
    EnterPvpGame(Address(2), 3, 4);
    ASSERT_EQ(1u, Recv(Wire(0x18e)));
    const Bytes good = ReadFileId(CONST_FILE_ID_RECONNECT);
    ASSERT_EQ(good.size(), 73u);
    // Offset 30 lies within the address (17 to 40) and 70 within the CRC (69 to 72). The short
    // case flips nothing and loses its last byte, so its length alone has to refuse it.
    const struct {
        const char* what;
        u32         at;
        u8          xorWith;
        u32         size;
    } cases[] = {{"version", 0, 1, 73}, {"build", 1, 1, 73}, {"a byte under the CRC", 30, 0x10, 73},
                 {"the CRC", 70, 1, 73}, {"short", 0, 0, 72}};
    for (const auto& c : cases) {
        // Each case starts from the good record, so one change at a time is tested.
        Bytes bad = good;
        bad[c.at] ^= c.xorWith;
        bad.resize(c.size);
        WriteFileId(CONST_FILE_ID_RECONNECT, bad);
        EXPECT_EQ(MissionCliReconnect(), 0u) << c.what;
    }
    // Any other reason of a disconnection deletes the record.
    WriteFileId(CONST_FILE_ID_RECONNECT, good);
    Post(31, Word(5));
    EXPECT_FALSE(FileExists(nullptr, CONST_FILE_ID_RECONNECT, 0));
}

TEST_F(MissionTravelTest, RecordMinutesCompareByDifferenceAcrossTheWrap) {
    // The context's clock five minutes before the minute count wraps.
    TimeContext* clock = (TimeContext*)PropGetSlot(PROP_SLOT_TIME);
    ASSERT_NE(clock, nullptr);
    // The minute count is the clock's minutes since TIME_2001_MINUTE, kept in 32 bits. Five short
    // of 2^32 gives 0xFFFFFFFB.
    clock->realTime = ((u64)TIME_2001_MINUTE + 0x100000000ull - 5) * TIME_FILETIME_PER_MINUTE;
    ASSERT_EQ(TimeGetMinutes(), 0xFFFFFFFBu);
    EnterPvpGame(Address(9), 1, 2);
    // The timer's work is bound to saving, which 0x18e switches on; before that a run of it must
    // not create the file.
    MissionCliReconnectTimerForTest();  // not saving yet: nothing written
    EXPECT_FALSE(FileExists(nullptr, CONST_FILE_ID_RECONNECT, 0));
    ASSERT_EQ(1u, Recv(Wire(0x18e)));
    TimeContextAdvance(10 * 60000);
    EXPECT_EQ(TimeGetMinutes(), 5u);
    // The record was written at 0xFFFFFFFB and it is now minute 5. The unsigned difference is 10,
    // just within the limit, although the stamp is the larger number.
    EXPECT_EQ(MissionCliReconnect(), 1u);
    MissionCliReconnectTimerForTest();  // the timer writes it again at minute 5
    TimeContextAdvance(10 * 60000);
    // The stamp is now 5 and the minute 15, a difference of 10 again. Without the rewrite it would
    // be 20 and the record refused.
    EXPECT_EQ(MissionCliReconnect(), 1u);
    TimeContextAdvance(60000);
    EXPECT_EQ(MissionCliReconnect(), 0u);
    // A record from the future (the clock went back) is not used either.
    clock->realTime -= 20 * TIME_FILETIME_PER_MINUTE;
    EXPECT_EQ(MissionCliReconnect(), 0u);
}

TEST_F(MissionTravelTest, LeavingTheGameStopsTheRecordTimerSoThatTheNextGameSavesOnOne) {
    // The time given must be a multiple of 500: ms is unsigned, and a remainder would step past
    // zero and keep the loop running. Small steps let each timer run close to its due time.
    const auto advance = [this](u32 ms) {
        for (; ms; ms -= 500)
            EventContextPump(m_context, m_now += 500);
    };
    EnterPvpGame(Address(6), 1, 2);
    ASSERT_EQ(1u, Recv(Wire(0x18e)));  // saving, the timer due in 60 s
    advance(30000);
    MissionCliStopTravel();  // left without a disconnection: the record goes
    MissionCliStartTravel();
    EXPECT_FALSE(FileExists(nullptr, CONST_FILE_ID_RECONNECT, 0));
    EnterPvpGame(Address(7), 3, 4);
    ASSERT_EQ(1u, Recv(Wire(0x18e)));  // saving again, its timer due in 60 s
    // Dropping the file does not end the saving. With the file gone, its return can come just from
    // a timer, which makes the timer visible to the checks.
    MissionCliDropReconnectRecord();
    // It is now 61 s since the first game's 0x18e and 31 s since the second's. A timer left over
    // from the first game would have written the file.
    advance(31000);  // the first game's timer would have been due
    EXPECT_FALSE(FileExists(nullptr, CONST_FILE_ID_RECONNECT, 0));
    // At 61 s after the second 0x18e that game's own timer has run and the record is back.
    advance(30000);
    EXPECT_TRUE(FileExists(nullptr, CONST_FILE_ID_RECONNECT, 0));
}

TEST_F(MissionTravelTest, MapLoadsNotifyDeleteAndNeverTouchOwnRecords) {
    UiMsgRecorder recorder({{UI_MSG_MAP_LOAD, 0}});
    u32 answer = 1;
    MissionMapLoadMsg seen = {};
    std::u16string path;
    // The callback plays the window that loads the map: it writes its answer through the message's
    // result pointer, and the client reads it after the broadcast. The path is copied because the
    // message holds just a pointer to it.
    recorder.onBroadcast = [&](u32, void* p1) {
        seen = *(MissionMapLoadMsg*)p1;
        path = seen.path;
        *seen.result = answer;
    };
    ASSERT_EQ(1u, Recv(InstanceInfo(5, TRAVEL_MAP_PLAIN, MISSION_MAP_OUTPOST, 1, 0, 0)));
    TakeSent();
    // The client turns the file id into an archive path, and takes the map's id from the instance
    // info and not from this message.
    ASSERT_EQ(1u, Recv(Wire(0x195).U32(5000).U32(11).U32(22).U16(0).U8(255).U8(3).U64(0)));
    char16_t expectedPath[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(5000, expectedPath);
    EXPECT_EQ(path, std::u16string(expectedPath));
    EXPECT_EQ(seen.mapId, TRAVEL_MAP_PLAIN);
    EXPECT_EQ(seen.x, 11u);
    EXPECT_EQ(seen.y, 22u);
    // The byte is scaled to an angle by 2 * pi / 255, so 255 is a full turn: 510 * pi / 255 = 2 *
    // pi.
    EXPECT_EQ(seen.facing, (float)(510.0 * 3.1415927 / 255.0));
    EXPECT_EQ(seen.value, 3u);
    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(Ids(sent), std::vector<u32>{0x90});
    EXPECT_EQ(sent[0].body[0], 0xC0);

    // A failed load deletes the stored map so that it is fetched again.
    answer = 0;
    WriteFileId(5000, Bytes(40, 7));
    ASSERT_EQ(1u, Recv(Wire(0x195).U32(5000).U32(0).U32(0).U16(0).U8(0).U8(0).U64(0)));
    EXPECT_FALSE(FileExists(nullptr, 5000, 0));
    EXPECT_EQ(Ids(TakeSent()), std::vector<u32>{0x8c});

    // A server naming one of the client's own records keeps it, logs it and sends only 0x8c.
    for (u32 own : {CONST_FILE_ID_LOCAL_PREFS, CONST_FILE_ID_MISSION_PRELOAD, CONST_FILE_ID_SERVER_FILE,
                    CONST_FILE_ID_RECONNECT}) {
        WriteFileId(own, Bytes(12, 1));
        // Error lines pile up over the loop, so each round compares with its own starting count
        // and expects exactly one more.
        const size_t errors = ErrorLines().size();
        ASSERT_EQ(1u, Recv(Wire(0x195).U32(own).U32(0).U32(0).U16(0).U8(0).U8(0).U64(0))) << own;
        EXPECT_TRUE(FileExists(nullptr, own, 0)) << own;
        EXPECT_EQ(ReadFileId(own), Bytes(12, 1)) << own;
        EXPECT_EQ(ErrorLines().size(), errors + 1) << own;
        EXPECT_EQ(Ids(TakeSent()), std::vector<u32>{0x8c}) << own;
    }

    // 0x1a4 sets the instance and loads without notifying.
    answer = 1;
    // The recorder would answer a map load, and a plain load would be replied to with 0x90; the
    // empty list shows that this message leads to neither reply.
    ASSERT_EQ(1u, Recv(Wire(0x1a4).U32(6).U16(MAP_PVP).U8(1).U32(2).U8(3).U8(0).U32(5001).U32(1).U32(2).U16(0)
                           .U8(0).U8(0).Str(u"Runner").U64(0)));
    EXPECT_EQ(MissionCliGetMapId(), MAP_PVP);
    EXPECT_EQ(std::u16string(MissionCliGetCharName()), u"Runner");
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(MissionTravelTest, MessagesBreakingTheMapTableFailTheConnectionAndChangeNothing) {
    // In two cases the map id is not the fault: the instance load without a file names map 3,
    // which is in the table, and the map loads carry file ids that cannot be used, 0 and
    // 0xFFFFFFFF.
    const struct {
        const char* what;
        Wire        message;
        const char* logged;
    } cases[] = {
        {"instance info", InstanceInfo(1, 880, 0, 0, 0, 0), "0x199"},
        {"instance load", Wire(0x1a4).U32(1).U16(0xFFFF).U8(0).U32(0).U8(0).U8(0).U32(5).U32(0).U32(0).U16(0).U8(0)
                              .U8(0).Str(u"x").U64(0), "0x1a4"},
        {"instance load without a map file", Wire(0x1a4).U32(1).U16(3).U8(0).U32(0).U8(0).U8(0).U32(0).U32(0)
                                                 .U32(0).U16(0).U8(0).U8(0).Str(u"x").U64(0), "0x1a4"},
        {"redirect", Wire(0x191).U16(900), "0x191"},
        {"transfer", Wire(0x1a5).Raw(Address(0)).U32(0).U8(0).U16(880).U8(0).U32(0), "0x1a5"},
        {"map load of file 0", Wire(0x195).U32(0).U32(0).U32(0).U16(0).U8(0).U8(0).U64(0), "0x195"},
        {"map load beyond the ids", Wire(0x195).U32(0xFFFFFFFF).U32(0).U32(0).U16(0).U8(0).U8(0).U64(0), "0x195"},
    };
    UiMsgRecorder recorder({{UI_MSG_MAP_LOAD, 0}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t errors = ErrorLines().size();
        EXPECT_EQ(0u, Recv(c.message));
        ASSERT_EQ(ErrorLines().size(), errors + 1);
        EXPECT_NE(ErrorLines().back().find(c.logged), std::string::npos) << ErrorLines().back();
        // 880 and MISSION_MAPS are the values while no instance is set, so a refused message must
        // not have stored its ids before the check.
        EXPECT_EQ(MissionCliGetMapId(), 880u);
        EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS);
        EXPECT_TRUE(Rec().connects.empty());
        EXPECT_TRUE(Rec().requests.empty());
        EXPECT_EQ(recorder.Count(UI_MSG_MAP_LOAD), 0u);
        // A fresh connection for the next case.
        m_sent.reset();
        MsgConnClose(m_conn, 0, 0);
        m_server = msgtest::CServer();
        const Bytes block = msgtest::UnitKeyBlock();
        m_conn = MsgConnCreate(nullptr, MSG_PROTOCOL_GAME, nullptr, (u32)block.size(), block.data(), 0, nullptr);
        // The new connection needs the server's key record before it can take game messages, and
        // the new server object must be the one that makes it.
        const Bytes key = m_server.KeyRecord();
        ASSERT_EQ(1u, MsgConnFeed(m_conn, key.data(), (u32)key.size(), nullptr));
        // The client sends through the connection held here, so it has to follow the new one; the
        // closed one must not be used again.
        Rec().conn = m_conn;
        m_sent = std::make_unique<msgtest::CSent>();
    }
}

TEST_F(MissionTravelTest, LeavingTheServerResetsInOrderAndKeepsThePlayersMap) {
    // The reset procedures are plain function pointers whose lambdas cannot capture, so the list
    // is static. It is cleared because a static keeps its contents if the test runs again in the
    // same process.
    static std::vector<std::string> s_order;
    s_order.clear();
    MissionCliUpProcs procs = {};
    procs.accountReset = [] { s_order.push_back("account"); };
    procs.cinematicReset = [] { s_order.push_back("cinematic"); };
    procs.partyReset = [] { s_order.push_back("party"); };
    procs.charReset = [] { s_order.push_back("char"); };
    procs.itemReset = [] { s_order.push_back("item"); };
    procs.guildLeaveMap = [] { s_order.push_back("guild"); };
    procs.tradeReset = [] { s_order.push_back("trade"); };
    procs.guildGetGuildId = [] { return 77u; };
    MissionCliSetUpProcs(&procs);
    UiMsgRecorder recorder({{UI_MSG_GAME_DISCONNECTED, 1}});
    EnterPvpGame(Address(4), 1, 2);
    // The guild id is asked for when the connection is opened and goes along with it.
    EXPECT_EQ(Rec().connects.back().guildId, 77u);
    Post(31, Word(3));
    EXPECT_EQ(s_order, (std::vector<std::string>{"account", "cinematic", "party", "char", "item", "guild", "trade"}));
    EXPECT_EQ(recorder.Of(UI_MSG_GAME_DISCONNECTED).at(0).words[0], 3u);
    EXPECT_EQ(MissionCliIsConnected(), 0u);
    // The current map falls back to 880, the value without an instance, while the player's own map
    // id stays that of the game just left.
    EXPECT_EQ(MissionCliGetMapId(), 880u);
    EXPECT_EQ(MissionCliGetPlayerMapId(), MAP_PVP);
    MissionCliSetUpProcs(nullptr);
}

TEST_F(MissionTravelTest, SendersWithoutAGameConnectionLogAndSendNothing) {
    Rec().conn = nullptr;
    const u8 data[8] = {};
    MissionCliSendCreateCharacter(u"Someone", data, 1);
    // The message still comes in over m_conn, but its reply goes out through the connection just
    // set to null. Together with the call above this gives the two error lines.
    ASSERT_EQ(1u, Recv(Wire(0x18a)));  // its answer has no connection either
    EXPECT_EQ(ErrorLines().size(), 2u);
    Rec().conn = m_conn;
    // Nothing was kept for later: with the connection back, neither of the two failed messages is
    // sent after all.
    EXPECT_TRUE(TakeSent().empty());
    MissionCliSendCreateCharacter(u"Someone", data, 1);
    // A name cut at its 19 units never ends with the first half of a surrogate pair.
    MissionCliSendCreateCharacter((std::u16string(18, u'n') + u"\xD83D\xDE00").c_str(), data, 1);
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(Ids(sent), (std::vector<u32>{0x8b, 0x8b}));
    EXPECT_EQ(sent[0].Text(0), u"Someone");
    EXPECT_EQ(sent[1].Text(0), std::u16string(18, u'n'));
}
