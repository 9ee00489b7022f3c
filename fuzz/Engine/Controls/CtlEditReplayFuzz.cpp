// Event logs from arbitrary bytes replayed into a context whose start handler starts the frame
// system on the recording back end with a dialog of edits: a single-line edit with the input
// method, a multi-line edit, a capitalising multi-word edit with a small maximum, and an
// auto-complete edit. The replayed keys, characters, mouse and wheel events, input-method states,
// compositions, selections, candidate and reading blocks reach them; posted records set their
// texts, selections, maxima, hints, candidates and read-only states, put text on the clipboard,
// give two markup text controls decoded texts of arbitrary markup (measured, laid out and
// drawn), and destroy and rebuild the dialog, also from inside the controls' notifications.
#include "Base/Os/OsClipboard.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtRec.h"
#include "Engine/Event/EvtTest.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Text/Text.h"

#include "Support/FuzzReplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 MAX_PUMPS = 4000;
constexpr u32 SINGLE = 1, MULTI = 2, WORDS = 3, AUTO = 4, EDITS = 4, MARKUP = 5, MARKUP_HIDDEN = 6;

vyfuzz::ReplayHost s_host;
u32     s_destroyOn;  // a notification id that makes the host destroy the dialog

class CFuzzDialog : public CtlInstance<CFuzzDialog> {
public:
    static void OnClassCreate(FrameMsgClassCreate* info) { *info->baseProc = CtlDefDlgProc; }
    void OnFrameCreate(void**) {
        const FrameId id = m_frameId;
        FrameCreate(id, CTL_EDIT_STYLE_ENABLE_IME, SINGLE, CtlEditProc, nullptr, nullptr);
        FrameCreate(id, CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_ENABLE_IME, MULTI, CtlEditProc, nullptr, nullptr);
        FrameCreate(id, CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_LOWER | CTL_EDIT_STYLE_UPPER,
                    WORDS, CtlEditProc, nullptr, nullptr);
        FrameCreate(id, CTL_EDIT_STYLE_ENABLE_IME | CTL_EDIT_AUTOCOMPLETE_STYLE_SHOW_EMPTY, AUTO, CtlEditAutoCompleteProc,
                    nullptr, nullptr);
        FrameCreate(id, 0, MARKUP, CtlTextMlProc, nullptr, nullptr);
        FrameCreate(id, CTL_TEXTML_STYLE_HIDE_ANCHORS | CTL_TEXTML_STYLE_ONE_LINE, MARKUP_HIDDEN, CtlTextMlProc, nullptr,
                    nullptr);
        if (!FrameIsValid(id))
            return;
        if (const FrameId words = FrameGetChild(id, WORDS))
            CtlEditSetMaxChars(words, 9);
    }
    void BuildLayout(Ui::CLayout& layout) override {
        layout.BeginColumn(3, 3, true);
        layout.AddFrame(SINGLE, 0, 0, true);
        layout.AddFrame(MULTI, 3, 3, true);
        layout.AddFrame(WORDS, 0, 0, true);
        layout.AddFrame(AUTO, 0, 0, true);
        layout.AddFrame(MARKUP, 3, 3, true);
        layout.AddFrame(MARKUP_HIDDEN, 0, 0, true);
        layout.End();
    }
    void OnFrameNotify(FrameMsgNotify* n) {
        if (s_destroyOn && n->notifyId == s_destroyOn)
            FrameDestroy(m_frameId);
    }
};

FrameId Dialog() {
    return s_host.Window();
}

void MakeDialog() {
    if (const FrameId dialog = s_host.Open(CFuzzDialog::FrameProc, {420, 320}))
        if (const FrameId single = FrameGetChild(dialog, SINGLE))
            FrameSetKeyFocus(single);
}

u32 HostProc(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId != FRAME_MSG_POST)
        return 0;
    const auto* post = (const FrameMsgPost*)p1;
    const u8* bytes = (const u8*)post->data;
    const u32 sum = vyfuzz::PostSum(post);
    // The data as text: pairs of bytes, at most 300 units, terminated.
    std::u16string text;
    for (u32 i = 0; i + 1 < post->bytes && text.size() < 300; i += 2)
        text += (char16_t)(bytes[i] | bytes[i + 1] << 8);
    const std::u16string terminated = text.c_str();
    const FrameId dialog = Dialog();
    const FrameId edit = dialog ? FrameGetChild(dialog, 1 + post->target % EDITS) : 0;
    switch (post->code % 13) {
        case 0: MakeDialog(); break;
        case 1:
            if (dialog)
                FrameDestroy(dialog);
            break;
        case 2: s_destroyOn = post->target % 14; break;
        case 3:
            if (edit)
                CtlEditSetText(edit, terminated.c_str());
            break;
        case 4:
            if (edit) {
                const u32 length = CtlEditGetTextLength(edit) + 1;
                CtlEditSetSelection(edit, sum % length, post->target % length);
            }
            break;
        case 5:
            if (edit)
                CtlEditSetMaxChars(edit, 1 + sum % 40);
            break;
        case 6:
            OsClipboardSetText(terminated.c_str());
            break;
        case 7:
            if (const FrameId autoEdit = dialog ? FrameGetChild(dialog, AUTO) : 0) {
                TArray<char16_t> block;
                block.Append(text.data(), (u32)text.size());
                FrameSendMessage(autoEdit, CTL_EDIT_AUTOCOMPLETE_MSG_SET_CANDIDATES, &block, nullptr);
            }
            break;
        case 8:
            if (edit)
                FrameSendMessage(edit, CTL_EDIT_MSG_SET_READ_ONLY, CtlArg(sum & 1), nullptr);
            break;
        case 9:
            if (edit)
                FrameSendMessage(edit, CTL_EDIT_MSG_SET_HINT, sum & 1 ? nullptr : (void*)TextEncodeId(1 + sum % 7),
                                 nullptr);
            break;
        case 10:
            if (edit) {
                std::vector<u32> values(text.size());
                for (size_t i = 0; i < text.size(); ++i)
                    values[i] = text[i] % 16;
                const CtlEditAttributes attributes{(u32)values.size(), values.data()};
                FrameSendMessage(edit, CTL_EDIT_MSG_SET_ATTRIBUTES, (void*)&attributes, nullptr);
            }
            break;
        case 11:
            // A decoded markup text: it answers the control's pending request, then is measured.
            if (const FrameId markup = dialog ? FrameGetChild(dialog, post->target & 1 ? MARKUP_HIDDEN : MARKUP) : 0) {
                CtlTextMlSetText(markup, TextEncodeId(1 + sum % 7));
                const FrameMsgTextReady ready{0, terminated.c_str()};
                FrameDispatch(FrameGet(markup), FRAME_MSG_TEXT_READY, (void*)&ready, nullptr);
                if (FrameIsValid(markup)) {
                    float2 size;
                    const float2 available{(float)(sum % 500), (float)(post->target % 300)};
                    FrameMeasureIn(&size, markup, &available);
                }
            }
            break;
        default:
            if (edit)
                FrameSetKeyFocus(edit);
            CtlEditEnableOnScreenKeyboard(sum & 1);
            break;
    }
    return 0;
}

void Start() {
    s_destroyOn = 0;
    s_host.Start(HostProc);
    MakeDialog();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vyfuzz::ReplayFrameLog(data, size, {Start, nullptr}, MAX_PUMPS);
    return 0;
}
