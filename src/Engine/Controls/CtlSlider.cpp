// The slider.
#include "Engine/Controls/CtlSlider.h"

#include "Base/Rtl/Math.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <algorithm>
#include <cmath>

namespace {

// Runs a slider whose position is kept as a fraction from 0 to 1; the integer value is worked out
// from it on demand. Mouse, key, timer and set-value messages reach CtlSliderProc and go through
// SetFraction, which moves the thumb and tells the parent when the integer changes. A content
// update lays out thumb and track and stores their sizes, and the mouse arithmetic depends on
// those sizes. The parent may destroy the slider inside a notification, so code that notifies
// checks the frame id before it uses the Slider object again.
constexpr u32 SLIDER_LAYER_TRACK = 4;
constexpr u32 LAYER_SLIDER_THUMB = 5;
constexpr u32 TIMER_WALK = 0;

struct Slider {
    u32      dragging = 0;
    // Distance from the thumb's centre to the point where it was grabbed. Drags subtract it, so
    // the thumb does not jump to centre itself under the pointer.
    float    grab = 0;
    FrameId  frameId = 0;
    i32      min = 0, max = 0;
    // Stays continuous during a drag; only the drawn thumb and the reported value are rounded.
    float    fraction = 0;
    // Where a press on the track wants the thumb to go; SliderStep approaches it one value at a
    // time.
    float    target = 0;
    float2   thumbSize{0, 0};
    // Frame size less thumb size on each axis, the distance the thumb can travel. It is negative
    // when the frame is smaller than the thumb, so readers guard against that.
    float2   trackLength{0, 0};
    HGrModel thumbModel = nullptr;

    ~Slider() { CloseThumb(); }
    // Clears the handle after closing it, so that neither a rebuild nor the destructor closes it
    // twice.
    void CloseThumb() {
        if (thumbModel)
            HandleClose(thumbModel);
        thumbModel = nullptr;
    }
    // Widened before the subtraction: -2147483648 to 2147483647 spans 4294967295, which an i32
    // cannot hold.
    i64 Span() const { return (i64)max - (i64)min; }  // never negative
    // Rounds to the nearest whole step: in the range -10 to 10 the span is 20, so a fraction of
    // 0.27 gives 5.4, offset 5 and value -5.
    i32 Value() const {
        const i64 span = Span();
        if (!span)
            return min;
        const i64 offset = std::clamp<i64>((i64)std::llround((double)fraction * (double)span), 0, span);
        return (i32)(min + offset);
    }
    // The way back from Value: 5 in the range 0 to 20 gives 0.25. A zero span gives 0 instead of a
    // division by zero.
    float FractionOf(i32 value) const {
        const i64 span = Span();
        return span ? (float)((double)((i64)value - min) / (double)span) : 0.0f;
    }
};

// The message goes out with defaults already filled in: track 4 thick, thumb 16 high and 8 wide.
// Callers check FrameIsValid afterwards, because handling the message may end the frame.
CtlSliderMetrics SliderMetrics(FrameId id) {
    CtlSliderMetrics m{4.0f, 16.0f, 8.0f};
    FrameSendMessage(id, CTL_SLIDER_MSG_GET_METRICS, &m, nullptr);
    return m;
}

bool Vertical(FrameId id) {
    return FrameTestStyles(id, CTL_SLIDER_STYLE_VERTICAL) != 0;
}

// The thumb's offset along the track: at the integer value's place.
float ThumbOffset(const Slider& s, bool vertical) {
    const float length = vertical ? s.trackLength.y : s.trackLength.x;
    return s.FractionOf(s.Value()) * std::max(length, 0.0f);
}

// The thumb's quad is built at the start of the track, so the translation is the whole offset.
// Without a model the layer is invalidated instead, and the next content update builds the thumb
// and places it. Push and pop leave the caller's world transform as it was.
void PlaceThumb(FrameId id, Slider* s) {
    if (!s->thumbModel) {
        FrameContentInvalidateLayers(id, 1u << LAYER_SLIDER_THUMB);
        return;
    }
    const bool vertical = Vertical(id);
    const float offset = ThumbOffset(*s, vertical);
    const Vec3 move{vertical ? 0.0f : offset, vertical ? offset : 0.0f, 0.0f};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, &move);
    GrModelSetTransform(s->thumbModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Puts the thumb's centre at the point: with a track length of 100 and a thumb 8 long, 54 gives
// (54 - 4) / 100 = 0.5. Points beyond either end clamp to 0 or 1, and a track without length gives
// 0.
float FractionAt(const Slider& s, bool vertical, float along) {
    const float length = vertical ? s.trackLength.y : s.trackLength.x;
    const float half = (vertical ? s.thumbSize.y : s.thumbSize.x) / 2;
    if (!(length > 0))
        return 0;
    return std::clamp((along - half) / length, 0.0f, 1.0f);
}

// False when the parent destroyed the slider meanwhile.
bool SetFraction(FrameId id, Slider* s, float fraction, bool notify) {
    // A NaN has to be turned away here, since std::clamp would let it through.
    if (!s->Span() || !std::isfinite(fraction))
        return true;  // a zero range holds its minimum
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    if (fraction == s->fraction)
        return true;
    // The parent hears of whole values only: in the range 0 to 10, going from 0.31 to 0.34 stores
    // the fraction but stays at 3 and sends nothing.
    const i32 before = s->Value();
    s->fraction = fraction;
    // Stored and placed before the notification, so a parent that asks for the value in its
    // handler gets the new one.
    PlaceThumb(id, s);
    const i32 after = s->Value();
    if (notify && after != before) {
        FrameNotifyParent(id, CTL_SLIDER_NOTIFY_CHANGE, CtlArg((unsigned_ptr)(u32)after), nullptr);
        return FrameIsValid(id) != 0;
    }
    return true;
}

// One value towards the target: 1 moved, 0 not, -1 the slider went away.
int SliderStep(FrameId id, Slider* s) {
    const i64 span = s->Span();
    if (!span)
        return 0;
    const float d = (float)(1.0 / (double)span);
    const float candidate = s->fraction + (s->target > s->fraction ? d : -d);
    // Stops when another step would not come closer. With span 10, fraction 0.3 and target 0.74
    // the walk ends at 0.7, because 0.8 is 0.06 away and 0.7 only 0.04.
    if (std::fabs(s->target - s->fraction) <= std::fabs(s->target - candidate))
        return 0;
    return SetFraction(id, s, candidate, true) ? 1 : -1;
}

// A walk over the whole range takes about a second whatever its span: 20 values wait 0.05 seconds
// each.
float StepSeconds(const Slider& s) {
    return (float)(1.0 / (double)std::max<i64>(s.Span(), 1));
}

void SliderContentUpdate(FrameId id, Slider* s, const FrameMsgContentUpdate* msg) {
    const CtlSliderMetrics m = SliderMetrics(id);
    if (!FrameIsValid(id))
        return;
    const bool vertical = Vertical(id);
    const float w = msg->width, h = msg->height;
    // Stored before the thumb is placed below, because ThumbOffset reads the track length.
    s->thumbSize = {m.thumbWidth, m.thumbHeight};
    s->trackLength = {w - m.thumbWidth, h - m.thumbHeight};
    if (msg->dirtyLayers & (1u << LAYER_SLIDER_THUMB)) {
        s->CloseThumb();
        const float4 thumb = vertical ? float4{w / 2 - m.thumbWidth / 2, 0, w / 2 + m.thumbWidth / 2, m.thumbHeight}
                                      : float4{0, h / 2 - m.thumbHeight / 2, m.thumbWidth, h / 2 + m.thumbHeight / 2};
        // Adding element 2 (thumb) or 1 (track) comes back as FRAME_MSG_CONTENT_ADD, where
        // SliderDrawElement draws it and fills in the model.
        FrameContentAddElement(id, 2, 0, &thumb, LAYER_SLIDER_THUMB, &s->thumbModel);
        if (!FrameIsValid(id))
            return;
        // With no model, PlaceThumb would invalidate the very layer that is being updated.
        if (s->thumbModel)
            PlaceThumb(id, s);
    }
    if (msg->dirtyLayers & (1u << SLIDER_LAYER_TRACK)) {
        const float t = m.trackThickness;
        const float4 track = vertical ? float4{w / 2 - t / 2, 0, w / 2 + t / 2, h} : float4{0, h / 2 - t / 2, w, h / 2 + t / 2};
        FrameContentAddElement(id, 1, 0, &track, SLIDER_LAYER_TRACK, nullptr);
    }
}

// False for other element numbers, which then go to the base class.
bool SliderDrawElement(FrameId id, const FrameMsgContentAdd* add) {
    u32 colour;
    if (add->element == 1)
        colour = 0xFFC8C8C8;
    else if (add->element == 2)
        colour = FrameIsEnabled(id) ? 0xFF808080 : 0xFFC8C8C8;
    else
        return false;
    HGrMaterial material = GrMaterialCreateColor(&colour, 0x20003E0, 0);
    const float2 size{1, 1}, pos{0, 0};
    FrameContentAddQuad(id, &add->rect, material, &size, &pos, add->layer, add->modelOut);
    HandleClose(material);
    return true;
}

// Returns false when the slider went away.
bool SliderMouseDown(FrameId id, Slider* s, const FrameMsgMouse* m) {
    FrameNotifyParent(id, CTL_SLIDER_NOTIFY_PRESS, nullptr, nullptr);
    if (!FrameIsValid(id))
        return false;
    const bool vertical = Vertical(id);
    const float along = vertical ? m->y : m->x, across = vertical ? m->x : m->y;
    const float offset = ThumbOffset(*s, vertical);
    const float2 size = s->thumbSize;
    const float extent = vertical ? size.y : size.x, breadth = vertical ? size.x : size.y;
    float2 frameSize;
    FrameGetGeometry(id, nullptr, &frameSize, nullptr, nullptr);
    const float middle = (vertical ? frameSize.x : frameSize.y) / 2;
    // Only a press on the thumb itself starts a drag; beside it, even level with it, counts as a
    // press on the track.
    if (along >= offset && along <= offset + extent && across >= middle - breadth / 2 && across <= middle + breadth / 2) {
        // With the thumb at 30, 8 long, on a track of 100, a press at 36 gives grab 36 - 34 = 2.
        // Moving to 56 then yields (54 - 4) / 100 = 0.5.
        s->grab = along - (offset + extent / 2);
        s->dragging = 1;
        return SetFraction(id, s, FractionAt(*s, vertical, along - s->grab), true);
    }
    // The first step is taken at once, the next after a quarter second, and later ones at the pace
    // of StepSeconds.
    s->target = FractionAt(*s, vertical, along);
    const int moved = SliderStep(id, s);
    if (moved < 0)
        return false;
    if (moved)
        FrameSetTimer(id, TIMER_WALK, 0.25f);
    return true;
}

}  // namespace

u32 CtlSliderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        Slider* s = CtlSlotNew<Slider>(hdr);
        s->frameId = id;
        // p1 points to the create parameter, itself a pointer. Null leaves the range 0 to 0, in
        // which input changes nothing.
        if (const auto* range = *(const CtlSliderRange* const*)p1) {
            ASSERT_MSG(range->max >= range->min, "max >= min");
            s->min = range->min;
            s->max = range->max;
        }
        return FrameCallBaseProc(hdr, p1, p2);
    }
    Slider* s = CtlSlot<Slider>(hdr);
    if (!s)
        return FrameCallBaseProc(hdr, p1, p2);
    const bool vertical = (hdr->style & CTL_SLIDER_STYLE_VERTICAL) != 0;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<Slider>(hdr);
        break;
    case FRAME_MSG_CONTENT_UPDATE:
        SliderContentUpdate(id, s, (const FrameMsgContentUpdate*)p1);
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_CONTENT_ADD:
        if (SliderDrawElement(id, (const FrameMsgContentAdd*)p1))
            return 0;
        break;
    case FRAME_MSG_MEASURE: {
        const CtlSliderMetrics m = SliderMetrics(id);
        if (!FrameIsValid(id))
            return 0;
        // The preferred length grows with the range: 0 to 10 with the default metrics asks for 10
        // * 8 / 2 = 40 when vertical, 10 * 16 / 2 = 80 when horizontal.
        const float span = (float)s->Span();
        auto* msg = (FrameMsgMeasure*)p1;
        if (vertical) {
            const float w = std::max(m.trackThickness, m.thumbWidth);
            *msg->size = {w, span * w / 2};
        } else {
            const float h = std::max(m.trackThickness, m.thumbHeight);
            *msg->size = {span * h / 2, h};
        }
        return 0;
    }
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidateSize(id);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMsgMouse*)p1)->button == 0 && !SliderMouseDown(id, s, (const FrameMsgMouse*)p1))
            return 0;
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        const auto* m = (const FrameMsgMouse*)p1;
        const float along = vertical ? m->y : m->x;
        if (s->dragging) {
            if (!SetFraction(id, s, FractionAt(*s, vertical, along - s->grab), true))
                return 0;
        } else if (m->buttonState & 1) {
            // A held button off the thumb only redirects the walk; the timer does the moving.
            s->target = FractionAt(*s, vertical, along);
        }
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const auto* m = (const FrameMsgMouse*)p1;
        if (m->button != 0)
            break;
        i32 value;
        // Letting go settles the fraction on a whole value: 0.6 in the range 0 to 4 is 2.4, so
        // value 2 and fraction 0.5. No change notification is sent for this, as the release
        // notification carries the value.
        if (s->dragging) {
            const float along = vertical ? m->y : m->x;
            const float fraction = FractionAt(*s, vertical, along - s->grab);
            const i64 span = s->Span();
            value = (i32)(s->min + (span ? std::clamp<i64>(std::llround((double)fraction * (double)span), 0, span) : 0));
            if (!SetFraction(id, s, s->FractionOf(value), false))
                return 0;
            s->dragging = 0;
        } else {
            value = s->Value();
            FrameKillTimer(id, TIMER_WALK);
        }
        FrameNotifyParent(id, CTL_SLIDER_NOTIFY_RELEASE, CtlArg((unsigned_ptr)(u32)value), nullptr);
        if (!FrameIsValid(id))
            return 0;
        break;
    }
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)p1)->code == TIMER_WALK) {
            const int moved = SliderStep(id, s);
            if (moved < 0)
                return 0;
            // Rearmed only while steps still move the thumb, so the walk ends by itself.
            if (moved)
                FrameSetTimer(id, TIMER_WALK, StepSeconds(*s));
        }
        break;
    case FRAME_MSG_KEY_DOWN: {
        const u32 key = ((const FrameMsgKey*)p1)->key;
        const i64 span = s->Span();
        // A key moves the fraction by exactly one value, 0.25 in the range 0 to 4. At an end the
        // clamp leaves it unchanged and nothing is sent, yet the key still counts as handled.
        if (span && (key == CTL_KEY_DOWN || key == CTL_KEY_RIGHT || key == CTL_KEY_UP || key == CTL_KEY_LEFT)) {
            const float d = (float)(1.0 / (double)span);
            const float delta = (key == CTL_KEY_DOWN || key == CTL_KEY_RIGHT) ? d : -d;
            if (!SetFraction(id, s, s->fraction + delta, true))
                return 0;
            return 1;
        }
        break;
    }
    case CTL_SLIDER_MSG_SET_RANGE: {
        const auto* range = (const CtlSliderRange*)p1;
        ASSERT_MSG(range, "range");
        ASSERT_MSG(range->max >= range->min, "max >= min");
        s->min = range->min;
        s->max = range->max;
        // Otherwise the fraction is kept, so the value scales with the range: 5 in 0 to 10 becomes
        // 10 in 0 to 20, without a notification.
        if (!s->Span())
            s->fraction = 0;
        FrameContentInvalidateLayers(id, 1u << LAYER_SLIDER_THUMB);
        FrameInvalidateSize(id);
        return 0;
    }
    case CTL_SLIDER_MSG_SET_VALUE: {
        const i32 value = (i32)(intptr_t)p1;
        ASSERT_MSG(value >= s->min, "value >= m_range.min");
        ASSERT_MSG(value <= s->max, "value <= m_range.max");
        // Silent, so a parent may set the value from its own change handler without being called
        // again.
        SetFraction(id, s, s->FractionOf(value), false);
        return 0;
    }
    case CTL_SLIDER_MSG_GET_VALUE:
        ASSERT_MSG(p1, "value");
        *(i32*)p1 = s->Value();
        return 0;
    case CTL_SLIDER_MSG_GET_METRICS:
        return 0;  // the defaults the asker filled in
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
