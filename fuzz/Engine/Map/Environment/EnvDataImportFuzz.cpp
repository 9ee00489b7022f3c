// Environment chunks from arbitrary bytes, read with a short dependency-name list: an accepted
// environment's tags name records it holds, and freeing it returns every string it interned.
#include "Engine/Map/Environment/EnvPriv.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<u8> copy(data, data + size);  // a read past the end is seen by the sanitizer
    static const char16_t names[] = u"clouds.dds\0sky/ramp.dds\0sun.dds\0";
    const u32             strings = EnvInternedCount();
    EnvContext*           env     = EnvDataImport((u32)copy.size(), copy.data(), names);
    if (!env) {
        if (EnvInternedCount() != strings)
            std::abort();
        return 0;
    }
    for (const auto& tag : env->tags)
        if (tag.second.index != ENV_GLOBAL && tag.second.index >= env->zones.size())
            std::abort();
    EnvFree(env);
    if (EnvInternedCount() != strings)
        std::abort();
    return 0;
}
