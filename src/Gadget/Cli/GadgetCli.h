// The gadget client's operations that the server's gadget messages reach, and the texts it
// shows. The gadget kinds, the gadget records and their views are not built yet: those
// operations stand in with their final forms and write a Debug line naming the call and its
// values (docs/stand-ins.md). The two text notices are complete.
//
//   GadgetCliShowText      broadcast UI_MSG_GADGET_TEXT {value, text}
//   GadgetCliShowLongText  broadcast UI_MSG_GADGET_LONG_TEXT {value, text or null}
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 UI_MSG_GADGET_TEXT      = 0x100000a4;  // GadgetCliUiText
constexpr u32 UI_MSG_GADGET_LONG_TEXT = 0x100000a6;  // GadgetCliUiText, text null when empty

struct GadgetCliUiText {
    u32             value;
    const char16_t* text;
};

void GadgetCliSetKind(u32 kind, u32 modelFileId, u32 flags, u32 scale, const char16_t* name);  // 0x107
void GadgetCliSetKindHidden(u32 kind);                                                        // 0x108
void GadgetCliShowText(u32 value, const char16_t* text);                                      // 0x109
void GadgetCliShowLongText(u32 value, const char16_t* text);                                  // 0x10c
void GadgetCliLaunch(u32 agent);                                                              // 0x10d
void GadgetCliPropPlay(u32 prop, u32 sequence, u32 flags);                                    // 0x10e
void GadgetCliPropColor(u32 prop, u32 color);                                                 // 0x10f
void GadgetCliPropTeamTexture(u32 prop, u32 enable);                                          // 0x110
void GadgetCliPropBlocking(u32 prop, u32 openBits, u32 changedBits);                          // 0x111
void GadgetCliSetColor(u32 agent, u32 color);                                                 // 0x112
void GadgetCliSetName(u32 agent, const char16_t* name);                                       // 0x113
void GadgetCliSetTeam(u32 agent, u32 teamToken);                                              // 0x114
void GadgetCliSetState(u32 agent, u32 state);                                                 // 0x115
