// The view base: following the agent, fading, axes, name tags, ray tests and floating texts.
#include "AvTestKit.h"

#include <Eigen/Dense>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using namespace avtest;

// The recorder is given a message's length in 32-bit words, so this length makes it keep the whole
// name tag struct, pointers included.
constexpr u32 NAME_WORDS = sizeof(AvNameTagMsg) / 4;

// Reads sizeof(msg) bytes, so it fits only broadcasts recorded with NAME_WORDS; a hide message is
// recorded with one word and would be read past its end. Texts come back as pointers, which are
// good only while their owner lives.
AvNameTagMsg NameTag(const uimsg::Broadcast& b) {
    AvNameTagMsg msg;
    std::memcpy(&msg, b.words.data(), sizeof(msg));
    return msg;
}

class AvAgentTest : public AvTest {};

TEST_F(AvAgentTest, OpacityFadesOverTheLastQuarterThousandBeforeFiveThousand) {
    HModel    model = MakeModel(u"fade", {{7, 0, 30000}});
    TestView* view  = AddView(1, 1000, 1000);
    view->SetModel(model);
    // With the eye at the origin and the view on the x axis, the view's x is its distance from the
    // camera.
    const Vec3 eye{0, 0, 0}, target{1, 0, 0};
    AvSetCamera(&eye, &target);
    struct Case {
        float distance;
        bool  cinematic, translucent;
        u32   expected;
    };
    // The base alpha of 200 holds up to 4750 and then falls linearly to 0 at 5000: at 4875 half of
    // the 250 is left, which gives 100. At 4999 the share is 200/250 = 0.8 and the expected value
    // is 1, not 0. Cinematic mode starts from 255 instead, unless the view is translucent.
    const Case cases[] = {
        {100, false, false, 200},  {4750, false, false, 200}, {4999, false, false, 1},   {5001, false, false, 0},
        {4875, false, false, 100}, {100, true, false, 255},   {100, true, true, 200},    {4999, true, false, 1},
    };
    for (const Case& c : cases) {
        view->SetBaseAlpha(200);
        view->SetTranslucent(c.translucent);
        // The flag belongs to the manager, not the view, so each case sets or clears it; otherwise
        // it would carry over from the case before.
        if (c.cinematic)
            ManagerSetFlags(AV_MANAGER_FLAG_CINEMATIC);
        else
            ManagerClearFlags(AV_MANAGER_FLAG_CINEMATIC);
        // The position is written directly and only the fade is run, because a full Update would
        // move the view back to its agent.
        view->m_position = {c.distance, 0, 0};
        view->UpdateFade();
        EXPECT_EQ(view->m_modelAlpha, c.expected) << c.distance << " " << c.cinematic << c.translucent;
        EXPECT_EQ(MdlFromHandle(view->m_model)->m_opacity, c.expected) << c.distance;
    }
}

TEST_F(AvAgentTest, TurnsAtTwentyOverPiPerRadianAndAtLeastFive) {
    TestView* view = AddView(1, 500, 500, {1, 0});
    // Only the agent turns here; the view keeps its old facing until Update turns it step by step.
    PlaceAgent(1, 500, 500, {0, 1});
    view->Update(0.01f);  // pi/2 to go: 10 rad/s
    EXPECT_NEAR(view->m_facingAngle, 0.1f, 1e-5f);
    EXPECT_TRUE(view->m_flags & AV_AGENT_FLAG_TURN_LEFT);
    // The proportional rate would be 0.1 * 20/pi, about 0.64 rad/s. The minimum of 5 rad/s applies
    // instead, so 0.01 s covers 0.05 rad and leaves 0.05.
    view->m_facingAngle = std::numbers::pi_v<float> / 2 - 0.1f;  // 0.1 rad to go: at least 5 rad/s
    view->Update(0.01f);
    EXPECT_NEAR(view->m_facingAngle, std::numbers::pi_v<float> / 2 - 0.05f, 1e-5f);
    // A whole second at the minimum rate would cover 5 rad with only 0.05 to go, so the step has
    // to be cut to what is left.
    view->Update(1.0f);  // never beyond the target
    EXPECT_NEAR(view->m_facingAngle, std::numbers::pi_v<float> / 2, 1e-5f);
    EXPECT_NEAR(view->m_facing.y, 1.0f, 1e-6f);
    PlaceAgent(1, 500, 500, {0, -1});  // a half turn the other way
    view->Update(0.01f);
    EXPECT_TRUE(view->m_flags & AV_AGENT_FLAG_TURN_RIGHT);
    EXPECT_FALSE(view->m_flags & AV_AGENT_FLAG_TURN_LEFT);
}

// A zero vector has no angle, so the view falls back to (1, 0) and angle 0. The view is built
// directly and never updated, so these values come from its construction.
TEST_F(AvAgentTest, AnAgentWithoutAFacingFacesAlongX) {
    AddAgent(1, 300, 300, {0, 0});
    TestView view(1);
    EXPECT_EQ(view.m_facing.x, 1.0f);
    EXPECT_EQ(view.m_facing.y, 0.0f);
    EXPECT_EQ(view.m_facingAngle, 0.0f);
}

// For random ground normals and facings, in both tilt modes, the side, forward and up axes whose
// second and third rows go to ModelSetPosition are orthonormal and right-handed.
TEST_F(AvAgentTest, AxesAreOrthonormalAndRightHandedForEveryTilt) {
    HModel    tilting = MakeModel(u"tilt", {{7, 0, 30000}}, {}, {}, 30, 90, 0x100);
    TestView* view    = AddView(1, 700, 700);
    view->SetModel(tilting);
    // The fixed seed repeats the same samples on each run, so the mode and index printed on a
    // failure lead back to the same normal and facing.
    std::mt19937                          rng(99);
    std::uniform_real_distribution<float> u(-1, 1);
    for (u32 mode = 0; mode < 2; ++mode) {
        view->m_flags = mode ? view->m_flags | AV_AGENT_FLAG_ALIGN_GROUND : view->m_flags & ~AV_AGENT_FLAG_ALIGN_GROUND;
        for (int i = 0; i < 500; ++i) {
            // Up is negative z. The sideways part is at most 0.7 on each axis against 1 upward,
            // which keeps the slopes just under 45 degrees.
            Eigen::Vector3f n(u(rng) * 0.7f, u(rng) * 0.7f, -1.0f);
            n.normalize();
            const float angle = u(rng) * std::numbers::pi_v<float>;
            view->m_facing    = {std::cos(angle), std::sin(angle)};
            view->ComputeAxes(Vec3{n.x(), n.y(), n.z()});
            Eigen::Vector3f f(view->m_forward.x, view->m_forward.y, view->m_forward.z);
            Eigen::Vector3f up(view->m_up.x, view->m_up.y, view->m_up.z);
            // The side axis is derived from the other two and normalized, so the product below
            // tests that forward and up have unit length and stand at right angles.
            Eigen::Vector3f side = f.cross(up).normalized();
            Eigen::Matrix3f m;
            m.col(0) = side, m.col(1) = f, m.col(2) = up;
            EXPECT_TRUE((m.transpose() * m).isApprox(Eigen::Matrix3f::Identity(), 2e-2f)) << mode << " " << i;
            EXPECT_NEAR(m.determinant(), 1.0f, 2e-2f) << mode << " " << i;
            if (mode) {
                // In the aligned mode the up axis is the ground normal itself, hence the much
                // tighter tolerance.
                EXPECT_TRUE(up.isApprox(n, 1e-5f));
            } else {
                EXPECT_LT(up.z(), 0.0f);  // pitched with the slope, still upward
            }
        }
    }
}

TEST_F(AvAgentTest, FollowsTheAgentOntoTheGroundAndKeepsTheLastGoodHeight) {
    TestView* view = AddView(1, 100, 100);
    Map().ground   = -50;
    PlaceAgent(1, 150, 100, {1, 0});
    view->Update(0.1f);
    EXPECT_EQ(view->m_position.x, 150);
    EXPECT_EQ(view->m_position.z, -51);  // altitude - 1
    // From here the map gives no height: x must still follow the agent, while z stays at the last
    // value found.
    Map().altitudeFails = true;
    PlaceAgent(1, 200, 100, {1, 0});
    view->Update(0.1f);
    EXPECT_EQ(view->m_position.x, 200);
    EXPECT_EQ(view->m_position.z, -51);
    EXPECT_TRUE(view->m_flags & AV_AGENT_FLAG_NO_ALTITUDE);
    Map().altitudeFails = false;
    // The agent moves again so that the view has a new point to ask about; the successful answer
    // clears the flag.
    PlaceAgent(1, 250, 100, {1, 0});
    view->Update(0.1f);
    EXPECT_FALSE(view->m_flags & AV_AGENT_FLAG_NO_ALTITUDE);
    // The same point again asks nothing of the map.
    const u32 queries = Map().altitudeQueries;
    view->Update(0.1f);
    EXPECT_EQ(Map().altitudeQueries, queries);
}

// The ground under a view is asked for within a quarter of its model's radius. The map takes no
// negative radius, and a model file may give any number there: what is not a number of 0 or more
// asks for the ground at the point itself.
TEST_F(AvAgentTest, GroundQueryRadiusIsAQuarterOfTheModelsAndNeverNegative) {
    const struct {
        float modelRadius, queried;
    } cases[] = {{40, 10}, {0, 0}, {-40, 0}, {-INFINITY, 0}, {INFINITY, 0}, {NAN, 0}};
    AgentId id = 1;
    for (const auto& c : cases) {
        TestView* view = AddView(id, 100.0f * (float)id, 100);
        ++id;
        // No case expects -1, so a check can pass only if SetModel itself asked the map; no Update
        // is run here.
        Map().altitudeRadius = -1;
        // The id has already been raised, so the names run from bounds2 to bounds7 and each case
        // has its own model. The digit is a single character, which works up to an id of 9.
        view->SetModel(MakeModel(u"bounds" + std::u16string(1, (char16_t)(u'0' + id)), {{7, 0, 30000}}, {}, {},
                                 c.modelRadius, 90));
        EXPECT_EQ(Map().altitudeRadius, c.queried) << c.modelRadius;
    }
}

TEST_F(AvAgentTest, NameTagsShowByProximityAndUpdateWhenHighlighted) {
    uimsg::UiMsgRecorder rec({{UI_MSG_AGENT_NAME_SHOW, NAME_WORDS}, {UI_MSG_AGENT_NAME_UPDATE, NAME_WORDS},
                              {UI_MSG_AGENT_NAME_HIDE, 1}});
    TestView* view = AddView(1, 100, 0);
    ManagerSetNameFilterB(0x8);
    // The bit matches filter B's mask, which makes the agent a candidate; the tag also needs the
    // agent to be near, and that is decided in Update.
    view->m_filterBits = 0x8;
    ManagerRefilterAgent(view);
    EXPECT_EQ(rec.all.size(), 0u);  // filter B alone: not near yet
    view->Update(0.01f);            // the view centre is at the origin: near
    ASSERT_EQ(rec.Count(UI_MSG_AGENT_NAME_SHOW), 1u);
    AvNameTagMsg shown = NameTag(rec.Of(UI_MSG_AGENT_NAME_SHOW)[0]);
    EXPECT_EQ(shown.agentId, 1u);
    EXPECT_EQ(shown.full, 0u);
    EXPECT_EQ(shown.mode, 0u);
    EXPECT_EQ(shown.colour, 0x80FFFFFFu);  // the dim colour
    EXPECT_EQ(shown.secondaryText, nullptr);
    // The tag is already shown, so the highlight changes it through an update message instead of a
    // second show.
    view->SetHighlight(true);
    ASSERT_EQ(rec.Count(UI_MSG_AGENT_NAME_UPDATE), 1u);
    AvNameTagMsg updated = NameTag(rec.Of(UI_MSG_AGENT_NAME_UPDATE)[0]);
    EXPECT_EQ(updated.mode, 2u);
    EXPECT_EQ(updated.full, 1u);
    EXPECT_EQ(updated.colour, 0xFFFFFFFFu);
    EXPECT_EQ(updated.highlighted, 0x100u);
    EXPECT_EQ(updated.secondaryText, view->m_guild);
    EXPECT_EQ(updated.secondaryColour, 0xFF00FF00u);
    EXPECT_FALSE(Map().overlays.empty());  // a single ring was asked for
    EXPECT_EQ(Map().overlays.back().flags[0], 2u);
}

TEST_F(AvAgentTest, SuspendingHidesEveryShownTagOnceAndResumingShowsThemAgain) {
    uimsg::UiMsgRecorder rec({{UI_MSG_AGENT_NAME_SHOW, NAME_WORDS}, {UI_MSG_AGENT_NAME_HIDE, 1}});
    TestView* a = AddView(1, 100, 0);
    TestView* b = AddView(2, 200, 0);
    AddView(3, 300, 0)->m_filterBits = 0;  // no tag
    // Unlike filter B, a match with filter A shows the tag at the refilter itself, with no Update
    // needed.
    ManagerSetNameFilterA(0x4);
    a->m_filterBits = b->m_filterBits = 0x4;
    ManagerRefilterAgent(a);
    ManagerRefilterAgent(b);
    ASSERT_EQ(rec.Count(UI_MSG_AGENT_NAME_SHOW), 2u);
    ManagerSuspend();
    EXPECT_EQ(rec.Count(UI_MSG_AGENT_NAME_HIDE), 2u);
    // The match outlives the suspension, so the resume below can show both tags again without
    // another refilter by the test.
    EXPECT_TRUE(a->m_flags & AV_AGENT_FLAG_FILTER_A);  // nothing cleared
    ManagerResume();
    EXPECT_EQ(rec.Count(UI_MSG_AGENT_NAME_SHOW), 4u);
}

TEST_F(AvAgentTest, CylinderRayTests) {
    TestView* view   = AddView(1, 1000, 0, {1, 0}, 20, 80);
    // Puts the foot of the cylinder at z 0; with height 80 it reaches up to z -80, so rays at -40
    // pass through its middle.
    view->m_position = {1000, 0, 0};
    struct Case {
        Vec3  origin, dir;
        bool  hit;
        float distance;
    };
    // The distance is to the surface, not the axis: 1000 minus the radius of 20 gives 980 from
    // either side.
    const Case cases[] = {
        {{0, 0, -40}, {1, 0, 0}, true, 980},     // through the middle
        {{0, 0, -100}, {1, 0, 0}, false, 0},     // above the top
        {{0, 30, -40}, {1, 0, 0}, false, 0},     // beside it
        {{2000, 0, -40}, {-1, 0, 0}, true, 980}, // from the other side
    };
    for (const Case& c : cases) {
        float d = 5000;
        EXPECT_EQ(view->HitTest(&c.origin, &c.dir, &d), c.hit) << c.origin.x << " " << c.origin.z;
        if (c.hit) {
            EXPECT_NEAR(d, c.distance, 1e-3f);
        }
    }
    // A camera looking straight down gives a vertical ray: near no cylinder, and no assertion.
    const Vec3 down{0, 0, 1}, above{1000, 0, -500};
    EXPECT_FALSE(view->RayNearCylinder(&above, &down, 5000, 0.125f));
    // The band widens with the distance along the ray.
    const Vec3 origin{0, 0, -40}, along{0.999f, 0.0447f, 0};  // passes about 44.7 beside at 1000
    // At about 1000 along the ray, a widening of 0.125 adds 125 to the radius, so the band of 145
    // takes in the miss of 44.7. Without widening the band is only 20.
    EXPECT_TRUE(view->RayNearCylinder(&origin, &along, 5000, 0.125f));   // 20 + 125
    EXPECT_FALSE(view->RayNearCylinder(&origin, &along, 5000, 0.0f));    // 20
    // The same ray hit in the first case above, so the alpha alone is what refuses it here.
    view->m_modelAlpha = 0;  // invisible: never hit
    float d = 5000;
    const Vec3 through{1, 0, 0};
    EXPECT_FALSE(view->HitTest(&origin, &through, &d));
}

TEST_F(AvAgentTest, FloatingTextGoesOutOnlyWhenActiveNearAndVisible) {
    uimsg::UiMsgRecorder rec({{UI_MSG_AGENT_FLOAT_TEXT, 6}, {UI_MSG_AGENT_FLOAT_NUMBER, 8}});
    TestView*  view = AddView(1, 100, 0);
    const Vec3 eye{0, 0, 0}, target{1, 0, 0};
    AvSetCamera(&eye, &target);
    const u32 colour = 0xFFAA0000;
    view->PostFloatingText(4, u"\x0108\x0101", &colour, 1, 2);
    view->PostFloatingNumber(25, 9, 3);
    ASSERT_EQ(rec.Count(UI_MSG_AGENT_FLOAT_TEXT), 1u);
    EXPECT_EQ(rec.Of(UI_MSG_AGENT_FLOAT_TEXT)[0].words[0], 1u);
    ASSERT_EQ(rec.Count(UI_MSG_AGENT_FLOAT_NUMBER), 1u);
    // A base alpha of 1 already counts as invisible. Each condition is restored before the next is
    // broken, so each refused number has a single cause.
    view->SetBaseAlpha(1);
    view->PostFloatingNumber(25, 9, 3);
    view->SetBaseAlpha(255);
    view->m_position = {6000, 0, 0};
    view->PostFloatingNumber(25, 9, 3);
    view->m_position = {100, 0, 0};
    ManagerSuspend();
    view->PostFloatingNumber(25, 9, 3);
    ManagerResume();
    // Only the first number went out. The one posted during the suspension is dropped, not kept
    // for the resume.
    EXPECT_EQ(rec.Count(UI_MSG_AGENT_FLOAT_NUMBER), 1u);
}

TEST_F(AvAgentTest, ScaleMultipliesTheBoundsAndZeroCountsAsOne) {
    TestView* view = AddView(1, 100, 0, {1, 0}, 20, 80);
    view->SetScale(2, false);
    EXPECT_EQ(view->Bounds().radius, 40);
    EXPECT_EQ(view->Bounds().height, 160);
    // The scale applies to the model's own bounds, not to the last result: after a scale of 2,
    // zero gives 20 and 80 again, neither 40 and 160 nor an empty cylinder.
    view->SetScale(0, false);
    EXPECT_EQ(view->Bounds().radius, 20);
    EXPECT_EQ(view->Bounds().height, 80);
}

}  // namespace
