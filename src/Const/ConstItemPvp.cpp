/*
 * Hands out PvP item and unlock rows by index; the unlock table can be swapped by tests, the item
 * table cannot.
 */
#include "Const/ConstItemPvp.h"
#include "Const/ConstTest.h"

#include "Base/Os/Err.h"

namespace {

const ItemPvpUnlock* s_unlocks = constdata::g_pvpUnlock;

}  // namespace

const ItemPvpItem* ConstItemPvpGetItem(u32 index) {
    ASSERT_MSG(index < ITEM_PVP_ITEM_COUNT, "index < ITEM_PVP_ITEM_COUNT");
    return &constdata::g_pvpItem[index];
}

const ItemPvpUnlock* ConstItemPvpGetUnlock(u32 unlockIndex) {
    ASSERT_MSG(unlockIndex < ITEM_PVP_UNLOCK_COUNT, "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    return &s_unlocks[unlockIndex];
}

void ConstItemPvpSetUnlocksForTest(const ItemPvpUnlock* rows) {
    // Null restores the built-in rows. Replacement rows must number ITEM_PVP_UNLOCK_COUNT, since
    // the accessor checks against that.
    s_unlocks = rows ? rows : constdata::g_pvpUnlock;
}
