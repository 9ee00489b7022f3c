#include "Ui/UiCardSelect.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <cmath>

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
    if (2.0f / aspect > b) {
        *viewWidth = 2.0f;
        *fov       = UI_CARD_FOV_DEFAULT;
    } else {
        *viewWidth = aspect * b;
        *fov       = 2.0f * std::atan(aspect * b * WIDEN_FACTOR);
    }
    const u32   count = params.visibleCards - 1;
    const float f     = params.cardWidth / 2.0f + *viewWidth / 2.0f;
    const float g     = (params.z1 - params.z0) * f;
    path->SetCount(count);
    for (u32 i = 0; i < count; ++i) {
        // A single point stands in the arc's middle.
        const float angle = count == 1 ? PI / 2.0f : PI * (float)i / (float)(count - 1);
        (*path)[i]        = {-f * std::cos(angle), 0.0f, g * std::sin(angle) + params.z0};
    }
}

float UiCardPathPosition(u32 index, u32 count, u32 visible, float scroll) {
    const float v = (float)(visible - 1);
    return 0.5f - 0.5f * (float)(count - 1) / v + (float)index / v + scroll;
}

void UiCardPathEval(const Vec3* points, u32 count, float s, Vec3* point, Vec3* direction) {
    ASSERT_MSG(s >= 0.0f && s <= 1.0f, "t >= 0.0f && t <= 1.0f");
    const float x  = s * (float)(count - 1);
    const u32   i0 = (u32)std::floor(x);
    const u32   i1 = (u32)std::ceil(x);
    ASSERT_MSG(i0 < count, "i0 < count");
    ASSERT_MSG(i1 < count, "i1 < count");
    const float u  = x - (float)i0;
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
    const float e = ((float)(count - 1) * 0.5f - (0.5f * v - 2.0f)) / (v - 1.0f);
    if (e >= 0.0f && visible - 2 < count)
        return std::clamp(scroll, -e, e);
    return 0.0f;
}

u32 UiCardStepEnabled(const u8* enabled, u32 count, u32 selected, i32 step) {
    if (!count)
        return (u32)-1;
    // Without a selection the walk starts just outside the end it enters from.
    u32 at = selected < count ? selected : (step > 0 ? count - 1 : 0);
    for (u32 n = 0; n < count; ++n) {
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
    const i64 place = s > INSIDE_HIGH ? (i64)first + visible - 3 : (i64)first + 1;
    const float v = (float)(visible - 1);
    return scroll - (s - (UiCardPathPosition(0, count, visible, scroll) + (float)place / v));
}

void UiCardMakeGlowTexture(u32 pixels[UI_CARD_GLOW_SIZE * UI_CARD_GLOW_SIZE]) {
    for (u32 i = 0; i < UI_CARD_GLOW_SIZE; ++i)
        for (u32 j = 0; j < UI_CARD_GLOW_SIZE; ++j) {
            const float x = ((float)j / UI_CARD_GLOW_SIZE - 0.5f) * 2.0f;
            const float y = ((float)i / UI_CARD_GLOW_SIZE - 0.5f) * 2.0f;
            const float m = std::max(0.0f, 1.0f - std::sqrt(x * x + y * y));
            const u32   value = (u32)std::floor(m * m * 200.0f);
            pixels[i * UI_CARD_GLOW_SIZE + j] = 0xFF000000u | value << 16 | value << 8 | value;
        }
}
