// The text label over real string files: decoding, language changes, plain texts, measuring,
// colours and the glyph-model variant.
#include "Support/CtlTestUtil.h"

namespace {

using namespace ctltest;

class CtlTextTest : public CtlTest {
protected:
    // The coded text travels as the creation parameter, so the label asks for its decoding from
    // the start; null makes an empty label.
    FrameId Label(u32 style = 0, const char16_t* coded = nullptr) {
        return Control(root, 5, CtlTextProc, {100, 100}, {300, 40}, style, (void*)coded);
    }
    // The text is copied into the result before the array is freed, since its pointer is no good
    // afterwards.
    std::u16string Shown(FrameId id) {
        TArray<char16_t> text;
        CtlTextGetDecodedText(id, &text);
        std::u16string out(text.Ptr());
        text.Free();
        return out;
    }
    // Reads the text before decoding, through the message and not a helper call. For a plain label
    // this is the plain text itself.
    std::u16string Coded(FrameId id) {
        TArray<char16_t> text;
        FrameSendMessage(id, CTLTEXT_MSG_GET_CODED, nullptr, &text);
        std::u16string out(text.Ptr());
        text.Free();
        return out;
    }
};

TEST_F(CtlTextTest, ACodedLabelShowsAfterItsDecodingAndAgainAfterALanguageChange) {
    UseStrings({{u"zero", u"Hello"}, {u"nul", u"Bonjour"}});
    std::vector<u32> codes;
    const FrameId parent = Plain(root, 0, {0, 0}, {800, 600});
    // Collects the value sent with each ready notification. It is installed before the label
    // exists, so the first one is caught too.
    Scripts()[parent] = [&codes](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId == CTLTEXT_NOTIFY_READY)
            codes.push_back((u32)(unsigned_ptr)((const FrameMsgNotify*)p1)->p1);
        return 0;
    };
    // Holding the strings keeps the decoding open, which makes the empty state before it
    // observable even after a pump.
    HoldStrings();
    const FrameId label = Control(parent, 5, CtlTextProc, {10, 10}, {300, 40}, 0, (void*)TextEncodeId(1));
    Pump();
    EXPECT_EQ(u"", Shown(label)) << "nothing before the decoding";
    // Layer 6 holds the label's glyphs; it must stay empty as long as there is no text.
    EXPECT_EQ(0u, LayerCount(label, 6));
    ReleaseStrings();
    ServeText();
    Pump();
    EXPECT_EQ(u"Hello", Shown(label));
    EXPECT_GT(LayerCount(label, 6), 0u);
    EXPECT_EQ(std::vector<u32>{0}, codes);

    // The text system changes first and the frames are told second, so that the decoding the label
    // then asks for comes from the second string file.
    TextSetLanguage(1);
    FrameSetLanguage(1, 1 | 2);  // fonts kept; the broadcast's flag word is 1
    Pump();
    // The old language's text is gone at once; the new one may already have been served (the
    // decoding runs beside the test), or be on its way.
    const std::u16string during = Shown(label);
    EXPECT_TRUE(during.empty() || during == u"Bonjour") << "nothing of the old language during the change";
    if (during.empty()) {
        EXPECT_EQ(0u, LayerCount(label, 6));
    }
    // The coded text has to outlive the change, because the label decodes it again for the new
    // language.
    EXPECT_EQ(std::u16string(TextEncodeId(1)), Coded(label)) << "the coded part stays";
    ServeText();
    Pump();
    EXPECT_EQ(u"Bonjour", Shown(label));
    EXPECT_EQ((std::vector<u32>{0, 1}), codes) << "notification 7 carries the flag word";
    TextRecycleBuffers();
}

TEST_F(CtlTextTest, APlainLabelShowsAtOnceAndIgnoresLanguageChanges) {
    const FrameId label = Label();
    // No strings are set up and nothing is served: a literal needs no decoding, so it can be read
    // back right after the call.
    CtlTextSetLiteral(label, u"plain words");
    EXPECT_EQ(u"plain words", Shown(label));
    EXPECT_EQ(u"plain words", Coded(label)) << "85 copies the plain text";
    // There is no coded text to decode again, so the label must keep its words instead of clearing
    // them.
    FrameSetLanguage(0, 1);
    EXPECT_EQ(u"plain words", Shown(label));
    Pump();
    EXPECT_GT(LayerCount(label, 6), 0u);
}

// A decoding that was still on its way when a plain text replaced the coded text, or that answers
// another request than the one the label waits for, is dropped.
TEST_F(CtlTextTest, AnOutdatedDecodingDoesNotReplaceTheText) {
    UseStrings({{u"zero", u"Hello"}});
    // With the strings held, both requests stay open: one label loses its coded text meanwhile,
    // the other gets a wrong answer.
    HoldStrings();
    const FrameId plain = Label(0, TextEncodeId(1));
    CtlTextSetLiteral(plain, u"plain words");
    const FrameId coded = Label(0, TextEncodeId(1));
    // The number 5 is not that of the request this label waits for, so it must go on waiting and
    // show nothing.
    FrameMsgTextReady stale{5, u"stale"};
    FrameDispatch(FrameGet(coded), FRAME_MSG_TEXT_READY, &stale, nullptr);
    EXPECT_EQ(u"", Shown(coded));
    // Now the real answers arrive. The first label must ignore its own, since the literal has
    // replaced the text it was for, and the second must still accept its own.
    ReleaseStrings();
    ServeText();
    Pump();
    EXPECT_EQ(u"plain words", Shown(plain));
    EXPECT_EQ(u"Hello", Shown(coded));
    TextRecycleBuffers();
}

// The parent may destroy the label from the size notification of its decoding or of a language
// change; the label then touches nothing of itself.
TEST_F(CtlTextTest, AParentMayDestroyTheLabelFromItsSizeNotification) {
    UseStrings({{u"zero", u"Hello"}});
    // The first pass destroys the label during its first decoding, the second during a language
    // change on a label that already has its text.
    for (const bool language : {false, true}) {
        const FrameId parent = Plain(root, 0, {0, 0}, {800, 600});
        HoldStrings();
        const FrameId label = Control(parent, 5, CtlTextProc, {10, 10}, {300, 40}, 0, (void*)TextEncodeId(1));
        // In the language pass the first decoding is finished before the script is installed;
        // otherwise its size notification would already destroy the label.
        if (language) {
            ReleaseStrings();
            ServeText();
        }
        // Destroys the label while the label is still inside its own call to the parent. It must
        // return from there without using its members again.
        Scripts()[parent] = [label](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId == FRAME_NOTIFY_SIZE)
                FrameDestroy(label);
            return 0;
        };
        if (language) {
            FrameSetLanguage(0, 1 | 2);
        } else {
            ReleaseStrings();
            ServeText();
        }
        EXPECT_FALSE(FrameIsValid(label)) << language;
        // The script goes before the parent, so it cannot run for the old label while the parent
        // is being destroyed.
        Scripts().clear();
        FrameDestroy(parent);
        Pump();
    }
    TextRecycleBuffers();
}

TEST_F(CtlTextTest, AnEmptyLabelMeasuresNothingOrOneLine) {
    // An empty label has no width in either style, but the one-line style keeps the height of a
    // line.
    for (u32 style : {0u, CTLTEXT_STYLE_ONE_LINE}) {
        const FrameId label = Label(style);
        float2 size;
        FrameMeasure(&size, label);
        EXPECT_EQ(size.x, 0) << style;
        EXPECT_FLOAT_EQ(size.y, style ? FrameGetFontHeight(label) : 0) << style;
        EXPECT_EQ(u"", Coded(label));
        FrameDestroy(label);
    }
    // Even without the one-line style, a short text is one line high and has a width.
    const FrameId label = Label();
    CtlTextSetLiteral(label, u"ab");
    float2 size;
    FrameMeasure(&size, label);
    EXPECT_GT(size.x, 0);
    EXPECT_FLOAT_EQ(size.y, FrameGetFontHeight(label));
}

TEST_F(CtlTextTest, SettingTheSameColourTwiceDoesNotRebuildTheText) {
    const FrameId label = Label();
    CtlTextSetLiteral(label, u"colour");
    Pump();
    const u32 red = 0xFFFF0000;
    // The colour is passed by address, so the variable has to exist during the call.
    CtlMsgSend89(label, (void*)&red);
    // 0x40 is 1 << 6, the bit of the text layer. A new colour marks the layer for rebuilding, and
    // the pump rebuilds it and clears the bit.
    EXPECT_TRUE(FrameGet(label)->content.dirtyLayers & 0x40);
    Pump();
    EXPECT_FALSE(FrameGet(label)->content.dirtyLayers & 0x40);
    CtlMsgSend89(label, (void*)&red);
    EXPECT_FALSE(FrameGet(label)->content.dirtyLayers & 0x40) << "the same colour again";
    u32 got = 0;
    FrameSendMessage(label, CTLTEXT_MSG_GET_COLOR, nullptr, &got);
    EXPECT_EQ(red, got);
}

TEST_F(CtlTextTest, TheModelVariantRecoloursItsGlyphModelsWithoutANewLayout) {
    const FrameId label = Label(CTLTEXT_STYLE_MODEL);
    CtlTextSetLiteral(label, u"models");
    Pump();
    ASSERT_GT(LayerCount(label, 6), 0u);
    // Remembers the first glyph model, so that a rebuilt layer can be told from a recoloured one.
    HGrModel first = LayerModel(label, 6, 0);
    const u32 green = 0xFF00FF00;
    FrameSendMessage(label, CTLTEXT_MSG_SET_MODEL_COLOR, (void*)&green, nullptr);
    // The colour goes to the existing models, so the layer must not be marked even before the
    // pump.
    EXPECT_FALSE(FrameGet(label)->content.dirtyLayers & 0x40);
    Pump();
    EXPECT_EQ(first, LayerModel(label, 6, 0)) << "the same models";
}

using CtlTextDeathTest = CtlTextTest;

TEST_F(CtlTextDeathTest, NullTextsAndTheModelColourOfAPlainLabelAssert) {
    const FrameId label = Label();
    const u32 colour = 0xFF000000;
    // The expected texts are the asserted conditions themselves, so rewording a condition in the
    // label means changing it here too.
    EXPECT_DEATH(CtlTextSetText(label, nullptr), Asserts("codedText"));
    EXPECT_DEATH(CtlTextSetLiteral(label, nullptr), Asserts("text"));
    // The label was made without the model style, so it has no glyph models that could take this
    // colour.
    EXPECT_DEATH(FrameSendMessage(label, CTLTEXT_MSG_SET_MODEL_COLOR, (void*)&colour, nullptr),
                 Asserts("FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)"));
}

}  // namespace
