// The passes drawn by the OpenGL ES 3 back end on Mesa against a CPU reference written from the
// pass table: random 64 x 64 inputs (and a random 16 x 16 bloom source) go through each pass into
// the back buffer, which must match the reference within 2/255 in every channel.
//
// The reference samples as the back end does: bilinear with clamped edges at the pass's
// coordinate, where the back end takes half a texel off the coordinates of render-target samplers
// (their texel centres lie where Direct3D 9's half-texel convention puts them).
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcPriv.h"
#include "Engine/Services/PostProc/PostProcTest.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Gr/Gles3/GlTex.h"
#include "Support/Gl/GlTestScene.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Rgb = std::array<double, 3>;

// An image, rows top first, channels in 0..1.
struct Image {
    u32              w = 0, h = 0;
    std::vector<Rgb> px;

    Rgb At(int x, int y) const {
        x = std::clamp(x, 0, (int)w - 1);
        y = std::clamp(y, 0, (int)h - 1);
        return px[(size_t)y * w + (size_t)x];
    }
    // Bilinear at (u, v) in 0..1 (texel centres at (i + 0.5) / size), edges clamped.
    Rgb Sample(double u, double v) const {
        const double x = u * w - 0.5, y = v * h - 0.5;
        const int    x0 = (int)std::floor(x), y0 = (int)std::floor(y);
        const double fx = x - x0, fy = y - y0;
        Rgb          out{};
        for (int c = 0; c < 3; ++c)
            out[(size_t)c] = (At(x0, y0)[(size_t)c] * (1 - fx) + At(x0 + 1, y0)[(size_t)c] * fx) * (1 - fy) +
                             (At(x0, y0 + 1)[(size_t)c] * (1 - fx) + At(x0 + 1, y0 + 1)[(size_t)c] * fx) * fy;
        return out;
    }
    // The sample the back end takes for a pass coordinate of a render-target sampler.
    Rgb Pass(double u, double v) const { return Sample(u - 0.5 / w, v - 0.5 / h); }
};

Image RandomImage(u32 w, u32 h, u32 seed) {
    std::mt19937 random(seed);
    Image        image{w, h, std::vector<Rgb>((size_t)w * h)};
    for (Rgb& p : image.px)
        for (double& c : p)
            c = (double)(random() % 256) / 255.0;
    return image;
}

// A small scene a person can look at: a colour gradient, a bright disc, a dark bar with hard
// edges and noise on everything.
Image TestScene(u32 w, u32 h, u32 seed) {
    Image image = RandomImage(w, h, seed);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            Rgb&         p  = image.px[(size_t)y * w + x];
            const double fx = (x + 0.5) / w, fy = (y + 0.5) / h;
            Rgb          c{0.2 + 0.6 * fx, 0.3 + 0.4 * fy, 0.7 - 0.5 * fx};
            if ((fx - 0.62) * (fx - 0.62) + (fy - 0.38) * (fy - 0.38) < 0.04)
                c = {1.0, 0.95, 0.7};
            if (fx > 0.15 && fx < 0.3 && fy > 0.1 && fy < 0.9)
                c = {0.05, 0.05, 0.1};
            for (int i = 0; i < 3; ++i)
                p[(size_t)i] = std::clamp(c[(size_t)i] + (p[(size_t)i] - 0.5) * 0.2, 0.0, 1.0);
            for (double& v : p)
                v = std::round(v * 255) / 255;
        }
    return image;
}

Rgb Add(const Rgb& a, const Rgb& b, double k = 1) {
    return {a[0] + b[0] * k, a[1] + b[1] * k, a[2] + b[2] * k};
}
Rgb Scale(const Rgb& a, double k) {
    return {a[0] * k, a[1] * k, a[2] * k};
}
double Dot(const Rgb& a, double r, double g, double b) {
    return a[0] * r + a[1] * g + a[2] * b;
}

// The saturation-and-tint combine of a scene and a bloom colour (bloom amount a and saturation s
// as the pass's constants hold them).
Rgb SaturationTint(const Rgb& scene, const Rgb& bloom, double a, double tintAmount, double s, const float tint[3]) {
    const double L = Dot(scene, 0.2125, 0.7154, 0.0721);
    Rgb          out;
    for (int i = 0; i < 3; ++i) {
        const double c = L + s * (scene[(size_t)i] - L), t = tint[i];
        const double m = c * t, screen = 1 - (1 - c) * (1 - t);
        const double mix = L * L * screen + (1 - L * L) * m;
        out[(size_t)i]   = tintAmount * mix + (1 - tintAmount) * c;
    }
    return Add(out, bloom, 2 * a);
}

class PostProcGlPassTest : public GrGlSceneTest {
protected:
    PostProcGlPassTest() {
        m_width  = 64;
        m_height = 64;
    }
    void SetUp() override {
        GrGlSceneTest::SetUp();
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x104000 | 0x40000);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 0x10000000);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY, 3);
        PostProcInit(0x1D | 0x2);
        ASSERT_NE(PostProcGetSurface(POST_SURFACE_SCENE), nullptr);
        m_scene = TestScene(64, 64, 7);
        m_bloom = RandomImage(16, 16, 11);
        // The scene into surface 6 through the back buffer (copied), the bloom source drawn into 4.
        DrawImage(m_scene, nullptr);
        const std::vector<u32> input = ReadBack();
        EXPECT_LE(Compare(m_scene, input, 64, 64), 0.5 / 255) << "the input drawn exactly";
        WritePng("input", input);
        PostProcCopy(POST_SURFACE_BACK_BUFFER, POST_SURFACE_SCENE);
        DrawImage(m_bloom, PostProcGetSurface(POST_SURFACE_QUARTER_A));
        GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
        GrDeviceFlush(m_device);
    }
    void TearDown() override {
        PostProcShutdown();
        GrGlSceneTest::TearDown();
    }

    // The image over the whole target (null: the back buffer), texel for pixel.
    void DrawImage(const Image& image, HGrTexture target) {
        std::vector<u32> texels(image.px.size());
        for (size_t i = 0; i < texels.size(); ++i) {
            u32 argb = 0xFF000000;
            for (int c = 0; c < 3; ++c)
                argb |= (u32)std::lround(image.px[i][(size_t)c] * 255) << (16 - 8 * c);
            texels[i] = argb;
        }
        void*       levels[1] = {texels.data()};
        const u32   dims[2]   = {image.w, image.h};
        HGrTexture  texture   = GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, GR_TEXTURE_NO_MIPS);
        const u32   op        = GR_TEXOP_LOAD;
        HGrMaterial material  = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr,
                                                 GR_MATERIAL_DISABLE_CULLING, GR_SORT_DEFAULT);
        const float whole[4]  = {-1, -1, 1, 1};
        HGrGeoset   quad      = Quad(whole, 5, 0xFFFFFFFF);
        HGrModel    model     = GrModelCreate(1, &quad, &material, nullptr, nullptr);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        if (target) {
            GrDeviceFlush(m_device);
            GrDeviceSetRenderTarget(m_device, target, false, nullptr);
        }
        const u32 black = 0xFF000000;
        GrDeviceClear(m_device, target ? GR_CLEAR_COLOR : GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceRenderModels(m_device, 1, &model, 0);
        GrDeviceFlush(m_device);
        HandleClose(model);
        HandleClose(quad);
        HandleClose(material);
        HandleClose(texture);
    }

    // The largest channel difference between the reference and the pixels (0xAARRGGBB, top row
    // first) over the top-left w x h pixels.
    static double Compare(const Image& expected, const std::vector<u32>& pixels, u32 w, u32 h, u32 stride = 64) {
        double worst = 0;
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double got  = (double)((pixels[(size_t)y * stride + x] >> (16 - 8 * c)) & 0xFF) / 255;
                    const double want = std::clamp(expected.At((int)x, (int)y)[(size_t)c], 0.0, 1.0);
                    worst             = std::max(worst, std::fabs(got - want));
                }
        return worst;
    }

    // The reference of a pass drawn over the whole 64 x 64 back buffer: f(position u, v).
    Image Reference(const std::function<Rgb(double, double)>& f, u32 w = 64, u32 h = 64) const {
        Image out{w, h, std::vector<Rgb>((size_t)w * h)};
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x)
                out.px[(size_t)y * w + x] = f((x + 0.5) / 64.0, (y + 0.5) / 64.0);
        return out;
    }

    // Runs the pass (into the back buffer) and compares it over the top-left w x h pixels.
    void Check(const char* name, const std::function<void()>& pass, const Image& expected, u32 w = 64, u32 h = 64,
               double tolerance = 2.0 / 255) {
        const u32 black = 0xFF000000;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceFlush(m_device);
        pass();
        GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
        const std::vector<u32> pixels = ReadBack();
        EXPECT_LE(Compare(expected, pixels, w, h), tolerance) << name;
        WritePng(name, pixels);
        GrDeviceEndFrame(m_device);
    }

    // With VY_POSTPROC_IMAGES set to a folder, the input and each pass's result are written there
    // as PNG pictures for a person to look at.
    void WritePng(std::string name, const std::vector<u32>& pixels) const {
        const char* dir = std::getenv("VY_POSTPROC_IMAGES");
        if (!dir)
            return;
        std::replace(name.begin(), name.end(), ' ', '-');
        std::vector<unsigned char> rgb;
        for (u32 p : pixels)
            rgb.insert(rgb.end(), {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p});
        const std::string path = std::string(dir) + "/" + name + ".png";
        EXPECT_TRUE(stbi_write_png(path.c_str(), (int)m_width, (int)m_height, 3, rgb.data(), (int)(3 * m_width)))
            << path;
    }

    Image m_scene, m_bloom;
};

constexpr double T = 1.0 / 64;  // a scene texel
constexpr double B = 1.0 / 16;  // a bloom-source texel

TEST_F(PostProcGlPassTest, CopyBlurBrightAndTentPassesMatchTheirFormulas) {
    const Image& s = m_scene;
    Check("copy", [] { PostProcCopy(POST_SURFACE_SCENE, POST_SURFACE_BACK_BUFFER); },
          Reference([&](double u, double v) { return s.Pass(u + 0.5 * T, v + 0.5 * T); }));

    const double taps[4] = {-2.24766, -0.444672, 1.33924, 3}, weights[4] = {0.147914, 0.487427, 0.328026, 0.0366328};
    for (bool vertical : {false, true})
        for (double scale : {1.0, 2.5}) {
            auto pass = [&] {
                if (vertical)
                    PostProcBlurV(POST_SURFACE_SCENE, POST_SURFACE_BACK_BUFFER, (float)scale);
                else
                    PostProcBlurH(POST_SURFACE_SCENE, POST_SURFACE_BACK_BUFFER, (float)scale);
            };
            Check(vertical ? "vertical blur" : "horizontal blur", pass, Reference([&](double u, double v) {
                      Rgb sum{};
                      for (int i = 0; i < 4; ++i) {
                          const double d = taps[i] * scale * T;
                          sum = Add(sum, s.Pass(u + 0.5 * T + (vertical ? 0 : d), v + 0.5 * T + (vertical ? d : 0)),
                                    weights[i]);
                      }
                      return sum;
                  }));
        }

    // The bright pass into a target of the source's size: the coordinate is the position, taps at
    // 0 and 2 texels from it (on a quarter-size target, whose pixel centre lies 2 texels inside its
    // corner, these are the +2 +/- 1 texels from the corner's texel centre).
    Check("bright pass", [] { PostProcBrightPass(POST_SURFACE_SCENE, POST_SURFACE_BACK_BUFFER); },
          Reference([&](double u, double v) {
              Rgb c{};
              for (double dx : {0.0, 2.0})
                  for (double dy : {0.0, 2.0})
                      c = Add(c, s.Pass(u + dx * T, v + dy * T), 0.25);
              return Scale(c, Dot(c, 0.2125, 0.7154, 0.0721));
          }));

    // Tent downsample of the region 64 x 40 into 32 x 20 pixels of the back buffer's corner
    // (the bottom of the source, where the viewport's corner lies), luminance form.
    const u32 rw = 64, rh = 40;
    const double v0 = 1 - (double)rh / 64, u1 = (double)rw / 64;
    auto         tent = [&](double pu, double pv, double axis, double diag, double lo, double hi, bool lum) {
        // pu, pv: the position on the unit quad over the viewport.
        const double cu = pu * u1 + 0.5 * T, cv = v0 + pv * (1 - v0) + 0.5 * T;
        const double loU = 0 + lo * T, loV = v0 + lo * T, hiU = u1 + hi * T, hiV = 1 + hi * T;
        auto tap = [&](double du, double dv) {
            return s.Pass(std::clamp(cu + du * T, loU, hiU), std::clamp(cv + dv * T, loV, hiV));
        };
        Rgb sum = Scale(tap(0, 0), 4);
        for (auto [du, dv] : {std::pair{axis, 0.0}, {-axis, 0.0}, {0.0, axis}, {0.0, -axis}})
            sum = Add(sum, tap(du, dv), 2);
        for (auto [du, dv] : {std::pair{diag, diag}, {diag, -diag}, {-diag, diag}, {-diag, -diag}})
            sum = Add(sum, tap(du, dv), 1);
        sum = Scale(sum, 1.0 / 16);
        return lum ? Scale(sum, Dot(sum, 0.299, 0.587, 0.114)) : sum;
    };
    for (bool lum : {true, false}) {
        // The viewport (0, 0, 32/64, 20/64) is the bottom-left corner: rows 44..63 of the read-back.
        Image expected{32, 20, std::vector<Rgb>(32 * 20)};
        for (u32 y = 0; y < 20; ++y)
            for (u32 x = 0; x < 32; ++x)
                expected.px[y * 32 + x] = tent((x + 0.5) / 32, (y + 0.5) / 20, 1.5, 1.58975, 1.5, -0.5, lum);
        const u32 black = 0xFF000000;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceFlush(m_device);
        PostProcTentDown(POST_SURFACE_SCENE, POST_SURFACE_BACK_BUFFER, rw, rh, lum);
        GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
        const std::vector<u32> pixels = ReadBack();
        const std::vector<u32> corner(pixels.begin() + 44 * 64, pixels.end());
        EXPECT_LE(Compare(expected, corner, 32, 20), 2.0 / 255) << "tent downsample, luminance " << lum;
        WritePng(lum ? "tent-down-luminance" : "tent-down", pixels);
        GrDeviceEndFrame(m_device);
    }
    // Tent upsample of the region 32 x 24 into 64 x 48 pixels.
    {
        const u32 uw = 32, uh = 24;
        Image     expected{64, 48, std::vector<Rgb>(64 * 48)};
        const double uv0 = 1 - (double)uh / 64, uu1 = (double)uw / 64;
        for (u32 y = 0; y < 48; ++y)
            for (u32 x = 0; x < 64; ++x) {
                const double pu = (x + 0.5) / 64, pv = (y + 0.5) / 48;
                const double cu = pu * uu1 + 0.5 * T, cv = uv0 + pv * (1 - uv0) + 0.5 * T;
                auto tap = [&](double du, double dv) {
                    return s.Pass(std::clamp(cu + du * T, 1.0 * T, uu1), std::clamp(cv + dv * T, uv0 + T, 1.0));
                };
                Rgb sum = Scale(tap(0, 0), 4);
                for (auto [du, dv] : {std::pair{1.0, 0.0}, {-1.0, 0.0}, {0.0, 1.0}, {0.0, -1.0}})
                    sum = Add(sum, tap(du, dv), 2);
                for (auto [du, dv] : {std::pair{1.0, 1.0}, {1.0, -1.0}, {-1.0, 1.0}, {-1.0, -1.0}})
                    sum = Add(sum, tap(du, dv), 1);
                expected.px[y * 64 + x] = Scale(sum, 1.0 / 16);
            }
        const u32 black = 0xFF000000;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceFlush(m_device);
        PostProcTentUp(POST_SURFACE_SCENE, POST_SURFACE_BACK_BUFFER, uw, uh, false);
        GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
        const std::vector<u32> pixels = ReadBack();
        const std::vector<u32> corner(pixels.begin() + 16 * 64, pixels.end());
        EXPECT_LE(Compare(expected, corner, 64, 48), 2.0 / 255) << "tent upsample";
        WritePng("tent-up", pixels);
        GrDeviceEndFrame(m_device);
    }
}

TEST_F(PostProcGlPassTest, CombinePassesMatchTheirFormulas) {
    const Image& s = m_scene;
    const Image& b = m_bloom;
    const double amount = 0.6, a = amount * 0.98 + 0.008;
    // The bloom source's coordinate: half a bloom texel for its centre, one more less half a
    // scene texel.
    auto bloom = [&](double u, double v) { return b.Pass(u + B - 0.5 * T, v + B - 0.5 * T); };
    auto scene = [&](double u, double v) { return s.Pass(u + 0.5 * T, v + 0.5 * T); };
    Check("bloom", [&] { PostProcBloom(POST_SURFACE_SCENE, POST_SURFACE_QUARTER_A, 0, (float)amount); },
          Reference([&](double u, double v) { return Add(scene(u, v), bloom(u, v), 2 * a); }));
    Check("add-smooth bloom",
          [&] { PostProcBloomAddSmooth(POST_SURFACE_SCENE, POST_SURFACE_QUARTER_A, 0, (float)amount); },
          Reference([&](double u, double v) {
              const Rgb sc = scene(u, v), bl = bloom(u, v);
              Rgb       out;
              for (int c = 0; c < 3; ++c)
                  out[(size_t)c] = 1 - (1 - sc[(size_t)c]) * (1 - std::min(2 * bl[(size_t)c] * a, 1.0));
              return out;
          }));
    for (double saturation : {0.3, 1.4}) {
        const double sat = saturation * 0.98 + 0.008;
        Check("saturation",
              [&] { PostProcSaturation(POST_SURFACE_SCENE, POST_SURFACE_QUARTER_A, 0, (float)amount, (float)saturation); },
              Reference([&](double u, double v) {
                  const Rgb    sc = scene(u, v);
                  const double L  = Dot(sc, 0.2125, 0.7154, 0.0721), k = std::clamp(sat, 0.0, 1.0);
                  Rgb          c{L + k * (sc[0] - L), L + k * (sc[1] - L), L + k * (sc[2] - L)};
                  return Add(c, bloom(u, v), 2 * a);
              }));
        const float  tint[3]    = {0.9f, 0.4f, 0.2f};
        const double tintAmount = 0.7;
        Check("saturation and tint",
              [&] {
                  PostProcSaturationTint(POST_SURFACE_SCENE, POST_SURFACE_QUARTER_A, 0, (float)amount,
                                         (float)tintAmount, (float)saturation, tint);
              },
              Reference([&](double u, double v) {
                  return SaturationTint(scene(u, v), bloom(u, v), a, tintAmount, sat, tint);
              }));
    }
}

// The distortion pass against a rasteriser of the displaced 40 x 40 grid: every pixel centre
// found in a displaced triangle takes the undisplaced coordinate interpolated there, and the
// saturation-and-tint combine of the scene and the bloom source read at it. The grid's border
// stays in place, so every pixel is covered; the amplitude keeps the triangles from folding over.
TEST_F(PostProcGlPassTest, DistortionDrawsTheCombineOnTheDisplacedGrid) {
    const Image& s = m_scene;
    const Image& b = m_bloom;
    const double amount = 0.6, a = amount * 0.98 + 0.008, saturation = 0.7, sat = saturation * 0.98 + 0.008;
    const double tintAmount = 0.5;
    const float  tint[3]    = {0.3f, 0.6f, 0.9f};
    const double A = 0.03, F = 12, time = 0.8;

    // The grid's vertex (i, j) where the pass draws it.
    auto displaced = [&](double x, double y) {
        const double dx = x - 0.5, dy = y - 0.5, r = std::sqrt(dx * dx + dy * dy), r2 = std::sqrt(2.0);
        const double s0 = A * std::sin(F * r + time), s1 = A * std::sin(F * r2 * (dx + dy) + time),
                     s2 = A * std::sin(F * r2 * (dy - dx) + time);
        const double ox = dx / r * s0 + r2 * (s1 - s2), oy = dy / r * s0 + r2 * (s1 + s2);
        double       edge = std::min(10 * std::min(x, 1 - x), 1.0) * std::min(10 * std::min(y, 1 - y), 1.0);
        if (edge < 0.001)
            edge = 0;
        return std::array<double, 2>{x + ox * edge / 3, y + oy * edge / 3};
    };
    std::vector<std::array<double, 2>> moved(40 * 40);
    for (u32 j = 0; j < 40; ++j)
        for (u32 i = 0; i < 40; ++i)
            moved[j * 40 + i] = displaced(i / 39.0, j / 39.0);
    auto colour = [&](double u, double v) {
        return SaturationTint(s.Pass(u + 0.5 * T, v + 0.5 * T), b.Pass(u + 0.5 * B - 0.375 * T, v + 0.5 * B - 0.375 * T),
                              a, tintAmount, sat, tint);
    };
    Image expected{64, 64, std::vector<Rgb>(64 * 64)};
    u32   moves = 0;
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            const double px = (x + 0.5) / 64, py = (y + 0.5) / 64;
            bool         found = false;
            for (u32 cell = 0; cell < 39 * 39 && !found; ++cell) {
                const u32 c0 = cell / 39 * 40 + cell % 39;
                for (const std::array<u32, 3>& tri : {std::array<u32, 3>{c0, c0 + 1, c0 + 40}, {c0 + 40, c0 + 1, c0 + 41}}) {
                    const auto&  p0 = moved[tri[0]];
                    const auto&  p1 = moved[tri[1]];
                    const auto&  p2 = moved[tri[2]];
                    const double det = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p2[0] - p0[0]) * (p1[1] - p0[1]);
                    const double l1  = ((px - p0[0]) * (p2[1] - p0[1]) - (p2[0] - p0[0]) * (py - p0[1])) / det;
                    const double l2  = ((p1[0] - p0[0]) * (py - p0[1]) - (px - p0[0]) * (p1[1] - p0[1])) / det;
                    if (l1 < -1e-9 || l2 < -1e-9 || l1 + l2 > 1 + 1e-9)
                        continue;
                    const double l0 = 1 - l1 - l2;
                    double       u = 0, v = 0;
                    for (u32 k = 0; k < 3; ++k) {
                        const double w = k == 0 ? l0 : k == 1 ? l1 : l2;
                        u += w * (tri[k] % 40) / 39.0;
                        v += w * (tri[k] / 40) / 39.0;
                    }
                    expected.px[y * 64 + x] = colour(u, v);
                    moves += std::hypot(u - px, v - py) > 0.5 * T;
                    found = true;
                    break;
                }
            }
            ASSERT_TRUE(found) << x << ", " << y;
        }
    std::vector<u32> reference(expected.px.size());
    for (size_t i = 0; i < reference.size(); ++i) {
        reference[i] = 0xFF000000;
        for (int c = 0; c < 3; ++c)
            reference[i] |= (u32)std::lround(std::clamp(expected.px[i][(size_t)c], 0.0, 1.0) * 255) << (16 - 8 * c);
    }
    WritePng("distortion-reference", reference);
    EXPECT_GT(moves, 400u) << "the grid moves what many pixels show by more than half a pixel";

    // The grid's coordinates fall at any fraction of a texel, where the rasteriser's 8-bit filter
    // weights err by up to 1/512 of a step between texels; the random bloom source has full-range
    // steps, doubled by the bloom amount: 3/255 (the other passes sample at fractions the weights
    // hold exactly).
    Check(
        "distortion",
        [&] {
            PostProcDistortion(POST_SURFACE_SCENE, POST_SURFACE_QUARTER_A, 0, (float)amount, (float)tintAmount,
                               (float)saturation, tint, (float)A, (float)F, (float)time);
        },
        expected, 64, 64, 3.0 / 255);
}

TEST_F(PostProcGlPassTest, MotionBlurAndOcclusionApplyBlendOverTheTarget) {
    const Image& s = m_scene;
    // The back buffer holds the scene (drawn again), the passes blend over it.
    for (double scale : {1.0, 1.2}) {
        const double amount = 0.4;
        DrawImage(s, nullptr);
        PostProcMotionBlur(POST_SURFACE_SCENE, POST_SURFACE_BACK_BUFFER, (float)amount, (float)scale);
        GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
        const Image expected = Reference([&](double u, double v) {
            const Rgb z = s.Pass(u * (2 - scale) + (scale - 1) / 2 + 0.5 * T, v * (2 - scale) + (scale - 1) / 2 + 0.5 * T);
            return Add(Scale(z, amount), s.Pass(u + 0.5 * T, v + 0.5 * T), 1 - amount);
        });
        const std::vector<u32> pixels = ReadBack();
        EXPECT_LE(Compare(expected, pixels, 64, 64), 2.0 / 255) << "motion blur, scale " << scale;
        WritePng("motion-blur-" + std::to_string((int)std::lround(scale * 10)), pixels);
        GrDeviceEndFrame(m_device);
    }
    for (double amount : {1.0, 0.5}) {
        DrawImage(s, nullptr);
        PostProcOcclusionApply(POST_SURFACE_SCENE, POST_SURFACE_BACK_BUFFER, (float)amount);
        GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
        // A full-size source here: the coordinate's three quarters of a texel lie a quarter texel
        // past the centre.
        const Image expected = Reference([&](double u, double v) {
            const double r = s.Pass(u + 0.75 * T, v + 0.75 * T)[0];
            return Scale(s.Pass(u + 0.5 * T, v + 0.5 * T), std::min(amount * r, 1.0));
        });
        const std::vector<u32> pixels = ReadBack();
        EXPECT_LE(Compare(expected, pixels, 64, 64), 2.0 / 255) << "occlusion apply, amount " << amount;
        WritePng("occlusion-apply-" + std::to_string((int)std::lround(amount * 10)), pixels);
        GrDeviceEndFrame(m_device);
    }
}

// FXAA against an independent implementation: the FXAA 3.11 port of three.js 0.110.0
// (peers/three/FXAAShader.js: preset 12, luma from green, 0.75, 0.166, 0.0833), compiled on Mesa
// as it stands and drawn from the same surface: within 2/255 per pixel; flat images unchanged.
std::string ThreeFxaaFragment() {
    std::ifstream     file(VY_TEST_PEERS_DIR "/three/FXAAShader.js");
    std::stringstream whole;
    whole << file.rdbuf();
    const std::string js    = whole.str();
    const size_t      start = js.find("fragmentShader: [");
    const size_t      end   = js.find("].join", start);
    std::string       out;
    if (start == std::string::npos || end == std::string::npos)
        return out;
    // The array's string literals, one line each.
    for (size_t at = start; at < end;) {
        const size_t open = js.find('"', at);
        if (open == std::string::npos || open >= end)
            break;
        size_t close = open + 1;
        std::string line;
        while (close < end && js[close] != '"') {
            if (js[close] == '\\' && close + 1 < end)
                ++close;
            line += js[close++];
        }
        out += line + "\n";
        at = close + 1;
    }
    return out;
}

GLuint CompileEs100(GLenum type, const std::string& text) {
    const GLuint shader = glCreateShader(type);
    const char*  source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        ADD_FAILURE() << log;
    }
    return shader;
}

// three.js's FXAA of a GL texture into a 64 x 64 framebuffer of its own; rows top first as
// 0xAARRGGBB.
std::vector<u32> ThreeFxaa(GLuint texture) {
    const std::string fragment = ThreeFxaaFragment();
    EXPECT_FALSE(fragment.empty());
    const std::string vertex = "attribute vec2 position;\nvarying vec2 vUv;\n"
                               "void main() { vUv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }\n";
    const GLuint vs = CompileEs100(GL_VERTEX_SHADER, vertex), fs = CompileEs100(GL_FRAGMENT_SHADER, fragment);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    GLuint target = 0, framebuffer = 0, buffer = 0, vao = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glViewport(0, 0, 64, 64);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(0, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glUniform1i(glGetUniformLocation(program, "tDiffuse"), 0);
    glUniform2f(glGetUniformLocation(program, "resolution"), 1.0f / 64, 1.0f / 64);
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<u8> rgba(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<u32> out(64 * 64);
    for (u32 y = 0; y < 64; ++y)  // bottom row first in GL
        for (u32 x = 0; x < 64; ++x) {
            const u8* p          = &rgba[((63 - y) * 64 + x) * 4];
            out[y * 64 + x] = 0xFF000000u | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
        }
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return out;
}

// Hard edges at several slopes (black and white, and two colours), a disc and thin lines.
Image EdgeScene(u32 w, u32 h) {
    Image image{w, h, std::vector<Rgb>((size_t)w * h)};
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const double fx = (x + 0.5) / w, fy = (y + 0.5) / h;
            Rgb          c  = fy < 0.5 ? (fx * 0.37 + fy > 0.3 ? Rgb{1, 1, 1} : Rgb{0, 0, 0})
                                       : (fx - 0.8 * fy > -0.1 ? Rgb{0.9, 0.2, 0.1} : Rgb{0.1, 0.3, 0.8});
            if ((fx - 0.7) * (fx - 0.7) + (fy - 0.75) * (fy - 0.75) < 0.02)
                c = {0.95, 0.9, 0.2};
            if (x == 5 + y / 3 || y == 50 + x / 9)
                c = {1, 1, 1};
            image.px[(size_t)y * w + x] = c;
        }
    return image;
}

TEST_F(PostProcGlPassTest, FxaaMatchesTheFxaaPortOfThreeJs) {
    GrDeviceEndFrame(m_device);
    for (int flat = 0; flat < 2; ++flat) {
        const Image scene = flat ? Image{64, 64, std::vector<Rgb>(64 * 64, Rgb{0.4, 0.6, 0.2})} : EdgeScene(64, 64);
        DrawImage(scene, nullptr);
        PostProcCopy(POST_SURFACE_BACK_BUFFER, POST_SURFACE_SCENE);
        GrDeviceFlush(m_device);
        PostProcFxaa(POST_SURFACE_SCENE, POST_SURFACE_BACK_BUFFER);
        GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
        const std::vector<u32> ours = ReadBack();
        WritePng(flat ? "fxaa-flat" : "fxaa", ours);
        GrDeviceEndFrame(m_device);
        u32       format = 0, dims[2] = {};
        GLuint    texture = 0;
        const u32 id      = IGrTextureGetId(IGrTextureFromHandle(PostProcGetSurface(POST_SURFACE_SCENE)));
        GlTextureGetTarget(Context(), id, false, true, &format, dims, &texture, nullptr);
        ASSERT_NE(texture, 0u);
        const std::vector<u32> theirs = ThreeFxaa(texture);
        WritePng(flat ? "fxaa-three-flat" : "fxaa-three", theirs);
        u32              changed = 0;
        std::vector<u32> diff(ours.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            changed += (ours[i] & 0xFFFFFF) != (theirs[i] & 0xFFFFFF);
            diff[i] = (ours[i] & 0xFFFFFF) != (theirs[i] & 0xFFFFFF) ? 0xFFFFFFFF : 0xFF000000;
        }
        WritePng(flat ? "fxaa-diff-flat" : "fxaa-diff", diff);
        double worst = 0;
        Image  reference{64, 64, std::vector<Rgb>(64 * 64)};
        for (size_t i = 0; i < theirs.size(); ++i)
            for (int c = 0; c < 3; ++c)
                reference.px[i][(size_t)c] = (double)((theirs[i] >> (16 - 8 * c)) & 0xFF) / 255;
        worst = Compare(reference, ours, 64, 64);
        EXPECT_LE(worst, 2.0 / 255) << (flat ? "flat" : "edges") << ", pixels differing: " << changed;
        if (flat) {
            EXPECT_LE(Compare(scene, ours, 64, 64), 1.0 / 255) << "a flat image stays as it is";
        } else {
            EXPECT_GT(Compare(scene, ours, 64, 64), 0.1) << "the edges were smoothed";
        }
    }
}

TEST_F(PostProcGlPassTest, FxaaSmoothsEdgesAndKeepsFlatImages) {
    GrDeviceEndFrame(m_device);
    for (int flat = 0; flat < 2; ++flat) {
        const Image scene = flat ? Image{64, 64, std::vector<Rgb>(64 * 64, Rgb{0.4, 0.6, 0.2})} : EdgeScene(64, 64);
        DrawImage(scene, nullptr);
        PostProcCopy(POST_SURFACE_BACK_BUFFER, POST_SURFACE_SCENE);
        GrDeviceFlush(m_device);
        PostProcFxaa(POST_SURFACE_SCENE, POST_SURFACE_BACK_BUFFER);
        GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
        const std::vector<u32> ours = ReadBack();
        GrDeviceEndFrame(m_device);
        if (flat) {
            EXPECT_LE(Compare(scene, ours, 64, 64), 1.0 / 255) << "a flat image stays as it is";
        } else {
            EXPECT_GT(Compare(scene, ours, 64, 64), 0.1) << "the edges were smoothed";
        }
    }
}

}  // namespace

namespace {

// A surface in view space (identity view and world) of a 3 x 2 grid of points (x -400, 0, 400;
// y -400, 400) at the given depths per column, white and drawn from both sides.
HGrModel Surface(const float depths[3], HGrTexture white) {
    float vertices[18];
    for (u32 j = 0; j < 2; ++j)
        for (u32 i = 0; i < 3; ++i) {
            float* v = vertices + 3 * (j * 3 + i);
            v[0]     = -400.0f + 400.0f * (float)i;
            v[1]     = j ? 400.0f : -400.0f;
            v[2]     = depths[i];
        }
    u16         indices[12] = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5};
    HGrGeoset   geoset      = GrGeosetCreate(6, GR_FVF_POSITION, vertices, 12, indices, 0);
    const u32   op          = GR_TEXOP_LOAD;
    HGrMaterial material    = GrMaterialCreate(1, &white, &op, nullptr, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING,
                                               GR_SORT_DEFAULT);
    HGrModel    model       = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetTransform(model, 0);
    GrModelSetFrustum(model);
    HandleClose(geoset);
    HandleClose(material);
    return model;
}

}  // namespace

// Ambient occlusion from the depth of a scene seen in perspective (view axis +z, a quarter of the
// distance to each side): a flat wall facing the camera is not occluded anywhere; a crease that
// opens toward the camera (its middle 150 units deeper than its sides, 400 units away) darkens
// toward its fold, the outer parts of its faces staying nearly open.
TEST_F(PostProcGlPassTest, AmbientOcclusionKeepsAFlatWallAndDarkensTowardACrease) {
    PostProcShutdown();
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x104000 | 0x40000 | 0x400000);
    PostProcInit(0x1D | POST_PASS_OCCLUSION);
    ASSERT_NE(PostProcGetSurface(POST_SURFACE_DEPTH), nullptr);
    const float rect[4] = {-250, -250, 250, 250};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 1000);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    HGrTexture white = SolidTexture(0xFFFFFFFF);

    // The occlusion of one scene, written into the back buffer: grey levels, top row first.
    auto occlusion = [&](const float depths[3], const char* name) {
        HGrModel         model = Surface(depths, white);
        TArray<HGrModel> list(1);
        list.Add(model);
        PostBindClear(POST_SURFACE_SCENE, POST_SURFACE_DEPTH, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF000000);
        PostDrawScene(POST_SURFACE_SCENE, POST_SURFACE_DEPTH, &list, 0);
        PostBindClear(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, GR_CLEAR_COLOR, 0xFF804020);
        PostProcAmbientOcclusion(POST_SURFACE_DEPTH, POST_SURFACE_BACK_BUFFER);
        PostBindBackBuffer();
        const std::vector<u32> pixels = ReadBack();
        WritePng(name, pixels);
        GrDeviceEndFrame(m_device);
        HandleClose(model);
        std::vector<int> grey(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i)
            grey[i] = (int)((pixels[i] >> 8) & 0xFF);
        return grey;
    };

    const float            wall[3] = {600, 600, 600};
    const std::vector<int> flat    = occlusion(wall, "occlusion-wall");
    EXPECT_GE(*std::min_element(flat.begin(), flat.end()), 253) << "a flat wall is open everywhere";

    const float            fold[3] = {300, 600, 300};
    const std::vector<int> crease  = occlusion(fold, "occlusion-crease");
    // The mean of each column over the middle rows, from the left edge to the fold (column 31
    // and 32 straddle it).
    std::vector<double> column(64);
    for (u32 x = 0; x < 64; ++x) {
        double sum = 0;
        for (u32 y = 16; y < 48; ++y)
            sum += crease[(size_t)y * 64 + x];
        column[x] = sum / 32;
    }
    const double fold0 = std::min(column[31], column[32]);
    EXPECT_GE(column[2], 245.0) << "the outer face stays nearly open";
    EXPECT_GE(column[61], 245.0);
    EXPECT_LE(fold0, column[2] - 40.0) << "the fold is darkened";
    // Toward the fold the darkening grows: each column of the left face within 12 of the fold is
    // no lighter than the one before it (3 levels of slack), the right face likewise.
    for (u32 x = 20; x < 31; ++x)
        EXPECT_LE(column[x + 1], column[x] + 3.0) << "left face, column " << x;
    for (u32 x = 33; x < 43; ++x)
        EXPECT_LE(column[x], column[x + 1] + 3.0) << "right face, column " << x;
    HandleClose(white);
}
