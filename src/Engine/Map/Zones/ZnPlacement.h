// A placed zone model as the zone layer's collection hands it to the path and sight builders.
//
//   ZnPlacement   {variant name, position, forward, up, obstacle radius, scale}
//
// The obstacle radius is the variant's radius times the placement's scale; 0 means the model
// stands in nobody's way.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"

struct ZnPlacement {
    const char16_t* variantName;  // the model file name
    Vec3            position;
    Vec3            forward;
    Vec3            up;
    f32             obstacleRadius;  // radius x scale
    f32             scale;
};
