/*
 * Keeps three lists of file ids, empty at start, and returns one by number together with its
 * length. The manifest constants double as indexes into s_lists, so their values must stay 0 to 2.
 */
#include "Const/ConstManifest.h"

#include "Base/Os/Err.h"
#include "Const/ConstTest.h"

#include <atomic>

namespace {

struct ManifestList {
    std::atomic<const u32*> ids{nullptr};
    std::atomic<u32>        count{0};
};

ManifestList s_lists[3];

}  // namespace

const u32* ConstManifestGet(u32 manifest, u32* count) {
    ASSERT(count);
    switch (manifest) {
        case CONST_MANIFEST_STARTUP:
        case CONST_MANIFEST_LOADING:
        case CONST_MANIFEST_BACKGROUND:
            *count = s_lists[manifest].count;
            return s_lists[manifest].ids;
        default:
            // If execution continues past the assert, the caller still receives an empty list.
            ASSERT_MSG(false, "No valid case for switch variable 'manifest'");
            *count = 0;
            return nullptr;
    }
}

u32 ConstManifestGetVersion() {
    return CONST_MANIFEST_VERSION;
}

void ConstManifestSetForTest(u32 manifest, const u32* ids, u32 count) {
    ASSERT(manifest < 3);
    // A null list forces the count to 0, so that a reader never walks a null pointer.
    s_lists[manifest].count = ids ? count : 0;
    s_lists[manifest].ids = ids;
}
