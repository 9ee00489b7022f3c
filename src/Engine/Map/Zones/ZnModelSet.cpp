// The model and ground-cover texture registries of a zone layer.
#include "Engine/Map/Zones/Zones.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <new>

namespace {

constexpr u32 SHAPE_KIND_LOD      = 0;
constexpr u32 SHAPE_KIND_OBSTACLE = 1;
constexpr u32 INFO_NO_OCCLUSION   = 0x40;
constexpr u32 SIZE_CODES          = 16;

// Stand-in (docs/stand-ins.md): models are not opened by file name yet, so every model file counts
// as one that cannot be opened and its record keeps the defaults. The model instances' open by
// file name and the model files' collision read take their place.
void* ModelCreateFromFile(const char16_t*, void*) {
    return nullptr;
}
void ModelReadCollision(void*, void*, u32* infoFlags, void*, TArray<ZnShapeEntry>*) {
    if (infoFlags)
        *infoFlags = 0;
}
void ModelClose(void*) {}

// A copy of the name in the same block as the record.
template <class T>
T* NewNamed(const char16_t* name) {
    // Record and name share one allocation: a name of 5 characters adds 6 * 2 = 12 bytes behind
    // the record, terminator included. The name thus lives exactly as long as the record, and the
    // caller's string may go once this returns.
    u32 chars = 0;
    while (name[chars])
        ++chars;
    const u32 bytes = (u32)sizeof(T) + (chars + 1) * (u32)sizeof(char16_t);
    u8*       block = (u8*)MemAlloc(bytes, 0, __FILE__, __LINE__);
    T*        node  = new (block) T;
    char16_t* copy  = (char16_t*)(block + sizeof(T));
    for (u32 i = 0; i <= chars; ++i)
        copy[i] = name[i];
    node->SetString(copy);
    return node;
}

// The counterpart of NewNamed: the record was built in place in a MemAlloc block, so it needs the
// destructor call and MemFree, not delete. Callers unlink it from its hash first.
template <class T>
void DeleteNamed(T* node) {
    node->~T();
    MemFree(node);
}

}  // namespace

// Width and height double in turn as the code rises, the width first, so the texture is square or
// twice as wide as high. Code 5 gives 8 << 3 = 64 by 8 << 2 = 32, and code 15 gives 2048 by 1024.
void ZnTextureSize(u32 code, u32 size[2]) {
    ASSERT_MSG(code < SIZE_CODES, "code < 16");
    size[0] = 8u << ((code + 1) / 2);
    size[1] = 8u << (code / 2);
}

ZnModelSet::ZnModelSet()
    : m_textureHash(LINK_OFFSET(ZnTextureRecord, hashLink), 8), m_modelHash(LINK_OFFSET(ZnModelRecord, hashLink), 8) {
    m_shapes.Resize(3, 0);
}

ZnModelSet::~ZnModelSet() {
    while (ZnModelRecord* record = m_modelHash.Head()) {
        m_modelHash.Unlink(record);
        DeleteNamed(record);
    }
    DeleteTextures();
}

// Frees every texture record, so pointers to them end here. The count restarts at 0 and with it
// the ordinals.
void ZnModelSet::DeleteTextures() {
    while (ZnTextureRecord* record = m_textureHash.Head()) {
        m_textureHash.Unlink(record);
        DeleteNamed(record);
    }
    m_textureCount = 0;
}

void ZnModelSet::ApplyShapes(ZnModelRecord* record, u32 infoFlags, const ZnShapeEntry* entries, u32 count) {
    ASSERT_MSG(record, "record");
    for (u32 i = 0; i < count; ++i) {
        const ZnShapeEntry& shape = entries[i];
        if (shape.kind == SHAPE_KIND_LOD) {
            // A size already set is kept, while an obstacle entry overwrites it, so the obstacle's
            // size wins whichever entry comes first.
            if (record->size == 0.0f)
                record->size = shape.b;
            // The larger of b and twice a, scaled by about 6.79: a = 1 and b = 3 give 3 * 6.79,
            // about 20.4, before the limits apply. The negated comparison sends a result that is
            // no number to the default as well.
            const f32 extent = shape.b > 2.0f * shape.a ? shape.b : 2.0f * shape.a;
            f32       lod    = extent * 5.2083335f / 0.767327f;
            if (!(lod > ZN_MODEL_LOD_DEFAULT))
                lod = ZN_MODEL_LOD_DEFAULT;
            else if (lod >= ZN_MODEL_LOD_MAX)
                lod = ZN_MODEL_LOD_MAX;
            record->lodDistance = lod;
        } else if (shape.kind == SHAPE_KIND_OBSTACLE) {
            record->obstacleRadius = shape.a;
            record->size           = shape.b;
        }
    }
    // Set even when there are no entries, so a record always gets a definite value.
    record->noOcclusion = (infoFlags & INFO_NO_OCCLUSION) ? 1 : 0;
}

ZnModelRecord* ZnModelSet::FindModel(const char16_t* fileName) {
    ASSERT_MSG(fileName, "fileName");
    if (ZnModelRecord* record = m_modelHash.Find(fileName))
        return record;
    // A record is made on the first request for a name and returned for every later one, even if
    // the model could not be opened, so a failing file is tried only once. The set owns the record
    // until its destructor.
    ZnModelRecord* record = NewNamed<ZnModelRecord>(fileName);
    m_modelHash.Add(record, record->GetHash());
    u32 infoFlags = 0;
    // The array is a scratch buffer shared by all calls; without the clear, a model that fails to
    // open would take the shapes of the one before.
    m_shapes.Clear();
    if (void* model = ModelCreateFromFile(fileName, nullptr)) {
        ModelReadCollision(model, nullptr, &infoFlags, nullptr, &m_shapes);
        ModelClose(model);
    }
    ApplyShapes(record, infoFlags, m_shapes.Ptr(), m_shapes.Count());
    return record;
}

void ZnModelSet::SetTextures(u32 count, const char16_t* const* names, const u32 (*sizes)[2]) {
    DeleteTextures();
    for (u32 i = 0; i < count; ++i) {
        ASSERT_MSG(names[i], "names[i]");
        // A repeated name keeps its first size and uses up no ordinal: A, B, A gives A the ordinal
        // 1 and B 2.
        if (m_textureHash.Find(names[i]))
            continue;
        ZnTextureRecord* record = NewNamed<ZnTextureRecord>(names[i]);
        record->ordinal         = ++m_textureCount;
        record->width           = sizes[i][0];
        record->height          = sizes[i][1];
        m_textureHash.Add(record, record->GetHash());
    }
}

void ZnModelSet::GetTextureSizes(u32 count, const char16_t* const* names, u32 (*sizes)[2]) const {
    for (u32 i = 0; i < count; ++i) {
        if (const ZnTextureRecord* record = m_textureHash.Find(names[i])) {
            sizes[i][0] = record->width;
            sizes[i][1] = record->height;
        } else {
            // The layer named no size for it: the smallest, as any invalid size counts.
            LogMsgW(LOG_ERROR, u"Zones: ground-cover texture '%s' has no size record", names[i]);
            sizes[i][0] = 8;
            sizes[i][1] = 8;
        }
    }
}
