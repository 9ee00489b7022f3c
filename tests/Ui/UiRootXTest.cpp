// The root frame's screenshot key in the game window on a private X server (Xvfb), drawn by the
// OpenGL ES 3 back end: a scene that stays when the interface hides (as the game view does) fills
// the window, a test dialog of another colour sits at its centre, and Print Screen pressed with
// xdotool goes through SDL, the OS input layer, the program's key map and the root. A shot with
// Shift keeps the interface, so the dialog's colour is at its centre; one without Shift leaves
// the interface out, so the scene's colour is there. libjpeg-turbo's djpeg decodes the shots.
#include "Support/CtlXWindow.h"
#include "Support/RunCommand.h"
#include "Support/TestArchive.h"

#include "Ui/UiContext.h"
#include "Ui/UiRoot.h"
#include "Ui/UiStartServices.h"

#include "Base/Rtl/Exe/File.h"
#include "Const/ConstKey.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Pref/Store/PrefStore.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace ctltest;

constexpr u32 ROOTX_SCENE = 0xFF2050D0, ROOTX_DIALOG = 0xFFD03020;

const UiRootProcs kRootXProcs = [] {
    UiRootProcs p = {};
    p.downloadFrameStep = [] {};
    p.textUpdate = [](u32) {};
    p.netFlush = [](u32) {};
    p.flushInterval = [] { return 16u; };
    p.soundUpdate = [] {};
    p.isGameMaster = [] { return 0u; };
    p.accountType = [] { return 0u; };
    p.chatLogSetReady = [](u32) {};
    p.missionCancelConnecting = [] {};
    p.chatLogAddLine = [](u32, const char16_t*) {};
    p.playerName = [](u32) -> const char16_t* { return nullptr; };
    return p;
}();

class UiRootXTest : public testing::Test, protected CtlXWindow {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("vy-rootx-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        ASSERT_TRUE(vytest::OpenDefaultArchive(folder / "art.dat", &archive));
        Scripts().clear();
        UiRootSetProcs(&kRootXProcs);
        PrefStoreStart();
        Start(u"Root shots");
        UiContextCreate();
        FrameSetKeyRemap(FRAME_KEYS, ConstDefaultKeysGet());
        // The scene: the whole window, drawn whether the interface shows or not.
        scene = Filled(0, 1, {0, 0}, {1024, 768}, ROOTX_SCENE);
        FrameSetHideWithUi(scene, 0);
        dialog = Filled(0, 2, {412, 284}, {200, 200}, ROOTX_DIALOG);
        uiRoot = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, UiRootProc, nullptr, u"Root");
        ASSERT_TRUE(uiRoot);
        for (int i = 0; i < 5; ++i)
            Pump();
    }
    void TearDown() override {
        for (FrameId id : {uiRoot, dialog, scene})
            if (id && FrameIsValid(id))
                FrameDestroy(id);
        UiContextDestroy();
        Scripts().clear();
        PrefStoreStop();
        UiRootSetProcs(nullptr);
    }
    ~UiRootXTest() override {
        PropContextSet(nullptr);  // the archive belongs to the default context
        if (archive)
            HandleClose(archive);
        unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // A frame showing one colour over its whole rectangle.
    static FrameId Filled(FrameId parent, u32 code, float2 pos, float2 size, u32 argb) {
        const FrameId id = FrameCreate(parent, 0, code, TestProc, nullptr, nullptr);
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Scripts()[id] = [id, size, argb](const FrameMsgHdr* hdr, void*, void*) -> u32 {
            if (hdr->msgId != FRAME_MSG_CONTENT_UPDATE)
                return 0;
            const float4 rect{0, 0, size.x, size.y};
            const float2 texSize{1, 1}, texPos{0, 0};
            HGrMaterial  material = GrMaterialCreateColor(&argb);
            FrameContentAddQuad(id, &rect, material, &texSize, &texPos, 0, nullptr);
            HandleClose(material);
            return 0;
        };
        FrameContentInvalidate(id);
        return id;
    }

    // The key pressed on the game window; pumps until the shot is there and returns the RGB
    // colour at its centre as djpeg decodes it (0xFFFFFFFF when there is no shot of the window's
    // size).
    u32 ShotCentre(const std::string& keys, const char* name) {
        const std::filesystem::path shot = folder / "Vyrelm" / "Screens" / name;
        Xdo("key --window " + Window() + " " + keys);
        if (!PumpUntil([&] { return std::filesystem::exists(shot); }))
            return 0xFFFFFFFF;
        const std::string ppm = vytest::RunCommand("djpeg -pnm '" + shot.string() + "' 2>/dev/null");
        const std::string header = "P6\n1024 768\n255\n";
        if (ppm.size() != header.size() + (size_t)1024 * 768 * 3 || ppm.compare(0, header.size(), header) != 0)
            return 0xFFFFFFFF;
        const u8* p = reinterpret_cast<const u8*>(ppm.data()) + header.size() + ((size_t)384 * 1024 + 512) * 3;
        return 0xFF000000u | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
    }
    // The window's centre from a read-back (y up).
    u32 WindowCentre() {
        const u32        dims[2] = {1024, 768};
        std::vector<u32> pixels((size_t)dims[0] * dims[1]);
        GrDeviceReadPixels(device, GR_FORMAT_A8R8G8B8, dims, pixels.data());
        return pixels[(size_t)384 * 1024 + 512];
    }
    // Each channel within 12 (the shots are JPEG files).
    static bool NearShot(u32 want, u32 got) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs((int)((want >> shift) & 0xFF) - (int)((got >> shift) & 0xFF)) > 12)
                return false;
        return true;
    }

    std::filesystem::path folder;
    HArchive              archive = nullptr;
    FrameId               scene = 0, dialog = 0, uiRoot = 0;
};

TEST_F(UiRootXTest, AShotWithShiftShowsTheDialogAtItsCentreAndOneWithoutShiftDoesNot) {
    ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
    ASSERT_TRUE(PumpUntil([&] { return NearRgb(ROOTX_DIALOG, WindowCentre()); }));
    const u32 with = ShotCentre("shift+Print", "vy001.jpg");
    EXPECT_TRUE(NearShot(ROOTX_DIALOG, with)) << std::hex << with;
    const u32 without = ShotCentre("Print", "vy002.jpg");
    EXPECT_TRUE(NearShot(ROOTX_SCENE, without)) << std::hex << without;
    // The interface is back once the shot is taken.
    EXPECT_TRUE(FrameIsUiShown());
    EXPECT_TRUE(PumpUntil([&] { return NearRgb(ROOTX_DIALOG, WindowCentre()); }));
}

}  // namespace
