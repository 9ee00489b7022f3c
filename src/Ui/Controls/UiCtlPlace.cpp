// The window placement preview: a frame over one game window that the player drags and sizes;
// the window follows and its placement preference is written.
#include "Ui/Controls/UiCtlPlace.h"

#include "Base/Os/Err.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Frame/Frame.h"
#include "Pref/Pref.h"
#include "Ui/Services/UiServices.h"

#include <cmath>

namespace {

constexpr u32 PLACE_STYLE = 0x20;
constexpr u32 KEEP_CORNER_STYLE = 0x800;  // the window keeps its nearest corner

// One record per preview, kept in the frame's parameter slot. It carries the frame id so that the
// helpers below need nothing else. window is the preference as read at creation; it is not
// refreshed later, so a press on the body can put it back.
struct PlaceRecord {
    u32        waitingForClientPosition;
    u32        targetChildCode;
    u32        dragZone;
    FrameId    frameId;
    u32        windowPref;
    PrefWindow window;
};

// Looks the window up by its child code at each use instead of keeping its id, so a window closed
// meanwhile gives 0; callers test for that.
FrameId Target(const PlaceRecord* r) {
    const FrameId parent = FrameGetParent(r->frameId);
    return parent ? FrameGetChild(parent, r->targetChildCode) : 0;
}

u32 AnchorFlagsOf(FrameId target, float2 pos, float2 size, float2 parentSize) {
    return UiComputeAnchorFlags(pos.x, pos.y, size.x, size.y, parentSize.x, parentSize.y,
                                FrameTestStyles(target, KEEP_CORNER_STYLE) ? 1u : 0u);
}

// Registers FRAME_MSG_UPDATE only while waiting. The early return keeps registering and
// unregistering in pairs, and the update handler asserts the same state.
void Wait(PlaceRecord* r, bool wait) {
    if (wait == (r->waitingForClientPosition != 0))
        return;
    r->waitingForClientPosition = wait ? 1 : 0;
    if (wait)
        FrameRegisterMessage(r->frameId, FRAME_MSG_UPDATE);
    else
        FrameUnregisterMessage(r->frameId, FRAME_MSG_UPDATE);
}

// Lays the preview over its window, or waits for the window to have a size.
void Sync(PlaceRecord* r) {
    const FrameId target = Target(r);
    float2 pos{0, 0}, size{0, 0}, parentSize{0, 0};
    if (target)
        FrameGetGeometry(target, &pos, &size, &parentSize, nullptr);
    // One dimension above zero is enough for the window to count as laid out.
    if (target && (size.x > 0 || size.y > 0)) {
        FramePlace(r->frameId, &pos, &size, AnchorFlagsOf(target, pos, size, parentSize));
        Wait(r, false);
    } else {
        Wait(r, true);
    }
}

// Reads the placement back from the window itself, so the window must have been placed before this
// is called.
void Save(const PlaceRecord* r, FrameId target) {
    FramePlacement placement;
    FrameGetPlacement(target, &placement);
    PrefWindow window;
    PrefBuildWindow(r->windowPref, &placement, &window);
    PrefSetWindow(r->windowPref, &window);
}

// A rectangle's outline of one colour in layer 0.
void Outline(FrameId id, const float4& rect, u32 argb) {
    FrameContentAddDashedRect(id, &rect, argb, 0xFFFFFFFF, 0, nullptr);
}

// Draws the window's outline, the preview's own when the two differ in size, the handles and the
// title. Without a window nothing is drawn.
void DrawPlace(const PlaceRecord* r, const FrameMsgContentUpdate* msg) {
    const FrameId id = r->frameId;
    const FrameId target = Target(r);
    if (!target)
        return;
    const bool focus = FrameHasKeyFocus(id) != 0;
    const float w = msg->width, h = msg->height;
    if (msg->dirtyLayers & 0x1) {
        // Key focus wins over the hot state, and the hot state over the plain colour.
        const u32 colour = focus ? UI_CTL_PLACE_COLOR_FOCUS : msg->trackElement ? UI_CTL_PLACE_COLOR_HOT : UI_CTL_PLACE_COLOR;
        float2 pos{0, 0}, size{0, 0};
        FrameGetGeometry(target, &pos, &size, nullptr, nullptr);
        float2 at{0, 0};
        // The window's position is in the parent's coordinates, but drawing uses the preview's
        // own, so the point is mapped before the rectangle is built.
        FrameMapPoint(&at, FrameGetParent(id), &pos, id);
        const float4 targetRect{at.x, at.y, at.x + size.x, at.y + size.y};
        Outline(id, targetRect, colour);
        const float dw = size.x - w, dh = size.y - h;
        // Compares squared distances, 64 being 8 squared: a difference of 6 by 6 gives 72 and
        // draws the second outline, 5 by 5 gives 50 and does not.
        if (dw * dw + dh * dh > 64)
            Outline(id, float4{0, 0, w, h}, UI_CTL_PLACE_COLOR_OWN);
        if (focus)
            for (u32 zone = UI_CTL_PLACE_ZONE_FIRST_HANDLE; zone <= UI_CTL_PLACE_ZONE_LAST_HANDLE; ++zone)
                Outline(id, UiCtlPlaceHandleRect(zone, w, h), colour);
    }
    if (msg->dirtyLayers & 0x8) {
        const char16_t* title = FrameGetTitle(target);
        if (title && *title) {
            const float4 rect{1, 1, w + 1, h + 1};
            const u32 colour = UI_CTL_PLACE_COLOR_FOCUS;
            FrameContentAddText(id, title, 0xFFFFFFFF, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 64, &colour, nullptr, nullptr, 3);
        }
    }
}

}  // namespace

// Gives the square around a corner (zones 4 to 7) or the middle of an edge (8 to 11). y grows
// upwards, so zone 4, at {0, h}, is the upper left corner. The square is centred on the edge, so
// half of it or more lies outside the frame.
float4 UiCtlPlaceHandleRect(u32 zone, float w, float h) {
    float2 p{0, 0};
    switch (zone) {
    case 4: p = {0, h}; break;
    case 5: p = {w, h}; break;
    case 6: p = {w, 0}; break;
    case 7: p = {0, 0}; break;
    case 8: p = {w / 2, h}; break;
    case 9: p = {w, h / 2}; break;
    case 10: p = {w / 2, 0}; break;
    case 11: p = {0, h / 2}; break;
    default: ASSERT_MSG(false, "zone >= 4 && zone <= 11");
    }
    const float d = UI_CTL_PLACE_HANDLE_HALF;
    return {p.x - d, p.y - d, p.x + d, p.y + d};
}

u32 UiCtlPlaceHitZone(float x, float y, float w, float h) {
    // Handles come before the body because they overlap it; in a frame small enough for handles to
    // overlap each other, the lower zone number wins.
    for (u32 zone = UI_CTL_PLACE_ZONE_FIRST_HANDLE; zone <= UI_CTL_PLACE_ZONE_LAST_HANDLE; ++zone) {
        const float4 r = UiCtlPlaceHandleRect(zone, w, h);
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)
            return zone;
    }
    if (x >= 0 && x < w && y >= 0 && y < h)
        return UI_CTL_PLACE_ZONE_BODY;
    return 0;
}

// Places a window whose size differs from the preview's so that the edges opposite the dragged
// handle stay still. With pos {100, 50}, size {200, 100} and desired {180, 90}, zone 4 keeps right
// and bottom and gives {120, 50}; zone 6 keeps left and top and gives {100, 60}. Zones that are
// not listed, the body and 0 among them, also keep left and top.
float2 UiCtlPlaceTargetPos(u32 zone, float2 pos, float2 size, float2 desired) {
    const bool keepRight = zone == 4 || zone == 7 || zone == 11;
    const bool keepBottom = zone == 4 || zone == 5 || zone == 8;
    return {keepRight ? pos.x + size.x - desired.x : pos.x, keepBottom ? pos.y : pos.y + size.y - desired.y};
}

// Runs the preview in two directions. Sync lays the preview over the window, at creation, after a
// drag and after a wait; FRAME_MSG_POSITION and the arrow keys move the window instead. The
// waiting flag keeps the preview from pushing its own rectangle while the window's is not yet
// known.
u32 UiCtlPlaceProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->style |= PLACE_STYLE;
        return 0;
    case FRAME_MSG_CREATE: {
        const auto* create = p1 ? *(const UiCtlPlaceCreate* const*)p1 : nullptr;
        ASSERT_MSG(create, "createParam");
        PlaceRecord* r = CtlSlotNew<PlaceRecord>(hdr);
        // Set before Sync, which finds the window and registers messages through this id.
        r->frameId = id;
        r->targetChildCode = create->targetChildCode;
        r->windowPref = create->windowPref;
        PrefGetWindow(r->windowPref, &r->window);
        Sync(r);
        FrameRegisterMessage(id, UI_MSG_PLACEMENT_PREVIEW_CLOSE);
        FrameRegisterMessage(id, UI_MSG_PLACEMENT_PREVIEW_SHOW);
        FrameRegisterMessage(id, UI_MSG_PREF_WINDOW_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<PlaceRecord>(hdr);
        break;
    case FRAME_MSG_HIT_TEST: {
        const auto* hit = (const FrameMsgHitTest*)p1;
        const u32 zone = UiCtlPlaceHitZone(hit->x, hit->y, hit->width, hit->height);
        // Outside all zones the result is left as it was, and the base is not asked.
        if (zone)
            *hit->result = (int)zone;
        return 0;
    }
    case FRAME_MSG_NC_HOT: {
        auto* r = (PlaceRecord*)*hdr->param;
        const auto* hot = (const FrameMsgNcHot*)p1;
        if (r && Target(r)) {
            if (hot->clickElement)
                FrameSetKeyFocus(id);
            if ((hot->flags & 0x1) && hot->clickElement == UI_CTL_PLACE_ZONE_BODY) {
                // A handler of the first change may close the preview: the second write takes
                // nothing from its record.
                const u32 pref = r->windowPref;
                // The visibility is read before the old placement is written and restored after
                // it, so a reset does not show or hide the window.
                const u32 visible = PrefGetWindowVisible(pref);
                PrefSetWindow(pref, &r->window);
                PrefSetWindowVisible(pref, visible != 0);
            }
            if (!FrameIsValid(id))
                return 0;
            // Remembered for FRAME_MSG_POSITION, which needs the zone to know which edges stay
            // still.
            r->dragZone = hot->clickElement;
            FrameContentInvalidateLayers(id, 0x1);
        }
        break;
    }
    case FRAME_MSG_POSITION: {
        auto* r = (PlaceRecord*)*hdr->param;
        const FrameId target = r ? Target(r) : 0;
        if (r && !r->waitingForClientPosition && target) {
            const auto* msg = (const FrameMsgPosition*)p1;
            float2 desired{0, 0};
            // The window has the last word on its size within the preview's; a dimension it
            // reports as 0 or less takes the preview's instead.
            FrameMeasureIn(&desired, target, &msg->size);
            if (desired.x <= 0)
                desired.x = msg->size.x;
            if (desired.y <= 0)
                desired.y = msg->size.y;
            const float2 at = UiCtlPlaceTargetPos(r->dragZone, msg->pos, msg->size, desired);
            FramePlace(target, &at, &desired, AnchorFlagsOf(target, at, desired, msg->parentSize));
            FrameContentInvalidateLayers(id, 0x1);
        }
        break;
    }
    case FRAME_MSG_KEY_DOWN: {
        auto* r = (PlaceRecord*)*hdr->param;
        const FrameId target = r ? Target(r) : 0;
        const u32 key = ((const FrameMsgKey*)p1)->key;
        // The range test relies on the four arrow codes being consecutive, from DOWN to UP; other
        // keys go on to the base.
        if (!target || key < UI_CTL_PLACE_KEY_DOWN || key > UI_CTL_PLACE_KEY_UP)
            break;
        // One press moves by one unit of the interface scale: at a scale of 1.5, UP adds 1.5 to y.
        const float s = FrameGetUiScale();
        float2 d{0, 0};
        switch (key) {
        case UI_CTL_PLACE_KEY_DOWN: d.y = -s; break;
        case UI_CTL_PLACE_KEY_LEFT: d.x = -s; break;
        case UI_CTL_PLACE_KEY_RIGHT: d.x = s; break;
        default: d.y = s; break;
        }
        float2 pos{0, 0}, size{0, 0}, parentSize{0, 0};
        FrameGetGeometry(target, &pos, &size, &parentSize, nullptr);
        pos = {pos.x + d.x, pos.y + d.y};
        const u32 anchors = AnchorFlagsOf(target, pos, size, parentSize);
        FramePlace(target, &pos, &size, anchors);
        // The preview follows to the same position with the same anchors but keeps its own size,
        // which may differ from the window's.
        float2 ownSize{0, 0};
        FrameGetGeometry(id, nullptr, &ownSize, nullptr, nullptr);
        FramePlace(id, &pos, &ownSize, anchors);
        Save(r, target);
        return 1;
    }
    case FRAME_MSG_KEY_FOCUS:
        FrameContentInvalidate(id);
        break;
    case FRAME_MSG_NC_MOVE_END:
    case FRAME_MSG_NC_SIZE_END: {
        auto* r = (PlaceRecord*)*hdr->param;
        if (r) {
            // Sync comes first, so the preview gives up the dragged rectangle for the one the
            // window really took; then that placement is saved.
            Sync(r);
            if (const FrameId target = Target(r))
                Save(r, target);
        }
        break;
    }
    case FRAME_MSG_UPDATE: {
        auto* r = (PlaceRecord*)*hdr->param;
        ASSERT_MSG(r && r->waitingForClientPosition, "m_waitingForClientPosition");
        // A window placed since the last layout pass (the game view answers a preference change
        // by placing it) still holds its old rectangle: lay it out first, or the preview would
        // settle on where the window was.
        FrameLayoutPass();
        if (!FrameIsValid(id))  // a handler of the layout destroyed the preview
            return 0;
        // Ends the wait once the window has a size; otherwise the next update tries again.
        Sync(r);
        break;
    }
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* r = (const PlaceRecord*)*hdr->param;
        if (r)
            DrawPlace(r, (const FrameMsgContentUpdate*)p1);
        break;
    }
    case UI_MSG_PREF_WINDOW_CHANGED: {
        auto* r = (PlaceRecord*)*hdr->param;
        const auto* change = (const PrefChange*)p1;
        // The window may not have moved yet when the change is announced, so the preview waits for
        // an update instead of reading the rectangle now.
        if (r && change && change->pref == r->windowPref && !r->waitingForClientPosition)
            Wait(r, true);
        break;
    }
    case UI_MSG_PLACEMENT_PREVIEW_CLOSE:
        // Returns directly, because the frame and its record are gone after this call.
        FrameDestroy(id);
        return 0;
    case UI_MSG_PLACEMENT_PREVIEW_SHOW:
        // A null p1 hides the preview, just as a zero value does.
        FrameShow(id, p1 && *(const u32*)p1 ? 1 : 0);
        break;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
