// Chunk 4000: the geometry of an expanded model file.
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Same bit that MtlFlagsFromFile sets from file bit 5, so a material can carry it before
// ReadEmitters marks the materials its clouds use.
constexpr u32 MATERIAL_STATE_CLOUD = 0x08;

bool IsFiniteValue(float v) {
    return std::isfinite(v);
}

// Spreads the low bits of a file flag word over the engine's flag and state words. Bits 1 and 2
// also set a third flag when both are present. State takes file bits 4 and 5 as bits 2 and 3, and
// keeps file bit 1 in place. For f = 0x36 the flags are 0x20000 | 0x80000 | 0x40000 = 0xE0000, and
// the state is (3 << 2) | 2 = 0xE. State is assigned, not merged, so callers add their own bits
// afterwards.
u32 MtlFlagsFromFile(u32 f, u32* state) {
    u32 flags = 0;
    if (f & 1)
        flags |= 0x80;
    if (f & 2)
        flags |= 0x20000;
    if (f & 4)
        flags |= 0x80000;
    if ((f & 6) == 6)
        flags |= 0x40000;
    if (f & 8)
        flags |= 0x40;
    *state = (((f >> 4) & 3) << 2) | (f & 2);
    return flags;
}

// These tables are indexed by the file's value and give the engine's, so their order is part of
// the file format. Every lookup is bounded first: MdlTexOpFromFile and ReadLayered fall back to 0,
// ConvertFormat to 6.
constexpr u32 TEX_OPS[13]    = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
constexpr u32 SHADERS[11]    = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
constexpr u32 FORMATS[7]     = {6, 0, 1, 2, 3, 4, 5};
constexpr u8  PIXELSHADER_QMAT = 8;

// The low five bits of b pick the format and bit 0x20 passes through. File value 6 maps to 5,
// which holds only when the texture reference has its top bit set. So b = 0x26 with reference 0x83
// gives 0x25, but with reference 0x03 it gives 0x26. An index above 6 returns plain 6 and drops
// bit 0x20.
u32 ConvertFormat(u32 b, u32 fileRef) {
    if ((b & 0x1F) > 6)
        return 6;
    u32 format = FORMATS[b & 0x1F];
    if (format == 5 && !(fileRef & 0x80))
        format = 6;
    return format | (b & 0x20);
}

// Keeps the light records as raw bytes and decodes the animation tracks. The records are appended
// and then indexed from the start of the vector, so geom->lights must be empty on entry.
u32 ReadLights(CMdlCursor* cur, const ModelGeomHdr& hdr, ModelGeometry* geom) {
    if (hdr.lightCount > 4 || !cur->Copy(hdr.lightCount, sizeof(ModelLightRec), &geom->lights))
        return MODEL_ERR_LIGHTS;
    // A directional light (kind 1) has no range: the build sets one wherever the far distance is
    // not 0, which the graphics core takes for omni lights only.
    auto light = [&](u32 i) { return MdlLoad<ModelLightRec>(geom->lights.data() + sizeof(ModelLightRec) * i); };
    // Comparing with != also refuses a far distance that is not a number.
    for (u32 i = 0; i < hdr.lightCount; ++i)
        if (light(i).kind == 1 && light(i).farDist != 0.0f)
            return MODEL_ERR_LIGHTS;
    geom->m_lightCount = hdr.lightCount;
    // Bytes per key value in each of the four tracks.
    static constexpr u32 WIDTH[4] = {3, 4, 4, 4};
    geom->lightAnims.resize(hdr.lightAnimCount);
    for (ModelLightAnim& anim : geom->lightAnims) {
        ModelLightAnimHdr head;
        // Light ids in the file count from 1, so 0 is refused here and the record is found at
        // lightId - 1 below.
        if (!cur->Read(&head) || head.lightId < 1 || head.lightId > hdr.lightCount)
            return MODEL_ERR_LIGHTS;
        anim.lightId = head.lightId;
        for (u32 k = 0; k < 4; ++k) {
            std::vector<float> seconds;
            // Each track stores its key times first, as float seconds, then as many values of
            // WIDTH[k] bytes.
            if (!cur->ReadArray(head.counts[k], &seconds))
                return MODEL_ERR_LIGHTS;
            anim.tracks[k].times.resize(seconds.size());
            for (size_t t = 0; t < seconds.size(); ++t)
                if (!MdlSecondsToTicks(seconds[t], &anim.tracks[k].times[t]))
                    return MODEL_ERR_LIGHTS;
            // Times are compared after conversion to ticks: two keys less than 1/100000 s apart
            // can land on the same tick and are then refused.
            if (!MdlTimesAscending(anim.tracks[k].times) || !cur->Copy(head.counts[k], WIDTH[k], &anim.tracks[k].values))
                return MODEL_ERR_LIGHTS;
        }
        // Track 3 animates the far distance, so on a directional light each of its keys must be 0,
        // as the static field must.
        const std::vector<u8>& far = anim.tracks[3].values;
        if (light(head.lightId - 1).kind == 1)
            for (size_t at = 0; at < far.size(); at += 4)
                if (MdlLoad<float>(far.data() + at) != 0.0f)
                    return MODEL_ERR_LIGHTS;
    }
    return 0;
}

// Reads the layered materials and the texture table they share. The table is stored by column:
// flags for every texture, then slots, hashes, ops, references and, if the header says so,
// formats. Texture file names must already be in geom, since the references are checked against
// them.
u32 ReadLayered(CMdlCursor* cur, const ModelGeomHdr& hdr, ModelGeometry* geom) {
    const u32 L = hdr.layeredCount, T = hdr.layeredTexCount;
    if (L == 255 || T >= 128 || hdr.texFormatFlag > 7)
        return MODEL_ERR_MATERIALS;
    std::vector<ModelLayeredMtlRec> recs;
    const u8 *flags, *slots, *hashes, *ops, *refs, *formats = nullptr;
    // The reads follow the stored order, and || stops at the first that fails. The column pointers
    // point into the chunk data, so they need no freeing.
    if (!cur->ReadArray(L, &recs) || !cur->Take(T, 2, &flags) || !cur->Take(T, 1, &slots) || !cur->Take(T, 4, &hashes) ||
        !cur->Take(T, 1, &ops) || !cur->Take(T, 1, &refs) || (hdr.texFormatFlag && !cur->Take(T, 1, &formats)))
        return MODEL_ERR_MATERIALS;
    const u32 files = (u32)geom->textureFiles.names.size();
    geom->layeredTextures.resize(T);
    for (u32 i = 0; i < T; ++i) {
        ModelLayeredTex& tex = geom->layeredTextures[i];
        tex.flags            = MdlTexFlagsFromFile(MdlLoad<u16>(flags + 2 * i));
        tex.slot             = (i8)slots[i];
        tex.transformHash    = MdlLoad<u32>(hashes + 4 * i);
        tex.op               = MdlTexOpFromFile(ops[i]);
        tex.fileRef          = refs[i];
        // Without a format column each texture gets 6, the value ConvertFormat also falls back to.
        tex.format           = formats ? ConvertFormat(formats[i], refs[i]) : 6;
        if (tex.slot < -3)
            return MODEL_ERR_MATERIALS;
        // A negative slot without flag 0x800 names no transform of its own, so a transform hash
        // beside it contradicts it. Such a texture makes the geometry reserve the projection
        // transform.
        if (tex.slot < 0 && !(tex.flags & 0x800)) {
            if (tex.transformHash)
                return MODEL_ERR_MATERIALS;
            geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
        }
        // The low seven bits of the reference are the file index; the top bit belongs to
        // ConvertFormat. Flag 0x200000 exempts a texture from naming a file in the list.
        if ((tex.fileRef & 0x7F) >= files && !(tex.flags & 0x200000))
            return MODEL_ERR_MATERIALS;
    }
    geom->m_layeredMtls.resize(L);
    // Materials store only a texture count. Each takes the run that starts where the previous one
    // ended, so counts 2, 3, 1 give first textures 0, 2, 5 and need T = 6.
    u32 first = 0;
    for (u32 m = 0; m < L; ++m) {
        const ModelLayeredMtlRec& r   = recs[m];
        ModelLayeredMtl&          mtl = geom->m_layeredMtls[m];
        // A material draws at most 15 layers (its variants add one more).
        if (r.pixelShader == PIXELSHADER_QMAT || first + r.texCount > T || r.texCount > 15)
            return MODEL_ERR_MATERIALS;
        mtl.flags       = MtlFlagsFromFile(r.flags, &mtl.state);
        // The top bit of the shader byte is dropped before the lookup. File values 5, 6 and 7 all
        // become 5, 8 and 9 become 11, and 11 or more becomes 0.
        const u32 s     = r.shader & 0x7F;
        mtl.shader      = s < 11 ? SHADERS[s] : 0;
        mtl.value       = r.value;
        mtl.pixelShader = r.pixelShader;
        mtl.firstTex    = first;
        mtl.texCount    = r.texCount;
        // Uses the flags as MdlTexFlagsFromFile left them, so a bit cancelled there does not set
        // the state here.
        for (u32 t = first; t < first + r.texCount; ++t)
            if (geom->layeredTextures[t].flags & 0x60)
                mtl.state |= 1;
        first += r.texCount;
    }
    // Textures left over that no material claims mean the counts disagree, so the section fails.
    return first == T ? 0 : MODEL_ERR_MATERIALS;
}

// Reads the materials that come from material files. Textures are stored by column as in
// ReadLayered, but the constant names sit between the constant and transform tables, and their
// length is known only by walking them. geom->names must be filled beforehand.
u32 ReadBinary(CMdlCursor* cur, const ModelGeomHdr& hdr, ModelGeometry* geom) {
    const u32 B = hdr.binaryCount, C = hdr.binaryConstCount, U = hdr.binaryTexCount, X = hdr.binaryTransformCount;
    ModelBinaryMtls& bin = geom->m_binaryMtls;
    std::vector<ModelBinaryMtlRec> recs;
    const u8 *flags, *refs, *formats = nullptr, *consts, *transforms;
    if (!cur->ReadArray(B, &recs) || !cur->Take(U, 2, &flags) || !cur->Take(U, 1, &refs) ||
        (hdr.texFormatFlag && !cur->Take(U, 1, &formats)) || !cur->Take(C, 8, &consts))
        return MODEL_ERR_MATERIALS;
    // Each constant is eight bytes, flags then key. The names follow the whole table, so a second
    // pass fills them in.
    bin.consts.resize(C);
    for (u32 i = 0; i < C; ++i) {
        bin.consts[i].flags = MdlLoad<u32>(consts + 8 * i);
        bin.consts[i].key   = MdlLoad<u32>(consts + 8 * i + 4);
    }
    for (u32 i = 0; i < C; ++i) {
        std::string& name = bin.consts[i].name;
        // Names are zero-terminated and have no stored length. Reading through the cursor makes an
        // unterminated one fail at the end of the chunk. An empty name is accepted and still
        // passed to GrMatConstGetId.
        for (;;) {
            u8 c;
            if (!cur->Read(&c))
                return MODEL_ERR_MATERIALS;
            if (!c)
                break;
            name += (char)c;
        }
        bin.consts[i].constId = GrMatConstGetId(name.c_str());
    }
    if (!cur->Take(X, 8, &transforms))
        return MODEL_ERR_MATERIALS;
    // Each material takes the next run of textures, constants and transforms; the runs must use
    // up the three tables, and the material file must be one of the names.
    u32 texSum = 0, constSum = 0, transformSum = 0;
    bin.mtls.resize(B);
    for (u32 m = 0; m < B; ++m) {
        const ModelBinaryMtlRec& r   = recs[m];
        ModelBinaryMtl&          mtl = bin.mtls[m];
        if (r.nameIndex >= geom->names.names.size())
            return MODEL_ERR_MATERIALS;
        mtl.flags          = MtlFlagsFromFile(r.flags, &mtl.state);
        // Set on every binary material, whereas ReadLayered sets this bit only when a texture has
        // flag 0x20 or 0x40.
        mtl.state         |= 1;
        mtl.nameIndex      = r.nameIndex;
        mtl.colourKey      = r.colourKey;
        mtl.firstTex       = texSum;
        mtl.texCount       = r.texCount;
        mtl.firstConst     = constSum;
        mtl.constCount     = r.constCount;
        mtl.firstTransform = transformSum;
        mtl.transformCount = r.transformCount;
        texSum += r.texCount;
        constSum += r.constCount;
        transformSum += r.transformCount;
    }
    // Checked before the texture and transform tables are filled, as the runs were recorded
    // without a bounds check of their own.
    if (texSum != U || constSum != C || transformSum != X)
        return MODEL_ERR_MATERIALS;
    bin.textures.resize(U);
    for (u32 i = 0; i < U; ++i) {
        bin.textures[i].flags   = MdlTexFlagsFromFile(MdlLoad<u16>(flags + 2 * i));
        bin.textures[i].fileRef = refs[i];
        bin.textures[i].format  = formats ? ConvertFormat(formats[i], refs[i]) : 6;
    }
    bin.transforms.resize(X);
    for (u32 i = 0; i < X; ++i) {
        bin.transforms[i].flags = MdlLoad<u32>(transforms + 8 * i);
        bin.transforms[i].key   = MdlLoad<u32>(transforms + 8 * i + 4);
        // One transform without a key is enough to make the geometry reserve the identity
        // transform.
        if (!bin.transforms[i].key)
            geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    }
    bin.mtlCount   = B;
    bin.constCount = C;
    return 0;
}

// Loads each index by copy because the pointer comes from packed chunk bytes and may be odd. A
// count of 0 passes.
bool IndicesBelow(const u16* at, u64 count, u32 limit) {
    for (u64 i = 0; i < count; ++i)
        if (MdlLoad<u16>((const u8*)at + 2 * i) >= limit)
            return false;
    return true;
}

// One expanded cloth record; false when it does not fit or breaks what the simulation needs.
bool CheckCloth(CMdlCursor* cur) {
    ModelClothHdr h;
    if (!cur->Read(&h))
        return false;
    const u32 n = h.vertexCount;
    // Flag 0x02 clear means the cloth also has a coarse mesh, made of its first coarseVertexCount
    // vertices; with it set, the coarse limits below fall back to the full vertex count.
    const bool coarse = !(h.flags & 0x02);
    // Writing !(weight > 0) together with isfinite refuses zero, negative and non-number weights.
    // The locked vertices must lie within the coarse mesh when there is one, and soft data covers
    // either no vertex or exactly the unlocked ones.
    if (h.rigidness < 1 || h.rigidness > 31 || !std::isfinite(h.weight) || !(h.weight > 0.0f) || !n ||
        h.lockedCount > n || h.texSets < 1 || h.texSets > 4 || h.coarseVertexCount > n ||
        (coarse && h.coarseVertexCount < h.lockedCount) || (h.softCount && h.softCount != n - h.lockedCount))
        return false;
    // V is the number of extra words after list B: one per vertex with flag 0x40, otherwise one
    // per locked vertex. T is the number of vertices the coarse mesh lacks. With 100 vertices, 40
    // of them coarse, T is 60.
    const u64  V      = (h.flags & 0x40) ? u64(n) : u64(h.lockedCount);
    const u64  T      = coarse ? n - h.coarseVertexCount : 0;
    const u8 *listA, *fine, *colliders, *edges[2], *coarseIdx, *bary;
    // Walks the record's arrays in stored order, so a new array must be added at its exact place.
    // A vertex takes 12 bytes plus 8 per texture set, 28 for two sets. Arrays that are only
    // skipped still have to fit.
    if (!cur->Take(h.listA, 4, &listA) || !cur->Skip(u64(h.listB) + V, 4) || !cur->Skip(n, 12 + 8u * h.texSets) ||
        !cur->Take(h.indexCount, 2, &fine) || !cur->Take(h.recordCount, MODEL_CLOTH_RECORD_BYTES, &colliders) ||
        !cur->Skip(h.softCount, 4) || !cur->Take(h.edgeCount[0], 4, &edges[0]) || !cur->Skip(h.edgeCount[0], 4) ||
        !cur->Take(h.edgeCount[1], 4, &edges[1]) || !cur->Skip(h.edgeCount[1], 4) ||
        !cur->Take(h.coarseIndexCount, 2, &coarseIdx) || !cur->Skip(T, 12) || !cur->Take(T, 6, &bary))
        return false;
    // The vertex groups take 1 to 4 transforms each, named from list B.
    u64 named = 0;
    for (u32 i = 0; i < h.listA; ++i) {
        const u32 count = MdlLoad<u32>(listA + 4 * i);
        if (!count || count > 4)
            return false;
        named += count;
    }
    // Each group names at least one transform, so with list B empty this passes only if every
    // group names exactly one. With 3 groups and 5 entries in list B, counts 2, 2, 1 pass and 2,
    // 2, 2 fail.
    if (named > std::max(std::max(h.listA, h.listB), 1u))
        return false;
    for (u32 i = 0; i < h.recordCount; ++i)
        if (MdlLoad<ModelClothColliderRec>(colliders + MODEL_CLOTH_RECORD_BYTES * i).type > 2)
            return false;
    const u32 coarseCount = coarse ? h.coarseVertexCount : n;
    // Fine triangles and the first edge list index the full mesh; the second edge list, the coarse
    // triangles and the three indices per extra vertex index the coarse one. An edge is two
    // indices, hence the doubled counts.
    return IndicesBelow((const u16*)fine, h.indexCount, n) && IndicesBelow((const u16*)edges[0], 2ull * h.edgeCount[0], n) &&
           IndicesBelow((const u16*)edges[1], 2ull * h.edgeCount[1], coarseCount) &&
           IndicesBelow((const u16*)coarseIdx, h.coarseIndexCount, coarseCount) &&
           IndicesBelow((const u16*)bary, 3 * T, coarseCount);
}

// Checks the cloth records and keeps them as one raw block. The block gets a cursor of its own, so
// a record with a wrong size fails at the block's end instead of running into the next section.
u32 ReadCloths(CMdlCursor* cur, ModelGeometry* geom) {
    u32 bytes, count;
    if (!cur->Read(&bytes) || !cur->Read(&count) || !cur->Fits(bytes))
        return MODEL_ERR_CLOTHS;
    CMdlCursor records(nullptr, 0);
    const u8*  at;
    cur->Take(bytes, 1, &at);
    records = CMdlCursor(at, bytes);
    // A huge count ends quickly: every record consumes at least its header, so CheckCloth fails
    // once the block is used up.
    for (u32 i = 0; i < count; ++i)
        if (!CheckCloth(&records))
            return MODEL_ERR_CLOTHS;
    // Bytes left after the last record mean that the size and the count disagree.
    if (records.Left())
        return MODEL_ERR_CLOTHS;
    geom->m_clothCount = count;
    geom->cloths.assign(at, at + bytes);
    return 0;
}

// Called only when the header announces lightning, so having no source or no target in total is an
// error rather than an empty section. The three tables are kept as raw bytes.
u32 ReadLightning(CMdlCursor* cur, const ModelGeomHdr& hdr, ModelGeometry* geom) {
    std::vector<ModelLightningSystemRec> systems;
    if (!cur->ReadArray(hdr.lightningSystemCount, &systems))
        return MODEL_ERR_LIGHTNING;
    // Summed in 64 bits, so the totals cannot wrap before the cursor tests them against the chunk.
    u64 sources = 0, targets = 0;
    for (const ModelLightningSystemRec& s : systems) {
        if (s.segments > MODEL_LIGHTNING_MAX_SEGMENTS)
            return MODEL_ERR_LIGHTNING;
        sources += s.sourceCount;
        targets += s.targetCount;
    }
    if (!sources || !targets)
        return MODEL_ERR_LIGHTNING;
    geom->lightningSystems.resize(systems.size() * sizeof(ModelLightningSystemRec));
    std::memcpy(geom->lightningSystems.data(), systems.data(), geom->lightningSystems.size());
    if (!cur->Copy(sources, MODEL_LIGHTNING_SOURCE_BYTES, &geom->lightningSources) ||
        !cur->Copy(targets, MODEL_LIGHTNING_TARGET_BYTES, &geom->lightningTargets))
        return MODEL_ERR_LIGHTNING;
    // The bolts a system keeps alive: each of its first 32 sources fires at most every 0.01 s (the
    // core's least period) and a bolt lives up to the longest life (a value that is no finite
    // number counts 0, as the effects take it). Their 2 n + 2 vertices each take 16-bit indices;
    // a life of 1e30 s would keep every bolt ever fired.
    auto finite = [](float v) { return IsFiniteValue(v) ? v : 0.0f; };
    u64  first  = 0;
    for (const ModelLightningSystemRec& s : systems) {
        const float life  = std::max(std::max(finite(s.life[0]), finite(s.life[1])), 0.0f);
        double      bolts = 0;
        for (u32 k = 0; k < s.sourceCount && k < 32; ++k) {
            // Sources of all systems share one table; first is where this system's run begins. The
            // period is the float at byte 8 of a source.
            const u8* source = geom->lightningSources.data() + MODEL_LIGHTNING_SOURCE_BYTES * (first + k);
            // With a life of 1 s and a period of 0.01 s a source counts about 101 bolts. At 8
            // segments each has 2 × 8 + 2 = 18 vertices, so that source alone needs about 1,818.
            bolts += (double)life / std::max(finite(MdlLoad<float>(source + 8)), 0.01f) + 1;
        }
        // Advances by the full source count, though the loop above looks at no more than 32 of
        // them.
        first += s.sourceCount;
        if (bolts * (2.0 * std::max(s.segments, 1u) + 2) > MODEL_LIGHTNING_MAX_VERTICES)
            return MODEL_ERR_LIGHTNING;
    }
    geom->m_lightningSystemCount = hdr.lightningSystemCount;
    geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_UNATTACHED;
    return 0;
}

// Reads the drawable meshes and raises geom->transformCount to cover each transform their groups
// name. The materials argument is the layered and binary counts together, as a geoset's material
// index runs through both tables.
u32 ReadGeosets(CMdlCursor* cur, const ModelGeomHdr& hdr, u32 materials, ModelGeometry* geom) {
    // The bytes must be there before the resize, so a damaged count cannot ask for geosets the
    // chunk has no room for.
    if (hdr.geosetCount > 254 || !cur->Fits(36ull * hdr.geosetCount))
        return MODEL_ERR_GEOSETS;
    geom->geosets.resize(hdr.geosetCount);
    for (ModelGeoset& g : geom->geosets) {
        ModelGeosetHdr h;
        if (!cur->Read(&h) || !h.indexCount[0] || !h.vertexCount || !h.groupCount || !h.groupTransformTotal ||
            h.material >= materials)
            return MODEL_ERR_GEOSETS;
        g.material = h.material;
        g.flag     = h.flag;
        for (u32 level = 0; level < 3; ++level) {
            // A detail level with the same index count as the level before is not stored again.
            // Counts 300, 300, 120 mean that 420 indices are in the file, and level 1 gets a copy
            // of level 0. The copy needs no new range check.
            if (level && h.indexCount[level] == h.indexCount[level - 1]) {
                g.indices[level] = g.indices[level - 1];
                continue;
            }
            if (!cur->ReadArray(h.indexCount[level], &g.indices[level]))
                return MODEL_ERR_GEOSETS;
            for (u16 index : g.indices[level])
                if (index >= h.vertexCount)
                    return MODEL_ERR_GEOSETS;
        }
        g.vertexCount = h.vertexCount;
        g.modelFvf    = h.modelFvf;
        // The vertices are stored in the layout of the converted format, so the stride must come
        // from grFvf before the vertex bytes can be read.
        g.grFvf       = MdlFvfFromFile(h.modelFvf);
        g.stride      = GrFvfGetStride(g.grFvf);
        if (!cur->Copy(h.vertexCount, g.stride, &g.vertices) || !cur->ReadArray(h.groupCount, &g.groupTransformCounts) ||
            !cur->ReadArray(h.groupTransformTotal, &g.groupTransforms) ||
            !cur->Copy(h.seamCount, MODEL_SEAM_BYTES, &g.seams))
            return MODEL_ERR_GEOSETS;
        // The count is the highest transform index plus one: index 7 makes it at least 8. Index
        // 0xFFFFFFFF would wrap to 0 when increased, so the count stops at 0xFFFFFFFF.
        for (u32 t : g.groupTransforms)
            geom->transformCount = std::max<u64>(geom->transformCount, u64(t) + 1) > 0xFFFFFFFFull
                                       ? 0xFFFFFFFFu
                                       : std::max(geom->transformCount, t + 1);
    }
    geom->m_geoCount = hdr.geosetCount;
    return 0;
}

// Reads the collision meshes. A mesh starts with two u32 counts, which is why eight bytes per mesh
// must remain before the resize. Empty meshes are refused, and each index must name one of the
// mesh's own vertices.
u32 ReadCollision(CMdlCursor* cur, const ModelGeomHdr& hdr, ModelGeometry* geom) {
    if (!cur->Fits(8ull * hdr.collisionCount))
        return MODEL_ERR_GEOSETS;
    geom->collisions.resize(hdr.collisionCount);
    for (ModelCollisionGeoset& c : geom->collisions) {
        u32 indexCount, vertexCount;
        if (!cur->Read(&indexCount) || !cur->Read(&vertexCount) || !indexCount || !vertexCount ||
            !cur->ReadArray(indexCount, &c.indices) || !cur->ReadArray(3ull * vertexCount, &c.positions))
            return MODEL_ERR_GEOSETS;
        for (u16 index : c.indices)
            if (index >= vertexCount)
                return MODEL_ERR_GEOSETS;
    }
    geom->m_collisionCount = hdr.collisionCount;
    // The block that follows the collision geosets is read past: {u32, u32 n, u32 m, n × u16, m × 12}.
    for (u32 i = 0; i < hdr.extraBlockCount; ++i) {
        u32 words[3];
        if (!cur->Read(&words) || !cur->Skip(words[1], 2) || !cur->Skip(words[2], 12))
            return MODEL_ERR_GEOSETS;
    }
    return 0;
}

// -1: none; any other negative index is damage.
bool RaiseTransformCount(i32 index, ModelGeometry* geom) {
    if (index < -1)
        return false;
    if (index == -1) {
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_UNATTACHED;
        geom->transformCount = std::max(geom->transformCount, 1u);
    } else {
        geom->transformCount = std::max(geom->transformCount, (u32)index + 1);
    }
    return true;
}

// Reads the streak systems and the streaks that belong to them. Systems without streaks fail at
// once; streaks without systems fail in the last loop, where no system index is in range.
u32 ReadStreaks(CMdlCursor* cur, const ModelGeomHdr& hdr, ModelGeometry* geom) {
    if (hdr.streakSystemCount > 32 || (hdr.streakSystemCount && !hdr.streakCount) ||
        !cur->Copy(hdr.streakSystemCount, sizeof(ModelStreakSystemRec), &geom->streakSystems) ||
        !cur->Copy(hdr.streakCount, MODEL_STREAK_BYTES, &geom->streaks))
        return MODEL_ERR_STREAKS;
    for (u32 i = 0; i < hdr.streakSystemCount; ++i)
        if (!RaiseTransformCount(MdlLoad<ModelStreakSystemRec>(&geom->streakSystems[16 * i]).transform, geom))
            return MODEL_ERR_STREAKS;
    // Each streak is an emitter of its system, named by its place there; its trail holds a node
    // for each drop period of its life, at most MODEL_STREAK_MAX_NODES.
    u32 perSystem[32] = {};
    for (u32 i = 0; i < hdr.streakCount; ++i)
        if (const auto st = MdlLoad<ModelStreakRec>(&geom->streaks[MODEL_STREAK_BYTES * i]); st.system < 32)
            ++perSystem[st.system];
    // A system's trails are drawn together, their vertices under 16-bit indices: the rings of
    // its emitters (ceil(life / period) + 3 nodes of two vertices) hold at most 65,536 of them.
    u64 vertices[32] = {};
    for (u32 i = 0; i < hdr.streakCount; ++i) {
        const auto st = MdlLoad<ModelStreakRec>(&geom->streaks[MODEL_STREAK_BYTES * i]);
        // The ratio is bounded before it is rounded up and converted to an integer. Both numbers
        // must be finite and above 0, so the division cannot give a non-number.
        if (st.system >= hdr.streakSystemCount || st.emitter >= perSystem[st.system] || !IsFiniteValue(st.lifeTime) ||
            !IsFiniteValue(st.dropPeriod) || !IsFiniteValue(st.textureScale) || !(st.lifeTime > 0.0f) || !(st.dropPeriod > 0.0f) ||
            st.lifeTime / st.dropPeriod > (float)MODEL_STREAK_MAX_NODES)
            return MODEL_ERR_STREAKS;
        // A life of 2 s with a drop period of 0.5 s gives 4 + 3 = 7 nodes, or 14 vertices, added
        // to what the system's other streaks need.
        vertices[st.system] += 2 * ((u64)std::ceil(st.lifeTime / st.dropPeriod) + 3);
        if (vertices[st.system] > MODEL_STREAK_MAX_VERTICES)
            return MODEL_ERR_STREAKS;
    }
    geom->m_streakSystemCount = hdr.streakSystemCount;
    geom->m_streakCount       = hdr.streakCount;
    return 0;
}

// Reads lists of (type, index) pairs and checks that the named object exists. Cloth indices are
// tested against the parsed count, so ReadCloths must run first; clouds are read later, so their
// limit comes from the header. Type 4 with index 2 needs three cloths, and a type above 4 is
// refused.
u32 ReadVisibility(CMdlCursor* cur, const ModelGeomHdr& hdr, ModelGeometry* geom) {
    if (!cur->Fits(4ull * hdr.visRecordCount))
        return MODEL_ERR_VISIBILITY;
    geom->visibility.resize(hdr.visRecordCount);
    for (auto& record : geom->visibility) {
        u32              n;
        std::vector<u32> words;
        if (!cur->Read(&n) || !cur->ReadArray(2ull * n, &words))
            return MODEL_ERR_VISIBILITY;
        record.resize(n);
        for (u32 i = 0; i < n; ++i) {
            const u32 type = words[2 * i], index = words[2 * i + 1];
            const bool inside = type == 0   ? index < hdr.geosetCount
                                : type == 2 ? index < hdr.cloudCount
                                : type == 4 ? index < geom->m_clothCount
                                            : type <= 3;  // types 1 and 3 name objects outside the geometry
            if (!inside)
                return MODEL_ERR_VISIBILITY;
            record[i] = {type, index};
        }
    }
    return 0;
}

// A {min, max} range the simulations take: finite and ordered.
bool RangeFits(const float range[2]) {
    return IsFiniteValue(range[0]) && IsFiniteValue(range[1]) && range[0] <= range[1];
}

// What the cloud simulation needs of a cloud: a scale that is not negative, a particle life that
// is a range above 0, and without a flipbook (columns 0) none of the flipbook's other fields;
// with one, a table of at most MODEL_CLOUD_MAX_FRAMES frames shown at a finite rate not below 0
// (a particle's frame is its age times the rate, rounded).
bool CloudFits(const ModelCloudRec& cloud) {
    if (!(cloud.scale >= 0.0f) || !RangeFits(cloud.lifetime) || !(cloud.lifetime[0] > 0.0f))
        return false;
    if (cloud.flipbook[0])
        return cloud.flipbook[3] <= MODEL_CLOUD_MAX_FRAMES && IsFiniteValue(cloud.flipbookFps) && cloud.flipbookFps >= 0.0f;
    u32 rate;
    // Compares the bits, not the value: without a flipbook a rate of -0.0 is refused, although it
    // equals 0.
    std::memcpy(&rate, &cloud.flipbookFps, 4);
    return !cloud.flipbook[1] && !cloud.flipbook[2] && !cloud.flipbook[3] && !rate;
}

// What an emitter needs: a spawn period above 0, ranges, and a least mass above 0.
bool EmitterFits(const ModelEmitterRec& e) {
    return IsFiniteValue(e.period) && e.period > 0.0f && RangeFits(e.radius) && RangeFits(e.inherit) &&
           RangeFits(e.normal) && RangeFits(e.random) && RangeFits(e.mass) && e.mass[0] > 0.0f;
}

// Reads clouds, emitters and obstacles, then sorts the emitters while remembering which cloud each
// came from. It runs after the material readers because it checks material indices and changes the
// materials that clouds use.
u32 ReadEmitters(CMdlCursor* cur, const ModelGeomHdr& hdr, ModelGeometry* geom) {
    const u64 P = hdr.cloudCount, E = hdr.emitterCount, G = hdr.obstacleCount;
    // The header states the block's size, which must match its counts: 2 clouds, 3 emitters and 1
    // obstacle need 176 + 240 + 24 = 440 bytes. Obstacles alone are refused. At most 256 clouds
    // are allowed because owner stores the cloud index in one byte.
    if (u64(hdr.emitterBlockBytes) != 88 * P + 80 * E + 24 * G || (hdr.emitterBlockBytes && (!P || !E)) || P > 256)
        return MODEL_ERR_CLOUDS;
    std::vector<ModelCloudRec>   clouds;
    std::vector<ModelEmitterRec> emitters;
    std::vector<u32>             types;
    if (!cur->ReadArray(P, &clouds) || !cur->ReadArray(E, &emitters) ||
        !cur->Copy(G, MODEL_OBSTACLE_BYTES, &geom->obstacles) || !cur->ReadArray(G, &types))
        return MODEL_ERR_CLOUDS;
    const u32 layered = (u32)geom->m_layeredMtls.size(), binary = geom->m_binaryMtls.mtlCount;
    for (const ModelEmitterRec& e : emitters)
        if (!EmitterFits(e))
            return MODEL_ERR_CLOUDS;
    // One entry per emitter claimed so far: its cloud and its place within that cloud. While a
    // cloud is handled, owner.size() is the index of its first emitter.
    std::vector<u8> owner, ordinal;
    u64             planes = 0;
    for (u32 c = 0; c < P; ++c) {
        const ModelCloudRec& cloud = clouds[c];
        planes += cloud.groupCount;  // each system's planes follow those of the systems before
        // The emitter limit of 256 keeps the ordinal within a byte. The claim must fit the table
        // before the loop below reads emitters at owner.size() + k.
        if (cloud.emitterCount > 256 || owner.size() + cloud.emitterCount > E || cloud.material >= layered + binary ||
            planes > G || !RaiseTransformCount(cloud.transform, geom) || !CloudFits(cloud))
            return MODEL_ERR_CLOUDS;
        // An emitter keeps about the longest life over its period alive; a period too short for
        // that count would spawn without end.
        double alive = 0;
        // A longest life of 2 s and a period of 0.5 s keep about 4 particles alive; the emitters
        // of one cloud are added together.
        for (u32 k = 0; k < cloud.emitterCount; ++k)
            alive += (double)cloud.lifetime[1] / (double)emitters[owner.size() + k].period;
        if (alive > MODEL_CLOUD_MAX_PARTICLES)
            return MODEL_ERR_CLOUDS;
        for (u32 k = 0; k < cloud.emitterCount; ++k) {
            owner.push_back((u8)c);
            ordinal.push_back((u8)k);
        }
    }
    // Each emitter must belong to a cloud, since the arrays below hold an owner for every one.
    if (owner.size() != E)
        return MODEL_ERR_CLOUDS;
    // Indices past the layered materials go on into the binary ones. The change is made in the
    // shared table, so a geoset using the same material gets it as well.
    for (const ModelCloudRec& cloud : clouds) {
        if (cloud.material < layered) {
            ModelLayeredMtl& mtl = geom->m_layeredMtls[cloud.material];
            mtl.state |= MATERIAL_STATE_CLOUD;
            if (mtl.shader == 0 || mtl.shader == 11)
                mtl.shader = 15;
        } else {
            geom->m_binaryMtls.mtls[cloud.material - layered].state |= MATERIAL_STATE_CLOUD;
        }
    }
    // Sorts indices instead of records, so one order can rearrange the records and their owner and
    // ordinal alike. The key is the low byte of the action point, unsigned, and emitters with
    // equal keys keep their file order.
    std::vector<u32> order(E);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](u32 a, u32 b) { return (u8)emitters[a].actionPoint < (u8)emitters[b].actionPoint; });
    geom->emitters.resize(E * sizeof(ModelEmitterRec));
    geom->emitterCloud.resize(E);
    geom->emitterOrdinal.resize(E);
    for (u32 i = 0; i < E; ++i) {
        std::memcpy(&geom->emitters[i * sizeof(ModelEmitterRec)], &emitters[order[i]], sizeof(ModelEmitterRec));
        geom->emitterCloud[i]   = owner[order[i]];
        geom->emitterOrdinal[i] = ordinal[order[i]];
    }
    geom->clouds.resize(P * sizeof(ModelCloudRec));
    if (P)
        std::memcpy(geom->clouds.data(), clouds.data(), geom->clouds.size());
    geom->obstacleTypes.resize(G);
    // An unknown obstacle type becomes 0 instead of failing the file.
    for (u32 i = 0; i < G; ++i)
        geom->obstacleTypes[i] = types[i] <= 3 ? types[i] : 0;
    geom->cloudCount     = (u32)P;
    geom->m_emitterCount = (u32)E;
    geom->obstacleCount  = (u32)G;
    return 0;
}

}  // namespace

// Moves each file bit to its engine flag, then removes combinations that cancel. Flags 0x3 and
// 0x78 survive only together. File bits 0 and 3 give 0x21, which stays; with bit 1 added, 0x1 and
// 0x2 cancel, which leaves 0x20 alone, and that is cleared too.
u32 MdlTexFlagsFromFile(u32 f) {
    static constexpr u32 BITS[17] = {0x1,   0x2,   0x8,    0x20,   0x200000, 0x40000, 0x800,   0x80,   0x100,
                                     0x200, 0x400, 0x10,   0x40,   0x4000,   0x8000,  0x20000, 0x80000};
    u32 flags = 0;
    for (u32 b = 0; b < 17; ++b)
        if (f & (1u << b))
            flags |= BITS[b];
    // Both flags of a pair set count as neither. This must come before the two tests below, which
    // look at what is left.
    for (u32 pair : {0x1u | 0x2u, 0x8u | 0x20u, 0x10u | 0x40u})
        if ((flags & pair) == pair)
            flags &= ~pair;
    if (!(flags & 0x3))
        flags &= ~0x78u;
    if (!(flags & 0x78))
        flags &= ~0x3u;
    return flags;
}

u32 MdlTexOpFromFile(u32 op) {
    return op < 13 ? TEX_OPS[op] : 0;
}

// Parses the chunk front to back. Sections carry no offsets, so each reader starts where the last
// one stopped and the calls must keep this order. The geometry must be new, with its texture file
// and name lists already filled, because readers append to its arrays and raise its counts. The
// result is 0 or the first error; after an error the geometry is partly filled and must not be
// used.
u32 ModelGeometryParse(ModelGeometry* geom, const void* data, u32 bytes) {
    CMdlCursor   cur(data, bytes);
    ModelGeomHdr hdr;
    if (!cur.Read(&hdr))
        return MODEL_ERR_HEADER;
    if (hdr.version != MODEL_FILE_VERSION)
        return MODEL_ERR_VERSION;
    geom->skelIdentity[0] = hdr.skelIdentity[0];
    geom->skelIdentity[1] = hdr.skelIdentity[1];
    geom->fileFlags       = hdr.fileFlags;
    geom->reduce[0]       = hdr.reduce[0];
    geom->reduce[1]       = hdr.reduce[1];
    if (u32 err = ReadLights(&cur, hdr, geom))
        return err;
    if (u32 err = ReadLayered(&cur, hdr, geom))
        return err;
    if (u32 err = ReadBinary(&cur, hdr, geom))
        return err;
    if (hdr.sectionFlags & MODEL_GEOM_SECTION_CLOTH)
        if (u32 err = ReadCloths(&cur, geom))
            return err;
    if (hdr.sectionFlags & MODEL_GEOM_SECTION_LIGHTNING)
        if (u32 err = ReadLightning(&cur, hdr, geom))
            return err;
    if (u32 err = ReadGeosets(&cur, hdr, hdr.layeredCount + hdr.binaryCount, geom))
        return err;
    if (u32 err = ReadCollision(&cur, hdr, geom))
        return err;
    if (u32 err = ReadStreaks(&cur, hdr, geom))
        return err;
    if (u32 err = ReadVisibility(&cur, hdr, geom))
        return err;
    if (u32 err = ReadEmitters(&cur, hdr, geom))
        return err;
    // The sections must use up the chunk exactly; bytes left over mean that a count was misread or
    // the data is damaged.
    if (cur.Left())
        return MODEL_ERR_TRAILING;
    if (geom->cloudCount || geom->m_clothCount || geom->m_lightningSystemCount)
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
    if (hdr.fileFlags & 0x1000)
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_CLASS_1000;
    // These two file flags request the same reserved transforms that ReadLayered and ReadBinary
    // request when a texture needs them; either source is enough.
    if (hdr.fileFlags & 0x10000)
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
    if (hdr.fileFlags & 0x8000)
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    return 0;
}
