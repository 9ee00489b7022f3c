// Skill lists in the game window on a private X server (Xvfb), drawn by the OpenGL ES 3 back end
// on Mesa and driven by xdotool, each test in a process of its own:
// - a skill list group of 30 skills in the detailed view: pressing an entry's row and moving the
//   pointer onto a drop target drops the entry's skill there as {skill, agent, 8};
// - a whole skill list of 30 skills in the small-icon view, each icon a colour of its own: picking
//   the attribute sort in the sort menu regroups the list, and the first row of icons read back
//   from the window shows the first skills of the attribute group in name order.
#include "Support/CtlXWindow.h"
#include "Support/FreshProcess.h"
#include "Support/TestArchive.h"

#include "Base/Rtl/Exe/File.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrImage.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkList.h"
#include "Ui/Game/Controls/GmCtlSkListEntry.h"
#include "Ui/Game/Controls/GmCtlSkListGroup.h"
#include "Ui/Game/Controls/GmCtlSkListStrategy.h"

#include <algorithm>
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

// ---- The sort menu and the icons' colours ----

// Skill s (1..30) is named "Sk" and the two digits of 17 s mod 31 (a permutation of 1..30, so
// the name order is not the id order); every third skill has attribute 3, the others after it a
// title and the rest neither. Under the attribute sort the attribute group (sort code 0) comes
// first, then the title group (1) and the group without either (2).
constexpr u32 kSkXSortAttribute = 3, kSkXSortTitle = 5;

u32 SkXSortNameKey(u32 skill) {
    return skill * 17 % 31;
}

// Icon colours on the 5-6-5 grid (each level of a DXT1 block's end points is exact): red and blue
// in four levels, green in four; neighbours differ by 66 or more in a channel.
u32 SkXSortColour(u32 skill) {
    const u32 i = skill - 1;
    const u32 r5 = 4 + 8 * (i % 4), g6 = 8 + 16 * (i / 4 % 4), b5 = 4 + 8 * (i / 16);
    const u32 r = r5 << 3 | r5 >> 2, g = g6 << 2 | g6 >> 4, b = b5 << 3 | b5 >> 2;
    return 0xFF000000 | r << 16 | g << 8 | b;
}

// The skills of a group in name order.
std::vector<u32> SkXSortByName(std::vector<u32> skills) {
    std::sort(skills.begin(), skills.end(), [](u32 a, u32 b) { return SkXSortNameKey(a) < SkXSortNameKey(b); });
    return skills;
}

// Archive art: a clear frame art (the icon shows whole in every cell) and a 64 x 64 icon of its
// own colour for each skill, as DDS files.
void SkXSortPutImage(HArchive archive, u32 fileId, u32 side, u32 argb) {
    vytest::WriteArchiveImage(archive, fileId, side, side, std::vector<u32>((size_t)side * side, argb));
}

struct SkXSortData {
    ~SkXSortData() {
        PrefStoreSetProcs(nullptr);
        PrefStoreStop();
        ConstSkillSetTableForTest(nullptr, 0);
        for (const std::string& path : stringFiles)
            std::filesystem::remove(path);
        vytest::CloseTestArchive(archive, archivePath);
    }
    void Open() {
        archivePath = vytest::TempArchivePath("vy-sklistsortx");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        SkXSortPutImage(archive, GM_CTL_SKILL_IMAGE_ART_FRAMES, 256, 0);
        skills.assign(kSkXSkills + 1, SkillData{});
        names.assign(kSkXSkills + 1, std::u16string());
        for (u32 id = 0; id <= kSkXSkills; ++id) {
            SkillData& skill = skills[id];
            skill.skillId = id;
            skill.attribute = id % 3 == 0 ? kSkXSortAttribute : CONST_SKILL_NO_ATTRIBUTE;
            skill.title = id % 3 == 1 ? kSkXSortTitle : CONST_SKILL_NO_TITLE;
            skill.linkedSkillId = CONST_SKILLS;
            skill.nameId = id;
            skill.iconFileId = 9000 + id;
            if (!id)
                continue;
            const u32 key = SkXSortNameKey(id);
            names[id] = u"Sk" + std::u16string(1, (char16_t)(u'0' + key / 10)) + (char16_t)(u'0' + key % 10);
            SkXSortPutImage(archive, skill.iconFileId, 64, SkXSortColour(id));
            if (testing::Test::HasFatalFailure())
                return;
        }
        ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
        PrefStoreStart();
        PrefStoreProcs procs{};
        procs.broadcast = [](u32 kind, const PrefChange* change) {
            FrameBroadcast(UI_MSG_PREF_ENUM_CHANGED + kind, (void*)change, nullptr);
        };
        PrefStoreSetProcs(&procs);
    }

    std::filesystem::path    archivePath;
    HArchive                 archive = nullptr;
    std::vector<SkillData>      skills;
    std::vector<std::u16string> names;  // by name text id: the skill ids
    std::vector<std::string>    stringFiles;
};

struct SkXSortRig : SkXSortData, CtlXWindow {
    void Start() {
        Open();
        if (testing::Test::HasFatalFailure())
            return;
        CtlXWindow::Start(u"Skill list sort");
        if (!testing::Test::HasFatalFailure())
            ctltest::UseStringFiles({names}, &stringFiles);  // the window's text cache
    }

    // The list's groups in order.
    std::vector<FrameId> Groups() const {
        std::vector<FrameId> groups;
        const FrameId content = CtlViewGetContent(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_GROUPS));
        for (FrameId g = FrameGetRelative(content, FRAME_RELATION_FIRST_CHILD, 0); g;
             g = FrameGetRelative(content, FRAME_RELATION_NEXT_CHILD, g))
            groups.push_back(g);
        return groups;
    }
    // The entries of the first group's first row: their count and the row's middle (UI units).
    u32 FirstRow(float* middle) const {
        const std::vector<FrameId> groups = Groups();
        if (groups.empty())
            return 0;
        const FrameId entries = FrameGetChild(groups[0], SKILL_LIST_GROUP_CHILD_ENTRIES);
        const FrameId first = FrameGetRelative(entries, FRAME_RELATION_FIRST_CHILD, 0);
        if (!first)
            return 0;
        const float4 r = FrameGet(first)->rect;
        *middle = (r.y0 + r.y1) / 2;
        u32 count = 0;
        for (FrameId e = first; e && FrameGet(e)->rect.y0 == r.y0; e = FrameGetRelative(entries, FRAME_RELATION_NEXT_CHILD, e))
            ++count;
        return count;
    }
    // The skills whose colours a pixel row of the window shows across the list, left to right: a
    // run of 8 pixels or more of a skill's colour is one icon.
    std::vector<u32> IconsAcross(float y) const {
        const u32        dims[2] = {1024, 768};
        std::vector<u32> pixels((size_t)dims[0] * dims[1]);
        GrDeviceReadPixels(device, GR_FORMAT_A8R8G8B8, dims, pixels.data());
        const float4     l = FrameGet(list)->rect;
        const u32*       row = &pixels[(size_t)(767 - (int)y) * 1024];
        std::vector<u32> shown;
        u32 runSkill = 0, runLength = 0;
        for (int x = std::max(0, (int)l.x0); x < std::min(1024, (int)l.x1); ++x) {
            u32 skill = 0;
            for (u32 s = 1; s <= kSkXSkills && !skill; ++s)
                if (NearRgb(SkXSortColour(s), row[x]))
                    skill = s;
            if (skill && skill == runSkill) {
                if (++runLength == 8)
                    shown.push_back(skill);
            } else {
                runSkill = skill, runLength = 1;
            }
        }
        return shown;
    }
    // The first row of icons as drawn, once it shows want (at most about 5 s).
    std::vector<u32> DrawnFirstRow(const std::vector<u32>& want) {
        std::vector<u32> shown;
        PumpUntil([&] {
            ctltest::ServeTextRequests();
            float middle = 0;
            const u32 count = FirstRow(&middle);
            shown = count ? IconsAcross(middle) : std::vector<u32>{};
            return shown == want;
        });
        return shown;
    }
    // The first count skills of a group's name order.
    static std::vector<u32> Prefix(const std::vector<u32>& order, u32 count) {
        return {order.begin(), order.begin() + std::min<size_t>(count, order.size())};
    }
    void ClickOn(FrameId id) {
        const float4 r = FrameGet(id)->rect;
        ClickAt((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    }

    void Run() {
        ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
        PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3);  // by elite: none is, one group
        PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, SKILL_LIST_VIEW_SMALL_ICONS);
        list = FrameCreate(0, 0, 1, Controls::SkillList::FrameProc, nullptr, nullptr);
        const float2 listPos{20, 20}, listSize{400, 720};
        FramePlace(list, &listPos, &listSize, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        for (u32 skill = 1; skill <= kSkXSkills; ++skill) {
            const SkillListItem item{skill, 0};
            FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_ADD, (void*)&item, nullptr);
        }
        Xdo("mousemove --window " + Window() + " 1000 700");  // the pointer off the list: no hover
        std::vector<u32> all, attribute;
        for (u32 skill = 1; skill <= kSkXSkills; ++skill) {
            all.push_back(skill);
            if (skill % 3 == 0)
                attribute.push_back(skill);
        }
        all = SkXSortByName(all);
        attribute = SkXSortByName(attribute);
        ASSERT_EQ((std::vector<u32>{24, 15, 6, 30, 21, 12, 3, 27, 18, 9}), attribute) << "the names' order";

        // Before: one group of every skill; its first row shows the first names of all.
        float middle = 0;
        for (int i = 0; i < 10; ++i)
            Pump();
        ASSERT_EQ(1u, Groups().size());
        const u32 perRow = FirstRow(&middle);
        ASSERT_GE(perRow, 4u) << "a row of small icons";
        ASSERT_LT(perRow, attribute.size()) << "the attribute group fills more than a row";
        EXPECT_EQ(Prefix(all, perRow), DrawnFirstRow(Prefix(all, perRow))) << "the first row before the sort";

        // The sort button opens the menu; its attribute entry (method 0) is picked.
        const FrameId menu = FrameGetChild(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_SORT_MENU), SKILL_LIST_MENU_CHILD_DROP_MENU);
        ASSERT_TRUE(menu);
        ClickOn(FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_BUTTON));
        ASSERT_TRUE(PumpUntil([menu] { return FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_LIST) != 0; }))
            << "the click opens the sort menu";
        const FrameId entries = FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_LIST);
        FrameId attributeEntry = 0;
        ASSERT_TRUE(PumpUntil([&] {
            for (FrameId e = FrameGetRelative(entries, FRAME_RELATION_FIRST_CHILD, 0); e && !attributeEntry;
                 e = FrameGetRelative(entries, FRAME_RELATION_NEXT_CHILD, e))
                if (FrameGetUserData(e) == 0 && FrameGet(e)->rect.y1 - FrameGet(e)->rect.y0 > 4)
                    attributeEntry = e;
            return attributeEntry != 0;
        })) << "the menu lists the attribute sort";
        ClickOn(attributeEntry);
        ASSERT_TRUE(PumpUntil([] { return PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD) == 0; }))
            << "the pick sets the sort preference";
        Xdo("mousemove --window " + Window() + " 1000 700");

        // After: the attribute group, the title group, the group without either.
        ASSERT_TRUE(PumpUntil([&] { return Groups().size() == 3; }));
        const std::vector<FrameId> groups = Groups();
        EXPECT_EQ((std::vector<u32>{kSkXSortAttribute, SKILL_LIST_GROUP_TITLE_FIRST + kSkXSortTitle, SKILL_LIST_GROUP_NO_ATTRIBUTE}),
                  (std::vector<u32>{FrameGetChildCode(groups[0]), FrameGetChildCode(groups[1]), FrameGetChildCode(groups[2])}));
        EXPECT_FALSE(FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_LIST)) << "the menu closed";
        ASSERT_EQ(perRow, FirstRow(&middle)) << "the same row width";
        EXPECT_EQ(Prefix(attribute, perRow), DrawnFirstRow(Prefix(attribute, perRow))) << "the first row after the sort";
    }

    ~SkXSortRig() {
        if (list && FrameIsValid(list))
            FrameDestroy(list);
        for (int i = 0; i < 4; ++i)
            Pump();
    }

    FrameId list = 0;
};

TEST(GmCtlSkListX, PickingTheAttributeSortInTheMenuShowsTheAttributeGroupsIconsFirst) {
    VY_EXPECT_IN_FRESH_PROCESS([] {
        SkXSortRig rig;
        rig.Start();
        if (testing::Test::HasFatalFailure())
            return;
        rig.Run();
    });
}

}  // namespace
