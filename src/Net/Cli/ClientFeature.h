// Client features the servers switch on and off without a new build: each has a setting name
// and a built-in default, and its value is the named setting of the current map configuration.
//
//   ClientFeatureIsEnabled    1 when a feature is on
//   ClientFeatureSetProcs     the mission client's setting lookup, filled at start
//
// The settings belong to the mission client, which lies above the network client: it fills the
// procedure table at static initialisation. Unfilled, every feature keeps its default.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CLIENT_FEATURE_CAMERA_FOLLOWS_PLAYER   = 0;
constexpr u32 CLIENT_FEATURE_GAMEPAD                 = 1;
constexpr u32 CLIENT_FEATURE_GAMEPAD_AUTO_TARGET     = 2;
constexpr u32 CLIENT_FEATURE_MOBILE_HUD              = 3;
constexpr u32 CLIENT_FEATURE_ON_SCREEN_KEYBOARD      = 4;
constexpr u32 CLIENT_FEATURE_LARGEST_FONTS           = 5;
constexpr u32 CLIENT_FEATURE_PLATFORM_NATIVE_LOGIN   = 6;
constexpr u32 CLIENT_FEATURE_HD_UI                   = 7;
constexpr u32 CLIENT_FEATURE_ADVANCED_POST_PROCESSING = 8;
constexpr u32 CLIENT_FEATURE_CHAR_SELF_FOUND_MODE    = 9;
constexpr u32 CLIENT_FEATURES                        = 10;

struct ClientFeatureProcs {
    // The value of a named setting of the current map configuration, or defaultValue (names are
    // ASCII and compared exactly).
    u32 (*getConfigValue)(const char* name, u32 defaultValue);
};
void ClientFeatureSetProcs(const ClientFeatureProcs* procs);  // copied; null: back to the defaults

// The feature's setting as 0 or 1 (any nonzero value is on), its default when the configuration
// has none. Asserts "feature < CLIENT_FEATURES": callers pass the constants above.
u32 ClientFeatureIsEnabled(u32 feature);
const char* ClientFeatureGetName(u32 feature);  // the setting name; asserts like ClientFeatureIsEnabled
