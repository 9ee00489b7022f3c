// Characters outside the world: the stance keys of the letters, the order of each item type and
// the stance a model plays, on models built in code.
#include "Support/ModelKit.h"

#include "Ui/UiCharModel.h"
#include "Ui/UiTest.h"

#include "Engine/Gr/Model/GrModelPriv.h"
#include "Item/Cli/ItemCli.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// Checks how a model outside the world gets its stance, lights and worn items. A letter maps to a
// sequence key, an item type to an order of letters, and the first letter whose key the model
// carries decides the sequence. Lights are shared by counted holders, so acquires and releases
// have to pair up. The equipment test replaces the item services with tables of its own, filled
// before the calls and taken out at the end.
TEST(UiCharStance, LettersGiveTheirKeysAndAnythingElseTheCommonOne) {
    // The keys do not keep to alphabet distances: 'h' is 7 above 'a', but 'p' is 14 above it and
    // not 15, and 'w' 20 and not 22. A key cannot be computed as the key of 'a' plus an offset.
    const struct {
        char c;
        u32  key;
    } rows[] = {{'a', 0x8985FC25}, {'b', 0x8985FC26}, {'c', 0x8985FC27}, {'d', 0x8985FC28}, {'h', 0x8985FC2C},
                {'p', 0x8985FC33}, {'r', 0x8985FC35}, {'s', 0x8985FC36}, {'t', 0x8985FC37}, {'u', 0x8985FC38},
                {'w', 0x8985FC39}, {'y', 0x8985FC3B}, {0, 0x33E46F23},   {'A', 0x33E46F23}, {'{', 0x33E46F23}};
    for (const auto& row : rows)
        EXPECT_EQ(UiCharStanceKey(row.c), row.key) << (int)row.c;
}

TEST(UiCharStance, ItemTypesChooseTheirOrder) {
    // Position is priority: for type 5, 'b' is looked for first and 'r' last. Types without an
    // order of their own (0, 3, 255) get "usthbcr".
    const struct {
        u32         type;
        const char* order;
    } rows[] = {{1, "wstuhcr"},  {2, "wstuhcr"},  {12, "wstuhcr"}, {27, "wstuhcr"}, {5, "bswuhcr"},
                {6, "phbuscr"},  {15, "hbwsucr"}, {22, "rswcubh"}, {24, "stuhbcr"}, {26, "crswuhb"},
                {28, "tsrcubh"}, {32, "dswtuhc"}, {35, "yhcwsur"}, {36, "atrswch"}, {0, "usthbcr"},
                {3, "usthbcr"},  {255, "usthbcr"}};
    for (const auto& row : rows)
        EXPECT_EQ(std::string(UiCharStanceOrder(row.type)), row.order) << row.type;
}

class UiCharModelTest : public ModelTest {
protected:
    // A model whose sequences carry the given keys, in that order.
    HModel WithSequences(const std::u16string& name, const std::vector<u32>& keys) {
        Def d = Make(name, true, false);
        // Sequence i runs from i * 10000 to i * 10000 + 5000, so index 3 gets 30000 to 35000 and
        // no two ranges overlap.
        for (u32 i = 0; i < keys.size(); ++i)
            d.skel->sequences.push_back(Seq(keys[i], i * 10000, i * 10000 + 5000));
        // The count is a field apart from the vector, so it is set once the vector is full and
        // before Create.
        d.skel->m_seqCount = (u32)keys.size();
        return Create(name);
    }
};

TEST_F(UiCharModelTest, TheFirstLetterTheModelHasGivesTheStanceElseSequenceZero) {
    // Without an item the order is "usthbcr": 't' comes before 'h' and 'c'.
    const u32 t = UiCharStanceKey('t'), h = UiCharStanceKey('h'), c = UiCharStanceKey('c');
    // Index 3 wins: the model has neither 'u' nor 's', and 't' is next in the order, although 'c'
    // and 'h' sit at lower indices. The second 't' at index 4 must lose to the first.
    HModel model = WithSequences(u"stances", {c, 7, h, t, t});
    UiCharModelPlayStance(model, 0, 0);
    CModelInstance* inst = Inst(model);
    ASSERT_NE(inst->m_seq.seq, nullptr);
    EXPECT_EQ(inst->m_seq.seq->key, t);
    EXPECT_EQ(inst->m_seq.seq, &inst->m_skel->sequences[3]) << "the first index of the letter's sequences";
    // An item the item client does not know takes the default order too.
    ModelPlaySequence(model, 0, MODEL_SEQ_NO_BLEND);
    // Sequence 0, key c, was just put back, so the check below cannot pass on what the first
    // stance left behind.
    UiCharModelPlayStance(model, 12345, 0);
    EXPECT_EQ(inst->m_seq.seq, &inst->m_skel->sequences[3]);

    // No letter of the order: the common key is not one of its letters either, so sequence 0.
    HModel bare = WithSequences(u"bare", {7, UiCharStanceKey('w'), UI_CHAR_STANCE_KEY_OTHER});
    // 'w' is a stance letter but is missing from "usthbcr", so having it does not help and key 7
    // is played.
    UiCharModelPlayStance(bare, 0, 1);
    EXPECT_EQ(Inst(bare)->m_seq.seq->key, 7u);
}

TEST_F(UiCharModelTest, TheFlagStartsTheStanceWithoutABlend) {
    const u32 u = UiCharStanceKey('u'), s = UiCharStanceKey('s');
    HModel model = WithSequences(u"blend", {s, u});
    CModelInstance* inst = Inst(model);
    UiCharModelPlayStance(model, 0, 1);
    EXPECT_EQ(inst->m_seq.seq->key, u);
    EXPECT_EQ(inst->m_blendDuration, 0) << "no blend from what played before";
    // Without this the stance would already be playing, with no other sequence to blend from.
    ModelPlaySequence(model, 0, MODEL_SEQ_NO_BLEND);
    UiCharModelPlayStance(model, 0, 0);
    EXPECT_EQ(inst->m_seq.seq->key, u);
    EXPECT_GT(inst->m_blendDuration, 0);
    EXPECT_EQ(inst->m_seqBlend.seq, &inst->m_skel->sequences[0]) << "blended from sequence 0";
}

TEST_F(UiCharModelTest, TheHoldersShareOnePairOfLightsWhoseStrengthTheFirstChose) {
    const struct {
        u32   mode;
        float k;
    } rows[] = {{0, 1.0f}, {1, 0.5f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        // (A model keeps the zone it was put into alive.)
        const u32 lightsBefore = GrLightGetLiveCount(), zonesBefore = GrLightZoneGetLiveCount();
        // The mode has to be set before the first acquire, because the strength is fixed when the
        // lights are made.
        ModelSetMaterialMode(row.mode);
        UiCharLightsAcquire();
        HGrLightZone zone = nullptr;
        HGrLight     lights[2] = {};
        UiCharLightsGetForTest(&zone, lights);
        ASSERT_TRUE(zone && lights[0] && lights[1]);
        EXPECT_EQ(GrLightGetLiveCount(), lightsBefore + 2);
        EXPECT_EQ(GrLightZoneGetLiveCount(), zonesBefore + 1);
        // A second holder makes nothing and keeps the strength, whatever the mode is now.
        ModelSetMaterialMode(1 - row.mode);
        // Now there are two holders, so the lights must outlast the first release below.
        UiCharLightsAcquire();
        HGrLight again[2] = {};
        UiCharLightsGetForTest(&zone, again);
        EXPECT_EQ(again[0], lights[0]);
        EXPECT_EQ(GrLightGetLiveCount(), lightsBefore + 2);
        const struct {
            u8    rgb[3];
            float intensity;
            Vec3  direction;
            u8    rgb2[3];
        } table[] = {{{0x86, 0xA4, 0xD1}, 0.347f, {0.219465f, -0.845841f, 0.484308f}, {0x70, 0x62, 0x62}},
                     {{0xFF, 0xCD, 0x7D}, 0.323232f, {0, -1, 0}, {0, 0, 0}}};
        for (u32 i = 0; i < 2; ++i) {
            GrLightInfo info;
            GrLightGetInfo(lights[i], &info);
            EXPECT_EQ(info.type, GR_LIGHT_DIRECTIONAL);
            const Vec3& d = table[i].direction;
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);  // the core's fast normalising
            EXPECT_NEAR(info.vector.x, d.x / length, 5e-3f) << i;
            EXPECT_NEAR(info.vector.y, d.y / length, 5e-3f) << i;
            EXPECT_NEAR(info.vector.z, d.z / length, 5e-3f) << i;
            for (u32 c = 0; c < 3; ++c) {
                // In mode 1 the second light's red is 255 / 255 * 0.323232 * 0.5 = 0.161616. The
                // dual colour takes the mode's factor but not the intensity: 0x70 gives 112 / 255
                // * 0.5, about 0.22.
                EXPECT_FLOAT_EQ(info.color[c], table[i].rgb[c] / 255.0f * table[i].intensity * row.k) << i;
                EXPECT_FLOAT_EQ(info.dualColor[c], table[i].rgb2[c] / 255.0f * row.k) << i;
            }
        }
        // Models go into the holders' zone.
        HModel model = WithSequences(u"lit" + std::u16string(1, (char16_t)(u'0' + row.mode)), {7});
        const HGrModel grModel = Inst(model)->m_grModel;
        UiCharLightsApply(1, &grModel);
        EXPECT_EQ(IGrModelFromHandle(grModel)->m_lightZone, IGrLightZoneFromHandle(zone));
        UiCharLightsRelease();
        EXPECT_EQ(GrLightGetLiveCount(), lightsBefore + 2);
        UiCharLightsRelease();  // the last holder
        // Only the lights are compared here: the model still holds the zone, so the zone count
        // need not be back at its start.
        EXPECT_EQ(GrLightGetLiveCount(), lightsBefore);
        UiCharLightsGetForTest(&zone, lights);
        // The variable still held the old handle, so the getter has to overwrite it with null once
        // no holder is left.
        EXPECT_EQ(zone, nullptr);
    }
    ModelSetMaterialMode(0);
}

// The items the equipment rule may meet, and what it asks of the composite.
namespace uicharequip {

struct SetItemCall {
    u32  slot, item;
    u16  dye;
    bool operator==(const SetItemCall&) const = default;
};
// The service functions below capture nothing, so what they read and write has to be static.
std::map<u32, ItemData>  s_items;
std::vector<SetItemCall> s_calls;

// The entries tell whether an item is known, give its data, and record a slot change. The data
// lookup uses at(), which throws for an unknown id, so the first has to be asked before it. The
// composite is ignored, which lets the test pass null.
const UiCharModelServices s_services = {
    [](u32 itemId) -> u32 { return s_items.count(itemId); },
    [](u32 itemId) -> const ItemData* { return &s_items.at(itemId); },
    [](HComposite, u32 slot, u32 itemId, u16 dye) { s_calls.push_back({slot, itemId, dye}); },
};

}  // namespace uicharequip

TEST_F(UiCharModelTest, EquipmentSetsTheHandsTogetherAndTheStanceOfTheWeapon) {
    using uicharequip::SetItemCall;
    constexpr u32 BOW = 100, STAFF = 101, AXE = 102, SHIELD = 103, UNKNOWN = 999;
    // The second value is the item type, so the bow's 5 leads to "bswuhcr"; the last holds the
    // flags. UNKNOWN has no entry.
    uicharequip::s_items = {{BOW, {0, 5, 0, 0, 0, 0}},
                            {STAFF, {0, 1, 0, 0, 0, ITEM_FLAG_TWO_HANDED}},
                            {AXE, {0, 24, 0, 0, 0, 0}},
                            {SHIELD, {0, 22, 0, 0, 0, 0}}};
    UiCharModelSetServicesForTest(&uicharequip::s_services);
    // The first letters of the orders: bow 'b', staff 'w', axe 's', shield 'r', no item 'u'.
    const u32 IDLE = 7, B = UiCharStanceKey('b'), W = UiCharStanceKey('w'), S = UiCharStanceKey('s'),
              R = UiCharStanceKey('r'), U = UiCharStanceKey('u');
    HModel          model = WithSequences(u"equip", {IDLE, B, R, S, U, W});  // sorted by key, as model files hold them
    CModelInstance* inst  = Inst(model);
    // Slot n has colour 10 + n, so a recorded dye tells its slot: 13 belongs to slot 3.
    const u32       colours[9] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
    // A change to slot 0 or 1 sets both hands, the off hand first, and a main hand decides the
    // stance over the off hand. A two-handed main hand clears the off hand with dye 0, while an
    // unknown off-hand item is cleared but keeps the slot's colour, 11. The other slots give one
    // call and no stance, and an emptying flag acts only on its own slot.
    const struct {
        const char*              what;
        u32                      main, off, other, slot, flags;
        bool                     noColours;
        std::vector<SetItemCall> calls;
        u32                      stance;  // IDLE: none played
    } rows[] = {
        {"main hand beside an off hand", BOW, SHIELD, 0, 0, 0, false, {{1, SHIELD, 11}, {0, BOW, 10}}, B},
        {"off hand alone", 0, SHIELD, 0, 1, 0, false, {{1, SHIELD, 11}, {0, 0, 10}}, R},
        {"off hand beside a main hand: the main hand's stance last", BOW, SHIELD, 0, 1, 0, false,
         {{1, SHIELD, 11}, {0, BOW, 10}}, B},
        {"two-handed main hand empties the off hand", STAFF, SHIELD, 0, 0, 0, false, {{1, 0, 0}, {0, STAFF, 10}}, W},
        {"off hand under a two-handed main hand stays empty", STAFF, SHIELD, 0, 1, 0, false,
         {{1, 0, 0}, {0, STAFF, 10}}, W},
        {"unknown main hand: empty, default order", UNKNOWN, 0, 0, 0, 0, false, {{1, 0, 11}, {0, 0, 10}}, U},
        {"unknown off hand is emptied", AXE, UNKNOWN, 0, 1, 0, false, {{1, 0, 11}, {0, AXE, 10}}, S},
        {"no colours: the items' own", BOW, SHIELD, 0, 0, 0, true, {{1, SHIELD, 0}, {0, BOW, 0}}, B},
        {"another slot takes its item and colour, no stance", BOW, 0, AXE, 3, 0, false, {{3, AXE, 13}}, IDLE},
        {"another slot with an unknown item is emptied", BOW, 0, UNKNOWN, 5, 0, false, {{5, 0, 15}}, IDLE},
        {"flag 1 empties slot 4", 0, 0, AXE, 4, UI_CHAR_EQUIP_EMPTY_SLOT4, false, {{4, 0, 0}}, IDLE},
        {"flag 4 empties slot 7", 0, 0, AXE, 7, UI_CHAR_EQUIP_EMPTY_SLOT7, false, {{7, 0, 0}}, IDLE},
        {"flag 8 empties slot 8", 0, 0, AXE, 8, UI_CHAR_EQUIP_EMPTY_SLOT8, false, {{8, 0, 0}}, IDLE},
        {"flag 4 leaves slot 4 alone", 0, 0, AXE, 4, UI_CHAR_EQUIP_EMPTY_SLOT7, false, {{4, AXE, 14}}, IDLE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        u32 items[9] = {row.main, row.off};
        // The hands come from main and off; without this check a row for slot 0 or 1 would
        // overwrite its hand with 0.
        if (row.slot > 1)
            items[row.slot] = row.other;
        // Starting from sequence 0, key IDLE, makes a row that plays no stance end on IDLE,
        // whatever the row before played.
        ModelPlaySequence(model, 0, MODEL_SEQ_NO_BLEND);
        uicharequip::s_calls.clear();
        UiCharModelEquip(nullptr, model, items, row.noColours ? nullptr : colours, row.slot, row.flags);
        EXPECT_EQ(uicharequip::s_calls, row.calls);
        EXPECT_EQ(inst->m_seq.seq->key, row.stance);
    }
    // The stance flag starts the weapon's stance without a blend; without it the stance blends.
    const u32 hands[9] = {BOW};
    ModelPlaySequence(model, 0, MODEL_SEQ_NO_BLEND);
    UiCharModelEquip(nullptr, model, hands, nullptr, 0, UI_CHAR_EQUIP_STANCE_NOW);
    EXPECT_EQ(inst->m_seq.seq->key, B);
    EXPECT_EQ(inst->m_blendDuration, 0);
    ModelPlaySequence(model, 0, MODEL_SEQ_NO_BLEND);
    UiCharModelEquip(nullptr, model, hands, nullptr, 0, 0);
    EXPECT_GT(inst->m_blendDuration, 0);
    // Takes the stub services out again, so that later tests do not ask this test's items.
    UiCharModelSetServicesForTest(nullptr);
}

}  // namespace
