// Transform states: reference-counted snapshots of the projection and view with the world-space
// volume they see, kept for reuse once the last model lets go of them.
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Gr/Transform/GrPlane.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cmath>

constexpr float GR_NEAR_FRACTION = 1.0f / 1024.0f;

// A snapshot owned by reference count. The current state holds one reference, and holders add
// their own. The release that finds a count of one does not destroy the object: it gives up the id
// and parks the object on the spare list, still with that one reference, until GrTransformGetState
// reuses it or GrTransformShutdown frees it.
class CIGrTransformState : public CIGrIdObject {
public:
    CIGrTransformState() : CIGrIdObject(DDI_IDS) {}
    ~CIGrTransformState() override;

    void Build();

    float         depth = 0.0f;
    GrMatrix      view{};
    GrMatrix      proj{};
    float         planes[GR_TRANSFORM_STATE_PLANES][4]{};
    Vec3          points[GR_TRANSFORM_STATE_POINTS]{};
    TArray<Plane> m_occluderPlanes{16};

    CIGrTransformState* m_prev = nullptr;  // spare list
    CIGrTransformState* m_next = nullptr;
    // Needed because the links cannot tell: a state alone on the list has null in both, just like
    // one that is not listed.
    bool                m_spare = false;
};

namespace {

CIGrTransformState* m_current = nullptr;

// Released states, appended at the tail and reused from the head.
struct SpareList {
    CIGrTransformState* head = nullptr;
    CIGrTransformState* tail = nullptr;

    CIGrTransformState* Head() const { return head; }
    void Append(CIGrTransformState* state) {
        ASSERT(!state->m_spare);
        state->m_prev  = tail;
        state->m_next  = nullptr;
        state->m_spare = true;
        (tail ? tail->m_next : head) = state;
        tail = state;
    }
    // Does nothing for a state that is not listed, so the destructor can call it unconditionally.
    void Unlink(CIGrTransformState* state) {
        if (!state->m_spare)
            return;
        (state->m_prev ? state->m_prev->m_next : head) = state->m_next;
        (state->m_next ? state->m_next->m_prev : tail) = state->m_prev;
        state->m_prev = state->m_next = nullptr;
        state->m_spare                = false;
    }
} m_spareList;


// Projection space to world space: the hidden inverse projection, then the inverse view.
Vec3 ToWorld(const GrMatrix& view, const GrMatrix& projInverse, float x, float y, float z) {
    const Vec3 p = {x, y, z};
    Vec3       q, out;
    GrMatrixTransformPoint(&projInverse, &q, &p);
    GrMatrixInvTransformPoint(&view, &out, q.x, q.y, q.z);
    return out;
}

}  // namespace

CIGrTransformState::~CIGrTransformState() {
    m_spareList.Unlink(this);
    m_occluderPlanes.Free();
}

// Takes a fresh id for each capture, including on a reused object, then derives the volume from
// the two stack tops and the hidden inverse.
void CIGrTransformState::Build() {
    AssignId(DDI_ID_FRUSTUM);
    view                    = *GrTransformGetTop(GR_TRANSFORM_VIEW);
    proj                    = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    const GrMatrix pInverse = *IGrTransformGetInverseProjection();

    static constexpr float CORNERS[GR_TRANSFORM_STATE_POINTS][3] = {
        {0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    for (u32 i = 0; i < GR_TRANSFORM_STATE_POINTS; ++i)
        points[i] = ToWorld(view, pInverse, CORNERS[i][0], CORNERS[i][1], CORNERS[i][2]);

    const Vec3* p = points;
    // The point order makes the normals face out of the volume, so points inside give negative
    // values. For corners at -1 and 1 and a far distance of 1, the left plane's cross product is
    // (-2, 0, -2), and the inside point (0, 0, 1) gives -2.
    if (!(proj.flags & GR_MATRIX_ORTHO)) {
        GrPlaneFromPoints(planes[0], p[1], p[4], p[0]);
        GrPlaneFromPoints(planes[1], p[2], p[1], p[0]);
        GrPlaneFromPoints(planes[2], p[3], p[2], p[0]);
        GrPlaneFromPoints(planes[3], p[4], p[3], p[0]);
    } else {
        // A parallel volume has no apex for the sides to meet in, so each side takes its third
        // point from a corner of the rectangle at z' = 0.
        const Vec3 n0 = ToWorld(view, pInverse, -1, -1, 0);
        const Vec3 n1 = ToWorld(view, pInverse, 1, -1, 0);
        const Vec3 n2 = ToWorld(view, pInverse, 1, 1, 0);
        const Vec3 n3 = ToWorld(view, pInverse, -1, 1, 0);
        GrPlaneFromPoints(planes[0], p[1], p[4], n3);
        GrPlaneFromPoints(planes[1], p[2], p[1], n0);
        GrPlaneFromPoints(planes[2], p[3], p[2], n1);
        GrPlaneFromPoints(planes[3], p[4], p[3], n2);
    }
    if (!(proj.flags & GR_MATRIX_ORTHO))
        GrPlaneFromPoints(planes[4], p[1], p[2], p[3]);
    else
        GrPlaneFromPoints(planes[4], p[3], p[4], p[1]);

    // The depth runs from the near to the far centre, not from the eye: a centred perspective with
    // far distance 1024 has its near centre at 1 and gets 1023.
    const Vec3 nearCentre = ToWorld(view, pInverse, 0, 0, GR_NEAR_FRACTION);
    const Vec3 farCentre  = {(p[1].x + p[2].x + p[3].x + p[4].x) * 0.25f, (p[1].y + p[2].y + p[3].y + p[4].y) * 0.25f,
                             (p[1].z + p[2].z + p[3].z + p[4].z) * 0.25f};
    const Vec3 span       = {farCentre.x - nearCentre.x, farCentre.y - nearCentre.y, farCentre.z - nearCentre.z};
    depth = std::sqrt(span.x * span.x + span.y * span.y + span.z * span.z);
}

void IGrTransformDropState() {
    if (!m_current)
        return;
    CIGrTransformState* state = m_current;
    // Cleared before the release, so the current pointer no longer names a state that may be going
    // to the spare list.
    m_current                 = nullptr;
    GrTransformStateRelease(state);
}

CIGrTransformState* GrTransformGetState() {
    ASSERT(IGrDeviceGetCount());
    if (m_current)
        return m_current;
    CIGrTransformState* state = m_spareList.Head();
    if (state) {
        m_spareList.Unlink(state);
    } else {
        state = new CIGrTransformState;
        // This reference stays with the object while it is current and while it is spare; a reused
        // state brings its own, so both paths meet the assert below.
        state->AddRef();
    }
    m_current = state;
    ASSERT(m_current->RefCount() == 1);
    state->Build();
    return state;
}

void GrTransformStateAddRef(CIGrTransformState* state) {
    state->AddRef();
}

// Dropping the current state while a model still holds it just lowers the count; the holder's
// later release then finds one and parks the object. Clearing the occluders here means a reused
// state starts without them.
void GrTransformStateRelease(CIGrTransformState* state) {
    if (state->RefCount() == 1) {
        state->ReleaseId();
        state->m_occluderPlanes.Clear();
        m_spareList.Append(state);
        return;
    }
    state->Release();
}

// The planes belong to the current state alone, so they have to be set again after a projection or
// view change has dropped it. A count of 0 removes them.
void GrTransformSetOccluders(u32 count, const Vec3* quads) {
    CIGrTransformState* state = GrTransformGetState();
    state->m_occluderPlanes.SetCount(5 * count);
    Plane*     out = state->m_occluderPlanes.Ptr();
    Vec3       eye;
    GrMatrixInvTransformPoint(&state->view, &eye, 0, 0, 0);
    for (u32 quad = 0; quad < count; ++quad) {
        const Vec3* q = &quads[quad * 4];
        float       plane[5][4];
        GrPlaneFromPoints(plane[0], q[0], q[1], q[2]);
        // The sign is decided once, by the side of the quad's plane on which the eye lies, so
        // either winding of the points is accepted.
        const bool flipped = plane[0][0] * (eye.x - q[0].x) + plane[0][1] * (eye.y - q[0].y) +
                                 plane[0][2] * (eye.z - q[0].z) <
                             0.0f;
        // Each side plane holds one edge of the quad and the eye. After the common sign is
        // applied, the region hidden behind a convex quad is negative for all five planes: for a
        // quad facing the eye at distance 5, the point at distance 10 behind its centre gives
        // about -5 on the first.
        for (u32 i = 0; i < 4; ++i) {
            const Vec3& a    = q[i];
            const Vec3& b    = q[(i + 1) % 4];
            const Vec3  edge = {b.x - a.x, b.y - a.y, b.z - a.z};
            const Vec3  toEye = {eye.x - a.x, eye.y - a.y, eye.z - a.z};
            Vec3        n;
            MathCross(&n, &edge, &toEye);
            MathNormalizeFast(&n, &n);
            plane[i + 1][0] = n.x;
            plane[i + 1][1] = n.y;
            plane[i + 1][2] = n.z;
            plane[i + 1][3] = -(n.x * eye.x + n.y * eye.y + n.z * eye.z);
        }
        for (u32 i = 0; i < 5; ++i) {
            const float sign = flipped ? -1.0f : 1.0f;
            out[quad * 5 + i] = {plane[i][0] * sign, plane[i][1] * sign, plane[i][2] * sign, plane[i][3] * sign};
        }
    }
}

void GrTransformStateGetCull(const CIGrTransformState* state, const float (**planes)[4], const Vec3** points) {
    *planes = state->planes;
    *points = state->points;
}

// The pointers lead into the state itself, so the caller needs a reference while using them, and
// the occluder pointer must be fetched again after GrTransformSetOccluders. Plane is read here as
// four consecutive floats.
void GrTransformStateGetInfo(const CIGrTransformState* state, u32* id, const float (**planes)[4], float* depth,
                             u32* occluderPlaneCount, const float (**occluderPlanes)[4]) {
    *id                 = state->m_id;
    *planes             = state->planes;
    *depth              = state->depth;
    *occluderPlaneCount = state->m_occluderPlanes.Count();
    *occluderPlanes     = reinterpret_cast<const float (*)[4]>(state->m_occluderPlanes.Ptr());
}

const GrMatrix* GrTransformStateGetView(const CIGrTransformState* state) {
    return &state->view;
}

const GrMatrix* GrTransformStateGetProjection(const CIGrTransformState* state) {
    return &state->proj;
}

CIGrTransformState* IGrTransformStateFromId(u32 frustumId) {
    return static_cast<CIGrTransformState*>(IGrIdLookup(DDI_ID_FRUSTUM, frustumId));
}

// The current state is dropped first so that it joins the list if nobody else holds it. The loop
// advances through the destructor, which unlinks the object on its last release; a state still
// held elsewhere is not listed and is left alone.
void GrTransformShutdown() {
    IGrTransformDropState();
    while (CIGrTransformState* curr = m_spareList.Head()) {
        ASSERT(curr->m_id == DDI_INVALID_ID);
        ASSERT(curr->m_type == DDI_IDS);
        ASSERT(curr->RefCount() == 1);
        curr->Release();
        ASSERT(curr != m_spareList.Head());
    }
}

const GrMatrix* IGrTransformStateGetViewById(u32 frustumId) {
    return &static_cast<const CIGrTransformState*>(IGrIdLookup(DDI_ID_FRUSTUM, frustumId))->view;
}

// The view has no perspective part and takes the ortho export in both cases; the projection's flag
// picks its own.
void DdiFrustumGetData(u32 frustumId, float view[16], float proj[16], Vec3* eye) {
    const auto* state = static_cast<const CIGrTransformState*>(IGrIdLookup(DDI_ID_FRUSTUM, frustumId));
    GrMatrixExportOrtho(&state->view, view);
    if (state->proj.flags & GR_MATRIX_ORTHO)
        GrMatrixExportOrtho(&state->proj, proj);
    else
        GrMatrixExportPerspective(&state->proj, proj);
    GrMatrixInvTransformPoint(&state->view, eye, 0, 0, 0);
}

// The order of the points sets the side: swapping a and c negates the plane. For (-1, -1, 5), (-1,
// 1, 5), (1, 1, 5) the result is about {0, 0, -1, 5}, so the origin gives +5. Points on one line
// have no normal.
void GrPlaneFromPoints(float out[4], const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 cb = {c.x - b.x, c.y - b.y, c.z - b.z};
    const Vec3 ab = {a.x - b.x, a.y - b.y, a.z - b.z};
    Vec3       n;
    MathCross(&n, &cb, &ab);
    MathNormalizeFast(&n, &n);
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    out[3] = -(n.x * a.x + n.y * a.y + n.z * a.z);
}
