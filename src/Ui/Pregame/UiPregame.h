// The pregame frame: the screen between the client's start and the world. A backdrop scene with
// the account's characters standing in it, the orbit camera that frames the selected one, and on
// top one of three child screens: the login, the character select or the character kind page. It
// forwards what its children report to the "Game" frame, which makes it as its child
// CONTROL_PREGAME.
//
//   UiPregameProc          frame procedure (form "UiPregame")
//   PREGAME_MSG_*          its messages (the Game frame's own are in Ui/UiGame.h)
//   PREGAME_CHILD_*        its children
//   UiChSummary, UiChInfo  a character's summary and the record the character select hands over
//   UiPregameFrontEnd      the front-end screens' part: the login and character select frame
//                          procedures, the automatic login and the summary decoder, registered at
//                          start (unregistered: empty screens, no login, no summary)
//
// One pregame frame at a time ("!s_scene"). Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameRecords.h"
#include "Ui/UiGame.h"

// Messages to the pregame frame besides those the Game frame sends (Ui/UiGame.h).
constexpr u32 PREGAME_MSG_GET_CREATE_HEIGHT     = 87;  // p2 = float*
constexpr u32 PREGAME_MSG_GET_CREATE_SPAN       = 88;  // p2 = float[2]: lower and upper projected y
constexpr u32 PREGAME_MSG_SET_CREATE_APPEARANCE = 89;  // p1 = appearance word
constexpr u32 PREGAME_MSG_SET_CREATE_ITEM       = 90;  // p1 = const u32[2] {item, slot}
constexpr u32 PREGAME_MSG_SELECT_CREATE_MODEL   = 91;  // p1 = select (pointer-sized)
constexpr u32 PREGAME_MSG_GET_CREATE_SLOT       = 92;  // p2 = u32*
constexpr u32 PREGAME_MSG_SET_CAMERA            = 96;  // p1 = mode 0-3 (pointer-sized)

// Children of the pregame frame.
constexpr u32 PREGAME_CHILD_LOGIN       = 0;
constexpr u32 PREGAME_CHILD_CHAR_SELECT = 1;
constexpr u32 PREGAME_CHILD_KIND        = 2;
constexpr u32 PREGAME_CHILD_DNSTAT      = 3;

// Notifications of the character select that the pregame answers itself.
constexpr u32 PREGAME_SELECT_ADD_SLOT     = 8;   // p1 = const UiChSlotAdd*
constexpr u32 PREGAME_SELECT_CREATE       = 9;   // p1 = slot index (pointer-sized)
constexpr u32 PREGAME_SELECT_CLEAR        = 10;
constexpr u32 PREGAME_SELECT_DELETED      = 11;  // p1 = the character's name
constexpr u32 PREGAME_SELECT_LOGOUT       = 12;
constexpr u32 PREGAME_SELECT_RENAMED      = 14;  // p1 = const char16_t*[2] {old name, new name}
constexpr u32 PREGAME_SELECT_HIGHLIGHT    = 16;  // p1 = the character's name

// Character select messages the pregame sends.
constexpr u32 PREGAME_SELECT_MSG_GET_SELECTED = 85;  // p2 = u32*: slot index or -1
constexpr u32 PREGAME_SELECT_MSG_REFRESH      = 88;

constexpr u32 UI_CH_NAME_CHARS   = 20;
constexpr u32 UI_CH_OPTION_WORDS = 6;

// One piece of a character's equipment.
struct UiChEquip {
    u32 compositeId;
    u32 colour;
    u32 extra;
};

// What the character select decodes from a character's summary bytes.
struct UiChSummary {
    u32               appearance = 0;  // the packed appearance word
    u32               chapter    = 0;  // 0: none
    TArray<UiChEquip> equipment{4};
    u32               options[UI_CH_OPTION_WORDS] = {};
};

// A character as the character select lists it.
struct UiChInfo {
    u32       summaryType;
    char16_t  name[UI_CH_NAME_CHARS];
    u32       summaryBytes;
    const u8* summary;
};

class UiChModel;
struct UiChSlotAdd {  // notification 8 of the character select
    const UiChInfo* info;   // null: an empty slot
    UiChModel*      model;  // null: an empty slot
};

struct UiPregameFrontEnd {
    FrameProc login;       // child 0; create parameter: the account name or null
    FrameProc charSelect;  // child 1
    // The login screen's automatic login with the three values of PREGAME_MSG_LOGIN.
    void (*autoLogin)(FrameId login, const UiPregameLogin* values);
    // Nonzero when the bytes decode; on failure out is left at its defaults.
    u32 (*decodeSummary)(u32 type, u32 bytes, const u8* data, UiChSummary* out);
};
void UiPregameSetFrontEnd(const UiPregameFrontEnd* frontEnd);  // null: the stand-ins

u32 UiPregameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
