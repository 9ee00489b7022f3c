// Pictures of items and models for the interface: a model's UI texture and mask.
//
//   UiTextureLoadFromModel   the texture and mask of an archive model, or the texture stored in
//                            a loose model file's UI-impostor chunk
//
// Model files are outside data: the impostor chunk is checked before its image is read, and an
// image that no reader knows or that is no texture size (powers of two, at least 4) gives the
// models' fallback texture.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"

constexpr u32 UI_IMPOSTOR_CHUNK        = 4003;
constexpr u32 UI_IMPOSTOR_STREAM       = 1;   // of an archive model: the texture
constexpr u32 UI_IMPOSTOR_MASK_STREAM  = 12;  // the mask
constexpr u32 UI_IMPOSTOR_HEADER_BYTES = 16;  // {1, unused, 1, h} before the image
constexpr u32 UI_IMPOSTOR_FALLBACK_FLAGS = 64;

// Sets both outputs (either may be null) to null first, then to new textures the caller closes:
// for an archive file-id path streams 1 and 12 of the model (unpacked from its UI impostor when
// missing), loaded with GrTextureLoad; for a loose file only the texture, from the image of chunk
// 4003 (none when the file is no chunked container or the chunk is missing or malformed).
void UiTextureLoadFromModel(const char16_t* path, HGrTexture* texture, u32 textureFlags, HGrTexture* mask,
                            u32 maskFlags);
