// The name creator: the compound control in which the player types a new character name, guild
// name or guild tag. It offers the name modes of the account's territory, checks the text on every
// change against the name rules, marks the offending characters in the edit box and shows one line
// per rule with a pass or fail picture and a summary; the owner is notified (7) of every change.
//
//   UiNameCreatorProc   the control; the create parameter is the creator type (a u32 value)
//   UiNameRuleProc      one rule line: a picture and its text
//   NAME_CREATOR_*      creator types, child codes and the owner's messages
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/Frame.h"

constexpr u32 NAME_CREATOR_TYPE_CHARACTER = 0;
constexpr u32 NAME_CREATOR_TYPE_GUILD     = 1;
constexpr u32 NAME_CREATOR_TYPE_TAG       = 2;
constexpr u32 NAME_CREATOR_TYPES          = 3;

constexpr u32 RULE_CHECKS = 6;  // rule checks 0-5, each shown by one rule line

// Children of the creator.
constexpr u32 NAME_CREATOR_CHILD_MODE_LIST        = 0;
constexpr u32 NAME_CREATOR_CHILD_EDIT             = 1;
constexpr u32 NAME_CREATOR_CHILD_MODE_DESCRIPTION = 2;
constexpr u32 NAME_CREATOR_CHILD_MODE_CAPTION     = 3;
constexpr u32 NAME_CREATOR_CHILD_SUMMARY          = 4;
constexpr u32 NAME_CREATOR_CHILD_RULES_CHECK      = 5;   // + rule check
constexpr u32 CHILD_RULES_CHECK_TERM              = 11;  // the first code past the rule lines

// Children of a rule line.
constexpr u32 NAME_RULE_CHILD_PICTURE = 0;
constexpr u32 NAME_RULE_CHILD_TEXT    = 1;
constexpr u32 NAME_RULE_PICTURE_PASSED = 1;
constexpr u32 NAME_RULE_PICTURE_FAILED = 3;

// Messages of the creator.
constexpr u32 NAME_CREATOR_MSG_GET_NAME   = 85;  // p1 capacity in characters, p2 char16_t* destination
constexpr u32 NAME_CREATOR_MSG_GET_LENGTH = 86;  // p2 u32*
constexpr u32 NAME_CREATOR_MSG_IS_VALID   = 87;  // p2 int*
constexpr u32 NAME_CREATOR_MSG_DROP_FOCUS = 88;  // clears the key focus while the edit box has it

// Messages of a rule line.
constexpr u32 NAME_RULE_MSG_SET_MODE   = 85;  // p1 name mode (at most NAME_MODES)
constexpr u32 NAME_RULE_MSG_SET_PASSED = 86;  // p1 passed

// The create parameter of a rule line.
struct UiNameRuleCreate {
    u32 rulesCheck;
    u32 creatorType;
};

// Texts of the creator.
constexpr u32 NAME_CREATOR_TEXT_NONE          = 1;     // nothing shown
constexpr u32 NAME_CREATOR_TEXT_RULE_UNSET    = 3;
constexpr u32 NAME_CREATOR_TEXT_MODE_CAPTION  = 1165;
constexpr u32 NAME_CREATOR_TEXT_MODE_FIRST    = 1166;  // + name mode
constexpr u32 NAME_CREATOR_TEXT_VACANT        = 1171;  // number parameter: the characters left
constexpr u32 NAME_CREATOR_TEXT_VALID         = 1172;
constexpr u32 NAME_CREATOR_TEXT_TOO_LONG      = 1173;
constexpr u32 NAME_CREATOR_TEXT_DESCRIPTION   = 1175;  // + name mode - 1, modes 1-4

constexpr u32 NAME_CREATOR_ART = 157942;  // the rule pictures: four of 32 x 32 in 64 x 64

u32 UiNameCreatorProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiNameRuleProc(const FrameMsgHdr* hdr, void* p1, void* p2);
