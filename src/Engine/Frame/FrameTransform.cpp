// Transforms of a frame's 3-D content: the perspective over the frame's clip rectangle.
#include "Engine/Frame/FramePrivate.h"

#include "Engine/Gr/Transform/GrTransform.h"

#include <algorithm>

namespace {

// The reference shape of the field-of-view angles that 3-D views are given in.
constexpr float REFERENCE_ASPECT = 1.3333334f;

}  // namespace

void FrameSetProjection(FrameId frameId, float fov, float zFar, u32 flags) {
    const Frame* frame = FrameGet(frameId);
    ASSERT_MSG(fov > 0.0f, "fov > 0.0f");
    ASSERT_MSG(zFar > 0.0f, "zFar > 0.0f");
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    const float width  = frame->clip.x1 - frame->clip.x0;
    const float height = frame->clip.y1 - frame->clip.y0;
    if (!(width > 0.0f && height > 0.0f))
        return;
    const auto type = static_cast<EGrPerspectiveType>(flags);
    if (flags)
        fov = GrTransformConvertFov(fov, REFERENCE_ASPECT, GR_PERSPECTIVE_DIAGONAL, type);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, zFar, width / height, type);
}

void FrameSetDrawTransform(const Frame* frame, bool client) {
    // The projection covers exactly what the pass's viewport covers: the frame (or client)
    // rectangle within the screen, so that one unit of content is one unit of screen.
    const float2 screen = FrameSys().uiSize;
    const float4 r = client ? frame->client : frame->rect;
    float4 v{std::max(r.x0, 0.0f), std::max(r.y0, 0.0f), std::min(r.x1, screen.x), std::min(r.y1, screen.y)};
    if (!(v.x0 < v.x1 && v.y0 < v.y1))
        v = r.x0 < r.x1 && r.y0 < r.y1 ? r : float4{0, 0, 1, 1};
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    const float ortho[4] = {v.x0, v.y0, v.x1, v.y1};
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, ortho, 1);
    // Content is given relative to the frame rectangle's lower-left corner, moved to the nearest
    // pixel grid point.
    float2 origin{frame->rect.x0, frame->rect.y0}, snapped;
    FrameSnapPointToUiScale(&snapped, &origin);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const Vec3 offset{snapped.x, snapped.y, 0};
    GrTransformTranslate(GR_TRANSFORM_VIEW, &offset);
}
