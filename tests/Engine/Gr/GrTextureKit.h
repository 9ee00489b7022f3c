// The texture tests' fixture: a device on the recording back end, the captured log lines, the
// live data count checked at the end, and small image blocks.
#pragma once

#include "Support/GrTestDevice.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Img/Img.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace grtexkit {

inline std::u16string g_log;
inline void CaptureLog(u32, const char16_t* text) {
    g_log += text;
}

// An A8R8G8B8 image-library block whose level k is filled with colours[k] (the rest 0).
inline void* MakeImage(const u32 dims[2], u32 levels, std::initializer_list<u32> colours) {
    void**        bits = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, levels, nullptr);
    const Coord2u d    = {dims[0], dims[1]};
    u32           k    = 0;
    for (u32 colour : colours) {
        if (k == ImgMemCalcLevels(&d, levels))
            break;
        const u32 count = ImgCalcFormatLevelSize(GR_FORMAT_A8R8G8B8, &d, k) / 4;
        for (u32 i = 0; i < count; ++i)
            ((u32*)bits[k])[i] = colour;
        ++k;
    }
    return bits;
}

class GrTextureTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        g_log.clear();
        LogSinkRegister(CaptureLog);
        m_liveBefore = IGrTextureGetLiveCount();
    }
    void TearDown() override {
        LogSinkUnregister(CaptureLog);
        EXPECT_EQ(IGrTextureGetLiveCount(), m_liveBefore);  // every data object went with its handles
        GrDeviceTest::TearDown();
    }

    // What a back end learns about a texture: it asks for the id, then the description.
    struct Desc {
        u32 dims[2];
        u32 levels;
        u32 flags;
    };
    static Desc DescOf(u32 id) {
        Desc desc{};
        DdiTextureGetDesc(id, desc.dims, &desc.levels, &desc.flags);
        return desc;
    }
    // Has the back end take the texture in (it asks for every texture a record names).
    void Use(HGrTexture texture) {
        GrDeviceCopyBackBuffer(m_device, texture);
        ASSERT_TRUE(GrRecordHoldsId(m_id, DDI_ID_TEXTURE, IGrTextureGetId(IGrTextureFromHandle(texture))));
        GrRecordClearBlocks();
    }

    // The texture records received since the last clear (the flush also carries other records).
    static std::vector<Rec> TextureRecords() {
        std::vector<Rec> out;
        for (const Rec& rec : Records())
            if (rec.type == DDI_CMD_RELEASE || rec.type == DDI_CMD_TEXTURE_CREATE)
                out.push_back(rec);
        return out;
    }

    u32 m_liveBefore = 0;
};

}  // namespace grtexkit

using grtexkit::GrTextureTest;
using grtexkit::MakeImage;
using grtexkit::g_log;
