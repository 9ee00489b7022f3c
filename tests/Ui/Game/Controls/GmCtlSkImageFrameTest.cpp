// The skill image control on the recording back end over a synthetic skill table: each message's
// child at its depth, the overlay rules, the skill's icon references in the shared cache (a skill
// past the table or without an icon drawing the empty slot), the drawn icon and the download
// placeholder, and the requirement overlay with and without warnings.
#include "Support/LogErrorLines.h"
#include "Support/UiCtlTestUtil.h"

#include "AgentView/AvChar.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliProcs.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"
#include "Engine/Frame/FramePrivate.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Ui/Services/UiServices.h"
#include "Pref/Store/PrefIds.h"

#include <limits>
#include <random>
#include <vector>

using Controls::TextureCache;
using uitest::UiTest;

namespace {

using Controls::SkillImage::Procs;
using Controls::SkillImage::Record;
using Controls::SkillImage::SetProcs;
using Controls::SkillImage::s_iconTextureCache;

// Agent id that the getControlled stubs answer. Tests pass the same id in SET_AGENT to make the
// image's agent the controlled one; the hero test uses 88 and 89 so that its agents are not.
constexpr u32 CONTROLLED = 77;

// Builds one table row from a zeroed SkillData, so a field not set here stays 0 and asks for
// nothing. The icon file follows from the id, skill 7 having file 9007, which lets a test work out
// the cache key from the skill alone.
SkillData FrameSkill(u32 id, u32 type, u8 combo = 0, u32 weapons = 0) {
    SkillData s{};
    s.skillId      = id;
    s.type         = type;
    s.comboState   = combo;
    s.attackCompat = weapons;
    s.iconFileId   = 9000 + id;
    return s;
}

// Gives each test a table of 21 rows and a set of stubbed Procs. Rows are added in id order, so
// skills[id] is the row of that id; tests that alter a row through this index set the table again
// afterwards.
class GmCtlSkImageFrameTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        for (u32 id = 0; id < 20; ++id)
            skills.push_back(FrameSkill(id, 16));
        skills[3] = FrameSkill(3, 16, 1);        // provides combo 1
        skills[4] = FrameSkill(4, 16, 0, 0x10);  // axes only
        // Kept out of the run of 0 to 19 above, so that a test drawing ids with random() % 20
        // never meets the row without an icon.
        skills.push_back(FrameSkill(20, 16));
        skills[20].iconFileId = 0;  // a row without an icon
        // Comes after the last push_back, since growing the vector may move its storage and leave
        // the pointer passed here stale.
        ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
        Procs procs{};
        procs.getTarget      = [] { return 0u; };
        procs.isValid        = [](u32) { return 0u; };
        procs.getAllegiance  = [](u32) { return 0u; };
        procs.getControlled  = [] { return CONTROLLED; };
        procs.isObserver     = [] { return 0u; };
        // Every agent has inventory 5, the number the item broadcasts must carry in their first
        // word to concern the image.
        procs.getInventoryId = [](u32) { return 5u; };
        // Skill 4 accepts only 0x10, so with this weapon it fails its requirement wherever the
        // style asks for warnings.
        procs.getWeaponType  = [](u32) { return 2u; };  // a weapon of bit 0x01
        SetProcs(&procs);
    }
    void TearDown() override {
        SetProcs(nullptr);
        UiTest::TearDown();  // the frame system's end tears the class down and the cache with it
        // Cleared only after the frames are gone, so the table is in place for as long as an image
        // can look up its skill.
        ConstSkillSetTableForTest(nullptr, 0);
    }
    FrameId Image(u32 style = 0) { return Control(root, 1, Controls::SkillImage::FrameProc, {100, 100}, {56, 56}, style); }
    // Reads the control's own record through the parameter of the frame's first class. The cast
    // checks nothing, so the id must be a live frame made by Image.
    static Record* RecordOf(FrameId id) { return (Record*)FrameClassAt(FrameGet(id), 0).param; }
    static int Depth(FrameId id) { return FrameGet(id)->depth; }
    std::vector<SkillData> skills;
};

// Runs every row through on, on again and off. The same child id after the second message shows
// that the child was kept and not made afresh.
TEST_F(GmCtlSkImageFrameTest, EachMessageMakesAndDestroysItsChildAtItsDepth) {
    const FrameId image = Image();
    // One of four is a partial charge, which needs the fill child; a full charge would remove it,
    // as the end of the test shows.
    const u32     charge[2] = {1, 4};
    const float   times[2] = {5, 10};
    // The on value takes two forms: flags and the hotkey travel in the pointer itself, while
    // charge, progress and recharge point at the arrays above. Null means off for every row.
    const struct {
        u32         msg;
        const void* on;
        u32         child;
        int         depth;
    } rows[] = {
        {GM_CTL_SKILL_IMAGE_MSG_SET_HOTKEY_FLAG, (void*)1, 0, 8}, {GM_CTL_SKILL_IMAGE_MSG_SET_CHARGE, charge, 1, 3},
        {GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS, times, 3, 2},       {GM_CTL_SKILL_IMAGE_MSG_SET_DISABLED, (void*)1, 4, 11},
        {GM_CTL_SKILL_IMAGE_MSG_SET_OVERLAY_5, (void*)1, 5, 12},  {GM_CTL_SKILL_IMAGE_MSG_SET_HOTKEY, (void*)130, 6, 10},
        {GM_CTL_SKILL_IMAGE_MSG_SET_HOVER, (void*)1, 8, 13},      {GM_CTL_SKILL_IMAGE_MSG_SET_STATE_A, (void*)1, 9, 6},
        {GM_CTL_SKILL_IMAGE_MSG_SET_STATE_B, (void*)1, 10, 9},    {GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, times, 12, 4},
        {GM_CTL_SKILL_IMAGE_MSG_SET_SELECTED, (void*)1, 14, 5},
    };
    for (const auto& row : rows) {
        FrameSendMessage(image, row.msg, (void*)row.on, nullptr);
        const FrameId child = FrameGetChild(image, row.child);
        // Must stop the test on failure, because Depth dereferences the frame of this id.
        ASSERT_NE(0u, child) << row.msg;
        EXPECT_EQ(row.depth, Depth(child)) << row.msg;
        FrameSendMessage(image, row.msg, (void*)row.on, nullptr);
        EXPECT_EQ(child, FrameGetChild(image, row.child)) << "on again keeps the child";
        // Besides checking the off case, this leaves the image without the row's child, so the
        // next row starts clean.
        FrameSendMessage(image, row.msg, nullptr, nullptr);
        EXPECT_EQ(0u, FrameGetChild(image, row.child)) << "off destroys it: " << row.msg;
    }
    // Capture makes its child from a null parameter, so it can't be a row of the table, where null
    // stands for off.
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_CAPTURE, nullptr, nullptr);
    EXPECT_EQ(14, Depth(FrameGetChild(image, 2)));
    const u32 full[2] = {4, 4};
    // The partial charge makes child 1 first, so that the full one, 4 of 4, has something to
    // remove. No null message is involved.
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_CHARGE, (void*)charge, nullptr);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_CHARGE, (void*)full, nullptr);
    EXPECT_EQ(0u, FrameGetChild(image, 1)) << "a full charge removes the fill";
}

TEST_F(GmCtlSkImageFrameTest, OverlayRulesDecideWhatShows) {
    const FrameId image = Image();
    const float   times[2] = {5, 10};
    const u32     charge[2] = {1, 2};
    // Sent only once in this test: the image remembers the request, and child 11 then comes and
    // goes with the other overlays.
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_IDLE_GLOW, (void*)1, nullptr);
    EXPECT_NE(0u, FrameGetChild(image, 11)) << "idle glow while nothing shows";
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, (void*)times, nullptr);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_CHARGE, (void*)charge, nullptr);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(image, 12)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(image, 1))) << "recharge and charge both show";
    EXPECT_EQ(0u, FrameGetChild(image, 11)) << "no idle glow while an overlay shows";
    // Disabling hides the recharge and charge children but keeps them, which is why the checks
    // below ask FrameIsShown and not whether the child exists.
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_DISABLED, (void*)1, nullptr);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(image, 4)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(image, 12))) << "disabled hides the recharge";
    EXPECT_FALSE(FrameIsShown(FrameGetChild(image, 1)));
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_DISABLED, nullptr, nullptr);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, nullptr, nullptr);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_CHARGE, nullptr, nullptr);
    EXPECT_NE(0u, FrameGetChild(image, 11)) << "the glow again once nothing shows";
    // A recharge that ends notifies the image, which drops it.
    const float shortTime[2] = {0.01f, 0.01f};
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, (void*)shortTime, nullptr);
    // Stops as soon as the child is gone, at most ten pumps; a recharge that outlasts them is
    // caught by the check after the loop.
    for (int i = 0; i < 10 && FrameGetChild(image, 12); ++i)
        Pump();
    EXPECT_EQ(0u, FrameGetChild(image, 12));
    EXPECT_NE(0u, FrameGetChild(image, 11));
}

TEST_F(GmCtlSkImageFrameTest, SkillsHoldTheirIconsAndAPastTheTableSkillShowsTheEmptySlot) {
    std::vector<FrameId> images;
    for (int i = 0; i < 4; ++i)
        images.push_back(Image());
    // Read once images exist, and still used after all of them are destroyed: the cache goes with
    // the class at the frame system's end, not with the last image.
    TextureCache* cache = s_iconTextureCache;
    ASSERT_NE(nullptr, cache);
    // The fixed seed makes the sequence of images and skills the same on every run, so a failure
    // can be repeated.
    std::mt19937 random(5);
    for (int i = 0; i < 1000; ++i) {
        const FrameId image = images[random() % images.size()];
        FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)(random() % 20), nullptr);
    }
    // Starts at 1 because skillId 0 is the empty slot and holds no skill icon. If two images end
    // on skill 7, file 9007 must count two references; if none does, a missing record and a count
    // of zero are equally good.
    for (u32 id = 1; id < 20; ++id) {
        u32 holders = 0;
        for (FrameId image : images)
            holders += RecordOf(image)->skillId == id ? 1 : 0;
        const TextureCache::TextureRecord* record = cache->Find(9000 + id);
        EXPECT_EQ(holders, record ? record->GetReferenceCount() : 0u) << "skill " << id;
    }
    const FrameId image = images[0];
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)7, nullptr);
    // The model is made while drawing, so a pump has to come before the handle is read for the
    // comparison.
    Pump();
    const HGrModel before = RecordOf(image)->model;
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)7, nullptr);
    EXPECT_EQ(before, RecordOf(image)->model) << "the same skill again changes nothing";
    EXPECT_EQ(1u, LayerCount(image, 5));
    EXPECT_NE(0u, FrameGetChild(image, 7)) << "the icon file is not there yet: the placeholder";
    // The image still shows skill 7 with its placeholder here, so this also checks that going to
    // the empty slot drops both the icon file and child 7.
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)CONST_SKILLS, nullptr);
    EXPECT_EQ(0u, RecordOf(image)->skillId) << "a skill past the table shows the empty slot";
    EXPECT_EQ(0u, RecordOf(image)->m_skillIconFileId);
    EXPECT_EQ(0u, FrameGetChild(image, 7));
    {
        // Collects only the lines logged within this block. Skill 20 is inside the table, unlike
        // CONST_SKILLS, but its icon file is 0: it falls back to the same empty slot and logs
        // exactly one line, even with a draw after it.
        vytest::ErrorLines errors;
        FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)20, nullptr);
        Pump();
        EXPECT_EQ(0u, RecordOf(image)->skillId) << "a skill without an icon shows the empty slot";
        EXPECT_EQ(0u, RecordOf(image)->m_skillIconFileId);
        EXPECT_EQ(1u, errors.Count(u"skill 20 without an icon"));
    }
    for (FrameId i : images)
        FrameDestroy(i);
    // A record may stay in the cache after its last holder has gone, so a count of zero passes as
    // well as no record.
    for (u32 id = 1; id < 20; ++id) {
        const TextureCache::TextureRecord* record = cache->Find(9000 + id);
        EXPECT_EQ(0u, record ? record->GetReferenceCount() : 0u) << "released at destruction";
    }
}

TEST_F(GmCtlSkImageFrameTest, RequirementsShowWarningsOnlyWithTheStyle) {
    // The overlay and the failed count are separate answers: skill 3 gets an overlay for the combo
    // it provides while nothing has failed.
    const struct {
        u32  style;
        u32  skill;
        bool overlay;
        u32  failed;
    } rows[] = {
        {0, 3, true, 0},                                                      // the provided combo
        {0, 4, false, 0},                                                     // no weapon warning without the style
        {GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS, 4, true, 1},  // axe skill, other weapon
        {GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS, 5, false, 0},
    };
    for (const auto& row : rows) {
        // The style is fixed when the control is made, so each row needs an image of its own.
        const FrameId image = Image(row.style);
        FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, (void*)(uintptr_t)CONTROLLED, nullptr);
        FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)row.skill, nullptr);
        const FrameId requirements = FrameGetChild(image, 13);
        EXPECT_EQ(row.overlay, requirements != 0) << row.skill << " style " << row.style;
        if (requirements) {
            // Starts at 9, which no row expects, so a message that leaves the value unwritten
            // fails the check.
            u32 failed = 9;
            FrameSendMessage(requirements, Controls::SKILL_IMAGE_REQUIREMENTS_MSG_GET_FAILED, nullptr, &failed);
            EXPECT_EQ(row.failed, failed) << row.skill;
        }
        FrameDestroy(image);
    }
    const FrameId plain = Image();
    const u32     broadcast[3] = {1, 0, 0};
    // Sent straight to an image without the warning style, which must end in an assertion naming
    // that style. The death test runs the statement in a child process, so this process goes on
    // unharmed.
    EXPECT_DEATH(FrameSendMessage(plain, UI_MSG_AGENT_STATE_CHANGED, (void*)broadcast, nullptr),
                 "GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS");
}

TEST_F(GmCtlSkImageFrameTest, TheHdSwitchSwapsOnlyIconsWhoseFileChangesAndTheModelClones) {
    // Only row 5 gets a second file; row 6 keeps 0 there and serves as the icon that must not
    // change.
    skills[5].iconHdFileId = 9505;
    ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
    UiNetProcs net{};
    net.clientFeatureIsEnabled = [](u32 feature) { return feature == UI_CLIENT_FEATURE_HD_UI ? 1u : 0u; };
    UiSetNetProcs(&net);
    const FrameId hd = Image(), plain = Image();
    FrameSendMessage(hd, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)5, nullptr);
    FrameSendMessage(plain, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)6, nullptr);
    Pump();
    const HGrModel plainModel = RecordOf(plain)->model;
    ASSERT_NE(nullptr, plainModel);
    EXPECT_EQ(9005u, RecordOf(hd)->m_skillIconFileId);
    // No pump follows before the checks, so the switch has to reach the images within this call.
    // The hd image moves its reference from 9005 to 9505 and drops its model, while the plain one
    // keeps both file and model.
    PrefSetFlag(PREF_FLAG_HD_UI, 1);
    EXPECT_EQ(9505u, RecordOf(hd)->m_skillIconFileId) << "the high-definition icon";
    EXPECT_EQ(nullptr, RecordOf(hd)->model) << "made again at the next draw";
    EXPECT_EQ(9006u, RecordOf(plain)->m_skillIconFileId);
    EXPECT_EQ(plainModel, RecordOf(plain)->model) << "an icon without a high-definition file stays";
    // The old record is expected to stay in the cache with no references, as the result of Find is
    // used without a null check.
    EXPECT_EQ(0u, s_iconTextureCache->Find(9005)->GetReferenceCount());
    EXPECT_EQ(1u, s_iconTextureCache->Find(9505)->GetReferenceCount());
    PrefSetFlag(PREF_FLAG_HD_UI, 0);
    EXPECT_EQ(9005u, RecordOf(hd)->m_skillIconFileId);

    GmCtlSkillImageModel answer{};
    FrameSendMessage(plain, GM_CTL_SKILL_IMAGE_MSG_GET_MODEL, nullptr, &answer);
    ASSERT_NE(nullptr, answer.model);
    EXPECT_NE((void*)plainModel, (void*)answer.model) << "a clone of its own";
    EXPECT_EQ(1.0f, answer.width);
    EXPECT_EQ(1.0f, answer.height);
    // The clone belongs to the caller, who has to close it; the image's own model is a different
    // handle and is not touched.
    HandleClose(answer.model);
    EXPECT_DEATH(FrameSendMessage(plain, GM_CTL_SKILL_IMAGE_MSG_GET_MODEL, nullptr, nullptr), "iconModel");
    // The net procs are set by this test and not by the fixture's SetUp, so it takes them away
    // itself.
    UiSetNetProcs(nullptr);
}

TEST_F(GmCtlSkImageFrameTest, RequirementBroadcastsReachOnlyTheirAgentsAndSlots) {
    const FrameId image = Image(GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, (void*)(uintptr_t)CONTROLLED, nullptr);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)4, nullptr);  // axes only
    ASSERT_NE(0u, FrameGetChild(image, 13)) << "a sword in hand fails the axe skill";
    // The axe is equipped: the item broadcast of the agent's inventory (5), slot 0, re-runs the rules.
    Procs procs{};
    // From here on the stubs answer an axe, but the image keeps its old verdict until a matching
    // broadcast arrives.
    procs.getWeaponType = [](u32) { return 15u; };
    procs.getControlled = [] { return CONTROLLED; };
    procs.getInventoryId = [](u32) { return 5u; };
    procs.getTarget = [] { return 0u; };
    procs.isObserver = [] { return 0u; };
    SetProcs(&procs);
    // The first word is the inventory and the last the slot. Each of the two wrong ones differs
    // from {5, 1, 0} in a single word, so each tests one part of the filter. As the axe is already
    // in hand, a wrongly accepted broadcast would show at once by removing child 13.
    const u32 otherSlot[3] = {5, 1, 2}, otherInventory[3] = {6, 1, 0}, slot0[3] = {5, 1, 0};
    FrameBroadcast(UI_MSG_ITEM_EQUIPPED, (void*)otherSlot, nullptr);
    EXPECT_NE(0u, FrameGetChild(image, 13)) << "another slot changes nothing";
    FrameBroadcast(UI_MSG_ITEM_EQUIPPED, (void*)otherInventory, nullptr);
    EXPECT_NE(0u, FrameGetChild(image, 13)) << "another inventory changes nothing";
    FrameBroadcast(UI_MSG_ITEM_EQUIPPED, (void*)slot0, nullptr);
    EXPECT_EQ(0u, FrameGetChild(image, 13)) << "the axe in hand: no warning left";
}

// At namespace scope because the stub lambda captures nothing; a test can then change the answer
// between broadcasts without calling SetProcs again.
u32 s_targetCombo = 0;

TEST_F(GmCtlSkImageFrameTest, TheTargetsStateReRunsTheComboRuleOnlyForTheTarget) {
    skills[6].targetRequirement = 0x1;  // needs the target in combo state 3
    ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
    s_targetCombo = 0;
    Procs procs{};
    procs.getTarget     = [] { return 900u; };
    procs.isValid       = [](u32) { return 1u; };
    procs.getAllegiance = [](u32) { return 3u; };
    procs.getComboState = [](u32) { return s_targetCombo; };
    procs.getControlled = [] { return CONTROLLED; };
    procs.isObserver    = [] { return 1u; };
    SetProcs(&procs);
    const FrameId image = Image(GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, (void*)(uintptr_t)CONTROLLED, nullptr);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)6, nullptr);
    ASSERT_NE(0u, FrameGetChild(image, 13)) << "the target is not in the state the skill needs";
    // Changed before the broadcast for agent 901, so that running the rule again by mistake would
    // remove the overlay and fail the next check.
    s_targetCombo = 3;
    const u32 other[3] = {901, 1, 1}, target[3] = {900, 1, 1};
    FrameBroadcast(UI_MSG_AGENT_STATE_CHANGED, (void*)other, nullptr);
    EXPECT_NE(0u, FrameGetChild(image, 13)) << "another agent's state changes nothing";
    FrameBroadcast(UI_MSG_AGENT_STATE_CHANGED, (void*)target, nullptr);
    EXPECT_EQ(0u, FrameGetChild(image, 13)) << "the target's state re-runs the rule";
    // Goes back to the failing state so that the next run of the rule is visible as the overlay's
    // return. The combo broadcast deliberately carries 901, not the target, and must still take
    // effect.
    s_targetCombo = 0;
    FrameBroadcast(UI_MSG_AGENT_COMBO_STATE_CHANGED, (void*)other, nullptr);
    EXPECT_NE(0u, FrameGetChild(image, 13)) << "a combo change re-runs it always";
    s_targetCombo = 3;
    // Carries no data, so the image has to ask getTarget and getComboState afresh.
    FrameBroadcast(UI_MSG_AGENT_TARGET_CHANGED, nullptr, nullptr);
    EXPECT_EQ(0u, FrameGetChild(image, 13)) << "so does a new target";
}

// Without test entries a hero's weapon is the item the item client lists in equipment slot 0 of
// the hero's own inventory.
TEST_F(GmCtlSkImageFrameTest, AHerosWeaponComesFromItsOwnInventory) {
    // The entries are matched by position. The first gives an item's weapon type and the third the
    // item in an inventory's slot, so inventory 5, slot 0 leads to item 900 and on to type 15.
    static const ChCliItemProcs items = {
        [](u32 item) -> u32 { return item == 900 ? 15u : 0u; },  // an axe
        []() -> u32 { return 0; },
        [](u32 inventory, u32 slot) -> u32 { return inventory == 5 && slot == 0 ? 900u : 0u; },
        [](u32, u32 look[3]) { look[0] = look[1] = look[2] = 0; },
        [](u32) -> u32 { return 0; },
    };
    ChCliSetItemProcs(&items);
    const u32 values[CHAR_HERO_VALUES] = {};
    CharCliHeroDataAdd(3, 20, values, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr);
    // Makes hero 3 the agent 88 with inventory 5, the link by which the image gets from its agent
    // to the axe.
    CharCliHeroActivate(3, 88, 5, 0);
    // getInventoryId and getWeaponType are left unset on purpose; setting them would bypass the
    // hero data and the item procs under test.
    Procs procs{};
    procs.getControlled = [] { return CONTROLLED; };
    procs.getTarget     = [] { return 0u; };
    procs.isObserver    = [] { return 0u; };
    SetProcs(&procs);
    const FrameId image = Image(GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, (void*)(uintptr_t)88, nullptr);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)4, nullptr);  // axes only
    EXPECT_EQ(0u, FrameGetChild(image, 13)) << "the hero holds an axe";
    // Changing the agent alone runs the requirements again; the skill set above is kept and needs
    // no second message.
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, (void*)(uintptr_t)89, nullptr);
    EXPECT_NE(0u, FrameGetChild(image, 13)) << "an agent nobody knows holds nothing";
    // Takes the agent id, 88, and not the hero's number 3.
    CharCliHeroDeactivate(88);
    ChCliSetItemProcs(nullptr);
}

// Read by the getAllegiance stub at each call, so the test can turn the target from foe to friend
// without setting the procs again.
u32 s_targetAllegiance = 3;

// Without test entries the target's status is the agent view's, and only a foe's is asked for.
TEST_F(GmCtlSkImageFrameTest, TheTargetsStatusIsTheAgentViewsAnswer) {
    skills[6].targetRequirement = 0x8;  // needs the target's status bit 0x80
    ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
    Procs procs{};
    procs.getTarget     = [] { return 900u; };
    procs.isValid       = [](u32) { return 1u; };
    procs.getAllegiance = [](u32) { return s_targetAllegiance; };
    procs.getControlled = [] { return CONTROLLED; };
    procs.isObserver    = [] { return 1u; };
    SetProcs(&procs);
    s_targetAllegiance = 3;
    // Set before the image exists, so the first run of the rule already finds bit 0x80 and makes
    // no overlay.
    AvCharDataSetStatus(900, 0x80, false);
    const FrameId image = Image(GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, (void*)(uintptr_t)CONTROLLED, nullptr);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)6, nullptr);
    EXPECT_EQ(0u, FrameGetChild(image, 13)) << "the target's status satisfies the skill";
    AvCharDataSetStatus(900, 0, false);
    const u32 target[3] = {900, 1, 1};
    FrameBroadcast(UI_MSG_AGENT_STATE_CHANGED, (void*)target, nullptr);
    EXPECT_NE(0u, FrameGetChild(image, 13)) << "without the bit the skill warns";
    // A friend's state is not read: the agent view has no character view of 900 to ask.
    s_targetAllegiance = 1;
    // Starts here so that it counts only what the following broadcast logs, not lines from the
    // foe's part of the test.
    vytest::ErrorLines errors;
    FrameBroadcast(UI_MSG_AGENT_STATE_CHANGED, (void*)target, nullptr);
    EXPECT_EQ(errors.Count(), 0u);
    // Drops the status kept for agent 900, which is held outside the fixture and could otherwise
    // reach a later test.
    AvCharDataReset(900);
}

}  // namespace
