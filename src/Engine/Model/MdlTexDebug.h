// The mip-level view of model materials: textures reloaded with every mip level tinted (level 1
// red, level 2 green, smaller levels blue), and the layered materials drawn with them.
//
//   MdlTexLoadTexture       the tinting loader (white for what it cannot tint)
//   MdlTexDebugTexture      a geometry's tinted texture of one path, loaded once
//   MdlTexMakeDebugMaterial a layered material over the tinted textures
//
// Game thread only.
#pragma once

#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/ModelFile.h"

// The texture of path (resolved against the model file's folder like every texture of the
// model) with tinted levels; a new handle of the white texture when the file cannot be read, is
// not DXT1, DXT3 or DXT5 or its sides are not powers of two of at least 4.
HGrTexture  MdlTexLoadTexture(const char16_t* modelFileName, const char16_t* path);
// The geometry's tinted texture of texture path `index` (not a new handle); the missing-path
// texture for an index outside the path table.
HGrTexture  MdlTexDebugTexture(ModelGeometry* geom, u32 index);
// Layered material `index` of the geometry over its tinted textures; flag words get 0x10000.
HGrMaterial MdlTexMakeDebugMaterial(ModelGeometry* geom, u32 index, u32 flags);
