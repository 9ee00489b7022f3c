// The graphics core's images: the front to the image library for the texture modules, maps,
// models, the downloader and the user interface. An image is an image-library block (a level
// table, Engine/Gr/Img/Img.h) passed as void*; paletted images (GR_FORMAT_P8) come with a palette
// of 256 A8R8G8B8 entries.
//
//   Memory      GrImageCalcLevelCount, GrImageAlloc, GrImageFree
//   Pixels      GrImageBlt, GrImageBltRect, GrImageFlip, GrImageGenerateMips, GrImageScale
//   Files       GrImageReadMemory, GrImageReadFile, GrImageReadCubeMemory (probing the own texture
//               format, DDS, BMP, DCX, PCX, PSD and TGA in this order); GrImageWriteMemory,
//               GrImageWriteFile (the writer chosen by extension)
//   Downloads   GrImageQtexStep: a received texture file's mip chain completed step by step
//
// Level counts of 0, or above the full chain, mean the full chain. Conversions without a
// direct converter are reported to GrPerfReportConversion. Files are outside data: a file no
// probe accepts answers false, never asserts.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

struct QtexBloatState;

constexpr u32 GR_IMAGE_FLIP_HORIZONTAL = 0x1;
constexpr u32 GR_IMAGE_FLIP_VERTICAL   = 0x2;

// ---- Memory ------------------------------------------------------------------------------------
u32   GrImageCalcLevelCount(const u32 dims[2]);  // levels of the full mip chain
// A block of levels (0: the full chain); with palette given, a paletted format gets a palette
// area whose address *palette receives (null for other formats).
void* GrImageAlloc(u32 format, const u32 dims[2], u32 levels, void** palette);
void  GrImageFree(void* bits);  // a block made here or by the readers; null is ignored

// ---- Pixels ------------------------------------------------------------------------------------
// Converts min(full chain, maxLevels) levels of equal size. Asserts a palette for each paletted
// format.
void GrImageBlt(void* destBits, void* destPalette, u32 destFormat, const void* sourceBits, const void* sourcePalette,
                u32 sourceFormat, const u32 dims[2], u32 maxLevels, u32 bltFlags);
// Copies sourceRect {left, top, right, bottom} of the source to destPos over min(full chain of
// either, maxLevels) levels. Asserts block alignment with the destination's block size and
// power-of-two dims.
void GrImageBltRect(void* destBits, void* destPalette, u32 destFormat, const u32 destPos[2], const u32 destDims[2],
                    const void* sourceBits, const void* sourcePalette, u32 sourceFormat, const u32 sourceRect[4],
                    const u32 sourceDims[2], u32 maxLevels, u32 bltFlags);
// Flips min(full chain, maxLevels) levels in place (GR_IMAGE_FLIP_*).
void GrImageFlip(void* bits, u32 format, const u32 dims[2], u32 maxLevels, u32 flipFlags);
// Builds levels levelsProvided .. levelsWanted - 1 (0: the full chain), each resampled from the
// level above through A8R8G8B8. Asserts "format < GR_FORMATS" and "levelsProvided".
void GrImageGenerateMips(void* bits, void* palette, u32 format, const u32 dims[2], u32 levelsProvided,
                         u32 levelsWanted, float sharpness);
// Resamples level 0 of the source to destDims.
void GrImageScale(void* destBits, void* destPalette, u32 destFormat, const u32 destDims[2], const void* sourceBits,
                  const void* sourcePalette, u32 sourceFormat, const u32 sourceDims[2], float sharpness);

// ---- Files -------------------------------------------------------------------------------------
// Decodes an image file held in memory. Every output may be null; a palette may be asked for
// only together with bits. Without a palette asked for, a paletted image comes back as
// A8R8G8B8 when an entry is translucent, else R8G8B8. The block holds the full chain, the file's
// levels filled. False, with outputs reset (null, GR_FORMATS, 0), when no probe accepts the data.
bool GrImageReadMemory(u32 bytes, const void* data, void** bits, void** palette, u32* format, u32 dims[2],
                       u32* levels);
// GrImageReadMemory of a file: a disk path or an archive file-id path. False when it cannot be opened.
bool GrImageReadFile(const char16_t* path, void** bits, void** palette, u32* format, u32 dims[2], u32* levels);
// A DDS cube map of square faces into a cube block (six faces, +X, -X, +Y, -Y, +Z, -Z); false for
// anything else.
bool GrImageReadCubeMemory(u32 bytes, const void* data, void** faceBits, u32* format, u32 dims[2], u32* levels);

// Encodes min(full chain, maxLevels) levels with the writer of the extension of nameOrExtension
// (after the last '.' of its file-name part, else the whole text; ASCII case ignored): "qtex",
// "qttx", "bmp", "dcx", "dds", "jpg", "pcx", "psd", "raw", "rle", "tga". The array is emptied
// first. False for another extension or when the writer refuses the format or level count.
bool GrImageWriteMemory(TArray<u8>* fileData, const char16_t* nameOrExtension, const void* bits, const void* palette,
                        u32 format, const u32 dims[2], u32 maxLevels);
// Encodes as GrImageWriteMemory and replaces the file at path whole: a temporary file beside it
// is written, synced and renamed over it, so that the file is never left half written (an
// archive file-id path is written through the archive). False when encoding or writing fails;
// the old file then stays.
bool GrImageWriteFile(const char16_t* path, const void* bits, const void* palette, u32 format, const u32 dims[2],
                      u32 maxLevels);

// ---- Downloads ---------------------------------------------------------------------------------
// 0 unless bytes is above 3 and data begins with "QTEX"; otherwise one step of the image
// library's mip completion (ImgQtexBloat): 1 while steps remain, then the written file's result
// with *state back to null.
int GrImageQtexStep(u32 bytes, const void* data, TArray<u8>* out, QtexBloatState** state);
