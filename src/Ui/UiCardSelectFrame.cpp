// The card carousel control: the row of UiCardRow drawn as framed, captioned picture cards on
// the curved path, with the mouse, the arrow keys and the gamepad.
#include "Ui/UiCardSelect.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameIds.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Services/UiServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float CARD_PI            = 3.14159265358979f;
// With the default field of view of 75 degrees the plane z = 0 shows x from -1 to 1, because
// 1.3032253 * tan(37.5 degrees) = 1. Camera and HitsPicture must use the same distance, or the
// picking ray would not start at the eye.
constexpr float CARD_EYE_DISTANCE  = 1.3032253f;
constexpr float CARD_FRUSTUM_DEPTH = 100.0f;
constexpr float CARD_INNER         = 0.875f;
// The eye stands at negative z, so a smaller z is nearer to the viewer. The picture at -0.005 lies
// behind the border's ridge at -0.015 and in front of the border's inner edge at 0.001.
constexpr float CARD_PICTURE_Z     = -0.005f;
constexpr float CARD_GLOW_Z        = -0.015f;
constexpr float CARD_GLOW_WIDTH    = 0.0234375f;
constexpr float CARD_CORNER_INSET  = 0.18036f;
constexpr float CARD_HIT_CONE      = 0.01f;
constexpr float CARD_CAPTION_DROP  = 0.46875f;
constexpr u32   CARD_STYLE_CLASS   = FRAME_STYLE_VIEWPORT;
constexpr u32   CARD_HOTKEY_FLAGS  = 4;
constexpr u32   CARD_GAMEPAD_FLAGS = 184;
constexpr float CARD_GAMEPAD_MARGIN = -40.0f;
constexpr u32   CARD_MOUSE_FLAGS   = 64;
constexpr u32   CARD_KEY_FIRST     = 28;
constexpr u32   CARD_KEY_LAST      = 31;
// The glow strips are created with this format too, so CardGlowVertex has to keep the same five
// floats as CardPictureVertex.
constexpr u32   CARD_PICTURE_FVF   = 0x101;
constexpr u32   CARD_GLOW_TEX_FLAGS = 0x20;
constexpr u32   CARD_GLOW_OP       = 3;
constexpr u32   CARD_GLOW_FLAGS_A  = 0x300;
constexpr u32   CARD_GLOW_FLAGS_B  = 0xB00;
constexpr u32   CARD_GLOW_ORDER    = 15;
constexpr u32   CARD_FRAME_LAYER_FLAGS = 384;
constexpr u32   CARD_FRAME_ORDER   = 1;
constexpr u32   CARD_CLEAR_DEPTH   = 2;
constexpr u32   CARD_TEXT_ENABLED  = 0xFFFFFFFF;
constexpr u32   CARD_TEXT_DISABLED = 0xFFA0A0A0;

// ---- The frame mesh ------------------------------------------------------------------------------

// The border's profile from its outer edge inwards: half size, depth. Moved to a card's corners
// the inner edge reaches under the picture's edge.
struct CardProfilePoint {
    float half, z;
};
// The order from the outside inwards matters: the signs of the normals and the winding of the
// triangles in UiCardBuildFrameMesh both follow from half falling along the table.
constexpr CardProfilePoint s_cardProfile[] = {
    {0.195f, 0.001f}, {0.19f, -0.009f}, {0.18f, -0.015f}, {0.158f, -0.015f}, {0.148f, -0.008f}, {0.1425f, 0.001f},
};
constexpr u32   CARD_PROFILE = sizeof(s_cardProfile) / sizeof(s_cardProfile[0]);
// Has to equal the profile's largest half size. The texture coordinates divide by it, so a larger
// ring would leave 0..1.
constexpr float CARD_MESH_HALF = 0.195f;

}  // namespace

// Builds a small square ring whose vertices carry a corner group. Place later moves the four
// groups to a card's corners, so one mesh serves all card sizes with an unchanged border width.
// The result is 4 sides * 6 rings * 4 points = 96 vertices and 4 * 5 * 3 * 6 = 360 indices.
void UiCardBuildFrameMesh(TArray<UiCardFrameVertex>* vertices, TArray<u16>* indices) {
    vertices->Clear();
    indices->Clear();
    // Each side runs from one corner to the next through the seam in its middle, where the two
    // corner groups meet: four points (corner, seam, seam, corner) on every profile ring.
    struct Side {
        float ox, oy;         // outward direction
        float ax, ay, bx, by; // the side's two corner signs
        u32   groupA, groupB;
    };
    const Side sides[4] = {
        {0, 1, -1, 1, 1, 1, 0, 1},    // top: top left to top right
        {1, 0, 1, 1, 1, -1, 1, 3},    // right: top right to bottom right
        {0, -1, 1, -1, -1, -1, 3, 2}, // bottom: bottom right to bottom left
        {-1, 0, -1, -1, -1, 1, 2, 0}, // left: bottom left to top left
    };
    // Profile normals in (outward, z): the average of the neighbouring segments' normals.
    float nOut[CARD_PROFILE], nZ[CARD_PROFILE];
    // A segment (ds, dz) has the normal (-dz, ds) / length. For the first one, ds = -0.005 and dz
    // = -0.010 give about (0.894, -0.447), which points outwards and towards the eye. Summing unit
    // normals weighs both neighbours alike, whatever their lengths.
    for (u32 k = 0; k < CARD_PROFILE; ++k) {
        float sumOut = 0.0f, sumZ = 0.0f;
        for (i32 seg : {(i32)k - 1, (i32)k}) {
            // The first and the last ring have a segment on one side only and take that segment's
            // normal unchanged.
            if (seg < 0 || seg + 1 >= (i32)CARD_PROFILE)
                continue;
            const float ds = s_cardProfile[seg + 1].half - s_cardProfile[seg].half;
            const float dz = s_cardProfile[seg + 1].z - s_cardProfile[seg].z;
            const float l  = std::sqrt(ds * ds + dz * dz);
            sumOut += -dz / l;
            sumZ += ds / l;
        }
        const float l = std::sqrt(sumOut * sumOut + sumZ * sumZ);
        nOut[k] = sumOut / l;
        nZ[k]   = sumZ / l;
    }
    for (u32 side = 0; side < 4; ++side) {
        const Side& s     = sides[side];
        // Sides share no vertices, since the corner points need a different normal on each side.
        // The indices of a side therefore count from its own first vertex.
        const u32   first = vertices->Count();
        for (u32 k = 0; k < CARD_PROFILE; ++k) {
            const float h = s_cardProfile[k].half, z = s_cardProfile[k].z;
            const float seamX = s.ox * h, seamY = s.oy * h;  // the side's middle
            // The seam's middle appears twice at the same place, once for each group, so that the
            // two copies can part when the groups are moved.
            const float points[4][2] = {{s.ax * h, s.ay * h}, {seamX, seamY}, {seamX, seamY}, {s.bx * h, s.by * h}};
            const u32   groups[4]    = {s.groupA, s.groupA, s.groupB, s.groupB};
            for (u32 p = 0; p < 4; ++p) {
                UiCardFrameVertex v;
                v.x = points[p][0], v.y = points[p][1], v.z = z;
                v.group = groups[p];
                v.nx = s.ox * nOut[k], v.ny = s.oy * nOut[k], v.nz = nZ[k];
                // Maps the square -0.195..0.195 to 0..1 with v running downwards: the top left
                // corner (-0.195, 0.195) gets (0, 0). The coordinates are fixed here and do not
                // change when the groups move, so the straight parts stretch no texture along
                // their length.
                v.u = v.x / (2.0f * CARD_MESH_HALF) + 0.5f;
                v.v = 0.5f - v.y / (2.0f * CARD_MESH_HALF);
                vertices->Add(v);
            }
        }
        // Three quads join each two neighbouring rings: corner to seam, seam to seam, seam to
        // corner. The middle one has no width in the mesh itself and opens into the straight part
        // of the border once the groups are moved apart.
        for (u32 k = 0; k + 1 < CARD_PROFILE; ++k)
            for (u32 p = 0; p < 3; ++p) {
                // A ring holds four points, so c and d lie on the next ring inwards. On the second
                // side (first = 24) with k = 1 and p = 2 the quad is 30, 31, 34, 35.
                const u16 a = (u16)(first + 4 * k + p), b = (u16)(a + 1), c = (u16)(a + 4), d = (u16)(a + 5);
                for (u16 i : {a, b, c, b, d, c})  // turned towards the camera, as the picture
                    indices->Add(i);
            }
    }
}

namespace {

struct CardPictureVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(CardPictureVertex) == 20);

struct CardGlowVertex {
    float x, y, z, u, v;
};

// Counts the cards of all carousels together, as they share one frame model. AddCard builds the
// model with the first card and ClearCards closes it with the last.
u32      s_cardCount;
HGrModel s_cardFrameModel;

// Makes the prototype that AddCard clones for each card. Its material has two layers, the border
// texture from the archive and the generated glow, and its geoset has four separately movable
// groups.
HGrModel CardMakeFrameModel() {
    TArray<UiCardFrameVertex> vertices{256};
    TArray<u16>               indices{512};
    UiCardBuildFrameMesh(&vertices, &indices);
    // Group g of the vertices uses transform g, which is the index Place passes to
    // GrModelSetTransform.
    const u32 transforms[4] = {0, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreateGrouped(vertices.Count(), UI_CARD_FRAME_FVF, vertices.Ptr(), indices.Count(),
                                             indices.Ptr(), 4, nullptr, 4, transforms, 0);
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(UI_CARD_FILE_FRAME_TEXTURE, path);
    u32 pixels[UI_CARD_GLOW_SIZE * UI_CARD_GLOW_SIZE];
    UiCardMakeGlowTexture(pixels);
    const u32  dims[2]     = {UI_CARD_GLOW_SIZE, UI_CARD_GLOW_SIZE};
    void*      levels[1]   = {pixels};
    HGrTexture textures[2] = {GrTextureLoad(path, 0),
                              GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, GR_TEXTURE_NO_MIPS)};
    const u32  ops[2] = {0, 3}, flags[2] = {CARD_FRAME_LAYER_FLAGS, CARD_FRAME_LAYER_FLAGS};
    HGrMaterial material = GrMaterialCreate(2, textures, ops, flags, nullptr, nullptr, 0, CARD_FRAME_ORDER);
    HGrModel    model    = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The model is used long after these handles are closed and holds its own references. Only the
    // model's handle is left to the caller.
    for (HGrTexture texture : textures)
        HandleCloseSafe(texture);
    HandleCloseSafe(material);
    HandleCloseSafe(geoset);
    return model;
}

// rect is {left, bottom, right, top} and uv {u0, v0, u1, v1}, so the top edge takes v0 and the
// bottom edge v1. The caller owns the returned model and keeps its own handle of the material.
HGrModel CardMakePicture(const float rect[4], const float uv[4], HGrMaterial material) {
    CardPictureVertex vertices[4] = {
        {rect[0], rect[3], CARD_PICTURE_Z, uv[0], uv[1]},
        {rect[2], rect[3], CARD_PICTURE_Z, uv[2], uv[1]},
        {rect[0], rect[1], CARD_PICTURE_Z, uv[0], uv[3]},
        {rect[2], rect[1], CARD_PICTURE_Z, uv[2], uv[3]},
    };
    u16       indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset     = GrGeosetCreate(4, CARD_PICTURE_FVF, vertices, 6, indices, 0);
    HGrModel  model      = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleCloseSafe(geoset);
    return model;
}

// Builds a band around the picture's rectangle, 0.0234375 wide. The texture's u runs once around
// the perimeter, so Place can let the glow travel by shifting u alone.
HGrModel CardMakeGlow(const float rect[4]) {
    // Two strips around the picture; the outer corners, then the inner ones, around the perimeter.
    const float w = CARD_GLOW_WIDTH;
    // The fifth corner repeats the first, so that the left side ends at u = 1. Reusing the first
    // corner's vertex would run the texture backwards from 0.75 to 0 there.
    const float outer[5][2] = {{rect[0] - w, rect[3] + w}, {rect[2] + w, rect[3] + w}, {rect[2] + w, rect[1] - w},
                               {rect[0] - w, rect[1] - w}, {rect[0] - w, rect[3] + w}};
    const float inner[5][2] = {{rect[0], rect[3]}, {rect[2], rect[3]}, {rect[2], rect[1]}, {rect[0], rect[1]}, {rect[0], rect[3]}};
    HGrGeoset   sets[2];
    // Both strips cover the same area. The first takes the texture's lower half (v 0.5 to 1 from
    // the outer edge inwards), the second the upper half (0 to 0.5), and each is drawn with its
    // own material flags.
    for (u32 strip = 0; strip < 2; ++strip) {
        CardGlowVertex vertices[10];
        const float    v0 = strip == 0 ? 0.5f : 0.0f, v1 = strip == 0 ? 1.0f : 0.5f;
        for (u32 i = 0; i < 5; ++i) {
            const float u       = 0.25f * (float)i;
            vertices[2 * i]     = {outer[i][0], outer[i][1], CARD_GLOW_Z, u, v0};
            vertices[2 * i + 1] = {inner[i][0], inner[i][1], CARD_GLOW_Z, u, v1};
        }
        u16 indices[24];
        // Even vertices are outer and odd ones inner. For q = 1 the triangles are 2, 4, 3 and 3,
        // 4, 5; the last quad ends at vertex 9.
        for (u32 q = 0; q < 4; ++q) {
            const u16 a = (u16)(2 * q);
            const u16 tri[6] = {a, (u16)(a + 2), (u16)(a + 1), (u16)(a + 1), (u16)(a + 2), (u16)(a + 3)};
            std::memcpy(indices + 6 * q, tri, sizeof(tri));
        }
        sets[strip] = GrGeosetCreate(10, CARD_PICTURE_FVF, vertices, 24, indices, 0);
    }
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(UI_CARD_FILE_GLOW_TEXTURE, path);
    HGrTexture  texture = GrTextureLoad(path, CARD_GLOW_TEX_FLAGS);
    HGrMaterial materials[2];
    const u32   op = CARD_GLOW_OP, flagsA = CARD_GLOW_FLAGS_A, flagsB = CARD_GLOW_FLAGS_B;
    materials[0] = GrMaterialCreate(1, &texture, &op, &flagsA, nullptr, nullptr, 0, CARD_GLOW_ORDER);
    materials[1] = GrMaterialCreate(1, &texture, &op, &flagsB, nullptr, nullptr, 0, CARD_GLOW_ORDER);
    HGrModel model = GrModelCreate(2, sets, materials, nullptr, nullptr);
    HandleCloseSafe(texture);
    for (u32 i = 0; i < 2; ++i) {
        HandleCloseSafe(materials[i]);
        HandleCloseSafe(sets[i]);
    }
    return model;
}

// What one card owns. ClearCards closes the models and deletes the struct; the draw list only
// borrows the handles.
struct CardModels {
    HGrModel          frameModel   = nullptr;
    HGrModel          pictureModel = nullptr;
    HGrModel          glowModel    = nullptr;
    float             uv[4]        = {0, 0, 1, 1};
    // Kept after the request so that OnFrameLanguage can ask for the same caption again in the new
    // language.
    TArray<char16_t>  coded{128};   // the caption as asked for
    // Stored with its terminating zero. It is kept so that a resize or a change of the enabled
    // state can lay the caption out again without a new request.
    TArray<char16_t>  text{128};    // the caption decoded
    TArray<HGrModel>  textModels{16};
    TArray<Vec3>      glyphOffsets{16};  // per caption model when its glyphs are stacked, else empty
    Vec3              textOffset{0, 0, 0};
};

// Joins the row's logic in m_row to the models that show it. Input handlers pass keys, clicks and
// wheel turns to the row; OnFramePrepare advances the row and then places the models, and
// OnFrameRender3d draws them. m_cards, m_vertical and the row's cards share one index and must
// grow and empty together. Notifications go to the parent synchronously, and the parent may
// destroy this object while answering, so code after such a call must check the frame's id before
// it touches a member.
class CUiCardSelect : public UiCtlClass<CUiCardSelect> {
public:
    ~CUiCardSelect() {
        ClearCards();
    }

    static void OnClassCreate(FrameMsgClassCreate* msg) {
        *msg->style |= CARD_STYLE_CLASS;
    }
    // Takes the carousel's own messages, 85 to 94. False leaves the message to the base class, as
    // for one that comes while the frame has no instance.
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* p1, void* p2, u32* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        if (hdr->msgId < UI_CARD_MSG_ADD || hdr->msgId > UI_CARD_MSG_SET_CAPTION)
            return false;
        *result = Ptr(hdr)->Message(hdr->msgId, p1, p2);
        return true;
    }

    void OnFrameCreate(void** createParam) override {
        ASSERT_MSG(createParam && *createParam, "createParam");
        // The parameters are copied, because the layout builds the path from them again at each
        // new size.
        m_params = *(const UiCardParams*)*createParam;
        ASSERT_MSG(m_params.visibleCards >= 2, "m_params.visibleCards >= 2");
        m_row.Init(m_params, Notify, Sound, this);
        const float w = m_params.cardWidth / 2.0f, h = m_params.cardHeight / 2.0f;
        const float outer[4] = {-w, -h, w, h};
        for (u32 i = 0; i < 4; ++i) {
            m_outerRect[i] = outer[i];
            m_innerRect[i] = CARD_INNER * outer[i];
        }
        // The frame's size is not known yet, so the path is built for a square window. This gives
        // the row and Camera usable values until the first layout replaces them.
        UiCardBuildPath(m_params, 1.0f, &m_path, &m_viewWidth, &m_fov);
        FrameRegisterMessage(m_frameId, FRAME_MSG_LANGUAGE);
        FrameRegisterMessage(m_frameId, FRAME_MSG_PREPARE);
        for (u32 key = CARD_KEY_FIRST; key <= CARD_KEY_LAST; ++key)
            FrameAddHotkey(m_frameId, key, CARD_HOTKEY_FLAGS);
        FrameGamepadSetFlags(m_frameId, CARD_GAMEPAD_FLAGS, 0);
        FrameGamepadSetMargin(m_frameId, CARD_GAMEPAD_MARGIN);
        FrameSetMouseFlags(m_frameId, CARD_MOUSE_FLAGS, 0);
    }

    void OnFrameKeyDown(const FrameMsgKey* msg) override {
        m_row.Key(msg->key);
    }

    // The decoded text depends on the language, so the coded captions are requested again. The
    // card's index goes along as the request's code and comes back in OnFrameTextReady.
    void OnFrameLanguage(const FrameMsgLanguage*) override {
        for (u32 i = 0; i < m_cards.Count(); ++i)
            if (m_cards[i]->coded.Count())
                FrameRequestText(m_frameId, m_cards[i]->coded.Ptr(), i);
    }

    // The first card hit in index order takes the click, even if a later one lies there as well.
    // Cards off the path are skipped, as they are not placed and their models keep an old
    // position.
    void OnFrameMouseDown(const FrameMsgMouse* msg) override {
        Camera();
        Vec3 ray;
        GrTransformGetRay(&ray, msg->x, msg->y);
        for (u32 i = 0; i < m_cards.Count(); ++i)
            if (m_row.IsOnPath(i) && HitsPicture(i, ray)) {
                // Click can notify the parent, whose answer may destroy this object, so the
                // handler returns at once without touching a member.
                m_row.Click(i, (msg->flags & (FRAME_MOUSE_FLAG_DOUBLE | FRAME_MOUSE_FLAG_GAMEPAD)) != 0);
                return;
            }
    }

    // Only records the pointer. Hovering is worked out in each OnFramePrepare, because the cards
    // can move under a pointer that stands still.
    void OnFrameMouseMove(const FrameMsgMouse* msg) override {
        m_mouse[0]      = msg->x;
        m_mouse[1]      = msg->y;
        m_hoverSelects  = (msg->flags & FRAME_MOUSE_FLAG_GAMEPAD) ? 1 : 0;
    }

    void OnFrameMouseWheelH(const FrameMsgMouse* msg) override {
        float delta;
        // The wheel's distance travels as the bits of a float in the button field. Copying the
        // bytes reads it as it is; a cast would convert the integer's value instead.
        std::memcpy(&delta, &msg->button, sizeof(delta));
        m_row.WheelH(delta, FrameHasMouseFocus(m_frameId) != 0);
    }

    void OnFramePrepare(float* elapsed) override {
        const float dt = elapsed ? *elapsed : 0.0f;
        Camera();
        // Has to be set before the row's Prepare, which calls back into Hit, and Hit tests against
        // this stored ray.
        GrTransformGetRay(&m_ray, m_mouse[0], m_mouse[1]);
        // Copied to the stack because m_frameId itself is gone if the parent destroys the carousel
        // during Prepare.
        const FrameId id    = m_frameId;
        const bool    focus = FrameHasMouseFocus(id) != 0;
        m_row.Prepare(dt, focus, m_mouse[0], m_hoverSelects != 0, Hit);
        if (!FrameIsValid(id))
            return;  // the parent's answer to a notification destroyed the carousel
        // A card the answer added or took away moves the others along the path.
        for (u32 i = 0; i < m_cards.Count(); ++i)
            if ((m_row.Card(i).flags & UI_CARD_DRAWN) && m_row.IsOnPath(i))
                Place(i);
    }

    void OnFrameRender3d(const FrameMsgRender3d*) override {
        // Rebuilt from nothing on each render, since the list holds plain handles that ClearCards
        // may have closed since the last one.
        m_drawList.Clear();
        for (u32 i = 0; i < m_cards.Count(); ++i) {
            if (!(m_row.Card(i).flags & UI_CARD_DRAWN))
                continue;
            CardModels& card = *m_cards[i];
            m_drawList.Add(card.pictureModel);
            for (u32 t = 0; t < card.textModels.Count(); ++t)
                m_drawList.Add(card.textModels[t]);
            if (i == m_row.GetSelected())
                m_drawList.Add(card.glowModel);
            m_drawList.Add(card.frameModel);
        }
        Camera();
        if (!m_drawList.Count())
            return;
        GrModelSetFrustumArray(m_drawList.Count(), m_drawList.Ptr());
        const u32 black = 0;
        // Clears the depth only, so what was drawn before stays visible around the cards but
        // cannot hide them.
        GrDeviceClear(nullptr, CARD_CLEAR_DEPTH, &black);
        GrDeviceRenderModels(nullptr, m_drawList.Count(), m_drawList.Ptr(), 0);
    }

    // A new size changes the path, the field of view and the size of the captions. The path comes
    // first, since Camera uses the field of view it sets and the projection below uses the camera.
    void OnFrameLayout(const FrameMsgLayout* msg) override {
        m_frameSize[0] = msg->clientSize.x;
        m_frameSize[1] = msg->clientSize.y;
        UiCardBuildPath(m_params, Aspect(), &m_path, &m_viewWidth, &m_fov);
        Camera();
        // Pixels per card unit from the picture's projected corners.
        float a[2], b[2];
        const Vec3 low{m_innerRect[0], m_innerRect[1], 0}, high{m_innerRect[2], m_innerRect[3], 0};
        GrTransformProject(a, &low);
        GrTransformProject(b, &high);
        const float base = m_params.textScaleBase > 0.0f ? m_params.textScaleBase : 1.0f;
        // Projected coordinates run from -1 to 1, hence the half. A picture 0.35 wide that
        // projects to -0.175..0.175 in a window of 1000 pixels gives 0.35 * 0.5 * 1000 = 175 with
        // a base of 1.
        m_textScale[0]   = std::fabs(b[0] - a[0]) * 0.5f * m_frameSize[0] / base;
        m_textScale[1]   = std::fabs(b[1] - a[1]) * 0.5f * m_frameSize[1] / base;
        const float innerWidth = m_innerRect[2] - m_innerRect[0], innerHeight = m_innerRect[3] - m_innerRect[1];
        // The scale from text units back to card units, so that the layout rectangle covers the
        // picture: 0.35 / 175 = 0.002. A base of 2 halves the rectangle to 87.5 units and doubles
        // the scale to 0.004, which enlarges the glyphs. An extent of 0 gives 0 instead of a
        // division by zero.
        m_textAspect = {m_textScale[0] > 0 ? innerWidth / m_textScale[0] : 0.0f,
                        m_textScale[1] > 0 ? innerHeight / m_textScale[1] : 0.0f, 1.0f};
        for (u32 i = 0; i < m_cards.Count(); ++i)
            LayOutCaption(i);
    }

    void OnFrameTextReady(const FrameMsgTextReady* msg) override {
        // The text arrives later than it was requested, and the cards may have been cleared
        // meanwhile, so the index is checked rather than asserted.
        if (msg->code >= m_cards.Count() || !msg->text)
            return;
        CardModels& card = *m_cards[msg->code];
        card.text.Clear();
        for (const char16_t* c = msg->text; *c; ++c)
            card.text.Add(*c);
        card.text.Add(0);
        LayOutCaption(msg->code);
    }

    // Offers the gamepad pointer the card whose path point is nearest in x. Height plays no part,
    // and at equal distance the lower index wins. Without a card well inside the window the
    // message is left as it came.
    void OnFrameGamepadPointer(FrameMsgGamepadPointer* msg, void*) override {
        Camera();
        float best = 0.0f;
        u32   found = (u32)-1;
        float point[2] = {0, 0};
        for (u32 i = 0; i < m_cards.Count(); ++i) {
            float screen[2];
            if (!ProjectedCard(i, screen))
                continue;
            const float d = std::fabs(screen[0] - msg->pos.x);
            if (found == (u32)-1 || d < best) {
                best = d, found = i;
                point[0] = screen[0], point[1] = screen[1];
            }
        }
        if (found != (u32)-1) {
            const float2 normalized{point[0], point[1]};
            FrameNormalizedToLocal(&msg->point, m_frameId, &normalized);
            msg->result = FRAME_GAMEPAD_POINTER_HANDLED;
        }
    }

    // Moves the gamepad pointer to the nearest card in the pressed horizontal direction. A purely
    // vertical press returns 0 and stays unhandled; a horizontal one counts as handled even when
    // no card lies that way.
    u32 Navigate(const FrameMsgGamepadNavigate* msg, int* handled) {
        const float direction = msg->dir.x;
        if (direction == 0.0f)
            return 0;
        if (handled)
            *handled = 1;
        Camera();
        Vec3 ray;
        GrTransformGetRay(&ray, msg->pos.x, msg->pos.y);
        float best = 0.0f;
        u32   found = (u32)-1;
        float point[2] = {0, 0};
        for (u32 i = 0; i < m_cards.Count(); ++i) {
            float screen[2];
            // The card under the pointer is left out, as the pointer may stand beside its path
            // point and would otherwise only move within the same card.
            if (!ProjectedCard(i, screen) || HitsPicture(i, ray))
                continue;
            // Positive on the pressed side. With the pointer at 0.1 and direction -1, cards at
            // -0.5, -0.1 and 0.4 give 0.6, 0.2 and -0.3, so the one at -0.1 is chosen.
            const float ahead = (screen[0] - msg->pos.x) * direction;
            if (ahead > 0.0f && (found == (u32)-1 || ahead < best)) {
                best = ahead, found = i;
                point[0] = screen[0], point[1] = screen[1];
            }
        }
        if (found != (u32)-1) {
            const float2 normalized{point[0], point[1]};
            float2       local, screen;
            FrameNormalizedToLocal(&local, m_frameId, &normalized);
            FrameMapPoint(&screen, m_frameId, &local, 0);
            FrameGamepadMovePointer(&screen);
        }
        return 1;
    }

private:
    u32 Message(u32 msgId, void* p1, void* p2) {
        switch (msgId) {
            case UI_CARD_MSG_ADD: AddCard((const UiCardAdd*)p1); break;
            case UI_CARD_MSG_CLEAR: ClearCards(); break;
            case UI_CARD_MSG_DISABLE: {
                const u32 index = (u32)(uintptr_t)p1;
                ASSERT_MSG(index < m_cards.Count(), "cardIndex < m_cards.Count()");
                const FrameId id = m_frameId;
                m_row.Disable(index);  // the selection handed on is notified: the answer may change the cards
                // The index is checked again because the answer may have cleared cards. The
                // caption is laid out anew since its colour is fixed when the text models are
                // made.
                if (FrameIsValid(id) && index < m_cards.Count())
                    LayOutCaption(index);
                break;
            }
            case UI_CARD_MSG_ENABLE: {
                const u32 index = (u32)(uintptr_t)p1;
                ASSERT_MSG(index < m_cards.Count(), "cardIndex < m_cards.Count()");
                m_row.Enable(index);
                LayOutCaption(index);
                break;
            }
            case UI_CARD_MSG_GET_SELECTED: *(u32*)p2 = m_row.GetSelected(); break;
            case UI_CARD_MSG_IS_ON_PATH: {
                const u32 index = (u32)(uintptr_t)p1;
                *(u32*)p2 = index < m_cards.Count() && m_row.IsOnPath(index) ? 1 : 0;
                break;
            }
            case UI_CARD_MSG_RESTART: m_row.Restart(); break;
            case UI_CARD_MSG_SET_SELECTED: m_row.SetSelected((u32)(uintptr_t)p1); break;
            case UI_CARD_MSG_SET_MATERIAL: {
                const UiCardMaterial* msg = (const UiCardMaterial*)p1;
                ASSERT_MSG(msg->index < m_cards.Count(), "msg.index < m_cards.Count()");
                // Replaces the material on the existing model, so the card keeps its geometry, its
                // texture coordinates and its place.
                GrModelSetMaterial(m_cards[msg->index]->pictureModel, msg->material);
                break;
            }
            case UI_CARD_MSG_SET_CAPTION: {
                const UiCardCaption* msg = (const UiCardCaption*)p1;
                ASSERT_MSG(msg->index < m_cards.Count(), "msg.index < m_cards.Count()");
                CardModels& card = *m_cards[msg->index];
                m_vertical[msg->index] = (msg->flags & UI_CARD_CAPTION_VERTICAL) ? 1 : 0;
                card.coded.Clear();
                if (msg->codedText) {
                    for (const char16_t* c = msg->codedText; *c; ++c)
                        card.coded.Add(*c);
                    card.coded.Add(0);
                    FrameRequestText(m_frameId, card.coded.Ptr(), msg->index);
                }
                break;
            }
            default: break;
        }
        return 0;
    }

    void AddCard(const UiCardAdd* msg) {
        // The old value is tested: the count goes from 0 to 1 with the first card, and only then
        // is the shared model built.
        if (!s_cardCount++)
            s_cardFrameModel = CardMakeFrameModel();
        CardModels* card   = new CardModels;
        card->frameModel   = GrModelClone(s_cardFrameModel);
        std::memcpy(card->uv, msg->uv, sizeof(card->uv));
        card->pictureModel = CardMakePicture(m_innerRect, card->uv, msg->picture);
        card->glowModel    = CardMakeGlow(m_innerRect);
        m_cards.Add(card);
        m_vertical.Add(0);
        // The row comes last, so a card it knows already has its models and its caption direction.
        m_row.Add(msg->enabled != 0);
    }

    // Serves both the clear message and the destructor. The shared count falls by one for each
    // card, so the frame model goes only when no other carousel has cards left.
    void ClearCards() {
        for (u32 i = 0; i < m_cards.Count(); ++i) {
            CardModels* card = m_cards[i];
            CloseText(card);
            HandleCloseSafe(card->frameModel);
            HandleCloseSafe(card->pictureModel);
            HandleCloseSafe(card->glowModel);
            delete card;
            ASSERT_MSG(s_cardCount, "s_cardCount");
            if (!--s_cardCount) {
                HandleCloseSafe(s_cardFrameModel);
                s_cardFrameModel = nullptr;
            }
        }
        m_cards.Clear();
        m_vertical.Clear();
        m_row.Clear();
    }

    // The offsets belong to the models one to one, so both lists are emptied together.
    static void CloseText(CardModels* card) {
        for (u32 t = 0; t < card->textModels.Count(); ++t)
            HandleCloseSafe(card->textModels[t]);
        card->textModels.Clear();
        card->glyphOffsets.Clear();
    }

    // One character (a surrogate pair whole) at a time, each laid out alone at the top of rect;
    // every caption model gets the offset that stacks its character under the one before.
    static void LayOutGlyphs(CardModels* card, const float4& rect, u32 colour, float4* bounds) {
        TArray<float4> rects{32};
        TArray<u32>    owner{32};  // the character of each caption model
        const char16_t* text = card->text.Ptr();
        for (u32 i = 0; text[i];) {
            // A high surrogate followed by a low one counts as one character of two units. Looking
            // at text[i + 1] stays within the text, because a last character is followed by the
            // terminating zero.
            const u32 units = (text[i] & 0xFC00) == 0xD800 && (text[i + 1] & 0xFC00) == 0xDC00 ? 2 : 1;
            float4           glyph{0, 0, 0, 0};
            TextLayoutParams params{};
            params.flags  = TEXT_PARAMS_BOUNDS;
            params.bounds = &glyph;
            TextLayout(0, text + i, units, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, &colour, &params, &card->textModels);
            rects.Add(glyph);
            // A character may yield no model, as a blank can, or several. If the second of three
            // characters yields none and the others one each, owner becomes {0, 2} while rects
            // still has three entries.
            while (owner.Count() < card->textModels.Count())
                owner.Add(rects.Count() - 1);
            i += units;
        }
        TArray<Vec3> offsets{32};
        offsets.SetCount(rects.Count());
        UiCardStackGlyphs(rects.Ptr(), rects.Count(), offsets.Ptr(), bounds);
        // Stores one offset for each model, not for each character. Place tells a stacked caption
        // by the two counts being equal.
        for (u32 m = 0; m < owner.Count(); ++m)
            card->glyphOffsets.Add(offsets[owner[m]]);
    }

    // Rebuilds the caption's models from the decoded text. It runs after a new text, a new size or
    // a change of the enabled state, and it drops the old models first, so an empty text leaves
    // the card without a caption.
    void LayOutCaption(u32 index) {
        ASSERT_MSG(index < m_cards.Count(), "cardIndex < m_cards.Count()");
        CardModels& card = *m_cards[index];
        CloseText(&card);
        if (!card.text.Count() || !card.text[0])
            return;
        const bool   vertical = m_vertical[index] != 0;
        // A vertical caption swaps the sides, so its lines are as long as the picture is high:
        // scales of 175 and 260 give a rectangle 260 wide and 175 high.
        const float4 rect     = vertical ? float4{0, 0, m_textScale[1], m_textScale[0]}
                                         : float4{0, 0, m_textScale[0], m_textScale[1]};
        const u32    colour   = (m_row.Card(index).flags & UI_CARD_ENABLED) ? CARD_TEXT_ENABLED : CARD_TEXT_DISABLED;
        float4 bounds{0, 0, 0, 0};
        if (vertical && TextGetLanguage() == UI_CARD_STACKED_LANGUAGE) {
            LayOutGlyphs(&card, rect, colour, &bounds);
        } else {
            TextLayoutParams params{};
            params.flags  = TEXT_PARAMS_BOUNDS;
            params.bounds = &bounds;
            TextLayout(0, card.text.Ptr(), 0xFFFFFFFF, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, &colour, &params,
                       &card.textModels);
            // A layout without glyphs returns inverted bounds. The test is written as a negation
            // so that bounds that are not numbers are caught too, as comparisons with them are
            // false.
            if (!(bounds.x0 <= bounds.x1 && bounds.y0 <= bounds.y1))
                bounds = {0, 0, 0, 0};  // nothing fitted
        }
        // bounds: left, bottom, right, top (y grows upwards)
        if (vertical)
            card.textOffset = Vec3{-bounds.x0 - CARD_CAPTION_DROP * m_textScale[1], -bounds.y1 - CARD_CAPTION_DROP * m_textScale[0], 0};
        else
            card.textOffset = Vec3{-(bounds.x0 + bounds.x1) / 2.0f, -bounds.y1 - CARD_CAPTION_DROP * m_textScale[1], 0};
    }

    float Aspect() const {
        // Before the first layout the size is 0, and the window then counts as square.
        return m_frameSize[0] > 0.0f && m_frameSize[1] > 0.0f ? m_frameSize[0] / m_frameSize[1] : 1.0f;
    }

    // Sets the view and projection for the cards. These transforms are global state, so each
    // handler that projects a point, casts a ray or renders calls this first.
    void Camera() const {
        const Vec3 eye{0, 0, -CARD_EYE_DISTANCE}, origin{0, 0, 0}, up{0, 1, 0};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &origin, &up);
        const float aspect = Aspect();
        // Half the width of the view at a depth of 100. The field of view is horizontal, so the
        // height follows from the aspect: 75 degrees gives about 76.7 to each side and, at an
        // aspect of 2, about 38.4 up and down.
        const float t      = std::tan(m_fov / 2.0f) * CARD_FRUSTUM_DEPTH;
        const float rect[4] = {-t, -t / aspect, t, t / aspect};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, CARD_FRUSTUM_DEPTH);
    }

    // Tests the ray against the picture alone, not the border or the glow. The model carries the
    // transform of its last Place, so during Prepare the test sees the card where the previous
    // frame put it.
    bool HitsPicture(u32 index, const Vec3& ray) const {
        const Vec3 eye{0, 0, -CARD_EYE_DISTANCE};
        float      dist = 1e30f;
        return GrModelIntersectRay(m_cards[index]->pictureModel, &eye, &ray, CARD_HIT_CONE, &dist, 0) != 0;
    }

    static bool Hit(void* param, u32 index) {
        CUiCardSelect* self = (CUiCardSelect*)param;
        return self->HitsPicture(index, self->m_ray);
    }
    // False when the parent's answer destroyed the carousel, and with it this object.
    static bool Notify(void* param, u32 code, u32 a, u32 b) {
        // Read before the call, since param may point to a destroyed object afterwards.
        const FrameId id = ((CUiCardSelect*)param)->m_frameId;
        // This code carries the index in the pointer itself, while the others point to two words
        // on the stack, which the parent may read only during the call.
        if (code == UI_CARD_NOTIFY_DISABLED) {
            FrameNotifyParent(id, code, (void*)(uintptr_t)a, nullptr);
        } else {
            u32 words[2] = {a, b};
            FrameNotifyParent(id, code, words, nullptr);
        }
        return FrameIsValid(id) != 0;
    }
    static void Sound(u32 fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, path);
        UiPlaySound(path, 0);
    }

    // The card's path point and its direction on screen; false when the card is not well inside.
    bool ProjectedCard(u32 index, float screen[2]) const {
        // The caller must have set the camera. The limits are those UiCardScrollIntoView works
        // with, and they also keep s within the 0..1 that UiCardPathEval asserts.
        const float s = m_row.PathPosition(index);
        if (s < 0.1f || s > 0.9f)
            return false;
        Vec3 point, direction;
        UiCardPathEval(m_path.Ptr(), m_path.Count(), s, &point, &direction);
        GrTransformProject(screen, &point);
        return true;
    }

    // Computes the transforms of one card's models from its path position, appearance and scale.
    // The card must be on the path, because UiCardPathEval asserts 0..1; OnFramePrepare checks
    // this before the call.
    void Place(u32 index) {
        CardModels& card = *m_cards[index];
        Vec3 p, t;
        UiCardPathEval(m_path.Ptr(), m_path.Count(), m_row.PathPosition(index), &p, &t);
        float length = t.x * t.x + t.y * t.y + t.z * t.z;
        // length still holds the square here, so the limit means a direction shorter than 0.0001.
        // The x axis then makes the card face the camera without any turn.
        if (length < 1e-8f) {
            t = {1, 0, 0};
        } else {
            length = std::sqrt(length);
            t      = {t.x / length, t.y / length, t.z / length};
        }
        // side = T x (0, 1, 0), up = side x T
        Vec3        side{-t.z, 0.0f, t.x};
        // The side is 0 only when the path runs straight up or down, and the z axis then stands in
        // for it.
        const float sideLength = std::sqrt(side.x * side.x + side.z * side.z);
        side = sideLength > 0.0f ? Vec3{side.x / sideLength, 0.0f, side.z / sideLength} : Vec3{0, 0, 1};
        const Vec3  up{side.y * t.z - side.z * t.y, side.z * t.x - side.x * t.z, side.x * t.y - side.y * t.x};
        // The columns are the card's x, y and z axes and its position. A direction of (0.8, 0,
        // 0.6) gives side (-0.6, 0, 0.8) and up (0, 1, 0): the card turns about the vertical and
        // stays upright.
        const float row0[4] = {t.x, up.x, side.x, p.x};
        const float row1[4] = {t.y, up.y, side.y, p.y};
        const float row2[4] = {t.z, up.z, side.z, p.z};
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
        const Vec3 xAxis{1, 0, 0};
        // Flips the card up about its horizontal middle line: appearance 0 gives -90 degrees,
        // where it is seen edge on, 0.5 gives -45 and 1 stands upright.
        GrTransformRotate(GR_TRANSFORM_WORLD, m_row.Appearance(index).current * CARD_PI / 2.0f - CARD_PI / 2.0f, &xAxis);
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // Turns coordinates of -1..1 into texture coordinates of 0..1 with v downwards, as u = 0.5
        // + 0.5 x and v = 0.5 - 0.5 y, so (-1, 1) becomes (0, 0).
        const Vec3 texOffset{0.5f, 0.5f, 0}, texScale{0.5f, -0.5f, 1};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &texOffset);
        GrTransformScale(GR_TRANSFORM_TEXTURE, &texScale);
        GrModelSetTexTransform(card.frameModel, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        GrTransformPush(GR_TRANSFORM_WORLD);
        // Set before the corner offsets, so the border moves outwards in step with the picture,
        // the glow and the caption, and the card grows as a whole.
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, m_row.Card(index).scale.current);
        // The order must match the group numbers of UiCardFrameVertex. With an outer left edge at
        // -0.3 the left groups move to -0.11964, and their outermost vertices at -0.195 land at
        // -0.31464. That overhang of 0.01464 is the same at any card size.
        const float corners[4][2] = {
            {m_outerRect[0] + CARD_CORNER_INSET, m_outerRect[3] - CARD_CORNER_INSET},
            {m_outerRect[2] - CARD_CORNER_INSET, m_outerRect[3] - CARD_CORNER_INSET},
            {m_outerRect[0] + CARD_CORNER_INSET, m_outerRect[1] + CARD_CORNER_INSET},
            {m_outerRect[2] - CARD_CORNER_INSET, m_outerRect[1] + CARD_CORNER_INSET},
        };
        for (u32 group = 0; group < 4; ++group) {
            GrTransformPush(GR_TRANSFORM_WORLD);
            const Vec3 offset{corners[group][0], corners[group][1], 0};
            GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);
            GrModelSetTransform(card.frameModel, group);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
        GrModelSetTransform(card.pictureModel, 0);
        GrModelSetTransform(card.glowModel, 0);
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // Shifting u moves the glow around the perimeter. Each side covers 0.25 of u, so a phase
        // of 0.25 carries it one side further, from the top edge to the right one.
        const Vec3 glowOffset{-m_row.Card(index).glowPhase, 0, 0};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &glowOffset);
        GrModelSetTexTransform(card.glowModel, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        GrTransformScale(GR_TRANSFORM_WORLD, &m_textAspect);
        GrTransformTranslate(GR_TRANSFORM_WORLD, &card.textOffset);
        if (!m_vertical[index]) {
            const Vec3 zAxis{0, 0, 1};
            GrTransformRotate(GR_TRANSFORM_WORLD, -CARD_PI / 2.0f, &zAxis);
        }
        // An ordinary caption has models but no offsets, so the counts differ. With no models both
        // are 0 and the loop does not run.
        const bool stacked = card.glyphOffsets.Count() == card.textModels.Count();
        for (u32 t2 = 0; t2 < card.textModels.Count(); ++t2) {
            if (!stacked) {
                GrModelSetTransform(card.textModels[t2], 0);
                continue;
            }
            // Each glyph's offset is relative to the caption, so it is undone before the next one;
            // otherwise the offsets would add up.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, &card.glyphOffsets[t2]);
            GrModelSetTransform(card.textModels[t2], 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
        // Takes back both levels still open, the card's placement and the scaled one above it.
        GrTransformPop(GR_TRANSFORM_WORLD, 2);
    }

    UiCardParams        m_params{};
    UiCardRow           m_row;
    TArray<CardModels*> m_cards{64};
    // One byte a card, 1 for a vertical caption. It is set with the caption message and read when
    // the caption is laid out and placed.
    TArray<u8>          m_vertical{64};
    float               m_innerRect[4] = {};
    float               m_outerRect[4] = {};
    float               m_frameSize[2] = {};
    float               m_fov          = UI_CARD_FOV_DEFAULT;
    float               m_mouse[2]     = {};
    u32                 m_hoverSelects = 0;
    TArray<HGrModel>    m_drawList{64};
    TArray<Vec3>        m_path{8};
    // Stays 0 until the first layout. Captions that arrive earlier are laid out again by
    // OnFrameLayout once the real size is known.
    float               m_textScale[2] = {};
    Vec3                m_textAspect{0, 0, 1};
    float               m_viewWidth = 2.0f;
    Vec3                m_ray{0, 0, 1};
};

}  // namespace

u32 UiCardSelectProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Navigation is answered here, ahead of the class's own dispatch, and only when an instance
    // exists to answer it. Without one the message takes the normal way.
    if (hdr->msgId == FRAME_MSG_GAMEPAD_NAVIGATE && hdr->param && *hdr->param)
        return CUiCardSelect::Ptr(hdr)->Navigate((const FrameMsgGamepadNavigate*)p1, (int*)p2);
    return CUiCardSelect::FrameProc(hdr, p1, p2);
}
