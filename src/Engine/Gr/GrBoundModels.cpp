// The extent of a set of models around a point: from the transformed group spheres of their
// transform combiners.
#include "Engine/Gr/GrBound.h"

#include "Base/Rtl/Math.h"
#include "Engine/Gr/Model/GrModel.h"

#include <algorithm>
#include <limits>

// Folds the combined bounding spheres of a set of models into one reach around a point in x and y
// and one z range, growing both sphere by sphere and writing the outputs once at the end.
void GrBoundModelsExtent(u32 modelCount, const HGrModel* models, const float point[2], float* outRadius,
                         float outZRange[2]) {
    // The inverted infinite range lets the first sphere set both ends, and it is what the caller
    // receives when no sphere counts.
    float radius = 0, zMin = std::numeric_limits<float>::infinity(), zMax = -zMin;
    for (u32 i = 0; i < modelCount; ++i) {
        u32          count   = 0;
        const float(*spheres)[4] = nullptr;
        IGrModelGetCombinedBounds(IGrModelFromHandle(models[i]), &count, &spheres);
        for (u32 s = 0; s < count; ++s) {
            const float* sphere = spheres[s];
            if (sphere[3] == 0)
                continue;
            const float dx = sphere[0] - point[0], dy = sphere[1] - point[1];
            float       distance = dx * dx + dy * dy;
            distance             = distance > 0 ? MathSqrt(&distance) : 0;
            // Point (0,0) and a sphere at (3,4,10) with radius 2 give distance 5, reach 7 and z
            // from 8 to 12.
            radius               = std::max(radius, distance + sphere[3]);
            zMin                 = std::min(zMin, sphere[2] - sphere[3]);
            zMax                 = std::max(zMax, sphere[2] + sphere[3]);
        }
    }
    *outRadius    = radius;
    outZRange[0] = zMin;
    outZRange[1] = zMax;
}
