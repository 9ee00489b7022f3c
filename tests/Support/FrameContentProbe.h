// Readers of the models a frame's content layers hold, for the fixtures of the frame and control
// tests (a fixture derives from it): the models by layer, a quad's vertices, indices and material.
#pragma once

#include "Engine/Frame/FramePrivate.h"
#include "Engine/Gr/Geoset/GrGeosetPriv.h"
#include "Engine/Gr/Model/GrModelPriv.h"

#include <cstring>
#include <vector>

struct FrameContentProbe {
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
