// The account client's context: the module state of property slot 10, made with each property
// context and destroyed with it.
//
//   AcctCliContext      the account's feature entries (sorted by feature id, one per id)
//   AcctCliGetContext   the calling thread's context
//
// The account client's other members (unlocked heroes, skills and PvP unlocks, the template
// manager) arrive with its traffic. Game thread only.
#pragma once

#include "Base/Os/Mem.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

struct AcctCliFeature {
    u32 feature;
    u32 total;
    u32 used;
};

struct AcctCliContext {
    AcctCliContext() = default;
    AcctCliContext(const AcctCliContext&) = delete;
    AcctCliContext& operator=(const AcctCliContext&) = delete;
    static void* operator new(size_t bytes, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        return MemAlloc((u32)bytes, MEM_FLAG_ZERO, file, line);
    }
    static void operator delete(void* block) { MemFree(block); }
    static void operator delete(void* block, const char*, u32) { MemFree(block); }

    TArray<AcctCliFeature> m_features{21};
    u32                    flags = 0;
};

AcctCliContext* AcctCliGetContext();
// The entry of a feature, or null.
const AcctCliFeature* AcctCliFindFeature(const AcctCliContext* context, u32 feature);
