// The progress bar.
#include "Engine/Controls/CtlSlider.h"

#include "Base/Rtl/Math.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Keeps a value, a maximum and an optional text for one bar in the Progress object of the class
// slot, and shows them by sending messages to its own frame. A changed value asks for a refresh,
// which only marks content layers dirty. The content update that follows packs the state into a
// CtlProgressDraw and sends it as a draw message, which ends in ProgressDraw. A rate makes the
// value count by itself on frame updates until it reaches an end. Sends and notifications can
// destroy the frame, so its validity is tested before the state is used again.
constexpr u32 LAYER_BAR = 4;

struct Progress {
    FrameId          m_frameId = 0;
    u32              curr = 0;
    u32              max = 100;
    // Steps per second; a negative rate counts down.
    float            rate = 0;
    // Seconds passed that have not yet made a whole step.
    float            accum = 0;
    // Kept after decoding so that the text can be requested again. It is stored with its
    // terminator, so a count of 0 means that no text was set.
    TArray<char16_t> codedText{128};
    TArray<char16_t> text{128};
    u32              waiting = 0;  // a decoding of codedText is asked for and has not arrived
    u32              counting = 0; // subscribed to the updates
};

void Refresh(FrameId id, u32 parts) {
    FrameSendMessage(id, CTL_PROGRESS_MSG_REFRESH, CtlArg(parts), nullptr);
}

// An automatic text is built from curr and max, so it has to be redrawn together with the bar.
void RefreshValue(FrameId id, u32 style) {
    Refresh(id, (style & CTL_PROGRESS_AUTO_TEXT_STYLE_MASK) ? 7 : 3);
}

// The automatic text, in 64 bits: a maximum of 0 shows "0%".
void AutoText(Progress* p, u32 style) {
    char buffer[64];
    if (style & CTL_PROGRESS_STYLE_PERCENT) {
        // The product needs 64 bits: curr * 100 passes 32 bits from 42949673 on. The division
        // rounds down (1 of 3 gives 33%) and nothing caps it, so 150 of 100 reads 150% while the
        // bar just stays full.
        const u64 percent = p->max ? (u64)p->curr * 100 / p->max : 0;
        std::snprintf(buffer, sizeof(buffer), "%llu%%", (unsigned long long)percent);
    } else {
        std::snprintf(buffer, sizeof(buffer), "%u / %u", p->curr, p->max);
    }
    p->text.Resize(64, 0);
    for (const char* c = buffer; *c; ++c)
        p->text.Add((char16_t)*c);
    p->text.Add(0);
}

void ProgressDraw(FrameId id, const CtlProgressDraw* d) {
    if (d->dirtyFlags & (1u << LAYER_BAR)) {
        // A maximum of 0 draws an empty bar, and a value above the maximum a full one.
        const float fraction = d->max ? std::min(1.0f, (float)((double)d->curr / (double)d->max)) : 0.0f;
        float4 rect = d->clientRect;
        // Validity is tested first because CtlProgressRectIsVertical asserts it.
        const bool vertical = MathRectIsValid(&rect) && CtlProgressRectIsVertical(&rect);
        if (vertical)
            CtlProgressRotateRect(&rect);
        // Always filled along x. A vertical bar {0, 0, 20, 100} was turned to {0, -20, 100, 0}, so
        // a quarter gives {0, -20, 25, 0}, and turning the model back puts it at {0, 0, 20, 25}.
        const float4 fill{rect.x0, rect.y0, rect.x0 + (rect.x1 - rect.x0) * fraction, rect.y1};
        HGrModel model = nullptr;
        FrameContentAddElement(id, 1, 0, &fill, LAYER_BAR, &model);
        if (model) {
            if (vertical)
                CtlProgressRotateModels(&model, 1);
            HandleClose(model);
        }
        if (!FrameIsValid(id))
            return;
    }
    // Text is drawn only on a horizontal bar at least 0.85 font heights high: a font height of 20
    // needs 17.
    if ((d->dirtyFlags & (1u << CTL_LAYER_TEXT)) && d->text && MathRectIsValid(&d->clientRect) &&
        !CtlProgressRectIsVertical(&d->clientRect) &&
        FrameGetFontHeight(id) * 0.85f <= d->clientRect.y1 - d->clientRect.y0)
        FrameSendTextMessage(id, CTL_PROGRESS_MSG_ADD_TEXT, d->text, 0xFFFFFFFF, &d->clientRect, 21, 16, 0, nullptr,
                             nullptr);
}

// False when the parent destroyed the bar meanwhile.
bool Count(FrameId id, Progress* p, u32 style, float dt) {
    // A rate of 0 halts the count but keeps the subscription, so a later rate goes on without
    // registering again.
    if (p->rate == 0 || !std::isfinite(dt) || dt < 0)
        return true;
    // SET_VALUE does not clamp, so curr may lie above max; such a count finishes at once.
    if (p->curr <= p->max) {
        p->accum += dt;
        const double speed = std::fabs((double)p->rate);
        // Whole steps only: a rate of 5 with 0.5 seconds gathered makes 2 steps and leaves 0.1
        // seconds in accum.
        const double steps = std::floor((double)p->accum * speed);
        if (steps < 1)
            return true;
        // Limited before the cast, since a long pause or a huge rate can give more steps than 32
        // bits hold.
        const u64 n = steps >= 4294967296.0 ? 0xFFFFFFFFull : (u64)steps;
        p->accum = (float)std::max(0.0, (double)p->accum - (double)n / speed);
        if (p->rate > 0)
            p->curr = (u32)std::min<u64>((u64)p->curr + n, p->max);
        else
            p->curr = (u32)((u64)p->curr - std::min<u64>(p->curr, n));
        RefreshValue(id, style);
        if (!FrameIsValid(id))
            return false;
        if (p->curr != 0 && p->curr != p->max)
            return true;
    }
    // Everything is reset before the parent hears of the end, so that it can set a new rate from
    // inside the notification and be subscribed again.
    p->rate = 0;
    p->accum = 0;
    p->counting = 0;
    FrameUnregisterMessage(id, FRAME_MSG_UPDATE);
    FrameNotifyParent(id, CTL_PROGRESS_NOTIFY_DONE, nullptr, nullptr);
    return FrameIsValid(id) != 0;
}

}  // namespace

u32 CtlProgressProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        Progress* p = CtlSlotNew<Progress>(hdr);
        p->m_frameId = id;
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        FrameRegisterMessage(id, FRAME_MSG_SCALE_SETTING);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    Progress* p = CtlSlot<Progress>(hdr);
    if (!p)
        return FrameCallBaseProc(hdr, p1, p2);
    const u32 style = hdr->style;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<Progress>(hdr);
        break;
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        if (style & CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)
            AutoText(p, style);
        // The count is tested first, as a cleared array holds no terminator for StrLen to find.
        // Texts shorter than two characters are not drawn.
        const bool hasText = p->text.Count() > 0 && StrLen(p->text.Ptr()) >= 2;
        CtlProgressDraw draw{msg->dirtyLayers, msg->clientRect, msg->frameRect, p->curr, p->max,
                             hasText ? p->text.Ptr() : nullptr};
        FrameSendMessage(id, CTL_PROGRESS_MSG_DRAW, &draw, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        *msg->size = {msg->availableWidth, FrameGetFontHeight(id) * 1.5f};
        return 0;
    }
    case FRAME_MSG_UPDATE:
        if (!Count(id, p, style, ((const float*)p1)[1]))
            return 0;
        break;
    case FRAME_MSG_TEXT_READY: {
        const auto* ready = (const FrameMsgTextReady*)p1;
        // Only the answer to the latest request, while the text still waits for it.
        if (ready->code != 0 || !p->waiting)
            break;
        p->waiting = 0;
        CtlTextAssign(&p->text, ready->text);
        Refresh(id, 4);
        break;
    }
    // The old text stays visible until the new answer arrives.
    case FRAME_MSG_SCALE_SETTING:
        if (p->codedText.Count()) {
            p->waiting = 1;
            FrameRequestText(id, p->codedText.Ptr(), 0);
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    case FRAME_MSG_TEXT_STYLE:
        Refresh(id, 7);
        FrameInvalidateSize(id);
        break;
    case CTL_PROGRESS_MSG_GET_VALUE:
        ASSERT_MSG(p2, "curr");
        *(u32*)p2 = p->curr;
        return 0;
    case CTL_PROGRESS_MSG_GET_MAX:
        ASSERT_MSG(p2, "max");
        *(u32*)p2 = p->max;
        return 0;
    case CTL_PROGRESS_MSG_SET_VALUE:
    case CTL_PROGRESS_MSG_SET_MAX:
    case CTL_PROGRESS_MSG_SET_PERCENT: {
        const u32 arg = (u32)(unsigned_ptr)p1;
        u32* field = hdr->msgId == CTL_PROGRESS_MSG_SET_MAX ? &p->max : &p->curr;
        u32 value = arg;
        // Taken from the present maximum: 25 with a maximum of 200 stores 50. A later change of
        // the maximum does not rescale it.
        if (hdr->msgId == CTL_PROGRESS_MSG_SET_PERCENT)
            value = (u32)std::min<u64>((u64)arg * p->max / 100, 0xFFFFFFFFull);
        if (*field != value) {
            *field = value;
            RefreshValue(id, style);
        }
        return 0;
    }
    case CTL_PROGRESS_MSG_SET_RATE: {
        ASSERT_MSG(p1, "incrementsPerSecond");
        const float rate = *(const float*)p1;
        // The same rate again keeps the gathered time; a new one drops it. NaN and infinity are
        // ignored.
        if (rate != p->rate && std::isfinite(rate)) {
            p->rate = rate;
            p->accum = 0;
            if (!p->counting) {
                p->counting = 1;
                FrameRegisterMessage(id, FRAME_MSG_UPDATE);
            }
        }
        return 0;
    }
    case CTL_PROGRESS_MSG_SET_TEXT: {
        ASSERT_MSG(!(style & CTL_PROGRESS_AUTO_TEXT_STYLE_MASK), "!FrameTestStyles(hdr.frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)");
        const auto* coded = (const char16_t*)p1;
        if (!coded) {
            p->codedText.Clear();
            p->text.Clear();
            // Makes a late answer for the removed text be ignored.
            p->waiting = 0;
            Refresh(id, 4);
            return 0;
        }
        if (p->codedText.Count() && StrCmp(p->codedText.Ptr(), coded) == 0)
            return 0;
        CtlTextAssign(&p->codedText, coded);
        p->text.Clear();
        // Must be set before the request, or an immediate answer would be dropped as not awaited.
        p->waiting = 1;
        Refresh(id, 4);
        FrameRequestText(id, p->codedText.Ptr(), 0);  // may be answered at once
        return 0;
    }
    case CTL_PROGRESS_MSG_ADD_TEXT:
        FrameContentAddTextMsg(id, (const FrameMsgText*)p1);
        return 0;
    case CTL_PROGRESS_MSG_DRAW:
        ASSERT_MSG(p1, "draw");
        ProgressDraw(id, (const CtlProgressDraw*)p1);
        return 0;
    case CTL_PROGRESS_MSG_REFRESH: {
        const u32 parts = (u32)(unsigned_ptr)p1;
        u32 mask = 0;
        // Bits 1 and 2 both stand for the bar and bit 4 for the text, so 7 invalidates both
        // layers.
        if (parts & 3)
            mask |= 1u << LAYER_BAR;
        if (parts & 4)
            mask |= 1u << CTL_LAYER_TEXT;
        if (mask)
            FrameContentInvalidateLayers(id, mask);
        return 0;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void CtlProgressSetRate(FrameId frameId, float rate) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_PROGRESS_MSG_SET_RATE, &rate, nullptr);
}

u32 CtlProgressGetMax(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    u32 max = 0;
    FrameSendMessage(frameId, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
    return max;
}

// A square counts as horizontal.
int CtlProgressRectIsVertical(const float4* rect) {
    ASSERT_MSG(rect && MathRectIsValid(rect), "MathRectIsValid(rect)");
    return rect->y1 - rect->y0 > rect->x1 - rect->x0 ? 1 : 0;
}

void CtlProgressRotateRect(float4* rect) {
    ASSERT_MSG(rect, "rect");
    ASSERT_MSG(CtlProgressRectIsVertical(rect), "CtlProgressRectIsVertical(*rect)");
    *rect = {rect->y0, -rect->x1, rect->y1, -rect->x0};
}

// Undoes CtlProgressRotateRect for models built in the turned rectangle: x becomes -y and y
// becomes x. The push and pop leave the world transform as it was found.
void CtlProgressRotateModels(const HGrModel* models, u32 count) {
    static const float row0[4] = {0, -1, 0, 0}, row1[4] = {1, 0, 0, 0}, row2[4] = {0, 0, 1, 0};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
    for (u32 i = 0; i < count; ++i)
        GrModelSetTransform(models[i], 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}
