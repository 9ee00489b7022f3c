// Triangles of a geometry set built into an Embree scene, as an oracle for ray contacts. Embree
// intersects both faces of a triangle; the scene's intersection filter turns away the faces the
// sets skip (those whose winding faces away from the ray), so both answer the same question.
#pragma once

#include "Base/Rtl/MathVec.h"

#include <embree3/rtcore.h>

#include <vector>

namespace vytest {

struct EmbreeMesh {
    std::vector<Vec3> vertices;
    std::vector<u16>  indices;  // three per triangle
};

// The sets test a triangle (a, b, c) only when (a - b) x (c - b) does not point against the ray.
inline bool FacesRay(const EmbreeMesh& mesh, u32 triangle, float dx, float dy, float dz) {
    const Vec3& a = mesh.vertices[mesh.indices[3 * triangle]];
    const Vec3& b = mesh.vertices[mesh.indices[3 * triangle + 1]];
    const Vec3& c = mesh.vertices[mesh.indices[3 * triangle + 2]];
    const double ux = a.x - b.x, uy = a.y - b.y, uz = a.z - b.z, vx = c.x - b.x, vy = c.y - b.y, vz = c.z - b.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    return nx * dx + ny * dy + nz * dz >= 0;
}

inline void EmbreeFacingFilter(const RTCFilterFunctionNArguments* args) {
    const auto* mesh = static_cast<const EmbreeMesh*>(args->geometryUserPtr);
    for (unsigned i = 0; i < args->N; ++i) {
        if (args->valid[i] == 0)
            continue;
        const u32 prim = RTCHitN_primID(args->hit, args->N, i);
        if (!FacesRay(*mesh, prim, RTCRayN_dir_x(args->ray, args->N, i), RTCRayN_dir_y(args->ray, args->N, i),
                      RTCRayN_dir_z(args->ray, args->N, i)))
            args->valid[i] = 0;
    }
}

// A committed scene of the mesh's triangles; the mesh must outlive it (the filter reads it).
inline RTCScene EmbreeScene(RTCDevice device, const EmbreeMesh& mesh) {
    RTCScene    scene = rtcNewScene(device);
    RTCGeometry geom  = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          3 * sizeof(float), mesh.vertices.size()));
    for (const Vec3& p : mesh.vertices) {
        *v++ = p.x;
        *v++ = p.y;
        *v++ = p.z;
    }
    auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                             3 * sizeof(unsigned), mesh.indices.size() / 3));
    for (u16 index : mesh.indices)
        *t++ = index;
    rtcSetGeometryUserData(geom, const_cast<EmbreeMesh*>(&mesh));
    rtcSetGeometryIntersectFilterFunction(geom, EmbreeFacingFilter);
    rtcCommitGeometry(geom);
    rtcAttachGeometry(scene, geom);
    rtcReleaseGeometry(geom);
    rtcCommitScene(scene);
    return scene;
}

}  // namespace vytest
