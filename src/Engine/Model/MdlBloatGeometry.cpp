#include "Engine/Model/MdlBloatGeometry.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlBloatCloth.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr u32 HEAD_COPIED = 48;  // header bytes the compressed chunk shares with the expanded one

// Section flags of the compressed geometry, in the order their sections follow.
constexpr u32 SECTION_LIGHTS      = 0x002;
constexpr u32 SECTION_LIGHT_ANIMS = 0x040;
constexpr u32 SECTION_CLOTHS      = 0x020;
constexpr u32 SECTION_LIGHTNING   = 0x080;
constexpr u32 SECTION_GEOSETS     = 0x008;
constexpr u32 SECTION_COLLISION   = 0x010;
constexpr u32 SECTION_EXTRA       = 0x400;
constexpr u32 SECTION_STREAKS     = 0x200;
constexpr u32 SECTION_VISIBILITY  = 0x100;
constexpr u32 SECTION_CLOUDS      = 0x004;

constexpr u32 GEOSET_NO_LEVEL_1  = 0x02;
constexpr u32 GEOSET_NO_LEVEL_2  = 0x04;
constexpr u32 GEOSET_TANGENTS    = 0x08;
constexpr u32 GEOSET_BITANGENTS  = 0x10;
constexpr u32 GEOSET_MARKED      = 0x20;
constexpr u32 MAX_GEOSETS        = 254;
constexpr u32 MAX_LIGHTS         = 4;

#pragma pack(push, 1)
struct GeosetPackedHead {
    u32 flags;
    u32 material;
    u32 indexCount;
    u32 vertexCount;
    u32 texSets;
    u32 groupCount;          // e
    u32 groupTransformTotal;  // f
    u32 seamCount;           // g
};
#pragma pack(pop)
static_assert(sizeof(GeosetPackedHead) == 32);

template <typename T>
T GeomLoad(const u8* at) {
    T v;
    std::memcpy(&v, at, sizeof(T));
    return v;
}

// Bytes of one vertex in the model's own reading of its format word.
u32 ModelStride(u32 modelFvf) {
    u32 bytes = 12;
    if (modelFvf & MDL_FVF_GROUP)
        bytes += 4;
    if (modelFvf & MDL_FVF_NORMAL)
        bytes += 12;
    if (modelFvf & MDL_FVF_TANGENT)
        bytes += 12;
    if (modelFvf & MDL_FVF_BITANGENT)
        bytes += 12;
    for (u32 set = 0; set < 8; ++set)
        if (modelFvf & (MDL_FVF_TEXCOORD0 << set))
            bytes += 8;
    return bytes;
}

void UnpackNormals(const u8* packed, u32 count, std::vector<float>* out) {
    out->resize(3 * size_t(count));
    for (u32 v = 0; v < count; ++v)
        ModelUnpackNormal(GeomLoad<u16>(packed + 4 * v), GeomLoad<u16>(packed + 4 * v + 2), &(*out)[3 * size_t(v)]);
}

// The run-coded texture coordinates: runs of integer parts for U and V apart, a 16-bit fraction
// per coordinate. False when the runs do not cover every coordinate.
bool DecodeTexCoords(CMdlCursor* cur, u32 pairs, std::vector<float>* uv) {
    u16 runCount[2];
    if (!cur->Read(&runCount[0]) || !cur->Read(&runCount[1]))
        return false;
    const u8 *lengths[2], *whole[2], *fractions;
    if (!cur->Take(runCount[0], 2, &lengths[0]) || !cur->Take(runCount[1], 2, &lengths[1]) ||
        !cur->Take(runCount[0], 2, &whole[0]) || !cur->Take(runCount[1], 2, &whole[1]) || !cur->Take(pairs, 4, &fractions))
        return false;
    uv->resize(2 * size_t(pairs));
    for (u32 axis = 0; axis < 2; ++axis) {
        u32 run = 0, leftInRun = 0;
        for (u32 i = 0; i < pairs; ++i) {
            while (!leftInRun) {
                if (run == runCount[axis])
                    return false;
                leftInRun = GeomLoad<u16>(lengths[axis] + 2 * run++);
            }
            --leftInRun;
            const float integer = (float)GeomLoad<i16>(whole[axis] + 2 * (run - 1));
            (*uv)[2 * size_t(i) + axis] = integer + (float)GeomLoad<u16>(fractions + 4 * size_t(i) + 2 * axis) * 1.5259022e-05f;
        }
    }
    return true;
}

// Level 1 or 2 reduced from level 0 by amount; keeps level 0's count unless the reduction leaves
// fewer than 90 % of its indices. False when the reduced list does not fit a level.
bool ReduceLevel(u32 grFvf, u32 vertexCount, const std::vector<u8>& vertices, const std::vector<u16>& level0,
                 const std::vector<u16>& marked, const MeshAdjacency& adjacency, float amount, u32 keepCount,
                 std::vector<u16>* level, u32* count) {
    TArray<u16> reduced;
    MeshReduceToError(grFvf, vertexCount, vertices.data(), (u32)level0.size(), level0.data(), (u32)marked.size(),
                      marked.data(), &adjacency, amount, 100.0f, 100.0f, &reduced);
    const u32 n = reduced.Count();
    if (n >= MDL_GEOSET_MAX_INDICES) {
        reduced.Free();
        LogMsg(LOG_ERROR, "Model geoset: a reduced level of %u indices does not fit", n);
        return false;
    }
    *count = keepCount;
    if (n < 0.9 * level0.size()) {
        level->assign(reduced.Ptr(), reduced.Ptr() + n);
        *count = n;
    }
    reduced.Free();
    return true;
}

}  // namespace

void ModelUnpackNormal(u16 a, u16 b, float out[3]) {
    const float x = (float)a * 3.0518044e-05f - 1.0f;
    const float y = (float)(b & 0x7FFF) * 6.103702e-05f - 1.0f;
    const float s = std::min(1.0f, x * x + y * y);
    float       z = std::sqrt(1.0f - s);
    if (b & 0x8000)
        z = -z;
    ASSERT_MSG(std::fabs(z * z + s - 1.0f) < 0.14f, "fabs(magXyzSq - 1.0f) < 0.14f");
    out[0] = x, out[1] = y, out[2] = z;
}

u32 MdlBloatGeoset(const u8** at, u32* left, const float reduce[2], bool skinned, std::vector<u8>* out) {
    CMdlCursor       cur(*at, *left);
    GeosetPackedHead h;
    if (!cur.Read(&h))
        return 0;
    if (!h.indexCount || !h.vertexCount || h.vertexCount > 0x10000 || h.texSets > GR_FVF_TEXCOORD_SETS) {
        LogMsg(LOG_ERROR, "Model geoset: %u indices, %u vertices, %u texture sets cannot be expanded", h.indexCount,
               h.vertexCount, h.texSets);
        return 0;
    }
    if (h.material > 0xFFFF) {
        LogMsg(LOG_ERROR, "Model geoset: material %u does not fit the expanded record", h.material);
        return 0;
    }
    const u32 n = h.vertexCount;
    const u8 *indexBytes, *positionBytes, *normalBytes, *tangentBytes = nullptr, *bitangentBytes = nullptr;
    if (!cur.Take(h.indexCount, 2, &indexBytes) || !cur.Take(n, 12, &positionBytes) || !cur.Take(n, 4, &normalBytes) ||
        ((h.flags & GEOSET_TANGENTS) && !cur.Take(n, 4, &tangentBytes)) ||
        ((h.flags & GEOSET_BITANGENTS) && !cur.Take(n, 4, &bitangentBytes)))
        return 0;
    std::vector<float> uv;
    if (!DecodeTexCoords(&cur, n * h.texSets, &uv)) {
        LogMsg(LOG_ERROR, "Model geoset: texture coordinate runs do not cover %u vertices of %u sets", n, h.texSets);
        return 0;
    }
    const u8 *groupVertexBytes, *groupTransformCounts, *groupTransforms, *seams;
    if (!cur.Take(h.groupCount, 2, &groupVertexBytes) || !cur.Take(h.groupCount, 1, &groupTransformCounts) ||
        !cur.Take(h.groupTransformTotal, 1, &groupTransforms) || !cur.Take(h.seamCount, MODEL_SEAM_BYTES, &seams))
        return 0;

    std::vector<u16> level0(h.indexCount);
    std::memcpy(level0.data(), indexBytes, 2 * level0.size());
    for (u16 i : level0)
        if (i >= n) {
            LogMsg(LOG_ERROR, "Model geoset: index %u beyond %u vertices", i, n);
            return 0;
        }
    std::vector<u16> marked(h.seamCount);
    for (u32 s = 0; s < h.seamCount; ++s) {
        marked[s] = GeomLoad<u16>(seams + MODEL_SEAM_BYTES * s);
        if (marked[s] >= n) {
            LogMsg(LOG_ERROR, "Model geoset: seam vertex %u beyond %u vertices", marked[s], n);
            return 0;
        }
    }

    u32 modelFvf, stride;
    MdlFvfBuild(true, tangentBytes, bitangentBytes, skinned, h.texSets, h.groupCount, &modelFvf, &stride);
    ASSERT_MSG(ModelStride(modelFvf) == stride, "mdlVertexStride==grVertexStride");
    const u32 grFvf = MdlFvfFromFile(modelFvf);

    std::vector<float> positions(3 * size_t(n)), normals, tangents, bitangents;
    std::memcpy(positions.data(), positionBytes, 4 * positions.size());
    UnpackNormals(normalBytes, n, &normals);
    if (tangentBytes)
        UnpackNormals(tangentBytes, n, &tangents);
    if (bitangentBytes)
        UnpackNormals(bitangentBytes, n, &bitangents);
    std::vector<std::vector<float>> sets(h.texSets);
    const float*                    setPointers[8] = {};
    for (u32 s = 0; s < h.texSets; ++s) {
        sets[s].assign(uv.begin() + 2 * size_t(n) * s, uv.begin() + 2 * size_t(n) * (s + 1));
        setPointers[s] = sets[s].data();
    }
    std::vector<u32> groupVertexCounts(h.groupCount);
    for (u32 g = 0; g < h.groupCount; ++g)
        groupVertexCounts[g] = GeomLoad<u16>(groupVertexBytes + 2 * g);
    std::vector<u8> vertices(size_t(n) * stride, 0);
    MdlFvfPack(vertices.data(), grFvf, stride, n, positions.data(), normals.data(), setPointers,
               tangentBytes ? tangents.data() : nullptr, bitangentBytes ? bitangents.data() : nullptr,
               groupVertexCounts.data(), h.groupCount);

    // Detail levels: reduced by the header's amounts, each kept only when it saves 10 %.
    const float      amount1 = (h.flags & GEOSET_NO_LEVEL_1) ? 0.0f : reduce[0];
    const float      amount2 = (h.flags & GEOSET_NO_LEVEL_2) ? 0.0f : reduce[1];
    std::vector<u16> level1, level2;
    u32              count1 = h.indexCount, count2 = h.indexCount;
    if (amount1 != 0.0f || amount2 != 0.0f) {
        if (h.indexCount % 3) {
            LogMsg(LOG_ERROR, "Model geoset: %u indices are no whole number of triangles", h.indexCount);
            return 0;
        }
        MeshAdjacency adjacency;
        MeshReduceBuildAdjacency(stride, n, vertices.data(), h.indexCount, level0.data(), 0.1f, &adjacency);
        if (!ReduceLevel(grFvf, n, vertices, level0, marked, adjacency, amount1, h.indexCount, &level1, &count1))
            return 0;
        if (!ReduceLevel(grFvf, n, vertices, level0, marked, adjacency, amount2, count1, &level2, &count2))
            return 0;
        if (count2 == count1)
            level2.clear();
        if (count1 == h.indexCount)
            level1.clear();
    }

    ModelGeosetHdr x{};
    x.material            = (u16)h.material;
    x.flag                = (h.flags & GEOSET_MARKED) ? 1 : 0;
    x.indexCount[0]       = h.indexCount;
    x.indexCount[1]       = count1;
    x.indexCount[2]       = count2;
    x.vertexCount         = n;
    x.modelFvf            = modelFvf;
    x.groupCount          = h.groupCount;
    x.groupTransformTotal = h.groupTransformTotal;
    x.seamCount           = h.seamCount;
    MdlAppendBytes(out, &x, 1);
    MdlAppendBytes(out, level0.data(), level0.size());
    if (count1 != h.indexCount)
        MdlAppendBytes(out, level1.data(), level1.size());
    if (count2 != count1)
        MdlAppendBytes(out, level2.data(), level2.size());
    MdlAppendBytes(out, vertices.data(), vertices.size());
    for (u32 g = 0; g < h.groupCount; ++g) {
        const u32 word = groupTransformCounts[g];
        MdlAppendBytes(out, &word, 1);
    }
    for (u32 t = 0; t < h.groupTransformTotal; ++t) {
        const u32 word = groupTransforms[t];
        MdlAppendBytes(out, &word, 1);
    }
    MdlAppendBytes(out, seams, MODEL_SEAM_BYTES * size_t(h.seamCount));

    const u32 used = *left - cur.Left();
    *at += used;
    *left -= used;
    return 1;
}

namespace {

// Copies one section of count records whose sizes the records themselves give.
template <typename SizeOf>
bool CopyRecords(CMdlCursor* cur, u32 count, std::vector<u8>* out, SizeOf sizeOf) {
    for (u32 i = 0; i < count; ++i) {
        const u8* start = nullptr;
        u64       bytes = 0;
        if (!sizeOf(*cur, &bytes) || !cur->Take(1, bytes, &start))
            return false;
        MdlAppendBytes(out, start, bytes);
    }
    return true;
}

// The record heads a size depends on, read without moving the cursor.
bool Peek(const CMdlCursor& cur, u32 bytes, void* out) {
    CMdlCursor copy = cur;
    const u8*  at;
    if (!copy.Take(1, bytes, &at))
        return false;
    std::memcpy(out, at, bytes);
    return true;
}

bool ExpandSections(CMdlCursor* cur, ModelGeomHdr* hdr, std::vector<u8>* out) {
    const u32 flags = hdr->sectionFlags;
    u32       count = 0;
    if (flags & SECTION_LIGHTS) {
        if (!cur->Read(&count) || count > MAX_LIGHTS || !cur->Copy(count, sizeof(ModelLightRec), out))
            return false;
        hdr->lightCount = (u8)count;
    }
    if (flags & SECTION_LIGHT_ANIMS) {
        // Each: a 24-byte head, then colour keys of 4 + 3 bytes and the other tracks' of 4 + 4.
        if (!cur->Read(&count) || count > 0xFFFF ||
            !CopyRecords(cur, count, out, [](const CMdlCursor& at, u64* bytes) {
                ModelLightAnimHdr head;
                if (!Peek(at, sizeof(head), &head))
                    return false;
                *bytes = sizeof(head) + 7ull * head.counts[0] + 8ull * (u64(head.counts[1]) + head.counts[2] + head.counts[3]);
                return true;
            }))
            return false;
        hdr->lightAnimCount = (u16)count;
    }
    // Materials, in their expanded layout already: their size follows from the header's counts.
    const u64 formatByte = hdr->texFormatFlag ? 1 : 0;
    if (!cur->Copy(1, 8ull * hdr->layeredCount + (9 + formatByte) * hdr->layeredTexCount, out))
        return false;
    if (!cur->Copy(1, 9ull * hdr->binaryCount + (3 + formatByte) * hdr->binaryTexCount + 8ull * hdr->binaryConstCount, out))
        return false;
    for (u32 c = 0; c < hdr->binaryConstCount; ++c) {
        u8 ch;
        do {
            if (!cur->Read(&ch))
                return false;  // a constant name without its terminator
            out->push_back(ch);
        } while (ch);
    }
    if (!cur->Copy(hdr->binaryTransformCount, 8, out))
        return false;

    if (flags & SECTION_CLOTHS) {
        u32       bytes = 0;
        const u8* records;
        if (!cur->Read(&bytes) || !cur->Read(&count) || !count || !cur->Take(bytes, 1, &records))
            return false;
        const size_t head = out->size();
        const u32    zero[2] = {0, count};
        MdlAppendBytes(out, zero, 2);
        if (!MdlBloatCloths(records, bytes, count, out))
            return false;
        const u64 expanded = out->size() - head - 8;
        if (expanded > 0xFFFFFFFFull)
            return false;
        const u32 size32 = (u32)expanded;
        std::memcpy(&(*out)[head], &size32, 4);
    }
    if (flags & SECTION_LIGHTNING) {
        u32 head[3];
        if (!cur->Read(&head) || !head[0] || head[0] > 0xFFFF || !head[1] || !head[2] || !cur->Copy(head[0], 48, out) ||
            !cur->Copy(head[1], 24, out) || !cur->Copy(head[2], 16, out))
            return false;
        hdr->lightningSystemCount = (u16)head[0];
    }
    if (flags & SECTION_GEOSETS) {
        if (!cur->Read(&count) || count > MAX_GEOSETS)
            return false;
        const u8* at;
        const u32 bytes = cur->Left();
        cur->Take(1, bytes, &at);
        u32 left = bytes;
        for (u32 g = 0; g < count; ++g)
            if (!MdlBloatGeoset(&at, &left, hdr->reduce, hdr->sectionFlags & 1, out))
                return false;
        *cur = CMdlCursor(at, left);
        hdr->geosetCount = count;
    }
    if (flags & SECTION_COLLISION) {
        if (!cur->Read(&count) || count > 0xFFFF ||
            !CopyRecords(cur, count, out, [](const CMdlCursor& at, u64* bytes) {
                u32 counts[2];
                if (!Peek(at, 8, counts))
                    return false;
                *bytes = 8 + 2ull * counts[0] + 12ull * counts[1];
                return true;
            }))
            return false;
        hdr->collisionCount = (u16)count;
    }
    if (flags & SECTION_EXTRA) {
        bool counted = true;
        if (!cur->Read(&count) || count > 0xFFFF ||
            !CopyRecords(cur, count, out, [&counted](const CMdlCursor& at, u64* bytes) {
                u32 words[3];
                if (!Peek(at, 12, words))
                    return false;
                counted = counted && words[1] && words[2];
                *bytes = 12 + 2ull * words[1] + 12ull * words[2];
                return true;
            }) ||
            !counted)
            return false;
        hdr->extraBlockCount = (u16)count;
    }
    if (flags & SECTION_STREAKS) {
        u32 head[2];
        if (!cur->Read(&head) || head[0] < 1 || head[0] > 32 || head[1] < 1 || head[1] > 255 ||
            !cur->Copy(head[0], 16, out) || !cur->Copy(head[1], 84, out))
            return false;
        hdr->streakSystemCount = (u8)head[0];
        hdr->streakCount       = (u8)head[1];
    }
    if (flags & SECTION_VISIBILITY) {
        if (!cur->Read(&count) || !CopyRecords(cur, count, out, [](const CMdlCursor& at, u64* bytes) {
                u32 n;
                if (!Peek(at, 4, &n))
                    return false;
                *bytes = 4 + 8ull * n;
                return true;
            }))
            return false;
        hdr->visRecordCount = count;
    }
    if (flags & SECTION_CLOUDS) {
        u32 head[4];
        if (!cur->Read(&head) || !head[1] || !head[2] || !cur->Copy(head[0], 1, out))
            return false;
        hdr->emitterBlockBytes = head[0];
        hdr->cloudCount        = head[1];
        hdr->emitterCount      = head[2];
        hdr->obstacleCount     = head[3];
    }
    return cur->Left() == 0;
}

}  // namespace

u32 MdlBloatGeometry(const u8* data, u32 bytes, std::vector<u8>* out, u32* classFlags) {
    out->clear();
    if (bytes <= 4)
        return 1;
    ModelGeomHdr hdr{};
    if (bytes < HEAD_COPIED)
        return 0;
    std::memcpy(&hdr, data, HEAD_COPIED);
    *classFlags = hdr.fileFlags;
    if (hdr.layeredCount == 255 || hdr.layeredTexCount >= 128 || hdr.texFormatFlag > 7 || hdr.binaryCount == 255 ||
        hdr.binaryConstCount >= 256 || hdr.binaryTransformCount >= 256)
        return 0;
    MdlAppendBytes(out, &hdr, 1);  // the counts at 48-83 are written once the sections are known
    CMdlCursor cur(data + HEAD_COPIED, bytes - HEAD_COPIED);
    if (!ExpandSections(&cur, &hdr, out)) {
        out->clear();
        return 0;
    }
    std::memcpy(out->data(), &hdr, sizeof(hdr));
    return 1;
}
