// The preference tables: one record per preference, in id order. Names are the keys of the local
// profile and keys travel in the account and character blobs, so both are stored format: never
// renumber or rename a row.
#include "Pref/Store/PrefStore.h"

#include "Base/Os/Err.h"

namespace {

// Constant description tables for the preferences, one per kind, reached from outside only through
// the five getters at the end, which check an id and hand back a pointer to its row. The row
// number is the id, so a row's place matters as much as its contents. In the flag table the
// columns are local name, key, location and default. Rows in PREF_LOCATION_LOCAL have a name,
// while account and character rows have nullptr. Id and key are separate numberings: flag 98 has
// key 109 and flag 99 has key 107. No key occurs twice in the table, and a new row must keep it
// so.
const PrefFlagInfo s_flagInfo[PREF_FLAGS] = {
    {nullptr,                                  72, PREF_LOCATION_ACCT,  0},  // 0
    {nullptr,                                  73, PREF_LOCATION_ACCT,  0},  // 1
    {nullptr,                                  17, PREF_LOCATION_ACCT,  0},  // 2
    {nullptr,                                  16, PREF_LOCATION_ACCT,  0},  // 3
    {nullptr,                                  31, PREF_LOCATION_ACCT,  0},  // 4
    {nullptr,                                  35, PREF_LOCATION_ACCT,  0},  // 5
    {nullptr,                                  18, PREF_LOCATION_ACCT,  0},  // 6
    {nullptr,                                  19, PREF_LOCATION_ACCT,  0},  // 7
    {nullptr,                                  20, PREF_LOCATION_ACCT,  0},  // 8
    {nullptr,                                  21, PREF_LOCATION_ACCT,  0},  // 9
    {nullptr,                                  22, PREF_LOCATION_ACCT,  0},  // 10
    {nullptr,                                  36, PREF_LOCATION_CHAR,  1},  // 11
    {nullptr,                                  58, PREF_LOCATION_CHAR,  1},  // 12
    {nullptr,                                  10, PREF_LOCATION_CHAR,  1},  // 13
    {nullptr,                                  11, PREF_LOCATION_CHAR,  1},  // 14
    {nullptr,                                  12, PREF_LOCATION_CHAR,  1},  // 15
    {nullptr,                                  13, PREF_LOCATION_CHAR,  1},  // 16
    {nullptr,                                  48, PREF_LOCATION_ACCT,  0},  // 17
    {nullptr,                                  76, PREF_LOCATION_ACCT,  1},  // 18
    {u"LanguageAudioMatchText",                49, PREF_LOCATION_LOCAL, 1},  // 19
    {u"AutoHideUi",                            40, PREF_LOCATION_LOCAL, 0},  // 20
    {nullptr,                                   9, PREF_LOCATION_ACCT,  1},  // 21
    {nullptr,                                   5, PREF_LOCATION_ACCT,  0},  // 22
    {nullptr,                                   3, PREF_LOCATION_ACCT,  1},  // 23
    {nullptr,                                  47, PREF_LOCATION_ACCT,  1},  // 24
    {nullptr,                                  38, PREF_LOCATION_ACCT,  0},  // 25
    {nullptr,                                  37, PREF_LOCATION_ACCT,  0},  // 26
    {nullptr,                                  63, PREF_LOCATION_ACCT,  0},  // 27
    {nullptr,                                  64, PREF_LOCATION_ACCT,  0},  // 28
    {nullptr,                                  65, PREF_LOCATION_ACCT,  0},  // 29
    {nullptr,                                  66, PREF_LOCATION_ACCT,  0},  // 30
    {nullptr,                                  67, PREF_LOCATION_ACCT,  0},  // 31
    {nullptr,                                  68, PREF_LOCATION_ACCT,  0},  // 32
    {nullptr,                                  69, PREF_LOCATION_ACCT,  0},  // 33
    {nullptr,                                  70, PREF_LOCATION_ACCT,  0},  // 34
    {nullptr,                                  71, PREF_LOCATION_ACCT,  0},  // 35
    {nullptr,                                  30, PREF_LOCATION_ACCT,  0},  // 36
    {nullptr,                                  79, PREF_LOCATION_ACCT,  0},  // 37
    {nullptr,                                  53, PREF_LOCATION_ACCT,  0},  // 38
    {nullptr,                                  54, PREF_LOCATION_ACCT,  0},  // 39
    {nullptr,                                  55, PREF_LOCATION_ACCT,  0},  // 40
    {nullptr,                                  56, PREF_LOCATION_ACCT,  0},  // 41
    {nullptr,                                  57, PREF_LOCATION_ACCT,  0},  // 42
    {nullptr,                                  52, PREF_LOCATION_ACCT,  0},  // 43
    {u"PostProcess",                            1, PREF_LOCATION_LOCAL, 0},  // 44
    {u"EmailAddress",                          15, PREF_LOCATION_LOCAL, 1},  // 45
    {u"Windowed",                               2, PREF_LOCATION_LOCAL, 1},  // 46
    {nullptr,                                   4, PREF_LOCATION_ACCT,  1},  // 47
    {nullptr,                                   6, PREF_LOCATION_CHAR,  1},  // 48
    {nullptr,                                   7, PREF_LOCATION_CHAR,  0},  // 49
    {nullptr,                                  77, PREF_LOCATION_ACCT,  1},  // 50
    {nullptr,                                  43, PREF_LOCATION_ACCT,  0},  // 51
    {nullptr,                                  42, PREF_LOCATION_ACCT,  0},  // 52
    {nullptr,                                  50, PREF_LOCATION_ACCT,  0},  // 53
    {u"SoundEax",                              34, PREF_LOCATION_LOCAL, 0},  // 54
    {u"SoundGlobalFocus",                      39, PREF_LOCATION_LOCAL, 0},  // 55
    {u"SoundHardware3d",                       33, PREF_LOCATION_LOCAL, 0},  // 56
    {nullptr,                                  60, PREF_LOCATION_ACCT,  1},  // 57
    {nullptr,                                  75, PREF_LOCATION_ACCT,  1},  // 58
    {nullptr,                                  14, PREF_LOCATION_ACCT,  1},  // 59
    {nullptr,                                  78, PREF_LOCATION_ACCT,  0},  // 60
    {nullptr,                                  25, PREF_LOCATION_ACCT,  1},  // 61
    {nullptr,                                  26, PREF_LOCATION_ACCT,  1},  // 62
    {nullptr,                                  27, PREF_LOCATION_ACCT,  1},  // 63
    {nullptr,                                  28, PREF_LOCATION_ACCT,  1},  // 64
    {u"VerticalSync",                          29, PREF_LOCATION_LOCAL, 1},  // 65
    {nullptr,                                   8, PREF_LOCATION_ACCT,  0},  // 66
    {u"WarnOnUrlLaunchGeneric",                61, PREF_LOCATION_LOCAL, 1},  // 67
    {u"WarnOnUrlLaunchWiki",                   62, PREF_LOCATION_LOCAL, 1},  // 68
    {nullptr,                                  41, PREF_LOCATION_ACCT,  0},  // 69
    {nullptr,                                  74, PREF_LOCATION_ACCT,  1},  // 70
    {u"MarketplaceDelistWarning",              80, PREF_LOCATION_LOCAL, 1},  // 71
    {u"MarketplaceOverdraftWarning",           81, PREF_LOCATION_LOCAL, 1},  // 72
    {u"SealedC0",                              82, PREF_LOCATION_LOCAL, 1},  // 73
    {u"SealedC1",                              83, PREF_LOCATION_LOCAL, 1},  // 74
    {u"SealedC2",                              84, PREF_LOCATION_LOCAL, 1},  // 75
    {u"SealedC3",                              85, PREF_LOCATION_LOCAL, 1},  // 76
    {u"SealedC4",                              86, PREF_LOCATION_LOCAL, 1},  // 77
    {u"SoundOptimizeStereo",                   87, PREF_LOCATION_LOCAL, 0},  // 78
    {nullptr,                                  88, PREF_LOCATION_ACCT,  1},  // 79
    {u"PortalAuth",                            89, PREF_LOCATION_LOCAL, 0},  // 80
    {u"DisablePortal",                         90, PREF_LOCATION_LOCAL, 0},  // 81
    {u"PlayerResolution",                      91, PREF_LOCATION_LOCAL, 0},  // 82
    {u"WindowedFullscreen",                    92, PREF_LOCATION_LOCAL, 0},  // 83
    {u"NoLod",                                 93, PREF_LOCATION_LOCAL, 0},  // 84
    {nullptr,                                  94, PREF_LOCATION_ACCT,  0},  // 85
    {nullptr,                                  95, PREF_LOCATION_ACCT,  0},  // 86
    {nullptr,                                  96, PREF_LOCATION_ACCT,  0},  // 87
    {nullptr,                                  97, PREF_LOCATION_ACCT,  0},  // 88
    {nullptr,                                  98, PREF_LOCATION_ACCT,  0},  // 89
    {nullptr,                                  99, PREF_LOCATION_ACCT,  0},  // 90
    {nullptr,                                 100, PREF_LOCATION_ACCT,  0},  // 91
    {nullptr,                                 101, PREF_LOCATION_ACCT,  0},  // 92
    {u"EnableGamepad",                        102, PREF_LOCATION_LOCAL, 0},  // 93
    {u"DpiScaling",                           103, PREF_LOCATION_LOCAL, 1},  // 94
    {u"SavePassword",                         104, PREF_LOCATION_LOCAL, 0},  // 95
    {u"SuppressUnlinkedAccount",              105, PREF_LOCATION_LOCAL, 0},  // 96
    {u"HdUi",                                 106, PREF_LOCATION_LOCAL, 1},  // 97
    {u"PostProcBloomHD",                      109, PREF_LOCATION_LOCAL, 1},  // 98
    {u"PostProcFXAA",                         107, PREF_LOCATION_LOCAL, 0},  // 99
    {u"PostProcSSAO",                         108, PREF_LOCATION_LOCAL, 1},  // 100
    {u"GamepadAdvancedTargeting",             110, PREF_LOCATION_LOCAL, 0},  // 101
    {u"GamepadAdvancedTargetingDynamicMode",  111, PREF_LOCATION_LOCAL, 0},  // 102
    {u"DialogPinning",                        112, PREF_LOCATION_LOCAL, 1},  // 103
    {u"PlatformAutoLogin",                    113, PREF_LOCATION_LOCAL, 0},  // 104
    {u"StartMenuDragging",                    114, PREF_LOCATION_LOCAL, 0},  // 105
    {u"SoundSoftware3d",                      115, PREF_LOCATION_LOCAL, 1},  // 106
    {u"HideAccountName",                      116, PREF_LOCATION_LOCAL, 0},  // 107
};

// The number in a mapping's name is the id of the value row that uses it, here AutoTournPartySort.
// Each pair ties two numberings of the same setting together, and this one swaps them: 1 goes with
// 0 and 0 with 1. The row's default is 1, so mixing up the two sides would turn the default into
// the opposite choice.
const PrefValueMapping s_mapping0[]  = {{1, 0}, {0, 1}};
// Both sides of each pair are equal here, so the mapping changes no number and only lists the
// three values 0, 1 and 2. The default of SkillListFilterRarity, 2, is one of them.
const PrefValueMapping s_mapping16[] = {{2, 2}, {0, 0}, {1, 1}};
// The one mapping that is neither a plain swap nor an identity. 0, 1 and 2 stay as they are, 3
// goes with 7, and 4 to 7 go with 3 to 6, each one lower. Both sides hold each number from 0 to 7
// exactly once, so a value can be turned into its partner and back without loss: 5 goes with 4,
// and 4 on the second side leads back to 5. A new pair must use a number that is still free on
// both sides, or one direction becomes ambiguous.
const PrefValueMapping s_mapping17[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
// The same pairs as s_mapping16, kept as a separate array because it belongs to another
// preference, SkillListViewMode. Changing the choices of one does not touch the other.
const PrefValueMapping s_mapping18[] = {{2, 2}, {0, 0}, {1, 1}};
// An identity mapping for LastLoginMethod that lists 0, 1 and 2. The row's default, 0, is the
// first of them.
const PrefValueMapping s_mapping42[] = {{0, 0}, {1, 1}, {2, 2}};
// An identity mapping for PregameScene with four values, 0 to 3. The row's default is 3, the last
// pair, so removing that pair would leave the default without an entry.
const PrefValueMapping s_mapping43[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};

// Columns are name, option bits, key, location, clamp function, lowest, highest, default, mapping
// and mapping length. Rows with PrefClampRange are the ones with real bounds, and their defaults
// lie within them: CameraFov allows 50 to 100 and starts at 75. 0xFFFFFFFF is the largest u32, so
// ScreenSizeX has a floor of 640 and no effective ceiling, while 2147483647 is the largest signed
// 32-bit number. Elsewhere the bounds are 0, 0 and say nothing about the default: ScreenBorderless
// starts at 2. Rows with a mapping have no clamp function, and their defaults are among the listed
// values.
const PrefValueInfo s_valueInfo[PREF_VALUES] = {
    {u"AutoTournPartySort", 0, 27, PREF_LOCATION_ACCT, nullptr, 0, 0, 1, s_mapping0, ARRAY_COUNT(s_mapping0)},  // 0
    {u"ChatState", 0, 16, PREF_LOCATION_LOCAL, PrefClampPass, 0, 0, 0, nullptr, 0},  // 1
    {u"ChatTab", 0, 14, PREF_LOCATION_LOCAL, PrefClampPass, 0, 0, 0, nullptr, 0},  // 2
    {u"DistrictLastVisitedLanguage", 0, 29, PREF_LOCATION_ACCT, nullptr, 0, 0, 18, nullptr, 0},  // 3
    {u"DistrictLastVisitedLanguage", 0, 30, PREF_LOCATION_ACCT, nullptr, 0, 0, 7, nullptr, 0},  // 4
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 31, PREF_LOCATION_ACCT, nullptr, 0, 0, 18, nullptr, 0},  // 5
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 32, PREF_LOCATION_ACCT, nullptr, 0, 0, 7, nullptr, 0},  // 6
    {u"FloaterScale", PREF_VALUE_STRICT, 21, PREF_LOCATION_LOCAL, PrefClampRange, 0, 100, 50, nullptr, 0},  // 7
    {u"FullscreenGamma", 0, 15, PREF_LOCATION_LOCAL, PrefClampRange, 0, 229376, 0, nullptr, 0},  // 8
    {u"InventoryBag", PREF_VALUE_STRICT, 12, PREF_LOCATION_LOCAL, PrefClampRange, 0, 5, 1, nullptr, 0},  // 9
    {u"Language", PREF_VALUE_STRICT, 0, PREF_LOCATION_LOCAL, PrefClampLanguage, 0, 0, 0, nullptr, 0},  // 10
    {u"LanguageAudio", PREF_VALUE_STRICT, 20, PREF_LOCATION_LOCAL, PrefClampAudioLanguage, 0, 0, 0, nullptr, 0},  // 11
    {u"LastDevice", 0, 13, PREF_LOCATION_LOCAL, nullptr, 0, 0, 0, nullptr, 0},  // 12
    {u"Refresh", 0, 1, PREF_LOCATION_LOCAL, PrefClampPass, 0, 0, 0, nullptr, 0},  // 13
    {u"ScreenSizeX", 0, 2, PREF_LOCATION_LOCAL, PrefClampRange, 640, 0xFFFFFFFF, 1024, nullptr, 0},  // 14
    {u"ScreenSizeY", 0, 3, PREF_LOCATION_LOCAL, PrefClampRange, 480, 0xFFFFFFFF, 768, nullptr, 0},  // 15
    {u"SkillListFilterRarity", 0, 24, PREF_LOCATION_ACCT, nullptr, 0, 0, 2, s_mapping16, ARRAY_COUNT(s_mapping16)},  // 16
    {u"SkillListSortMethod", 0, 25, PREF_LOCATION_ACCT, nullptr, 0, 0, 0, s_mapping17, ARRAY_COUNT(s_mapping17)},  // 17
    {u"SkillListViewMode", 0, 26, PREF_LOCATION_ACCT, nullptr, 0, 0, 2, s_mapping18, ARRAY_COUNT(s_mapping18)},  // 18
    {u"SoundQuality", PREF_VALUE_STRICT, 17, PREF_LOCATION_LOCAL, PrefClampRange, 0, 4, 2, nullptr, 0},  // 19
    {u"StorageBagPage", 0, 23, PREF_LOCATION_LOCAL, PrefClampRange, 0, 14, 0, nullptr, 0},  // 20
    {u"TextureLod", 0, 4, PREF_LOCATION_LOCAL, PrefClampRange, 0, 2, 0, nullptr, 0},  // 21
    {u"TexFilterMode", 0, 28, PREF_LOCATION_LOCAL, PrefClampPass, 0, 0, 0, nullptr, 0},  // 22
    {u"VolBackground", PREF_VALUE_STRICT, 9, PREF_LOCATION_LOCAL, PrefClampRange, 0, 100, 75, nullptr, 0},  // 23
    {u"VolDialog", PREF_VALUE_STRICT, 18, PREF_LOCATION_LOCAL, PrefClampRange, 0, 100, 75, nullptr, 0},  // 24
    {u"VolEffect", PREF_VALUE_STRICT, 10, PREF_LOCATION_LOCAL, PrefClampRange, 0, 100, 75, nullptr, 0},  // 25
    {u"VolMusic", PREF_VALUE_STRICT, 11, PREF_LOCATION_LOCAL, PrefClampRange, 0, 100, 75, nullptr, 0},  // 26
    {u"VolUi", PREF_VALUE_STRICT, 19, PREF_LOCATION_LOCAL, PrefClampRange, 0, 100, 75, nullptr, 0},  // 27
    {u"Vote", 0, 33, PREF_LOCATION_ACCT, PrefClampPass, 0, 0, 0, nullptr, 0},  // 28
    {u"WindowPosX", 0, 5, PREF_LOCATION_LOCAL, PrefClampRange, 0, 2147483647, 0, nullptr, 0},  // 29
    {u"WindowPosY", 0, 6, PREF_LOCATION_LOCAL, PrefClampRange, 0, 2147483647, 0, nullptr, 0},  // 30
    {u"WindowSizeX", 0, 7, PREF_LOCATION_LOCAL, PrefClampRange, 20, 0xFFFFFFFF, 1024, nullptr, 0},  // 31
    {u"WindowSizeY", 0, 8, PREF_LOCATION_LOCAL, PrefClampRange, 20, 0xFFFFFFFF, 768, nullptr, 0},  // 32
    {u"SealedSeed", 0, 34, PREF_LOCATION_LOCAL, PrefClampPass, 0, 0, 0, nullptr, 0},  // 33
    {u"SealedCount", 0, 35, PREF_LOCATION_LOCAL, PrefClampPass, 0, 0, 0, nullptr, 0},  // 34
    {u"CameraFov", 0, 36, PREF_LOCATION_LOCAL, PrefClampRange, 50, 100, 75, nullptr, 0},  // 35
    {u"CameraRotationSpeed", 0, 37, PREF_LOCATION_LOCAL, PrefClampRange, 25, 175, 100, nullptr, 0},  // 36
    {u"ScreenBorderless", 0, 38, PREF_LOCATION_LOCAL, PrefClampPass, 0, 0, 2, nullptr, 0},  // 37
    {u"VolMaster", PREF_VALUE_STRICT, 39, PREF_LOCATION_LOCAL, PrefClampPass, 0, 0, 100, nullptr, 0},  // 38
    {u"ClockMode", PREF_VALUE_STRICT, 40, PREF_LOCATION_ACCT, PrefClampRange, 0, 2, 0, nullptr, 0},  // 39
    {u"MobileUiScale", PREF_VALUE_STRICT, 41, PREF_LOCATION_LOCAL, PrefClampMobileUiScale, 0, 0, 2, nullptr, 0},  // 40
    {u"GamepadCursorSpeed", PREF_VALUE_STRICT, 42, PREF_LOCATION_LOCAL, PrefClampPass, 0, 0, 0, nullptr, 0},  // 41
    {u"LastLoginMethod", 0, 43, PREF_LOCATION_LOCAL, nullptr, 0, 0, 0, s_mapping42, ARRAY_COUNT(s_mapping42)},  // 42
    {u"PregameScene", 0, 44, PREF_LOCATION_LOCAL, nullptr, 0, 0, 3, s_mapping43, ARRAY_COUNT(s_mapping43)},  // 43
};

// Choice lists for the enumerated preferences. They are shared, so adding a choice to one changes
// every row that points to it. This one serves CharSortOrder alone.
const i32 s_choices3[] = {0, 1, 2};
// Shared by Reflections, ShaderQuality and FpsLimit. ShaderQuality defaults to 3, the last entry,
// so shortening the list would leave that default outside it.
const i32 s_choices4[] = {0, 1, 2, 3};
// Shared by MultiSample, ShadowQuality and TerrainQuality. A sixth level for one of them needs a
// list of its own, or the other two gain it as well.
const i32 s_choices5[] = {0, 1, 2, 3, 4};
// The one list in which position and value differ: position 0 holds -1, value 0 stands at position
// 1 and value 4 at position 5. In the other lists the two are equal, so code that confuses them
// works there and goes wrong only for UiScale. The -1 is also why the choices must be signed.
const i32 s_choicesUiScale[] = {-1, 0, 1, 2, 3, 4};

// Columns are name, number of choices, choice list, key, location and default. The count comes
// from ARRAY_COUNT on the same array the row points to, because the length is lost once the array
// has become a pointer. When a row is switched to another list, both columns must change together:
// a count of 5 with s_choices4 would run one entry past its end. The keys again do not follow the
// ids, as Reflections is id 2 with key 0, and they run from 0 to 8 with 4 unused. All eight rows
// are kept in the local profile.
const PrefEnumInfo s_enumInfo[PREF_ENUMS] = {
    {u"CharSortOrder",  ARRAY_COUNT(s_choices3),      s_choices3,      7, PREF_LOCATION_LOCAL, 0},  // 0
    {u"MultiSample",    ARRAY_COUNT(s_choices5),      s_choices5,      3, PREF_LOCATION_LOCAL, 0},  // 1
    {u"Reflections",    ARRAY_COUNT(s_choices4),      s_choices4,      0, PREF_LOCATION_LOCAL, 0},  // 2
    {u"ShaderQuality",  ARRAY_COUNT(s_choices4),      s_choices4,      6, PREF_LOCATION_LOCAL, 3},  // 3
    {u"ShadowQuality",  ARRAY_COUNT(s_choices5),      s_choices5,      2, PREF_LOCATION_LOCAL, 0},  // 4
    {u"TerrainQuality", ARRAY_COUNT(s_choices5),      s_choices5,      1, PREF_LOCATION_LOCAL, 0},  // 5
    {u"UiScale",        ARRAY_COUNT(s_choicesUiScale), s_choicesUiScale, 5, PREF_LOCATION_LOCAL, 0},  // 6
    {u"FpsLimit",       ARRAY_COUNT(s_choices4),      s_choices4,      8, PREF_LOCATION_LOCAL, 0},  // 7
};

// Columns are name, option bits, key and location, with no column for a default. Here the keys
// happen to equal the ids, but callers should still take the key from the row, since the other
// tables show that the two can differ. Email is the one row without PREF_STRING_CASE_SENSITIVE,
// and SlotOrder is the one kept with the account.
const PrefStringInfo s_stringInfo[PREF_STRINGS] = {
    {u"Email",                 0,                          0, PREF_LOCATION_LOCAL},  // 0
    {u"SlotOrder",             PREF_STRING_CASE_SENSITIVE, 1, PREF_LOCATION_ACCT},   // 1
    {u"SecurityCharacterName", PREF_STRING_CASE_SENSITIVE, 2, PREF_LOCATION_LOCAL},  // 2
};

// Columns are key, location and option bits. Rows 0 to 53 have PREF_WINDOW_INFO_VISIBLE and rows
// 54 to 104 have no bits set. The location is the account except for row 73, which is local, and
// row 96, which goes with the character. No key occurs twice; between 0 and 106 only 2 and 41 are
// unused. Keys are unique only within one kind: key 1 is row 37 here, but also the flag
// PostProcess, the value Refresh, the enum TerrainQuality and the string SlotOrder, so a key has
// to be read together with its kind.
const PrefWindowInfo s_windowInfo[PREF_WINDOWS] = {
    { 49, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 0
    { 50, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 1
    { 55, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 2
    { 44, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 3
    {  3, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 4
    { 58, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 5
    {103, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 6
    {  0, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 7
    { 77, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 8
    { 78, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 9
    {  7, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 10
    { 82, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 11
    {  5, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 12
    { 48, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 13
    {104, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 14
    { 56, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 15
    { 76, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 16
    { 54, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 17
    { 53, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 18
    {105, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 19
    { 57, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 20
    { 59, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 21
    { 10, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 22
    {  6, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 23
    { 60, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 24
    {  4, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 25
    { 45, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 26
    { 61, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 27
    { 29, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 28
    { 62, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 29
    { 11, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 30
    { 13, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 31
    { 12, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 32
    {  8, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 33
    { 63, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 34
    {106, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 35
    {  9, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 36
    {  1, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 37
    { 14, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 38
    { 15, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 39
    { 28, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 40
    { 18, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 41
    { 19, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 42
    { 20, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 43
    { 90, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 44
    { 21, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 45
    { 22, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 46
    { 23, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 47
    { 47, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 48
    { 24, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 49
    { 25, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 50
    { 80, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 51
    { 26, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 52
    { 27, PREF_LOCATION_ACCT,  PREF_WINDOW_INFO_VISIBLE},  // 53
    { 68, PREF_LOCATION_ACCT,  0},  // 54
    { 69, PREF_LOCATION_ACCT,  0},  // 55
    { 70, PREF_LOCATION_ACCT,  0},  // 56
    { 31, PREF_LOCATION_ACCT,  0},  // 57
    { 17, PREF_LOCATION_ACCT,  0},  // 58
    { 39, PREF_LOCATION_ACCT,  0},  // 59
    { 81, PREF_LOCATION_ACCT,  0},  // 60
    { 32, PREF_LOCATION_ACCT,  0},  // 61
    { 33, PREF_LOCATION_ACCT,  0},  // 62
    { 93, PREF_LOCATION_ACCT,  0},  // 63
    { 89, PREF_LOCATION_ACCT,  0},  // 64
    { 34, PREF_LOCATION_ACCT,  0},  // 65
    { 42, PREF_LOCATION_ACCT,  0},  // 66
    { 35, PREF_LOCATION_ACCT,  0},  // 67
    { 46, PREF_LOCATION_ACCT,  0},  // 68
    { 36, PREF_LOCATION_ACCT,  0},  // 69
    { 91, PREF_LOCATION_ACCT,  0},  // 70
    { 51, PREF_LOCATION_ACCT,  0},  // 71
    { 65, PREF_LOCATION_ACCT,  0},  // 72
    { 66, PREF_LOCATION_LOCAL, 0},  // 73
    { 85, PREF_LOCATION_ACCT,  0},  // 74
    { 30, PREF_LOCATION_ACCT,  0},  // 75
    { 16, PREF_LOCATION_ACCT,  0},  // 76
    { 84, PREF_LOCATION_ACCT,  0},  // 77
    { 86, PREF_LOCATION_ACCT,  0},  // 78
    { 87, PREF_LOCATION_ACCT,  0},  // 79
    { 88, PREF_LOCATION_ACCT,  0},  // 80
    { 79, PREF_LOCATION_ACCT,  0},  // 81
    { 37, PREF_LOCATION_ACCT,  0},  // 82
    { 64, PREF_LOCATION_ACCT,  0},  // 83
    { 38, PREF_LOCATION_ACCT,  0},  // 84
    { 92, PREF_LOCATION_ACCT,  0},  // 85
    { 52, PREF_LOCATION_ACCT,  0},  // 86
    { 83, PREF_LOCATION_ACCT,  0},  // 87
    { 71, PREF_LOCATION_ACCT,  0},  // 88
    { 72, PREF_LOCATION_ACCT,  0},  // 89
    { 73, PREF_LOCATION_ACCT,  0},  // 90
    { 74, PREF_LOCATION_ACCT,  0},  // 91
    { 75, PREF_LOCATION_ACCT,  0},  // 92
    { 40, PREF_LOCATION_ACCT,  0},  // 93
    { 67, PREF_LOCATION_ACCT,  0},  // 94
    { 43, PREF_LOCATION_ACCT,  0},  // 95
    { 94, PREF_LOCATION_CHAR,  0},  // 96
    { 95, PREF_LOCATION_ACCT,  0},  // 97
    { 96, PREF_LOCATION_ACCT,  0},  // 98
    { 97, PREF_LOCATION_ACCT,  0},  // 99
    { 98, PREF_LOCATION_ACCT,  0},  // 100
    { 99, PREF_LOCATION_ACCT,  0},  // 101
    {100, PREF_LOCATION_ACCT,  0},  // 102
    {101, PREF_LOCATION_ACCT,  0},  // 103
    {102, PREF_LOCATION_ACCT,  0},  // 104
};

}  // namespace

// Returns a pointer into the constant table, not a copy. The row lives as long as the program, so
// callers may keep the pointer and must not free or change it. The same holds for the other four
// getters.
const PrefFlagInfo* PrefGetFlagInfo(u32 pref) {
    // The id is unsigned, so this one comparison covers both ends: a -1 passed by mistake arrives
    // as 4294967295 and fails it. The last valid flag id is 107.
    ASSERT(pref < PREF_FLAGS);
    // Indexing is by id and not by key. Passing 109, the key of PostProcBloomHD, would fail the
    // check above, but a smaller key would quietly select another flag: key 1 belongs to
    // PostProcess, while id 1 is a different, account flag.
    return &s_flagInfo[pref];
}

// Gives the caller the whole rule for a value: where it is kept, its default, and how it is
// clamped or mapped. The clamp function and the mapping are nullptr in some rows, and LastDevice
// has neither, so test both before using them.
const PrefValueInfo* PrefGetValueInfo(u32 pref) {
    // Ids run from 0 to 43. Key 44 exists, for PregameScene, but is no valid id.
    ASSERT(pref < PREF_VALUES);
    // The name in the row does not identify it, because ids 3 and 4 return different rows with the
    // same name and different defaults, 18 and 7.
    return &s_valueInfo[pref];
}

// The choice list in the returned row is a pointer to one of the static arrays above, so it stays
// valid as long as the row does. Read it only up to the row's count, as the lists have no end
// marker.
const PrefEnumInfo* PrefGetEnumInfo(u32 pref) {
    // Ids run from 0 to 7, although the keys reach 8.
    ASSERT(pref < PREF_ENUMS);
    // For id 6 this is the UiScale row, with six choices starting at -1.
    return &s_enumInfo[pref];
}

// Describes the string preference only. The text itself is not part of the row.
const PrefStringInfo* PrefGetStringInfo(u32 pref) {
    // PREF_STRINGS also sizes the table, so the check and the array cannot drift apart. A larger
    // count without a new row would still compile: the extra row is filled with zeros, which means
    // a null name, key 0 and, as PREF_LOCATION_ACCT is 0, the account as its location. Raise the
    // count and add the row together. This applies to all five tables.
    ASSERT(pref < PREF_STRINGS);
    // Id 1 gives SlotOrder, the row that is kept with the account.
    return &s_stringInfo[pref];
}

// Window rows carry no name, even the local one at id 73, so the key and the location are what the
// caller has to work with.
const PrefWindowInfo* PrefGetWindowInfo(u32 pref) {
    // Ids run from 0 to 104. Keys 105 and 106 belong to rows 19 and 35 and would fail here if
    // passed as ids.
    ASSERT(pref < PREF_WINDOWS);
    // Id 7 gives the row with key 0, so a key of 0 is a real key in this table and cannot be used
    // to mean none.
    return &s_windowInfo[pref];
}
