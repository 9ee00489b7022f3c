// Sight: the import with its whole check and the thin and thick line-of-sight queries, against data
// of the independent writer (tests/Support/peers/sight_writer.py), whose clipper answers random
// segments against random convex solids from the half-space definition alone.
#include "Engine/Map/Sight/Sight.h"

#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"

#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

struct Deleter {
    void operator()(Sight* s) const { StDestroy(s); }
};
using SightPtr = std::unique_ptr<Sight, Deleter>;

SightPtr Import(const std::vector<u8>& bytes) {
    return SightPtr(StDataImport((u32)bytes.size(), bytes.data()));
}

std::map<std::string, std::vector<u8>> Files(const std::string& body) {
    return PythonWriterFiles(VY_TEST_PEERS_DIR, "sight_writer", body);
}

// Two placements of one model: a wall 0..10 x 0..100 x -50..0 of class 8, a class-4 box beside it
// and a gate (flag bit 0: only in state 1) of class 8; the second placement, moved by 200 in y,
// carries key 42. The root splits at x = 5 with the wall listed in both children.
const char* SCENE = R"PY(
wall = (8, w.box(0, 0, -50, 10, 100, 0))
low = (4, w.box(20, 0, -50, 30, 100, 0))
gate = (8 | 1, w.box(40, 0, -50, 50, 100, 0))
moved = ((1.0, 0.0, 0.0, 0.0), (0.0, 1.0, 0.0, -200.0), (0.0, 0.0, 1.0, 0.0))
nodes = [dict(split=5.0, children=(1, 2), placements=[]), dict(placements=[0, 1]), dict(placements=[0, 1])]
files['scene'] = w.data(nodes, [(0, w.IDENTITY, -1), (0, moved, 42)], [[wall, low, gate]])
)PY";

}  // namespace

TEST(Sight, QueryRows) {
    const auto files = Files(SCENE);
    SightPtr   sight = Import(files.at("scene"));
    ASSERT_TRUE(sight);
    struct Row {
        const char* what;
        Vec3        start, end;
        u32         mask;
        f32         radius;
        bool        blocked;
        f32         fraction;
    } rows[] = {
        {"through the wall", {-10, 50, -10}, {90, 50, -10}, 0, 0, true, 0.1f},
        {"over the wall", {-10, 50, -60}, {90, 50, -60}, 0, 0, false, 1.0f},
        {"starting inside, thin", {5, 50, -10}, {-20, 50, -10}, 0, 0, false, 1.0f},
        {"starting inside, thick", {5, 50, -10}, {-20, 50, -10}, 0, 1.0f, true, 0.0f},
        {"ending on the face", {5, 50, -60}, {5, 50, -50}, 8, 0, false, 1.0f},
        {"thick passes above within its radius", {-10, 50, -52}, {-5, 50, -52}, 8, 3.0f, false, 1.0f},
        {"mask 4 sees the class-4 box", {-10, 50, -10}, {90, 50, -10}, 4, 0, true, 0.3f},
        {"mask 12 sees both", {-10, 50, -10}, {90, 50, -10}, 12, 0, true, 0.1f},
        {"the gate is open in state 0", {35, 50, -10}, {90, 50, -10}, 8, 0, false, 1.0f},
        {"the moved placement", {-10, 250, -10}, {90, 250, -10}, 8, 0, true, 0.1f},
    };
    for (const Row& row : rows) {
        f32        fraction = -1.0f;
        const bool blocked  = StQuery(sight.get(), &row.start, &row.end, row.mask, &fraction, row.radius);
        EXPECT_EQ(blocked, row.blocked) << row.what;
        EXPECT_NEAR(fraction, row.fraction, 1e-5f) << row.what;
    }
    // The wall listed in both children is tested once a query.
    f32 through = 0;
    EXPECT_TRUE(StQuery(sight.get(), &rows[0].start, &rows[0].end, 0, &through, 0));
    EXPECT_EQ(sight->stamps[0], sight->queryCounter);

    // Key states: the gate blocks only in state 1, and only for the placement with the key.
    const Vec3 a = {35, 250, -10}, b = {90, 250, -10}, c = {35, 50, -10}, d = {90, 50, -10};
    f32        fraction = 0;
    StSetState(sight.get(), 7, 1);  // no placement carries 7
    EXPECT_FALSE(StQuery(sight.get(), &a, &b, 8, &fraction, 0));
    StSetState(sight.get(), 42, 1);
    EXPECT_TRUE(StQuery(sight.get(), &a, &b, 8, &fraction, 0));
    EXPECT_NEAR(fraction, 5.0f / 55.0f, 1e-5f);
    EXPECT_FALSE(StQuery(sight.get(), &c, &d, 8, &fraction, 0));
    StSetState(sight.get(), 42, 2);
    EXPECT_FALSE(StQuery(sight.get(), &a, &b, 8, &fraction, 0));

    // No data: never blocked.
    SightPtr empty(StCreate());
    EXPECT_FALSE(StQuery(empty.get(), &a, &b, 8, &fraction, 0));
    EXPECT_EQ(fraction, 1.0f);
}

TEST(Sight, DamagedDataFails) {
    const auto files = Files(R"PY(
solid = (8, w.box(0, 0, 0, 1, 1, 1))
one = [dict(placements=[0])]
files['good'] = w.data(one, [(0, w.IDENTITY, -1)], [[solid]])
files['empty'] = w.data([], [], [])
files['57'] = w.data(one, [], [[solid]], raw_placements=bytes(57))
files['version'] = w.data(one, [(0, w.IDENTITY, -1)], [[solid]], version=3)
files['no-end'] = w.data(one, [(0, w.IDENTITY, -1)], [[solid]], end=False)
files['index-past'] = w.data([dict(placements=[1])], [(0, w.IDENTITY, -1)], [[solid]])
files['node-short'] = w.data(one, [(0, w.IDENTITY, -1)], [[solid]], raw_nodes=w.node_bytes(one)[:-2])
back = struct.pack('<IIfI', 20, 0, 0.0, 0) + struct.pack('<IIfI', 0, 0, 0.0, 0)
files['child-backward'] = w.data([], [], [[solid]], raw_nodes=struct.pack('<IIfI', 16, 0, 0.0, 0) + struct.pack('<IIfI', 16, 0, 0.0, 0))
files['child-past'] = w.data([], [], [[solid]], raw_nodes=struct.pack('<IIfI', 64, 0, 0.0, 0))
files['child-twice'] = w.data([], [], [[solid]], raw_nodes=struct.pack('<IIfI', 16, 16, 0.0, 0) + struct.pack('<IIfI', 0, 0, 0.0, 0))
files['model-past'] = w.data(one, [(-4000, w.IDENTITY, -1)], [[solid]])
models, _ = w.model_bytes([[solid]])
models = bytearray(models)
struct.pack_into('<I', models, 8 + 4, 7)  # the solid (after the model's count and offset) claims 7 planes of 6
place = struct.pack('<I12fi', 0, *[v for row in w.IDENTITY for v in row], -1)
files['planes-past'] = (struct.pack('<II', w.SIGNATURE, 2) + w.record(0, w.node_bytes(one)) + w.record(1, place) +
                        w.record(2, bytes(models)) + w.record(255, b''))
)PY");
    struct Row {
        const char* name;
        bool        ok;
        const char* line;
    } rows[] = {
        {"good", true, nullptr},
        {"empty", true, nullptr},
        {"57", false, "no multiple of 56"},
        {"version", false, "wrong signature or version"},
        {"no-end", false, "no end"},
        {"index-past", false, "placement past the count"},
        {"node-short", false, "past the node bytes"},
        {"child-backward", false, "not after its parent"},
        {"child-past", false, "not after its parent"},
        {"child-twice", false, "referenced twice"},
        {"model-past", false, "model lies past"},
        {"planes-past", false, "planes lie past the model bytes"},
    };
    for (const Row& row : rows) {
        MapLogCapture log;
        SightPtr      sight = Import(files.at(row.name));
        EXPECT_EQ(sight != nullptr, row.ok) << row.name;
        if (row.line) {
            EXPECT_TRUE(log.Has(row.line)) << row.name;
        }
    }
}

// Random convex solids and segments, thin and thick: the query agrees with the writer's clippers
// within 1e-5 of the fraction on 10,000 cases. The solids are boxes cut by two oblique planes and
// sets of 4 to 10 planes tangent to a sphere (some of them open); a third are placed turned and
// scaled. Half the segments have a radius (0.5 to 15), half aim at the solid. Cases the f32
// arithmetic cannot decide are left out: an end within 1e-3 of a plane, or an answer that moves
// (blocked or not, or its fraction by more than 1e-4) when the ends move by 5e-4, 25 times the
// rounding of the ends in f32.
TEST(Sight, QueryAgreesWithTheClipper) {
    const auto files = Files(R"PY(
import math, random, struct
rng = random.Random(5)
f32 = lambda v: struct.unpack('<f', struct.pack('<f', v))[0]

def unit():
    while True:
        v = [rng.uniform(-1, 1) for _ in range(3)]
        l = math.sqrt(sum(c * c for c in v))
        if 0.1 < l <= 1:
            return [c / l for c in v]

def rotation():
    # Gram-Schmidt of two random directions.
    a = unit()
    b = unit()
    k = sum(a[i] * b[i] for i in range(3))
    b = [b[i] - k * a[i] for i in range(3)]
    l = math.sqrt(sum(c * c for c in b))
    b = [c / l for c in b]
    c = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
    return [a, b, c]

def answer(planes, rows, s, e, r):
    ms, me = w.to_model(rows, s), w.to_model(rows, e)
    return w.clip(planes, ms, me) if r == 0 else w.clip_thick(planes, ms, me, r)

blobs, cases, answers = bytearray(), bytearray(), []
kinds = [0, 0, 0, 0]  # thin hits, thick hits at 0, thick hits past 0, misses
n = 0
while n < 10000:
    cx, cy, cz = (rng.uniform(-50, 50) for _ in range(3))
    if n % 2:
        sx, sy, sz = (rng.uniform(5, 60) for _ in range(3))
        x0, y0, z0 = cx - sx / 2, cy - sy / 2, cz - sz / 2
        planes = w.box(x0, y0, z0, x0 + sx, y0 + sy, z0 + sz)
        for _ in range(2):
            nx, ny, nz = unit()
            planes.append((nx, ny, nz, -(nx * cx + ny * cy + nz * cz) - rng.uniform(1, 10)))
    else:
        planes = []
        for _ in range(rng.randint(4, 10)):
            nx, ny, nz = unit()
            planes.append((nx, ny, nz, -(nx * cx + ny * cy + nz * cz) - rng.uniform(5, 40)))
    planes = [tuple(f32(v) for v in p) for p in planes]
    if n % 3 == 0:
        rot, k = rotation(), rng.uniform(0.5, 2)
        shift = [rng.uniform(-50, 50) for _ in range(3)]
        rows = tuple(tuple(f32(v) for v in [k * rot[i][0], k * rot[i][1], k * rot[i][2], shift[i]]) for i in range(3))
        # The solid's middle in the world: the rows undone.
        m = [(c - shift[i]) / k for i, c in enumerate((cx, cy, cz))]
        wc = [sum(rot[i][j] * m[i] for i in range(3)) for j in range(3)]
    else:
        rows, wc = w.IDENTITY, (cx, cy, cz)
    r = f32(rng.uniform(0.5, 15)) if n % 4 >= 2 else 0.0
    s = tuple(f32(rng.uniform(-120, 120)) for _ in range(3))
    e = tuple(f32(c + rng.uniform(-40, 40)) for c in wc) if n % 2 else \
        tuple(f32(rng.uniform(-120, 120)) for _ in range(3))
    near = False
    for q in (w.to_model(rows, s), w.to_model(rows, e)):
        for p in planes:
            v = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3]
            near = near or abs(v) < 1e-3 or abs(v - r) < 1e-3
    if near:
        continue
    t = answer(planes, rows, s, e, r)
    steady = True
    for _ in range(3):
        ps = tuple(c + rng.uniform(-5e-4, 5e-4) for c in s)
        pe = tuple(c + rng.uniform(-5e-4, 5e-4) for c in e)
        u = answer(planes, rows, ps, pe, r)
        steady = steady and (u is None) == (t is None) and (t is None or abs(u - t) <= 1e-4)
    if not steady:
        continue
    blob = w.data([dict(placements=[0])], [(0, rows, -1)], [[(8, planes)]])
    blobs += struct.pack('<I', len(blob)) + blob
    cases += struct.pack('<7f', *s, *e, r)
    answers.append(-1.0 if t is None else t)
    kinds[3 if t is None else 0 if r == 0 else 1 if t == 0 else 2] += 1
    n += 1
files['blobs'] = bytes(blobs)
files['cases'] = bytes(cases)
files['answers'] = struct.pack('<%dd' % len(answers), *answers)
files['kinds'] = struct.pack('<4I', *kinds)
)PY");
    const auto& blobs   = files.at("blobs");
    const auto& cases   = files.at("cases");
    const auto& answers = files.at("answers");
    ASSERT_EQ(answers.size(), 8u * 10000);
    size_t at = 0;
    for (size_t i = 0; i < answers.size() / 8; ++i) {
        u32 length;
        std::memcpy(&length, blobs.data() + at, 4);
        SightPtr sight(StDataImport(length, blobs.data() + at + 4));
        at += 4 + length;
        ASSERT_TRUE(sight) << i;
        Vec3   s, e;
        f32    radius;
        double expected;
        std::memcpy(&s, cases.data() + 28 * i, 12);
        std::memcpy(&e, cases.data() + 28 * i + 12, 12);
        std::memcpy(&radius, cases.data() + 28 * i + 24, 4);
        std::memcpy(&expected, answers.data() + 8 * i, 8);
        f32        fraction = 0;
        const bool blocked  = StQuery(sight.get(), &s, &e, 8, &fraction, radius);
        EXPECT_EQ(blocked, expected >= 0) << "case " << i << " radius " << radius;
        if (blocked && expected >= 0) {
            EXPECT_NEAR(fraction, expected, 1e-5) << "case " << i << " radius " << radius;
        }
        if (!blocked) {
            EXPECT_EQ(fraction, 1.0f) << "case " << i;
        }
    }
    // Every kind of answer is well represented.
    u32 kinds[4];
    std::memcpy(kinds, files.at("kinds").data(), sizeof kinds);
    for (u32 k = 0; k < 4; ++k)
        EXPECT_GT(kinds[k], 150u) << "kind " << k;
}

// The walk over a tree answers what a single node listing every placement answers: 1,500 boxes
// in a 2-D tree of leaves of five (midpoint splits, straddlers in both children) and random
// segments, thin and thick, long and short; the thin answers must be the same to the bit.
TEST(Sight, TheTreeWalkAnswersAsTheWholeList) {
    const auto files = Files(R"PY(
import random
rng = random.Random(11)
boxes = []
for _ in range(1500):
    x, y, z = rng.uniform(0, 1000), rng.uniform(0, 1000), rng.uniform(-40, 0)
    sx, sy = rng.uniform(2, 40), rng.uniform(2, 40)
    boxes.append((x, y, z, x + sx, y + sy, z + rng.uniform(5, 60)))
models = [[(8, w.box(*b))] for b in boxes]
placements = [(i, w.IDENTITY, -1) for i in range(len(boxes))]
nodes = []
def build(items, lo, hi, axis):
    index = len(nodes)
    nodes.append(None)
    if len(items) <= 5:
        nodes[index] = dict(placements=items)
        return index
    split = (lo[axis] + hi[axis]) / 2
    low = [i for i in items if boxes[i][axis] < split]
    high = [i for i in items if boxes[i][axis + 3] > split]
    if len(low) == len(items) or len(high) == len(items):
        nodes[index] = dict(placements=items)
        return index
    hi0, lo1 = list(hi), list(lo)
    hi0[axis] = lo1[axis] = split
    node = dict(split=split, placements=[])
    nodes[index] = node
    node['children'] = (build(low, lo, hi0, axis ^ 1), build(high, lo1, hi, axis ^ 1))
    return index
build(list(range(len(boxes))), [0, 0], [1040, 1040], 0)
files['tree'] = w.data(nodes, placements, models)
files['flat'] = w.data([dict(placements=list(range(len(boxes))))], placements, models)
)PY");
    SightPtr tree = Import(files.at("tree")), flat = Import(files.at("flat"));
    ASSERT_TRUE(tree && flat);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-20.0f, 1060.0f), height(-60.0f, 40.0f), step(-60.0f, 60.0f);
    u32 blocked = 0;
    for (int i = 0; i < 4000; ++i) {
        const Vec3 s = {coord(rng), coord(rng), height(rng)};
        const Vec3 e = i % 2 ? Vec3{s.x + step(rng), s.y + step(rng), height(rng)} : Vec3{coord(rng), coord(rng), height(rng)};
        const f32  radius = i % 4 == 3 ? 3.0f : 0.0f;
        f32 walked = 2, listed = 2;
        const bool a = StQuery(tree.get(), &s, &e, 8, &walked, radius);
        const bool b = StQuery(flat.get(), &s, &e, 8, &listed, radius);
        if (radius == 0.0f) {
            ASSERT_EQ(a, b) << i;
            ASSERT_EQ(walked, listed) << i;
        } else if (a) {
            // A thick walk leaves the radius behind below a split: it may miss what the whole
            // list finds, never find what the list does not.
            ASSERT_TRUE(b) << i;
            ASSERT_GE(walked, listed) << i;
        }
        blocked += a;
    }
    EXPECT_GT(blocked, 1000u);
}

// Thin queries walk the tree's compact copy with a world box per listed placement; they answer to
// the bit what the walk over the node bytes answers (the copy dropped), on turned, scaled, tilted
// and sheared placements of cut boxes, a half-space that no box can hold, a solid of more planes
// than the corner search takes and a flat transform, with segments that pass through the solids'
// corners or end on their faces, give or take a few units in the last place. (Without the boxes'
// rounding margin the answers differ.)
TEST(Sight, TheCompactWalkAnswersAsTheNodeBytes) {
    const auto files = Files(R"PY(
import math, random
rng = random.Random(23)
# Far from the origin, where the solid test's rounding outgrows the boxes' 16-bit steps.
X, Y = 1.0e6, -1.0e6
f32 = lambda v: struct.unpack('<f', struct.pack('<f', v))[0]
def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
def inverse(m):
    a, b, c = m
    det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])
    cof = [[b[1] * c[2] - b[2] * c[1], a[2] * c[1] - a[1] * c[2], a[1] * b[2] - a[2] * b[1]],
           [b[2] * c[0] - b[0] * c[2], a[0] * c[2] - a[2] * c[0], a[2] * b[0] - a[0] * b[2]],
           [b[0] * c[1] - b[1] * c[0], a[1] * c[0] - a[0] * c[1], a[0] * b[1] - a[1] * b[0]]]
    return [[v / det for v in row] for row in cof]
def corners(planes):
    out = []
    for i in range(len(planes)):
        for j in range(i + 1, len(planes)):
            for k in range(j + 1, len(planes)):
                m = [planes[i][:3], planes[j][:3], planes[k][:3]]
                a, b, c = m
                det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])
                if abs(det) < 1e-6:
                    continue
                inv = inverse(m)
                rhs = [-planes[i][3], -planes[j][3], -planes[k][3]]
                v = [sum(inv[r][q] * rhs[q] for q in range(3)) for r in range(3)]
                if all(p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3] <= 1e-6 for p in planes):
                    out.append(v)
    return out
models, placements, world = [], [], []
for n in range(600):
    sx, sy, sz = (rng.uniform(1, 15) for _ in range(3))
    planes = w.box(-sx, -sy, -sz, sx, sy, sz)
    for _ in range(n % 3):
        nx, ny, nz = (rng.uniform(-1, 1) for _ in range(3))
        l = math.sqrt(nx * nx + ny * ny + nz * nz)
        planes.append((nx / l, ny / l, nz / l, -rng.uniform(0.3, 0.9) * min(sx, sy, sz)))
    planes = [tuple(f32(v) for v in p) for p in planes]
    # Model to world: a turn about z, for some a tilt, a scale per axis and a shear.
    a = rng.uniform(0, 2 * math.pi)
    m = [[math.cos(a), -math.sin(a), 0.0], [math.sin(a), math.cos(a), 0.0], [0.0, 0.0, 1.0]]
    if n % 4 == 1:
        b = rng.uniform(-0.5, 0.5)
        m = mul(m, [[1.0, 0.0, 0.0], [0.0, math.cos(b), -math.sin(b)], [0.0, math.sin(b), math.cos(b)]])
    if n % 4 == 2:
        m = mul(m, [[rng.uniform(0.5, 3), 0.0, 0.0], [0.0, rng.uniform(0.5, 3), 0.0], [0.0, 0.0, rng.uniform(0.5, 3)]])
    if n % 4 == 3:
        m = mul(m, [[1.0, rng.uniform(-0.6, 0.6), 0.0], [0.0, 1.0, rng.uniform(-0.6, 0.6)], [0.0, 0.0, 1.0]])
    t = [X + rng.uniform(2000, 3000), Y + rng.uniform(-3000, -2000), rng.uniform(-20, 20)]
    inv = inverse(m)
    rows = [[f32(v) for v in inv[r]] + [f32(-sum(inv[r][q] * t[q] for q in range(3)))] for r in range(3)]
    pts = [[sum(m[r][q] * v[q] for q in range(3)) + t[r] for r in range(3)] for v in corners(planes)]
    models.append([(8, planes)])
    placements.append((len(models) - 1, rows, -1))
    world.append(pts)
# A half-space below the floor (no corners), a solid of 60 planes (a prism about z) and a flat
# transform: boxes without bounds, listed in the root.
models.append([(8, [(0.0, 0.0, 1.0, 60.0)])])
placements.append((len(models) - 1, w.IDENTITY, -1))
models.append([(8, [(math.cos(k * math.pi / 29), math.sin(k * math.pi / 29), 0.0, -4.0) for k in range(58)] +
                   [(0.0, 0.0, 1.0, -5.0), (0.0, 0.0, -1.0, -5.0)])])
placements.append((len(models) - 1, ((1.0, 0.0, 0.0, -X - 2500.0), (0.0, 1.0, 0.0, -Y + 2500.0), (0.0, 0.0, 1.0, 0.0)), -1))
placements.append((0, ((1.0, 0.0, 0.0, -X - 2600.0), (1.0, 0.0, 0.0, -X - 2600.0), (0.0, 0.0, 1.0, 0.0)), -1))
free = list(range(len(world), len(placements)))
bounds = [(min(p[0] for p in pts), min(p[1] for p in pts), max(p[0] for p in pts), max(p[1] for p in pts)) for pts in world]
nodes = []
def build(items, lo, hi, axis, listed):
    index = len(nodes)
    nodes.append(None)
    if len(items) <= 5:
        nodes[index] = dict(placements=listed + items)
        return index
    split = (lo[axis] + hi[axis]) / 2
    low = [i for i in items if bounds[i][axis] < split]
    high = [i for i in items if bounds[i][axis + 2] > split]
    if len(low) == len(items) or len(high) == len(items):
        nodes[index] = dict(placements=listed + items)
        return index
    hi0, lo1 = list(hi), list(lo)
    hi0[axis] = lo1[axis] = split
    node = dict(split=split, placements=listed)
    nodes[index] = node
    node['children'] = (build(low, lo, hi0, axis ^ 1, []), build(high, lo1, hi, axis ^ 1, []))
    return index
build(list(range(len(world))), [X + 1950, Y - 3050], [X + 3050, Y - 1950], 0, free)
files['tree'] = w.data(nodes, placements, models)
cases = []
for i in range(6000):
    kind = i % 3
    if kind == 0:
        s = [X + rng.uniform(1950, 3050), Y + rng.uniform(-3050, -1950), rng.uniform(-70, 40)]
        e = [X + rng.uniform(1950, 3050), Y + rng.uniform(-3050, -1950), rng.uniform(-70, 40)]
    else:
        c = rng.choice(rng.choice(world))
        c = [v * (1 + rng.choice((0, 1, -1)) * 10 ** rng.uniform(-8, -5)) for v in c]
        s = [c[0] + rng.uniform(-300, 300), c[1] + rng.uniform(-300, 300), c[2] + rng.uniform(-40, 40)]
        # Through the corner, or ending on it.
        e = [2 * c[k] - s[k] for k in range(3)] if kind == 1 else c
    cases += [f32(v) for v in s + e]
files['cases'] = struct.pack('<%df' % len(cases), *cases)
)PY");
    SightPtr compact = Import(files.at("tree")), bytes = Import(files.at("tree"));
    ASSERT_TRUE(compact && bytes);
    ASSERT_GT(compact->walk.Count(), 1000u);
    // Both kinds of node are walked: count the wide ones by following the copy's offsets.
    u32              wide = 0, plain = 0;
    std::vector<u32> pending = {0};
    while (!pending.empty()) {
        const u32  at   = pending.back();
        const u32* node = compact->walk.Ptr() + at;
        pending.pop_back();
        if (node[2] & ST_WALK_WIDE) {
            ++wide;
            for (u32 c = 0; c < 4; ++c)
                if (node[ST_WALK_WIDE_WORDS - 4 + c])
                    pending.push_back(node[ST_WALK_WIDE_WORDS - 4 + c]);
            continue;
        }
        ++plain;
        if (node[0])
            pending.push_back(node[0]);
        if (node[2] & ST_WALK_LOW_CHILD)
            pending.push_back(at + ST_WALK_NODE_WORDS + ST_WALK_ENTRY_WORDS * (node[2] & ~ST_WALK_LOW_CHILD));
    }
    EXPECT_GT(wide, 10u);
    EXPECT_GT(plain, 100u);
    bytes->walk.SetCount(0);
    const auto& cases   = files.at("cases");
    u32         blocked = 0;
    for (size_t i = 0; i < cases.size() / 24; ++i) {
        Vec3 s, e;
        std::memcpy(&s, cases.data() + 24 * i, 12);
        std::memcpy(&e, cases.data() + 24 * i + 12, 12);
        f32        walked = 2, listed = 2;
        const bool a = StQuery(compact.get(), &s, &e, 8, &walked, 0);
        const bool b = StQuery(bytes.get(), &s, &e, 8, &listed, 0);
        ASSERT_EQ(a, b) << i;
        ASSERT_EQ(walked, listed) << i;
        blocked += a;
    }
    EXPECT_GT(blocked, 1500u);
}

// The map's sight procedures reach the layer once StInstall put them in place.
TEST(Sight, MapProcedures) {
    StInstall();
    const auto files = Files(SCENE);
    SightPtr   sight = Import(files.at("scene"));
    ASSERT_TRUE(sight);
    const Vec3 a = {35, 250, -10}, b = {90, 250, -10};
    f32        fraction = 0;
    MapGetFeatureProcs().sight.setState(sight.get(), 42, 1);
    EXPECT_TRUE(MapGetFeatureProcs().sight.query(sight.get(), &a, &b, 8, &fraction, 0));
    MapSetFeatureProcs(nullptr);
    MapSetChunkInfo(MAP_CHUNK_SIGHT, nullptr);
}
