// The path data's creation, import of the Bloated form and destruction.
#include "Engine/Map/Path/Path.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MsChunk.h"

#include <cmath>
#include <cstring>

namespace {

// A cursor over one record's body (or the whole data); every read checks what is left.
struct Reader {
    // The unread bytes run from at up to, but not including, end. Reads only move at forward, and
    // at never passes end, because Left() turns the difference into an unsigned count.
    const u8* at;
    const u8* end;

    u64  Left() const { return (u64)(end - at); }
    // All or nothing: a read that does not fit leaves both the cursor and dst untouched. Every
    // typed read goes through here, so a step can chain reads with || and stop at the first
    // failure.
    bool Bytes(void* dst, u32 n) {
        if (Left() < n)
            return false;
        if (n)
            memcpy(dst, at, n);
        at += n;
        return true;
    }
    bool U8(u8* v) { return Bytes(v, 1); }
    bool U16(u16* v) { return Bytes(v, 2); }
    bool U32(u32* v) { return Bytes(v, 4); }
    bool F32(f32* v) { return Bytes(v, 4) && std::isfinite(*v); }  // the builder writes finite values only
};

// Opens the record of tag at the cursor: its body becomes body, and the cursor moves past it.
bool OpenRecord(Reader* data, u32 tag, Reader* body) {
    u32 bytes = 0;
    // The call must leave data->at on the first byte of the body, since the body is cut from there
    // for the length it reports.
    if (!MsChunkRead(MAP_STAGE_BLOAT, &data->at, data->end, tag, &bytes))
        return false;
    *body = {data->at, data->at + bytes};
    data->at += bytes;
    return true;
}

// count entries of size bytes fit in what is left (a hostile count never sizes an allocation).
bool Fits(u64 count, u64 size, const Reader& r) {
    // The product is formed in 64 bits, so a 32-bit count times a small entry size cannot wrap
    // round and pass the test.
    return count * size <= r.Left();
}

// The state handed from step to step: the one cursor over the data, the id counters and the portal
// pairing outlive a single plane. The struct lives only for one PathImport call and does not own
// path, which is either returned or destroyed there.
struct Import {
    PathState*                    path;
    Reader                        data;
    const char*                   failure = nullptr;
    u32                           trapezoidIds = 0;
    u32                           nodeIds = 0;
    // The values point into the planes' portal arrays, so those arrays must not be resized once a
    // portal has been entered.
    std::unordered_map<u32, PathPortal*> pairing;  // (plane << 16) | portal id

    // Returns false so that a step can record its reason and leave in one statement. Only the
    // pointer is kept, so what has to be a string that outlives the import, such as a literal.
    bool Fail(const char* what) {
        failure = what;
        return false;
    }
};

bool ReadHeader(Import* im) {
    u32 magic = 0, version = 0, sequence = 0;
    if (!im->data.U32(&magic) || !im->data.U32(&version) || !im->data.U32(&sequence))
        return im->Fail("header cut short");
    if (magic != PATH_HEADER_MAGIC || version != PATH_HEADER_VERSION)
        return im->Fail("wrong signature or version");
    // A fast save of the editor never reaches a client.
    if (sequence == PATH_SEQUENCE_FAST_SAVE)
        return im->Fail("fast-save sequence");
    return true;
}

// The record must be present, but its body is passed over: an imported path gets no start points
// from it, unlike one made by PathCreate.
bool SkipStartPoints(Import* im) {
    Reader body;
    return OpenRecord(&im->data, PATH_TAG_START_POINTS, &body) || im->Fail("start points");
}

// One index space covers the three node kinds: X nodes from 0, Y nodes from
// PATH_FIRST_Y_NODE_INDEX and sinks from PATH_FIRST_SINK_NODE_INDEX. Null alone is therefore no
// error, as it also stands for a missing child; only a bad index clears *ok, which is never set
// back to true, so one test after many calls is enough.
PathNode* DecodeNode(PathPlane& plane, u32 index, bool* ok) {
    if (index == PATH_NODE_NONE)
        return nullptr;
    if (index < PATH_FIRST_Y_NODE_INDEX) {
        if (index < plane.xNodes.size())
            return &plane.xNodes[index];
    } else if (index < PATH_FIRST_SINK_NODE_INDEX) {
        if (index - PATH_FIRST_Y_NODE_INDEX < plane.yNodes.size())
            return &plane.yNodes[index - PATH_FIRST_Y_NODE_INDEX];
    } else if (index - PATH_FIRST_SINK_NODE_INDEX < plane.sinkNodes.size()) {
        return &plane.sinkNodes[index - PATH_FIRST_SINK_NODE_INDEX];
    }
    *ok = false;
    return nullptr;
}

bool Vertex(const PathPlane& plane, u32 index, float2* out) {
    if (index >= plane.vertices.size())
        return false;
    *out = plane.vertices[index];
    return true;
}

// A null result with a true return means no neighbour; false means an index outside the plane's
// array. Callers have to test the return value, not the pointer.
bool Trapezoid(PathPlane& plane, u32 index, PathTrapezoid** out) {
    if (index == PATH_TRAPEZOID_NONE) {
        *out = nullptr;
        return true;
    }
    if (index >= plane.trapezoids.size())
        return false;
    *out = &plane.trapezoids[index];
    return true;
}

// Reads one plane's records in their fixed order. Links between trapezoids, nodes and portals
// become raw pointers into the plane's vectors, so the vectors get their final size first and must
// keep it for as long as the plane lives.
bool ReadPlane(Import* im, u32 planeIndex) {
    PathPlane& plane = im->path->staticData->map[planeIndex];
    Reader     body;

    // 1. Header: the counts size every array of the plane at once.
    u32 counts[8];
    if (!OpenRecord(&im->data, PATH_TAG_MAP_HEADER, &body) || !body.Bytes(counts, sizeof(counts)))
        return im->Fail("plane header");
    const u32 seeds = counts[0], vertices = counts[1], trapezoids = counts[2], xNodes = counts[3],
              yNodes = counts[4], sinks = counts[5], portals = counts[6], lists = counts[7];
    // Each count is held against the bytes still left after the header record before anything is
    // allocated: 1000 vertices, for instance, need 8000 bytes. The bound also keeps seeds * 8
    // below from overflowing, because the whole data has a 32-bit length.
    const Reader& rest = im->data;
    if (!Fits(seeds, 8, rest) || !Fits(vertices, 8, rest) || !Fits(trapezoids, PATH_ENTRY_BYTES_TRAPEZOID, rest) ||
        !Fits(xNodes, PATH_ENTRY_BYTES_X_NODE, rest) || !Fits(yNodes, PATH_ENTRY_BYTES_Y_NODE, rest) ||
        !Fits(sinks, 4, rest) || !Fits(lists, 4, rest) || !Fits(portals, PATH_ENTRY_BYTES_PORTAL, rest))
        return im->Fail("plane counts beyond the data");
    // A count equal to PATH_PORTAL_NONE still passes, since the highest index is then one below
    // the mark for none.
    if (portals > PATH_PORTAL_NONE)  // portal indices are 16-bit, 0xFFFF meaning none
        return im->Fail("portal count");
    plane.seedPoints.resize(seeds);
    plane.vertices.resize(vertices);
    plane.trapezoids.resize(trapezoids);
    plane.xNodes.resize(xNodes);
    plane.yNodes.resize(yNodes);
    plane.sinkNodes.resize(sinks);
    plane.trapezoidLists.resize(lists);
    plane.portals.resize(portals);

    // 2, 3. Seed points and vertices.
    if (!OpenRecord(&im->data, PATH_TAG_SEED_POINTS, &body) || !body.Bytes(plane.seedPoints.data(), seeds * 8))
        return im->Fail("seed points");
    if (!OpenRecord(&im->data, PATH_TAG_VERTICES, &body))
        return im->Fail("vertices");
    for (float2& v : plane.vertices)
        if (!body.F32(&v.x) || !body.F32(&v.y))
            return im->Fail("vertices");

    // 4. Trapezoids, with ids running on over the planes.
    if (!OpenRecord(&im->data, PATH_TAG_TRAPEZOIDS, &body))
        return im->Fail("trapezoids");
    for (PathTrapezoid& t : plane.trapezoids) {
        u32 links[4];
        if (!body.Bytes(links, sizeof(links)) || !body.U16(&t.portalLeft) || !body.U16(&t.portalRight) ||
            !body.F32(&t.yTop) || !body.F32(&t.yBottom) || !body.F32(&t.xLeftTop) || !body.F32(&t.xRightTop) ||
            !body.F32(&t.xLeftBottom) || !body.F32(&t.xRightBottom))
            return im->Fail("trapezoids");
        // The builder clamps every trapezoid to these; the queries rely on them.
        if (t.yTop < t.yBottom || t.xRightTop < t.xLeftTop || t.xRightBottom < t.xLeftBottom)
            return im->Fail("trapezoid bounds");
        // A neighbour may come later in the array and not be filled in yet. Its address is already
        // fixed by the resize above, so the link can be set now.
        if (!Trapezoid(plane, links[0], &t.above[0]) || !Trapezoid(plane, links[1], &t.above[1]) ||
            !Trapezoid(plane, links[2], &t.below[0]) || !Trapezoid(plane, links[3], &t.below[1]))
            return im->Fail("trapezoid neighbour");
        if ((t.portalLeft != PATH_PORTAL_NONE && t.portalLeft >= portals) ||
            (t.portalRight != PATH_PORTAL_NONE && t.portalRight >= portals))
            return im->Fail("trapezoid portal");
        // Trapezoid ids start at 0 and have no gaps across planes: if plane 0 has 3 trapezoids,
        // plane 1 starts at id 3. Finish sizes nodeSlots by the resulting total.
        t.id = im->trapezoidIds++;
    }

    // 5. Root: the first node of its kind.
    u8 rootType = 0;
    if (!OpenRecord(&im->data, PATH_TAG_ROOT, &body) || !body.U8(&rootType))
        return im->Fail("root");
    if (rootType > PATH_SINK_NODE)
        return im->Fail("root kind");

    // 6-8. Nodes: X, then Y, then sinks, their ids running on over the planes.
    bool ok = true;
    if (!OpenRecord(&im->data, PATH_TAG_X_NODES, &body))
        return im->Fail("X nodes");
    for (PathXNode& n : plane.xNodes) {
        u32 fields[4];
        float2 a, b;
        if (!body.Bytes(fields, sizeof(fields)))
            return im->Fail("X nodes");
        if (!Vertex(plane, fields[0], &a) || !Vertex(plane, fields[1], &b))
            return im->Fail("X node vertex");
        n.type  = PATH_X_NODE;
        // Node ids start at 1, unlike trapezoid ids, and are unique over all kinds and planes.
        // FindBufferTrapezoid uses them to tell which nodes it has visited.
        n.id    = ++im->nodeIds;
        n.start = a;
        // The direction is kept unnormalised, from the first vertex to the second. Its sense
        // matters: the searches choose the child by the sign of a cross product with it, so
        // swapping the vertices would swap the sides.
        n.dir   = {b.x - a.x, b.y - a.y};
        // Children may be Y nodes or sinks whose records come later; only their addresses are
        // needed here. A bad index is caught by the single test of ok after the Y nodes.
        n.child[0] = DecodeNode(plane, fields[2], &ok);
        n.child[1] = DecodeNode(plane, fields[3], &ok);
    }
    if (!OpenRecord(&im->data, PATH_TAG_Y_NODES, &body))
        return im->Fail("Y nodes");
    for (PathYNode& n : plane.yNodes) {
        u32 fields[3];
        if (!body.Bytes(fields, sizeof(fields)))
            return im->Fail("Y nodes");
        if (!Vertex(plane, fields[0], &n.point))
            return im->Fail("Y node vertex");
        n.type     = PATH_Y_NODE;
        n.id       = ++im->nodeIds;
        n.child[0] = DecodeNode(plane, fields[1], &ok);
        n.child[1] = DecodeNode(plane, fields[2], &ok);
    }
    if (!ok)
        return im->Fail("node child");
    if (!OpenRecord(&im->data, PATH_TAG_SINK_NODES, &body))
        return im->Fail("sink nodes");
    for (PathSinkNode& n : plane.sinkNodes) {
        u32 index = 0;
        if (!body.U32(&index))
            return im->Fail("sink nodes");
        if (index >= trapezoids)
            return im->Fail("sink trapezoid");
        n.type      = PATH_SINK_NODE;
        n.id        = ++im->nodeIds;
        n.trapezoid = &plane.trapezoids[index];
    }
    // The root record names only a kind, so that kind needs at least one node before its element 0
    // can be taken.
    const u32 rootCount = rootType == PATH_X_NODE ? xNodes : rootType == PATH_Y_NODE ? yNodes : sinks;
    if (!rootCount)
        return im->Fail("root node");
    plane.root = rootType == PATH_X_NODE   ? (PathNode*)&plane.xNodes[0]
                 : rootType == PATH_Y_NODE ? (PathNode*)&plane.yNodes[0]
                                           : (PathNode*)&plane.sinkNodes[0];

    // 9. Trapezoid lists.
    if (!OpenRecord(&im->data, PATH_TAG_TRAPEZOID_LISTS, &body))
        return im->Fail("trapezoid lists");
    for (PathTrapezoid*& entry : plane.trapezoidLists) {
        u32 index = 0;
        if (!body.U32(&index))
            return im->Fail("trapezoid lists");
        if (index >= trapezoids)
            return im->Fail("trapezoid list entry");
        entry = &plane.trapezoids[index];
    }

    // 10. Portals, paired with the matching side read earlier.
    if (!OpenRecord(&im->data, PATH_TAG_PORTALS, &body))
        return im->Fail("portals");
    const u32 planeCount = (u32)im->path->staticData->map.size();
    for (PathPortal& p : plane.portals) {
        u16 count = 0, first = 0, pairMap = 0, id = 0;
        u8  flags = 0;
        if (!body.U16(&count) || !body.U16(&first) || !body.U16(&pairMap) || !body.U16(&id) || !body.U8(&flags))
            return im->Fail("portals");
        // The run [first, first + count) must lie within the trapezoid lists: with 10 entries,
        // first 8 and count 2 pass, while first 8 and count 3 fail.
        if (count >= PATH_PORTAL_MAX_TRAPEZOIDS || (u32)first + count > lists || pairMap >= planeCount)
            return im->Fail("portal run or plane");
        p.map            = (u16)planeIndex;
        p.pairMap        = pairMap;
        p.flags          = flags;
        p.trapezoidCount = count;
        p.trapezoids     = plane.trapezoidLists.data() + first;
        p.pair           = nullptr;
        // The two sides of a portal carry the same id and name each other's plane. If plane 0 has
        // id 7 with pairMap 2, it looks for 0x00020007, finds nothing and enters itself as
        // 0x00000007; plane 2's id 7 with pairMap 0 later finds that key, and both pair pointers
        // are set. A side that finds no partner keeps a null pair.
        const auto other = im->pairing.find(((u32)pairMap << 16) | id);
        if (other != im->pairing.end()) {
            if (other->second->pair)
                return im->Fail("portal paired twice");
            other->second->pair = &p;
            p.pair              = other->second;
        }
        // Entered only after the lookup, so that a portal naming its own plane cannot find itself.
        im->pairing[(planeIndex << 16) | id] = &p;
    }
    return true;
}

bool ReadPlanes(Import* im) {
    // The record's body is the plane count and the planes' own records: read them within it.
    Reader body;
    if (!OpenRecord(&im->data, PATH_TAG_MAPS, &body))
        return im->Fail("planes");
    // The cursor past the whole record is put aside and data narrowed to the body, so no plane can
    // read beyond it. Putting it back afterwards also skips what the planes left unread. On
    // failure it stays narrowed, which does no harm as the import ends there.
    const Reader after = im->data;
    im->data           = body;
    u32 count          = 0;
    if (!im->data.U32(&count))
        return im->Fail("plane count");
    // Each plane takes its header and nine more record envelopes at least; plane indices are
    // 16-bit in the portals.
    if (!count || count > 0x10000 || !Fits(count, 32 + 10 * MS_CHUNK_HEADER_BYTES, im->data))
        return im->Fail("plane count");
    // Sized once, before any plane is read, so that the plane references and the portal pointers
    // between planes stay valid.
    im->path->staticData->map.resize(count);
    for (u32 i = 0; i < count; ++i)
        if (!ReadPlane(im, i))
            return false;
    im->data = after;
    im->path->staticData->trapezoidTotal = im->trapezoidIds;
    return true;
}

// Gives each plane its prop and its layer within that prop. It has to run after ReadPlanes, which
// also guarantees that planes[0] exists.
bool ReadProps(Import* im) {
    Reader body;
    u16    count = 0;
    if (!OpenRecord(&im->data, PATH_TAG_PROPS, &body) || !body.U16(&count))
        return im->Fail("props");
    std::vector<PathPlane>& planes = im->path->staticData->map;
    if (count > planes.size())
        return im->Fail("props count");
    planes[0].propIndex = 0xFFFFFFFF;
    planes[0].propLayer = 0xFFFFFFFF;
    u16 previous = 0;
    for (u32 i = 0; i < count; ++i) {
        u16 entry = 0;
        if (!body.U16(&entry))
            return im->Fail("props");
        if (i == 0)
            continue;  // the ground's entry
        PathPlane& plane = planes[i];
        plane.propIndex  = entry;
        // The layer counts up along a run of equal entries. Entries 5, 5, 8 for planes 1 to 3 give
        // (5, 0), (5, 1) and (8, 0). The test for i == 1 keeps a first entry of 0 from matching
        // the initial value of previous.
        plane.propLayer  = (i == 1 || entry != previous) ? 0 : planes[i - 1].propLayer + 1;
        previous         = entry;
        // The key puts the prop in the high half and the layer in the low half, just as
        // PathGetPropPlane builds it: prop 5, layer 1 is 0x00050001. The two must change together.
        im->path->staticData->propTable[(plane.propIndex << 16) | plane.propLayer] = i;
    }
    return true;
}

bool ReadObstaclesRecord(Import* im) {
    Reader body;
    if (!OpenRecord(&im->data, PATH_TAG_OBSTACLES, &body) ||
        !PathReadObstacles(&im->path->staticData->obstacles, &body.at, body.end))
        return im->Fail("obstacles");
    return true;
}

bool ReadChecksum(Import* im) {
    Reader body;
    u32    checksum = 0;
    u8     mismatch = 0;
    if (!OpenRecord(&im->data, PATH_TAG_CHECKSUM, &body) || !body.U32(&checksum) || !body.U8(&mismatch))
        return im->Fail("checksum");
    im->path->staticData->checksumMismatch = mismatch ? 1 : 0;
    return true;
}

bool ReadEnd(Import* im) {
    Reader body;
    return OpenRecord(&im->data, PATH_TAG_END, &body) || im->Fail("end");
}

struct Step {
    bool (*read)(Import*);
    f32 weight;
};
// The order is the order of the records in the data, so entries cannot be moved freely. The
// weights add up to 1, nearly all of it for the planes.
const Step STEPS[] = {
    {ReadHeader, 0.0f},          {SkipStartPoints, 0.0f}, {ReadPlanes, 0.9f}, {ReadProps, 0.1f},
    {ReadObstaclesRecord, 0.0f}, {ReadChecksum, 0.0f},    {ReadEnd, 0.0f},
};

PathState* NewState(const u32 guid[4]) {
    auto* data = new PathStaticData;
    if (guid)
        memcpy(data->guid, guid, sizeof(data->guid));
    auto* path       = new PathState;
    path->staticData = data;
    return path;
}

// Has to run once the planes and trapezoidTotal are final, because it sizes the per-plane flags
// and the per-trapezoid slots from them. All planes start enabled.
void Finish(PathState* path) {
    path->planeFlags.assign(path->staticData->map.size(), 0);
    path->nodeSlots.assign(path->staticData->trapezoidTotal, nullptr);
    IdCacheInit(&path->nodeCache, 512);
}

}  // namespace

PathState* PathCreate(const u32 guid[4], u32 startCount, const float2* startPoints) {
    ASSERT_MSG(!startCount || startPoints, "!startCount || startPoints");
    PathState* path = NewState(guid);
    path->staticData->startPoints.assign(startPoints, startPoints + startCount);
    Finish(path);
    return path;
}

PathState* PathImport(const u32 guid[4], const void* bloatData, u32 bloatDataLength, MsProgress* progress) {
    ASSERT_MSG(bloatData || !bloatDataLength, "bloatData || !bloatDataLength");
    Import im;
    im.path = NewState(guid);
    im.data = {(const u8*)bloatData, (const u8*)bloatData + bloatDataLength};
    for (const Step& step : STEPS) {
        if (progress)
            progress->Push(step.weight);
        const bool ok = step.read(&im);
        // Popped before the result is looked at, so that a failed step leaves the progress stack
        // balanced as well.
        if (progress)
            progress->Pop();
        if (!ok) {
            LogMsg(LOG_ERROR, "Path: import failed: %s", im.failure);
            PathDestroy(im.path);
            return nullptr;
        }
    }
    Finish(im.path);
    return im.path;
}

// PathImport also calls this for a state whose Finish has not run, so nothing here may rely on the
// flags, slots or node cache being set up.
void PathDestroy(PathState* path) {
    ASSERT_MSG(path, "path");
    if (path->debugModel)
        HandleClose(path->debugModel);
    delete path->staticData;  // never shared: its reference count is 0
    delete path;
}

u32 PathIsChecksumValid(const PathState* path) {
    return path->staticData->checksumMismatch ? 0 : 1;
}
