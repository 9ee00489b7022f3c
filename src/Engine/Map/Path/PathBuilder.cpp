// The path map builder's incremental trapezoidal decomposition.
#include "Engine/Map/Path/PathBuilder.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/HashKey.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double INF       = std::numeric_limits<double>::infinity();
constexpr double EPS       = PATH_BUILD_EPS;
constexpr u32    WALK_LIMIT = 1u << 24;  // a walk of the structure this long is a broken invariant

bool Match(double a, double b) {
    return std::fabs(a - b) <= EPS;
}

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
double Side(const PathBspSegment& s, const double p[2]) {
    return (p[1] - s.start[1]) * s.vector[0] - (p[0] - s.start[0]) * s.vector[1];
}

bool Same(const double a[2], const double b[2]) {
    return a[0] == b[0] && a[1] == b[1];
}

// Whether s crosses the line at y (through the point at px) between lo and hi.
bool CrossesLine(const PathBspSegment& s, double y, double px, double lo, double hi) {
    if (Height(s) <= EPS)
        return false;
    const bool startAbove = Match(s.start[1], y) ? s.start[0] > px : s.start[1] > y;
    const bool endBelow   = Match(s.end[1], y) ? s.end[0] < px : s.end[1] < y;
    if (!startAbove || !endBelow)
        return false;
    const double x = s.start[0] + (y - s.start[1]) / s.vector[1] * s.vector[0];
    return x >= lo - EPS && x <= hi + EPS;
}

bool CrossesBottom(const PathBspSegment& s, const PathBuildTrap* t) {
    return CrossesLine(s, t->bottom[1], t->bottom[0], t->leftXBottom, t->rightXBottom);
}

bool CrossesTop(const PathBspSegment& s, const PathBuildTrap* t) {
    return CrossesLine(s, t->top[1], t->top[0], t->leftXTop, t->rightXTop);
}

bool StartsInside(const PathBspSegment& s, const PathBuildTrap* t) {
    if (!(s.start[1] < t->top[1]))
        return false;
    const bool aboveBottom = Match(s.start[1], t->bottom[1]) ? s.start[0] >= t->bottom[0] : s.start[1] > t->bottom[1];
    if (!aboveBottom)
        return false;
    if (t->leftSegment && Side(*t->leftSegment, s.start) < 0)
        return false;
    return !(t->rightSegment && Side(*t->rightSegment, s.start) > 0);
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
        return Height(*side) <= EPS ? 0.0 : Side(*side, p) / std::hypot(side->vector[0], side->vector[1]);
    };
    if (t->leftSegment && distance(t->leftSegment) < -EPS)
        return true;
    return t->rightSegment && distance(t->rightSegment) > EPS;
}

// The thread's stop: the trapezoid whose top line the subsegment's start matches, at or left of
// its top point.
bool TopsStart(const PathBuildTrap* t, const PathBspSegment& s) {
    return Match(t->top[1], s.start[1]) && t->top[0] >= s.start[0];
}

void Replace(PathBuildTrap* list[2], const PathBuildTrap* from, PathBuildTrap* to) {
    for (int k = 0; k < 2; ++k)
        if (list[k] == from)
            list[k] = to;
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

u32 PathBuilder::FindVertex(const double point[2]) const {
    if (m_vertexSlots.empty())
        return 0xFFFFFFFF;
    const double x = Snap(point[0]), y = Snap(point[1]);
    const u32    mask = (u32)m_vertexSlots.size() - 1;
    for (u32 slot = VertexHash(x, y) & mask;; slot = (slot + 1) & mask) {
        const u32 index = m_vertexSlots[slot];
        if (index == 0xFFFFFFFF)
            return 0xFFFFFFFF;
        if (m_vertices[index].first == x && m_vertices[index].second == y)
            return index;
    }
}

u32 PathBuilder::AddVertex(const double point[2]) {
    const u32 found = FindVertex(point);
    if (found != 0xFFFFFFFF)
        return found;
    const double x = Snap(point[0]), y = Snap(point[1]);
    m_vertices.push_back({x, y});
    const u32 added = (u32)m_vertices.size() - 1;
    // Open addressing at most half full; a growth puts every vertex in again.
    if (2 * m_vertices.size() > m_vertexSlots.size()) {
        size_t slots = 64;
        while (slots < 4 * m_vertices.size())
            slots *= 2;
        m_vertexSlots.assign(slots, 0xFFFFFFFF);
        const u32 mask = (u32)m_vertexSlots.size() - 1;
        for (u32 i = 0; i < m_vertices.size(); ++i) {
            u32 slot = VertexHash(m_vertices[i].first, m_vertices[i].second) & mask;
            while (m_vertexSlots[slot] != 0xFFFFFFFF)
                slot = (slot + 1) & mask;
            m_vertexSlots[slot] = i;
        }
        return added;
    }
    const u32 mask = (u32)m_vertexSlots.size() - 1;
    u32       slot = VertexHash(x, y) & mask;
    while (m_vertexSlots[slot] != 0xFFFFFFFF)
        slot = (slot + 1) & mask;
    m_vertexSlots[slot] = added;
    return added;
}

PathBuilder::PathBuilder(u32 plane) : m_plane(plane), m_bsp(plane) {
    PathBuildTrap* t = NewTrap();
    t->leftXTop = t->leftXBottom = -INF;
    t->rightXTop = t->rightXBottom = INF;
    t->top[0] = t->top[1] = INF;
    t->bottom[0] = t->bottom[1] = -INF;
    m_root = NewSink(t);
}

PathBuildTrap* PathBuilder::NewTrap() {
    m_trapStore.push_back(std::make_unique<PathBuildTrap>());
    PathBuildTrap* t = m_trapStore.back().get();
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
    m_nodeStore.push_back(std::make_unique<PathBuildNode>());
    PathBuildNode* n = m_nodeStore.back().get();
    n->type          = PATH_BUILD_SINK_NODE;
    n->id            = ++m_nodeIds;
    n->sink          = t;
    t->sink          = n;
    return n;
}

void PathBuilder::SetBounds(PathBuildTrap* t) {
    auto sideX = [](const PathBspSegment* s, double unbounded, const double point[2]) {
        if (!s || !std::isfinite(point[1]))
            return unbounded;
        return Height(*s) <= EPS ? point[0] : XAt(*s, point[1]);
    };
    t->leftXTop     = sideX(t->leftSegment, -INF, t->top);
    t->rightXTop    = sideX(t->rightSegment, INF, t->top);
    t->leftXBottom  = sideX(t->leftSegment, -INF, t->bottom);
    t->rightXBottom = sideX(t->rightSegment, INF, t->bottom);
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
            n = Side(n->segment, q) <= 0 ? n->left : n->right;
            break;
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
    for (u32 i = 0; i < count; ++i) {
        Insert(segments[i]);
        if (progress)
            progress->Set((float)(i + 1) / (float)count);
    }
}

void PathBuilder::Insert(const PathBspSegment& segment) {
    m_cuts.clear();
    PathBspSegment clipped;
    m_bsp.Cut(segment, &clipped, &m_cuts);
    if (m_cuts.empty())
        return;  // wholly on earlier segments
    double previous[2] = {};
    for (size_t i = 0; i < m_cuts.size(); ++i) {
        const double p[2] = {segment.start[0] + m_cuts[i].t * segment.vector[0],
                             segment.start[1] + m_cuts[i].t * segment.vector[1]};
        // A cut the partition finds on an old end point names that vertex; its point, computed
        // along this segment, is looked up too, so that a rounding that snaps it elsewhere still
        // gives the written nodes a vertex.
        AddVertex(p);
        // A piece between the two ends of an overlap lies on an old segment already.
        if (i > 0 && !Same(previous, p) && !m_bsp.Covers(m_cuts[i - 1].t, m_cuts[i].t)) {
            PathBspSegment sub = {{previous[0], previous[1]},
                                  {p[0], p[1]},
                                  {p[0] - previous[0], p[1] - previous[1]},
                                  segment.map,
                                  segment.portal};
            m_subsegments.push_back(sub);
            InsertSub(&m_subsegments.back(), clipped);
        }
        previous[0] = p[0], previous[1] = p[1];
    }
}

void PathBuilder::LinkTop(PathBuildTrap* o, PathBuildTrap* l, PathBuildTrap* r) {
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
        for (PathBuildTrap* n : l->above)
            if (n)
                n->below[0] = l;
        for (PathBuildTrap* n : r->above)
            if (n)
                n->below[0] = r;
    } else if (a0) {
        PathBuildTrap* u = a0;
        ASSERT_MSG(u->below[0], "above->below[0]");
        if (u->below[0] == o && u->below[1]) {
            if (lw)
                u->below[0] = l;
            else
                u->below[0] = u->below[1], u->below[1] = nullptr;
        } else if (u->below[1] == o) {
            u->below[1] = rw ? r : nullptr;
        } else {
            ASSERT_MSG(u->below[0] == o && !u->below[1], "above->below[0] == orig");
            u->below[0] = lw ? l : (rw ? r : nullptr);
            u->below[1] = lw && rw ? r : nullptr;
        }
    }
}

void PathBuilder::LinkBottom(PathBuildTrap* o, PathBuildTrap* l, PathBuildTrap* r) {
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
        for (PathBuildTrap* n : l->below)
            if (n)
                n->above[0] = l;
        for (PathBuildTrap* n : r->below)
            if (n)
                n->above[0] = r;
    } else if (b0) {
        PathBuildTrap* d = b0;
        ASSERT_MSG(d->above[0], "below->above[0]");
        if (d->above[0] == o && d->above[1]) {
            if (lw)
                d->above[0] = l;
            else
                d->above[0] = d->above[1], d->above[1] = nullptr;
        } else if (d->above[1] == o) {
            d->above[1] = rw ? r : nullptr;
        } else {
            ASSERT_MSG(d->above[0] == o && !d->above[1], "below->above[1] == orig");
            d->above[0] = lw ? l : (rw ? r : nullptr);
            d->above[1] = lw && rw ? r : nullptr;
        }
    }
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

// The thread from t up to the trapezoid the subsegment's start tops: at each trapezoid the above
// neighbour whose bottom edge the clipped segment crosses, else the second one. Where the
// tolerance makes that choice run into a trapezoid the subsegment plainly lies outside of, or
// into a trapezoid with nothing above, the walk goes back to the last choice between two
// neighbours and takes the other one; on geometry away from the tolerance the first choice is
// always right. Returns false when no way leads to the start (nothing is changed).
bool PathBuilder::FindThread(PathBuildTrap* t, const PathBspSegment& s, const PathBspSegment& clipped,
                             std::vector<PathBuildTrap*>* out) {
    m_walk.clear();  // trapezoids walked through, each with the neighbour not yet tried
    bool dead = RunsOutside(s, t);
    for (u32 steps = 0;; ++steps) {
        ASSERT(steps < WALK_LIMIT);
        if (!dead) {
            if (TopsStart(t, s)) {
                m_walk.push_back({t, nullptr});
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
            if (next) {
                m_walk.push_back({t, other});
                t    = next;
                dead = RunsOutside(s, t);
                continue;
            }
        }
        while (!m_walk.empty() && !m_walk.back().second)
            m_walk.pop_back();
        if (m_walk.empty())
            return false;
        t                    = m_walk.back().second;
        m_walk.back().second = nullptr;
        dead                 = RunsOutside(s, t);
    }
    out->clear();
    for (const auto& step : m_walk)
        out->push_back(step.first);
    return true;
}

void PathBuilder::InsertSub(const PathBspSegment* sp, const PathBspSegment& clipped) {
    const PathBspSegment& s = *sp;
    // The first trapezoid: below the start, climbing while a neighbour above holds the start.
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
            up = CrossesBottom(s, a0) ? a0 : CrossesBottom(s, a1) ? a1 : CrossesTop(s, a0) ? a0
               : CrossesTop(s, a1)    ? a1 : StartsInside(s, a0)  ? a0 : StartsInside(s, a1) ? a1 : nullptr;
        }
        if (!up)
            break;
        const bool atOrBelow = Match(up->bottom[1], s.start[1]) ? s.start[0] > up->bottom[0] : up->bottom[1] < s.start[1];
        if (!atOrBelow)
            break;
        // The tolerance may order the start above a bottom point that lies higher than it. The
        // start is then split into a sliver of up, and the thread has to come through t into
        // up: when it cannot, the start stays in t, where it lies.
        const bool below = up->bottom[1] > s.start[1] || (up->bottom[1] == s.start[1] && s.start[0] <= up->bottom[0]);
        if (below && !TopsStart(t, s)) {
            PathBuildTrap* next = CrossesBottom(clipped, t->above[0]) ? t->above[0] : t->above[1];
            if (next != up && !(t->above[1] == up && CrossesBottom(clipped, up)))
                break;
        }
        t = up;
    }
    if (!Same(s.start, t->top))
        SplitAt(s.start, t);

    // The last trapezoid: above the end, descending likewise.
    const double   last[2] = {s.end[0] - 0.1 * s.vector[0], s.end[1] - 0.1 * s.vector[1]};
    PathBuildTrap* b       = Locate(last);
    ASSERT(b);
    m_descent.clear();
    for (u32 steps = 0;; ++steps) {
        ASSERT(steps < WALK_LIMIT);
        PathBuildTrap* d0   = b->below[0];
        PathBuildTrap* d1   = b->below[1];
        PathBuildTrap* down = nullptr;
        if (d0 && !d1) {
            if (CrossesTop(s, d0) || CrossesBottom(s, d0) || StartsInside(s, d0))
                down = d0;
        } else if (d0 && d1) {
            down = CrossesTop(s, d0) ? d0 : CrossesTop(s, d1) ? d1 : CrossesBottom(s, d0) ? d0
                 : CrossesBottom(s, d1) ? d1 : StartsInside(s, d0) ? d0 : StartsInside(s, d1) ? d1 : nullptr;
        }
        if (!down)
            break;
        const bool atOrAbove = Match(down->top[1], s.end[1]) ? s.end[0] < down->top[0] : down->top[1] > s.end[1];
        if (!atOrAbove)
            break;
        m_descent.push_back(b);
        b = down;
    }
    // The tolerance may order the end below a top point that lies lower than it; the thread then
    // starts in a sliver below that point's line and has to find its way back up. When no way
    // leads from there to the start, the end stays in the trapezoid it lies in. (The part of b
    // above the end has b's top and above links, so the walk can be tried before the split.)
    while (!m_descent.empty() && !FindThread(b, s, clipped, &m_threadTraps)) {
        b = m_descent.back();
        m_descent.pop_back();
    }
    if (!Same(s.end, b->bottom))
        b = SplitAt(s.end, b);

    // The thread from the last trapezoid up to the one the start tops, each with its two parts.
    const bool found = FindThread(b, s, clipped, &m_threadTraps);
    ASSERT_MSG(found, "trapezoid->above[0]");
    m_thread.clear();
    for (PathBuildTrap* o : m_threadTraps) {
        PathBuildTrap* l = NewTrap();
        PathBuildTrap* r = NewTrap();
        m_thread.push_back({o, l, r});
    }

    // Split the threaded trapezoids and link the parts.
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
    const size_t count = m_thread.size();
    for (size_t i = 0; i < count; ++i) {
        Entry& e = m_thread[i];
        PathBuildTrap *o = e.orig, *l = e.left, *r = e.right;
        if (i + 1 < count) {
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
        } else {
            LinkTop(o, l, r);
        }
        if (i > 0) {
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
        } else {
            LinkBottom(o, l, r);
        }
    }

    // Merge parts that the same two segments bound, and turn each old sink into an X node.
    PathBuildTrap* leftSurvivor  = m_thread[0].left;
    PathBuildTrap* rightSurvivor = m_thread[0].right;
    for (size_t i = 0; i < count; ++i) {
        Entry& e = m_thread[i];
        if (i > 0) {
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
