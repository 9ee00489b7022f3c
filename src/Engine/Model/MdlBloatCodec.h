// The codes of the compressed skeleton: key times as unsigned delta-delta variable-length codes,
// rotation angles as signed delta codes, and three angles turned into a quaternion.
//
//   ExpandUnsignedDeltaDeltaVLEToDword   count ascending u32 values
//   ExpandSignedDeltaVLEToWord           one u16 relative to the previous one
//   MdlRotationFromAngles                three 16-bit angles -> quaternion (x, y, z, w)
//
// Every decoder stops at `end` and reports a failure (0) with its log line; none reads past it.
#pragma once

#include "Base/Os/Types.h"

// Decodes count values into *out (4 bytes each, little-endian, any alignment), advancing *out and
// *in. Each byte: magnitude in bits 0-5 (more bits in up to four further bytes while bit 7 is
// set), bit 6 set for +, clear for -; value = 2·last - prev ± magnitude (mod 2^32), never below
// last. 1, or 0 after logging "...parse error lvl(n)" (no first byte: no message).
u32 ExpandUnsignedDeltaDeltaVLEToDword(u8** out, const u8** in, const u8* end, u32 count);
// One value: previous - magnitude when bit 6 of the first byte is set, else previous + magnitude
// (mod 2^16); at most three bytes, the third at most 7. 1, or 0 after logging its parse error.
u32 ExpandSignedDeltaVLEToWord(const u8** in, const u8* end, u16* out, u16 previous);
// Angles a = value × 2π/65535 - π per axis; the quaternion of Rx·Ry·Rz (rows
// Rx = [1 0 0; 0 c s; 0 -s c], Ry = [c 0 -s; 0 1 0; s 0 c], Rz = [c s 0; -s c 0; 0 0 1]).
void MdlRotationFromAngles(u16 ax, u16 ay, u16 az, float q[4]);
