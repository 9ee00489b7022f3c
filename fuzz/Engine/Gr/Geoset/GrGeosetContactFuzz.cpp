// Ray, cone and cylinder contacts of a geometry set made from arbitrary bytes: the positions a
// model file may hold (up to 1e18, and the NaN and infinite values a damaged file or a transform
// may bring), indices that name vertices past the set's, and any origin, direction, radius and
// world placement. No assertion, no read outside the set; a contact reported lowers the distance
// to a number.
// Input: a stream of choices (FuzzReader): the vertices, the indices, the world offset, the
// shape, the origin, the direction and the radius.
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Record/GrRecord.h"  // the recording device of the fuzz context
#include "Engine/Gr/Transform/GrTransform.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"

#include "Support/FuzzGrContext.h"
#include "Support/FuzzReader.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Any float now and then, edge values, else a value of a power of ten up to 1e18.
float Coord(FuzzReader& r) {
    static constexpr float EDGES[] = {0.0f, 1.0f, -1.0f, 1e18f, -1e18f, 3e38f, 1e-30f,
                                      std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::quiet_NaN()};
    const u32 kind = r.Byte();
    if (kind < 64)
        return std::bit_cast<float>(r.Word());
    if (kind < 96)
        return EDGES[r.Byte() % (sizeof(EDGES) / sizeof(EDGES[0]))];
    const float unit = (float)(int16_t)(r.Byte() | r.Byte() << 8) / 32768.0f;
    return unit * std::pow(10.0f, (float)(r.Byte() % 19));
}

Vec3 Point(FuzzReader& r) {
    const float x = Coord(r), y = Coord(r), z = Coord(r);
    return {x, y, z};
}

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> copy(data, data + size);  // a read past the end is seen by the sanitizer
    FuzzReader                 r{copy.data(), copy.size()};
    PropContextSet(vyfuzz::RecordingDeviceContext());

    const u32         vertexCount = 3 + r.Byte() % 30;
    std::vector<Vec3> vertices(vertexCount);
    for (Vec3& v : vertices)
        v = Point(r);
    const u32        indexCount = 3 * (1 + r.Byte() % 20);
    std::vector<u16> indices(indexCount);
    for (u16& i : indices)
        i = (u16)(r.Byte() % (vertexCount + 2));  // two past the set's vertices
    HGrGeoset set = GrGeosetCreate(vertexCount, GR_FVF_POSITION, vertices.data(), indexCount, indices.data(), 0);

    GrTransformPush(GR_TRANSFORM_WORLD);
    if (r.Byte() & 1) {
        const Vec3 offset = Point(r);
        if (Finite(offset))
            GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);
    }
    const u32  shape  = r.Byte() % 3;
    const Vec3 origin = Point(r);
    Vec3       dir    = Point(r);
    const double length = std::sqrt((double)dir.x * dir.x + (double)dir.y * dir.y + (double)dir.z * dir.z);
    // Callers pass unit vectors within rounding: one that is taken as it is, others scaled.
    if (!Finite(dir) || !(length > 1e-6) || !std::isfinite(length))
        dir = {0, 0, 1};
    else if (std::fabs(length - 1) > 1e-3)
        dir = {(float)(dir.x / length), (float)(dir.y / length), (float)(dir.z / length)};
    float radius = std::fabs(Coord(r));
    if (!std::isfinite(radius))
        radius = 0;
    float start = std::numeric_limits<float>::infinity();
    if (r.Byte() & 1) {
        start = std::fabs(Coord(r));
        if (std::isnan(start))
            start = std::numeric_limits<float>::infinity();
    }

    if (shape == 2) {
        TArray<Vec3> touched(8);
        GrGeosetCollectTriangles(set, &origin, &dir, radius, &touched);
        if (touched.Count() % 3)
            std::abort();
        touched.Free();
    } else {
        float     dist = start;
        const int hit  = shape ? GrGeosetIntersectCylinder(set, &origin, &dir, radius, &dist)
                               : GrGeosetIntersectCone(set, &origin, &dir, radius, &dist);
        if (hit && !(dist < start))
            std::abort();  // a contact lowers the distance, to a number
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    HandleClose(set);
    PropContextSet(nullptr);
    return 0;
}
