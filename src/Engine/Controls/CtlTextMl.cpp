// The markup text control: decoding, the four layout passes, image and anchor children, anchor
// clicks, the anchor texts and the bullet.
#include "Engine/Controls/CtlTextMlPriv.h"

#include "Base/Rtl/Spare.h"
#include "Engine/Controls/CtlImage.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Gr/Texture/GrTexture.h"

#include <algorithm>
#include <cstring>

namespace {


// One pool serves the anchor records of all these controls. As a function-local static it is built
// on first use, so it does not depend on initialisation order between source files.
CSpare& AnchorPool() {
    static CSpare s_pool;
    return s_pool;
}

// Shared by every markup control. The material handle is owned here and replaced only through
// CtlTextMlSetBullet.
CtlTextMlBullet s_bullet{nullptr, {0, 0}, {0, 0}, {0, 0}, {0, 0}};

// The state of one control, kept in its slot from FRAME_MSG_CREATE to FRAME_MSG_DESTROY. Any call
// that can reach the parent may destroy the frame and this object with it, so callers check
// FrameIsValid before using it again.
struct TextMl {
    FrameId                            frameId = 0;
    TArray<char16_t>                   m_text{128};  // coded text and terminator, then the decoded text
    // Start of the decoded text inside m_text, or -1 while an answer is awaited. For the coded
    // text "ab" the terminator sits at 2 and the decoded text starts at 3.
    i32                                m_displayIndex = -1;
    // When nonzero, the parent may edit each decoded text through CTL_TEXTML_NOTIFY_REWRITE before
    // it is shown.
    u32                                m_rewrite = 0;
    CtlTextMl::Style                   m_style{};
    // Each entry owns its text, which must be freed before the array is cleared.
    TArray<CtlTextMlAnchorText>        m_anchorTexts{32};
    // Records from AnchorPool, one per placed anchor piece, rebuilt on each layout together with
    // the child buttons.
    TArray<CtlTextMl::AnchorParam*>    m_anchors{64};
    TArray<HGrMaterial>                m_images{64};
    TArray<char16_t>                   m_request{128};  // what the decoding was asked for
    u32                                m_requestCode = 0;

    // What the elements own is released first, because freeing the arrays would lose the pointers
    // and handles.
    ~TextMl() {
        FreeAnchors();
        FreeAnchorTexts();
        CloseImages();
        m_text.Free();
        m_anchorTexts.Free();
        m_anchors.Free();
        m_images.Free();
        m_request.Free();
    }
    bool Shows() const { return m_displayIndex >= 0 && (u32)m_displayIndex < m_text.Count(); }
    // Valid only while Shows() is true, and only until m_text next changes, since growing the
    // array can move it.
    const char16_t* Shown() const { return m_text.Ptr() + m_displayIndex; }
    void FreeAnchors() {
        for (CtlTextMl::AnchorParam* a : m_anchors)
            AnchorPool().Delete(a);
        m_anchors.Clear();
    }
    void FreeAnchorTexts() {
        CtlTextMlFreeAnchorTexts(m_anchorTexts.Ptr(), m_anchorTexts.Count());
        m_anchorTexts.Clear();
    }
    void CloseImages() {
        for (HGrMaterial m : m_images)
            HandleCloseSafe(m);
        m_images.Clear();
    }
    void Request(u32 code) {
        // Literal parameters (names, chat) reach the decoded text as they are: their angle
        // brackets must not open tags.
        m_displayIndex = -1;
        m_requestCode = code;
        // StrLen stops at the first terminator, so this counts the coded part alone. With "abc",
        // 0, "xyz", 0 it gives 4, and the trim drops the old decoded text so that the answer can
        // be appended right behind the coded one.
        const u32 coded = StrLen(m_text.Ptr()) + 1;
        m_text.Trim(coded);
        CtlTextMlEscapeLiterals(m_text.Ptr(), &m_request);
        FrameRequestText(frameId, m_request.Ptr(), code);
    }
};

// false when the control was destroyed: the size notification reaches the parent at once.
bool TextMlInvalidate(FrameId id) {
    // The size invalidation comes last because it is the call that can destroy the control. After
    // a false result the TextMl must not be touched.
    FrameInvalidateLayout(id);
    FrameContentInvalidate(id);
    FrameInvalidateSize(id);
    return FrameIsValid(id) != 0;
}

// ---- Passes --------------------------------------------------------------------------------------------------
struct Pass {
    // A Pass lives on the stack for one Markup run and reaches SnippetProc and ImageProc as their
    // context. The kind decides which side effects they have, while the measuring is the same for
    // all kinds.
    FrameId id;
    TextMl* ml;
    u32     style;
    u32     kind;  // 0 draw, 1 place, 2 measure, 3 collect
};

u32 TextStyleOf(const CtlTextMl::Style& s) {
    // A negative textStyle means that none was chosen.
    return s.textStyle >= 0 ? (u32)s.textStyle : FRAME_TEXT_STYLE_DEFAULT;
}

u32 FontFlagsOf(const CtlTextMl::Style& s) {
    // Inside an anchor its flags are added to the text's flags and do not replace them: 1 and 2
    // give 3.
    return s.insideAnchor ? (s.fontFlags | s.anchorFontFlags) : s.fontFlags;
}

// Measures one snippet in a band of one line height at the top of its area; y grows upwards, so
// the top is y1. The results that matter come back through params (characters, bounds, flow), not
// through size.
void TextMlMeasure(Pass* pass, CtlTextMl::Snippet* s, TextLayoutParams* params, float4* rect, u32* flags) {
    *rect = float4{s->area.x0, s->area.y1 - s->lineHeight, s->area.x1, s->area.y1};
    *flags = (pass->style & CTL_TEXTML_STYLE_ONE_LINE) ? TEXT_LAYOUT_ONE_LINE : 0;
    float2 size{0, 0};
    FrameMeasureText(&size, pass->id, s->text, s->count, rect, *flags, TextStyleOf(*s->style), FontFlagsOf(*s->style),
                     params);
}

// The drawn part of a placed piece: without the blanks and line feed it consumed at its end.
u32 Drawn(const char16_t* text, u32 placed) {
    // For "ab", a blank and a line feed, placed is 4 and the result is 2. A piece of blanks alone
    // gives 0, and then no button is made for it.
    while (placed && (text[placed - 1] == u'\n' || text[placed - 1] == u' ' || text[placed - 1] == u'\t'))
        --placed;
    return placed;
}

// Called by the layout for a piece of text. It reports back in s->placed how many characters were
// consumed and, for visible text, in s->bounds where they lie, then does what the pass kind asks
// for.
void SnippetProc(void* context, CtlTextMl::Snippet* s) {
    Pass* pass = (Pass*)context;
    // Hidden text counts as fully consumed without being measured, so it takes no room. The
    // collect pass still records it when it belongs to an anchor.
    if (s->hidden) {
        s->placed = s->count;
        if (pass->kind == 3 && s->style->insideAnchor) {
            // Two bytes per character plus the terminator: 5 characters take 12 bytes. The entry
            // owns this block until CtlTextMlFreeAnchorTexts releases it.
            CtlTextMlAnchorText entry{s->style->anchorValue, (char16_t*)MemAlloc((s->count + 1) * 2, 0, __FILE__, __LINE__)};
            std::memcpy(entry.text, s->text, s->count * 2);
            entry.text[s->count] = 0;
            pass->ml->m_anchorTexts.Add(entry);
        }
        return;
    }
    u32 chars = 0;
    float2 flow{s->flowX, 0};
    float4 bounds{0, 0, 0, 0};
    TextLayoutParams params{TEXT_PARAMS_CHARS | TEXT_PARAMS_BOUNDS | TEXT_PARAMS_FLOW, &bounds, &chars, nullptr, &flow};
    float4 rect;
    u32 flags;
    TextMlMeasure(pass, s, &params, &rect, &flags);
    // The full count is reported, trailing blanks included, so that they are not offered again;
    // Drawn shortens only what anchors keep.
    s->placed = chars;
    s->bounds = bounds;
    if (!chars)
        return;
    const CtlTextMl::Style& st = *s->style;
    // Only plain text is drawn by the control itself. Anchor pieces are shown by the buttons that
    // the place pass created, and drawing them here too would paint them twice.
    if (pass->kind == 0 && !st.insideAnchor) {
        // The drawing starts again from s->flowX with its own flow, as the first one was handed to
        // the measurement.
        float2 drawFlow{s->flowX, 0};
        TextLayoutParams drawParams{TEXT_PARAMS_FLOW, nullptr, nullptr, nullptr, &drawFlow};
        // Colour 0 means that no colour was set: null is passed instead of a pointer to 0.
        const u32 colour = st.textColor;
        FrameContentAddText(pass->id, s->text, chars, &rect, flags, TextStyleOf(st), FontFlagsOf(st),
                            colour ? &colour : nullptr, &drawParams, nullptr, CTL_LAYER_TEXT);
        return;
    }
    if (!st.insideAnchor)
        return;
    const u32 drawn = Drawn(s->text, chars);
    if (pass->kind == 3) {
        // One entry per piece, so an anchor laid out in two pieces gives two entries with the same
        // anchorValue.
        CtlTextMlAnchorText entry{st.anchorValue, (char16_t*)MemAlloc((drawn + 1) * 2, 0, __FILE__, __LINE__)};
        std::memcpy(entry.text, s->text, drawn * 2);
        entry.text[drawn] = 0;
        pass->ml->m_anchorTexts.Add(entry);
        return;
    }
    // Draw and measure passes end here for anchors; only placing creates children.
    if (pass->kind != 1 || !drawn)
        return;
    // An anchor piece: a text button over its bounds.
    const FrameId id = pass->id;
    // 0x2000 is CTL_TEXTBTN_STYLE_CLICK_ON_PRESS. The pieces of one anchor become separate buttons
    // that share a child code and are tied together by their user data.
    const FrameId button = FrameCreate(id, (pass->style & CTL_TEXTML_STYLE_ANCHOR_CLICK_ON_PRESS) ? 0x2000 : 0,
                                       CTL_TEXTML_CHILD_ANCHOR, CtlTextBtnProc, nullptr, nullptr);
    // The click handler and the anchor text query both read the anchor value back from here.
    FrameSetUserData(button, st.anchorValue);
    if (st.textStyle >= 0)
        FrameSetTextStyle(button, (u32)st.textStyle);
    FrameSendMessage(button, CTL_TEXTBTN_MSG_SET_COLOR, CtlArg(st.anchorColor), nullptr);
    FrameSendMessage(button, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, CtlArg(st.anchorHoverColor), nullptr);
    CtlTextBtnSetTextFlags(button, st.fontFlags | st.anchorFontFlags);
    CtlTextBtnSetText(button, s->text, drawn);
    // The record keeps the anchor's parameter text for CTL_TEXTML_MSG_GET_ANCHOR_PARAM. It goes
    // back to the pool in FreeAnchors, never through MemFree.
    auto* record = (CtlTextMl::AnchorParam*)AnchorPool().New(sizeof(CtlTextMl::AnchorParam), "CtlTextMl");
    record->anchorValue = st.anchorValue;
    std::memcpy(record->text, st.anchorText, sizeof(record->text));
    pass->ml->m_anchors.Add(record);
    float4 margins{0, 0, 0, 0};
    FrameGetMargins(&margins, button);
    // The button is enlarged by its own margins so that its text lands exactly where it was
    // measured. With bounds from x 10 to 50 and margins of 2 and 3, it starts at 8 and is 45 wide,
    // and its text begins at 10 again.
    const float2 pos{bounds.x0 - margins.x0, bounds.y0 - margins.y0};
    const float2 size{bounds.x1 - bounds.x0 + margins.x0 + margins.x1, bounds.y1 - bounds.y0 + margins.y0 + margins.y1};
    FramePlace(button, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

void ImageProc(void* context, const CtlTextMl::ImagePlacement* p) {
    Pass* pass = (Pass*)context;
    // Images are children that draw themselves, so the draw and measure passes have nothing to do
    // here.
    if (pass->kind != 1)
        return;
    const FrameId child = FrameCreate(pass->id, 0, p->inAnchor ? CTL_TEXTML_CHILD_ANCHOR_IMAGE : CTL_TEXTML_CHILD_IMAGE,
                                      CtlImgProc, nullptr, nullptr);
    // Only images inside an anchor get the mouse flags and the anchor value; a press on one is
    // then reported like a click on the anchor's text.
    if (p->inAnchor) {
        FrameSetMouseFlags(child, 17, 0);
        FrameSetUserData(child, p->anchorValue);
    }
    // Turns the view rectangle from art units into fractions of the art: a view at 16 in art 64
    // wide starts at 0.25. Both sides of artSize must be nonzero.
    const float2 texPos{p->viewPos.x / p->artSize.x, p->viewPos.y / p->artSize.y};
    const float2 texDims{p->viewSize.x / p->artSize.x, p->viewSize.y / p->artSize.y};
    CtlImgSetImage(child, p->material, p->size, texDims, texPos);
    FramePlace(child, &p->pos, &p->size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Does nothing while no decoded text is there, leaving bounds as the caller set it. Markup gets
// pointers straight into m_text and m_images, so its callbacks must not change those arrays; they
// add only to m_anchors and m_anchorTexts.
void RunPass(Pass* pass, const float4& rect, bool unlimited, float4* bounds) {
    TextMl* ml = pass->ml;
    if (!ml->Shows())
        return;
    CtlTextMl::MarkupArgs args{&ml->m_style,
                               FrameGetFontHeight(pass->id),
                               rect,
                               unlimited,
                               bounds,
                               ml->Shown(),
                               ml->m_images.Ptr(),
                               ml->m_images.Count(),
                               pass->kind == 3 ? nullptr : ImageProc,
                               SnippetProc,
                               pass,
                               pass->style};
    CtlTextMl::Markup(args);
}

// Replaces text and images together. The images stay in the order of the file names, one material
// per name, and are owned by the control until the next text or its destruction.
void TextMlSetText(FrameId id, TextMl* ml, const char16_t* coded, u32 imageCount, const char16_t* const* imageFiles) {
    ml->CloseImages();
    for (u32 i = 0; i < imageCount; ++i) {
        ASSERT_MSG(imageFiles[i], "filename");
        HGrMaterial material = CtlTextMlMaterialFromFile(imageFiles[i], 410);
        ASSERT_MSG(material, "material");
        ml->m_images.Add(material);
    }
    CtlTextAssign(&ml->m_text, coded);
    // The request is sent only if the control outlived the size notification, because ml is gone
    // otherwise.
    if (TextMlInvalidate(id))
        ml->Request(0);
}

void OnTextReady(FrameId id, TextMl* ml, u32 style, const FrameMsgTextReady* ready) {
    // Only the answer to the latest request, while the text still waits for it, counts.
    if (ml->m_displayIndex >= 0 || ready->code != ml->m_requestCode)
        return;
    // Request has trimmed m_text to the coded text, so its count is exactly where the decoded text
    // will start.
    ml->m_displayIndex = (i32)ml->m_text.Count();
    ml->m_text.Append(ready->text, StrLen(ready->text) + 1);
    if (ml->m_rewrite) {
        // The parent edits a copy, which stays valid even if it destroys the control during the
        // call. Both ways out free it explicitly.
        TArray<char16_t> copy(128);
        copy.Append(ml->Shown(), StrLen(ml->Shown()) + 1);
        FrameNotifyParent(id, CTL_TEXTML_NOTIFY_REWRITE, nullptr, &copy);
        if (!FrameIsValid(id)) {
            copy.Free();
            return;
        }
        // Drops the unedited text but keeps the coded one, so m_displayIndex still points to the
        // right place for the edited text.
        ml->m_text.Trim((u32)ml->m_displayIndex);
        // The parent may have removed the terminator or emptied the array. In either case one is
        // added, so an empty array becomes an empty string.
        if (copy.Count() && copy[copy.Count() - 1] == 0)
            ml->m_text.Append(copy.Ptr(), copy.Count());
        else {
            ml->m_text.Append(copy.Ptr(), copy.Count());
            ml->m_text.Add(0);
        }
        copy.Free();
    }
    if (!TextMlInvalidate(id))
        return;
    // The code tells the parent which request was answered: 0 for a new text or a redecode, the
    // scale message's own code after a scale change. The parent may destroy the control here,
    // hence the check that follows.
    FrameNotifyParent(id, CTL_TEXTML_NOTIFY_DECODED, CtlArg(ready->code), nullptr);
    if (!FrameIsValid(id) || !(style & CTL_TEXTML_STYLE_HIDE_ANCHORS))
        return;
    ml->FreeAnchorTexts();
    Pass pass{id, ml, style, 3};
    float2 screen;
    FrameGetScreenSize(&screen);
    // The collect pass lays the text out from y 0 downwards, as wide as the screen and practically
    // without a lower limit. It creates no children, and no bounds are needed.
    RunPass(&pass, float4{0, -1e7f, std::max(screen.x, 1.0f), 0}, true, nullptr);
    // The texts are only lent to the parent for the call. They stay owned by the control and are
    // freed before the next collection, so a parent that keeps them must copy them.
    const CtlTextMlAnchorTexts texts{ml->m_anchorTexts.Ptr(), ml->m_anchorTexts.Count()};
    FrameNotifyParent(id, CTL_TEXTML_NOTIFY_ANCHOR_TEXTS, (void*)&texts, nullptr);
}

void CopyToBuffer(char16_t* buffer, u32 chars, const char16_t* text, u32* at) {
    // Appends at *at and keeps one place for the terminator. With chars 4, "abcdef" leaves "abc"
    // and *at 3, and a further piece adds nothing. With chars 0 the buffer is not written at all.
    while (*text && *at + 1 < chars)
        buffer[(*at)++] = *text++;
    if (chars)
        buffer[std::min(*at, chars - 1)] = 0;
}

bool SetValue(FrameId id, u32* field, u32 value) {
    // An unchanged value costs no new layout.
    if (*field == value)
        return false;
    *field = value;
    // The field is written before this call because the parent may react at once. Afterwards field
    // may point into freed state, so neither this function nor its callers touch it again.
    TextMlInvalidate(id);
    return true;
}

}  // namespace

// ---- Shared with the layout ------------------------------------------------------------------------------------
const CtlTextMlBullet& CtlTextMlGetBullet() {
    // The caller only borrows the material, which the next CtlTextMlSetBullet closes.
    return s_bullet;
}

HGrMaterial CtlTextMlMaterialFromFile(const char16_t* fileName, u32 texFlags) {
    HGrTexture texture = GrTextureLoad(fileName, 48);
    ASSERT_MSG(texture, "texture");
    const u32 texOp = 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0x20003E0, 11);
    // Only the local texture handle is given up. The caller gets the material and must close it.
    HandleClose(texture);
    return material;
}

// ---- The control -----------------------------------------------------------------------------------------------
u32 CtlTextMlProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    }
    // p1 points to a pointer to the coded text. Either may be null, and the control then starts
    // empty until a text is set.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        TextMl* ml = CtlSlotNew<TextMl>(hdr);
        ml->frameId = id;
        ml->m_style = CtlTextMl::DefaultStyle();
        FrameRegisterMessage(id, FRAME_MSG_SCALE_SETTING);
        FrameGamepadSetFlags(id, 0, 48);
        const char16_t* coded = p1 ? *(const char16_t**)p1 : nullptr;
        if (coded)
            TextMlSetText(id, ml, coded, 0, nullptr);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    // Messages that arrive while the slot holds no state go straight to the base.
    TextMl* ml = CtlSlot<TextMl>(hdr);
    if (!ml)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // ml is dangling from here on; the code after the switch uses only id and hdr.
        CtlSlotDelete<TextMl>(hdr);
        break;
    case FRAME_MSG_TEXT_READY:
        OnTextReady(id, ml, hdr->style, (const FrameMsgTextReady*)p1);
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_SCALE_SETTING:
        // A text that is still waiting keeps its pending request; only a shown one is decoded
        // again, under the code the message carries.
        if (ml->Shows())
            ml->Request(((const u32*)p1)[1]);
        break;
    case FRAME_MSG_LAYOUT: {
        const auto* msg = (const FrameMsgLayout*)p1;
        // The place pass creates records and children anew, so both old sets must go first or each
        // layout would add duplicates.
        ml->FreeAnchors();
        FrameDestroyChildren(id);
        if (!FrameIsValid(id))
            return 0;
        Pass pass{id, ml, hdr->style, 1};
        RunPass(&pass, float4{0, 0, msg->clientSize.x, msg->clientSize.y}, false, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        if (!ml->Shows()) {
            *msg->size = {0, 0};
            return 1;
        }
        // An available size of 0 or less is unlimited.
        const bool unlimitedW = !(msg->availableWidth > 0) || msg->availableWidth > 1e6f;
        // Written as !(x > 0) so that a NaN also counts as unlimited.
        const bool unlimitedH = !(msg->availableHeight > 0) || msg->availableHeight > 1e6f;
        const float width = unlimitedW ? 1e6f : msg->availableWidth;
        const float height = unlimitedH ? 1e7f : msg->availableHeight;
        float4 bounds{0, 0, 0, 0};
        Pass pass{id, ml, hdr->style, 2};
        // The text hangs from the top at y = height, so the used height is height minus the lowest
        // bound. With height 100 and bounds.y0 70 it is 30. A left overhang widens the result: x
        // from -2 to 40 gives 42.
        RunPass(&pass, float4{0, 0, width, height}, true, &bounds);
        *msg->size = {std::max(0.0f, bounds.x1 - std::min(0.0f, bounds.x0)), std::max(0.0f, height - bounds.y0)};
        // With nothing placed the bounds stay zero, and the formula above would report the whole
        // available height, up to 1e7.
        if (bounds.x1 <= bounds.x0 && bounds.y1 <= bounds.y0)
            *msg->size = {0, 0};
        return 1;
    }
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        if (msg->dirtyLayers & CTL_LAYER_TEXT_BIT) {
            Pass pass{id, ml, hdr->style, 0};
            RunPass(&pass, msg->clientRect, false, nullptr);
        }
        break;
    }
    case FRAME_MSG_TEXT_STYLE:
        TextMlInvalidate(id);
        break;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify n = *(const FrameMsgNotify*)p1;
        if ((n.childCode == CTL_TEXTML_CHILD_ANCHOR_IMAGE && n.notifyId == CTLIMAGE_NOTIFY_MOUSE_DOWN) ||
            (n.childCode == CTL_TEXTML_CHILD_ANCHOR && n.notifyId == CTL_TEXTBTN_NOTIFY_CLICK)) {
            // Text and image presses reach the parent as the same notification, with the anchor
            // value in p1 and the child's own p2 passed on.
            FrameNotifyParent(id, CTL_TEXTML_NOTIFY_ANCHOR, CtlArg(FrameGetUserData(n.frameId)), n.p2);
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    }
    case CTL_TEXTML_MSG_REDECODE:
        // Asks for the shown text again so that the parent can rewrite it anew. A waiting text
        // needs no second request, as its answer goes through the rewrite anyway.
        if (ml->m_rewrite && ml->Shows())
            ml->Request(0);
        return 0;
    case CTL_TEXTML_MSG_GET_ANCHOR_TEXT: {
        const auto* q = (const CtlTextMlAnchorQuery*)p1;
        ASSERT_MSG(p2, "decodedText");
        char16_t* buffer = (char16_t*)p2;
        u32 at = 0;
        if (q->bufferChars)
            buffer[0] = 0;
        // Joins the texts of all buttons with this anchor value in child order. The buttons exist
        // only after a layout, so before that the result is empty. Anchor images have another
        // child code and are skipped.
        for (FrameId c = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(id, FRAME_RELATION_NEXT_CHILD, c)) {
            if (FrameGetChildCode(c) != CTL_TEXTML_CHILD_ANCHOR || FrameGetUserData(c) != q->anchorValue)
                continue;
            char16_t piece[1024];
            CtlTextBtnGetText(c, piece, 1024);
            CopyToBuffer(buffer, q->bufferChars, piece, &at);
        }
        return 0;
    }
    case CTL_TEXTML_MSG_GET_ANCHOR_PARAM: {
        const auto* q = (const CtlTextMlAnchorQuery*)p1;
        char16_t* buffer = (char16_t*)p2;
        u32 at = 0;
        if (q->bufferChars)
            buffer[0] = 0;
        // The first match is enough for an anchor in several pieces, since each piece stored the
        // same parameter text. Without a match the buffer holds an empty string.
        for (const CtlTextMl::AnchorParam* a : ml->m_anchors)
            if (a->anchorValue == q->anchorValue) {
                CopyToBuffer(buffer, q->bufferChars, a->text, &at);
                break;
            }
        return 0;
    }
    case CTL_TEXTML_MSG_GET_DECODED:
        CtlTextCopyOut((TArray<char16_t>*)p2, ml->Shows() ? ml->Shown() : nullptr);
        return 0;
    case CTL_TEXTML_MSG_GET_CODED:
        // The terminator between the two parts ends the copy, so the decoded text behind it is not
        // included.
        CtlTextCopyOut((TArray<char16_t>*)p2, ml->m_text.Count() ? ml->m_text.Ptr() : nullptr);
        return 0;
    case CTL_TEXTML_MSG_SET_ANCHOR_COLOR:
        // p1 carries the value itself, not a pointer to it, here and in the setters below.
        SetValue(id, &ml->m_style.anchorColor, (u32)(unsigned_ptr)p1);
        return 0;
    case CTL_TEXTML_MSG_SET_ANCHOR_FLAGS:
        SetValue(id, &ml->m_style.anchorFontFlags, (u32)(unsigned_ptr)p1);
        return 0;
    case CTL_TEXTML_MSG_SET_ANCHOR_HOVER:
        SetValue(id, &ml->m_style.anchorHoverColor, (u32)(unsigned_ptr)p1);
        return 0;
    case CTL_TEXTML_MSG_SET_TEXT_COLOR:
        SetValue(id, &ml->m_style.textColor, (u32)(unsigned_ptr)p1);
        return 0;
    case CTL_TEXTML_MSG_SET_REWRITE:
        // Takes effect with the next decoded text; the shown one stays as it is until
        // CTL_TEXTML_MSG_REDECODE, which works only while this is nonzero.
        ml->m_rewrite = (u32)(unsigned_ptr)p1;
        return 0;
    case CTL_TEXTML_MSG_SET_FONT_FLAGS:
        SetValue(id, &ml->m_style.fontFlags, (u32)(unsigned_ptr)p1);
        return 0;
    case CTL_TEXTML_MSG_SET_TEXT:
        ASSERT_MSG(p1, "codedText");
        TextMlSetText(id, ml, (const char16_t*)p1, 0, nullptr);
        return 0;
    case CTL_TEXTML_MSG_SET_TEXT_IMAGES: {
        const auto* msg = (const CtlTextMlTextImages*)p1;
        ASSERT_MSG(msg->codedText, "msg.codedText");
        ASSERT_MSG(!(msg->imageCount && !msg->imageFilenames), "!(msg.imageCount && !msg.imageFilenames)");
        TextMlSetText(id, ml, msg->codedText, msg->imageCount, msg->imageFilenames);
        return 0;
    }
    default: break;
    }
    // Several cases above can lose the frame through a notification, so the base is called only if
    // it still exists.
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

void CtlTextMlSetText(FrameId frameId, const char16_t* codedText) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(codedText, "codedText");
    FrameSendMessage(frameId, CTL_TEXTML_MSG_SET_TEXT, (void*)codedText, nullptr);
}

void CtlTextMlSetFlags(FrameId frameId, u32 fontFlags) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_TEXTML_MSG_SET_FONT_FLAGS, CtlArg(fontFlags), nullptr);
}

void CtlTextMlGetAnchorText(FrameId frameId, u32 anchorValue, char16_t* buffer, u32 bufferChars) {
    ASSERT_MSG(buffer, "decodedText");
    CtlTextMlAnchorQuery q{anchorValue, bufferChars};
    FrameSendMessage(frameId, CTL_TEXTML_MSG_GET_ANCHOR_TEXT, &q, buffer);
}

void CtlTextMlGetAnchorParamText(FrameId frameId, u32 anchorValue, char16_t* buffer, u32 bufferChars) {
    ASSERT_MSG(buffer, "buffer");
    CtlTextMlAnchorQuery q{anchorValue, bufferChars};
    FrameSendMessage(frameId, CTL_TEXTML_MSG_GET_ANCHOR_PARAM, &q, buffer);
}

void CtlTextMlGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText) {
    ASSERT_MSG(decodedText, "decodedText");
    // Gives the array the same result the handler gives when no text is shown, so a frame that
    // does not answer leaves no older text in it.
    CtlTextCopyOut(decodedText, nullptr);
    FrameSendMessage(frameId, CTL_TEXTML_MSG_GET_DECODED, nullptr, decodedText);
}

void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t>* codedText) {
    ASSERT_MSG(codedText, "codedText");
    CtlTextCopyOut(codedText, nullptr);
    FrameSendMessage(frameId, CTL_TEXTML_MSG_GET_CODED, nullptr, codedText);
}

void CtlTextMlSetBullet(const char16_t* fileName, const float2& artSize, const float2& offset, const float2& viewSize,
                        const float2& viewPos) {
    // Closed before the struct is overwritten, which would lose the only handle to it.
    HandleCloseSafe(s_bullet.material);
    // The struct takes viewPos before viewSize, the reverse of the parameters. Both are float2, so
    // a mix-up would still compile. A null fileName leaves the material null.
    s_bullet = CtlTextMlBullet{nullptr, artSize, offset, viewPos, viewSize};
    if (fileName)
        s_bullet.material = CtlTextMlMaterialFromFile(fileName, 18);
}

void CtlTextMlFreeAnchorTexts(CtlTextMlAnchorText* entries, u32 count) {
    // Counts down from count - 1 to 0, and a count of 0 does nothing. Only the texts are freed;
    // the entries belong to the caller's array.
    for (u32 i = count; i-- > 0;) {
        MemFree(entries[i].text);
        entries[i].text = nullptr;
    }
}
