// The selection frame.
#include "Ui/Game/Controls/GmCtlSelection.h"

#include "Base/Os/Err.h"
#include "Engine/Frame/Frame.h"
#include "Ui/Services/UiArt.h"

namespace {

// Sets or clears one state bit and redraws only on a real change, so repeated messages with the
// same value cost nothing. Must run between create and destroy, as the assert demands.
void SetSelectionBit(const FrameMsgHdr* hdr, u32 bit, bool on) {
    auto* self = (GmCtlSelection*)*hdr->param;
    ASSERT_MSG(self, "ptr");
    const u32 bits = on ? self->m_bits | bit : self->m_bits & ~bit;
    if (bits != self->m_bits) {
        self->m_bits = bits;
        FrameContentInvalidate(hdr->frameId);
    }
}

}  // namespace

u32 GmCtlSelectionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The frame's parameter slot holds the state object from create to destroy; a second
            // create would leak the first.
            ASSERT_MSG(!*hdr->param, "!obj");
            *hdr->param = new GmCtlSelection{hdr->frameId, 0};
            // Sets no mouse flag and clears all of them.
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            break;
        case FRAME_MSG_DESTROY:
            delete (GmCtlSelection*)*hdr->param;
            *hdr->param = nullptr;
            break;
        case GM_CTL_SELECTION_MSG_HIGHLIGHT: SetSelectionBit(hdr, GM_CTL_SELECTION_HIGHLIGHTED, p1 != nullptr); break;
        case GM_CTL_SELECTION_MSG_SELECT: SetSelectionBit(hdr, GM_CTL_SELECTION_SELECTED, p1 != nullptr); break;
        case FRAME_MSG_CONTENT_UPDATE: {
            const auto* msg  = (const FrameMsgContentUpdate*)p1;
            const auto* self = (const GmCtlSelection*)*hdr->param;
            // Draws only when layer bit 0 is dirty and the state object exists; the slot is null
            // after destroy.
            if ((msg->dirtyLayers & 0x1) && self)
                UiArtDrawSelection(hdr->frameId, &msg->frameRect, 0, (self->m_bits & GM_CTL_SELECTION_SELECTED) != 0,
                                   (self->m_bits & GM_CTL_SELECTION_HIGHLIGHTED) != 0, nullptr);
            break;
        }
        default: break;
    }
    // The base procedure sees every message, including those handled above.
    return FrameCallBaseProc(hdr, p1, p2);
}
