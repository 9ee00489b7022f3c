// Transforms of a frame's 3-D content: the perspective over the frame's clip rectangle.
#include "Engine/Frame/FramePrivate.h"

#include "Engine/Gr/GrTransform.h"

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
