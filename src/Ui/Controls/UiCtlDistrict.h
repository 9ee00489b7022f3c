// The district selector: a drop list that shows the district the player is in and offers the
// other districts of the map: the same territory and language in any district, each numbered
// district (from the district counts, fetched when the list opens), the territory's other
// languages, the international or last visited district, and the more-districts item, which opens
// the selection dialog of regions, languages and district numbers.
//
//   UiDistrict                 {mission, territory, language, instance}
//   UiCtlDistrictItemValue     the value of a list item: territory, language, kind, number
//   UiCtlDistrictBuildItems    the items for a current and a shown district (pure, for the control)
//   UiCtlDistrictProc          the control (child 0: the game drop list)
//   UiCtlDistrictSelectionProc the selection dialog (child 1)
//   UI_CTL_DISTRICT_*          styles, messages, wait types
//
// Without style 0x2000 a choice is notified to the parent (7, p1 = const UiDistrict*); with it the
// selector asks before it travels (UI_MSG_DISTRICT_TRAVEL). A current district from the servers
// whose territory lies outside -2..6, whose language is not a district language (0..10) or whose
// number is above 4095 is logged (Error) and refused: the selector keeps its district. Game
// thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

#include <vector>

struct UiDistrict {
    u32 mission;    // CONST_MISSIONS: none
    i32 territory;  // -2 international, 0..6; 7 none
    u32 language;   // 18 none
    i32 instance;   // district number, 0 any; -1 none
    bool operator==(const UiDistrict&) const = default;
};

constexpr u32 UI_CTL_DISTRICT_KIND_ANY      = 0;
constexpr u32 UI_CTL_DISTRICT_KIND_MORE     = 2;
constexpr u32 UI_CTL_DISTRICT_KIND_NUMBERED = 3;
constexpr u32 UI_CTL_DISTRICT_MORE_VALUE    = 0x07122000;  // territory 7, language 18, kind 2

constexpr u32 UiCtlDistrictItemValue(i32 territory, u32 language, u32 kind, u32 number) {
    return ((u32)(u8)(i8)territory << 24) | ((u32)(u8)language << 16) | ((kind & 0xF) << 12) | (number & 0xFFF);
}
constexpr i32 UiCtlDistrictItemTerritory(u32 value) { return (i8)(u8)(value >> 24); }
constexpr u32 UiCtlDistrictItemLanguage(u32 value) { return (u32)(i8)(u8)(value >> 16); }
constexpr u32 UiCtlDistrictItemKind(u32 value) { return (value >> 12) & 0xF; }
constexpr u32 UiCtlDistrictItemNumber(u32 value) { return value & 0xFFF; }

// What the list depends on besides the two districts.
struct UiCtlDistrictEnv {
    u32  countsState;                    // DistrictCountsGetState of the current map and territory
    u32  count;                          // the count of the current language (when state is not 0)
    u32  textLanguage;                   // the interface's text language
    u32  accountTerritory;
    bool internationalMap;               // the map's type is 19
    i32  lastTerritory;                  // value preference 6
    u32  lastLanguage;                   // value preference 5
};
// The item values in list order (the algorithm of the selector's list).
std::vector<u32> UiCtlDistrictBuildItems(const UiDistrict& current, const UiDistrict& shown, const UiCtlDistrictEnv& env);

constexpr u32 UI_CTL_DISTRICT_STYLE_TRAVEL = 0x2000;  // confirm and travel instead of notifying
constexpr u32 UI_CTL_DISTRICT_STYLE_WIDE   = 0x1000;  // the list takes the whole width
constexpr u32 UI_CTL_DISTRICT_MSG_SET      = 85;      // p1 const UiDistrict*: the current district
constexpr u32 UI_CTL_DISTRICT_NOTIFY_CHOSEN = 7;      // p1 const UiDistrict*

constexpr u32 UI_CTL_DISTRICT_WAIT_COUNTS  = 0;
constexpr u32 UI_CTL_DISTRICT_WAIT_TRAVEL  = 1;
constexpr u32 UI_CTL_DISTRICT_WAIT_DIALOG  = 2;
constexpr u32 UI_CTL_DISTRICT_WAIT_CONFIRM = 3;

u32 UiCtlDistrictProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// The selection dialog of the more-districts item (child 1 of the selector): region, language and
// district lists; message UI_CTL_DISTRICT_MSG_SET (85) starts it from a district (from a region and
// language the lists offer, logged as an Error, when the account may not pick it); it notifies 85
// {chosen district} on OK, 86 on Cancel (destroying itself after both) and 87 {district} while the
// lists change. OK does nothing while the district list waits for the counts it asked for.
u32 UiCtlDistrictSelectionProc(const FrameMsgHdr* hdr, void* p1, void* p2);
