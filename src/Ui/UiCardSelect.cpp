/*
 * Runs a row of cards that slides along an arc. The free functions do the geometry: they build and
 * evaluate the path, turn a card's index and the scroll into a place on it, limit the scroll and
 * find enabled cards. UiCardRow holds the state on top of them: input changes the selection or the
 * scroll, and Prepare, run once per frame, moves the springs, marks the drawn cards and reports
 * hovering. Cards and their fade springs lie in two arrays that must keep the same length. The
 * owner's notify procedure can answer false, after which the row stops its work at once.
 */
#include "Ui/UiCardSelect.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace uicardselect {

constexpr float PI = 3.14159265358979f;

// The ratio of the card plane's visible width to the row's height at which the view widens: the
// tangent of half the default field of view over the camera's distance to the card plane.
constexpr float WIDEN_FACTOR = 0.3836635f;

// The nearest-edge visible places: the second card and the card before the last.
constexpr float INSIDE_LOW  = 0.1f;
constexpr float INSIDE_HIGH = 0.9f;

}  // namespace uicardselect

void UiCardBuildPath(const UiCardParams& params, float aspect, TArray<Vec3>* path, float* viewWidth, float* fov) {
    using namespace uicardselect;
    ASSERT_MSG(params.visibleCards >= 2, "m_params.visibleCards >= 2");
    const float b = 1.2f * params.cardHeight;
    // The visible height is the width over the aspect and must hold 1.2 card heights. With aspect
    // 2 and card height 1, the default width of 2 shows just 1.0, so the width becomes 2.4 and the
    // field of view about 1.49 radians.
    if (2.0f / aspect > b) {
        *viewWidth = 2.0f;
        *fov       = UI_CARD_FOV_DEFAULT;
    } else {
        *viewWidth = aspect * b;
        *fov       = 2.0f * std::atan(aspect * b * WIDEN_FACTOR);
    }
    const u32   count = params.visibleCards - 1;
    // Half the arc's span: at either end a card is just out of view. With a view width of 2 and
    // cards 0.4 wide, f is 1.2, so the first card's right edge stands at -1.0, the edge of the
    // view.
    const float f     = params.cardWidth / 2.0f + *viewWidth / 2.0f;
    // The depth grows with the span: the middle of the arc reaches z0 + (z1 - z0) * f, which is z1
    // itself when f is 1.
    const float g     = (params.z1 - params.z0) * f;
    path->SetCount(count);
    for (u32 i = 0; i < count; ++i) {
        // A single point stands in the arc's middle.
        const float angle = count == 1 ? PI / 2.0f : PI * (float)i / (float)(count - 1);
        (*path)[i]        = {-f * std::cos(angle), 0.0f, g * std::sin(angle) + params.z0};
    }
}

// Cards stand 1 / (visible - 1) apart with the row centred on 0.5, and places from 0 to 1 are on
// the path. Three cards with 5 visible and no scroll stand at 0.25, 0.5 and 0.75. A positive
// scroll moves the row towards 1.
float UiCardPathPosition(u32 index, u32 count, u32 visible, float scroll) {
    const float v = (float)(visible - 1);
    return 0.5f - 0.5f * (float)(count - 1) / v + (float)index / v + scroll;
}

// Evaluates a Catmull-Rom curve, which passes through the points themselves. With 4 points and s
// 0.5, x is 1.5, so the curve runs halfway from point 1 to point 2 with points 0 and 3 shaping it.
// The direction is the derivative in u and not of unit length.
void UiCardPathEval(const Vec3* points, u32 count, float s, Vec3* point, Vec3* direction) {
    ASSERT_MSG(s >= 0.0f && s <= 1.0f, "t >= 0.0f && t <= 1.0f");
    const float x  = s * (float)(count - 1);
    const u32   i0 = (u32)std::floor(x);
    const u32   i1 = (u32)std::ceil(x);
    ASSERT_MSG(i0 < count, "i0 < count");
    ASSERT_MSG(i1 < count, "i1 < count");
    const float u  = x - (float)i0;
    // At the ends of the path the missing neighbour is replaced by the end point itself, which
    // keeps the index inside the array.
    const Vec3& p0 = points[i0 ? i0 - 1 : 0];
    const Vec3& p1 = points[i0];
    const Vec3& p2 = points[i1];
    const Vec3& p3 = points[i1 + 1 < count ? i1 + 1 : i1];
    const auto  axis = [&](float Vec3::*c, float* outPoint, float* outDirection) {
        const float a = (3.0f * (p1.*c) + (p3.*c) - (p0.*c) - 3.0f * (p2.*c)) / 2.0f;
        const float b = 2.0f * (p2.*c) + (p0.*c) - (5.0f * (p1.*c) + (p3.*c)) / 2.0f;
        const float k = ((p2.*c) - (p0.*c)) / 2.0f;
        *outPoint     = (p1.*c) + u * (k + u * (b + u * a));
        *outDirection = k + u * (2.0f * b + 3.0f * a * u);
    };
    axis(&Vec3::x, &point->x, &direction->x);
    axis(&Vec3::y, &point->y, &direction->y);
    axis(&Vec3::z, &point->z, &direction->z);
}

float UiCardLimitScroll(u32 count, u32 visible, float scroll) {
    const float v = (float)visible;
    // At this limit the end card stands one and a half spacings inside the path. With 10 cards and
    // 5 visible, e is (4.5 - 0.5) / 4 = 1, and scroll 1 puts the first card at 0.375.
    const float e = ((float)(count - 1) * 0.5f - (0.5f * v - 2.0f)) / (v - 1.0f);
    // A row too short to need scrolling stays centred. An empty row fails the second test, as
    // visible is at least 2, so the wrapped count - 1 has no effect.
    if (e >= 0.0f && visible - 2 < count)
        return std::clamp(scroll, -e, e);
    return 0.0f;
}

// Walks in the direction of step's sign, wrapping at the ends, for at most one lap. The lap ends
// on the start card, so a selected card that is the sole enabled one is returned itself; (u32)-1
// means none is enabled.
u32 UiCardStepEnabled(const u8* enabled, u32 count, u32 selected, i32 step) {
    if (!count)
        return (u32)-1;
    // Without a selection the walk starts just outside the end it enters from.
    u32 at = selected < count ? selected : (step > 0 ? count - 1 : 0);
    for (u32 n = 0; n < count; ++n) {
        // Adding count before taking 1 away keeps the unsigned index from wrapping below 0.
        at = step > 0 ? (at + 1) % count : (at + count - 1) % count;
        if (enabled[at])
            return at;
    }
    return (u32)-1;
}

float UiCardScrollIntoView(u32 selected, u32 count, u32 visible, float scroll) {
    using namespace uicardselect;
    if (selected >= count)
        return scroll;
    const float s = UiCardPathPosition(selected, count, visible, scroll);
    if (s <= INSIDE_HIGH && s >= INSIDE_LOW)
        return scroll;
    u32 first = 0;  // the first card on the path
    while (first < count && UiCardPathPosition(first, count, visible, scroll) < 0.0f)
        ++first;
    // Chooses the place the selected card shall take, counted in cards from the first one on the
    // path. With 10 cards, 5 visible and no scroll, card 7 lies at 1.125 and first is 3, so place
    // is 5: the scroll becomes -0.5 and card 7 moves to 0.625, where card 5 was. The signed type
    // matters because place can be -1 with 2 visible cards.
    const i64 place = s > INSIDE_HIGH ? (i64)first + visible - 3 : (i64)first + 1;
    const float v = (float)(visible - 1);
    return scroll - (s - (UiCardPathPosition(0, count, visible, scroll) + (float)place / v));
}

void UiCardMakeGlowTexture(u32 pixels[UI_CARD_GLOW_SIZE * UI_CARD_GLOW_SIZE]) {
    for (u32 i = 0; i < UI_CARD_GLOW_SIZE; ++i)
        for (u32 j = 0; j < UI_CARD_GLOW_SIZE; ++j) {
            const float x = ((float)j / UI_CARD_GLOW_SIZE - 0.5f) * 2.0f;
            const float y = ((float)i / UI_CARD_GLOW_SIZE - 0.5f) * 2.0f;
            // Without the lower bound, the negative values outside the circle would turn positive
            // when squared and light the corners.
            const float m = std::max(0.0f, 1.0f - std::sqrt(x * x + y * y));
            // The centre gets 200 and half the radius 50, so the glow fades faster than the
            // distance grows.
            const u32   value = (u32)std::floor(m * m * 200.0f);
            pixels[i * UI_CARD_GLOW_SIZE + j] = 0xFF000000u | value << 16 | value << 8 | value;
        }
}

void UiCardStackGlyphs(const float4* rects, u32 count, Vec3* offsets, float4* bounds) {
    bool  any = false;
    float middle = 0.0f, cursor = 0.0f;  // the first glyph's middle; the bottom of the column so far
    *bounds = {0, 0, 0, 0};
    for (u32 k = 0; k < count; ++k) {
        const float4& r = rects[k];
        offsets[k]      = {0, 0, 0};
        // Written as a negated test so that a rectangle with a NaN edge is skipped like an
        // inverted one. Skipped glyphs get a zero offset and take no room.
        if (!(r.x0 <= r.x1 && r.y0 <= r.y1))
            continue;
        if (!any) {
            any     = true;
            middle  = (r.x0 + r.x1) / 2.0f;
            cursor  = r.y1;
            *bounds = {r.x0, r.y1, r.x1, r.y1};
        }
        offsets[k] = {middle - (r.x0 + r.x1) / 2.0f, cursor - r.y1, 0};
        cursor -= r.y1 - r.y0;
        bounds->x0 = std::min(bounds->x0, r.x0 + offsets[k].x);
        bounds->x1 = std::max(bounds->x1, r.x1 + offsets[k].x);
        bounds->y0 = cursor;
    }
}

// ---- The row ---------------------------------------------------------------------------------------

namespace uicardselect {

constexpr float APPEAR_SMOOTH   = 0.2f;
constexpr float SCALE_SMOOTH    = 0.1f;
constexpr float SCALE_SELECTED  = 1.2f;
constexpr float SCALE_HOVERED   = 1.1f;
constexpr float APPEAR_STAGGER  = 0.5f;   // seconds between the first and the last card's flip
constexpr float GLOW_SPEED      = 0.5f;
// The scroll counts as settled when it is nearer than this to its target; the wheel and edge
// scrolling wait for that.
constexpr float AT_REST         = 0.001f;
constexpr float EDGE            = 0.75f;
constexpr float WHEEL_STEP      = -0.013333334f;

constexpr u32 KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31;

}  // namespace uicardselect

void UiCardRow::Init(const UiCardParams& params, NotifyProc notify, SoundProc sound, void* param) {
    ASSERT_MSG(params.visibleCards >= 2, "m_params.visibleCards >= 2");
    m_params = params;
    m_notify = notify;
    m_sound  = sound;
    m_param  = param;
}

// True lets the row go on, and a row without a notify procedure gets true. After false the callers
// return without touching the row again.
bool UiCardRow::Notify(u32 code, u32 a, u32 b) const {
    return !m_notify || m_notify(m_param, code, a, b);
}

void UiCardRow::Sound(u32 fileId) const {
    if (m_sound)
        m_sound(fileId);
}

u32 UiCardRow::Add(bool enabled) {
    using namespace uicardselect;
    UiCardState card{};
    card.flags = enabled ? UI_CARD_ENABLED : 0;
    card.scale = {SCALE_SMOOTH, 1.0f, 1.0f, 0.0f};
    m_cards.Add(card);
    // Added together with the card, since Prepare uses one index for both arrays.
    m_fadeIn.Add({APPEAR_SMOOTH, 0.0f, 1.0f, 0.0f});
    return m_cards.Count() - 1;
}

// The selected index and the scroll stay as they were. An index past the end then counts as no
// selection for the key walk and leaves the scroll alone.
void UiCardRow::Clear() {
    m_cards.Clear();
    m_fadeIn.Clear();
}

float UiCardRow::PathPosition(u32 index) const {
    return UiCardPathPosition(index, m_cards.Count(), m_params.visibleCards, m_scroll.current);
}

bool UiCardRow::IsOnPath(u32 index) const {
    const float s = PathPosition(index);
    return s >= 0.0f && s <= 1.0f;
}

void UiCardRow::Disable(u32 index) {
    ASSERT_MSG(index < m_cards.Count(), "cardIndex < m_cards.Count()");
    // Cleared before the search below, so the lap cannot hand the selection back to this card.
    // When no other card is enabled the selection stays here.
    m_cards[index].flags &= ~UI_CARD_ENABLED;
    if (index != m_selected)
        return;
    std::vector<u8> enabled(m_cards.Count());
    for (u32 i = 0; i < m_cards.Count(); ++i)
        enabled[i] = (m_cards[i].flags & UI_CARD_ENABLED) != 0;
    const u32 next = UiCardStepEnabled(enabled.data(), m_cards.Count(), index, +1);
    if (next != (u32)-1)
        Select(next, 0);
}

void UiCardRow::Enable(u32 index) {
    ASSERT_MSG(index < m_cards.Count(), "cardIndex < m_cards.Count()");
    m_cards[index].flags |= UI_CARD_ENABLED;
}

void UiCardRow::Restart() {
    ASSERT_MSG(m_fadeIn.Count() == m_cards.Count(), "m_fadeIn.Count() == m_cards.Count()");
    m_clock      = 0.0f;
    // Makes the next two Prepare calls hold the clock at 0, so the time those frames took does not
    // use up the appearing animation.
    m_startState = 0;
    for (u32 i = 0; i < m_cards.Count(); ++i) {
        m_fadeIn[i].current = 0.0f;
        m_fadeIn[i].target  = 1.0f;
        m_cards[i].flags &= ~UI_CARD_APPEARED;
    }
}

void UiCardRow::ScrollIntoView() {
    m_scroll.target = UiCardScrollIntoView(m_selected, m_cards.Count(), m_params.visibleCards, m_scroll.current);
}

// Sets the selection without a sound, a notification or a change to the cards' flags, unlike
// Select.
void UiCardRow::SetSelected(u32 index) {
    m_selected = index;
    ScrollIntoView();
}

bool UiCardRow::Select(u32 index, u32 activated) {
    Sound(UI_CARD_SOUND_SELECT);
    // Set before the owner is told, so the owner already finds the new selection in the row.
    m_selected = index;
    if (!Notify(UI_CARD_NOTIFY_SELECT, activated, index))
        return false;
    // An activation ends here: the selected marks and the scroll stay as they are.
    if (activated)
        return true;
    for (u32 i = 0; i < m_cards.Count(); ++i)
        m_cards[i].flags = (m_cards[i].flags & ~UI_CARD_SELECTED) | (i == index ? UI_CARD_SELECTED : 0);
    ScrollIntoView();
    return true;
}

void UiCardRow::Key(u32 key) {
    using namespace uicardselect;
    i32 step = 0;
    if (key == KEY_RIGHT || key == KEY_UP)
        step = +1;
    else if (key == KEY_DOWN || key == KEY_LEFT)
        step = -1;
    if (!step)
        return;
    std::vector<u8> enabled(m_cards.Count());
    for (u32 i = 0; i < m_cards.Count(); ++i)
        enabled[i] = (m_cards[i].flags & UI_CARD_ENABLED) != 0;
    const u32 next = UiCardStepEnabled(enabled.data(), m_cards.Count(), m_selected, step);
    if (next != (u32)-1)
        Select(next, 0);
}

void UiCardRow::Click(u32 hitIndex, bool activate) {
    if (hitIndex >= m_cards.Count())
        return;
    if (m_cards[hitIndex].flags & UI_CARD_ENABLED)
        Select(hitIndex, activate ? 1 : 0);
    else
        Notify(UI_CARD_NOTIFY_DISABLED, hitIndex, 0);
}

void UiCardRow::WheelH(float delta, bool focus) {
    using namespace uicardselect;
    if (!focus || std::fabs(m_scroll.current - m_scroll.target) >= AT_REST)
        return;
    // Moves current and, below, target together, so the spring adds no motion of its own. A delta
    // of 120 with 5 visible cards shifts the row by -0.32.
    m_scroll.current += delta * (WHEEL_STEP / (float)m_params.visibleCards);
    m_scroll.target = m_scroll.current;
}

// The order matters: the clock and fades come first, then the scroll, then the drawn marks that
// depend on it. The hover pass comes last because its calls to the owner may change the row.
void UiCardRow::Prepare(float dt, bool focus, float mouseX, bool hoverSelects, bool (*hit)(void* param, u32 index)) {
    using namespace uicardselect;
    ++m_frames;
    const u32   n = m_cards.Count();
    const float v = (float)m_params.visibleCards;
    if (m_startState < 2)
        ++m_startState;
    else
        m_clock += dt;
    for (u32 i = 0; i < n; ++i) {
        // Spreads the starts over half a second: three cards begin at 0, 0.25 and 0.5 seconds. A
        // lone card has no delay, which also avoids dividing by 0.
        const float delay = n > 1 ? APPEAR_STAGGER * (float)i / (float)(n - 1) : 0.0f;
        if (m_clock - delay <= 0.0f)
            continue;
        UiSpringUpdate(&m_fadeIn[i], dt);
        if (!(m_cards[i].flags & UI_CARD_APPEARED)) {
            m_cards[i].flags |= UI_CARD_APPEARED;
            Sound(UI_CARD_SOUND_APPEAR);
        }
    }
    UiSpringUpdate(&m_scroll, dt);
    if (focus && std::fabs(m_scroll.current - m_scroll.target) < AT_REST) {
        float k = 0.0f;
        if (mouseX < -EDGE) {
            // The speed grows with the square of the way past the edge: at mouseX -0.875, k is 0.5
            // and 5 visible cards scroll by 0.4 a second.
            k = (-EDGE - mouseX) * 4.0f;
            m_scroll.current += k * k * 8.0f / v * dt;
        } else if (mouseX > EDGE) {
            k = (mouseX - EDGE) * 4.0f;
            m_scroll.current -= k * k * 8.0f / v * dt;
        }
        // The target follows, so the spring does not pull the row back and the next frame still
        // finds it settled.
        m_scroll.target = m_scroll.current;
    }
    // Both are limited, since ScrollIntoView sets a target without regard to the limit and the
    // number of cards may have changed.
    m_scroll.current = UiCardLimitScroll(n, m_params.visibleCards, m_scroll.current);
    m_scroll.target  = UiCardLimitScroll(n, m_params.visibleCards, m_scroll.target);
    for (u32 i = 0; i < n; ++i) {
        UiCardState& card = m_cards[i];
        if (!IsOnPath(i)) {
            card.flags &= ~UI_CARD_DRAWN;
            continue;
        }
        card.flags = (card.flags & ~UI_CARD_DRAWN) | (m_fadeIn[i].current > 0.0f ? UI_CARD_DRAWN : 0);
        // Selection outranks hovering. The hover flag is from the previous call, as this call's
        // hover pass runs further down.
        card.scale.target = card.flags & UI_CARD_SELECTED ? SCALE_SELECTED
                            : card.flags & UI_CARD_HOVERED ? SCALE_HOVERED
                                                            : 1.0f;
        UiSpringUpdate(&card.scale, dt);
        card.glowPhase = std::fmod(card.glowPhase + GLOW_SPEED * dt, 1.0f);
    }
    // The count is read anew on every turn, because a notification or selection inside the loop
    // may have changed the row.
    for (u32 i = 0; i < m_cards.Count(); ++i) {
        UiCardState& card    = m_cards[i];
        // The selected card counts as hovered even without focus or mouse, so it keeps that mark
        // while the mouse is elsewhere.
        const bool   hovered = (focus && IsOnPath(i) && hit && hit(m_param, i)) || (card.flags & UI_CARD_SELECTED);
        // Lets just changes through, so the owner hears once when hovering begins and once when it
        // ends.
        if (hovered == ((card.flags & UI_CARD_HOVERED) != 0))
            continue;
        // Flipped before the owner is told; the card reference is not used after that call, as the
        // array may have changed.
        card.flags ^= UI_CARD_HOVERED;
        if (!Notify(UI_CARD_NOTIFY_HOVER, hovered ? 1 : 0, i))
            return;
        if (m_frames > 1)
            Sound(UI_CARD_SOUND_HOVER);
        // The answer may have cleared the row: a card it took away is not selected.
        if (hovered && hoverSelects && i != m_selected && i < m_cards.Count() && !Select(i, 0))
            return;
    }
}
