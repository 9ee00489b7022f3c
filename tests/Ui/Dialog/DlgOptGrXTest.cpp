// The Graphics page in the game window on a private X server (Xvfb), drawn by the OpenGL ES 3
// back end: the full-screen sizes it lists are the sizes xrandr reports for the same server (an
// independent reader of the server's modes); in the framed window its item is selected with the
// refresh list disabled, and in full screen a window's item picked with xdotool in the list's
// popup disables it.
#include "DlgOptionsXKit.h"
#include "Support/RunCommand.h"

#include "Ui/Dialog/DlgOptions.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Gr/Gr.h"

#include <regex>
#include <set>
#include <vector>
#include <string>
#include <utility>

namespace {

using namespace ctltest;

constexpr u32 GRX_CHILD_RESOLUTION = 11, GRX_CHILD_REFRESH = 12;

class DlgOptGrXTest : public optkit::OptionsXTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartArtAndPreferences("vy-grx"));
        // A screen of a size no default preference holds.
        Start(u"Graphics page", "1400x1050x24");
    }
    FrameId Child(u32 code) const { return FrameGetChild(page, code); }
};

TEST_F(DlgOptGrXTest, FullScreenSizesAreTheServersAndAWindowsItemDisablesTheRefreshList) {
    ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
    // The sizes of the server's modes as xrandr lists them ("   1400x1050     0.00*").
    const std::string          report = vytest::RunCommand("xrandr");
    std::set<std::pair<u32, u32>> servers;
    const std::regex           mode(R"(\n +([0-9]+)x([0-9]+) )");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), mode); it != std::sregex_iterator(); ++it)
        servers.insert({(u32)std::stoul((*it)[1]), (u32)std::stoul((*it)[2])});
    ASSERT_FALSE(servers.empty()) << report;
    ASSERT_TRUE(servers.count({1400, 1050})) << report;

    page = FrameCreate(0, 0, 1, DlgOptGrProc, nullptr, nullptr);
    const float2 pos{0, 0}, size{1024, 768};
    FramePlace(page, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    for (int i = 0; i < 5; ++i)
        Pump();
    const FrameId list = Child(GRX_CHILD_RESOLUTION);
    ASSERT_TRUE(list);
    // The page's items stand for its rows (the first three the framed and borderless windows),
    // made from the modes the back end reports from SDL: the same rows, from the same modes.
    std::vector<DlgOptGrMode> modes;
    u32                       w, h, bits, rate;
    for (u32 i = 0; GrDeviceGetDisplayMode(GR_INTERFACE_CHOOSE, 0, i, &w, &h, &bits, &rate); ++i)
        modes.push_back({w, h, bits, rate});
    std::vector<DlgOptGrRes> rows;
    std::vector<u32>         rates;
    DlgOptGrBuildResolutions(modes, &rows, &rates);
    ASSERT_EQ(CtlDropListGetCount(list), rows.size());
    std::set<std::pair<u32, u32>> listed;
    u32                           fullScreenItem = CTL_DROPLIST_INDEX_NULL;
    for (u32 i = 0; i < CtlDropListGetCount(list); ++i) {
        const DlgOptGrRes& row = rows[CtlDropListGetItemValue(list, i)];
        if (row.mode == GR_MODE_FULLSCREEN) {
            listed.insert({row.width, row.height});
            fullScreenItem = i;
        }
    }
    // The page leaves out sizes below 800 x 600; the server reports none here.
    EXPECT_EQ(listed, servers) << report;

    // The window the page opened in is the framed one: its item is selected, without rates.
    EXPECT_NE(fullScreenItem, CTL_DROPLIST_INDEX_NULL);
    EXPECT_EQ(CtlDropListGetSelection(list), 0u);
    EXPECT_FALSE(FrameIsEnabled(Child(GRX_CHILD_REFRESH)));
    FrameDestroy(page);

    // Opened in full screen, the page offers the rates; a window's item (the framed window and the
    // two borderless ones lead the list), picked in the list's popup with the mouse, takes them
    // away.
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 1400);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, 1050);
    GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
    ASSERT_TRUE(GrDeviceApplySettings(device));
    for (int i = 0; i < 10; ++i)
        Pump();
    float2 screen;
    FrameGetScreenSize(&screen);
    page = FrameCreate(0, 0, 1, DlgOptGrProc, nullptr, nullptr);
    FramePlace(page, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    for (int i = 0; i < 5; ++i)
        Pump();
    const FrameId fullList = Child(GRX_CHILD_RESOLUTION);
    ASSERT_GE(CtlDropListGetSelection(fullList), 3u);
    ASSERT_TRUE(FrameIsEnabled(Child(GRX_CHILD_REFRESH)));
    const auto click = [&](float x, float y) {
        Xdo("mousemove --window " + Window() + " " + std::to_string((int)x) + " " +
            std::to_string((int)(screen.y - y)) + " click 1");
    };
    const float4 face = FrameGet(fullList)->rect;
    click((face.x0 + face.x1) / 2, (face.y0 + face.y1) / 2);
    ASSERT_TRUE(PumpUntil([&] { return CtlDropListIsOpen(fullList) != 0; }));
    const FrameId popup = FrameGetChild(fullList, CTL_LIST);
    ASSERT_TRUE(popup);
    for (int i = 0; i < 5; ++i)
        Pump();
    const float4 items = FrameGet(popup)->client;
    click((items.x0 + items.x1) / 2, items.y1 - 3);  // near the top: the windows' rows
    ASSERT_TRUE(PumpUntil([&] { return CtlDropListGetSelection(fullList) < 3; }));
    EXPECT_TRUE(PumpUntil([&] { return !FrameIsEnabled(Child(GRX_CHILD_REFRESH)); }));
    EXPECT_EQ(GrDeviceGetMode(device), GR_MODE_WINDOWED);
}

}  // namespace
