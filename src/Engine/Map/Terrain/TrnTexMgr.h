// The terrain's texture manager, as far as the terrain record and its update read it: the
// display mode, the texture quality it works at, the light direction of the light task and the
// chunk its corner-order cache belongs to. The texturing work itself (texture phases, cancel,
// task buffers) is reached through the terrain's step table (TrnSteps.h).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Map/Terrain/TrnChunk.h"

class CTrnTexMgr {
public:
    CTrnTexMgr();  // reads the texture quality preference

    // Stores the quality level (0..4) the chunk textures are made at.
    void SetTextureQuality(u32 level) { m_qualityLevel = level; }

    u32           m_displayMode = 0;  // 0 normal, 1 one overlay over the whole terrain, 2, 3, 4
    u32           m_qualityLevel;
    Vec3          m_lightDir = {0.7660444f, 0.0f, 0.6427876f};  // (cos a, 0, sin a), a = 40 degrees
    TrnChunkCoord m_cornerChunk = {0xFFFFFFFFu, 0xFFFFFFFFu};    // owner of the corner-order cache
};
