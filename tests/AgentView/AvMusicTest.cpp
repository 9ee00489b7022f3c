// Combat music: the poll's intensity and boss from the levels of allies and nearby hostiles, and
// the state machine that switches the music mode with alert characters, hits and intensity.
#include "AvTestKit.h"

#include "AgentView/AvMusic.h"

#include "Engine/Sound/Snd.h"
#include "Mission/Cli/MissionCliTest.h"

#include <map>

namespace {

using namespace avtest;

struct CharInfo {
    u32 level, flags;
};
std::map<u32, CharInfo>& Chars() {
    static std::map<u32, CharInfo> s_chars;
    return s_chars;
}
const AvMusicCharProcs& Procs() {
    static const AvMusicCharProcs procs = {[](u32 id, u32* level, u32* flags) {
        const auto it = Chars().find(id);
        if (it == Chars().end())
            return false;
        *level = it->second.level;
        *flags = it->second.flags;
        return true;
    }};
    return procs;
}

class AvMusicTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        Chars().clear();
        AvMusicSetCharProcs(&Procs());
        SndSetMusicState(0, 0);
        const Vec3 eye{5000, 5000, 0}, target{5000, 6000, 0};
        AvSetCamera(&eye, &target);
    }
    void TearDown() override {
        while (m_alert) {
            ManagerAlertRelease();
            --m_alert;
        }
        AvMusicSetCharProcs(nullptr);
        SndSetMusicState(0, 0);
        AvTest::TearDown();
    }
    // An ally (filter bit 0x1) or a hostile (0x8) of a level at (x, y).
    void Add(u32 id, float x, float y, u32 level, bool ally, u32 flags = 0) {
        TestView* view     = AddView(id, x, y);
        view->m_filterBits = ally ? 0x1 : 0x8;
        Chars()[id]        = {level, flags | (ally ? AV_CHAR_FLAG_ALLY : 0)};
        ManagerUpdate(0.01f);
    }
    void Alert() {
        ManagerAlertAddRef();
        ++m_alert;
    }
    u32 m_alert = 0;
};

TEST_F(AvMusicTest, IntensityWeighsNearHostilesAgainstAllies) {
    Add(1, 5000, 4990, 12, true);
    Add(2, 4990, 5000, 8, true);
    Add(3, 6000, 5000, 20, false);  // 1000 away
    Add(4, 5000, 6000, 20, false);
    Add(5, 7500, 5000, 50, false);  // 2500 away: not counted
    AvMusicUpdate(0.5f);
    EXPECT_EQ(AvMusicGetIntensity(), 0.0f);  // no poll within the first second
    AvMusicUpdate(0.5f);
    EXPECT_FLOAT_EQ(AvMusicGetIntensity(), 2.0f);
    EXPECT_FALSE(AvMusicIsBoss());
    // 1500 away: 20 / 3 = 6.
    Chars()[4].level = 20;
    PlaceAgent(4, 5000, 6500, {1, 0});
    ManagerUpdate(0.01f);
    AvMusicUpdate(1.0f);
    EXPECT_FLOAT_EQ(AvMusicGetIntensity(), 1.3f);
    // A glowing hostile counts four times and sets the boss.
    Chars()[4].flags = AV_CHAR_FLAG_GLOW;
    PlaceAgent(4, 5000, 6000, {1, 0});
    ManagerUpdate(0.01f);
    AvMusicUpdate(1.0f);
    EXPECT_FLOAT_EQ(AvMusicGetIntensity(), 5.0f);
    EXPECT_TRUE(AvMusicIsBoss());
    // Without allies the strength is 1.
    Chars().erase(1);
    Chars().erase(2);
    AvMusicUpdate(1.0f);
    EXPECT_FLOAT_EQ(AvMusicGetIntensity(), 100.0f);
}

TEST_F(AvMusicTest, CombatNeedsAnAlertAHitAndIntensityAndEndsAsTheFightEnds) {
    Add(1, 5000, 4990, 20, true);
    Add(3, 6000, 5000, 20, false);
    Add(4, 5000, 6000, 20, false);
    AvMusicUpdate(1.0f);
    Alert();
    AvMusicUpdate(0.1f);
    EXPECT_FALSE(AvMusicIsCombat());  // no hit between the sides yet (the clock starts at 30)
    AvMusicNoteCombat();
    AvMusicUpdate(0.1f);
    EXPECT_TRUE(AvMusicIsCombat());
    EXPECT_EQ(SndGetMusicMode(), AV_MUSIC_MODE_COMBAT);
    EXPECT_EQ(SndGetKeyValue(AV_MUSIC_KEY_COMBAT), 1u);

    // The hostiles fall: intensity 0, but combat holds until 5 s after the hit.
    Chars()[3].level = Chars()[4].level = 0;
    AvMusicUpdate(1.0f);
    EXPECT_EQ(AvMusicGetIntensity(), 0.0f);
    EXPECT_TRUE(AvMusicIsCombat());
    AvMusicUpdate(3.0f);
    EXPECT_TRUE(AvMusicIsCombat());  // 4.2 s
    AvMusicUpdate(1.0f);
    EXPECT_FALSE(AvMusicIsCombat());
    EXPECT_EQ(SndGetMusicMode(), 0u);
    EXPECT_EQ(SndGetKeyValue(AV_MUSIC_KEY_COMBAT), 0u);

    // Strong again: combat while alert, then nobody alert ends it 30 s after the last hit.
    Chars()[3].level = Chars()[4].level = 20;
    AvMusicNoteCombat();
    AvMusicUpdate(1.0f);
    EXPECT_TRUE(AvMusicIsCombat());
    ManagerAlertRelease();
    --m_alert;
    AvMusicUpdate(27.0f);
    EXPECT_TRUE(AvMusicIsCombat());
    AvMusicUpdate(2.5f);
    EXPECT_FALSE(AvMusicIsCombat());
    EXPECT_EQ(SndGetKeyValue(AV_MUSIC_KEY_INTENSE), 1u);  // intensity 2 when it ended

    // The sound scripts' key change ends combat music when the fight is weak.
    Alert();
    AvMusicNoteCombat();
    AvMusicUpdate(1.0f);
    ASSERT_TRUE(AvMusicIsCombat());
    SndInvokeCallback(AV_MUSIC_KEY_CHANGE);
    EXPECT_TRUE(AvMusicIsCombat());  // intensity 2
    Chars()[3].level = Chars()[4].level = 1;
    AvMusicUpdate(1.0f);  // intensity 0.1
    SndInvokeCallback(AV_MUSIC_KEY_CHANGE);
    EXPECT_FALSE(AvMusicIsCombat());
    EXPECT_EQ(SndGetMusicMode(), 0u);
}

TEST_F(AvMusicTest, OutpostsNeverPlayCombatMusic) {
    MissionCliSetMapForTest(0, 10);
    AvMapInit();
    Add(1, 5000, 4990, 20, true);
    Add(3, 6000, 5000, 80, false);
    Alert();
    AvMusicNoteCombat();
    for (u32 i = 0; i < 5; ++i)
        AvMusicUpdate(1.0f);
    EXPECT_EQ(AvMusicGetIntensity(), 0.0f);
    EXPECT_FALSE(AvMusicIsCombat());
    EXPECT_EQ(SndGetMusicMode(), 0u);
}

}  // namespace
