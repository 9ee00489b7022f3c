// The input-method reading window.
#include "Engine/Controls/CtlImeCand.h"

#include "Engine/Controls/CtlPrivate.h"

#include <algorithm>

namespace {

constexpr u32 READING_LAYER_SELECTION = 4;

// Per-frame state, held in the frame's class slot from create to destroy. Every text always ends
// in a zero, so Ptr() gives a readable string even before the first list arrives.
struct Reading {
    u32              horizontal = 0;
    u32              count = 0;
    u32              selection = 0;
    TArray<char16_t> texts[CTL_IMEREADING_MAX_TEXTS];

    Reading() {
        for (TArray<char16_t>& t : texts) {
            t.SetChunk(128);
            t.Add(0);
        }
    }
    ~Reading() {
        for (TArray<char16_t>& t : texts)
            t.Free();
    }
};

// Cuts the block into separate strings. With count 3 and the five units "ab", 0, "c", 0, pos goes
// 0 to 3 for "ab", then to 5 for "c", and the third string comes out empty.
void Set(FrameId id, Reading* r, const CtlImeReadingList* list) {
    r->horizontal = list->horizontal;
    // Kept as given: an index at or past count matches no row when drawing, so no bar appears.
    r->selection = list->selection;
    r->count = std::min(list->count, CTL_IMEREADING_MAX_TEXTS);
    u32 pos = 0;
    for (u32 i = 0; i < r->count; ++i) {
        TArray<char16_t>& t = r->texts[i];
        t.Clear();
        // Outside data: a string ends at its terminator or at the block's end.
        while (list->strings && pos < list->stringChars && list->strings[pos])
            t.Add(list->strings[pos++]);
        // Steps over the terminator. At the block's end it moves pos past stringChars, which
        // leaves the remaining strings empty.
        ++pos;
        t.Add(0);
    }
    FrameContentInvalidate(id);
    FrameInvalidateSize(id);
}

// The huge rectangle keeps the available space from limiting the measured size.
float2 MeasureText(FrameId id, const char16_t* text, u32 flags) {
    float2 size{0, 0};
    const float4 rect{0, 0, 100000, 100000};
    FrameMeasureText(&size, id, text, 0xFFFFFFFF, &rect, flags, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    return size;
}

// Sends each string to the frame itself as CTL_IMEREADING_MSG_TEXT instead of adding it directly,
// so a subclass can step in. Horizontal strings run left to right without a selection bar;
// vertical ones stack upwards, with string 0 at the bottom.
void ReadingDraw(FrameId id, const Reading& r, const FrameMsgContentUpdate* msg) {
    if (!(msg->dirtyLayers & CTL_LAYER_TEXT_BIT))
        return;
    const float4 client = msg->clientRect;
    if (r.horizontal) {
        float x = client.x0;
        for (u32 i = 0; i < r.count; ++i) {
            const float2 size = MeasureText(id, r.texts[i].Ptr(), TEXT_LAYOUT_ONE_LINE);
            const float4 rect{x, client.y0, client.x1, client.y1};
            FrameSendTextMessage(id, CTL_IMEREADING_MSG_TEXT, r.texts[i].Ptr(), 0xFFFFFFFF, &rect, 20, 0, 0, nullptr,
                                 nullptr);
            // A handler of the message may destroy the frame, and r goes with it, so neither may
            // be touched afterwards.
            if (!FrameIsValid(id))
                return;
            x += size.x + 3;
        }
        return;
    }
    float y = client.y1;
    for (u32 i = 0; i < r.count; ++i) {
        const float2 size = MeasureText(id, r.texts[i].Ptr(), TEXT_LAYOUT_ONE_LINE);
        const float4 rect{client.x0, client.y0, client.x1, y};
        FrameSendTextMessage(id, CTL_IMEREADING_MSG_TEXT, r.texts[i].Ptr(), 0xFFFFFFFF, &rect, TEXT_LAYOUT_ONE_LINE, 0,
                             0, nullptr, nullptr);
        if (!FrameIsValid(id))
            return;
        if (i == r.selection) {
            const float4 line{client.x0, y - size.y, client.x1, y};
            FrameContentAddElement(id, 1, 0, &line, READING_LAYER_SELECTION, nullptr);
        }
        // With a bottom at 40 and a text 10 high, the row covers 30 to 40 and the next one ends at
        // 28. ReadingMeasure must count the same gap of 2, as it does the 3 between horizontal
        // strings.
        y = y - size.y - 2;
    }
}

void ReadingMeasure(FrameId id, const Reading& r, FrameMsgMeasure* msg) {
    const float fontHeight = FrameGetFontHeight(id);
    float width = 0, height = 0;
    if (r.horizontal) {
        for (u32 i = 0; i < r.count; ++i) {
            const float2 size = MeasureText(id, r.texts[i].Ptr(), TEXT_LAYOUT_ONE_LINE);
            width += size.x;
            height = std::max(height, size.y);
        }
        // Without the test, count - 1 would wrap around for an empty list.
        if (r.count)
            width += 3.0f * (float)(r.count - 1);
        height = std::max(height, fontHeight);
    } else {
        for (u32 i = 0; i < r.count; ++i) {
            const float2 size = MeasureText(id, r.texts[i].Ptr(), TEXT_LAYOUT_ONE_LINE);
            width = std::max(width, size.x);
            height += size.y;
        }
        width = std::max(width, fontHeight);
        // A vertical window keeps room for at least four rows. Two rows of 12 with a font height
        // of 12 give 24 + 24, plus three gaps of 2, so 54.
        if (r.count < 4)
            height += fontHeight * (float)(4 - r.count);
        height += 2.0f * (float)(std::max(r.count, 4u) - 1);
    }
    *msg->size = {width, height};
}

}  // namespace

u32 CtlImeReadingProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE:
        // Made before the base runs, so messages sent during its create handling already find the
        // object.
        CtlSlotNew<Reading>(hdr);
        return FrameCallBaseProc(hdr, p1, p2);
    default: break;
    }
    Reading* r = CtlSlot<Reading>(hdr);
    if (!r)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // r dangles from here on; the break leads only to the base call.
        CtlSlotDelete<Reading>(hdr);
        break;
    case CTL_IMEREADING_MSG_SET:
        ASSERT_MSG(p1, "readingList");
        Set(id, r, (const CtlImeReadingList*)p1);
        return 0;
    case CTL_IMEREADING_MSG_TEXT:
        FrameContentAddTextMsg(id, (const FrameMsgText*)p1);
        return 0;
    case FRAME_MSG_GET_MARGINS: {
        ASSERT_MSG(p2, "clientBorder");
        *(float4*)p2 = {3, 2, 3, 2};
        return 1;
    }
    case FRAME_MSG_CONTENT_ADD: {
        auto* add = (FrameMsgContentAdd*)p1;
        // Element 1 is the selection bar that ReadingDraw adds.
        if (add->element == 0 || add->element == 1) {
            CtlAddColorQuad(id, add->rect, add->element ? 0xC8C83232 : 0x80000000, add->layer, add->modelOut);
            FrameCallBaseProc(hdr, p1, p2);
            return 1;
        }
        break;
    }
    case FRAME_MSG_CONTENT_UPDATE:
        ReadingDraw(id, *r, (const FrameMsgContentUpdate*)p1);
        // Drawing sends messages that can destroy the frame, so the base must not be called then.
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_MEASURE:
        ReadingMeasure(id, *r, (FrameMsgMeasure*)p1);
        return 1;
    // A new style changes the text sizes, so both the content and the measured size are stale.
    case FRAME_MSG_TEXT_STYLE:
        FrameContentInvalidate(id);
        FrameInvalidateSize(id);
        break;
    default: break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
