// The input-method windows the game draws inside its own window: the candidate window (up to ten
// candidates of a page with their number keys, page buttons or a scroll bar and a page counter)
// and the reading window (the parts of the reading string).
//
//   CtlImeCandProc       the candidate window (base CtlDefProc); a click on a candidate, a page
//                        button or the scroll bar goes back to the input method
//   CtlImeReadingProc    the reading window (base CtlDefProc)
//   CtlImeCandidates, CtlImeReadingList   the lists the edit control feeds them
//   CtlImeCandInfo       the description a subclass may answer (procedures, gaps, widths)
//
// The lists come from the input-method layer (or a replayed log): their strings are read only
// within the given character counts, and a page of more than ten candidates is cut to ten with an
// Error line. Game thread only.
#pragma once

#include "Engine/Controls/Ctl.h"

constexpr u32 CTL_IMECAND_MSG_SET_CANDIDATES = 85;  // p1 const CtlImeCandidates*
constexpr u32 CTL_IMECAND_MSG_GET_INFO = 86;        // sent to itself: p2 CtlImeCandInfo*, defaults first

constexpr u32 CTL_IMECAND_CHILD_NEXT = 0;
constexpr u32 CTL_IMECAND_CHILD_PREV = 1;
constexpr u32 CTL_IMECAND_CHILD_CANDIDATE_FIRST = 2;
constexpr u32 CTL_IMECAND_CHILD_CANDIDATE_TERM = 12;
constexpr u32 CTL_IMECAND_CHILD_SCROLL = 13;
constexpr u32 CTL_IMECAND_CHILD_PAGE_TEXT = 14;

constexpr u32 CTL_IMEREADING_MSG_SET = 85;   // p1 const CtlImeReadingList*
constexpr u32 CTL_IMEREADING_MSG_TEXT = 86;  // sent to itself: p1 FrameMsgText, added to layer 6
constexpr u32 CTL_IMEREADING_MAX_TEXTS = 20;

// Input-method device commands the windows send (GrDeviceImeCommand).
constexpr u32 CTL_IME_CMD_DISABLE = 0;
constexpr u32 CTL_IME_CMD_ENABLE = 1;
constexpr u32 CTL_IME_CMD_CANDIDATE_CLOSE = 2;
constexpr u32 CTL_IME_CMD_CANDIDATE_SELECT = 3;
constexpr u32 CTL_IME_CMD_CANDIDATE_PAGE = 4;
constexpr u32 CTL_IME_CMD_COMPOSITION_END = 5;
constexpr u32 CTL_IME_CMD_COMPOSITION_CANCEL = 6;

struct CtlImeCandInfo {
    FrameProc nextProc;
    FrameProc prevProc;
    FrameProc candidateProc;
    FrameProc scrollProc;
    FrameProc pageTextProc;
    float     prevGap;             // 2
    float     scrollGap;           // 0
    float     pageTextGap;         // 6
    float     numberWidth;         // 16
    float     minVerticalWidth;    // 60
    float     verticalNumberWidth; // 24
};

struct CtlImeCandidates {
    u32             vertical;
    u32             count;        // all candidates
    u32             firstNumber;  // number key of the page's first candidate
    i32             selection;    // index among all candidates, -1 for none
    u32             pageStart;
    u32             pageSize;
    u32             curPageSize;  // candidates on this page
    const char16_t* strings;      // curPageSize zero-terminated strings one after another
    u32             stringChars;  // UTF-16 units the block holds; nothing is read past them
};

struct CtlImeReadingList {
    u32             horizontal;
    u32             count;
    u32             selection;
    const char16_t* strings;
    u32             stringChars;  // UTF-16 units the block holds
};

u32 CtlImeCandProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 CtlImeReadingProc(const FrameMsgHdr* hdr, void* p1, void* p2);
