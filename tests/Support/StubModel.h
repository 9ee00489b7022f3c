// A model definition as the loader would cache it, of one geoset of positions and one bone: the
// geometry and skeleton records named name, the vertices (x, y, z each) drawn by the triangle list
// at every level of detail. The caller adds sequences and events, then gives both records to
// ModelDefCacheAdd.
#pragma once

#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelFile.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

struct StubModel {
    ModelGeometry* geom;
    ModelSkeleton* skel;
};

inline StubModel MakeStubModel(const std::u16string& name, std::initializer_list<float> xyz,
                               std::vector<u16> triangles) {
    auto* geom     = new ModelGeometry;
    auto* skel     = new ModelSkeleton;
    geom->fileName = name;
    skel->fileName = name;
    geom->loaded   = true;
    ModelGeoset g;
    g.vertexCount = (u32)(xyz.size() / 3);
    g.grFvf       = GR_FVF_POSITION;
    g.stride      = 12;
    g.vertices.resize(xyz.size() * sizeof(float));
    std::memcpy(g.vertices.data(), xyz.begin(), xyz.size() * sizeof(float));
    g.indices[0] = g.indices[1] = g.indices[2] = std::move(triangles);
    g.groupTransformCounts = {1};
    g.groupTransforms      = {0};
    geom->geosets.push_back(std::move(g));
    geom->m_geoCount     = 1;
    geom->transformCount = 1;
    skel->transforms.push_back(ModelTransform{});
    skel->animCount = 1;
    return {geom, skel};
}
