// The web link: a text button that opens the web page of a game object (a challenge, guild, map,
// skill or profession) or a fixed address, with the address as its tooltip.
//
//   UiCtlWebLinkProc   no base; createParam must be null. Starts as a link to URL id 4 labelled
//                      with text 3; the setters below switch what it links to
//
// Notifications to the parent: 7 (p1 1) the page became available again, (p1 0) it became
// unavailable (a guild name whose page name does not fit an address); 8 (p1 the request code) the
// label's text was decoded.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 UI_CTL_WEB_LINK_MSG_SET_URL = 85;          // p1 URL id (1..51)
constexpr u32 UI_CTL_WEB_LINK_MSG_SET_CHALLENGE = 86;    // p1 challenge id (< 1453)
constexpr u32 UI_CTL_WEB_LINK_MSG_SET_GUILD = 87;        // p1 const char16_t* the guild's name, copied
constexpr u32 UI_CTL_WEB_LINK_MSG_SET_MAP = 88;          // p1 const UiCtlWebLinkMap*
constexpr u32 UI_CTL_WEB_LINK_MSG_SET_SKILL = 89;        // p1 skill id (< 3436)
constexpr u32 UI_CTL_WEB_LINK_MSG_SET_PROFESSION = 90;   // p1 profession id (< 11)
constexpr u32 UI_CTL_WEB_LINK_MSG_GET_LABEL = 91;        // p2 TArray<char16_t>*: the label as decoded ("" before)
constexpr u32 UI_CTL_WEB_LINK_MSG_GET_AVAILABLE = 92;    // p2 u32*: 1 when a click opens the page
constexpr u32 UI_CTL_WEB_LINK_MSG_SET_LABEL = 93;        // p1 coded text of the label

constexpr u32 UI_CTL_WEB_LINK_NOTIFY_AVAILABLE = 7;
constexpr u32 UI_CTL_WEB_LINK_NOTIFY_LABEL_READY = 8;

constexpr u32 UI_CTL_WEB_LINK_STYLE_TALL = 0x1000;  // measures 8 higher than its label

constexpr u32 UI_CTL_WEB_LINK_CHALLENGES = 1453;
constexpr u32 UI_CTL_WEB_LINK_SKILLS = 3436;
constexpr u32 UI_CTL_WEB_LINK_PROFESSIONS = 11;
constexpr u32 UI_CTL_WEB_LINK_MAP_KINDS = 2;  // 0 outpost, 1 mission or explorable area

// Addresses: the page name of a game object holds up to 511 characters (the longest escaped guild
// name fits); a longer one leaves the link unavailable instead of opening a cut address.
constexpr u32 UI_CTL_WEB_LINK_PAGE_CHARS = 512;

struct UiCtlWebLinkMap {
    u32 missionId;   // map id (< CONST_MISSIONS)
    u32 missionMap;  // 0 outpost, 1 mission or explorable area
};

u32 UiCtlWebLinkProc(const FrameMsgHdr* hdr, void* p1, void* p2);
