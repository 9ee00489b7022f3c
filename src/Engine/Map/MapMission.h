// The mission data of a map: three lists of start points and the loading-screen camera, and the
// bytes of the Mission chunk that carry them.
//
//   MapMissionCreate          one zero start in each list, a camera 7000 units above the origin
//   MapMissionLoad            reads the chunk body (appending to the lists)
//   MapMissionGetStart        a start entry, or null past the list's end
//   MapMissionGetStartCount   a list's length
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"

constexpr u32 MAP_MISSION_START_TYPES = 3;
constexpr u32 MAP_MISSION_MAGIC       = 0x40010020;
constexpr u8  MAP_MISSION_VERSION     = 10;

struct MapMissionStart {
    float x, y;
    float angle;  // radians
    u32   value;
};

struct MapMission {
    TArray<MapMissionStart> starts[MAP_MISSION_START_TYPES] = {TArray<MapMissionStart>(16), TArray<MapMissionStart>(16),
                                                               TArray<MapMissionStart>(16)};
    Vec3 loadEye    = {0.0f, 0.0f, 0.0f};
    Vec3 loadTarget = {0.0f, 0.0f, 0.0f};
};

void MapMissionCreate(MapMission* mission);
// False when the header or the two camera vectors do not fit, or the magic or version differ.
// Lists 0 and 1 (13-byte rows: i32 x, i32 y, i8 angle in 127ths of half a turn, u32 value) are
// read until their count or a row runs past the end, which ends the reading; list 2 (8-byte
// rows: x and y as stored floats) only when its count is not 0 and all its rows fit.
bool MapMissionLoad(MapMission* mission, u32 byteCount, const void* data);
const MapMissionStart* MapMissionGetStart(const MapMission* mission, u32 type, u32 index);
u32                    MapMissionGetStartCount(const MapMission* mission, u32 type);
