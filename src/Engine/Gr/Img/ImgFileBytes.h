// Private helpers of the image file readers and writers: unaligned little- and big-endian
// fields, and the checks every probe makes on sizes.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Img/ImgFile.h"

#include <cstring>

inline u16 ImgLoad16(const u8* p) { return (u16)(p[0] | (p[1] << 8)); }
inline u32 ImgLoad32(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24); }
inline u16 ImgLoad16Be(const u8* p) { return (u16)((p[0] << 8) | p[1]); }

// A 5-bit colour channel widened to 8 bits (the top bits repeat in the low ones).
inline u32 ImgWiden5(u32 v) { return (v << 3) | (v >> 2); }
inline u32 ImgLoad32Be(const u8* p) { return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | p[3]; }

inline void ImgStore16(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}
inline void ImgStore32(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}
inline void ImgStore16Be(u8* p, u32 v) {
    p[0] = (u8)(v >> 8);
    p[1] = (u8)v;
}
inline void ImgStore32Be(u8* p, u32 v) {
    p[0] = (u8)(v >> 24);
    p[1] = (u8)(v >> 16);
    p[2] = (u8)(v >> 8);
    p[3] = (u8)v;
}

// A width and height every probe accepts.
inline bool ImgFileDimsOk(u64 width, u64 height) {
    return width && height && width <= IMG_FILE_MAX_DIM && height <= IMG_FILE_MAX_DIM;
}

// True when `pixels` pixels can come from `codedBytes` bytes of run-length data in which every
// packet of at least `packetBytes` bytes covers at most `packetPixels` pixels (a packet cut off
// by the end of the data counts whole); otherwise logs an error naming `kind` and answers false.
// A probe asks this before its reader allocates anything for the claimed size.
bool ImgFileRunsCanCover(const char* kind, u64 pixels, u64 codedBytes, u32 packetBytes, u32 packetPixels);

// True when the converters read pixels of format (into A8R8G8B8, the way to every other format).
// Bit masks in a file may name one they only write: B8G8R8, the red-first order the GL back end
// uploads. A probe refuses such a file, whose image nothing could use.
bool ImgFileFormatReadable(u32 format);

// Sets the array to bytes zeroed bytes and returns them.
inline u8* ImgFileOutStart(TArray<u8>* out, u64 bytes) {
    ASSERT(bytes <= 0xFFFFFFFFull);
    out->SetCount((u32)bytes, __FILE__, __LINE__);
    if (bytes)
        std::memset(out->Ptr(), 0, (size_t)bytes);
    return out->Ptr();
}

inline u32 ImgPixelBytes(u32 format) { return ImgFmtGetBitCount(format) / 8; }
