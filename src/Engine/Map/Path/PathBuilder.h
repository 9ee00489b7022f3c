// The path map builder: one plane's segments inserted one by one into a trapezoidal map whose
// point-location structure of X, Y and sink nodes grows with it.
//
//   PathBuildTrap, PathBuildNode   the builder's trapezoids and query nodes
//   PathBuilder::InsertAll         every input segment, cut by the segment partition first
//   PathBuilder::Locate            the trapezoid of a point in the structure built so far
//   PathBuilder::SplitAt           a trapezoid split by the horizontal line through a point
//
// Coordinates are doubles; the one tolerance is PATH_BUILD_EPS, for where a segment meets an edge,
// how wide a side is and how high a segment rises; points are ordered exactly, as the Y nodes
// order them. Above means the larger y, and of two points with the same y the one with the larger
// x. Input segments start at their upper end. The records live until the builder is destroyed;
// freed trapezoids leave the live list, which keeps creation order.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Spare.h"
#include "Engine/Map/Path/PathBsp.h"
#include "Engine/Map/Services/MsProgress.h"

#include <deque>
#include <unordered_map>
#include <vector>

constexpr double PATH_BUILD_EPS = 0.01;
constexpr double PATH_BUILD_WELD = 1e-9;  // cut points this near are one point in the second build
// The segment partition's node limit for a plane of n segments: n x the first plus the second.
// Room outlines take a few nodes a segment.
constexpr u64 PATH_BUILD_PARTITION_NODES_PER_SEGMENT = 64;
constexpr u64 PATH_BUILD_PARTITION_NODES             = 65536;

struct PathBuildNode;

struct PathBuildTrap {
    u32                   id = 0;     // creation counter, from 1
    u32                   index = 0;  // set when written
    PathBuildTrap*        above[2] = {};
    PathBuildTrap*        below[2] = {};
    const PathBspSegment* leftSegment  = nullptr;  // null: unbounded
    const PathBspSegment* rightSegment = nullptr;
    u16                   portalLeft = 0xFFFF, portalRight = 0xFFFF;  // set when written
    bool                  dropLeft = false, dropRight = false;  // the side is a portal no more (trimmed)
    double                leftXTop = 0, rightXTop = 0, top[2] = {};
    double                leftXBottom = 0, rightXBottom = 0, bottom[2] = {};
    PathBuildNode*        sink = nullptr;
    bool                  live = true;
    bool                  onWay = false;  // on the descent's way down
    PathBuildTrap*        prev = nullptr;  // the live list
    PathBuildTrap*        next = nullptr;
};

enum : u8 { PATH_BUILD_X_NODE = 0, PATH_BUILD_Y_NODE = 1, PATH_BUILD_SINK_NODE = 2 };
enum : u8 { PATH_BUILD_INSIDE = 1, PATH_BUILD_OUTSIDE = 2 };

struct PathBuildNode {
    u8             type  = PATH_BUILD_SINK_NODE;
    u8             flags = 0;  // PATH_BUILD_INSIDE, PATH_BUILD_OUTSIDE
    u32            id    = 0;  // creation counter, then the written number
    u32            stamp = 0;  // the last walk that met it
    PathBuildTrap* sink  = nullptr;  // sink
    double         point[2] = {};    // Y
    PathBuildNode* above = nullptr;
    PathBuildNode* below = nullptr;
    PathBspSegment segment{};  // X
    PathBuildNode* left  = nullptr;
    PathBuildNode* right = nullptr;
};

class PathBuilder {
public:
    explicit PathBuilder(u32 plane);
    PathBuilder(const PathBuilder&) = delete;
    PathBuilder& operator=(const PathBuilder&) = delete;

    // Builds the plane from the segments, inserted in the order given into the empty builder;
    // progress (optional) hears of each. Cut points are computed along each segment. Where a
    // subsegment cannot be threaded, the plane is built once more from the start with welded cut
    // points (see m_welded); the Error line is logged only when that fails too.
    void InsertAll(const PathBspSegment* segments, u32 count, MsProgress* progress);
    // One segment, with cut points computed along it; a failure is final (Error line logged).
    void Insert(const PathBspSegment& segment);
    // Whether a subsegment could not be threaded through the map, or the segment partition would
    // pass its node limit (an Error line was logged; the plane cannot be built, and later
    // segments are not inserted).
    bool Failed() const { return m_failed; }
    // Whether the failure was the segment partition's node limit (the plane was refused, not
    // found unbuildable).
    bool PartitionFull() const { return m_partitionFull; }
    // Whether the plane was built the second time, with welded cut points.
    bool Welded() const { return m_welded; }
    PathBuildTrap* Locate(const double point[2]) const;
    PathBuildTrap* SplitAt(const double point[2], PathBuildTrap* t);  // returns the upper part

    u32            Plane() const { return m_plane; }
    PathBuildNode* Root() const { return m_root; }
    void           SetRoot(PathBuildNode* root) { m_root = root; }
    // Takes a trapezoid off the live list (its sink node goes with it).
    void           FreeTrapezoid(PathBuildTrap* t) { FreeTrap(t); }
    u32            NewStamp() { return ++m_stamps; }
    PathBuildTrap* FirstLive() const { return m_head; }
    u32            LiveTrapezoids() const { return m_liveTraps; }
    // The snapped vertices in the order they were added (a vertex's index is its position).
    const std::vector<std::pair<double, double>>& Vertices() const { return m_vertices; }
    u32  AddVertex(const double point[2]);
    u32  FindVertex(const double point[2]) const;  // 0xFFFFFFFF: not there
    static double Snap(double v);

private:
    void           Start();
    void           InsertSegment(const PathBspSegment& segment);
    void           LogFailure() const;
    void           Weld(double point[2]);
    PathBuildTrap* NewTrap();
    void           FreeTrap(PathBuildTrap* t);
    PathBuildNode* NewSink(PathBuildTrap* t);
    void           SetBounds(PathBuildTrap* t);
    // A split at a point with what undoes it: the parts, and the live trapezoid the split one
    // followed.
    struct Split {
        PathBuildTrap* orig = nullptr;
        PathBuildTrap* upper = nullptr;
        PathBuildTrap* lower = nullptr;
        PathBuildTrap* prev = nullptr;
    };
    // Where a thread ends: at the given trapezoid (the one whose top is the start), or, with none,
    // at the first that holds the start.
    struct Goal {
        const PathBuildTrap* first;
    };

    void           InsertSub(const PathBspSegment* s, const PathBspSegment& clipped);
    Split          SplitKept(const double point[2], PathBuildTrap* t);
    void           Unsplit(const Split& split);
    PathBuildTrap* LocateToward(const double point[2], const double direction[2]) const;
    PathBuildTrap* LocateUnder(const double point[2], const double x[2], const double direction[2]) const;
    PathBuildTrap* Climb(const PathBspSegment& s, const PathBspSegment& clipped);
    PathBuildTrap* Descend(const PathBspSegment& s, const PathBspSegment& clipped, Goal goal);
    bool           ThreadByHold(const PathBspSegment& s, const PathBspSegment& clipped);
    // The parts' links at o's top (bottom) line; false where a neighbour there does not name o
    // back, or cannot name a part linked to it (the links disagree: the segment fails).
    bool           LinkTop(PathBuildTrap* o, PathBuildTrap* l, PathBuildTrap* r);
    bool           LinkBottom(PathBuildTrap* o, PathBuildTrap* l, PathBuildTrap* r);
    void           Absorb(PathBuildTrap* survivor, PathBuildTrap* part);
    PathBuildTrap* Across(const PathBuildTrap* t, const PathBspSegment& s) const;
    PathBuildTrap* ChainUnder(const PathBuildTrap* from, const PathBuildTrap* t, const double q[2],
                              const double direction[2]) const;
    bool           FindThread(PathBuildTrap* t, const PathBspSegment& s, const PathBspSegment& clipped, Goal goal,
                              std::vector<PathBuildTrap*>* out);

    struct Entry {
        PathBuildTrap *orig, *left, *right;
    };

    u32                                          m_plane;
    bool                                         m_failed = false;
    PathBspSegment                               m_failedSub{};  // the subsegment not threaded
    bool                                         m_partitionFull = false;  // failed at the partition's node limit
    // The second build: a segment's cuts at its ends take its end points exactly, and every cut
    // point within PATH_BUILD_WELD of an earlier one (an input end point, or a cut point met
    // before) takes that point, unless that would put it above its piece's start (the piece would
    // run upward). Crossings computed along different segments round apart: where
    // three segments meet at one point, or a segment runs through an old segment's end, the
    // pieces would otherwise end a rounding error beside each other, with a sliver between them
    // that no thread can cross. The climb there also prefers the way up the subsegment crosses
    // exactly (see Climb), as does the thread walk (see FindThread), and the way up across a
    // closed stretch to a start on a level wall is the side the subsegment leaves it on, or a
    // part of no height along the closed line (the last of a chain of them, found in the search
    // structure where the tolerance left them without links), or, where those are closed too,
    // the trapezoid above them (see Across). The way down to an end on a closed bottom line, left of its point,
    // is found between the two where the end's own location falls across a segment through it
    // (see Descend).
    bool                                         m_welded = false;
    std::vector<std::pair<double, double>>       m_weldPoints;
    std::unordered_multimap<u64, u32>            m_weldCells;  // cell of 1/1024 unit -> m_weldPoints
    PathBsp                                      m_bsp;
    CSpare                                       m_trapPool;  // records live as long as the builder
    CSpare                                       m_nodePool;
    std::deque<PathBspSegment>                   m_subsegments;  // stable addresses
    PathBuildNode*                               m_root = nullptr;
    PathBuildTrap*                               m_head = nullptr;
    PathBuildTrap*                               m_tail = nullptr;
    u32                                          m_trapIds = 0, m_nodeIds = 0, m_liveTraps = 0, m_stamps = 0;
    std::vector<std::pair<double, double>>       m_vertices;
    std::vector<u32>                             m_vertexHashes;  // per vertex
    std::vector<u32>                             m_vertexSlots;  // open addressing by the snapped doubles' hash
    std::vector<Entry>                           m_thread;
    std::vector<PathBuildTrap*>                  m_threadTraps;
    struct DescentStep {
        PathBuildTrap* trap;
        PathBuildTrap* other;  // the way down not yet tried
        bool           down;   // the first way down was taken
        bool           tried;  // the trapezoid was tried as the last
        bool           searched;  // the way down through the search structure was tried
    };
    std::vector<DescentStep>                     m_steps;
    struct WalkStep {
        PathBuildTrap* trap;
        PathBuildTrap* other;   // the neighbour not yet tried
        bool           across;  // the way up across a closed stretch of the top line was tried
        bool           came;    // the walk came into it across a closed stretch
    };
    std::vector<WalkStep>                        m_walk;
    std::vector<u8>                              m_threadAcross;  // per thread entry: entered across
    std::vector<PathBspCut>                      m_cuts;
};
