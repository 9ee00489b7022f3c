// The carousel's captions in a frame of their own, laid out by a test font whose glyph models the
// test keeps: a vertical caption of text language 7 is one model per character stacked downwards
// on the first character's middle; other captions are one model per line, a horizontal one
// centred by its laid-out width.
#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/UiCardSelect.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Model/GrModel.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ctltest;

// Widths of the test font: "W" 20, "i" 6, a surrogate pair 12, anything else 10; 16 high.
float CaptionAdvance(const char16_t* c, u32* units) {
    *units = (c[0] & 0xFC00) == 0xD800 && (c[1] & 0xFC00) == 0xDC00 ? 2 : 1;
    return *units == 2 ? 12.0f : c[0] == 'W' ? 20.0f : c[0] == 'i' ? 6.0f : 10.0f;
}
void CaptionMeasure(const char16_t* text, u32 count, float maxWidth, u32* chars, float* width) {
    u32   n = 0;
    float w = 0;
    while (n < count && text[n]) {
        u32         units = 1;
        const float a     = CaptionAdvance(text + n, &units);
        if (w + a > maxWidth || n + units > count)
            break;
        w += a, n += units;
    }
    *chars = n;
    *width = w;
}

struct CaptionGlyph {
    std::u16string text;
    HGrModel       model;
};
std::vector<CaptionGlyph> g_captionModels;  // every model the font built, in order

// A plain white material.
HGrMaterial CaptionMaterial() {
    u32        white[16];
    std::fill(white, white + 16, 0xFFFFFFFFu);
    void*      levels[1] = {white};
    const u32  dims[2] = {4, 4};
    HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, GR_TEXTURE_NO_MIPS);
    const u32  op = 0, flags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 0);
    HandleCloseSafe(texture);
    return material;
}

HGrModel CaptionBuild(const char16_t* text, u32 count, const float4& rect, u32, u32) {
    float v[4][5] = {{rect.x0, rect.y1, 0, 0, 0}, {rect.x1, rect.y1, 0, 1, 0}, {rect.x0, rect.y0, 0, 0, 1},
                           {rect.x1, rect.y0, 0, 1, 1}};
    u16         indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset   geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), v, 6, indices, 0);
    HGrMaterial material = CaptionMaterial();
    HGrModel    model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleCloseSafe(material);
    HandleCloseSafe(geoset);
    g_captionModels.push_back({std::u16string(text, count), model});
    return model;
}

struct CaptionAxes {
    Vec3 x, y, t;  // the images of the model's own x and y axes, and of its origin
};
CaptionAxes AxesOf(HGrModel model) {
    const GrMatrix* m = IGrModelGetWorldTransform(IGrModelFromHandle(model), 0);
    return {{m->m[0][0], m->m[1][0], m->m[2][0]}, {m->m[0][1], m->m[1][1], m->m[2][1]}, {m->m[0][3], m->m[1][3], m->m[2][3]}};
}
void ExpectNear(const Vec3& got, const Vec3& want, const std::string& what) {
    const float scale = std::max({1e-4f, std::fabs(want.x), std::fabs(want.y), std::fabs(want.z)});
    EXPECT_NEAR(got.x, want.x, 1e-3f * scale) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3f * scale) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3f * scale) << what;
}

class UiCardCaptionTest : public CtlTest {
protected:
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-cardcaption");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
        // Texts 1-3 in every language up to 7.
        UseStrings(std::vector<std::vector<std::u16string>>(8, {u"zero", u"WiA", u"AA", u"A\U0001F600i"}));
        g_captionModels.clear();
        const TextLayoutFontForTest font{16, CaptionMeasure, CaptionBuild};
        TextLayoutSetFontForTest(&font);
        const UiCardParams params{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
        cards = Control(root, 1, UiCardSelectProc, {0, 0}, {1024, 768}, 0, (void*)&params);
        UiCardAdd add{1, CaptionMaterial(), {0, 0, 1, 1}};
        FrameSendMessage(cards, UI_CARD_MSG_ADD, &add, nullptr);
        HandleCloseSafe(add.picture);
        for (int i = 0; i < 200; ++i)  // the card flips up and stands still
            Pump();
    }
    void TearDown() override {
        FrameDestroy(cards);
        TextLayoutSetFontForTest(nullptr);
        TextSetLanguage(0);
        CtlTest::TearDown();
        vytest::CloseTestArchive(archive, archivePath);
    }

    // The caption's models as the card shows them after a frame.
    std::vector<CaptionGlyph> Caption(u32 textId, u32 flags) {
        g_captionModels.clear();
        UiCardCaption caption{0, flags, cards, TextEncodeId(textId)};
        FrameSendMessage(cards, UI_CARD_MSG_SET_CAPTION, &caption, nullptr);
        ServeText();
        Pump();
        return g_captionModels;
    }

    FrameId               cards = 0;
    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
};

TEST_F(UiCardCaptionTest, AVerticalCaptionOfLanguage7StacksOneModelPerCharacter) {
    struct Row {
        u32                         language, flags;
        std::vector<std::u16string> models;
    };
    const Row rows[] = {
        {7, UI_CARD_CAPTION_VERTICAL, {u"W", u"i", u"A"}},
        {0, UI_CARD_CAPTION_VERTICAL, {u"WiA"}},
        {7, 0, {u"WiA"}},
    };
    for (const Row& row : rows) {
        TextSetLanguage(row.language);
        const std::vector<CaptionGlyph> glyphs = Caption(1, row.flags);
        std::vector<std::u16string>     texts;
        for (const CaptionGlyph& g : glyphs)
            texts.push_back(g.text);
        EXPECT_EQ(texts, row.models) << row.language << " " << row.flags;
    }
    // Each character's top at the bottom of the one above (16 lower in the caption's own axes),
    // its middle on the first's: "i" 7 and "A" 5 to the right of where they were laid out.
    TextSetLanguage(7);
    std::vector<CaptionGlyph> glyphs = Caption(1, UI_CARD_CAPTION_VERTICAL);
    ASSERT_EQ(glyphs.size(), 3u);
    const CaptionAxes first = AxesOf(glyphs[0].model);
    const float       moves[3][2] = {{0, 0}, {7, -16}, {5, -32}};
    for (u32 k = 1; k < 3; ++k) {
        const CaptionAxes a = AxesOf(glyphs[k].model);
        ExpectNear(a.x, first.x, "the same axes");
        const Vec3 want{first.t.x + first.x.x * moves[k][0] + first.y.x * moves[k][1],
                        first.t.y + first.x.y * moves[k][0] + first.y.y * moves[k][1],
                        first.t.z + first.x.z * moves[k][0] + first.y.z * moves[k][1]};
        ExpectNear(a.t, want, "glyph " + std::to_string(k));
    }
    // A surrogate pair is one character.
    glyphs = Caption(3, UI_CARD_CAPTION_VERTICAL);
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[1].text, u"\U0001F600");
}

TEST_F(UiCardCaptionTest, AHorizontalCaptionIsCentredByItsLaidOutWidth) {
    // "WiA" is 36 wide, "AA" 20: the narrower caption stands 8 further along the card's x axis,
    // on which its width is centred; the quarter turn lays the caption's y axis against it.
    const std::vector<CaptionGlyph> wide = Caption(1, 0);
    ASSERT_EQ(wide.size(), 1u);
    const CaptionAxes a = AxesOf(wide[0].model);
    const std::vector<CaptionGlyph> narrow = Caption(2, 0);
    ASSERT_EQ(narrow.size(), 1u);
    const CaptionAxes b = AxesOf(narrow[0].model);
    ExpectNear(b.y, a.y, "the same axes");
    const Vec3 want{a.t.x - 8 * a.y.x, a.t.y - 8 * a.y.y, a.t.z - 8 * a.y.z};
    ExpectNear(b.t, want, "centred");
}

}  // namespace
