// Model combination. The pieces' geosets, cloths and clouds are gathered into material sets
// (equal materials of different pieces share one set; texture and material file paths are shared
// by name, case folded), then the skin groups of every set are collected, seam vertices of
// different pieces welded onto one position and normal (and one vertex where the texture
// coordinates agree too), the skeleton compacted to the transforms something uses, and the
// combined geometry written in the records the loader makes.
#include "Engine/Model/MdlCombine.h"

#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexSet.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"

#include "Base/Os/Err.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <numeric>
#include <unordered_map>

namespace {

// The two values of ComboSet::mtlType. A piece numbers its materials with the layered ones first
// and the binary ones after them, and the combined geometry is numbered the same way.
constexpr u32 LAYERED_MTL         = 0;
constexpr u32 BINARY_MTL          = 1;
// Sizes the fixed texture arrays of a set. CheckMaterial refuses a material with this many
// textures or more, so at most 15 entries are filled.
constexpr u32 MAX_SET_TEXTURES    = 16;
// Largest number of transforms in one skin group. CheckPiece refuses larger groups, and the fixed
// id arrays in GroupTable::Find, CollectGroups and MergeSeamGroups rely on that.
constexpr u32 MAX_TRANSFORM_IDS   = 4;
// Slots 0 to 5 in the low five bits of a texture's format word name a blit texture handed in by
// the caller; higher values are ordinary textures loaded by path.
constexpr u32 MAX_BLIT_SLOTS      = 6;
constexpr u32 GEOMETRY_BLIT_ONLY  = 0x10;  // a material whose blit texture is missing is left out
constexpr u32 TEXFLAG_TRANSFORM   = 0x800;
// Set in the flags of a transform that is kept for its children or for an action point but gets no
// matrix number.
constexpr u32 BONE_NO_MATRIX      = 0x10000000;
// The two top bits of a source transform's flags survive compaction; the rest of the word is
// rebuilt by BuildMatrixStack.
constexpr u32 BONE_KEPT_BITS      = 0xC0000000;
// In a source transform the low byte is the parent's number counted from 1, with 0 for a root. In
// the compacted table the same byte holds a stack depth instead.
constexpr u32 BONE_PARENT_MASK    = 0xFF;
// The depth has to fit the low byte of a transform's flags and of the skeleton's lastPopCount.
constexpr u32 MAX_POP_DEPTH       = 255;
constexpr u32 MAX_POINTS_PER_BONE = 31;  // the evaluator reads five bits
constexpr u32 MAX_TEXTURE_FILES   = 128;  // a texture reference keeps seven bits for its file
constexpr u32 MAX_CLOUDS          = 256;  // an emitter names its cloud in a byte
// A vertex starts with three position floats (bytes 0 to 11), then the group index (12 to 15),
// then the normal (16 to 27). CheckPiece demands a format with all three parts, which these fixed
// offsets depend on.
constexpr u32 VERTEX_GROUP_OFFSET  = 12;
constexpr u32 VERTEX_NORMAL_OFFSET = 16;

// Shared by the whole file and reset when MdlCombineGeometry starts, so the numbers describe the
// latest combination.
MdlCombineStats s_stats;

// Mixing step of the hashes here. Rotating between words makes the result depend on their order,
// so the same values in another order usually land in a different bucket.
u32 Rotl3(u32 h) {
    return std::rotl(h, 3);
}

// ---- Shared path tables ----------------------------------------------------------------------------------------

struct PathTable {
    // Maps the folded path to its position in names. The folded form serves lookup only; names
    // keeps the spelling that came first.
    std::unordered_map<std::u16string, u32> byName;  // ASCII case folded
    std::vector<std::u16string>             names;   // by index
    u32                                     totalChars = 0;

    // Folds A to Z only and leaves other characters alone, so two paths that differ in the case of
    // an accented letter stay separate entries.
    static std::u16string Fold(const std::u16string& s) {
        std::u16string f = s;
        for (char16_t& c : f)
            if (c >= u'A' && c <= u'Z')
                c = (char16_t)(c - u'A' + u'a');
        return f;
    }
    // Returns the index of path and appends it when it is new. Entering "Art/A.x" into an empty
    // table gives 0, and "art/a.x" afterwards gives 0 again while the first spelling stays.
    u32 Enter(const std::u16string& path) {
        // The index passed in is the size of names before the append, which is the place the new
        // path takes. When the key exists already, emplace leaves the stored index alone.
        auto [it, added] = byName.emplace(Fold(path), (u32)names.size());
        if (added) {
            names.push_back(path);
            totalChars += (u32)path.size();
        }
        return it->second;
    }
};

// The name a piece's path takes in the combined geometry: relative paths of a piece loaded from a
// loose file are joined to its folder; an archive piece's paths stay as they are, but one its own
// path rule refuses (a climbing relative path) names nothing.
std::u16string PiecePath(const ModelGeometry* piece, const std::u16string& dir, const std::u16string& path) {
    // An empty folder is how PieceDir marks a piece that comes from an archive.
    if (dir.empty()) {
        std::u16string checked;
        // The resolver is asked only whether the path is acceptable. Its resolved form in checked
        // is dropped, and the path goes into the table as the piece spelled it.
        if (!path.empty() && !MdlTexResolveModelPath(piece->fileName.c_str(), path, &checked)) {
            CFileLabel label(piece->fileName.c_str());
            LogMsg(LOG_ERROR, "Model: combination ignores the path of '%S' that leaves the art folder", label.Str());
            return std::u16string();
        }
        return path;
    }
    // Absolute paths need no folder; joining one would change its meaning.
    if (!PathIsRelative(path.c_str()))
        return path;
    char16_t joined[260];
    PathCombine(joined, dir.c_str(), path.c_str(), 260);
    return joined;
}

// The folder that a loose piece's relative paths are joined to, or an empty string when the file
// name carries an archive file id.
std::u16string PieceDir(const ModelGeometry* piece) {
    if (ExtractArchiveFileId(piece->fileName.c_str(), nullptr))
        return std::u16string();
    char16_t dir[260];
    PathGetDir(dir, piece->fileName.c_str(), 260);
    return dir;
}

// ---- Sets, groups and seams ------------------------------------------------------------------------------------

struct ComboSet;
struct SeamVertex;
struct GroupData;

// A run of consecutive source vertices that share one skin group, or a single seam vertex. Runs
// are the unit that WriteVertices copies, so a geoset is reordered by group without handling its
// vertices singly.
struct CopyVertex {
    u32         geoset = 0;  // position among the set's gathered geosets
    u32         first = 0, count = 0;
    // Points into the piece's own vertex bytes, so the pieces must stay unchanged until the
    // combined geosets are written.
    const u8*   src = nullptr;
    // Set only on the copy that represents a seam vertex in the output. Copies merged into it
    // leave this null, which WriteVertices asserts.
    SeamVertex* seamVert = nullptr;
};

// A skin group of one set: an ascending list of source skeleton transforms and the vertex runs
// bound to it. A group whose flags stay 0 is left out of the output.
struct GroupData {
    u32                      count = 0;
    u32                      transforms[MAX_TRANSFORM_IDS] = {};
    u32                      flags = 0;  // 1: vertices use it; 2: a cloth or cloth anchor uses it
    // The group's number in the written geoset, or -1 while it has none. Numbers are given after
    // the seam groups are merged, since merging can add groups and empty others.
    i32                      index = -1;
    // Runs in the order they were linked, which is also their vertex order within the group in the
    // output.
    std::vector<CopyVertex*> runs;
};

// The distinct skin groups of one set. Groups are held by pointer so that the addresses in byHash,
// the seam commands and geosetGroups survive the growth of the list.
struct GroupTable {
    std::unordered_map<u32, std::vector<GroupData*>> byHash;
    std::vector<std::unique_ptr<GroupData>>          groups;  // creation order

    // Returns the group with exactly these transforms in whatever order they come, creating it
    // with flags 0 when there is none. The list {7, 2, 5} is sorted to {2, 5, 7}, so it finds the
    // group made from {5, 7, 2}.
    GroupData* Find(u32 count, const u32* transforms) {
        ASSERT_MSG(count && count <= MAX_TRANSFORM_IDS, "transformCount <= MAX_TRANSFORM_IDS");
        u32 sorted[MAX_TRANSFORM_IDS] = {};
        for (u32 i = 0; i < count; ++i) {  // insertion: at most four
            u32 j = i;
            for (; j > 0 && sorted[j - 1] > transforms[i]; --j)
                sorted[j] = sorted[j - 1];
            sorted[j] = transforms[i];
        }
        u32 h = 0;
        for (u32 i = 0; i < count; ++i)
            h = Rotl3(h ^ sorted[i]);
        std::vector<GroupData*>& bucket = byHash[h];
        // Different lists can share a hash, so the count and the sorted ids decide. A repeated id
        // is not removed: {3, 3} and {3} are two groups.
        for (GroupData* g : bucket)
            if (g->count == count && std::equal(sorted, sorted + count, g->transforms))
                return g;
        auto g   = std::make_unique<GroupData>();
        g->count = count;
        std::copy(sorted, sorted + count, g->transforms);
        bucket.push_back(g.get());
        groups.push_back(std::move(g));
        return groups.back().get();
    }
};

// One output vertex made from a seam vertex within one set. rep is the copy that is written; the
// copies in verts have the same texture coordinates and are only redirected to it.
struct SeamCopyCmd {
    CopyVertex*              rep = nullptr;
    std::vector<CopyVertex*> verts;  // merged copies
    GroupData*               group = nullptr;
    ComboSet*                set = nullptr;
};

// A point where geosets meet, identified by the two key words of its seam records. Its copies may
// lie in different sets, and they are written with the one position and normal stored here.
struct SeamVertex {
    u32                       key[2] = {};
    float                     position[3] = {}, normal[3] = {};
    // One entry for each combination of set and distinct texture coordinates found at this point.
    std::vector<SeamCopyCmd*> cmds;
    // The groups of the copies met, merged ones included, so that MergeSeamGroups sees the
    // transforms of them all. The same group can appear more than once.
    std::vector<GroupData*>   groups;
};

// A particle cloud lifted out of its piece together with its emitters and planes. These are
// copies, and their transform and material numbers still belong to the piece.
struct ComboCloud {
    ModelCloudRec             rec;
    std::vector<ModelEmitterRec> emitters;
    std::vector<u8>           planes;  // MODEL_OBSTACLE_BYTES each
    std::vector<u32>          types;
};

// A view of one cloth record inside the piece's cloth bytes. WriteCloth makes the copy it patches.
struct ComboCloth {
    const u8* data = nullptr;
    u64       bytes = 0;
};

// One material of the combined geometry with what is drawn with it. It yields one material record
// and at most one geoset, which merges the gathered geosets, plus its cloths and clouds.
struct ComboSet {
    u32 mtlType = LAYERED_MTL;
    // The piece's material record and its shaders (layered) or textures, constants and texture
    // transforms (binary).
    ModelLayeredMtl                   layered;
    std::vector<ModelLayeredTex>      layers;
    ModelBinaryMtl                    binary;
    std::vector<ModelBinaryTex>       textures;
    std::vector<ModelBinaryConst>     consts;
    std::vector<ModelBinaryTransform> uvAnims;
    // Material number in the combined geometry. It stays -1 until the sets are numbered, and the
    // cloth, cloud and geoset writers read it, so they must run after that.
    i32 index = -1;
    // Visibility track counted from 1; 0 means that none is assigned. Materials that are otherwise
    // equal but hang on different tracks get separate sets, because visibility is listed per
    // written object.
    u32 visTrack = 0;
    u32 mtlPathIndex = 0;
    u32 texCount = 0;
    // Index of each texture's path in the shared table. It replaces the low seven bits of the
    // fileRef word on output.
    u32 texPathIndex[MAX_SET_TEXTURES] = {};
    // The fileRef word as the piece had it. Its bits above the low seven are carried into the
    // combined texture record.
    u32 texWord[MAX_SET_TEXTURES] = {};
    u32 hash = 0;
    // The formats and stride come from the first geoset gathered and stay 0 while the set has only
    // cloths or clouds. vertexCount adds up source vertices before seam copies are merged, so it
    // is an upper bound for outVertexCount.
    u32 grFvf = 0, modelFvf = 0, stride = 0, vertexCount = 0;
    u64 indexCounts[3] = {};
    // Borrowed from the pieces. The position in this list is the number used by
    // CopyVertex::geoset, geosetGroups and remap.
    std::vector<const ModelGeoset*> geosets;
    std::vector<ComboCloth>         cloths;
    std::vector<ComboCloud>         clouds;
    GroupTable                      groupTable;
    // Turns the group index stored in a source vertex into the set's shared group without another
    // hash lookup.
    std::vector<std::vector<GroupData*>> geosetGroups;  // per gathered geoset, by its group index
    std::vector<std::vector<u32>>        remap;         // per gathered geoset: output vertex of each source vertex
    std::vector<u8>                      verts;
    u32                                  outVertexCount = 0;

    // Decides whether two materials can share a set. The type, track and texture count are
    // compared first, so the loops below may index both sides up to the same texCount.
    bool Equals(const ComboSet& o) const {
        if (mtlType != o.mtlType || visTrack != o.visTrack || texCount != o.texCount)
            return false;
        for (u32 i = 0; i < texCount; ++i)
            if (texPathIndex[i] != o.texPathIndex[i] || texWord[i] != o.texWord[i])
                return false;
        if (mtlType == BINARY_MTL) {
            const ModelBinaryMtl &a = binary, &b = o.binary;
            if (a.flags != b.flags || a.state != b.state || a.nameIndex != b.nameIndex || a.colourKey != b.colourKey ||
                uvAnims.size() != o.uvAnims.size() || consts.size() != o.consts.size())
                return false;
            // Only the low five bits of format are compared, because the rest is cleared when the
            // combined texture is written.
            for (u32 i = 0; i < texCount; ++i)
                if ((textures[i].format & 0x1F) != (o.textures[i].format & 0x1F) || textures[i].flags != o.textures[i].flags)
                    return false;
            for (size_t i = 0; i < consts.size(); ++i)
                if (consts[i].flags != o.consts[i].flags || consts[i].key != o.consts[i].key)
                    return false;
            for (size_t i = 0; i < uvAnims.size(); ++i)
                if (uvAnims[i].flags != o.uvAnims[i].flags || uvAnims[i].key != o.uvAnims[i].key)
                    return false;
            return true;
        }
        const ModelLayeredMtl &a = layered, &b = o.layered;
        if (a.flags != b.flags || a.state != b.state || a.value != b.value || a.pixelShader != b.pixelShader ||
            a.shader != b.shader)
            return false;
        for (u32 i = 0; i < texCount; ++i) {
            const ModelLayeredTex &x = layers[i], &y = o.layers[i];
            if ((x.format & 0x1F) != (y.format & 0x1F) || x.flags != y.flags || x.slot != y.slot ||
                x.transformHash != y.transformHash || x.op != y.op)
                return false;
        }
        return true;
    }
};

// Working state of one combination. It owns the sets, seam vertices and copy runs, and the raw
// pointers between them stay valid until the table is destroyed.
struct ComboTable {
    std::unordered_map<u32, std::vector<ComboSet*>> setHash;
    // In creation order. Geosets, cloths, clouds and emitters are later numbered by walking this
    // list, so those walks must agree on its order.
    std::vector<std::unique_ptr<ComboSet>>          sets;
    PathTable                                       texPaths, mtlPaths;
    u32  blitUsed[MAX_BLIT_SLOTS] = {};
    u32  blitUsedCount = 0;
    // Path index chosen for each blit slot, or -1 for none yet. The type is wider than u32 so that
    // -1 cannot be mistaken for an index.
    i64  blitPath[MAX_BLIT_SLOTS] = {-1, -1, -1, -1, -1, -1};
    // Running totals of what new sets will write. They are compared with the finished material
    // tables at the end.
    u32  layeredMtlCount = 0, shaderCount = 0;
    u32  binaryMtlCount = 0, binaryTextureCount = 0, binaryConstCount = 0, binaryUvAnimCount = 0;
    // Keyed by both key words, the first in the upper 32 bits. It is shared by the sets, since a
    // seam may join geosets with different materials.
    std::unordered_map<u64, std::unique_ptr<SeamVertex>> seamHash;
    // Seam vertices in the order they were met. Walking this instead of the hash map keeps the
    // merging order, and with it the group numbers, independent of the hash layout.
    std::vector<SeamVertex*>                             seamOrder;
    // A deque keeps the addresses of its elements when more are appended, which the groups and
    // seam commands depend on.
    std::deque<CopyVertex>                               copyPool;
    std::deque<SeamCopyCmd>                              cmdPool;
};

u32 BlitSlot(u32 word) {
    return word & 0x1F;
}

// The shared path index for a texture. For a blit slot the first path wins: if slot 2 first
// received index 4, a later texture with slot 2 also gets 4 and its own path is not entered.
u32 TexPathIndex(ComboTable* tbl, const ModelGeometry* piece, const std::u16string& dir, const std::u16string& path,
                 u32 textureWord) {
    const u32 slot = BlitSlot(textureWord);
    if (slot < MAX_BLIT_SLOTS && tbl->blitPath[slot] != -1)
        return (u32)tbl->blitPath[slot];  // blit textures come per model: one path per slot
    const u32 index = tbl->texPaths.Enter(PiecePath(piece, dir, path));
    if (slot < MAX_BLIT_SLOTS)
        tbl->blitPath[slot] = index;
    return index;
}

// Notes that a blit slot is in use, counting a slot once however many textures name it.
void MarkBlit(ComboTable* tbl, u32 word) {
    const u32 slot = BlitSlot(word);
    if (slot < MAX_BLIT_SLOTS && !tbl->blitUsed[slot]) {
        tbl->blitUsed[slot] = 1;
        ++tbl->blitUsedCount;
    }
}

// The set of a material of piece (the piece was checked whole): an existing equal set, or a new
// one entered in the table. Null when the material's blit texture is missing under flag 0x10.
ComboSet* SetFind(ComboTable* tbl, const ModelGeometry* piece, const std::u16string& dir, u32 mtlIndex,
                  u32 geometryFlags, u32 visTrack, const u32* blitPresent) {
    // The candidate is built completely before the table is searched, because Equals compares
    // shared path indices as well as records. It is discarded when an equal set exists, but the
    // paths it entered stay.
    auto set      = std::make_unique<ComboSet>();
    set->visTrack = visTrack;
    const u32 layeredCount = (u32)piece->m_layeredMtls.size();
    const auto& names = piece->textureFiles.names;
    // Layered materials take the first numbers. With 3 layered materials, index 2 is the last of
    // them and index 5 is binary material 2.
    if (mtlIndex < layeredCount) {
        const ModelLayeredMtl& mtl = piece->m_layeredMtls[mtlIndex];
        // This test runs before a path is entered, so a material that is left out adds nothing to
        // the path tables or blit slots.
        for (u32 i = 0; i < mtl.texCount; ++i) {
            const u32 slot = BlitSlot(piece->layeredTextures[mtl.firstTex + i].format);
            if ((geometryFlags & GEOMETRY_BLIT_ONLY) && slot < MAX_BLIT_SLOTS && !blitPresent[slot])
                return nullptr;
        }
        set->mtlType  = LAYERED_MTL;
        set->layered  = mtl;
        set->texCount = mtl.texCount;
        set->layers.assign(piece->layeredTextures.begin() + mtl.firstTex,
                           piece->layeredTextures.begin() + mtl.firstTex + mtl.texCount);
        for (u32 i = 0; i < mtl.texCount; ++i) {
            const ModelLayeredTex& t = set->layers[i];
            set->texPathIndex[i] = TexPathIndex(tbl, piece, dir, names[t.fileRef & 0x7F], t.format);
            set->texWord[i]      = t.fileRef;
            MarkBlit(tbl, t.format);
        }
        // The layered hash covers the flags and each layer's op and flags but not the textures.
        // Materials that differ only in textures therefore share a bucket, and Equals separates
        // them.
        u32 h = mtl.flags;
        for (u32 i = 0; i < mtl.texCount; ++i)
            h = Rotl3(h ^ set->layers[i].op ^ set->layers[i].flags);
        set->hash = h;
    } else {
        const ModelBinaryMtl& mtl = piece->m_binaryMtls.mtls[mtlIndex - layeredCount];
        const auto&           bin = piece->m_binaryMtls;
        // The same test as for layered materials, again ahead of the path tables.
        for (u32 i = 0; i < mtl.texCount; ++i) {
            const u32 slot = BlitSlot(bin.textures[mtl.firstTex + i].format);
            if ((geometryFlags & GEOMETRY_BLIT_ONLY) && slot < MAX_BLIT_SLOTS && !blitPresent[slot])
                return nullptr;
        }
        set->mtlType  = BINARY_MTL;
        set->binary   = mtl;
        set->texCount = mtl.texCount;
        set->textures.assign(bin.textures.begin() + mtl.firstTex, bin.textures.begin() + mtl.firstTex + mtl.texCount);
        set->consts.assign(bin.consts.begin() + mtl.firstConst, bin.consts.begin() + mtl.firstConst + mtl.constCount);
        set->uvAnims.assign(bin.transforms.begin() + mtl.firstTransform,
                            bin.transforms.begin() + mtl.firstTransform + mtl.transformCount);
        set->mtlPathIndex = tbl->mtlPaths.Enter(PiecePath(piece, dir, piece->names.names[mtl.nameIndex]));
        for (u32 i = 0; i < mtl.texCount; ++i) {
            const ModelBinaryTex& t = set->textures[i];
            set->texPathIndex[i]    = TexPathIndex(tbl, piece, dir, names[t.fileRef & 0x7F], t.format);
            set->texWord[i]         = t.fileRef;
            MarkBlit(tbl, t.format);
        }
        // Built from shared path indices, so it has a meaning only together with the path tables
        // that gave them. FormatsAgree copies those tables before it compares hashes.
        u32 h = set->mtlPathIndex;
        for (u32 i = 0; i < mtl.texCount; ++i)
            h = Rotl3(h ^ set->texPathIndex[i]);
        set->hash = h;
    }
    std::vector<ComboSet*>& bucket = tbl->setHash[set->hash];
    for (ComboSet* other : bucket)
        if (other->Equals(*set))
            return other;
    // The bucket holds the plain address of the set, which does not change when ownership moves
    // into sets below.
    bucket.push_back(set.get());
    if (set->mtlType == LAYERED_MTL) {
        ++tbl->layeredMtlCount;
        tbl->shaderCount += set->texCount;
    } else {
        ++tbl->binaryMtlCount;
        tbl->binaryTextureCount += set->texCount;
        tbl->binaryConstCount += (u32)set->consts.size();
        tbl->binaryUvAnimCount += (u32)set->uvAnims.size();
    }
    tbl->sets.push_back(std::move(set));
    return tbl->sets.back().get();
}

// ---- Piece checks ----------------------------------------------------------------------------------------------

struct ClothView {
    // Pointers to the parts of one cloth record. They point into the viewed bytes and hold nothing
    // of their own.
    ModelClothHdr h{};
    const u8*     groupCounts = nullptr;  // listA words
    const u8*     transforms = nullptr;   // listB words
    const u8*     anchors = nullptr;      // recordCount records of MODEL_CLOTH_RECORD_BYTES
    u64           bytes = 0;
};

// The cloth record at `at` of `left` bytes; false when it does not fit.
bool ViewCloth(const u8* at, u64 left, ClothView* v) {
    // The header must fit before its counts can be read, and the size computed from those counts
    // must fit before pointers are formed. Records follow one another at arbitrary offsets, hence
    // the copy instead of a cast.
    if (left < sizeof(ModelClothHdr))
        return false;
    std::memcpy(&v->h, at, sizeof(v->h));
    v->bytes = MdlClothRecordBytes(v->h);
    if (v->bytes > left)
        return false;
    const ModelClothHdr& h = v->h;
    // Flag 0x40 decides whether the block of words after the transform list has one word per
    // vertex or one per locked vertex.
    const u64 n = h.vertexCount, V = (h.flags & 0x40) ? n : h.lockedCount;
    v->groupCounts = at + sizeof(ModelClothHdr);
    v->transforms  = v->groupCounts + 4ull * h.listA;
    // The anchors lie behind the transforms, the V words, the vertex data and the 16-bit indices.
    // With listB 3, V 4, 10 vertices, one texture set and 12 indices, that is 4 * 7 + 10 * 20 + 24
    // = 252 bytes after the transforms.
    v->anchors     = v->transforms + 4ull * (h.listB + V) + n * (12 + 8ull * h.texSets) + 2ull * h.indexCount;
    return true;
}

// Returns the reason a material cannot be taken, or null. SetFind indexes textures, files and
// names without tests of its own and relies on this having passed.
const char* CheckMaterial(const ModelGeometry* piece, u32 mtlIndex) {
    const u32 layeredCount = (u32)piece->m_layeredMtls.size();
    const u32 files        = (u32)piece->textureFiles.names.size();
    if (mtlIndex < layeredCount) {
        const ModelLayeredMtl& mtl = piece->m_layeredMtls[mtlIndex];
        if (mtl.texCount >= MAX_SET_TEXTURES)
            return "16 or more layers in a material";
        for (u32 i = 0; i < mtl.texCount; ++i) {
            const ModelLayeredTex& t = piece->layeredTextures[mtl.firstTex + i];
            if (t.transformHash && !(t.flags & TEXFLAG_TRANSFORM))
                return "texture transform without its flag";
            if ((t.fileRef & 0x7F) >= files)
                return "texture path index out of range";
        }
        return nullptr;
    }
    // The subtraction cannot wrap, as smaller indices were handled above. With 3 layered
    // materials, index 5 is tested as binary material 2.
    if (mtlIndex - layeredCount >= piece->m_binaryMtls.mtlCount)
        return "material index out of range";
    const ModelBinaryMtl& mtl = piece->m_binaryMtls.mtls[mtlIndex - layeredCount];
    if (mtl.texCount >= MAX_SET_TEXTURES)
        return "16 or more textures in a material";
    if (mtl.nameIndex >= piece->names.names.size())
        return "material path index out of range";
    for (u32 i = 0; i < mtl.texCount; ++i)
        if ((piece->m_binaryMtls.textures[mtl.firstTex + i].fileRef & 0x7F) >= files)
            return "texture path index out of range";
    return nullptr;
}

// Why the combination cannot take piece, or null. Every check is made before anything of the
// piece is gathered.
const char* CheckPiece(const ModelGeometry* piece, const ModelSkeleton* skel, std::vector<u8>* geoVis,
                       std::vector<u8>* cloudVis, std::vector<u8>* clothVis) {
    // Group, cloud, cloth and emitter transforms are checked against the combined skeleton's
    // count, as later steps use them directly as indices into tables of that size.
    const u64 transforms = skel->transforms.size();
    // The gathering below has no path for lights, lightning or streaks, so a piece that has them
    // is refused rather than losing them silently.
    if (piece->m_lightCount)
        return "lights";
    if (piece->m_lightningSystemCount)
        return "lightning";
    if (piece->m_streakSystemCount || piece->m_streakCount)
        return "streaks";
    // One byte per object for its track, where 0 means it is on none. Gather passes these bytes to
    // SetFind as visTrack.
    geoVis->assign(piece->geosets.size(), 0);
    cloudVis->assign(piece->cloudCount, 0);
    clothVis->assign(piece->m_clothCount, 0);
    for (size_t r = 0; r < piece->visibility.size(); ++r) {
        for (const auto& [type, index] : piece->visibility[r]) {
            // Object types 0, 2 and 4 are geosets, clouds and cloths. Type 3 leaves table null and
            // is skipped, while type 1 and types above 4 refuse the piece.
            std::vector<u8>* table = type == 0 ? geoVis : type == 2 ? cloudVis : type == 4 ? clothVis : nullptr;
            if (type == 1 || type > 4)
                return "visibility object type";
            if (!table)
                continue;  // action points are the skeleton's
            if (index >= table->size())
                return "visibility object index out of range";
            // Row r stands for track r + 1, since 0 is taken by objects without a track.
            if (r + 1 > skel->visTracks.size())
                return "visibility track the skeleton does not have";
            (*table)[index] = (u8)std::min<size_t>(r + 1, 255);
        }
    }
    // The track is held in a byte. Row 255 would be track 256, capped above to the same value as
    // row 254, so tables of more than 255 rows are refused.
    if (piece->visibility.size() > 255)
        return "visibility track the skeleton does not have";
    // Clouds with their emitters and planes.
    u64 planes = 0;
    for (u32 c = 0; c < piece->cloudCount; ++c) {
        const auto cloud = MdlLoad<ModelCloudRec>(piece->clouds.data() + sizeof(ModelCloudRec) * c);
        // Written as a negated comparison so that a NaN scale is refused as well.
        if (!(cloud.scale >= 0.0f))
            return "negative cloud scale";
        // -1 stands for a cloud without a transform; other negative values are refused.
        if (cloud.transform < -1 || (cloud.transform >= 0 && (u64)cloud.transform >= transforms))
            return "cloud transform beyond the skeleton's";
        if (const char* why = CheckMaterial(piece, cloud.material))
            return why;
        planes += cloud.groupCount;
    }
    // Planes are stored one cloud after another, so the sum of the clouds' counts must be covered
    // by both the plane bytes and the type list that Gather slices.
    if (planes > piece->obstacleCount || piece->obstacles.size() < planes * MODEL_OBSTACLE_BYTES ||
        piece->obstacleTypes.size() < planes)
        return "cloud planes";
    // Emitter records, their owning cloud and their ordinal are three parallel arrays, and the
    // loop below indexes them by one number.
    if (piece->emitterCloud.size() < piece->m_emitterCount || piece->emitterOrdinal.size() < piece->m_emitterCount ||
        piece->emitters.size() < (u64)piece->m_emitterCount * sizeof(ModelEmitterRec))
        return "emitters";
    for (u32 e = 0; e < piece->m_emitterCount; ++e) {
        const auto em = MdlLoad<ModelEmitterRec>(piece->emitters.data() + sizeof(ModelEmitterRec) * e);
        if (em.transform >= transforms)
            return "emitter transform beyond the skeleton's";
        if (piece->emitterCloud[e] >= piece->cloudCount)
            return "emitter of no cloud";
    }
    // Cloths.
    const u8* at   = piece->cloths.data();
    u64       left = piece->cloths.size();
    // Cloth records vary in size, so they can only be walked from the front, each starting where
    // the one before it ended.
    for (u32 i = 0; i < piece->m_clothCount; ++i) {
        ClothView v;
        if (!ViewCloth(at, left, &v))
            return "cloth record";
        u64 sum = 0;
        for (u32 g = 0; g < v.h.listA; ++g) {
            const u32 n = MdlLoad<u32>(v.groupCounts + 4ull * g);
            // An empty group would trip the assertion in GroupTable::Find, and a larger one would
            // overrun the four ids in CollectGroups.
            if (!n || n > MAX_TRANSFORM_IDS)
                return "cloth group of more than 4 transforms";
            sum += n;
        }
        // The group sizes must add up to the transform list exactly, because CollectGroups walks
        // that list by them without a bounds test.
        if (sum != v.h.listB)
            return "cloth group sizes";
        for (u32 k = 0; k < v.h.listB; ++k)
            if (MdlLoad<u32>(v.transforms + 4ull * k) >= transforms)
                return "cloth transform beyond the skeleton's";
        for (u32 k = 0; k < v.h.recordCount; ++k)
            if (MdlLoad<u32>(v.anchors + (u64)MODEL_CLOTH_RECORD_BYTES * k) >= transforms)
                return "cloth anchor transform beyond the skeleton's";
        if (const char* why = CheckMaterial(piece, v.h.material))
            return why;
        at += v.bytes;
        left -= v.bytes;
    }
    // Geosets.
    for (const ModelGeoset& g : piece->geosets) {
        if (const char* why = CheckMaterial(piece, g.material))
            return why;
        // Position, group and normal are read and rewritten at fixed offsets, so a format lacking
        // one of them, or carrying a diffuse colour, is refused.
        if (!(g.grFvf & GR_FVF_POSITION) || !(g.grFvf & GR_FVF_GROUP) || !(g.grFvf & GR_FVF_NORMAL) ||
            (g.grFvf & GR_FVF_DIFFUSE))
            return "geoset format";
        if (g.stride != GrFvfGetStride(g.grFvf) || g.vertices.size() != (u64)g.vertexCount * g.stride ||
            g.vertexCount > GR_GEOSET_MAX_VERTICES)
            return "geoset vertices";
        u64 sum = 0;
        for (u32 n : g.groupTransformCounts) {
            if (!n || n > MAX_TRANSFORM_IDS)
                return "group of more than 4 transforms";
            sum += n;
        }
        if (sum != g.groupTransforms.size())
            return "group transform list";
        for (u32 t : g.groupTransforms)
            if (t >= transforms)
                return "group transform beyond the skeleton's";
        // The group index stored in a vertex later selects an entry of geosetGroups directly.
        for (u32 v = 0; v < g.vertexCount; ++v)
            if (MdlLoad<u32>(g.vertices.data() + (u64)v * g.stride + VERTEX_GROUP_OFFSET) >= g.groupTransformCounts.size())
                return "vertex group";
        // The indices of the three detail levels go through the remap table, which has one entry
        // per source vertex.
        for (u32 level = 0; level < 3; ++level)
            for (u16 index : g.indices[level])
                if (index >= g.vertexCount)
                    return "index out of range";
        if (g.seams.size() % MODEL_SEAM_BYTES)
            return "seam records";
        // Seam records must name strictly rising vertices, because CopyVertices follows them with
        // a single cursor. A list such as 3, 7, 7 is refused, and so is 7, 3.
        i64 last = -1;
        for (size_t s = 0; s < g.seams.size(); s += MODEL_SEAM_BYTES) {
            const u32 v = MdlLoad<u32>(g.seams.data() + s);
            if ((i64)v <= last || v >= g.vertexCount)
                return "seam records";
            last = v;
        }
    }
    return nullptr;
}

// Whether the piece's geosets agree with the format of the set each lands in (a set takes the
// format of its first geoset). Sets are looked up without entering new ones.
bool FormatsAgree(ComboTable* tbl, const ModelGeometry* piece, const std::u16string& dir, u32 geometryFlags,
                  const std::vector<u8>& geoVis, const u32* blitPresent) {
    // SetFind enters paths and sets as it searches, so it runs here against a throwaway table that
    // starts with the real path indices. A refused piece thus leaves the real table unchanged.
    ComboTable probe;  // paths as the real table would give them
    probe.texPaths = tbl->texPaths;
    probe.mtlPaths = tbl->mtlPaths;
    std::copy(tbl->blitPath, tbl->blitPath + MAX_BLIT_SLOTS, probe.blitPath);
    std::vector<std::pair<ComboSet*, u32>> seen;  // new sets of this piece and their format
    for (size_t i = 0; i < piece->geosets.size(); ++i) {
        const ModelGeoset& g   = piece->geosets[i];
        ComboSet*          set = SetFind(&probe, piece, dir, g.material, geometryFlags, geoVis[i], blitPresent);
        if (!set)
            continue;
        u32 fvf = 0;
        // The probe set is not in the real table, so equal sets are searched for there. One whose
        // grFvf is 0 has only cloths or clouds so far and does not fix a format.
        for (const auto& bucket : tbl->setHash)
            for (ComboSet* existing : bucket.second)
                if (existing->hash == set->hash && existing->Equals(*set) && existing->grFvf)
                    fvf = existing->grFvf;
        // Geosets of this piece that share a new material must also agree among themselves. Equal
        // materials return the same probe set, so the pointer identifies them.
        for (auto& [s, f] : seen)
            if (s == set && !fvf)
                fvf = f;
        if (fvf && fvf != g.grFvf)
            return false;
        if (!fvf)
            seen.emplace_back(set, g.grFvf);
    }
    return true;
}

// ---- Gathering -------------------------------------------------------------------------------------------------

void Gather(ComboTable* tbl, u32 count, ModelGeometry* const* pieces, const ModelSkeleton* skel, const u32* blitPresent,
            u32* geometryFlags, u32* fileFlags, u32* perGeomFlags) {
    tbl->sets.reserve(tbl->sets.size() + 2ull * count);
    CFileLabel skelLabel(skel->fileName.c_str());
    for (u32 i = 0; i < count; ++i) {
        const ModelGeometry* piece = pieces[i];
        // Cleared first, so a refused piece reports 0 to the caller.
        perGeomFlags[i]            = 0;
        CFileLabel label(piece->fileName.c_str());
        // The piece must have been built for this skeleton, since its transform numbers are used
        // as they are. The second identity word does the same for the visibility tracks.
        if (piece->skelIdentity[0] != skel->modelSignature) {
            LogMsg(LOG_ERROR, "Unmatched skeletons for '%S' and '%S'", skelLabel.Str(), label.Str());
            ++s_stats.refused;
            continue;
        }
        if (piece->skelIdentity[1] != skel->visSignature) {
            LogMsg(LOG_ERROR, "Unmatched visability for '%S' and '%S'", skelLabel.Str(), label.Str());
            ++s_stats.refused;
            continue;
        }
        std::vector<u8>      geoVis, cloudVis, clothVis;
        const std::u16string dir = PieceDir(piece);
        // The checks come before the flags are merged and the sets are touched, so a refused piece
        // contributes nothing. The other pieces are still combined.
        const char*          why = CheckPiece(piece, skel, &geoVis, &cloudVis, &clothVis);
        if (!why && !FormatsAgree(tbl, piece, dir, *geometryFlags | piece->m_geometryFlags, geoVis, blitPresent))
            why = "geoset format differs from its set's";
        if (why) {
            LogMsg(LOG_ERROR, "Model: combination leaves out '%S' (%s)", label.Str(), why);
            ++s_stats.refused;
            continue;
        }
        perGeomFlags[i] = piece->fileFlags;
        *fileFlags |= piece->fileFlags;
        *geometryFlags |= piece->m_geometryFlags;

        // Clouds with their emitters (in ordinal order) and planes.
        u64 plane = 0;
        for (u32 c = 0; c < piece->cloudCount; ++c) {
            const auto cloud = MdlLoad<ModelCloudRec>(piece->clouds.data() + sizeof(ModelCloudRec) * c);
            // The plane position advances even when the cloud is left out below, as the planes of
            // the next cloud follow in the piece. With 2 and 3 planes, the second cloud takes
            // planes 2 to 4.
            const u64  first = plane;
            plane += cloud.groupCount;
            // The flags used are those merged so far. Once a piece with flag 0x10 is accepted, the
            // blit texture test applies to the materials of later pieces too.
            ComboSet* set = SetFind(tbl, piece, dir, cloud.material, *geometryFlags, cloudVis[c], blitPresent);
            if (!set)
                continue;
            ComboCloud out;
            out.rec = cloud;
            std::vector<std::pair<u8, u32>> mine;
            for (u32 e = 0; e < piece->m_emitterCount; ++e)
                if (piece->emitterCloud[e] == c)
                    mine.emplace_back(piece->emitterOrdinal[e], e);
            // Emitters with equal ordinals keep their order in the piece.
            std::stable_sort(mine.begin(), mine.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [ordinal, e] : mine)
                out.emitters.push_back(MdlLoad<ModelEmitterRec>(piece->emitters.data() + sizeof(ModelEmitterRec) * e));
            // The count follows the emitters that name this cloud, not the number stored in the
            // record.
            out.rec.emitterCount = (u32)out.emitters.size();
            out.planes.assign(piece->obstacles.begin() + first * MODEL_OBSTACLE_BYTES,
                              piece->obstacles.begin() + plane * MODEL_OBSTACLE_BYTES);
            out.types.assign(piece->obstacleTypes.begin() + first, piece->obstacleTypes.begin() + plane);
            set->clouds.push_back(std::move(out));
        }
        // Cloths.
        const u8* at = piece->cloths.data();
        for (u32 c = 0; c < piece->m_clothCount; ++c) {
            ClothView v;
            // The result is not tested because CheckPiece has viewed the same records with the
            // same bounds.
            ViewCloth(at, piece->cloths.data() + piece->cloths.size() - at, &v);
            ComboSet* set = SetFind(tbl, piece, dir, v.h.material, *geometryFlags, clothVis[c], blitPresent);
            if (set)
                set->cloths.push_back({at, v.bytes});
            at += v.bytes;
        }
        // Geosets.
        for (size_t g = 0; g < piece->geosets.size(); ++g) {
            const ModelGeoset& geo = piece->geosets[g];
            ComboSet*          set = SetFind(tbl, piece, dir, geo.material, *geometryFlags, geoVis[g], blitPresent);
            if (!set)
                continue;
            // The first geoset fixes the set's format. FormatsAgree has made sure that later ones
            // have the same, so vertices can be copied byte for byte.
            if (set->geosets.empty()) {
                set->grFvf    = geo.grFvf;
                set->modelFvf = geo.modelFvf;
                set->stride   = geo.stride;
            }
            ASSERT_MSG(set->grFvf == geo.grFvf, "combo->fvf == geoHdr.fvf");
            set->geosets.push_back(&geo);
            for (u32 level = 0; level < 3; ++level)
                set->indexCounts[level] += geo.indices[level].size();
            set->vertexCount += geo.vertexCount;
        }
    }
}

// ---- Skin groups and seams -------------------------------------------------------------------------------------

void CollectGroups(ComboSet* set, std::vector<u32>* boneFlags) {
    // Marks the transforms that cloths and clouds use with 1, meaning a matrix is needed, and
    // enters the skin groups of the set. Geoset groups get no flag yet; that waits until vertex
    // runs are linked.
    for (const ComboCloth& cloth : set->cloths) {
        ClothView v;
        ViewCloth(cloth.data, cloth.bytes, &v);
        u32 t = 0;
        for (u32 g = 0; g < v.h.listA; ++g) {
            const u32 n = MdlLoad<u32>(v.groupCounts + 4ull * g);
            u32       ids[MAX_TRANSFORM_IDS];
            for (u32 k = 0; k < n; ++k) {
                ids[k]                = MdlLoad<u32>(v.transforms + 4ull * (t + k));
                (*boneFlags)[ids[k]] = 1;
            }
            // Flag 2 keeps the group in the output even when no vertex uses it.
            set->groupTable.Find(n, ids)->flags |= 2;
            t += n;
        }
        ASSERT_MSG(t == v.h.listB, "transCount==cloth.transCount");
        for (u32 k = 0; k < v.h.recordCount; ++k) {
            const u32 id      = MdlLoad<u32>(v.anchors + (u64)MODEL_CLOTH_RECORD_BYTES * k);
            (*boneFlags)[id] = 1;
            // An anchor follows a single transform, so it is entered as a group of one.
            set->groupTable.Find(1, &id)->flags |= 2;
        }
    }
    set->geosetGroups.resize(set->geosets.size());
    for (size_t i = 0; i < set->geosets.size(); ++i) {
        const ModelGeoset& g = *set->geosets[i];
        size_t             t = 0;
        for (u32 n : g.groupTransformCounts) {
            // Groups with the same transforms in different geosets meet in one shared group here,
            // which is what lets their vertices be written together.
            set->geosetGroups[i].push_back(set->groupTable.Find(n, g.groupTransforms.data() + t));
            t += n;
        }
        ASSERT_MSG(t == g.groupTransforms.size(), "transforms==transTerm");
    }
    for (const ComboCloud& cloud : set->clouds)
        if (cloud.rec.transform >= 0)  // transform 0 needs its matrix as much as any other
            (*boneFlags)[(u32)cloud.rec.transform] = 1;
}

// Binds a run to a group; flag 1 is set exactly while the group has runs.
void LinkRun(GroupData* group, CopyVertex* run) {
    group->runs.push_back(run);
    group->flags |= 1;
}

// Flag 1 goes with the last run, but flag 2 stays, so a group that a cloth needs is still written
// after its vertices have moved away.
void UnlinkRun(GroupData* group, CopyVertex* run) {
    auto it = std::find(group->runs.begin(), group->runs.end(), run);
    ASSERT(it != group->runs.end());
    group->runs.erase(it);
    if (group->runs.empty())
        group->flags &= ~1u;
}

// A format without texture coordinates cannot differ in them, so such copies match.
bool TexCoordsMatch(u32 grFvf, u32 stride, const u8* a, const u8* b) {
    if (!(grFvf & GR_FVF_TEXCOORDS(8)))
        return true;
    return MdlFvfTexCoordsMatch(grFvf, stride, a, b) != 0;
}

void CopyVertices(ComboTable* tbl, ComboSet* set, std::vector<u32>* boneFlags) {
    // Splits each geoset into runs of one group and single seam vertices. With groups 0, 0, 0, 1
    // and a seam at vertex 2, the pieces are vertices 0 to 1, seam vertex 2 and vertex 3.
    for (u32 gi = 0; gi < set->geosets.size(); ++gi) {
        const ModelGeoset& g       = *set->geosets[gi];
        const u32          seams   = (u32)(g.seams.size() / MODEL_SEAM_BYTES);
        u32                seam    = 0;
        auto               seamAt  = [&](u32 s) { return MdlLoad<u32>(g.seams.data() + (u64)s * MODEL_SEAM_BYTES); };
        auto               groupOf = [&](u32 v) {
            return MdlLoad<u32>(g.vertices.data() + (u64)v * g.stride + VERTEX_GROUP_OFFSET);
        };
        u32 v = 0;
        while (v < g.vertexCount) {
            const u8* src = g.vertices.data() + (u64)v * g.stride;
            GroupData* group = set->geosetGroups[gi][groupOf(v)];
            if (seam < seams && seamAt(seam) == v) {
                const u8* rec = g.seams.data() + (u64)seam * MODEL_SEAM_BYTES;
                const u32 k0 = MdlLoad<u32>(rec + 4), k1 = MdlLoad<u32>(rec + 8);
                auto&     slot = tbl->seamHash[(u64)k0 << 32 | k1];
                if (!slot) {
                    slot = std::make_unique<SeamVertex>();
                    slot->key[0] = k0, slot->key[1] = k1;
                    // The first copy met supplies position and normal for the rest, which closes
                    // small gaps between pieces.
                    std::memcpy(slot->position, src, 12);
                    std::memcpy(slot->normal, src + VERTEX_NORMAL_OFFSET, 12);
                    tbl->seamOrder.push_back(slot.get());
                }
                SeamVertex* sv = slot.get();
                // Recorded for merged copies too, since their transforms count towards the common
                // group. The transforms are not marked as used here; MergeSeamGroups decides that
                // once the ordinary vertices of the sets are known.
                sv->groups.push_back(group);
                CopyVertex& run = tbl->copyPool.emplace_back();
                run.geoset = gi, run.first = v, run.count = 1, run.src = src;
                SeamCopyCmd* into = nullptr;
                // Copies can become one vertex only inside a set, as a set is one vertex buffer.
                // Different texture coordinates also need separate vertices, though these still
                // share position and normal.
                for (SeamCopyCmd* cmd : sv->cmds)
                    if (cmd->set == set && TexCoordsMatch(set->grFvf, set->stride, cmd->rep->src, src)) {
                        into = cmd;
                        break;
                    }
                if (into) {
                    // A merged copy is not linked to a group, so it is not written. WriteVertices
                    // points its remap entry at the representative.
                    into->verts.push_back(&run);
                    ++s_stats.seamMerges;
                } else {
                    SeamCopyCmd& cmd = tbl->cmdPool.emplace_back();
                    cmd.rep = &run, cmd.group = group, cmd.set = set;
                    run.seamVert = sv;
                    sv->cmds.push_back(&cmd);
                    LinkRun(group, &run);
                }
                ++seam;
                ++v;
                continue;
            }
            const u32 gid = groupOf(v);
            // Ordinary vertices need matrices for the transforms of their group, whatever the
            // seams settle on later.
            for (u32 k = 0; k < group->count; ++k)
                (*boneFlags)[group->transforms[k]] = 1;
            CopyVertex& run = tbl->copyPool.emplace_back();
            run.geoset = gi, run.first = v, run.src = src;
            u32 n = 0;
            // The run ends at a change of group or at the next seam vertex. The first vertex meets
            // the conditions, so n is at least 1 and the outer loop moves on.
            while (v + n < g.vertexCount && groupOf(v + n) == gid && !(seam < seams && seamAt(seam) == v + n))
                ++n;
            run.count = n;
            v += n;
            LinkRun(group, &run);
        }
        ASSERT_MSG(v == g.vertexCount, "srcVertexIndex == geoHdr.vertexCount");
        ASSERT_MSG(seam == seams, "seamTerm==currSeamVert");
    }
}

// Gives the copies of a seam vertex one common group, so that they move together and the seam
// stays closed. It needs the marks from all sets, so it runs after CopyVertices has finished with
// them.
void MergeSeamGroups(ComboTable* tbl, std::vector<u32>* boneFlags, bool* warned) {
    for (SeamVertex* sv : tbl->seamOrder) {
        u32 count = 0, ids[MAX_TRANSFORM_IDS];
        for (GroupData* g : sv->groups) {
            for (u32 k = 0; k < g->count; ++k) {
                const u32 t = g->transforms[k];
                // Only transforms already in use are taken, so a seam does not keep extra bones
                // alive. With groups {2, 5} and {5, 9} and transform 9 unused, both copies end up
                // in {2, 5}.
                if (!(*boneFlags)[t] || std::find(ids, ids + count, t) != ids + count)
                    continue;
                // A group holds four transforms. Those found after the fourth are dropped, and the
                // message is logged once for the whole combination.
                if (count == MAX_TRANSFORM_IDS) {
                    if (!*warned)
                        LogMsg(LOG_ERROR, "too many seam groups for combine");
                    *warned = true;
                    continue;
                }
                ids[count++] = t;
            }
        }
        // Nothing else uses these transforms, so they are marked as needed and the copies keep
        // their own groups. Seam vertices handled later see the new marks.
        if (!count) {
            for (GroupData* g : sv->groups)
                for (u32 k = 0; k < g->count; ++k)
                    (*boneFlags)[g->transforms[k]] = 1;
            continue;
        }
        for (SeamCopyCmd* cmd : sv->cmds) {
            GroupData* unionGroup = cmd->set->groupTable.Find(count, ids);
            if (unionGroup == cmd->group)
                continue;
            // The representative moves to the common group. If it was the last run of its old
            // group, that group loses flag 1 and may drop out of the output.
            UnlinkRun(cmd->group, cmd->rep);
            LinkRun(unionGroup, cmd->rep);
            cmd->group = unionGroup;
        }
    }
}

// ---- Skeleton --------------------------------------------------------------------------------------------------

struct TransformRemap {
    u32 flags = 0;
    // 0 drops the transform, 1 keeps it with a matrix, 2 keeps it without one for its children or
    // an action point.
    u32 boneFlags = 0;
    // Position in the compacted transform table, or -1 for a dropped transform.
    i32 newIndex = -1;
    // Number among the transforms that have matrices, or -1. Vertex groups, cloths and clouds of
    // the combined geometry use this number and not newIndex.
    i32 matrix = -1;
    // Action points on this transform, skeleton and emitter points together.
    u32 points = 0;
};

// An action point on its way into the combined table, with what is needed to find it again after
// sorting.
struct ActionEntry {
    ModelActionPointRec rec;
    i32                 emitter;  // running emitter number, -1 for a skeleton point
    u32                 source;   // position in the skeleton's table (skeleton points)
};

// Compacts the transforms; false (with the reason) when the hierarchy cannot be kept.
bool BuildMatrixStack(const ModelSkeleton* skel, std::vector<TransformRemap>* remap, u32* kept, u32* matrices,
                      u32* finalDepth, const char** why) {
    const u32 n = (u32)skel->transforms.size();
    // Runs from the last transform to the first. Since parents come before their children, one
    // pass carries the mark up to the root.
    for (u32 i = n; i-- > 0;) {
        TransformRemap& r = (*remap)[i];
        if (!r.boneFlags) {
            r.matrix = -1;
            continue;
        }
        const u32 parent = skel->transforms[i].flags & BONE_PARENT_MASK;
        // i counts from 0 and parent from 1. Transform 4 may name parents 1 to 4, while 5 would be
        // itself.
        if (parent > i) {  // itself, a later bone or one past the table
            *why = "a transform whose parent does not come before it";
            return false;
        }
        // A parent nobody uses directly is kept without a matrix; one marked 1 already keeps its
        // matrix.
        if (parent && !(*remap)[parent - 1].boneFlags)
            (*remap)[parent - 1].boneFlags = 2;
    }
    // The chain of ancestors of the current transform, in source numbers counted from 1.
    std::vector<u32> stack;  // 1-based source indices
    *kept = *matrices = 0;
    for (u32 i = 0; i < n; ++i) {
        TransformRemap& r = (*remap)[i];
        if (!r.boneFlags) {
            r.newIndex = r.matrix = -1;
            continue;
        }
        r.newIndex = (i32)(*kept)++;
        u32 flag   = 0;
        switch (r.boneFlags) {
        case 1:
            r.matrix = (i32)(*matrices)++;
            break;
        case 2:
            r.matrix = -1;
            flag     = BONE_NO_MATRIX;
            break;
        default:
            ErrAssert("No valid case for switch variable 'BoneFlags'", __FILE__, __LINE__);
        }
        const u32 parent = skel->transforms[i].flags & BONE_PARENT_MASK;
        if (!parent) {
            stack.clear();
        } else {
            // Searched from the top, and base() is the place just above the match. With the stack
            // 1, 2, 5 and parent 2, the 5 is removed and the depth becomes 2.
            auto it = std::find(stack.rbegin(), stack.rend(), parent);
            if (it == stack.rend()) {
                *why = "a transform whose parent does not come before it";
                return false;
            }
            stack.erase(it.base(), stack.end());
        }
        // The count sits in five bits from bit 8 of the flags, and 31 is refused too, so at most
        // 30 points remain per transform.
        if (r.points >= MAX_POINTS_PER_BONE) {
            *why = "31 or more action points on one transform";
            return false;
        }
        // The evaluator returns the stack to this depth (the parent's) before the bone.
        const u32 depth = (u32)stack.size();
        if (depth > MAX_POP_DEPTH) {
            *why = "a hierarchy deeper than 255";
            return false;
        }
        // Two source bits, the no-matrix bit, the point count from bit 8 and the depth in the low
        // byte. Three points at depth 2 give 0x302 in the low bits.
        r.flags = (skel->transforms[i].flags & BONE_KEPT_BITS) | flag | r.points << 8 | depth;
        stack.push_back(i + 1);
    }
    if (stack.size() > MAX_POP_DEPTH) {
        *why = "a hierarchy deeper than 255";
        return false;
    }
    *finalDepth = (u32)stack.size();
    return true;
}

// Builds a compacted table from own, which must have one entry per remap entry. The keys come from
// own and the pivots from the main skeleton, so lineage skeletons share its rest positions.
std::vector<ModelTransform> RemapTransformTable(const std::vector<TransformRemap>& remap,
                                                const std::vector<ModelTransform>& own,
                                                const std::vector<ModelTransform>& pivots, u32 kept) {
    std::vector<ModelTransform> out;
    out.reserve(kept);
    for (size_t i = 0; i < remap.size(); ++i) {
        if (remap[i].newIndex < 0)
            continue;
        ModelTransform t = own[i];  // its keys
        std::copy(pivots[i].pivot, pivots[i].pivot + 3, t.pivot);
        t.flags = remap[i].flags;
        out.push_back(std::move(t));
    }
    ASSERT_MSG(out.size() == kept, "animCount==dstAnimCount");
    return out;
}

// The lists count transforms from 1 and use 0 for none. An id of 5 whose transform moved to
// newIndex 2 becomes 3; a dropped or out-of-range id becomes 0.
void RemapTransformLists(const std::vector<TransformRemap>& remap, std::vector<ModelTransformRef>* refs) {
    for (ModelTransformRef& ref : *refs)
        for (u32& id : ref.transforms)
            id = (id && id <= remap.size() && remap[id - 1].newIndex >= 0) ? (u32)remap[id - 1].newIndex + 1 : 0;
}

// ---- Output ----------------------------------------------------------------------------------------------------

void WriteVertices(ComboSet* set) {
    // Sized for the unmerged count and cut to the written length at the end.
    set->verts.resize((u64)set->vertexCount * set->stride);
    set->remap.resize(set->geosets.size());
    for (size_t i = 0; i < set->geosets.size(); ++i)
        set->remap[i].assign(set->geosets[i]->vertexCount, 0xFFFFFFFFu);
    u32 out = 0;
    // Groups are written in creation order, skipping unflagged ones. This is the order in which
    // they were numbered and in which WriteGeoset lists them, and the three must stay alike.
    for (const auto& group : set->groupTable.groups) {
        if (!group->flags)
            continue;
        const u32 gid = (u32)group->index;
        for (CopyVertex* run : group->runs) {
            u8* dst = set->verts.data() + (u64)out * set->stride;
            std::memcpy(dst, run->src, (u64)run->count * set->stride);
            for (u32 k = 0; k < run->count; ++k) {
                // The copied vertex still has its piece's group index, which is replaced by the
                // set's number.
                std::memcpy(dst + (u64)k * set->stride + VERTEX_GROUP_OFFSET, &gid, 4);
                set->remap[run->geoset][run->first + k] = out + k;
            }
            if (run->seamVert) {
                ASSERT_MSG(run->count == 1, "1==cv->vertexCount");
                // The weld itself: the shared position and normal replace those of the copy.
                std::memcpy(dst, run->seamVert->position, 12);
                std::memcpy(dst + VERTEX_NORMAL_OFFSET, run->seamVert->normal, 12);
                for (SeamCopyCmd* cmd : run->seamVert->cmds) {
                    if (cmd->rep != run)
                        continue;
                    // The merged copies have no vertex of their own, so triangles that used them
                    // are sent to the one just written.
                    for (CopyVertex* copy : cmd->verts) {
                        ASSERT_MSG(copy->count == 1, "1==scv->vertexCount");
                        ASSERT_MSG(!copy->seamVert, "!scv->seamVert");
                        set->remap[copy->geoset][copy->first] = out;
                    }
                    cmd->verts.clear();
                }
            }
            out += run->count;
        }
    }
    ASSERT_MSG((u64)out * set->stride <= set->verts.size(), "dstVert <= combo.verts.Term()");
    set->verts.resize((u64)out * set->stride);
    set->outVertexCount = out;
    for (const auto& remap : set->remap)
        for (u32 index : remap)
            ASSERT_MSG(index != 0xFFFFFFFFu, "every source vertex written");
}

ModelGeoset WriteGeoset(const ComboSet& set, const std::vector<TransformRemap>& remap) {
    ModelGeoset g;
    g.material    = (u32)set.index;
    g.vertexCount = set.outVertexCount;
    g.modelFvf    = set.modelFvf;
    g.grFvf       = set.grFvf;
    g.stride      = set.stride;
    g.vertices    = set.verts;
    for (u32 level = 0; level < 3; ++level) {
        std::vector<u16>& list = g.indices[level];
        list.reserve(set.indexCounts[level]);
        // Indices are appended geoset by geoset, each through its own remap table. The narrowing
        // to 16 bits holds because the source vertex total was limited before writing began.
        for (size_t i = 0; i < set.geosets.size(); ++i)
            for (u16 index : set.geosets[i]->indices[level])
                list.push_back((u16)set.remap[i][index]);
        ASSERT_MSG(list.size() == set.indexCounts[level], "dstTriPtr==combo.tris[detailIndex].Term()");
    }
    for (const auto& group : set.groupTable.groups) {
        if (!group->flags)
            continue;
        g.groupTransformCounts.push_back(group->count);
        for (u32 k = 0; k < group->count; ++k) {
            // A written group refers to matrices, not to skeleton transforms. The transforms of
            // flagged groups were marked 1 earlier, so a matrix number exists.
            const i32 m = remap[group->transforms[k]].matrix;
            ASSERT_MSG(m >= 0, "(unsigned)-1!=transformRemap[group->transforms[i]].transform");
            g.groupTransforms.push_back((u32)m);
        }
    }
    ASSERT_MSG(!g.groupTransformCounts.empty() && !g.groupTransforms.empty(), "groupCounts.Count()");
    return g;
}

// Copies the record and patches it in place: transforms and anchors become matrix numbers and the
// material becomes the set's. Its size and layout do not change.
std::vector<u8> WriteCloth(const ComboCloth& cloth, const ComboSet& set, const std::vector<TransformRemap>& remap) {
    std::vector<u8> out(cloth.data, cloth.data + cloth.bytes);
    ClothView       v;
    // The view is taken over the copy, so the writes in toMatrix go there and the piece's bytes
    // stay as they were.
    ViewCloth(out.data(), out.size(), &v);
    auto toMatrix = [&](const u8* at) {
        const u32 id = MdlLoad<u32>(at);
        const i32 m  = remap[id].matrix;
        ASSERT_MSG(m >= 0, "cloth transform has a matrix");
        std::memcpy((u8*)at, &m, 4);
    };
    for (u32 k = 0; k < v.h.listB; ++k)
        toMatrix(v.transforms + 4ull * k);
    for (u32 k = 0; k < v.h.recordCount; ++k)
        toMatrix(v.anchors + (u64)MODEL_CLOTH_RECORD_BYTES * k);
    const u32 material = (u32)set.index;
    std::memcpy(out.data() + offsetof(ModelClothHdr, material), &material, 4);
    return out;
}

// Drops the texture animations that no combined material refers to. It matches by key, so both
// material tables must be complete before the call.
void FilterTexAnims(const ModelGeometry* geom, ModelSkeleton* skel) {
    std::vector<ModelTexAnim> kept;
    for (const ModelTexAnim& anim : skel->texAnims) {
        bool used = false;
        for (const ModelLayeredTex& t : geom->layeredTextures)
            used = used || (t.transformHash && t.transformHash == anim.key);
        for (const ModelBinaryTransform& t : geom->m_binaryMtls.transforms)
            used = used || t.key == anim.key;
        if (used)
            kept.push_back(anim);
    }
    skel->texAnims = std::move(kept);
}

}  // namespace

const MdlCombineStats& MdlCombineLastStats() {
    return s_stats;
}

// Combines pieces into the empty geom and compacts skel in place. perGeomFlags needs one entry per
// piece. On failure it logs the reason, sets s_stats.failed and returns before skel is changed,
// leaving geom->loaded untouched.
void MdlCombineGeometry(ModelGeometry* geom, u32 count, ModelGeometry* const* pieces, ModelSkeleton* skel,
                        const HGrTexture* blitTexs, u32* perGeomFlags) {
    ASSERT_MSG(!geom->m_geoCount && geom->geosets.empty(), "!m_geoCount");
    ASSERT_MSG(!geom->m_clothCount && geom->cloths.empty(), "!m_clothCount");
    ASSERT_MSG(!geom->m_lightningSystemCount && geom->lightningSystems.empty(), "!m_lightningSystemCount");
    s_stats        = MdlCombineStats();
    s_stats.pieces = count;
    CFileLabel skelLabel(skel->fileName.c_str());

    geom->skelIdentity[0] = skel->modelSignature;
    geom->skelIdentity[1] = skel->visSignature;
    u32 blitPresent[MAX_BLIT_SLOTS];
    // A null blitTexs counts as having no blit textures.
    for (u32 k = 0; k < MAX_BLIT_SLOTS; ++k)
        blitPresent[k] = blitTexs && blitTexs[k] ? 1 : 0;

    ComboTable tbl;
    u32        geometryFlags = geom->m_geometryFlags, fileFlags = geom->fileFlags;
    Gather(&tbl, count, pieces, skel, blitPresent, &geometryFlags, &fileFlags, perGeomFlags);
    s_stats.sets = (u32)tbl.sets.size();

    const u32                   n = (u32)skel->transforms.size();
    std::vector<TransformRemap> remap(n);
    std::vector<u32>            boneFlags(n, 0);
    // Three separate stages. Transforms are marked across the sets by cloths, clouds and ordinary
    // vertices before the seams are settled, because a seam vertex may span several sets.
    for (auto& set : tbl.sets)
        CollectGroups(set.get(), &boneFlags);
    for (auto& set : tbl.sets)
        CopyVertices(&tbl, set.get(), &boneFlags);
    bool seamWarned = false;
    MergeSeamGroups(&tbl, &boneFlags, &seamWarned);

    bool groupsWarned = false;
    // Numbering has to wait for the seam merge, which can create groups and leave others without
    // runs. The numbers count flagged groups from 0 within each set.
    for (auto& set : tbl.sets) {
        i32 next = 0;
        for (auto& group : set->groupTable.groups)
            if (group->flags)
                group->index = next++;
        if (next > 256 && !groupsWarned) {
            LogMsg(LOG_ERROR, "Too many groups for '%S'", skelLabel.Str());
            groupsWarned = true;
        }
    }

    // Action points: the skeleton's (unless blit-only pieces leave them out), then one per
    // emitter, sorted by transform.
    const bool           skelPoints = !(geometryFlags & GEOMETRY_BLIT_ONLY);
    std::vector<ActionEntry> entries;
    const u32 sourcePoints = (u32)(skel->actionPoints.size() / sizeof(ModelActionPointRec));
    if (skelPoints)
        for (u32 p = 0; p < sourcePoints; ++p)
            entries.push_back({MdlLoad<ModelActionPointRec>(skel->actionPoints.data() + sizeof(ModelActionPointRec) * p),
                               -1, p});
    // Emitters are numbered by set, cloud and position in the cloud. The emitter output below
    // counts in the same order to find its entry in emitterActPtMap.
    i32 emitterNumber = 0;
    for (auto& set : tbl.sets)
        for (ComboCloud& cloud : set->clouds)
            for (const ModelEmitterRec& e : cloud.emitters)
                entries.push_back({ModelActionPointRec{0, {e.position[0], e.position[1], e.position[2]}, e.transform, 0},
                                   emitterNumber++, 0});
    const char* why = nullptr;
    for (const ActionEntry& entry : entries) {
        // Tested before the index is used; the loop stops at the first bad point and the
        // combination fails below.
        if (entry.rec.transform >= n) {
            why = "an action point on a transform the skeleton does not have";
            break;
        }
        u32& flags = boneFlags[entry.rec.transform];
        // A transform that only carries a point is kept without a matrix, while one that is
        // already marked 1 stays so.
        if (!flags)
            flags = 2;
        ++remap[entry.rec.transform].points;
    }
    // Puts the points of a transform side by side. The stable sort keeps skeleton points ahead of
    // emitter points on the same transform.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ActionEntry& a, const ActionEntry& b) { return a.rec.transform < b.rec.transform; });
    // Both maps lead from an old number to the sorted position: one for emitters, one for the
    // skeleton's own points, which the visibility table needs.
    std::vector<u32> emitterActPtMap(emitterNumber, 0), pointOfSource(sourcePoints, 0);
    for (u32 i = 0; i < entries.size(); ++i) {
        if (entries[i].emitter >= 0)
            emitterActPtMap[entries[i].emitter] = i;
        else
            pointOfSource[entries[i].source] = i;
    }
    // The emitter sort below compares the action point as a byte, so positions above 255 cannot be
    // used.
    for (u32 position : emitterActPtMap)
        if (position > 0xFF && !why)
            why = "an emitter on an action point past 255";

    // Copied once the action points have added their marks; BuildMatrixStack extends them to the
    // parents.
    for (u32 i = 0; i < n; ++i)
        remap[i].boneFlags = boneFlags[i];
    u32 kept = 0, matrices = 0, depth = 0;
    if (!why)
        BuildMatrixStack(skel, &remap, &kept, &matrices, &depth, &why);
    // RemapTransformTable reads a lineage skeleton's transforms at the main skeleton's indices, so
    // the counts must match.
    for (const ModelSkeleton* kin : skel->skeletonRecords)
        if (!why && kin && kin->transforms.size() != n)
            why = "a lineage skeleton with another transform count";
    // Counts vertices before seam copies are merged, so a set slightly over the limit is refused
    // even if merging would have brought it under.
    for (auto& set : tbl.sets)
        if (!why && set->vertexCount > GR_GEOSET_MAX_VERTICES)
            why = "more than 65536 vertices in one material";
    if (!why && tbl.texPaths.names.size() > MAX_TEXTURE_FILES)
        why = "more than 128 texture files";
    size_t clouds = 0;
    for (auto& set : tbl.sets)
        clouds += set->clouds.size();
    // Cloud numbers 0 to 255 fit the byte that names an emitter's cloud.
    if (!why && clouds > MAX_CLOUDS)
        why = "more than 256 particle clouds";
    // The last point of failure. The skeleton is still as it came, and the steps after this change
    // it.
    if (why) {
        LogMsg(LOG_ERROR, "Model %S: combination failed (%s)", skelLabel.Str(), why);
        s_stats.failed = true;
        return;
    }

    // Visibility table.
    const u32 tracks = (u32)skel->visTracks.size();
    geom->visibility.assign(tracks, {});
    if (skelPoints) {
        for (u32 p = 0; p < sourcePoints; ++p) {
            const auto rec = MdlLoad<ModelActionPointRec>(skel->actionPoints.data() + sizeof(ModelActionPointRec) * p);
            // Points without a key or a track have no visibility entry.
            if (!rec.key || !rec.visTrack)
                continue;
            if (rec.visTrack - 1 >= tracks) {
                LogMsg(LOG_ERROR, "Model %S: action point 0x%x on a visibility track it does not have", skelLabel.Str(),
                       rec.key);
                continue;
            }
            // Type 3 is an action point, named by its position after sorting.
            geom->visibility[rec.visTrack - 1].push_back({3, pointOfSource[p]});
        }
    }
    {
        // These numbers are predictions of the order in which geosets, cloths and clouds are
        // written further down. A change to one of those loops must be made here too.
        u32 geoNumber = 0, clothNumber = 0, cloudNumber = 0;
        for (auto& set : tbl.sets) {
            const bool shown = set->visTrack && set->visTrack - 1 < tracks;
            // A set without vertices writes no geoset, so it must not use up a number.
            if (set->vertexCount) {
                if (shown)
                    geom->visibility[set->visTrack - 1].push_back({0, geoNumber});
                ++geoNumber;
            }
            for (size_t k = 0; k < set->cloths.size(); ++k, ++clothNumber)
                if (shown)
                    geom->visibility[set->visTrack - 1].push_back({4, clothNumber});
            for (size_t k = 0; k < set->clouds.size(); ++k, ++cloudNumber)
                if (shown)
                    geom->visibility[set->visTrack - 1].push_back({2, cloudNumber});
        }
    }

    // The skeleton and its lineage, compacted.
    std::vector<u8> points(entries.size() * sizeof(ModelActionPointRec));
    for (size_t i = 0; i < entries.size(); ++i)
        std::memcpy(points.data() + i * sizeof(ModelActionPointRec), &entries[i].rec, sizeof(ModelActionPointRec));
    skel->actionPoints = std::move(points);
    // The full table is kept aside because skel->transforms is replaced on the next line, while
    // the lineage skeletons still need its pivots at the old indices.
    const std::vector<ModelTransform> source = skel->transforms;
    skel->transforms   = RemapTransformTable(remap, source, source, kept);
    skel->animCount    = kept;
    // The low byte takes the stack depth left after the last kept transform; the upper bits are
    // kept.
    skel->lastPopCount = (i32)(((u32)skel->lastPopCount & ~0xFFu) | depth);
    RemapTransformLists(remap, &skel->transformRefs);
    for (ModelSkeleton*& kin : skel->skeletonRecords) {
        if (!kin)
            continue;
        kin = ModelSkeletonCopyKin(kin);  // the cached record stays as loaded
        kin->transforms = RemapTransformTable(remap, kin->transforms, source, kept);
        kin->animCount  = kept;
        RemapTransformLists(remap, &kin->transformRefs);
    }
    s_stats.kept     = kept;
    s_stats.matrices = matrices;

    // Path tables and set numbers.
    geom->textureFiles.names = tbl.texPaths.names;
    geom->names.names        = tbl.mtlPaths.names;
    {
        // Layered sets are numbered first to suit the two-table material index. Sets created as
        // layered, binary, layered get 0, 2 and 1.
        i32 next = 0;
        for (auto& set : tbl.sets)
            if (set->mtlType == LAYERED_MTL)
                set->index = next++;
        for (auto& set : tbl.sets)
            if (set->mtlType == BINARY_MTL)
                set->index = next++;
    }

    // Material tables.
    for (auto& set : tbl.sets) {
        if (set->mtlType != LAYERED_MTL)
            continue;
        ModelLayeredMtl mtl = set->layered;
        // The layers are appended right after this, so the current size is where they begin.
        mtl.firstTex        = (u32)geom->layeredTextures.size();
        mtl.colourTrack     = 0;
        geom->m_layeredMtls.push_back(mtl);
        for (u32 i = 0; i < set->texCount; ++i) {
            ModelLayeredTex t = set->layers[i];
            t.format          = t.format & 0x1F;
            t.transformIndex  = 0;
            // The low seven bits take the shared path index and the rest stays. Index 5 with the
            // word 0x183 gives 0x185. The limit of 128 files keeps the index within those bits.
            t.fileRef         = set->texPathIndex[i] | (set->texWord[i] & ~0x7Fu);
            geom->layeredTextures.push_back(t);
        }
    }
    ASSERT_MSG(geom->m_layeredMtls.size() == tbl.layeredMtlCount, "tbl.layeredMtlCount==mtlIndex");
    ASSERT_MSG(geom->layeredTextures.size() == tbl.shaderCount, "tbl.shaderCount==shaderIndex");
    ModelBinaryMtls& bin = geom->m_binaryMtls;
    for (auto& set : tbl.sets) {
        if (set->mtlType != BINARY_MTL)
            continue;
        ModelBinaryMtl mtl = set->binary;
        mtl.nameIndex      = set->mtlPathIndex;
        // The three offsets are taken before this material's textures, constants and transforms
        // are appended.
        mtl.firstTex       = (u32)bin.textures.size();
        mtl.firstConst     = (u32)bin.consts.size();
        mtl.firstTransform = (u32)bin.transforms.size();
        mtl.colourTrack    = 0;
        bin.mtls.push_back(mtl);
        for (u32 i = 0; i < set->texCount; ++i) {
            ModelBinaryTex t = set->textures[i];
            t.fileRef        = set->texPathIndex[i] | (set->texWord[i] & ~0x7Fu);
            t.format         = t.format & 0x1F;
            bin.textures.push_back(t);
        }
        for (ModelBinaryConst c : set->consts) {
            c.track = 0;
            bin.consts.push_back(c);
        }
        for (ModelBinaryTransform t : set->uvAnims) {
            t.result = 0;
            bin.transforms.push_back(t);
        }
    }
    bin.mtlCount   = (u32)bin.mtls.size();
    bin.constCount = (u32)bin.consts.size();
    ASSERT_MSG(bin.mtlCount == tbl.binaryMtlCount, "tbl.binaryMtlCount==mtlIndex");
    ASSERT_MSG(bin.textures.size() == tbl.binaryTextureCount, "tbl.binaryTextureCount==texIndex");
    ASSERT_MSG(bin.constCount == tbl.binaryConstCount, "tbl.binaryMtlConstCount==constIndex");
    ASSERT_MSG(bin.transforms.size() == tbl.binaryUvAnimCount, "tbl.binaryMtlUVAnimCount==uvAnimIndex");
    FilterTexAnims(geom, skel);

    // Geosets, one per set with vertices.
    for (auto& set : tbl.sets) {
        if (!set->vertexCount) {
            ASSERT_MSG(!set->cloths.empty() || !set->clouds.empty(), "combo.cloths.Count() || combo.clouds.Count()");
            continue;
        }
        // Must come before WriteGeoset, which takes the vertices, their count and the index remap
        // from it.
        WriteVertices(set.get());
        s_stats.vertices += set->outVertexCount;
        geom->geosets.push_back(WriteGeoset(*set, remap));
    }
    geom->m_geoCount = (u32)geom->geosets.size();

    // Clouds with their emitters and planes; emitters sorted by their action point.
    {
        std::vector<ModelEmitterRec> emitters;
        // The cloud number of each emitter, parallel to emitters until both are read through the
        // sorted order.
        std::vector<u8>              owner;
        u32                          running = 0, cloudNumber = 0;
        for (auto& set : tbl.sets) {
            for (ComboCloud& cloud : set->clouds) {
                ModelCloudRec rec = cloud.rec;
                // A cloud refers to a matrix number in the combined geometry; -1 for no transform
                // is kept. CollectGroups marked the transform, so it has a matrix.
                if (rec.transform >= 0)
                    rec.transform = remap[(u32)rec.transform].matrix;
                rec.material = (u32)set->index;
                const size_t at = geom->clouds.size();
                geom->clouds.resize(at + sizeof(rec));
                std::memcpy(geom->clouds.data() + at, &rec, sizeof(rec));
                for (ModelEmitterRec e : cloud.emitters) {
                    e.actionPoint = emitterActPtMap[running++];
                    emitters.push_back(e);
                    owner.push_back((u8)cloudNumber);
                }
                geom->obstacles.insert(geom->obstacles.end(), cloud.planes.begin(), cloud.planes.end());
                geom->obstacleTypes.insert(geom->obstacleTypes.end(), cloud.types.begin(), cloud.types.end());
                ++cloudNumber;
            }
        }
        ASSERT_MSG(running == emitterActPtMap.size(), "j==emitterActPtMap.Count()");
        // Sorts positions instead of records, so emitters and owner can be read with the same
        // order.
        std::vector<u32> order(emitters.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](u32 a, u32 b) {
            return (u8)emitters[a].actionPoint < (u8)emitters[b].actionPoint;
        });
        // Ordinals are handed out anew per cloud in sorted order. If a cloud's emitters sit on
        // action points 9 and 4, the one on 4 comes first with ordinal 0 and the other gets 1.
        std::vector<u32> perCloud(cloudNumber, 0);
        geom->emitters.resize(emitters.size() * sizeof(ModelEmitterRec));
        geom->emitterCloud.resize(emitters.size());
        geom->emitterOrdinal.resize(emitters.size());
        for (size_t i = 0; i < order.size(); ++i) {
            std::memcpy(geom->emitters.data() + i * sizeof(ModelEmitterRec), &emitters[order[i]], sizeof(ModelEmitterRec));
            geom->emitterCloud[i]   = owner[order[i]];
            geom->emitterOrdinal[i] = (u8)perCloud[owner[order[i]]]++;
        }
        geom->cloudCount     = cloudNumber;
        geom->m_emitterCount = (u32)emitters.size();
        geom->obstacleCount  = (u32)geom->obstacleTypes.size();
    }

    // Cloths.
    for (auto& set : tbl.sets)
        for (const ComboCloth& cloth : set->cloths) {
            // Written in set order, which matches the cloth numbers already put into the
            // visibility table.
            const std::vector<u8> out = WriteCloth(cloth, *set, remap);
            geom->cloths.insert(geom->cloths.end(), out.begin(), out.end());
            ++geom->m_clothCount;
        }

    geom->m_geometryFlags = geometryFlags;
    geom->fileFlags       = fileFlags;
    // The geometry counts matrices, not kept transforms, since its groups, cloths and clouds are
    // numbered by matrix.
    geom->transformCount  = matrices;
    if (geom->cloudCount || geom->m_clothCount)
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
    // Set last, after the tables are complete.
    geom->loaded = true;
}
