// The player's actions: guards, the skill use rules (map kind, usable slot, chapter sets with the
// PvP set and the maps without the rule, skill kinds that stop the character or not, the two
// messages), the skill target table, direction codes, position reports, hero requests and the
// transaction's two forms, read from the sent message records.
#include "ChCliTestKit.h"

#include "Char/Cli/ChCliAction.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"
#include "Engine/Agent/Agent.h"

using namespace chtest;

namespace {

constexpr u32 ACTION_TEAM = 0x61626364;
constexpr u32 ACTION_PLAYER = 5;
constexpr AgentId ME = 20;

// Skills: 1 kind 3 (mobile), 2 kind 14 (sent as 0x27), 3 kind 7 of chapter 2, 4 kind 0, 5 kind 7
// with the mobile flag.
class ChCliAction : public ChCliTestBase {
protected:
    void SetUp() override {
        ChCliTestBase::SetUp();
        m_rows = {nullptr, nullptr, 0, nullptr};
        MapTestSetPathRows(&m_rows);
        for (u32 i = 0; i < 6; ++i) {
            m_skills[i] = SkillData{};
            m_skills[i].skillId = i;
            m_skills[i].activationEffect = CONST_SKILL_NO_EFFECT;
            for (u32& e : m_skills[i].effects)
                e = CONST_SKILL_NO_EFFECT;
            m_skills[i].type = 7;
        }
        m_skills[1].type = 3;
        m_skills[2].type = 14;
        m_skills[3].chapter = 2;
        m_skills[4].type = 0;
        m_skills[5].flags = CHAR_SKILL_FLAG_MOBILE;
        ConstSkillSetTableForTest(m_skills, 6);
        m_rec.chapters = 1;  // chapter 0 only
        m_rec.pvpChapters = 1 | 4;
    }
    void TearDown() override {
        ConstSkillSetTableForTest(nullptr, 0);
        ChCliTestBase::TearDown();
    }
    // The controlled character with the five skills on its bar.
    CChCliBase* Controlled(u32 infoFlags = 0) {
        CharCliSetTeamToken(ACTION_TEAM);
        m_rec.playerId = ACTION_PLAYER;
        CharCliCharInfo info{};
        info.flags = infoFlags;
        CharCliPlayerSet(ACTION_PLAYER, ME, &info, u"Orla");
        CharDesc d;
        d.classId = CHAR_CLASS_PLAYER_BASE + ACTION_PLAYER;
        d.teamToken = ACTION_TEAM;
        CChCliBase* base = AddChar(ME, d);
        Control(base, 1);
        const u32 skills[5] = {1, 2, 3, 4, 5}, copies[5] = {};
        CharCliSkillSetBar(ME, 5, skills, copies, 1);
        m_rec.sent.clear();
        m_rec.notices.clear();
        return base;
    }
    std::vector<u32> SentIds() const {
        std::vector<u32> ids;
        for (const Sent& s : m_rec.sent)
            ids.push_back(s.id);
        return ids;
    }
    u32 Stops() const { return (u32)Notices(CHAR_UI_CONTROLLED_STOP).size(); }

    MapTestPathRows m_rows;
    SkillData       m_skills[6];
};

}  // namespace

TEST_F(ChCliAction, SkillUseFollowsMapSlotKindAndChapterRules) {
    Controlled();
    CharCliSkillUse(ME, 0, 9, 0);  // an outpost: nothing
    EXPECT_TRUE(m_rec.sent.empty());

    m_rec.map = 1;
    CharCliSkillUse(ME, 0, 9, 1);  // kind 3 goes without stopping the character
    ASSERT_EQ(SentIds(), std::vector<u32>{0x46});
    EXPECT_EQ(Words(m_rec.sent[0]), (std::vector<u32>{1, 0, 9, 1}));
    EXPECT_EQ(Stops(), 0u);
    EXPECT_TRUE(CharCliSkillIsPending(ME, 1, 0));

    CharCliSkillUse(ME, 1, 9, 0);  // kind 14 as 0x27, and it stops the character
    EXPECT_EQ(m_rec.sent.back().id, 0x27u);
    EXPECT_EQ(Words(m_rec.sent.back()), (std::vector<u32>{2, 0, 9, 0}));
    EXPECT_EQ(Stops(), 1u);

    CharCliSkillUse(ME, 4, 9, 0);  // kind 7 with the mobile flag: no stop
    EXPECT_EQ(m_rec.sent.back().id, 0x46u);
    EXPECT_EQ(Stops(), 1u);

    m_rec.sent.clear();
    CharCliSkillUse(ME, 3, 9, 0);  // kind 0: nothing sent
    CharCliSkillUse(ME, 5, 9, 0);  // an empty slot
    CharCliSkillUse(ME, 2, 9, 0);  // chapter 2 outside the account's set
    EXPECT_TRUE(m_rec.sent.empty());
    CharCliSkillSetDisabled(ME, 0, 1);
    CharCliSkillUse(ME, 0, 9, 0);  // a disabled slot is not usable
    CharCliSkillRecharge(ME, 2, 0, 30);
    CharCliSkillUse(ME, 1, 9, 0);  // nor one that recharges
    EXPECT_TRUE(m_rec.sent.empty());

    m_rec.mapId = 721;  // every skill may be used here
    CharCliSkillUse(ME, 2, 9, 0);
    EXPECT_EQ(SentIds(), std::vector<u32>{0x46});

    // A dead character uses nothing.
    CharCliAgentSetStatus(ME, CHAR_STATUS_DEAD, 0);
    m_rec.sent.clear();
    m_rec.mapId = 0;
    CharCliSkillUse(ME, 4, 9, 0);
    EXPECT_TRUE(m_rec.sent.empty());
}

TEST_F(ChCliAction, PvpCharactersUseThePvpChapterSet) {
    Controlled(CHAR_INFO_FLAG_PVP);
    m_rec.map = 1;
    CharCliSkillUse(ME, 2, 9, 0);  // chapter 2 is in the PvP set
    EXPECT_EQ(SentIds(), std::vector<u32>{0x46});
    m_rec.pvpChapters = 1;
    m_rec.chapters = 4;  // the other set does not count for a PvP character
    CharCliSkillUse(ME, 2, 9, 0);
    EXPECT_EQ(m_rec.sent.size(), 1u);
}

TEST_F(ChCliAction, SkillTargetTable) {
    Controlled();
    CharDesc ally;
    ally.teamToken = ACTION_TEAM;
    ally.classId = CHAR_CLASS_MONSTER_BASE + 1;
    CharDesc animal = ally;
    animal.teamToken = CHAR_TEAM_ANIMAL;
    CharDesc foe = ally;
    foe.teamToken = 0x666F6521;
    AddChar(30, ally);
    AddChar(31, animal);
    AddChar(32, foe);
    CharCliAgentSetStatus(32, 0, 0);
    struct Row {
        u32 type;
        u32 target;
        u32 allowed;
    };
    const Row rows[] = {
        {0, ME, 1}, {0, 30, 0}, {1, 32, 1}, {2, ME, 0}, {2, 30, 1}, {3, ME, 1}, {4, ME, 0}, {4, 30, 1},
        {5, 31, 0}, {5, 32, 1}, {16, 32, 1}, {5, 30, 0}, {8, 32, 0}, {10, ME, 0}, {12, ME, 1}, {12, 30, 0},
        {13, ME, 0}, {15, 30, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CharCliSkillTargetValid(r.type, r.target), r.allowed) << r.type << " on " << r.target;
    // Dead targets: type 15 takes a dead friend, type 1 no longer; type 6 a dead party member.
    CharCliAgentSetStatus(30, CHAR_STATUS_DEAD, 0);
    EXPECT_EQ(CharCliSkillTargetValid(15, 30), 1u);
    EXPECT_EQ(CharCliSkillTargetValid(1, 30), 0u);
    EXPECT_EQ(CharCliSkillTargetValid(6, 30), 0u);
    m_rec.partyAgents = {30};
    EXPECT_EQ(CharCliSkillTargetValid(6, 30), 1u);
    EXPECT_EQ(CharCliSkillTargetValid(3, 999), 0u);  // not a character
    EXPECT_DEATH(CharCliSkillTargetValid(17, 30), "No valid case for switch variable 'targetType'");
}

TEST_F(ChCliAction, DirectionCodes) {
    struct Row {
        float forward, strafe;
        u32   code;
    };
    const Row rows[] = {{1, -1, 2}, {1, 0, 1}, {1, 1, 3}, {0, -1, 7}, {0, 0, 1},
                        {0, 1, 8}, {-1, -1, 5}, {-1, 0, 4}, {-1, 1, 6}};
    for (const Row& r : rows)
        EXPECT_EQ(CharCliDirectionCode(r.forward, r.strafe), r.code) << r.forward << " " << r.strafe;
}

TEST_F(ChCliAction, PositionReportsSendOnAUnitOrAPlaneChange) {
    CChCliBase* base = Controlled();
    CharCliSendPosition();
    ASSERT_EQ(SentIds(), std::vector<u32>{0x47});
    float xy[2];
    std::memcpy(xy, m_rec.sent[0].record.data() + 4, 8);
    EXPECT_EQ(xy[0], 1000.0f);
    for (u32 world = 0; world < WORLD_COUNT; ++world)
        AgFind(world, ME)->Teleport(AgentPointMake(1000.5f, 1000));
    CharCliSendPosition();  // half a unit on the same plane
    EXPECT_EQ(m_rec.sent.size(), 1u);
    for (u32 world = 0; world < WORLD_COUNT; ++world)
        AgFind(world, ME)->Teleport(AgentPointMake(1000.5f, 1000, 1));
    CharCliSendPosition();  // a plane change always sends
    EXPECT_EQ(m_rec.sent.size(), 2u);
    EXPECT_EQ(Words(m_rec.sent[1])[2], 1u);
    CharCliAgentSetStatus(ME, CHAR_STATUS_DEAD, 0);
    Context()->lastSentPosition.x = 0;
    CharCliSendPosition();  // nobody alive to report
    EXPECT_EQ(m_rec.sent.size(), 2u);
    (void)base;
}

TEST_F(ChCliAction, HeroRequestsAndGuards) {
    CharCliHeroKick(38);  // one past the table: accepted and sent
    ASSERT_EQ(SentIds(), std::vector<u32>{0x1f});
    EXPECT_EQ(Words(m_rec.sent[0]), std::vector<u32>{38});
    EXPECT_DEATH(CharCliHeroAdd(38), "hero < HEROES");
    EXPECT_DEATH(CharCliHeroRelease(38), "hero < HEROES");
    EXPECT_DEATH(CharCliHeroKick(0), "hero != HERO_UNUSED");
    m_rec.sent.clear();
    CharCliHeroAdd(5);
    CharCliHeroRelease(5);
    CharCliHeroAssignAppearance(5, 2);
    EXPECT_EQ(SentIds(), (std::vector<u32>{0x1e, 0x1f, 0x56, 0x1f, 0x56}));
    EXPECT_EQ(Words(m_rec.sent[2]), (std::vector<u32>{5, 0}));
    EXPECT_EQ(Words(m_rec.sent[4]), (std::vector<u32>{5, 3}));
    m_rec.map = 1;  // on a game map only the appearance message goes
    m_rec.sent.clear();
    CharCliHeroAdd(5);
    CharCliHeroKick(5);
    CharCliHeroRelease(5);
    EXPECT_EQ(SentIds(), std::vector<u32>{0x56});
    // Actions that need a controlled character send nothing without one.
    m_rec.sent.clear();
    CharCliSendCancel();
    CharCliEffectDrop(1);
    CharCliInteract(4);
    CharCliCoreAction(1, 2);
    EXPECT_EQ(CharCliSendBlock(2, "ab"), 0u);
    EXPECT_TRUE(m_rec.sent.empty());
}

TEST_F(ChCliAction, TransactionFormFollowsTheQuantities) {
    Controlled();
    m_rec.quantities = {{11, 3}, {12, 5}};
    const u32 items[] = {11, 12}, same[] = {3, 5}, other[] = {3, 4}, recv[] = {21};
    CharCliTransaction(1, 100, 2, items, same, 0, 1, recv, nullptr);
    CharCliTransaction(1, 100, 2, items, other, 0, 1, recv, nullptr);
    CharCliTransaction(1, 100, 2, items, same, 0, 1, recv, same);
    EXPECT_EQ(SentIds(), (std::vector<u32>{0x4a, 0x4d, 0x4d}));
    const ChCliMsg4D& m = m_rec.sent[1].As<ChCliMsg4D>();
    EXPECT_EQ(m.items2[1], 4u);
    EXPECT_EQ(m.items4[0], 1u);  // the received side without a list: 1 each
    EXPECT_EQ(m_rec.sent[2].As<ChCliMsg4D>().items2[1], 1u);  // the matching list was dropped
    EXPECT_EQ(CharCliSendBlock(2, "ab"), 1u);
    EXPECT_EQ(CharCliSendBlock(CHAR_BLOCK_BYTES + 1, std::string(300, 'x').data()), 0u);
    EXPECT_EQ(m_rec.sent.back().id, 0x45u);
}
