// Little-endian 32-bit words of the file client's packets and side-stream trailers.
#pragma once

#include "Base/Os/Types.h"

inline u32 FcRd32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
inline void FcWr32(u8* p, u32 v) { p[0] = (u8)v, p[1] = (u8)(v >> 8), p[2] = (u8)(v >> 16), p[3] = (u8)(v >> 24); }
