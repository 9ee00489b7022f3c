// The skill image's overlays.
#include "Ui/Game/Controls/GmCtlSkImageEffect.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/MathVec.h"
#include "Base/Rtl/Rand.h"
#include "Const/ConstKey.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Controls/GmClock.h"
#include "Ui/Services/UiInput.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Controls {

namespace {

// Bit n of dirtyLayers stands for layer n, so 0x1 is 1 << 0 and 0x20 is 1 << 5. A draw call must
// name the same layer as the bit tested before it, as the requirements overlay does with layers 0
// and 5.
constexpr u32 LAYER_0_BIT = 0x1;
constexpr u32 LAYER_5_BIT = 0x20;

constexpr u32   ART_DISABLED       = 122685;  // the picture the disabled veil is cut from
constexpr u32   DISABLED_FORMAT    = 15;
constexpr u32   DISABLED_TEX_OP    = 7;
constexpr u32   DISABLED_LAYER     = 0x19A;
constexpr u32   DISABLED_TINT      = 0x80FFFFFF;
// Shares of the client size: a client 200 wide gets a bar 170 wide.
constexpr float PROGRESS_WIDTH     = 0.85f;
constexpr float PROGRESS_BOTTOM    = 0.04f;
constexpr u32   PROGRESS_BAR_STYLE = 0x100;
constexpr float HOTKEY_SIZE        = 24;
constexpr float DOWNLOAD_POLL      = 1.0f;  // seconds between looks for the icon file
constexpr float DOWNLOAD_FADE      = 1.5f;
// The blink interval is an eighth of the time left, held between these two limits. The lower one
// takes over below 0.5 seconds left, the upper one above about 2.67 seconds.
constexpr float BLINK_STEP_MIN     = 0.0625f;
constexpr float BLINK_STEP_MAX     = 0.33333334f;

// Arguments for one FrameImageListCreateFromArt call. The specs below fill the fields by position,
// so reordering the fields silently changes their meaning.
struct ListSpec {
    u32 fileId;
    u32 artWidth, artHeight;
    u32 imageWidth, imageHeight;
    u32 format, texOp, layerFlags;
    // An image index passed at draw time must stay below this count. It may be less than the art
    // has room for: 128 x 64 art holds eight 32 x 32 images, but the combo lists declare six.
    u32 imageCount;
};

constexpr ListSpec HOTKEY_FLAG_LIST  = {157942, 64, 64, 32, 32, 0, 7, 0x19A, 4};
// The 16 images, a 4 x 4 grid of 64 x 64 cells in 256 x 256 art, match the & 15 wrap in
// StepAnimation. Changing one without the other would give a wrong or missing frame.
constexpr ListSpec CHARGE_LIST       = {143772, 256, 256, 64, 64, 15, 13, 0x18A, 16};
constexpr ListSpec OVERLAY_5_LIST    = {265557, 64, 64, 56, 56, 2, 7, 0x180, 1};
constexpr ListSpec DOWNLOAD_LIST     = {257172, 64, 64, 56, 56, 19, 7, 0x19A, 1};
constexpr ListSpec HOVER_LIST        = {144753, 64, 64, 64, 64, 21, 14, 0x100180, 1};
constexpr ListSpec STATE_A_LIST      = {143774, 256, 256, 64, 64, 21, 14, 0x100180, 16};
// Holds the same values as HOTKEY_FLAG_LIST, yet each class makes its own list from them and shows
// a different image: 1 here, 3 for the hot-key flag.
constexpr ListSpec STATE_B_LIST      = {157942, 64, 64, 32, 32, 0, 7, 0x19A, 4};
constexpr ListSpec IDLE_GLOW_LIST    = {143776, 64, 64, 64, 64, 21, 14, 0x100180, 1};
constexpr ListSpec SELECTED_LIST     = {265562, 64, 64, 56, 56, 2, 7, 0x19A, 1};
constexpr ListSpec PROVIDED_COMBO    = {164476, 128, 64, 32, 32, 0, 7, 0x19A, 6};
constexpr ListSpec REQUIRED_COMBO    = {164477, 128, 64, 32, 32, 0, 7, 0x19A, 6};
// Nine images, one for each entry of the s_weapon table that picks among them.
constexpr ListSpec REQUIRED_WEAPON   = {158160, 128, 128, 21, 64, 19, 7, 0x19A, 9};
constexpr ListSpec FAILED_MARK       = {158162, 64, 64, 56, 56, 0, 7, 0x19A, 1};

// Fills an empty class slot. The assertion catches a second class init without a shutdown between,
// which would overwrite the handle and leak the first list.
void MakeList(HFrameImageList* list, const ListSpec& spec, const char* existsText) {
    ASSERT_MSG(!*list, existsText);
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(spec.fileId, path);
    // The spec stores the art size first while the call takes the image size first, so the two
    // pairs change places here.
    const u32 imageDims[2] = {spec.imageWidth, spec.imageHeight};
    const u32 artDims[2]   = {spec.artWidth, spec.artHeight};
    *list = FrameImageListCreateFromArt(spec.format, spec.texOp, spec.layerFlags, imageDims, artDims, path,
                                        spec.imageCount);
}

// Counterpart of MakeList. Setting the slot back to null after the close lets a later class init
// pass MakeList's assertion.
void FreeList(HFrameImageList* list, const char* missingText) {
    ASSERT_MSG(*list, missingText);
    HandleClose(*list);
    *list = nullptr;
}

// ---- Per-frame objects ---------------------------------------------------------------------------

struct Stateless {
    // CreateObject assigns m_frameId on whatever type it makes, so even an overlay with nothing to
    // remember needs this field to use the shared create and destroy helpers.
    FrameId m_frameId;
};

// Allocates the frame's object and stores it in the slot behind hdr->param, where ObjectOf finds
// it on later messages. The slot owns the object until DestroyObject runs. T needs an m_frameId
// member.
template <class T>
T* CreateObject(const FrameMsgHdr* hdr) {
    // A filled slot would mean that an earlier object is about to be lost without being deleted.
    ASSERT_MSG(!*hdr->param, "!*hdr.param");
    T* object         = new T{};
    object->m_frameId = hdr->frameId;
    *hdr->param       = object;
    return object;
}

// The slot is an untyped pointer and the cast is not checked, so a frame procedure must ask for
// the same T that it created. The assertion catches a message that arrives before create or after
// destroy.
template <class T>
T* ObjectOf(const FrameMsgHdr* hdr) {
    T* object = (T*)*hdr->param;
    ASSERT_MSG(object, "ptr");
    return object;
}

// T must again be the type used at create, because the delete goes through it. Clearing the slot
// afterwards makes a late ObjectOf assert instead of returning a freed object.
template <class T>
void DestroyObject(const FrameMsgHdr* hdr) {
    delete ObjectOf<T>(hdr);
    *hdr->param = nullptr;
}

// Valid only for the p1 of FRAME_MSG_UPDATE, since other messages carry different data there.
float UpdateSeconds(void* p1) {
    return ((const float*)p1)[0];  // the smoothed elapsed time of the frame
}

// Steps a 16-frame animation; true when the frame changed.
bool StepAnimation(u32* frame, float* timer, float dt) {
    *timer += dt;
    // The negated comparison also returns false when the timer is not a number. When the step is
    // reached the timer restarts at 0 instead of keeping the excess, so a long stall moves the
    // animation by one frame and not by several.
    if (!(*timer >= SKILL_IMAGE_ANIM_STEP))
        return false;
    *frame = (*frame + 1) & 15;
    *timer = 0;
    // The mask wraps frame 15 to 0, which keeps the value usable as an index into a 16-image list.
    return true;
}

// Skips the draw when layer 0 is not marked dirty, so callers can pass each content update
// straight on.
void AddImage(FrameId id, const FrameMsgContentUpdate* msg, HFrameImageList list, u32 index) {
    if (msg->dirtyLayers & LAYER_0_BIT)
        FrameContentAddImage(id, &msg->frameRect, list, index, 0, nullptr);
}

// An overlay that shows one image of its class list in layer 0 and keeps no state.
u32 SimpleOverlay(const FrameMsgHdr* hdr, void* p1, HFrameImageList* list, const ListSpec& spec, u32 image,
                  bool redrawAtCreate) {
    // Class init and shutdown act on the list shared by the whole class and must not touch
    // hdr->param's object; create and destroy act on one frame. The list comes by address because
    // class init has to write the handle back to the caller's variable.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: MakeList(list, spec, "!sm_imageList"); break;
        case FRAME_MSG_CLASS_SHUTDOWN: FreeList(list, "sm_imageList"); break;
        case FRAME_MSG_CREATE:
            CreateObject<Stateless>(hdr);
            // The hover overlay passes true here; the other callers pass false and ask for no
            // redraw of their own.
            if (redrawAtCreate)
                FrameContentInvalidate(hdr->frameId);
            break;
        case FRAME_MSG_DESTROY: DestroyObject<Stateless>(hdr); break;
        case FRAME_MSG_CONTENT_UPDATE:
            AddImage(hdr->frameId, (const FrameMsgContentUpdate*)p1, *list, image);
            break;
        default: break;
    }
    return 0;
}

// One list per class, shared by its frames: made at class init, closed at class shutdown, and
// never closed by a single frame. Static storage starts them at null, which the first MakeList
// assertion relies on.
HFrameImageList s_hotkeyFlagList, s_chargeList, s_disabledList, s_overlay5List, s_downloadList, s_hoverList,
    s_stateAList, s_stateBList, s_idleGlowList, s_selectedList;
HFrameImageList sm_providedComboLinkImageList, sm_requiredComboLinkImageList, sm_requiredWeaponTypeImageList,
    sm_requirementsFailedImageList;

// Remaining and total seconds from the game server as a pair the overlays can run: the total
// is 0 when it is not above 0 or not a number; the remaining time lies in 0..total.
void SanitiseTimes(const float* times, float* remaining, float* total) {
    *total     = times[1] > 0 ? times[1] : 0;
    *remaining = times[0] > 0 ? std::min(times[0], *total) : 0;
}

}  // namespace

// ---- Charge -----------------------------------------------------------------------------------------

u32 SkillImageChargeEffect::FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    (void)p2;
    // Two inputs drive this overlay independently: SET_FRACTION sets the fill height,
    // SET_COUNTDOWN sets the time until the fill vanishes. The update handler turns the countdown
    // into m_hidden, and the content handler reads the result.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: MakeList(&s_chargeList, CHARGE_LIST, "!sm_imageList"); break;
        case FRAME_MSG_CLASS_SHUTDOWN: FreeList(&s_chargeList, "sm_imageList"); break;
        case FRAME_MSG_CREATE: {
            auto* self             = CreateObject<SkillImageChargeEffect>(hdr);
            self->m_fraction       = 1.0f;
            // A random frame and a random timer phase make overlays created together animate out
            // of step with one another.
            self->m_frame          = RandUnsigned() & 15;
            self->m_frameTimer     = RandFloatRange(0, SKILL_IMAGE_ANIM_STEP);
            // Infinity minus the elapsed time stays infinity, so until a countdown is set the
            // value neither reaches 0 nor falls to the blink threshold, and the fill stays
            // visible.
            self->m_countdown      = std::numeric_limits<float>::infinity();
            self->m_blinkThreshold = 0;
            self->m_hidden         = 0;
            FrameRegisterMessage(hdr->frameId, FRAME_MSG_UPDATE);
            break;
        }
        case FRAME_MSG_DESTROY: DestroyObject<SkillImageChargeEffect>(hdr); break;
        case SKILL_IMAGE_CHARGE_MSG_SET_FRACTION: {
            auto* self     = ObjectOf<SkillImageChargeEffect>(hdr);
            const float f  = *(const float*)p1;
            // Clamps to 0..1. A value that is not a number fails the > test and becomes 0.
            const float in = f > 0 ? std::min(f, 1.0f) : 0.0f;
            // The clamped value is compared, so going from 1.0 to a requested 1.5 causes no
            // redraw.
            if (in != self->m_fraction) {
                self->m_fraction = in;
                FrameContentInvalidateLayers(hdr->frameId, LAYER_0_BIT);
            }
            break;
        }
        case SKILL_IMAGE_CHARGE_MSG_SET_COUNTDOWN: {
            auto* self             = ObjectOf<SkillImageChargeEffect>(hdr);
            const float seconds    = *(const float*)p1;
            // Zero, negative and not-a-number inputs all become 0. The update handler ignores a
            // countdown of 0, so this cancels the blinking and leaves the fill shown; it does not
            // hide it.
            self->m_countdown      = seconds > 0 ? seconds : 0;
            // A countdown already shorter than the blink time starts blinking at the next update.
            // A longer one waits until it has run down to the blink time.
            self->m_blinkThreshold = std::min(self->m_countdown, SKILL_IMAGE_BLINK_TIME);
            // No redraw is requested here. A fill that was hidden comes back with the next redraw,
            // at the latest when the animation steps.
            self->m_hidden         = 0;
            break;
        }
        case FRAME_MSG_UPDATE: {
            auto* self     = ObjectOf<SkillImageChargeEffect>(hdr);
            const float dt = UpdateSeconds(p1);
            bool redraw    = StepAnimation(&self->m_frame, &self->m_frameTimer, dt);
            // Once the countdown has run out this block is skipped, so m_hidden stays 1 until a
            // new SET_COUNTDOWN clears it.
            if (self->m_countdown > 0) {
                self->m_countdown -= dt;
                // Tested before the blink threshold because the end must force the fill hidden.
                // Toggling at that moment could leave it visible for good.
                if (self->m_countdown <= 0) {
                    self->m_hidden = 1;
                    redraw         = true;
                } else if (self->m_countdown <= self->m_blinkThreshold) {
                    self->m_hidden ^= 1;
                    // The blinking speeds up towards the end. With 1 second left the step is 0.125
                    // and the next toggle comes at 0.875; with 0.3 left, 0.0375 is raised to
                    // 0.0625 and the next toggle comes at 0.2375.
                    const float step       = std::clamp(self->m_countdown * 0.125f, BLINK_STEP_MIN, BLINK_STEP_MAX);
                    // Held at 0 when the step is longer than the time left, so the next event is
                    // the end itself.
                    self->m_blinkThreshold = std::max(self->m_countdown - step, 0.0f);
                    redraw                 = true;
                }
            }
            if (redraw)
                FrameContentInvalidateLayers(hdr->frameId, LAYER_0_BIT);
            break;
        }
        case FRAME_MSG_CONTENT_UPDATE: {
            const auto* msg = (const FrameMsgContentUpdate*)p1;
            if (!(msg->dirtyLayers & LAYER_0_BIT))
                break;
            auto*        self = ObjectOf<SkillImageChargeEffect>(hdr);
            const float4& r   = msg->frameRect;
            float2       texDims, texPos;
            // Returns a material handle that this handler must close after adding the quads, along
            // with the image's size and position in the texture.
            HGrMaterial  material = FrameImageListGetImage(s_chargeList, self->m_frame, &texDims, &texPos);
            // Hiding puts the level at the bottom edge, so the lower quad has no height and the
            // upper one covers the whole rectangle. With y from 0 to 64 and a fraction of 0.25,
            // the level is 16.
            const float  level    = self->m_hidden ? r.y0 : r.y0 + (r.y1 - r.y0) * self->m_fraction;
            // Above the level the image's first texel row stretched, below it the image's share.
            const float4 above{r.x0, level, r.x1, r.y1};
            // A texture height of 0 makes the whole quad sample the same row.
            const float2 rowSize{texDims.x, 0};
            FrameContentAddQuad(hdr->frameId, &above, material, &rowSize, &texPos, 0, nullptr);
            const float4 below{r.x0, r.y0, r.x1, level};
            // The texture height shrinks with the quad, so a partial fill cuts the image off at
            // the level instead of squashing it.
            const float2 fillSize{texDims.x, self->m_fraction * texDims.y};
            FrameContentAddQuad(hdr->frameId, &below, material, &fillSize, &texPos, 0, nullptr);
            HandleClose(material);
            break;
        }
        default: break;
    }
    return 0;
}

// ---- Progress ---------------------------------------------------------------------------------------

u32 SkillImageProgressEffect::FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    (void)p2;
    // The time and colour live in a child progress bar; the object made here keeps none of them.
    // The later handlers fetch the bar as child 0 of this frame.
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            CreateObject<SkillImageProgressEffect>(hdr);
            const FrameId bar =
                FrameCreate(hdr->frameId, PROGRESS_BAR_STYLE, 0, UiCtlProgressRectProc, nullptr, nullptr);
            CtlMsgSend89(bar, (void*)(uintptr_t)SKILL_IMAGE_PROGRESS_BAR_MAX);
            FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, (void*)(uintptr_t)0, nullptr);
            break;
        }
        case FRAME_MSG_DESTROY: DestroyObject<SkillImageProgressEffect>(hdr); break;
        case FRAME_MSG_LAYOUT: {
            const auto*   msg = (const FrameMsgLayout*)p1;
            const FrameId bar = FrameGetChild(hdr->frameId, 0);
            if (!bar)
                break;
            const float2 none{0, 0};
            float2       measured;
            // Just the measured height is used; the width comes from the client size.
            FrameMeasureIn(&measured, bar, &none);
            const float  w = msg->clientSize.x, h = msg->clientSize.y, s = FrameGetUiScale();
            const float2 size{PROGRESS_WIDTH * w, measured.y};
            // Centres the bar across and rounds its bottom gap down to a whole multiple of the UI
            // scale. With a height of 128 and a scale of 2, 5.12 / 2 is 2.56, floored to 2, which
            // gives 4.
            const float2 pos{0.5f * w - 0.5f * size.x, std::floor(PROGRESS_BOTTOM * h / s) * s};
            FramePlaceBottomLeft(bar, &pos, &size);
            break;
        }
        case SKILL_IMAGE_PROGRESS_MSG_SET_COLOR:
            FrameSendMessage(FrameGetChild(hdr->frameId, 0), UI_CTL_PROGRESS_MSG_SET_COLOR, p1, nullptr);
            break;
        // p1 points to two floats, the remaining and the total seconds. The bar gets a starting
        // value and a rate, so this overlay needs no update messages of its own.
        case SKILL_IMAGE_PROGRESS_MSG_SET_TIME: {
            const FrameId bar = FrameGetChild(hdr->frameId, 0);
            // The old value must be read before the new one is set, as the flash below depends on
            // the difference.
            u32           old = 0;
            FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_VALUE, nullptr, &old);
            const u32 max = CtlProgressGetMax(bar);
            const float* times = (const float*)p1;
            float        remaining, total;
            u32          value = 0;
            float        rate  = 0;
            // An endless time shows a full bar that does not move, whatever the total says.
            if (times[0] == std::numeric_limits<float>::infinity()) {
                value = max;
            } else {
                // The remaining time is capped by the total and bad input becomes 0: {12, 10}
                // gives 10 of 10, and {5, 0} gives 0 of 0, which leaves the bar empty and still.
                SanitiseTimes(times, &remaining, &total);
                if (total > 0) {
                    // The share first: the maximum times a large time left is past any float.
                    value = (u32)std::floor((double)max * ((double)remaining / total));
                    // Bar units per second, negative so that the bar drains. With a maximum of
                    // 1000 and times {2.5, 10}, the value is 250 and the rate -100, which reaches
                    // 0 after 2.5 seconds.
                    rate  = -(float)max / total;
                }
            }
            // Flashes when the bar jumps up, as when the time is renewed, and not when it is set
            // to the same or a lower value.
            if (value > old)
                FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_FLASH, nullptr, nullptr);
            FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, (void*)(uintptr_t)value, nullptr);
            CtlProgressSetRate(bar, rate);
            break;
        }
        default: break;
    }
    return 0;
}

// ---- Disabled -----------------------------------------------------------------------------------------

u32 SkillImageDisabledEffect::FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    (void)p2;
    switch (hdr->msgId) {
        // Built by hand instead of through MakeList: an empty list is created, one image is
        // allocated in it, and that image is set from a texture loaded here. The size of 56 x 56
        // is therefore given in place.
        case FRAME_MSG_CLASS_INIT: {
            ASSERT_MSG(!s_disabledList, "!sm_imageList");
            const u32 dims[2] = {56, 56};
            s_disabledList    = FrameImageListCreate(DISABLED_FORMAT, DISABLED_TEX_OP, DISABLED_LAYER, dims);
            // The content handler draws image 0 by number, so this has to remain the first image
            // allocated.
            const u32 index   = FrameImageListAlloc(s_disabledList);
            char16_t  path[FILE_ID_PATH_CHARS];
            MakeArchiveFilePath(ART_DISABLED, path);
            HGrTexture texture   = GrTextureLoad(path, 0x10);
            const u32  origin[2] = {0, 0};
            FrameImageListSetImage(s_disabledList, index, texture, origin, 0, 0);
            // Closes the handle that this function got from the load; the list has been given the
            // texture by then.
            HandleClose(texture);
            break;
        }
        case FRAME_MSG_CLASS_SHUTDOWN: FreeList(&s_disabledList, "sm_imageList"); break;
        // Create and destroy both use Stateless and not this class's own type. They must be
        // changed together, because DestroyObject deletes through the type it is given.
        case FRAME_MSG_CREATE: CreateObject<Stateless>(hdr); break;
        case FRAME_MSG_DESTROY: DestroyObject<Stateless>(hdr); break;
        case FRAME_MSG_CONTENT_UPDATE: {
            const auto* msg = (const FrameMsgContentUpdate*)p1;
            if (!(msg->dirtyLayers & LAYER_0_BIT))
                break;
            // Passing &model asks the draw call to hand back the model it made, which is the only
            // way here to reach it for tinting. It may stay null, and when it is set the handle
            // must be closed.
            HGrModel model = nullptr;
            FrameContentAddImage(hdr->frameId, &msg->frameRect, s_disabledList, 0, 0, &model);
            if (model) {
                const u32 tint = DISABLED_TINT;
                GrModelSetColor(model, &tint);
                HandleClose(model);
            }
            break;
        }
        default: break;
    }
    return 0;
}

// ---- Hot-key label --------------------------------------------------------------------------------

u32 SkillImageHotkeyEffect::FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    (void)p2;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CreateObject<SkillImageHotkeyEffect>(hdr);
            // The picture for an action depends on the gamepad state, so a change in either
            // message may call for another image or opacity.
            FrameRegisterMessage(hdr->frameId, FRAME_MSG_GAMEPAD_ACTIVE);
            FrameRegisterMessage(hdr->frameId, FRAME_MSG_GAMEPAD_LAYER);
            break;
        case FRAME_MSG_DESTROY: DestroyObject<SkillImageHotkeyEffect>(hdr); break;
        case SKILL_IMAGE_HOTKEY_MSG_SET_ACTION: {
            auto*     self     = ObjectOf<SkillImageHotkeyEffect>(hdr);
            const u32 actionId = (u32)(uintptr_t)p1;
            // 0 means no action and leaves the label empty. Other ids must lie from
            // CONST_KEY_FIRST up to, but not including, CONST_KEY_TERM.
            ASSERT_MSG((actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || actionId == 0,
                       "(actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || actionId == 0");
            if (actionId != self->m_actionId) {
                self->m_actionId = actionId;
                FrameContentInvalidate(hdr->frameId);
            }
            break;
        }
        case FRAME_MSG_GAMEPAD_ACTIVE:
        case FRAME_MSG_GAMEPAD_LAYER:
            // With no action set nothing is drawn, so there is nothing to refresh.
            if (ObjectOf<SkillImageHotkeyEffect>(hdr)->m_actionId)
                FrameContentInvalidateLayers(hdr->frameId, LAYER_0_BIT);
            break;
        case FRAME_MSG_MEASURE: {
            const auto* msg = (const FrameMsgMeasure*)p1;
            if (msg->size) {
                // Nothing available (0) leaves the label its own size.
                msg->size->x = msg->availableWidth > 0 ? std::min(msg->availableWidth, HOTKEY_SIZE) : HOTKEY_SIZE;
                // As with the width, the space is capped at 24: 20 available gives 20, and 40
                // gives 24.
                msg->size->y = msg->availableHeight > 0 ? std::min(msg->availableHeight, HOTKEY_SIZE) : HOTKEY_SIZE;
            }
            break;
        }
        case FRAME_MSG_CONTENT_UPDATE: {
            const auto* msg  = (const FrameMsgContentUpdate*)p1;
            auto*       self = ObjectOf<SkillImageHotkeyEffect>(hdr);
            if (!(msg->dirtyLayers & LAYER_0_BIT) || !self->m_actionId)
                break;
            HFrameImageList  list  = nullptr;
            u32              index = 0, osKey = 0;
            UiGamepadBinding binding{};
            // When no image is found for the action, the label stays empty and the opacity is left
            // as it was.
            if (!UiInputGetKeyImage(self->m_actionId, &list, &index, &osKey, &binding, nullptr))
                break;
            // A nonzero osKey keeps full opacity. Otherwise the label is dimmed while the
            // binding's gamepad layer is not the active one; the layer message above triggers the
            // redraw that brings control back here.
            const bool dimmed = osKey == 0 && !FrameGamepadIsModifierActive(binding.layer);
            // Set on each draw, including the 1.0 case, so that a label dimmed earlier becomes
            // fully opaque again.
            FrameSetOpacity(hdr->frameId, dimmed ? 0.5f : 1.0f);
            FrameContentAddImage(hdr->frameId, &msg->frameRect, list, index, 0, nullptr);
            break;
        }
        default: break;
    }
    return 0;
}

// ---- Download placeholder -------------------------------------------------------------------------

u32 SkillImageDownloadEffect::FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    (void)p2;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: MakeList(&s_downloadList, DOWNLOAD_LIST, "!sm_imageList"); break;
        case FRAME_MSG_CLASS_SHUTDOWN: FreeList(&s_downloadList, "sm_imageList"); break;
        case FRAME_MSG_CREATE: {
            auto* self            = CreateObject<SkillImageDownloadEffect>(hdr);
            // At create, p1 points to a slot that holds the creation parameter, so the file id is
            // read through one more dereference than in messages that carry a value in p1 itself.
            self->m_pendingFileId = (u32)(uintptr_t) * (void**)p1;
            ASSERT_MSG(self->m_pendingFileId, "m_pendingFileId");
            // Starts the polling. The timer handler sets the timer again after each look that does
            // not find the file.
            FrameSetTimer(hdr->frameId, 0, DOWNLOAD_POLL);
            break;
        }
        case FRAME_MSG_DESTROY: DestroyObject<SkillImageDownloadEffect>(hdr); break;
        case FRAME_MSG_TIMER: {
            if (((const FrameMsgTimer*)p1)->code != 0)
                break;
            auto* self = ObjectOf<SkillImageDownloadEffect>(hdr);
            // Once the file exists no new timer is set, so the fade starts a single time.
            // FRAME_FADE_DESTROY makes the frame go away with the fade, without help from the
            // parent.
            if (FileExists(nullptr, self->m_pendingFileId, 0))
                FrameFadeOpacity(hdr->frameId, 1.0f, 0.0f, DOWNLOAD_FADE, FRAME_FADE_DESTROY);
            else
                FrameSetTimer(hdr->frameId, 0, DOWNLOAD_POLL);
            break;
        }
        case FRAME_MSG_CONTENT_UPDATE: AddImage(hdr->frameId, (const FrameMsgContentUpdate*)p1, s_downloadList, 0); break;
        default: break;
    }
    return 0;
}

// ---- State A ------------------------------------------------------------------------------------------

u32 SkillImageStateAEffect::FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    (void)p2;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: MakeList(&s_stateAList, STATE_A_LIST, "!sm_imageList"); break;
        case FRAME_MSG_CLASS_SHUTDOWN: FreeList(&s_stateAList, "sm_imageList"); break;
        case FRAME_MSG_CREATE: {
            auto* self         = CreateObject<SkillImageStateAEffect>(hdr);
            // Picks a random start as the charge overlay does, so that neighbouring icons do not
            // animate in step.
            self->m_frame      = RandUnsigned() & 15;
            self->m_frameTimer = RandFloatRange(0, SKILL_IMAGE_ANIM_STEP);
            FrameRegisterMessage(hdr->frameId, FRAME_MSG_UPDATE);
            break;
        }
        case FRAME_MSG_DESTROY: DestroyObject<SkillImageStateAEffect>(hdr); break;
        case FRAME_MSG_UPDATE: {
            auto* self = ObjectOf<SkillImageStateAEffect>(hdr);
            // Asks for a redraw when the picture has changed, not at each update.
            if (StepAnimation(&self->m_frame, &self->m_frameTimer, UpdateSeconds(p1)))
                FrameContentInvalidateLayers(hdr->frameId, LAYER_0_BIT);
            break;
        }
        case FRAME_MSG_CONTENT_UPDATE:
            AddImage(hdr->frameId, (const FrameMsgContentUpdate*)p1, s_stateAList,
                     ObjectOf<SkillImageStateAEffect>(hdr)->m_frame);
            break;
        default: break;
    }
    return 0;
}

// ---- Recharge ---------------------------------------------------------------------------------------

u32 SkillImageRechargeEffect::FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    (void)p2;
    // START sets the clock and turns updates on; the update handler advances the clock until it
    // ends, then turns them off and tells the parent. Drawing reuses one model made at create.
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            auto* self           = CreateObject<SkillImageRechargeEffect>(hdr);
            self->m_clock        = new GmClock(0);
            // The model is built for a unit square, so it need not be rebuilt when the frame's
            // size changes; the content handler scales it.
            const float4 unit    = {0, 0, 1, 1};
            self->m_model        = GmClockCreateModel(self->m_clock, &unit);
            break;
        }
        case FRAME_MSG_DESTROY: {
            auto* self = ObjectOf<SkillImageRechargeEffect>(hdr);
            // The object holds the model and the clock as plain members, so both must be released
            // before DestroyObject frees it. The model was made from the clock and goes first.
            HandleClose(self->m_model);
            delete self->m_clock;
            DestroyObject<SkillImageRechargeEffect>(hdr);
            break;
        }
        case FRAME_MSG_CONTENT_UPDATE: {
            const auto* msg = (const FrameMsgContentUpdate*)p1;
            if (!(msg->dirtyLayers & LAYER_0_BIT))
                break;
            auto* self = ObjectOf<SkillImageRechargeEffect>(hdr);
            // The world transform is shared state, so it is saved here and restored by the pop
            // below. Without that the scale would leak into later drawing.
            GrTransformPush(GR_TRANSFORM_WORLD);
            // Starts from identity so that the result does not depend on what was on the stack. A
            // 64 x 64 frame then maps the unit corner (1, 1) to (64, 64).
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            const Vec3 scale{msg->width, msg->height, 1};
            GrTransformScale(GR_TRANSFORM_WORLD, &scale);
            GrModelSetTransform(self->m_model, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            // The model stays owned by the object and is not closed here, unlike handles fetched
            // for a single draw.
            FrameContentAddModels(hdr->frameId, 1, &self->m_model, 0);
            break;
        }
        case SKILL_IMAGE_RECHARGE_MSG_START: {
            auto*        self  = ObjectOf<SkillImageRechargeEffect>(hdr);
            const float* times = (const float*)p1;
            float        remaining, total;
            if (times[0] == std::numeric_limits<float>::infinity() && times[1] == times[0]) {
                remaining = total = times[0];  // an endless recharge
            } else {
                SanitiseTimes(times, &remaining, &total);
            }
            // The equality test comes first because infinity minus infinity is not a number; an
            // endless recharge therefore starts at 0 elapsed. Times of {3, 10} give 7 elapsed.
            const float elapsed = remaining == total ? 0 : std::max(total - remaining, 0.0f);
            GmClockSet(self->m_clock, elapsed, total);
            // Registered at the start of a recharge and not at create, so an overlay whose clock
            // is not running gets no update messages.
            FrameRegisterMessage(hdr->frameId, FRAME_MSG_UPDATE);
            break;
        }
        case FRAME_MSG_UPDATE: {
            auto* self = ObjectOf<SkillImageRechargeEffect>(hdr);
            if (!GmClockAdvance(self->m_clock, UpdateSeconds(p1))) {
                // Must come before the notification: the parent may destroy this frame in
                // response, after which neither the frame id nor self may be used.
                FrameUnregisterMessage(hdr->frameId, FRAME_MSG_UPDATE);
                FrameNotifyParent(hdr->frameId, FRAME_NOTIFY_EX, nullptr, nullptr);  // the parent may destroy us
            }
            break;
        }
        default: break;
    }
    return 0;
}

// ---- Requirements -----------------------------------------------------------------------------------

namespace {

// Turns a game value into an image index through a table. The count passed must equal the table's
// length, since it is the sole bounds check before the read.
u32 MapIndex(const u32* table, u32 count, u32 index) {
    ASSERT_MSG(index < count, "No valid case for switch variable 'index'");
    return table[index];
}

}  // namespace

u32 SkillImageRequirementsEffect::FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // p2 is an output pointer for two of the messages: GET_FAILED requires it, while SET accepts
    // null there.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            MakeList(&sm_providedComboLinkImageList, PROVIDED_COMBO, "!sm_providedComboLinkImageList");
            MakeList(&sm_requiredComboLinkImageList, REQUIRED_COMBO, "!sm_requiredComboLinkImageList");
            MakeList(&sm_requiredWeaponTypeImageList, REQUIRED_WEAPON, "!sm_requiredWeaponTypeImageList");
            MakeList(&sm_requirementsFailedImageList, FAILED_MARK, "!sm_requirementsFailedImageList");
            break;
        case FRAME_MSG_CLASS_SHUTDOWN:
            FreeList(&sm_providedComboLinkImageList, "sm_providedComboLinkImageList");
            FreeList(&sm_requiredComboLinkImageList, "sm_requiredComboLinkImageList");
            FreeList(&sm_requiredWeaponTypeImageList, "sm_requiredWeaponTypeImageList");
            FreeList(&sm_requirementsFailedImageList, "sm_requirementsFailedImageList");
            break;
        case FRAME_MSG_CREATE:
            // The two COMBO_NONE values and WEAPON_TYPES are the markers that the content handler
            // skips, so a new frame shows no combo or weapon picture. The requirements count as
            // failed until the first SET says otherwise.
            CreateObject<SkillImageRequirementsEffect>(hdr)->m_state = {
                SKILL_STIPULATIONS_COMBO_NONE, SKILL_STIPULATIONS_COMBO_NONE, SKILL_STIPULATIONS_WEAPON_TYPES, 1};
            break;
        case FRAME_MSG_DESTROY: DestroyObject<SkillImageRequirementsEffect>(hdr); break;
        case SKILL_IMAGE_REQUIREMENTS_MSG_GET_FAILED:
            ASSERT_MSG(p2, "requirementsFailed");
            *(u32*)p2 = ObjectOf<SkillImageRequirementsEffect>(hdr)->m_state.requirementsFailed;
            break;
        case SKILL_IMAGE_REQUIREMENTS_MSG_SET: {
            auto*       self = ObjectOf<SkillImageRequirementsEffect>(hdr);
            const auto& msg  = *(const SkillImageRequirements*)p1;
            // The limit is inclusive because SKILL_STIPULATIONS_WEAPON_TYPES itself is allowed and
            // stands for no required weapon.
            ASSERT_MSG(msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES,
                       "msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
            const SkillImageRequirements& s = self->m_state;
            // Worked out before m_state is overwritten, since s refers to m_state and would
            // compare equal afterwards.
            const bool same = s.providedCombo == msg.providedCombo && s.requiredCombo == msg.requiredCombo &&
                              s.requiredWeaponType == msg.requiredWeaponType &&
                              s.requirementsFailed == msg.requirementsFailed;
            // Tells the caller whether the state changed: 1 for a change, 0 for none.
            if (p2)
                *(u32*)p2 = same ? 0 : 1;
            if (!same) {
                self->m_state = msg;
                FrameContentInvalidate(hdr->frameId);
            }
            break;
        }
        case FRAME_MSG_CONTENT_UPDATE: {
            // Each position is a game value and each entry the image that shows it, so a
            // providedCombo of 2 draws image 1. The order is tied to the layout of the art.
            static constexpr u32 s_provided[6] = {3, 0, 1, 2, 4, 5};
            static constexpr u32 s_weapon[9]   = {3, 0, 4, 2, 5, 7, 8, 6, 1};
            // One entry shorter than s_provided, so a required combo of 5 fails the check in
            // MapIndex while a provided combo of 5 is accepted.
            static constexpr u32 s_combo[5]    = {3, 0, 1, 2, 4};
            const auto* msg  = (const FrameMsgContentUpdate*)p1;
            const auto& s    = ObjectOf<SkillImageRequirementsEffect>(hdr)->m_state;
            const FrameId id = hdr->frameId;
            const float4& r  = msg->frameRect;
            // The failed mark goes in layer 0 and the other pictures in layer 5, each behind its
            // own dirty bit, because one update may ask for either layer alone.
            if ((msg->dirtyLayers & LAYER_0_BIT) && s.requirementsFailed)
                FrameContentAddImage(id, &r, sm_requirementsFailedImageList, 0, 0, nullptr);
            if (!(msg->dirtyLayers & LAYER_5_BIT))
                break;
            ASSERT_MSG(MathRectIsValid(&r), "MathRectIsValid(rect)");
            const float w = r.x1 - r.x0, h = r.y1 - r.y0;
            if (s.providedCombo != SKILL_STIPULATIONS_COMBO_NONE) {
                // Four sevenths of the rectangle, anchored at its right and y1 edges. On a 56 x 56
                // frame that is 32 x 32, the size of the images in the list.
                const float4 corner{r.x1 - 4 * w / 7, r.y1 - 4 * h / 7, r.x1, r.y1};
                FrameContentAddImage(id, &corner, sm_providedComboLinkImageList,
                                     MapIndex(s_provided, 6, s.providedCombo), 5, nullptr);
            }
            // A required weapon takes precedence over a required combo. Both are placed along the
            // left edge, so at most one of them is drawn.
            if (s.requiredWeaponType != SKILL_STIPULATIONS_WEAPON_TYPES) {
                // On a 56 x 56 frame this is 21 wide and 64 high, the size of the weapon images.
                // The height is more than the frame's, so the picture reaches 8 units past the y0
                // edge.
                const float4 edge{r.x0, r.y1 - 8 * h / 7, r.x0 + 0.375f * w, r.y1};
                FrameContentAddImage(id, &edge, sm_requiredWeaponTypeImageList,
                                     MapIndex(s_weapon, 9, s.requiredWeaponType), 5, nullptr);
            } else if (s.requiredCombo != SKILL_STIPULATIONS_COMBO_NONE) {
                // Mirrors the provided combo's corner on the left side, so on a 56 wide frame the
                // two 32 wide pictures overlap by 8 units in the middle.
                const float4 corner{r.x0, r.y1 - 4 * h / 7, r.x0 + 4 * w / 7, r.y1};
                FrameContentAddImage(id, &corner, sm_requiredComboLinkImageList, MapIndex(s_combo, 5, s.requiredCombo),
                                     5, nullptr);
            }
            break;
        }
        default: break;
    }
    return 0;
}

// ---- Overlays of one image ------------------------------------------------------------------------

u32 SkillImageHotkeyFlagEffect::FrameProc(const FrameMsgHdr* hdr, void* p1, void*) {
    // Shows image 3, the last of the list's four.
    return SimpleOverlay(hdr, p1, &s_hotkeyFlagList, HOTKEY_FLAG_LIST, 3, false);
}
u32 SkillImageOverlay5Effect::FrameProc(const FrameMsgHdr* hdr, void* p1, void*) {
    return SimpleOverlay(hdr, p1, &s_overlay5List, OVERLAY_5_LIST, 0, false);
}
u32 SkillImageHoverEffect::FrameProc(const FrameMsgHdr* hdr, void* p1, void*) {
    // Asks for a redraw as soon as the frame is created, unlike the other overlays here that go
    // through SimpleOverlay.
    return SimpleOverlay(hdr, p1, &s_hoverList, HOVER_LIST, 0, true);
}
u32 SkillImageStateBEffect::FrameProc(const FrameMsgHdr* hdr, void* p1, void*) {
    // Uses image 1 of a list separate from the hot-key flag's, so either class can shut down
    // without closing the other's pictures.
    return SimpleOverlay(hdr, p1, &s_stateBList, STATE_B_LIST, 1, false);
}
u32 SkillImageIdleGlowEffect::FrameProc(const FrameMsgHdr* hdr, void* p1, void*) {
    return SimpleOverlay(hdr, p1, &s_idleGlowList, IDLE_GLOW_LIST, 0, false);
}
u32 SkillImageSelectedEffect::FrameProc(const FrameMsgHdr* hdr, void* p1, void*) {
    return SimpleOverlay(hdr, p1, &s_selectedList, SELECTED_LIST, 0, false);
}

}  // namespace Controls
