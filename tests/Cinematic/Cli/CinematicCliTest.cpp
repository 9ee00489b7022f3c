// The cinematic client over the game connection: the server's messages are written from the wire
// layouts of the cinematic table and reach the client through the character client's handlers;
// what the client broadcasts, asks of the agent view and the downloader is checked in order.
#include "Cinematic/Cli/CinematicCli.h"
#include "Cinematic/Cli/CinematicCliContext.h"

#include "CinematicTestKit.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include "Cinematic/CiMsg.h"
#include "Download/DnTest.h"
#include "Engine/Agent/AgPrivate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using cinetest::AvCalls;
using missiontest::Wire;

// One camera-angle statement (23) of a script without group numbers: segment, time in
// milliseconds, distance, yaw and pitch in whole degrees, raw word.
std::vector<u8> AngleStatement(u32 segment, u32 ms, u32 distance, i32 yaw, i32 pitch, u32 raw) {
    std::vector<u8> bytes = {23, (u8)segment};
    msgtest::PutLe(bytes, ms, 4);
    msgtest::PutLe(bytes, distance, 2);
    msgtest::PutLe(bytes, (u32)(u16)(i16)yaw, 2);
    bytes.push_back((u8)(i8)pitch);
    bytes.push_back((u8)raw);
    return bytes;
}

class CinematicCliTest : public cinetest::CinematicTest {
protected:
    void SetUp() override {
        CinematicTest::SetUp();
        SetGameCamera({400, 600, -250}, {100, 200, -50});
    }
    void TearDown() override {
        CinematicCliReset();
        CinematicTest::TearDown();
    }
    u32 Start(u32 noSkip) { return Recv(Wire(0x101).U8(noSkip)); }
    // Sends bytes as script chunks of at most 1024 bytes, then the end of the transfer.
    void Transfer(const std::vector<u8>& bytes, bool end = true) {
        for (size_t at = 0; at < bytes.size(); at += CINE_SCRIPT_BLOCK) {
            const size_t n = std::min<size_t>(CINE_SCRIPT_BLOCK, bytes.size() - at);
            ASSERT_EQ(1u, Recv(Wire(0x104).U16((u32)n).Raw(msgtest::Bytes(bytes.begin() + at, bytes.begin() + at + n))));
        }
        if (end) {
            ASSERT_EQ(1u, Recv(Wire(0x104).U16(0)));
        }
    }
    struct Frame {
        Vec3 eye, lookAt;
        f32  fov;
        u32  flags;
    };
    static Frame Update(f32 seconds) {
        Frame frame{};
        CinematicCliUpdate(seconds, &frame.eye, &frame.lookAt, &frame.fov, &frame.flags);
        return frame;
    }
    static std::vector<std::string> DebugLines(const char* prefix) {
        std::vector<std::string> out;
        for (const auto& [severity, line] : missiontest::LogLines())
            if (severity == LOG_DEBUG && line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
};

TEST_F(CinematicCliTest, StartBroadcastsAndEntersCinematicMode) {
    struct Case {
        u32              noSkip;
        std::vector<u32> broadcasts;
    };
    const Case cases[] = {{0, {UI_MSG_CINEMATIC_START}}, {1, {UI_MSG_CINEMATIC_START, UI_MSG_CINEMATIC_SKIP_DISABLE}}};
    for (const Case& c : cases) {
        CinematicCliReset();
        AvCalls().clear();
        Broadcasts();
        ASSERT_EQ(1u, Start(c.noSkip));
        EXPECT_EQ(c.broadcasts, Broadcasts()) << c.noSkip;
        EXPECT_EQ(0u, m_startFlag);
        EXPECT_EQ(1u, CinematicCliIsPlaying());
        EXPECT_EQ(1u, CiCliIsPlaying());  // as the character views ask
        EXPECT_EQ(std::vector<std::string>{"begin"}, AvCalls());
        EXPECT_TRUE(DnTestIsPaused());
        EXPECT_TRUE(CinematicCliGetContext()->script->IsBegun());
    }
    // A start while one runs stops it first: its end, then the new start.
    AvCalls().clear();
    ASSERT_EQ(1u, Start(0));
    EXPECT_EQ((std::vector<u32>{UI_MSG_CINEMATIC_END, UI_MSG_CINEMATIC_START}), Broadcasts());
    EXPECT_EQ((std::vector<std::string>{"end", "begin"}), AvCalls());
    EXPECT_EQ(1u, DebugLines("Cinematic already running (map #").size());
}

// A start while no game view answers the camera reading (a loading screen) runs on.
TEST_F(CinematicCliTest, AStartWithoutAGameCameraLogsAndRunsOn) {
    m_answerCamera = false;
    ASSERT_EQ(1u, Start(0));
    EXPECT_EQ(1u, TakeErrors("Cinematic camera: no game camera answered").size());
    EXPECT_EQ(1u, CinematicCliIsPlaying());
    const Frame frame = Update(0.5f);
    EXPECT_FLOAT_EQ(1, frame.eye.x);
    EXPECT_FLOAT_EQ(0, frame.lookAt.x);
    EXPECT_TRUE(TakeErrors("").empty());
}

TEST_F(CinematicCliTest, ATransferredScriptBeginsOnResume) {
    std::vector<u8> script = {0};
    // Enough statements to need two chunks; the last one (segment 1) sets the angle the test reads.
    for (int i = 0; i < 120; ++i) {
        const std::vector<u8> s = AngleStatement(2, 0, 100, 0, 0, 0);
        script.insert(script.end(), s.begin(), s.end());
    }
    const std::vector<u8> last = AngleStatement(1, 0, 300, 90, 0, 0);
    script.insert(script.end(), last.begin(), last.end());
    ASSERT_GT(script.size(), CINE_SCRIPT_BLOCK);
    Transfer(script);
    EXPECT_EQ(1u, CinematicCliIsPlaying());
    EXPECT_FALSE(CinematicCliGetContext()->script->IsBegun());
    EXPECT_TRUE(CinematicCliGetContext()->transfer.empty());
    ASSERT_EQ(1u, Recv(Wire(0xff).U8(1).U8(4)));  // not begun: nothing shown
    EXPECT_TRUE(Broadcasts().empty());
    EXPECT_FALSE(DnTestIsPaused());

    ASSERT_EQ(1u, Recv(Wire(0x103)));
    EXPECT_EQ(std::vector<u32>{UI_MSG_CINEMATIC_START}, Broadcasts());
    EXPECT_EQ(1u, m_startFlag);
    EXPECT_TRUE(DnTestIsPaused());
    ASSERT_EQ(1u, Recv(Wire(0xff).U8(2).U8(5)));
    const auto counts = m_rec->Of(UI_MSG_CINEMATIC_SKIP_COUNT);
    ASSERT_EQ(1u, counts.size());
    EXPECT_EQ((std::vector<u32>{2, 5}), counts[0].words);

    ASSERT_EQ(1u, Recv(Wire(0x100).U8(1)));
    const Frame frame = Update(0.1f);
    EXPECT_NEAR(100, frame.lookAt.x, 1e-3);  // the game camera's look-at
    EXPECT_NEAR(100, frame.eye.x, 1e-3);     // yaw 90: straight along y
    EXPECT_NEAR(200 + 300, frame.eye.y, 1e-3);
    EXPECT_EQ(0u, frame.flags);
}

// A chunk that arrives while a cinematic plays ends it before its bytes are kept.
TEST_F(CinematicCliTest, AChunkDuringACinematicStopsItFirst) {
    ASSERT_EQ(1u, Start(0));
    Broadcasts();
    AvCalls().clear();
    std::vector<u8> script = {0};
    const std::vector<u8> s = AngleStatement(1, 0, 300, 180, 0, 0);
    script.insert(script.end(), s.begin(), s.end());
    Transfer(script, false);
    EXPECT_EQ(std::vector<u32>{UI_MSG_CINEMATIC_END}, Broadcasts());
    EXPECT_EQ(std::vector<std::string>{"end"}, AvCalls());
    EXPECT_FALSE(DnTestIsPaused());
    EXPECT_EQ(0u, CinematicCliIsPlaying());
    EXPECT_EQ(1u, DebugLines("Cinematic already running (map #").size());
    EXPECT_EQ(script, CinematicCliGetContext()->transfer);
    ASSERT_EQ(1u, Recv(Wire(0x104).U16(0)));
    ASSERT_EQ(1u, Recv(Wire(0x103)));
    ASSERT_EQ(1u, Recv(Wire(0x100).U8(1)));
    EXPECT_NEAR(100 - 300, Update(0.1f).eye.x, 1e-3);  // the chunk's statement
}

TEST_F(CinematicCliTest, TheLeaveGameResetStopsWithoutTheEndBroadcast) {
    ASSERT_EQ(1u, Start(0));
    Transfer({0, 1, 2}, false);  // stops the started one; a transfer under way
    ASSERT_EQ(1u, Start(0));
    Broadcasts();
    AvCalls().clear();
    CinematicCliReset();
    EXPECT_TRUE(Broadcasts().empty());
    EXPECT_EQ(std::vector<std::string>{"end"}, AvCalls());
    EXPECT_FALSE(DnTestIsPaused());
    EXPECT_EQ(0u, CinematicCliIsPlaying());
    EXPECT_TRUE(CinematicCliGetContext()->transfer.empty());
}

// An end request or a skip ends the cinematic at the next frame without general events; that
// frame reports it and still carries the final camera.
TEST_F(CinematicCliTest, TheEndingFrameReportsTheEndWithTheCamera) {
    std::vector<u8> script = {0};
    const std::vector<u8> s = AngleStatement(1, 0, 300, 180, 0, 0);
    script.insert(script.end(), s.begin(), s.end());
    for (const u32 ending : {0x105u, 0xfeu}) {
        Transfer(script);
        ASSERT_EQ(1u, Recv(Wire(0x103)));
        ASSERT_EQ(1u, Recv(Wire(0x100).U8(1)));
        EXPECT_EQ(0u, Update(0.1f).flags);
        Broadcasts();
        AvCalls().clear();
        ASSERT_EQ(1u, Recv(Wire(ending)));
        const Frame last = Update(0.1f);
        EXPECT_EQ(CINE_CAMERA_FLAG_ENDED, last.flags) << ending;
        // The request keeps the script's camera; a skip returns to the game camera.
        EXPECT_NEAR(ending == 0x105 ? -200.0f : 400.0f, last.eye.x, 1e-3) << ending;
        EXPECT_NEAR(100, last.lookAt.x, 1e-3);
        EXPECT_FLOAT_EQ(CINE_DEFAULT_FOV, last.fov);
        EXPECT_EQ(std::vector<u32>{UI_MSG_CINEMATIC_END}, Broadcasts());
        EXPECT_EQ(std::vector<std::string>{"end"}, AvCalls());
        EXPECT_FALSE(DnTestIsPaused());
        EXPECT_EQ(0u, CinematicCliIsPlaying());
        // A game camera still asking gets the same camera and the end again.
        const Frame after = Update(0.1f);
        EXPECT_EQ(CINE_CAMERA_FLAG_ENDED, after.flags);
        EXPECT_EQ(last.eye.x, after.eye.x);
        EXPECT_EQ(last.lookAt.y, after.lookAt.y);
        EXPECT_EQ(1u, TakeErrors("Cinematic: frame update without a cinematic").size());
    }
    EXPECT_TRUE(TakeErrors("").empty());
}

// An end request waits for the general events still due (a statement 1 at 2 s), not for the
// camera's events (an angle at 10 s).
TEST_F(CinematicCliTest, AnEndRequestWaitsForTheGeneralEventsOnly) {
    const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "cine_script_writer", R"PY(
files['s'] = w.script([w.statement(23, (300, 180, 0, 0), segment=1, ms=0, grouped=False),
                       w.statement(1, (7,), segment=1, ms=2000, grouped=False),
                       w.statement(23, (500, 90, 0, 0x20), segment=1, ms=10000, grouped=False)], grouped=False)
)PY");
    ASSERT_EQ(1u, files.count("s"));
    Transfer(files.at("s"));
    ASSERT_EQ(1u, Recv(Wire(0x103)));
    ASSERT_EQ(1u, Recv(Wire(0x100).U8(1)));
    ASSERT_EQ(1u, Recv(Wire(0x105)));
    EXPECT_EQ(0u, Update(1.0f).flags);
    EXPECT_EQ(1u, CinematicCliIsPlaying());
    Broadcasts();
    const Frame last = Update(1.5f);  // the event at 2 s runs: the list is empty
    EXPECT_EQ(CINE_CAMERA_FLAG_ENDED, last.flags);
    EXPECT_EQ(std::vector<u32>{UI_MSG_CINEMATIC_END}, Broadcasts());
    EXPECT_EQ(0u, CinematicCliIsPlaying());
}

// A transferred script that was never resumed never entered the cinematic mode of the agent view
// and the map: a chunk or a start that stops it, or the leave-game reset, leaves that mode alone
// (the agent view's suspension and shadow type stay as they are).
TEST_F(CinematicCliTest, AScriptNeverBegunEndsNoCinematicMode) {
    std::vector<u8> script = {0};
    const std::vector<u8> s = AngleStatement(1, 0, 300, 180, 0, 0);
    script.insert(script.end(), s.begin(), s.end());
    struct Row {
        const char*              name;
        std::function<void()>    stop;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"a chunk", [&] { Transfer(script, false); }, {}},
        {"a start", [&] { ASSERT_EQ(1u, Start(0)); }, {"begin"}},
        {"the reset", [] { CinematicCliReset(); }, {}},
    };
    for (const Row& row : rows) {
        CinematicCliReset();
        Transfer(script);
        ASSERT_EQ(1u, CinematicCliIsPlaying());
        AvCalls().clear();
        row.stop();
        EXPECT_EQ(row.calls, AvCalls()) << row.name;
    }
}

// A cinematic begins once: a resume (0x103) of one that a start or an earlier resume began is
// logged and ignored, so that the agent view's and the map's cinematic mode is entered once and
// left by the cinematic's one end.
TEST_F(CinematicCliTest, AResumeOfABegunCinematicIsLoggedAndIgnored) {
    std::vector<u8> script = {0};
    const std::vector<u8> s = AngleStatement(1, 0, 300, 180, 0, 0);
    script.insert(script.end(), s.begin(), s.end());
    struct Row {
        const char* name;
        bool        transfer;  // else a start
        u32         resumes;   // after the one that begins a transfer
    };
    const Row rows[] = {{"a started cinematic", false, 1}, {"a resumed transfer", true, 1}, {"three more", true, 3}};
    for (const Row& row : rows) {
        CinematicCliReset();
        AvCalls().clear();
        Broadcasts();
        TakeErrors("");
        if (row.transfer) {
            Transfer(script);
            ASSERT_EQ(1u, Recv(Wire(0x103)));
        } else {
            ASSERT_EQ(1u, Start(0));
        }
        EXPECT_EQ(std::vector<u32>{UI_MSG_CINEMATIC_START}, Broadcasts()) << row.name;
        for (u32 n = 0; n < row.resumes; ++n)
            ASSERT_EQ(1u, Recv(Wire(0x103)));
        EXPECT_TRUE(Broadcasts().empty()) << row.name;
        EXPECT_EQ(std::vector<std::string>{"begin"}, AvCalls()) << row.name;
        EXPECT_EQ(row.resumes, TakeErrors("Cinematic: resume of a cinematic that has begun, ignored").size()) << row.name;
        ASSERT_EQ(1u, Recv(Wire(0x105)));
        EXPECT_EQ(CINE_CAMERA_FLAG_ENDED, Update(0.1f).flags) << row.name;
        EXPECT_EQ((std::vector<std::string>{"begin", "end"}), AvCalls()) << row.name;
        EXPECT_EQ(std::vector<u32>{UI_MSG_CINEMATIC_END}, Broadcasts()) << row.name;
        EXPECT_FALSE(DnTestIsPaused()) << row.name;
    }
    EXPECT_TRUE(TakeErrors("").empty());
}

// The messages that act on a cinematic, and frame updates, without one are logged and ignored.
TEST_F(CinematicCliTest, MessagesWithoutACinematicAreLoggedAndIgnored) {
    ASSERT_EQ(1u, Recv(Wire(0x100).U8(1)));
    ASSERT_EQ(1u, Recv(Wire(0x102).U32(1).U16(5).Str(u"Actor")));
    ASSERT_EQ(1u, Recv(Wire(0x103)));
    ASSERT_EQ(1u, Recv(Wire(0x105)));
    ASSERT_EQ(1u, Recv(Wire(0xfe)));
    ASSERT_EQ(1u, Recv(Wire(0xff).U8(1).U8(2)));
    // A frame update gets the end flag and a usable camera (the default field of view).
    Frame frame = Update(0.1f);
    EXPECT_EQ(CINE_CAMERA_FLAG_ENDED, frame.flags);
    EXPECT_FLOAT_EQ(CINE_DEFAULT_FOV, frame.fov);
    EXPECT_EQ(5u, TakeErrors("Cinematic: ").size());
    EXPECT_TRUE(Broadcasts().empty());
    EXPECT_TRUE(AvCalls().empty());
    EXPECT_EQ(0u, CinematicCliIsPlaying());
    CinematicCliRequestSkip();  // nothing to skip, nothing sent
}

// A transfer that passes 1 MiB is dropped whole with an Error line and leaves no cinematic; the
// next transfer starts afresh.
TEST_F(CinematicCliTest, ATransferPastOneMebibyteIsDropped) {
    const std::vector<u8> chunk(CINE_SCRIPT_BLOCK, 0);
    for (u32 i = 0; i < CINE_TRANSFER_MAX / CINE_SCRIPT_BLOCK; ++i)
        CinematicCliReceiveScript(CINE_SCRIPT_BLOCK, chunk.data());
    EXPECT_EQ(CINE_TRANSFER_MAX, CinematicCliGetContext()->transfer.size());
    EXPECT_TRUE(TakeErrors("Cinematic").empty());
    CinematicCliReceiveScript(1, chunk.data());
    EXPECT_EQ(1u, TakeErrors("Cinematic: a script transfer of more than").size());
    EXPECT_TRUE(CinematicCliGetContext()->transfer.empty());
    CinematicCliReceiveScript(CINE_SCRIPT_BLOCK, chunk.data());  // the rest of the dropped one
    EXPECT_TRUE(CinematicCliGetContext()->transfer.empty());
    CinematicCliReceiveScript(0, nullptr);
    EXPECT_EQ(0u, CinematicCliIsPlaying());

    std::vector<u8> script = {0};
    const std::vector<u8> s = AngleStatement(1, 0, 300, 180, 0, 0);
    script.insert(script.end(), s.begin(), s.end());
    Transfer(script);
    EXPECT_EQ(1u, CinematicCliIsPlaying());
    EXPECT_EQ(1u, CinematicCliGetContext()->script->m_statements.Count());
}

// The cinematic agent (definition 5) of the real agent layer: its id is kept while it exists; a
// server value on it is refused with an Error line.
TEST_F(CinematicCliTest, TheCinematicAgentsIdIsKeptWhileItExists) {
    CinematicCliGetContext();  // the definition is registered with the client's state
    float4 rect{0, 0, 20000, 20000};
    AgentSetWorldRect(&rect);
    const auto create = [](AgentId id, u32 serverData) {
        for (u32 world = 0; world < WORLD_COUNT; ++world) {
            AgentCreateParams p{};
            p.world        = world;
            p.id           = id;
            p.classValue   = serverData;
            p.kind         = AGENT_DEF_CINEMATIC;
            p.position     = AgentPointMake(100, 100);
            p.direction    = {1, 0};
            p.pointTime    = AgGetContext()->world[world].timerQueue.GetTime();
            p.targetPoint  = AgentPointNone();
            p.segmentPoint = AgentPointNone();
            ASSERT_NE(AgAgentCreate(p), nullptr);
        }
        AgentAdvance(0);
    };
    const auto destroy = [](AgentId id) {
        for (u32 world = 0; world < WORLD_COUNT; ++world)
            AgAgentDestroy(AgFind(world, id));
        AgentAdvance(0);
    };
    create(12, 0);
    EXPECT_EQ(12u, CinematicCliGetContext()->agentId);
    EXPECT_TRUE(TakeErrors("Cinematic").empty());
    destroy(12);
    EXPECT_EQ(0u, CinematicCliGetContext()->agentId);
    create(13, 77);
    EXPECT_EQ(13u, CinematicCliGetContext()->agentId);
    EXPECT_EQ(1u, TakeErrors("Cinematic: agent 13 came with server data 77").size());
    CinematicCliReset();
    EXPECT_EQ(0u, CinematicCliGetContext()->agentId);
    AgentClearAll(true);
}

}  // namespace
