// Manifests and the mission preload: the step encoding, downloads by priority, the preload
// record in archive file 5 with its day-old mask, and each malformed manifest failing the
// connection with one Error line.
#include "Support/MissionTestKit.h"

#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstFileIds.h"
#include "Const/ConstGameData.h"
#include "Const/ConstTest.h"
#include "Download/Dn.h"

using namespace missiontest;
using uimsg::UiMsgRecorder;

namespace {

// One phase's bytes: u16 count, u32 first id, then the steps as given.
Bytes Phase(u32 count, u32 first, const Bytes& steps) {
    Bytes b;
    PutLe(b, count, 2);
    PutLe(b, first, 4);
    b.insert(b.end(), steps.begin(), steps.end());
    return b;
}

// {count 3, first 100, 0, 254 then 1, 255 then 1000}
const Bytes s_documented = Phase(3, 100, {0, 254, 1, 0, 255, 0xE8, 0x03, 0, 0});

class MissionManifestTest : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        ASSERT_EQ(1u, Recv(InstanceInfo(1, 12, MISSION_MAP_OUTPOST, 0, 0, 0)));
        TakeSent();
    }
    // A whole manifest: phase 0 with its bytes (in pieces of 1024), optionally phase 1, then done.
    u32 Manifest(u32 type, u32 mission, u32 version, const Bytes& files, const Bytes* composites = nullptr) {
        if (!Recv(Wire(0x198).U8(0)))
            return 0;
        for (size_t at = 0; at < files.size(); at += 1024) {
            const size_t n = std::min<size_t>(1024, files.size() - at);
            if (!Recv(Wire(0x196).Counted(Bytes(files.begin() + at, files.begin() + at + n))))
                return 0;
        }
        if (composites && (!Recv(Wire(0x198).U8(1)) || !Recv(Wire(0x196).Counted(*composites))))
            return 0;
        return Recv(Wire(0x197).U8(type).U16(mission).U32(version));
    }
    void FreshConnection() {
        m_sent.reset();
        MsgConnClose(m_conn, 0, 0);
        m_server = msgtest::CServer();
        const Bytes block = msgtest::UnitKeyBlock();
        m_conn = MsgConnCreate(nullptr, MSG_PROTOCOL_GAME, nullptr, (u32)block.size(), block.data(), 0, nullptr);
        const Bytes key = m_server.KeyRecord();
        ASSERT_EQ(1u, MsgConnFeed(m_conn, key.data(), (u32)key.size(), nullptr));
        Rec().conn = m_conn;
        m_sent = std::make_unique<msgtest::CSent>();
    }
    Bytes Mask(const std::vector<Sent>& sent) {
        for (const Sent& s : sent)
            if (s.id == 0x92)
                return Bytes(s.body.begin() + 2, s.body.end());
        return {};
    }
};

}  // namespace

TEST(MissionManifestDecode, StepsAndLimits) {
    const struct {
        const char*      what;
        Bytes            bytes;
        bool             ok;
        std::vector<u32> ids;
    } cases[] = {
        {"the documented steps", s_documented, true, {100, 101, 357, 1357}},
        {"count and first id only", Phase(1, 77, {}), true, {77}},
        {"empty", {}, true, {}},
        {"count 0", {0, 0, 9, 9}, true, {}},
        {"one byte", {1}, false, {}},
        {"first id cut short", {1, 0, 5, 0, 0}, false, {}},
        {"254 cut short", Phase(2, 1, {254, 1}), false, {}},
        {"255 cut short", Phase(2, 1, {255, 1, 2, 3}), false, {}},
        {"a wrapping step", Phase(2, 0xFFFFFFFF, {0}), true, {0xFFFFFFFF, 0}},
    };
    for (const auto& c : cases) {
        std::vector<u32> ids;
        EXPECT_EQ(MissionCliDecodeManifest(c.bytes.data(), (u32)c.bytes.size(), &ids), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(ids, c.ids) << c.what;
        }
    }
}

TEST_F(MissionManifestTest, ManifestBecomesADownloadWithItsTypesFlags) {
    ASSERT_EQ(1u, Manifest(0, 12, 9, s_documented));
    ASSERT_EQ(Rec().downloads.size(), 1u);
    EXPECT_EQ(Rec().downloads[0].first, (std::vector<u32>{100, 101, 357, 1357}));
    EXPECT_EQ(Rec().downloads[0].second, DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_SHOW_COUNTS);
    EXPECT_EQ(Rec().whenIdle, std::vector<bool>{true});
    // Done in an outpost: only 0x88.
    MissionCliDownloadDoneForTest();
    EXPECT_EQ(Ids(TakeSent()), std::vector<u32>{0x88});

    // A manifest far longer than one message, and composite files from the composite system.
    static std::vector<u32> s_composites;
    MissionCliUpProcs procs = {};
    procs.compositeBuildManifest = [](std::vector<u32>* files, u32 count, const u32* ids) {
        s_composites.assign(ids, ids + count);
        files->push_back(900000);
    };
    MissionCliSetUpProcs(&procs);
    Bytes steps(3000, 0);
    const Bytes composites = Phase(2, 40, {1});
    ASSERT_EQ(1u, Manifest(2, 12, 1, Phase(3001, 1, steps), &composites));
    ASSERT_EQ(Rec().downloads.size(), 2u);
    EXPECT_EQ(Rec().downloads[1].first.size(), 3002u);
    EXPECT_EQ(Rec().downloads[1].first[3000], 3001u);
    EXPECT_EQ(Rec().downloads[1].first.back(), 900000u);
    EXPECT_EQ(s_composites, (std::vector<u32>{40, 42}));
    EXPECT_EQ(Rec().whenIdle.size(), 1u);  // type 2 has no completion callback
    MissionCliSetUpProcs(nullptr);
}

TEST_F(MissionManifestTest, PrioritiesDecideBetweenRunningAndNewDownloads) {
    const Bytes one = Phase(1, 5, {});
    ASSERT_EQ(1u, Manifest(0, 12, 1, one));
    ASSERT_EQ(1u, Manifest(0, 12, 1, one));  // equal priority: both run
    EXPECT_EQ(Rec().downloads.size(), 2u);
    EXPECT_EQ(Rec().cancelAlls, 0u);
    ASSERT_EQ(1u, Manifest(3, 13, 1, one));  // lower: dropped
    EXPECT_EQ(Rec().downloads.size(), 2u);
    MissionCliDownloadDoneForTest();
    TakeSent();
    ASSERT_EQ(1u, Manifest(3, 13, 1, one));
    EXPECT_EQ(Rec().downloads.size(), 3u);
    EXPECT_EQ(Rec().downloads[2].second, DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_LOW_PRIORITY);
    EXPECT_EQ(Rec().whenIdle.back(), false);
    ASSERT_EQ(1u, Manifest(0, 12, 1, one));  // higher: the preload is cancelled
    EXPECT_EQ(Rec().cancelAlls, 1u);
    EXPECT_EQ(Rec().cancelWhenIdle, 1u);
    EXPECT_EQ(Rec().downloads.size(), 4u);
    // A low-priority manifest while the downloader is busy is dropped.
    MissionCliDownloadDoneForTest();
    Rec().busy = true;
    ASSERT_EQ(1u, Manifest(3, 13, 1, one));
    EXPECT_EQ(Rec().downloads.size(), 4u);
}

TEST_F(MissionManifestTest, MalformedManifestsFailTheConnectionWithOneErrorLine) {
    const struct {
        const char*        what;
        std::vector<Wire>  messages;  // the last one fails
    } cases[] = {
        {"phase 2", {Wire(0x198).U8(2)}},
        {"data before a phase", {Wire(0x196).Counted({1, 2, 3})}},
        {"type 4", {Wire(0x198).U8(0), Wire(0x196).Counted(Phase(1, 1, {})), Wire(0x197).U8(4).U16(1).U32(0)}},
        {"mission 880", {Wire(0x198).U8(0), Wire(0x197).U8(0).U16(880).U32(0)}},
        {"a phase of one byte", {Wire(0x198).U8(0), Wire(0x196).Counted({3}), Wire(0x197).U8(0).U16(1).U32(0)}},
        {"a step cut short", {Wire(0x198).U8(1), Wire(0x196).Counted(Phase(2, 1, {255, 0})),
                              Wire(0x197).U8(1).U16(1).U32(0)}},
        // File id 0 names no file: the file client asserts on a request for it.
        {"file id 0", {Wire(0x198).U8(0), Wire(0x196).Counted(Phase(2, 0, {0})), Wire(0x197).U8(0).U16(1).U32(0)}},
        {"a step to file id 0", {Wire(0x198).U8(0), Wire(0x196).Counted(Phase(2, 0xFFFFFFFF, {0})),
                                 Wire(0x197).U8(0).U16(1).U32(0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t errors = ErrorLines().size();
        for (size_t n = 0; n + 1 < c.messages.size(); ++n)
            ASSERT_EQ(1u, Recv(c.messages[n]));
        EXPECT_EQ(0u, Recv(c.messages.back()));
        EXPECT_EQ(ErrorLines().size(), errors + 1) << ErrorLines().back();
        EXPECT_TRUE(Rec().downloads.empty());
        FreshConnection();
        // The manifest was dropped whole: completing now finds empty buffers.
        ASSERT_EQ(1u, Recv(Wire(0x197).U8(2).U16(1).U32(0)));
        EXPECT_TRUE(Rec().downloads.empty());
    }
    // Completion while no map is known.
    MissionCliSetMapForTest(MISSION_MAPS, 880);
    const size_t errors = ErrorLines().size();
    EXPECT_EQ(0u, Recv(Wire(0x197).U8(0).U16(1).U32(0)));
    EXPECT_EQ(ErrorLines().size(), errors + 1);
}

TEST_F(MissionManifestTest, PreloadVersionsMarkOrQueueAndTheRecordPersists) {
    MissionCliSetTextLanguage(2);  // the mask's time: now
    // 0x18e in an outpost starts the preload: the (empty) mask goes to the server.
    ASSERT_EQ(1u, Recv(Wire(0x18e)));
    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(Ids(sent), std::vector<u32>{0x92});
    EXPECT_EQ(Mask(sent), Bytes(112, 0));

    // Mission 7 at version 0 (stored 0): marked; missions 9 and 20 queued, asked for one by one.
    ASSERT_EQ(1u, Recv(Wire(0x19f).U8(3).U16(7).U32(0).U16(9).U32(4).U16(20).U32(5)));
    sent = TakeSent();
    ASSERT_EQ(Ids(sent), std::vector<u32>{0x93});
    EXPECT_EQ(sent[0].Word(0, 2), 9u);
    ASSERT_EQ(1u, Manifest(3, 9, 4, Phase(1, 50, {})));
    MissionCliDownloadDoneForTest();
    sent = TakeSent();
    ASSERT_EQ(Ids(sent), std::vector<u32>{0x93});
    EXPECT_EQ(sent[0].Word(0, 2), 20u);
    ASSERT_EQ(1u, Manifest(3, 20, 5, Phase(1, 51, {})));
    MissionCliDownloadDoneForTest();
    sent = TakeSent();
    ASSERT_EQ(Ids(sent), std::vector<u32>{0x92});
    Bytes expected(112, 0);
    expected[0] = 0x80;      // mission 7
    expected[1] = 0x02;      // mission 9
    expected[2] = 0x10;      // mission 20
    EXPECT_EQ(Mask(sent), expected);

    // The record: a container of type 4 with its three chunks.
    u32 error = 0;
    HFile file = FileOpenId(CONST_FILE_ID_MISSION_PRELOAD, FILE_OPEN_READ, &error);
    ASSERT_NE(file, nullptr);
    u32 bytes = 0;
    const void* data = FileLock(file, &bytes);
    ASSERT_EQ(RiffGetType(bytes, data), 4u);
    HRiff riff = RiffOpen(0, bytes, data);
    u32 chunkBytes = 0;
    const u8* versions = (const u8*)RiffChunkLock(riff, 2, &chunkBytes);
    ASSERT_EQ(chunkBytes, 3520u);
    EXPECT_EQ(versions[20 * 4], 5);
    RiffChunkUnlock(riff, 2);
    HandleClose(riff);
    FileUnlock(file, data);
    HandleClose(file);

    // Leaving the server saves it; a day later the mask is cleared, the versions stay.
    MissionCliResetDownloads();
    ASSERT_EQ(1u, Recv(Wire(0x19f).U8(1).U16(20).U32(5)));
    EXPECT_EQ(Mask(TakeSent()), expected);
    MissionCliResetDownloads();
    TimeContextAdvance(24u * 3600 * 1000 + 1);
    ASSERT_EQ(1u, Recv(Wire(0x19f).U8(1).U16(20).U32(5)));
    Bytes onlyTwenty(112, 0);
    onlyTwenty[2] = 0x10;
    EXPECT_EQ(Mask(TakeSent()), onlyTwenty);

    // A damaged record reads as empty.
    MissionCliResetDownloads();
    HFile bad = FileOpenId(CONST_FILE_ID_MISSION_PRELOAD, FILE_OPEN_WRITE, &error);
    FileWrite(bad, "fffq\x04garbage", 12);
    HandleClose(bad);
    ASSERT_EQ(1u, Recv(Wire(0x18e)));
    EXPECT_EQ(Mask(TakeSent()), Bytes(112, 0));
    EXPECT_EQ(0u, Recv(Wire(0x19f).U8(1).U16(880).U32(5)));
}

TEST_F(MissionManifestTest, LanguageChangesClearTheMaskAndTellAConnectedServer) {
    ASSERT_EQ(1u, Recv(Wire(0x19f).U8(1).U16(3).U32(0)));
    TakeSent();
    MissionCliSetTextLanguage(2);
    EXPECT_TRUE(TakeSent().empty());  // not connected to a game server
    ASSERT_EQ(1u, Recv(Wire(0x18e)));
    EXPECT_EQ(Mask(TakeSent()), Bytes(112, 0));

    MissionCliOnPostForTest(30, Bytes(48, 0).data(), 48);  // connected
    TakeSent();
    MissionCliSetAudioLanguage(5);
    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(Ids(sent), std::vector<u32>{0x95});
    EXPECT_EQ(sent[0].Word(0, 1), 5u);
    MissionCliSetTextLanguage(11);  // beyond the offered ones: nothing
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(MissionManifestTest, SkillFilesOfAGameMapReachTheWindows) {
    static std::vector<SkillData> s_skills(3);
    s_skills[1].iconFileId = 600;
    s_skills[2].iconAltFileId = 601;
    ConstSkillSetTableForTest(s_skills.data(), (u32)s_skills.size());
    MissionCliOnPostForTest(30, Bytes(48, 0).data(), 48);  // builds the skill file set
    ConstSkillSetTableForTest(nullptr, 0);
    ASSERT_EQ(1u, Recv(InstanceInfo(1, 12, MISSION_MAP_GAME, 0, 0, 0)));
    TakeSent();
    UiMsgRecorder recorder({{UI_MSG_SKILL_FILES_ARRIVED, 1}});
    std::vector<u32> arrived;
    recorder.onBroadcast = [&](u32, void* p1) {
        const struct {
            u32        count;
            const u32* ids;
        }* payload = (decltype(payload))p1;
        arrived.assign(payload->ids, payload->ids + payload->count);
    };
    ASSERT_EQ(1u, Manifest(0, 12, 3, Phase(3, 599, {0, 0})));
    MissionCliDownloadDoneForTest();
    EXPECT_EQ(arrived, (std::vector<u32>{600, 601}));
    EXPECT_EQ(Ids(TakeSent()), std::vector<u32>{0x88});
}

// Only the map's own manifest empties the arrived skill files: manifests of the other types, and
// one naming a file many times, list each file once.
TEST_F(MissionManifestTest, ArrivedSkillFilesAreListedOnce) {
    static std::vector<SkillData> s_skills(3);
    s_skills[1].iconFileId = 600;
    s_skills[2].iconAltFileId = 601;
    ConstSkillSetTableForTest(s_skills.data(), (u32)s_skills.size());
    MissionCliOnPostForTest(30, Bytes(48, 0).data(), 48);  // builds the skill file set
    ConstSkillSetTableForTest(nullptr, 0);
    ASSERT_EQ(1u, Recv(InstanceInfo(1, 12, MISSION_MAP_GAME, 0, 0, 0)));
    TakeSent();
    UiMsgRecorder recorder({{UI_MSG_SKILL_FILES_ARRIVED, 1}});
    std::vector<u32> arrived;
    recorder.onBroadcast = [&](u32, void* p1) {
        const struct {
            u32        count;
            const u32* ids;
        }* payload = (decltype(payload))p1;
        arrived.assign(payload->ids, payload->ids + payload->count);
    };
    // 601, then 600 three times (steps that add 0), then 601 again.
    const Bytes again = Phase(5, 601, {255, 0xFF, 0xFF, 0xFF, 0xFF, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0});
    for (u32 n = 0; n < 3; ++n)
        ASSERT_EQ(1u, Manifest(1, 12, 3, again)) << n;
    ASSERT_EQ(1u, Manifest(0, 12, 3, Phase(2, 600, {0})));
    MissionCliDownloadDoneForTest();
    EXPECT_EQ(arrived, (std::vector<u32>{600, 601}));
}

// Versions sent again while their missions wait queue each mission once.
TEST_F(MissionManifestTest, RepeatedVersionsQueueAMissionOnce) {
    ASSERT_EQ(1u, Recv(Wire(0x18e)));
    TakeSent();
    const Wire versions = Wire(0x19f).U8(2).U16(9).U32(4).U16(20).U32(5);
    std::vector<u32> asked;
    for (u32 n = 0; n < 3; ++n) {
        ASSERT_EQ(1u, Recv(versions));
        for (const Sent& s : TakeSent())
            asked.push_back(s.id == 0x93 ? s.Word(0, 2) : s.id << 16);
    }
    EXPECT_EQ(asked, (std::vector<u32>{9, 20, 9}));
    // The rest of the queue: 20 alone, then the mask.
    asked.clear();
    for (u32 n = 0; n < 4; ++n) {
        ASSERT_EQ(1u, Recv(Wire(0x18e)));
        for (const Sent& s : TakeSent())
            asked.push_back(s.id == 0x93 ? s.Word(0, 2) : s.id << 16);
    }
    EXPECT_EQ(asked, (std::vector<u32>{20, 0x92u << 16, 0x92u << 16, 0x92u << 16}));
}
