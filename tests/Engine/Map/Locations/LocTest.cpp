#include "Engine/Map/Locations/Loc.h"

#include "Base/Os/MemStats.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Support/MapFiles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Layers written by the independent writer: name -> bytes.
MapFileSet Layers(const std::string& body) {
    return PythonWriterFiles(VY_TEST_PEERS_DIR, "loc_writer", body);
}

Bytes Bloat(const Bytes& stripped, u32* result) {
    TArray<u8> out;
    *result = LocDataBloat((u32)stripped.size(), stripped.data(), &out);
    return Bytes(out.Ptr(), out.Ptr() + out.Count());
}

struct SetDeleter {
    void operator()(LocData* set) const { LocDestroy(set); }
};
using SetPtr = std::unique_ptr<LocData, SetDeleter>;

SetPtr Import(const Bytes& bloated) {
    return SetPtr(LocImport((u32)bloated.size(), bloated.data()));
}

// Two lists of entries, with NaN and negative-zero positions, the angle and value ends, several
// records of one list.
const char* LAYER = R"PY(
recs = [(0, [(1.5, -2.25, 128, 1), (('bits', 0x7FC00123), ('bits', 0x80000000), 0, 0)]),
        (1, [(1e30, -7.0, 255, 65535), (0.1, 0.2, 1, 32768), (3.0, 4.0, 64, 12345)]),
        (0, [(-100.0, 250.5, 200, 2)]),
        (1, [])]
files['stripped'] = w.stripped(recs)
files['bloated'] = w.bloated(recs)
files['empty_stripped'] = w.stripped([])
files['empty_bloated'] = w.bloated([])
)PY";

}  // namespace

// The bloat gives the writer's Bloated bytes (x and y bit for bit, the angle and value as
// Python's f32 rounding of their definitions), and the import keeps every entry in order.
TEST(Loc, BloatMatchesTheWriterAndImportKeepsTheEntries) {
    const MapFileSet files = Layers(LAYER);
    u32              result = 0;
    const Bytes      bloated = Bloat(files.at("stripped"), &result);
    ASSERT_EQ(result, 1u);
    EXPECT_EQ(bloated, files.at("bloated"));

    const SetPtr set = Import(bloated);
    ASSERT_NE(set, nullptr);
    const TArray<LocEntry>& l0 = set->lists[0];
    const TArray<LocEntry>& l1 = set->lists[1];
    ASSERT_EQ(l0.Count(), 3u);
    ASSERT_EQ(l1.Count(), 3u);
    // Each list's capacity is cut to its count.
    EXPECT_EQ(l0.Alloc(), 3u);
    EXPECT_EQ(l1.Alloc(), 3u);
    // List 0: the two records in order.
    EXPECT_EQ(l0[0].x, 1.5f);
    EXPECT_EQ(l0[0].y, -2.25f);
    EXPECT_EQ(l0[0].angle, (f32)std::numbers::pi);
    EXPECT_EQ(l0[0].value, 65535.0f / 65536.0f);
    EXPECT_EQ(std::bit_cast<u32>(l0[1].x), 0x7FC00123u);
    EXPECT_EQ(std::bit_cast<u32>(l0[1].y), 0x80000000u);
    EXPECT_EQ(l0[1].angle, 0.0f);
    EXPECT_EQ(l0[1].value, 0.0f);
    EXPECT_EQ(l0[2].x, -100.0f);
    EXPECT_EQ(l1[0].value, 65534.0f);
    EXPECT_EQ(l1[2].y, 4.0f);
    EXPECT_EQ(l1[2].angle, (f32)(std::numbers::pi / 2));
}

TEST(Loc, HeaderAndEndLoadAsTwoEmptyLists) {
    const MapFileSet files = Layers(LAYER);
    u32              result = 0;
    EXPECT_EQ(Bloat(files.at("empty_stripped"), &result), files.at("empty_bloated"));
    EXPECT_EQ(result, 1u);
    const SetPtr set = Import(files.at("empty_bloated"));
    ASSERT_NE(set, nullptr);
    for (const TArray<LocEntry>& list : set->lists) {
        EXPECT_EQ(list.Count(), 0u);
        EXPECT_EQ(list.Alloc(), 0u);
    }
    // A new set is empty too.
    LocData* fresh = LocCreate();
    EXPECT_EQ(fresh->lists[0].Count() + fresh->lists[1].Count(), 0u);
    LocDestroy(fresh);
}

// Damaged layers fail the bloat (Stripped) and the import (Bloated) without reading outside them.
// 20,000 records of one entry each into one list: the list grows by its policy, not by a move of
// the whole list for each record (which made 100,000 such records, a 2.3 MB layer, take six
// minutes), and its capacity still ends at its count.
TEST(Loc, ManyRecordsOfOneListGrowItByItsPolicy) {
    Bytes b;
    auto  put32 = [&](u32 v) {
        for (u32 i = 0; i < 4; ++i)
            b.push_back((u8)(v >> (8 * i)));
    };
    put32(LOC_DATA_SIGNATURE);
    put32(LOC_DATA_VERSION);
    constexpr u32 RECORDS = 20000;
    for (u32 i = 0; i < RECORDS; ++i) {
        b.push_back(0);
        put32(2 + (u32)sizeof(LocEntry));
        b.insert(b.end(), {1, 0});
        const LocEntry entry = {(f32)i, 0.0f, 0.0f, 0.0f};
        b.insert(b.end(), (const u8*)&entry, (const u8*)&entry + sizeof(entry));
    }
    b.push_back((u8)MS_CHUNK_TAG_END);
    put32(0);
    const u64    before = MemGetAllocCount();
    const SetPtr set    = Import(b);
    const u64    blocks = MemGetAllocCount() - before;
    ASSERT_NE(set, nullptr);
    EXPECT_LT(blocks, 1000u);
    ASSERT_EQ(set->lists[0].Count(), RECORDS);
    EXPECT_EQ(set->lists[0].Alloc(), RECORDS);
    EXPECT_EQ(set->lists[0][RECORDS - 1].x, (f32)(RECORDS - 1));
}

TEST(Loc, DamagedLayersFail) {
    const MapFileSet files = Layers(R"PY(
one = [(0, [(1.0, 2.0, 3, 4)])]
for form in ('stripped', 'bloated'):
    make = getattr(w, form)
    good = make(one)
    files[form + ':tag2'] = make([(2, [(1.0, 2.0, 3, 4)])])
    files[form + ':signature'] = make(one, signature=0x090923F9)
    files[form + ':version1'] = make(one, version=1)
    files[form + ':noend'] = make(one, end=False)
    files[form + ':shortheader'] = good[:7]
    files[form + ':cutentry'] = good[:-(1 if form == 'stripped' else 5) - 3]
    files[form + ':cutcount'] = good[:10]
    files[form + ':good'] = good
import struct
# A Bloated record whose count claims more entries than its body holds, though the data goes on.
body = struct.pack('<H', 2) + struct.pack('<ffff', 1, 2, 3, 4)
files['bloated:countpastrecord'] = w.header() + struct.pack('<BI', 0, len(body)) + body + struct.pack('<BI', 0, len(body)) + body + struct.pack('<BI', 255, 0)
# A Bloated end record whose length runs past the data.
files['bloated:endpastdata'] = w.header() + struct.pack('<BI', 255, 4)
)PY");
    ASSERT_EQ(files.size(), 18u);
    for (const auto& [name, bytes] : files) {
        // The bytes in a block of their own size, so that a read past them is seen.
        std::unique_ptr<u8[]> copy(new u8[bytes.size()]);
        memcpy(copy.get(), bytes.data(), bytes.size());
        const bool good = name.ends_with(":good");
        if (name.starts_with("stripped:")) {
            TArray<u8> out;
            EXPECT_EQ(LocDataBloat((u32)bytes.size(), copy.get(), &out), good ? 1u : 0u) << name;
        } else {
            LocData* set = LocImport((u32)bytes.size(), copy.get());
            EXPECT_EQ(set != nullptr, good) << name;
            if (set)
                LocDestroy(set);
        }
    }
    TArray<u8> out;
    EXPECT_EQ(LocDataBloat(0, nullptr, &out), 0u);
    EXPECT_EQ(LocImport(0, nullptr), nullptr);
}

// Through the map core: a Stripped map's layer is bloated by the map's conversion and loads
// with the map; a broken layer fails the load.
TEST(Loc, MapConvertsAndLoadsTheLayer) {
    LocInstall();
    const MapFileSet files = MapFilesMake(R"PY(
import loc_writer as lw
recs = [(1, [(10.0, 20.0, 32, 100)]), (0, [(5.0, 6.0, 0, 65535)])]
files['stripped'] = w.client_map(stage=w.STRIP, extra=[(10, lw.stripped(recs))])
files['bloated_layer'] = lw.bloated(recs)
files['broken'] = w.client_map(extra=[(10, lw.bloated(recs)[:-2])])
)PY");
    MapLogCapture log;
    MsProgress    progress(nullptr, nullptr);
    const Bytes&  src = files.at("stripped");
    TArray<u8>    out;
    ASSERT_EQ(MapDataBloat(u"maps/loc.map", (u32)src.size(), src.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress,
                           &out, nullptr, nullptr),
              1u);
    // The converted chunk is the writer's Bloated layer.
    HRiff       riff  = RiffOpen(RIFF_OPEN_IN_PLACE, out.Count(), out.Ptr());
    u32         bytes = 0;
    const u32   id    = MapChunkId(MAP_CHUNK_LOCATIONS, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT);
    const void* chunk = RiffChunkLock(riff, id, &bytes);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(Bytes((const u8*)chunk, (const u8*)chunk + bytes), files.at("bloated_layer"));
    RiffChunkUnlock(riff, id);
    HandleClose(riff);

    MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, u"maps/loc.map", 0, out.Count(), out.Ptr(), &progress);
    ASSERT_NE(map, nullptr);
    const LocData* set = static_cast<const LocData*>(map->locations);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->lists[0].Count(), 1u);
    ASSERT_EQ(set->lists[1].Count(), 1u);
    EXPECT_EQ(set->lists[0][0].value, 65534.0f);
    EXPECT_EQ(set->lists[1][0].x, 10.0f);
    EXPECT_EQ(set->lists[1][0].angle, (f32)(std::numbers::pi / 4));
    MapDataDestroy(map);

    // A map without the layer gets an empty set.
    const Bytes minimal = MapFilesMake("files['m'] = w.client_map()").at("m");
    map = MapDataLoad(MAP_TYPE_CLIENT, u"maps/m.map", 0, (u32)minimal.size(), minimal.data(), &progress);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->locations, nullptr);
    EXPECT_EQ(static_cast<const LocData*>(map->locations)->lists[0].Count(), 0u);
    MapDataDestroy(map);

    const Bytes& broken = files.at("broken");
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, u"maps/broken.map", 0, (u32)broken.size(), broken.data(), &progress),
              nullptr);
    EXPECT_TRUE(log.Has("Locations")) << "the failed kind is named";
    MapSetChunkInfo(MAP_CHUNK_LOCATIONS, nullptr);
}

