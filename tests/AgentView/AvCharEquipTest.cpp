// Character attachments: link objects wait for their models' fade before they go, and the
// water's wake follows the focus character alone.
#include "AvTestKit.h"

#include "AgentView/AvChar.h"
#include "Base/Rtl/Exe/File.h"

#include <string>

namespace {

using namespace avtest;

struct BareChar : CAvChar {
    BareChar(u32 agentId, u32 allegiance) : CAvChar(agentId, allegiance, BareView{}) {}
};

class AvCharEquip : public AvTest {
protected:
    CAvChar* AddChar(AgentId id, float x, float y, u32 allegiance = 1) {
        AddAgent(id, x, y);
        auto* view = new BareChar(id, allegiance);
        ManagerAddAgent(view);
        return view;
    }
    // A model registered under the archive path of a file id, so the views find it by id.
    HModel FileModel(u32 fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, path);
        return MakeModel(path, {{1, 0, 100000}});
    }
};

TEST_F(AvCharEquip, ALinkObjectWhoseModelStillFadesGoesWhenTheFadeEnds) {
    CAvChar* view = AddChar(1, 1000, 1000);
    view->SetModel(MakeModel(u"body", {{1, 0, 100000}}, {}, {{0x8EBF, 0, 0, -50}}));
    FileModel(7001);
    ASSERT_NE(view->AttachLink(1, 5, 7001, 1, 0x3), nullptr);
    ASSERT_NE(view->m_linkObjects.Head(), nullptr);
    // Asked again with bit 0: the one there is answered.
    EXPECT_EQ(view->AttachLink(1, 5, 7001, 1, 0x3), view->m_linkObjects.Head());

    ModelSetFadeTimeForTest([](HModel, u32) { return 0.7f; });
    view->DetachLink(1, 5);
    ASSERT_NE(view->m_linkObjects.Head(), nullptr);
    EXPECT_EQ(view->m_linkObjects.Head()->pending, 1u);
    ModelSetFadeTimeForTest([](HModel, u32) { return 0.0f; });
    TriggerUpdate(0.65f);
    EXPECT_NE(view->m_linkObjects.Head(), nullptr);
    TriggerUpdate(0.1f);
    EXPECT_EQ(view->m_linkObjects.Head(), nullptr);

    // Nothing attaches to the dead.
    view->m_charFlags |= AV_CHAR_FLAG_DEAD_SHOWN;
    EXPECT_EQ(view->AttachLink(1, 5, 7001, 1, 0x3), nullptr);
}

TEST_F(AvCharEquip, OnlyTheFocusCharacterGetsTheWakeOfItsWater) {
    FileModel(143790);
    Map().water     = -10;  // z grows downwards: the ground at 0 lies 10 under the surface
    Map().waterType = 3;    // a wake, no splash
    CAvChar* focus = AddChar(1, 1000, 1000);
    CAvChar* other = AddChar(2, 1200, 1000);
    focus->SetFocus(true);
    const u32 before = GhostGetLiveCount();
    focus->Update(0.01f);
    other->Update(0.01f);
    EXPECT_TRUE(focus->m_charFlags & AV_CHAR_FLAG_IN_WATER);
    EXPECT_TRUE(other->m_charFlags & AV_CHAR_FLAG_IN_WATER);
    EXPECT_FALSE(focus->m_charFlags & AV_CHAR_FLAG_DEEP_WATER);  // not more than 24 below the surface
    Map().water = -30;
    focus->Update(0.01f);
    EXPECT_TRUE(focus->m_charFlags & AV_CHAR_FLAG_DEEP_WATER);
    EXPECT_EQ(GhostGetLiveCount(), before + 1);  // still the one wake
    EXPECT_EQ(GhostGetLiveCount(), before + 1);
    ASSERT_NE(GhostFindWaterEffect(1), nullptr);
    EXPECT_EQ(GhostFindWaterEffect(2), nullptr);
    // Out of the water: the wake ends at once.
    Map().water = 10;
    focus->Update(0.01f);
    EXPECT_FALSE(focus->m_charFlags & AV_CHAR_FLAG_IN_WATER);
    EXPECT_EQ(GhostFindWaterEffect(1), nullptr);
}

}  // namespace
