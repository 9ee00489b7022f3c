/*
 * Gives the account client its context and keeps the feature table in it. Static initialisation
 * registers the creator and the free function of the property slot, and AcctCliGetContext then
 * fetches the context or makes one. Reads and writes of features share one binary search over
 * m_features, so an insert has to land at the place that search returns. Messages go out through
 * AcctCliBroadcast, which a test can redirect.
 */
#include "Account/Cli/AccountCli.h"
#include "Account/Cli/AccountCliContext.h"
#include "Account/Cli/AccountCliTest.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrameApi.h"

namespace {

void (*s_broadcastProc)(u32 msgId, const void* p1) = nullptr;

void* AcctCliContextCreate() {
    return new AcctCliContext;
}

void AcctCliContextFree(void* value) {
    delete (AcctCliContext*)value;
}

// Kept beside AcctCliGetContext so that whatever reads the account client links the slot.
struct CAcctCliSlotRegistrar {
    CAcctCliSlotRegistrar() {
        PropRegisterSlot(PROP_SLOT_ACCOUNT, AcctCliContextCreate);
        PropRegisterSlotFree(PROP_SLOT_ACCOUNT, AcctCliContextFree);
    }
} s_accountSlotRegistrar;

// The place of a feature id in the sorted entries.
u32 LowerBound(const TArray<AcctCliFeature>& features, u32 feature) {
    // Halves the range [lo, hi) until it is empty. With ids 2, 5, 9, a search for 5 returns 1, a
    // search for 6 returns 2 (where it would be inserted), and a search for 10 returns 3, the
    // count.
    u32 lo = 0, hi = features.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (features[mid].feature < feature)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

AcctCliContext::~AcctCliContext() = default;

AcctCliContext* AcctCliGetContext() {
    AcctCliContext* context = (AcctCliContext*)PropGetSlot(PROP_SLOT_ACCOUNT);
    if (!context) {
        // The default context runs no creators: the client fills its own slot there.
        context = new AcctCliContext;
        PropSetSlot(PROP_SLOT_ACCOUNT, context);
    }
    return context;
}

const AcctCliFeature* AcctCliFindFeature(const AcctCliContext* context, u32 feature) {
    const u32 at = LowerBound(context->m_features, feature);
    // The search may return the count, so the bound is tested before the entry is read.
    return at < context->m_features.Count() && context->m_features[at].feature == feature ? &context->m_features[at]
                                                                                          : nullptr;
}

void AcctCliBroadcast(u32 msgId, const void* p1) {
    if (s_broadcastProc)
        s_broadcastProc(msgId, p1);
    else
        FrameBroadcast(msgId, (void*)p1, nullptr);
}

void AccountCliSetBroadcastProcForTest(void (*proc)(u32 msgId, const void* p1)) {
    s_broadcastProc = proc;
}

u32 AccountCliFeatureGetTotal(u32 accountFeature) {
    const AcctCliFeature* entry = AcctCliFindFeature(AcctCliGetContext(), accountFeature);
    return entry ? entry->total : 0;
}

u32 AccountCliFeatureGetAvailable(u32 accountFeature) {
    const AcctCliFeature* entry = AcctCliFindFeature(AcctCliGetContext(), accountFeature);
    // Covers used above total as well: the subtraction is unsigned, and a total of 3 with 5 used
    // would wrap instead of giving 0.
    if (!entry || entry->used >= entry->total)
        return 0;
    return entry->total - entry->used;
}

void AcctCliSetFeature(AcctCliContext* context, u32 accountFeature, u32 total, u32 used) {
    TArray<AcctCliFeature>& features = context->m_features;
    // One search serves both cases: the place found is either the feature's own entry or where a
    // new one keeps the ids ascending.
    const u32 at = LowerBound(features, accountFeature);
    if (at < features.Count() && features[at].feature == accountFeature)
        features[at] = {accountFeature, total, used};
    else
        features.Insert(at, {accountFeature, total, used});
}

void AccountCliSetFeatureForTest(u32 accountFeature, u32 total, u32 used) {
    AcctCliSetFeature(AcctCliGetContext(), accountFeature, total, used);
}

void AccountCliClearFeaturesForTest() {
    AcctCliGetContext()->m_features.SetCount(0);
}
