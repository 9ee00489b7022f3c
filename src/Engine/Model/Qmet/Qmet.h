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
// that QmetFixUp and the lookups of the effect tables stay inside the block; the effects' layers
// together may not outnumber the block's words (each layer's operation is converted in place).
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Model/MdlQmetLayout.h"

#include <vector>

// Reads path (an archive file-id path or a disk path) into buffer and checks it whole: 1 with
// *data at the block inside buffer, else 0 with *data null and buffer emptied. Asserts
// "filename", "dataBuffer" and "data".
u32  QmetRead(const char16_t* path, std::vector<u8>* buffer, u8** data);
// The same checks over bytes already in memory (bytes counts the whole block).
bool QmetValidate(const u8* data, u32 bytes);
// Converts every layer's operation, flag word and slot in place; once, after a successful read.
void QmetFixUp(u8* data);

// ---- Effect tables ------------------------------------------------------------------------------
struct MdlEffectTable;
// Empties table, then loads the file at path into it: the checked and converted block, its
// textures (archive file ids, or paths under the art root read again here) and its colours. A
// file that fails is logged ("ModelEffectsInitialize() failed on file '%S'") and leaves the table
// empty. A texture path that is not relative or names ".." counts as missing (the missing-path
// colour).
void ModelEffectsInitialize(MdlEffectTable* table, const char16_t* path);
// Empties both tables; loads the primary one from fileId when non-zero and the alternative one
// from path when given. The interface start passes MDL_EFFECT_FILE_ID and no path.
void MdlTexInitEffects(u32 fileId, const char16_t* path);
// Empties both tables (program end).
void MdlTexShutdownEffects();
