// Lists and captions: billing countries and states, observer-mode game captions, tournament
// tickets and stages, and the gold prices of the guild services.
//
//   ConstCountryGetCode/Name, ConstStateGetCode/Name   by index; null past the lists
//   ConstObserveGetCategoryTextId, ConstObserveGetTypeTextId
//   ConstTournamentGetTicketTextId, ConstTournamentFormatStage
//   ConstGuildGetServiceCost
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_COUNTRIES = 196;
constexpr u32 CONST_STATES = 61;
constexpr u32 CONST_OBSERVE_CATEGORIES = 10;
constexpr u32 CONST_TOURNAMENT_TICKETS = 32;
constexpr u32 GUILD_SERVICES = 15;

struct ConstTournamentStage {
    u32 kind;  // 0..4 name the stage's text; any other kind the general one
    u32 first;
    u32 second;
};

const char*     ConstCountryGetCode(u32 index);  // two letters
const char16_t* ConstCountryGetName(u32 index);  // coded name
const char*     ConstStateGetCode(u32 index);
const char16_t* ConstStateGetName(u32 index);

u32 ConstObserveGetCategoryTextId(u32 category);  // asserts "category < arrsize(s_categoryName)"
u32 ConstObserveGetTypeTextId(u32 type);          // 1..24 and 100..102; else CONST_TEXTSTRS
u32 ConstTournamentGetTicketTextId(u32 ticketType);  // asserts "ticketType < arrsize(s_ticketName)"
const char16_t* ConstTournamentFormatStage(const ConstTournamentStage* stage);

// Writes the price in gold and 0; asserts "service < GUILD_SERVICES".
void ConstGuildGetServiceCost(u32 service, u32* gold, u32* second);
