// The character kind page in the game window on a private X server (Xvfb), drawn by the OpenGL ES
// 3 back end: the two cards' pictures (solid colours in an archive of our own) show at the
// projected centres of the cards, and the Right key typed with xdotool selects the PvP card.
#include "Support/CtlXWindow.h"
#include "Support/TestArchive.h"

#include "Ui/Pregame/UiCharKind.h"
#include "Ui/UiCardSelect.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/GrImage.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace ctltest;

constexpr u32 KINDX_ROLE_PLAY_COLOUR = 0xFFE02020;
constexpr u32 KINDX_PVP_COLOUR       = 0xFF2040E0;

u32 g_kindxRolePlay = 1, g_kindxPvp = 1;
const UiCharKindAccess s_kindxAccess = {[] { return g_kindxRolePlay; }, [] { return g_kindxPvp; }};

std::vector<std::string> g_kindxHeard;  // "<child code>:<notification> <first word> <second word>"

// A class over the page that hears what its children tell it, then lets the page handle it.
u32 KindxListener(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* n = (const FrameMsgNotify*)p1;
        std::string line = std::to_string(n->childCode) + ":" + std::to_string(n->notifyId);
        if (n->childCode == UI_CHAR_KIND_CHILD_CARDS && n->notifyId == UI_CARD_NOTIFY_SELECT && n->p1)
            line += " " + std::to_string(((const u32*)n->p1)[0]) + " " + std::to_string(((const u32*)n->p1)[1]);
        g_kindxHeard.push_back(line);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class UiCharKindXTest : public testing::Test, protected CtlXWindow {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("vy-kindx-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(vytest::OpenDefaultArchive(folder / "pictures.dat", &archive));
        WritePicture(UI_CHAR_KIND_FILE_ROLE_PLAY, KINDX_ROLE_PLAY_COLOUR);
        WritePicture(UI_CHAR_KIND_FILE_PVP, KINDX_PVP_COLOUR);
        Scripts().clear();
        g_kindxHeard.clear();
        g_kindxRolePlay = g_kindxPvp = 1;
        UiCharKindSetAccessForTest(&s_kindxAccess);
        Start(u"Kind page");
    }
    void TearDown() override {
        if (page && FrameIsValid(page))
            FrameDestroy(page);
        UiCharKindSetAccessForTest(nullptr);
        Scripts().clear();
    }
    ~UiCharKindXTest() override {
        PropContextSet(nullptr);  // the archive belongs to the default context
        if (archive)
            HandleClose(archive);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // A 64 x 64 picture of one colour, a DDS file stored under the archive id.
    void WritePicture(u32 fileId, u32 argb) {
        const u32 dims[2] = {64, 64};
        void*     bits    = GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, 1, nullptr);
        u32*      level   = (u32*)((u8* const*)bits)[0];
        std::fill(level, level + 64 * 64, argb);
        const std::string    file = (folder / (std::to_string(fileId) + ".dds")).string();
        const std::u16string wide(file.begin(), file.end());
        ASSERT_TRUE(GrImageWriteFile(wide.c_str(), bits, nullptr, GR_FORMAT_A8R8G8B8, dims, 1));
        GrImageFree(bits);
        std::ifstream           in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        u32   error  = 0;
        HFile stored = FileOpenId(fileId, FILE_OPEN_WRITE, &error);
        ASSERT_NE(stored, nullptr) << error;
        FileWrite(stored, bytes.data(), (u32)bytes.size());
        HandleClose(stored);
    }

    // The window's pixels at UI points (scale 1: pixels, y up), as 0xAARRGGBB, from one read-back.
    std::vector<u32> PixelsAt(std::initializer_list<float2> points) {
        const u32        dims[2] = {1024, 768};
        std::vector<u32> pixels((size_t)dims[0] * dims[1]);
        GrDeviceReadPixels(device, GR_FORMAT_A8R8G8B8, dims, pixels.data());
        std::vector<u32> out;
        for (const float2& p : points)
            out.push_back(pixels[(size_t)(767 - (u32)p.y) * dims[0] + (u32)p.x]);  // top row first
        return out;
    }

    // Where the carousel's camera shows card index of count: its path point projected into the
    // window (the card's picture is centred on it).
    static float2 CardCentre(FrameId cards, u32 index, u32 count) {
        const UiCardParams params{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
        const float4       rect = FrameGet(cards)->rect;
        const float        w = rect.x1 - rect.x0, h = rect.y1 - rect.y0, aspect = w / h;
        TArray<Vec3>       path{8};
        float              viewWidth = 0, fov = 0;
        UiCardBuildPath(params, aspect, &path, &viewWidth, &fov);
        Vec3 p, direction;
        UiCardPathEval(path.Ptr(), path.Count(), UiCardPathPosition(index, count, params.visibleCards, 0), &p,
                       &direction);
        // The eye 1.3032253 before the origin looking along z; the frustum's half width at depth 1
        // is tan(fov / 2), its half height that over the aspect.
        const float depth = p.z + 1.3032253f, t = std::tan(fov / 2);
        const float nx = p.x / depth / t, ny = p.y / depth / (t / aspect);
        return {rect.x0 + (nx + 1) / 2 * w, rect.y0 + (ny + 1) / 2 * h};
    }

    std::filesystem::path folder;
    HArchive              archive = nullptr;
    FrameId               page = 0;
};

// The page as the pregame makes it, over the window, with the listener; its carousel.
FrameId UiCharKindXTest_Open(FrameId* page) {
    *page = FrameCreate(0, 0x80, 2, UiCharKindProc, nullptr, nullptr);
    const float2 pos{0, 0}, size{1024, 768};
    FramePlace(*page, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameAddClass(*page, KindxListener, 0);
    // The page's form (a start-up form file) places the carousel over the page; here the test does.
    const FrameId cards = FrameGetChild(*page, UI_CHAR_KIND_CHILD_CARDS);
    if (cards)
        FramePlace(cards, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    return cards;
}

// Saturation as the spread of the colour channels.
int KindxSpread(u32 argb) {
    const int r = (int)((argb >> 16) & 0xFF), g = (int)((argb >> 8) & 0xFF), b = (int)(argb & 0xFF);
    return std::max({r, g, b}) - std::min({r, g, b});
}

TEST_F(UiCharKindXTest, TheCardsShowTheirPicturesAndTheRightKeySelectsThePvpCard) {
    ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
    FrameId cards = UiCharKindXTest_Open(&page);
    ASSERT_TRUE(cards);
    u32 selected = 99;
    FrameSendMessage(cards, UI_CARD_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, (u32)UI_CHAR_KIND_ROLE_PLAY);

    for (int i = 0; i < 3; ++i)
        Pump();
    const float2 rolePlay = CardCentre(cards, 0, 2), pvp = CardCentre(cards, 1, 2);
    EXPECT_LT(rolePlay.x, 512.0f) << "the role-play card stands left";
    EXPECT_GT(pvp.x, 512.0f);
    // The cards flip up one after another within about 40 frames and their pictures load in the
    // background; a read-back costs as much as a frame, so the pixels are looked at after them.
    for (int i = 0; i < 40; ++i)
        Pump();
    std::vector<u32> seen;
    const bool       shown = PumpUntil([&] {
        seen = PixelsAt({rolePlay, pvp});
        return NearRgb(KINDX_ROLE_PLAY_COLOUR, seen[0]) && NearRgb(KINDX_PVP_COLOUR, seen[1]);
    });
    EXPECT_TRUE(shown) << std::hex << seen[0] << " " << seen[1] << std::dec << " at " << rolePlay.x << ","
                       << rolePlay.y << " and " << pvp.x << "," << pvp.y;

    g_kindxHeard.clear();
    Xdo("key --window " + Window() + " Right");
    ASSERT_TRUE(PumpUntil([&] {
        FrameSendMessage(cards, UI_CARD_MSG_GET_SELECTED, nullptr, &selected);
        return selected == UI_CHAR_KIND_PVP;
    }));
    const std::string chosen = std::to_string(UI_CHAR_KIND_CHILD_CARDS) + ":" + std::to_string(UI_CARD_NOTIFY_SELECT) +
                               " 0 " + std::to_string(UI_CHAR_KIND_PVP);
    EXPECT_NE(std::find(g_kindxHeard.begin(), g_kindxHeard.end(), chosen), g_kindxHeard.end());

    // Without PvP access the PvP card's picture is greyed (a third of its saturation, darker), and
    // the role-play card keeps its colour.
    FrameDestroy(page);
    g_kindxPvp = 0;
    cards = UiCharKindXTest_Open(&page);
    ASSERT_TRUE(cards);
    for (int i = 0; i < 43; ++i)
        Pump();
    const bool greyed = PumpUntil([&] {
        seen = PixelsAt({rolePlay, pvp});
        return NearRgb(KINDX_ROLE_PLAY_COLOUR, seen[0]) && seen[1] != 0xFF000000u &&
               KindxSpread(seen[1]) < KindxSpread(KINDX_PVP_COLOUR) / 2;
    });
    EXPECT_TRUE(greyed) << std::hex << seen[0] << " " << seen[1];
    EXPECT_GT(KindxSpread(seen[1]), 0) << "greyed, not grey: some colour stays";
}

}  // namespace
