// Expansion of the compressed skeleton chunk (3001) into the expanded skeleton chunk (4001):
// sections collected apart and written in the loader's order, key times and rotations decoded,
// sequences widened to their expanded record, sound effects resolved to sequence indices.
//
//   MdlSkelBloatInfo     what the expansion hands back for the other chunks (4007, 4012)
//   MdlBloatSkeleton     3001 bytes -> 4001 bytes
//   MDL_SOUND_AMBIENT_KEY, MDL_SOUND_AMBIENT_INDEX
//
// Every count and size of the compressed chunk is checked before use; a count that does not fit
// its field of the expanded header fails the chunk like a truncation.
#pragma once

#include "Base/Os/Types.h"

#include <string>
#include <vector>

constexpr u32 MDL_SOUND_AMBIENT_KEY   = 0xD3BDF2C9;
constexpr u32 MDL_SOUND_AMBIENT_INDEX = 0x10000;

struct MdlSkelBloatInfo {
    u32             classFlags = 0;  // the skeleton class flags (header offset 28)
    u32             boundCount = 0;
    std::vector<u8> bounds;          // boundCount × 16 bytes
    std::vector<std::u16string> mergedNames;  // the animation files merged in, for chunk 4008
};

constexpr u32 MDL_MERGE_MAX_ENTRIES = 255;  // skeleton files of one model, its own included

// 1 with *out the expanded chunk (empty for a chunk of at most 4 bytes), or 0 when the chunk
// does not parse. label names the file in messages. With modelPath and the bytes of the model's
// chunk 3005 (the animation files), the sequences of every animation file whose expanded skeleton
// matches the model's signatures and transform count are merged in (depth first through their own
// chunk 3005, each file once, at most MDL_MERGE_MAX_ENTRIES files with the model's own); a file
// that does not match or cannot be read is skipped with its message.
u32 MdlBloatSkeleton(const char16_t* label, const u8* data, u32 bytes, std::vector<u8>* out, MdlSkelBloatInfo* info,
                     const char16_t* modelPath = nullptr, const u8* animList = nullptr, u32 animListBytes = 0);
