/*
 * Builds tooltips as a single text child inside the tip box class, in a fixed and a changing form.
 * The fixed form takes its coded string at creation. The changing form asks a factory for a
 * content object, shows that object's text, and hands it the tip's later messages so that it can
 * say when to fetch the text again. Both share the same creation and measuring helpers, so they
 * wrap at the same widths. The content object belongs to the tip and is released when its frame is
 * destroyed.
 */
#include "Ui/Controls/UiTip.h"

#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTip.h"

#include "Engine/Controls/Controls.h"

#include <algorithm>

namespace {

constexpr u32 TEXT_CHILD = 0;
constexpr u32 TIP_TEXT_STYLE = 0x280;

FrameId CreateText(FrameId tip, const char16_t* coded) {
    const FrameId text = FrameCreate(tip, TIP_TEXT_STYLE, TEXT_CHILD, CtlTextProc, (void*)coded, nullptr);
    if (FrameIsValid(text))
        FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
    return text;
}

void MeasureText(FrameId tip, FrameMsgMeasure* msg) {
    const FrameId text = FrameGetChild(tip, TEXT_CHILD);
    if (!text || !msg->size)
        return;
    const float limit = UiTipWidthLimit(FrameTestStyles(tip, UI_TIP_STYLE_NARROW | UI_TIP_STYLE_WIDE));
    // The limit also applies when the available width is 0 or less: with limit 400, an available
    // 250 gives 250 and 0 gives 400.
    const float width = msg->availableWidth > 0 ? std::min(limit, msg->availableWidth) : limit;
    const float2 available{width, msg->availableHeight};
    FrameMeasureIn(msg->size, text, &available);
}

class CTextTip : public UiCtlClass<CTextTip> {
public:
    static void OnClassCreate(FrameMsgClassCreate* msg) { *msg->baseProc = UiCtlTipProc; }
    void OnFrameCreate(void** createParam) override {
        ASSERT_MSG(createParam && *createParam, "msg.createParam");
        CreateText(m_frameId, (const char16_t*)*createParam);
    }
    void OnFrameMeasure(FrameMsgMeasure* msg) override { MeasureText(m_frameId, msg); }
};

class CDynamicTip : public UiCtlClass<CDynamicTip> {
public:
    static void OnClassCreate(FrameMsgClassCreate* msg) { *msg->baseProc = UiCtlTipProc; }
    void OnFrameCreate(void** createParam) override {
        ASSERT_MSG(createParam && *createParam, "msg.createParam");
        const void* record = *createParam;
        const auto factory = *(const UiTipContentFactory*)record;
        ASSERT_MSG(factory, "createParam.factory");
        // Taken before the text child is created, since this object may be gone if that ends the
        // frame.
        const FrameId id = m_frameId;
        // Stored before CreateText, so that OnFrameDestroy can release the content if the frame
        // ends during that call.
        m_content = factory(record);
        CreateText(id, m_content->GetText());
        if (!FrameIsValid(id))
            return;
        TArray<u32> ids(8);
        m_content->GetMessages(&ids);
        for (u32 msgId : ids)
            FrameRegisterMessage(id, msgId);
    }
    void OnFrameDestroy() override {
        if (m_content)
            m_content->Destroy();
        m_content = nullptr;
    }
    void OnFrameMeasure(FrameMsgMeasure* msg) override { MeasureText(m_frameId, msg); }
    // The order of the tests matters: the content may end the frame while handling the message, so
    // validity is checked after it and before m_content is used again.
    void OnMessage(const FrameMsgHdr* hdr, void* p1, void* p2) {
        const FrameId id = m_frameId;
        if (!m_content || !m_content->OnMessage(hdr, p1, p2) || !FrameIsValid(id))
            return;
        if (const FrameId text = FrameGetChild(id, TEXT_CHILD))
            CtlTextSetText(text, m_content->GetText());
    }

private:
    UiTipContent* m_content = nullptr;
};

}  // namespace

// Narrow is tested first, so it wins when both styles are set.
float UiTipWidthLimit(u32 style) {
    return (style & UI_TIP_STYLE_NARROW) ? 200.0f : (style & UI_TIP_STYLE_WIDE) ? 600.0f : 400.0f;
}

u32 UiTipTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CTextTip::FrameProc(hdr, p1, p2);
}

u32 UiTipDynamicProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // These messages skip the content: it does not exist yet, is being released, or, for
    // measuring, is not involved. Everything else reaches it before the class handles the message.
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_SHUTDOWN:
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
    case FRAME_MSG_MEASURE:
        break;
    default:
        // The slot is empty until the object is created and again after it is destroyed.
        if (hdr->param && *hdr->param) {
            const FrameId id = hdr->frameId;
            CDynamicTip::Ptr(hdr)->OnMessage(hdr, p1, p2);
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    }
    return CDynamicTip::FrameProc(hdr, p1, p2);
}
