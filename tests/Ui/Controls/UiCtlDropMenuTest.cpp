// The drop menu (open, fill, choose, close, the same-frame reopen guard, disabling), the toggle
// box's elements and its press that waits for the release, and the fitted image's modes.
#include "Support/UiCtlTestUtil.h"

#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlImageFit.h"
#include "Ui/Controls/UiCtlToggleBox.h"

#include "Engine/Controls/Controls.h"

namespace {

using namespace uitest;

// The elements a toggle box asked for, "<element>/<value>@<layer>", recorded by a class added over it.
std::vector<std::string>& DropMenuTestElements() {
    // One list serves the whole process, so what an earlier test recorded stays in it until SetUp
    // or a test clears it.
    static std::vector<std::string> s_elements;
    return s_elements;
}

// Sits over the class under test and writes down its content requests: element 5 with value 7 on
// layer 1 becomes "5/7@1". Element 0 is not recorded. Every message still goes on to the base
// class, so the control keeps working beneath the recorder.
u32 DropMenuTestRecorderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CONTENT_ADD && ((const FrameMsgContentAdd*)p1)->element) {
        const auto* add = (const FrameMsgContentAdd*)p1;
        DropMenuTestElements().push_back(std::to_string(add->element) + "/" + std::to_string(add->value) + "@" +
                                         std::to_string(add->layer));
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class UiCtlDropMenuTest : public UiTest {
protected:
    // The script on the parent plays the owner of both controls and tells them apart by child
    // code: 3 is the drop menu, 4 the toggle box. A control created under another code leaves no
    // trace in fills, chosen or toggles.
    void SetUp() override {
        UiTest::SetUp();
        DropMenuTestElements().clear();
        parent = Plain(root, 0, {0, 0}, {800, 600});
        Scripts()[parent] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId != FRAME_MSG_NOTIFY)
                return 0;
            const auto* n = (const FrameMsgNotify*)p1;
            if (n->notifyId == UI_CTL_DROP_MENU_NOTIFY_FILL && n->childCode == 3) {
                ++fills;
                // The entries are added from inside the fill notification, straight to the frame
                // that sent it. Value 20 takes the disabled message and the separator comes last,
                // so the list ends up as 10, 20 (disabled), 30, separator.
                for (const UiCtlDropMenuItem& item : items)
                    FrameSendMessage(n->frameId, item.value == 20 ? UI_CTL_DROP_MENU_MSG_ADD_DISABLED : UI_CTL_DROP_MENU_MSG_ADD,
                                     (void*)&item, nullptr);
                FrameSendMessage(n->frameId, UI_CTL_DROP_MENU_MSG_ADD_SEPARATOR, nullptr, nullptr);
            } else if (n->notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN && n->childCode == 3) {
                // The chosen entry's value travels in the pointer argument itself, so it is cast
                // back, not dereferenced.
                chosen.push_back((u32)(unsigned_ptr)n->p1);
            } else if (n->childCode == 4 && n->notifyId >= FRAME_NOTIFY_EX) {
                // Lower ids are dropped, so the exact comparisons in the toggle box test see just
                // 8 for a box turned on and 7 for one turned off.
                toggles.push_back(n->notifyId);
            }
            return 0;
        };
        items[0] = {10, {nullptr, nullptr, nullptr, TextEncodeId(1)}};
        items[1] = {20, {nullptr, nullptr, nullptr, TextEncodeId(2)}};
        items[2] = {30, {nullptr, nullptr, nullptr, TextEncodeId(3)}};
    }
    FrameId Menu() {
        // Kept in a member, so the parameter stays valid as long as the fixture, however long the
        // menu holds on to the pointer.
        createParam = {UiCtlToggleBoxProc, (void*)(unsigned_ptr)5};
        const FrameId menu = Control(parent, 3, UiCtlDropMenuProc, {100, 400}, {24, 24}, 0, &createParam);
        Pump();
        return menu;
    }
    // Gives 0 while the menu is closed, which is how the tests tell open from closed.
    static FrameId List(FrameId menu) { return FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_LIST); }
    // Walks the sibling chain, handing each child back in to reach the next, and yields the
    // entries in the order they were added. It starts from List, so call it while the menu is
    // open.
    static std::vector<FrameId> Entries(FrameId menu) {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetRelative(List(menu), FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(List(menu), FRAME_RELATION_NEXT_CHILD, c))
            out.push_back(c);
        return out;
    }
    // A box placed at 100,100 with size 24,24 gives 112,112, the point the toggle box test
    // presses.
    static float2 Centre(FrameId id) {
        const float4 r = RectOf(id);
        return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    }
    void ClickAt(float2 p) {
        Press(p.x, p.y);
        Release(p.x, p.y);
    }

    FrameId                  parent = 0;
    UiCtlDropMenuCreateParam createParam{};
    UiCtlDropMenuItem        items[3]{};
    int                      fills = 0;
    std::vector<u32>         chosen;
    std::vector<u32>         toggles;
};

TEST_F(UiCtlDropMenuTest, APressOpensTheListTheOwnerFillsItAndAChosenEntryClosesIt) {
    const FrameId menu = Menu();
    const FrameId button = FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_BUTTON);
    u32 reported = 0;
    // The button's id comes back through the second pointer and must match the child found by its
    // code.
    FrameSendMessage(menu, UI_CTL_DROP_MENU_MSG_GET_BUTTON, nullptr, &reported);
    EXPECT_EQ(button, reported);
    float2 size;
    FrameMeasure(&size, menu);
    EXPECT_FLOAT_EQ(24, size.x);
    EXPECT_FLOAT_EQ(24, size.y);
    EXPECT_FALSE(List(menu));

    ClickAt(Centre(button));
    ASSERT_TRUE(List(menu)) << Str(RectOf(button));
    // Opening asks the owner once. The count then goes to 2 with the refill and to 3 when the menu
    // is opened again.
    EXPECT_EQ(1, fills);
    Pump();
    const std::vector<FrameId> entries = Entries(menu);
    ASSERT_EQ(4u, entries.size()) << "three entries and a separator";
    EXPECT_EQ(10u, FrameGetUserData(entries[0]));
    EXPECT_FALSE(FrameIsEnabled(entries[1])) << "added disabled";
    EXPECT_EQ(1u, FrameGetChildCode(entries[3])) << "the separator's item code";

    // The refill empties the list and asks again.
    FrameSendMessage(menu, UI_CTL_DROP_MENU_MSG_REFILL, nullptr, nullptr);
    EXPECT_EQ(2, fills);
    Pump();
    // Still four and not eight: the old entries went before the owner added the new ones.
    ASSERT_EQ(4u, Entries(menu).size());

    // The entries are looked up again because the refill replaced the frames whose ids were read
    // earlier. Index 2 is value 30, an enabled entry; index 1 could not be chosen.
    ClickAt(Centre(Entries(menu)[2]));
    EXPECT_EQ((std::vector<u32>{30}), chosen);
    EXPECT_FALSE(List(menu));
    Pump();
    // Open again and close with the button.
    ClickAt(Centre(button));
    ASSERT_TRUE(List(menu));
    Pump();
    ClickAt(Centre(button));
    EXPECT_FALSE(List(menu));
    EXPECT_EQ(3, fills);
    // Closing with the button chooses nothing, so the earlier 30 is still the only value.
    EXPECT_EQ((std::vector<u32>{30}), chosen);
    // The list has to be closed at this point, since adding without one is what asserts. The death
    // test runs the statement in a child process, so this test's own state is untouched.
    EXPECT_DEATH(FrameSendMessage(menu, UI_CTL_DROP_MENU_MSG_ADD, &items[0], nullptr), Asserts("listFrame"));
}

TEST_F(UiCtlDropMenuTest, APressInTheFrameTheListClosedLeavesItClosedAndUnchecked) {
    const FrameId menu = Menu();
    const FrameId button = FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_BUTTON);
    FrameEnable(menu, 0);  // closed already: nothing to close
    FrameEnable(menu, 1);
    Pump();
    ClickAt(Centre(button));
    ASSERT_TRUE(List(menu));
    // Puts the opening in an earlier frame, so that only the closing below shares a frame with the
    // next press.
    Pump();
    // Closed by the menu's owner (disabling it) and pressed in the same frame: stays closed.
    FrameEnable(menu, 0);
    EXPECT_FALSE(List(menu));
    EXPECT_FALSE(FrameIsEnabled(button));
    FrameEnable(menu, 1);
    EXPECT_TRUE(FrameIsEnabled(button));
    const float2 c = Centre(button);
    const float y = c.y;
    // The events are queued by hand and handled by a single Pump. ClickAt delivers its press by
    // itself, and the point here is that no frame passes between the disabling and the press.
    Mouse(EVENT_MOUSE_MOVE, 0, c.x, y, 0);
    Mouse(EVENT_MOUSE_DOWN, 0, c.x, y, 1);
    Mouse(EVENT_MOUSE_UP, 0, c.x, y, 0);
    Pump();
    EXPECT_FALSE(List(menu));
    // The count staying at 1 shows that the list was not opened and closed again unseen: the owner
    // was never asked to fill it.
    EXPECT_EQ(1, fills);
    // Unchecked: the next frame's press opens it.
    Pump();
    // One click has to be enough. A button left checked by the ignored press would only be
    // unchecked by this one, and the list would stay closed.
    ClickAt(c);
    EXPECT_TRUE(List(menu));
    EXPECT_EQ(2, fills);
    // No create parameter is passed here, and the menu insists on one.
    EXPECT_DEATH(Control(parent, 9, UiCtlDropMenuProc, {0, 0}, {10, 10}), Asserts("msg.createParam"));
}

TEST_F(UiCtlDropMenuTest, TheToggleBoxAsksForItsElementsAndATouchPressWaitsForTheRelease) {
    const FrameId box = Control(parent, 4, UiCtlToggleBoxProc, {100, 100}, {24, 24}, 0, (void*)(unsigned_ptr)7);
    FrameAddClass(box, DropMenuTestRecorderProc, 0);
    // Forces a full rebuild and returns a copy of what was asked for, so a later clear does not
    // change a result already taken.
    auto drawn = [&] {
        DropMenuTestElements().clear();
        FrameContentInvalidate(box);
        Pump();
        return DropMenuTestElements();
    };
    using S = std::vector<std::string>;
    // Unchecked, the box asks for element 2 beneath element 5; checked, it asks for 1 beneath 4.
    // The value goes with the upper one, and the highlight adds element 3 on layer 2.
    EXPECT_EQ((S{"2/0@0", "5/7@1"}), drawn());
    FrameSendMessage(box, UI_CTL_TOGGLE_BOX_MSG_SET_HIGHLIGHT, CtlArg(1), nullptr);
    EXPECT_EQ((S{"2/0@0", "5/7@1", "3/0@2"}), drawn());
    FrameSendMessage(box, UI_CTL_TOGGLE_BOX_MSG_SET_HIGHLIGHT, nullptr, nullptr);
    FrameSendMessage(box, UI_CTL_TOGGLE_BOX_MSG_SET_VALUE, CtlArg(9), nullptr);
    FrameSendMessage(box, UI_CTL_TOGGLE_BOX_MSG_SET_CHECKED, CtlArg(1), nullptr);
    EXPECT_EQ((S{"1/0@0", "4/9@1"}), drawn());
    EXPECT_TRUE(toggles.empty()) << "set by the owner: no notification";
    // Back to unchecked, so that the first press below turns the box on and reports 8.
    FrameSendMessage(box, UI_CTL_TOGGLE_BOX_MSG_SET_CHECKED, nullptr, nullptr);

    // A mouse press flips at once.
    Press(112, 112);
    // Checked before the release, which is what shows that the press alone did it.
    EXPECT_EQ((std::vector<u32>{8}), toggles);
    Release(112, 112);
    Press(112, 112);
    Release(112, 112);
    EXPECT_EQ((std::vector<u32>{8, 7}), toggles);
    // A touch waits for the release: inside it flips, outside it stays.
    toggles.clear();
    Touch(EVENT_TOUCH_DOWN, 0, 112, 112);
    Pump();
    EXPECT_TRUE(toggles.empty());
    Touch(EVENT_TOUCH_UP, 0, 112, 112);
    Pump();
    EXPECT_EQ((std::vector<u32>{8}), toggles);
    Touch(EVENT_TOUCH_DOWN, 0, 112, 112);
    Pump();
    // The box spans 100 to 124, so 400,400 is well outside when the touch ends.
    Touch(EVENT_TOUCH_MOVE, 0, 400, 400);
    Pump();
    Touch(EVENT_TOUCH_UP, 0, 400, 400);
    Pump();
    EXPECT_EQ((std::vector<u32>{8}), toggles) << "released outside: still checked";
    EXPECT_EQ((S{"1/0@0", "4/9@1"}), drawn());

    float2 size;
    // Each row holds the space offered and the size expected. The box stays square and takes the
    // smaller side, so 10 by 40 gives 10 by 10; zero means no limit and gives 24.
    const float2 limits[3][2] = {{{100, 100}, {24, 24}}, {{10, 40}, {10, 10}}, {{0, 0}, {24, 24}}};
    for (const auto& limit : limits) {
        FrameMeasureIn(&size, box, &limit[0]);
        EXPECT_FLOAT_EQ(limit[1].x, size.x);
        EXPECT_FLOAT_EQ(limit[1].y, size.y);
    }
    // Style 0x1000: no background element, and the mouse passes through.
    FrameDestroy(box);
    const FrameId quiet = Control(parent, 5, UiCtlToggleBoxProc, {300, 100}, {24, 24}, UI_CTL_TOGGLE_BOX_STYLE_NO_MOUSE);
    FrameAddClass(quiet, DropMenuTestRecorderProc, 0);
    DropMenuTestElements().clear();
    Pump();
    // With no create parameter the value is 0, and the upper element of an unchecked box is all
    // that remains.
    EXPECT_EQ((S{"5/0@1"}), DropMenuTestElements());
}

TEST_F(UiCtlDropMenuTest, TheFittedImageStretchesCoversAndFitsWithoutGrowingOrShrinkingTheWrongWay) {
    // A 2:1 image, so that width and height ask for different scales in most of the rows below.
    const u32 dims[2] = {64, 32};
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_A8R8G8B8, 7, 0, dims);
    const u32 index = FrameImageListAlloc(list);
    struct Row {
        u32    mode;
        float2 frame;
        float4 rect;
    };
    // Contain takes the smaller scale, capped at 1: 200 by 100 would allow 3.125, so the image
    // stays 64 by 32 and is centred at (200 - 64) / 2 = 68 and (100 - 32) / 2 = 34. Cover takes
    // the larger, at least 1: 128 by 128 needs 2 and 4, so 4 gives 256 by 128, starting at (128 -
    // 256) / 2 = -64.
    const Row rows[] = {
        {UI_CTL_IMAGE_FIT_STRETCH, {200, 100}, {0, 0, 200, 100}},
        {UI_CTL_IMAGE_FIT_CONTAIN, {200, 100}, {68, 34, 132, 66}},   // never grown
        {UI_CTL_IMAGE_FIT_CONTAIN, {32, 32}, {0, 8, 32, 24}},       // shrunk by 0.5
        {UI_CTL_IMAGE_FIT_COVER, {32, 8}, {-16, -12, 48, 20}},      // never shrunk
        {UI_CTL_IMAGE_FIT_COVER, {128, 128}, {-64, 0, 192, 128}},   // grown by 4
        {0x103, {200, 100}, {68, 34, 132, 66}},                     // only the low byte counts
    };
    for (const Row& row : rows) {
        const FrameId image = Control(parent, 6, UiCtlImageFitProc, {10, 10}, row.frame, 0, (void*)(unsigned_ptr)row.mode);
        Pump();
        EXPECT_EQ(0u, LayerCount(image, 5)) << "no image yet";
        CtlImageListSetImage(image, list, index);
        Pump();
        ASSERT_EQ(1u, LayerCount(image, 5)) << row.mode;
        // The rectangle is in the frame's own space, so the frame's position at 10,10 does not
        // show in it.
        const float4 got = QuadRect(LayerModel(image, 5, 0));
        EXPECT_PRED2(SameRect, row.rect, got) << row.mode << " " << Str(got);
        float2 size;
        const float2 available{300, 200};
        FrameMeasureIn(&size, image, &available);
        // In a fitting mode the control takes the width it is offered, not the image's 64.
        EXPECT_FLOAT_EQ(300, size.x);
        // Each round reuses child code 6, so the frame goes before the next is created.
        FrameDestroy(image);
    }
    // Mode 0: the image list control's own drawing at its natural size.
    const FrameId natural = Control(parent, 7, UiCtlImageFitProc, {10, 10}, {200, 100}, 0, nullptr);
    CtlImageListSetImage(natural, list, index);
    Pump();
    float2 size;
    FrameMeasure(&size, natural);
    // The image's own 64 by 32, although the frame was created 200 by 100.
    EXPECT_FLOAT_EQ(64, size.x);
    EXPECT_FLOAT_EQ(32, size.y);
    EXPECT_EQ(1u, LayerCount(natural, 5));
    HandleClose(list);
}

}  // namespace
