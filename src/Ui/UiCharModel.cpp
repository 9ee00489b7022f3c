/*
 * Lights character models and picks the weapon stance they stand in. One light zone with two
 * directional lights is shared by all holders and counted: acquire must come before apply, and
 * each acquire needs its release. Equipping writes items into the composite and, for the two hand
 * slots, goes on to play a stance on the model. The stance comes from the item's type, which
 * selects a row of letters; each letter becomes a sequence key until the model has sequences for
 * one. Item lookups and composite writes go through a replaceable service table.
 */
#include "Ui/UiCharModel.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/UiTest.h"

namespace {

// The two character lights: colour, intensity, direction (in view space) and second colour.
struct CharLight {
    u8    rgb[3];
    u8    pad;
    float intensity;
    float direction[3];
    u8    rgb2[3];
    u8    pad2;
};
static_assert(sizeof(CharLight) == 24);

constexpr CharLight s_lightTable[2] = {
    {{0x86, 0xA4, 0xD1}, 0, 0.347f, {0.219465f, -0.845841f, 0.484308f}, {0x70, 0x62, 0x62}, 0},
    {{0xFF, 0xCD, 0x7D}, 0, 0.323232f, {0.0f, -1.0f, 0.0f}, {0, 0, 0}, 0},
};
constexpr u32 CHAR_LIGHT_ZONE_TYPE = GR_LIGHT_ZONE_EXCLUSIVE;  // only the character lights

u32          s_charLightRefCount;
u32          s_materialMode;
HGrLightZone s_zone;
HGrLight     s_lights[2];

struct StanceOrder {
    u8   types[4];  // item types; 0 ends the list early
    // Seven letters fill seven of the 12 places; the zeros behind them end the string and are also
    // tried as keys.
    char order[UI_CHAR_STANCE_ORDER_CHARS];
};

constexpr StanceOrder s_orders[] = {
    {{1, 2, 12, 27}, "wstuhcr"}, {{5}, "bswuhcr"},  {{6}, "phbuscr"},  {{15}, "hbwsucr"},
    {{22}, "rswcubh"},           {{24}, "stuhbcr"}, {{26}, "crswuhb"}, {{28}, "tsrcubh"},
    {{32}, "dswtuhc"},           {{35}, "yhcwsur"}, {{36}, "atrswch"},
};
constexpr char s_defaultOrder[UI_CHAR_STANCE_ORDER_CHARS] = "usthbcr";

// The model flags of a stance: with the caller's flag it starts at once, else with a blend.
constexpr u32 STANCE_FLAGS     = MODEL_SEQ_KEEP_POSITION;
constexpr u32 STANCE_FLAGS_NOW = MODEL_SEQ_KEEP_POSITION | MODEL_SEQ_NO_BLEND;

constexpr u32 CHAR_EQUIP_SLOT_MAIN = 0;
constexpr u32 CHAR_EQUIP_SLOT_OFF  = 1;

const UiCharModelServices s_charModelRealServices = {
    [](u32 itemId) { return ItemCliValidate(itemId); },
    [](u32 itemId) { return &ItemCliGetData(itemId); },
    [](HComposite composite, u32 slot, u32 itemId, u16 dye) { CompositeSetItem(composite, slot, itemId, dye); },
};
const UiCharModelServices* s_charModelServices = &s_charModelRealServices;

// The item, or 0 when it names no item the item client knows.
u32 CharModelKnownItem(u32 itemId) {
    // Zero is rejected before the validate call, and callers fetch item data only for an id that
    // passed here.
    return itemId && s_charModelServices->itemValidate(itemId) ? itemId : 0;
}

// Only the low 16 bits of a colour survive: 0x12345 becomes 0x2345.
u16 CharModelColour(const u32 colours[], u32 slot) {
    return colours ? (u16)colours[slot] : 0;
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use; null restores the real
// services.
void UiCharModelSetServicesForTest(const UiCharModelServices* services) {
    s_charModelServices = services ? services : &s_charModelRealServices;
}

void UiCharLightsAcquire() {
    s_materialMode = ModelGetMaterialMode();
    // Tests the count before the increment, so only the step from 0 to 1 builds the zone and
    // lights.
    if (s_charLightRefCount++)
        return;
    // For the first light a non-zero mode gives 0.347 * 0.5 = 0.1735.
    const float k = s_materialMode ? 0.5f : 1.0f;
    s_zone = GrLightZoneCreate(CHAR_LIGHT_ZONE_TYPE);
    for (u32 i = 0; i < 2; ++i) {
        const CharLight& row = s_lightTable[i];
        s_lights[i] = GrLightCreateInZone(s_zone, GR_LIGHT_DIRECTIONAL, row.rgb, row.intensity * k);
        GrLightSetDualColor(s_lights[i], row.rgb2, k);
        const Vec3 direction{row.direction[0], row.direction[1], row.direction[2]};
        GrLightSetDirection(s_lights[i], &direction, false);
    }
}

void UiCharLightsRelease() {
    ASSERT_MSG(s_charLightRefCount, "s_charLightRefCount");
    if (--s_charLightRefCount)
        return;
    for (HGrLight& light : s_lights) {
        HandleClose(light);
        light = nullptr;
    }
    HandleClose(s_zone);
    s_zone = nullptr;
}

void UiCharLightsApply(u32 count, const HGrModel* models) {
    ASSERT_MSG(s_charLightRefCount, "s_charLightRefCount");
    ASSERT_MSG(count && models, "count && models");
    GrModelSetLightZone(count, models, s_zone);
}

// Hands out the shared handles without counting a holder; they are null while nobody holds the
// lights.
void UiCharLightsGetForTest(HGrLightZone* zone, HGrLight lights[2]) {
    *zone = s_zone;
    lights[0] = s_lights[0];
    lights[1] = s_lights[1];
}

// Type 12 finds the first row, "wstuhcr"; type 7 is in no row and gets the default. The non-zero
// test stops item type 0 from matching the unused places of a row.
const char* UiCharStanceOrder(u32 itemType) {
    for (const StanceOrder& row : s_orders)
        for (u8 type : row.types)
            if (type && type == itemType)
                return row.order;
    return s_defaultOrder;
}

void UiCharModelPlayStance(HModel model, u32 itemId, u32 flag) {
    ASSERT_MSG(model, "model");
    const char* order = CharModelKnownItem(itemId) ? UiCharStanceOrder(s_charModelServices->itemGetData(itemId)->type) : s_defaultOrder;
    u32 sequence = 0;
    // Runs over all 12 places, not just the letters: a zero maps to UI_CHAR_STANCE_KEY_OTHER, so
    // that key is the last resort before sequence 0. For type 5, 'b' asks for base + 1, then 's'
    // for base + 17, as 'k' is skipped.
    for (u32 i = 0; i < UI_CHAR_STANCE_ORDER_CHARS; ++i) {
        u32 count = 0, first = 0;
        ModelGetSequenceRange(model, UiCharStanceKey(order[i]), &count, &first);
        if (count) {
            sequence = first;
            break;
        }
    }
    ModelPlaySequence(model, sequence, flag ? STANCE_FLAGS_NOW : STANCE_FLAGS);
}

void UiCharModelEquip(HComposite composite, HModel model, const u32 items[], const u32 colours[], u32 slot,
                      u32 flags) {
    if ((flags & UI_CHAR_EQUIP_EMPTY_SLOT4 && slot == 4) || (flags & UI_CHAR_EQUIP_EMPTY_SLOT7 && slot == 7) ||
        (flags & UI_CHAR_EQUIP_EMPTY_SLOT8 && slot == 8)) {
        s_charModelServices->compositeSetItem(composite, slot, 0, 0);
        return;
    }
    if (slot != CHAR_EQUIP_SLOT_MAIN && slot != CHAR_EQUIP_SLOT_OFF) {
        s_charModelServices->compositeSetItem(composite, slot, CharModelKnownItem(items[slot]), CharModelColour(colours, slot));
        return;
    }
    // Both hands are read whichever one is being set, so items, and colours if given, must hold
    // valid entries for slots 0 and 1.
    const u32 main = CharModelKnownItem(items[CHAR_EQUIP_SLOT_MAIN]);
    const u32 off  = CharModelKnownItem(items[CHAR_EQUIP_SLOT_OFF]);
    const u32 now  = flags & UI_CHAR_EQUIP_STANCE_NOW ? 1 : 0;
    if (main && s_charModelServices->itemGetData(main)->flags & ITEM_FLAG_TWO_HANDED) {
        s_charModelServices->compositeSetItem(composite, CHAR_EQUIP_SLOT_OFF, 0, 0);
        s_charModelServices->compositeSetItem(composite, CHAR_EQUIP_SLOT_MAIN, main, CharModelColour(colours, CHAR_EQUIP_SLOT_MAIN));
        UiCharModelPlayStance(model, main, now);
        return;
    }
    s_charModelServices->compositeSetItem(composite, CHAR_EQUIP_SLOT_OFF, off, CharModelColour(colours, CHAR_EQUIP_SLOT_OFF));
    s_charModelServices->compositeSetItem(composite, CHAR_EQUIP_SLOT_MAIN, main, CharModelColour(colours, CHAR_EQUIP_SLOT_MAIN));
    // The raw id is fine here, since the stance code checks it again and uses the default order if
    // it is unknown.
    UiCharModelPlayStance(model, items[slot], now);
    // This second play replaces the off-hand stance just started; with an empty main hand the
    // off-hand item's stance stays.
    if (slot == CHAR_EQUIP_SLOT_OFF && main)
        UiCharModelPlayStance(model, main, now);
}
