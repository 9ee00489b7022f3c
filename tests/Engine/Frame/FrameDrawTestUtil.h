// Shared by the frame drawing tests: the frame system on a recording device at UI scale 1
// (1920 x 1080), frames whose scripts fill given layers with quads, and readers of the models
// the content layers hold.
#pragma once

#include "FrameTestUtil.h"

#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Geoset/GrGeosetPriv.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"

#include <cstring>
#include <vector>

namespace frametest {

class FrameDrawTest : public FrameTest {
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

    static u32 LayerCount(FrameId id, u32 layer) {
        const FrameContentPart& c = FrameGet(id)->content;
        return layer < c.layers.Count() ? c.layers[layer].Count() : 0;
    }
    static HGrModel LayerModel(FrameId id, u32 layer, u32 index) { return FrameGet(id)->content.layers[layer][index]; }

    struct V {
        float x, y, z, u, v;
    };
    static std::vector<V> Vertices(HGrModel model) {
        const CIGrModel* m = IGrModelFromHandle(model);
        const CIGrGeosetData* data = m->m_submodel[0].geoset->m_data;
        const u32 count = data->m_vertices.Count() / (u32)sizeof(V);
        std::vector<V> out(count);
        std::memcpy(out.data(), data->Vertices(), count * sizeof(V));
        return out;
    }
    static std::vector<u16> Indices(HGrModel model) {
        const CIGrGeosetData* data = IGrModelFromHandle(model)->m_submodel[0].geoset->m_data;
        return std::vector<u16>(data->Indices(), data->Indices() + data->IndexCount());
    }
    static CIGrMaterial* MaterialOf(HGrModel model) { return IGrModelFromHandle(model)->m_submodel[0].material; }
};

}  // namespace frametest
