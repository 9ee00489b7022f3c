// Environment cube maps of a map: pre-rendered cube textures sampled at points of the world, for
// reflections. The map keeps one CubeMap in its `cubeMap` member; props and terrain chunks ask
// for the cube nearest to them, the player's composite model for the map's global cube.
//
//   CubeMapCreate, CubeMapImport, CubeMapDestroy   the layer (the chunk kind's handlers)
//   CubeMapGetNearest   the cube of the nearest sample (the earlier of equal distances), or the
//                       map's grey cube (0xFF808080, made on first need) when there are none;
//                       borrowed
//   CubeMapGetGlobal    kind 1 with a first sample flagged global (bit 0): a duplicate handle of
//                       its cube that the caller closes; null otherwise
//
// Chunk data (little-endian, unaligned; Stripped record framing of MsChunk.h): the bytes "CUBE",
// u32 version 2; tag 0 {u16 count; per sample u32 image bytes n, f32 x, y, z, u32 flags, n bytes
// of a DDS cube map}; tag 255. The data comes from downloaded map files: short data (a sample's
// image size is checked against the bytes left), a wrong magic or version or a missing end fail
// the import with an Error line; an image that is no DDS cube map the cube textures can take
// (square, a power of two of at least 4, not paletted) gives the sample a white cube and the
// Error line "Failed to load cubeMap sample cube texture data.". Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Texture/GrTextureCube.h"

constexpr u32 CUBEMAP_VERSION     = 2;
constexpr u32 CUBEMAP_FLAG_GLOBAL = 0x1;

struct CubeMapSample {
    f32            x, y, z;
    HGrTextureCube texture;  // owned
    u32            flags;
};

struct CubeMap {
    TArray<CubeMapSample> samples{12};
    HGrTextureCube        defaultTexture = nullptr;
};

CubeMap*       CubeMapCreate();
CubeMap*       CubeMapImport(u32 dataBytes, const void* data);  // null on damaged data
void           CubeMapDestroy(CubeMap* cubeMap);
HGrTextureCube CubeMapGetNearest(CubeMap* cubeMap, const Vec3* point);
HGrTextureCube CubeMapGetGlobal(CubeMap* cubeMap, u32 kind);
