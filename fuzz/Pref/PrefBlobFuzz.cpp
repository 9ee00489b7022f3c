// Stored preference blobs from arbitrary bytes: the first byte picks the account or the character
// reader, the rest is the blob of any version. Reading never asserts nor reads outside the data,
// and whatever it leaves in the store writes a blob that fits and reads back to the same blob.
#include "Pref/Pref.h"
#include "Pref/PrefTest.h"

#include <cstdlib>
#include <cstring>

namespace {

void BuildInto(u32 location, TArray<u8>* out) {
    out->Clear();
    PrefBlobBuild(location, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (!size || size > 65536)
        return 0;
    PrefStopForTest();
    PrefInit();
    const u32 location = (data[0] & 1) ? PREF_LOCATION_CHAR : PREF_LOCATION_ACCT;
    // A copy of exactly the input's length, so that a read past it is caught.
    u8* blob = (u8*)malloc(size - 1 ? size - 1 : 1);
    if (size > 1)
        memcpy(blob, data + 1, size - 1);
    if (location == PREF_LOCATION_ACCT)
        PrefLoadAccount((u32)(size - 1), size > 1 ? blob : nullptr);
    else
        PrefLoadCharacter((u32)(size - 1), size > 1 ? blob : nullptr);
    free(blob);

    // One round normalises what a foreign writer may hold; after it the blob is a fixed point.
    TArray<u8> first, second;
    BuildInto(location, &first);
    PrefBlobApply(location, first.Count(), first.Ptr());
    BuildInto(location, &first);
    PrefBlobApply(location, first.Count(), first.Ptr());
    BuildInto(location, &second);
    if (first.Count() != second.Count() || memcmp(first.Ptr(), second.Ptr(), first.Count()))
        abort();
    PrefStopForTest();
    return 0;
}
