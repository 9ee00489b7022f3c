#include "Const/ConstItemPvp.h"
#include "Const/ConstTest.h"

#include "Base/Os/Err.h"

namespace {

const ItemPvpUnlock  s_zeroUnlock = {};
const ItemPvpUnlock* s_testUnlocks = nullptr;

}  // namespace

const ItemPvpUnlock* ConstItemPvpGetUnlock(u32 unlockIndex) {
    ASSERT(unlockIndex < ITEM_PVP_UNLOCK_COUNT);
    return s_testUnlocks ? &s_testUnlocks[unlockIndex] : &s_zeroUnlock;
}

void ConstItemPvpSetUnlocksForTest(const ItemPvpUnlock* rows) {
    s_testUnlocks = rows;
}
