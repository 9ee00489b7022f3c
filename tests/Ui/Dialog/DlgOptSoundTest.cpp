// The Sound page over the sound system without a device: volumes, the inverted focus box, the
// software 3-D box under "fmod", and the defaults.
#include "DlgOptionsKit.h"

#include "Base/Os/OsReg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Sound/Artistry/SndArtistry.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Param/Param.h"

#include <cmath>
#include <string>

namespace {

using namespace ctltest;

constexpr u32 SOUND_CHILD_MASTER = 2, SOUND_CHILD_MUSIC = 4, SOUND_CHILD_DIALOG = 10, SOUND_CHILD_FOCUS = 13,
              SOUND_CHILD_QUALITY = 17, SOUND_CHILD_SOFTWARE_3D = 20, SOUND_CHILD_DEFAULTS = 21, SOUND_CHILD_MUSIC_STATUS = 22;

class DlgOptSoundTest : public optkit::OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        SndResetDefaults();
        SndSetSoftware3d(0);
        ParamSetFlag(PARAM_FLAG_FMOD, 0);
    }
    void TearDown() override {
        ParamSetFlag(PARAM_FLAG_FMOD, 0);
        SndResetDefaults();
        OptionsTest::TearDown();
    }
    FrameId Page() {
        page = Control(root, 1, DlgOptSoundProc, {0, 0}, {600, 800});
        return page;
    }
    FrameId Child(u32 code) const { return FrameGetChild(page, code); }
    i32 Slider(u32 code) const {
        i32 v = -1;
        FrameSendMessage(Child(code), CTL_SLIDER_MSG_GET_VALUE, &v, nullptr);
        return v;
    }
    void Move(u32 code, u32 value) {
        FrameSendMessage(Child(code), CTL_SLIDER_MSG_SET_VALUE, CtlArg(value), nullptr);
        FrameNotifyParent(Child(code), CTL_SLIDER_NOTIFY_CHANGE, CtlArg(value), nullptr);
    }
    void Box(u32 code, u32 on) {
        CtlBtnSetChecked(Child(code), on);
        FrameNotifyParent(Child(code), on ? CTLBTN_NOTIFY_CHECKED : CTLBTN_NOTIFY_UNCHECKED, nullptr, nullptr);
    }

    FrameId page = 0;
};

TEST_F(DlgOptSoundTest, SlidersAndBoxesGoToTheSoundSystemAndThePreferences) {
    SndSetTypeVolume(SND_TYPE_DIALOG, 0.37f);
    Page();
    EXPECT_EQ(Slider(SOUND_CHILD_DIALOG), 37);
    Move(SOUND_CHILD_MUSIC, 40);
    EXPECT_NEAR(SndGetTypeVolume(SND_TYPE_MUSIC), 0.4f, 0.01f);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 40);
    Move(SOUND_CHILD_QUALITY, 1);
    EXPECT_EQ(SndGetQuality(), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), 1);
    // The focus box says "only while the game has the focus": clearing it turns global focus on.
    ASSERT_EQ(CtlBtnGetChecked(Child(SOUND_CHILD_FOCUS)), 1u);
    Box(SOUND_CHILD_FOCUS, 0);
    EXPECT_EQ(SndGetGlobalFocus(), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 1u);
    Box(SOUND_CHILD_SOFTWARE_3D, 1);
    EXPECT_EQ(SndGetSoftware3d(), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_SOFTWARE_3D), 1u);
    // No outside music engine: its status control stays empty.
    EXPECT_FALSE(FrameGetChild(Child(SOUND_CHILD_MUSIC_STATUS), 0));
}

TEST_F(DlgOptSoundTest, DefaultsWriteFullMasterVolumeAndTheSoundSystemsState) {
    for (bool fmod : {false, true}) {
        ParamSetFlag(PARAM_FLAG_FMOD, fmod ? 1 : 0);
        SndSetSoftware3d(1);
        Page();
        EXPECT_EQ(FrameIsEnabled(Child(SOUND_CHILD_SOFTWARE_3D)) != 0, !fmod);
        Move(SOUND_CHILD_MASTER, 30);
        Move(SOUND_CHILD_DIALOG, 12);
        Box(SOUND_CHILD_FOCUS, 0);
        FrameNotifyParent(Child(SOUND_CHILD_DEFAULTS), CTLBTN_NOTIFY_CLICKED, nullptr, nullptr);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MASTER), 100) << fmod;
        EXPECT_EQ(Slider(SOUND_CHILD_MASTER), 100) << fmod;
        const i32 dialog = (i32)std::floor(SndGetTypeVolume(SND_TYPE_DIALOG) * 100.0f);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_DIALOG), dialog) << fmod;
        EXPECT_EQ(Slider(SOUND_CHILD_DIALOG), dialog) << fmod;
        EXPECT_EQ(SndGetGlobalFocus(), 0u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 0u);
        EXPECT_EQ(CtlBtnGetChecked(Child(SOUND_CHILD_FOCUS)), 1u);
        // Software 3-D comes back on, except with the FMOD device.
        EXPECT_EQ(SndGetSoftware3d(), fmod ? 0u : 1u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_SOFTWARE_3D), fmod ? 0u : 1u);
        FrameDestroy(page);
    }
}

// The music engine's picture keeps its tip's text: the text service hands its coded texts out
// for one frame only, and the tip shows long after.
TEST_F(DlgOptSoundTest, TheMusicEngineTipKeepsItsTextPastTheFrame) {
    static u32 s_state;
    DlgOptionsServices services{};
    services.sndGetMusicEngineState = [] { return s_state; };
    DlgOptionsSetServices(&services);
    for (u32 state : {1u, 2u, 3u}) {
        s_state = state;
        Page();
        const FrameId image = FrameGetChild(Child(SOUND_CHILD_MUSIC_STATUS), 0);
        ASSERT_TRUE(image);
        const std::u16string expected = TextEncodeId(480 + state);
        TextRecycleBuffers();
        for (u32 i = 0; i < 64; ++i)
            TextEncodeIdParams(1000, {{TEXT_PARAM_VALUE_1, i}});
        const auto* tip = (const char16_t*)FrameGetTooltipParamForTest(image);
        ASSERT_TRUE(tip);
        EXPECT_EQ(std::u16string(tip), expected) << "state " << state;
        FrameDestroy(page);
    }
}

// Without a test entry the status shows the sound system's own state of the engine: a music path
// configured for an engine this platform cannot load is state 1.
TEST_F(DlgOptSoundTest, TheMusicStatusShowsTheSoundSystemsEngineState) {
    const HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\DirectSong", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    OsRegSetString(key, u"MusicPath", u"/opt/music");
    EXPECT_FALSE(SndArtistryInit());
    ASSERT_EQ(SndArtistryGetState(), SND_ARTISTRY_INSTALLED);
    Page();
    const FrameId image = FrameGetChild(Child(SOUND_CHILD_MUSIC_STATUS), 0);
    EXPECT_TRUE(image);
    if (image) {
        EXPECT_EQ(std::u16string((const char16_t*)FrameGetTooltipParamForTest(image)),
                  std::u16string(TextEncodeId(481)));
    }
    OsRegDeleteValue(key, u"MusicPath");
    OsRegCloseKey(key);
    SndArtistryInit();  // no path: absent again
}

}  // namespace
