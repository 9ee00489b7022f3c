// A skill list group of 30 skills in the detailed view in the game window on a private X server
// (Xvfb), drawn by the OpenGL ES 3 back end and driven by xdotool: pressing an entry's row and
// moving the pointer onto a drop target drops the entry's skill there as {skill, agent, 8}.
#include "Support/CtlXWindow.h"
#include "Support/FreshProcess.h"
#include "Support/TestArchive.h"

#include "Base/Rtl/Exe/File.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkListEntry.h"
#include "Ui/Game/Controls/GmCtlSkListGroup.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr u32 kSkXSkills = 30, kSkXAgent = 33;

std::vector<GmCtlSkillDragData> s_skXDropped;

// The group's owner: every entry may be dragged.
u32 SkXOwnerProc(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->notifyId == SKILL_LIST_GROUP_NOTIFY_DRAG_ALLOWED)
            *(u32*)n->p2 = 1;
    }
    return 0;
}

// The drop target: takes what is dropped on it.
u32 SkXTargetProc(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId == FRAME_MSG_DRAG_OVER)
        *((FrameMsgDrag*)p1)->accepted = 1;
    if (hdr->msgId == FRAME_MSG_DROP) {
        const auto* drag = (const FrameMsgDrag*)p1;
        if (drag->dragType == MOUSE_OP_DRAG_SKILL)
            s_skXDropped.push_back(*(const GmCtlSkillDragData*)drag->data);
    }
    return 0;
}

// An empty archive as the default one (the icons load as missing) and the synthetic skill table;
// closed after the window is gone, when nothing holds the archive's files.
struct SkXData {
    ~SkXData() {
        ConstSkillSetTableForTest(nullptr, 0);
        vytest::CloseTestArchive(archive, archivePath);
    }
    void Open() {
        archivePath = vytest::TempArchivePath("vy-sklistx");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        skills.assign(kSkXSkills + 1, SkillData{});
        for (u32 id = 0; id <= kSkXSkills; ++id) {
            skills[id].skillId = id;
            skills[id].attribute = CONST_SKILL_NO_ATTRIBUTE;
            skills[id].title = CONST_SKILL_NO_TITLE;
            skills[id].linkedSkillId = CONST_SKILLS;
            skills[id].nameId = 100 + id;
            skills[id].iconFileId = 9000 + id;
        }
        ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
    }

    std::filesystem::path  archivePath;
    HArchive               archive = nullptr;
    std::vector<SkillData> skills;
};

// The game window on its own X server, in a process of its own (Mesa's EGL keeps the display of
// an earlier server).
struct SkXRig : SkXData, CtlXWindow {
    void Start() {
        Open();
        if (testing::Test::HasFatalFailure())
            return;
        s_skXDropped.clear();
        CtlXWindow::Start(u"Skill list drag");
    }

    void Run() {
        ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
        const FrameId owner = FrameCreate(0, 0, 0, SkXOwnerProc, nullptr, nullptr);
        const float2 ownerPos{0, 0}, ownerSize{1024, 768};
        FramePlace(owner, &ownerPos, &ownerSize, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        const SkillListGroupCreate create{0, nullptr, Controls::SkillList::CompareEntriesByName};
        const FrameId group = FrameCreate(owner, 0, 1, Controls::SkillListGroup::FrameProc, (void*)&create, nullptr);
        const float2 groupPos{20, 0}, groupSize{400, 768};
        FramePlace(group, &groupPos, &groupSize, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, CtlArg(SKILL_LIST_VIEW_DETAILED), nullptr);
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_EXPANDED, CtlArg(1), nullptr);
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_AGENT, CtlArg(kSkXAgent), nullptr);
        for (u32 skill = 1; skill <= kSkXSkills; ++skill) {
            const SkillListItem item{skill, 0};
            FrameSendMessage(group, SKILL_LIST_GROUP_MSG_ADD, (void*)&item, nullptr);
        }
        const FrameId target = FrameCreate(owner, 0, 2, SkXTargetProc, nullptr, nullptr);
        const float2 targetPos{700, 300}, targetSize{200, 200};
        FramePlace(target, &targetPos, &targetSize, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
        for (int i = 0; i < 5; ++i)
            Pump();

        const FrameId list = FrameGetChild(group, SKILL_LIST_GROUP_CHILD_ENTRIES);
        const FrameId entry = CtlFrameListGetItemFrameId(list, SkillListEntryCode(7, 0));
        ASSERT_TRUE(entry);
        const float4 row = FrameGet(entry)->rect;
        ASSERT_GT(row.y1 - row.y0, 10.0f) << "the row is laid out";
        const int x = (int)((row.x0 + row.x1) / 2), y = 767 - (int)((row.y0 + row.y1) / 2);
        const std::string window = Window();
        Xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
        ASSERT_TRUE(PumpUntil([] { return FrameIsDragging() != 0; })) << "the press starts the drag";
        for (int step = 1; step <= 4; ++step) {
            const int tx = x + (800 - x) * step / 4, ty = y + ((767 - 400) - y) * step / 4;
            Xdo("mousemove --window " + window + " " + std::to_string(tx) + " " + std::to_string(ty));
            for (int i = 0; i < 3; ++i)
                Pump();
        }
        Xdo("mouseup --window " + window + " 1");
        ASSERT_TRUE(PumpUntil([] { return !s_skXDropped.empty(); })) << "the release drops on the target";
        ASSERT_EQ(1u, s_skXDropped.size());
        EXPECT_EQ(7u, s_skXDropped[0].skillId);
        EXPECT_EQ(kSkXAgent, s_skXDropped[0].agentId);
        EXPECT_EQ(8u, s_skXDropped[0].hotKeyIndex);
        EXPECT_FALSE(FrameIsDragging());
    }

};

TEST(GmCtlSkListX, PressingAnEntryAndMovingOntoATargetDropsItsSkillThere) {
    VY_EXPECT_IN_FRESH_PROCESS([] {
        SkXRig rig;
        rig.Start();
        if (testing::Test::HasFatalFailure())
            return;
        rig.Run();
    });
}

}  // namespace
