// Characters shown outside the world (the pregame, its scenes, the front-end screens): the pair
// of character lights their holders share, and the weapon stance a character takes for the item
// in its hand.
//
//   UiCharLightsAcquire     one more holder; the first makes the light zone and its two lights
//   UiCharLightsRelease     one holder less; the last closes them
//   UiCharLightsApply       puts models into the character light zone
//   UiCharStanceKey         the stance animation key of a stance letter
//   UiCharStanceOrder       the stance letters tried, in order, for an item type
//   UiCharModelPlayStance   plays the first stance the model has for the item
//   UiCharModelEquip        puts an item into a slot of a character's composite (with the stance
//                           of the weapon slots)
#pragma once

#include "Base/Os/Types.h"
#include "Composite/Composite.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"

constexpr u32 UI_CHAR_STANCE_KEY_BASE  = 0x8985FC25;  // letter 'a'
constexpr u32 UI_CHAR_STANCE_KEY_OTHER = 0x33E46F23;  // any character that is no stance letter
constexpr u32 UI_CHAR_STANCE_ORDER_CHARS = 12;        // an order's field; unused places hold 0

// The lights' strength follows the model system's material mode at the first acquire: half with
// the newer materials, whole with the older. Release and apply assert "s_charLightRefCount";
// apply asserts "count && models".
void UiCharLightsAcquire();
void UiCharLightsRelease();
void UiCharLightsApply(u32 count, const HGrModel* models);

// The letters are numbered from 'a' with 'k', 'v', 'z' skipped and 'v' itself four further down;
// anything but a lower-case letter has the common key.
constexpr u32 UiCharStanceKey(char c) {
    if (c < 'a' || c > 'z')
        return UI_CHAR_STANCE_KEY_OTHER;
    const u32 n = (u32)(c - 'a') - (c >= 'k') - (c >= 'v') - 4 * (c == 'v') - (c >= 'z') - (c == 'z');
    return UI_CHAR_STANCE_KEY_BASE + n;
}

// The order of an item's type byte (the default order for a type without its own).
const char* UiCharStanceOrder(u32 itemType);

// Walks the order of the item's type (itemId 0, or an item the item client does not know: the
// default order) and starts the first index of the first letter the model has sequences for,
// else sequence 0; with flag non-zero it starts without a blend. Asserts "model".
void UiCharModelPlayStance(HModel model, u32 itemId, u32 flag);

// Flags of UiCharModelEquip: empty slot 4, 7 or 8 (when it is the slot set), and start the
// stance without a blend.
constexpr u32 UI_CHAR_EQUIP_EMPTY_SLOT4 = 0x1;
constexpr u32 UI_CHAR_EQUIP_STANCE_NOW  = 0x2;
constexpr u32 UI_CHAR_EQUIP_EMPTY_SLOT7 = 0x4;
constexpr u32 UI_CHAR_EQUIP_EMPTY_SLOT8 = 0x8;

// Sets slot `slot` of the composite from items[slot] (an id the item client does not know empties
// it) with colours[slot] (colours null: the items' own). The hands are set together: a main-hand
// item with the two-handed flag empties the off hand and keeps the stance; otherwise the stance
// follows the item set, and the main hand's when the off hand was set beside one. The stance
// plays on model (UiCharModelPlayStance's assertion).
void UiCharModelEquip(HComposite composite, HModel model, const u32 items[], const u32 colours[], u32 slot,
                      u32 flags);
