// The Graphics page in the game window on a private X server (Xvfb), drawn by the OpenGL ES 3
// back end: the full-screen sizes it lists are the ones xrandr reports for the same server, and
// picking the windowed item after a full-screen one disables the refresh list.
#include "Support/CtlXWindow.h"

#include "Ui/Dialog/DlgOptions.h"

#include "Base/Rtl/Exe/File.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Gr/Gr.h"
#include "Pref/Store/PrefStore.h"

#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <utility>

namespace {

using namespace ctltest;

constexpr u32 CHILD_COUNTDOWN = 8, CHILD_RESOLUTION = 11, CHILD_REFRESH = 12;
constexpr u32 FIRST_FULLSCREEN_ROW = 3;  // after the windowed and the two borderless rows

using Size = std::pair<u32, u32>;

void BroadcastPref(u32 kind, const PrefChange* change) {
    FrameBroadcast(UI_MSG_PREF_ENUM_CHANGED + kind, (void*)change, nullptr);
}

// The sizes xrandr lists for the server's outputs (its mode lines "   WxH  rate..."), with the
// rates it gives for each, rounded to whole hertz.
std::set<std::pair<Size, std::set<u32>>> XrandrModes(const std::string& output) {
    std::set<std::pair<Size, std::set<u32>>> out;
    const std::regex   line(R"(^\s+(\d+)x(\d+)\s+(.*)$)"), rate(R"((\d+(?:\.\d+)?))");
    std::istringstream in(output);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line))
            continue;
        std::set<u32>     rates;
        const std::string rest = m[3];
        for (std::sregex_iterator it(rest.begin(), rest.end(), rate), end; it != end; ++it)
            rates.insert((u32)std::lround(std::stod((*it)[1])));
        out.insert({{(u32)std::stoul(m[1]), (u32)std::stoul(m[2])}, rates});
    }
    return out;
}

class DlgOptGrXTest : public testing::Test, protected CtlXWindow {
protected:
    void SetUp() override {
        // Art files are archive files: an empty archive of our own, the art loads as missing.
        folder = std::filesystem::temp_directory_path() / ("vy-grx-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const std::string path = (folder / "art.dat").string();
        const std::u16string wide(path.begin(), path.end());
        u32 error = 0;
        archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
        Scripts().clear();
        PrefStoreStart();
        PrefStoreProcs procs{};
        procs.broadcast = BroadcastPref;
        PrefStoreSetProcs(&procs);
        DlgOptionsServices services{};
        services.avGetPref = [](u32) -> u32 { return 0; };
        services.avSetPref = [](u32, u32) {};
        services.uiScaleGetSetting = []() -> i32 { return 0; };
        services.uiScaleIsAutomatic = []() -> u32 { return 0; };
        services.uiScaleSetSetting = [](i32) {};
        services.alertShow = [](u32) {};
        services.postQuit = [] {};
        services.isSteamDeck = []() -> u32 { return 0; };
        DlgOptionsSetServices(&services);
        DlgOptionsResetForTest();
        // A screen larger than the window: its size is not the window's.
        Start(u"Graphics page", "1280x1024x24");
    }
    void TearDown() override {
        if (page && FrameIsValid(page))
            FrameDestroy(page);
        DlgOptionsResetForTest();
        DlgOptionsSetServices(nullptr);
        Scripts().clear();
        PrefStoreSetProcs(nullptr);
        PrefStoreStop();
    }
    ~DlgOptGrXTest() override {
        PropContextSet(nullptr);  // the archive belongs to the default context
        if (archive)
            HandleClose(archive);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    FrameId Child(u32 code) const { return FrameGetChild(page, code); }
    // The player picks an item of a list.
    void Pick(u32 code, u32 index) {
        CtlDropListSetSelection(Child(code), index);
        FrameNotifyParent(Child(code), CTL_DROPLIST_NOTIFY_SELECT, CtlArg(index), nullptr);
        Pump();
    }

    std::filesystem::path folder;
    HArchive              archive = nullptr;
    FrameId               page = 0;
};

TEST_F(DlgOptGrXTest, TheFullScreenSizesAreTheOnesXrandrReportsAndTheWindowedItemDisablesTheRefreshList) {
    const auto xrandr = XrandrModes(vytest::RunCommand("xrandr --query"));
    ASSERT_FALSE(xrandr.empty()) << "xrandr listed no mode";
    bool screenSize = false;  // the server's own screen is one of them
    for (const auto& mode : xrandr)
        screenSize = screenSize || mode.first == Size{1280, 1024};
    ASSERT_TRUE(screenSize);

    page = FrameCreate(0, 0, 1, DlgOptGrProc, nullptr, nullptr);
    const float2 pos{0, 0}, size{700, 760};
    FramePlace(page, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Pump();
    const FrameId resolution = Child(CHILD_RESOLUTION), refresh = Child(CHILD_REFRESH);
    ASSERT_TRUE(resolution && refresh);
    ASSERT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED);
    EXPECT_EQ(CtlDropListGetSelection(resolution), 0u);
    EXPECT_FALSE(FrameIsEnabled(refresh));

    // Each full-screen item, picked, sets the device's full-screen size: the size it stands for;
    // its refresh items after the default one are the rates of that size.
    std::set<std::pair<Size, std::set<u32>>> listed;
    const u32 count = CtlDropListGetCount(resolution);
    for (u32 i = FIRST_FULLSCREEN_ROW; i < count; ++i) {
        Pick(CHILD_RESOLUTION, i);
        ASSERT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN) << i;
        ASSERT_TRUE(Child(CHILD_COUNTDOWN)) << "the change to full screen was refused";
        EXPECT_TRUE(FrameIsEnabled(refresh));
        std::set<u32> rates;
        ASSERT_GE(CtlDropListGetCount(refresh), 1u);
        EXPECT_EQ(CtlDropListGetItemValue(refresh, 0), 0u);  // the default rate
        for (u32 r = 1; r < CtlDropListGetCount(refresh); ++r)
            rates.insert(CtlDropListGetItemValue(refresh, r));
        listed.insert({{GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH),
                        GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT)},
                       rates});
        FrameDestroy(Child(CHILD_COUNTDOWN));
    }
    EXPECT_EQ(listed, xrandr);

    // Back to the framed window: the refresh list is disabled and the window is one again.
    Pick(CHILD_RESOLUTION, 0);
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED);
    EXPECT_FALSE(FrameIsEnabled(refresh));
    EXPECT_FALSE(Child(CHILD_COUNTDOWN));
}

}  // namespace
