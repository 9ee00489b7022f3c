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

// ---- Debug models (MdlTexDebugModel.cpp) ------------------------------------------------------------
// The extra model a model instance draws to show its file's data:
//   1 collision shapes (a square per plane, coloured by the shape's flags), 2 the model's geosets
//   in translucent blue with its path outlines in translucent red and green, 3 the two together,
//   4 the path outlines flat on the ground (red, green, white markers), 5 lines along normals,
//   tangents and bitangents, 6 the geosets coloured by bone influences (1 white, 2 red, 3 green,
//   4 blue), 7 and 8 the skeleton's bounds rings, 9 a pole where the geometry has emitters,
//   10 a box and a range ring for every sound event.
// Types 5 and 6 copy the render model and follow its bones (model flag 0x400). The geometry of
// views 1, 2, 4, 5 and 6 is made once per geometry and kept with it.
struct CModelInstance;
constexpr u32 MDL_DEBUG_MODEL_TYPES = 10;
constexpr u32 MDL_DEBUG_TAG         = 0xD0000000;

// Closes the present debug model when a type was set, stores the type and builds its model: 1
// when built (types 5 and 6 also when the model has nothing to show), 0 for none or an unknown type.
u32  MdlTexSetDebugModel(CModelInstance* inst, u32 type);
// The same with the stored type, after the model was rebuilt.
u32  MdlTexRebuildDebugModel(CModelInstance* inst);
u32  MdlTexBuildDebugModel(CModelInstance* inst);
// The colour of a collision shape by its flag word.
u32  MdlTexShapeColour(u32 flags);
