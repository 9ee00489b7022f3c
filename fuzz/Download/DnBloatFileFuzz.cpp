// Arbitrary downloads through the expansion step: the kind is read from the bytes, the texture
// expander runs at once and in steps, and the two forms must agree. Nothing may assert or read
// outside the input. Models write their expanded streams into the default archive, as in the
// program, so a private one is open for the whole run.
#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Download/DnBloat.h"

#include "Support/FuzzTempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18))
        return 0;
    if (!vyfuzz::FuzzDefaultArchive("downloads.dat"))
        return 0;
    const u32 bytes = (u32)size;
    const u32 type = DnBloatFileType(bytes, data);
    ASSERT(type <= DN_FILE_INVALID);
    ASSERT(DnBloatIsMap(bytes, data) == (type == DN_FILE_MAP ? 3u : 0u));

    bool failedOnce = false;
    TArray<u8> once;
    DnBloatFile(1, bytes, data, &failedOnce, &once, nullptr);

    bool failedStepped = false;
    TArray<u8> stepped;
    void* state = nullptr;
    do  // the image library's steps are bounded by the texture's levels
        DnBloatFile(1, bytes, data, &failedStepped, &stepped, &state);
    while (state && !failedStepped);
    ASSERT(failedOnce == failedStepped);
    if (!failedOnce)
        ASSERT(once.Count() == stepped.Count() && (!once.Count() || !std::memcmp(once.Ptr(), stepped.Ptr(), once.Count())));
    return 0;
}
