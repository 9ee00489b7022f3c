/*
 * Maps a feature number to a setting name and default, then asks a replaceable lookup procedure
 * for the value. That procedure is DefaultValue until another is set, so it is called without a
 * null check.
 */
#include "Net/Cli/ClientFeature.h"

#include "Base/Os/Err.h"

namespace {

struct Feature {
    const char* name;
    u32         defaultValue;
};
// A row's position is its feature number, so rows must keep the order of the CLIENT_FEATURE
// constants.
constexpr Feature s_features[CLIENT_FEATURES] = {
    {"CameraFollowsPlayer", 0}, {"Gamepad", 1},      {"Gamepad Auto-Target Switching", 0},
    {"MobileHUD", 0},           {"OnScreenKeyboard", 1}, {"LargestFonts", 1},
    {"PlatformNativeLogin", 1}, {"HdUi", 1},         {"AdvancedPostProcessing", 1},
    {"CharSelfFoundMode", 1},
};

u32 DefaultValue(const char*, u32 defaultValue) {
    return defaultValue;
}

// Constant initialisation runs before dynamic initialisers, so it cannot overwrite a lookup that
// one of them installs.
ClientFeatureProcs s_procs = {DefaultValue};

}  // namespace

void ClientFeatureSetProcs(const ClientFeatureProcs* procs) {
    s_procs.getConfigValue = procs && procs->getConfigValue ? procs->getConfigValue : DefaultValue;
}

u32 ClientFeatureIsEnabled(u32 feature) {
    ASSERT_MSG(feature < CLIENT_FEATURES, "feature < CLIENT_FEATURES");
    const Feature& row = s_features[feature];
    return s_procs.getConfigValue(row.name, row.defaultValue) ? 1 : 0;
}

const char* ClientFeatureGetName(u32 feature) {
    ASSERT_MSG(feature < CLIENT_FEATURES, "feature < CLIENT_FEATURES");
    return s_features[feature].name;
}
