// Tooltips: the two frame procedures the game's windows give to FrameSetTooltip. Both are classes
// over the tip box (UiCtlTipProc) holding one multi-line text child, sized to the text within the
// tip's width limit: 200 with style 0x1000, else 600 with style 0x2000, else 400.
//
//   UiTipTextProc      create argument: the coded string (FrameSetTooltip copies it)
//   UiTipDynamicProc   create argument: a record whose first word is a UiTipContentFactory; the
//                      content object it makes gives the text, hears the tip's messages (and the
//                      broadcasts it names) and says when the text changed
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 UI_TIP_STYLE_NARROW = 0x1000;  // width limit 200
constexpr u32 UI_TIP_STYLE_WIDE = 0x2000;    // width limit 600

class UiTipContent {
public:
    virtual void            Destroy() = 0;    // deletes the object
    virtual const char16_t* GetText() = 0;    // the coded text shown now
    // Any message of the tip frame other than its creation, destruction and measuring; true when
    // the text changed.
    virtual bool OnMessage(const FrameMsgHdr* hdr, void* p1, void* p2) = 0;
    virtual void GetMessages(TArray<u32>* msgIds) = 0;  // broadcast ids the tip subscribes to

protected:
    ~UiTipContent() = default;
};

// Called with the create record itself (whose first word is the factory); returns a new content.
using UiTipContentFactory = UiTipContent* (*)(const void* createRecord);

u32 UiTipTextProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiTipDynamicProc(const FrameMsgHdr* hdr, void* p1, void* p2);

float UiTipWidthLimit(u32 style);
