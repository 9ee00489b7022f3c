// A device of the graphics core on the OpenGL ES 3 back end, for tests that draw through the core
// and read back what GL drew (headless: EGL's surfaceless platform under SDL's offscreen driver).
#pragma once

#include "Support/GlTestDevice.h"

#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/GrTest.h"

#include <gtest/gtest.h>

#include <vector>

// Installs the back end's entry in the core (m_entry: a derived fixture may put an entry of its own
// that forwards to GlDdiExecute), makes a device on it with a windowed client area of
// m_width x m_height (set them in the derived constructor to change them) and applies its settings;
// TearDown closes the device, takes the entry out again and checks that no context is left.
class GrGlDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        GlTestHeadless();
        ASSERT_EQ(GlDdiContextSlots(), 0u) << "a context of an earlier test is left";
        GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, m_entry);
        GrDeviceResetChoiceForTest();
        GrPerfResetForTest();
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_NE(m_device, nullptr) << "no OpenGL ES 3 device (EGL surfaceless)";
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, m_width);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, m_height);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceApplySettings(m_device));
        ASSERT_NE(Context(), nullptr);
        ASSERT_EQ(Context()->backBufferSize[0], m_width);
        ASSERT_EQ(Context()->backBufferSize[1], m_height);
    }
    void TearDown() override {
        if (m_device)
            HandleClose(m_device);
        m_device = nullptr;
        EXPECT_EQ(GlDdiContextSlots(), 0u) << "the device's context outlived it";
        GlTestDestroyDevices();
        GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, nullptr);
        GrDeviceResetChoiceForTest();
    }

    // The back end's context of the device.
    GlContext* Context() const { return m_device ? GlDdiContext(GrDeviceGetDefaultId()) : nullptr; }

    // The back buffer through the core's read-back, top row first, as 0xAARRGGBB.
    std::vector<u32> ReadBack() {
        std::vector<u32> pixels((size_t)m_width * m_height);
        const u32        dims[2] = {m_width, m_height};
        GrDeviceReadPixels(m_device, GR_FORMAT_A8R8G8B8, dims, pixels.data());
        return pixels;
    }

    DdiExecuteProc    m_entry  = GlDdiExecute;
    u32               m_width  = 64;
    u32               m_height = 48;
    HGrDevice         m_device = nullptr;
    GlTestEnvironment m_environment;
};
