// The model-effects file: per effect key, extra texture layers laid over layered materials, and
// per binary material what the key does to it (replacement material, textures remapped, named
// constants). One little-endian block used in place; every stored offset counts from the position
// of its own word.
//
//   Layout   QMET_* offsets of the header, effect records and binary entries
//   Reading  QmetRead: the whole file checked before it is handed out
//   Fix-ups  QmetFixUp: layer operations, flags and slots converted in place
//
// QmetRead checks every table, array, string, kind and index of the file (sizes in 64 bits), so
// that QmetFixUp and the lookups of the effect tables stay inside the block.
#pragma once

#include "Base/Os/Types.h"

#include <vector>

constexpr u32 QMET_MAGIC   = 0x54454D51;  // the bytes "QMET"
constexpr u32 QMET_VERSION = 1;

// Header words.
constexpr u32 QMET_HDR_MAGIC = 0, QMET_HDR_VERSION = 4, QMET_HDR_LIMIT = 8, QMET_HDR_FLAGS = 12;
constexpr u32 QMET_HDR_EFFECT_COUNT = 16, QMET_HDR_KEYS = 20, QMET_HDR_EFFECTS = 28;
constexpr u32 QMET_HDR_BINARY_COUNT = 32, QMET_HDR_BINARY_MTLS = 36, QMET_HDR_BINARY_ENTRIES = 40;
constexpr u32 QMET_HDR_CONST_NAMES = 48, QMET_HDR_TEX_COUNT = 52, QMET_HDR_TEXTURES = 56;
constexpr u32 QMET_HDR_COLOR_COUNT = 60, QMET_HDR_COLORS = 64, QMET_HDR_CONST_VALUES = 72;
constexpr u32 QMET_HDR_BYTES = 76;
constexpr u32 QMET_FLAG_FILE_IDS = 1;  // textures and materials named by archive file ids

// Effect record words.
constexpr u32 QMET_EFFECT_FLAGS = 0, QMET_EFFECT_LAYERS = 4, QMET_EFFECT_OPS = 8, QMET_EFFECT_KINDS = 12;
constexpr u32 QMET_EFFECT_INDICES = 16, QMET_EFFECT_LAYER_FLAGS = 20, QMET_EFFECT_SLOTS = 24;
constexpr u32 QMET_EFFECT_BYTES = 28;
constexpr u32 QMET_LAYER_COLOR = 0, QMET_LAYER_TEXTURE = 1, QMET_LAYER_NONE = 2;

// Binary entry words (32 bytes).
constexpr u32 QMET_ENTRY_MATERIAL = 0, QMET_ENTRY_TEX_COUNT = 4, QMET_ENTRY_TEX_KINDS = 8;
constexpr u32 QMET_ENTRY_TEX_INDICES = 12, QMET_ENTRY_CONST_COUNT = 16, QMET_ENTRY_CONST_NAMES = 20;
constexpr u32 QMET_ENTRY_CONST_KINDS = 24, QMET_ENTRY_CONST_VALUES = 28, QMET_ENTRY_BYTES = 32;
constexpr u32 QMET_TEX_BLIT = 1, QMET_TEX_REPLACED = 2;
constexpr u32 QMET_CONST_NAMED = 3, QMET_CONST_ANIMATED = 4;
constexpr u32 QMET_CONST_VALUE_BYTES = 16;

// Reads path (an archive file-id path or a disk path) into buffer and checks it whole: 1 with
// *data at the block inside buffer, else 0 with *data null and buffer emptied. Asserts
// "filename", "dataBuffer" and "data".
u32  QmetRead(const char16_t* path, std::vector<u8>* buffer, u8** data);
// The same checks over bytes already in memory (bytes counts the whole block).
bool QmetValidate(const u8* data, u32 bytes);
// Converts every layer's operation, flag word and slot in place; once, after a successful read.
void QmetFixUp(u8* data);
