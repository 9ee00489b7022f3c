// Preference ids: one table per kind, the numbers the store, the login record and the option
// screens agree on. The name in quotes is the preference's key in the local profile.
//
//   PREF_FLAGS, PREF_VALUES, PREF_ENUMS, PREF_STRINGS   how many preferences of each kind exist
//   PREF_FLAG_*     flags (PrefGetFlag); the account and character flags have no local name
//   PREF_VALUE_*    values (PrefGetValue); values 3 and 4, and 5 and 6, share a name and are told
//                   apart by their account key
//   PREF_ENUM_*     enumerated preferences (PrefGetEnum)
//   PREF_STRING_*   strings (PrefGetString)
#pragma once

#include "Base/Os/Types.h"

constexpr u32 PREF_FLAGS   = 108;
constexpr u32 PREF_VALUES  = 44;
constexpr u32 PREF_ENUMS   = 8;
constexpr u32 PREF_STRINGS = 3;

constexpr u32 PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT               = 19;  // "LanguageAudioMatchText"
constexpr u32 PREF_FLAG_AUTO_HIDE_UI                            = 20;  // "AutoHideUi"
constexpr u32 PREF_FLAG_POST_PROCESS                            = 44;  // "PostProcess"
constexpr u32 PREF_FLAG_EMAIL_ADDRESS                           = 45;  // "EmailAddress"
constexpr u32 PREF_FLAG_WINDOWED                                = 46;  // "Windowed"
constexpr u32 PREF_FLAG_SOUND_EAX                               = 54;  // "SoundEax"
constexpr u32 PREF_FLAG_SOUND_GLOBAL_FOCUS                      = 55;  // "SoundGlobalFocus"
constexpr u32 PREF_FLAG_SOUND_HARDWARE_3D                       = 56;  // "SoundHardware3d"
constexpr u32 PREF_FLAG_VERTICAL_SYNC                           = 65;  // "VerticalSync"
constexpr u32 PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC              = 67;  // "WarnOnUrlLaunchGeneric"
constexpr u32 PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI                 = 68;  // "WarnOnUrlLaunchWiki"
constexpr u32 PREF_FLAG_MARKETPLACE_DELIST_WARNING              = 71;  // "MarketplaceDelistWarning"
constexpr u32 PREF_FLAG_MARKETPLACE_OVERDRAFT_WARNING           = 72;  // "MarketplaceOverdraftWarning"
constexpr u32 PREF_FLAG_SEALED_C0                               = 73;  // "SealedC0"
constexpr u32 PREF_FLAG_SEALED_C1                               = 74;  // "SealedC1"
constexpr u32 PREF_FLAG_SEALED_C2                               = 75;  // "SealedC2"
constexpr u32 PREF_FLAG_SEALED_C3                               = 76;  // "SealedC3"
constexpr u32 PREF_FLAG_SEALED_C4                               = 77;  // "SealedC4"
constexpr u32 PREF_FLAG_SOUND_OPTIMIZE_STEREO                   = 78;  // "SoundOptimizeStereo"
constexpr u32 PREF_FLAG_PORTAL_AUTH                             = 80;  // "PortalAuth"
constexpr u32 PREF_FLAG_DISABLE_PORTAL                          = 81;  // "DisablePortal"
constexpr u32 PREF_FLAG_PLAYER_RESOLUTION                       = 82;  // "PlayerResolution"
constexpr u32 PREF_FLAG_WINDOWED_FULLSCREEN                     = 83;  // "WindowedFullscreen"
constexpr u32 PREF_FLAG_NO_LOD                                  = 84;  // "NoLod"
constexpr u32 PREF_FLAG_ENABLE_GAMEPAD                          = 93;  // "EnableGamepad"
constexpr u32 PREF_FLAG_DPI_SCALING                             = 94;  // "DpiScaling"
constexpr u32 PREF_FLAG_SAVE_PASSWORD                           = 95;  // "SavePassword"
constexpr u32 PREF_FLAG_SUPPRESS_UNLINKED_ACCOUNT               = 96;  // "SuppressUnlinkedAccount"
constexpr u32 PREF_FLAG_HD_UI                                   = 97;  // "HdUi"
constexpr u32 PREF_FLAG_POST_PROC_BLOOM_HD                      = 98;  // "PostProcBloomHD"
constexpr u32 PREF_FLAG_POST_PROC_FXAA                          = 99;  // "PostProcFXAA"
constexpr u32 PREF_FLAG_POST_PROC_SSAO                          = 100; // "PostProcSSAO"
constexpr u32 PREF_FLAG_GAMEPAD_ADVANCED_TARGETING              = 101; // "GamepadAdvancedTargeting"
constexpr u32 PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE = 102; // "GamepadAdvancedTargetingDynamicMode"
constexpr u32 PREF_FLAG_DIALOG_PINNING                          = 103; // "DialogPinning"
constexpr u32 PREF_FLAG_PLATFORM_AUTO_LOGIN                     = 104; // "PlatformAutoLogin"
constexpr u32 PREF_FLAG_START_MENU_DRAGGING                     = 105; // "StartMenuDragging"
constexpr u32 PREF_FLAG_SOUND_SOFTWARE_3D                       = 106; // "SoundSoftware3d"
constexpr u32 PREF_FLAG_HIDE_ACCOUNT_NAME                       = 107; // "HideAccountName"

constexpr u32 PREF_VALUE_AUTO_TOURN_PARTY_SORT                              = 0;   // "AutoTournPartySort"
constexpr u32 PREF_VALUE_CHAT_STATE                                         = 1;   // "ChatState"
constexpr u32 PREF_VALUE_CHAT_TAB                                           = 2;   // "ChatTab"
constexpr u32 PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE                     = 3;   // "DistrictLastVisitedLanguage"
constexpr u32 PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2                   = 4;   // "DistrictLastVisitedLanguage"
constexpr u32 PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE   = 5;   // "DistrictLastVisitedNonInternationalLanguage"
constexpr u32 PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2 = 6;   // "DistrictLastVisitedNonInternationalLanguage"
constexpr u32 PREF_VALUE_FLOATER_SCALE                                      = 7;   // "FloaterScale"
constexpr u32 PREF_VALUE_FULLSCREEN_GAMMA                                   = 8;   // "FullscreenGamma"
constexpr u32 PREF_VALUE_INVENTORY_BAG                                      = 9;   // "InventoryBag"
constexpr u32 PREF_VALUE_LANGUAGE                                           = 10;  // "Language"
constexpr u32 PREF_VALUE_LANGUAGE_AUDIO                                     = 11;  // "LanguageAudio"
constexpr u32 PREF_VALUE_LAST_DEVICE                                        = 12;  // "LastDevice"
constexpr u32 PREF_VALUE_REFRESH                                            = 13;  // "Refresh"
constexpr u32 PREF_VALUE_SCREEN_SIZE_X                                      = 14;  // "ScreenSizeX"
constexpr u32 PREF_VALUE_SCREEN_SIZE_Y                                      = 15;  // "ScreenSizeY"
constexpr u32 PREF_VALUE_SKILL_LIST_FILTER_RARITY                           = 16;  // "SkillListFilterRarity"
constexpr u32 PREF_VALUE_SKILL_LIST_SORT_METHOD                             = 17;  // "SkillListSortMethod"
constexpr u32 PREF_VALUE_SKILL_LIST_VIEW_MODE                               = 18;  // "SkillListViewMode"
constexpr u32 PREF_VALUE_SOUND_QUALITY                                      = 19;  // "SoundQuality"
constexpr u32 PREF_VALUE_STORAGE_BAG_PAGE                                   = 20;  // "StorageBagPage"
constexpr u32 PREF_VALUE_TEXTURE_LOD                                        = 21;  // "TextureLod"
constexpr u32 PREF_VALUE_TEX_FILTER_MODE                                    = 22;  // "TexFilterMode"
constexpr u32 PREF_VALUE_VOL_BACKGROUND                                     = 23;  // "VolBackground"
constexpr u32 PREF_VALUE_VOL_DIALOG                                         = 24;  // "VolDialog"
constexpr u32 PREF_VALUE_VOL_EFFECT                                         = 25;  // "VolEffect"
constexpr u32 PREF_VALUE_VOL_MUSIC                                          = 26;  // "VolMusic"
constexpr u32 PREF_VALUE_VOL_UI                                             = 27;  // "VolUi"
constexpr u32 PREF_VALUE_VOTE                                               = 28;  // "Vote"
constexpr u32 PREF_VALUE_WINDOW_POS_X                                       = 29;  // "WindowPosX"
constexpr u32 PREF_VALUE_WINDOW_POS_Y                                       = 30;  // "WindowPosY"
constexpr u32 PREF_VALUE_WINDOW_SIZE_X                                      = 31;  // "WindowSizeX"
constexpr u32 PREF_VALUE_WINDOW_SIZE_Y                                      = 32;  // "WindowSizeY"
constexpr u32 PREF_VALUE_SEALED_SEED                                        = 33;  // "SealedSeed"
constexpr u32 PREF_VALUE_SEALED_COUNT                                       = 34;  // "SealedCount"
constexpr u32 PREF_VALUE_CAMERA_FOV                                         = 35;  // "CameraFov"
constexpr u32 PREF_VALUE_CAMERA_ROTATION_SPEED                              = 36;  // "CameraRotationSpeed"
constexpr u32 PREF_VALUE_SCREEN_BORDERLESS                                  = 37;  // "ScreenBorderless"
constexpr u32 PREF_VALUE_VOL_MASTER                                         = 38;  // "VolMaster"
constexpr u32 PREF_VALUE_CLOCK_MODE                                         = 39;  // "ClockMode"
constexpr u32 PREF_VALUE_MOBILE_UI_SCALE                                    = 40;  // "MobileUiScale"
constexpr u32 PREF_VALUE_GAMEPAD_CURSOR_SPEED                               = 41;  // "GamepadCursorSpeed"
constexpr u32 PREF_VALUE_LAST_LOGIN_METHOD                                  = 42;  // "LastLoginMethod"
constexpr u32 PREF_VALUE_PREGAME_SCENE                                      = 43;  // "PregameScene"

constexpr u32 PREF_ENUM_CHAR_SORT_ORDER = 0;   // "CharSortOrder"
constexpr u32 PREF_ENUM_MULTI_SAMPLE    = 1;   // "MultiSample"
constexpr u32 PREF_ENUM_REFLECTIONS     = 2;   // "Reflections"
constexpr u32 PREF_ENUM_SHADER_QUALITY  = 3;   // "ShaderQuality"
constexpr u32 PREF_ENUM_SHADOW_QUALITY  = 4;   // "ShadowQuality"
constexpr u32 PREF_ENUM_TERRAIN_QUALITY = 5;   // "TerrainQuality"
constexpr u32 PREF_ENUM_UI_SCALE        = 6;   // "UiScale"
constexpr u32 PREF_ENUM_FPS_LIMIT       = 7;   // "FpsLimit"

constexpr u32 PREF_STRING_EMAIL                   = 0;   // "Email"
constexpr u32 PREF_STRING_SLOT_ORDER              = 1;   // "SlotOrder"
constexpr u32 PREF_STRING_SECURITY_CHARACTER_NAME = 2;   // "SecurityCharacterName"

constexpr u32 PREF_WINDOWS = 105;  // window placements 0..104 (no names: the game view's windows)
constexpr u32 PREF_KEYS    = 117;  // key map slots, one per OS key index

// Where a preference is kept.
constexpr u32 PREF_LOCATION_ACCT  = 0;  // the account blob, kept by the authentication server
constexpr u32 PREF_LOCATION_CHAR  = 1;  // the character blob, kept by the game server
constexpr u32 PREF_LOCATION_LOCAL = 2;  // section "Prefs" of the local profile in the archive
constexpr u32 PREF_LOCATION_COUNT = 3;
