// The card carousel's geometry: a row of picture cards standing on a curved path across the
// window, scrolled sideways when there are more cards than fit.
//
//   UiCardParams             the carousel's create parameter
//   UiCardBuildPath          the control points of the card path for a window aspect
//   UiCardPathPosition       where card i of n stands on the path (0..1 is on it)
//   UiCardPathEval           point and direction on the path (uniform Catmull-Rom)
//   UiCardLimitScroll        the scroll clamped so that the row never leaves the window
//   UiCardStepEnabled        the next enabled card in a direction, wrapping
//   UiCardScrollIntoView     the scroll that brings the selected card inside the row
//   UiCardMakeGlowTexture    the 32 x 32 round glow of the frame's second material layer
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Base/Rtl/Array.h"

// Six words, as a caller hands them to the carousel.
struct UiCardParams {
    float cardWidth;
    float cardHeight;
    float z0;             // depth of the path's ends
    float z1;             // depth of the path's middle
    float textScaleBase;  // divisor of the caption size
    u32   visibleCards;   // at least 2
};
static_assert(sizeof(UiCardParams) == 24);

constexpr float UI_CARD_FOV_DEFAULT = 1.308997f;  // 75 degrees
constexpr u32   UI_CARD_GLOW_SIZE   = 32;

// Rebuilds path with visibleCards - 1 points on a half ellipse from the left edge of the view to
// its right edge, sets the visible width at the card plane and the horizontal field of view. With
// two visible cards the path is the arc's middle point alone.
void UiCardBuildPath(const UiCardParams& params, float aspect, TArray<Vec3>* path, float* viewWidth, float* fov);

// 0.5 - 0.5 (n - 1) / (v - 1) + i / (v - 1) + scroll.
float UiCardPathPosition(u32 index, u32 count, u32 visible, float scroll);

// The point and the (unnormalised) direction at s (0..1) on the path of count points. Asserts
// that s is within 0..1.
void UiCardPathEval(const Vec3* points, u32 count, float s, Vec3* point, Vec3* direction);

// The scroll limit e = ((n - 1) / 2 - (v / 2 - 2)) / (v - 1): the scroll is clamped into -e..e
// when e >= 0 and more than v - 2 cards exist, else it is 0.
float UiCardLimitScroll(u32 count, u32 visible, float scroll);

// From the selected card (u32(-1): none, then from before the first card for +1, after the last
// for -1) up to count steps of step (+1 or -1), wrapping, to the first enabled card; u32(-1) when
// none is enabled.
u32 UiCardStepEnabled(const u8* enabled, u32 count, u32 selected, i32 step);

// The scroll target after bringing the selected card into view: unchanged while its path position
// lies within 0.1..0.9; above 0.9 it takes the place of the card k + v - 3, below 0.1 that of the
// card k + 1, with k the first card on the path.
float UiCardScrollIntoView(u32 selected, u32 count, u32 visible, float scroll);

// A round glow: pixel (row i, column j) with x = (j / 32 - 0.5) * 2, y = (i / 32 - 0.5) * 2,
// m = max(0, 1 - sqrt(x^2 + y^2)), grey floor(m^2 * 200), alpha 255; A8R8G8B8, rows top down.
void UiCardMakeGlowTexture(u32 pixels[UI_CARD_GLOW_SIZE * UI_CARD_GLOW_SIZE]);
