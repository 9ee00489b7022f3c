// The skill progress: icon and action bar laid out side by side when wide, else stacked; the
// stop and finish art.
#include "Ui/Game/Controls/GmCtlSkProgress.h"

#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gmctl_skprogress {

// Shows a skill's use as an icon with a running bar, and lays short-lived art over the icon when
// the use stops or finishes. Messages to the progress frame drive its children: Start sets the bar
// going, while Stop and Finish change its skin and create art frames. Each art frame then runs by
// itself, fading in, waiting on a timer and fading out. Position messages record which half of the
// screen the frame is in, and Layout uses that to choose the bar's side. The skill and that half
// are kept in the frame's slot from creation to destruction.
constexpr u32 CHILD_STYLE = 0x100;
constexpr u32 BAR_SKIN_RUNNING = 3, BAR_SKIN_STOPPED = 2, BAR_SKIN_FINISHED = 0;
constexpr float INF = std::numeric_limits<float>::infinity();

// The last three values are the fade-in seconds, the opacity reached and the fade-out seconds: the
// stop art takes 0.2 s to reach 0.8, then 1.1 s to vanish, about 1.3 s in all.
const GmCtlSkProgressArtParam ART_STOP{155927, 16, 16, 8, 4, 8, 4, 0.2f, 0.8f, 1.1f};
const GmCtlSkProgressArtParam ART_FINISH{155929, 16, 16, 8, 4, 8, 4, 0.2f, 1.0f, 0.7f};
const GmCtlSkProgressArtParam ART_FINISH_GLOW{155931, 16, 16, 8, 4, 8, 4, 1.3f, 0.7f, 2.5f};

// skillId 0 stands for no skill. lowerHalf is 1 while the frame's centre is below the middle of
// the screen; OnPosition writes it and Layout reads it.
struct Progress {
    FrameId frameId;
    u32     skillId;
    u32     lowerHalf;
};

// The slot is filled by Create, so a message that needs the state asserts if it arrives before
// that.
Progress* Ptr(const FrameMsgHdr* hdr) {
    ASSERT_MSG(hdr->param && *hdr->param, "ptr");
    return (Progress*)*hdr->param;
}

bool BarOnly(FrameId id) {
    return FrameTestStyles(id, GM_CTL_SK_PROGRESS_STYLE_BAR_ONLY) != 0;
}

void SetSkin(FrameId bar, u32 skin) {
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_SKIN, CtlArg(skin), nullptr);
}

// Art still fading under the same child code is destroyed first, so a repeated stop or finish
// restarts the effect. The parent's layout is invalidated because a new child has no place until
// Layout gives it the icon's square.
void MakeArt(FrameId id, u32 child, int depth, const GmCtlSkProgressArtParam& param) {
    if (const FrameId old = FrameGetChild(id, child))
        FrameDestroy(old);
    // Only the address of param is handed over; the art's create message copies the record into
    // its own slot.
    const FrameId art = FrameCreate(id, CHILD_STYLE, child, GmCtlSkProgressArtProc, (void*)&param, nullptr);
    FrameSetDepth(art, depth);
    FrameInvalidateLayout(id);
}

// Works without a bar, in which case only the art is made. The style with the bar alone has no
// icon to cover, so it gets no art.
void Stop(FrameId id, bool filled) {
    if (!BarOnly(id))
        MakeArt(id, GM_CTL_SK_PROGRESS_CHILD_ART_STOP, 4, ART_STOP);
    const FrameId bar = FrameGetChild(id, GM_CTL_SK_PROGRESS_CHILD_BAR);
    if (!bar)
        return;
    SetSkin(bar, BAR_SKIN_STOPPED);
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_PULSE_SECOND, nullptr, nullptr);
    if (filled) {
        // A maximum and value of 1 make the bar full whatever duration Start had set.
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, CtlArg(1), nullptr);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, CtlArg(1), nullptr);
    }
}

void Finish(FrameId id) {
    const FrameId bar = FrameGetChild(id, GM_CTL_SK_PROGRESS_CHILD_BAR);
    // Halts the advance set going by Start before the finished skin and pulse are applied.
    if (bar)
        CtlProgressSetRate(bar, 0);
    if (!BarOnly(id)) {
        // The depths 3 and 2 here, and 4 for the stop art, are all past the icon's 1, which keeps
        // the art over the icon.
        MakeArt(id, GM_CTL_SK_PROGRESS_CHILD_ART_FINISH, 3, ART_FINISH);
        MakeArt(id, GM_CTL_SK_PROGRESS_CHILD_ART_FINISH_GLOW, 2, ART_FINISH_GLOW);
    }
    if (bar) {
        SetSkin(bar, BAR_SKIN_FINISHED);
        FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_PULSE, nullptr, nullptr);
    }
}

void SetSkill(Progress* progress, u32 skillId) {
    // The id is brought into range before the comparison and the table lookup below, so an id past
    // the table behaves just like 0 and does nothing if no skill is shown already.
    if (skillId >= CONST_SKILLS) {
        LogMsg(LOG_ERROR, "SkillProgress: skill %u past the skill table shown as no skill", skillId);
        skillId = 0;
    }
    if (skillId == progress->skillId)
        return;
    const FrameId id = progress->frameId;
    if (!BarOnly(id)) {
        const FrameId icon = FrameGetChild(id, GM_CTL_SK_PROGRESS_CHILD_ICON);
        ASSERT_MSG(icon, "iconFrameId");
        FrameSendMessage(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, CtlArg(skillId), nullptr);
        // The tooltip procedure is optional; without one the icon is still updated but its tooltip
        // is left alone.
        if (const FrameProc tip = Controls::SkillImage::GetProcs().tipSkillProc) {
            const GmTipSkillParam param{skillId, 0, 1, 0, 0};
            FrameSetTooltip(icon, 0, tip, (void*)&param, sizeof(param));
        }
    }
    if (const FrameId bar = FrameGetChild(id, GM_CTL_SK_PROGRESS_CHILD_BAR))
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_TEXT, (void*)TextEncodeId(ConstSkillGetData(skillId)->nameId), nullptr);
    // Stored last, after the children have been updated, as the value that the next call compares
    // with and that GET_SKILL returns.
    progress->skillId = skillId;
}

// Runs the bar in milliseconds: 1.5 s gives a maximum of 1500, and a rate of 1000 a second fills
// it in 1.5 s. In the clamp, 0.0f must stay the first argument of std::max, since that order turns
// a value that is not a number into 0.
void Start(FrameId id, const float* seconds) {
    ASSERT_MSG(seconds, "seconds");
    const FrameId bar = FrameGetChild(id, GM_CTL_SK_PROGRESS_CHILD_BAR);
    if (!bar)
        return;
    // The server's time, none below 0 (or not a number), and no more milliseconds than a word holds.
    const double ms = std::min((double)std::max(0.0f, *seconds) * 1000.0, 4294967295.0);
    // Rounding up keeps a very short time from becoming 0: 0.5 ms gives a maximum of 1.
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, CtlArg((u32)std::ceil(ms)), nullptr);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, CtlArg(0), nullptr);
    CtlProgressSetRate(bar, 1000.0f);
    SetSkin(bar, BAR_SKIN_RUNNING);
}

// Places are counted from the bottom left. With 200 x 40 and a bar 16 high, the icon is 40 square
// and the bar sits at (40, 12), 160 wide. With 40 x 40 the bar goes outside the frame, at y = -16
// below the icon, or at y = 40 above it in the lower half of the screen.
void Layout(const Progress* progress, const FrameMsgLayout* msg) {
    const FrameId id = progress->frameId;
    const float w = msg->clientSize.x, h = msg->clientSize.y;
    // An empty frame has nothing to place, and the ratio below needs a height other than 0.
    if (w <= 0 || h <= 0)
        return;
    const bool wide = w / h > GM_CTL_SK_PROGRESS_WIDE_RATIO;
    const bool barOnly = BarOnly(id);
    const float s = barOnly ? 0 : std::min(w, h);
    const float2 iconPos{0, h - s}, iconSize{s, s};
    const FrameId icon = FrameGetChild(id, GM_CTL_SK_PROGRESS_CHILD_ICON);
    if (icon)
        FramePlace(icon, &iconPos, &iconSize, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const FrameId bar = FrameGetChild(id, GM_CTL_SK_PROGRESS_CHILD_BAR);
    float2 barPos{0, 0}, barSize{0, 0};
    if (bar) {
        const float2 unlimited{0, 0};
        float2 desired{0, 0};
        FrameMeasureIn(&desired, bar, &unlimited);
        // Only the bar's own height is used; its width comes from the space beside the icon or
        // from the icon's width.
        const float b = desired.y;
        if (!wide) {
            barSize = {s, b};
            barPos = {0, progress->lowerHalf ? h : h - s - b};
        } else {
            barSize = {w - s, std::min(b, h)};
            barPos = {s, h / 2 - barSize.y / 2};
        }
        FramePlace(bar, &barPos, &barSize, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    // The art shares the icon's square exactly. Absent art is skipped, which is the usual case
    // between effects.
    for (u32 child : {GM_CTL_SK_PROGRESS_CHILD_ART_STOP, GM_CTL_SK_PROGRESS_CHILD_ART_FINISH,
                      GM_CTL_SK_PROGRESS_CHILD_ART_FINISH_GLOW}) {
        if (const FrameId art = FrameGetChild(id, child))
            FramePlace(art, &iconPos, &iconSize, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    if (!barOnly && icon) {
        // Moves the tooltip by the bar's offset from the icon so that it clears the bar. In the
        // stacked 40 x 40 example this is -16 in the upper half, and 40 + 16 = 56 in the lower
        // half, where the bar's height is added to reach its top.
        float2 offset{barPos.x - iconPos.x, barPos.y - iconPos.y};
        if (progress->lowerHalf)
            offset.y += barSize.y;
        FrameSetTooltipPlacement(icon, 3, progress->lowerHalf ? 3 : 10, &offset);
    }
}

void OnPosition(Progress* progress, const FrameMsgPosition* msg) {
    const FrameId id = progress->frameId;
    const float2 centre{msg->size.x / 2, msg->size.y / 2};
    float2 mapped{0, 0};
    FrameMapPoint(&mapped, id, &centre, 0);
    float2 screen{0, 0};
    FrameGetScreenSize(&screen);
    // A centre exactly on the middle line counts as the upper half: on a screen 1080 high, 540
    // gives 0 and 539 gives 1.
    const u32 lowerHalf = screen.y / 2 > mapped.y ? 1 : 0;
    // The layout depends on the half alone, so moving within one half causes no new layout.
    if (lowerHalf != progress->lowerHalf) {
        progress->lowerHalf = lowerHalf;
        FrameInvalidateLayout(id);
    }
}

// Builds the children that the other functions look up by child code. The skill comes later
// through SET_SKILL, so the icon is created without a parameter.
void Create(const FrameMsgHdr* hdr) {
    const FrameId id       = hdr->frameId;
    Progress*     progress = CtlSlotNew<Progress>(hdr);
    progress->frameId      = id;
    FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
    if (!BarOnly(id)) {
        const FrameId icon = FrameCreate(id, CHILD_STYLE, GM_CTL_SK_PROGRESS_CHILD_ICON, Controls::SkillImage::FrameProc,
                                         nullptr, nullptr);
        FrameSetDepth(icon, 1);
    }
    const FrameId bar = FrameCreate(id, CHILD_STYLE, GM_CTL_SK_PROGRESS_CHILD_BAR, UiCtlProgressActionProc, nullptr, nullptr);
    FrameSetDepth(bar, 0);
    FrameSetMouseFlags(bar, 0, 0xFFFFFFFF);
    SetSkin(bar, BAR_SKIN_RUNNING);
}

// ---- The fading art --------------------------------------------------------------------------------
struct Art {
    FrameId                 frameId;
    // A copy, because the timer and content messages need these values long after the create
    // message is over.
    GmCtlSkProgressArtParam param;
};

Art* ArtPtr(const FrameMsgHdr* hdr) {
    ASSERT_MSG(hdr->param && *hdr->param, "ptr");
    return (Art*)*hdr->param;
}

}  // namespace gmctl_skprogress

u32 GmCtlSkProgressProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmctl_skprogress;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        Create(hdr);
        return 0;
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<Progress>(hdr);
        return 0;
    case FRAME_MSG_NOTIFY: {
        const auto* notify = (const FrameMsgNotify*)p1;
        // A press on any child is passed up under this control's own code, while the done
        // notification is accepted from the bar alone. Other notifications stop here.
        if (notify->notifyId == FRAME_NOTIFY_MOUSE_DOWN)
            FrameNotifyParent(id, GM_CTL_SK_PROGRESS_NOTIFY_MOUSE_DOWN, notify->p1, notify->p2);
        else if (notify->notifyId == CTL_PROGRESS_NOTIFY_DONE && notify->childCode == GM_CTL_SK_PROGRESS_CHILD_BAR)
            FrameNotifyParent(id, GM_CTL_SK_PROGRESS_NOTIFY_DONE, nullptr, nullptr);
        return 0;
    }
    case FRAME_MSG_POSITION:
        OnPosition(Ptr(hdr), (const FrameMsgPosition*)p1);
        return 0;
    case FRAME_MSG_LAYOUT:
        Layout(Ptr(hdr), (const FrameMsgLayout*)p1);
        return 0;
    case GM_CTL_SK_PROGRESS_MSG_STOP:
        Stop(id, false);
        return 0;
    case GM_CTL_SK_PROGRESS_MSG_STOP_FILLED:
        Stop(id, true);
        return 0;
    case GM_CTL_SK_PROGRESS_MSG_FINISH:
        Finish(id);
        return 0;
    case GM_CTL_SK_PROGRESS_MSG_GET_SKILL: {
        auto* skillId = (u32*)p2;
        ASSERT_MSG(skillId, "skillId");
        *skillId = Ptr(hdr)->skillId;
        return 0;
    }
    case GM_CTL_SK_PROGRESS_MSG_SET_SKILL:
        SetSkill(Ptr(hdr), (u32)(unsigned_ptr)p1);
        return 0;
    case GM_CTL_SK_PROGRESS_MSG_START:
        Start(id, (const float*)p1);
        return 0;
    default:
        return 0;
    }
}

// Runs one art frame through its life: creation copies the parameters and starts the fade-in, the
// timer starts the fade-out, and the end of that destroys the frame.
u32 GmCtlSkProgressArtProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmctl_skprogress;
    (void)p2;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // p1 points to the create parameter's pointer, not to the record itself.
        const auto* param = (const GmCtlSkProgressArtParam*)(p1 ? *(void* const*)p1 : nullptr);
        ASSERT_MSG(param, "msg.createParam");
        ASSERT_MSG(param->artworkStaticFilename, "createParam.artworkStaticFilename");
        *CtlSlotNew<Art>(hdr) = {id, *param};
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        FrameFadeOpacity(id, 0, param->targetOpacity, param->fadeInSeconds, FRAME_FADE_FROM_SOURCE);
        // The timer lasts as long as the fade-in, so the fade-out begins when that ends. With an
        // infinite fade-out no timer is set, and the art stays until it is destroyed from outside.
        if (param->fadeOutSeconds != INF)
            FrameSetTimer(id, 0, param->fadeInSeconds);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<Art>(hdr);
        return 0;
    case FRAME_MSG_TIMER: {
        const Art* art = ArtPtr(hdr);
        // Starts from the present opacity rather than the target, so there is no jump if the
        // fade-in has not quite arrived.
        if (((const FrameMsgTimer*)p1)->code == 0)
            FrameFadeOpacity(id, FrameGetOpacity(id), 0, art->param.fadeOutSeconds, FRAME_FADE_DESTROY);
        return 0;
    }
    case FRAME_MSG_CONTENT_UPDATE: {
        const Art* art = ArtPtr(hdr);
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        // The art is drawn in layer 5 only, so updates of other layers add nothing.
        if (msg->dirtyLayers & (1u << 5)) {
            const float4 borders{art->param.borderLeft, art->param.borderTop, art->param.borderRight, art->param.borderBottom};
            const u32 artDims[2] = {art->param.artWidth, art->param.artHeight};
            char16_t path[FILE_ID_PATH_CHARS];
            MakeArchiveFilePath(art->param.artworkStaticFilename, path);
            FrameContentAddArtBorder(id, &msg->frameRect, &borders, path, artDims, 4, 0, 5, nullptr);
        }
        return 0;
    }
    // Class messages concern no single frame and have no slot, so they must be caught before the
    // default case, which asserts one.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_SHUTDOWN:
        return 0;
    default:
        ArtPtr(hdr);  // a frame message before creation or after destruction is a broken invariant
        return 0;
    }
}
