// The character view's frame: the health bar's geometry at the fractions where its ends narrow,
// when it is rebuilt and when it is drawn; the opacity fade; the name colours of team maps; the
// selection filter; picking of the living and the dead; the title tier under a player's name.
#include "AvTestKit.h"

#include "AgentView/AvChar.h"
#include "Char/Cli/ChCliSays.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstMission.h"
#include "Mission/Cli/MissionCli.h"
#include "Const/ConstTest.h"
#include "Const/Programmer/ConstColor.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Text/Text.h"

#include <cmath>

namespace {

using namespace avtest;

// The bar's vertices as the back end would receive them.
std::vector<AvHealthBarVertex> BarVertices(const AvCharHealthBar& bar) {
    CIGrDynamic* d = IGrDynamicFromHandle(bar.geometry);
    EXPECT_EQ(d->GetFvf(), AV_HEALTH_BAR_FVF);
    std::vector<AvHealthBarVertex> out(d->GetVertexCount());
    std::vector<u16>               indices(d->GetIndexCount());
    EXPECT_EQ(indices.size(), 24u);  // two triangles a quad
    u32 result = 1;
    d->Fill((u32)out.size(), out.data(), AV_HEALTH_BAR_FVF, (u32)indices.size(), indices.data(), nullptr, nullptr,
            &result, 0);
    return out;
}

// The width of quad q as a fraction of the bar (27 units long).
float QuadWidth(const std::vector<AvHealthBarVertex>& v, u32 q) {
    return (v[4 * q + 2].y - v[4 * q].y) / 27.0f;
}
float QuadStart(const std::vector<AvHealthBarVertex>& v, u32 q) {
    return (v[4 * q].y + 13.5f) / 27.0f;
}

class AvCharUpdate : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        m_view = AddChar(1, 1000, 1000);
    }
    void TearDown() override {
        ConstMissionSetTableForTest(nullptr, 0);
        AvTest::TearDown();
    }
    // A character view of our own (no model) over a new agent, registered with the manager.
    CAvChar* AddChar(AgentId id, float x, float y, u32 allegiance = 1) {
        AddAgent(id, x, y);
        auto* view = new BareChar(id, allegiance);
        ManagerAddAgent(view);
        return view;
    }
    // The current map: a game map (kind 1) of map id 10 whose row has the given flags.
    void SetMapFlags(u32 kind, u32 flags) {
        static MissionClientData rows[11] = {};
        for (MissionClientData& row : rows)
            row = {};
        rows[10].mapFlags = flags;
        ConstMissionSetTableForTest(rows, 11);
        MissionCliSetMapForTest(kind, 10);
        AvMapInit();
    }
    CAvChar* m_view = nullptr;
};

TEST_F(AvCharUpdate, TheBarsEndsNarrowBelowTwoSixtyThirdsAndTheRestIsEmpty) {
    struct Row {
        float fraction, end;
    };
    const Row rows[] = {
        {0.004f, 0.002f},          // below 2/63: each end is half the fraction, no middle
        {0.5f, 1.0f / 63.0f},      // the ends at their full width
        {2.0f / 63.0f, 1.0f / 63}, // exactly two ends, no middle
        {1.0f, 1.0f / 63.0f},
        {0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        m_view->m_healthBar.fraction = row.fraction;
        AvHealthBarBuild(&m_view->m_healthBar);
        const auto v = BarVertices(m_view->m_healthBar);
        ASSERT_EQ(v.size(), 16u);
        EXPECT_NEAR(QuadStart(v, 0), 0, 1e-6) << row.fraction;
        EXPECT_NEAR(QuadWidth(v, 0), row.end, 1e-5) << row.fraction;
        EXPECT_NEAR(QuadWidth(v, 1), std::max(0.0f, row.fraction - 2 * row.end), 1e-5) << row.fraction;
        EXPECT_NEAR(QuadStart(v, 2), row.fraction - row.end, 1e-5) << row.fraction;
        EXPECT_NEAR(QuadWidth(v, 2), row.end, 1e-5) << row.fraction;
        // The empty rest from the fraction to the bar's end, from the empty row.
        EXPECT_NEAR(QuadStart(v, 3), row.fraction, 1e-5) << row.fraction;
        EXPECT_NEAR(QuadStart(v, 3) + QuadWidth(v, 3), 1, 1e-5) << row.fraction;
        EXPECT_NEAR(v[12].v0, (32.0f * 3 + 2) / 128.0f, 1e-6);
        EXPECT_NEAR(v[0].v0, (32.0f * 2 + 2) / 128.0f, 1e-6);
        // The right end is cut from the right end of the texture.
        EXPECT_NEAR(v[8].u0, (252.0f * (1 - row.end) + 2) / 256.0f, 1e-5) << row.fraction;
        EXPECT_NEAR(v[10].u0, (252.0f + 2) / 256.0f, 1e-5) << row.fraction;
    }
}

TEST_F(AvCharUpdate, HighlightingSwitchesTheFrameRowAndScalesTheBar) {
    TArray<HGrModel> list;
    const float      point[3] = {100, 200, -80};
    AvHealthBarDraw(&m_view->m_healthBar, point, 0, &list);
    ASSERT_EQ(list.Count(), 1u);  // no pointer without the target flag
    EXPECT_EQ(m_view->m_healthBar.highlighted, 0u);
    EXPECT_NEAR(BarVertices(m_view->m_healthBar)[0].v1, 2.0f / 128.0f, 1e-6);
    list.Clear();
    AvHealthBarDraw(&m_view->m_healthBar, point, AV_AGENT_FLAG_TARGET, &list);
    EXPECT_EQ(list.Count(), 2u);  // the bar and the pointer
    EXPECT_EQ(m_view->m_healthBar.highlighted, 1u);
    EXPECT_NEAR(BarVertices(m_view->m_healthBar)[0].v1, 34.0f / 128.0f, 1e-6);
}

TEST_F(AvCharUpdate, TheBarIsRebuiltOnAVisibleMoveOrWhenItEmpties) {
    m_view->m_flags |= AV_AGENT_FLAG_HIGHLIGHT;  // shown at any health
    struct Row {
        float from, to, shown;
    };
    const Row rows[] = {
        {0.5f, 0.504f, 0.5f},    // less than 0.005: kept
        {0.5f, 0.506f, 0.506f},
        {0.003f, 0.0f, 0.0f},    // emptied: rebuilt although the move is small
        {0.997f, 1.0f, 0.997f},  // full: kept
        {0.5f, 1.5f, 1.0f},      // clamped
    };
    for (const Row& row : rows) {
        m_view->m_healthBar.fraction = row.from;
        AvCharStat& health           = m_view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH];
        health                       = {0, 0, row.to, row.to, 100};
        m_view->Update(0.01f);
        EXPECT_FLOAT_EQ(m_view->m_healthBar.fraction, row.shown) << row.from << " -> " << row.to;
    }
    // Without a highlight a full bar is not touched.
    m_view->m_flags &= ~AV_AGENT_FLAG_HIGHLIGHT;
    m_view->m_healthBar.fraction                       = 0.25f;
    m_view->m_dataVisible.stat[AV_CHAR_STAT_HEALTH] = {0, 0, 1, 1, 100};
    m_view->Update(0.01f);
    EXPECT_FLOAT_EQ(m_view->m_healthBar.fraction, 0.25f);
}

TEST_F(AvCharUpdate, TheBarShowsFromOneHundredToThreeThousandUnitsOutsideOutposts) {
    m_view->m_flags |= AV_AGENT_FLAG_HIGHLIGHT;
    m_view->m_position = {1000, 1000, 0};
    struct Row {
        u32   kind;
        float distance;
        bool  shown;
    };
    const Row rows[] = {
        {MISSION_MAP_GAME, 99.5f, false}, {MISSION_MAP_GAME, 100, true},      {MISSION_MAP_GAME, 3000, true},
        {MISSION_MAP_GAME, 3000.5f, false}, {MISSION_MAP_OUTPOST, 1000, false},
    };
    for (const Row& row : rows) {
        SetMapFlags(row.kind, 0);
        const Vec3 eye{1000 - row.distance, 1000, 0}, target{1000, 1000, 0};
        AvSetCamera(&eye, &target);
        TArray<HGrModel> list;
        EXPECT_TRUE(m_view->Render(false, 0.01f, &list));
        bool listed = false;
        for (u32 i = 0; i < list.Count(); ++i)
            listed |= list[i] == m_view->m_healthBar.bar;
        EXPECT_EQ(listed, row.shown) << row.kind << " " << row.distance;
    }
    // Controlled and dead characters show none.
    SetMapFlags(MISSION_MAP_GAME, 0);
    for (u32 flag : {AV_CHAR_FLAG_CONTROLLED, AV_CHAR_FLAG_DEAD_SHOWN}) {
        m_view->m_charFlags |= flag;
        TArray<HGrModel> list;
        m_view->Render(false, 0.01f, &list);
        EXPECT_EQ(list.Count(), 0u) << flag;
        m_view->m_charFlags &= ~flag;
    }
}

TEST_F(AvCharUpdate, AFadeOfOneSecondGoesThroughHalfOpacityAtHalfTime) {
    m_view->FadeTo(0, 1000);
    EXPECT_FLOAT_EQ(m_view->m_alphaRate, -1.0f);
    EXPECT_EQ(m_view->m_baseAlpha, 255);
    EXPECT_FALSE(m_view->m_flags & AV_AGENT_FLAG_TRANSLUCENT);
    m_view->Update(0.5f);
    EXPECT_EQ(m_view->m_baseAlpha, 127);
    EXPECT_TRUE(m_view->m_flags & AV_AGENT_FLAG_TRANSLUCENT);
    m_view->Update(0.75f);  // past the target: stops there
    EXPECT_EQ(m_view->m_baseAlpha, 0);
    EXPECT_FLOAT_EQ(m_view->m_alpha, 0);
    m_view->FadeTo(1, 0);  // at once
    EXPECT_EQ(m_view->m_baseAlpha, 255);
    EXPECT_FALSE(m_view->m_flags & AV_AGENT_FLAG_TRANSLUCENT);
}

TEST_F(AvCharUpdate, TeamMapsColourNamesByTeamAndDimTheDead) {
    u32 bright5 = 0, plain5 = 0;
    ConstColorGetGuildColorBright(&bright5, 5);
    ConstColorGetGuildColor(&plain5, 5);
    auto dim = [](u32 c) {
        return (c & 0xFF000000) | (((c >> 16 & 0xFF) * 3 >> 2) << 16) | (((c >> 8 & 0xFF) * 3 >> 2) << 8) |
               ((c & 0xFF) * 3 >> 2);
    };
    CAvChar* hostile = AddChar(2, 1200, 1000, 3);
    SetMapFlags(MISSION_MAP_GAME, 0x40000);
    hostile->m_data->teamColor = 5;
    hostile->m_charFlags |= AV_CHAR_FLAG_DEAD_SHOWN;
    EXPECT_EQ(hostile->GetNameColor(true), dim(bright5));
    AvHighlight highlight{};
    hostile->GetHighlight(true, &highlight);
    EXPECT_EQ(highlight.colour, (dim(plain5) & 0xFFFFFF) | 0xC0000000);
    EXPECT_EQ(highlight.art, 0u);  // the dashed ring of a hostile in a team map
    hostile->GetHighlight(false, &highlight);
    EXPECT_EQ(highlight.colour >> 24, 96u);

    // Without team colours the allegiance decides; outside team maps too.
    hostile->m_data->teamColor = 0;
    hostile->m_charFlags &= ~AV_CHAR_FLAG_DEAD_SHOWN;
    EXPECT_EQ(hostile->GetNameColor(false), 0xFFFF0000u);
    SetMapFlags(MISSION_MAP_GAME, 0);
    hostile->m_data->teamColor = 5;
    EXPECT_EQ(hostile->GetNameColor(false), 0xFFFF0000u);
    hostile->GetHighlight(false, &highlight);
    EXPECT_EQ(highlight.art, 1u);
    EXPECT_EQ(m_view->GetNameColor(false), 0xFF00FF00u);
}

// The server's instance info may name another map kind while the views of a game map still stand:
// a hostile without a team colour then takes the allegiance's colour instead of asking for the
// game map's team count (which asserts outside a game map).
TEST_F(AvCharUpdate, AHostileKeepsItsColourWhenTheInstanceLeavesTheGameMapKind) {
    CAvChar* hostile = AddChar(2, 1200, 1000, 3);
    SetMapFlags(MISSION_MAP_GAME, 0x40000);
    hostile->m_data->teamColor = 0;
    for (const u32 kind : {MISSION_MAP_OUTPOST, MISSION_MAPS, 7u}) {
        MissionCliSetMapForTest(kind, 10);  // as message 0x199 does, without a new map
        EXPECT_EQ(hostile->GetNameColor(false), 0xFFFF0000u) << kind;
        AvHighlight highlight{};
        hostile->GetHighlight(true, &highlight);
        EXPECT_EQ(highlight.colour, 0xC0FF0000u) << kind;
    }
}

TEST_F(AvCharUpdate, TheFilterRefusesLivingHostilesYetAcceptsTheirSelectableDead) {
    CAvChar*        hostile = AddChar(2, 1200, 1000, 3);
    CharCliCharInfo info{};
    info.flags = 0x8;  // selectable when dead
    CharCliMonsterClassSet(1, &info, u"\x0108");
    hostile->m_charRecord = CHAR_CLASS_MONSTER_BASE | 1;
    const u32 mask        = 0x8 | 0x100000;
    float     penalty     = -1;
    EXPECT_EQ(hostile->TestFilter(mask, &penalty), 0u);
    hostile->m_charFlags |= AV_CHAR_FLAG_DEAD_SHOWN;
    EXPECT_NE(hostile->TestFilter(mask, &penalty), 0u);
    EXPECT_EQ(penalty, 0.0f);
    EXPECT_NE(hostile->TestFilter(mask | 0x4000000, &penalty), 0u);
    EXPECT_EQ(penalty, 1.0f);
    EXPECT_EQ(hostile->TestFilter(mask | 0x2000, &penalty), 0u);  // dead hostiles refused
    // A class never selectable, and an allegiance the mask does not name.
    EXPECT_EQ(m_view->TestFilter(0x8, &penalty), 0u);
    EXPECT_NE(m_view->TestFilter(0x1, &penalty), 0u);
    info.flags = 0x10000;
    CharCliMonsterClassSet(2, &info, u"\x0108");
    m_view->m_charRecord = CHAR_CLASS_MONSTER_BASE | 2;
    EXPECT_EQ(m_view->TestFilter(0x1, &penalty), 0u);
}

// An agent's name from the server is a coded string that the dead's name tag nests: a name that
// is none (plain text, a unit below 10, a cut word, nothing) is refused where it arrives, and the tag keeps
// the name it had.
TEST_F(AvCharUpdate, ADeadAgentsNameTagNestsOnlyACodedName) {
    CAvChar* hostile = AddChar(2, 1200, 1000, 3);
    const std::u16string good = TextEncodeId(300);
    CharCliAgentSetName(2, good.c_str());
    hostile->m_charFlags |= AV_CHAR_FLAG_DEAD_SHOWN;
    const std::u16string dead = TextEncodeIdParams(2027, {{TEXT_PARAM_CODED_1, good.c_str()}});
    const char16_t* const rows[] = {u"Wolf", u"\x0108\x0009", u"\x8108", u""};
    for (const char16_t* name : rows) {
        ASSERT_EQ(TextValidateCoded(name), 0u) << (u32)name[0];
        CharCliAgentSetName(2, name);
        AvNameInfo primary{};
        hostile->GetNameInfo(&primary, nullptr);
        ASSERT_NE(primary.text, nullptr);
        EXPECT_EQ(std::u16string(primary.text), dead) << (u32)name[0];
    }
}

TEST_F(AvCharUpdate, TheLivingArePickedBetweenTheirKneesAndNeckTheDeadOnTheGround) {
    m_view->m_bounds[1] = {20, 100};
    m_view->m_position  = {1000, 1000, 0};
    const Vec3 dir{1, 0, 0};
    struct Row {
        float z;
        bool  alive, dead;
    };
    const Row rows[] = {{-50, true, false}, {-90, false, false}, {-10, false, true}, {-25, true, false}};
    for (const Row& row : rows) {
        const Vec3 origin{900, 1000, row.z};
        float      distance = 1000;
        m_view->m_charFlags &= ~AV_CHAR_FLAG_DEAD_SHOWN;
        EXPECT_EQ(m_view->HitTest(&origin, &dir, &distance), row.alive) << row.z;
        m_view->m_charFlags |= AV_CHAR_FLAG_DEAD_SHOWN;
        distance = 1000;
        EXPECT_EQ(m_view->HitTest(&origin, &dir, &distance), row.dead) << row.z;
    }
    m_view->m_modelAlpha = 0;
    const Vec3 origin{900, 1000, -5};
    float      distance = 1000;
    EXPECT_FALSE(m_view->HitTest(&origin, &dir, &distance));
}

}  // namespace

// A player's name tag carries, in outposts, the title tier the player displays (the character
// client's record value of message 0xf4) as its second line, in the name's colour; none while the
// player displays no tier, none outside outposts, none for a view without a player.
TEST_F(AvCharUpdate, APlayersNameTagShowsItsDisplayedTitleTierInOutposts) {
    constexpr u32 PLAYER = 41, TIER = 3;
    CAvChar* player = AddChar(2, 1200, 1000);
    player->m_playerId = PLAYER;
    CharCliCharInfo info{};
    CharCliPlayerSet(PLAYER, 2, &info, u"Rowan");
    const u32 flagsMaximum[2] = {0, 125};
    CharCliTitleTierSet(TIER, flagsMaximum, TextEncodeId(700));
    const std::u16string line =
        TextConcatIdParams(TextEncodeId(11), 33146, {{10, TextEncodeId(700)}, {11, TextEncodeIdParams(4, {{1, 125}})}});
    auto second = [](CAvChar* view) {
        AvNameInfo primary{}, secondary{};
        secondary.text = u"stale";
        view->GetNameInfo(&primary, &secondary);
        return std::make_pair(secondary.text ? std::u16string(secondary.text) : std::u16string(u"(none)"),
                              secondary.text ? secondary.colour : 0u);
    };
    SetMapFlags(MISSION_MAP_OUTPOST, 0);
    EXPECT_EQ(second(player).first, u"(none)");  // no tier displayed yet

    CharCliPlayerSetValue(PLAYER, TIER);
    const auto shown = second(player);
    EXPECT_EQ(shown.first, line);
    const u32 c = player->GetNameColor(true);  // three quarters of the name's colour
    EXPECT_EQ(shown.second, (c & 0xFF000000) | (((c >> 16 & 0xFF) * 3 >> 2) << 16) |
                                (((c >> 8 & 0xFF) * 3 >> 2) << 8) | ((c & 0xFF) * 3 >> 2));

    EXPECT_EQ(second(m_view).first, u"(none)");  // not a player
    SetMapFlags(MISSION_MAP_GAME, 0);
    EXPECT_EQ(second(player).first, u"(none)");
    SetMapFlags(MISSION_MAP_OUTPOST, 0);
    CharCliPlayerSetValue(PLAYER, 0);  // the player hides its tier
    EXPECT_EQ(second(player).first, u"(none)");
}
