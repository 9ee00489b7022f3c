// The badge list.
#include "Ui/Game/Controls/GmCtlBadgeList.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInput.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiTip.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr float BADGE_SIDE    = 64;
constexpr float COMPACT_STEP  = 16;
constexpr float NORMAL_STEP   = 48;
// The mode that each slot passes to its icon control; slot 2 uses mode 3, so slot index and mode
// are not interchangeable.
constexpr u32   s_badgeMode[CHAR_BADGES] = {0, 1, 3};

// Keeps the badge bits, icon value and texts as its state and recreates the child icons from them
// whenever one changes. Child frames exist only for set bits, so layout just walks the children it
// finds.
class CBadgeList : public CtlInstance<CBadgeList> {
public:
    static void OnClassCreate(FrameMsgClassCreate* msg) { *msg->baseProc = CtlDefProc; }
    // The list owns its text copies; empty slots are null, which delete[] accepts.
    ~CBadgeList() override {
        for (char16_t*& text : m_texts) {
            delete[] text;
            text = nullptr;
        }
    }
    void OnFrameCreate(void** createParam) {
        // The bits travel in the pointer value itself, not behind it.
        m_bits = (u32)(uintptr_t)*createParam;
        Rebuild();
    }
    u32 OnFrameMessage(u32 msgId, void* p1, void*) {
        switch (msgId) {
            case GM_CTL_BADGE_LIST_MSG_SET_BITS:
                m_bits = (u32)(uintptr_t)p1;
                Rebuild();
                break;
            case GM_CTL_BADGE_LIST_MSG_SET_ICON:
                m_icon = (u32)(uintptr_t)p1;
                Rebuild();
                break;
            case GM_CTL_BADGE_LIST_MSG_SET_TEXT: {
                const auto* msg = (const GmCtlBadgeText*)p1;
                ASSERT_MSG(msg->badgeIndex < CHAR_BADGES, "badgeIndex < CHAR_BADGES");
                char16_t*& slot = m_texts[msg->badgeIndex];
                // The old copy is freed before the new one is made, and Rebuild then replaces the
                // child whose tooltip was set from it. A null text leaves the slot empty, which
                // brings back the icon value's tooltip.
                delete[] slot;
                slot = nullptr;
                if (msg->text) {
                    // One unit more than the length, so the terminator is copied too.
                    const size_t units = StrLen(msg->text) + 1;
                    slot = new char16_t[units];
                    std::memcpy(slot, msg->text, units * sizeof(char16_t));
                }
                Rebuild();
                break;
            }
            case GM_CTL_BADGE_LIST_MSG_SET_COMPACT:
                m_compact = p1 != nullptr;
                // Only positions and the wanted size depend on the compact flag, so the children
                // stay and are just laid out again.
                FrameInvalidateLayout(m_frameId);
                FrameInvalidateSize(m_frameId);
                break;
            default: break;
        }
        return 0;
    }
    // Reports the wanted size scaled down evenly to the space offered. An available width or
    // height of 0 means no limit in that direction, and the scale never goes above 1. Example:
    // three compact badges want 96 x 64; with an available width of 48 the answer is 48 x 32.
    u32 OnFrameMeasure(FrameMsgMeasure* msg) {
        if (!msg->size)
            return 0;
        const float width = GmCtlBadgeListMeasure(m_bits, m_compact);
        float       k     = 1;
        if (msg->availableWidth != 0 || msg->availableHeight != 0) {
            const float kw = msg->availableWidth != 0 && width > 0 ? msg->availableWidth / width : 1;
            const float kh = msg->availableHeight != 0 ? msg->availableHeight / BADGE_SIDE : 1;
            k              = std::min({kw, kh, 1.0f});
        }
        *msg->size = {width * k, BADGE_SIDE * k};
        return 0;
    }
    void OnFrameLayout(FrameMsgLayout* msg) {
        const float w = msg->clientSize.x, h = msg->clientSize.y;
        const float width = GmCtlBadgeListMeasure(m_bits, m_compact);
        // With no badge bits set the width is 0, so only the height sets the scale and the
        // division is avoided.
        const float k     = width > 0 ? std::min({h / BADGE_SIDE, w / width, 1.0f}) : std::min(h / BADGE_SIDE, 1.0f);
        // Side and step are rounded separately to whole units, so all badges are equal in size and
        // evenly spaced. Example: a compact list at k = 0.5 has side 32 and step 8.
        const float side  = MathRoundF(k * BADGE_SIDE);
        const float step  = MathRoundF(k * (m_compact ? COMPACT_STEP : NORMAL_STEP));
        float2      pos{0, (h - side) / 2};
        const float2 size{side, side};
        for (FrameId child = FrameGetRelative(m_frameId, FRAME_RELATION_FIRST_CHILD, 0); child;
             child = FrameGetRelative(m_frameId, FRAME_RELATION_NEXT_CHILD, child)) {
            FramePlaceBottomLeft(child, &pos, &size);
            pos.x += step;
        }
    }

private:
    // Destroys and recreates all children, then asks for a new layout and size because the number
    // of badges may have changed. Bits from CHAR_BADGES up are ignored.
    void Rebuild() {
        FrameDestroyChildren(m_frameId);
        for (u32 i = 0; i < CHAR_BADGES; ++i) {
            if (!(m_bits & (1u << i)))
                continue;
            const FrameId child =
                FrameCreate(m_frameId, 0, i, UiCtlModeIconProc, (void*)(uintptr_t)s_badgeMode[i], nullptr);
            // Neighbours overlap, so each slot gets its own depth, falling with the index, to fix
            // their stacking order.
            FrameSetDepth(child, -(int)i);
            // A slot's own text wins; without one the child builds its tooltip from the icon
            // value.
            if (m_texts[i])
                FrameSetTooltip(child, 0, UiTipTextProc, m_texts[i], (u32)((StrLen(m_texts[i]) + 1) * sizeof(char16_t)));
            else
                FrameSendMessage(child, UI_CTL_MODE_ICON_MSG_TOOLTIP, (void*)(uintptr_t)m_icon, nullptr);
        }
        FrameInvalidateLayout(m_frameId);
        FrameInvalidateSize(m_frameId);
    }

    u32       m_bits = 0;
    char16_t* m_texts[CHAR_BADGES] = {};
    u32       m_icon = 0;
    bool      m_compact = false;
};

}  // namespace

float GmCtlBadgeListMeasure(u32 badgeBits, bool compact) {
    // The mask drops bits that have no slot, matching the loop in Rebuild.
    const u32 n = (u32)std::popcount(badgeBits & ((1u << CHAR_BADGES) - 1));
    // The n > 0 test keeps the unsigned n - 1 from wrapping. Example: three compact badges give 2
    // * 16 + 64 = 96.
    if (n > 0 && compact)
        return (float)(n - 1) * COMPACT_STEP + BADGE_SIDE;
    return (float)n * BADGE_SIDE;
}

u32 GmCtlBadgeListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CBadgeList::FrameProc(hdr, p1, p2);
}
