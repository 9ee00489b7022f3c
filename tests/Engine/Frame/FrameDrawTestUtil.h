// Shared by the frame drawing tests: the frame system on a recording device at UI scale 1
// (1920 x 1080), frames whose scripts fill given layers with quads, and readers of the models
// the content layers hold (FrameContentProbe).
#pragma once

#include "FrameTestUtil.h"
#include "Support/FrameContentProbe.h"

#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Geoset/GrGeosetPriv.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"

#include <cstring>
#include <vector>

namespace frametest {

class FrameDrawTest : public FrameTest, protected FrameContentProbe {
protected:
    void StartFrames() override {
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        HGrDevice device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
        ASSERT_NE(device, nullptr);
        FrameInit(device);
        HandleClose(device);
        GrRecordClearBlocks();
        ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
    }
    void AfterContext() override {
        GrRecordUninstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
    }

    // A frame at pos, size in its parent's client area, whose classes fill the layers of the
    // mask with one quad each (in the frame rectangle) whenever they are rebuilt.
    FrameId MakeDrawn(FrameId parent, const std::string& name, u32 style, float2 pos, float2 size, u32 layers,
                      float margin = 0) {
        FrameId id = Make(parent, name, style);
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Fill(id, layers, margin);
        return id;
    }
    void Fill(FrameId id, u32 layers, float margin) {
        Scripts()[id] = [id, layers, margin](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
            if (hdr->msgId == FRAME_MSG_GET_MARGINS && margin > 0)
                *(float4*)p2 = {margin, margin, margin, margin};
            if (hdr->msgId == FRAME_MSG_CONTENT_UPDATE) {
                const auto* msg = (const FrameMsgContentUpdate*)p1;
                for (u32 n = 0; n < FRAME_CONTENT_LAYERS; ++n) {
                    if (!(layers & msg->dirtyLayers & (1u << n)))
                        continue;
                    const u32 white = 0xFFFFFFFF;
                    HGrMaterial material = GrMaterialCreateColor(&white);
                    const float2 size{1, 1}, pos{0, 0};
                    FrameContentAddQuad(id, &msg->frameRect, material, &size, &pos, n, nullptr);
                    HandleClose(material);
                }
            }
            return 0;
        };
    }
};

}  // namespace frametest
