// The downloader's dialog kit: the paint mapping and blending, the controls' drawing (against
// libsquish for BC1 blocks), and the keyboard, mouse and hover rules, on windows of SDL's
// offscreen driver.
#include "Download/DnDlg.h"
#include "Download/DnArt.h"
#include "Download/DnImage.h"

#include "Base/Os/OsInput.h"

#include <gtest/gtest.h>
#include <squish.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr u32 DN_KEY_TAB = 22, DN_KEY_LEFT = 29, DN_KEY_DOWN = 28;

OsMsg Msg(u32 type, u32 code = 0, i32 a = 0, i32 b = 0) {
    OsMsg m = {};
    m.type = type, m.code = code, m.a = a, m.b = b;
    return m;
}

// A dialog that keeps its last painted bitmap and the commands it received.
class TestDlg : public DnDlg {
public:
    TestDlg(u32 w, u32 h) : DnDlg("Kit test", w, h, 1) {}
    void Paint(u8* bits, const OsWindowSize* size) override {
        std::memset(bits, 0, (size_t)size->width * size->height * 3);
        DnDlg::Paint(bits, size);
        m_size   = *size;
        m_pixels.assign(bits, bits + (size_t)size->width * size->height * 3);
    }
    void Command(u32 id) override { m_commands.push_back(id); }
    const u8* At(u32 x, u32 y) const { return &m_pixels[((size_t)y * m_size.width + x) * 3]; }
    std::vector<u8> Shot() {
        Redraw();
        return m_pixels;
    }

    OsWindowSize     m_size = {};
    std::vector<u8>  m_pixels;
    std::vector<u32> m_commands;
};

}  // namespace

TEST(DnDlgKit, PaintMapsLogicalUnitsToPixelsWithTruncation) {
    const DnPaint half = {nullptr, nullptr, 1280, 800, 640, 400};
    EXPECT_EQ(half.X(60), 30u);
    EXPECT_EQ(half.Y(715), 357u);
    const DnPaint odd = {nullptr, nullptr, 512, 360, 700, 500};
    EXPECT_EQ(odd.X(511), 698u);  // 511 x 700 / 512 = 698.6
    EXPECT_EQ(odd.Y(359), 498u);  // 359 x 500 / 360 = 498.6
}

TEST(DnDlgKit, BlendRoundsEachChannel) {
    const struct {
        u32 colour;
        u8  before[3];  // blue, green, red
        u8  after[3];
    } rows[] = {
        {0xFFFF8000, {10, 20, 30}, {0, 128, 255}},      // opaque replaces
        {0x00FF8000, {10, 20, 30}, {10, 20, 30}},       // transparent keeps
        {0x80FF0000, {10, 20, 30}, {5, 10, 143}},       // (255 x 128 + 30 x 127 + 128) / 255 = 143
        {0x01FFFFFF, {0, 0, 0}, {1, 1, 1}},             // (255 + 128) / 255 = 1
        {0xFE000000, {255, 255, 255}, {1, 1, 1}},       // (255 + 128) / 255 = 1
    };
    for (const auto& row : rows) {
        u8 px[3] = {row.before[0], row.before[1], row.before[2]};
        DnBlend(px, row.colour);
        EXPECT_EQ(std::vector<u8>(px, px + 3), std::vector<u8>(row.after, row.after + 3)) << std::hex << row.colour;
    }
}

TEST(DnDlgKit, CenterRectStaysInsideTheBounds) {
    const struct {
        DnRect area;
        u32    w, h, bw, bh;
        DnRect out;
    } rows[] = {
        {{28, 50, 488, 186}, 460, 136, 512, 360, {28, 50, 488, 186}},  // the logo in its area
        {{28, 50, 488, 186}, 512, 360, 512, 360, {0, 0, 512, 360}},    // the large logo: pulled in, clipped at 0
        {{100, 100, 200, 200}, 40, 20, 512, 360, {130, 140, 170, 160}},
        {{480, 340, 512, 360}, 64, 64, 512, 360, {448, 296, 512, 360}},  // overflow right and bottom
    };
    for (const auto& row : rows) {
        const DnRect r = DnDlgCenterRect(row.area, row.w, row.h, row.bw, row.bh);
        EXPECT_EQ((std::vector<u32>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<u32>{row.out.left, row.out.top, row.out.right, row.out.bottom}));
    }
}

// Random BC1 blocks of both palette kinds against libsquish: one step per channel at most for
// the interpolated colours, and transparent texels where squish gives alpha 0.
TEST(DnDlgKit, Bc1BlocksDecodeAsLibsquishDoes) {
    std::mt19937 random(7);
    for (int n = 0; n < 2000; ++n) {
        u8 block[8];
        for (u8& b : block)
            b = (u8)random();
        if (n % 3 == 0) {  // colour 1 equal to colour 0: three colours and transparent
            block[2] = block[0];
            block[3] = block[1];
        }
        u32 ours[16];
        DnBc1DecodeBlock(block, ours);
        u8 theirs[64];
        squish::Decompress(theirs, block, squish::kDxt1);
        for (u32 t = 0; t < 16; ++t) {
            const u8* s = theirs + t * 4;
            if (!s[3]) {
                EXPECT_EQ(ours[t], 0u) << n << " texel " << t;
                continue;
            }
            ASSERT_EQ(ours[t] >> 24, 0xFFu) << n << " texel " << t;
            const int r = (int)((ours[t] >> 16) & 0xFF), g = (int)((ours[t] >> 8) & 0xFF), b = (int)(ours[t] & 0xFF);
            EXPECT_LE(std::abs(r - s[0]), 1) << n;
            EXPECT_LE(std::abs(g - s[1]), 1) << n;
            EXPECT_LE(std::abs(b - s[2]), 1) << n;
        }
    }
}

TEST(DnDlgKit, TheBuildsArtDecodesAtItsSizes) {
    const struct {
        const u8* bytes;
        u32       size, w, h;
    } pictures[] = {
        {DN_ART_BACKGROUND, DN_ART_BACKGROUND_BYTES, 2000, 1322},
        {DN_ART_TITLE, DN_ART_TITLE_BYTES, 1024, 512},
        {DN_ART_BAR, DN_ART_BAR_BYTES, 1165, 25},
    };
    for (const auto& p : pictures) {
        DnDecodedImage image;
        ASSERT_TRUE(DnImageDecode(p.bytes, p.size, &image));
        EXPECT_EQ(image.width, p.w);
        EXPECT_EQ(image.height, p.h);
        DnImageFree(&image);
    }
    const u8 junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    DnDecodedImage image;
    EXPECT_FALSE(DnImageDecode(junk, sizeof(junk), &image));
    EXPECT_EQ(image.rgba, nullptr);
    for (const DnPackedImage* packed : {&DN_ART_LOGO, &DN_ART_LOGO_LARGE, &DN_ART_EMBLEM, &DN_ART_FOLDER})
        EXPECT_EQ(packed->unpackedBytes, packed->width * packed->height / 2);
}

// Fills, frames, bars and stripes on a window's bitmap (the offscreen driver, 96 dpi: a logical
// unit is a pixel).
TEST(DnDlgKit, ControlsDrawWhereAndAsTheRulesSay) {
    TestDlg dlg(200, 100);
    ASSERT_TRUE(dlg.IsOpen());
    const u32 stripes[3] = {0xFF102030, 0xFF405060, 0xFF708090};
    dlg.AddControls(DnCtlStripes(0, {0, 0, 200, 100}, 3, stripes), DnCtlFill(0, {10, 10, 30, 20}, 0x80FF0000),
                    DnCtlFrame(0, {40, 10, 60, 30}, 0xFF00FF00), DnCtlThinBar(5, {80, 10, 180, 14}, 0xFF0000FF),
                    DnCtlButton(7, {10, 50, 11, 70}, 0xFFD4D0C8, 0xFF000000, 0, "x"), nullptr);
    dlg.SetControlValue(5, 1024);  // a quarter
    dlg.Shot();
    ASSERT_EQ(dlg.m_size.width, 200u);
    // Stripes: one pixel runs, colours in order, every row alike.
    for (u32 x = 0; x < 6; ++x) {
        const u32 c = stripes[x % 3];
        EXPECT_EQ(dlg.At(x, 99)[2], (u8)(c >> 16)) << x;
        EXPECT_EQ(dlg.At(x, 0)[0], (u8)c) << x;
    }
    // Fill: blended; outside untouched.
    EXPECT_EQ(dlg.At(10, 10)[2], (u8)((255 * 128 + 0x40 * 127 + 128) / 255));  // over stripe 10 % 3 = 1
    EXPECT_EQ(dlg.At(10, 10)[0], (u8)((0x60 * 127 + 128) / 255));
    EXPECT_EQ(dlg.At(30, 10)[2], 0x10);  // right of the fill: stripe 0
    // Frame: 2 pixels thick along the inside; its middle keeps the stripes.
    EXPECT_EQ(dlg.At(40, 20)[1], 255);
    EXPECT_EQ(dlg.At(41, 20)[1], 255);
    EXPECT_NE(dlg.At(42, 20)[1], 255);
    EXPECT_EQ(dlg.At(50, 28)[1], 255);
    EXPECT_NE(dlg.At(50, 27)[1], 255);
    // Thin bar: 100 x 1024 >> 12 = 25 pixels.
    EXPECT_EQ(dlg.At(104, 12)[0], 255);
    EXPECT_EQ(dlg.At(104, 12)[2], 0);
    EXPECT_NE(dlg.At(105, 12)[0], 255);
    // A button one pixel wide draws nothing: the stripes show.
    EXPECT_EQ(dlg.At(10, 60)[2], (u8)(stripes[10 % 3] >> 16));
}

TEST(DnDlgKit, PercentBarShowsAtMostOneHundred) {
    TestDlg dlg(200, 60);
    dlg.AddControls(DnCtlPercentBar(2, {10, 10, 190, 40}, 0xFF464646, 0xFFE0E0E0), nullptr);
    dlg.SetControlValue(2, 100);
    const std::vector<u8> full = dlg.Shot();
    dlg.SetControlValue(2, 250);
    EXPECT_EQ(dlg.Shot(), full);  // "100%" and the whole fill
    dlg.SetControlValue(2, 99);
    EXPECT_NE(dlg.Shot(), full);
    // The fill of 50: (50 x 176 + 50) / 100 = 88 pixels inside the frame.
    dlg.SetControlValue(2, 50);
    dlg.Shot();
    EXPECT_EQ(dlg.At(12 + 87, 13)[0], 0x46);
    EXPECT_EQ(dlg.At(12 + 88, 13)[0], 0);
}

// Enter presses on key down and runs the command on key up; a second Enter changes nothing
// while the button is pressed; the arrows and Tab move the focus (not while pressed); a click
// runs its control's command only when pressed and released on it; resting on a link for the
// hover time (the timer's tick) moves the focus to it.
TEST(DnDlgKit, KeyboardMouseAndHoverFollowTheRules) {
    TestDlg dlg(300, 200);
    DnCtl* ok     = DnCtlButton(1, {10, 10, 90, 34}, 0xFFD4D0C8, 0xFF000000, 0x04, "OK");
    DnCtl* change = DnCtlButton(2, {100, 10, 180, 34}, 0xFFD4D0C8, 0xFF000000, 0, "Change...");
    DnCtl* link   = DnCtlLink(3, {10, 100, 290, 124}, 0xFF464646, 0xFFE0E0E0, 0x80, 0, "> A link");
    dlg.AddControls(ok, change, link, nullptr);
    EXPECT_TRUE(ok->m_state & DN_CTL_FOCUSED);  // the first tab stop
    EXPECT_TRUE(ok->m_state & DN_CTL_HIGHLIGHT);

    OsMsg m = Msg(OS_MSG_KEY_DOWN, OS_KEY_ENTER);
    dlg.Input(&m);
    EXPECT_TRUE(ok->m_state & DN_CTL_PRESSED);
    EXPECT_TRUE(dlg.m_commands.empty());
    dlg.Input(&m);  // a second Enter while pressed
    m = Msg(OS_MSG_KEY_DOWN, DN_KEY_TAB);
    dlg.Input(&m);  // no move while pressed
    EXPECT_TRUE(ok->m_state & DN_CTL_FOCUSED);
    m = Msg(OS_MSG_KEY_UP, OS_KEY_ENTER);
    dlg.Input(&m);
    EXPECT_EQ(dlg.m_commands, std::vector<u32>{1});
    EXPECT_FALSE(ok->m_state & DN_CTL_PRESSED);

    const struct {
        u32    key;
        DnCtl* focus;
    } moves[] = {{DN_KEY_TAB, change}, {DN_KEY_DOWN, link}, {DN_KEY_TAB, ok}, {DN_KEY_LEFT, link}, {DN_KEY_LEFT, change}};
    for (const auto& move : moves) {
        m = Msg(OS_MSG_KEY_DOWN, move.key);
        dlg.Input(&m);
        EXPECT_TRUE(move.focus->m_state & DN_CTL_FOCUSED) << move.key;
    }
    // Space presses the focused button only.
    m = Msg(OS_MSG_KEY_DOWN, OS_KEY_SPACE);
    dlg.Input(&m);
    m = Msg(OS_MSG_KEY_UP, OS_KEY_SPACE);
    dlg.Input(&m);
    EXPECT_EQ(dlg.m_commands, (std::vector<u32>{1, 2}));

    // Pressed on one control and released elsewhere: nothing runs.
    m = Msg(OS_MSG_MOUSE_DOWN, 0, 20, 20);
    dlg.Input(&m);
    m = Msg(OS_MSG_MOUSE_UP, 0, 200, 150);
    dlg.Input(&m);
    m = Msg(OS_MSG_MOUSE_DOWN, 0, 120, 20);
    dlg.Input(&m);
    m = Msg(OS_MSG_MOUSE_UP, 0, 121, 21);
    dlg.Input(&m);
    EXPECT_EQ(dlg.m_commands, (std::vector<u32>{1, 2, 2}));

    // Hover: the link gets the hovered bit at once and the focus at the timer's tick.
    m = Msg(OS_MSG_MOUSE_MOVE, 0, 50, 110);
    dlg.Input(&m);
    EXPECT_TRUE(link->m_state & DN_CTL_HOVERED);
    EXPECT_FALSE(link->m_state & DN_CTL_FOCUSED);
    m = Msg(OS_MSG_TIMER);
    dlg.Input(&m);
    EXPECT_TRUE(link->m_state & DN_CTL_FOCUSED);
    EXPECT_FALSE(change->m_state & DN_CTL_FOCUSED);
    m = Msg(OS_MSG_MOUSE_MOVE, 0, 250, 180);
    dlg.Input(&m);
    EXPECT_FALSE(link->m_state & DN_CTL_HOVERED);
}

// A press whose release the window does not see (the window lost the capture) ends without its
// command; Enter then presses and runs the focused button, and Tab moves the focus again.
TEST(DnDlgKit, APressEndsWithoutItsCommandWhenTheCaptureIsLost) {
    TestDlg dlg(300, 200);
    DnCtl* ok     = DnCtlButton(1, {10, 10, 90, 34}, 0xFFD4D0C8, 0xFF000000, 0x04, "OK");
    DnCtl* change = DnCtlButton(2, {100, 10, 180, 34}, 0xFFD4D0C8, 0xFF000000, 0, "Change...");
    dlg.AddControls(ok, change, nullptr);
    OsMsg m = Msg(OS_MSG_KEY_DOWN, DN_KEY_TAB);
    dlg.Input(&m);
    ASSERT_TRUE(change->m_state & DN_CTL_FOCUSED);
    m = Msg(OS_MSG_MOUSE_DOWN, 0, 20, 20);
    dlg.Input(&m);
    ASSERT_TRUE(ok->m_state & DN_CTL_PRESSED);
    dlg.Tick();
    m = Msg(OS_MSG_CAPTURE_LOST);
    dlg.Input(&m);
    EXPECT_FALSE(ok->m_state & DN_CTL_PRESSED);
    EXPECT_TRUE(dlg.IsDirty());
    m = Msg(OS_MSG_KEY_DOWN, OS_KEY_ENTER);
    dlg.Input(&m);
    m = Msg(OS_MSG_KEY_UP, OS_KEY_ENTER);
    dlg.Input(&m);
    EXPECT_EQ(dlg.m_commands, std::vector<u32>{2});
    m = Msg(OS_MSG_KEY_DOWN, DN_KEY_TAB);
    dlg.Input(&m);
    EXPECT_TRUE(ok->m_state & DN_CTL_FOCUSED);
}

TEST(DnDlgKit, ControlDataChangesMarkTheDialogDirty) {
    TestDlg dlg(100, 50);
    dlg.AddControls(DnCtlText(4, {0, 0, 100, 20}, 0xFFFFFFFF, 0, ""), nullptr);
    dlg.Tick();
    EXPECT_FALSE(dlg.IsDirty());
    dlg.SetControlText(4, "Loading");
    EXPECT_TRUE(dlg.IsDirty());
    EXPECT_STREQ(dlg.FindControl(4)->Text(), "Loading");
    dlg.SetControlText(4, "");
    EXPECT_STREQ(dlg.FindControl(4)->Text(), "");
    EXPECT_EQ(dlg.FindControl(9), nullptr);
}

// The shine: entries of (light - high) x m / 63 added along the diagonal band p - 128 < x + y < p,
// strongest at x + y = p - 64, only over pixels between the low and high colours.
TEST(DnDlgKit, ShineBrightensTheDiagonalBandOverTheEmblemsColours) {
    TestDlg dlg(100, 100);
    dlg.AddControls(DnCtlFill(0, {0, 0, 100, 100}, 0xFF505050), DnCtlFill(0, {90, 0, 100, 10}, 0xFFF0F0F0),
                    DnCtlShine(1, {0, 0, 100, 100}, 0xFFE0E0E0, 0xFF404040, 0xFF6A6A6A), nullptr);
    dlg.Shot();
    EXPECT_EQ(dlg.At(36, 0)[0], 0x50);  // position 0: nothing
    dlg.SetControlValue(1, 100);
    dlg.Shot();
    EXPECT_EQ(dlg.At(36, 0)[0], 0x50 + 0x76);
    EXPECT_EQ(dlg.At(18, 18)[1], 0x50 + 0x76);
    EXPECT_EQ(dlg.At(0, 0)[2], (u8)(0x50 + 27 * 0x76 / 63));
    EXPECT_EQ(dlg.At(50, 20)[0], (u8)(0x50 + 29 * 0x76 / 63));  // d = 70: entry 63 - 34
    EXPECT_EQ(dlg.At(80, 19)[0], 0x50);                          // d = 99: entry 63 - 63
    EXPECT_EQ(dlg.At(99, 99)[0], 0x50);
    EXPECT_EQ(dlg.At(95, 5)[0], 0xF0);
}

// The picture covers its rectangle: the larger scale, centred, the overflow cut on both sides,
// bilinear between the four texels around each pixel centre (outside the picture transparent),
// blended by the alpha-weighted colour. Checked against that rule in double precision on sizes
// that scale up and down and cut either way: the fixed-point filter (weights in 1/256, a
// premultiplied picture) is within two steps per channel and within half a step on average.
TEST(DnDlgKit, PictureCoversItsRectangleAsTheBilinearRuleSays) {
    std::mt19937 rng(3);
    const struct {
        u32 picW, picH, rectW, rectH;
    } cases[] = {{7, 5, 40, 13}, {9, 16, 20, 20}, {64, 40, 23, 31}, {3, 3, 50, 50}};
    for (const auto& c : cases) {
        std::vector<u8> rgba((size_t)c.picW * c.picH * 4);
        for (u8& byte : rgba)
            byte = (u8)rng();
        for (size_t i = 3; i < rgba.size(); i += 16)
            rgba[i] = 255;  // some opaque texels, some transparent ones
        for (size_t i = 7; i < rgba.size(); i += 20)
            rgba[i] = 0;
        std::vector<u8> png;
        stbi_write_png_to_func(
            [](void* context, void* data, int size) {
                auto* bytes = (std::vector<u8>*)context;
                bytes->insert(bytes->end(), (u8*)data, (u8*)data + size);
            },
            &png, (int)c.picW, (int)c.picH, 4, rgba.data(), (int)c.picW * 4);
        DnCtl* picture = DnCtlPicture(0, {2, 3, 2 + c.rectW, 3 + c.rectH}, png.data(), (u32)png.size());
        const u32 W = c.rectW + 4, H = c.rectH + 6;
        std::vector<u8> bits((size_t)W * H * 3);
        for (size_t i = 0; i < bits.size(); ++i)
            bits[i] = (u8)(i * 7);
        const std::vector<u8> under = bits;
        const DnPaint paint = {bits.data(), nullptr, W, H, W, H};
        picture->Draw(paint);
        delete picture;

        const double scale = std::max((double)c.rectW / c.picW, (double)c.rectH / c.picH);
        const double ox = (c.picW * scale - c.rectW) / 2, oy = (c.picH * scale - c.rectH) / 2;
        int    worst = 0;
        double total = 0;
        for (u32 y = 0; y < H; ++y)
            for (u32 x = 0; x < W; ++x) {
                double expect[3];
                const size_t at = ((size_t)y * W + x) * 3;
                for (u32 k = 0; k < 3; ++k)
                    expect[k] = under[at + k];
                if (x >= 2 && x < 2 + c.rectW && y >= 3 && y < 3 + c.rectH) {
                    const double u = (x - 2 + 0.5 + ox) / scale - 0.5, v = (y - 3 + 0.5 + oy) / scale - 0.5;
                    const double fu = std::floor(u), fv = std::floor(v);
                    double acc[4] = {0, 0, 0, 0};
                    for (u32 n = 0; n < 4; ++n) {
                        const i32 sx = (i32)fu + (i32)(n & 1), sy = (i32)fv + (i32)(n >> 1);
                        if (sx < 0 || sy < 0 || sx >= (i32)c.picW || sy >= (i32)c.picH)
                            continue;
                        const double weight = ((n & 1) ? u - fu : 1 - (u - fu)) * ((n >> 1) ? v - fv : 1 - (v - fv));
                        const u8* t = &rgba[((size_t)sy * c.picW + (u32)sx) * 4];
                        const double a = t[3] / 255.0 * weight;
                        for (u32 k = 0; k < 3; ++k)
                            acc[k] += t[k] * a;
                        acc[3] += a;
                    }
                    for (u32 k = 0; k < 3; ++k)  // bytes are blue, green, red
                        expect[k] = acc[2 - k] + expect[k] * (1 - acc[3]);
                }
                for (u32 k = 0; k < 3; ++k) {
                    const double error = std::fabs(bits[at + k] - expect[k]);
                    worst = std::max(worst, (int)std::lround(error));
                    total += error;
                }
            }
        EXPECT_LE(worst, 2) << c.picW << "x" << c.picH << " over " << c.rectW << "x" << c.rectH;
        EXPECT_LT(total / (W * H * 3), 0.5) << c.picW << "x" << c.picH << " over " << c.rectW << "x" << c.rectH;
    }
}
