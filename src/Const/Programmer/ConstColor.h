// Colour adjustments, guild colours and team colours.
//
//   ConstColorPackGuild, ConstColorUnpackGuild   a guild colour {colorId, brightness} in one byte
//   ConstColorGetGuildColorAdjust     a guild colour's adjustment
//   ConstColorGetTeamColorInfo        the same from the packed byte
//   ConstColorGetGuildColor, ...Bright, ...Name, ...Info   team colours 1..7 (an id above 7 is 7)
#pragma once

#include "Base/Os/Types.h"
#include "Const/ConstItemColor.h"

constexpr u32 COLOR_COUNT_GUILD            = 16;
constexpr u32 COLOR_COUNT_GUILD_BRIGHTNESS = 16;
constexpr u32 COLOR_TEAM_LAST              = 7;  // team ids 1..7

struct ColorGuild {
    u32 colorId;     // < COLOR_COUNT_GUILD
    u32 brightness;  // < COLOR_COUNT_GUILD_BRIGHTNESS
};

// colorId x 16 + brightness; asserts both fields' bounds.
u8         ConstColorPackGuild(ColorGuild colorGuild);
ColorGuild ConstColorUnpackGuild(u32 packed);  // asserts "packed < 256"

// {brightness, 1, hue, saturation, value} of the colour id's row, the brightness being
// min + brightness / 15 x (max - min); asserts the bounds and "result".
void ConstColorGetGuildColorAdjust(ColorGuild color, ConstColorAdjust* result);
void ConstColorGetTeamColorInfo(u32 packed, ConstColorAdjust* result);  // asserts "packed < 256"

// Team colours. Every accessor asserts "colorId" (not 0) and reads an id above 7 as 7, so a
// colour byte from a message never reads past the tables.
void                    ConstColorGetGuildColor(u32* out, u32 colorId);        // ARGB display colour
void                    ConstColorGetGuildColorBright(u32* out, u32 colorId);  // its bright variant
u32                     ConstColorGetGuildColorName(u32 colorId);              // name text id 2174..2180
const ConstColorAdjust* ConstColorGetGuildColorInfo(u32 colorId);              // the colour's adjustment
