// The skill capture flash.
#include "Ui/Game/Controls/GmCtlSkCapture.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Draws a timed animation of three quads in a frame, then destroys that frame. Creation builds one
// model from a grouped geoset and a textured material; each prepare message adds its time step to
// the elapsed time, turns that into a progress from 0 to 1, and derives from it the model's colour
// and one transform for each vertex group. The content update hands the same model to the frame.
// The state hangs on the frame's slot from create to destroy, and the other handlers assert that
// it is there.
constexpr u32   CAPTURE_FVF      = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0;  // 0x103
constexpr u32   MATERIAL_FLAGS   = 0x20003E0;
constexpr u32   TEXTURE_OP       = 4;
constexpr u32   LAYER_ARGUMENT   = 410;
constexpr float CAPTURE_PI       = std::numbers::pi_v<float>;
constexpr float s_texRects[3][4] = {
    {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
    {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
    {0.390625f, 0.375f, 1.015625f, 1.0f},
};

struct CaptureVertex {
    float x, y, z;
    u32   group;
    float u, v;
};
// The vertices are handed over as raw memory described by CAPTURE_FVF: 12 bytes of position, 4 of
// group and 8 of texture coordinates. Padding or a new field would shift everything read after it.
static_assert(sizeof(CaptureVertex) == 24);

// Group q of the model: scaled by (w + h) / 2 x 0.8 x k about the frame's centre, turned by r.
void SetGroupTransform(HGrModel model, u32 group, float w, float h, float k, float r) {
    // The quads span -1..1, so d is half a side: a 50 x 50 frame with k = 1 gives d = 40, a quad
    // 80 wide that reaches past the frame's edges.
    const float d = (w + h) / 2 * 0.8f * k;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const Vec3 scale{d, d, d}, centre{w / 2, h / 2, 0}, axis{0, 0, -1};
    // Each product acts on the model's side of the stack: the quads are scaled, turned about
    // their centre, then moved to the frame's centre.
    GrTransformTranslate(GR_TRANSFORM_WORLD, &centre);
    GrTransformRotate(GR_TRANSFORM_WORLD, r, &axis);
    GrTransformScale(GR_TRANSFORM_WORLD, &scale);
    // The group's transform is taken from the top of the world stack, so this has to come before
    // the pop.
    GrModelSetTransform(model, group);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

}  // namespace

float GmCtlSkCaptureAlpha(float p) {
    // Progress 0.05 and 0.95 both give about 0.5. The clamp covers progress outside 0..1 and
    // rounding at the ends.
    float a;
    if (p <= 0.1f)
        a = p / 0.1f;
    else if (p <= 0.9f)
        a = 1;
    else
        a = 1 - (p - 0.9f) / 0.1f;
    return std::clamp(a, 0.0f, 1.0f);
}

HGrGeoset GmCtlSkCaptureBuildGeoset(const float (*texRects)[4]) {
    CaptureVertex vertices[12];
    u16           indices[18];
    for (u32 q = 0; q < 3; ++q) {
        const float* t = texRects[q];
        vertices[4 * q + 0] = {-1, 1, 0, q, t[0], t[3]};
        vertices[4 * q + 1] = {1, 1, 0, q, t[2], t[3]};
        vertices[4 * q + 2] = {1, -1, 0, q, t[2], t[1]};
        vertices[4 * q + 3] = {-1, -1, 0, q, t[0], t[1]};
        const u16 base = (u16)(4 * q);
        // Two triangles share the diagonal 0-2. For q = 1 the base is 4 and the indices become 4,
        // 6, 5, 4, 7, 6.
        const u16 quad[6] = {0, 2, 1, 0, 3, 2};
        for (u32 i = 0; i < 6; ++i)
            indices[6 * q + i] = (u16)(base + quad[i]);
    }
    // One transform for each quad; the group numbers in the vertices and those given to
    // SetGroupTransform have to stay within these three.
    const u32 transforms[3] = {0, 1, 2};
    return GrGeosetCreateGrouped(12, CAPTURE_FVF, vertices, 18, indices, 3, nullptr, 3, transforms, 0);
}

u32 GmCtlSkCaptureProc(const FrameMsgHdr* hdr, void* p1, void*) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_MSG(!*hdr->param, "!obj");
            auto* self      = new GmCtlSkCapture{hdr->frameId, nullptr, 0};
            *hdr->param     = self;
            char16_t path[FILE_ID_PATH_CHARS];
            MakeArchiveFilePath(GM_CTL_SK_CAPTURE_ART, path);
            HGrTexture  texture  = GrTextureLoad(path, 0);
            HGrGeoset   geoset   = GmCtlSkCaptureBuildGeoset(s_texRects);
            const u32   op = TEXTURE_OP, argument = LAYER_ARGUMENT;
            HGrMaterial material = GrMaterialCreate(1, &texture, &op, &argument, nullptr, nullptr, MATERIAL_FLAGS, 0);
            self->m_model        = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
            GrModelSetCategory(self->m_model, GM_CTL_SK_CAPTURE_CATEGORY);
            // The local handles are closed once the model is built from them. The model handle is
            // the one kept, and destroy closes it.
            HandleClose(texture);
            HandleClose(material);
            HandleClose(geoset);
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            FrameRegisterMessage(hdr->frameId, FRAME_MSG_PREPARE);
            break;
        }
        case FRAME_MSG_DESTROY: {
            auto* self = (GmCtlSkCapture*)*hdr->param;
            ASSERT_MSG(self, "ptr");
            HandleClose(self->m_model);
            delete self;
            *hdr->param = nullptr;
            break;
        }
        case FRAME_MSG_CONTENT_UPDATE: {
            auto* self = (GmCtlSkCapture*)*hdr->param;
            ASSERT_MSG(self, "ptr");
            FrameContentAddModels(hdr->frameId, 1, &self->m_model, GM_CTL_SK_CAPTURE_LAYER);
            break;
        }
        case FRAME_MSG_PREPARE: {
            auto* self = (GmCtlSkCapture*)*hdr->param;
            ASSERT_MSG(self, "ptr");
            self->m_elapsed += *(const float*)p1;
            // The last step can overshoot the duration, so progress is capped to keep size and
            // angle from running past their end values.
            const float p      = std::min(self->m_elapsed / GM_CTL_SK_CAPTURE_SECONDS, 1.0f);
            const u32   alpha  = MathFloorU(GmCtlSkCaptureAlpha(p) * 255);
            // The multiplication copies alpha into all four bytes, so the colour fades along with
            // the opacity: 127 becomes 0x7F7F7F7F.
            const u32   colour = alpha * 0x01010101u;
            GrModelSetColor(self->m_model, &colour);
            float2 size;
            FrameGetGeometry(hdr->frameId, nullptr, &size, nullptr, nullptr);
            // Quads 0 and 1 shrink from 1 to 0.75 and quad 2 from 1.5 to 0.75, so all three end at
            // one size, after turns of 180, -108 and 90 degrees.
            const float shrink = 1 - 0.25f * p;
            SetGroupTransform(self->m_model, 0, size.x, size.y, shrink, CAPTURE_PI * p);
            SetGroupTransform(self->m_model, 1, size.x, size.y, shrink, -3 * CAPTURE_PI * p / 5);
            SetGroupTransform(self->m_model, 2, size.x, size.y, ((1 - p) * 0.5f + 0.5f) * 1.5f, CAPTURE_PI * p / 2);
            // This stays last, because destroying the frame also frees self.
            if (self->m_elapsed > GM_CTL_SK_CAPTURE_SECONDS)
                FrameDestroy(hdr->frameId);
            break;
        }
        default: break;
    }
    return 0;
}
