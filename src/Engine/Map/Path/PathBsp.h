// The segment partition of the path map builder: every segment of a plane inserted so far, in a
// tree split by segment lines, and for each new segment the positions where it must be cut so
// that segments meet only at their end points.
//
//   PathBspSegment   a segment with its map and portal
//   PathBspCut       a position along the new segment and whether it is a new vertex
//   PathBsp::Cut     the cuts of a new segment (ascending, merged), its part not lying on old
//                    segments, and its insertion into the tree
//
// Old segments are never cut: a new one that crosses an old one is cut at the crossing. The
// comparisons with 0 and 1 are exact. One PathBsp serves one plane's insertion.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Spare.h"

#include <limits>
#include <vector>

struct PathBspSegment {
    double start[2];
    double end[2];
    double vector[2];  // end - start
    i16    map;
    u16    portal;  // 0xFFFF: a wall
};

struct PathBspCut {
    double t;
    u32    isNew;  // 1: the cut makes a new vertex
    // Where the cut is a crossing of a level old segment, that segment's y (else NaN): the point
    // takes it, so that no rounding of the position puts the point above or below that segment.
    double levelY = std::numeric_limits<double>::quiet_NaN();
};

class PathBsp {
public:
    explicit PathBsp(u32 plane) : m_plane(plane) {}
    PathBsp(const PathBsp&) = delete;
    PathBsp& operator=(const PathBsp&) = delete;

    u32 Plane() const { return m_plane; }
    // Forgets every segment inserted (the partition starts empty again).
    void Clear() {
        m_nodePool.Clear();
        m_root  = nullptr;
        m_nodes = 0;
    }
    // The most nodes the partition may hold (0: no bound; Clear keeps it). A segment is kept whole
    // at every empty slot it reaches, so on soups of long crossing segments the tree can grow far
    // beyond any map's need (millions of nodes for a few dozen segments).
    void SetNodeLimit(u64 limit) { m_nodeLimit = limit; }
    u64  Nodes() const { return m_nodes; }
    // Fills cuts (emptied by the caller) in ascending t and clipped with the segment clipped to the
    // first and last cut, then inserts the clipped segment. A segment lying wholly on old ones
    // gives no cuts and is not inserted. False where its insertion would take the tree past the
    // node limit: nothing is inserted then, and the plane cannot be built.
    bool Cut(const PathBspSegment& segment, PathBspSegment* clipped, std::vector<PathBspCut>* cuts);
    // Whether the stretch [t0, t1] of the segment last cut runs along old segments (the cuts at
    // both ends of an overlap are kept, the piece between them is no new wall).
    bool Covers(double t0, double t1) const;

private:
    struct Node {
        double start[2], end[2], vector[2];
        u32    portal;
        Node*  front = nullptr;
        Node*  back  = nullptr;
    };
    struct Range {
        double lo, hi;
    };
    void AddCut(double t, u32 isNew, double levelY = std::numeric_limits<double>::quiet_NaN()) {
        m_working.push_back({t, isNew, levelY});
    }
    void AddRange(double lo, double hi);
    Node* NewNode(const PathBspSegment& s);

    u32                                m_plane;
    Node*                              m_root = nullptr;
    u64                                m_nodes     = 0;
    u64                                m_nodeLimit = 0;
    CSpare                             m_nodePool;  // nodes live as long as the partition
    std::vector<Range>                 m_ranges;  // disjoint, sorted by lo
    std::vector<Node*>                 m_stack;
    std::vector<Node**>                m_slots;   // empty child slots the new segment reaches
    std::vector<PathBspCut>            m_working;
};
