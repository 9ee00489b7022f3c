// A device of the real graphics core on the Direct3D 9 back end over the layer: the probe picks
// Direct3D 9 once a runtime is there, and the core's clear, viewport and read-back (in the
// caller's format, top row first) come through for 32-bit, 16-bit and multisampled back buffers.
#include "Dx9TestDevice.h"

#include "Engine/Gr/GrTest.h"

namespace {

class Dx9CoreDeviceTest : public Dx9TestEnvironment {
protected:
    void TearDown() override {
        if (m_device)
            HandleClose(m_device);
        m_device = nullptr;
        EXPECT_EQ(Dx9DdiContextSlots(), 0u) << "the device's context outlived it";
        GrDeviceInstallBackEnd(GR_INTERFACE_DIRECT3D9, nullptr);
        GrDeviceResetChoiceForTest();
        Dx9TestEnvironment::TearDown();
    }
    // A device of the probe's choice, 64 x 48 windowed, multisampled at `level`.
    void MakeCoreDevice(u32 level = 0) {
        Install();
        GrDeviceInstallBackEnd(GR_INTERFACE_DIRECT3D9, Dx9DdiExecute);
        GrDeviceResetChoiceForTest();
        ASSERT_EQ(GrDeviceChooseInterface(), GR_INTERFACE_DIRECT3D9);
        m_device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, W);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, H);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE, level);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceApplySettings(m_device));
    }
    // The back buffer through the core's read-back as bytes red, green, blue, alpha, top row first.
    std::vector<u8> ReadBack() {
        std::vector<u8> pixels((size_t)W * H * 4);
        const u32       dims[2] = {W, H};
        GrDeviceReadPixels(m_device, GR_FORMAT_A8B8G8R8, dims, pixels.data());
        return pixels;
    }

    static constexpr u32 W = 64, H = 48;
    HGrDevice            m_device = nullptr;
};

TEST_F(Dx9CoreDeviceTest, ClearViewportAndReadBack) {
    MakeCoreDevice();
    const u32 black = 0xFF000000, blue = 0xFF336699;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &blue);
    std::vector<u8> pixels = ReadBack();
    EXPECT_EQ(pixels[0], 0x33);
    EXPECT_EQ(pixels[1], 0x66);
    EXPECT_EQ(pixels[2], 0x99);
    EXPECT_EQ(pixels[3], 0xFF);
    GrDeviceEndFrame(m_device);

    // The viewport's lower half (y counted from the bottom) is the picture's lower rows.
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &black);
    const float lower[4] = {0, 0, 1, 0.5f};
    GrDeviceSetViewport(m_device, lower);
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &blue);
    pixels = ReadBack();
    for (u32 y = 0; y < H; ++y)
        ASSERT_EQ(pixels[((size_t)y * W + 5) * 4 + 2], y < H / 2 ? 0x00 : 0x99) << "row " << y;
}

TEST_F(Dx9CoreDeviceTest, SixteenBitAndMultisampledBackBuffers) {
    profile.adapters[0].desktop.Format = D3DFMT_R5G6B5;
    MakeCoreDevice();
    const u32 blue = 0xFF336699;
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &blue);
    std::vector<u8> pixels = ReadBack();
    // 0x33, 0x66, 0x99 through 5:6:5 and back.
    EXPECT_NEAR(pixels[0], 0x33, 8);
    EXPECT_NEAR(pixels[1], 0x66, 4);
    EXPECT_NEAR(pixels[2], 0x99, 8);
    EXPECT_EQ(Dx9DdiContext(GrDeviceGetDefaultId())->deviceMode.Format, (u32)D3DFMT_R5G6B5);
    HandleClose(m_device);
    m_device = nullptr;

    profile.adapters[0].desktop.Format = D3DFMT_X8R8G8B8;
    MakeCoreDevice(3);  // level 3: four samples
    EXPECT_EQ(Dx9DdiContext(GrDeviceGetDefaultId())->msaaType, 4u);
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &blue);
    pixels = ReadBack();
    EXPECT_EQ(pixels[((size_t)(H - 1) * W + W - 1) * 4 + 1], 0x66);
    EXPECT_TRUE(Logged("StretchRect("));
}

}  // namespace
