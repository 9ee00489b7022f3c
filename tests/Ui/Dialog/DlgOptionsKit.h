// The options tests' ground: the frame system on the recording device (CtlTest) with an empty
// archive of our own for the skins' art, the preference store broadcasting its changes, client
// features by a set, the options' services recorded (alerts, quit, agent-view setting,
// interface scale), and the child codes of the Keys page.
#pragma once

#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/Dialog/DlgOptions.h"
#include "Ui/Services/UiServices.h"

#include "Base/Rtl/Exe/File.h"
#include "Const/ConstUiMsgIds.h"
#include "Pref/Store/PrefStore.h"

#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace optkit {

// The Keys page's children.
constexpr u32 KEY_CHILD_ACTIONS = 2, KEY_CHILD_BOUND = 5, KEY_CHILD_INFO = 7, KEY_CHILD_CAPTURE = 8, KEY_CHILD_ASSIGN = 9,
              KEY_CHILD_REMOVE = 10, KEY_CHILD_DEFAULTS = 11, KEY_CHILD_UNDO = 12;

inline std::set<u32>    g_features;
inline std::vector<u32> g_alerts;  // embedded texts shown
inline u32              g_quits = 0;
inline u32              g_shadows = 0;     // the agent view's shadow quality
inline i32              g_uiScale = 0;     // the frame system's scale setting
inline u32              g_uiScaleAuto = 0;
inline u32              g_steamDeck = 0;

inline void BroadcastPref(u32 kind, const PrefChange* change) {
    FrameBroadcast(UI_MSG_PREF_ENUM_CHANGED + kind, (void*)change, nullptr);
}

class OptionsTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-options");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
        PrefStoreStart();
        PrefStoreProcs procs{};
        procs.broadcast = BroadcastPref;
        PrefStoreSetProcs(&procs);
        g_features.clear();
        g_alerts.clear();
        g_quits = 0;
        g_shadows = 0;
        g_uiScale = 0;
        g_uiScaleAuto = 0;
        g_steamDeck = 0;
        UiNetProcs net{};
        net.clientFeatureIsEnabled = [](u32 feature) -> u32 { return g_features.count(feature) ? 1 : 0; };
        UiSetNetProcs(&net);
        DlgOptionsServices services{};
        services.avGetPref = [](u32 pref) -> u32 { return pref == 0 ? g_shadows : 0; };
        services.avSetPref = [](u32 pref, u32 value) {
            if (pref == 0)
                g_shadows = value;
        };
        services.uiScaleGetSetting = [] { return g_uiScale; };
        services.uiScaleIsAutomatic = [] { return g_uiScaleAuto; };
        services.uiScaleSetSetting = [](i32 setting) { g_uiScale = setting; };
        services.alertShow = [](u32 text) { g_alerts.push_back(text); };
        services.postQuit = [] { ++g_quits; };
        services.isSteamDeck = [] { return g_steamDeck; };
        DlgOptionsSetServices(&services);
        DlgOptionsResetForTest();
    }
    void TearDown() override {
        DlgOptionsResetForTest();
        DlgOptionsSetServices(nullptr);
        UiSetNetProcs(nullptr);
        PrefStoreSetProcs(nullptr);
        PrefStoreStop();
        CtlTest::TearDown();
        vytest::CloseTestArchive(archive, archivePath);
    }

    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
};

}  // namespace optkit
