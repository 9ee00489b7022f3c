// The runtime and its adapters: loading with and without the layer's runtime, the capability word,
// video memory from DXGI, DirectDraw or the fall-back, the work-around flags the enumeration applies,
// the two queries the core makes without a device, and the crash report's device section text.
#include "Dx9TestDevice.h"

#include "Engine/Gr/Dx9/Dx9Device.h"

#include <cstdio>
#include <string>

namespace {

class Dx9EnumTest : public Dx9TestEnvironment {
protected:
    // The profile installed and the runtime loaded with its adapter table.
    void Load() {
        Install();
        ASSERT_NE(IDxGetDirect3D(), nullptr);
    }
};

u32 AdapterInfo(u32 adapter, u32* flags, u32* memory, char16_t* name = nullptr, u32 nameChars = 0) {
    auto cmd      = DdiMakeRecord<DdiCmdGetAdapterInfo>();
    cmd.adapter   = adapter;
    cmd.flags     = flags;
    cmd.extra     = memory;
    cmd.name      = name;
    cmd.nameChars = nameChars;
    return Dx9Run(cmd);
}

TEST_F(Dx9EnumTest, NoRuntimeAnswersFive) {
    D3d9LayerInstallForTest(nullptr);
    u32 flags = 0, memory = 0;
    EXPECT_EQ(AdapterInfo(0, &flags, &memory), DDI_RESULT_NO_RUNTIME);
    EXPECT_EQ(Dx9Run(Dx9Create()), DDI_RESULT_NO_RUNTIME);
    EXPECT_EQ(IDxBindRefCount(), 1u);  // taken all the same; the teardown gives it back
    Dx9RunPlain(DDI_CMD_DESTROY_CONTEXT);
    EXPECT_EQ(IDxBindRefCount(), 0u);
}

TEST_F(Dx9EnumTest, CapabilityWordMemoryAndName) {
    Install();
    u32      flags = 0, memory = 0;
    char16_t name[8];
    ASSERT_EQ(AdapterInfo(0, &flags, &memory, name, 8), DDI_RESULT_OK);
    // HAL, raster, T&L, gamma, anisotropy 4/8/16, linear mips, cube mips, shaders 1.1-3.0, vertex
    // shaders with their constants, non-power-of-two, multisampling 2/4/8, always.
    EXPECT_EQ(flags, 0x8000000u | 0x40 | 0x80 | 0x100 | 0x20 | 0x2 | 0x4 | 0x8 | 0x10 | 0x1 | 0x8000 | 0x10000 |
                         0x20000 | 0x40000 | 0x2000000 | 0x1000000 | 0x4000 | 0x400 | 0x1000 | 0x2000);
    EXPECT_EQ(memory, 256u << 20);
    EXPECT_EQ(std::u16string(name), u"Test ad");  // cut to the buffer with its terminator
    EXPECT_EQ(AdapterInfo(1, &flags, &memory), DDI_RESULT_NO_DEVICE);

    Dx9DeviceInfo device{};
    ASSERT_TRUE(IDxEnumCopyDevice(0, &device));
    EXPECT_EQ(device.vertexShaderConstants, 256u);
    EXPECT_EQ(device.compatFlags & COMPAT_NO_USER_CLIP_PLANES, COMPAT_NO_USER_CLIP_PLANES);
    EXPECT_EQ(std::u16string(device.vendorName), u"NVIDIA");
    EXPECT_EQ(std::u16string(device.driverVersion), u"6.16.13.0");
    EXPECT_EQ(std::u16string(device.description), u"Test adapter over DXGI");
}

TEST_F(Dx9EnumTest, VideoMemorySources) {
    struct Case {
        const char* name;
        bool        dxgi, ddraw;
        u64         dedicated, shared;
        u32         ddrawTotal, expected;
    };
    const Case cases[] = {
        {"DXGI sum", true, true, 256ull << 20, 64ull << 20, 0, 320u << 20},
        {"DXGI sum capped", true, true, 0xC0000000ull, 0x40000000ull, 0, 0xDFFFFFFFu},
        {"DXGI zero, DirectDraw", true, true, 0, 0, 96u << 20, 96u << 20},
        {"no DXGI, DirectDraw", false, true, 256ull << 20, 0, 48u << 20, 48u << 20},
        {"nothing says", false, false, 0, 0, 0, 0x20000000u},
        {"DirectDraw says 0", false, true, 0, 0, 0, 0x20000000u},
    };
    for (const Case& c : cases) {
        profile.dxgi                    = c.dxgi;
        profile.ddraw                   = c.ddraw;
        profile.adapters[0].dxgiDedicated = c.dedicated;
        profile.adapters[0].dxgiShared  = c.shared;
        profile.adapters[0].ddrawTotal  = c.ddrawTotal;
        Install();
        u32 flags = 0, memory = 0;
        ASSERT_EQ(AdapterInfo(0, &flags, &memory), DDI_RESULT_OK) << c.name;
        EXPECT_EQ(memory, c.expected) << c.name;
    }
}

TEST_F(Dx9EnumTest, WorkAroundsShapeTheAdapter) {
    // An Intel device of class 30: software vertex shaders 1.1 and 64 MiB.
    profile.adapters = {D3d9DefaultAdapter(0x8086, 0x2582)};
    profile.adapters[0].caps.VertexShaderVersion = 0;
    Load();
    Dx9DeviceInfo device{};
    ASSERT_TRUE(IDxEnumCopyDevice(0, &device));
    EXPECT_EQ(device.compatFlags, 0x4000040u | 0x10000000 | 0x80 | 0x1);
    EXPECT_EQ(device.videoMemory, 0x4000000u);
    EXPECT_EQ(device.vertexShaderVersion, D3DVS_VERSION(1, 1));
    EXPECT_EQ(device.devCaps & (0x2000000 | 0x1000000 | 0x100), 0x2000000u | 0x1000000 | 0x100);
    EXPECT_EQ(device.hardwareClassA, 1u);

    // A system of class 2: no pixel and no vertex shaders; the vendor's rows add 0x2.
    Dx9SetOsVersionForTest(4 | (10 << 8));
    profile.adapters = {D3d9DefaultAdapter()};
    Load();
    ASSERT_TRUE(IDxEnumCopyDevice(0, &device));
    EXPECT_EQ(device.compatFlags & 0x10802, 0x10802u);
    EXPECT_EQ(device.devCaps & (0x8000 | 0x2000000 | 0x1000000), 0u);
    EXPECT_EQ(device.vertexShaderConstants, 0u);

    // Without 2, 3 or 4 samples an NVIDIA adapter takes non-maskable levels: 0x400, 0x800, 0x1000.
    Dx9SetOsVersionForTest(0);
    profile.adapters[0].multisampleMask   = 1u << 8;
    profile.adapters[0].nonMaskableLevels = 3;
    Load();
    ASSERT_TRUE(IDxEnumCopyDevice(0, &device));
    EXPECT_EQ(device.nonMaskableMultisample, 1u);
    EXPECT_EQ(device.devCaps & 0x3C00, 0x400u | 0x800 | 0x1000 | 0x2000);
    ASSERT_NE(device.multisampleQuality, nullptr);
    EXPECT_EQ(device.multisampleQuality[2], 1u);

    // An adapter without hardware rasterisation is left out.
    profile.adapters[0].caps.DevCaps = 0;
    Load();
    EXPECT_EQ(IDxEnumAdapterCount(), 0u);
}

TEST_F(Dx9EnumTest, DisplayModes) {
    Install();
    u32  w = 0, h = 0, bits = 0, rate = 0;
    auto mode        = DdiMakeRecord<DdiCmdGetDisplayMode>();
    mode.width       = &w;
    mode.height      = &h;
    mode.colorBits   = &bits;
    mode.refreshRate = &rate;
    mode.modeIndex   = 1;
    ASSERT_EQ(Dx9Run(mode), DDI_RESULT_OK);
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 600u);
    EXPECT_EQ(bits, 24u);
    EXPECT_EQ(rate, 60u);
    mode.modeIndex = 3;  // the mode count
    EXPECT_EQ(Dx9Run(mode), DX9_RESULT_MODE_RANGE);
    mode.adapter = 1;
    EXPECT_EQ(Dx9Run(mode), DDI_RESULT_NO_DEVICE);
}

}  // namespace

namespace {

// The crash report's section text: ids in four hex digits, the driver version's four 16-bit parts
// from the most significant (the lower two in four digits), the adapter's work-around flags and
// its memory in whole MiB; a description that fills its field without an end stays inside it.
TEST(Dx9DeviceInfoText, FieldsAsTheReportShowsThem) {
    D3DADAPTER_IDENTIFIER9 identifier{};
    identifier.VendorId      = 0x10DE;
    identifier.DeviceId      = 0x0040;
    identifier.DriverVersion = 0x0006000E000A1A2Bull;  // 6.14.10.6699
    std::snprintf(identifier.Description, sizeof(identifier.Description), "Test adapter");
    Dx9DeviceInfo adapter{};
    adapter.compatFlags = 0x01000200;
    adapter.videoMemory = (256u << 20) + 12345;
    char text[1024];
    IDxDeviceReportText(identifier, adapter, text, sizeof(text));
    EXPECT_STREQ(text, "VendorId    = 0x10de\r\nDeviceId    = 0x0040\r\nVersion     = 6.14.0010.6699\r\n"
                       "Description = Test adapter\r\nCompat      = 0x01000200\r\nVidMem      = 256 MB\r\n");

    std::memset(identifier.Description, 'x', sizeof(identifier.Description));
    IDxDeviceReportText(identifier, adapter, text, sizeof(text));
    const std::string full = text;
    EXPECT_NE(full.find("Description = " + std::string(512, 'x') + "\r\nCompat"), std::string::npos);
}

}  // namespace
