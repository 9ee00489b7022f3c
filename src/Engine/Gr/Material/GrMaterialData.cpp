// Material data: holders of memory blocks, the chunk walk, the material properties, the setup of
// a binary material and the passes of the fixed-function layers.
#include "Engine/Gr/Material/GrMaterialData.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/Log.h"

#include <bit>
#include <cstring>

namespace {

// The copy through memcpy allows any byte offset. Chunks follow each other without padding, so a
// field may start at an odd address, where a direct u16 read would not be portable.
u16 Load16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap16(v);
    return v;
}

// Raised where a holder is created, not in the constructor, and lowered in the destructor. A
// holder made by any other route would take the count below its true value.
u32 s_liveCount = 0;

// Finds memory holders by the hash of their content. The cache takes no reference of its own: a
// holder leaves it in its destructor, so an entry lasts as long as its users do.
THash<CIGrMaterialData>& MemoryCache() {
    // Never destroyed: holders that outlive the program's static objects still leave it.
    static auto* cache = new THash<CIGrMaterialData>(LINK_OFFSET(CIGrMaterialData, m_hashLink), 8);
    return *cache;
}

// The name a message gives the data: the file's printable name, or a fixed word for blocks in memory.
struct Label {
    explicit Label(const CIGrMaterialData* data) : file(data->FileName() ? data->FileName() : u"(embedded)") {}
    CFileLabel file;
};

// Logs a holder's broken layer data once within the log's rate limit and marks the check failed.
void LayersInvalid(CIGrMaterialData* data, const char* reason) {
    const Label label(data);
    LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Material '%S' has invalid layer data: %s.", label.file.Str(), reason);
    data->m_layerState = 2;
    data->m_layers     = {};
}

// An array of `count` u32 whose s32 offset field lies at `field` (inside the chunk), checked to
// lie whole inside the chunk [chunk, end). Offsets are resolved as integers, never as pointers.
const u8* LayerArray(const u8* chunk, const u8* end, u32 field, u32 count) {
    // The offset counts from its own field, not from the chunk's start: a field at 12 holding 20
    // gives 32, the first byte after the chunk header and the 24 fixed payload bytes. With 64-bit
    // sums a negative or huge offset cannot wrap back into range.
    const i64 start = (i64)field + (s32)IGrMaterialLoad32(chunk + field);
    const i64 size  = (i64)(end - chunk);
    if (start < 0 || start > size || (u64)count * 4 > (u64)(size - start))
        return nullptr;
    return chunk + start;
}

constexpr u32 s_sortOrders[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
// Codes 0 to 5 keep their value, 6 to 14 move up by one and 15 becomes 6.
constexpr u32 s_layerOps[16]   = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};

}  // namespace

// ---- Holders -----------------------------------------------------------------------------------

CIGrMaterialData::~CIGrMaterialData() {
    // Holders made for files were never added to this cache, so the link has to be tested first.
    if (m_hashLink.IsLinked())
        MemoryCache().Unlink(this);
    delete m_file;
    --s_liveCount;
}

void CIGrMaterialData::SetData(u32 bytes, const void* data) {
    ASSERT(!m_present);
    // The holder keeps its own copy, so the caller may release its buffer after the call.
    m_bytes.assign((const u8*)data, (const u8*)data + bytes);
    // Kept apart from the size, because a block of no bytes still counts as present.
    m_present = true;
}

// Afterwards the holder counts as having data, even if the read failed. The empty block makes
// every chunk search return null, so callers need no separate failure path. As SetData asserts on
// a present holder, nothing can be delivered later.
void CIGrMaterialData::Ensure() {
    if (m_file)
        m_file->Load(true);
    if (!m_present)
        m_present = true;  // an empty block: no chunks
}

CIGrMaterialData* IGrMaterialDataFromMemory(u32 bytes, const void* data) {
    ASSERT_MSG(bytes && data, "bytes && data");
    THash<CIGrMaterialData>& cache = MemoryCache();
    const u32                hash  = BlockHash(data, bytes);
    for (CIGrMaterialData* found = cache.FindHash(hash); found; found = cache.NextHash(found)) {
        // Equal hashes do not prove equal blocks. The size is compared first, which also keeps
        // memcmp inside both blocks.
        if (found->Size() == bytes && !std::memcmp(found->Bytes(), data, bytes)) {
            found->AddRef();
            return found;
        }
    }
    auto* holder = new CIGrMaterialData;
    ++s_liveCount;
    // The bytes must be in place before the holder enters the cache, since a lookup compares them.
    holder->SetData(bytes, data);
    holder->m_contentHash = hash;
    cache.Add(holder, hash);
    holder->AddRef();
    return holder;
}

u32 IGrMaterialDataLiveCount() {
    return s_liveCount;
}

// Files make their holders through this, so that the live count covers both.
CIGrMaterialData* IGrMaterialDataNew() {
    // Unlike IGrMaterialDataFromMemory, this adds no reference; that is left to the caller.
    ++s_liveCount;
    return new CIGrMaterialData;
}

// ---- Reading -----------------------------------------------------------------------------------

const u8* IGrMaterialDataFindChunk(const u8* data, u32 bytes, u32 chunkId) {
    // The walk starts behind the signature and version without checking them. The position has 64
    // bits so that adding a header or a payload size near 4 GB cannot wrap.
    u64 pos = QMAT_HEADER_BYTES;
    while (pos + QMAT_CHUNK_HEADER_BYTES <= bytes) {
        const u32 id   = IGrMaterialLoad32(data + pos);
        const u32 size = IGrMaterialLoad32(data + pos + 4);
        // The loop condition guarantees room for the chunk header, so the subtraction cannot go
        // below zero.
        if ((u64)size > bytes - pos - QMAT_CHUNK_HEADER_BYTES)
            return nullptr;  // the payload runs past the end: nothing after it can be trusted
        // Tested after the size check, so a returned chunk has its whole payload inside the data.
        // With duplicate ids the first one wins.
        if (id == chunkId)
            return data + pos;
        // A chunk at 8 with a payload of 24 bytes puts the next header at 8 + 8 + 24 = 40.
        pos += QMAT_CHUNK_HEADER_BYTES + (u64)size;
    }
    return nullptr;
}

// Leaves props untouched when it returns false. A payload longer than needed is accepted and its
// tail ignored.
bool IGrMaterialDataReadProps(const u8* data, u32 bytes, IGrMaterialProps* props) {
    const u8* chunk = IGrMaterialDataFindChunk(data, bytes, QMAT_DATA_CHUNK_MATERIAL);
    if (!chunk || IGrMaterialLoad32(chunk + 4) < QMAT_MATERIAL_BYTES)
        return false;
    // The payload starts at 8, after id and size: four single bytes, two u16 and four u32 make up
    // the 24 bytes of QMAT_MATERIAL_BYTES.
    props->texArrayRange     = chunk[8];
    props->textureCount      = chunk[9];
    props->texTransformRange = chunk[10];
    props->sortCode          = chunk[11];
    props->fileFlags         = Load16(chunk + 12);
    props->textureTypes      = Load16(chunk + 14);
    for (u32 i = 0; i < QMAT_QUALITIES; ++i)
        props->quality[i] = IGrMaterialLoad32(chunk + 16 + 4 * i);
    return true;
}

// Codes from 12 up give 2, the same order IGrMaterialDataSetup starts with.
u32 IGrMaterialSortOrder(u32 sortCode) {
    return sortCode < 12 ? s_sortOrders[sortCode] : 2;
}

// Bits are translated one by one, and file bits without a test here are dropped. Several file bits
// may lead to the same shader flag, as 0x8 and 0x40 do.
u32 IGrMaterialShaderFlags(u32 fileFlags) {
    u32 flags = 0;
    if (fileFlags & 0x1)
        flags |= GR_SHADER_BUMP;
    if (fileFlags & 0x6)
        flags |= GR_SHADER_USES_DIFFUSE;
    if (fileFlags & 0x8)
        flags |= GR_SHADER_GENERATED_COORDS | 0x200000;
    if (fileFlags & 0x10)
        flags |= GR_SHADER_WIREFRAME;
    if (fileFlags & 0x20)
        flags |= GR_SHADER_USES_CONST_COLOR;
    if (fileFlags & 0x40)
        flags |= GR_SHADER_GENERATED_COORDS;
    if (fileFlags & 0x80)
        flags |= GR_SHADER_TRANSLUCENT;
    if (fileFlags & 0x100)
        flags |= GR_SHADER_ORDER_DEPENDENT;
    return flags;
}

u32 IGrMaterialLayerOp(u32 opCode) {
    return opCode < 16 ? s_layerOps[opCode] : GR_TEXOP_LOAD;
}

// First moves the file's bits to their places in the layer flags, then removes contradictory
// arguments. For example, 0x200005 becomes 0x1 | 0x4 | 0x8 = 0xD before the removal. Bits without
// a mapping, such as 0x8000, are lost. Conflicts between layers cannot be seen here and are left
// to IGrMaterialLayerFlagsValid.
u32 IGrMaterialLayerFlags(u32 file) {
    u32 f = file & 0x3;
    if (file & 0x200000)
        f |= 0x4;
    // Shifted by one because 0x4 in the result is already taken by the file's 0x200000.
    f |= (file & 0x7FFC) << 1;  // 0x4 .. 0x4000 -> 0x8 .. 0x8000
    if (file & 0x10000)
        f |= 0x20000;
    if (file & 0x20000)
        f |= 0x40000;
    if (file & 0x100000)
        f |= 0x200000;
    // With more than one argument operation set, none is preferred: all are dropped.
    if (std::popcount(f & GR_TEXFLAG_OP_ARG_MASK) > 1)
        f &= ~GR_TEXFLAG_OP_ARG_MASK;
    // Constant and diffuse colour exclude each other, so both go. This can leave the operation
    // without any argument, which the test after the alpha pair catches.
    if ((f & GR_TEXFLAG_ARG_COLOR_CONST) && (f & GR_TEXFLAG_ARG_COLOR_DIFFUSE))
        f &= ~(GR_TEXFLAG_ARG_COLOR_CONST | GR_TEXFLAG_ARG_COLOR_DIFFUSE);
    if ((f & GR_TEXFLAG_ARG_ALPHA_CONST) && (f & GR_TEXFLAG_ARG_ALPHA_DIFFUSE))
        f &= ~(GR_TEXFLAG_ARG_ALPHA_CONST | GR_TEXFLAG_ARG_ALPHA_DIFFUSE);
    if ((f & GR_TEXFLAG_OP_ARG_MASK) && !(f & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)))
        f &= ~GR_TEXFLAG_OP_ARG_MASK;
    // Has to come last, since the steps above may have removed the operation. Without one, the low
    // seven bits are cleared as well.
    if (!(f & GR_TEXFLAG_OP_ARG_MASK))
        f &= ~0x7Fu;
    return f;
}

s32 IGrMaterialLayerArray(s32 texArray) {
    return texArray >= -3 ? texArray : -2;
}

// Most rules concern one layer, but the last one spans the list: a DXTL flag in one layer and a
// constant argument in another fail together, though each layer passes alone. An empty list
// passes.
bool IGrMaterialLayerFlagsValid(u32 layerCount, const u32* flags) {
    bool anyDxtl = false, anyConstant = false;
    for (u32 i = 0; i < layerCount; ++i) {
        const u32 f         = flags[i];
        const u32 opArg     = f & GR_TEXFLAG_OP_ARG_MASK;
        const u32 colorMask = f & GR_TEXFLAG_ARG_COLOR_MASK;
        const u32 alphaMask = f & GR_TEXFLAG_ARG_ALPHA_MASK;
        if ((f & GR_TEXFLAG_TEXTURE_IDENTITY) && !opArg)
            return false;
        if (opArg && !colorMask && !alphaMask)
            return false;
        if ((colorMask || alphaMask) && !opArg)
            return false;
        if (std::popcount(colorMask) > 1 || std::popcount(alphaMask) > 1)
            return false;
        if ((f & GR_TEXFLAG_DXTL) && opArg)
            return false;
        anyDxtl |= (f & GR_TEXFLAG_DXTL) != 0;
        anyConstant |= (f & (GR_TEXFLAG_ARG_COLOR_CONST | GR_TEXFLAG_ARG_ALPHA_CONST)) != 0;
    }
    return !(anyDxtl && anyConstant);
}

// ---- Layers ------------------------------------------------------------------------------------

const IGrMaterialLayers* IGrMaterialDataLayers(CIGrMaterialData* data) {
    data->Ensure();
    // The result, good or bad, is kept in the state, so the chunk is parsed once and a failure is
    // not logged again on each call.
    if (data->m_layerState == 0) {
        const u8* chunk = IGrMaterialDataFindChunk(data->Bytes(), data->Size(), QMAT_DATA_CHUNK_LAYERS);
        if (!chunk) {
            data->m_layerState = 3;
            return nullptr;
        }
        const u32 size = IGrMaterialLoad32(chunk + 4);
        if (size < QMAT_LAYERS_BYTES) {
            LayersInvalid(data, "header cut short");
            return nullptr;
        }
        const u8* end   = chunk + QMAT_CHUNK_HEADER_BYTES + size;
        const u32 count = IGrMaterialLoad32(chunk + 8);
        // Checked before the arrays, because the count sets both their extent in the chunk and the
        // sizes allocated below.
        if (count < 1 || count > GR_STAGE_LAYERS_MAX) {
            LayersInvalid(data, "layer count out of range");
            return nullptr;
        }
        const u8* arrays[5];
        // The five offset fields lie at 12, 16, 20, 24 and 28, in the order operation, texture
        // array, transform, flags, texture index.
        for (u32 a = 0; a < 5; ++a) {
            arrays[a] = LayerArray(chunk, end, 12 + 4 * a, count);
            if (!arrays[a]) {
                LayersInvalid(data, "array outside the chunk");
                return nullptr;
            }
        }
        IGrMaterialProps props;
        // Without usable properties the texture count is 0, so a layer index of 0 or more is then
        // rejected and only -1 passes.
        const u32 textureCount = IGrMaterialDataReadProps(data->Bytes(), data->Size(), &props) ? props.textureCount : 0;
        IGrMaterialLayers& layers = data->m_layers;
        layers.op.resize(count);
        layers.flags.resize(count);
        layers.texArray.resize(count);
        layers.texTransform.resize(count);
        layers.texLayer.resize(count);
        for (u32 i = 0; i < count; ++i) {
            layers.op[i]           = IGrMaterialLayerOp(IGrMaterialLoad32(arrays[0] + 4 * i));
            layers.texArray[i]     = IGrMaterialLayerArray((s32)IGrMaterialLoad32(arrays[1] + 4 * i));
            layers.texTransform[i] = (s32)IGrMaterialLoad32(arrays[2] + 4 * i);
            layers.flags[i]        = IGrMaterialLayerFlags(IGrMaterialLoad32(arrays[3] + 4 * i));
            layers.texLayer[i]     = (s32)IGrMaterialLoad32(arrays[4] + 4 * i);
            // With 4 textures, -1 and 0 to 3 pass, while 4 and -2 fail. IGrMaterialDataPassState
            // later hands these indices out without checking them again.
            if (layers.texLayer[i] < -1 || (layers.texLayer[i] >= 0 && (u32)layers.texLayer[i] >= textureCount)) {
                LayersInvalid(data, "texture index out of range");
                return nullptr;
            }
        }
        if (!IGrMaterialLayerFlagsValid(count, layers.flags.data())) {
            LayersInvalid(data, "layer flags break the layer rules");
            return nullptr;
        }
        data->m_layerState = 1;
    }
    // The pointer leads into the holder, so it must not be used after the holder is gone.
    return data->m_layerState == 1 ? &data->m_layers : nullptr;
}

// On entry stageCounts holds the record limits and must be filled for passes 0 to `pass`;
// afterwards its entry for `pass` is read as the number of records made.
bool IGrMaterialDataPassState(CIGrMaterialData* data, u32 texTransformCount, const u32* texTransform, u32 pass,
                              u32* stageCounts, DdiShaderStage* stages, bool* lastPass) {
    const IGrMaterialLayers* layers = IGrMaterialDataLayers(data);
    if (!layers)
        return false;
    const u32 count = (u32)layers->op.size();
    // A texture and its argument never fit in a pass of one stage: with a limit of 2 records a
    // list with an argument operation cannot be split, and the back end gets the default pass.
    bool anyArgument = false;
    for (u32 flags : layers->flags)
        anyArgument |= (flags & GR_TEXFLAG_OP_ARG_MASK) != 0;
    for (u32 p = 0; anyArgument && p <= pass; ++p)
        if (stageCounts[p] < 3)
            return false;
    std::vector<s32> transforms(count);
    for (u32 i = 0; i < count; ++i) {
        const s32 t = layers->texTransform[i];
        // An index beyond the caller's list (data that disagrees with its own transform range)
        // drops the transform.
        transforms[i] = (t == -1 || (u32(t) & 0xFF) >= texTransformCount) ? -1 : (s32)texTransform[u32(t) & 0xFF];
    }
    GrStageLayerPass(count, layers->op.data(), layers->flags.data(), layers->texArray.data(), transforms.data(), pass,
                     stageCounts, stages, lastPass);
    const u32 records = stageCounts[pass];
    // The last record is left as it is. Writing r + 1 < records instead of subtracting avoids a
    // wrap when there are no records.
    for (u32 r = 0; r + 1 < records; ++r) {
        DdiShaderStage& s = stages[r];
        if (s.texLayer < 0)
            continue;
        ASSERT((u32)s.texLayer < count);
        // The pass builder fills in the layer's number; the stage needs the texture's index, which
        // may turn out to be -1.
        s.texLayer = layers->texLayer[s.texLayer];
    }
    return true;
}

// ---- Setup -------------------------------------------------------------------------------------

IGrMaterialSetup IGrMaterialDataSetup(CIGrMaterialData* data, u32 textureCount, u32 cubeMask, u32 texTransformCount) {
    data->Ensure();
    // Early returns hand this back as invalid. Range and flags are filled in before the later
    // checks, so an invalid result can still carry them.
    IGrMaterialSetup result = {false, 2, 0, 0};
    IGrMaterialProps props;
    if (!IGrMaterialDataReadProps(data->Bytes(), data->Size(), &props))
        return result;
    if (props.texArrayRange >= QMAT_RANGE_LIMIT) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Material texArrayRange %u invalid.", props.texArrayRange);
        return result;
    }
    if (props.texTransformRange >= QMAT_RANGE_LIMIT) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Material texTransformRange %u invalid.", props.texTransformRange);
        return result;
    }
    result.texArrayRange = props.texArrayRange;
    result.shaderFlags   = IGrMaterialShaderFlags(props.fileFlags);
    // Stored before the remaining checks, so IGrMaterialDataQuality gives the file's values even
    // if the setup fails further down.
    for (u32 i = 0; i < QMAT_QUALITIES; ++i)
        data->m_quality[i] = props.quality[i];
    // Broken layer data makes the material invalid (logged once for the holder).
    IGrMaterialDataLayers(data);
    // Only state 2 rejects the material. State 3, no layer chunk, is acceptable here.
    if (data->m_layerState == 2)
        return result;

    // Any difference is logged, but only too few textures reject the material: with 3 expected, 4
    // go on and 2 fail.
    if (props.textureCount != textureCount) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Material expected %u textures but got %u.", props.textureCount,
                   textureCount);
        if (textureCount < props.textureCount)
            return result;
    }
    // A difference in texture types is only reported; the setup continues.
    if (props.textureTypes != cubeMask) {
        if (data->FileName()) {
            const CFileLabel label(data->FileName());
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Material '%S' texture types 0x%x don't match collage 0x%x!",
                       label.Str(), props.textureTypes, cubeMask);
        } else {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Embedded material texture types 0x%x don't match collage 0x%x!",
                       props.textureTypes, cubeMask);
        }
    }
    if (props.texTransformRange != texTransformCount) {
        const Label label(data);
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Material %S expected %u texture transform indices but got %u.",
                   label.file.Str(), props.texTransformRange, texTransformCount);
        // As with the textures, surplus indices are tolerated and missing ones are not.
        if (texTransformCount < props.texTransformRange)
            return result;
    }
    result.sortOrder = IGrMaterialSortOrder(props.sortCode);
    result.valid     = true;
    return result;
}

// Loading alone does not fill these values; IGrMaterialDataSetup copies them from the properties.
u32 IGrMaterialDataQuality(CIGrMaterialData* data, u32 index) {
    ASSERT(index < QMAT_QUALITIES);
    data->Ensure();
    ASSERT_MSG(data->HasData(), "m_data");
    return data->m_quality[index];
}

// The pointer is to the chunk's header, so the payload begins 8 bytes on, at no particular
// alignment. It points into the holder's own bytes and is valid while the holder lives.
const void* IGrMaterialDataChunk(CIGrMaterialData* data, u32 chunkId) {
    data->Ensure();
    return IGrMaterialDataFindChunk(data->Bytes(), data->Size(), chunkId);
}
