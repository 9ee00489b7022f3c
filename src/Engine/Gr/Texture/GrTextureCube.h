// Cube textures: six square faces with a mip chain each, for environment reflections. They share
// the texture object, the owner protocol, the description callbacks and the background file
// loading of the 2-D textures, but are never modified: made from pixels, read from DDS cube-map
// files or made of one colour. Faces are numbered as a DDS cube map stores them: +X, -X, +Y, -Y,
// +Z, -Z.
//
//   Handles     GrTextureCubeCreate, GrTextureCubeLoad, GrTextureCubeCreateColor
//   Objects     IGrTextureCubeFromHandle, IGrTextureCubeEndFrame, IGrTextureCubeGetLiveCount
//   Callbacks   DdiTextureCubeBlt (core callback slot 33); slots 34-37 serve cubes as well
//
// A cube handle carries the key of HGrTexture, so it is accepted wherever a texture handle is
// looked up; operations of 2-D textures then assert the texture's type. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Texture/GrTexture.h"

HANDLE_DECLARE(HGrTextureCube);

constexpr u32 GR_TEXTURE_CUBE_FACES = 6;

// faceLevelBits holds one level table per face (with GR_TEXTURE_TRANSFER_OWNERSHIP: an
// image-library cube block, which is adopted when it fits or else copied and freed). Asserts
// "bits", "format < GR_FORMATS", a format that is not paletted, dims of at least 4 that are
// powers of two, "levels" and no GR_TEXTURE_ENABLE_MODIFICATION.
HGrTextureCube GrTextureCubeCreate(const void* const* const faceLevelBits[GR_TEXTURE_CUBE_FACES], u32 format,
                                   const u32 dims[2], u32 levels, u32 flags);
// A DDS cube map read in the background, as GrTextureLoad; any other file gives six transparent
// faces and the messages of the cube textures. Asserts "filename" and none of
// GR_TEXTURE_CURSOR, GR_TEXTURE_TRANSFER_OWNERSHIP and GR_TEXTURE_ENABLE_MODIFICATION.
HGrTextureCube GrTextureCubeLoad(const char16_t* fileName, u32 flags);
// Six faces of one colour 0xAARRGGBB, each the three levels of GrTextureCreateColor.
HGrTextureCube GrTextureCubeCreateColor(const u32* argbColor, u32 flags);

CIGrTexture* IGrTextureCubeFromHandle(HGrTextureCube texture);  // asserts "texturePtr"
// The end of a frame, after IGrTextureEndFrame: the background loading of the cube files.
void         IGrTextureCubeEndFrame();
u32          IGrTextureCubeGetLiveCount();  // live cube data objects

// Converts one level of one face into the back end's buffer; a texture (or face level) without
// pixels gives the transparent placeholder block.
void DdiTextureCubeBlt(u32 textureId, u32 face, void* destBits, u32 destFormat, u32 destPitch, u32 level);
