// The rebloat of an archive model file: its compressed stream 0 expanded into the expanded model
// file (stream 2), the collision container (stream 11) and, for a type-5 file, the UI impostor
// streams 1 and 12.
//
//   ModelFileRebloat              one whole expansion, serialised by one lock (the downloader's
//                                 thread and the game thread both call it)
//   ModelDecompChecksum           the checksum the failure report prints
//   IMdlDecompUnpackUiImpostor    streams 1 and 12 from stream 0 alone
//   MODEL_CHUNK_PACKED_*          the chunk ids of the compressed form
#pragma once

#include "Base/Os/Types.h"

constexpr u32 MODEL_CHUNK_PACKED_GEOMETRY          = 3000;
constexpr u32 MODEL_CHUNK_PACKED_SKELETON          = 3001;
constexpr u32 MODEL_CHUNK_PACKED_COLLISION_SHAPES  = 3002;
constexpr u32 MODEL_CHUNK_PACKED_GEOMETRY_FILES    = 3003;
constexpr u32 MODEL_CHUNK_PACKED_SOUND_PATHS       = 3004;
constexpr u32 MODEL_CHUNK_ANIMATION_FILES          = 3005;
constexpr u32 MODEL_CHUNK_PACKED_CAMERAS           = 3006;
constexpr u32 MODEL_CHUNK_PACKED_COLLISION_GROUPS  = 3007;
constexpr u32 MODEL_CHUNK_PACKED_GEOMETRY_NAMES    = 3008;
constexpr u32 MODEL_CHUNK_PACKED_SKELETON_NAMES_2  = 3009;

constexpr u32 MODEL_DECOMP_CHECKSUM_SEED = 0xA20B56F5;

// Expands the locked bytes of stream 0 of fileId. 1 when every chunk expanded; 0 when a chunk
// failed (logged with its checksum, its target left out), when the bytes are no model container
// (type other than 2 or 5) or when the output streams cannot be opened for writing (then nothing
// is written). With context (the caller's incremental state, null at first) a type-5 file's
// expansion takes two calls over the same data: the first expands and leaves *context set, the
// second copies the UI impostor streams and clears it; other files finish in the first call.
u32 ModelFileRebloat(u32 fileId, u32 bytes, const void* data, void** context = nullptr);
u32 ModelDecompChecksum(const void* data, u32 bytes);
// 1 when stream 0 of fileId holds chunk 4003 (written to stream 1, and 4010 when present to
// stream 12), else 0.
u32 IMdlDecompUnpackUiImpostor(u32 fileId);
