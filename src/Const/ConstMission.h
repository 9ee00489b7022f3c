// Mission table: the client's data of each map.
//
//   CONST_MISSIONS             map ids 0..879; 880 names no map
//   ConstMissionGetClientData  the map's client record
//
// The table's data is not built yet: every map reads as type 0 until it lands; tests install a
// small table of their own (ConstTest.h).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_MISSIONS = 880;
constexpr u32 CONST_MISSION_TYPE_INTERNATIONAL = 19;  // maps whose districts may be international

struct ConstMissionClientData {
    u32 type;
};

const ConstMissionClientData* ConstMissionGetClientData(u32 mission);  // asserts "mission < MISSIONS"
