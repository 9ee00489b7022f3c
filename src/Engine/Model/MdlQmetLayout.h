// Byte layout of the model-effects file ("QMET"): header words, effect records, binary entries.
// Every stored offset counts from the position of its own word. The model module reads checked
// blocks through these; the reader and its checks are the Qmet module's.
#pragma once

#include "Base/Os/Types.h"

#include <cstring>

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

// The little-endian 32-bit word at a byte position of the block (the caller has checked it).
inline u32 MdlQmetWord(const u8* data, u64 at) {
    u32 value;
    std::memcpy(&value, data + at, 4);
    return value;
}
// The position a self-relative offset word designates.
inline u64 MdlQmetTarget(const u8* data, u64 at) {
    return at + MdlQmetWord(data, at);
}
