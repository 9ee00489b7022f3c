// Material data: the "QMAT" blocks made by the content tools, from files read in the background
// or from blocks built into the program, and what the core reads of them.
//
//   QMAT_*                       signature, version and chunk ids
//   CIGrMaterialData             holder of one data block (one per file name, one per equal block)
//   CIGrMaterialFile             a file name's record: open file, name cache, pending list
//   IGrMaterialDataFromMemory    the holder of a block in memory
//   IGrMaterialDataFromFile      the holder of a file, its read started
//   GrMaterialFilePoll           the per-frame load step of every pending file
//   IGrMaterialDataFindChunk     a chunk lying whole inside the data, or null
//   IGrMaterialDataReadProps     the material properties ("GRMT")
//   IGrMaterialDataSetup         a binary material's setup against the caller's arguments
//   IGrMaterialDataPassState     a pass of the fixed-function layers ("GRSN")
//   DdiShaderGetBinaryChunk      core callback slot 26 (the binary shaders, GrShaderBinary.cpp)
//
// Everything in a block is outside data: every field is read with little-endian loads at any
// byte offset, and a block that breaks the format is logged and rejected, never asserted on.
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Shader/GrShaderStage.h"

#include <bit>
#include <cstring>
#include <vector>

constexpr u32 QmatFourCc(char a, char b, char c, char d) {
    return u32(u8(a)) | u32(u8(b)) << 8 | u32(u8(c)) << 16 | u32(u8(d)) << 24;
}
// The little-endian u32 at p, at any byte offset.
inline u32 IGrMaterialLoad32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}
constexpr u32 QMAT_SIGNATURE            = QmatFourCc('Q', 'M', 'A', 'T');
constexpr u32 QMAT_VERSION              = 4;
constexpr u32 QMAT_HEADER_BYTES         = 8;   // signature, version
constexpr u32 QMAT_CHUNK_HEADER_BYTES   = 8;   // id, payload size
constexpr u32 QMAT_DATA_CHUNK_MATERIAL  = QmatFourCc('G', 'R', 'M', 'T');
constexpr u32 QMAT_DATA_CHUNK_LAYERS    = QmatFourCc('G', 'R', 'S', 'N');
constexpr u32 QMAT_DATA_CHUNK_SHADER    = QmatFourCc('D', 'X', '9', 'S');  // the back ends' (techniques, passes)
constexpr u32 QMAT_MATERIAL_BYTES       = 24;  // "GRMT" payload: shorter counts as absent
constexpr u32 QMAT_LAYERS_BYTES         = 24;  // "GRSN" payload: the count and five offsets
constexpr u32 QMAT_RANGE_LIMIT          = 9;   // texArrayRange, texTransformRange below this
constexpr u32 QMAT_QUALITIES            = 4;

class CIGrMaterialData;

// One file name's record, found again by the exact name. The holder owns it; while the data is still to be read it is in the
// pending list.
class CIGrMaterialFile {
public:
    CIGrMaterialFile(const char16_t* name, CIGrMaterialData* data);
    ~CIGrMaterialFile();  // closes a read in flight, leaves the name cache and the pending list
    CIGrMaterialFile(const CIGrMaterialFile&)            = delete;
    CIGrMaterialFile& operator=(const CIGrMaterialFile&) = delete;

    // One load step: opens the file, or (forced, or once the read is complete) checks it and
    // gives the holder its data. False only when a loose file cannot be opened (logged).
    bool Load(bool forced);
    bool IsPending() const { return m_pendingLink.IsLinked(); }
    void LeavePending();

    char16_t*                    m_name;
    HFile                        m_hFile = nullptr;
    CIGrMaterialData*            m_data;  // not counted: the holder owns the record
    THashLink<CIGrMaterialFile>  m_hashLink;
    TLink<CIGrMaterialFile>      m_pendingLink;
};

// The checked fixed-function layers of a holder: the file's codes mapped to texture operations
// and layer flags.
struct IGrMaterialLayers {
    std::vector<u32> op, flags;
    std::vector<s32> texArray, texTransform, texLayer;  // texTransform as in the file
};

class CIGrMaterialData : public CRefObject {
public:
    CIGrMaterialData() = default;
    ~CIGrMaterialData() override;  // leaves its cache; destroys its file record

    bool        HasData() const { return m_present; }
    u32         Size() const { return (u32)m_bytes.size(); }
    const u8*   Bytes() const { return m_bytes.data(); }
    // The data arrives: a copy of the whole block (header included). A holder's data never changes
    // once present.
    void        SetData(u32 bytes, const void* data);
    // Pending data is read now (blocking); a holder that ends without data gets an empty block.
    void        Ensure();
    // The file name for messages ("%#08x" of an archive file id), or null for a memory block.
    const char16_t* FileName() const { return m_fileName.empty() ? nullptr : (const char16_t*)m_fileName.data(); }

    CIGrMaterialFile*   m_file = nullptr;  // while the data is still to be read from a file
    u32                 m_quality[QMAT_QUALITIES] = {};
    // The layer check runs once per holder: 0 not yet, 1 passed, 2 failed (logged), 3 no "GRSN".
    u32                 m_layerState = 0;
    IGrMaterialLayers   m_layers;
    // Memory blocks: the content cache.
    u32                                 m_contentHash = 0;
    THashLink<CIGrMaterialData>         m_hashLink;
    std::vector<char16_t>               m_fileName;  // with its terminator; empty for memory blocks

private:
    std::vector<u8> m_bytes;
    bool            m_present = false;
};

// The holder of a block in memory with one more reference: an equal block's holder, else a new
// one with a copy of the bytes. bytes and data must be set (asserted).
CIGrMaterialData* IGrMaterialDataFromMemory(u32 bytes, const void* data);
// The holder of a file with one more reference: the name's record's holder, else a new holder and
// record whose first load step runs at once (a missing loose file is logged, the record discarded
// and the holder stays without data).
CIGrMaterialData* IGrMaterialDataFromFile(const char16_t* fileName);
// Runs the load step of every pending file record (the device's end of frame).
void GrMaterialFilePoll();
u32  IGrMaterialFilePendingCount();
u32  IGrMaterialDataLiveCount();  // holders alive (tests)

// A chunk lying whole inside [data, data + bytes) with that id: a pointer to its header, else null.
// The walk stops at the first chunk header or payload that does not fit.
const u8* IGrMaterialDataFindChunk(const u8* data, u32 bytes, u32 chunkId);

// "GRMT" as the core uses it; false when the chunk is absent or shorter than QMAT_MATERIAL_BYTES.
struct IGrMaterialProps {
    u32 texArrayRange, textureCount, texTransformRange, sortCode, fileFlags, textureTypes;
    u32 quality[QMAT_QUALITIES];
};
bool IGrMaterialDataReadProps(const u8* data, u32 bytes, IGrMaterialProps* props);
u32  IGrMaterialSortOrder(u32 sortCode);            // the sort order a file's sort code gives
u32  IGrMaterialShaderFlags(u32 fileFlags);         // the shader flags of "GRMT"'s flags
u32  IGrMaterialLayerOp(u32 opCode);                // a layer's operation code -> GR_TEXOP_*
u32  IGrMaterialLayerFlags(u32 fileFlags);          // a layer's file flags -> consistent layer flags
s32  IGrMaterialLayerArray(s32 texArray);           // -1, -2, -3 and 0.. stay, other negatives -2
// The layer-flag rules of the shader stages, as a test instead of assertions.
bool IGrMaterialLayerFlagsValid(u32 layerCount, const u32* flags);

// Setup of a binary material (forced load first). What the material takes from it; valid false
// makes the material invalid. Mismatches are logged through the rate-limited log.
struct IGrMaterialSetup {
    bool valid;
    u32  sortOrder;       // the file's sort order (2 when invalid before it was read)
    u32  shaderFlags;     // "GRMT"'s flags as shader flags
    u32  texArrayRange;
};
IGrMaterialSetup IGrMaterialDataSetup(CIGrMaterialData* data, u32 textureCount, u32 cubeMask, u32 texTransformCount);
// The checked layers of the holder, or null without "GRSN" or when the check failed (logged once
// per holder).
const IGrMaterialLayers* IGrMaterialDataLayers(CIGrMaterialData* data);
// A pass of the fixed-function layers with the caller's transform list; false without usable
// layers (the caller answers with the default pass).
bool IGrMaterialDataPassState(CIGrMaterialData* data, u32 texTransformCount, const u32* texTransform, u32 pass,
                              u32* stageCounts, DdiShaderStage* stages, bool* lastPass);
// Quality value `index` (< QMAT_QUALITIES) of the holder (forced load first; 0 before the setup).
u32         IGrMaterialDataQuality(CIGrMaterialData* data, u32 index);
// A chunk of the holder's data by id (forced load first), or null.
const void* IGrMaterialDataChunk(CIGrMaterialData* data, u32 chunkId);

// Core callback slot 26: the binary shader's flags, render-target mask and transform list, and the
// chunk of its data with that id (the file is read at once while it is pending), or null. The
// chunk lies whole inside the data; it is handed out unchanged. Asserts "shader->IsBinary()".
const void* DdiShaderGetBinaryChunk(u32 shaderId, u32 chunkId, u32* shaderFlags, u32* renderTargetMask,
                                    u32* texTransformCount, const u32** texTransforms);
