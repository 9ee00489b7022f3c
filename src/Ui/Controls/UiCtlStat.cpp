// Stat lines (a name and a value in a small box), the placement label, the title banner and the
// small "+" button.
#include "Ui/Controls/UiCtlPlace.h"

#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlPrivate.h"

#include "Base/Os/Err.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr u32 STAT_CHILD_NAME = 0;
constexpr u32 STAT_CHILD_VALUE = 1;
constexpr u32 STAT_NAME_STYLE = 0x80300;
constexpr u32 STAT_VALUE_STYLE = 0x300;
constexpr u32 STAT_NAME_COLOR = 0xFFFFEAB8;
constexpr u32 STAT_VALUE_COLOR = 0xFFF0F0F0;
constexpr u32 STAT_VALUE_CLASS_STYLE = 0xA4000;
constexpr float STAT_VALUE_MIN_WIDTH = 23;
constexpr u32 VALUE_PLACE = 0x8A;
constexpr u32 NAME_PLACE = 0x86;
constexpr float NAME_GAP = 5;

constexpr u32 BANNER_ART = 134732;
constexpr u32 BANNER_TITLE_COLOR = 0xFFDCDCDC;
constexpr u32 PLUS_TEXT = 8;
constexpr float PLUS_EXTRA_WIDTH = 16;

// Places (measure null) or measures the value and then the name in the client rectangle.
void StatArrange(FrameId id, float2 client, float2* measure) {
    float4 m{0, 0, client.x, client.y};
    const FrameId value = FrameGetChild(id, STAT_CHILD_VALUE);
    const FrameId name = FrameGetChild(id, STAT_CHILD_NAME);
    // Both branches pass the same m by address through their calls, so order matters: the value
    // comes first and the name second. Keep the two branches in the same order, or the measured
    // size stops matching the placed result.
    if (measure) {
        FrameMarginsMeasure(value, VALUE_PLACE, &m, measure, nullptr);
        // The gap goes into the measured size alone; the placing branch hands m straight from the
        // value to the name.
        FrameMarginsPlaceShrink(NAME_GAP, FRAME_MARGINS_RIGHT, &m, measure);
        FrameMarginsMeasure(name, NAME_PLACE, &m, measure, nullptr);
    } else {
        FrameMarginsPlace(value, VALUE_PLACE, &m, nullptr);
        FrameMarginsPlace(name, NAME_PLACE, &m, nullptr);
    }
}

}  // namespace

// Builds the line from two text children and passes each set message on to the child concerned.
// The box stores no name or value itself, so the children must exist before a set message arrives.
// Cases that return are finished here; create and layout go on to the base proc.
u32 UiCtlStatProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const FrameId name = FrameCreate(id, STAT_NAME_STYLE, STAT_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        // The message takes the colour by address, so a constant with static storage is passed
        // instead of the value.
        FrameSendMessage(name, CTLTEXT_MSG_SET_COLOR, (void*)&STAT_NAME_COLOR, nullptr);
        // Zero flags under a full mask leave the text child without mouse flags, and the value
        // child gets the same treatment.
        FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
        const FrameId value = FrameCreate(id, STAT_VALUE_STYLE, STAT_CHILD_VALUE, UiCtlStatValueProc, nullptr, nullptr);
        FrameSetMouseFlags(value, 0, 0xFFFFFFFF);
        break;
    }
    // Two units are kept free at each vertical edge and none at the sides. The base is not asked,
    // so this is the whole margin.
    case FRAME_MSG_GET_MARGINS:
        ASSERT_MSG(p2, "clientBorder");
        *(float4*)p2 = {0, 2, 0, 2};
        return 0;
    case FRAME_MSG_LAYOUT:
        StatArrange(id, ((const FrameMsgLayout*)p1)->clientSize, nullptr);
        break;
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        // The measuring calls accumulate into this, so it has to start at zero.
        float2 occupied{0, 0};
        StatArrange(id, {msg->availableWidth, msg->availableHeight}, &occupied);
        if (msg->size)
            *msg->size = occupied;
        return 0;
    }
    case UI_CTL_STAT_MSG_SET_NAME:
        ASSERT_MSG(p1, "codedName");
        CtlTextSetText(FrameGetChild(id, STAT_CHILD_NAME), (const char16_t*)p1);
        return 0;
    case UI_CTL_STAT_MSG_SET_VALUE:
        ASSERT_MSG(p1, "codedText");
        CtlTextSetText(FrameGetChild(id, STAT_CHILD_VALUE), (const char16_t*)p1);
        return 0;
    // The number travels in the pointer argument itself. The sign picks the text, and the
    // parameter is always the magnitude: for -5, (u32)n is 0xFFFFFFFB and 0u minus that gives 5.
    // Subtracting in unsigned arithmetic also keeps the lowest i32 defined, giving 2147483648,
    // where negating n would overflow.
    case UI_CTL_STAT_MSG_SET_NUMBER: {
        const i32 n = (i32)(intptr_t)p1;
        const char16_t* text =
            n >= 0 ? TextEncodeIdParams(UI_CTL_STAT_TEXT_NUMBER, {{TEXT_PARAM_VALUE_1, (u32)n}})
                   : TextEncodeIdParams(UI_CTL_STAT_TEXT_NEGATIVE, {{TEXT_PARAM_VALUE_1, 0u - (u32)n}});
        CtlTextSetText(FrameGetChild(id, STAT_CHILD_VALUE), text);
        return 0;
    }
    default:
        break;
    }
    // Creating or arranging children can run other code, so the frame is checked again before the
    // base proc sees it.
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

// A text control with a fixed look: the class-create case names CtlTextProc as base, and the later
// cases let that base work first and then adjust its result.
u32 UiCtlStatValueProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        // The style bits are ORed in, so those already set by the creator stay.
        auto* create = (FrameMsgClassCreate*)p1;
        *create->baseProc = CtlTextProc;
        *create->style |= STAT_VALUE_CLASS_STYLE;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // The base must set up the text control first, because the colour and font messages below
        // are addressed to it.
        const u32 result = FrameCallBaseProc(hdr, p1, p2);
        FrameSendMessage(id, CTLTEXT_MSG_SET_COLOR, (void*)&STAT_VALUE_COLOR, nullptr);
        FrameSendMessage(id, CTLTEXT_MSG_SET_FONT_FLAGS, (void*)(uintptr_t)0x40, nullptr);
        // The background is a second class on the same frame, not a child frame.
        FrameAddClass(id, UiCtlStatValueBackProc, 0);
        return result;
    }
    case FRAME_MSG_MEASURE: {
        const u32 result = FrameCallBaseProc(hdr, p1, p2);
        auto* msg = (FrameMsgMeasure*)p1;
        // Only the width has a floor: a short text of width 9 is reported as 23, while one of 40
        // stays 40. This keeps short values in boxes of equal width.
        if (msg->size)
            msg->size->x = std::max(msg->size->x, STAT_VALUE_MIN_WIDTH);
        return result;
    }
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

// Runs the panel proc unchanged and then takes 2 off one margin it reported. The panel has to
// answer first, since the subtraction works on its numbers.
u32 UiCtlStatValueBackProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const u32 result = UiCtlPanelProc(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_GET_MARGINS && p2)
        ((float4*)p2)->y1 -= 2;
    return result;
}

u32 UiCtlPlaceLabelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_CREATE: {
        const FrameId id = hdr->frameId;
        const u32 result = FrameCallBaseProc(hdr, p1, p2);
        // The base create may have ended the frame, so the style is set only if the id is still
        // valid.
        if (FrameIsValid(id))
            FrameSetTextStyle(id, 3);
        return result;
    }
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

u32 UiCtlTitleBannerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        const float4& r = msg->frameRect;
        if (msg->dirtyLayers & 0x1) {
            // The art is 32 high but only 20 of it lies inside the frame: with y1 at 100 it runs
            // from 80 to 112. It therefore needs room beyond the frame's edge.
            const float4 art{r.x0 + 5, r.y1 - 20, r.x1 - 5, r.y1 + 12};
            const uictl::ArtPath path(BANNER_ART);
            const u32 dims[2] = {128, 32};
            FrameContentAddArtBorderThirds(id, &art, path.text, dims, 7, 0, 0, nullptr);
        }
        if (msg->dirtyLayers & 0x8) {
            const char16_t* title = FrameGetTitle(id);
            // A null or empty title draws no text, though the art above still appears.
            if (title && *title) {
                const float4 rect{r.x0 + 32, r.y1 - 20, r.x1 - 32, r.y1};
                FrameContentAddText(id, title, 0xFFFFFFFF, &rect, 20, 1, 64, &BANNER_TITLE_COLOR, nullptr, nullptr, 3);
            }
        }
        break;
    }
    // Reserves the same 20 units that the title text occupies, so children stay out of the strip.
    // Change both together.
    case FRAME_MSG_GET_MARGINS:
        if (p2)
            *(float4*)p2 = {0, 0, 0, 20};
        return 0;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 UiCtlPlusBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        // The base button receives the encoded "+" as its create parameter, so the label needs no
        // message afterwards.
        auto* create = (FrameMsgClassCreate*)p1;
        *create->baseProc = UiCtlBtnProc;
        *create->baseFlags |= 0x1;
        *create->style |= 0x40000;
        *create->baseCreateParam = (void*)TextEncodeIdParams(PLUS_TEXT, {{TEXT_PARAM_LITERAL_1, u"+"}});
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const u32 result = FrameCallBaseProc(hdr, p1, p2);
        auto* msg = (FrameMsgMeasure*)p1;
        // The padding is added to what the base button measured, so a width of 30 becomes 46.
        if (msg->size)
            msg->size->x += PLUS_EXTRA_WIDTH;
        return result;
    }
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}
