/*
 * Runs whole map loads against a temporary archive and loose disk files, then checks the state the
 * map core is left in: rectangle, log, rewritten streams, material mode. The input files come from
 * one script whose result is shared; a test stores one as stream 0 of a file id, or on disk, and
 * hands the resulting path to MapLoad. A load that fails still answers true, because the default
 * map takes its place, so the tests tell the two apart by the rectangle and the log. The later
 * tests query altitude and preferences on top of a loaded map.
 */
#include "Engine/Map/Map.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/Model.h"

#include "Support/MapFiles.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

const MapFileSet& LoadFiles() {
    // The static runs the script at the first call and hands the same set to the later ones. The
    // 'stripped' files carry their chunks under the S ids, so they can't load before a conversion.
    // 'a3' and 'b2' differ in width (3072 against 6144) and in the top byte of their flags (3
    // against 2), which lets a test see both which map is loaded and which material mode it asked
    // for.
    static const MapFileSet s_files = MapFilesMake(R"PY(
S, B = w.STRIP, w.BLOAT
def stripped(rect, extra=()):
    return w.container([(w.chunk_id(w.HEADER, S), w.header()),
                        (w.chunk_id(w.MAP_PARAMETERS, S), w.params(rect))] +
                       [(w.chunk_id(k, S), d) for k, d in extra])
files['stripped'] = stripped((0.0, 0.0, 9216.0, 3072.0))
files['badlight'] = stripped((0.0, 0.0, 3072.0, 3072.0), [(w.LIGHT, w.light([], count=3))])
files['terrain'] = stripped((0.0, 0.0, 3072.0, 3072.0), [(w.TERRAIN, b'stripped terrain')])
files['a3'] = w.client_map(rect=(0.0, 0.0, 3072.0, 3072.0), flags=0x03000000)
files['b2'] = w.client_map(rect=(0.0, 0.0, 6144.0, 3072.0), flags=0x02000000)
vis = (w.VISDATA, w.visdata(1000.0, [None] * 4, []))
files['vis'] = w.client_map(extra=[vis])
files['visthenbroken'] = w.client_map(extra=[vis, (w.PATHENGINE, b'broken')])
)PY");
    return s_files;
}

class MapLoading : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        u32 error = 0;
        m_archive = ArchiveOpen(WidePath("Vy.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // WriteStream and the FileExists checks pass a null archive, which reaches this one only
        // because it is the default here.
        ArchiveSetDefault(m_archive);
    }
    // The map goes before the archive it was loaded from, and the feature table is emptied so that
    // no callback of one test stays installed for the next. The archive handle is closed before
    // the base class ends its own work on the directory that holds the file.
    void TearDown() override {
        MapUnload();
        MapSetFeatureProcs(nullptr);
        HandleClose(m_archive);
        TempDirTest::TearDown();
    }
    // ASSERT_NE returns from the function it stands in, so a failed open ends this helper but not
    // the test that called it. The handle is closed here, before the caller starts a load of the
    // same file.
    void WriteStream(u32 fileId, u32 stream, const std::vector<u8>& bytes) {
        u32   error = 0;
        HFile file  = FileOpenStream(nullptr, fileId, stream, FILE_OPEN_WRITE, &error);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (u32)bytes.size());
        HandleClose(file);
    }
    std::u16string WriteDisk(const std::string& name, const std::vector<u8>& bytes) {
        // The stream is a temporary: it is destroyed, and so flushed and closed, at the end of
        // this statement, before the path is handed out. Binary mode keeps newline bytes in the
        // data from being translated.
        std::ofstream((m_dir / name).string(), std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return WidePath(name);
    }
    // The returned string is built from the local buffer up to its terminating zero, so it stays
    // valid after the buffer is gone. Callers that take c_str() of the temporary may use it until
    // the end of the call.
    static std::u16string IdPath(u32 fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, path);
        return path;
    }
    // The order is x0, y0, x1, y1, so index 2 is the right edge that the material test reads. A
    // vector lets one comparison cover the four values and print them on failure.
    static std::vector<float> Rect() {
        float r[4];
        MapGetRect(r);
        return {r[0], r[1], r[2], r[3]};
    }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    static int Count(const std::vector<std::string>& lines, const std::string& text) {
        int n = 0;
        for (const std::string& l : lines)
            n += l.find(text) != std::string::npos;
        return n;
    }

    HArchive      m_archive = nullptr;
    MapLogCapture m_log;
};

TEST_F(MapLoading, TheNullNameMakesTheDefaultMap) {
    EXPECT_FALSE(MapIsCreated());
    ASSERT_TRUE(::MapLoad(u"(null)", 0, nullptr, nullptr));
    EXPECT_TRUE(MapIsCreated());
    EXPECT_EQ(Rect(), (std::vector<float>{-3072, -3072, 3072, 3072}));
    // Asking for the default map by name is not a failure, so the "Creating default map" line of
    // the fallback must not appear.
    EXPECT_TRUE(m_log.Take().empty());
    EXPECT_EQ(MapMissionGetStartCount(0), 1u);
    Vec3 eye, target;
    MapGetLoadCamera(&eye, &target);
    EXPECT_EQ(eye.z, -7000.0f);
    MapSetMissionId(77);
    EXPECT_EQ(MapGetMissionId(), 77u);
    MapUnload();
    EXPECT_FALSE(MapIsCreated());
}

TEST_F(MapLoading, AMissingBloatedStreamIsRemadeOnce) {
    WriteStream(5000, 0, LoadFiles().at("stripped"));
    EXPECT_EQ(FileExists(nullptr, 5000, 1), 0u);
    ASSERT_TRUE(::MapLoad(IdPath(5000).c_str(), 0, nullptr, nullptr));
    // The default map is 6144 wide, so a width of 9216 shows that the converted file itself was
    // loaded and not its replacement.
    EXPECT_EQ(Rect(), (std::vector<float>{0, 0, 9216, 3072}));
    std::vector<std::string> lines = m_log.Take();
    // The id is logged in hexadecimal with six digits: 5000 is 0x1388.
    EXPECT_EQ(Count(lines, "Map file '0x001388' failed to load.  Attempting to re-bloat."), 1) << lines.size();
    EXPECT_EQ(FileExists(nullptr, 5000, 1), 1u);  // written back
    // The next load reads stream 1 directly.
    ASSERT_TRUE(::MapLoad(IdPath(5000).c_str(), 0, nullptr, nullptr));
    EXPECT_EQ(Count(m_log.Take(), "re-bloat"), 0);
}

TEST_F(MapLoading, FailuresFallBackToTheDefaultMap) {
    struct Row {
        const char* file;
        u32         fileId;
        // Number of re-bloat notes expected, and below it whether stream 1 exists afterwards. A
        // written stream also means a second attempt, and with it one more restart of the
        // progress.
        int         rebloats;
        bool        written;
    } rows[] = {
        // Converts (the broken light is copied), but the converted map does not load: two
        // attempts, never a third.
        {"badlight", 5001, 1, true},
        // The conversion fails: nothing is written.
        {"terrain", 5002, 1, false},
    };
    for (const Row& r : rows) {
        WriteStream(r.fileId, 0, LoadFiles().at(r.file));
        // Static because the progress callback captures nothing and can reach only objects of
        // static duration. It outlives the row, hence the clear before each load.
        static std::vector<float> s_progress;
        s_progress.clear();
        ASSERT_TRUE(::MapLoad(IdPath(r.fileId).c_str(), 0, [](u32, void*, float v) { s_progress.push_back(v); },
                              nullptr));
        EXPECT_EQ(Rect(), (std::vector<float>{-3072, -3072, 3072, 3072})) << r.file;
        const std::vector<std::string> lines = m_log.Take();
        EXPECT_EQ(Count(lines, "Attempting to re-bloat"), r.rebloats) << r.file;
        EXPECT_EQ(Count(lines, "failed to load"), 1 + r.rebloats) << r.file;  // the re-bloat note says it too
        EXPECT_EQ(Count(lines, "Creating default map"), 1) << r.file;
        EXPECT_EQ(FileExists(nullptr, r.fileId, 1), r.written ? 1u : 0u) << r.file;
        // Each attempt and the default map start over from the start of the root task, so
        // the progress never runs past 1.
        ASSERT_FALSE(s_progress.empty());
        EXPECT_NEAR(s_progress.back(), 1.0f, 1e-5) << r.file;
        int restarts = 0;
        // A restart reports exactly 0, so an exact comparison counts them. For 'badlight' that
        // gives two, for 'terrain' one, since its failed conversion leaves nothing to attempt a
        // second time.
        for (float v : s_progress) {
            EXPECT_LE(v, 1.0f + 1e-5) << r.file;
            restarts += v == 0.0f;
        }
        EXPECT_EQ(restarts, r.written ? 2 : 1) << r.file;  // the second attempt, then the default map
    }
    // No file at all: one attempt and the default map.
    ASSERT_TRUE(::MapLoad(IdPath(5003).c_str(), 0, nullptr, nullptr));
    // Without a stream 0 there is nothing to convert, yet the fallback note must still come
    // exactly once.
    EXPECT_EQ(Count(m_log.Take(), "Creating default map"), 1);
}

// Each load here replaces a map that is still loaded. If the old map's removal reset the mode
// after the new map had set it, loading A over B would end with 0 instead of 1. The widths confirm
// which map stayed.
TEST_F(MapLoading, TheMapThatStaysDecidesTheMaterialMode) {
    const std::u16string a = WriteDisk("a3.map", LoadFiles().at("a3"));
    const std::u16string b = WriteDisk("b2.map", LoadFiles().at("b2"));
    ASSERT_TRUE(::MapLoad(b.c_str(), 0, nullptr, nullptr));
    EXPECT_EQ(ModelGetMaterialMode(), 0u);
    EXPECT_EQ(Rect()[2], 6144.0f);
    ASSERT_TRUE(::MapLoad(a.c_str(), 0, nullptr, nullptr));  // A over B
    EXPECT_EQ(Rect()[2], 3072.0f);
    EXPECT_EQ(ModelGetMaterialMode(), 1u);
    ASSERT_TRUE(::MapLoad(b.c_str(), 0, nullptr, nullptr));  // B over A
    EXPECT_EQ(ModelGetMaterialMode(), 0u);
    MapUnload();
    EXPECT_EQ(ModelGetMaterialMode(), 0u);
}

// The vis data hands its height offset to the visibility grid as it loads; a later kind that
// fails the load must not leave that offset to the default map that takes its place.
TEST_F(MapLoading, AFailedLoadLeavesNoVisibilityHeightOffset) {
    ASSERT_TRUE(::MapLoad(WriteDisk("vis.map", LoadFiles().at("vis")).c_str(), 0, nullptr, nullptr));
    // Proves that the offset reaches the grid at all; without this the last check of the test
    // could pass on a value that was never changed.
    EXPECT_EQ(MapVisGetHeightOffset(), 1000.0f);
    ASSERT_TRUE(::MapLoad(WriteDisk("broken.map", LoadFiles().at("visthenbroken")).c_str(), 0, nullptr, nullptr));
    EXPECT_TRUE(m_log.Has("Creating default map"));
    EXPECT_EQ(Rect(), (std::vector<float>{-3072, -3072, 3072, 3072}));
    EXPECT_EQ(MapVisGetHeightOffset(), MAP_VIS_HEIGHT_OFFSET);
}

TEST_F(MapLoading, AltitudeOutsideTheMapIsLoggedAndClamped) {
    ASSERT_TRUE(::MapLoad(u"(null)", 0, nullptr, nullptr));
    // The altitude callback captures nothing, so the point it was asked for is kept in statics.
    static float s_x, s_y;
    MapFeatureProcs procs{};
    procs.terrain.queryAltitude = [](void*, const float circle[3], float* altitude, Vec3*) -> u32 {
        s_x       = circle[0];
        s_y       = circle[1];
        *altitude = -5.0f;
        return 1;
    };
    MapSetFeatureProcs(&procs);
    // x and y go in, qx and qy are what the terrain must be asked for. The edge itself, 3072,
    // passes unchanged; anything beyond it moves to one unit inside, so 3072.001 becomes 3071 and
    // -4000 becomes -3071. A NaN can't be ordered against the edges and lands on the low side.
    struct Row {
        float x, y, qx, qy;
        bool  logged;
    } rows[] = {
        {3072.0f, 0.0f, 3072.0f, 0.0f, false},
        {3072.001f, 0.0f, 3071.0f, 0.0f, true},
        {-4000.0f, 9000.0f, -3071.0f, 3071.0f, true},
        {NAN, -INFINITY, -3071.0f, -3071.0f, true},
    };
    for (const Row& r : rows) {
        // Drops the lines of the row before, so that the check below sees this query's own
        // message.
        m_log.Take();
        const AgentPoint point = {{r.x, r.y}, 0, 0};
        float alt = 0;
        EXPECT_TRUE(MapQueryAltitude(&point, 1.0f, &alt, nullptr));
        // A clamped query still succeeds and returns the terrain's answer.
        EXPECT_EQ(alt, -5.0f);
        EXPECT_EQ(s_x, r.qx);
        EXPECT_EQ(s_y, r.qy);
        EXPECT_EQ(m_log.Has("MapQueryAltitude() invalid params"), r.logged) << r.x;
    }
    MapSetFeatureProcs(nullptr);
    const AgentPoint point = {{0, 0}, 0, 0};
    // With the feature table empty there is no terrain to ask, and the altitude is 0.
    EXPECT_EQ(MapGetAltitude(&point, 1.0f), 0.0f);
}

TEST_F(MapLoading, Preferences) {
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 2u);
    MapSetPref(MAP_PREF_VIS_DEBUG, 1);
    EXPECT_EQ(MapGetPref(MAP_PREF_VIS_DEBUG), 1u);
    MapSetPref(MAP_PREF_VIS_DEBUG, 0);
    MapSetPref(MAP_PREF_TEX_QUALITY, 2);
    EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 2u);
    MapSetPref(MAP_PREF_TEX_QUALITY, 3);
    MapSetPref(99, 1);  // nothing
    // Setting an unknown preference is ignored, as with 99 above, but reading one asserts, since
    // there is no value to return. The death test runs the call in a child process, so this one
    // goes on.
    EXPECT_DEATH(MapGetPref(4), "No valid case for switch variable 'pref'");
}

}  // namespace
