// The path map builder's segment partition: the cuts a new segment needs against the old ones.
#include "Engine/Map/Path/PathBsp.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

PathBsp::Node* PathBsp::NewNode(const PathBspSegment& s) {
    static_assert(std::is_trivially_destructible_v<Node>);  // the pool frees without destructors
    Node* node = new (m_nodePool.New(sizeof(Node), "PathBspNode")) Node();
    ++m_nodes;
    for (int k = 0; k < 2; ++k) {
        node->start[k]  = s.start[k];
        node->end[k]    = s.end[k];
        node->vector[k] = s.vector[k];
    }
    node->portal = s.portal != 0xFFFF ? 1 : 0;
    return node;
}

// Merges [lo, hi] into the sorted, disjoint ranges.
void PathBsp::AddRange(double lo, double hi) {
    // Touching counts as overlapping. With [0, 0.2] and [0.5, 0.7] present, adding [0.1, 0.6]
    // widens the first range to [0, 0.6], then swallows the second and leaves [0, 0.7].
    size_t i = 0;
    while (i < m_ranges.size() && m_ranges[i].hi < lo)
        ++i;
    if (i < m_ranges.size() && !(m_ranges[i].lo > hi)) {
        Range& r = m_ranges[i];
        r.lo     = std::min(r.lo, lo);
        r.hi     = std::max(r.hi, hi);
        while (i + 1 < m_ranges.size() && m_ranges[i + 1].lo <= r.hi) {
            r.hi = std::max(r.hi, m_ranges[i + 1].hi);
            m_ranges.erase(m_ranges.begin() + (ptrdiff_t)i + 1);
        }
        return;
    }
    m_ranges.insert(m_ranges.begin() + (ptrdiff_t)i, {lo, hi});
}

// One entry is enough to test, since AddRange joins ranges that touch: a stretch covered by
// several old segments together lies in a single range.
bool PathBsp::Covers(double t0, double t1) const {
    for (const Range& r : m_ranges)
        if (r.lo <= t0 && t1 <= r.hi)
            return true;
    return false;
}

// The first segment becomes the root uncut. Later ones are walked through the tree whole,
// collecting cuts, overlaps and empty child slots, and the tree changes only at the end.
bool PathBsp::Cut(const PathBspSegment& s, PathBspSegment* clipped, std::vector<PathBspCut>* cuts) {
    *clipped = s;
    if (!m_root) {
        m_root = NewNode(s);
        cuts->push_back({0.0, 1});
        cuts->push_back({1.0, 1});
        return true;
    }
    m_ranges.clear();
    m_slots.clear();
    // Entries 0 and 1 stay the segment's own ends until the sort, since AddCut appends; the code
    // below clears their isNew by index.
    m_working.assign({{0.0, 1}, {1.0, 1}});
    m_stack.assign(1, m_root);
    const double ax = s.start[0], ay = s.start[1], vx = s.vector[0], vy = s.vector[1];
    const double bx = s.end[0], by = s.end[1];
    auto reachBoth = [&](Node* n) {
        for (Node** child : {&n->front, &n->back}) {
            if (*child)
                m_stack.push_back(*child);
            else
                m_slots.push_back(child);
        }
    };
    while (!m_stack.empty()) {
        Node* n = m_stack.back();
        m_stack.pop_back();
        while (n) {
            const double px = n->start[0], py = n->start[1], wx = n->vector[0], wy = n->vector[1];
            // Zero means parallel. Otherwise t runs along the new segment and u along the old:
            // (0,0)-(4,0) against (1,-1)-(1,3) gives d = 16, t = 4/16 and u = 4/16, the point
            // (1,0).
            const double d  = vx * wy - wx * vy;
            if (d != 0.0) {
                const double t = ((ay - py) * wx - (ax - px) * wy) / d;
                const double u = ((ay - py) * vx - (ax - px) * vy) / d;
                if (t == 0.0 || t == 1.0) {
                    // An end resting on an old end point reuses its vertex; one resting inside an
                    // old segment still counts as a new vertex.
                    if (u == 0.0 || u == 1.0)
                        m_working[t == 0.0 ? 0 : 1].isNew = 0;
                } else if (t > 0.0 && t < 1.0) {
                    if (u == 0.0 || u == 1.0)
                        AddCut(t, 0);
                    else if (u > 0.0 && u < 1.0)
                        AddCut(t, 1, wy == 0.0 ? py : std::numeric_limits<double>::quiet_NaN());
                    // With t strictly inside, the ends lie on opposite sides of the node's line,
                    // so both children are due even where the old segment itself is missed.
                    reachBoth(n);
                    break;
                }
            } else if ((n->end[1] - ay) * vx == vy * (n->end[0] - ax)) {
                // Collinear: the old segment's ends along the new one.
                if ((ax == px && ay == py) || (ax == n->end[0] && ay == n->end[1]))
                    m_working[0].isNew = 0;
                if ((bx == px && by == py) || (bx == n->end[0] && by == n->end[1]))
                    m_working[1].isNew = 0;
                // Measuring along the longer axis avoids a zero divisor for level and upright
                // segments.
                const int axis = std::fabs(vy) >= std::fabs(vx) ? 1 : 0;
                const double a = axis ? ay : ax, v = axis ? vy : vx;
                double s1 = ((axis ? py : px) - a) / v, s2 = ((axis ? n->end[1] : n->end[0]) - a) / v;
                // The old segment may run the other way: (12,0)-(4,0) against (0,0)-(10,0) gives
                // 1.2 and 0.4, swapped to the range [0.4, 1.2] with a cut at 0.4.
                if (s1 > s2)
                    std::swap(s1, s2);
                if (s1 > 0.0 && s1 < 1.0)
                    AddCut(s1, 0);
                if (s2 > 0.0) {
                    if (s2 < 1.0)
                        AddCut(s2, 0);
                    if (s1 < 1.0)
                        AddRange(s1, s2);
                }
            }
            // The side test: the side of the node's line both ends lie on, or both.
            const double sa = (ax - px) * wy - wx * (ay - py);
            const double sb = (bx - px) * wy - wx * (by - py);
            // An end exactly on the line gives 0 and so sends the segment down both sides, as does
            // a collinear one.
            Node** side = sa < 0 && sb < 0 ? &n->front : sa > 0 && sb > 0 ? &n->back : nullptr;
            if (!side) {
                reachBoth(n);
                break;
            }
            if (!*side) {
                m_slots.push_back(side);
                break;
            }
            n = *side;
        }
    }
    // A segment lying wholly on old ones has nothing to add.
    size_t r = 0;
    while (r < m_ranges.size() && m_ranges[r].hi < 0.0)
        ++r;
    if (r < m_ranges.size() && m_ranges[r].lo <= 0.0 && m_ranges[r].hi >= 1.0)
        return true;
    std::sort(m_working.begin(), m_working.end(), [](const PathBspCut& a, const PathBspCut& b) { return a.t < b.t; });
    for (const PathBspCut& cut : m_working) {
        // The test is strict, so an overlap's own ends survive: with the range [0.4, 1.2] the cut
        // at 1 goes, and those at 0 and 0.4 stay.
        const bool inside = std::any_of(m_ranges.begin(), m_ranges.end(),
                                        [&](const Range& range) { return range.lo < cut.t && cut.t < range.hi; });
        if (inside)
            continue;
        // Equal positions become one cut, a new vertex only if all of them said so.
        if (!cuts->empty() && cuts->back().t == cut.t) {
            cuts->back().isNew &= cut.isNew;
            if (std::isnan(cuts->back().levelY))
                cuts->back().levelY = cut.levelY;
        } else
            cuts->push_back(cut);
    }
    if (cuts->empty())
        return true;
    // The min keeps the unsigned difference from wrapping when the tree is already past the limit:
    // limit 10 and 12 nodes leave room for 0.
    if (m_nodeLimit && m_slots.size() > m_nodeLimit - std::min(m_nodes, m_nodeLimit))
        return false;
    const double t0 = cuts->front().t, t1 = cuts->back().t;
    for (int k = 0; k < 2; ++k) {
        clipped->start[k]  = s.start[k] + t0 * s.vector[k];
        clipped->end[k]    = s.start[k] + t1 * s.vector[k];
        clipped->vector[k] = clipped->end[k] - clipped->start[k];
    }
    for (Node** slot : m_slots)
        *slot = NewNode(*clipped);
    return true;
}
