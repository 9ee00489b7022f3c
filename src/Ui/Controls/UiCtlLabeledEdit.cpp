// The labelled edit: a markup label at the left, vertically centred against a game edit that
// fills the rest of the row.
#include "Ui/Controls/UiCtlBtn.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Controls.h"

#include <algorithm>

namespace {

// The codes tie the two halves together: OnFrameCreate gives them to the children and BuildLayout
// finds the children by them.
constexpr u32 CHILD_EDIT = 0, CHILD_LABEL = 1;
constexpr u32 LABEL_FONT_FLAGS = 0x10;

class CLabeledEdit : public CtlInstance<CLabeledEdit> {
public:
    void OnFrameCreate(void** createParam) {
        // createParam points to the record's pointer, and either may be null: the edit then gets
        // no extra style and the label no text.
        const auto* param = createParam ? (const UiCtlLabeledEditParam*)*createParam : nullptr;
        const u32   style = param ? param->editStyle : 0;
        m_edit = FrameCreate(m_frameId, style | 0x300, CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
        m_label = FrameCreate(m_frameId, 0x300, CHILD_LABEL, CtlTextMlProc,
                              param && param->labelText ? (void*)param->labelText : nullptr, nullptr);
        CtlTextMlSetFlags(m_label, LABEL_FONT_FLAGS);
        FrameSetMouseFlags(m_label, 0, 0xFFFFFFFF);
    }
    void BuildLayout(Ui::CLayout& layout) override {
        layout.BeginRow(3, 3, false);
        layout.AddFrame(CHILD_LABEL, 0, 1, true);
        // The gap follows the font: a font height of 20 leaves 10 between label and edit.
        layout.AddSpace(FrameGetFontHeight(m_frameId) / 2, 0, 1);
        layout.AddFrame(CHILD_EDIT, 3, 1, false);
        layout.End();
    }
    // The width given; the height of the taller child.
    u32 OnFrameMeasure(FrameMsgMeasure* msg) {
        if (!msg->size)
            return 0;
        // Both children are offered the full width, though they share the row, because only their
        // heights are used: an edit of 24 and a label of 18 make the row 24 high.
        const float2 available{msg->availableWidth, msg->availableHeight};
        float2       edit{0, 0}, label{0, 0};
        FrameMeasureIn(&edit, m_edit, &available);
        FrameMeasureIn(&label, m_label, &available);
        *msg->size = {msg->availableWidth, std::max(edit.y, label.y)};
        return 0;
    }
    void OnFrameEnable(u32 enable) { FrameEnable(m_edit, (int)enable); }
    void OnFrameNotify(FrameMsgNotify* msg) {
        // Passed on under this frame's own id, so the parent sees the labelled edit as the sender.
        // Nothing follows the call, as the parent may destroy the frame in it.
        if (msg->frameId == m_edit && msg->notifyId >= CTL_EDIT_NOTIFY_CHANGE && msg->notifyId <= CTL_EDIT_NOTIFY_TAB)
            FrameNotifyParent(m_frameId, msg->notifyId, msg->p1, msg->p2);
    }
    u32 OnFrameMessage(u32 msgId, void* p1, void* p2) {
        // The edit's own messages go through with their result, so a caller can address this frame
        // as if it were the edit.
        if (msgId >= CTL_EDIT_MSG_GET_READ_ONLY && msgId <= CTL_EDIT_MSG_GET_CHILD_PROCS)
            return FrameSendMessage(m_edit, msgId, p1, p2);
        // A null p2 falls through to the 0 at the end, which marks the message as unanswered.
        if (msgId == UI_CTL_LABELED_EDIT_MSG_MEASURE_LABEL && p2) {
            FrameMeasure((float2*)p2, m_label);
            return 1;
        }
        if (msgId == UI_CTL_LABELED_EDIT_MSG_SET_LABEL && p1) {
            CtlTextMlSetText(m_label, (const char16_t*)p1);
            return 1;
        }
        return 0;
    }

    FrameId m_edit = 0, m_label = 0;
};

}  // namespace

u32 UiCtlLabeledEditProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CLabeledEdit::FrameProc(hdr, p1, p2);
}

float2* UiCtlLabeledEditMeasureLabel(float2* out, FrameId frameId) {
    *out = {0, 0};
    // A frame that does not answer leaves the zero size written above.
    FrameSendMessage(frameId, UI_CTL_LABELED_EDIT_MSG_MEASURE_LABEL, nullptr, out);
    return out;
}
