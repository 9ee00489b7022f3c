// The selection frame: draws the selection and highlight border around its area (list cells of
// many game windows). It takes no mouse input; every message goes on to the base class.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 GM_CTL_SELECTION_MSG_HIGHLIGHT = 85;  // p1 nonzero: highlighted
constexpr u32 GM_CTL_SELECTION_MSG_SELECT    = 86;  // p1 nonzero: selected
constexpr u32 GM_CTL_SELECTION_HIGHLIGHTED   = 0x1;
constexpr u32 GM_CTL_SELECTION_SELECTED      = 0x2;

struct GmCtlSelection {
    FrameId m_frameId;
    u32     m_bits;
};

u32 GmCtlSelectionProc(const FrameMsgHdr* hdr, void* p1, void* p2);
