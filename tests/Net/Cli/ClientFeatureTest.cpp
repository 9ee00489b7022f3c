/*
 * Checks how a client feature is found to be on or off. A query goes from the feature's index to
 * its exact name, then through the installed lookup procedure to a map the tests fill; a name not
 * in the map gives the feature's default. The fixture empties the map and installs the procedure
 * before each test, and removes it afterwards.
 */
#include "Net/Cli/ClientFeature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// The map configuration's settings as the test sets them.
std::map<std::string, u32>& Settings() {
    // One map for all tests, built at first use; it outlives each test, hence the clear in SetUp.
    static std::map<std::string, u32> s_settings;
    return s_settings;
}
u32 GetConfigValue(const char* name, u32 defaultValue) {
    // Uses find because operator[] would insert a 0, and a feature that is on by default would
    // then read as off.
    const auto found = Settings().find(name);
    return found == Settings().end() ? defaultValue : found->second;
}

class ClientFeatureTest : public testing::Test {
protected:
    void SetUp() override {
        Settings().clear();
        const ClientFeatureProcs procs = {GetConfigValue};
        ClientFeatureSetProcs(&procs);
    }
    void TearDown() override { ClientFeatureSetProcs(nullptr); }
};

const u32 s_defaults[CLIENT_FEATURES] = {0, 1, 0, 0, 1, 1, 1, 1, 1, 1};

}  // namespace

TEST_F(ClientFeatureTest, DefaultsWithoutSettings) {
    for (u32 f = 0; f < CLIENT_FEATURES; ++f)
        EXPECT_EQ(s_defaults[f], ClientFeatureIsEnabled(f)) << ClientFeatureGetName(f);
    ClientFeatureSetProcs(nullptr);  // unfilled table: the defaults too
    for (u32 f = 0; f < CLIENT_FEATURES; ++f)
        EXPECT_EQ(s_defaults[f], ClientFeatureIsEnabled(f)) << ClientFeatureGetName(f);
}

TEST_F(ClientFeatureTest, SettingsByExactName) {
    Settings()["Gamepad"] = 0;
    EXPECT_EQ(0u, ClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD));
    // Any nonzero setting reads as exactly 1, even 0x80000000 below, which has just its top bit
    // set.
    Settings()["Gamepad"] = 5;
    EXPECT_EQ(1u, ClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD));
    Settings()["gamepad auto-target switching"] = 1;  // names are case-sensitive
    EXPECT_EQ(0u, ClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD_AUTO_TARGET));
    Settings()["Gamepad Auto-Target Switching"] = 0x80000000;
    EXPECT_EQ(1u, ClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD_AUTO_TARGET));
    const char* names[CLIENT_FEATURES] = {"CameraFollowsPlayer", "Gamepad", "Gamepad Auto-Target Switching",
                                          "MobileHUD", "OnScreenKeyboard", "LargestFonts", "PlatformNativeLogin",
                                          "HdUi", "AdvancedPostProcessing", "CharSelfFoundMode"};
    for (u32 f = 0; f < CLIENT_FEATURES; ++f) {
        EXPECT_STREQ(names[f], ClientFeatureGetName(f));
        // Sets the opposite of the default, so a result that ignored the setting would fail.
        Settings()[names[f]] = s_defaults[f] ? 0 : 1;
        EXPECT_EQ(s_defaults[f] ? 0u : 1u, ClientFeatureIsEnabled(f)) << names[f];
    }
}

TEST_F(ClientFeatureTest, IndexBeyondTheTableAsserts) {
    // CLIENT_FEATURES is the first index out of range; the call runs in a child process, whose
    // error output must contain the condition.
    EXPECT_DEATH(ClientFeatureIsEnabled(CLIENT_FEATURES), "feature < CLIENT_FEATURES");
}
