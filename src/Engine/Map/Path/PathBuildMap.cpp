// One plane's path map: pruning, portals, numbering and the written records.
#include "Engine/Map/Path/PathBuildMap.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathBuilder.h"
#include "Engine/Map/Services/MsChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr u32 SIDE_LEFT  = 0;  // trapezoids whose right segment is the portal
constexpr u32 SIDE_RIGHT = 1;  // trapezoids whose left segment is the portal
constexpr u32 NONE       = 0xFFFFFFFF;

// One portal record. A portal with both sides in this plane is split in two by ProcessPortals, so
// at most one side has a run when the record is written.
struct Portal {
    u16 otherMap = 0, pair = 0;
    u8  flags = 0;
    struct Side {
        std::vector<PathBuildTrap*> tags;  // head first, as gathered
        // Set by FinishSide, which empties tags: the side is then the run of count entries in
        // m_portalTraps that starts at head.
        u32                         count = 0;
        u32                         head  = 0;
    } side[2];
};

// Turns the builder's finished structure into the written map. The stages depend on each other in
// the order PathBuildMap calls them: degenerate trapezoids go first, then the seeded space is
// marked, the rest deleted, the portals resolved and the records written. The builder, links and
// output are borrowed, and m_failed is not reset once set.
class Finisher {
public:
    Finisher(u32 stage, u32 plane, PathBuilder* builder, PathPortalLinks* links, TArray<u8>* out)
        : m_stage(stage), m_plane(plane), m_b(builder), m_links(links), m_out(out) {}

    bool RemoveDegenerate();
    void MarkInside(const PathSeedPoint* seeds, u32 count);
    void DeleteOutside();
    void ProcessPortals(const PathBuildPortal* portals, u32 count);
    void Write(const PathSeedPoint* seeds, u32 seedCount);
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }

private:
    static bool Degenerate(const PathBuildTrap* t);
    bool        Outside(PathBuildNode* root);
    void        Trim();
    void        FinishSide(u32 index, u32 sideIndex);
    template <class T>
    void Put(const T& value) {
        m_out->Append((const u8*)&value, sizeof(T));
    }
    // The Stripped form has no record lengths, so there is nothing to patch in that stage.
    void SetLength(u32 lengthOffset) {
        if (m_stage != MAP_STAGE_STRIP)
            MsChunkSetLength(m_stage, lengthOffset, m_out);
    }
    u32 VertexOf(const double point[2], const char* what);

    u32                          m_stage, m_plane;
    PathBuilder*                 m_b;
    PathPortalLinks*             m_links;
    TArray<u8>*                  m_out;
    bool                         m_failed = false;
    std::vector<Portal>          m_portals;
    std::vector<PathBuildTrap*>  m_portalTraps;  // the finished sides one after the other
    // Scratch shared by the passes to reuse its storage; each pass that uses it has to leave it
    // empty for the next, which the asserts check.
    std::vector<PathBuildNode*>  m_stack;
    std::vector<PathBuildNode*>  m_queue;
};

bool Finisher::Degenerate(const PathBuildTrap* t) {
    auto portal = [](const PathBspSegment* s) { return s && s->portal != 0xFFFF; };
    // A trapezoid without height may go if it has at most one neighbour above and one below, so
    // that those two can be joined directly. One on a portal stays, since the portal's run may
    // need it.
    return t->top[1] == t->bottom[1] && !t->above[1] && !t->below[1] && !portal(t->leftSegment) &&
           !portal(t->rightSegment);
}

// One pass: every degenerate sink met in the structure is cut out of it and its trapezoid out of
// the neighbour links. Returns whether it found any.
bool Finisher::RemoveDegenerate() {
    // Fresh stamps make the marks of earlier walks stale without clearing them. A node can hang
    // from several parents, so the stamps also keep it from being walked or queued twice.
    const u32 walk = m_b->NewStamp(), queued = m_b->NewStamp();
    ASSERT_MSG(m_stack.empty(), "!stack.Count()");
    ASSERT_MSG(m_queue.empty(), "!deleteQueue.Count()");
    auto degenerateSink = [](const PathBuildNode* n) {
        return n && n->type == PATH_BUILD_SINK_NODE && Degenerate(n->sink);
    };
    auto queue = [&](PathBuildNode* n) {
        if (n->stamp != queued) {
            n->stamp = queued;
            m_queue.push_back(n);
        }
    };
    if (m_b->Root())
        m_stack.push_back(m_b->Root());
    while (!m_stack.empty()) {
        PathBuildNode* n = m_stack.back();
        m_stack.pop_back();
        if (n->stamp == walk || n->stamp == queued)
            continue;
        n->stamp = walk;
        if (n->type == PATH_BUILD_X_NODE) {
            for (PathBuildNode** child : {&n->left, &n->right}) {
                // An X node simply loses the child; a null child later counts as outside.
                if (degenerateSink(*child)) {
                    queue(*child);
                    *child = nullptr;
                } else if (*child) {
                    m_stack.push_back(*child);
                }
            }
        } else if (n->type == PATH_BUILD_Y_NODE) {
            for (int k = 0; k < 2; ++k) {
                PathBuildNode** child = k == 0 ? &n->above : &n->below;
                if (degenerateSink(*child)) {
                    PathBuildNode* sink = *child;
                    PathBuildTrap* t    = sink->sink;
                    // The search goes back across the node's point: from the above child
                    // downwards, from the below child upwards, past further degenerate trapezoids.
                    // The sink found gains this node as another parent, or the child becomes null
                    // at the end of the chain.
                    while (t && Degenerate(t))
                        t = k == 0 ? t->below[0] : t->above[0];
                    *child = t ? t->sink : nullptr;
                    queue(sink);
                } else if (*child) {
                    m_stack.push_back(*child);
                }
            }
        }
    }
    const bool found = !m_queue.empty();
    // Puts to in from's place and keeps the list packed, with entry 0 filled first and no
    // duplicate. Replacing t in {t, b} by null gives {b, null}, and replacing it by b gives {b,
    // b}, which shrinks to {b, null} as well.
    auto relink = [](PathBuildTrap* list[2], const PathBuildTrap* from, PathBuildTrap* to) {
        for (int k = 0; k < 2; ++k)
            if (list[k] == from)
                list[k] = to;
        if (!list[0] && list[1])
            list[0] = list[1], list[1] = nullptr;
        if (list[0] && list[0] == list[1])
            list[1] = nullptr;
    };
    // The trapezoids are freed after the walk, because the replacement search above still follows
    // their links.
    for (PathBuildNode* sink : m_queue) {
        if (sink == m_b->Root())
            continue;
        ASSERT_MSG(sink->type == PATH_BUILD_SINK_NODE, "node->type == SINK_NODE");
        PathBuildTrap* t = sink->sink;
        // Entry 0 is the whole list here, as Degenerate rules out a second neighbour on either
        // side.
        if (t->above[0])
            relink(t->above[0]->below, t, t->below[0]);
        if (t->below[0])
            relink(t->below[0]->above, t, t->above[0]);
        sink->sink = nullptr;
        m_b->FreeTrapezoid(t);
    }
    m_queue.clear();
    return found;
}

// Floods from every seed's trapezoid through the neighbour links.
void Finisher::MarkInside(const PathSeedPoint* seeds, u32 count) {
    std::vector<PathBuildTrap*> stack;
    for (u32 i = 0; i < count; ++i) {
        const double   point[2] = {seeds[i].x, seeds[i].y};
        // A seed that lies in no trapezoid is passed over; the map fails later only if no seed
        // finds one.
        PathBuildTrap* t        = m_b->Locate(point);
        if (!t)
            continue;
        stack.push_back(t);
        while (!stack.empty()) {
            PathBuildTrap* u = stack.back();
            stack.pop_back();
            // Two neighbours can push the same trapezoid before it is popped, so the flag is
            // tested again here.
            if (u->sink->flags & PATH_BUILD_INSIDE)
                continue;
            u->sink->flags |= PATH_BUILD_INSIDE;
            // The flood takes the links above and below and so does not step across a left or
            // right segment, be it a wall or a portal. Space behind one is reached by a way round
            // it or by a seed of its own.
            for (PathBuildTrap* n : {u->above[0], u->above[1], u->below[0], u->below[1]})
                if (n && !(n->sink->flags & PATH_BUILD_INSIDE))
                    stack.push_back(n);
        }
    }
}

// Marks outside every node all of whose ways end outside the seeded space (a null child counts
// as outside); answers for the root. The answers are kept per walk, so shared nodes are asked
// once.
bool Finisher::Outside(PathBuildNode* root) {
    const u32 walk = m_b->NewStamp();
    struct Frame {
        PathBuildNode* node;
        bool           expanded;
    };
    // The answers need the children first. An inner node is therefore put back as expanded beneath
    // its two children and decided when it comes up again; the explicit stack also keeps deep
    // structures from exhausting the call stack.
    std::vector<Frame>            stack{{root, false}};
    std::vector<PathBuildNode*>   done;
    auto answer = [](const PathBuildNode* n) { return !n || (n->flags & PATH_BUILD_OUTSIDE); };
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        PathBuildNode* n = f.node;
        if (!n || n->stamp == walk || (n->flags & PATH_BUILD_OUTSIDE))
            continue;
        // A sink decides for itself: without the mark from MarkInside it is outside.
        if (n->type == PATH_BUILD_SINK_NODE) {
            n->stamp = walk;
            if (!(n->flags & PATH_BUILD_INSIDE))
                n->flags |= PATH_BUILD_OUTSIDE;
            continue;
        }
        PathBuildNode* a = n->type == PATH_BUILD_X_NODE ? n->left : n->above;
        PathBuildNode* b = n->type == PATH_BUILD_X_NODE ? n->right : n->below;
        if (!f.expanded) {
            stack.push_back({n, true});
            stack.push_back({b, false});
            stack.push_back({a, false});
            continue;
        }
        // Both children have been answered by now, so the node is outside exactly when neither
        // leads to a marked sink.
        n->stamp = walk;
        if (answer(a) && answer(b))
            n->flags |= PATH_BUILD_OUTSIDE;
    }
    return answer(root);
}

void Finisher::DeleteOutside() {
    PathBuildNode* root = m_b->Root();
    if (!root)
        return;
    Outside(root);
    const u32 walk = m_b->NewStamp();
    ASSERT_MSG(m_stack.empty(), "!stack.Count()");
    ASSERT_MSG(m_queue.empty(), "!deleteQueue.Count()");
    m_stack.push_back(root);
    while (!m_stack.empty()) {
        PathBuildNode* n = m_stack.back();
        m_stack.pop_back();
        if (n->stamp == walk)
            continue;
        n->stamp = walk;
        // Inner nodes are queued as well as sinks, so that the root can be recognised below when
        // the whole structure goes.
        if (n->flags & PATH_BUILD_OUTSIDE)
            m_queue.push_back(n);
        if (n->type == PATH_BUILD_SINK_NODE)
            continue;
        const bool      x          = n->type == PATH_BUILD_X_NODE;
        PathBuildNode** children[2] = {x ? &n->left : &n->above, x ? &n->right : &n->below};
        for (PathBuildNode** child : children) {
            if (!*child)
                continue;
            // The child is pushed before its pointer is cleared; otherwise an outside subtree
            // would not be walked and its trapezoids would not be freed.
            m_stack.push_back(*child);
            if ((*child)->flags & PATH_BUILD_OUTSIDE)
                *child = nullptr;
        }
    }
    // No neighbour links need mending: the flood marked the neighbours of every trapezoid it kept,
    // so a kept one does not point to a freed one.
    for (PathBuildNode* n : m_queue) {
        if (n->type == PATH_BUILD_SINK_NODE) {
            m_b->FreeTrapezoid(n->sink);
            n->sink = nullptr;
        }
        // Without a root PathBuildMap reports that no seeded trapezoid is left.
        if (n == root)
            m_b->SetRoot(nullptr);
    }
    m_queue.clear();
}

// Cuts portal sides down to the stretch the plane on the far side gave its side of the pair.
void Finisher::Trim() {
    for (PathBuildTrap* t = m_b->FirstLive(); t;) {
        // Taken before any split, so the walk continues from the trapezoid that followed the uncut
        // one.
        PathBuildTrap* next = t->next;
        PathBuildTrap* cur  = t;
        for (int side = 0; side < 2; ++side) {
            const PathBspSegment* s = side == 0 ? cur->leftSegment : cur->rightSegment;
            if (!s || s->portal == 0xFFFF || (side == 0 ? cur->dropLeft : cur->dropRight))
                continue;
            ASSERT_MSG(s->portal < m_portals.size(), "index < m_count");
            const Portal& p    = m_portals[s->portal];
            // The far plane files its stretch under its own number and the pair: plane 3 with pair
            // 7 uses 0x00030007, which is what a portal here with otherMap 3 and pair 7 asks for.
            // Without an entry the side is left untrimmed.
            const auto    link = m_links->find(((u32)p.otherMap << 16) | p.pair);
            if (link == m_links->end())
                continue;
            const PathPortalLink& l   = link->second;
            auto                  drop = [side](PathBuildTrap* u) { (side == 0 ? u->dropLeft : u->dropRight) = true; };
            // Here low is the upper end of the shared stretch and high its lower end. A trapezoid
            // from 10 down to 2 against a link from 8 to 4 gives 8 and 4; one from 10 to 6 against
            // 4 to 1 gives 4 and 6, which means no overlap.
            const double low = std::min(cur->top[1], l.top[1]), high = std::max(l.bottom[1], cur->bottom[1]);
            if (low < high) {
                drop(cur);
                continue;
            }
            if (low != cur->top[1]) {
                // In the first example this cuts off the part from 10 to 8. That part loses the
                // portal, and the rest, from 8 to 2, is carried on as cur.
                PathBuildTrap* top = m_b->SplitAt(l.top, cur);
                m_b->AddVertex(l.top);
                ASSERT_MSG(!top->below[1], "!topTrapezoid->below[1]");
                drop(top);
                cur = top->below[0];
            }
            if (cur->bottom[1] != high) {
                // The second cut splits 8 to 2 at 4: the lower part is dropped and the upper one,
                // 8 to 4, keeps the portal.
                PathBuildTrap* upper = m_b->SplitAt(l.bottom, cur);
                m_b->AddVertex(l.bottom);
                ASSERT_MSG(!upper->below[1], "!trapezoid->below[1]");
                drop(upper->below[0]);
                cur = upper;
            }
        }
        t = next;
    }
}

void Finisher::FinishSide(u32 index, u32 sideIndex) {
    Portal::Side& side = m_portals[index].side[sideIndex];
    ASSERT_MSG(!side.tags.empty(), "list.count");
    const size_t first = m_portalTraps.size();
    m_portalTraps.insert(m_portalTraps.end(), side.tags.begin(), side.tags.end());
    side.tags.clear();
    side.tags.shrink_to_fit();
    // Sorted from the top down, and from larger to smaller x where the tops are equal, since the
    // run test below compares each trapezoid with the one before it.
    if (m_portalTraps.size() - first > 1)
        std::stable_sort(m_portalTraps.begin() + (ptrdiff_t)first, m_portalTraps.end(),
                         [](const PathBuildTrap* a, const PathBuildTrap* b) {
                             return a->top[1] != b->top[1] ? a->top[1] > b->top[1] : a->top[0] > b->top[0];
                         });
    // The run ends at the first gap wider than PATH_BUILD_EPS, and what lies below the gap is cut
    // from the list. With spans 9 to 6, 6 to 4 and 3 to 1, and a tolerance under 1, the first two
    // form the run.
    size_t end = first + 1;
    while (end < m_portalTraps.size() &&
           std::fabs(m_portalTraps[end]->top[1] - m_portalTraps[end - 1]->bottom[1]) <= PATH_BUILD_EPS)
        ++end;
    // Shrinking the shared list is possible because this side's entries are its last ones.
    m_portalTraps.resize(end);
    side.count = (u32)(end - first);
    side.head  = (u32)first;
    // The stored form gives a run's first entry in 16 bits.
    if (side.head > 0xFFFF) {
        LogMsg(LOG_ERROR, "Failure: Portal run at entry %u of path map %u", side.head, m_plane);
        m_failed = true;
        return;
    }
    if (side.count >= PATH_PORTAL_MAX_TRAPEZOIDS) {
        LogMsg(LOG_ERROR, "Failure: Portal side of %u trapezoids in path map %u", side.count, m_plane);
        m_failed = true;
        return;
    }
    const Portal& p = m_portals[index];
    // A portal within one plane has both sides here, so there is no far plane to leave a link for.
    if (p.otherMap != m_plane) {
        const PathBuildTrap* head = m_portalTraps[first];
        const PathBuildTrap* tail = m_portalTraps[end - 1];
        PathPortalLink       link;
        // Trapezoids on SIDE_RIGHT have the portal as their left segment, so its x is their left
        // x; the other side uses the right x.
        link.top[0]    = sideIndex == SIDE_RIGHT ? head->leftXTop : head->rightXTop;
        link.top[1]    = head->top[1];
        link.bottom[0] = sideIndex == SIDE_RIGHT ? tail->leftXBottom : tail->rightXBottom;
        link.bottom[1] = tail->bottom[1];
        // emplace does not replace an entry, so the first stretch filed under a key stands.
        m_links->emplace(((u32)m_plane << 16) | p.pair, link);
    }
}

void Finisher::ProcessPortals(const PathBuildPortal* portals, u32 count) {
    // The stored form numbers a plane's portals in 16 bits, 0xFFFF meaning none.
    if (count > PATH_PORTAL_NONE) {
        LogMsg(LOG_ERROR, "Failure: %u portals in path map %u", count, m_plane);
        m_failed = true;
        return;
    }
    m_portals.resize(count);
    for (u32 i = 0; i < count; ++i) {
        m_portals[i].otherMap = portals[i].otherMap;
        m_portals[i].pair     = portals[i].pair;
        m_portals[i].flags    = portals[i].flags;
    }
    // Trimming has to come before the tags are gathered: it splits trapezoids and sets the drop
    // flags read below.
    if (m_plane != 0)
        Trim();
    for (PathBuildTrap* t = m_b->FirstLive(); t; t = t->next) {
        // A wall's segment carries 0xFFFF itself, so walls, missing segments and dropped sides all
        // end up as no portal.
        t->portalLeft  = t->leftSegment && !t->dropLeft ? t->leftSegment->portal : 0xFFFF;
        t->portalRight = t->rightSegment && !t->dropRight ? t->rightSegment->portal : 0xFFFF;
        if (t->portalLeft != 0xFFFF) {
            ASSERT_MSG(t->portalLeft < m_portals.size(), "index < m_count");
            auto& tags = m_portals[t->portalLeft].side[SIDE_RIGHT].tags;
            // Inserting at the front reverses the order of the live list, and the stable sort in
            // FinishSide keeps that order among equal entries.
            tags.insert(tags.begin(), t);
        }
        if (t->portalRight != 0xFFFF) {
            ASSERT_MSG(t->portalRight < m_portals.size(), "index < m_count");
            auto& tags = m_portals[t->portalRight].side[SIDE_LEFT].tags;
            tags.insert(tags.begin(), t);
        }
    }
    // The size is read anew on each round because the loop appends split-off records, which then
    // get their own turn.
    for (u32 i = 0; i < m_portals.size(); ++i) {
        Portal& p = m_portals[i];
        // After a failure the remaining sides are emptied instead of finished.
        if (m_failed) {
            for (Portal::Side& side : p.side) {
                side.tags.clear();
                side.count = side.head = 0;
            }
            continue;
        }
        const bool left = !p.side[SIDE_LEFT].tags.empty(), right = !p.side[SIDE_RIGHT].tags.empty();
        // Both sides lie in this plane: this record keeps the left side and a copy takes the right
        // one, as a stored portal holds a single run.
        if (left && right && p.otherMap == m_plane) {
            Portal copy;
            copy.otherMap               = p.otherMap;
            copy.pair                   = p.pair;
            copy.flags                  = p.flags;
            copy.side[SIDE_RIGHT].tags  = std::move(p.side[SIDE_RIGHT].tags);
            p.side[SIDE_RIGHT].tags.clear();
            // When just one of the two low bits is set, one of the two records is closed: with
            // flags 1 the copy is closed and this record keeps 1, with flags 2 this record is
            // closed and the copy keeps 2. With 0 or 3 both keep the flags.
            if ((p.flags & 3) == 1 || (p.flags & 3) == 2) {
                if (p.flags & 1)
                    copy.flags = PATH_PORTAL_CLOSED;
                if (p.flags & 2)
                    p.flags = PATH_PORTAL_CLOSED;
            }
            if (m_portals.size() >= PATH_PORTAL_NONE) {
                LogMsg(LOG_ERROR, "Failure: %u portals in path map %u", (u32)m_portals.size() + 1, m_plane);
                m_failed = true;
                --i;  // cleared as failed
                continue;
            }
            const u16 copyIndex = (u16)m_portals.size();
            // The moved trapezoids still name the old record, so they are pointed to the index the
            // copy is about to get.
            for (PathBuildTrap* t : copy.side[SIDE_RIGHT].tags)
                t->portalLeft = copyIndex;
            // The append may move the array, so p must not be used after it.
            m_portals.push_back(std::move(copy));
            // For i = 0 this wraps, and the loop's increment brings it back to 0.
            --i;  // the same record again
            continue;
        }
        // A portal to another plane may have trapezoids on one side only; both sides fail the map.
        if (left && right) {
            const PathBuildTrap* head = p.side[SIDE_RIGHT].tags.front();
            LogMsg(LOG_ERROR, "Failure: Dual-sided portal singleton at (%f, %f)", head->leftXTop, head->top[1]);
            m_failed = true;
            --i;
            continue;
        }
        // A portal left with no trapezoids keeps its place with a count of 0, so the portal
        // numbers stored in trapezoids stay right.
        if (left || right)
            FinishSide(i, left ? SIDE_LEFT : SIDE_RIGHT);
    }
}

// Every point a node holds was given a vertex as it was cut; one that has none (a point the
// builder could not key) fails the plane with an Error line.
u32 Finisher::VertexOf(const double point[2], const char* what) {
    const u32 index = m_b->FindVertex(point);
    // Only the first failure is logged. The missing index is still returned and written, but the
    // map is reported as failed.
    if (index == NONE && !m_failed) {
        LogMsg(LOG_ERROR, "Failure: No %s vertex at (%f, %f) in path map %u", what, point[0], point[1], m_plane);
        m_failed = true;
    }
    return index;
}

void Finisher::Write(const PathSeedPoint* seeds, u32 seedCount) {
    u32 counts[8] = {};
    u32 headerAt  = 0, lengthAt = 0;
    // The counts are written as zeros to hold their place and filled in at the end, when all eight
    // are known.
    MsChunkWrite(m_stage, PATH_TAG_MAP_HEADER, sizeof(counts), nullptr, m_out);
    headerAt = m_out->Count();
    m_out->Append((const u8*)counts, sizeof(counts));

    // Seed points.
    counts[0] = seedCount;
    MsChunkWrite(m_stage, PATH_TAG_SEED_POINTS, seedCount * 8, nullptr, m_out);
    for (u32 i = 0; i < seedCount; ++i) {
        Put((f32)seeds[i].x);
        Put((f32)seeds[i].y);
    }

    // Vertices.
    const auto& vertices = m_b->Vertices();
    counts[1]            = (u32)vertices.size();
    MsChunkWrite(m_stage, PATH_TAG_VERTICES, 0, &lengthAt, m_out);
    for (const auto& v : vertices) {
        Put((f32)v.first);
        Put((f32)v.second);
    }
    SetLength(lengthAt);

    // Trapezoids.
    u32 index = 0;
    // Numbered in a pass of its own, since a trapezoid's links can point to ones further down the
    // list.
    for (PathBuildTrap* t = m_b->FirstLive(); t; t = t->next)
        t->index = index++;
    counts[2] = index;
    MsChunkWrite(m_stage, PATH_TAG_TRAPEZOIDS, 0, &lengthAt, m_out);
    constexpr f32 INF = std::numeric_limits<f32>::infinity();
    for (const PathBuildTrap* t = m_b->FirstLive(); t; t = t->next) {
        for (const PathBuildTrap* n : {t->above[0], t->above[1], t->below[0], t->below[1]})
            Put(n ? n->index : NONE);
        Put(t->portalLeft);
        Put(t->portalRight);
        const f32 xLeftTop = (f32)t->leftXTop, xLeftBottom = (f32)t->leftXBottom, yBottom = (f32)t->bottom[1];
        // Rounding to f32 or a tiny overlap in the doubles could put the right side left of the
        // left one, or the top below the bottom; the max turns that into zero width or height.
        const f32 xRightTop    = std::max((f32)t->rightXTop, xLeftTop);
        const f32 xRightBottom = std::max((f32)t->rightXBottom, xLeftBottom);
        const f32 yTop         = std::max((f32)t->top[1], yBottom);
        Put(yTop);
        Put(yBottom);
        Put(xLeftTop);
        Put(xRightTop);
        Put(xLeftBottom);
        Put(xRightBottom);
        // The values are already appended at this point; the flag makes the whole map fail once
        // Write returns.
        if (xLeftTop == -INF || xLeftBottom == -INF || xRightTop == INF || xRightBottom == INF || yTop == INF ||
            yBottom == -INF) {
            LogMsg(LOG_ERROR, "Failure: Infinite trapezoid bounds");
            m_failed = true;
        }
    }
    SetLength(lengthAt);

    // Root and numbering: depth first from the root, each kind counted from its first index.
    std::vector<PathBuildNode*> kinds[3];
    PathBuildNode*              root = m_b->Root();
    ASSERT(root);
    const u32 numbered = m_b->NewStamp();
    ASSERT_MSG(m_stack.empty(), "!stack.Count()");
    m_stack.push_back(root);
    while (!m_stack.empty()) {
        PathBuildNode* n = m_stack.back();
        m_stack.pop_back();
        if (n->stamp == numbered)
            continue;
        n->stamp = numbered;
        ASSERT(n->type <= PATH_BUILD_SINK_NODE);
        // Each kind counts from its own first index, so an index alone tells the kind: the third Y
        // node met gets PATH_FIRST_Y_NODE_INDEX + 2.
        static constexpr u32 FIRST[3] = {0, PATH_FIRST_Y_NODE_INDEX, PATH_FIRST_SINK_NODE_INDEX};
        n->id = FIRST[n->type] + (u32)kinds[n->type].size();
        // The records are written in this order, so a node's place in its record equals its id
        // less the first index.
        kinds[n->type].push_back(n);
        PathBuildNode* a = n->type == PATH_BUILD_X_NODE ? n->left : n->above;
        PathBuildNode* b = n->type == PATH_BUILD_X_NODE ? n->right : n->below;
        if (n->type == PATH_BUILD_SINK_NODE)
            continue;
        if (a)
            m_stack.push_back(a);
        if (b)
            m_stack.push_back(b);
    }
    MsChunkWrite(m_stage, PATH_TAG_ROOT, 1, nullptr, m_out);
    // The type is enough to find the root: it is numbered first and so has the first index of its
    // kind.
    Put((u8)root->type);
    counts[3] = (u32)kinds[PATH_BUILD_X_NODE].size();
    counts[4] = (u32)kinds[PATH_BUILD_Y_NODE].size();
    counts[5] = (u32)kinds[PATH_BUILD_SINK_NODE].size();
    auto id   = [](const PathBuildNode* n) { return n ? n->id : NONE; };
    // Four u32 make 16 bytes: two vertices and two children. The Y nodes below need 12, with one
    // vertex.
    MsChunkWrite(m_stage, PATH_TAG_X_NODES, counts[3] * 16, nullptr, m_out);
    for (const PathBuildNode* n : kinds[PATH_BUILD_X_NODE]) {
        Put(VertexOf(n->segment.start, "start"));
        Put(VertexOf(n->segment.end, "end"));
        Put(id(n->left));
        Put(id(n->right));
    }
    MsChunkWrite(m_stage, PATH_TAG_Y_NODES, counts[4] * 12, nullptr, m_out);
    for (const PathBuildNode* n : kinds[PATH_BUILD_Y_NODE]) {
        Put(VertexOf(n->point, "vertex"));
        Put(id(n->above));
        Put(id(n->below));
    }
    MsChunkWrite(m_stage, PATH_TAG_SINK_NODES, counts[5] * 4, nullptr, m_out);
    for (const PathBuildNode* n : kinds[PATH_BUILD_SINK_NODE]) {
        ASSERT_MSG(n->type == PATH_BUILD_SINK_NODE && n->sink, "curr->type == SINK_NODE");
        Put(n->sink->index);
    }

    // Portal trapezoid lists and portals.
    counts[7] = (u32)m_portalTraps.size();
    // Written in the order of m_portalTraps, because the heads of the portal records are positions
    // in this list.
    MsChunkWrite(m_stage, PATH_TAG_TRAPEZOID_LISTS, counts[7] * 4, nullptr, m_out);
    for (const PathBuildTrap* t : m_portalTraps)
        Put(t->index);
    counts[6] = (u32)m_portals.size();
    // Four u16 and one u8 make the 9 bytes of a portal.
    MsChunkWrite(m_stage, PATH_TAG_PORTALS, counts[6] * 9, nullptr, m_out);
    for (const Portal& p : m_portals) {
        const Portal::Side& l = p.side[SIDE_LEFT];
        const Portal::Side& r = p.side[SIDE_RIGHT];
        ASSERT_MSG(!l.count || !r.count, "!curr->trapezoidList[SIDE_LEFT].count || !curr->trapezoidList[SIDE_RIGHT].count");
        const Portal::Side& side = l.count ? l : r;
        ASSERT_MSG(side.count < PATH_PORTAL_MAX_TRAPEZOIDS, "def->trapezoidCount < 1024");
        Put((u16)side.count);
        // The cast is exact because FinishSide fails the map for a head above 0xFFFF.
        Put((u16)(side.count ? side.head : 0));
        Put(p.otherMap);
        Put(p.pair);
        Put(p.flags);
    }
    // The address is taken from the offset only now, as the appends in between may have moved the
    // buffer.
    std::memcpy(m_out->Ptr() + headerAt, counts, sizeof(counts));
}

}  // namespace

// Inserts the segments, runs the finishing passes and writes the map. On a failure before Write no
// record has been appended to out; if Write itself fails, its bytes stay there and the result is
// false.
bool PathBuildMap(u32 stage, u32 plane, const PathBspSegment* segments, u32 segmentCount,
                  const PathBuildPortal* portals, u32 portalCount, const PathSeedPoint* seeds, u32 seedCount,
                  MsProgress* progress, PathPortalLinks* links, TArray<u8>* out) {
    ASSERT(links && out);
    out->SetChunk(0x20000);
    PathBuilder builder(plane);
    Finisher    finisher(stage, plane, &builder, links, out);

    // The three shares, 0.8 for inserting and 0.1 for each later part, add up to 1.
    if (progress)
        progress->Push(0.8f);
    builder.InsertAll(segments, segmentCount, progress);
    if (progress)
        progress->Pop();
    if (builder.Failed())
        return false;
    if (progress)
        progress->Push(0.1f);
    // Repeated until a pass finds nothing, because relinking can leave a flat neighbour with a
    // single link above and below and so make it degenerate in turn.
    while (finisher.RemoveDegenerate()) {
    }
    // The marks must be set before the deletion, which would otherwise take everything for
    // outside.
    finisher.MarkInside(seeds, seedCount);
    finisher.DeleteOutside();
    if (progress) {
        progress->Pop();
        progress->Push(0.1f);
    }
    if (!builder.Root() || !builder.FirstLive()) {
        LogMsg(LOG_ERROR, "Failure: No seeded trapezoid in path map %d", (int)plane);
        finisher.Fail();
    } else {
        finisher.ProcessPortals(portals, portalCount);
    }
    if (progress)
        progress->Pop();
    if (!finisher.Failed())
        finisher.Write(seeds, seedCount);
    // Asked again because Write can fail too, on an infinite bound or a point without a vertex.
    return !finisher.Failed();
}
