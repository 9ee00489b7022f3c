// The compressed geometry chunk expanded and read back by the loader; the geometry and cloths are
// written by the independent writer tests/Support/peers/model_writer.py.
#include "Engine/Model/MdlBloatCloth.h"
#include "Engine/Model/MdlBloatGeometry.h"
#include "Engine/Model/MdlClothValidate.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFileFormat.h"

#include "Engine/Gr/GrFvf.h"

#include "Support/ModelFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace {

// Copies the bytes out with memcpy, so the offset need not be aligned for T. Nothing is range
// checked: offset + sizeof(T) must lie within the vector.
template <typename T>
T At(const std::vector<u8>& bytes, size_t offset) {
    T v;
    std::memcpy(&v, &bytes[offset], sizeof(T));
    return v;
}

// The texture name list gets its one entry before the loader runs, since the geometry is parsed
// here without the rest of a model file. The tests take a result of 0 as success.
u32 Parse(const std::vector<u8>& expanded, ModelGeometry* geom) {
    geom->textureFiles.names.assign(1, u"t");
    return ModelGeometryParse(geom, expanded.data(), (u32)expanded.size());
}

// Callers must look at the result and not at the bytes: a chunk of up to 4 bytes gives 1 with an
// empty vector, a damaged one gives 0 with an empty vector.
std::vector<u8> Expand(const std::vector<u8>& packed, u32* result, u32* classFlags = nullptr) {
    std::vector<u8> out;
    u32             flags = 0;
    *result = MdlBloatGeometry(packed.data(), (u32)packed.size(), &out, classFlags ? classFlags : &flags);
    return out;
}

// A float of geoset g's vertex v at component bit `bit` (the graphics-core format).
float Component(const ModelGeoset& g, u32 v, u32 bit, u32 index) {
    // The mask drops this component's bit and those above it, so the stride of what is left is the
    // component's offset. With position and group below the normal that is 12 + 4 = 16; for the
    // position nothing is left and the offset is 0.
    const u32 offset = GrFvfGetStride(g.grFvf & (bit - 1));
    return At<float>(g.vertices, size_t(v) * g.stride + offset + 4 * index);
}

// Script whose entries in files are the test inputs; the fixed seed gives the same unit vectors on
// each run. 'expect' holds the floats that went into 'full': four normals and four tangents of 12
// bytes, then eight texture coordinates of 8 bytes from byte 96. tri() builds one valid triangle,
// and the entries after 'plain' change one thing in it or around it.
const char* const GEOMETRY = R"(
import random
rnd = random.Random(7)
def unit():
    while True:
        v = [rnd.uniform(-1, 1) for _ in range(3)]
        l = sum(c * c for c in v) ** 0.5
        if 0.2 < l <= 1:
            return tuple(c / l for c in v)
pos = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0.5)]
normals = [unit() for _ in pos] + [(0.0, 0.0, -1.0)]
tangents = [unit() for _ in pos]
uv0 = [(0.5, 0.25), (1.5, -0.75), (1.999, 3.0), (-2.25, 0.0)]
uv1 = [(0.0, 0.0), (0.1, 0.2), (0.3, 0.4), (7.5, -7.5)]
g = w.geoset_packed(pos, normals[:4], [0, 1, 2, 2, 1, 3], uvsets=[uv0, uv1], tangents=tangents, material=1, flags=0x20,
                    groups=[(2, [0, 3]), (2, [1])], seams=[1])
mats = w.layered(materials=((0, 1, 0, 0, 1), (0, 1, 0, 0, 0)))
sheet = w.cloth_packed([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [0, 1, 2], locked=3)
files['full'] = w.geometry_packed(
    geosets=[g], layered_block=mats, layered_counts=(2, 1),
    lights=[(0, 255, 128, 0, 1.0, 2.0, 3.0, (1.0, 2.0, 3.0))],
    light_anims=[(1, [(0.0, (1, 2, 3)), (0.5, (4, 5, 6))], [(0.25, 2.0)], [], [(1.0, 9.0)])],
    cloths=[sheet], lightning=(1, 2, 3), collisions=[((0, 1, 2), [(0, 0, 0), (1, 0, 0), (0, 1, 0)])],
    extra=[(1, 2, 1)], streaks=(1, 2), visibility=[[(0, 0), (4, 0)]], clouds=(1, 2, 1), file_flags=0x1234)
files['expect'] = b''.join(struct.pack('<fff', *v) for v in normals[:4] + tangents)
files['expect'] += b''.join(struct.pack('<ff', *c) for c in uv0 + uv1)

# Vertex runs for the failure rows: a geoset whose pieces can be broken one at a time.
def tri(**kw):
    args = dict(positions=[(0, 0, 0), (1, 0, 0), (0, 1, 0)], normals=[(0, 0, 1)] * 3, indices=[0, 1, 2],
                uvsets=[[(0.5, 0.5)] * 3])
    args.update(kw)
    return w.geoset_packed(**args)
files['plain'] = w.geometry_packed(geosets=[tri()])
files['index-beyond'] = w.geometry_packed(geosets=[tri(indices=[0, 1, 3])])
files['runs-short'] = w.geometry_packed(geosets=[tri(runs=(([2], [0]), ([3], [0])))])
files['nine-sets'] = w.geometry_packed(geosets=[tri(uvsets=[[(0.5, 0.5)] * 3] * 9)])
files['seam-beyond'] = w.geometry_packed(geosets=[tri(seams=[3])])
files['partial-triangle'] = w.geometry_packed(geosets=[tri(indices=[0, 1, 2, 0])], reduce=(0.5, 0.0))
files['255-geosets'] = w.geometry_packed(geosets=[tri()], geoset_count=255)
files['five-lights'] = w.geometry_packed(geosets=[tri()], lights=[(0, 0, 0, 0, 1.0, 1.0, 1.0, (0.0, 0.0, 0.0))] * 5)
files['trailing'] = w.geometry_packed(geosets=[tri()], trailing=b'x')
files['layered-255'] = w.geometry_packed(geosets=[tri()], layered_counts=(255, 1))
files['format-flag-8'] = w.geometry_packed(geosets=[tri()], format_flag=8)
files['consts-256'] = w.geometry_packed(geosets=[tri()], binary_counts=(0, 256, 0, 0))
files['streaks-33'] = w.geometry_packed(geosets=[tri()], streaks=(33, 1))
# Counts past the 16 bits of their expanded fields.
files['lightning-65537'] = w.geometry_packed(geosets=[tri()], lightning=(65537, 1, 1))
files['material-65536'] = w.geometry_packed(geosets=[tri(material=65536)])
files['extra-empty'] = w.geometry_packed(geosets=[tri()], extra=[(1, 0, 1)])
files['cloth-unlocked'] = w.geometry_packed(geosets=[tri()], cloths=[w.cloth_packed([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [0, 1, 2], locked=0)])
files['cloth-soft-beyond'] = w.geometry_packed(geosets=[tri()], cloths=[
    w.cloth_packed([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [0, 1, 2], locked=1, flags=0x02, soft=[(3, 9)])])
files['cloth-coincident'] = w.geometry_packed(geosets=[tri()], cloths=[
    w.cloth_packed([(0, 0, 0), (1, 0, 0), (1, 0, 0)], [0, 1, 2], locked=1, flags=0x02)])
)";

}  // namespace

TEST(MdlBloatGeometry, PackedNormalsUnpackOntoTheSphere) {
    const struct {
        // a spans x over 16 bits as 2a / 65535 - 1, so 32768 gives 1 / 65535 = 1.5259e-05. The low
        // 15 bits of b span y the same way over 32767, and its top bit is the sign of z, whose
        // size follows from x² + y² + z² = 1.
        u16   a, b;
        float x, y, z;
    } rows[] = {
        {0, 0x8000, -1.0f, -1.0f, -0.0f},  // x² + y² = 2 is clamped: z is 0 with the sign bit
        {0xFFFF, 0x7FFF, 1.0f, 1.0f, 0.0f},
        {32768, 16384, 1.5259e-05f, 3.0518e-05f, 1.0f},
        {32768, 16384 | 0x8000, 1.5259e-05f, 3.0518e-05f, -1.0f},
    };
    for (const auto& row : rows) {
        float n[3];
        ModelUnpackNormal(row.a, row.b, n);
        EXPECT_NEAR(n[0], row.x, 1e-6f);
        EXPECT_NEAR(n[1], row.y, 1e-6f);
        EXPECT_NEAR(n[2], row.z, 1e-6f);
        // 0.0f and -0.0f are equal to EXPECT_NEAR, so the sign bit is compared apart; the first
        // two rows depend on it.
        EXPECT_EQ(std::signbit(n[2]), std::signbit(row.z)) << row.a << " " << row.b;
    }
}

// The expanded bytes go through the real loader, so a section with a wrong count or place upsets
// the parse or one of the counts compared with the script's 'full' entry.
TEST(MdlBloatGeometry, EverySectionExpandsIntoWhatTheLoaderReads) {
    ModelFileSet files = ModelFilesMake(GEOMETRY);
    u32          result = 0, classFlags = 0;
    const auto   expanded = Expand(files["full"], &result, &classFlags);
    ASSERT_EQ(result, 1u);
    EXPECT_EQ(classFlags, 0x1234u);
    ModelGeometry geom;
    ASSERT_EQ(Parse(expanded, &geom), 0u);
    EXPECT_EQ(geom.fileFlags, 0x1234u);
    EXPECT_EQ(geom.m_lightCount, 1u);
    ASSERT_EQ(geom.lightAnims.size(), 1u);
    EXPECT_EQ(geom.lightAnims[0].tracks[0].times.size(), 2u);
    EXPECT_EQ(geom.m_clothCount, 1u);
    EXPECT_EQ(geom.m_lightningSystemCount, 1u);
    EXPECT_EQ(geom.lightningSources.size(), 2u * 24);
    EXPECT_EQ(geom.collisions.size(), 1u);
    EXPECT_EQ(geom.m_streakSystemCount, 1u);
    EXPECT_EQ(geom.m_streakCount, 2u);
    EXPECT_EQ(geom.visibility.size(), 1u);
    EXPECT_EQ(geom.cloudCount, 1u);
    EXPECT_EQ(geom.m_emitterCount, 2u);
    EXPECT_EQ(geom.obstacleCount, 1u);
    EXPECT_EQ(At<u16>(expanded, 78), 1u) << "the block after the collision geosets is counted";

    ASSERT_EQ(geom.geosets.size(), 1u);
    const ModelGeoset& g = geom.geosets[0];
    EXPECT_EQ(g.material, 1u);
    EXPECT_EQ(g.flag, 1u);
    EXPECT_EQ(g.indices[0], (std::vector<u16>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(g.indices[1], g.indices[0]);
    // 0x30 is the bits of the two texture sets in the file's own format. The group bit is set
    // because the geoset has two groups.
    EXPECT_EQ(g.modelFvf, MDL_FVF_POSITION | MDL_FVF_GROUP | MDL_FVF_NORMAL | MDL_FVF_TANGENT | 0x30u);
    // A group is given as (vertex count, transforms): two vertices on transforms 0 and 3, then two
    // on transform 1. The counts stay per group while the transform numbers are joined into one
    // list.
    EXPECT_EQ(g.groupTransformCounts, (std::vector<u32>{2, 1}));
    EXPECT_EQ(g.groupTransforms, (std::vector<u32>{0, 3, 1}));
    ASSERT_EQ(g.seams.size(), 12u);
    EXPECT_EQ(At<u16>(g.seams, 0), 1u);

    // Vertices against the writer's own floats: positions exact, unit vectors within the
    // quantisation (2/65535 in x, 2/32767 in y), coordinates within 1/65535.
    const std::vector<u8>& expect = files["expect"];
    // These repeat pos from the script, as 'expect' holds no positions; a change to one needs the
    // same change to the other.
    const float            positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}};
    for (u32 v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ(Component(g, v, GR_FVF_POSITION, k), positions[v][k]);
        EXPECT_EQ(At<u32>(g.vertices, size_t(v) * g.stride + 12), v < 2 ? 0u : 1u) << "group";
        for (u32 stream = 0; stream < 2; ++stream) {
            const u32 bit = stream ? GR_FVF_TANGENT : GR_FVF_NORMAL;
            for (u32 k = 0; k < 3; ++k) {
                // Tangents follow the four normals, so they start at 4 * 12 = 48; tangent 2 is at
                // 12 * (4 + 2) = 72.
                const float want = At<float>(expect, 12 * (4 * stream + v) + 4 * k);
                // z is not stored but worked out from x and y, so its error grows as z nears 0.
                // The largest steps in x and y shift x² + y² by about 1.4e-4, whose root is 0.012,
                // hence the wider 0.02.
                EXPECT_NEAR(Component(g, v, bit, k), want, k == 0 ? 2.0 / 65535 : k == 1 ? 2.0 / 32767 : 0.02);
            }
        }
        // The eight unit vectors fill 96 bytes, and a coordinate pair takes 8: set 1 of vertex 3
        // is at 96 + 8 * 7 = 152. The format has one bit for each set, in order, so shifting the
        // first one reaches the second.
        for (u32 set = 0; set < 2; ++set)
            for (u32 k = 0; k < 2; ++k)
                EXPECT_NEAR(Component(g, v, GR_FVF_TEXCOORD0 << set, k), At<float>(expect, 96 + 8 * (4 * set + v) + 4 * k),
                            1.0 / 65535 + 1e-6);
    }
}

// 'plain' is expanded first to show that the base triangle is accepted, so that the failures after
// it come from the change made in each entry.
TEST(MdlBloatGeometry, DamagedChunksFailAndShortOnesExpandToNothing) {
    ModelFileSet files = ModelFilesMake(GEOMETRY);
    u32          result = 0;
    EXPECT_FALSE(Expand(files["plain"], &result).empty());
    EXPECT_EQ(result, 1u);
    // Some entries refer past their array, such as index 3 or seam 3 with three vertices. Others
    // exceed what the expanded form can hold: nine texture sets where the format has eight bits,
    // or 65537, which a 16-bit field would cut to 1.
    for (const char* name : {"index-beyond", "runs-short", "nine-sets", "seam-beyond", "partial-triangle", "255-geosets",
                             "five-lights", "trailing", "layered-255", "format-flag-8", "consts-256", "streaks-33",
                             "lightning-65537", "material-65536", "extra-empty", "cloth-unlocked", "cloth-soft-beyond", "cloth-coincident"}) {
        SCOPED_TRACE(name);
        MapLogCapture log;
        EXPECT_TRUE(Expand(files[name], &result).empty());
        EXPECT_EQ(result, 0u);
    }
    // Every cut of a whole chunk fails, never reads past its end; 1 to 4 bytes are no geometry.
    const std::vector<u8>& full = files["full"];
    for (u32 cut = 0; cut < full.size(); ++cut) {
        // The head is its own vector of cut bytes, so a read past the cut cannot quietly find the
        // rest of the chunk there.
        std::vector<u8> head(full.begin(), full.begin() + cut);
        const auto      out = Expand(head, &result);
        EXPECT_EQ(result, cut <= 4 ? 1u : 0u) << cut;
        EXPECT_TRUE(out.empty());
    }
}

// reduce gives the error allowed for levels 1 and 2, and the geoset flags 0x02 and 0x04 keep level
// 1 and level 2 from being reduced. The grid's heights are zero where it is flat and random
// elsewhere, which decides how much can collapse.
TEST(MdlBloatGeometry, DetailLevelsAreKeptOnlyWhenTheySaveATenth) {
    ModelFileSet files = ModelFilesMake(R"(
def grid(n, bumpy, flat=0):
    rnd = random.Random(3)
    pos = [(x, y, rnd.uniform(0, 1) if bumpy and (x >= flat or y >= flat) else 0.0) for y in range(n) for x in range(n)]
    idx = []
    for y in range(n - 1):
        for x in range(n - 1):
            a = y * n + x
            idx += [a, a + 1, a + n, a + 1, a + n + 1, a + n]
    return pos, idx
import random
flat, idx = grid(12, False)
bumpy, _ = grid(12, True)
small, _ = grid(12, True, flat=5)
large, _ = grid(12, True, flat=10)
def geo(pos, reduce, flags=0):
    g = w.geoset_packed(pos, [(0, 0, 1)] * len(pos), idx, uvsets=[[(0.5, 0.5)] * len(pos)], flags=flags)
    return w.geometry_packed(geosets=[g], reduce=reduce)
files['none'] = geo(flat, (0.0, 0.0))
files['flat'] = geo(flat, (0.01, 1000.0))
files['flat-no-1'] = geo(flat, (0.01, 0.0), flags=0x02)
files['flat-no-2'] = geo(flat, (0.01, 1000.0), flags=0x04)
files['bumpy-tiny'] = geo(bumpy, (1e-9, 1e-9))
files['patch-small'] = geo(small, (1e-6, 0.0))
files['patch-large'] = geo(large, (1e-6, 0.0))
)");
    // 12 by 12 points make 11 by 11 cells of two triangles, 726 indices in all, so a reduced list
    // must have fewer than 653.4.
    const u32 full = 11 * 11 * 6;
    const struct {
        const char* name;
        // The patches sit on both sides of the limit: flat=5 leaves 4 by 4 flat cells, 96 of the
        // 726 indices, before what their border needs is taken off, while flat=10 leaves 9 by 9
        // cells, 486 indices.
        bool        level1Reduced, level2Reduced;
    } rows[] = {
        {"none", false, false}, {"flat", true, true}, {"flat-no-1", false, false}, {"flat-no-2", true, false},
        {"bumpy-tiny", false, false},   // nothing collapses below the error: one list
        {"patch-small", false, false},  // the flat corner saves less than a tenth: one list
        {"patch-large", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        u32           result = 0;
        ModelGeometry geom;
        ASSERT_EQ(Parse(Expand(files[row.name], &result), &geom), 0u);
        const ModelGeoset& g = geom.geosets.at(0);
        EXPECT_EQ(g.indices[0].size(), full);
        const size_t l1 = g.indices[1].size(), l2 = g.indices[2].size();
        if (row.level1Reduced) {
            EXPECT_LT(l1, 0.9 * full);
            EXPECT_NE(g.indices[1], g.indices[0]);
        } else {
            EXPECT_EQ(l1, full);
        }
        // Level 2 is measured against level 1 as well as the full list. When it is not reduced it
        // has level 1's count, which in 'flat-no-2' is already below the full count.
        if (row.level2Reduced)
            EXPECT_LT(l2, std::min<size_t>(l1, (size_t)(0.9 * full)));
        else
            EXPECT_EQ(l2, l1) << "level 2 keeps level 1's count";
        for (u32 level = 1; level < 3; ++level)
            EXPECT_EQ(g.indices[level].size() % 3, 0u);
    }
}

namespace {

// One cloth record split into its arrays. Index 0 of edges and lengths is the fine level and 1 the
// coarse one; an edge is two vertex numbers and one length. soft starts at the first unlocked
// vertex, and bary and baryVertices have three entries for each fine-only vertex.
struct ExpandedCloth {
    ModelClothHdr      h{};
    std::vector<u32>   values;
    std::vector<u8>    vertices;
    std::vector<u16>   fine, coarse, edges[2], baryVertices;
    std::vector<float> soft, lengths[2], bary;
};

// Reads an expanded record back by its own layout (one cloth, no lists A and B, no records).
ExpandedCloth ReadExpanded(const std::vector<u8>& bytes) {
    ExpandedCloth c;
    std::memcpy(&c.h, bytes.data(), sizeof(c.h));
    size_t at   = sizeof(c.h);
    // Copies the next array and moves the read position past it, so the calls below must stay in
    // the record's order. An empty array returns early because the position may already be at the
    // end, where bytes[at] is out of range.
    auto   take = [&](auto* out, size_t count) {
        out->resize(count);
        if (!count)
            return;
        // A failure here leaves only the lambda: the array stays zero-filled, the position does
        // not move and the remaining arrays are still read.
        ASSERT_LE(at + count * sizeof((*out)[0]), bytes.size());
        std::memcpy(out->data(), &bytes[at], count * sizeof((*out)[0]));
        at += count * sizeof((*out)[0]);
    };
    const u32 n = c.h.vertexCount, stride = 12 + 8u * c.h.texSets;
    // Flag 0x40 means one value for each vertex; without it there is one for each locked vertex.
    take(&c.values, (c.h.flags & 0x40) ? size_t(n) : size_t(c.h.lockedCount));
    take(&c.vertices, size_t(n) * stride);
    take(&c.fine, c.h.indexCount);
    take(&c.soft, c.h.softCount);
    for (u32 l = 0; l < 2; ++l) {
        take(&c.edges[l], 2 * size_t(c.h.edgeCount[l]));
        take(&c.lengths[l], c.h.edgeCount[l]);
    }
    take(&c.coarse, c.h.coarseIndexCount);
    // The flag decides and not the coarse vertex count, because a dropped coarse level keeps its
    // count but has no weights in the record.
    const size_t T = (c.h.flags & 0x02) ? 0 : n - c.h.coarseVertexCount;
    take(&c.bary, 3 * T);
    take(&c.baryVertices, 3 * T);
    EXPECT_EQ(at, bytes.size()) << "the record's size is what the loader walks";
    return c;
}

ExpandedCloth ExpandCloth(const std::vector<u8>& packed, u32* result) {
    std::vector<u8> out;
    *result = MdlBloatCloths(packed.data(), (u32)packed.size(), 1, &out);
    return *result ? ReadExpanded(out) : ExpandedCloth{};
}

// locked counts vertices from the start of the list, so locked=6 on the 6 by 6 grid holds its
// first row. A soft entry is a vertex number and a weight out of 255. 'island' shifts the second
// sheet's indices by 36 so that the two sheets share no vertex.
const char* const CLOTHS = R"(
def grid(n, z=0.0, ox=0.0):
    pos = [(ox + x, y, z) for y in range(n) for x in range(n)]
    idx = []
    for y in range(n - 1):
        for x in range(n - 1):
            a = y * n + x
            idx += [a, a + 1, a + n, a + 1, a + n + 1, a + n]
    return pos, idx
quad = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)]
files['locked'] = w.cloth_packed(quad, [0, 1, 2, 1, 3, 2], locked=4)
files['soft'] = w.cloth_packed(quad, [0, 1, 2, 1, 3, 2], locked=1, flags=0x02, soft=[(1, 255)])
files['bending'] = w.cloth_packed(quad, [0, 1, 2, 1, 3, 2], locked=1, flags=0x02, bending=1)
pos, idx = grid(6)
files['sheet'] = w.cloth_packed(pos, idx, locked=6, flags=0x40, values=[100 + i for i in range(36)], soft=[(35, 51)])
# A second sheet beside the first, joined to nothing locked.
pos2, idx2 = grid(6, ox=10.0)
files['island'] = w.cloth_packed(pos + pos2, idx + [i + 36 for i in idx2], locked=6)
)";

}  // namespace

TEST(MdlBloatCloth, FineLevelsKeepTheirOrderWithSoftWeightsAndEdges) {
    ModelFileSet files = ModelFilesMake(CLOTHS);
    u32          result = 0;

    const ExpandedCloth locked = ExpandCloth(files["locked"], &result);
    ASSERT_EQ(result, 1u);
    EXPECT_TRUE(u32(locked.h.flags) & 0x02) << "every vertex locked: no coarse level";
    EXPECT_EQ(u32(locked.h.softCount), 0u);
    EXPECT_EQ(u32(locked.h.edgeCount[0]), 0u) << "no edge between two locked vertices";
    EXPECT_EQ(u32(locked.h.coarseVertexCount), 0u);

    const ExpandedCloth soft = ExpandCloth(files["soft"], &result);
    ASSERT_EQ(result, 1u);
    // Vertex 0 is locked, so the weights begin with vertex 1: 255 / 255 = 1, and vertices 2 and 3,
    // which have no entry, get 0.
    EXPECT_EQ(soft.soft, (std::vector<float>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(soft.fine, (std::vector<u16>{0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(u32(soft.h.edgeCount[0]), 5u);

    // Bending adds an edge between the two corners that face each other across the side 1-2, here
    // 0 and 3. It runs from (0, 0) to (1, 1), so its length is sqrt(2).
    const ExpandedCloth bending = ExpandCloth(files["bending"], &result);
    ASSERT_EQ(result, 1u);
    ASSERT_EQ(u32(bending.h.edgeCount[0]), 6u) << "five sides and the pair across the shared side";
    std::set<std::pair<u16, u16>> pairs;
    for (u32 e = 0; e < 6; ++e) {
        pairs.insert({bending.edges[0][2 * e], bending.edges[0][2 * e + 1]});
        // The lower vertex comes first, which is why looking up {0, 3} alone is enough below.
        EXPECT_LT(bending.edges[0][2 * e], bending.edges[0][2 * e + 1]);
    }
    EXPECT_TRUE(pairs.count({0, 3}));
    EXPECT_NEAR(bending.lengths[0][5], std::sqrt(2.0f), 1e-6f);
}

TEST(MdlBloatCloth, ACoarseLevelReordersTheVerticesAndHoldsTheRest) {
    ModelFileSet        files  = ModelFilesMake(CLOTHS);
    u32                 result = 0;
    const ExpandedCloth c      = ExpandCloth(files["sheet"], &result);
    ASSERT_EQ(result, 1u);
    ASSERT_FALSE(u32(c.h.flags) & 0x02);
    const u32 n = 36, C = c.h.coarseVertexCount;
    // The coarse level needs more than the six locked vertices, or it would have nothing free to
    // move.
    EXPECT_GT(C, 6u);
    EXPECT_LT(C, n);
    EXPECT_LT(u32(c.h.coarseIndexCount), u32(c.h.indexCount));
    EXPECT_GT(u32(c.h.edgeCount[1]), 0u);

    // The vertices are a permutation of the grid with the locked row in place; each value moved
    // with its vertex, and the soft weight with its vertex too.
    std::set<std::pair<int, int>> seen;
    u32                           softAt = 0;
    for (u32 v = 0; v < n; ++v) {
        // A vertex is 20 bytes: 12 of position and 8 for one texture set.
        const float x = At<float>(c.vertices, 20 * v), y = At<float>(c.vertices, 20 * v + 4);
        seen.insert({(int)x, (int)y});
        // The script gave grid point (x, y) the value 100 + 6y + x, so the position tells which
        // value must have come along.
        EXPECT_EQ(c.values[v], 100u + (u32)y * 6 + (u32)x) << v;
        if (v < 6) {
            EXPECT_EQ((u32)x + 6 * (u32)y, v) << "a locked vertex keeps its place";
        }
        // Vertex 35, the one with the soft weight, was at (5, 5) before the reordering.
        if (x == 5 && y == 5)
            softAt = v;
    }
    EXPECT_EQ(seen.size(), n);
    // The weights skip the six locked vertices, hence the - 6. Had (5, 5) not been found, the
    // subtraction would wrap and at() would throw.
    EXPECT_NEAR(c.soft.at(softAt - 6), 51 / 255.0f, 1e-7f);

    // Coarse vertices take the first places, so a coarse index stays below their count.
    for (u16 i : c.coarse)
        EXPECT_LT(i, C);
    // Every fine-only vertex hangs from a coarse triangle: weights summing to 1 whose point is
    // the vertex itself on this flat sheet.
    ASSERT_EQ(c.bary.size(), 3u * (n - C));
    // Triple t belongs to vertex C + t, the fine-only vertices following the coarse ones.
    for (u32 t = 0; t < n - C; ++t) {
        float px = 0, py = 0, sum = 0;
        for (u32 k = 0; k < 3; ++k) {
            const float wk = c.bary[3 * t + k];
            const u16   vk = c.baryVertices[3 * t + k];
            ASSERT_LT(vk, C);
            sum += wk;
            px += wk * At<float>(c.vertices, 20 * vk);
            py += wk * At<float>(c.vertices, 20 * vk + 4);
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
        EXPECT_NEAR(px, At<float>(c.vertices, 20 * (C + t)), 1e-4f);
        EXPECT_NEAR(py, At<float>(c.vertices, 20 * (C + t) + 4), 1e-4f);
    }
}

// Dropping the coarse level is not a failure: the result stays 1 and the fine level keeps its
// edges, although the second sheet has no locked vertex there either. Flag 0x02 tells readers that
// no coarse arrays follow.
TEST(MdlBloatCloth, ACoarseLevelCutOffFromTheLockedVerticesIsDropped) {
    ModelFileSet  files = ModelFilesMake(CLOTHS);
    u32           result = 0;
    MapLogCapture log;
    const ExpandedCloth c = ExpandCloth(files["island"], &result);
    ASSERT_EQ(result, 1u);
    EXPECT_TRUE(log.Has("is not connected to a locked vertex.")) << "the coarse level's island is reported";
    EXPECT_TRUE(u32(c.h.flags) & 0x02);
    EXPECT_GT(u32(c.h.coarseVertexCount), 0u) << "the built level's vertex count stays";
    EXPECT_EQ(u32(c.h.coarseIndexCount), 0u);
    EXPECT_EQ(u32(c.h.edgeCount[1]), 0u);
    EXPECT_GT(u32(c.h.edgeCount[0]), 0u);
}

// The arguments are the vertex count, index count, indices and number of locked vertices. With
// vertex 0 locked, the strip passes because its second triangle shares vertices 1 and 2 with the
// first, while 3, 4, 5 in the other list share none.
TEST(MdlClothValidate, EveryEdgeMustReachALockedVertex) {
    const std::vector<u16> strip = {0, 1, 2, 1, 3, 2};
    const std::vector<u16> apart = {0, 1, 2, 3, 4, 5};
    MapLogCapture          log;
    EXPECT_EQ(ClothValidate(4, 6, strip.data(), 1), 1u);
    EXPECT_EQ(ClothValidate(6, 6, apart.data(), 1), 0u);
    EXPECT_TRUE(log.Has("Cloth edge (3, 4) is not connected to a locked vertex."));
    const std::vector<u16> unusedLock = {1, 2, 3};
    EXPECT_EQ(ClothValidate(4, 3, unusedLock.data(), 1), 0u) << "a locked vertex in no triangle";
}
