// The path chunk's conversion from the Stripped to the Bloated form.
#include "Engine/Map/Path/PathBloat.h"

#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathData.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Zones/Zones.h"

#include <cstring>
#include <vector>

namespace path_bloat {

// The Stripped data at a cursor; every read checks what is left.
struct StrippedReader {
    // Bytes moves this only after a full copy, so a refused read leaves the cursor where it stood.
    const u8* at;
    const u8* end;

    bool Bytes(void* dst, size_t n) {
        // Comparing the bytes left with n, rather than at + n with end, forms no pointer past the
        // data even for a damaged count.
        if ((size_t)(end - at) < n)
            return false;
        std::memcpy(dst, at, n);
        at += n;
        return true;
    }
    bool Record(u32 tag) { return MsChunkRead(MAP_STAGE_STRIP, &at, end, tag, nullptr); }
};

// The argument's type sets how many bytes are written, so a caller casts where a record wants
// another width, as the u8 mismatch flag does.
template <typename T>
void Put(TArray<u8>* buffer, const T& value) {
    buffer->Append((const u8*)&value, sizeof value);
}

// The failure of one step: its Error line, then 0.
u32 Refuse(const char* what) {
    LogMsg(LOG_ERROR, "Path: cannot bloat the path data: %s", what);
    return 0;
}

// A progress task that ends however the step ends.
class ProgressTask {
public:
    ProgressTask(MsProgress* progress, float cost) : m_progress(progress) {
        if (m_progress)
            m_progress->Push(cost);
    }
    ~ProgressTask() {
        if (m_progress)
            m_progress->Pop();
    }
    // A copy would pop the same task a second time.
    ProgressTask(const ProgressTask&)            = delete;
    ProgressTask& operator=(const ProgressTask&) = delete;

private:
    MsProgress* m_progress;
};

}  // namespace path_bloat

u32 PathBloat(u32 mapType, const f32 mapRect[4], u32 terrainFlag, u32 stripDataLength, const void* stripData,
              const TrnTerrain* terrain, Props* props, Zones* zones, const CollSet* collision, MsProgress* progress,
              TArray<u8>* buffer) {
    using namespace path_bloat;
    ASSERT_MSG(stripData || !stripDataLength, "stripData || !stripDataLength");
    ASSERT_MSG(buffer, "buffer");
    ASSERT_MSG(terrain && props, "terrain && props");
    // A null stripData comes with length 0, so both pointers are equal and the first header read
    // is refused.
    StrippedReader in{(const u8*)stripData, (const u8*)stripData + stripDataLength};
    u32            checksum = 0;

    // 1. Header.
    u32 magic = 0, sequence = 0;
    u8  version = 0;
    // Read field by field because the stored header is packed: 4 + 1 + 4 = 9 bytes, where a struct
    // of these types would normally be padded.
    if (!in.Bytes(&magic, 4) || !in.Bytes(&version, 1) || !in.Bytes(&sequence, 4))
        return Refuse("the header is cut short");
    if (magic != PATH_HEADER_MAGIC || version != PATH_STRIPPED_VERSION)
        return Refuse("wrong signature or version");
    // The sequence is copied, and the import refuses an editor's fast save: so does the conversion.
    if (sequence == PATH_SEQUENCE_FAST_SAVE)
        return Refuse("a fast-save sequence");
    Put(buffer, PATH_HEADER_MAGIC);
    Put(buffer, PATH_HEADER_VERSION);
    Put(buffer, sequence);

    // 2. Start points.
    u16 startCount = 0;
    if (!in.Record(PATH_TAG_START_POINTS) || !in.Bytes(&startCount, 2))
        return Refuse("no start point record");
    // The u16 count bounds this at 65535 points, so a damaged count cannot ask for much memory
    // before the read is refused.
    std::vector<float2> starts(startCount);
    if (startCount && !in.Bytes(starts.data(), sizeof(float2) * startCount))
        return Refuse("the start points are cut short");
    MsChunkWrite(MAP_STAGE_BLOAT, PATH_TAG_START_POINTS, 2 + 8 * (u32)startCount, nullptr, buffer);
    Put(buffer, startCount);
    if (startCount)
        buffer->Append((const u8*)starts.data(), (u32)(sizeof(float2) * startCount));

    // 3. Planes.
    PathDataGathered gathered;
    {
        // The block ends this task before the next one is pushed; the two costs, 0.2 and 0.8, add
        // up to 1.
        ProgressTask task(progress, 0.2f);
        if (!PathDataGatherLayers(mapType, mapRect, terrainFlag, startCount, starts.data(), terrain, props, collision,
                                  &gathered))
            return Refuse("the planes' segments cannot be gathered");
    }
    u32 lengthAt = 0;
    // The body's size is not known yet, so the record starts with length 0 and lengthAt remembers
    // where MsChunkSetLength patches it.
    MsChunkWrite(MAP_STAGE_BLOAT, PATH_TAG_MAPS, 0, &lengthAt, buffer);
    // Taken after the record's head so that the CRC covers the body alone; kept as an offset
    // because appending may move the buffer.
    const u32 mapsAt = buffer->Count();
    {
        ProgressTask task(progress, 0.8f);
        if (!PathDataBuildMaps(MAP_STAGE_BLOAT, (u32)gathered.planeProps.size(), &gathered.segments,
                               &gathered.portals, &gathered.seeds, progress, buffer))
            return Refuse("the planes cannot be built");
    }
    checksum ^= CrcCompute(0, buffer->Ptr() + mapsAt, buffer->Count() - mapsAt);
    MsChunkSetLength(MAP_STAGE_BLOAT, lengthAt, buffer);

    // 4. Props: the prop of every plane.
    if (gathered.planeProps.size() > 0xFFFF)
        return Refuse("more planes than the props record holds");
    // The check above keeps this cast exact: 65536 planes would wrap to 0.
    const u16 planeCount = (u16)gathered.planeProps.size();
    MsChunkWrite(MAP_STAGE_BLOAT, PATH_TAG_PROPS, 2 + 2 * (u32)planeCount, nullptr, buffer);
    Put(buffer, planeCount);
    if (planeCount)
        buffer->Append((const u8*)gathered.planeProps.data(), 2 * (u32)planeCount);

    // 5. Obstacles: the zone placements of levels 2 and up that stand in the way.
    TArray<ZnPlacement> placements(1024);
    // Without zones the list stays empty, but the grid is still built and its record still
    // written.
    if (zones)
        ZnCollectPlacements(zones, 2, true, &placements);
    PathObstacleGrid grid;
    if (!PathBuildObstacles(mapRect, placements.Ptr(), placements.Count(), &grid))
        return Refuse("the obstacle grid cannot be built");
    // Written aside first, so the record's length is known when its head goes out.
    std::vector<u8> obstacles;
    PathWriteObstacles(&grid, &obstacles);
    MsChunkWrite(MAP_STAGE_BLOAT, PATH_TAG_OBSTACLES, (u32)obstacles.size(), nullptr, buffer);
    if (!obstacles.empty())
        buffer->Append(obstacles.data(), (u32)obstacles.size());
    checksum ^= CrcCompute(0, obstacles.data(), (u32)obstacles.size());

    // 6. Checksum: the server's, and whether ours differs.
    u32 stored = 0;
    u8  unused = 0;
    // The unused byte has to be read too, or the end record's tag would be looked for one byte
    // early.
    if (!in.Record(PATH_TAG_CHECKSUM) || !in.Bytes(&stored, 4) || !in.Bytes(&unused, 1))
        return Refuse("no checksum record");
    MsChunkWrite(MAP_STAGE_BLOAT, PATH_TAG_CHECKSUM, 5, nullptr, buffer);
    Put(buffer, stored);
    // A mismatch does not refuse the data: the server's value is kept, the flag is set to 1 and
    // the conversion goes on.
    Put(buffer, (u8)(stored != checksum ? 1 : 0));

    // 7. End.
    if (!in.Record(PATH_TAG_END))
        return Refuse("no end record");
    MsChunkWrite(MAP_STAGE_BLOAT, PATH_TAG_END, 0, nullptr, buffer);
    return 1;
}
