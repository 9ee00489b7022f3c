/*
 * Answers which languages are offered, in what order, and which text ids and audio go with each.
 * Build derives a display order from the constant table, and Order publishes it through one atomic
 * pointer on first use. Index lookups and the audio fallback read that order, while text id
 * lookups search the table and do not depend on the default.
 */
#include "Lang/Lang.h"
#include "Lang/LangTest.h"

#include "Base/Os/Err.h"
#include "Base/Os/SysInfo.h"
#include "Const/ConstAccount.h"

#include <atomic>

namespace {

constexpr u32 LANG_UNAVAILABLE_TEXT = 7;

struct LangRow {
    u32 language;
    u32 textId;
    u32 altTextId;
};
constexpr LangRow s_lang[LANG_OFFERED] = {
    {0, 2563, 57796},  {1, 2564, 57797},  {2, 2565, 57798},   {3, 2566, 57799},
    {4, 2567, 57800},  {5, 2568, 57801},  {6, 2569, 57802},   {7, 2570, 57803},
    {8, 57795, 57804}, {9, 44179, 57805}, {10, 58781, 58782}, {17, 2572, 57806},
};

struct LangOrder {
    u32 defaultLanguage;
    u32 lut[LANG_OFFERED];
};

// A default of 2 gives 2, 0, 1, 3 and so on. One missing from the table, say 11, leaves position
// at 0, so language 0 leads while defaultLanguage still keeps 11.
LangOrder Build(u32 defaultLanguage) {
    LangOrder order = {};
    u32 position = 0;
    for (u32 n = 0; n < LANG_OFFERED; ++n) {
        if (s_lang[n].language == defaultLanguage) {
            position = n;
            break;
        }
    }
    order.defaultLanguage = defaultLanguage;
    order.lut[0] = s_lang[position].language;
    u32 at = 1;
    for (u32 n = 0; n < LANG_OFFERED; ++n) {
        if (n != position)
            order.lut[at++] = s_lang[n].language;
    }
    return order;
}

LangOrder s_orders[2];
std::atomic<const LangOrder*> s_langEnumLUT{nullptr};

// Built by a static initialiser before any module runs; the accessors build it too when called
// from another static initialiser first.
const LangOrder* Order() {
    const LangOrder* order = s_langEnumLUT.load(std::memory_order_acquire);
    if (!order) {
        static const LangOrder s_start = Build(OsGetDefaultLanguage());
        const LangOrder* expected = nullptr;
        // Replaces only a null pointer: an order published meanwhile stays, and the reload picks
        // it up.
        s_langEnumLUT.compare_exchange_strong(expected, &s_start, std::memory_order_acq_rel);
        order = s_langEnumLUT.load(std::memory_order_acquire);
    }
    return order;
}

const struct LangStart {
    LangStart() { Order(); }
} s_start;

const LangRow* Find(u32 language) {
    // Matched by value, since ids are not row indexes: language 17 sits in row 11.
    for (const LangRow& row : s_lang) {
        if (row.language == language)
            return &row;
    }
    return nullptr;
}

}  // namespace

u32 LangGetCount() {
    return LANG_OFFERED;
}

u32 LangGetByIndex(u32 index) {
    ASSERT_MSG(index < LANG_OFFERED, "index < arrsize(s_langEnumLUT)");
    return Order()->lut[index];
}

u32 LangGetTextId(u32 language) {
    const LangRow* row = Find(language);
    return row ? row->textId : CONST_TEXTSTRS;
}

u32 LangGetAltTextId(u32 language) {
    const LangRow* row = Find(language);
    return row ? row->altTextId : CONST_TEXTSTRS;
}

u32 LangIsAudioAvailable(u32 language) {
    return language <= 5 || language == 7 ? 1 : 0;
}

u32 LangGetValidAudio(u32 language) {
    if (LangIsAudioAvailable(language))
        return language;
    // Wanted 9 gives 2 when the default is 2, but 0 when it is 10, which has no audio either.
    const u32 defaultLanguage = Order()->defaultLanguage;
    return LangIsAudioAvailable(defaultLanguage) ? defaultLanguage : 0;
}

u32 LangTextIsAvailable(u32 language) {
    return language != LANG_UNAVAILABLE_TEXT ? 1 : 0;
}

void LangRebuildForTest(u32 defaultLanguage) {
    // Two slots in turn, so that a reader of the previous order never sees it change under it.
    static u32 s_next = 0;
    LangOrder& order = s_orders[s_next];
    s_next ^= 1;
    order = Build(defaultLanguage);
    // Pairs with the acquire load in Order, so a reader that sees this pointer also sees the
    // filled slot.
    s_langEnumLUT.store(&order, std::memory_order_release);
}
