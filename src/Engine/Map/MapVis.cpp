#include "Engine/Map/MapVis.h"

namespace {

float s_heightOffset;

}  // namespace

void MapVisReset() {
    s_heightOffset = 0.0f;
}

void MapVisSetHeightOffset(float offset) {
    s_heightOffset = offset;
}

float MapVisGetHeightOffset() {
    return s_heightOffset;
}
