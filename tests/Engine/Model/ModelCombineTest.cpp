// Model combination: pieces of a composite model gathered into material sets with shared path
// tables, skin groups and welded seams, the compacted skeleton, and the pieces the combination
// refuses. Skinning is checked against glm as an independent oracle.
#include "Support/ModelKit.h"

#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/ModelFileRead.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/Geoset/GrGeoset.h"

#include "Support/ModelFiles.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace {

// The identity pair that skeleton and pieces must share. A piece whose first or second value
// differs is refused, each with a message of its own.
constexpr u32 SIG0 = 0xAAAA, SIG1 = 0xBBBB;
constexpr u32 FVF  = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
constexpr u32 STRIDE = 36;

// Mirrors the vertex layout of FVF field by field, so vertices can be copied as raw bytes: 12 for
// the position, 4 for the group, 12 for the normal and 8 for the coordinates make 36.
struct V {
    float pos[3];
    u32   group;
    float normal[3];
    float uv[2];
};
static_assert(sizeof(V) == STRIDE);

// Ties a vertex to a two-word key. Vertices of different pieces that carry the same key belong to
// the same point of the seam.
struct Seam {
    u32 vertex, k0, k1;
};

class CombineTest : public ModelTest {
protected:
    // Checks the engine's stride for FVF against the constant that V is built on; if they
    // differed, the byte copies in AddGeoset and Vertices would misread the buffers.
    void SetUp() override {
        ModelTest::SetUp();
        ASSERT_EQ(GrFvfGetStride(FVF), STRIDE);
    }

    // The composite skeleton: parents are 1-based (0 for a root); bone i has pivot (i, 0, 0).
    ModelSkeleton* Skeleton(const std::u16string& name, const std::vector<u32>& parents) {
        auto* skel     = new ModelSkeleton;
        skel->fileName = name;
        skel->m_skeletonFlags = MODEL_SKELETON_FLAG_COMPOSITED;
        skel->modelSignature  = SIG0;
        skel->visSignature    = SIG1;
        for (u32 i = 0; i < parents.size(); ++i)
            skel->transforms.push_back(Bone(parents[i], (float)i));
        skel->animCount = (u32)parents.size();
        skel->sequences.push_back(Seq(7, 0, 30000));
        skel->m_seqCount = 1;
        // The cache makes the skeleton findable by name. Tests go on editing the returned object
        // afterwards, which works as long as they do so before Combine.
        ModelDefCacheAdd(skel);
        return skel;
    }
    // Action points are kept as raw bytes, so the record is appended with memcpy instead of
    // through a cast pointer. A visTrack of 1 ends up in the first visibility track, as the
    // blit-only test shows.
    static void AddPoint(ModelSkeleton* skel, u32 key, u32 transform, u32 visTrack = 0) {
        ModelActionPointRec rec{key, {1, 2, 3}, transform, visTrack};
        const size_t        at = skel->actionPoints.size();
        skel->actionPoints.resize(at + sizeof(rec));
        std::memcpy(skel->actionPoints.data() + at, &rec, sizeof(rec));
    }

    // A piece with one layered material per texture given (file names, blit words).
    static ModelGeometry* Piece(const std::u16string& name, const std::vector<std::u16string>& files = {u"tex.dds"},
                                const std::vector<u32>& formats = {6}) {
        auto* g         = new ModelGeometry;
        g->fileName     = name;
        g->loaded       = true;
        // The same pair as in Skeleton; without it the combination would refuse the piece as
        // unmatched.
        g->skelIdentity[0] = SIG0;
        g->skelIdentity[1] = SIG1;
        g->textureFiles.names = files;
        // Material i has the single texture i, which names file i, so formats must not be longer
        // than files. An empty list gives a piece without layered materials, which the binary
        // material test relies on.
        for (u32 i = 0; i < formats.size(); ++i) {
            ModelLayeredMtl mtl;
            mtl.firstTex = i, mtl.texCount = 1, mtl.shader = 1;
            g->m_layeredMtls.push_back(mtl);
            ModelLayeredTex t;
            t.fileRef = i, t.format = formats[i];
            g->layeredTextures.push_back(t);
        }
        ModelDefCacheAdd(g);
        return g;
    }
    // Adds a geoset that uses the given material, with groups listing the transforms of each
    // vertex group. It needs at least one vertex, as the last index is size - 1. The returned
    // reference holds only until the next geoset is added, because the vector may move its
    // elements.
    static ModelGeoset& AddGeoset(ModelGeometry* g, u32 material, const std::vector<V>& verts,
                                  const std::vector<std::vector<u32>>& groups, const std::vector<Seam>& seams = {},
                                  std::vector<u16> indices = {}) {
        ModelGeoset s;
        s.material    = material;
        s.vertexCount = (u32)verts.size();
        s.grFvf       = FVF;
        s.modelFvf    = 0x17;
        s.stride      = STRIDE;
        s.vertices.resize(verts.size() * STRIDE);
        std::memcpy(s.vertices.data(), verts.data(), s.vertices.size());
        const size_t last = verts.size() - 1;
        // Runs only when the caller gives no indices. The clamp to the last vertex keeps small
        // geosets valid: one vertex gives 0, 0, 0 and two give 0, 1, 1.
        for (size_t i = 0; indices.empty() && i < std::max<size_t>(verts.size(), 3) - 2; ++i)
            for (size_t k = i; k < i + 3; ++k)
                indices.push_back((u16)std::min(k, last));
        // All detail levels get the same indices, which later lets the combined levels share one
        // render geoset.
        for (auto& level : s.indices)
            level = indices;
        // Groups are stored as counts plus one flat list: {1}, {1, 3}, {2} becomes counts 1, 2, 1
        // and transforms 1, 1, 3, 2. Groups undoes this.
        for (const auto& group : groups) {
            s.groupTransformCounts.push_back((u32)group.size());
            s.groupTransforms.insert(s.groupTransforms.end(), group.begin(), group.end());
        }
        // Each seam becomes 12 bytes, three words with the low byte first, whatever the byte order
        // of the host.
        for (const Seam& seam : seams)
            for (u32 w : {seam.vertex, seam.k0, seam.k1})
                for (u32 b = 0; b < 4; ++b)
                    s.seams.push_back((u8)(w >> (8 * b)));
        g->geosets.push_back(std::move(s));
        g->m_geoCount = (u32)g->geosets.size();
        return g->geosets.back();
    }
    // The position follows from x alone, so different x give different points. The tests use u as
    // a tag by which a vertex can be found again in the combined geoset.
    static V Vert(float x, u32 group, float u, float v = 0) {
        return V{{x, x * 2, -x}, group, {0, 0, -1}, {u, v}};
    }

    // Creates the composite from its skeleton and then gives it the pieces, which triggers the
    // combination. The handle is put at the back of m_handles, so a test that closes the model
    // itself must pop it as well.
    HModel Combine(const std::u16string& skel, const std::vector<const char16_t*>& files, u32 flags = 0,
                   std::vector<u32>* fileFlags = nullptr, const HGrTexture* blits = nullptr) {
        const Vec3 at{0, 0, 0};
        HModel     model = ModelCreateComposite(skel.c_str(), &at, flags, blits);
        m_handles.push_back(model);
        // The preset value shows up in a comparison if the call leaves a piece's flags unwritten.
        std::vector<u32> out(files.size(), 0xDEAD);
        ModelSetGeometryFiles(model, (u32)files.size(), files.data(), out.data());
        if (fileFlags)
            *fileFlags = out;
        return model;
    }
    static const ModelGeometry& Geom(HModel model) { return *Inst(model)->m_geom; }
    static const ModelSkeleton& Skel(HModel model) { return *Inst(model)->m_skel; }

    // Copies the vertex bytes back into V; valid only for geosets with the 36-byte stride that
    // AddGeoset sets.
    static std::vector<V> Vertices(const ModelGeoset& g) {
        std::vector<V> out(g.vertexCount);
        std::memcpy(out.data(), g.vertices.data(), out.size() * STRIDE);
        return out;
    }
};

// ---- Material sets and path tables ---------------------------------------------------------------------------

TEST_F(CombineTest, EqualMaterialsShareASetAndPathsAreSharedByName) {
    Skeleton(u"body", {0});
    // The second skeleton differs only in its two visibility tracks, so that piece c can be
    // combined against a skeleton that has the track it names.
    Skeleton(u"body2", {0})->visTracks.resize(2);
    ModelGeometry* a = Piece(u"a", {u"Tex\\Skin.dds"});
    AddGeoset(a, 0, {Vert(1, 0, 0.1f), Vert(2, 0, 0.2f), Vert(3, 0, 0.3f)}, {{0}});
    ModelGeometry* b = Piece(u"b", {u"tex\\SKIN.DDS", u"other.dds"}, {6, 6});  // the same file, other case
    AddGeoset(b, 0, {Vert(4, 0, 0.4f), Vert(5, 0, 0.5f)}, {{0}});
    ModelGeometry* f = Piece(u"f", {u"other.dds", u"tex\\skin.dds"}, {6, 6});  // at another position: apart
    AddGeoset(f, 1, {Vert(4, 0, 0.4f), Vert(5, 0, 0.5f)}, {{0}});
    ModelGeometry* c = Piece(u"c", {u"tex\\skin.dds"});  // the same material on visibility track 1
    AddGeoset(c, 0, {Vert(6, 0, 0.6f)}, {{0}});
    // The outer index is the track; each pair holds an object type and an index, here type 0 and
    // geoset 0.
    c->visibility = {{{0, 0}}};
    // Blit slot 2: whatever the file name, the first path met.
    ModelGeometry* d = Piece(u"d", {u"one.dds"}, {2});
    AddGeoset(d, 0, {Vert(7, 0, 0.7f)}, {{0}});
    ModelGeometry* e = Piece(u"e", {u"two.dds"}, {2});
    AddGeoset(e, 0, {Vert(8, 0, 0.8f)}, {{0}});

    const ModelGeometry& one = Geom(Combine(u"body", {u"a", u"b", u"d", u"e", u"f"}));
    // Five geosets fall into three sets. Pieces d and e name different files but both use slot 2,
    // so they share a set.
    ASSERT_EQ(one.m_geoCount, 3u);  // a + b, d + e, f
    EXPECT_EQ(one.geosets[0].vertexCount, 5u);
    EXPECT_EQ(one.geosets[1].vertexCount, 2u);
    EXPECT_EQ(one.geosets[2].vertexCount, 2u);
    // The first spelling met is kept. The file other.dds is absent because no geoset uses its
    // material, and two.dds because its set already took one.dds.
    EXPECT_EQ(one.textureFiles.names, (std::vector<std::u16string>{u"Tex\\Skin.dds", u"one.dds"}));
    ASSERT_EQ(one.layeredTextures.size(), 3u);
    EXPECT_EQ(one.layeredTextures[1].fileRef, 1u);
    EXPECT_EQ(one.layeredTextures[2].fileRef, 0u);  // the shared name
    EXPECT_EQ(MdlCombineLastStats().sets, 3u);

    const HModel         tracked = Combine(u"body2", {u"a", u"c"});
    const ModelGeometry& two     = Geom(tracked);
    // Pieces a and c share a material, but only c's geoset hangs on a track. Merging them would
    // make a's triangles follow that track too, so they stay apart.
    ASSERT_EQ(two.m_geoCount, 2u);
    ASSERT_EQ(two.visibility.size(), 2u);
    EXPECT_EQ(two.visibility[0], (std::vector<std::pair<u32, u32>>{{0, 1}}));  // the second geoset
    EXPECT_TRUE(two.visibility[1].empty());
    EXPECT_EQ(ModelIsSkeletal(tracked), 1u);
}

// A child whose particles are born on its parent's surface follows the render model each new set
// of geometry files builds, and holds none of those it replaced.
TEST_F(CombineTest, LinkedChildrenEmitFromTheRenderModelOfTheNewGeometry) {
    AddPoint(Skeleton(u"body", {0}), 0x11, 0);
    ModelGeometry* a = Piece(u"a");
    AddGeoset(a, 0, {Vert(1, 0, 0.1f), Vert(2, 0, 0.2f), Vert(3, 0, 0.3f)}, {{0}});
    Def sparks = Make(u"sparks");
    AddActionPoint(sparks.skel, 0x33);
    AddCloud(sparks.geom, Cloud(), {Emitter(2)});  // born on the parent's geosets
    const Vec3      at{0, 0, 0};
    const HModel    model = ModelCreateComposite(u"body", &at, 0, nullptr);
    m_handles.push_back(model);
    CModelInstance* inst    = Inst(model);
    const char16_t* files[] = {u"a"};
    // Reads the reference count of the object behind the handle, which is how the test sees who
    // still holds a render model.
    auto            refs    = [](HGrModel m) { return HandleGetObject(m, GR_HANDLE_KEY_MODEL)->RefCount(); };
    // One child linked to the ring before any geometry, one to the first combined model.
    HModel early = Create(u"sparks");
    // This link is made while the composite has no geometry yet, so the child has to pick up the
    // render model when the files arrive.
    ModelLink(model, 0x11, early, 0);
    ModelSetGeometryFiles(model, 1, files, nullptr);
    ASSERT_GT(inst->m_geosetSubmodels, 0u);
    HModel late = Create(u"sparks");
    ModelLink(model, 0x11, late, 0);
    // The duplicate keeps the first render model alive after the instance lets go of it; without
    // it the count below would be read from a released object.
    HGrModel old = (HGrModel)HandleDuplicate(inst->m_grModel);
    ModelSetGeometryFiles(model, 1, files, nullptr);
    EXPECT_EQ(refs(old), 1);  // the test's own handle alone: no child holds the replaced model
    HandleClose(old);
    // Each child's cloud holds the current render model until the child is unlinked.
    for (HModel child : {early, late}) {
        // Read anew for each child, since the unlink before has already lowered the count. A
        // difference of exactly one shows that each child holds a single reference.
        const i32 linked = refs(inst->m_grModel);
        ModelUnlink(model, 0x11, child);
        EXPECT_EQ(refs(inst->m_grModel), linked - 1);
    }
}

TEST_F(CombineTest, BinaryMaterialsAreEqualOnlyAtTheSamePositionOfTheirPieces) {
    Skeleton(u"body", {0});
    // Builds a piece whose only material is a binary one, named by an index into the piece's name
    // table. The empty format list keeps Piece from adding layered materials, which would take
    // material 0.
    auto binary = [](const std::u16string& name, std::vector<std::u16string> qmats, u32 index) {
        ModelGeometry* g = Piece(name, {u"t.dds"}, {});
        g->names.names   = std::move(qmats);
        ModelBinaryMtl mtl;
        mtl.nameIndex = index, mtl.texCount = 1;
        g->m_binaryMtls.mtls.push_back(mtl);
        g->m_binaryMtls.textures.push_back(ModelBinaryTex{0, 0, 6});
        g->m_binaryMtls.mtlCount = 1;
        AddGeoset(g, 0, {Vert(1, 0, 0.1f)}, {{0}});
    };
    binary(u"p", {u"m.qmat"}, 0);
    binary(u"q", {u"x.qmat", u"M.QMAT"}, 1);
    binary(u"r", {u"m.qmat"}, 0);
    const ModelGeometry& g = Geom(Combine(u"body", {u"p", u"q", u"r"}));
    // Pieces p and r name m.qmat at index 0. Piece q names the same file at index 1, and the
    // position counts as well as the name, so q gets a material of its own.
    EXPECT_EQ(g.m_geoCount, 2u);  // p + r; q apart
    EXPECT_EQ(g.m_binaryMtls.mtlCount, 2u);
    // The name table is still shared: both materials point to entry 0, spelled as p had it, and
    // x.qmat is dropped because no material uses it.
    EXPECT_EQ(g.names.names, std::vector<std::u16string>{u"m.qmat"});
    EXPECT_EQ(g.m_binaryMtls.mtls[1].nameIndex, 0u);
    EXPECT_EQ(g.geosets[1].material, 1u);
}

// A loose piece has a relative path joined to its own folder, while absolute paths and those with
// a drive letter stay as written. A piece named by an archive path keeps relative paths unchanged.
TEST_F(CombineTest, LoosePiecesJoinRelativePathsToTheirFolder) {
    Skeleton(u"body", {0});
    char16_t archived[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(1234, archived);
    struct Row {
        std::u16string piece, path, expected;
    } rows[] = {
        {u"/data/parts/p1.mdl", u"rel.dds", u"/data/parts/rel.dds"},
        {u"/data/parts/p2.mdl", u"/abs/x.dds", u"/abs/x.dds"},
        {u"/data/parts/p3.mdl", u"C:\\x.dds", u"C:\\x.dds"},
        {archived, u"art\\rel.dds", u"art\\rel.dds"},
    };
    for (const Row& row : rows) {
        // Each row starts from an empty cache, so the skeleton has to be added again.
        ModelDefCacheClear();
        Skeleton(u"body", {0});
        ModelGeometry* p = Piece(row.piece, {row.path});
        AddGeoset(p, 0, {Vert(1, 0, 0)}, {{0}});
        const ModelGeometry& g = Geom(Combine(u"body", {row.piece.c_str()}));
        ASSERT_EQ(g.textureFiles.names.size(), 1u);
        std::u16string got = g.textureFiles.names[0];
        // Only the joined path may come back with either separator, so its backslashes are turned
        // before comparing. The other rows must match exactly.
        for (char16_t& ch : got)
            if (ch == u'\\' && row.path == u"rel.dds")
                ch = u'/';
        EXPECT_EQ(got, row.expected) << (int)(&row - rows);
        HandleClose(m_handles.back());
        m_handles.pop_back();
    }
    // A climbing path of an archive piece names nothing.
    MapLogCapture  log;
    MakeArchiveFilePath(1235, archived);
    ModelGeometry* p = Piece(archived, {u"..\\up.dds"});
    AddGeoset(p, 0, {Vert(1, 0, 0)}, {{0}});
    const ModelGeometry& g = Geom(Combine(u"body", {archived}));
    EXPECT_EQ(g.textureFiles.names, std::vector<std::u16string>{u""});
    EXPECT_TRUE(log.Has("leaves the art folder"));
}

// ---- Skinning, seams and the compacted skeleton --------------------------------------------------------------

glm::mat4 RandomBone(std::mt19937& rng) {
    // The 2 added to the z component keeps the axis at least 1 long, so normalize never divides by
    // zero. The order in which the arguments draw their numbers is unspecified in C++, so one seed
    // can give other matrices with another compiler; the test depends only on both sides using the
    // same ones.
    std::uniform_real_distribution<float> d(-1, 1);
    glm::mat4 m = glm::rotate(glm::mat4(1), d(rng) * 3.0f, glm::normalize(glm::vec3(d(rng), d(rng), d(rng) + 2)));
    return glm::translate(m, glm::vec3(d(rng) * 10, d(rng) * 10, d(rng) * 10));
}

// Averages the vertex over the group's transforms with equal weights. The transforms index the
// given matrices, so source bones go with a piece's groups and the compacted matrix list with
// combined ones. An empty group would divide by zero.
glm::vec3 Skin(const V& v, const std::vector<u32>& transforms, const std::vector<glm::mat4>& bones) {
    glm::vec4 sum(0);
    for (u32 t : transforms)
        sum += bones[t] * glm::vec4(v.pos[0], v.pos[1], v.pos[2], 1);
    return glm::vec3(sum) / (float)transforms.size();
}

// Splits the flat transform list back into one list per group, walking it by the counts.
std::vector<std::vector<u32>> Groups(const ModelGeoset& g) {
    std::vector<std::vector<u32>> out;
    size_t                        at = 0;
    for (u32 n : g.groupTransformCounts) {
        out.emplace_back(g.groupTransforms.begin() + at, g.groupTransforms.begin() + at + n);
        at += n;
    }
    return out;
}

TEST_F(CombineTest, CombinedSkinningEqualsEachPiecesOwnAndSeamsWeld) {
    // 0 root, 1 spine, 2 head, 3 arm, 4 hand, 5 other arm, 6 unused, 7 carries only an action point
    // (on the other arm); parents come before their children, depth first.
    ModelSkeleton* body = Skeleton(u"body", {0, 1, 2, 2, 4, 2, 1, 6});
    body->m_skeletonFlags |= MODEL_SKELETON_FLAG_ANIMATED;
    // The point on bone 7 is added before the one on bone 4, so the order expected at the end can
    // come only from sorting.
    AddPoint(body, 0x11, 7);
    AddPoint(body, 0x22, 4);
    // Entries count from 1, with 0 for none. So 7 is bone 6, which is dropped and becomes 0, while
    // 5 is bone 4, which keeps index 4 and stays 5.
    body->transformRefs.push_back(ModelTransformRef{{1, 0, 0}, {7, 5, 0}});
    ModelGeometry* torso = Piece(u"torso", {u"skin.dds"});
    AddGeoset(torso, 0,
              {Vert(1, 0, 0.01f), Vert(2, 0, 0.02f), Vert(3, 1, 0.03f), Vert(4, 2, 0.04f), Vert(5, 2, 0.05f, 0.5f),
               Vert(6, 1, 0.06f)},
              {{1}, {1, 3}, {2}}, {{4, 100, 200}, {5, 101, 200}});
    // The arms' seam vertices get positions and normals unlike the torso's, so it shows whose
    // values win. The u of vertex 0 is 0.003 off the torso's and still counts as the same
    // coordinate.
    ModelGeometry* arms = Piece(u"arms", {u"SKIN.dds"});
    // Vertex 0 meets torso's vertex 4 (same key and texture coordinates: one vertex); vertex 1 meets
    // vertex 5 with other coordinates (two vertices at one position and normal).
    AddGeoset(arms, 0,
              {{{9, 9, 9}, 0, {1, 0, 0}, {0.05f + 0.003f, 0.5f}}, {{8, 8, 8}, 1, {0, 1, 0}, {0.9f, 0.9f}},
               Vert(7, 1, 0.07f), Vert(8, 2, 0.08f), Vert(9, 2, 0.09f)},
              {{3}, {3, 4, 5}, {5}}, {{0, 100, 200}, {1, 101, 200}});

    std::vector<u32> flags;
    MapLogCapture    log;
    // Different bits, so that the flags reported per piece and their union 0x1040 on the combined
    // geometry can be told apart.
    torso->fileFlags = 0x40;
    arms->fileFlags  = 0x1000;
    const HModel model = Combine(u"body", {u"torso", u"arms"}, 0, &flags);
    // The first letter is left out of the search so that the word is found with either a capital
    // or a small one.
    for (const std::string& line : log.Take())
        EXPECT_EQ(line.find("ombination"), std::string::npos) << line;
    EXPECT_EQ(flags, (std::vector<u32>{0x40, 0x1000}));
    EXPECT_EQ(ModelIsSkeletal(model), 1u);
    const ModelGeometry& g = Geom(model);
    const ModelSkeleton& s = Skel(model);
    ASSERT_EQ(g.m_geoCount, 1u);
    EXPECT_EQ(g.fileFlags, 0x1040u);
    EXPECT_EQ(g.geosets[0].vertexCount, 10u);  // 11 vertices, one seam copy merged
    EXPECT_EQ(MdlCombineLastStats().seamMerges, 1u);

    // Kept: 0-5 and 7; bone 6 disappears; the root (a parent only) and bone 7 (an action point only)
    // have no matrix.
    ASSERT_EQ(s.transforms.size(), 7u);
    std::vector<u32> sourceOf;  // new index -> source bone (by pivot)
    std::vector<u32> matrixBone;  // matrix index -> source bone
    // Pivot x is the source bone's number, as Skeleton set it, so it survives the renumbering. The
    // tested flag bit marks a transform without a matrix; the others take matrix numbers in order.
    for (const ModelTransform& t : s.transforms) {
        sourceOf.push_back((u32)t.pivot[0]);
        if (!(t.flags & 0x10000000))
            matrixBone.push_back((u32)t.pivot[0]);
    }
    EXPECT_EQ(sourceOf, (std::vector<u32>{0, 1, 2, 3, 4, 5, 7}));
    EXPECT_EQ(matrixBone, (std::vector<u32>{1, 2, 3, 4, 5}));
    EXPECT_EQ(s.transformRefs[0].transforms, (std::vector<u32>{0, 5, 0}));  // bone 6 gone; bone 4 is new index 4
    // Decoding the depths gives back the parent chain.
    const std::vector<u32> parents = {0xFFFFFFFF, 0, 1, 1, 3, 1, 5};
    std::vector<u32>       stack;
    // The low byte of the flags is the depth. Cutting the stack to that depth leaves the parent on
    // top: at index 5 the stack 0, 1, 3, 4 is cut to depth 2, and 1 remains. A depth above the
    // stack size would name no parent, hence the assertion.
    for (u32 i = 0; i < s.transforms.size(); ++i) {
        const u32 depth = s.transforms[i].flags & 0xFF;
        ASSERT_LE(depth, stack.size());
        stack.resize(depth);
        EXPECT_EQ(depth ? stack.back() : 0xFFFFFFFF, parents[i]) << i;
        stack.push_back(i);
    }
    // Action points sorted by transform, each counted on its bone.
    ASSERT_EQ(s.actionPoints.size(), 2 * sizeof(ModelActionPointRec));
    // Key 0x22 comes first although it was added second, because its bone 4 precedes bone 7. The
    // second byte of a transform's flags counts its action points.
    EXPECT_EQ(MdlLoad<ModelActionPointRec>(s.actionPoints.data()).key, 0x22u);
    EXPECT_EQ((s.transforms[4].flags >> 8) & 0xFF, 1u);
    EXPECT_EQ((s.transforms[6].flags >> 8) & 0xFF, 1u);

    // Random bones: every vertex that is no seam vertex skins as in its piece.
    std::mt19937           rng(7);
    std::vector<glm::mat4> bones;
    for (u32 i = 0; i < 8; ++i)
        bones.push_back(RandomBone(rng));
    std::vector<glm::mat4> matrices;
    // Puts the source bones' matrices in the order of the combined matrix numbers, so that both
    // sides of the comparison move with the same bones.
    for (u32 b : matrixBone)
        matrices.push_back(bones[b]);
    const auto  outGroups = Groups(g.geosets[0]);
    const auto  out       = Vertices(g.geosets[0]);
    // Looks vertices up by their u tag. Exact float keys work because u is copied through
    // unchanged. The pointers lead into out, which must not be resized while the map is used.
    std::map<float, const V*> byU;
    for (const V& v : out)
        byU[v.uv[0]] = &v;
    u32 checked = 0;
    for (const ModelGeometry* piece : {torso, arms}) {
        const auto src       = Vertices(piece->geosets[0]);
        const auto srcGroups = Groups(piece->geosets[0]);
        for (u32 i = 0; i < src.size(); ++i) {
            if (i >= 4 && piece == torso)
                continue;  // seam vertices
            if (i <= 1 && piece == arms)
                continue;
            ASSERT_TRUE(byU.count(src[i].uv[0])) << i;
            const V& o = *byU[src[i].uv[0]];
            // The piece's groups use source bones, the combined ones use matrix numbers. The
            // results agree only if groups, transforms and matrix numbers were all remapped
            // consistently.
            const glm::vec3 want = Skin(src[i], srcGroups[src[i].group], bones);
            const glm::vec3 got  = Skin(o, outGroups[o.group], matrices);
            EXPECT_NEAR(glm::length(want - got), 0.0f, 1e-4f) << i;
            ++checked;
        }
    }
    // Torso vertices 0 to 3 and arms vertices 2 to 4; the exact count keeps the loop from passing
    // by skipping too much.
    EXPECT_EQ(checked, 7u);
    // Seam vertices: the torso's position and normal on both sides, skinned by the union group.
    const V& merged = *byU[0.05f];
    // The torso has x 5 and normal z -1 here, the arms 9 and 0, so the values of the first piece
    // were kept.
    EXPECT_EQ(merged.pos[0], 5.0f);
    EXPECT_EQ(merged.normal[2], -1.0f);
    // Combined groups hold matrix numbers, which matrixBone turns back into bones. The torso's {2}
    // and the arms' {3} give {2, 3}.
    std::vector<u32> unionBones;
    for (u32 m : outGroups[merged.group])
        unionBones.push_back(matrixBone[m]);
    EXPECT_EQ(unionBones, (std::vector<u32>{2, 3}));
    // Different texture coordinates keep these two as separate vertices. Equal position, normal
    // and group make them move as one, so no gap opens when the bones move.
    const V& left = *byU[0.06f];
    const V& right = *byU[0.9f];
    EXPECT_EQ(std::memcmp(left.pos, right.pos, 12), 0);
    EXPECT_EQ(std::memcmp(left.normal, right.normal, 12), 0);
    EXPECT_EQ(left.group, right.group);
    // Every index names its vertex: the merged copy's triangles use the torso's vertex.
    for (u16 index : g.geosets[0].indices[0])
        EXPECT_LT(index, 10u);
    // The compacted skeleton evaluates: the action points land on their bones.
    TArray<HGrModel> list(4);
    ModelRender(model, 0.1f, &list, 0);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_TRUE(std::isfinite(Inst(model)->m_actionPoints[0].position[0]));
    EXPECT_TRUE(std::isfinite(Inst(model)->m_actionPoints[1].position[0]));
}

// Counts matching lines, not occurrences: a line that holds the text twice adds one.
u32 CountLines(MapLogCapture* log, const std::string& text) {
    u32 n = 0;
    for (const std::string& line : log->Take())
        n += line.find(text) != std::string::npos;
    return n;
}

// At both seams {1, 2, 3} meets {4, 5}, a union of five, while a group may hold four. Bone 5 is
// left out on both sides, so the seam still moves together.
TEST_F(CombineTest, AFifthBoneAtASeamIsLoggedOnceAndLeftOut) {
    Skeleton(u"body", {0, 1, 1, 1, 1, 1});
    ModelGeometry* a = Piece(u"a");
    AddGeoset(a, 0, {Vert(1, 0, 0.1f), Vert(2, 1, 0.2f), Vert(3, 0, 0.3f), Vert(4, 0, 0.4f)}, {{1, 2, 3}, {4, 5}},
              {{0, 1, 1}, {3, 2, 2}});
    ModelGeometry* b = Piece(u"b");
    AddGeoset(b, 0, {Vert(1, 0, 0.1f), Vert(3, 0, 0.5f), Vert(5, 0, 0.6f)}, {{4, 5}}, {{0, 1, 1}, {1, 2, 2}});
    MapLogCapture        log;
    const HModel         model = Combine(u"body", {u"a", u"b"});
    const ModelGeometry& g     = Geom(model);
    EXPECT_EQ(CountLines(&log, "too many seam groups for combine"), 1u);  // two seams, one line
    ASSERT_EQ(g.m_geoCount, 1u);
    EXPECT_EQ(MdlCombineLastStats().seamMerges, 1u);  // key 1: same coordinates; key 2: apart
    const auto out    = Vertices(g.geosets[0]);
    const auto groups = Groups(g.geosets[0]);
    // Four and three vertices less the one merged copy. The vertices at u 0.4 and 0.5 share a key
    // but not their coordinates, so both stay.
    ASSERT_EQ(out.size(), 6u);
    for (const V& v : out) {
        // These are the seam vertices: 0.1 is the merged one, 0.4 and 0.5 are the two sides of the
        // second seam.
        if (v.uv[0] == 0.1f || v.uv[0] == 0.4f || v.uv[0] == 0.5f) {
            EXPECT_EQ(groups[v.group].size(), 4u);  // {1, 2, 3} and {4} of {4, 5}
        }
    }
    EXPECT_EQ(ModelIsSkeletal(model), 1u);
}

// ---- Compaction details --------------------------------------------------------------------------------------

TEST_F(CombineTest, BlitOnlyPiecesLeaveTheSkeletonsPointsOutAndEqualLevelsShareOneGeoset) {
    ModelSkeleton* body = Skeleton(u"body", {0, 1});
    body->visTracks.resize(1);
    // The last argument puts the point on the first visibility track, which adds an entry to the
    // combined table unless the points are left out.
    AddPoint(body, 0x11, 1, 1);
    ModelGeometry* a = Piece(u"a", {u"skin.dds", u"cloth.dds"}, {0, 6});  // slot 0 (missing) and a plain texture
    AddGeoset(a, 0, {Vert(1, 0, 0.1f)}, {{1}});
    AddGeoset(a, 1, {Vert(2, 0, 0.2f), Vert(3, 0, 0.3f)}, {{1}});
    HModel plain = Combine(u"body", {u"a"});
    EXPECT_EQ(Geom(plain).m_geoCount, 2u);
    EXPECT_EQ(Skel(plain).actionPoints.size(), sizeof(ModelActionPointRec));
    // The pair is an object type and an index: type 3 stands for an action point, here the first
    // one.
    EXPECT_EQ(Geom(plain).visibility[0], (std::vector<std::pair<u32, u32>>{{3, 0}}));

    // No blit textures are passed, so slot 0 has none and its material goes. What remains is the
    // geoset with two vertices.
    HModel               blit = Combine(u"body", {u"a"}, MODEL_CREATE_BLIT_ONLY);
    const ModelGeometry& g    = Geom(blit);
    ASSERT_EQ(g.m_geoCount, 1u);  // the material of the missing blit texture is left out
    EXPECT_EQ(g.geosets[0].vertexCount, 2u);
    EXPECT_TRUE(Skel(blit).actionPoints.empty());
    EXPECT_TRUE(g.visibility[0].empty());
    // Levels 1 and 2 equal level 0: three handles of one geometry set.
    ASSERT_EQ(ModelIsSkeletal(blit), 1u);
    const auto& sets = g.render->geosets;
    ASSERT_EQ(sets.size(), 3u);
    // Compares the objects behind the handles, since different handles can refer to one object.
    EXPECT_EQ(IGrGeosetFromHandle(sets[0]), IGrGeosetFromHandle(sets[1]));
    EXPECT_EQ(IGrGeosetFromHandle(sets[0]), IGrGeosetFromHandle(sets[2]));
}

// Every vertex gets a group of its own, and each pair x < y occurs once, so no two groups can be
// shared. Bones 1 to 39 offer 741 pairs, and the loops stop at 260.
TEST_F(CombineTest, TheTwoHundredFiftySeventhGroupIsLoggedOnce) {
    std::vector<u32> parents(40, 1);
    parents[0] = 0;
    Skeleton(u"body", parents);
    ModelGeometry*                a = Piece(u"a");
    std::vector<V>                verts;
    std::vector<std::vector<u32>> groups;
    for (u32 x = 1; x < 40 && groups.size() < 260; ++x)
        for (u32 y = x + 1; y < 40 && groups.size() < 260; ++y) {
            verts.push_back(Vert((float)groups.size(), (u32)groups.size(), (float)groups.size()));
            groups.push_back({x, y});
        }
    AddGeoset(a, 0, verts, groups);
    MapLogCapture log;
    const HModel  model = Combine(u"body", {u"a"});
    EXPECT_EQ(CountLines(&log, "Too many groups for 'body'"), 1u);
    // Passing 256 is only logged: all 260 groups are kept and the model still gets its geometry.
    EXPECT_EQ(Geom(model).geosets[0].groupTransformCounts.size(), 260u);
    EXPECT_EQ(ModelIsSkeletal(model), 1u);
}

// ---- Pieces and results the combination cannot take ----------------------------------------------------------

TEST_F(CombineTest, ARefusedPieceIsLeftOutWithItsReasonAndTheRestCombined) {
    // Each row spoils one thing in an otherwise valid piece, so the logged reason can come only
    // from that change.
    struct Row {
        const char* why;
        void (*spoil)(ModelGeometry* g);
    } rows[] = {
        {"(lights)", [](ModelGeometry* g) { g->m_lightCount = 1; }},
        {"(lightning)", [](ModelGeometry* g) { g->m_lightningSystemCount = 1; }},
        {"(streaks)", [](ModelGeometry* g) { g->m_streakSystemCount = 1; }},
        {"(visibility object type)", [](ModelGeometry* g) { g->visibility = {{{1, 0}}}; }},
        {"(16 or more layers in a material)",
         [](ModelGeometry* g) {
             // The texture list grows along with the layer count. Otherwise the material would
             // also point past its textures, and the row would not isolate the layer limit.
             g->m_layeredMtls[0].texCount = 16;
             g->layeredTextures.resize(16);
         }},
        {"(texture path index out of range)", [](ModelGeometry* g) { g->layeredTextures[0].fileRef = 5; }},
        {"(material index out of range)", [](ModelGeometry* g) { g->geosets[0].material = 3; }},
        {"(geoset format)",
         [](ModelGeometry* g) { g->geosets[0].grFvf |= GR_FVF_DIFFUSE; }},
        {"(group of more than 4 transforms)",
         [](ModelGeometry* g) {
             // Count and list agree at five entries, so only the size of the group is out of
             // bounds.
             g->geosets[0].groupTransformCounts = {5};
             g->geosets[0].groupTransforms      = {0, 0, 0, 0, 0};
         }},
        {"(group transform beyond the skeleton's)", [](ModelGeometry* g) { g->geosets[0].groupTransforms = {9}; }},
        {"(group transform list)", [](ModelGeometry* g) { g->geosets[0].groupTransforms = {0, 1}; }},
        {"(seam records)",
         [](ModelGeometry* g) { g->geosets[0].seams.assign(MODEL_SEAM_BYTES, 0), g->geosets[0].seams[0] = 7; }},
        {"(negative cloud scale)",
         [](ModelGeometry* g) {
             ModelCloudRec c = Cloud(0, 0, 0);
             c.scale         = -1;
             Append(&g->clouds, c);
             g->cloudCount = 1;
         }},
        {"Unmatched skeletons", [](ModelGeometry* g) { g->skelIdentity[0] = 1; }},
        {"Unmatched visability", [](ModelGeometry* g) { g->skelIdentity[1] = 1; }},
    };
    for (const Row& row : rows) {
        // The spoiled piece is cached under its name; without clearing, the next row would meet
        // definitions left by this one.
        ModelDefCacheClear();
        Skeleton(u"body", {0, 1});
        ModelGeometry* good = Piece(u"good", {u"a.dds"});
        AddGeoset(good, 0, {Vert(1, 0, 0.1f), Vert(2, 0, 0.2f)}, {{1}});
        ModelGeometry* bad = Piece(u"bad", {u"b.dds"});
        AddGeoset(bad, 0, {Vert(1, 0, 0.3f)}, {{1}});
        row.spoil(bad);
        MapLogCapture    log;
        std::vector<u32> flags;
        good->fileFlags = 0x8;
        bad->fileFlags  = 0x4;
        // The refused piece comes first, so the good one must combine without anything before it.
        // The flags stay in the order of the files, with 0 for the refused piece.
        const HModel model = Combine(u"body", {u"bad", u"good"}, 0, &flags);
        EXPECT_TRUE(log.Has(row.why)) << row.why;
        EXPECT_TRUE(log.Has("'bad'")) << row.why;
        EXPECT_EQ(flags, (std::vector<u32>{0, 0x8})) << row.why;
        EXPECT_EQ(Geom(model).m_geoCount, 1u) << row.why;
        // Two vertices can only be the good piece's, as the bad one has a single vertex.
        EXPECT_EQ(Geom(model).geosets[0].vertexCount, 2u) << row.why;
        EXPECT_EQ(ModelIsSkeletal(model), 1u) << row.why;
        HandleClose(model);
        m_handles.pop_back();
    }
}

// Unlike a refused piece, these faults lie in the skeleton or the result as a whole, so the entire
// combination fails and the model keeps the loaded skeleton without geometry.
TEST_F(CombineTest, AResultPastALimitLeavesTheRing) {
    struct Row {
        const char* why;
        void (*spoil)(ModelSkeleton* s);
    } rows[] = {
        {"31 or more action points on one transform",
         [](ModelSkeleton* s) {
             for (u32 i = 0; i < 31; ++i)
                 AddPoint(s, 0x100 + i, 1);
         }},
        {"a transform whose parent does not come before it", [](ModelSkeleton* s) { s->transforms[1].flags = 3; }},
        // A parent past the table: bone 1 is kept as bone 2's parent and names a fourth bone.
        {"a transform whose parent does not come before it", [](ModelSkeleton* s) { s->transforms[1].flags = 4; }},
        {"a lineage skeleton with another transform count",
         [](ModelSkeleton* s) {
             // A related skeleton with one transform against the body's three. Beside the cache
             // entry, a reference is taken for the body's record of it.
             auto* kin     = new ModelSkeleton;
             kin->fileName.push_back(u'k');  // "k": a plain literal upsets g++ -O3 here
             kin->transforms.resize(1);
             kin->sequences.push_back(Seq(9, 0, 100));
             ModelDefCacheAdd(kin);
             ModelDefAcquire(kin);
             s->skeletonRecords.push_back(kin);
         }},
        {"a hierarchy deeper than 255",
         [](ModelSkeleton* s) {
             s->transforms.clear();  // a chain of 256 bones
             // The parent counts from 1, so passing i names the bone before and 0 makes the first
             // one the root.
             for (u32 i = 0; i < 256; ++i)
                 s->transforms.push_back(Bone(i, (float)i));
             s->animCount = 256;
         }},
    };
    for (const Row& row : rows) {
        ModelDefCacheClear();
        ModelSkeleton* body = Skeleton(u"body", {0, 1, 2});
        row.spoil(body);
        ModelGeometry* piece = Piece(u"piece");
        // Binding the vertex to the last transform keeps that bone and its parents in the result.
        // Unused bones are dropped, and the fault on bone 1 would go with them. The index is taken
        // after spoiling, so for the long chain it is 255.
        AddGeoset(piece, 0, {Vert(1, 0, 0.1f)}, {{(u32)body->transforms.size() - 1}});
        MapLogCapture log;
        const HModel  model = Combine(u"body", {u"piece"});
        EXPECT_TRUE(log.Has(row.why)) << row.why;
        EXPECT_TRUE(MdlCombineLastStats().failed) << row.why;
        EXPECT_EQ(Geom(model).m_geoCount, 0u) << row.why;
        EXPECT_EQ(ModelIsSkeletal(model), 0u) << row.why;
        EXPECT_EQ(Skel(model).transforms.size(), body->transforms.size()) << row.why;  // left as loaded
        HandleClose(model);
        m_handles.pop_back();
    }
}

// Pieces each within the loader's limits whose sum passes what the combined records can number: a
// texture reference keeps seven bits for its file, an emitter a byte for its cloud.
TEST_F(CombineTest, ACombinationPastWhatItsRecordsNumberLeavesTheRing) {
    // Both pieces are valid by themselves, and only their sum crosses a limit, so the refused
    // count must stay 0 while the combination fails.
    struct Row {
        const char* why;
        void (*fill)(ModelGeometry* a, ModelGeometry* b);
    } rows[] = {
        {"more than 128 texture files",
         [](ModelGeometry* a, ModelGeometry* b) {
             for (ModelGeometry* g : {a, b}) {
                 // 100 and 29 files make 129, one more than fits. The prefix a or b keeps all
                 // names different, since equal names would share an entry and lower the sum.
                 const u32 n = g == a ? 100 : 29;
                 g->m_layeredMtls.clear(), g->layeredTextures.clear(), g->textureFiles.names.clear();
                 for (u32 i = 0; i < n; ++i) {
                     ModelLayeredMtl mtl;
                     mtl.firstTex = i, mtl.texCount = 1, mtl.shader = 1;
                     g->m_layeredMtls.push_back(mtl);
                     ModelLayeredTex t;
                     t.fileRef = i;
                     g->layeredTextures.push_back(t);
                     const std::string name = (g == a ? "a" : "b") + std::to_string(i) + ".dds";
                     g->textureFiles.names.emplace_back(name.begin(), name.end());
                     // Each material needs a geoset that uses it, because unused materials and
                     // their paths are left out of the combination.
                     AddGeoset(g, i, {Vert((float)i, 0, 0.1f)}, {{1}});
                 }
             }
         }},
        {"more than 256 particle clouds",
         [](ModelGeometry* a, ModelGeometry* b) {
             // 129 and 127 clouds fill all 256 numbers, 0 to 255. The next cloud would be number
             // 256, which no longer fits the byte in which its emitter names it.
             for (u32 i = 0; i < 129; ++i)
                 AddCloud(a, Cloud(0, 0, 0), {});
             for (u32 i = 0; i < 127; ++i)
                 AddCloud(b, Cloud(0, 0, 0), {});
             AddCloud(b, Cloud(0, 0, 1), {Emitter()});  // cloud 257 of the combination
         }},
    };
    for (const Row& row : rows) {
        ModelDefCacheClear();
        Skeleton(u"body", {0, 1});
        ModelGeometry* a = Piece(u"a", {u"a.dds"});
        ModelGeometry* b = Piece(u"b", {u"b.dds"});
        row.fill(a, b);
        MapLogCapture log;
        const HModel  model = Combine(u"body", {u"a", u"b"});
        EXPECT_TRUE(log.Has(row.why)) << row.why;
        EXPECT_TRUE(MdlCombineLastStats().failed) << row.why;
        EXPECT_EQ(MdlCombineLastStats().refused, 0u) << row.why;
        EXPECT_EQ(ModelIsSkeletal(model), 0u) << row.why;
        HandleClose(model);
        m_handles.pop_back();
    }
}

// ---- Pieces from files --------------------------------------------------------------------------------------

class CombineFileTest : public CombineTest {
protected:
    void TearDown() override {
        CombineTest::TearDown();
        std::filesystem::remove_all(m_dir);
    }
    // Can be called repeatedly, as creating an existing folder does nothing. The stream closes on
    // return, so the file is complete before a model is loaded from it. The widening assumes an
    // ASCII path.
    std::u16string Write(const std::string& name, const std::vector<u8>& bytes) {
        std::filesystem::create_directories(m_dir);
        const std::string path = (m_dir / name).string();
        std::ofstream     out(path, std::ios::binary);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return std::u16string(path.begin(), path.end());
    }
    // The process id keeps the folders of parallel runs apart; TearDown removes this one with all
    // its files.
    std::filesystem::path m_dir = std::filesystem::temp_directory_path() / ("combine-" + std::to_string(getpid()));
};

// Pieces and skeleton written by the independent model writer and loaded from loose files.
TEST_F(CombineFileTest, PiecesWrittenByTheWriterCombine) {
    // The vertex format packs the same 36 bytes as V, and vertex i takes group i modulo the number
    // of groups. Each piece has one seam record, and the bones' parents count from 1 as in
    // Skeleton.
    ModelFileSet files = ModelFilesMake(R"PY(
def piece(groups, u0, flags):
    verts = b"".join(struct.pack("<fffIfffff", i, i * 2.0, -i, i % len(groups), 0, 0, -1, u0 + i * 0.25, 0.5)
                     for i in range(4))
    flat = tuple(t for g in groups for t in g)
    geo = w.geometry(geosets=[w.geoset(indices=(0, 1, 2, 2, 1, 3), vertices=4, fvf=0x17,
                                       groups=tuple(len(g) for g in groups), transforms=flat, seams=1,
                                       vertex_bytes=verts)], file_flags=flags)
    return w.container([(w.GEOMETRY_FILES, w.name_list(["Skin.dds"])), (w.GEOMETRY, geo)], 5)
import struct
bones = [((float(i), 0.0, 0.0), p, [], [], []) for i, p in enumerate([0, 1, 2, 2, 4, 1])]
files['body'] = w.container([(w.SKELETON, w.skeleton(transforms=bones, signatures=(0xAAAA, 0xBBBB), flags=1))])
files['a'] = piece([(1,), (2, 3)], 0.0, 0x10)
files['b'] = piece([(3, 4), (5,)], 0.0, 0x20)
)PY");
    const std::u16string body = Write("body.mdl", files["body"]);
    const std::u16string a = Write("a.mdl", files["a"]), b = Write("b.mdl", files["b"]);
    std::vector<u32>     flags;
    MapLogCapture        log;
    const HModel         model = Combine(body, {a.c_str(), b.c_str()}, 0, &flags);
    for (const std::string& line : log.Take())
        EXPECT_EQ(line.find("odel"), std::string::npos) << line;
    EXPECT_EQ(flags, (std::vector<u32>{0x10, 0x20}));
    const ModelGeometry& g = Geom(model);
    ASSERT_EQ(g.m_geoCount, 1u);
    // Four and four less one. Vertices 1 to 3 also match in position and coordinates, but they
    // carry no seam key, so they are not merged.
    EXPECT_EQ(g.geosets[0].vertexCount, 7u);  // both pieces' vertex 0 share a seam key and coordinates
    EXPECT_EQ(g.textureFiles.names.size(), 1u);
    // The groups use bones 1 to 5 and the root stays as their parent, so none of the six is
    // dropped.
    EXPECT_EQ(Skel(model).transforms.size(), 6u);
    EXPECT_EQ(ModelIsSkeletal(model), 1u);
}

}  // namespace
