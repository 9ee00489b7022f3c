// Character views: their data and lifecycle (the model from the composite, the stored data that
// outlives the view, the ally rule, transformations, the sink view) and the stored data's
// arithmetic with the values from the server it refuses.
#include "AvCharKit.h"

#include "Char/Cli/ChCliProcs.h"
#include "Support/ItemFeed.h"
#include "Support/MapFiles.h"

#include <cmath>

namespace {

using namespace avtest;

class AvCharTest : public AvCharTestBase {};

TEST_F(AvCharTest, AViewBuildsItsModelFromTheCompositeAndKeepsTheStoredLevel) {
    CAvChar* view = AddChar(7, MONSTER);
    ASSERT_NE(view->m_model, nullptr);
    ASSERT_NE(view->m_animSet, nullptr);
    EXPECT_NE(view->m_composite, nullptr);
    EXPECT_EQ(view->m_animation, 2u);  // the idle choice of a character at rest
    EXPECT_NE(view->FindPendingTrigger(TRIGGER_TYPE_FIDGET), nullptr);
    // No level reported: the class's default, kept in the stored data.
    EXPECT_EQ(AvCharDataGetLevel(7), 20u);
    EXPECT_EQ(view->m_dataVisible.level, 20u);
    EXPECT_EQ(view->m_data, AvCharDataGet(7));

    // A reported level wins over the class's.
    AvCharDataSetLevel(8, 3);
    EXPECT_EQ(AddChar(8, MONSTER)->m_dataVisible.level, 3u);
}

// Destroying the view of a character that is not an ally returns its stored data to the start
// (the posture stays); an ally's stored data outlives its view.
TEST_F(AvCharTest, OnlyAnAllysStoredDataOutlivesItsView) {
    for (bool ally : {false, true}) {
        SCOPED_TRACE(ally);
        RestartMap(MISSION_MAP_OUTPOST);
        const u32 id = ally ? 11 : 10;
        AvCharDataSetProfessions(id, 2, 3);
        AvCharDataSetStatMax(id, AV_CHAR_STAT_HEALTH, 480);
        AvCharDataApplyDamage(id, -0.25f, 0);
        AvCharDataSetStatus(id, 0x4, false);
        AvCharDataSetPosture(id, 2);
        CAvChar* view = AddChar(id, MONSTER, 3, ally ? 77 : 0);  // in an outpost every player is an ally
        EXPECT_EQ(view->IsAlly(), ally);
        EXPECT_EQ(view->m_dataVisible.primary, 2u);
        ManagerRemoveAgent(view);
        EXPECT_TRUE(AvCharDataIsKnown(id));
        const IAgentView::CCharData* data = AvCharDataGet(id);
        EXPECT_EQ(data->posture, 2u);
        if (ally) {
            EXPECT_EQ(data->primary, 2u);
            EXPECT_EQ(data->stat[AV_CHAR_STAT_HEALTH].maximum, 480u);
            EXPECT_FLOAT_EQ(data->stat[AV_CHAR_STAT_HEALTH].display, 0.75f);
            EXPECT_EQ(data->status, 0x4u);
        } else {
            EXPECT_EQ(data->primary, 0u);
            EXPECT_EQ(data->secondary, 0u);
            EXPECT_EQ(data->level, 255u);
            EXPECT_EQ(data->stat[AV_CHAR_STAT_HEALTH].maximum, 0u);
            EXPECT_EQ(data->stat[AV_CHAR_STAT_HEALTH].display, 1.0f);
            EXPECT_EQ(data->status, 0u);
        }
    }
}

TEST_F(AvCharTest, TheAllyRuleByMapKindAndPartyAndTheAlertCount) {
    DefineClass(7, MONSTER_FILE, 0x10, 5);  // a henchman class
    const u32 HENCHMAN = CHAR_CLASS_MONSTER_BASE | 7;
    struct Case {
        u32  mapKind;
        u32  classId;
        u32  playerId;
        bool inParty;
        bool ally;
    };
    const Case cases[] = {
        {MISSION_MAP_OUTPOST, MONSTER, 41, false, true},    // every player in an outpost
        {MISSION_MAP_OUTPOST, HENCHMAN, 0, false, true},    // and every henchman
        {MISSION_MAP_OUTPOST, MONSTER, 0, false, false},
        {MISSION_MAP_GAME, HENCHMAN, 0, false, false},      // a henchman outside the party
        {MISSION_MAP_GAME, HENCHMAN, 0, true, true},
        {MISSION_MAP_GAME, MONSTER, 41, false, false},      // a player outside the party
        {MISSION_MAP_GAME, MONSTER, 41, true, true},
    };
    u32 id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        RestartMap(c.mapKind);
        PartyClient::Party* own = OwnParty();
        // The lists as the party's messages leave them: with their indexes and the member list to
        // build again.
        own->players.clear();
        own->henchmen.clear();
        own->henchmanIds.clear();
        if (c.inParty && c.playerId)
            own->players.push_back({c.playerId, 0, 0});
        if (c.inParty && !c.playerId) {
            own->henchmen.push_back({id, {}, 0, 0});
            own->henchmanIds.insert(id);
        }
        own->dirty = 1;
        CAvChar* view = AddChar(id, c.classId, 1, c.playerId);
        EXPECT_EQ(view->IsAlly(), c.ally);
        ++id;
    }

    // An ally in its combat stance holds the alert; leaving the party gives it back.
    RestartMap(MISSION_MAP_GAME);
    PartyClient::Party* own = OwnParty();
    own->players = {{55, 0, 0}};
    own->dirty = 1;
    CAvChar* ally = AddChar(40, MONSTER, 1, 55);
    ASSERT_TRUE(ally->IsAlly());
    EXPECT_FALSE(ManagerIsAlert());
    ally->EnterCombatStance();
    EXPECT_TRUE(ManagerIsAlert());
    own->players.clear();
    own->dirty = 1;
    ally->RefreshAlly();
    EXPECT_FALSE(ally->IsAlly());
    EXPECT_FALSE(ManagerIsAlert());
    own->players = {{55, 0, 0}};
    own->dirty = 1;
    ally->RefreshAlly();
    EXPECT_TRUE(ManagerIsAlert());
    ManagerRemoveAgent(ally);  // a view that goes in its stance gives its alert back
    EXPECT_FALSE(ManagerIsAlert());
}

TEST_F(AvCharTest, ATransformedCharacterShowsItsOwnFormAgainAtTheEnd) {
    CAvChar* view = AddChar(9, MONSTER);
    HModel   own  = view->m_model;
    view->Transform(FORM);
    EXPECT_TRUE(view->IsTransformed());
    EXPECT_EQ(view->m_transformRecord, FORM);
    EXPECT_NE(view->m_model, own);
    EXPECT_NE(view->m_animSetTransform, nullptr);
    EXPECT_EQ(view->AnimSet(), view->m_animSetTransform);
    EXPECT_EQ(view->m_animation, 15u);  // the form has the transformation animation

    view->EndTransform();
    EXPECT_FALSE(view->IsTransformed());
    EXPECT_EQ(view->m_transformRecord, 0u);
    EXPECT_EQ(view->m_animSetTransform, nullptr);
    EXPECT_EQ(view->AnimSet(), view->m_animSet);
    ASSERT_NE(view->m_model, nullptr);
    char16_t name[64] = {}, path[FILE_ID_PATH_CHARS];
    ModelGetFileName(view->m_model, name, 64);
    MakeArchiveFilePath(MONSTER_FILE, path);
    EXPECT_EQ(std::u16string(name), std::u16string(path));
    EXPECT_EQ(view->m_animation, 2u);  // the idle choice again
}

// The portrait copy is a model and composite of its own, which the caller closes.
TEST_F(AvCharTest, APortraitCopyIsTheCallersOwn) {
    CAvChar*   view = AddChar(12, MONSTER);
    HModel     model = nullptr;
    HComposite composite = nullptr;
    view->CreateModelCopy(&model, &composite);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(composite, nullptr);
    EXPECT_NE(model, view->m_model);
    EXPECT_NE(composite, view->m_composite);
    HandleClose(model);
    HandleClose(composite);
}

TEST_F(AvCharTest, TheSinkViewHasNoModelAndNoData) {
    CAvChar* sink = AvCharSink();
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->m_agent, 0u);
    EXPECT_EQ(sink->m_model, nullptr);
    EXPECT_EQ(sink->m_data, nullptr);
    EXPECT_EQ(AvCharFind(0), sink);
    EXPECT_FALSE(AvCharDataIsKnown(0));
    AvCharFlushSink();
}

// The stat record's arithmetic: predictions clamp at 1 and at 0 (or a start below 0), the tick
// moves both fractions by their rates, and a new maximum keeps the missing points missing.
TEST_F(AvCharTest, StatArithmetic) {
    struct Clamp {
        float start, delta, result;
    };
    for (const Clamp& c : {Clamp{0.5f, 0.7f, 1.0f}, Clamp{0.5f, -0.7f, 0.0f}, Clamp{-0.2f, -0.1f, -0.2f},
                           Clamp{-0.2f, 0.5f, 0.3f}, Clamp{0.0f, -0.1f, 0.0f}})
        EXPECT_FLOAT_EQ(AvCharClampAdd(c.start, c.delta), c.result) << c.start << " " << c.delta;

    AvCharStat stat;
    stat.server  = 0.6f;
    stat.display = 0.8f;
    EXPECT_FLOAT_EQ(AvCharStatPredict(&stat, -0.25f), -0.25f);  // from the smaller fraction
    EXPECT_FLOAT_EQ(stat.display, 0.35f);
    EXPECT_FLOAT_EQ(AvCharStatPredict(&stat, -0.5f), -0.35f);   // the change applied
    EXPECT_FLOAT_EQ(AvCharStatShown(stat), 0.0f);

    stat = AvCharStat{};
    stat.display     = 0.5f;
    stat.displayRate = 0.1f;
    stat.server      = 0.5f;
    stat.maximum     = 100;
    AvCharStatSetMax(&stat, 200, false, false);
    EXPECT_FLOAT_EQ(stat.display, 0.75f);  // 50 of 100 missing stay missing of 200
    EXPECT_FLOAT_EQ(stat.displayRate, 0.05f);
    EXPECT_EQ(stat.maximum, 200u);
    AvCharStatSetMax(&stat, 100, false, false);  // shrinking keeps the points that are there
    EXPECT_FLOAT_EQ(stat.display, 0.5f);
    AvCharStatSetMax(&stat, 300, true, false);  // while dead only the maximum moves
    EXPECT_FLOAT_EQ(stat.display, 0.5f);
    EXPECT_EQ(stat.maximum, 300u);
    AvCharStatSetMax(&stat, 120, false, true);  // in an outpost the display is full
    EXPECT_FLOAT_EQ(stat.display, 1.0f);
    AvCharStatSetMax(&stat, 0, false, false);
    EXPECT_EQ(stat.maximum, 0u);
    EXPECT_FLOAT_EQ(stat.server, 1.0f);

    AvCharDataSetStatServer(30, AV_CHAR_STAT_ENERGY, 0.5f, 0.1f);
    AvCharDataSetStatDisplayRate(30, AV_CHAR_STAT_ENERGY, -0.2f);
    AvCharTick(0.5f);
    AvCharStatAnswer answer{};
    AvCharDataGetStat(30, AV_CHAR_STAT_ENERGY, &answer);
    EXPECT_FLOAT_EQ(answer.server, 0.55f);
    EXPECT_FLOAT_EQ(answer.fraction, 0.55f);  // min(0.55, 1 - 0.1) clamped
    EXPECT_FLOAT_EQ(answer.displayRate, -0.2f);
}

// Reads without an entry, the dead answer, the broadcasts of levels and professions, and what
// the server may send that the stored data refuses (logged, dropped or counted as 0).
TEST_F(AvCharTest, StoredDataReadsBroadcastsAndRefusedValues) {
    AvCharStatAnswer answer{};
    AvCharDataGetStat(50, AV_CHAR_STAT_HEALTH, &answer);
    EXPECT_EQ(answer.fraction, 1.0f);
    EXPECT_EQ(answer.maximum, 0u);
    EXPECT_EQ(AvCharDataGetLevel(50), 255u);
    EXPECT_EQ(AvCharDataGetProfession(50, 0), 0u);
    EXPECT_FALSE(AvCharDataIsKnown(50));

    uimsg::UiMsgRecorder rec({{AV_UI_CHAR_LEVEL, 2}, {AV_UI_CHAR_PROFESSIONS, 3}});
    AvCharDataSetLevel(50, 12);
    AvCharDataSetProfessions(50, 4, 6);
    ASSERT_EQ(rec.Count(AV_UI_CHAR_LEVEL), 1u);
    EXPECT_EQ(rec.Of(AV_UI_CHAR_LEVEL)[0].words, (std::vector<u32>{50, 12}));
    ASSERT_EQ(rec.Count(AV_UI_CHAR_PROFESSIONS), 1u);
    EXPECT_EQ(rec.Of(AV_UI_CHAR_PROFESSIONS)[0].words, (std::vector<u32>{50, 4, 6}));
    EXPECT_EQ(AvCharDataGetProfession(50, 1), 6u);

    AvCharDataSetStatDisplayRate(50, AV_CHAR_STAT_HEALTH, 0.3f);
    AvCharDataSetStatus(50, CHAR_STATUS_DEAD, true);
    AvCharDataGetStat(50, AV_CHAR_STAT_HEALTH, &answer);
    EXPECT_EQ(answer.fraction, 0.0f);
    EXPECT_EQ(answer.displayRate, 0.0f);
    EXPECT_EQ(answer.status, CHAR_STATUS_DEAD);
    EXPECT_EQ(AvCharDataGet(50)->stat[AV_CHAR_STAT_HEALTH].display, 0.0f);  // zeroed on death

    MapLogCapture log;
    AvCharDataSetStatus(51, 0, false);
    AvCharDataApplyDamage(51, 0.5f, 0);  // a positive damage counts as 0
    EXPECT_EQ(AvCharDataGet(51)->stat[AV_CHAR_STAT_HEALTH].display, 1.0f);
    AvCharDataApplyDamage(51, NAN, 0);
    AvCharDataChangeStat(51, 2, -0.1f, 0);
    AvCharDataSetStatServer(51, AV_CHAR_STAT_HEALTH, INFINITY, 0);
    AvCharDataSetStatDisplay(51, AV_CHAR_STAT_HEALTH, NAN);
    AvCharDataUseEnergy(51, AV_CHAR_STAT_HEALTH, -0.1f);
    AvCharDataSetLevel(0x7FFFFFFF, 3);
    const AvCharStat& health = AvCharDataGet(51)->stat[AV_CHAR_STAT_HEALTH];
    EXPECT_EQ(health.display, 1.0f);
    EXPECT_EQ(health.server, 1.0f);
    EXPECT_EQ(log.Take().size(), 7u);
    AvCharDataApplyDamage(51, -0.3f, 0x2);  // flag 2: nothing predicted
    EXPECT_EQ(health.display, 1.0f);
    AvCharDataUseEnergy(51, AV_CHAR_STAT_ENERGY, -0.3f);
    EXPECT_FLOAT_EQ(AvCharDataGet(51)->stat[AV_CHAR_STAT_ENERGY].display, 0.7f);
}

// The model parts of an agent with a model override come from the server: a part whose composite
// id (its low half) is 0 leaves its slot empty, logged, and the view is made with the others.
TEST_F(AvCharTest, AModelPartWithoutACompositeIdLeavesItsSlotEmpty) {
    constexpr u32 APPEARANCE = (1u << 30) | (1u << 20);  // race 1, profession 1
    for (const u32 part : {0x00010000u, 0xFFFF0000u}) {
        const u32 id = part == 0x00010000u ? 65 : 66;
        CharCliAgentSetModelOverride(id, APPEARANCE);
        CharCliAgentSetModelPart(id, 0, part, 3);
        CharCliAgentSetModelPart(id, 1, 7101, 0);
        MapLogCapture log;
        CAvChar* view = AddChar(id, MONSTER);
        EXPECT_NE(view->m_composite, nullptr) << part;
        EXPECT_TRUE(log.Has("composite id")) << part;
    }
}

// The part of slot 2 (a model file of its own) is made at the character's place to learn whether
// it has a skeleton; it was made without a position, which the model layer refuses (an assertion).
TEST_F(AvCharTest, TheModelPartOfSlotTwoIsMadeAtTheCharacter) {
    constexpr u32 APPEARANCE = (1u << 30) | (1u << 20);  // race 1, profession 1
    CharCliAgentSetModelOverride(67, APPEARANCE);
    CharCliAgentSetModelPart(67, 2, MONSTER_FILE, 0);
    CAvChar* view = AddChar(67, MONSTER);
    EXPECT_NE(view->m_composite, nullptr);
}

// A weapon trail gives back the hand's link models it asks the composite for (both points of a
// weapon held in both): each trail kept a reference, so the weapon's model outlived its composite.
TEST_F(AvCharTest, AWeaponTrailKeepsNoHoldOnTheHandsModels) {
    constexpr u32 WEAPON_FILE = 0x6103;
    itemtest::ItemFeed items;
    items.Item(300, {32, WEAPON_FILE});
    Model(WEAPON_FILE, {{2}});
    PutFile(WEAPON_FILE, 0, {1});
    CAvChar* view = AddChar(70, MONSTER);
    view->Equip(0, 300);
    CpsUpdatePending();
    const CRefObject* hands[2] = {};
    for (u32 i = 0; i < 2; ++i) {
        HModel link = CompositeGetLinkModel(view->m_composite, 0, i == 1);
        ASSERT_NE(link, nullptr);
        hands[i] = HandleGetObject(link, HandleKey("mdl "));
        HandleClose(link);
    }
    const i32 before[2] = {hands[0]->RefCount(), hands[1]->RefCount()};
    view->m_flags |= AV_AGENT_FLAG_DRAWN;
    for (u32 swing = 0; swing < 3; ++swing)
        view->DrawWeaponTrail(1, 0.5f);
    EXPECT_EQ(hands[0]->RefCount(), before[0]);
    EXPECT_EQ(hands[1]->RefCount(), before[1]);
}

// The render pass runs the composites' pending work first: a weapon a character view equips is
// in its hand at the next frame drawn, where nothing made its link model before.
TEST_F(AvCharTest, TheRenderPassFinishesTheCompositesWork) {
    constexpr u32 WEAPON_FILE = 0x6103;
    itemtest::ItemFeed items;
    items.Item(301, {5, WEAPON_FILE});
    Model(WEAPON_FILE, {{2}});
    PutFile(WEAPON_FILE, 0, {1});
    CAvChar* view = AddChar(71, MONSTER);
    view->Equip(0, 301);
    EXPECT_EQ(CompositeGetLinkModel(view->m_composite, 0, false), nullptr);
    TArray<HGrModel> models;
    u32              start = 0, count = 0;
    AvRender(0.02f, &models, &start, &count);
    HModel link = CompositeGetLinkModel(view->m_composite, 0, false);
    EXPECT_NE(link, nullptr);
    HandleCloseSafe(link);
}

// The slot of an equip comes from the server: one past the composite's slots is refused with an
// Error line when the equip is shown, and the slots before it keep their items.
TEST_F(AvCharTest, AnEquipOfASlotPastTheCompositesIsRefused) {
    CAvChar* view = AddChar(64, MONSTER);
    ASSERT_NE(view->m_composite, nullptr);
    for (u32 slot : {COMPOSITE_SLOTS, COMPOSITE_SLOTS + 1, 0xFFFFFFFFu}) {
        MapLogCapture log;
        AvCharQueueEquip(64, slot, 0);
        view->FlushPending();
        EXPECT_TRUE(log.Has("slot")) << slot;
        EXPECT_TRUE(view->m_actionQueue.IsEmpty()) << slot;
    }
}

// The API's character forwards: answers from the view's visible data (a dead character's health
// reads 0 with a full server fraction), from the stored data without a view, and an Error line
// for an operation that needs a view the agent lacks; the character client's table reaches them.
TEST_F(AvCharTest, TheApiForwardsAndTheCharacterClientsTable) {
    CAvChar* view = AddChar(60, MONSTER);
    view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH] = {0, 0.2f, 0.4f, 0.3f, 500};
    AvCharStatAnswer answer{};
    AvCharGetHealth(60, &answer);
    EXPECT_FLOAT_EQ(answer.fraction, 0.3f);
    EXPECT_FLOAT_EQ(answer.displayRate, 0.2f);
    EXPECT_EQ(answer.maximum, 500u);
    view->m_dataVisible.status = CHAR_STATUS_DEAD;
    AvCharGetHealth(60, &answer);
    EXPECT_EQ(answer.fraction, 0.0f);
    EXPECT_EQ(answer.displayRate, 0.0f);
    EXPECT_EQ(answer.server, 1.0f);
    EXPECT_EQ(AvCharGetStatus(60), CHAR_STATUS_DEAD);

    AvCharDataSetLevel(61, 9);
    EXPECT_EQ(AvCharGetLevel(61), 9u);  // no view: the stored data
    EXPECT_EQ(AvCharIsKnown(61), 1u);
    EXPECT_EQ(AvCharIsKnown(62), 0u);
    u32 primary = 1, secondary = 1;
    AvCharGetProfessions(62, &primary, &secondary);
    EXPECT_EQ(primary + secondary, 0u);

    MapLogCapture log;
    AvCharQueueEquip(62, 0, 5);
    AvCharTransform(62, FORM);
    AvCharSetAttackSpeed(60, NAN, 1.0f);
    EXPECT_EQ(log.Take().size(), 3u);

    AvInstallProcs();
    ChCliAv().charSetProfessions(60, 3, 4);
    EXPECT_EQ(view->GetProfession(0), 3u);
    EXPECT_EQ(view->GetProfession(1), 4u);
    ChCliAv().charSetRelation(60, 1);
    view->FlushPending();  // the allegiance shows with its effect
    EXPECT_EQ(view->m_allegiance, 1u);
    ChCliAv().charSetClass(60, FORM);
    EXPECT_TRUE(view->IsTransformed());
    ChCliAv().charRestoreClass(60);
    EXPECT_FALSE(view->IsTransformed());
    EXPECT_EQ(ChCliAv().getModeFlag(), 0u);
    AvCinematicBegin();
    EXPECT_EQ(ChCliAv().getModeFlag(), 1u);
    AvCinematicEnd();
    static int s_deferred = 0;
    s_deferred = 0;
    view->QueueStrike();
    ChCliAv().callDeferred([] { ++s_deferred; });
    EXPECT_EQ(s_deferred, 0);  // after the strike
    view->FlushPending();
    EXPECT_EQ(s_deferred, 1);
}

}  // namespace
