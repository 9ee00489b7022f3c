// Text model geometry: pages packed into the shared sheets (a one-band page shrunk to its rows),
// one quad a band with the quads of a page counted from 0, the next band starting at the previous
// quad's right edge, and texture coordinates inside the page's sheet rectangle.
#include "Support/GrTestDevice.h"

#include "Engine/Gr/Font/GrFontGeometry.h"
#include "Engine/Gr/GrTest.h"

#include <string>

namespace {

class GrFontModelTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        m_font = GrFontCreateDefault();
    }
    void TearDown() override {
        HandleClose(m_font);
        GrDeviceTest::TearDown();
    }
    void Build(const std::u16string& text, const float origin[3], const float clip[4], GrFontGeometry* out) {
        IGrFontBuildGeometry(IGrFontFromHandle(m_font), text.c_str(), (u32)text.size(), 21, origin, clip, 0xFFFFFFFF,
                             0, out);
    }
    float Width(const std::u16string& text) {
        float w = 0;
        GrFontMeasureText(m_font, text.c_str(), (u32)text.size(), 1e9f, 21, 0, nullptr, &w);
        return w;
    }
    HGrFont m_font = nullptr;
};

const float MODEL_ANYWHERE[4] = {-1e6f, -1e6f, 1e6f, 1e6f};

TEST_F(GrFontModelTest, AShortWordIsOneQuadOnAPageShrunkToItsRows) {
    const float origin[3] = {10, 20, 0.5f};
    GrFontGeometry g;
    Build(u"Hi", origin, MODEL_ANYWHERE, &g);
    ASSERT_EQ(g.pages.Count(), 1u);
    const GrFontPageGeometry& page = g.pages[0];
    ASSERT_EQ(page.vertices.Count(), 4u);
    EXPECT_EQ(std::vector<u16>(page.indices.begin(), page.indices.end()), (std::vector<u16>{0, 1, 2, 2, 1, 3}));
    // 21 rows drawn: 24 of the 32-row page are packed.
    EXPECT_EQ(page.dims[1], 32u);
    EXPECT_EQ(page.rect[3] - page.rect[1], 24u);
    EXPECT_EQ(page.rect[2] - page.rect[0], page.dims[0]);
    // The band's clip runs from one texel left of the text to one right of it: w = width + 2,
    // and the quad spans k (w - 1) with k = 1.
    const float w = Width(u"Hi") + 2;
    const GrFontVertex* v = page.vertices.Ptr();
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[1].x, 10 + (w - 1));
    EXPECT_FLOAT_EQ(v[0].y, 20 + 21);
    EXPECT_FLOAT_EQ(v[2].y, 20);
    EXPECT_FLOAT_EQ(v[3].z, 0.5f);
    const float half = 1.0f / 512;
    EXPECT_FLOAT_EQ(v[0].u, (float)page.rect[0] / 256 + half);
    EXPECT_FLOAT_EQ(v[1].u, ((float)page.rect[0] + w) / 256 - half);
    EXPECT_FLOAT_EQ(v[0].v, (float)page.rect[1] / 256 + half);
    EXPECT_FLOAT_EQ(v[2].v, ((float)page.rect[1] + 21) / 256 + half);
}

TEST_F(GrFontModelTest, ALineOfThreeBandsSharesOnePage) {
    std::u16string text;
    while (Width(text) <= 520)
        text += u"0123456789";
    ASSERT_LT(Width(text), 764.0f);
    const float origin[3] = {0, 0, 0};
    GrFontGeometry g;
    Build(text, origin, MODEL_ANYWHERE, &g);
    ASSERT_EQ(g.pages.Count(), 1u);
    const GrFontPageGeometry& page = g.pages[0];
    ASSERT_EQ(page.vertices.Count(), 12u);
    ASSERT_EQ(page.indices.Count(), 18u);
    EXPECT_EQ(page.dims[0], 256u);
    EXPECT_EQ(page.dims[1], 128u);  // three 32-row bands, the height a power of two
    EXPECT_EQ(page.indices[6], 4u);
    EXPECT_EQ(page.indices[17], 11u);
    for (u32 q = 1; q < 3; ++q)
        EXPECT_FLOAT_EQ(page.vertices[4 * q].x, page.vertices[4 * q - 3].x) << q;  // starts at the last right edge
    // Consecutive bands lie 32 rows apart in the page.
    EXPECT_FLOAT_EQ(page.vertices[4].v - page.vertices[0].v, 32.0f / 256);
}

TEST_F(GrFontModelTest, HiddenTextHasNoPagesAndPagesShareSheets) {
    const float origin[3] = {0, 0, 0};
    const float hidden[4] = {500, 500, 600, 600};
    GrFontGeometry none;
    Build(u"Hello", origin, hidden, &none);
    EXPECT_EQ(none.pages.Count(), 0u);
    GrFontGeometry a, b;
    Build(u"Hello", origin, MODEL_ANYWHERE, &a);
    Build(u"world", origin, MODEL_ANYWHERE, &b);
    u32 streak, accumulated, sheets;
    GrFontGetBusyForTest(&streak, &accumulated, &sheets);
    EXPECT_EQ(sheets, 1u);
    ASSERT_EQ(a.pages.Count(), 1u);
    ASSERT_EQ(b.pages.Count(), 1u);
    EXPECT_FALSE(a.pages[0].rect[0] == b.pages[0].rect[0] && a.pages[0].rect[1] == b.pages[0].rect[1]);
}

}  // namespace
