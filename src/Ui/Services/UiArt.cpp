/*
 * Draws shared interface art from archive files into frame content layers, either through plain
 * draw calls or through frame procedures that answer content messages. A draw call turns its file
 * id into an archive path and hands it to the frame content functions; the band instead builds its
 * own texture, material, geometry and model. The bordered panel class draws through the same panel
 * call that screens can use directly. The image button class relies on one image list, made at
 * class init and released at class shutdown, so its content message draws nothing outside that
 * span.
 */
#include "Ui/Services/UiArt.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"

namespace {

constexpr u32 ART_TEXOP = 7;

// The path that names an archive file.
struct ArtPath {
    char16_t text[FILE_ID_PATH_CHARS];
    // The path is written into the object's own buffer, so path.text is good only while the
    // ArtPath lives; users keep it in a local until the drawing call has returned.
    explicit ArtPath(u32 fileId) { MakeArchiveFilePath(fileId, text); }
};

// Shared by the buttons of the class and owned here; null before class init and after class
// shutdown.
HFrameImageList s_imageButtonList = nullptr;

}  // namespace

// Vertices are packed at the stride of the sets in use, while the buffer is sized for the maximum.
// With count 2 the stride is 3 + 4 = 7 floats, so corner 3 starts at float 21. The format passed
// to GrGeosetCreate must name the same count, or the vertices would be read at the wrong stride.
HGrGeoset UiCreateQuadGeoset(const float2* size, u32 count, const float2* texSizes, const float2* texPositions) {
    ASSERT(size);
    ASSERT_MSG(count <= UI_QUAD_MAX_TEX_SETS, "count <= UI_QUAD_MAX_TEX_SETS");
    // Without texture sets both arrays may be null, since the inner loop then never reads them.
    ASSERT(!count || (texSizes && texPositions));
    constexpr u32 MAX_FLOATS = 3 + 2 * UI_QUAD_MAX_TEX_SETS;
    const u32     stride = 3 + 2 * count;
    float         vertices[4 * MAX_FLOATS];
    // Corner c: x from bit 0, the upper edge (y = 0, texture far edge) from bit 1.
    for (u32 c = 0; c < 4; ++c) {
        const bool right = c & 1, top = c & 2;
        float*     v = vertices + c * stride;
        v[0] = right ? size->x : 0;
        v[1] = top ? 0 : size->y;
        v[2] = 0;
        for (u32 k = 0; k < count; ++k) {
            v[3 + 2 * k] = texPositions[k].x + (right ? texSizes[k].x : 0);
            v[4 + 2 * k] = texPositions[k].y + (top ? texSizes[k].y : 0);
        }
    }
    // Both triangles run round the rectangle in the same direction; changing the order of one
    // would turn it to face the other way.
    u16 indices[6] = {0, 1, 2, 1, 3, 2};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(count), vertices, 6, indices, 0);
}

int UiArtDrawSelection(FrameId frameId, const float4* rect, u32 layer, int selected, int highlighted,
                       HGrModel* modelOut) {
    ASSERT(rect);
    // Cleared before the early return, so a caller can test the model even when nothing is drawn.
    if (modelOut)
        *modelOut = nullptr;
    if (!selected && !highlighted)
        return 0;
    // The two states together have art of their own; the single borders are not laid over each
    // other.
    const u32 file = selected && highlighted ? UI_ART_FILE_SELECTED_HIGHLIGHTED
                     : selected              ? UI_ART_FILE_SELECTED
                                             : UI_ART_FILE_HIGHLIGHTED;
    const ArtPath path(file);
    const u32 artDims[2] = {16, 16};
    // The border lies around the content: a rect of {10, 10, 50, 50} is drawn as {8, 8, 52, 52}.
    const float4 grown{rect->x0 - 2, rect->y0 - 2, rect->x1 + 2, rect->y1 + 2};
    FrameContentAddArtBorderThirds(frameId, &grown, path.text, artDims, ART_TEXOP, 0, layer, modelOut);
    return 1;
}

void UiArtDrawBand(FrameId frameId, const float2* size, u32 layer) {
    ASSERT(size);
    const ArtPath path(UI_ART_FILE_BAND);
    HGrTexture texture = GrTextureLoad(path.text, 32);
    const u32 texOp = ART_TEXOP, texFlags = 18;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0x20003E0, GR_SORT_DEFAULT);
    // This function needs its texture handle only until the material has been created.
    HandleClose(texture);
    const float w = size->x, h = size->y;
    float cap = 384, s = 0.75f;
    // Two caps of 384 need a width of 768. At w = 1000 the caps cover 0 to 384 and 616 to 1000,
    // with the middle between them. At w = 600 both cap and inner are 300, so the caps meet and
    // the middle has no width.
    const bool narrow = w - 384 < 384;
    if (narrow) {
        cap = w / 2;
        s = (w / 2) / 384;
    }
    const float inner = narrow ? w / 2 : w - cap;
    // Here y grows upwards, so the band covers y from h - 128 to h; a height of 768 gives 640 to
    // 768 before snapping.
    const float top = FrameSnapToUiScale(h), bottom = FrameSnapToUiScale(h - 128);
    const float left = FrameSnapToUiScale(0), right = FrameSnapToUiScale(w);
    const float u0 = 1.0f / 1024, vTop = 1.0f / 256, vBottom = 255.0f / 256;
    float vertices[8 * 5] = {
        left,  top,    0, u0, vTop,  left,  bottom, 0, u0, vBottom,  // left edge
        cap,   top,    0, s,  vTop,  cap,   bottom, 0, s,  vBottom,  // inner edge of the left cap
        inner, top,    0, s,  vTop,  inner, bottom, 0, s,  vBottom,  // inner edge of the right cap
        right, top,    0, 0,  vTop,  right, bottom, 0, 0,  vBottom,  // right edge, mirrored
    };
    // The vertices come in pairs, one pair for each of four columns, the top vertex even and the
    // bottom one odd. Six indices make the quad between neighbouring columns; in a narrow band the
    // middle quad (2 4 5, 2 5 3) has no area.
    u16 indices[18] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
    HGrGeoset geoset = GrGeosetCreate(8, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices, 18, indices, 0);
    if (geoset && material) {
        HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        if (model) {
            FrameContentAddModels(frameId, 1, &model, layer);
            HandleClose(model);
        }
    }
    // Reached also when one of the two creations gave null, so each handle is released on its own.
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
}

void UiArtDrawHeaderBar(FrameId frameId, const float2* size, u32 layer) {
    ASSERT(size);
    const ArtPath path(UI_ART_FILE_HEADER_BAR);
    const u32 artDims[2] = {256, 64}, imagePos[2] = {0, 0}, imageSize[2] = {256, 64};
    // The bar hangs from the upper edge: a height of 600 puts it at y 536 to 600.
    const float4 rect{0, size->y - 64, size->x, size->y};
    FrameContentAddArt(frameId, &rect, path.text, artDims, imagePos, imageSize, ART_TEXOP, 18, layer, nullptr);
}

void UiArtDrawPanel(FrameId frameId, const float4* rect, u32 layer) {
    ASSERT(rect);
    const ArtPath path(UI_ART_FILE_PANEL_BORDER);
    const u32 artDims[2] = {128, 128};
    FrameContentAddArtBorderThirds(frameId, rect, path.text, artDims, ART_TEXOP, 0, layer, nullptr);
}

u32 UiPanelBorderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        // Bit 0 stands for layer 0, the one drawn here; a value of 2 leaves the border alone. The
        // message goes on to the base procedure either way.
        if (msg->dirtyLayers & 1)
            UiArtDrawPanel(hdr->frameId, &msg->frameRect, 0);
        break;
    }
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {8, 14, 16, 10};  // {left, bottom, right, top}
        return 0;
    // Answered without the base procedure, which could otherwise replace the result.
    case FRAME_MSG_HIT_TEST:
        *((FrameMsgHitTest*)p1)->result = 0;
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

u32 UiArtMarkerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CONTENT_UPDATE) {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        if (msg->dirtyLayers & 1) {
            const ArtPath path(UI_ART_FILE_MARKER);
            const u32 artDims[2] = {16, 16}, imagePos[2] = {0, 0}, imageSize[2] = {16, 16};
            const float4& c = msg->clientRect;
            // The marker hangs outside the client area, to the left of its lower corner: a corner
            // at (20, 30) gives x 4 to 20 and y 18 to 34.
            const float4 rect{c.x0 - 16, c.y0 - 12, c.x0, c.y0 + 4};
            FrameContentAddArt(hdr->frameId, &rect, path.text, artDims, imagePos, imageSize, 4, 0, 0, nullptr);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

u32 UiArtImageButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        const ArtPath path(UI_ART_FILE_IMAGE_BUTTON);
        // Art of 64 x 32 holds two columns and two rows of 32 x 16 images, of which three are
        // used.
        const u32 imgDims[2] = {32, 16}, artDims[2] = {64, 32};
        s_imageButtonList = FrameImageListCreateFromArt(19, 7, 0, imgDims, artDims, path.text, 3);
        return 0;
    }
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseSafe(s_imageButtonList);
        s_imageButtonList = nullptr;
        return 0;
    // Layer 0 is taken over completely: the base procedure is not called, so the button's usual
    // look does not appear under the image. Other layers still go to the base.
    case FRAME_MSG_CONTENT_ADD: {
        const auto* add = (const FrameMsgContentAdd*)p1;
        if (add->layer != 0)
            break;
        const FrameId id = hdr->frameId;
        // Disabled is tested first and wins, so a checked button that is disabled shows image 2,
        // not 1.
        u32 image = 0;
        if (!FrameIsEnabled(id))
            image = 2;
        else if (FrameHasMouseFocus(id) || CtlBtnGetChecked(id) || CtlBtnGetPushed(id))
            image = 1;
        if (FrameIsValid(id) && s_imageButtonList)
            FrameContentAddImage(id, &add->rect, s_imageButtonList, image, add->layer, add->modelOut);
        return 0;
    }
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {0, 0, 0, 0};
        return 0;
    // The same size as one image of the list, so the two must change together.
    case FRAME_MSG_MEASURE:
        *((FrameMsgMeasure*)p1)->size = {32, 16};
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
