// The carousel control under a parent whose answer to the selection it hands on (a disabled
// selected card) destroys the carousel or clears its cards.
#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/UiCardSelect.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/Texture/GrTexture.h"

#include <algorithm>
#include <filesystem>

namespace {

using namespace ctltest;

// A plain white picture.
HGrMaterial CardPicture() {
    u32 white[16];
    std::fill(white, white + 16, 0xFFFFFFFFu);
    void*       levels[1] = {white};
    const u32   dims[2] = {4, 4};
    HGrTexture  texture = GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, GR_TEXTURE_NO_MIPS);
    const u32   op = 0, flags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 0);
    // The local texture handle is given up once the material exists. The material's handle goes to
    // the caller, who has to close it, as SetUp does after adding each card.
    HandleCloseSafe(texture);
    return material;
}

class UiCardSelectFrameTest : public CtlTest {
protected:
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-cardselect");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
        parent = Plain(root, 1, {0, 0}, {1024, 768});
        const UiCardParams params{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
        cards = Control(parent, 2, UiCardSelectProc, {0, 0}, {1024, 768}, 0, (void*)&params);
        for (u32 i = 0; i < 3; ++i) {
            UiCardAdd add{1, CardPicture(), {0, 0, 1, 1}};
            FrameSendMessage(cards, UI_CARD_MSG_ADD, &add, nullptr);
            HandleCloseSafe(add.picture);
        }
        // The message carries the card index in its pointer argument. Card 0 must be selected for
        // the later disabling to move the selection; no script is installed yet, so this one is
        // not counted.
        FrameSendMessage(cards, UI_CARD_MSG_SET_SELECTED, (void*)(uintptr_t)0, nullptr);
        for (int i = 0; i < 5; ++i)
            Pump();
    }
    void TearDown() override {
        // The script goes before the frame does, so destroying the parent cannot call into a
        // lambda whose captured locals have ended.
        Scripts().erase(parent);
        FrameDestroy(parent);
        CtlTest::TearDown();
        vytest::CloseTestArchive(archive, archivePath);
    }

    FrameId               parent = 0, cards = 0;
    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
};

TEST_F(UiCardSelectFrameTest, AParentThatDestroysOrClearsTheCarouselOnASelectionLeavesNothingBehind) {
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cleared");
        // The first pass destroys the carousel, so the second rebuilds the whole fixture by hand,
        // which gives parent and cards new ids.
        if (!FrameIsValid(cards)) {
            TearDown();
            SetUp();
        }
        u32 selections = 0;
        // selections is captured by reference and cards is read through the fixture, so the script
        // must be erased before this pass ends.
        Scripts()[parent] = [&, destroy](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            const auto* n = (const FrameMsgNotify*)p1;
            if (hdr->msgId != FRAME_MSG_NOTIFY || n->frameId != cards || n->notifyId != UI_CARD_NOTIFY_SELECT)
                return 0;
            ++selections;
            // This runs inside the carousel's own handling of the disable message, so control
            // returns to the carousel's code after its frame, or its cards, are gone.
            if (destroy)
                FrameDestroy(cards);
            else
                FrameSendMessage(cards, UI_CARD_MSG_CLEAR, nullptr, nullptr);
            return 0;
        };
        // The selected card goes out of use: the selection passes to the next card, and the parent hears of it.
        FrameSendMessage(cards, UI_CARD_MSG_DISABLE, (void*)(uintptr_t)0, nullptr);
        // Exactly one notification: clearing the cards from within the answer must not set off
        // another selection.
        EXPECT_EQ(selections, 1u);
        EXPECT_EQ(FrameIsValid(cards) != 0, !destroy);
        // A few more frames run so that leftover use of the destroyed control or cleared cards has
        // a chance to show.
        for (int i = 0; i < 3; ++i)
            Pump();
        Scripts().erase(parent);
    }
}

}  // namespace
