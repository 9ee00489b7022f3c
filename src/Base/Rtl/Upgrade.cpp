#include "Base/Rtl/Upgrade.h"

#include "Base/Os/Err.h"

#include <cstring>

namespace {

bool LiesInside(const u8* data, const TArray<u8>& array) {
    const u8* block = array.Ptr();
    return data && block && data >= block && data < block + array.m_alloc;
}

}  // namespace

u32 UpgradeChainRun(u32 bytes, const u8* data, u32 firstStep, u32 lastStep, const UpgradeStepProc* stepTable,
                    void* context, TArray<u8>* out) {
    ASSERT(firstStep <= lastStep);
    ASSERT(out);
    ASSERT(stepTable || firstStep == lastStep);
    ASSERT(data || !bytes);

    TArray<u8>  scratch(256);
    TArray<u8>* buffers[2] = {out, &scratch};
    // A step must never empty the buffer it reads from, so input held by out starts in scratch.
    u32 next = LiesInside(data, *out) ? 1 : 0;

    const u8*   srcData = data;
    u32         srcBytes = bytes;
    TArray<u8>* srcArray = nullptr;  // the buffer holding the last good output
    u32         step = firstStep;
    for (; step < lastStep; ++step) {
        TArray<u8>* dst = buffers[next];
        dst->Clear();
        const UpgradeStepProc proc = stepTable[step];
        if (!proc || !proc(srcBytes, srcData, context, dst))
            break;
        srcData = dst->Ptr();
        srcBytes = dst->Count();
        srcArray = dst;
        next ^= 1;
    }

    if (srcArray != out) {
        if (LiesInside(srcData, *out)) {
            // Only the untouched input can lie there; it stays inside the block while it moves down.
            const u32 offset = (u32)(srcData - out->Ptr());
            std::memmove(out->Ptr(), srcData, srcBytes);
            out->Resize(offset + srcBytes, srcBytes, __FILE__, __LINE__);
        } else {
            out->SetCount(srcBytes, __FILE__, __LINE__);
            if (srcBytes)
                std::memcpy(out->Ptr(), srcData, srcBytes);
        }
    }
    return step;
}
