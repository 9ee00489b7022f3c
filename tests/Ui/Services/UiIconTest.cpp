// Icons: the least-recently-used caches (eviction, PvP keys, invalidation), the image lists and
// a skill slot drawn from synthetic art and read back.
#include "Support/UiCtlTestUtil.h"

#include "Base/Rtl/Exe/File.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Material/GrMaterialPriv.h"
#include "Ui/Services/UiIcon.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using uitest::UiTest;

// Checks the icon caches and the skill images without real art. For the caches, RecordingMaker
// replaces the real maker and notes its arguments in Made, so an entry there stands for a cache
// miss and a hit leaves no trace. For the skill images, synthetic art goes into the test archive,
// LoadArt waits until it is decoded, and ImagePixels copies one 56 x 56 cell back from its page
// texture. The list Made returns is shared by the tests, which is why SetUp clears it.
std::vector<std::pair<u32, u32>>& Made() {
    static std::vector<std::pair<u32, u32>> s_made;
    return s_made;
}
HGrTexture RecordingMaker(u32 id, u32 second) {
    Made().push_back({id, second});
    // The id becomes the low bits of an opaque colour, so different ids give different colours.
    const u32 colour = 0xFF000000 | id;
    return GrTextureCreateColor(&colour);
}

class UiIconTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Made().clear();
    }
    void TearDown() override {
        UiIconShutdown();
        UiTest::TearDown();
    }
    // The art files read and decoded (their reads run on the worker pool): the frames until the
    // file textures of these ids are ready, with a long cap.
    void LoadArt(std::initializer_list<u32> fileIds) {
        std::vector<HGrTexture> textures;
        for (u32 id : fileIds)
            for (u32 flags : {0u, 0x10u, 0x20u, 0x30u})
                textures.push_back(GrTextureLoad(Art(id).c_str(), flags));
        // Waiting starts only after the loads have all been issued, and the handles stay open
        // until the last texture is finished.
        for (HGrTexture t : textures)
            IGrTextureFinish(IGrTextureFromHandle(t));
        for (HGrTexture t : textures)
            HandleClose(t);
    }
    // The pixels of an image of a list in one layer (0 or 1): its page texture read back at the
    // image's place, 56 x 56 row by row.
    static std::vector<u32> ImagePixels(HFrameImageList list, u32 index, u32 layer) {
        float2            texDims, texPos;
        HGrMaterial       material = FrameImageListGetImage(list, index, &texDims, &texPos);
        const auto*       m        = (const CIGrMaterial*)IGrMaterialFromHandle(material);
        std::vector<u32>  out;
        // A missing layer, or a cell that does not fit on the page, gives an empty result. Callers
        // therefore assert the size before they index into it.
        if (layer < m->m_textureSet->m_count) {
            CIGrTexture* texture = m->m_textureSet->m_textures[layer];
            IGrTextureFinish(texture);
            const u32 textureId = IGrTextureGetId(texture);
            u32       dims[2], levels, flags;
            DdiTextureGetDesc(textureId, dims, &levels, &flags);
            std::vector<u32> page(dims[0] * dims[1]);
            // Asked for as A8R8G8B8 with tightly packed rows, so Channel can take red at shift 16,
            // green at 8 and blue at 0.
            DdiTextureBlt(textureId, page.data(), GR_FORMAT_A8R8G8B8, dims[0] * 4, 0);
            // The place is a fraction of the page. The cast cuts off any part of a pixel, so 56.5
            // becomes 56.
            const u32 x0 = (u32)(texPos.x * dims[0]), y0 = (u32)(texPos.y * dims[1]);
            if (dims[0] >= x0 + UI_ICON_SIZE && dims[1] >= y0 + UI_ICON_SIZE)
                for (u32 y = 0; y < UI_ICON_SIZE; ++y)
                    for (u32 x = 0; x < UI_ICON_SIZE; ++x)
                        out.push_back(page[(y0 + y) * dims[0] + x0 + x]);
        }
        HandleClose(material);
        return out;
    }
    static int Channel(u32 argb, u32 shift) { return (int)((argb >> shift) & 0xFF); }
};

TEST_F(UiIconTest, TheNinetiethItemEvictsTheFirstAndAskingAgainMakesItAnew) {
    UiIconCache* items = UiIconGetCacheForTest(UI_ICON_CACHE_ITEMS);
    items->SetMaker(RecordingMaker);
    HGrTexture first = UiIconGetItem(1);
    // Kept for its address alone. The cache holds the texture after the handle is closed, so a
    // later hit must return this same object.
    const CIGrTexture* firstObject = IGrTextureFromHandle(first);
    HandleClose(first);
    for (u32 id = 2; id <= 89; ++id)
        HandleClose(UiIconGetItem(id));
    EXPECT_EQ(89u, items->GetCount());
    EXPECT_TRUE(items->Contains(1));
    HGrTexture again = UiIconGetItem(1);  // a hit: item 1 is now the newest
    EXPECT_EQ(firstObject, IGrTextureFromHandle(again));
    HandleClose(again);
    // 89 items and 89 makes: the second request for item 1 made nothing.
    EXPECT_EQ(89u, Made().size());
    EXPECT_EQ(2u, items->Oldest());
    HandleClose(UiIconGetItem(90));
    EXPECT_FALSE(items->Contains(2)) << "the least recently asked for goes";
    EXPECT_TRUE(items->Contains(1));
    EXPECT_EQ(89u, items->GetCount());
    // The cache holds 3 to 89, then 1, then 90, oldest first. Of these 88 new items the first 87
    // push out 3 to 89, and the last one, 178, pushes out item 1.
    for (u32 id = 91; id <= 178; ++id)
        HandleClose(UiIconGetItem(id));
    EXPECT_FALSE(items->Contains(1));
    Made().clear();
    HandleClose(UiIconGetItem(1));
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{1, 0}}), Made()) << "made anew";
}

TEST_F(UiIconTest, PvpItemKeysAndTheMakersArguments) {
    UiIconCache* pvp = UiIconGetCacheForTest(UI_ICON_CACHE_PVP_ITEMS);
    pvp->SetMaker(RecordingMaker);
    HandleClose(UiIconGetPvpItem(3, 1));
    HandleClose(UiIconGetPvpItem(4, 0));
    HandleClose(UiIconGetPvpItem(3, 1));
    // Both keys fit index * 340 + second argument: 3 * 340 + 1 = 1021 and 4 * 340 + 0 = 1360.
    EXPECT_TRUE(pvp->Contains(1021));
    EXPECT_TRUE(pvp->Contains(1360));
    EXPECT_EQ(2u, pvp->GetCount());
    // Three requests but two makes, since the third repeats the first. The maker receives the
    // separate arguments, not the combined key.
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{3, 1}, {4, 0}}), Made());
    UiIconCache* unlocks = UiIconGetCacheForTest(UI_ICON_CACHE_PVP_UNLOCKS);
    unlocks->SetMaker(RecordingMaker);
    HandleClose(UiIconGetPvpUnlock(7));
    EXPECT_TRUE(unlocks->Contains(7));
    EXPECT_DEATH(UiIconGetItem(0), "itemId");
    EXPECT_DEATH(UiIconGetPvpItem(0, 1), "pvpIndex");
    EXPECT_DEATH(UiIconGetPvpUnlock(0), "unlockIndex");
}

TEST_F(UiIconTest, InvalidatingAnItemTellsTheWindowsForgettingDoesNot) {
    UiIconGetCacheForTest(UI_ICON_CACHE_ITEMS)->SetMaker(RecordingMaker);
    std::vector<u32> heard;
    const FrameId    window = Plain(root, 0, {0, 0}, {10, 10});
    // The window has to register for the message before its script can hear it.
    FrameRegisterMessage(window, UI_MSG_ITEM_ICON_CHANGED);
    ctltest::Scripts()[window] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == UI_MSG_ITEM_ICON_CHANGED)
            heard.push_back((u32)(uintptr_t)p1);
        return 0;
    };
    HandleClose(UiIconGetItem(5));
    HandleClose(UiIconGetItem(6));
    UiIconInvalidateItem(5);
    UiIconForgetItem(6);
    UiIconCache* items = UiIconGetCacheForTest(UI_ICON_CACHE_ITEMS);
    EXPECT_FALSE(items->Contains(5));
    EXPECT_FALSE(items->Contains(6));
    EXPECT_EQ(0u, items->GetCount());
    // Both items have left the cache, but only the invalidated one was announced.
    EXPECT_EQ(std::vector<u32>{5}, heard);
}

TEST_F(UiIconTest, AnEmptySkillSlotDesaturatedShowsTheEmptyPictureGreyedUnderItsFrame) {
    // Overlay art: five 56 x 56 cells of 256 x 128; overlay 0 a red border of 4 around a clear
    // centre. The empty-slot picture: green.
    std::vector<u32> overlays(256 * 128, 0x00000000);
    for (u32 y = 0; y < 56; ++y)
        for (u32 x = 0; x < 56; ++x)
            if (x < 4 || y < 4 || x >= 52 || y >= 52)
                overlays[y * 256 + x] = 0xFFE00000;
    vytest::WriteArchiveImage(archive, UI_ICON_ART_OVERLAYS, 256, 128, overlays);
    vytest::WriteArchiveImage(archive, UI_ICON_ART_EMPTY_SLOT, 64, 64, std::vector<u32>(64 * 64, 0xFF20C040));
    // Both images are in the archive before the icon code starts, and LoadArt then waits for them,
    // so no slot is drawn from unfinished art.
    UiIconInit();
    LoadArt({UI_ICON_ART_OVERLAYS, UI_ICON_ART_EMPTY_SLOT});
    // Starting a second time without a shutdown in between ends the process.
    EXPECT_DEATH(UiIconInit(), "!s_overlaysSkills");

    const struct {
        u32  flags;
        bool grey;
    } rows[] = {{UI_ICON_EMPTY_SLOT, false}, {UI_ICON_EMPTY_SLOT | UI_ICON_DESATURATE, true}};
    for (const auto& row : rows) {
        HFrameImageList list = UiIconCreateImageList(2, 0);
        // Fills the second of the two images, so a wrong offset into the page would show.
        UiIconSetSkillImage(list, 1, 0, row.flags);
        const std::vector<u32> icon = ImagePixels(list, 1, 0), frame = ImagePixels(list, 1, 1);
        ASSERT_EQ(56u * 56u, icon.size());
        ASSERT_EQ(56u * 56u, frame.size());
        // The middle pixel lies inside the clear centre. Column 1 of the middle row lies inside
        // the border, which is 4 wide.
        const u32 centre = icon[28 * 56 + 28], border = frame[28 * 56 + 1];
        EXPECT_EQ(0u, frame[28 * 56 + 28] >> 24) << "the frame's centre is clear";
        // How far green stands above the weaker of red and blue. The art has green 0xC0 and red
        // 0x20, so the spread is 160 in full colour and about 40 when desaturated.
        const int spread = Channel(centre, 8) - std::min(Channel(centre, 16), Channel(centre, 0));
        if (row.grey) {
            // Saturation 0.25 keeps a quarter of the colour's spread around its value.
            EXPECT_NEAR((0xC0 - 0x20) / 4, spread, 8) << std::hex << centre;
        } else {
            EXPECT_NEAR(0xC0 - 0x20, spread, 8) << std::hex << centre;
            EXPECT_NEAR(0xC0, Channel(centre, 8), 8);
        }
        // The border art is 0xE0 red with no green, well over the required lead of 0x40.
        EXPECT_GT(Channel(border, 16), Channel(border, 8) + 0x40) << "the red frame " << std::hex << border;
        HandleClose(list);
    }
    // A skill past the table draws the empty slot (logged), not an assertion.
    HFrameImageList list = UiIconCreateImageList(1, UI_ICON_LIST_COMPRESSED);
    UiIconSetSkillImage(list, 0, 3436, 0);
    const std::vector<u32> pixels = ImagePixels(list, 0, 0);
    ASSERT_EQ(56u * 56u, pixels.size());
    // The picture's green is 0xC0. This list is made with the compressed flag, and the check is a
    // loose lower bound instead of a near match.
    EXPECT_GT(Channel(pixels[28 * 56 + 28], 8), 0x80) << "the empty-slot picture";
    HandleClose(list);
}

}  // namespace
