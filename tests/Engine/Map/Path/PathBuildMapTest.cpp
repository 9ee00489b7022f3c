// The path map build's finishing and output: planes built from room outlines are read back by the
// importer and located against the rooms' own geometry; failures and their Error lines; portals
// on the plane's own edge and across planes; determinism with committed digests.
#include "Engine/Map/Path/PathBuildMap.h"
#include "Engine/Map/Path/PathFlood.h"
#include "PathBuildKit.h"

#include "Base/Crypt/Crypt.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Support/MapFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A closed outline through the corners in order.
void Outline(std::vector<PathBspSegment>* out, const std::vector<std::pair<double, double>>& corners) {
    for (size_t i = 0; i < corners.size(); ++i) {
        const auto& a = corners[i];
        const auto& b = corners[(i + 1) % corners.size()];
        out->push_back(Seg(a.first, a.second, b.first, b.second));
    }
}

struct Plane {
    std::vector<PathBspSegment>  segments;
    std::vector<PathBuildPortal> portals;
    std::vector<PathSeedPoint>   seeds;
};

bool BuildPlane(u32 index, const Plane& p, PathPortalLinks* links, TArray<u8>* out) {
    return PathBuildMap(MAP_STAGE_BLOAT, index, p.segments.data(), (u32)p.segments.size(), p.portals.data(),
                        (u32)p.portals.size(), p.seeds.data(), (u32)p.seeds.size(), nullptr, links, out);
}

struct Imported {
    PathState* path = nullptr;
    explicit Imported(const std::vector<u8>& bytes) {
        static const u32 guid[4] = {1, 2, 3, 4};
        path                     = PathImport(guid, bytes.data(), (u32)bytes.size(), nullptr);
    }
    ~Imported() {
        if (path)
            PathDestroy(path);
    }
    const PathTrapezoid* Find(u32 plane, float x, float y) const {
        AgentPoint point{};
        point.plane = plane;
        point.position = {x, y};
        return FindTrapezoid(path, &point);
    }
};

std::string Sha256(const TArray<u8>& bytes) {
    u8 digest[CPT_SHA256_DIGEST_BYTES];
    CptHash(CPT_ALG_SHA256, digest, bytes.Count(), bytes.Ptr());
    std::string hex;
    for (u8 b : digest) {
        static const char HEX[] = "0123456789abcdef";
        hex += HEX[b >> 4];
        hex += HEX[b & 15];
    }
    return hex;
}

// A square room of side 100 at (x, y) and its seed.
void Room(Plane* p, double x, double y) {
    Outline(&p->segments, {{x, y}, {x + 100, y}, {x + 100, y + 100}, {x, y + 100}});
    p->seeds.push_back({x + 50, y + 50, 0});
}

TEST(PathBuildMapTest, RoomIsWrittenReadBackAndLocated) {
    Plane p;
    Room(&p, 0, 0);
    PathPortalLinks links;
    TArray<u8>      out;
    ASSERT_TRUE(BuildPlane(0, p, &links, &out));
    // The first record is the header with its eight counts; the seed record's length is its body.
    const u8* at = out.Ptr();
    ASSERT_EQ(at[0], PATH_TAG_MAP_HEADER);
    u32 length = 0, counts[8];
    std::memcpy(&length, at + 1, 4);
    ASSERT_EQ(length, 32u);
    std::memcpy(counts, at + 5, 32);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[1], 4u);  // the room's corners
    EXPECT_EQ(at[37], PATH_TAG_SEED_POINTS);
    std::memcpy(&length, at + 38, 4);
    EXPECT_EQ(length, 8u);

    Imported im(PathKitWrap(1, out));
    ASSERT_NE(im.path, nullptr);
    for (float q : {0.5f, 10.0f, 50.0f, 99.5f})
        EXPECT_NE(im.Find(0, q, 100 - q), nullptr) << q;
    EXPECT_EQ(im.Find(0, -5, 50), nullptr);
    EXPECT_EQ(im.Find(0, 150, 50), nullptr);
    EXPECT_EQ(im.Find(0, 50, 105), nullptr);

    // The same input gives the same bytes.
    TArray<u8> again;
    PathPortalLinks links2;
    ASSERT_TRUE(BuildPlane(0, p, &links2, &again));
    ASSERT_EQ(again.Count(), out.Count());
    EXPECT_EQ(std::memcmp(again.Ptr(), out.Ptr(), out.Count()), 0);
}

TEST(PathBuildMapTest, FailuresLogTheirErrorLines) {
    MapLogCapture log;
    {
        // A seed outside every wall loop reaches the unbounded space.
        Plane p;
        Room(&p, 0, 0);
        p.seeds[0] = {200, 200, 0};
        PathPortalLinks links;
        TArray<u8>      out;
        EXPECT_FALSE(BuildPlane(0, p, &links, &out));
        EXPECT_TRUE(log.Has("Failure: Infinite trapezoid bounds"));
        EXPECT_GT(out.Count(), 0u);  // the records stand complete
    }
    {
        // No seed at all: nothing is reached and nothing written.
        Plane p;
        Room(&p, 0, 0);
        p.seeds.clear();
        PathPortalLinks links;
        TArray<u8>      out;
        EXPECT_FALSE(BuildPlane(3, p, &links, &out));
        EXPECT_TRUE(log.Has("Failure: No seeded trapezoid in path map 3"));
        EXPECT_EQ(out.Count(), 0u);
    }
}

// Two rooms side by side share the wall x = 100, a portal of plane 0 leading back to plane 0:
// both sides have trapezoids, so the record is split in two, the copy appended.
TEST(PathBuildMapTest, PortalWithBothSidesOnItsOwnPlaneBecomesTwoRecords) {
    Plane p;
    Outline(&p.segments, {{0, 0}, {100, 0}});
    p.segments.push_back(Seg(100, 0, 200, 0));
    p.segments.push_back(Seg(200, 0, 200, 100));
    p.segments.push_back(Seg(200, 100, 100, 100));
    p.segments.push_back(Seg(100, 100, 0, 100));
    p.segments.push_back(Seg(0, 100, 0, 0));
    p.segments.push_back(Seg(100, 100, 100, 0, 0));  // the portal
    p.portals.push_back({0, 7, 1});
    p.seeds.push_back({50, 50, 0});
    p.seeds.push_back({150, 50, 0});
    PathPortalLinks links;
    TArray<u8>      out;
    ASSERT_TRUE(BuildPlane(0, p, &links, &out));
    EXPECT_TRUE(links.empty());  // a portal to its own plane leaves no link
    Imported im(PathKitWrap(1, out));
    ASSERT_NE(im.path, nullptr);
    const PathPlane& plane = im.path->staticData->map[0];
    ASSERT_EQ(plane.portals.size(), 2u);
    // Bit 0 of the flags closes the copy; the first keeps its flags.
    EXPECT_EQ(plane.portals[0].flags, 1u);
    EXPECT_EQ(plane.portals[1].flags, PATH_PORTAL_CLOSED);
    // Each record holds one side's run (zero-height trapezoids along the portal stay in it).
    for (u32 k = 0; k < 2; ++k) {
        ASSERT_GE(plane.portals[k].trapezoidCount, 1u);
        for (u32 j = 0; j < plane.portals[k].trapezoidCount; ++j) {
            const PathTrapezoid* t = plane.portals[k].trapezoids[j];
            EXPECT_EQ(k == 0 ? t->xRightTop : t->xLeftTop, 100.0f) << k;
        }
    }
    const PathTrapezoid* left  = im.Find(0, 50, 50);
    const PathTrapezoid* right = im.Find(0, 150, 50);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    auto holds = [&plane](u32 k, const PathTrapezoid* t) {
        const PathPortal& portal = plane.portals[k];
        return std::find(portal.trapezoids, portal.trapezoids + portal.trapezoidCount, t) !=
               portal.trapezoids + portal.trapezoidCount;
    };
    EXPECT_TRUE(holds(0, left));    // the side left of the portal
    EXPECT_TRUE(holds(1, right));   // the copy: the side right of it
    EXPECT_EQ(left->portalRight, 0u);
    EXPECT_EQ(right->portalLeft, 1u);
}

// The stored form numbers a plane's portals and the first entries of their runs in 16 bits: a
// plane past either fails with its Error line (the copy of a portal with both sides on its own
// plane had asserted; a run's first entry past 65535 had been written cut to 16 bits, a run of
// other trapezoids that the import accepted).
TEST(PathBuildMapTest, PortalsPastTheStoredFormsNumbersFailThePlane) {
    MapLogCapture log;
    // Two rooms sharing the wall x = 100: with 0xFFFF portal records, the first a portal of plane 0
    // to plane 0 seeded on both sides (it needs a copy); with 0x10000, one to plane 1 seeded left.
    for (const u32 records : {0xFFFFu, 0x10000u}) {
        Plane p;
        Outline(&p.segments, {{0, 0}, {200, 0}, {200, 100}, {0, 100}});
        p.segments.push_back(Seg(100, 100, 100, 0, 0));
        p.portals.assign(records, PathBuildPortal{1, 0, 0});
        p.portals[0] = {records == 0xFFFF ? (u16)0 : (u16)1, 7, 1};
        p.seeds = {{50, 50, 0}};
        if (records == 0xFFFF)
            p.seeds.push_back({150, 50, 0});
        PathPortalLinks links;
        TArray<u8>      out;
        EXPECT_FALSE(BuildPlane(0, p, &links, &out)) << records;
        EXPECT_TRUE(log.Has("Failure: 65536 portals in path map 0")) << records;
        log.Take();
    }
    // 68 rooms whose left walls zigzag through 1000 heights and whose right walls are portals to
    // plane 1: each run holds 1001 trapezoids, the last two start past entry 65535.
    Plane p;
    for (u32 room = 0; room < 68; ++room) {
        const double x = 1000.0 * room;
        for (u32 k = 0; k < 1000; ++k)
            p.segments.push_back(Seg(x + (k % 2) * 0.1, k, x + ((k + 1) % 2) * 0.1, k + 1));
        p.segments.push_back(Seg(x, 1000, x + 100, 1000));
        p.segments.push_back(Seg(x + 100, 1000, x + 100, 0, (u16)room));
        p.segments.push_back(Seg(x + 100, 0, x, 0));
        p.portals.push_back({1, (u16)room, 0});
        p.seeds.push_back({x + 50, 500, 0});
    }
    PathFloodShuffle(&p.segments);  // a chain inserted in order would grow the partition past its limit
    PathPortalLinks links;
    TArray<u8>      out;
    EXPECT_FALSE(BuildPlane(0, p, &links, &out));
    EXPECT_TRUE(log.Has("Failure: Portal run at entry 66066 of path map 0"));
}

// Plane 0's portal edge runs from y = 0 to 100; plane 1's matching edge runs from -50 to 150:
// plane 0 writes the link, plane 1 trims its side to the stretch 0..100.
TEST(PathBuildMapTest, LaterPlaneTrimsItsPortalToTheEarlierPlanesExtent) {
    PathPortalLinks links;
    TArray<u8>      out;
    Plane           ground;
    Room(&ground, 0, 0);
    ground.segments[1] = Seg(100, 0, 100, 100, 0);  // the right wall is the portal
    ground.portals.push_back({1, 9, 0});
    ASSERT_TRUE(BuildPlane(0, ground, &links, &out));
    ASSERT_EQ(links.count(9u), 1u);
    EXPECT_EQ(links[9].top[0], 100.0);
    EXPECT_EQ(links[9].top[1], 100.0);
    EXPECT_EQ(links[9].bottom[1], 0.0);

    Plane bridge;
    Outline(&bridge.segments, {{100, -50}, {200, -50}, {200, 150}});
    bridge.segments.push_back(Seg(200, 150, 100, 150));
    bridge.segments.push_back(Seg(100, 150, 100, -50, 0));  // its left wall is the portal
    bridge.portals.push_back({0, 9, 0});
    bridge.seeds.push_back({150, 50, 1});
    ASSERT_TRUE(BuildPlane(1, bridge, &links, &out));
    Imported im(PathKitWrap(2, out));
    ASSERT_NE(im.path, nullptr);
    const PathPlane& plane = im.path->staticData->map[1];
    ASSERT_EQ(plane.portals.size(), 1u);
    ASSERT_EQ(plane.portals[0].trapezoidCount, 1u);
    const PathTrapezoid* t = plane.portals[0].trapezoids[0];
    EXPECT_EQ(t->yTop, 100.0f);
    EXPECT_EQ(t->yBottom, 0.0f);
    // Above and below the shared stretch the edge is a wall.
    EXPECT_EQ(im.Find(1, 110, 120)->portalLeft, PATH_PORTAL_NONE);
    EXPECT_EQ(im.Find(1, 110, -20)->portalLeft, PATH_PORTAL_NONE);
    EXPECT_EQ(im.Find(1, 110, 50)->portalLeft, 0u);
    // The two sides found each other.
    EXPECT_EQ(plane.portals[0].pair, &im.path->staticData->map[0].portals[0]);
}

// One portal edge from y = 0 to 300 bounds two rooms on its left, 200..300 and 0..100, with the
// walls between them: the side keeps the topmost run only, and its link spans that run.
TEST(PathBuildMapTest, PortalSideKeepsItsTopmostContiguousRun) {
    Plane p;
    p.segments = {Seg(0, 300, 100, 300), Seg(0, 300, 0, 200), Seg(0, 200, 100, 200),
                  Seg(0, 100, 100, 100), Seg(0, 100, 0, 0),   Seg(0, 0, 100, 0),
                  Seg(100, 300, 100, 0, 0)};
    p.portals.push_back({1, 4, 0});
    p.seeds = {{50, 250, 0}, {50, 50, 0}};
    PathPortalLinks links;
    TArray<u8>      out;
    ASSERT_TRUE(BuildPlane(0, p, &links, &out));
    ASSERT_EQ(links.count(4u), 1u);
    EXPECT_EQ(links[4].top[0], 100.0);
    EXPECT_EQ(links[4].top[1], 300.0);
    EXPECT_EQ(links[4].bottom[0], 100.0);
    EXPECT_EQ(links[4].bottom[1], 200.0);
    // The import pairs portals only with planes it has: give it the far plane as a copy.
    TArray<u8> both;
    both.Append(out.Ptr(), out.Count());
    Plane far;
    far.segments = {Seg(100, 300, 200, 300), Seg(200, 300, 200, 200), Seg(200, 200, 100, 200),
                    Seg(100, 300, 100, 200, 0)};
    far.portals.push_back({0, 4, 0});
    far.seeds.push_back({150, 250, 1});
    ASSERT_TRUE(BuildPlane(1, far, &links, &both));
    Imported im(PathKitWrap(2, both));
    ASSERT_NE(im.path, nullptr);
    const PathPortal& portal = im.path->staticData->map[0].portals[0];
    ASSERT_GE(portal.trapezoidCount, 1u);
    for (u32 i = 0; i < portal.trapezoidCount; ++i) {
        EXPECT_GE(portal.trapezoids[i]->yBottom, 200.0f) << i;
        EXPECT_EQ(portal.trapezoids[i]->xRightTop, 100.0f) << i;
    }
    EXPECT_EQ(portal.trapezoids[0]->yTop, 300.0f);
    // The lower room's trapezoid along the edge is in no portal's run.
    const PathTrapezoid* lower = im.Find(0, 99, 50);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(std::find(portal.trapezoids, portal.trapezoids + portal.trapezoidCount, lower),
              portal.trapezoids + portal.trapezoidCount);
}

// Random rooms (rotated rectangles apart from each other) with a seed in some of them: a point
// away from the walls is located exactly when it lies in a seeded room.
TEST(PathBuildMapTest, RandomRoomsLocateAsTheirGeometrySays) {
    std::mt19937                           rnd(5);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 60; ++round) {
        struct Box {
            double cx, cy, hx, hy, c, s;
            bool   seeded;
            bool   Inside(double x, double y, double margin) const {
                const double u = (x - cx) * c + (y - cy) * s, v = -(x - cx) * s + (y - cy) * c;
                return std::fabs(u) < hx - margin && std::fabs(v) < hy - margin;
            }
            bool Near(double x, double y, double margin) const {
                return Inside(x, y, -margin) && !Inside(x, y, margin);
            }
        };
        std::vector<Box> boxes;
        Plane            p;
        const int        count = 1 + round % 4;
        for (int i = 0; i < count; ++i) {
            // Rooms far apart so that none overlaps another.
            const double a = unit(rnd) * 3.14159;
            Box          b = {i * 300.0 + 100, 100 + unit(rnd) * 20, 20 + unit(rnd) * 60, 20 + unit(rnd) * 60,
                              std::cos(a), std::sin(a), false};
            std::vector<std::pair<double, double>> corners;
            for (auto [su, sv] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
                const double u = su * b.hx, v = sv * b.hy;
                corners.push_back({(float)(b.cx + u * b.c - v * b.s), (float)(b.cy + u * b.s + v * b.c)});
            }
            Outline(&p.segments, corners);
            b.seeded = i == 0 || unit(rnd) < 0.5;
            if (b.seeded)
                p.seeds.push_back({b.cx, b.cy, 0});
            boxes.push_back(b);
        }
        PathPortalLinks links;
        TArray<u8>      out;
        ASSERT_TRUE(BuildPlane(0, p, &links, &out)) << round;
        Imported im(PathKitWrap(1, out));
        ASSERT_NE(im.path, nullptr) << round;
        for (int i = 0; i < 2000; ++i) {
            const double x = -50 + unit(rnd) * 1200, y = -50 + unit(rnd) * 300;
            bool         inside = false, near = false;
            for (const Box& b : boxes) {
                near   = near || b.Near(x, y, 0.02);
                inside = inside || (b.seeded && b.Inside(x, y, 0));
            }
            if (near)
                continue;
            EXPECT_EQ(im.Find(0, (float)x, (float)y) != nullptr, inside) << round << " at " << x << ", " << y;
        }
    }
}

// Five fixed planes: their bytes may only change on purpose (the server compares a checksum of
// them with its own).
TEST(PathBuildMapTest, FixedPlanesKeepTheirDigests) {
    std::vector<Plane> planes(5);
    Room(&planes[0], 0, 0);
    Room(&planes[1], 0, 0);
    Room(&planes[1], 50, 50);  // overlapping rooms, crossing walls
    Outline(&planes[2].segments, {{0, 0}, {40, 10}, {80, 0}, {70, 50}, {80, 100}, {40, 90}, {0, 100}, {10, 50}});
    planes[2].seeds.push_back({40, 45, 0});
    Room(&planes[3], 0, 0);
    planes[3].segments.push_back(Seg(20, 20, 80, 80));  // a wall inside
    planes[3].segments.push_back(Seg(20, 80, 80, 20));  // crossing it
    planes[3].segments.push_back(Seg(10, 50, 90, 50));  // a flat one through the crossing
    std::mt19937 rnd(17);  // the engine's numbers are fixed by the standard, a distribution's are not
    auto         at = [&rnd] { return (float)(rnd() / 4294967296.0 * 100); };
    Room(&planes[4], 0, 0);
    for (int i = 0; i < 20; ++i) {
        const float x0 = at(), y0 = at(), x1 = at(), y1 = at();
        planes[4].segments.push_back(Seg(x0, y0, x1, y1));
    }
    const char* expected[5] = {
        "6bcb6207b93d4dfee9142572bce4c58a9c42baa07ffe6f4f1ce468fa50f26f36",
        "7b0c111832e16fbcc5b98b6f05c60dcf37ab6bacbc19afedc496c97666f956f5",
        "7f3637ae5205b7e10ac2fe91801fafc60d3eb0c6175300210704f6176932a307",
        "2b932e29b6aae284e84ad9139466d87fb4735b03140a33459cb77d9237affd62",
        "6dc1c998bbdf1f5f30df94c42cf0fea9e60c5a9979f02e459513d50c225e2e13",
    };
    for (int i = 0; i < 5; ++i) {
        PathPortalLinks links;
        TArray<u8>      out;
        ASSERT_TRUE(BuildPlane(0, planes[i], &links, &out)) << i;
        Imported im(PathKitWrap(1, out));
        ASSERT_NE(im.path, nullptr) << i;
        EXPECT_EQ(Sha256(out), expected[i]) << i;
    }
}

}  // namespace
