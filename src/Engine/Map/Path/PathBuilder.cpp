// The path map builder's incremental trapezoidal decomposition.
#include "Engine/Map/Path/PathBuilder.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

// The pools give their memory back without running destructors.
static_assert(std::is_trivially_destructible_v<PathBuildTrap> && std::is_trivially_destructible_v<PathBuildNode>);

namespace {

constexpr double BUILD_INF  = std::numeric_limits<double>::infinity();
constexpr double EPS        = PATH_BUILD_EPS;
constexpr u32    WALK_LIMIT = 1u << 24;  // a walk of the structure this long is a broken invariant

double Height(const PathBspSegment& s) {
    return std::fabs(s.end[1] - s.start[1]);
}

// The segment's x at y (y within its height); exact at its end points.
double XAt(const PathBspSegment& s, double y) {
    if (y == s.start[1])
        return s.start[0];
    if (y == s.end[1])
        return s.end[0];
    ASSERT_MSG(s.vector[1] != 0.0, "segment.vector.y");
    return s.start[0] + (y - s.start[1]) / s.vector[1] * s.vector[0];
}

// Negative on the segment's left (smaller x), positive on its right.
double SegmentSide(const PathBspSegment& s, const double p[2]) {
    return (p[1] - s.start[1]) * s.vector[0] - (p[0] - s.start[0]) * s.vector[1];
}

// The side as above; for a point on the segment, the side that a piece leaving it in direction d
// goes to.
double SegmentSideToward(const PathBspSegment& s, const double p[2], const double d[2]) {
    const double side = SegmentSide(s, p);
    return side != 0 ? side : d[1] * s.vector[0] - d[0] * s.vector[1];
}

bool Same(const double a[2], const double b[2]) {
    return a[0] == b[0] && a[1] == b[1];
}

// Whether a lies below b in the order of the search structure's Y nodes (exact: of two points on
// one line the one with the smaller x). The tolerance does not order points: two points less
// than it apart in y but ordered by x would contradict the Y nodes, and the trapezoid split
// between them would lie upside down, joining the space on both sides of a flat wall.
bool Below(const double a[2], const double b[2]) {
    return a[1] < b[1] || (a[1] == b[1] && a[0] < b[0]);
}

// Whether s crosses the line at y (through the point at px) between lo and hi, widened by the
// given tolerance on both sides.
bool CrossesLine(const PathBspSegment& s, double y, double px, double lo, double hi, double tolerance = EPS) {
    if (Height(s) <= EPS)
        return false;
    const bool startAbove = s.start[1] == y ? s.start[0] > px : s.start[1] > y;
    const bool endBelow   = s.end[1] == y ? s.end[0] < px : s.end[1] < y;
    if (!startAbove || !endBelow)
        return false;
    const double x = s.start[0] + (y - s.start[1]) / s.vector[1] * s.vector[0];
    return x >= lo - tolerance && x <= hi + tolerance;
}

bool CrossesBottom(const PathBspSegment& s, const PathBuildTrap* t) {
    return CrossesLine(s, t->bottom[1], t->bottom[0], t->leftXBottom, t->rightXBottom);
}

bool CrossesTop(const PathBspSegment& s, const PathBuildTrap* t) {
    return CrossesLine(s, t->top[1], t->top[0], t->leftXTop, t->rightXTop);
}

// The same without the tolerance: the crossing lies between t's sides at its top (bottom).
bool CrossesTopExactly(const PathBspSegment& s, const PathBuildTrap* t) {
    return CrossesLine(s, t->top[1], t->top[0], t->leftXTop, t->rightXTop, 0.0);
}

bool CrossesBottomExactly(const PathBspSegment& s, const PathBuildTrap* t) {
    return CrossesLine(s, t->bottom[1], t->bottom[0], t->leftXBottom, t->rightXBottom, 0.0);
}

bool StartsInside(const PathBspSegment& s, const PathBuildTrap* t) {
    if (!(s.start[1] < t->top[1]))
        return false;
    const bool aboveBottom = s.start[1] == t->bottom[1] ? s.start[0] >= t->bottom[0] : s.start[1] > t->bottom[1];
    if (!aboveBottom)
        return false;
    if (t->leftSegment && SegmentSide(*t->leftSegment, s.start) < 0)
        return false;
    return !(t->rightSegment && SegmentSide(*t->rightSegment, s.start) > 0);
}

// Whether s plainly runs outside t: more than the tolerance beyond one of its sides at the middle
// of the height both share. A shared height of nothing (a sliver that the tolerance ordered
// upside down) proves nothing.
bool RunsOutside(const PathBspSegment& s, const PathBuildTrap* t) {
    const double lo = std::max(s.end[1], t->bottom[1]), hi = std::min(s.start[1], t->top[1]);
    if (!(lo < hi))
        return false;
    const double y    = (lo + hi) / 2;
    const double p[2] = {s.vector[1] != 0.0 ? s.start[0] + (y - s.start[1]) / s.vector[1] * s.vector[0]
                                            : s.start[0] + s.vector[0] / 2,
                         y};
    // A side no higher than the tolerance bounds the trapezoid at its points, not along its line.
    auto distance = [&p](const PathBspSegment* side) {
        return Height(*side) <= EPS ? 0.0 : SegmentSide(*side, p) / std::hypot(side->vector[0], side->vector[1]);
    };
    if (t->leftSegment && distance(t->leftSegment) < -EPS)
        return true;
    return t->rightSegment && distance(t->rightSegment) > EPS;
}


void Replace(PathBuildTrap* list[2], const PathBuildTrap* from, PathBuildTrap* to) {
    for (int k = 0; k < 2; ++k)
        if (list[k] == from)
            list[k] = to;
}

// Takes a trapezoid out of a neighbour list, keeping the one left first.
void DropNeighbour(PathBuildTrap* list[2], const PathBuildTrap* gone) {
    if (list[1] == gone)
        list[1] = nullptr;
    if (list[0] == gone)
        list[0] = list[1], list[1] = nullptr;
}

}  // namespace

double PathBuilder::Snap(double v) {
    return std::trunc(v / 0.01) * 0.01;
}

namespace {

// The program's byte-table hash over the 16 bytes of the two snapped doubles.
u32 VertexHash(double x, double y) {
    u8 bytes[16];
    std::memcpy(bytes, &x, 8);
    std::memcpy(bytes + 8, &y, 8);
    return HashKey128(bytes);
}

}  // namespace

// Two vertices are one where their hashes and snapped doubles agree: a coordinate snapped to -0
// and one snapped to 0 compare equal as doubles, but their bytes hash apart, so they are two
// vertices. (Matching on the doubles alone would find the other one only while it lies on the
// probe sequence; a growth moves it, and the lookup of the point then misses.)
u32 PathBuilder::FindVertex(const double point[2]) const {
    if (m_vertexSlots.empty())
        return 0xFFFFFFFF;
    const double x = Snap(point[0]), y = Snap(point[1]);
    const u32    hash = VertexHash(x, y), mask = (u32)m_vertexSlots.size() - 1;
    for (u32 slot = hash & mask;; slot = (slot + 1) & mask) {
        const u32 index = m_vertexSlots[slot];
        if (index == 0xFFFFFFFF)
            return 0xFFFFFFFF;
        if (m_vertexHashes[index] == hash && m_vertices[index].first == x && m_vertices[index].second == y)
            return index;
    }
}

u32 PathBuilder::AddVertex(const double point[2]) {
    const u32 found = FindVertex(point);
    if (found != 0xFFFFFFFF)
        return found;
    const double x = Snap(point[0]), y = Snap(point[1]);
    const u32    hash = VertexHash(x, y);
    m_vertices.push_back({x, y});
    m_vertexHashes.push_back(hash);
    const u32 added = (u32)m_vertices.size() - 1;
    // Open addressing at most half full; a growth puts every vertex in again.
    if (2 * m_vertices.size() > m_vertexSlots.size()) {
        size_t slots = 64;
        while (slots < 4 * m_vertices.size())
            slots *= 2;
        m_vertexSlots.assign(slots, 0xFFFFFFFF);
        const u32 mask = (u32)m_vertexSlots.size() - 1;
        for (u32 i = 0; i < m_vertices.size(); ++i) {
            u32 slot = m_vertexHashes[i] & mask;
            while (m_vertexSlots[slot] != 0xFFFFFFFF)
                slot = (slot + 1) & mask;
            m_vertexSlots[slot] = i;
        }
        return added;
    }
    const u32 mask = (u32)m_vertexSlots.size() - 1;
    u32       slot = hash & mask;
    while (m_vertexSlots[slot] != 0xFFFFFFFF)
        slot = (slot + 1) & mask;
    m_vertexSlots[slot] = added;
    return added;
}

PathBuilder::PathBuilder(u32 plane) : m_plane(plane), m_bsp(plane) {
    Start();
}

// The empty map: one unbounded trapezoid.
void PathBuilder::Start() {
    PathBuildTrap* t = NewTrap();
    t->leftXTop = t->leftXBottom = -BUILD_INF;
    t->rightXTop = t->rightXBottom = BUILD_INF;
    t->top[0] = t->top[1] = BUILD_INF;
    t->bottom[0] = t->bottom[1] = -BUILD_INF;
    m_root = NewSink(t);
}

PathBuildTrap* PathBuilder::NewTrap() {
    PathBuildTrap* t = new (m_trapPool.New(sizeof(PathBuildTrap), "PathBuildTrap")) PathBuildTrap();
    t->id            = ++m_trapIds;
    t->prev          = m_tail;
    if (m_tail)
        m_tail->next = t;
    else
        m_head = t;
    m_tail = t;
    ++m_liveTraps;
    return t;
}

void PathBuilder::FreeTrap(PathBuildTrap* t) {
    ASSERT(t->live);
    t->live = false;
    (t->prev ? t->prev->next : m_head) = t->next;
    (t->next ? t->next->prev : m_tail) = t->prev;
    t->prev = t->next = nullptr;
    --m_liveTraps;
}

PathBuildNode* PathBuilder::NewSink(PathBuildTrap* t) {
    PathBuildNode* n = new (m_nodePool.New(sizeof(PathBuildNode), "PathBuildNode")) PathBuildNode();
    n->type          = PATH_BUILD_SINK_NODE;
    n->id            = ++m_nodeIds;
    n->sink          = t;
    t->sink          = n;
    return n;
}

void PathBuilder::SetBounds(PathBuildTrap* t) {
    // A level side bounds only trapezoids of no height, from its start at their top line to its
    // end at their bottom line: its x there is the line's point. Any other side, however flat,
    // gives its own x at the line (a flat one taking the line's point would make the part beside
    // it as narrow as a point, and cut it off from its neighbours across the line), kept within
    // the side's ends.
    auto sideX = [](const PathBspSegment* s, double unbounded, const double point[2]) {
        if (!s || !std::isfinite(point[1]))
            return unbounded;
        if (s->vector[1] == 0.0)
            return point[0];
        return std::clamp(XAt(*s, point[1]), std::min(s->start[0], s->end[0]), std::max(s->start[0], s->end[0]));
    };
    t->leftXTop     = sideX(t->leftSegment, -BUILD_INF, t->top);
    t->rightXTop    = sideX(t->rightSegment, BUILD_INF, t->top);
    t->leftXBottom  = sideX(t->leftSegment, -BUILD_INF, t->bottom);
    t->rightXBottom = sideX(t->rightSegment, BUILD_INF, t->bottom);
}

PathBuildTrap* PathBuilder::Locate(const double q[2]) const {
    const PathBuildNode* n = m_root;
    for (u32 steps = 0; n; ++steps) {
        ASSERT(steps < WALK_LIMIT);
        switch (n->type) {
        case PATH_BUILD_SINK_NODE: return n->sink;
        case PATH_BUILD_Y_NODE:
            n = q[1] > n->point[1] || (q[1] == n->point[1] && q[0] >= n->point[0]) ? n->above : n->below;
            break;
        default:
            ASSERT_MSG(n->type == PATH_BUILD_X_NODE, "curr->type == X_NODE");
            n = SegmentSide(n->segment, q) <= 0 ? n->left : n->right;
            break;
        }
    }
    return nullptr;
}

// The trapezoid that holds the points next to the given one in the given direction (however
// near): where the point lies on a Y node's point or an X node's segment, the direction decides.
PathBuildTrap* PathBuilder::LocateToward(const double q[2], const double d[2]) const {
    const PathBuildNode* n = m_root;
    for (u32 steps = 0; n; ++steps) {
        ASSERT(steps < WALK_LIMIT);
        switch (n->type) {
        case PATH_BUILD_SINK_NODE: return n->sink;
        case PATH_BUILD_Y_NODE: {
            const bool above = Same(q, n->point) ? d[1] > 0 || (d[1] == 0 && d[0] > 0) : !Below(q, n->point);
            n                = above ? n->above : n->below;
            break;
        }
        default: {
            ASSERT_MSG(n->type == PATH_BUILD_X_NODE, "curr->type == X_NODE");
            n = SegmentSideToward(n->segment, q, d) <= 0 ? n->left : n->right;
            break;
        }
        }
    }
    return nullptr;
}

// The trapezoid of no height just below the given point on its line (between it and the point
// before it in the Y nodes' order) that lies on the same side of each X node's segment as x, the
// crossing with that line of a piece leaving x in the given direction (a segment through x: the
// direction decides). Such a part may have no area a point could be located in.
PathBuildTrap* PathBuilder::LocateUnder(const double point[2], const double x[2], const double d[2]) const {
    const PathBuildNode* n = m_root;
    for (u32 steps = 0; n; ++steps) {
        ASSERT(steps < WALK_LIMIT);
        switch (n->type) {
        case PATH_BUILD_SINK_NODE: return n->sink;
        case PATH_BUILD_Y_NODE: n = Below(n->point, point) ? n->above : n->below; break;
        default: {
            ASSERT_MSG(n->type == PATH_BUILD_X_NODE, "curr->type == X_NODE");
            n = SegmentSideToward(n->segment, x, d) <= 0 ? n->left : n->right;
            break;
        }
        }
    }
    return nullptr;
}

PathBuildTrap* PathBuilder::SplitAt(const double p[2], PathBuildTrap* t) {
    PathBuildTrap* upper = NewTrap();
    PathBuildTrap* lower = NewTrap();
    for (PathBuildTrap* part : {upper, lower}) {
        part->leftSegment  = t->leftSegment;
        part->rightSegment = t->rightSegment;
        part->dropLeft     = t->dropLeft;
        part->dropRight    = t->dropRight;
    }
    upper->top[0] = t->top[0], upper->top[1] = t->top[1];
    upper->bottom[0] = p[0], upper->bottom[1] = p[1];
    lower->top[0] = p[0], lower->top[1] = p[1];
    lower->bottom[0] = t->bottom[0], lower->bottom[1] = t->bottom[1];
    SetBounds(upper);
    SetBounds(lower);
    upper->above[0] = t->above[0], upper->above[1] = t->above[1];
    upper->below[0] = lower;
    lower->below[0] = t->below[0], lower->below[1] = t->below[1];
    lower->above[0] = upper;
    for (PathBuildTrap* n : t->above)
        if (n)
            Replace(n->below, t, upper);
    for (PathBuildTrap* n : t->below)
        if (n)
            Replace(n->above, t, lower);
    PathBuildNode* node = t->sink;
    NewSink(upper);
    NewSink(lower);
    node->type     = PATH_BUILD_Y_NODE;
    node->sink     = nullptr;
    node->point[0] = p[0], node->point[1] = p[1];
    node->above    = upper->sink;
    node->below    = lower->sink;
    FreeTrap(t);
    return upper;
}

void PathBuilder::InsertAll(const PathBspSegment* segments, u32 count, MsProgress* progress) {
    ASSERT_MSG(!m_failed && !m_welded && m_subsegments.empty(), "InsertAll builds an empty builder");
    auto insertEach = [&] {
        for (u32 i = 0; i < count; ++i) {
            InsertSegment(segments[i]);
            if (m_failed)
                return;
            if (progress)
                progress->Set((float)(i + 1) / (float)count);
        }
    };
    // The partition of a real plane holds a few nodes a segment; one that would grow past this
    // (a soup of long crossing segments can take millions of nodes for a few dozen segments)
    // refuses the plane instead of taking gigabytes and minutes.
    m_bsp.SetNodeLimit((u64)count * PATH_BUILD_PARTITION_NODES_PER_SEGMENT + PATH_BUILD_PARTITION_NODES);
    insertEach();
    if (!m_failed)
        return;
    if (m_partitionFull) {
        LogFailure();  // a build with welded points would meet the same growth
        return;
    }
    // Build again from the empty map, with welded cut points. The input's end points come first,
    // so that a crossing computed beside one of them takes the exact point.
    m_bsp.Clear();
    m_trapPool.Clear();
    m_nodePool.Clear();
    m_subsegments.clear();
    m_root = nullptr;
    m_head = m_tail = nullptr;
    m_trapIds = m_nodeIds = m_liveTraps = m_stamps = 0;
    m_vertices.clear();
    m_vertexHashes.clear();
    m_vertexSlots.clear();
    m_failed = false;
    m_welded = true;
    Start();
    for (u32 i = 0; i < count; ++i) {
        double start[2] = {segments[i].start[0], segments[i].start[1]};
        double end[2]   = {segments[i].end[0], segments[i].end[1]};
        Weld(start);
        Weld(end);
    }
    insertEach();
    if (m_failed)
        LogFailure();
}

void PathBuilder::Insert(const PathBspSegment& segment) {
    if (m_failed)
        return;
    InsertSegment(segment);
    if (m_failed)
        LogFailure();
}

void PathBuilder::LogFailure() const {
    if (m_partitionFull) {
        LogMsg(LOG_ERROR, "Failure: Segment partition of path map %u passes %llu nodes", m_plane,
               (unsigned long long)m_bsp.Nodes());
        return;
    }
    LogMsg(LOG_ERROR, "Failure: Segment (%f, %f) - (%f, %f) not threaded in path map %u", m_failedSub.start[0],
           m_failedSub.start[1], m_failedSub.end[0], m_failedSub.end[1], m_plane);
}

// The point within PATH_BUILD_WELD of an earlier one takes it; a point of its own is kept for
// later ones. (Points beyond any map's extent, or not finite, are left as they are.)
void PathBuilder::Weld(double point[2]) {
    constexpr double CELL = 1024, LIMIT = 1e12;
    if (!(std::fabs(point[0]) < LIMIT && std::fabs(point[1]) < LIMIT))
        return;
    auto cellOf = [](double v) { return (i64)std::floor(v * CELL); };
    auto key    = [](i64 cx, i64 cy) { return (u64)cx * 0x9E3779B97F4A7C15ull ^ (u64)cy; };
    const i64 x0 = cellOf(point[0] - PATH_BUILD_WELD), x1 = cellOf(point[0] + PATH_BUILD_WELD);
    const i64 y0 = cellOf(point[1] - PATH_BUILD_WELD), y1 = cellOf(point[1] + PATH_BUILD_WELD);
    u32 found = 0xFFFFFFFF;
    for (i64 cx = x0; cx <= x1; ++cx)
        for (i64 cy = y0; cy <= y1; ++cy) {
            const auto range = m_weldCells.equal_range(key(cx, cy));
            for (auto it = range.first; it != range.second; ++it) {
                const auto& q    = m_weldPoints[it->second];
                const bool  near = std::fabs(q.first - point[0]) <= PATH_BUILD_WELD &&
                                  std::fabs(q.second - point[1]) <= PATH_BUILD_WELD;
                if (near && it->second < found)
                    found = it->second;  // the earliest, whatever the order within a cell
            }
        }
    if (found != 0xFFFFFFFF) {
        point[0] = m_weldPoints[found].first;
        point[1] = m_weldPoints[found].second;
        return;
    }
    m_weldPoints.push_back({point[0], point[1]});
    m_weldCells.insert({key(cellOf(point[0]), cellOf(point[1])), (u32)m_weldPoints.size() - 1});
}

void PathBuilder::InsertSegment(const PathBspSegment& segment) {
    m_cuts.clear();
    PathBspSegment clipped;
    if (!m_bsp.Cut(segment, &clipped, &m_cuts)) {
        m_failed = m_partitionFull = true;
        return;
    }
    if (m_cuts.empty())
        return;  // wholly on earlier segments
    double previous[2] = {};
    for (size_t i = 0; i < m_cuts.size(); ++i) {
        double p[2] = {segment.start[0] + m_cuts[i].t * segment.vector[0],
                       std::isnan(m_cuts[i].levelY) ? segment.start[1] + m_cuts[i].t * segment.vector[1]
                                                    : m_cuts[i].levelY};
        // A cut the partition finds on an old end point names that vertex; its point, computed
        // along this segment, is looked up too, so that a rounding that snaps it elsewhere still
        // gives the written nodes a vertex.
        AddVertex(p);
        if (m_welded) {
            if (m_cuts[i].t == 0.0 || m_cuts[i].t == 1.0) {
                const double* end = m_cuts[i].t == 0.0 ? segment.start : segment.end;
                p[0] = end[0], p[1] = end[1];
            }
            // A weld that would put the point above the piece's start (a crossing on a level
            // segment taking a point a rounding above its line) would turn the piece upward, and
            // no thread follows a piece up: the point keeps its own place.
            double welded[2] = {p[0], p[1]};
            Weld(welded);
            if (i == 0 || !Below(previous, welded))
                p[0] = welded[0], p[1] = welded[1];
            AddVertex(p);
        }
        // A piece between the two ends of an overlap lies on an old segment already.
        if (i > 0 && !Same(previous, p) && !m_bsp.Covers(m_cuts[i - 1].t, m_cuts[i].t)) {
            PathBspSegment sub = {{previous[0], previous[1]},
                                  {p[0], p[1]},
                                  {p[0] - previous[0], p[1] - previous[1]},
                                  segment.map,
                                  segment.portal};
            m_subsegments.push_back(sub);
            InsertSub(&m_subsegments.back(), clipped);
            if (m_failed)
                return;
        }
        previous[0] = p[0], previous[1] = p[1];
    }
}

bool PathBuilder::LinkTop(PathBuildTrap* o, PathBuildTrap* l, PathBuildTrap* r) {
    const bool     lw = std::fabs(l->rightXTop - l->leftXTop) > EPS, rw = std::fabs(r->rightXTop - r->leftXTop) > EPS;
    PathBuildTrap* a0 = o->above[0];
    PathBuildTrap* a1 = o->above[1];
    l->above[0] = l->above[1] = r->above[0] = r->above[1] = nullptr;
    if (lw && rw) {
        l->above[0] = a0;
        r->above[0] = a1 ? a1 : a0;
    } else if (rw) {
        r->above[0] = a0, r->above[1] = a1;
    } else if (lw) {
        l->above[0] = a0, l->above[1] = a1;
    }
    if (a0 && a1) {
        // Where neither part is wider than the tolerance at the top line, the neighbours above
        // lose their link down (the gap is closed).
        if (!lw && !rw) {
            DropNeighbour(a0->below, o);
            DropNeighbour(a1->below, o);
        }
        for (PathBuildTrap* n : l->above)
            if (n)
                n->below[0] = l;
        for (PathBuildTrap* n : r->above)
            if (n)
                n->below[0] = r;
    } else if (a0) {
        PathBuildTrap* u = a0;
        // A neighbour above that does not name o back: the links disagree, and the segment cannot
        // be threaded here.
        if (!u->below[0] || (u->below[0] != o && u->below[1] != o))
            return false;
        if (u->below[0] == o && u->below[1]) {
            if (lw)
                u->below[0] = l;
            else
                u->below[0] = u->below[1], u->below[1] = nullptr;
        } else if (u->below[1] == o) {
            u->below[1] = rw ? r : nullptr;
        } else {
            u->below[0] = lw ? l : (rw ? r : nullptr);
            u->below[1] = lw && rw ? r : nullptr;
        }
        // u names at most two below: a part linked up to it that u cannot name back (both parts
        // wide at the line, where u already had another neighbour below) disagrees too.
        for (const PathBuildTrap* part : {l, r})
            if (part->above[0] == u && u->below[0] != part && u->below[1] != part)
                return false;
    }
    return true;
}

bool PathBuilder::LinkBottom(PathBuildTrap* o, PathBuildTrap* l, PathBuildTrap* r) {
    const bool lw = std::fabs(l->rightXBottom - l->leftXBottom) > EPS;
    const bool rw = std::fabs(r->rightXBottom - r->leftXBottom) > EPS;
    PathBuildTrap* b0 = o->below[0];
    PathBuildTrap* b1 = o->below[1];
    l->below[0] = l->below[1] = r->below[0] = r->below[1] = nullptr;
    if (lw && rw) {
        l->below[0] = b0;
        r->below[0] = b1 ? b1 : b0;
    } else if (rw) {
        r->below[0] = b0, r->below[1] = b1;
    } else if (lw) {
        l->below[0] = b0, l->below[1] = b1;
    }
    if (b0 && b1) {
        // The same for the neighbours below where neither part is wide at the bottom line.
        if (!lw && !rw) {
            DropNeighbour(b0->above, o);
            DropNeighbour(b1->above, o);
        }
        for (PathBuildTrap* n : l->below)
            if (n)
                n->above[0] = l;
        for (PathBuildTrap* n : r->below)
            if (n)
                n->above[0] = r;
    } else if (b0) {
        PathBuildTrap* d = b0;
        // The same for a neighbour below that does not name o.
        if (!d->above[0] || (d->above[0] != o && d->above[1] != o))
            return false;
        // The part wide at the bottom line takes o's place beside the other neighbour above d: the
        // left one, or the right one where the segment leaves o at the line's left corner. Where
        // neither is wide, o's place goes.
        if (d->above[0] == o && d->above[1]) {
            if (lw || rw)
                d->above[0] = lw ? l : r;
            else
                d->above[0] = d->above[1], d->above[1] = nullptr;
        } else if (d->above[1] == o) {
            d->above[1] = rw ? r : nullptr;
        } else {
            d->above[0] = lw ? l : (rw ? r : nullptr);
            d->above[1] = lw && rw ? r : nullptr;
        }
        for (const PathBuildTrap* part : {l, r})
            if (part->below[0] == d && d->above[0] != part && d->above[1] != part)
                return false;
    }
    return true;
}

void PathBuilder::Absorb(PathBuildTrap* survivor, PathBuildTrap* part) {
    survivor->above[0]  = part->above[0];
    survivor->above[1]  = part->above[1];
    survivor->leftXTop  = part->leftXTop;
    survivor->rightXTop = part->rightXTop;
    survivor->top[0] = part->top[0], survivor->top[1] = part->top[1];
    for (PathBuildTrap* n : part->above)
        if (n)
            Replace(n->below, part, survivor);
    part->sink->sink = nullptr;  // the part's sink node is dropped with it
    FreeTrap(part);
}

namespace {

// Whether t's top line is p's, or p lies strictly between t's lines in the order of the Y nodes:
// the trapezoid a subsegment's start is split in (or tops already). A split beyond a trapezoid's
// lines would leave a part upside down, which no point reaches and whose links lead a walk round
// in circles.
bool HoldsStartLine(const PathBuildTrap* t, const double p[2]) {
    return Same(p, t->top) || (Below(t->bottom, p) && Below(p, t->top));
}

// The same for a subsegment's end and t's bottom line.
bool HoldsEndLine(const PathBuildTrap* t, const double p[2]) {
    return Same(p, t->bottom) || (Below(t->bottom, p) && Below(p, t->top));
}

// Whether the start lies in t (in the order of the search structure, within the tolerance of its
// sides), so that t can be split there.
bool HoldsStart(const PathBuildTrap* t, const PathBspSegment& s) {
    const double* p = s.start;
    if (Same(p, t->top))
        return true;
    if (!(p[1] < t->top[1] || (p[1] == t->top[1] && p[0] < t->top[0])))
        return false;
    if (!(p[1] > t->bottom[1] || (p[1] == t->bottom[1] && p[0] >= t->bottom[0])))
        return false;
    auto distance = [p](const PathBspSegment* side) {
        return Height(*side) <= EPS ? 0.0 : SegmentSide(*side, p) / std::hypot(side->vector[0], side->vector[1]);
    };
    if (t->leftSegment && distance(t->leftSegment) < -EPS)
        return false;
    return !(t->rightSegment && distance(t->rightSegment) > EPS);
}

// Whether a piece crossing t's line (of no height) at q passes between t's sides there: q lies
// between their x on the line. A level side runs along the line: the piece passes on its right
// only beyond both its ends (on its left, short of both), since where it crosses the line between
// them, how high in t it does so would decide the side.
bool PassesBetweenSides(const PathBuildTrap* t, const double q[2]) {
    const PathBspSegment* l = t->leftSegment;
    const PathBspSegment* r = t->rightSegment;
    if (l && (l->vector[1] == 0.0 ? !(q[0] > std::max(l->start[0], l->end[0])) : XAt(*l, q[1]) > q[0]))
        return false;
    return !(r && (r->vector[1] == 0.0 ? !(q[0] < std::min(r->start[0], r->end[0])) : XAt(*r, q[1]) < q[0]));
}

}  // namespace

// The trapezoid directly above t's top line where s runs, found in the search structure: the
// tolerance leaves a part no wider than it without neighbours across its top or bottom line (a
// gap that narrow is closed), and a later segment through such a gap has no link to walk.
// Null when none is found.
PathBuildTrap* PathBuilder::Across(const PathBuildTrap* t, const PathBspSegment& s) const {
    const double y0 = t->top[1];
    if (!std::isfinite(y0) || s.vector[1] == 0.0 || s.start[1] < y0 || s.end[1] > y0)
        return nullptr;
    double q[2] = {XAt(s, y0), y0};
    if (q[0] < t->top[0] || q[0] == t->top[0]) {
        // The crossing lies on the line left of (or at) its point, so below it: look higher up,
        // halving the height until the trapezoid found starts on the line.
        double hi = s.start[1];
        for (int i = 0; i < 64; ++i) {
            q[1] = y0 + (hi - y0) / 2;
            if (!(q[1] > y0))
                return nullptr;
            q[0] = XAt(s, q[1]);
            const PathBuildTrap* above = Locate(q);
            if (!above || Below(above->bottom, t->top))
                return nullptr;
            if (Same(above->bottom, t->top))
                return const_cast<PathBuildTrap*>(above);
            // In the second build: the trapezoid found ends on the line right of its point, and a
            // part of no height along the line lies between the two; the way up from t is that
            // part, as its link would be had the tolerance not closed t's top.
            if (m_welded && above->bottom[1] == y0) {
                for (PathBuildTrap* part : above->below)
                    if (part && Same(part->top, above->bottom) && Same(part->bottom, t->top))
                        return part;
                // Its bottom is closed too: the parts of no height between the two are linked to
                // neither, and the way up from t is the trapezoid found.
                if (!above->below[0])
                    return const_cast<PathBuildTrap*>(above);
                // More points lie on the line between the two: the parts of no height between them
                // make a chain down to t's top point, and the way up is the chain's last part.
                const double crossing[2] = {XAt(s, y0), y0};
                return ChainUnder(above, t, crossing, s.vector);
            }
            if (above->bottom[1] <= y0)
                return nullptr;
            hi = above->bottom[1];
        }
        return nullptr;
    }
    PathBuildTrap* above = Locate(q);
    // The crossing is the start itself, on an old segment that the piece leaves (a level wall it
    // leaves downward): the location put the start on that segment's left, which need not be the
    // side the piece runs on. The way up is the trapezoid that holds the start as the piece
    // leaves it. In the second build that way is taken also where the location's answer starts
    // on t's top point too: the zero-height parts above and below a level wall between two
    // crossings share their bottom point, and the one above it leaves the piece no thread.
    if (m_welded && above && Same(above->bottom, t->top) && Same(q, s.start)) {
        PathBuildTrap* toward = LocateToward(s.start, s.vector);
        if (toward && Same(toward->bottom, t->top))
            return toward;
    }
    if (above && Same(above->bottom, t->top))
        return above;
    if (Same(q, s.start)) {
        above = LocateToward(s.start, s.vector);
        if (above && Same(above->bottom, t->top))
            return above;
    }
    // In the second build: the part found (holding the crossing, or the start as the piece leaves
    // it) ends on the line right of t's top point, and more points lie between the two, with parts
    // of no height from each to the next that the tolerance left without links (nor any area a
    // point could be located in). The way up is the last of them, down to t's top point: each
    // found under the previous one, between the sides that the piece passes between.
    if (m_welded && above && above->bottom[1] == y0 && Below(t->top, above->bottom))
        return ChainUnder(above, t, q, s.vector);
    return nullptr;
}

// The last of a chain of parts of no height along t's top line, from under the given part down
// to t's top point: each the part under the previous one between the sides that a piece crossing
// the line at q in the given direction passes between (found in the search structure: the
// tolerance may have left them without links). Null where the chain breaks off.
PathBuildTrap* PathBuilder::ChainUnder(const PathBuildTrap* from, const PathBuildTrap* t, const double q[2],
                                       const double d[2]) const {
    // Each part's bottom lies lower in the Y nodes' order than its top, so the walk ends.
    for (const PathBuildTrap* at = from;;) {
        PathBuildTrap* on = LocateUnder(at->bottom, q, d);
        if (!on || !Same(on->top, at->bottom) || on->bottom[1] != t->top[1] || !Below(on->bottom, on->top) ||
            Below(on->bottom, t->top) || !PassesBetweenSides(on, q))
            return nullptr;
        if (Same(on->bottom, t->top))
            return on;
        at = on;
    }
}

// The thread from t up to a trapezoid the goal accepts: at each trapezoid the above neighbour
// whose bottom edge the clipped segment crosses, else the second one. Where the tolerance makes
// that choice run into a trapezoid the subsegment plainly lies outside of, or into a trapezoid
// with nothing above, the walk goes back to the last choice between two neighbours and takes the
// other one; on geometry away from the tolerance the first choice is always right. Where no
// neighbour leads on, the walk crosses a stretch of the top line that the tolerance closed (see
// Across). Returns false when no way leads to the goal (nothing is changed).
bool PathBuilder::FindThread(PathBuildTrap* t, const PathBspSegment& s, const PathBspSegment& clipped, Goal goal,
                             std::vector<PathBuildTrap*>* out) {
    m_walk.clear();  // trapezoids walked through, each with the ways not yet tried
    bool dead = RunsOutside(s, t), came = false;
    for (u32 steps = 0;; ++steps) {
        ASSERT(steps < WALK_LIMIT);
        if (!dead) {
            if (goal.first ? t == goal.first : HoldsStart(t, s)) {
                m_walk.push_back({t, nullptr, true, came});
                break;
            }
            PathBuildTrap* a0 = t->above[0];
            PathBuildTrap* a1 = t->above[1];
            PathBuildTrap* next = nullptr;
            PathBuildTrap* other = nullptr;
            if (a0 && CrossesBottom(clipped, a0))
                next = a0, other = a1;
            else if (a1)
                next = a1, other = a0;
            else
                next = a0;  // the only way up, though the tolerance puts the segment's end on its line
            // In the second build, where the segment crosses the left one's bottom only within the
            // tolerance and the right one's exactly, it passes right of the segment between the
            // two: the way up left of that segment would thread it on the wrong side (its parts
            // bounded in the wrong order), and a later piece there finds no way. The left one
            // stays the way back.
            if (m_welded && next == a0 && a1 && !CrossesBottomExactly(clipped, a0) && CrossesBottomExactly(clipped, a1))
                next = a1, other = a0;
            m_walk.push_back({t, other, false, came});
            if (next) {
                t    = next;
                came = false;
                dead = RunsOutside(s, t);
                continue;
            }
        }
        for (;;) {
            while (!m_walk.empty() && !m_walk.back().other && m_walk.back().across)
                m_walk.pop_back();
            if (m_walk.empty())
                return false;
            WalkStep& step = m_walk.back();
            if (step.other) {
                t          = step.other;
                step.other = nullptr;
                came       = false;
                break;
            }
            step.across = true;
            PathBuildTrap* up = Across(step.trap, s);
            if (up && up != step.trap->above[0] && up != step.trap->above[1]) {
                t    = up;
                came = true;
                break;
            }
        }
        dead = RunsOutside(s, t);
    }
    out->clear();
    m_threadAcross.clear();
    for (const WalkStep& step : m_walk) {
        out->push_back(step.trap);
        m_threadAcross.push_back(step.came);
    }
    return true;
}

PathBuilder::Split PathBuilder::SplitKept(const double point[2], PathBuildTrap* t) {
    Split split;
    split.orig  = t;
    split.prev  = t->prev;
    split.upper = SplitAt(point, t);
    split.lower = split.upper->below[0];
    return split;
}

// Puts the split trapezoid back as it was: its place in the live list, its neighbours' links and
// its sink; the parts and their sinks were the last records made, and are dropped.
void PathBuilder::Unsplit(const Split& split) {
    if (!split.orig)
        return;
    PathBuildTrap *t = split.orig, *upper = split.upper, *lower = split.lower;
    ASSERT(m_tail == lower && lower->prev == upper && upper->live && lower->live);
    for (PathBuildTrap* n : upper->above)
        if (n)
            Replace(n->below, upper, t);
    for (PathBuildTrap* n : lower->below)
        if (n)
            Replace(n->above, lower, t);
    FreeTrap(lower);
    FreeTrap(upper);
    t->live = true;
    t->prev = split.prev;
    t->next = split.prev ? split.prev->next : m_head;
    (t->prev ? t->prev->next : m_head) = t;
    (t->next ? t->next->prev : m_tail) = t;
    ++m_liveTraps;
    PathBuildNode* node = t->sink;
    node->type          = PATH_BUILD_SINK_NODE;
    node->sink          = t;
    node->point[0] = node->point[1] = 0;
    node->above = node->below = nullptr;
    ASSERT(lower->id == m_trapIds && lower->sink->id == m_nodeIds && upper->sink->id == m_nodeIds - 1);
    m_nodePool.Delete(lower->sink);
    m_nodePool.Delete(upper->sink);
    m_trapPool.Delete(lower);
    m_trapPool.Delete(upper);
    m_nodeIds -= 2;
    m_trapIds -= 2;
}

// The first trapezoid: below the start, climbing while a neighbour above holds the start.
PathBuildTrap* PathBuilder::Climb(const PathBspSegment& s, const PathBspSegment& clipped) {
    const double   first[2] = {s.start[0] + 0.1 * s.vector[0], s.start[1] + 0.1 * s.vector[1]};
    PathBuildTrap* t        = Locate(first);
    ASSERT(t);
    for (u32 steps = 0;; ++steps) {
        ASSERT(steps < WALK_LIMIT);
        PathBuildTrap* a0 = t->above[0];
        PathBuildTrap* a1 = t->above[1];
        PathBuildTrap* up = nullptr;
        if (a0 && !a1) {
            if (CrossesTop(s, a0) || CrossesBottom(s, a0) || StartsInside(s, a0))
                up = a0;
        } else if (a0 && a1) {
            const bool bottom0 = CrossesBottom(s, a0), bottom1 = CrossesBottom(s, a1);
            up = bottom0 ? a0 : bottom1 ? a1 : CrossesTop(s, a0) ? a0
               : CrossesTop(s, a1) ? a1 : StartsInside(s, a0) ? a0 : StartsInside(s, a1) ? a1 : nullptr;
            // Both bottoms crossed within the tolerance: the subsegment passes beside the bottom of
            // the segment between the two. In the second build the left one comes first only
            // where the crossing does not lie plainly right of that segment (as on the way down);
            // the way up left of it threads the subsegment on the wrong side.
            if (m_welded && bottom0 && bottom1 && !CrossesBottomExactly(s, a0) && CrossesBottomExactly(s, a1))
                up = a1;
        }
        if (!up)
            break;
        const bool atOrBelow = Below(up->bottom, s.start);
        if (!atOrBelow)
            break;
        t = up;
    }
    // A subsegment no higher than the tolerance crosses no edge, so the climb stops under the
    // first line it meets; where the start lies above more lines than that, the way up to it is
    // found in the search structure.
    while (Below(t->top, s.start)) {
        PathBuildTrap* up = Across(t, s);
        if (!up)
            break;
        t = up;
    }
    return t;
}

// The last trapezoid: above the end, descending likewise. The tolerance may order the end below a
// top point that lies lower than it, or let the end's way down run into a neighbour that the
// segment passes within the tolerance of: the thread would then start where it cannot come back
// up to the goal, or the end would lie below the last trapezoid. The descent then goes back to the
// last choice and takes the other neighbour that qualifies, and failing that ends in the
// trapezoid it came from, or, where the end lies below that one, goes down through the search
// structure. (The part of a trapezoid above the end has its top and above links, so
// the walk can be tried before the split.) On geometry away from the tolerance the first way down
// is taken. Null where the walk meets a trapezoid it is already on the way down from.
PathBuildTrap* PathBuilder::Descend(const PathBspSegment& s, const PathBspSegment& clipped, Goal goal) {
    const double last[2] = {s.end[0] - 0.1 * s.vector[0], s.end[1] - 0.1 * s.vector[1]};
    auto         qualifies = [&s](PathBuildTrap* down) {
        if (!down || !(CrossesTop(s, down) || CrossesBottom(s, down) || StartsInside(s, down)))
            return false;
        return Below(s.end, down->top);
    };
    // The way down in order of preference: the first neighbour crossed at its top, then at its
    // bottom, then the one the subsegment starts in.
    auto ways = [&](PathBuildTrap* b, PathBuildTrap* out[2]) {
        PathBuildTrap* d0 = b->below[0];
        PathBuildTrap* d1 = b->below[1];
        out[0] = out[1] = nullptr;
        if (d0 && !d1) {
            out[0] = d0;
        } else if (d0 && d1) {
            const bool top0 = CrossesTop(s, d0), top1 = CrossesTop(s, d1);
            bool first1 = !top0 && (top1 || (!CrossesBottom(s, d0) && (CrossesBottom(s, d1) || !StartsInside(s, d0))));
            // Both tops crossed within the tolerance: the subsegment passes beside the top of the
            // segment between the two. The left one comes first unless the crossing lies plainly
            // right of that segment; the way down left of it would thread the subsegment on the
            // wrong side, its parts bounded in the wrong order, and a later segment finds no way.
            if (top0 && top1 && !CrossesTopExactly(s, d0) && CrossesTopExactly(s, d1) && qualifies(d1))
                first1 = true;
            out[0] = first1 ? d1 : d0;
            out[1] = first1 ? d0 : d1;
        }
        // The first is the way down when it qualifies (else the descent stops here); the other
        // one is tried only when the first way fails.
        if (out[0] && !qualifies(out[0]))
            out[0] = nullptr;
        if (out[1] && !qualifies(out[1]))
            out[1] = nullptr;
    };
    // The end is split only in a trapezoid that holds it in the order of the Y nodes. A subsegment
    // no higher than the tolerance crosses no edge, and its descent stops above the lines between
    // its ends; a trapezoid whose bottom line lies above the end, however little, is passed (a split
    // there would turn a part upside down).
    auto holdsEnd = [&s](const PathBuildTrap* b) { return !Below(s.end, b->bottom); };
    // No link leads down (or none that leads on), and the end lies below: the way down crosses a
    // stretch of the bottom line that the tolerance closed, found in the search structure. The
    // trapezoid found there may lie lower than the next line down: a piece no higher than the
    // tolerance crosses no edge, so slivers between the bottom line and the end are passed. Where
    // the end lies on the line itself, left of its point, no point of the subsegment lies between
    // the two in the order of the Y nodes: the way down is the trapezoid that holds the
    // subsegment's points next to its end. Null when there is none.
    auto under = [&](const PathBuildTrap* b) -> PathBuildTrap* {
        PathBuildTrap* found = nullptr;
        if (s.vector[1] != 0.0 && s.end[1] < b->bottom[1]) {
            auto belowLine = [&](PathBuildTrap* t) { return t && t != b && !(t->top[1] > b->bottom[1]) ? t : nullptr; };
            const double y    = (s.end[1] + b->bottom[1]) / 2;
            const double q[2] = {XAt(s, y), y};
            found             = belowLine(Locate(q));
            // Where the end lies so little below the line that halfway rounds onto it, the
            // trapezoid located there can be one the walk came down through: the way down is then
            // the trapezoid that holds the subsegment's points next to its end.
            if (found && found->onWay && y == b->bottom[1] && Below(s.end, found->top)) {
                const double up[2] = {-s.vector[0], -s.vector[1]};
                found              = belowLine(LocateToward(s.end, up));
            }
        } else if (s.end[1] == b->bottom[1]) {
            const double up[2] = {-s.vector[0], -s.vector[1]};
            found              = LocateToward(s.end, up);
            if (found && (found == b || Below(b->bottom, found->top)))
                found = nullptr;
            // In the second build, where that one is no way down (a segment runs through the end
            // so nearly that the rounding picks its side, and the one located lies across it), the
            // way down is the trapezoid that holds the line's points between the end and b's
            // bottom point, met coming down the subsegment.
            if (!found && m_welded) {
                const double between[2] = {(s.end[0] + b->bottom[0]) / 2, s.end[1]};
                found                   = LocateToward(between, up);
                if (found && (found == b || Below(b->bottom, found->top)))
                    found = nullptr;
            }
        }
        return found && Below(s.end, found->top) ? found : nullptr;
    };
    PathBuildTrap* top = Locate(last);
    ASSERT(top);
    // A trapezoid already on the way down is not entered again: from there the walk would go round
    // the same circle for ever. The descent stops instead (null), and the subsegment is not
    // threaded.
    bool looped = false;
    auto down   = [&](PathBuildTrap* t) {
        if (t->onWay) {
            looped = true;
            return false;
        }
        t->onWay = true;
        m_steps.push_back({t, nullptr, false, false, false});
        return true;
    };
    auto leave = [&](PathBuildTrap* t) {
        for (const DescentStep& step : m_steps)
            step.trap->onWay = false;
        return t;
    };
    m_steps.clear();
    down(top);
    auto ends = [&](PathBuildTrap* b) { return holdsEnd(b) && FindThread(b, s, clipped, goal, &m_threadTraps); };
    for (u32 steps = 0; !m_steps.empty(); ++steps) {
        ASSERT(steps < WALK_LIMIT);
        DescentStep& step = m_steps.back();  // other: the neighbour not yet tried
        if (!step.down) {
            PathBuildTrap* out[2];
            ways(step.trap, out);
            step.down  = true;
            step.other = out[1];
            if (out[0]) {
                if (!down(out[0]))
                    break;
                continue;
            }
            step.tried = true;
            if (ends(step.trap))
                return leave(step.trap);
        }
        if (step.other) {
            PathBuildTrap* other = step.other;
            step.other           = nullptr;
            if (!down(other))
                break;
            continue;
        }
        // Every way down by the links failed: the descent ends here when the end and the goal can
        // be reached from it, and goes on through the search structure when the end lies below.
        if (!step.tried) {
            step.tried = true;
            if (ends(step.trap))
                return leave(step.trap);
        }
        if (!step.searched) {
            step.searched = true;
            if (!holdsEnd(step.trap)) {
                if (PathBuildTrap* lower = under(step.trap)) {
                    if (!down(lower))
                        break;
                    continue;
                }
            }
        }
        step.trap->onWay = false;
        m_steps.pop_back();
    }
    return leave(looped ? nullptr : top);  // no trapezoid on the way does; the thread walk fails with it
}


// Where the first trapezoid the climb chose cannot be reached from the end, the trapezoid to split
// at the start is the one the walk up from the end reaches holding the start.
bool PathBuilder::ThreadByHold(const PathBspSegment& s, const PathBspSegment& clipped) {
    PathBuildTrap* b = Descend(s, clipped, {nullptr});
    if (!b || !FindThread(b, s, clipped, {nullptr}, &m_threadTraps))
        return false;
    PathBuildTrap* c = m_threadTraps.back();
    if (!HoldsStartLine(c, s.start) || !HoldsEndLine(b, s.end))
        return false;
    if (!Same(s.start, c->top)) {
        PathBuildTrap* lower = SplitAt(s.start, c)->below[0];
        if (b == c)
            b = lower;
        c = lower;
    }
    if (!Same(s.end, b->bottom)) {
        PathBuildTrap* upper = SplitAt(s.end, b);
        if (b == c)
            c = upper;
        b = upper;
    }
    return FindThread(b, s, clipped, {c}, &m_threadTraps);
}

void PathBuilder::InsertSub(const PathBspSegment* sp, const PathBspSegment& clipped) {
    const PathBspSegment& s = *sp;
    Split                 atStart, atEnd;
    PathBuildTrap*        t        = Climb(s, clipped);
    bool                  threaded = HoldsStartLine(t, s.start);
    if (threaded && !Same(s.start, t->top)) {
        atStart = SplitKept(s.start, t);
        t       = atStart.lower;
    }
    // The thread ends in the trapezoid the start tops. (A trapezoid whose top lies within the
    // tolerance of the start's line, met on the way there, does not end it: the sliver between the
    // two lines would keep both sides of the segment joined.)
    PathBuildTrap* b = threaded ? Descend(s, clipped, {t}) : nullptr;
    threaded         = threaded && b && HoldsEndLine(b, s.end);
    if (threaded && !Same(s.end, b->bottom)) {
        atEnd = SplitKept(s.end, b);
        if (b == t)
            t = atEnd.upper;
        b = atEnd.upper;
    }
    if (!threaded || !FindThread(b, s, clipped, {t}, &m_threadTraps)) {
        // The climb's first trapezoid, chosen by the tolerance, is not the start's (or the climb
        // or the descent found none that holds its point): the splits are undone and the start
        // is placed where the walk from the end reaches it.
        Unsplit(atEnd);
        Unsplit(atStart);
        if (!ThreadByHold(s, clipped)) {
            m_failedSub = s;
            m_failed    = true;
            return;
        }
    }

    // The thread from the last trapezoid up to the one the start tops, each with its two parts.
    m_thread.clear();
    for (PathBuildTrap* o : m_threadTraps) {
        PathBuildTrap* l = NewTrap();
        PathBuildTrap* r = NewTrap();
        m_thread.push_back({o, l, r});
    }

    // Split the threaded trapezoids and link the parts; where the thread crossed a closed stretch,
    // the parts below take the top rule and those above the bottom rule.
    for (Entry& e : m_thread) {
        e.left->leftSegment   = e.orig->leftSegment;
        e.left->rightSegment  = sp;
        e.right->leftSegment  = sp;
        e.right->rightSegment = e.orig->rightSegment;
        for (PathBuildTrap* part : {e.left, e.right}) {
            part->top[0] = e.orig->top[0], part->top[1] = e.orig->top[1];
            part->bottom[0] = e.orig->bottom[0], part->bottom[1] = e.orig->bottom[1];
            SetBounds(part);
            NewSink(part);
        }
    }
    const size_t count  = m_thread.size();
    bool         linked = true;
    for (size_t i = 0; i < count; ++i) {
        Entry& e = m_thread[i];
        PathBuildTrap *o = e.orig, *l = e.left, *r = e.right;
        if (i + 1 < count && !m_threadAcross[i + 1]) {
            const Entry& up = m_thread[i + 1];
            if (up.orig == o->above[0]) {
                l->above[0] = up.left, l->above[1] = nullptr;
                r->above[0] = up.right, r->above[1] = o->above[1];
                if (o->above[1])
                    o->above[1]->below[0] = r;
            } else {
                ASSERT_MSG(up.orig == o->above[1], "orig->above[1] == next.orig");
                l->above[0] = o->above[0], l->above[1] = up.left;
                if (o->above[0])
                    o->above[0]->below[0] = l;
                r->above[0] = up.right, r->above[1] = nullptr;
            }
        } else if (!LinkTop(o, l, r)) {
            linked = false;
            break;
        }
        if (i > 0 && !m_threadAcross[i]) {
            const Entry& down = m_thread[i - 1];
            if (down.orig == o->below[0]) {
                l->below[0] = down.left, l->below[1] = nullptr;
                r->below[0] = down.right, r->below[1] = o->below[1];
                if (o->below[1])
                    o->below[1]->above[0] = r;
            } else {
                ASSERT_MSG(down.orig == o->below[1], "orig->below[1] == prev.orig");
                l->below[0] = o->below[0], l->below[1] = down.left;
                if (o->below[0])
                    o->below[0]->above[0] = l;
                r->below[0] = down.right, r->below[1] = nullptr;
            }
        } else if (!LinkBottom(o, l, r)) {
            linked = false;
            break;
        }
    }
    if (!linked) {
        // The map's links disagree where the thread meets them (a neighbour that does not name
        // the trapezoid back): the segment fails as one that cannot be threaded, and the map,
        // half linked, is not used (InsertAll builds it again with welded points).
        m_failedSub = s;
        m_failed    = true;
        return;
    }

    // Merge parts that the same two segments bound, and turn each old sink into an X node. Parts
    // on the two sides of a closed stretch stay apart, as unlinked as the trapezoids they came from.
    PathBuildTrap* leftSurvivor  = m_thread[0].left;
    PathBuildTrap* rightSurvivor = m_thread[0].right;
    for (size_t i = 0; i < count; ++i) {
        Entry& e = m_thread[i];
        if (i > 0 && m_threadAcross[i]) {
            leftSurvivor  = e.left;
            rightSurvivor = e.right;
        } else if (i > 0) {
            if (e.left->leftSegment == leftSurvivor->leftSegment && e.left->rightSegment == leftSurvivor->rightSegment)
                Absorb(leftSurvivor, e.left);
            else
                leftSurvivor = e.left;
            if (e.right->leftSegment == rightSurvivor->leftSegment &&
                e.right->rightSegment == rightSurvivor->rightSegment)
                Absorb(rightSurvivor, e.right);
            else
                rightSurvivor = e.right;
        }
        PathBuildNode* node = e.orig->sink;
        node->type          = PATH_BUILD_X_NODE;
        node->sink          = nullptr;
        node->segment       = clipped;
        node->left          = leftSurvivor->sink;
        node->right         = rightSurvivor->sink;
        FreeTrap(e.orig);
    }
}
