// The composite system's texture cache: every component texture is loaded once for each
// resolution and shared by every composite that shows it. A full-size texture whose file has
// not arrived yet may be stood in for by its half-resolution companion (file id + 1) scaled up
// to full size, until the real file is there.
//
//   CompositeTextureLoad    a new reference to the texture of a file id in a load mode
//   CompositeCachePurge     releases every cached texture and every shared monster skin
//   CompositeCacheGetCount  the number of cached textures
//   CompositeSkinCacheGet, CompositeSkinCacheAdd, CompositeSkinCacheGetCount
//                           the monster skin cache: the tinted skin texture of a monster class,
//                           shared by every monster of the class made while it is cached
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"

constexpr u32 COMPOSITE_LOAD_HALF        = 0x1;  // half resolution: the companion file, or mode 3 below
constexpr u32 COMPOSITE_LOAD_PLACEHOLDER = 0x2;  // a full-size request may take the scaled companion
// Mode 1 reads the companion (file id + 1); mode 3 reads the full file and drops its top level.
constexpr u32 COMPOSITE_TEXTURE_FLAGS    = 64;   // textures may be changed after creation

// The texture of fileId in the load mode (COMPOSITE_LOAD_* bits); *placeholderOut (when given)
// is 1 while the texture is the scaled companion. A cached placeholder is replaced once its
// real file is in the archive. Asserts "fileId".
HGrTexture CompositeTextureLoad(u32 fileId, u32 mode, u32* placeholderOut);
void       CompositeCachePurge();
u32        CompositeCacheGetCount();
HGrTexture CompositeSkinCacheGet(u32 classId);                     // a new reference, or null
void       CompositeSkinCacheAdd(u32 classId, HGrTexture texture);  // the cache takes its own reference
u32        CompositeSkinCacheGetCount();
