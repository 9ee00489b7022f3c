// The skill image control drawn by the frame system on the OpenGL ES 3 back end (headless, Mesa),
// its art read from an archive of synthetic files: a red icon inside its frame cell (the cell's
// colour on the border), its desaturated form grey at the centre, and the empty slot's art in
// its own cell for a skill past the table. The window is 1024 x 768 so that the UI scale is 1.
#include "Support/CtlTestUtil.h"
#include "Support/Gl/GlTestScene.h"
#include "Support/TestArchive.h"

#include "Base/Rtl/Exe/File.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/GrImage.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using Controls::SkillImage::GetFrameCell;
using Controls::SkillImage::Procs;
using Controls::SkillImage::SetProcs;

constexpr u32 RED = 0xFFE02010, EMPTY_ART = 0xFF30C040, ICON_FILE = 9005;

u32 CellColour(u32 cell) { return 0xFF000000 | (0x20 + 0x10 * cell) << 8 | (0xF0 - 0x10 * cell); }

bool Near(u32 want, u32 got, int tolerance) {
    for (u32 shift : {0u, 8u, 16u})
        if (std::abs((int)((want >> shift) & 0xFF) - (int)((got >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class GmCtlSkImageFrameGlTest : public GrGlDeviceTest {
protected:
    GmCtlSkImageFrameGlTest() {
        m_width  = 1024;
        m_height = 768;
    }
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-skimg-gl");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        // The frame art: twelve 56 x 56 cells, four a row, each an 8-texel border of its own
        // colour around a clear centre.
        std::vector<u32> frames(256 * 256, 0);
        for (u32 cell = 0; cell < GM_CTL_SKILL_IMAGE_FRAME_CELLS; ++cell) {
            const u32 x0 = 56 * (cell % 4), y0 = 56 * (cell / 4);
            for (u32 y = 0; y < 56; ++y)
                for (u32 x = 0; x < 56; ++x)
                    if (x < 8 || y < 8 || x >= 48 || y >= 48)
                        frames[(y0 + y) * 256 + x0 + x] = CellColour(cell);
        }
        vytest::WriteArchiveImage(archive, GM_CTL_SKILL_IMAGE_ART_FRAMES, 256, 256, frames);
        vytest::WriteArchiveImage(archive, GM_CTL_SKILL_IMAGE_ART_EMPTY, 64, 64, std::vector<u32>(64 * 64, EMPTY_ART));
        vytest::WriteArchiveImage(archive, ICON_FILE, 64, 64, std::vector<u32>(64 * 64, RED));

        for (u32 id = 0; id < 8; ++id) {
            SkillData s{};
            s.skillId    = id;
            s.type       = 16;
            s.iconFileId = 9000 + id;
            skills.push_back(s);
        }
        skills[5].type = 8;  // framed by type: cell 4
        ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
        Procs procs{};
        procs.getTarget      = [] { return 0u; };
        procs.isValid        = [](u32) { return 0u; };
        procs.getAllegiance  = [](u32) { return 0u; };
        procs.getControlled  = [] { return 0u; };
        procs.isObserver     = [] { return 0u; };
        procs.getInventoryId = [](u32) { return 0u; };
        procs.getWeaponType  = [](u32) { return 0u; };
        SetProcs(&procs);
        PrefStoreStart();

        EvtTestReset();
        EvtTestSetCreateBinding(evttest::TEST_WORKER);
        EventSetFrameRate(0);
        EventResetDispatchedStateForTest();
        FrameResetForTest();
        context = EventContextCreate(evttest::OnStartNothing, 0, nullptr, nullptr);
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(EventContextPump(context, now), 1u);
        const u32 size[2] = {m_width, m_height}, dpi[2] = {96, 96};
        EventDispatchedStateUpdate(EVENT_WINDOW_SIZE, size, 8);
        EventDispatchedStateUpdate(EVENT_DPI_CHANGED, dpi, 8);
        PropContextSet(context->prop);
        GrGlDeviceTest::SetUp();
        if (!m_device)
            return;
        FrameInit(m_device);
    }
    void TearDown() override {
        if (context) {
            PropContextSet(context->prop);
            FrameShutdown();  // the class goes with the frame system, and the icon cache with it
            EventContextClose();
            PropContextSet(nullptr);
            for (int i = 0; i < 8 && EventContextPump(context, now += 16); ++i) {
            }
        }
        PropContextSet(nullptr);
        GrGlDeviceTest::TearDown();
        FrameResetForTest();
        EvtTestSetCreateBinding(0);
        PrefStoreStop();
        SetProcs(nullptr);
        ConstSkillSetTableForTest(nullptr, 0);
        vytest::CloseTestArchive(archive, archivePath);
    }
    void Pump() {
        PropContextSet(nullptr);
        ASSERT_EQ(EventContextPump(context, now += 16), 1u);
        PropContextSet(context->prop);
    }
    // The read-back pixel at a point in UI units, y growing upwards.
    u32 PixelAt(const std::vector<u32>& pixels, float x, float y) const {
        const u32 col = (u32)x, row = m_height - 1 - (u32)y;
        return pixels[(size_t)row * m_width + col];
    }
    // Pumps until the pixel at the point satisfies test (the textures load on a worker), at most
    // 500 frames; returns the last pixel read.
    u32 PumpUntil(float x, float y, const std::function<bool(u32)>& test) {
        u32 pixel = 0;
        for (int i = 0; i < 500; ++i) {
            Pump();
            pixel = PixelAt(ReadBack(), x, y);
            if (test(pixel))
                break;
        }
        return pixel;
    }

    std::filesystem::path  archivePath;
    HArchive               archive = nullptr;
    std::vector<SkillData> skills;
    EventContext*          context = nullptr;
    u32                    now     = 1000;
};

}  // namespace

TEST_F(GmCtlSkImageFrameGlTest, TheFrameDrawsTheIconInItsCellGreyWhenDesaturatedAndTheEmptySlot) {
    ASSERT_NE(m_device, nullptr);
    constexpr u32 STYLE = GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME;
    const FrameId image = FrameCreate(0, STYLE, 1, Controls::SkillImage::FrameProc, nullptr, nullptr);
    const float2  pos{64, 64}, size{112, 112};
    FramePlace(image, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)5, nullptr);
    Pump();
    const float4 r = FrameGet(image)->client;
    ASSERT_GT(r.x1 - r.x0, 40.0f);
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2, bx = r.x0 + 2;
    const u32   cell = GetFrameCell(5, STYLE), emptyCell = GetFrameCell(0, STYLE);
    ASSERT_EQ(4u, cell);
    ASSERT_EQ(0u, emptyCell);

    const u32 centre = PumpUntil(cx, cy, [](u32 p) { return Near(RED, p, 8); });
    EXPECT_TRUE(Near(RED, centre, 8)) << std::hex << "centre " << centre;
    const u32 border = PixelAt(ReadBack(), bx, cy);
    EXPECT_TRUE(Near(CellColour(cell), border, 8)) << "cell " << cell << std::hex << " border " << border;
    EXPECT_TRUE(Near(0xFF000000, PixelAt(ReadBack(), r.x0 - 4, cy), 8)) << "nothing drawn outside the frame";

    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, (void*)1, nullptr);
    const u32 grey = PumpUntil(cx, cy, [](u32 p) { return !Near(RED, p, 8); });
    const int gr = (grey >> 16) & 0xFF, gg = (grey >> 8) & 0xFF, gb = grey & 0xFF;
    EXPECT_NEAR(gr, gg, 4) << std::hex << grey;
    EXPECT_NEAR(gg, gb, 4) << std::hex << grey;
    EXPECT_GT(gr, 0x20) << "not black";

    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, nullptr, nullptr);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)CONST_SKILLS, nullptr);
    const u32 empty = PumpUntil(cx, cy, [](u32 p) { return Near(EMPTY_ART, p, 8); });
    EXPECT_TRUE(Near(EMPTY_ART, empty, 8)) << std::hex << "empty slot " << empty;
    EXPECT_TRUE(Near(CellColour(emptyCell), PixelAt(ReadBack(), bx, cy), 8)) << "empty slot's cell " << emptyCell;
    FrameDestroy(image);
    Pump();
}
