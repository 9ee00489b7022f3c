// The loading screen on the recording back end: the region pictures and the default, shots that
// are never taken (map 855, no map loaded), the status lines and the bar fed by a fake tracker
// on a test clock, the server address line, the held frame rate, and the close fade.
#include "Support/CtlTestUtil.h"
#include "Support/MapFiles.h"
#include "Support/TestArchive.h"

#include "Ui/Loading/LdFrame.h"

#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Exe/File.h"
#include "Const/ConstMission.h"
#include "Const/ConstTest.h"
#include "Download/Dn.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Texture/GrTextureFilePriv.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCliPrivate.h"

#include <arpa/inet.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ctltest;

// Runs the loading screen against a fake tracker, clock, map table and set of shot procedures, and
// checks its picture, texts, bar, layout and lifetime. SetUp installs hooks that read g_status and
// g_nowMs, so a test changes these globals and pumps to make the frame look again. The frame's
// children are then read back through messages and recorded layers. TearDown takes the hooks out
// once the base fixture is down. Only one loading frame may live at a time, so a test that makes
// several destroys each before the next.
LdTrackStatus g_status;
u32           g_nowMs;
std::vector<std::string> g_shotCalls;

// The lambdas capture nothing, so they can serve as plain function pointers; that is why their log
// is a global. An empty log proves that no step of a shot ran.
const LdShotProcs kShot = {
    [](Vec3*, Vec3*) { g_shotCalls.push_back("camera"); },
    [](const Vec3*, const Vec3*, const Vec3*, HGrTexture) { g_shotCalls.push_back("render"); },
    [] { g_shotCalls.push_back("resume"); },
    [] { g_shotCalls.push_back("suspend"); },
};

// Indexed by map id. The table is handed over by pointer, so it is kept outside the fixture.
MissionClientData g_rows[4];

class LdFrameTest : public CtlTest {
protected:
    // The archive is opened before the base fixture starts and closed after it has ended, so it is
    // open for as long as the UI runs.
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-ldframe");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
        DownloadCreate(false);  // no downloader: requests are dropped
        // The first field is the figure that must change before the frame takes up a status, and
        // ~0u in the last one leaves the second line without a remaining time.
        g_status = LdTrackStatus{1, 0, 0, 0, 0, ~0u};
        g_nowMs = 5000;
        g_shotCalls.clear();
        LdSetTrackSourceForTest([](LdTrackStatus* out) { *out = g_status; }, [] { return g_nowMs; });
        LdSetShotProcs(&kShot);
        // Regions 1 and 26 have pictures of their own; 27 and 0 fall back to the default, so maps
        // 2 and 3 show the same file.
        const u32 regions[4] = {1, 26, 27, 0};
        for (u32 i = 0; i < 4; ++i) {
            g_rows[i] = MissionClientData{};
            g_rows[i].region = regions[i];
            g_rows[i].nameId = 100 + i;
        }
        ConstMissionSetTableForTest(g_rows, 4);
        // A start value other than 60 lets the last layout test tell the held rate from the
        // restored one.
        for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
            GrDeviceSetModeMetric(nullptr, mode, 3, 144);
        // The mission context outlives a test, and an address left in it would show the server
        // line from the start.
        std::memset(MissionCliGetContext()->connect.address, 0, MISSION_ADDRESS_BYTES);
    }
    // The base goes down first, while the table, the tracker and the shot procedures are still in
    // place; the archive is closed last.
    void TearDown() override {
        CtlTest::TearDown();
        ConstMissionSetTableForTest(nullptr, 0);
        LdSetTrackSourceForTest(nullptr, nullptr);
        LdSetShotProcs(nullptr);
        DownloadCreate(true);
        vytest::CloseTestArchive(archive, archivePath);
    }
    // The create data is a fixture member, so the pointer given to FrameCreate stays good after
    // this returns. The fixed 1920 x 1080 size is what the layout figures are worked out from.
    FrameId Make(u32 map, u32 useShot = 0) {
        create = {map, useShot, 0};
        const FrameId id = FrameCreate(root, 0, 7, LdFrameProc, &create, nullptr);
        const float2 pos{0, 0}, size{1920, 1080};
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Pump();
        return id;
    }
    // Follows the first quad on layer 5 of the background to its material, first texture and
    // source file. The result is empty when there is no background, nothing is drawn yet, or the
    // texture has no file, so a comparison with a path fails rather than crashes.
    static std::u16string PictureFile(FrameId ld) {
        const FrameId picture = FrameGetChild(ld, LD_FRAME_CHILD_BACKGROUND);
        if (!picture || !LayerCount(picture, 5))
            return u"";
        const CIGrMaterial* m = MaterialOf(LayerModel(picture, 5, 0));
        const auto* data = (const CIGrTexture2dData*)m->m_textureSet->m_textures[0]->m_data;
        return data->m_file ? std::u16string(data->m_file->m_name) : std::u16string();
    }
    static std::u16string ArtPath(u32 fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, path);
        return path;
    }
    // An empty array holds no terminated string to read, so it is turned into an empty string
    // here.
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMessage(text, CTLTEXT_MSG_GET_CODED, nullptr, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    static u32 BarValue(FrameId ld) {
        u32 value = 0;
        FrameSendMessage(FrameGetChild(ld, LD_FRAME_CHILD_BAR), CTL_PROGRESS_MSG_GET_VALUE, nullptr, &value);
        return value;
    }

    LdFrameCreate         create = {};
    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
};

TEST_F(LdFrameTest, RegionPicturesAndTheDefault) {
    EXPECT_EQ(LdRegionPicture(1), 134767u);
    EXPECT_EQ(LdRegionPicture(26), 369352u);
    EXPECT_EQ(LdRegionPicture(0), 134761u);
    EXPECT_EQ(LdRegionPicture(27), 134761u);
    const struct {
        u32 map, file;
    } rows[] = {{0, 134767}, {1, 369352}, {2, 134761}, {3, 134761}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.map);
        const FrameId ld = Make(row.map);
        EXPECT_EQ(PictureFile(ld), ArtPath(row.file));
        EXPECT_EQ(Coded(FrameGetChild(ld, LD_FRAME_CHILD_MAP_NAME)), std::u16string(TextEncodeId(100 + row.map)));
        // The old frame must be gone before the next Make, since a second live one breaks an
        // invariant.
        FrameDestroy(ld);
        Pump();
    }
}

TEST_F(LdFrameTest, ShotsAreNeverTakenForMap855OrWithoutALoadedMap) {
    MapLogCapture log;
    // A shot is asked for, yet this map must pass over it silently, unlike map 2 below, whose
    // request is logged.
    FrameId ld = Make(LD_FRAME_MAP_NO_SHOT, 1);
    for (const std::string& line : log.Take())
        EXPECT_EQ(line.find("Loading screen"), std::string::npos) << line;
    FrameDestroy(ld);
    Pump();
    // A map id from the server beyond the table: logged, the default picture, no name.
    ld = Make(2, 1);
    EXPECT_TRUE(log.Has("Loading screen: a shot of map 2 was asked for with no map loaded"));
    EXPECT_EQ(PictureFile(ld), ArtPath(134761));
    EXPECT_TRUE(g_shotCalls.empty());
    FrameDestroy(ld);
    Pump();
    // The table has 4 rows, so this id has neither a region nor a name to look up.
    ld = Make(9999);
    EXPECT_TRUE(log.Has("Loading screen: map 9999 is beyond the map table"));
    EXPECT_EQ(PictureFile(ld), ArtPath(134761));
    EXPECT_EQ(Coded(FrameGetChild(ld, LD_FRAME_CHILD_MAP_NAME)), u"");
}

TEST_F(LdFrameTest, StatusLinesFollowTheTrackerAtMostEveryTenthOfASecond) {
    const FrameId ld = Make(0);
    const FrameId first = FrameGetChild(ld, LD_FRAME_CHILD_STATUS);
    const FrameId second = FrameGetChild(ld, LD_FRAME_CHILD_STATUS_2);
    EXPECT_EQ(Coded(first), std::u16string(TextEncodeId(LD_FRAME_TEXT_CONNECTING)));
    EXPECT_EQ(Coded(second), std::u16string(TextEncodeId(LD_FRAME_TEXT_NONE)));

    // The rows run in order on one frame, and a refresh needs both 100 ms and a new first field.
    // The second row has a new figure but only 99 ms; the third has the time but repeats figure 2,
    // the last one shown. Amounts are divided by 1024: 2047 / 1024 = 1.999 and 1536 / 1024 = 1.5
    // both show as 2, and 1234 KB / 1024 = 1.205 shows as 1 and 2 tenths.
    const struct {
        const char*    name;
        LdTrackStatus  status;
        u32            advanceMs;
        bool           refreshed;
        std::u16string line, second;
    } rows[] = {
        {"kilobytes", {2, 40, 2, 500 * 1024, 2047, 12}, 100, true,
         TextEncodeIdParams(LD_FRAME_TEXT_KILOBYTES, {{TEXT_PARAM_VALUE_1, 500}, {TEXT_PARAM_VALUE_1 + 1, 2}}),
         TextEncodeIdParams(LD_FRAME_TEXT_REMAINING, {{TEXT_PARAM_VALUE_1, 12}})},
        {"within 100 ms nothing changes", {3, 50, 3, 0, 0, 5}, 99, false, u"", u""},
        {"the same figure changes nothing", {2, 60, 3, 0, 0, 5}, 200, false, u"", u""},
        {"megabytes with tenths", {4, 70, 2, 1234 * 1024, 1536, ~0u}, 100, true,
         TextEncodeIdParams(LD_FRAME_TEXT_MEGABYTES,
                            {{TEXT_PARAM_VALUE_1, 1}, {TEXT_PARAM_VALUE_1 + 1, 2}, {TEXT_PARAM_VALUE_1 + 2, 2}}),
         TextEncodeId(LD_FRAME_TEXT_NONE)},
        {"expanding", {5, 80, 3, 0, 0, 1}, 100, true, TextEncodeId(LD_FRAME_TEXT_EXPANDING),
         TextEncodeIdParams(LD_FRAME_TEXT_REMAINING, {{TEXT_PARAM_VALUE_1, 1}})},
        {"done", {6, 100, 4, 0, 0, ~0u}, 100, true, TextEncodeId(LD_FRAME_TEXT_DONE), TextEncodeId(LD_FRAME_TEXT_NONE)},
        {"failed", {7, 100, 5, 0, 0, ~0u}, 100, true, TextEncodeId(LD_FRAME_TEXT_FAILED), TextEncodeId(LD_FRAME_TEXT_NONE)},
    };
    // These hold what was last shown, so a row without a refresh is checked against the row before
    // it, not against its own empty strings.
    std::u16string line = Coded(first), other = Coded(second);
    u32 bar = BarValue(ld);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_status = row.status;
        g_nowMs += row.advanceMs;
        Pump();
        if (row.refreshed) {
            line = row.line;
            other = row.second;
            bar = row.status.barValue;
        }
        EXPECT_EQ(Coded(first), line);
        EXPECT_EQ(Coded(second), other);
        EXPECT_EQ(BarValue(ld), bar);
    }
}

TEST_F(LdFrameTest, ServerAddressShowsOnceKnownAndStays) {
    const FrameId ld = Make(0);
    const FrameId server = FrameGetChild(ld, LD_FRAME_CHILD_SERVER);
    Pump();
    EXPECT_FALSE(FrameIsShown(server));
    NetAddress address = {};
    // Port and address are stored in network byte order. The bytes of the address, from 0xC0 = 192
    // down to 0x07 = 7, make the expected text, in which the port does not appear.
    address.family = NET_ADDRESS_FAMILY_IPV4;
    address.port = htons(9112);
    address.address = htonl(0xC0A80107);
    std::memcpy(MissionCliGetContext()->connect.address, &address, sizeof(address));
    Pump();
    EXPECT_TRUE(FrameIsShown(server));
    const std::u16string shown =
        TextEncodeIdParams(LD_FRAME_TEXT_SERVER, {{TEXT_PARAM_LITERAL_1, u"192.168.1.7"}});
    EXPECT_EQ(Coded(server), shown);
    // Clearing the address again must neither hide the line nor empty it.
    std::memset(MissionCliGetContext()->connect.address, 0, MISSION_ADDRESS_BYTES);
    Pump();
    EXPECT_TRUE(FrameIsShown(server));
    EXPECT_EQ(Coded(server), shown);
}

TEST_F(LdFrameTest, FrameRateHeldAtSixtyWhileItLivesAndTheCloseFadesItOut) {
    const FrameId ld = Make(0);
    for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, 3), 60u);
    // Layout: the bar at 0.8 of the width, centred, its top 1/48 of the height below the top.
    const float4 bar = RectOf(FrameGetChild(ld, LD_FRAME_CHILD_BAR));
    // 0.8 * 1920 = 1536, which leaves (1920 - 1536) / 2 = 192 on each side; 1080 / 48 = 22.5 is
    // the gap above. y grows upwards, so y1 is the top edge.
    EXPECT_FLOAT_EQ(bar.x1 - bar.x0, 1536);
    EXPECT_FLOAT_EQ(bar.x0, 192);
    EXPECT_FLOAT_EQ(bar.y1, 1080 - 22.5f);
    const float4 header = RectOf(FrameGetChild(ld, LD_FRAME_CHILD_HEADER));
    EXPECT_FLOAT_EQ(header.y1, 1080);
    EXPECT_NEAR(header.y1 - header.y0, 140.625f, 0.5f);

    // The new figure and the 500 ms below would together be enough for a refresh to 30, so a bar
    // still at 0 shows that closing has stopped the updates.
    g_status = LdTrackStatus{9, 30, 2, 1024, 0, 3};
    FrameSendMessage(ld, LD_FRAME_MSG_CLOSE, nullptr, nullptr);
    g_nowMs += 500;
    Pump();
    EXPECT_EQ(BarValue(ld), 0u);  // closing: no more refreshes
    // The fade takes several pumps. The limit of 20 makes a frame that never goes away fail the
    // check below instead of hanging the test.
    for (int i = 0; i < 20 && FrameIsValid(ld); ++i)
        Pump(100);
    EXPECT_FALSE(FrameIsValid(ld));
    // Both modes get back the 144 set in SetUp, not a fixed default.
    for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, 3), 144u);
}

TEST_F(LdFrameTest, ASecondLoadingFrameIsABrokenInvariant) {
    Make(0);
    // The first frame is still alive here. The death test runs Make in a child process, so the
    // abort does not end this one; the pattern escapes the plus signs to match the text !count++.
    EXPECT_DEATH(Make(1), "!count\\+\\+");
}

}  // namespace
