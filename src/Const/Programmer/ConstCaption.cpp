/*
 * Maps small indexes to country and state codes, text ids, coded strings and gold prices through
 * constant tables. Country and state lookups answer null past their lists and an unknown observer
 * type gets CONST_TEXTSTRS, while the category, ticket and guild service lookups assert their
 * range. Some functions hand back a bare text id; the name and stage functions pass the id on to
 * the text module and return its result. Nothing here changes at run time, so calls need no order.
 */
#include "Const/Programmer/ConstCaption.h"

#include "Base/Os/Err.h"
#include "Const/ConstAccount.h"
#include "Engine/Text/Text.h"

namespace {

// Two-letter codes of the billing forms: countries of ISO 3166-1, then the states of the United
// States with its capital district and the provinces of Canada (ISO 3166-2). Their names are the
// texts 203 and 40400 onward.
const char* const s_countryCode[] = {
    "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AO", "AQ", "AR", "AS", "AT", "AU", "AW", "AX", "AZ", "BA",
    "BB", "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL", "BM", "BN", "BO", "BQ", "BR", "BS", "BT", "BV",
    "BW", "BY", "BZ", "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CR", "CU",
    "CV", "CW", "CX", "CY", "CZ", "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES",
    "ET", "FI", "FJ", "FK", "FM", "FO", "FR", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM",
    "GN", "GP", "GQ", "GR", "GS", "GT", "GU", "GW", "GY", "HK", "HM", "HN", "HR", "HT", "HU", "ID", "IE",
    "IL", "IM", "IN", "IO", "IQ", "IR", "IS", "IT", "JE", "JM", "JO", "JP", "KE", "KG", "KH", "KI", "KM",
    "KN", "KP", "KR", "KW", "KY", "KZ", "LA", "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY",
    "MA", "MC", "MD", "ME", "MF", "MG", "MH", "MK", "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT",
    "MU", "MV", "MW", "MX", "MY", "MZ", "NA", "NC", "NE", "NF", "NG", "NI", "NL", "NO", "NP", "NR", "NU",
    "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PK", "PL", "PM", "PN", "PR", "PS", "PT", "PW", "PY", "QA",
    "RE", "RO", "RS", "RU", "RW", "SA", "SB", "SC", "SD",
};
// Position decides the name: inserting or reordering a code shifts the names of those after it.
// The ten Canadian codes take indexes 51 to 60, so "AB" goes with text 40451.
const char* const s_stateCode[] = {
    "AK", "AL", "AR", "AZ", "CA", "CO", "CT", "DC", "DE", "FL", "GA", "HI", "IA", "ID", "IL", "IN", "KS",
    "KY", "LA", "MA", "MD", "ME", "MI", "MN", "MO", "MS", "MT", "NC", "ND", "NE", "NH", "NJ", "NM", "NV",
    "NY", "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VA", "VT", "WA", "WI", "WV", "WY",
    "AB", "BC", "MB", "NB", "NL", "NS", "ON", "PE", "QC", "SK",
};
// Both arrays take their length from their initialisers, while the bounds checks below use the
// header's constants. These asserts keep the two equal, so an accepted index can't read past the
// end.
static_assert(sizeof(s_countryCode) / sizeof(s_countryCode[0]) == CONST_COUNTRIES);
static_assert(sizeof(s_stateCode) / sizeof(s_stateCode[0]) == CONST_STATES);
constexpr u32 TEXT_COUNTRY_FIRST = 203;
constexpr u32 TEXT_STATE_FIRST = 40400;

const u32 s_categoryName[CONST_OBSERVE_CATEGORIES] = {2663, 2664, 2665, 2666, 2667, 2668, 2669, 65454, 69103, 69104};
const u32 s_typeName[24] = {2684,  2685,  2686,  2687,  2688,  2689,  2690,  2691,  2692,  2693,  2694,  2695,
                            2696,  34457, 59961, 59960, 59959, 59958, 59957, 59966, 59965, 59964, 59963, 59962};
const u32 s_typeNameHigh[3] = {2697, 2698, 31743};  // types 100..102

// The constant fixes the length, so a forgotten initialiser would compile and leave a text id of
// 0.
const u32 s_ticketName[CONST_TOURNAMENT_TICKETS] = {
    59135, 75506, 81892, 81893, 81894, 81895, 81896, 81897, 81898, 81899, 81900, 81901, 81902, 81903, 81904, 81905,
    81906, 81907, 81908, 81909, 81910, 81911, 81912, 81913, 81914, 81915, 81916, 81917, 81918, 81919, 81920, 81921,
};
const u32 s_stageText[5] = {73504, 73499, 73500, 73501, 73497};
constexpr u32 TEXT_STAGE_OTHER = 73496;

const u32 s_guildServiceCost[GUILD_SERVICES] = {1000,   10000, 100000, 50000, 100000, 100000, 25000, 50000,
                                                100000, 10000, 25000,  10000, 10000,  10000,  10000};

}  // namespace

const char* ConstCountryGetCode(u32 index) {
    return index < CONST_COUNTRIES ? s_countryCode[index] : nullptr;
}

const char16_t* ConstCountryGetName(u32 index) {
    return index < CONST_COUNTRIES ? TextEncodeId(TEXT_COUNTRY_FIRST + index) : nullptr;
}

const char* ConstStateGetCode(u32 index) {
    return index < CONST_STATES ? s_stateCode[index] : nullptr;
}

const char16_t* ConstStateGetName(u32 index) {
    return index < CONST_STATES ? TextEncodeId(TEXT_STATE_FIRST + index) : nullptr;
}

u32 ConstObserveGetCategoryTextId(u32 category) {
    ASSERT_MSG(category < CONST_OBSERVE_CATEGORIES, "category < arrsize(s_categoryName)");
    return s_categoryName[category];
}

// Each of the two ranges is rebased to its own table: type 14 reads s_typeName[13], 34457, and
// type 102 reads s_typeNameHigh[2], 31743. Type 0, the gap 25 to 99 and anything above 102 reach
// the last return.
u32 ConstObserveGetTypeTextId(u32 type) {
    if (type >= 1 && type <= 24)
        return s_typeName[type - 1];
    if (type >= 100 && type <= 102)
        return s_typeNameHigh[type - 100];
    return CONST_TEXTSTRS;
}

u32 ConstTournamentGetTicketTextId(u32 ticketType) {
    ASSERT_MSG(ticketType < CONST_TOURNAMENT_TICKETS, "ticketType < arrsize(s_ticketName)");
    return s_ticketName[ticketType];
}

const char16_t* ConstTournamentFormatStage(const ConstTournamentStage* stage) {
    const u32 textId = stage->kind < 5 ? s_stageText[stage->kind] : TEXT_STAGE_OTHER;
    // Both numbers are passed for every kind, under consecutive parameter ids; the kind changes
    // only the text.
    return TextEncodeIdParams(textId, {{TEXT_PARAM_VALUE_1, stage->first}, {TEXT_PARAM_VALUE_1 + 1, stage->second}});
}

// Both pointers are written on each call, so neither may be null. Service 2 gives 100000 and 0.
void ConstGuildGetServiceCost(u32 service, u32* gold, u32* second) {
    ASSERT_MSG(service < GUILD_SERVICES, "service < GUILD_SERVICES");
    *gold = s_guildServiceCost[service];
    *second = 0;
}
