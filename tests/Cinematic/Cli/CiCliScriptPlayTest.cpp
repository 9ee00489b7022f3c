// Playing cinematic scripts: scripts written by tests/Support/peers/cine_script_writer.py are
// played segment by segment on their clock; the general events' broadcasts are recorded by a
// subscribed frame, the sound calls through the sound module's test recorder and the character
// operations through a recording agent-view table.
#include "Cinematic/CiMsg.h"
#include "Cinematic/Cli/CiCliScript.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Cinematic/Cli/CinematicCliProcs.h"

#include "Support/CodedText.h"
#include "Support/MissionTestKit.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcTest.h"
#include "Engine/Sound/SndTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using ScriptBytes = std::vector<unsigned char>;

// ---- Recorded calls -----------------------------------------------------------------------------
struct Call {
    std::string what;
    u32         agent = 0;
    u32         a = 0, b = 0;
    f32         f = 0;
};
struct SoundCall {
    std::string what;  // play, play3d, stop, volume, typeVolume
    std::u16string file;
    u32         flags = 0;
    HSound      sound = nullptr;
    f32         value = 0;
    u32         ms    = 0;
    f32         at[3] = {};
};
std::vector<Call>&      Calls() { static std::vector<Call> s; return s; }
std::vector<SoundCall>& Sounds() { static std::vector<SoundCall> s; return s; }

// Agents 100 .. 199 have views, at (agent, 2 x agent, -3) with height agent / 2.
bool HasView(u32 agent) {
    return agent >= 100 && agent < 200;
}

const CinematicCliAgentViewProcs s_av = {
    [] { Calls().push_back({"begin"}); },
    [] { Calls().push_back({"end"}); },
    [](u32 agent) -> u32 { return HasView(agent); },
    [](Vec3* out, u32 agent) -> Vec3* {
        *out = {(f32)agent, 2.0f * (f32)agent, -3.0f};
        return out;
    },
    [](u32 agent) -> float { return HasView(agent) ? (f32)agent / 2.0f : 0.0f; },
    [](u32 agent, HSound) { Calls().push_back({"lipsync", agent}); },
    [](u32 agent) { Calls().push_back({"stoplipsync", agent}); },
    [](u32 agent, float alpha, u32 ms) { Calls().push_back({"fade", agent, ms, 0, alpha}); },
    [](u32 agent, u32 clear) { Calls().push_back({"reequip", agent, clear}); },
    [](u32 agent, u32 key, u32 loop, u32 variant) { Calls().push_back({"emote" + std::to_string(loop), agent, key, variant}); },
    [](u32 agent) { Calls().push_back({"endemote", agent}); },
    [](u32 agent, u32 key, u32 loop) { Calls().push_back({"sequence" + std::to_string(loop), agent, key}); },
    [](u32 agent, u32 key) { Calls().push_back({"stopsequence", agent, key}); },
    [](u32 agent, u32 key, float weight) { Calls().push_back({"weight", agent, key, 0, weight}); },
};

const SndTestRecorder s_sound = [] {
    SndTestRecorder r;
    r.play = [](const char16_t* file, u32 flags, HSound sound) {
        Sounds().push_back({"play", file, flags, sound});
    };
    r.play3d = [](const char16_t* file, u32 flags, const f32 at[3], f32, HSound sound) {
        SoundCall c{"play3d", file, flags, sound};
        std::memcpy(c.at, at, sizeof(c.at));
        Sounds().push_back(c);
    };
    r.stop = [](HSound sound, u32 ms) { Sounds().push_back({"stop", u"", 0, sound, 0, ms}); };
    r.setVolume = [](HSound sound, f32 volume) { Sounds().push_back({"volume", u"", 0, sound, volume}); };
    r.fadeTypeVolume = [](u32 type, f32 scale, u32 ms) { Sounds().push_back({"typeVolume", u"", type, nullptr, scale, ms}); };
    return r;
}();

std::u16string FilePath(u32 fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    return path;
}

u32 CountOf(const std::vector<Call>& calls, const std::string& what) {
    u32 n = 0;
    for (const Call& c : calls)
        n += c.what == what;
    return n;
}

// ---- The fixture --------------------------------------------------------------------------------
class CiCliPlayTest : public missiontest::MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        Calls().clear();
        Sounds().clear();
        CinematicCliSetAgentViewProcs(&s_av);
        SndTestSetRecorder(&s_sound);
        m_ui = std::make_unique<uimsg::UiMsgRecorder>(std::initializer_list<std::pair<u32, u32>>{
            {UI_MSG_CAMERA_SHAKE, 2}, {UI_MSG_CAMERA_SHAKE_SMOOTH, 3}, {UI_MSG_CINEMATIC_TEXT, 0},
            {UI_MSG_CINEMATIC_LABEL, 0}, {UI_MSG_CINEMATIC_FADE_IN, 1}, {UI_MSG_CINEMATIC_FADE_TO, 3}});
    }
    void TearDown() override {
        m_script.reset();
        m_ui.reset();
        SndTestSetRecorder(nullptr);
        CinematicCliSetAgentViewProcs(nullptr);
        MissionTest::TearDown();
    }

    // Reads the script named "s" of the writer's body and begins it.
    CiCliScript& Load(const std::string& body) {
        const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "cine_script_writer", body);
        const ScriptBytes& bytes = files.at("s");
        m_script = std::make_unique<CiCliScript>(bytes.data(), (u32)bytes.size());
        m_script->Begin();
        return *m_script;
    }
    u32 Lines(const std::string& text) const {
        u32 n = 0;
        for (const std::string& line : missiontest::ErrorLines())
            n += line.find(text) != std::string::npos;
        return n;
    }
    static f32 Word(const uimsg::Broadcast& b, u32 i) {
        f32 f;
        std::memcpy(&f, &b.words[i], 4);
        return f;
    }

    std::unique_ptr<uimsg::UiMsgRecorder> m_ui;
    std::unique_ptr<CiCliScript>          m_script;
};

TEST_F(CiCliPlayTest, GeneralEventsRunInListOrderWhenTheirTimeComes) {
    // Segment 2's events follow segment 0's; the later event of segment 0 holds back the earlier
    // one behind it; segment 3 does not exist.
    CiCliScript& script = Load(R"(
files['s'] = w.script([w.statement(10, [500], ms=500), w.statement(11, [100], ms=100),
                       w.statement(12, [250, 3], segment=2, ms=0)])
)");
    script.PlaySegment(0);
    script.PlaySegment(3);
    EXPECT_EQ(2u, script.PendingGeneralEvents());
    script.Advance(0.2f);
    EXPECT_EQ(0u, m_ui->all.size());
    script.Advance(0.4f);
    ASSERT_EQ(2u, m_ui->all.size());
    EXPECT_EQ(UI_MSG_CINEMATIC_FADE_IN, m_ui->all[0].msgId);
    EXPECT_EQ(0.5f, Word(m_ui->all[0], 0));
    EXPECT_EQ(UI_MSG_CINEMATIC_FADE_TO, m_ui->all[1].msgId);
    EXPECT_EQ(0.1f, Word(m_ui->all[1], 0));
    EXPECT_EQ(0xFF000000u, m_ui->all[1].words[1]);
    EXPECT_EQ(7u, m_ui->all[1].words[2]);
    EXPECT_FALSE(script.HasGeneralEvents());

    // Segment 2 at script time 0.6 (segment 2's camera prelude leaves the clock as it is).
    m_ui->Clear();
    script.PlaySegment(2);
    script.Advance(0.0f);
    ASSERT_EQ(1u, m_ui->all.size());
    EXPECT_EQ(0x23288CFFu, m_ui->all[0].words[1]);  // colour 3: alpha 35, red 40, green 140, blue 255
    EXPECT_EQ(4u, m_ui->all[0].words[2]);
}

TEST_F(CiCliPlayTest, SegmentOneRestartsTheClockAndSegmentZeroAddsNoCameraEvents) {
    CiCliScript& script = Load(R"(
files['s'] = w.script([w.statement(10, [1], segment=0, ms=0), w.statement(10, [2], segment=1, ms=500),
                       w.statement(10, [3], segment=2, ms=500)])
)");
    script.PlaySegment(0);
    EXPECT_TRUE(script.m_angleEvents.IsEmpty());
    EXPECT_TRUE(script.m_fovEvents.IsEmpty());
    EXPECT_TRUE(script.m_lookAtEvents.IsEmpty());
    script.Advance(3.0f);
    ASSERT_EQ(1u, m_ui->all.size());

    // Segment 1 puts the clock back at 0 and starts each camera track at the current camera.
    script.PlaySegment(1);
    EXPECT_EQ(0.0f, script.m_time);
    EXPECT_FALSE(script.m_angleEvents.IsEmpty());
    script.Advance(0.4f);
    EXPECT_EQ(1u, m_ui->all.size());
    script.Advance(0.2f);
    ASSERT_EQ(2u, m_ui->all.size());
    EXPECT_EQ(0.002f, Word(m_ui->all[1], 0));

    // Segment 2 keeps the clock: its event is due 0.5 s after 0.6 s.
    script.PlaySegment(2);
    EXPECT_FLOAT_EQ(0.6f, script.m_time);
    script.Advance(0.45f);
    EXPECT_EQ(2u, m_ui->all.size());
    script.Advance(0.1f);
    EXPECT_EQ(3u, m_ui->all.size());
}

TEST_F(CiCliPlayTest, FadeColoursComeFromTheTable) {
    CiCliScript& script = Load(R"(
files['s'] = w.script([w.statement(12, [0, i]) for i in (0, 1, 7, 9, 10, 255)])
)");
    script.PlaySegment(0);
    script.Advance(0.0f);
    const std::vector<std::pair<u32, u32>> want = {{0xFF000000, 7}, {0x8C001803, 7}, {0xFF5E2612, 7},
                                                   {0xFFFFFFFF, 4}, {0xFF000000, 7}, {0xFF000000, 7}};
    ASSERT_EQ(want.size(), m_ui->all.size());
    for (u32 i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].first, m_ui->all[i].words[1]) << i;
        EXPECT_EQ(want[i].second, m_ui->all[i].words[2]) << i;
    }
}

TEST_F(CiCliPlayTest, RepeatCountTwoRunsTheGroupThreeTimesButNotItsStatement52) {
    CiCliScript& script = Load(R"(
files['s'] = w.script([w.statement(54, [1], group=1), w.statement(52, [1, 7, 5], group=1),
                       w.statement(54, [1], group=2), w.statement(90, [2], group=1, ms=100)])
)");
    script.AddToken(1, 150, u"");
    script.PlaySegment(0);
    script.Advance(1.0f);
    EXPECT_EQ(3u + 1u, CountOf(Calls(), "endemote"));  // three of group 1, one of group 2
    EXPECT_EQ(1u, CountOf(Calls(), "emote0"));
    EXPECT_FALSE(script.HasGeneralEvents());
    EXPECT_EQ(0u, Lines("pending"));
}

TEST_F(CiCliPlayTest, RepeatsInsertTheirEventsByTime) {
    // Segment 0 lists R (repeat, 1.0 s), A (1.2 s), then group 1's B (0.3), C (0.1), D (0.0),
    // which wait behind A. The repeat schedules group 1 again at 1.0 s on: itself (count 0) at
    // 2.0 s goes after every event due no later, the end; then 1.3, 1.1 and 1.0, each searched
    // from the one added before it, which is due later, so each goes just before it.
    CiCliScript& script = Load(R"(
files['s'] = w.script([w.statement(90, [1], group=1, ms=1000), w.statement(10, [2], group=2, ms=1200),
                       w.statement(10, [13], group=1, ms=300), w.statement(10, [11], group=1, ms=100),
                       w.statement(10, [10], group=1, ms=0)])
)");
    script.PlaySegment(0);
    script.Advance(1.0f);
    EXPECT_EQ(0u, m_ui->all.size());
    EXPECT_EQ(8u, script.PendingGeneralEvents());
    script.Advance(5.0f);
    std::vector<f32> order;
    for (const auto& b : m_ui->all)
        order.push_back(Word(b, 0));
    EXPECT_EQ((std::vector<f32>{0.002f, 0.013f, 0.011f, 0.010f, 0.010f, 0.011f, 0.013f}), order);
    EXPECT_FALSE(script.HasGeneralEvents());
}

TEST_F(CiCliPlayTest, NestedRepeatsStopAtTheBoundWithinOneFrame) {
    // Eight repeat statements in one group, count 255, time 0: each repeat would schedule eight
    // more; the script stops at its bound of pending events, logs once and empties its list.
    CiCliScript& script = Load(R"(
files['s'] = w.script([w.statement(90, [255], group=4) for _ in range(8)] + [w.statement(1, [1], group=4)])
)");
    script.AddToken(1, 150, u"");
    script.PlaySegment(0);
    script.Advance(0.0f);
    EXPECT_FALSE(script.HasGeneralEvents());
    EXPECT_EQ(0u, script.PendingGeneralEvents());
    EXPECT_EQ(1u, Lines("events pending"));
}

// A transfer's worth of repeats (1 MiB of statement 90, count 255, at time 0, in one group, some
// with a statement 1 between them) reaches the bound of pending events within its first segment
// and runs them in a moment: a repeat past the bound visits none of the repeats it would refuse.
TEST_F(CiCliPlayTest, AScriptOfRepeatsFillingATransferRunsItsRepeatsInAMoment) {
    struct Row {
        const char*     name;
        std::vector<u8> pattern;  // statements without group numbers
    };
    const std::vector<u8> repeat = {90, 0, 0, 0, 0, 0, 255}, one = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    std::vector<u8> both = repeat;
    both.insert(both.end(), one.begin(), one.end());
    const Row rows[] = {{"repeats", repeat}, {"repeats and statements 1", both}};
    for (const Row& row : rows) {
        std::vector<u8> bytes = {0};
        while (bytes.size() + row.pattern.size() <= CINE_TRANSFER_MAX)
            bytes.insert(bytes.end(), row.pattern.begin(), row.pattern.end());
        CiCliScript script(bytes.data(), (u32)bytes.size());
        script.Begin();
        script.PlaySegment(0);
        EXPECT_EQ(CINE_PENDING_EVENTS_MAX, script.PendingGeneralEvents()) << row.name;
        const u64 before = script.RepeatStepsForTest();
        script.Advance(0.1f);
        EXPECT_LT(script.RepeatStepsForTest() - before, 4u * CINE_PENDING_EVENTS_MAX) << row.name;
        EXPECT_FALSE(script.HasGeneralEvents()) << row.name;
        EXPECT_EQ(0u, script.PendingGeneralEvents()) << row.name;
    }
}

// A segment played again and again (message 0x100, three bytes each) adds its camera events while
// the tracks hold fewer than their bound, and none past it (one Error line); the tracks run on, and
// once their events have passed a segment adds again.
TEST_F(CiCliPlayTest, CameraEventsOfSegmentsPlayedOverAndOverStopAtTheirBound) {
    std::vector<u8> bytes = {0};
    for (u32 n = 0; n < 1000; ++n) {
        const u8 angle[12] = {23, 0, 0, 0, 0, 0, 100, 0, 90, 0, 0, 0};
        bytes.insert(bytes.end(), angle, angle + 12);
    }
    m_script = std::make_unique<CiCliScript>(bytes.data(), (u32)bytes.size());
    CiCliScript& script = *m_script;
    script.Begin();
    for (u32 play = 0; play < 25; ++play)
        script.PlaySegment(0);
    EXPECT_EQ(CINE_PENDING_CAMERA_MAX, script.m_angleEvents.Count());
    EXPECT_EQ(1u, Lines("camera events pending"));
    Vec3 eye, lookAt;
    f32  fov   = 0;
    u32  flags = 0;
    script.Advance(0.1f);
    script.CameraOutput(&eye, &lookAt, &fov, &flags);
    EXPECT_EQ(1u, script.m_angleEvents.Count());  // the last one holds the camera
    EXPECT_NEAR(100.0f, std::hypot(eye.x - lookAt.x, eye.y - lookAt.y), 1e-2f);
    script.PlaySegment(0);
    EXPECT_EQ(1001u, script.m_angleEvents.Count());
}

// A segment of sound statements played again and again (message 0x100, three bytes each) keeps the
// handles of its sounds while it holds fewer than their bound, and at the bound closes the handles
// of sounds that have ended (here every one: no device runs) instead of holding them all. A
// character's lip sync is remembered once however often it is given.
TEST_F(CiCliPlayTest, SoundsOfSegmentsPlayedOverAndOverStopAtTheirBound) {
    CiCliScript& script = Load(R"(
files['s'] = w.script([w.statement(14, [0x101, 100]), w.statement(19, [1, 0x102, 100])] * 500)
)");
    script.AddToken(1, 120, u"");
    for (u32 play = 0; play < 30; ++play) {
        script.PlaySegment(0);
        script.Advance(0.0f);
        ASSERT_LE(script.m_sounds.Count(), CINE_SOUNDS_MAX) << play;
    }
    EXPECT_EQ(1u, script.m_lipSyncAgents.Count());
    // Ended sounds make room: every play still sounds.
    EXPECT_EQ(30u * 1000u, (u32)std::count_if(Sounds().begin(), Sounds().end(), [](const SoundCall& c) {
                  return c.what == "play" || c.what == "play3d";
              }));
    EXPECT_EQ(0u, Lines("sounds playing"));
    // Deleting the script still stops each sound it holds and the character's lip sync once.
    Sounds().clear();
    Calls().clear();
    const u32 held = script.m_sounds.Count();
    m_script.reset();
    EXPECT_EQ(held, (u32)std::count_if(Sounds().begin(), Sounds().end(), [](const SoundCall& c) { return c.what == "stop"; }));
    EXPECT_EQ(1u, CountOf(Calls(), "stoplipsync"));
}

TEST_F(CiCliPlayTest, SoundsPlayAtTheirPlaceWithTheirVolume) {
    CiCliScript& script = Load(R"(
files['s'] = w.script([w.position(3, 10, 20, -30),
                       w.statement(14, [0x101, 100]), w.statement(14, [0x102, 150]), w.statement(14, [0x103, 40]),
                       w.statement(14, [0, 50]), w.statement(16, [0x104, 100]), w.statement(18, [0x105, 100]),
                       w.statement(15, [1, 0x106, 100]), w.statement(15, [2, 0x107, 100]),
                       w.statement(17, [3, 0x108, 100]), w.statement(17, [4, 0x109, 100]),
                       w.statement(19, [1, 0x10a, 25]), w.statement(19, [9, 0x10b, 100]),
                       w.statement(14, [65280 * 65280 + 1, 100])])
)");
    script.AddToken(1, 120, u"");
    script.AddToken(2, 7, u"");  // no view
    script.PlaySegment(0);
    script.Advance(0.0f);

    struct Want {
        const char* what;
        u32         file;
        u32         flags;
        f32         at[3];
    };
    const std::vector<Want> plays = {
        {"play", 0x101, 0x2001, {}},          {"play", 0x102, 0x2001, {}},          {"play", 0x103, 0x2001, {}},
        {"play", 0x104, 0x2003, {}},          {"play", 0x105, 0x2004, {}},
        {"play3d", 0x106, 0x2001, {120, 240, -3}}, {"play", 0x107, 0x2001, {}},
        {"play3d", 0x108, 0x2001, {10, 20, -30}},  {"play", 0x109, 0x2001, {}},
        {"play3d", 0x10a, 0x12004, {120, 240, -3}}, {"play", 0x10b, 0x12004, {}},
    };
    std::vector<SoundCall> played, volumes;
    for (const SoundCall& c : Sounds()) {
        if (c.what == "play" || c.what == "play3d")
            played.push_back(c);
        if (c.what == "volume")
            volumes.push_back(c);
    }
    ASSERT_EQ(plays.size(), played.size());
    for (u32 i = 0; i < plays.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plays[i].what, played[i].what);
        EXPECT_EQ(FilePath(plays[i].file), played[i].file);
        EXPECT_EQ(plays[i].flags, played[i].flags);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ(plays[i].at[k], played[i].at[k]);
    }
    // Percent 100 and above keep the sound's volume.
    ASSERT_EQ(2u, volumes.size());
    EXPECT_EQ(played[2].sound, volumes[0].sound);
    EXPECT_FLOAT_EQ(0.4f, volumes[0].value);
    EXPECT_EQ(played[9].sound, volumes[1].sound);
    EXPECT_FLOAT_EQ(0.25f, volumes[1].value);
    // The lip sync goes to the token's character only.
    ASSERT_EQ(1u, CountOf(Calls(), "lipsync"));
    EXPECT_EQ(1u, Lines("sound file id"));

    // Deleting the script stops every sound it started, and the lip sync.
    Sounds().clear();
    Calls().clear();
    m_script.reset();
    u32 stops = 0;
    for (const SoundCall& c : Sounds())
        if (c.what == "stop") {
            EXPECT_EQ(500u, c.ms);
            ++stops;
        }
    EXPECT_EQ(played.size(), stops);
    ASSERT_EQ(1u, CountOf(Calls(), "stoplipsync"));
}

TEST_F(CiCliPlayTest, CategoryVolumesAreScaledAndRestoredByTheEndStep) {
    CiCliScript& script = Load(R"(
files['s'] = w.script([w.statement(13, [0, 50, 200]), w.statement(13, [2, 150, 0]),
                       w.statement(13, [3, 0, 1000]), w.statement(13, [4, 50, 0]), w.statement(13, [200, 50, 0])])
)");
    // Beginning put every type's scale at 1 at once.
    ASSERT_EQ(SND_NUM_TYPES, Sounds().size());
    for (u32 type = 0; type < SND_NUM_TYPES; ++type) {
        EXPECT_EQ(type, Sounds()[type].flags);
        EXPECT_EQ(1.0f, Sounds()[type].value);
        EXPECT_EQ(0u, Sounds()[type].ms);
    }
    SndSetTypeVolume(SND_TYPE_MUSIC, 0.25f);
    Sounds().clear();
    script.EndStep();  // nothing changed yet: nothing restored
    EXPECT_TRUE(Sounds().empty());
    script.PlaySegment(0);
    script.Advance(0.0f);
    ASSERT_EQ(3u, Sounds().size());
    const std::vector<std::tuple<u32, f32, u32>> want = {{SND_TYPE_BACKGROUND, 0.5f, 200}, {SND_TYPE_MUSIC, 1.0f, 0},
                                                         {SND_TYPE_DIALOG, 0.0f, 1000}};
    for (u32 i = 0; i < want.size(); ++i) {
        EXPECT_EQ(std::get<0>(want[i]), Sounds()[i].flags);
        EXPECT_FLOAT_EQ(std::get<1>(want[i]), Sounds()[i].value);
        EXPECT_EQ(std::get<2>(want[i]), Sounds()[i].ms);
    }
    // The end step puts back the volumes saved at the beginning with the scales at 1.
    SndSetTypeVolume(SND_TYPE_MUSIC, 0.9f);
    script.EndStep();
    EXPECT_NEAR(SndGetTypeVolume(SND_TYPE_MUSIC), script.m_savedVolumes[SND_TYPE_MUSIC], 1e-6f);
    EXPECT_NE(0.9f, SndGetTypeVolume(SND_TYPE_MUSIC));
    SndSetTypeVolume(SND_TYPE_MUSIC, 1.0f);
}

TEST_F(CiCliPlayTest, CharacterStatementsActOnTheTokensCharacter) {
    CiCliScript& script = Load(R"(
files['s'] = w.script([w.statement(37, [1, 40, 300]), w.statement(44, [1, 1]), w.statement(50, [1, 11]),
                       w.statement(51, [1, 12]), w.statement(52, [1, 13, 0]), w.statement(53, [1, 14, 2]),
                       w.statement(54, [1]), w.statement(55, [1, 15]), w.statement(56, [1, 16]),
                       w.statement(57, [1, 17, 30]), w.statement(58, [1, 18]),
                       w.statement(37, [8, 40, 300]), w.statement(55, [8, 1]),
                       w.statement(27, [1]), w.statement(27, [2]), w.statement(27, [8])])
)");
    script.AddToken(1, 140, u"");
    script.AddToken(2, 5, u"");
    script.PlaySegment(0);
    script.Advance(0.0f);
    const std::vector<std::tuple<std::string, u32, u32>> want = {
        {"fade", 300, 0},      {"reequip", 1, 0},  {"emote0", 11, 0},       {"emote1", 12, 0},
        {"emote0", 13, 0},     {"emote1", 14, 2},  {"endemote", 0, 0},      {"sequence0", 15, 0},
        {"stopsequence", 16, 0}, {"weight", 17, 0}, {"sequence1", 18, 0}};
    ASSERT_EQ(want.size(), Calls().size());
    for (u32 i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::get<0>(want[i]), Calls()[i].what);
        EXPECT_EQ(140u, Calls()[i].agent);
        if (Calls()[i].what != "endemote") {
            EXPECT_EQ(std::get<1>(want[i]), Calls()[i].a);
            EXPECT_EQ(std::get<2>(want[i]), Calls()[i].b);
        }
    }
    EXPECT_FLOAT_EQ(0.4f, Calls()[0].f);
    EXPECT_FLOAT_EQ(0.3f, Calls()[9].f);
    EXPECT_EQ(1u, Lines("CharacterAnimateOffset will choose a random animation if offset is 0!"));
    // Statement 27: the valid character's height less 80; a token without a view logs.
    EXPECT_EQ(140.0f / 2.0f - 80.0f, script.m_zOffset);
    EXPECT_EQ(1u, Lines("Character token 2 invalid agent"));
}

TEST_F(CiCliPlayTest, TextsLabelsAndShakesAreBroadcast) {
    // Coded texts: a single value word 0x100 + id is the text id alone.
    CiCliScript& script = Load(R"(
t = lambda i: chr(0x100 + i)
files['s'] = w.script([w.statement(34, [t(5), 3]), w.statement(76, [t(6), '', 700]),
                       w.statement(40, [1, t(7)]), w.statement(41, [1, t(8), t(9)]),
                       w.statement(40, [2, t(7)]), w.statement(34, ['abc', 1]),
                       w.statement(21, [50, 1500]), w.statement(22, [3, 25, 2000])])
)");
    // The payloads hold their texts only during the broadcast.
    std::vector<std::string> texts, labels;
    m_ui->onBroadcast = [&](u32 msgId, void* p1) {
        if (msgId == UI_MSG_CINEMATIC_TEXT) {
            const auto* payload = (const CiCliUiText*)p1;
            texts.push_back(codedtext::Show(payload->text) + " " + std::to_string(payload->milliseconds));
        } else if (msgId == UI_MSG_CINEMATIC_LABEL) {
            const auto* payload = (const CiCliUiLabel*)p1;
            labels.push_back(codedtext::Show(payload->text) + " " + codedtext::Show(payload->text2) + " " +
                             std::to_string(payload->milliseconds));
        }
    };
    script.AddToken(1, 150, u"\u0104");  // coded text #4
    script.PlaySegment(0);
    script.Advance(0.0f);
    EXPECT_EQ((std::vector<std::string>{"#5 3000", "#754(10:#4,11:#7) 10000", "#754(10:#4,11:#8) 10000"}), texts);
    EXPECT_EQ((std::vector<std::string>{"#6 <empty> 700"}), labels);
    EXPECT_EQ(1u, Lines("no valid coded text"));

    const auto shake = m_ui->Of(UI_MSG_CAMERA_SHAKE);
    ASSERT_EQ(1u, shake.size());
    EXPECT_FLOAT_EQ(16.0f, Word(shake[0], 0));
    EXPECT_FLOAT_EQ(1.5f, Word(shake[0], 1));
    const auto smooth = m_ui->Of(UI_MSG_CAMERA_SHAKE_SMOOTH);
    ASSERT_EQ(1u, smooth.size());
    EXPECT_FLOAT_EQ(3.0f, Word(smooth[0], 0));
    EXPECT_FLOAT_EQ(0.25f, Word(smooth[0], 1));
    EXPECT_FLOAT_EQ(2.0f, Word(smooth[0], 2));

    // The deferred line shows when the sound scripts change its key.
    texts.clear();
    SndInvokeCallback(0x9F04894D);
    EXPECT_EQ((std::vector<std::string>{"#754(10:#4,11:#9) 10000"}), texts);
    // Once the script is gone, nothing is shown.
    m_script.reset();
    texts.clear();
    SndInvokeCallback(0x9F04894D);
    EXPECT_TRUE(texts.empty());
    m_ui->onBroadcast = nullptr;
}

TEST_F(CiCliPlayTest, PostProcessingFollowsTheScript) {
    // Colour 5 is red 255, green 85, blue 0; the tint's colour bytes are blue, green, red.
    CiCliScript& script = Load(R"(
files['s'] = w.script([w.statement(82, [400]), w.statement(84, [20, 90]), w.statement(86, [30, 70, 5]),
                       w.statement(83, [40]), w.statement(85, [600], ms=1000), w.statement(86, [10, 10, 10], ms=1000)])
)");
    PostProcReset();
    script.PlaySegment(0);
    script.Advance(0.5f);
    // With the fade in run out the outputs stand at the script's values.
    for (int i = 0; i < 200; ++i)
        PostProcUpdate(0.05f);
    const PostProcState* state = PostProcGetStateForTest();
    EXPECT_EQ(1.0f, state->fadeTarget);
    EXPECT_NEAR(1.0f, state->fadeCurrent, 1e-3f);
    const std::vector<std::pair<f32, f32>> outputs = {
        {0.2f, state->motion[0]}, {0.9f, state->motion[1]}, {0.3f, state->color[0]}, {0.7f, state->color[1]},
        {1.0f, state->tint[0]},   {85.0f / 255.0f, state->tint[1]}, {0.0f, state->tint[2]}};
    for (u32 i = 0; i < outputs.size(); ++i)
        EXPECT_NEAR(outputs[i].first, outputs[i].second, 1e-3f) << i;
    script.Advance(1.0f);
    state = PostProcGetStateForTest();
    EXPECT_EQ(0.0f, state->fadeTarget);
    PostProcUpdate(0.05f);
    EXPECT_GT(PostProcGetStateForTest()->fadeCurrent, 0.5f);
    // Deleting the script switches post-processing off at once.
    m_script.reset();
    EXPECT_EQ(0.0f, PostProcGetStateForTest()->fadeCurrent);
    PostProcReset();
}

// A post-processing fade in over 0 ms (statement 82) comes in within a frame or two, and the blend
// stays a number after the script is gone: the fade's spring cannot step a smoothing time of 0.
TEST_F(CiCliPlayTest, APostProcessingFadeInOfNoTimeComesInAtOnce) {
    CiCliScript& script = Load(R"(
files['s'] = w.script([w.statement(82, [0]), w.statement(83, [40])])
)");
    PostProcReset();
    script.PlaySegment(0);
    script.Advance(0.1f);
    for (int i = 0; i < 2; ++i)
        PostProcUpdate(0.016f);
    const PostProcState* state = PostProcGetStateForTest();
    EXPECT_EQ(1.0f, state->fadeTarget);
    EXPECT_NEAR(1.0f, state->fadeCurrent, 1e-2f);
    EXPECT_TRUE(std::isfinite(state->bloom));
    m_script.reset();
    for (int i = 0; i < 3; ++i)
        PostProcUpdate(0.016f);
    state = PostProcGetStateForTest();
    EXPECT_NEAR(0.0f, state->fadeCurrent, 1e-6f);
    EXPECT_EQ(0.0f, state->bloom);
    // A later fade in of the game's (a screen tint's second) runs its course.
    PostProcFadeIn(1.0f);
    PostProcUpdate(0.016f);
    EXPECT_GT(PostProcGetStateForTest()->fadeCurrent, 0.0f);
    EXPECT_LT(PostProcGetStateForTest()->fadeCurrent, 0.1f);
    PostProcReset();
}

TEST_F(CiCliPlayTest, GroundPositionsEnvironmentFadesAndTheTerrainOptionReachTheMap) {
    // A map whose terrain stands at x + y; its environment and terrain switches are recorded.
    static std::vector<std::string> s_map;
    s_map.clear();
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    const MapFeatureProcs saved = MapGetFeatureProcs();
    MapFeatureProcs procs = saved;
    procs.terrain.queryAltitude = [](void*, const float circle[3], float* altitude, Vec3*) -> u32 {
        *altitude = circle[0] + circle[1];
        return 1;
    };
    procs.terrain.enableUpdates = [](void*, bool on) { s_map.push_back(on ? "updates on" : "updates off"); };
    procs.environment.fade = [](void*, u32 from, u32 to) {
        s_map.push_back("fade " + std::to_string(from) + " " + std::to_string(to));
    };
    MapSetFeatureProcs(&procs);

    CiCliScript& script = Load(R"(
files['s'] = w.script([w.ground_position(4, 30, -100), w.statement(20, [3, 9, 500]), w.statement(89, [0]),
                       w.statement(89, [2])])
)");
    const CiCliPosition* ground = script.FindPosition(4);
    ASSERT_NE(nullptr, ground);
    EXPECT_EQ(30.0f, ground->position.x);
    EXPECT_EQ(-100.0f, ground->position.y);
    EXPECT_EQ(-70.0f, ground->position.z);
    script.PlaySegment(0);
    script.Advance(0.0f);
    EXPECT_EQ((std::vector<std::string>{"fade 3 9", "updates off", "updates on"}), s_map);

    m_script.reset();
    MapSetFeatureProcs(&saved);
    MapUnload();
}

TEST_F(CiCliPlayTest, DeletingTheScriptMakesEveryTokensCharacterOpaque) {
    // Keys 5 and 9 with two additions: both characters come back, whatever their keys.
    CiCliScript& script = Load("files['s'] = w.script([])");
    script.AddToken(5, 105, u"");
    script.AddToken(9, 109, u"");
    script.AddToken(9, 119, u"");  // replaces 109
    EXPECT_EQ(1u, SndGetKeyValue(0x302FD00D));  // held at 1 while the script exists
    Calls().clear();
    Sounds().clear();
    m_script.reset();
    EXPECT_EQ(0u, SndGetKeyValue(0x302FD00D));
    // Every sound type's scale goes back to 1 over 250 ms.
    ASSERT_EQ(SND_NUM_TYPES, Sounds().size());
    for (u32 type = 0; type < SND_NUM_TYPES; ++type) {
        EXPECT_EQ("typeVolume", Sounds()[type].what);
        EXPECT_EQ(type, Sounds()[type].flags);
        EXPECT_EQ(1.0f, Sounds()[type].value);
        EXPECT_EQ(250u, Sounds()[type].ms);
    }
    std::vector<u32> faded;
    for (const Call& c : Calls()) {
        ASSERT_EQ("fade", c.what);
        EXPECT_EQ(1.0f, c.f);
        EXPECT_EQ(0u, c.a);
        faded.push_back(c.agent);
    }
    EXPECT_EQ((std::vector<u32>{105, 119}), faded);
}

// The server may name tokens again and again: the additions (each keeping its name) are bounded,
// with one Error line, and the tokens added before the bound stay.
TEST_F(CiCliPlayTest, TokenAdditionsStopAtTheirBound) {
    CiCliScript& script = Load("files['s'] = w.script([])");
    const std::u16string name(CINE_TOKEN_NAME_CHARS - 1, u'a');
    for (u32 i = 0; i < CINE_TOKEN_ADDITIONS_MAX + 5000; ++i)
        script.AddToken(i < CINE_TOKEN_ADDITIONS_MAX ? 1 : 2 + i, 150, name.c_str());
    EXPECT_EQ(CINE_TOKEN_ADDITIONS_MAX, script.m_tokenKeys.Count());
    EXPECT_EQ(CINE_TOKEN_ADDITIONS_MAX * CINE_TOKEN_NAME_CHARS, script.m_text.Count());
    ASSERT_NE(nullptr, script.FindToken(1));
    EXPECT_EQ(nullptr, script.FindToken(2 + CINE_TOKEN_ADDITIONS_MAX));
    EXPECT_EQ(1u, Lines("tokens added; the script takes no more"));
}

TEST_F(CiCliPlayTest, SkipEmptiesEveryListAndEnds) {
    CiCliScript& script = Load(R"(
files['s'] = w.script([w.statement(10, [1], ms=100), w.statement(23, [100, 10, 10, 0x20], ms=200),
                       w.statement(25, [60, 0x20], ms=200), w.statement(30, [1, 0x20], ms=200)])
)");
    script.PlaySegment(0);
    EXPECT_TRUE(script.HasGeneralEvents());
    EXPECT_FALSE(script.m_angleEvents.IsEmpty());
    script.Skip();
    EXPECT_TRUE(script.IsEnding());
    EXPECT_FALSE(script.HasGeneralEvents());
    EXPECT_TRUE(script.m_angleEvents.IsEmpty());
    EXPECT_TRUE(script.m_fovEvents.IsEmpty());
    EXPECT_TRUE(script.m_lookAtEvents.IsEmpty());
    EXPECT_EQ(nullptr, script.m_eventAngle);
    script.Advance(1.0f);
    EXPECT_EQ(0u, m_ui->all.size());
}

}  // namespace
