// The game's progress bars over the engine's progress bar.
#include "Ui/Controls/UiCtlProgress.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/MathVec.h"
#include "Const/Programmer/ConstColor.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Content layers of the textured bars. A layer's number is also its bit in dirtyFlags and in the
// masks given to FrameContentInvalidateLayers, so layer 4 is tested as 1 << 4. LAYER_LISTS is the
// size of an array indexed by layer and must stay above LAYER_TOP.
constexpr u32 LAYER_FILL    = 4;
constexpr u32 LAYER_SECOND  = 5;
constexpr u32 LAYER_SIX     = 6;
constexpr u32 LAYER_EIGHT   = 8;
constexpr u32 LAYER_TOP     = 9;
constexpr u32 LAYER_LISTS   = 10;

constexpr u32 MATERIAL_FLAGS = 0x20003E0;
constexpr u32 ART_TEX_OP     = 7;
constexpr u32 ART_LAYER      = 26;
constexpr u32 PULSE_TEX_OP   = 4;
constexpr u32 TEXT_LAYOUT    = 21;
constexpr u32 PROGRESS_TEXT_STYLE = 0xFFFFFFFF;
constexpr u32 TEXT_COLOUR    = 0xFFF0F0F0;
constexpr u32 FILL_CATEGORY  = 6;

constexpr float SKIN_FADE_SECONDS   = 0.3f;
constexpr float PULSE_IN_SECONDS    = 0.2f;
constexpr float PULSE_OUT_SECONDS   = 1.0f;
constexpr float COLOR_FADE_SECONDS  = 0.5f;
constexpr float STAT_FADE_SECONDS   = 0.2f;
// Share of the font height that a bar must have before its text is drawn: at a font height of 20
// the bar needs 14.
constexpr float TEXT_HEIGHT_SHARE   = 0.7f;
// Pulse kinds 0 and 1 pick the border art of a running pulse; 2 means that none is running.
constexpr u32   PULSE_IDLE          = 2;
constexpr u8    DIM_ALPHA           = 60;

struct Vertex {
    float x, y, z, u, v;
};

struct ArtPath {
    explicit ArtPath(u32 fileId) { MakeArchiveFilePath(fileId, text); }
    char16_t text[FILE_ID_PATH_CHARS];
};

// Closes the handle and nulls the variable, so a later test or a second Release doesn't meet a
// closed handle.
void Release(HGrModel* model) {
    HandleCloseSafe(*model);
    *model = nullptr;
}

// Closes every handle, then empties the array, which must not keep handles that were already
// closed.
void ReleaseAll(TArray<HGrModel>* models) {
    for (HGrModel model : *models)
        HandleCloseSafe(model);
    models->Clear();
}

// For models whose vertices are already in the frame's coordinates. The world transform is shared
// state, so it is reset before the model is given its transform.
void SetTransformIdentity(HGrModel model) {
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
}

u8 AlphaOf(float share) {
    return (u8)std::min(255u, MathRoundU(std::max(share, 0.0f) * 255.0f));
}

// The rectangle the bar builds in, and whether its models are turned afterwards.
bool Upright(float4* rect) {
    if (!CtlProgressRectIsVertical(rect))
        return false;
    // Changes the caller's rectangle in place. The bar is then built as if it were horizontal, and
    // TurnAndKeep turns the finished models back.
    CtlProgressRotateRect(rect);
    return true;
}

// Takes just the models built in the current pass. A model kept from an earlier pass has been
// turned already and would be turned a second time.
void TurnAndKeep(bool vertical, const std::vector<HGrModel>& made) {
    if (vertical && !made.empty())
        CtlProgressRotateModels(made.data(), (u32)made.size());
}

// A fill source over one image of an image list: the list page's material and the image's place.
void TakeListImage(FillSource* source, HFrameImageList list, u32 index, u32 width, u32 height, u32 c0, u32 c1) {
    float2 dims, pos;
    // Position and size come back in texture coordinates, so the two corners can be used directly
    // as the u and v limits of the fill.
    source->material = FrameImageListGetImage(list, index, &dims, &pos);
    source->uMin     = pos.x;
    source->vMin     = pos.y;
    source->uMax     = pos.x + dims.x;
    source->vMax     = pos.y + dims.y;
    source->width    = width;
    source->height   = height;
    // The edges are horizontal offsets inside the image. UiCtlProgressBuildFill places the image
    // so that the part between them sits at the current value.
    source->edge0    = c0;
    source->edge1    = c1;
}

// Adds a texture as the next image of the list. The index has to match because TakeListImage later
// looks the image up by the same loop counter; a gap would give a skin another skin's art.
void CopyIntoList(HFrameImageList list, u32 expectedIndex, HGrTexture texture) {
    const u32 index = FrameImageListAlloc(list);
    ASSERT_MSG(index == expectedIndex, "imageIndexToFillSourceIndexLut.Count() == imageIndex");
    const u32 origin[2] = {0, 0};
    FrameImageListSetImage(list, index, texture, origin, 0, 0);
}

// ---- The rate-arrow images, shared by the fill and the stat bars ----------------------------------------
HFrameImageList sm_rateArrowImageList;
// Number of bar classes that hold the arrow list. The fill and the stat class each take one
// reference in OnClassInit and drop it in OnClassExit.
u32             sm_referenceCount;

// Creates the list for the first user and just counts the later ones. The test sees the count from
// before the increment, so 0 means that the list has to be made.
void RateArrowsAddRef() {
    if (sm_referenceCount++)
        return;
    // Two 10 x 16 images are cut from the 32 x 16 art. Image 0 is drawn for negative rates and
    // image 1 for positive ones.
    const u32      imgDims[2] = {10, 16}, artDims[2] = {32, 16};
    const ArtPath path(UI_CTL_PROGRESS_ART_RATE_ARROWS);
    sm_rateArrowImageList = FrameImageListCreateFromArt(17, 7, 18, imgDims, artDims, path.text, 2);
}

// Closes the list when the last class lets go and nulls it, so that the next RateArrowsAddRef can
// create it again.
void RateArrowsRelease() {
    ASSERT_MSG(sm_referenceCount, "sm_referenceCount");
    if (--sm_referenceCount)
        return;
    HandleCloseSafe(sm_rateArrowImageList);
    sm_rateArrowImageList = nullptr;
}

// Adds one text and appends its models to the caller's array, which then owns them. The optional
// widest value can grow but never shrink, so whatever is laid out around the text keeps its
// distance when a shorter text follows.
void AddProgressText(FrameId id, const char16_t* text, const float4& rect, u32 fontFlags, TArray<HGrModel>* models, u32 layer,
             float* widest) {
    float4 bounds{0, 0, 0, 0};
    TextLayoutParams params = {};
    params.flags = 1;
    // The layout writes the text's bounds into this local, which is read right after the call.
    params.bounds = &bounds;
    const u32 colour = TEXT_COLOUR;
    FrameContentAddText(id, text, 0xFFFFFFFF, &rect, TEXT_LAYOUT, PROGRESS_TEXT_STYLE, fontFlags, &colour, &params, models, layer);
    if (widest)
        *widest = std::max(*widest, bounds.x1 - bounds.x0);
}

// Text rectangle: the bar's rectangle lowered by the UI scale.
float4 TextRect(const float4& rect) {
    const float s = FrameGetUiScale();
    return float4{rect.x0, rect.y0 - s, rect.x1, rect.y1 - s};
}

// Frames a rectangle with border art, either cut in thirds or with fixed borders of 16. The caller
// owns the returned model and has to be ready for null.
HGrModel AddBorder(FrameId id, const float4& rect, u32 art, u32 artSize, u32 texOp, u32 layer, bool thirds) {
    const ArtPath path(art);
    const u32     artDims[2] = {artSize, artSize};
    HGrModel      model = nullptr;
    if (thirds) {
        FrameContentAddArtBorderThirds(id, &rect, path.text, artDims, texOp, ART_LAYER, layer, &model);
    } else {
        const float4 borders{16, 16, 16, 16};
        FrameContentAddArtBorder(id, &rect, &borders, path.text, artDims, texOp, ART_LAYER, layer, &model);
    }
    return model;
}

// ---- Action bar ----------------------------------------------------------------------------------------
FillSource s_actionSources[UI_CTL_PROGRESS_ACTION_SKINS];

// A skinned bar with text, a border, a cross-fade between skins and a pulsing border. It keeps the
// handles of all its models, since each change of opacity, fade or pulse has to set their alpha
// again without rebuilding them. Messages that Own doesn't take go on to the class procedure and
// its base, CtlProgressProc.
class CAction : public CtlInstance<CAction> {
public:
    static void OnClassCreate(FrameMsgClassCreate* msg) { *msg->baseProc = CtlProgressProc; }
    // Fills one image list with every skin's art and then reads back the material and place of
    // each image. Image i is skin i.
    static void OnClassInit() {
        const u32       dims[2] = {256, 16};
        HFrameImageList list    = FrameImageListCreate(0, 7, 18, dims);
        for (u32 i = 0; i < UI_CTL_PROGRESS_ACTION_SKINS; ++i) {
            ASSERT_MSG(!s_actionSources[i].material, "!ptr->material");
            const ArtPath path(UI_CTL_PROGRESS_ART_ACTION_FIRST + i);
            HGrTexture    texture = GrTextureLoad(path.text, 0x30);
            CopyIntoList(list, i, texture);
            HandleCloseSafe(texture);
        }
        for (u32 i = 0; i < UI_CTL_PROGRESS_ACTION_SKINS; ++i) {
            TakeListImage(&s_actionSources[i], list, i, 256, 16, 180, 186);
            ASSERT_MSG(s_actionSources[i].material, "ptr->material");
        }
        // The sources keep the material handles they took from the list, and OnClassExit closes
        // those, so the list itself can go.
        HandleClose(list);
    }
    static void OnClassExit() {
        for (FillSource& source : s_actionSources) {
            HandleCloseSafe(source.material);
            // Resetting the whole record also nulls the material, which OnClassInit asserts when
            // the class is set up again.
            source = FillSource{};
        }
    }

    void OnFrameCreate(void**) { FrameSetOwnOpacity(m_frameId, 1); }
    // The lists own the models of the ordinary layers; the two animated models are held apart and
    // need their own release.
    ~CAction() override {
        for (TArray<HGrModel>& list : m_lists)
            ReleaseAll(&list);
        Release(&m_previousSkinModel);
        Release(&m_pulseModel);
    }

    u32 OnFrameMeasure(FrameMsgMeasure* msg) {
        *msg->size = {msg->availableWidth, FrameGetFontHeight(m_frameId) + 2};
        return 0;
    }
    u32 OnFrameMessage(u32 msgId, void* p1, void*) {
        // The opacity isn't drawn by a rebuild: it is stored and multiplied into the alpha of the
        // models that already exist.
        if (msgId == FRAME_MSG_OPACITY && p1) {
            const float opacity = *(const float*)p1;
            if (opacity != m_opacity) {
                m_opacity = opacity;
                UpdateAlpha();
            }
        }
        return 0;
    }
    // Runs the skin fade and the pulse. As long as one of them is moving, new alphas are enough;
    // when one ends, its layer is invalidated and Content drops the model that is no longer
    // wanted.
    void OnFrameUpdate(float* elapsed) {
        const float dt = elapsed[1];
        bool alphas = false;
        if (m_skinFade > 0) {
            m_skinFade = std::max(0.0f, m_skinFade - dt);
            // At the end both fill layers are rebuilt. With m_skinFade at 0, Content releases the
            // old skin's model and makes no new one.
            if (m_skinFade == 0)
                FrameContentInvalidateLayers(m_frameId, (1u << LAYER_FILL) | (1u << LAYER_SECOND));
            else
                alphas = true;
        }
        if (m_pulseKind != PULSE_IDLE) {
            m_pulseTime += dt;
            if (m_pulseTime < PULSE_IN_SECONDS) {
                // The time left in the rise goes in as the remaining time, so the intensity climbs
                // from 0 to 1 over the first 0.2 seconds.
                m_pulseIntensity = UiCtlProgressEase(PULSE_IN_SECONDS - m_pulseTime, PULSE_IN_SECONDS);
                alphas = true;
            } else if (m_pulseTime < PULSE_IN_SECONDS + PULSE_OUT_SECONDS) {
                // Here the time already spent is passed as the remaining time, which turns the
                // curve round: the intensity falls from 1 to 0. At 0.7 seconds, 0.5 of the 1.0
                // second has passed and the intensity is 0.5.
                m_pulseIntensity = UiCtlProgressEase(m_pulseTime - PULSE_IN_SECONDS, PULSE_OUT_SECONDS);
                alphas = true;
            } else {
                // The kind has to be idle before the layer is redrawn, otherwise Content would
                // build the pulse border again.
                m_pulseKind = PULSE_IDLE;
                FrameContentInvalidateLayers(m_frameId, 1u << LAYER_TOP);
            }
        }
        if (alphas)
            UpdateAlpha();
    }

    // Returns 1 when the message is dealt with, and the procedure then stops there. A 0 lets the
    // message go on to the class procedure.
    u32 Own(u32 msgId, void* p1, void* p2) {
        switch (msgId) {
        case FRAME_MSG_GET_MARGINS: *(float4*)p2 = {4, 2, 4, 2}; return 1;
        case CTL_PROGRESS_MSG_DRAW: Content(*(const CtlProgressDraw*)p1); return 1;
        case CTL_PROGRESS_MSG_REFRESH: {
            // A bit mask of what changed: bits 1 and 2 affect both fill layers, bit 4 the text.
            // Without any of these bits nothing is redrawn.
            const u32 parts = (u32)(uintptr_t)p1;
            u32 mask = 0;
            if (parts & 3)
                mask |= (1u << LAYER_FILL) | (1u << LAYER_SECOND);
            if (parts & 4)
                mask |= 1u << LAYER_SIX;
            if (mask)
                FrameContentInvalidateLayers(m_frameId, mask);
            return 1;
        }
        case UI_CTL_PROGRESS_MSG_PULSE:
        case UI_CTL_PROGRESS_MSG_PULSE_SECOND:
            // A new pulse replaces a running one and starts again from 0. The layer must be
            // invalidated because the two kinds use different border art.
            m_pulseKind = msgId == UI_CTL_PROGRESS_MSG_PULSE ? 0 : 1;
            m_pulseTime = 0;
            m_pulseIntensity = 0;
            Animate();
            FrameContentInvalidateLayers(m_frameId, 1u << LAYER_TOP);
            return 1;
        case UI_CTL_PROGRESS_MSG_SET_SKIN: {
            const u32 skin = (u32)(uintptr_t)p1;
            // The value equal to the number of skins is allowed and selects no skin; the bar then
            // shows the flat placeholder.
            ASSERT_MSG(skin <= UI_CTL_PROGRESS_ACTION_SKINS, "skin <= UI_CTL_PROGRESS_ACTION_SKINS");
            if (skin == m_skin)
                return 1;
            m_skin = skin;
            // The old source is saved before it is overwritten, because the fade still builds a
            // model from it. During a fade, this is the skin that was being faded in.
            m_previousSource = m_source;
            m_source = skin < UI_CTL_PROGRESS_ACTION_SKINS ? skin : UI_CTL_PROGRESS_ACTION_NONE;
            // Only two real skins are cross-faded. A change to or from the placeholder happens at
            // once.
            if (m_previousSource != UI_CTL_PROGRESS_ACTION_NONE && m_source != UI_CTL_PROGRESS_ACTION_NONE) {
                m_skinFade = SKIN_FADE_SECONDS;
                Animate();
            } else {
                m_skinFade = 0;
            }
            FrameContentInvalidateLayers(m_frameId, (1u << LAYER_FILL) | (1u << LAYER_SECOND));
            return 1;
        }
        default: return 0;
        }
    }

    // Seconds left of the skin fade, counting down from 0.3; 0 means no fade.
    float m_skinFade = 0;
    // Index into s_actionSources, or UI_CTL_PROGRESS_ACTION_NONE for the placeholder. It must be
    // tested before it is used as an index, as FillOf does.
    u32   m_source = UI_CTL_PROGRESS_ACTION_NONE;

private:
    // Either way the result is a new model, and the caller has to keep or close its handle.
    HGrModel FillOf(u32 source, const float4& rect, u32 value, u32 maximum) {
        return source == UI_CTL_PROGRESS_ACTION_NONE ? UiCtlProgressBuildPlaceholder(rect, value, maximum)
                                                     : UiCtlProgressBuildFill(rect, s_actionSources[source], value, maximum);
    }
    // Rebuilds the layers marked dirty and leaves the others alone. Each new model is stored with
    // its owner and also noted in made, so that a vertical bar can turn exactly this pass's models
    // at the end.
    void Content(const CtlProgressDraw& draw) {
        // The old handles of the dirty layers are dropped first, even when the rectangle then
        // proves invalid and nothing is built.
        for (u32 layer = 0; layer < LAYER_LISTS; ++layer)
            if (draw.dirtyFlags & (1u << layer))
                ReleaseAll(&m_lists[layer]);
        float4 rect = draw.clientRect;
        if (!MathRectIsValid(&rect))
            return;
        const bool vertical = Upright(&rect);
        std::vector<HGrModel> made;
        if (draw.dirtyFlags & (1u << LAYER_FILL)) {
            HGrModel model = FillOf(m_source, rect, draw.curr, draw.max);
            FrameContentAddModels(m_frameId, 1, &model, LAYER_FILL);
            m_lists[LAYER_FILL].Add(model);
            made.push_back(model);
        }
        if (draw.dirtyFlags & (1u << LAYER_SECOND)) {
            Release(&m_previousSkinModel);
            // The old skin lies on the layer above the new fill and fades out over it. Both are
            // built with the same value, so their edges coincide.
            if (m_skinFade > 0) {
                m_previousSkinModel = FillOf(m_previousSource, rect, draw.curr, draw.max);
                FrameContentAddModels(m_frameId, 1, &m_previousSkinModel, LAYER_SECOND);
                made.push_back(m_previousSkinModel);
            }
        }
        // Text is left out on vertical bars and on bars lower than 0.7 of the font height. The
        // layer then stays empty, because its list was released above.
        if ((draw.dirtyFlags & (1u << LAYER_SIX)) && draw.text && !vertical &&
            TEXT_HEIGHT_SHARE * FrameGetFontHeight(m_frameId) <= rect.y1 - rect.y0) {
            const u32 before = m_lists[LAYER_SIX].Count();
            AddProgressText(m_frameId, draw.text, TextRect(rect), 0x40, &m_lists[LAYER_SIX], LAYER_SIX, nullptr);
            for (u32 i = before; i < m_lists[LAYER_SIX].Count(); ++i)
                made.push_back(m_lists[LAYER_SIX][i]);
        }
        if (draw.dirtyFlags & (1u << LAYER_EIGHT)) {
            // The border reaches beyond the fill by 3 on the left and at the bottom, by 4 on the
            // right and by 2 at the top.
            const float4 around{rect.x0 - 3, rect.y0 - 3, rect.x1 + 4, rect.y1 + 2};
            if (HGrModel model = AddBorder(m_frameId, around, UI_CTL_PROGRESS_ART_ACTION_BORDER, 32, ART_TEX_OP,
                                           LAYER_EIGHT, false)) {
                m_lists[LAYER_EIGHT].Add(model);
                made.push_back(model);
            }
        }
        if (draw.dirtyFlags & (1u << LAYER_TOP)) {
            // An idle bar stops after this release, which is how a finished pulse disappears.
            Release(&m_pulseModel);
            ASSERT_MSG(m_pulseKind <= PULSE_IDLE, "No valid case for switch variable 'm_pulseKind'");
            if (m_pulseKind != PULSE_IDLE) {
                const float4 around{rect.x0 - 3, rect.y0 - 3, rect.x1 + 4, rect.y1 + 2};
                m_pulseModel = AddBorder(m_frameId, around,
                                         m_pulseKind == 0 ? UI_CTL_PROGRESS_ART_PULSE : UI_CTL_PROGRESS_ART_PULSE_SECOND,
                                         32, PULSE_TEX_OP, LAYER_TOP, false);
                if (m_pulseModel)
                    made.push_back(m_pulseModel);
            }
        }
        TurnAndKeep(vertical, made);
        // New models don't carry the bar's opacity or the state of a running fade yet, so the
        // alphas are set again after each rebuild.
        UpdateAlpha();
    }
    // Writes the alpha of every model the bar holds. The lists get the plain opacity, while the
    // old skin and the pulse border also have their own factor.
    void UpdateAlpha() {
        for (TArray<HGrModel>& list : m_lists)
            for (HGrModel model : list)
                GrModelSetAlpha(model, AlphaOf(m_opacity));
        // The old skin's share is what the new one hasn't reached yet: with 0.15 of 0.3 seconds
        // left the ease is 0.5, so it has half of the bar's opacity.
        if (m_previousSkinModel)
            GrModelSetAlpha(m_previousSkinModel,
                            AlphaOf(m_opacity * (1 - UiCtlProgressEase(m_skinFade, SKIN_FADE_SECONDS))));
        if (m_pulseModel)
            GrModelSetAlpha(m_pulseModel, AlphaOf(m_opacity * m_pulseIntensity));
    }
    // Registers for the update message on first use. The flag is not cleared again, so the updates
    // go on afterwards and OnFrameUpdate finds nothing to do while no fade or pulse runs.
    void Animate() {
        if (!m_updating) {
            m_updating = true;
            FrameRegisterMessage(m_frameId, FRAME_MSG_UPDATE);
        }
    }

    // Owned handles, indexed by content layer. The old skin and the pulse border are not in here,
    // because UpdateAlpha would give them the plain opacity.
    TArray<HGrModel> m_lists[LAYER_LISTS];
    float            m_opacity = 1;
    u32              m_previousSource = UI_CTL_PROGRESS_ACTION_NONE;
    HGrModel         m_previousSkinModel = nullptr;
    float            m_pulseTime = 0;
    HGrModel         m_pulseModel = nullptr;
    float            m_pulseIntensity = 0;
    u32              m_pulseKind = PULSE_IDLE;
    u32              m_skin = UI_CTL_PROGRESS_ACTION_NONE;
    bool             m_updating = false;
};

// ---- Fill bar ------------------------------------------------------------------------------------------
FillSource sm_fillBaseFillSource;
FillSource sm_fillMarkerFillSource;

// Makes a fill source from a texture of its own, so the u and v limits cover the whole image. The
// texture handle is closed after the material has been created from it; the material is closed by
// OnClassExit.
void MakeOwnSource(FillSource* source, u32 art) {
    const ArtPath path(art);
    HGrTexture    texture = GrTextureLoad(path.text, 0);
    const u32     texOp = ART_TEX_OP, texFlags = 410;
    source->material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    HandleCloseSafe(texture);
    source->uMin = source->vMin = 0;
    source->uMax = source->vMax = 1;
    source->width = source->height = 16;
    source->edge0 = 6;
    source->edge1 = 5;
}

// A bar with a tinted fill, an untinted marker at the value, a tinted border and rate arrows. The
// fill and border models are kept because their colours fade between rebuilds. The marker and the
// arrows don't change once drawn, so their handles are given up at the end of each Content pass.
class CFill : public CtlInstance<CFill> {
public:
    static void OnClassCreate(FrameMsgClassCreate* msg) { *msg->baseProc = CtlProgressProc; }
    static void OnClassInit() {
        ASSERT_MSG(!sm_fillBaseFillSource.material, "!sm_fillBaseFillSource.material");
        ASSERT_MSG(!sm_fillMarkerFillSource.material, "!sm_fillMarkerFillSource.material");
        MakeOwnSource(&sm_fillBaseFillSource, UI_CTL_PROGRESS_ART_FILL_BASE);
        MakeOwnSource(&sm_fillMarkerFillSource, UI_CTL_PROGRESS_ART_FILL_MARKER);
        // Pairs with RateArrowsRelease in OnClassExit; the list is shared with the stat bars.
        RateArrowsAddRef();
    }
    static void OnClassExit() {
        for (FillSource* source : {&sm_fillBaseFillSource, &sm_fillMarkerFillSource}) {
            HandleCloseSafe(source->material);
            *source = FillSource{};
        }
        RateArrowsRelease();
    }

    // Updates are requested from the start, so the colour messages only have to set a fade time.
    void OnFrameCreate(void**) { FrameRegisterMessage(m_frameId, FRAME_MSG_UPDATE); }
    ~CFill() override {
        Release(&m_borderModel);
        Release(&m_fillModel);
    }
    u32 OnFrameMeasure(FrameMsgMeasure* msg) {
        *msg->size = {msg->availableWidth, FrameGetFontHeight(m_frameId) + 2};
        return 0;
    }
    // Counts both fades down and recolours the kept models. The time is lowered before the colour
    // is computed, so the last step reaches 0 and sets exactly the target colour. A fade also runs
    // on while its model doesn't exist.
    void OnFrameUpdate(float* elapsed) {
        const float dt = elapsed[1];
        if (m_borderFade > 0) {
            m_borderFade = std::max(0.0f, m_borderFade - dt);
            if (m_borderModel) {
                const u32 colour = BorderNow();
                GrModelSetColor(m_borderModel, &colour);
            }
        }
        if (m_fillFade > 0) {
            m_fillFade = std::max(0.0f, m_fillFade - dt);
            if (m_fillModel) {
                const u32 colour = FillNow();
                GrModelSetColor(m_fillModel, &colour);
            }
        }
    }

    u32 Own(u32 msgId, void* p1, void*) {
        switch (msgId) {
        case FRAME_MSG_GET_MARGINS: return 0;  // answered in FillMargins
        case CTL_PROGRESS_MSG_DRAW: Content(*(const CtlProgressDraw*)p1); return 1;
        case CTL_PROGRESS_MSG_REFRESH:
            // The marker sits at the value just like the fill, so the two are always rebuilt
            // together.
            if ((u32)(uintptr_t)p1 & 3)
                FrameContentInvalidateLayers(m_frameId, (1u << LAYER_FILL) | (1u << LAYER_SECOND));
            return 1;
        case UI_CTL_PROGRESS_MSG_SET_BORDER_COLOR:
            ASSERT_MSG(p1, "borderColor");
            // The colour shown at this moment becomes the start of the new fade. It has to be
            // computed before the target and the time change, or a message that arrives during a
            // fade would make the colour jump.
            m_borderFrom = BorderNow();
            m_borderColor = *(const u32*)p1;
            m_borderFade = COLOR_FADE_SECONDS;
            return 1;
        case UI_CTL_PROGRESS_MSG_SET_FILL_COLOR:
            ASSERT_MSG(p1, "fillColor");
            // As for the border: the current mix is taken first, then the target and the time are
            // replaced.
            m_fillFrom = FillNow();
            m_fillColor = *(const u32*)p1;
            m_fillFade = COLOR_FADE_SECONDS;
            return 1;
        // The rate is the pointer value itself, with its sign. Its layer is redrawn just when it
        // changes, and a rate of 0 leaves the layer without arrows.
        case UI_CTL_PROGRESS_MSG_SET_RATE: {
            const i32 rate = (i32)(intptr_t)p1;
            if (rate != m_rate) {
                m_rate = rate;
                FrameContentInvalidateLayers(m_frameId, 1u << LAYER_SIX);
            }
            return 1;
        }
        default: return 0;
        }
    }

    // The colour to show right now, with or without a fade. Every place that colours the border
    // uses it, so a rebuild in the middle of a fade doesn't show.
    u32 BorderNow() const { return UiCtlProgressFadeColor(m_borderFade, m_borderFrom, m_borderColor); }
    u32 FillNow() const { return UiCtlProgressFadeColor(m_fillFade, m_fillFrom, m_fillColor); }
    HGrModel m_borderModel = nullptr;
    HGrModel m_fillModel = nullptr;

private:
    // Rebuilds the dirty layers. All new models go into made for turning; those without a member
    // to hold them also go into temporary and are closed at the end.
    void Content(const CtlProgressDraw& draw) {
        float4 rect = draw.clientRect;
        if (!MathRectIsValid(&rect))
            return;
        const bool vertical = Upright(&rect);
        std::vector<HGrModel> made, temporary;
        if (draw.dirtyFlags & (1u << LAYER_FILL)) {
            Release(&m_fillModel);
            m_fillModel = UiCtlProgressBuildFill(rect, sm_fillBaseFillSource, draw.curr, draw.max);
            // A fresh model has no tint, so it gets the current colour before it is added.
            const u32 colour = FillNow();
            GrModelSetColor(m_fillModel, &colour);
            FrameContentAddModels(m_frameId, 1, &m_fillModel, LAYER_FILL);
            made.push_back(m_fillModel);
        }
        if (draw.dirtyFlags & (1u << LAYER_SECOND)) {
            HGrModel marker = UiCtlProgressBuildFill(rect, sm_fillMarkerFillSource, draw.curr, draw.max);
            FrameContentAddModels(m_frameId, 1, &marker, LAYER_SECOND);
            made.push_back(marker);
            temporary.push_back(marker);
        }
        // The test for a rate other than 0 is required, since UiCtlProgressAddRateArrows asserts
        // on 0.
        if ((draw.dirtyFlags & (1u << LAYER_SIX)) && m_rate) {
            TArray<HGrModel> arrows;
            // This bar draws no text, so the text width is 0 and the arrows start from the plain
            // gap around the centre.
            UiCtlProgressAddRateArrows(m_frameId, LAYER_SIX, rect, m_rate, FrameGetFontHeight(m_frameId), 0, &arrows);
            for (HGrModel model : arrows) {
                made.push_back(model);
                temporary.push_back(model);
            }
        }
        if (draw.dirtyFlags & (1u << LAYER_EIGHT)) {
            Release(&m_borderModel);
            const float4 around{rect.x0 - 3, rect.y0 - 3, rect.x1 + 3, rect.y1 + 3};
            m_borderModel = AddBorder(m_frameId, around, UI_CTL_PROGRESS_ART_FILL_BORDER, 16, ART_TEX_OP, LAYER_EIGHT, true);
            if (m_borderModel) {
                const u32 colour = BorderNow();
                GrModelSetColor(m_borderModel, &colour);
                made.push_back(m_borderModel);
            }
        }
        // Turning needs the handles, so it comes before the temporary ones are closed.
        TurnAndKeep(vertical, made);
        for (HGrModel model : temporary)
            HandleClose(model);
    }

    i32   m_rate = 0;
    // Seconds left of the fade. While it is 0, the From colour is ignored and the target is shown.
    float m_borderFade = 0;
    u32   m_borderFrom = 0xFFFFFFFF;
    u32   m_borderColor = 0xFFFFFFFF;
    float m_fillFade = 0;
    u32   m_fillFrom = 0xFFFFFFFF;
    u32   m_fillColor = 0xFFFFFFFF;
};

// ---- Rectangle bar -------------------------------------------------------------------------------------
HGrModel sm_whiteRectangleModel;

// A thin bar of two flat rectangles. Both are clones of one white unit square: transforms give
// them their place and size, and model colours their tint. A new value, colour or opacity
// therefore changes the models in place, without rebuilding content.
class CRect : public CtlInstance<CRect> {
public:
    static void OnClassCreate(FrameMsgClassCreate* msg) { *msg->baseProc = CtlProgressProc; }
    static void OnClassInit() {
        ASSERT_MSG(!sm_whiteRectangleModel, "!sm_whiteRectangleModel");
        const u32   white = 0xFFFFFFFF;
        HGrTexture  texture = GrTextureCreateColor(&white);
        const u32   texOp = ART_TEX_OP, texFlags = ART_LAYER;
        HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, MATERIAL_FLAGS, 0);
        HandleClose(texture);
        // The square runs from 0 to 1 in both directions, so the scale in UpdateTransforms is
        // directly the width and height in the frame.
        const float unit[4] = {0, 0, 1, 1};
        sm_whiteRectangleModel = GrBuildQuadModel(unit, 0, 1, material);
        HandleClose(material);
    }
    static void OnClassExit() {
        ASSERT_MSG(sm_whiteRectangleModel, "sm_whiteRectangleModel");
        HandleClose(sm_whiteRectangleModel);
        sm_whiteRectangleModel = nullptr;
    }

    void OnFrameCreate(void**) {
        FrameSetOwnOpacity(m_frameId, 1);
        // Each bar needs clones of its own, because transform and colour belong to the model. They
        // must exist before the two updates below, which use both.
        m_backgroundModel = GrModelClone(sm_whiteRectangleModel);
        m_foregroundModel = GrModelClone(sm_whiteRectangleModel);
        UpdateTransforms();
        UpdateColors();
    }
    ~CRect() override {
        ASSERT_MSG(m_backgroundModel && m_foregroundModel, "m_backgroundModel && m_foregroundModel");
        Release(&m_backgroundModel);
        Release(&m_foregroundModel);
    }
    // Three UI scale units high: one for the line of background below the foreground, one for the
    // foreground and one for the line above.
    u32 OnFrameMeasure(FrameMsgMeasure* msg) {
        *msg->size = {msg->availableWidth, FrameGetUiScale() * 3};
        return 0;
    }
    // The size enters just through the transforms, so a new layout needs nothing more. This also
    // makes up for the call in OnFrameCreate, which does nothing while the size is 0.
    void OnFrameLayout(FrameMsgLayout*) { UpdateTransforms(); }
    u32 OnFrameMessage(u32 msgId, void* p1, void*) {
        if (msgId == FRAME_MSG_OPACITY && p1) {
            const float opacity = *(const float*)p1;
            if (opacity != m_opacity) {
                m_opacity = opacity;
                UpdateColors();
            }
        }
        return 0;
    }
    // Lets the flash die away with a critically damped spring, which keeps both a value and a
    // velocity. With the time constant 0.5, omega is 4. A step of 0.1 seconds from flash 1 at rest
    // gives x = 0.4, t = 0.4 and k = 0.671, so the flash drops to about 0.939 and the velocity
    // becomes about -1.07.
    void OnFrameUpdate(float* elapsed) {
        const float dt = elapsed[1];
        const float omega = 2 / m_timeConstant;
        const float x = omega * dt;
        const float d = m_flash - m_flashTarget;
        const float t = (d * omega + m_flashVelocity) * dt;
        // Approximates e to the power -x by the first terms of the series for e to the power x.
        // The divisor stays at 1 or more for any step that isn't negative, so a long step can't
        // blow the value up.
        const float k = 1 / (1 + x + 0.5f * x * x + x * x * x / 6);
        m_flash = m_flashTarget + (d + t) * k;
        m_flashVelocity = (m_flashVelocity - t * omega) * k;
        UpdateColors();
    }

    u32 Own(u32 msgId, void* p1, void*) {
        switch (msgId) {
        case FRAME_MSG_GET_MARGINS: return 0;
        // The same two models are added each time and stay owned by the bar, so no handle is
        // closed here. The background is on layer 0, the foreground above it on layer 1.
        case CTL_PROGRESS_MSG_DRAW: {
            const auto& draw = *(const CtlProgressDraw*)p1;
            if (draw.dirtyFlags & 1)
                FrameContentAddModels(m_frameId, 1, &m_backgroundModel, 0);
            if (draw.dirtyFlags & 2)
                FrameContentAddModels(m_frameId, 1, &m_foregroundModel, 1);
            return 1;
        }
        case CTL_PROGRESS_MSG_REFRESH:
            // A new value or maximum just stretches the foreground.
            if ((u32)(uintptr_t)p1 & 3)
                UpdateTransforms();
            return 1;
        case UI_CTL_PROGRESS_MSG_FLASH:
            // Jumps to full white at once; the updates then bring it back. The velocity of an
            // earlier flash is kept.
            m_flash = 1.0f;
            UpdateColors();
            if (!m_updating) {
                m_updating = true;
                FrameRegisterMessage(m_frameId, FRAME_MSG_UPDATE);
            }
            return 1;
        case UI_CTL_PROGRESS_MSG_SET_COLOR: {
            ASSERT_MSG(p1, "color");
            const u32 colour = *(const u32*)p1;
            if (colour != m_colour) {
                m_colour = colour;
                UpdateColors();
            }
            return 1;
        }
        default: return 0;
        }
    }

    HGrModel m_backgroundModel = nullptr;
    HGrModel m_foregroundModel = nullptr;
    // Share of white mixed into the foreground: 0 shows the plain colour, 1 pure white.
    float    m_flash = 0;

private:
    void UpdateColors() {
        // The opacity counts twice here: 0.5 gives 0.25 and thus an alpha of 64.
        const u8  alpha = AlphaOf(m_opacity * m_opacity);
        // The colour bits stay 0, so the background is black and only its alpha varies.
        const u32 background = (u32)alpha << 24;
        GrModelSetColor(m_backgroundModel, &background);
        u32 foreground = (u32)alpha << 24;
        for (u32 shift : {16u, 8u, 0u}) {
            const float c = (float)((m_colour >> shift) & 0xFF);
            // Moves each channel towards 255 by the flash: a channel of 100 at flash 0.4 becomes
            // 162. The clamp keeps a value outside 0 to 255 from spilling into the neighbouring
            // channels. The top byte of m_colour isn't used, as the alpha comes from the opacity.
            const int   lit = std::clamp(MathRound(c + (255 - c) * m_flash), 0, 255);
            foreground |= (u32)lit << shift;
        }
        GrModelSetColor(m_foregroundModel, &foreground);
    }
    // Fits both rectangles to the frame and the value. The background covers the frame, and the
    // foreground lies one scale unit inside it and grows to the right.
    void UpdateTransforms() {
        float2 size;
        FrameGetGeometry(m_frameId, nullptr, &size, nullptr, nullptr);
        // Before the first layout there is no size to fit; the models keep what they have.
        if (size.x == 0 || size.y == 0)
            return;
        const float s = FrameGetUiScale();
        // Rounds to whole UI scale units so that the edges don't blur: at scale 2 a width of 100.8
        // is 50.4 units and becomes 100.
        const float W = MathRoundF(size.x / s) * s, H = MathRoundF(size.y / s) * s;
        u32 value = 0, maximum = 0;
        // The base control holds value and maximum, so they are asked for by message. Both start
        // at 0, which gives an empty bar if no answer comes.
        FrameSendMessage(m_frameId, CTL_PROGRESS_MSG_GET_VALUE, nullptr, &value);
        FrameSendMessage(m_frameId, CTL_PROGRESS_MSG_GET_MAX, nullptr, &maximum);
        const float f = UiCtlProgressFraction(value, maximum);
        // The filled width is also rounded to whole units: with W = 100, scale 2 and half the
        // value, 96 * 0.5 / 2 is 24 units, or 48. The lower limit of 0.001 keeps the scale from
        // becoming 0 on an empty bar.
        const float fill = std::max(MathRoundF((W - 2 * s) * f / s), 0.001f) * s;
        const Vec3 backScale{W, H, 1}, backOffset{0, 0, 0};
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformScaleTranslate(GR_TRANSFORM_WORLD, &backScale, &backOffset);
        GrModelSetTransform(m_backgroundModel, 0);
        const Vec3 foreScale{fill, H - 2 * s, 1}, foreOffset{s, s, 0};
        // The world transform still holds the background's scale at this point and has to be reset
        // first.
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformScaleTranslate(GR_TRANSFORM_WORLD, &foreScale, &foreOffset);
        GrModelSetTransform(m_foregroundModel, 0);
    }

    float m_timeConstant = 0.5f;
    float m_flashTarget = 0;
    float m_flashVelocity = 0;
    float m_opacity = 1;
    u32   m_colour = 0xFFFFFFFF;
    bool  m_updating = false;
};

// ---- Stat bar ------------------------------------------------------------------------------------------
FillSource s_statSources[FILL_SOURCE_INDICES];

// A stat bar with a choice of fills, a secondary value, overlays, text and rate arrows. The style
// bits come with every message and are handed down instead of being stored. Only the fading old
// fill and the text models are kept; the rest belongs to the frame's content after a Content pass.
class CStat : public CtlInstance<CStat> {
public:
    static void OnClassCreate(FrameMsgClassCreate* msg) { *msg->baseProc = CtlProgressProc; }
    static void OnClassInit() {
        const u32       dims[2] = {16, 16};
        HFrameImageList list    = FrameImageListCreate(0, 7, 18, dims);
        for (u32 i = 0; i < FILL_SOURCE_INDICES; ++i) {
            ASSERT_MSG(!s_statSources[i].material, "!fillSource->material");
            HGrTexture texture;
            // Sources below the first team index have art of their own, and number 9 lies outside
            // the run of consecutive files. The sources from there on are recoloured copies of one
            // team image.
            if (i < FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST) {
                const ArtPath path(i == 9 ? UI_CTL_PROGRESS_ART_STAT_SOURCE_9 : UI_CTL_PROGRESS_ART_STAT_FIRST + i);
                texture = GrTextureLoad(path.text, 0x30);
            } else {
                const ArtPath path(UI_CTL_PROGRESS_ART_STAT_TEAM);
                HGrTexture    base = GrTextureLoad(path.text, 0x70);
                // The adjustment changes the texture itself, so it works on a duplicate and leaves
                // the loaded image as it was for the next team.
                texture = GrTextureDuplicate(base);
                HandleCloseSafe(base);
                const u32 team = i - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST;
                // Team 0 takes its colours from row 7 and the others from the row with their own
                // number.
                const ConstColorAdjust* row = ConstColorGetGuildColorInfo(team ? team : 7);
                GrTextureAdjust(texture, row->brightness, row->contrast, row->hue, row->saturation, row->value);
            }
            CopyIntoList(list, i, texture);
            HandleCloseSafe(texture);
        }
        for (u32 i = 0; i < FILL_SOURCE_INDICES; ++i) {
            TakeListImage(&s_statSources[i], list, i, 16, 16, 5, 4);
            ASSERT_MSG(s_statSources[i].material, "ptr->material");
        }
        HandleClose(list);
        RateArrowsAddRef();
    }
    static void OnClassExit() {
        for (FillSource& source : s_statSources) {
            HandleCloseSafe(source.material);
            source = FillSource{};
        }
        RateArrowsRelease();
    }

    ~CStat() override {
        Release(&m_previousModel);
        ReleaseAll(&m_textModels);
    }
    u32 OnFrameMeasure(FrameMsgMeasure* msg) {
        *msg->size = {msg->availableWidth, FrameGetFontHeight(m_frameId) + 2};
        return 0;
    }
    // Only the old fill changes during a fade. When the time runs out, both fill layers are
    // redrawn and Content releases that model.
    void OnFrameUpdate(float* elapsed) {
        if (m_crossfade <= 0)
            return;
        m_crossfade = std::max(0.0f, m_crossfade - elapsed[1]);
        if (m_crossfade == 0)
            FrameContentInvalidateLayers(m_frameId, (1u << LAYER_FILL) | (1u << LAYER_SECOND));
        else if (m_previousModel)
            GrModelSetAlpha(m_previousModel, CrossfadeAlpha());
    }

    u32 Own(u32 msgId, void* p1, void*, u32 style) {
        switch (msgId) {
        case CTL_PROGRESS_MSG_DRAW: Content(*(const CtlProgressDraw*)p1, style); return 1;
        case CTL_PROGRESS_MSG_REFRESH: {
            const u32 parts = (u32)(uintptr_t)p1;
            u32 mask = 0;
            if (parts & 1)
                mask |= 1u << LAYER_FILL;
            // Bit 2 also redraws the second layer, because the secondary fill there is measured
            // against the maximum. Bit 1 alone leaves it as it is.
            if (parts & 2)
                mask |= (1u << LAYER_FILL) | (1u << LAYER_SECOND);
            if (parts & 4)
                mask |= 1u << LAYER_EIGHT;
            if (mask)
                FrameContentInvalidateLayers(m_frameId, mask);
            return 1;
        }
        case UI_CTL_PROGRESS_MSG_SET_OVERLAY_A:
        case UI_CTL_PROGRESS_MSG_SET_OVERLAY_B: {
            const u32 bit = msgId == UI_CTL_PROGRESS_MSG_SET_OVERLAY_A ? 1u : 2u;
            // The two overlays are independent bits, 1 for A and 2 for B. Any p1 other than null
            // switches the bit on and null switches it off.
            const u32 flags = p1 ? (m_overlay | bit) : (m_overlay & ~bit);
            if (flags != m_overlay) {
                m_overlay = flags;
                FrameContentInvalidateLayers(m_frameId, 1u << LAYER_TOP);
            }
            return 1;
        }
        case UI_CTL_PROGRESS_MSG_SET_SECONDARY: {
            const u32 value = (u32)(uintptr_t)p1;
            if (value != m_secondary) {
                m_secondary = value;
                FrameContentInvalidateLayers(m_frameId, 1u << LAYER_SECOND);
            }
            return 1;
        }
        case UI_CTL_PROGRESS_MSG_SET_RATE: {
            const i32 rate = (i32)(intptr_t)p1;
            if (rate != m_rate) {
                m_rate = rate;
                FrameContentInvalidateLayers(m_frameId, 1u << LAYER_EIGHT);
            }
            return 1;
        }
        case UI_CTL_PROGRESS_MSG_SET_STAT_SKIN: {
            const u32 skin = (u32)(uintptr_t)p1;
            // The number of skins itself is allowed and stands for no skin, just as COLOR_IDS
            // stands for no colour below.
            ASSERT_MSG(skin <= UI_CTL_PROGRESS_STAT_SKINS, "skin <= UI_CTL_PROGRESS_STAT_SKINS");
            if (skin != m_skin) {
                m_skin = skin;
                ChooseSource(style);
            }
            return 1;
        }
        case UI_CTL_PROGRESS_MSG_SET_COLOR_ID: {
            const u32 colorId = (u32)(uintptr_t)p1;
            ASSERT_MSG(colorId <= COLOR_IDS, "colorId <= COLOR_IDS");
            if (colorId != m_teamColorId) {
                m_teamColorId = colorId;
                ChooseSource(style);
            }
            return 1;
        }
        default: return 0;
        }
    }

    // Index into s_statSources. FILL_SOURCE_INDICES is one past the last entry and means the
    // placeholder, so it must not be used as an index.
    u32   m_source = FILL_SOURCE_INDICES;
    u32   m_previousSource = FILL_SOURCE_INDICES;
    float m_crossfade = 0;
    float m_widestText = 0;

private:
    // Alpha of the old fill: 255 when the fade starts and 0 when it ends.
    u8 CrossfadeAlpha() const { return AlphaOf(1 - UiCtlProgressEase(m_crossfade, STAT_FADE_SECONDS)); }
    // Works out the fill source from skin and colour id together, so either message can arrive
    // first. A combination without a source leaves the placeholder.
    void ChooseSource(u32 style) {
        u32 source = FILL_SOURCE_INDICES;
        // Without a colour id, skins 0 to 6 are their own source, 7 becomes 8 and 8 becomes 9.
        // Source 7 is skipped because Content uses it for the secondary fill.
        if (m_teamColorId == COLOR_IDS) {
            if (m_skin <= 6)
                source = m_skin;
            else if (m_skin == 7)
                source = 8;
            else if (m_skin == 8)
                source = 9;
        } else if (m_skin == 5) {
            // Of all skins only 5 has team colours: colour id 2 picks the third of the recoloured
            // images. Any other skin with a colour id shows the placeholder.
            source = FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST + m_teamColorId;
        }
        m_previousSource = m_source;
        m_source = source;
        // No fade when one side is the placeholder. The dim style is left out as well, because
        // Content gives all its models one fixed alpha.
        if (m_previousSource == FILL_SOURCE_INDICES || m_source == FILL_SOURCE_INDICES ||
            (style & UI_CTL_PROGRESS_STYLE_DIM)) {
            m_crossfade = 0;
        } else {
            m_crossfade = STAT_FADE_SECONDS;
            if (!m_updating) {
                m_updating = true;
                FrameRegisterMessage(m_frameId, FRAME_MSG_UPDATE);
            }
        }
        FrameContentInvalidateLayers(m_frameId, (1u << LAYER_FILL) | (1u << LAYER_SECOND));
    }
    HGrModel FillOf(u32 source, const float4& rect, u32 value, u32 maximum) {
        return source == FILL_SOURCE_INDICES ? UiCtlProgressBuildPlaceholder(rect, value, maximum)
                                             : UiCtlProgressBuildFill(rect, s_statSources[source], value, maximum);
    }
    // Rebuilds the dirty layers, turns the new models on a vertical bar, dims them if the style
    // asks for it and finally closes the handles that no member keeps.
    void Content(const CtlProgressDraw& draw, u32 style) {
        float4 rect = draw.clientRect;
        if (!MathRectIsValid(&rect))
            return;
        const bool vertical = Upright(&rect);
        std::vector<HGrModel> made, temporary;
        // Notes a model for turning and dimming and skips null. The flag says who closes it: true
        // for this pass, false when a member such as m_previousModel or m_textModels already owns
        // it, which would otherwise be closed twice.
        auto keep = [&](HGrModel model, bool temporaryRef) {
            if (!model)
                return;
            made.push_back(model);
            if (temporaryRef)
                temporary.push_back(model);
        };
        if (draw.dirtyFlags & (1u << LAYER_FILL)) {
            HGrModel model = FillOf(m_source, rect, draw.curr, draw.max);
            FrameContentAddModels(m_frameId, 1, &model, LAYER_FILL);
            keep(model, true);
        }
        if (draw.dirtyFlags & (1u << LAYER_SECOND)) {
            Release(&m_previousModel);
            // The secondary fill and the fading old fill share this layer, and the secondary one
            // wins. It shows while it is below the maximum, so 30 of 100 is drawn and 100 of 100
            // is not.
            if (m_secondary < draw.max) {
                HGrModel model = UiCtlProgressBuildFill(rect, s_statSources[7], m_secondary, draw.max);
                FrameContentAddModels(m_frameId, 1, &model, LAYER_SECOND);
                keep(model, true);
            } else if (m_crossfade > 0) {
                m_previousModel = FillOf(m_previousSource, rect, draw.curr, draw.max);
                FrameContentAddModels(m_frameId, 1, &m_previousModel, LAYER_SECOND);
                GrModelSetAlpha(m_previousModel, CrossfadeAlpha());
                keep(m_previousModel, false);
            }
        }
        if (draw.dirtyFlags & (1u << LAYER_SIX)) {
            float4 around{rect.x0 - 2, rect.y0 - 2, rect.x1 + 2, rect.y1 + 2};
            u32    art = UI_CTL_PROGRESS_ART_STAT_BORDER, artSize = 16;
            // Without the border the bar gets end caps that stand out by 7 on each side. An open
            // end has no cap and stops at the bar's own edge; if both open styles are set, the
            // right one counts.
            if (style & UI_CTL_PROGRESS_STYLE_NO_BORDER) {
                around = {rect.x0 - 7, rect.y0 - 2, rect.x1 + 7, rect.y1 + 2};
                art = UI_CTL_PROGRESS_ART_STAT_CAP;
                artSize = 32;
                if (style & UI_CTL_PROGRESS_STYLE_OPEN_RIGHT) {
                    around.x1 = rect.x1;
                    art = UI_CTL_PROGRESS_ART_OPEN_RIGHT;
                } else if (style & UI_CTL_PROGRESS_STYLE_OPEN_LEFT) {
                    around.x0 = rect.x0;
                    art = UI_CTL_PROGRESS_ART_OPEN_LEFT;
                }
            }
            keep(AddBorder(m_frameId, around, art, artSize, ART_TEX_OP, LAYER_SIX, true), true);
        }
        if (draw.dirtyFlags & (1u << LAYER_EIGHT)) {
            ReleaseAll(&m_textModels);
            const float h = FrameGetFontHeight(m_frameId);
            const bool  overflow = (style & UI_CTL_PROGRESS_STYLE_TEXT_OVERFLOW) != 0;
            // With the overflow style the text is shown on any bar. Otherwise the bar must be
            // horizontal and at least 0.7 of the font height high.
            const bool  shown = draw.text && (overflow || (!vertical && rect.y1 - rect.y0 >= TEXT_HEIGHT_SHARE * h));
            if (shown) {
                float4 textRect = TextRect(rect);
                if (overflow) {
                    // Both sides move by the same amount, so the centre stays where it was while
                    // the text gets far more room than the bar has.
                    textRect.x0 -= 5000;
                    textRect.x1 += 5000;
                }
                AddProgressText(m_frameId, draw.text, textRect, 0x10, &m_textModels, LAYER_EIGHT, &m_widestText);
                for (HGrModel model : m_textModels)
                    keep(model, false);
            }
            if (m_rate) {
                TArray<HGrModel> arrows;
                // The arrows are placed around the widest text so far and not the present one, so
                // they don't wander as the digits change. Without text the width is 0.
                UiCtlProgressAddRateArrows(m_frameId, LAYER_EIGHT, rect, m_rate, h, shown ? m_widestText : 0, &arrows);
                for (HGrModel model : arrows)
                    keep(model, true);
            }
        }
        if (draw.dirtyFlags & (1u << LAYER_TOP)) {
            u32 art = 0;
            // Both bits have to be tested first, since each of the later tests is also true for 3.
            if ((m_overlay & 3) == 3)
                art = UI_CTL_PROGRESS_ART_OVERLAY_AB;
            else if (m_overlay & 2)
                art = UI_CTL_PROGRESS_ART_OVERLAY_B;
            else if (m_overlay & 1)
                art = UI_CTL_PROGRESS_ART_OVERLAY_A;
            if (art)
                keep(AddBorder(m_frameId, {rect.x0 - 2, rect.y0 - 2, rect.x1 + 2, rect.y1 + 2}, art, 16, ART_TEX_OP,
                               LAYER_TOP, true),
                     true);
        }
        TurnAndKeep(vertical, made);
        // Comes after all the layers and replaces any alpha set before, including that of a fading
        // fill.
        if (style & UI_CTL_PROGRESS_STYLE_DIM)
            for (HGrModel model : made)
                GrModelSetAlpha(model, DIM_ALPHA);
        // These handles were needed for turning and dimming. From here on it is the frame's
        // content that keeps the models.
        for (HGrModel model : temporary)
            HandleClose(model);
    }

    HGrModel         m_previousModel = nullptr;
    // The largest u32 is never below the maximum, so no secondary fill is drawn until a value is
    // set.
    u32              m_secondary = 0xFFFFFFFF;
    i32              m_rate = 0;
    u32              m_skin = UI_CTL_PROGRESS_STAT_SKINS;
    u32              m_teamColorId = COLOR_IDS;
    u32              m_overlay = 0;
    TArray<HGrModel> m_textModels;
    bool             m_updating = false;
};

// The frame's record slot holds the bar object. Either the slot or its content can be null, and
// the caller then passes the message on to the class procedure.
template <class T>
T* RecordOf(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? (T*)*hdr->param : nullptr;
}

// Filter in front of Own: the three shared messages and the ids 95 to 100. A message handled in
// Own but not let through here would never reach it.
bool IsOwnMessage(u32 msgId) {
    return msgId == FRAME_MSG_GET_MARGINS || msgId == CTL_PROGRESS_MSG_DRAW || msgId == CTL_PROGRESS_MSG_REFRESH ||
           (msgId >= 95 && msgId <= 100);
}

}  // namespace

// ---- Procedures ----------------------------------------------------------------------------------------
u32 UiCtlProgressActionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The bar's own handling comes first, and a handled message ends here. Everything else, and
    // any message without a bar object, goes to the class procedure.
    if (IsOwnMessage(hdr->msgId))
        if (CAction* self = RecordOf<CAction>(hdr); self && self->Own(hdr->msgId, p1, p2))
            return 0;
    return CAction::FrameProc(hdr, p1, p2);
}

u32 UiCtlProgressFillProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Answered before the bar object is looked up, so the margins are right even when there is
    // none.
    if (hdr->msgId == FRAME_MSG_GET_MARGINS) {
        ASSERT_MSG(p2, "clientBorder");
        *(float4*)p2 = {2, 2, 2, 2};
        return 0;
    }
    if (IsOwnMessage(hdr->msgId))
        if (CFill* self = RecordOf<CFill>(hdr); self && self->Own(hdr->msgId, p1, p2))
            return 0;
    return CFill::FrameProc(hdr, p1, p2);
}

u32 UiCtlProgressRectProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_MARGINS) {
        ASSERT_MSG(p2, "clientBorder");
        *(float4*)p2 = {0, 0, 0, 0};
        return 0;
    }
    if (IsOwnMessage(hdr->msgId))
        if (CRect* self = RecordOf<CRect>(hdr); self && self->Own(hdr->msgId, p1, p2))
            return 0;
    return CRect::FrameProc(hdr, p1, p2);
}

u32 UiCtlProgressStatProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Only a bar with a border sets margins here. With the no-border style the message goes on to
    // the class procedure, which is why it is also kept away from Own below.
    if (hdr->msgId == FRAME_MSG_GET_MARGINS && !(hdr->style & UI_CTL_PROGRESS_STYLE_NO_BORDER)) {
        ASSERT_MSG(p2, "clientBorder");
        *(float4*)p2 = {2, 2, 2, 2};
        return 0;
    }
    if (IsOwnMessage(hdr->msgId) && hdr->msgId != FRAME_MSG_GET_MARGINS)
        if (CStat* self = RecordOf<CStat>(hdr); self && self->Own(hdr->msgId, p1, p2, hdr->style))
            return 0;
    return CStat::FrameProc(hdr, p1, p2);
}

// ---- Arithmetic ----------------------------------------------------------------------------------------
float UiCtlProgressFraction(u32 value, u32 maximum) {
    // An empty maximum counts as an empty bar and avoids a division by zero. A value above the
    // maximum gives 1, so 150 of 100 is simply full. The division uses double because large u32
    // values don't fit exactly into a float.
    if (!maximum)
        return 0.0f;
    return (float)std::min(1.0, (double)value / (double)maximum);
}

// Slides the source image along the bar so that its edge part marks the value, cuts off what lies
// outside and stretches the outermost columns over what the image doesn't reach. Example: a bar
// from 0 to 306, a 256 wide image with edges 180 and 186 and half the value give p = 150, so the
// image runs from L = -30 to E = 226.
HGrModel UiCtlProgressBuildFill(const float4& rect, const FillSource& source, u32 value, u32 maximum) {
    const float f = UiCtlProgressFraction(value, maximum);
    const float W = (float)source.width;
    const float w = (float)((i32)source.edge1 - (i32)source.edge0);
    // The travel is the bar's width less the edge part, so with 6 units of edge the part starts at
    // 0 for an empty bar and ends exactly at 306 for a full one. Rounding keeps it on whole units.
    const float p = MathRoundF((rect.x1 - rect.x0 - w) * f + rect.x0);
    const float a = w >= 0 ? p : p + w;
    const float b = w >= 0 ? p + w : p;
    const float L = a - (float)source.edge0;
    const float E = b + (W - (float)source.edge1);
    // Cuts the image to the bar. In the example left is 0 and right is 226, so uL skips the first
    // 30 of 256 columns and uR stays at uMax.
    const float left = std::max(L, rect.x0), right = std::min(E, rect.x1);
    const float du = source.uMax - source.uMin;
    const float uL = source.uMin + du * (left - L) / W;
    const float uR = source.uMax - du * (E - right) / W;

    // At most four columns of two vertices: the bar's ends and the image's ends.
    Vertex vertices[8];
    u32    count = 0;
    auto pair = [&](float x, float u) {
        // The upper vertex comes first and gets vMin, because y grows upwards while the image's v
        // grows downwards.
        vertices[count++] = {x, rect.y1, 0, u, source.vMin};
        vertices[count++] = {x, rect.y0, 0, u, source.vMax};
    };
    // The image begins inside the bar, so the gap on its left is filled with its first column. The
    // same happens on the right with the last one, in the example from 226 to 306.
    if (rect.x0 < L)
        pair(rect.x0, source.uMin);
    pair(left, uL);
    pair(right, uR);
    if (E < rect.x1)
        pair(rect.x1, source.uMax);
    u16 indices[18];
    u32 indexCount = 0;
    // Neighbouring columns share their vertices, so n columns make n - 1 quads of two triangles.
    // Three quads need 18 indices, the size of the array.
    for (u32 quad = 0; quad + 1 < count / 2; ++quad) {
        const u16 base = (u16)(quad * 2);
        for (u16 corner : {0, 2, 1, 2, 3, 1})
            indices[indexCount++] = (u16)(base + corner);
    }
    HGrGeoset geoset = GrGeosetCreate(count, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices, indexCount, indices, 0);
    HGrModel  model = GrModelCreate(1, &geoset, &source.material, nullptr, nullptr);
    // The geoset was made for this model alone and its handle is closed here. The material belongs
    // to the source and stays open for the next fill.
    HandleClose(geoset);
    SetTransformIdentity(model);
    GrModelSetCategory(model, FILL_CATEGORY);
    return model;
}

// Stands in for a fill when no source is chosen: two flat quads that meet at the value. A bar from
// 0 to 200 with 50 of 200 is split at 50.
HGrModel UiCtlProgressBuildPlaceholder(const float4& rect, u32 value, u32 maximum) {
    const float xf = rect.x0 + (rect.x1 - rect.x0) * UiCtlProgressFraction(value, maximum);
    const float quads[2][4] = {{rect.x0, rect.y0, xf, rect.y1}, {xf, rect.y0, rect.x1, rect.y1}};
    const u32   colours[2] = {UI_CTL_PROGRESS_PLACEHOLDER_FILLED, UI_CTL_PROGRESS_PLACEHOLDER_EMPTY};
    HGrGeoset   geosets[2];
    HGrMaterial materials[2];
    for (u32 i = 0; i < 2; ++i) {
        geosets[i] = GrBuildQuadGeoset(quads[i], 0, 1);
        materials[i] = GrMaterialCreateColor(&colours[i], MATERIAL_FLAGS, 0);
    }
    HGrModel model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    // The model was built from these, so the local handles are no longer needed.
    for (u32 i = 0; i < 2; ++i) {
        HandleClose(geosets[i]);
        HandleClose(materials[i]);
    }
    SetTransformIdentity(model);
    return model;
}

// Places a row of arrows beside the centre: to the right for a positive count, to the left for a
// negative one. Arrows that don't fit are dropped. The image list must exist, which the fill and
// stat classes see to in OnClassInit.
void UiCtlProgressAddRateArrows(FrameId frameId, u32 layer, const float4& rect, i32 count, float arrowHeight,
                                float textWidth, TArray<HGrModel>* models) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(layer < FRAME_CONTENT_LAYERS, "contentLayer < FRAME_CONTENT_LAYERS");
    ASSERT_MSG(MathRectIsValid(&rect), "MathRectIsValid(boundingRect)");
    ASSERT_MSG(count != 0, "0 != arrows");
    ASSERT_MSG(arrowHeight > 0.0f, "arrowHeight > 0.0f");
    ASSERT_MSG(textWidth >= 0.0f, "textWidth >= 0.0f");
    const float cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
    // Keeps the 10 to 16 proportions of the arrow image.
    const float aw = arrowHeight * 10.0f / 16.0f;
    // Widened before abs, because the smallest i32 has no positive counterpart in 32 bits.
    const u32   n = (u32)std::abs((long long)count);
    const float total = (float)(n + 1) * aw;
    const float gap = textWidth > 0 ? textWidth + 2 * aw : 3 * aw;
    // The first arrow starts half a gap from the centre, or closer if the row would pass the bar's
    // end. With a bar from 0 to 200, height 16, text 40 and count 2, aw is 10, total 30 and gap
    // 60: arrows stand at 130 and 140. Count -2 mirrors this with 60 and 50.
    float       left = count > 0 ? std::min(rect.x1 - total, cx + gap / 2) : std::max(rect.x0 + total, cx - gap / 2) - aw;
    const float step = count > 0 ? aw : -aw;
    const u32   image = count > 0 ? 1 : 0;
    for (u32 i = 0; i < n; ++i, left += step) {
        // Ends the row at the first arrow that would leave the bar, which also bounds the loop for
        // huge counts.
        if (rect.x0 > left || left + aw > rect.x1)
            break;
        const float4 arrow{left, cy - arrowHeight / 2, left + aw, cy + arrowHeight / 2};
        HGrModel     model = nullptr;
        // Without an array the arrows are only drawn. With one, the caller receives the handles
        // and has to close them.
        FrameContentAddImage(frameId, &arrow, sm_rateArrowImageList, image, layer, models ? &model : nullptr);
        if (models && model)
            models->Add(model);
    }
}

// Smooth curve from 0 at the start to 1 when no time remains: with 0.25 of 1 second left, s is
// 0.75 and the result 0.84375. The callers keep remaining between 0 and duration. A duration of 0
// counts as finished and avoids the division.
float UiCtlProgressEase(float remaining, float duration) {
    if (duration <= 0)
        return 1.0f;
    const float s = 1 - remaining / duration;
    return std::clamp(3 * s * s - 2 * s * s * s, 0.0f, 1.0f);
}

// Mixes two colours byte by byte, alpha included, over the fixed colour fade time. The early
// returns give the exact end colours. Halfway, with 0.25 seconds left, a byte going from 0 to 255
// is 127.5 and is cut to 127.
u32 UiCtlProgressFadeColor(float remaining, u32 from, u32 to) {
    if (remaining <= 0)
        return to;
    if (remaining >= COLOR_FADE_SECONDS)
        return from;
    const float t = UiCtlProgressEase(remaining, COLOR_FADE_SECONDS);
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const float a = (float)((from >> shift) & 0xFF), b = (float)((to >> shift) & 0xFF);
        out |= (std::min(255u, MathFloorU(std::max(0.0f, a + (b - a) * t))) & 0xFF) << shift;
    }
    return out;
}
