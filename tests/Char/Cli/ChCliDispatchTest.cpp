// The value dispatch on a recording agent view: pending effect values and their forms, the SYNTH
// flag, the pending source; agent values; equipment with bundles and costume auras.
#include "ChCliTestKit.h"
#include "Char/Cli/ChCliPresent.h"
#include "Const/Programmer/ConstProgrammerTest.h"

#include <bit>

using namespace chtest;

namespace {

constexpr AgentId DISPATCH_AGENT = 40;

std::string V(u32 op, std::initializer_list<u32> words) {
    std::string text = "view " + Str(op) + " " + Str(DISPATCH_AGENT);
    for (u32 w : words)
        text += " " + Str(w);
    return text;
}

u32 F(float x) {
    return std::bit_cast<u32>(x);
}

class ChCliDispatch : public ChCliTestBase {
protected:
    std::vector<std::string> ViewCalls() {
        std::vector<std::string> out;
        for (const std::string& c : m_rec.calls) {
            if (c.rfind("view ", 0) == 0)
                out.push_back(c);
        }
        m_rec.calls.clear();
        return out;
    }
};

}  // namespace

TEST_F(ChCliDispatch, PendingEffectValuesChooseOneForm) {
    CharCliAgentApplyValue(23, DISPATCH_AGENT, 0, 0x3);
    CharCliAgentApplyValue(24, DISPATCH_AGENT, 0, 77);
    CharCliAgentApplyValue(22, DISPATCH_AGENT, 0, 500);
    CharCliAgentApplyValue(22, DISPATCH_AGENT, 0, 501);  // cleared: form A with zeros
    CharCliAgentApplyValue(24, DISPATCH_AGENT, 0, 5);
    CharCliAgentApplyValue(26, DISPATCH_AGENT, 0, 9);
    CharCliAgentApplyValue(22, DISPATCH_AGENT, 0, 502);  // 26 wins over 24
    CharCliAgentApplyValue(27, DISPATCH_AGENT, 0, 8);
    CharCliAgentApplyValue(25, DISPATCH_AGENT, 0, 7);
    CharCliAgentApplyValue(22, DISPATCH_AGENT, 0, 503);  // 27 before 25
    CharCliAgentApplyValue(25, DISPATCH_AGENT, 0, 7);
    CharCliAgentApplyValue(22, DISPATCH_AGENT, 0, 504);
    CharCliAgentApplyValue(23, DISPATCH_AGENT, 0, 0x1);
    CharCliAgentApplyValue(24, DISPATCH_AGENT, 0, 6);
    CharCliAgentApplyValue(28, DISPATCH_AGENT, 0, 505);
    CharCliAgentApplyValue(22, DISPATCH_AGENT, 0, 506);
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{
                               V(CHAR_VIEW_EFFECT_A, {500, 77, 3}), V(CHAR_VIEW_EFFECT_A, {501, 0, 0}),
                               V(CHAR_VIEW_EFFECT_C, {502, 9}), V(CHAR_VIEW_EFFECT_D, {503, 8}),
                               V(CHAR_VIEW_EFFECT_B, {504, 7}), V(CHAR_VIEW_EFFECT_A, {505, 6, 0x11}),
                               V(CHAR_VIEW_EFFECT_A, {506, 0, 0})}));
}

TEST_F(ChCliDispatch, SynthStopsBeforeTheViewAndThePendingSourcePassesOnce) {
    CharCliSetClientFlags(CHAR_CLIENT_FLAG_SYNTH);
    CharCliAgentApplyValue(0, DISPATCH_AGENT, 0, 0x123);
    CharCliAgentApplyValue(10, DISPATCH_AGENT, 0, 55);
    CharCliAgentApplyValue(64, DISPATCH_AGENT, 0, 1);
    CharCliAgentApplyFloat(16, DISPATCH_AGENT, 3, 1.5f);
    EXPECT_TRUE(ViewCalls().empty());
    EXPECT_NE(CharCliValueGet(DISPATCH_AGENT), nullptr);  // the value record took it
    EXPECT_EQ(Context()->agents.Count() > DISPATCH_AGENT ? Context()->agents[DISPATCH_AGENT].modelOverride : 0u, 0u);
    EXPECT_EQ(CharCliGetKind64Agent(), DISPATCH_AGENT);
    EXPECT_EQ(Context()->dispatch.pendingSource, 55u);

    CharCliSetClientFlags(0);
    CharCliAgentApplyFloat(16, DISPATCH_AGENT, 3, 1.5f);
    CharCliAgentApplyFloat(17, DISPATCH_AGENT, 3, 2.0f);
    CharCliAgentApplyValue(0, DISPATCH_AGENT, 0, 0x124);
    CharCliAgentApplyValue(21, DISPATCH_AGENT, 9, 6);
    CharCliAgentApplyValue(41, DISPATCH_AGENT, 0, 2);
    CharCliAgentApplyValue(42, DISPATCH_AGENT, 0, 3);
    CharCliAgentApplyFloat(55, DISPATCH_AGENT, 4, 0.5f);
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{
                               V(CHAR_VIEW_CHANGE, {3, F(1.5f), 55, 0}), V(CHAR_VIEW_CHANGE, {3, F(2.0f), 0, 1}),
                               V(CHAR_VIEW_COMPOSITE, {0x124}), V(CHAR_VIEW_KIND, {20, DISPATCH_AGENT, 6}),
                               V(CHAR_VIEW_KIND, {41, 0, 2}), V(CHAR_VIEW_KIND, {41, 1, 3}),
                               V(CHAR_VIEW_DAMAGE, {4, 1, F(0.5f), 0, 0})}));
    EXPECT_EQ(Context()->agents[DISPATCH_AGENT].modelOverride, 0x124u);

    // Model parts take source indexes below 5 only.
    CharCliAgentApplyValue(14, DISPATCH_AGENT, 4, 0x77);
    EXPECT_EQ(Context()->agents[DISPATCH_AGENT].modelPart[4], 0x77u);
    CharCliAgentApplyValue(14, DISPATCH_AGENT, 5, 0x78);
    CharCliAgentApplyValue(15, DISPATCH_AGENT, 0xFFFFFFFF, 0x78);
    EXPECT_EQ(m_rec.errors.size(), 2u);
}

TEST_F(ChCliDispatch, AgentValuesOneEntryPerAgent) {
    CharCliAgentSetValue(7, 1);
    CharCliAgentSetValue(8, 2);
    CharCliAgentSetValue(7, 3);
    EXPECT_EQ(Context()->dispatch.agentValues.Count(), 2u);
    EXPECT_EQ(CharCliAgentGetValue(7), 3u);
    CharCliAgentRemoveFromModules(7);
    EXPECT_EQ(CharCliAgentGetValue(7), 0u);
    EXPECT_EQ(CharCliAgentGetValue(8), 2u);
    u32 posted = 0;
    for (const Notice& n : m_rec.notices)
        posted += n.msg == UI_MSG_CHAR_AGENT_VALUE;
    EXPECT_EQ(posted, 3u);
}

TEST_F(ChCliDispatch, EquipmentBundlesAndCostumeAuras) {
    ASSERT_NE(AddChar(DISPATCH_AGENT), nullptr);
    static ConstCostumeBody bodies[COSTUME_BODY_COUNT] = {};
    static ConstCostumeHat hats[COSTUME_HAT_COUNT] = {};
    bodies[2].value = 5;
    bodies[2].models[0][0] = 0x700;
    ConstCostumeSetForTest(bodies, hats);
    m_rec.looks[900] = {0x700, 0, 0};  // a costume of body set 3 (aura 5)
    m_rec.looks[901] = {0x701, 0, 0};  // a costume without a set

    // Bundles: item type 6 is what the item client answers for every item here.
    m_rec.itemType = 6;
    CharCliAgentSetEquipmentSlot(DISPATCH_AGENT, 0, 11);
    m_rec.itemType = 1;
    CharCliAgentSetEquipmentSlot(DISPATCH_AGENT, 0, 12);  // the old slot-0 item reads as a normal one now
    m_rec.itemType = 6;
    const u32 weapons[2] = {13, 0};
    CharCliAgentSetWeapons(DISPATCH_AGENT, weapons);
    m_rec.itemType = 1;
    std::vector<u32> bundles;
    for (const Notice& n : m_rec.notices) {
        if (n.msg == UI_MSG_CHAR_BUNDLE_TAKEN || n.msg == UI_MSG_CHAR_BUNDLE_DROPPED)
            bundles.push_back(n.msg);
    }
    EXPECT_EQ(bundles, (std::vector<u32>{UI_MSG_CHAR_BUNDLE_TAKEN, UI_MSG_CHAR_BUNDLE_TAKEN}));
    m_rec.notices.clear();
    m_rec.itemType = 6;
    const u32 normal[2] = {0, 0};
    CharCliAgentSetWeapons(DISPATCH_AGENT, normal);  // clearing a bundle
    m_rec.itemType = 1;
    CharCliAgentSetEquipmentSlot(DISPATCH_AGENT, 0, 14);  // normal after nothing: nothing
    CharCliAgentSetEquipmentSlot(DISPATCH_AGENT, 0, 15);  // normal replacing normal: nothing
    ASSERT_EQ(m_rec.notices.size(), 1u);
    EXPECT_EQ(m_rec.notices[0].msg, UI_MSG_CHAR_BUNDLE_DROPPED);

    // Record slot 4 is view slot 3; costume auras in record slot 7 (view slot 7).
    CharCliAgentSetEquipmentSlot(DISPATCH_AGENT, 4, 21);
    EXPECT_EQ(CharCliAgentGetEquipment(DISPATCH_AGENT, 3), 21u);
    EXPECT_EQ(CharCliAgentGetEquipment(DISPATCH_AGENT, 4), 0u);
    // The getter's callers pass a view slot and a character of their own.
    EXPECT_DEATH(CharCliAgentGetEquipment(DISPATCH_AGENT, 9), "No valid case for switch variable 'prop'");
    EXPECT_DEATH(CharCliAgentGetEquipment(DISPATCH_AGENT + 1000, 0), "result");
    m_rec.calls.clear();
    CharCliAgentSetEquipmentSlot(DISPATCH_AGENT, 7, 901);
    CharCliAgentSetEquipmentSlot(DISPATCH_AGENT, 7, 900);
    CharCliAgentSetEquipmentSlot(DISPATCH_AGENT, 7, 0);
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{
                               V(CHAR_VIEW_EQUIP, {7, 901}), V(CHAR_VIEW_AURA, {5, 1}), V(CHAR_VIEW_EQUIP, {7, 900}),
                               V(CHAR_VIEW_AURA, {5, 0}), V(CHAR_VIEW_EQUIP, {7, 0})}));
    CharCliAgentSetEquipmentSlot(DISPATCH_AGENT, 9, 1);
    CharCliAgentSetEquipmentSlot(DISPATCH_AGENT + 1, 0, 1);  // no such character
    EXPECT_EQ(m_rec.errors.size(), 2u);
    ConstCostumeSetForTest(nullptr, nullptr);
}

TEST_F(ChCliDispatch, PassThroughPresentationAndServerSounds) {
    ASSERT_NE(AddChar(DISPATCH_AGENT), nullptr);
    const CharCliMapPoint p{10, 20, 1, 0};
    CharCliAgentSetViewFloats(DISPATCH_AGENT, 1.0f, 2.0f);
    CharCliAgentSetViewValue(DISPATCH_AGENT, 7);
    CharCliControlledViewEvent(DISPATCH_AGENT, 1, 2);  // not the controlled agent: nothing
    CharCliViewPointEvent(&p, 1, 2, 300, 4);
    CharCliAgentViewEvent(DISPATCH_AGENT, &p, 0.5f, 5, 6);
    CharCliAgentViewEvent2(DISPATCH_AGENT, 8, 9);
    CharCliAgentViewEvent2(DISPATCH_AGENT + 1, 8, 9);  // no agent: nothing, no line
    CharCliAgentRebuildModel(DISPATCH_AGENT);
    CharCliAgentRebuildModel(0);
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{
                               V(CHAR_VIEW_FLOATS, {F(1.0f), F(2.0f)}), V(CHAR_VIEW_VALUE, {7}),
                               "view " + Str(CHAR_VIEW_POINT_EVENT) + " 0 1 2 " + Str(F(10)) + " " + Str(F(20)) + " 1 255 4",
                               V(CHAR_VIEW_AGENT_EVENT, {0, F(10), F(20), 1, F(0.5f), 5, 6}),
                               V(CHAR_VIEW_AGENT_EVENT2, {0, 8, 9}), V(CHAR_VIEW_REBUILD, {})}));
    CharCliAgentViewEvent(DISPATCH_AGENT + 1, &p, 0.5f, 5, 6);  // the agent does not exist
    EXPECT_EQ(m_rec.errors.size(), 1u);

    // Server sounds: ended sounds are closed when a new one is kept; a reset stops the rest.
    CharCliPlaySoundAt(&p, 0);
    EXPECT_EQ(m_rec.errors.size(), 2u);
    for (int i = 0; i < 20; ++i)
        CharCliPlaySoundAt(&p, 0x123);
    u32 ended = 0;
    for (HSound sound : Context()->sounds)
        ended += sound && !SndIsAlive(sound);
    EXPECT_LE(ended, 1u);
    CharCliContextReset();
    EXPECT_EQ(Context()->sounds.Count(), 0u);
}

// The agent values are found by agent id, so an id at or above the per-agent limit is dropped with a
// line; removals (the last entry moving into the freed place) keep every other agent's value.
TEST_F(ChCliDispatch, AgentValuesAreIndexedByAgent) {
    CharCliAgentSetValue(CHAR_CLI_AGENT_LIMIT, 1);
    EXPECT_EQ(CharCliAgentGetValue(CHAR_CLI_AGENT_LIMIT), 0u);
    EXPECT_EQ(Errors("per-agent table limit"), 1u);
    EXPECT_EQ(Context()->dispatch.agentValues.Count(), 0u);
    constexpr u32 N = 300;
    for (u32 a = N; a > 0; --a)
        CharCliAgentSetValue(a * 200, a + 1);
    for (u32 a = 1; a <= N; a += 3)
        CharCliAgentRemoveFromModules(a * 200);
    CharCliAgentSetValue(200, 9);  // removed, then set again
    for (u32 a = 2; a <= N; ++a)
        EXPECT_EQ(CharCliAgentGetValue(a * 200), a % 3 == 1 ? 0u : a + 1) << a;
    EXPECT_EQ(CharCliAgentGetValue(200), 9u);
    EXPECT_EQ(Context()->dispatch.agentValues.Count(), N - N / 3 + 1);
}
