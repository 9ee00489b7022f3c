// The gadget client: the gadget kinds the server defines, a record for every gadget agent, the
// server's gadget commands passed on to the gadgets' views and the map's props, and the gadgets'
// names for the windows.
//
//   GadgetCliGetKind, GadgetCliGetKindCount   the kind table (property slot 14)
//   GadgetCliGetName                          a gadget's own name, else its kind's
//   GadgetCliSetKind, GadgetCliSetKindHidden  kinds (0x107, 0x108)
//   GadgetCliShowText, GadgetCliShowLongText  broadcast the server's texts (0x109, 0x10c)
//   GadgetCliLaunch, GadgetCliSetColor, GadgetCliSetName, GadgetCliSetTeam, GadgetCliSetState
//                                             commands to a gadget agent (0x10d, 0x112-0x115)
//   GadgetCliPropPlay, GadgetCliPropColor, GadgetCliPropTeamTexture, GadgetCliPropBlocking
//                                             commands to a map prop (0x10e-0x111)
//   GadgetCliPaintTeam                        the props' painter of team colours
//
// The client registers the agent kinds 2 (gadgets, each with a record) and 3 (gadgets without
// data) with the agent layer when its context is made. A gadget of a kind whose flag bit 0 is
// clear has a view in the agent view, reached through the table of GadgetCliProcs.h. Commands
// naming agents that are not gadgets are ignored. Server data never asserts: a gadget of a kind
// never defined is kept without a view (Error line), kinds of GADGET_KIND_LIMIT or more are
// refused, a team token naming no team entry of the game map is logged and ignored, and a prop
// sequence past the key table plays nothing. Game thread only.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 UI_MSG_GADGET_TEXT      = 0x100000a4;  // GadgetCliUiText
constexpr u32 UI_MSG_GADGET_LONG_TEXT = 0x100000a6;  // GadgetCliUiText, text null when empty

constexpr u32 GADGET_KIND_FLAG_HIDDEN = 0x1;      // gadgets of the kind have no view
constexpr u32 GADGET_KIND_LIMIT       = 0x10000;  // kind ids from here on are refused
constexpr u32 GADGET_PROP_SEQUENCES   = 26;       // entries of the prop sequence keys, 0 = none

struct GadgetCliUiText {
    u32             value;
    const char16_t* text;
};

struct GadgetCliKind {
    u32       modelFileId;
    u32       flags;  // GADGET_KIND_FLAG_HIDDEN; the view reads bits 1 and 2 (selectable)
    u32       scale;  // percent
    char16_t* name;   // owned; null: none
};

// The kind record; kind below GadgetCliGetKindCount() (asserts).
const GadgetCliKind* GadgetCliGetKind(u32 kind);
u32 GadgetCliGetKindCount();
// The gadget's own name when set, else its kind's (null when neither). The agent must be a
// gadget with a record (asserts "result" and "agentDef == VY_AGENTDEF_GADGET").
const char16_t* GadgetCliGetName(u32 agentId);
// The prop sequence key of an index below GADGET_PROP_SEQUENCES.
u32 GadgetCliGetPropSequenceKey(u32 index);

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

// The party of the game map's team entry that a team token names, or 0 (outside a game map, or
// no entry for the token).
u32 GadgetCliGetTeamParty(u32 teamToken);
// The props' paint procedure (MapPropPaintProc): the texture (an HGrTexture) painted with the
// colours of the team that the token names; with tabard set and a guild party the tabard with
// the team colour, otherwise the team's guild colour adjustment. A token naming no team entry
// leaves the texture as it is.
void GadgetCliPaintTeam(void* texture, u32 teamToken, u32 tabard);
