// A device of the graphics core on the OpenGL ES 3 back end: what the core queues reaches GL, and
// the core's read-back gives GL's pixels top row first in the caller's format.
#include "Support/GrGlTestDevice.h"

namespace {

using GlCoreDeviceTest = GrGlDeviceTest;

TEST_F(GlCoreDeviceTest, TheCoresClearReachesGlAndReadsBackInTheCallersFormat) {
    const u32 blue = 0xFF336699;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &blue);
    std::vector<u32> pixels = ReadBack();
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], blue) << "pixel " << i;

    // GL's lower half (rows 0..23 from the bottom) cleared in red: the bottom rows of the picture.
    GrDeviceEndFrame(m_device);
    const u32 red = 0xFFCC2211;
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &blue);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, (GLsizei)m_width, (GLsizei)m_height / 2);
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &red);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    glDisable(GL_SCISSOR_TEST);
    pixels = ReadBack();
    for (u32 y = 0; y < m_height; ++y)
        ASSERT_EQ(pixels[(size_t)y * m_width + 5], y < m_height / 2 ? blue : red) << "row " << y;
}

}  // namespace
