// Perspective set-ups, field-of-view conversion and the point, screen and export operations of
// the transform stacks.
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMathPriv.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"

#include <cmath>
#include <cstring>

namespace {

// Builds projections from a field of view and moves points between the spaces of the transform
// stacks. The perspective set-ups turn an angle into a symmetric rectangle at a given depth and
// hand it to GrTransformFrustum. The other operations read the current top matrices, so the stacks
// must be set before they are called. Projecting goes through the view and then the projection
// with a divide by z; unprojecting and rays take the inverse projection first and the inverse view
// second.
constexpr float GR_WIDEST_DIAGONAL_ASPECT = 1.777778f;

// Must not return: GrTransformConvertFov ends on this call without a value.
[[noreturn]] void BadPerspectiveType() {
    ErrAssert("No valid case for switch variable 'EGrPerspectiveType'", __FILE__, __LINE__);
}

// The angle whose half-tangent is tan(fov / 2) * b / a.
float Angle(float fov, float a, float b) {
    return 2.0f * std::atan2(b, a / std::tan(fov * 0.5f));
}

// Works in place, so each result replaces its input. Inverting the projection uses the separately
// kept inverse matrix, while the other stacks are inverted from their top matrix.
void ViewTransformPoints(u32 transform, bool inverse, u32 count, Vec3* points, bool withTranslation) {
    ASSERT(transform < GR_TRANSFORMS);
    const GrMatrix* top = GrTransformGetTop(transform);
    if (!inverse) {
        for (u32 i = 0; i < count; ++i)
            withTranslation ? GrMatrixTransformPoint(top, &points[i], &points[i])
                            : GrMatrixTransformVector(top, &points[i], &points[i]);
    } else if (transform == GR_TRANSFORM_PROJECTION) {
        const GrMatrix* hidden = IGrTransformGetInverseProjection();
        for (u32 i = 0; i < count; ++i)
            withTranslation ? GrMatrixTransformPoint(hidden, &points[i], &points[i])
                            : GrMatrixTransformVector(hidden, &points[i], &points[i]);
    } else {
        for (u32 i = 0; i < count; ++i) {
            const Vec3 p = points[i];
            withTranslation ? GrMatrixInvTransformPoint(top, &points[i], p.x, p.y, p.z)
                            : GrMatrixInvTransformVector(top, &points[i], p.x, p.y, p.z);
        }
    }
}

}  // namespace

void GrTransformPerspective(u32 transform, float fov, float depth, float aspect, EGrPerspectiveType type) {
    const float h = std::tan(fov * 0.5f) * depth;
    float       x = 0.0f, y = 0.0f;
    switch (type) {
        // The angle spans the diagonal: at aspect 4/3 the root is 5/3, so y = 0.6h and x = 0.8h,
        // whose diagonal is h. Beyond the widest aspect y stops shrinking and only x grows.
        case GR_PERSPECTIVE_DIAGONAL: {
            const float a = aspect < GR_WIDEST_DIAGONAL_ASPECT ? aspect : GR_WIDEST_DIAGONAL_ASPECT;
            y             = h / std::sqrt(a * a + 1.0f);
            x             = y * aspect;
            break;
        }
        case GR_PERSPECTIVE_HORIZONTAL:
            // The angle spans the width, and the height follows by division, so aspect must not be
            // 0.
            x = h;
            y = x / aspect;
            break;
        case GR_PERSPECTIVE_VERTICAL:
            y = h;
            x = y * aspect;
            break;
        default:
            BadPerspectiveType();
    }
    const float rect[4] = {-x, -y, x, y};
    GrTransformFrustum(transform, rect, depth);
}

void GrTransformPerspectiveDevice(u32 transform, float fov, float depth, EGrPerspectiveType type) {
    const u32 width  = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    const u32 height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    // A device with a zero side counts as square, which keeps a zero out of the divisions by
    // height and by aspect.
    const float aspect = width && height ? (float)width / (float)height : 1.0f;
    GrTransformPerspective(transform, fov, depth, aspect, type);
}

float GrTransformConvertFov(float fov, float aspect, EGrPerspectiveType from, EGrPerspectiveType to) {
    // Both values are checked before they are combined, because an out-of-range pair could land on
    // a valid case: from 0 and to 5 would give 5, the same as from 1 and to 2.
    if (from > GR_PERSPECTIVE_VERTICAL || to > GR_PERSPECTIVE_VERTICAL)
        BadPerspectiveType();
    // Half-width, half-height and half-diagonal stand as aspect : 1 : q, and each case passes the
    // source side and then the target side. A horizontal 90 degrees at aspect 4/3 becomes a
    // vertical 2 * atan(3/4), about 73.7 degrees.
    const float q = std::sqrt(aspect * aspect + 1.0f);
    switch (from * 3 + to) {
        case 0: return fov;
        case 1: return Angle(fov, q, aspect);
        case 2: return Angle(fov, q, 1.0f);
        case 3: return Angle(fov, aspect, q);
        case 4: return fov;
        case 5: return Angle(fov, aspect, 1.0f);
        case 6: return Angle(fov, 1.0f, q);
        case 7: return Angle(fov, 1.0f, aspect);
        case 8: return fov;
        default: BadPerspectiveType();
    }
}

void GrTransformPoints(u32 transform, bool inverse, u32 count, Vec3* points) {
    ViewTransformPoints(transform, inverse, count, points, true);
}

void GrTransformVectors(u32 transform, bool inverse, u32 count, Vec3* vectors) {
    ViewTransformPoints(transform, inverse, count, vectors, false);
}

void GrTransformUnproject(Vec3* out, float x, float y, bool far) {
    const float u = far ? 1.0f : IGR_NEAR_FRACTION;
    // Multiplying x and y by u undoes the divide by z in GrTransformProject: x * u over u is x
    // again at either depth.
    const Vec3  p = {x * u, y * u, u};
    Vec3        q;
    GrMatrixTransformPoint(IGrTransformGetInverseProjection(), &q, &p);
    GrMatrixInvTransformPoint(GrTransformGetTop(GR_TRANSFORM_VIEW), out, q.x, q.y, q.z);
}

void GrTransformGetRay(Vec3* out, float x, float y) {
    const Vec3 p = {x, y, 1.0f};
    Vec3       d;
    // Both steps use the vector transforms, since a ray needs a direction and not a position.
    GrMatrixTransformVector(IGrTransformGetInverseProjection(), &d, &p);
    GrMatrixInvTransformVector(GrTransformGetTop(GR_TRANSFORM_VIEW), &d, d.x, d.y, d.z);
    MathNormalizeFast(out, &d);
}

void GrTransformProject(float out[2], const Vec3* point) {
    Vec3 v;
    GrMatrixTransformPoint(GrTransformGetTop(GR_TRANSFORM_VIEW), &v, point);
    Vec3 p;
    GrMatrixTransformPoint(GrTransformGetTop(GR_TRANSFORM_PROJECTION), &p, &v);
    // The divide is unguarded, so the point's projected z must not be 0.
    out[0] = p.x / p.z;
    out[1] = p.y / p.z;
}

void GrTransformToClip(u32 count, float (*vectors)[4]) {
    float e[16];
    GrMatrixExportPerspective(GrTransformGetTop(GR_TRANSFORM_PROJECTION), e);
    for (u32 i = 0; i < count; ++i) {
        float v[4];
        // The copy keeps all four inputs intact while the results overwrite the same vector.
        std::memcpy(v, vectors[i], sizeof(v));
        for (u32 c = 0; c < 4; ++c)
            vectors[i][c] = v[0] * e[c] + v[1] * e[4 + c] + v[2] * e[8 + c] + v[3] * e[12 + c];
    }
}

void GrTransformGetFovTangents(float out[2]) {
    const GrMatrix* p = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    // With a purely diagonal projection, projected x over z reaches 1 where x / z equals m[2][2] /
    // m[0][0], which is the tangent of the horizontal half-angle.
    out[0]            = p->m[2][2] / p->m[0][0];
    out[1]            = p->m[2][2] / p->m[1][1];
}

void GrTransformGetMatrices4x4(float view[16], float proj[16]) {
    GrMatrixExportOrtho(GrTransformGetTop(GR_TRANSFORM_VIEW), view);
    const GrMatrix* p = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    // The flag on the projection picks its export form; the view takes the orthographic form in
    // both cases.
    if (p->flags & GR_MATRIX_ORTHO)
        GrMatrixExportOrtho(p, proj);
    else
        GrMatrixExportPerspective(p, proj);
}
