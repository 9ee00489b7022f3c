// Title and hero tables.
//
//   ConstTitleGetClientData   a title's row
//   ConstHeroGetClientData    a hero's row; row 0 is the empty hero
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_TITLES = 48;
constexpr u32 CONST_HEROES = 38;

struct ConstTitleClientData {
    u32 titleId;
    u32 nameId;
};
struct ConstHeroClientData {
    u32 heroId;        // the row's index
    u32 cost;          // 3000, 6000, 7777, 10000 or 999999; 0 for row 0
    u32 iconFileId;    // not read by the client
    u32 nameId;        // names the hero agent and shows in the party, hero and vendor windows
    u32 secondTextId;  // not read by the client
    u32 captionId;     // shown below the name
};

const ConstTitleClientData* ConstTitleGetClientData(u32 title);  // asserts "index < arrsize(s_titleClientData)"
const ConstHeroClientData*  ConstHeroGetClientData(u32 hero);    // asserts "index < arrsize(s_heroClientData)"

namespace constdata {
extern const ConstTitleClientData g_titleClientData[CONST_TITLES];
extern const ConstHeroClientData  g_heroClientData[CONST_HEROES];
}  // namespace constdata
