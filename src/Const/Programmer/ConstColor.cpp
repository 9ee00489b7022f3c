/*
 * Packs a guild colour's id and brightness into one byte and turns either form into a model
 * adjustment, and maps team ids to colours, name text ids and adjustments. The two systems share
 * no data: guild lookups interpolate in s_guildColor, while the last four accessors, despite the
 * Guild in their names, read the team tables. Each team lookup goes through TeamId first, so the
 * tables are indexed only with its result. Everything here is constant, so calls may come in any
 * order.
 */
#include "Const/Programmer/ConstColor.h"

#include "Base/Os/Err.h"

namespace {

struct GuildColorRow {
    float contrast;
    float hue;
    float saturation;
    float value;
    float brightnessMin;
    float brightnessMax;
};

// Hues and contrast are fixed by the game; saturation, value and the brightness ranges are
// ours: ids 0 and 15 are the greys (dark and light), the others full colours.
const GuildColorRow s_guildColor[COLOR_COUNT_GUILD] = {
    {1.0f, 0.0f, 0.0f, 1.0f, -0.5f, 0.2f},    {1.0f, 0.6f, 1.0f, 1.0f, -0.35f, 0.7f},
    {1.0f, 0.73f, 1.0f, 1.0f, -0.35f, 0.7f},  {1.0f, 0.96f, 1.0f, 1.0f, -0.35f, 0.7f},
    {1.0f, 1.41f, 1.0f, 1.0f, -0.35f, 0.7f},  {1.0f, 1.8f, 1.0f, 1.0f, -0.35f, 0.7f},
    {1.0f, 0.9f, 0.8f, 1.0f, -0.35f, 0.7f},   {1.0f, 2.78f, 1.0f, 1.0f, -0.35f, 0.7f},
    {1.0f, 4.16f, 1.0f, 1.0f, -0.35f, 0.7f},  {1.0f, 3.84f, 1.0f, 1.0f, -0.35f, 0.7f},
    {1.0f, 3.42f, 1.0f, 1.0f, -0.35f, 0.7f},  {1.0f, 5.32f, 1.0f, 1.0f, -0.35f, 0.7f},
    {1.0f, 4.83f, 1.0f, 1.0f, -0.35f, 0.7f},  {1.0f, 5.55f, 1.0f, 1.0f, -0.35f, 0.7f},
    {1.0f, 5.9f, 1.0f, 1.0f, -0.35f, 0.7f},   {1.0f, 0.0f, 0.0f, 1.2f, -0.1f, 0.6f},
};

// The team tables are indexed by the id itself, so slot 0 only keeps ids 1 to 7 aligned; all four
// must grow together with COLOR_TEAM_LAST.
const u32 s_teamColor[COLOR_TEAM_LAST + 1] = {0,          0xFF0000FF, 0xFFFF0000, 0xFFFFFF00,
                                              0xFF00FFFF, 0xFFFF00FF, 0xFF00FF00, 0xFF606060};
const u32 s_teamColorBright[COLOR_TEAM_LAST + 1] = {0xFF606060, 0xFF99CCFF, 0xFFFF9999, 0xFFFFFF99,
                                                    0xFF99FFFF, 0xFFFF99FF, 0xFF99FF99, 0xFFCCCCCC};
const u32 s_teamColorName[COLOR_TEAM_LAST + 1] = {2173, 2174, 2175, 2176, 2177, 2178, 2179, 2180};
// The adjustments that tint a model in each team's colour (ours): blue, red, yellow, cyan,
// magenta, green and grey.
const ConstColorAdjust s_teamColorInfo[COLOR_TEAM_LAST + 1] = {
    {0.0f, 1.0f, 0.0f, 1.0f, 1.0f},   {0.0f, 1.0f, 4.19f, 1.5f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.5f, 1.0f},
    {0.1f, 1.0f, 1.05f, 1.5f, 1.0f},  {0.0f, 1.0f, 3.14f, 1.5f, 1.0f}, {0.0f, 1.0f, 5.24f, 1.5f, 1.0f},
    {0.0f, 1.0f, 2.09f, 1.5f, 1.0f},  {-0.1f, 1.0f, 0.0f, 0.0f, 1.0f},
};

// Id 0 asserts, while a too large id is clamped: 9 becomes 7.
u32 TeamId(u32 colorId) {
    ASSERT(colorId);
    return colorId > COLOR_TEAM_LAST ? COLOR_TEAM_LAST : colorId;
}

}  // namespace

u8 ConstColorPackGuild(ColorGuild colorGuild) {
    ASSERT_MSG(colorGuild.colorId < COLOR_COUNT_GUILD, "colorGuild.colorId < COLOR_COUNT_GUILD");
    ASSERT_MSG(colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS,
               "colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
    // Fits a byte exactly, since 15 x 16 + 15 = 255. Id 3 with brightness 9 packs to 57, and
    // unpacking gives 57 / 16 = 3 and 57 % 16 = 9.
    return (u8)(colorGuild.colorId * COLOR_COUNT_GUILD_BRIGHTNESS + colorGuild.brightness);
}

ColorGuild ConstColorUnpackGuild(u32 packed) {
    ASSERT(packed < 256);
    return {packed / COLOR_COUNT_GUILD_BRIGHTNESS, packed % COLOR_COUNT_GUILD_BRIGHTNESS};
}

void ConstColorGetGuildColorAdjust(ColorGuild color, ConstColorAdjust* result) {
    ASSERT(color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS);
    ASSERT(color.colorId < COLOR_COUNT_GUILD);
    ASSERT(result);
    const GuildColorRow& row = s_guildColor[color.colorId];
    // Dividing by 15, not 16, lets the top brightness reach brightnessMax. For id 1 at brightness
    // 6 the step is 0.4 and the result -0.35 + 0.4 x 1.05 = 0.07.
    const float step = (float)color.brightness / (float)(COLOR_COUNT_GUILD_BRIGHTNESS - 1);
    result->brightness = row.brightnessMin + step * (row.brightnessMax - row.brightnessMin);
    result->contrast = row.contrast;
    result->hue = row.hue;
    result->saturation = row.saturation;
    result->value = row.value;
}

void ConstColorGetTeamColorInfo(u32 packed, ConstColorAdjust* result) {
    // A packed value below 256 unpacks to two fields below 16, so the bounds asserted by the
    // callee hold.
    ConstColorGetGuildColorAdjust(ConstColorUnpackGuild(packed), result);
}

void ConstColorGetGuildColor(u32* out, u32 colorId) {
    *out = s_teamColor[TeamId(colorId)];
}

void ConstColorGetGuildColorBright(u32* out, u32 colorId) {
    *out = s_teamColorBright[TeamId(colorId)];
}

u32 ConstColorGetGuildColorName(u32 colorId) {
    return s_teamColorName[TeamId(colorId)];
}

const ConstColorAdjust* ConstColorGetGuildColorInfo(u32 colorId) {
    // Points into the static table, so the caller neither frees nor changes it.
    return &s_teamColorInfo[TeamId(colorId)];
}
