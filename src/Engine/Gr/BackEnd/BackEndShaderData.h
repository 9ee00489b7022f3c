// A material shader data record as both render back ends' shader caches keep it: a word-aligned
// copy of the core's record with its fields pointing into the copy, and the comparison by content
// that lets equal records share one cache entry.
//
//   BackEndShaderData       the copy and its fields; a cache's entry derives from it
//   BackEndShaderDataCopy   copies a checked record and points the fields into the copy
//   BackEndShaderDataSame   equal tokens, register words and constant names
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"

#include <vector>

struct BackEndShaderData {
    BackEndShaderData() = default;
    // The fields point into the copy: a moved copy keeps its words where they are, a copied one
    // would not.
    BackEndShaderData(const BackEndShaderData&)            = delete;
    BackEndShaderData& operator=(const BackEndShaderData&) = delete;
    BackEndShaderData(BackEndShaderData&&)                 = default;
    BackEndShaderData& operator=(BackEndShaderData&&)      = default;

    std::vector<u32>         copy;  // the record, word aligned
    u32                      hash          = 0;  // GrShaderDataHash of the record
    bool                     isPixelShader = false;
    const u32*               tokens        = nullptr;
    u32                      tokenCount    = 0;
    u32                      constantCount = 0;
    const u32*               ranges        = nullptr;  // per constant: first register, count in bits 16-31
    std::vector<const char*> names;                   // per constant
};

// shader: a record GrShaderDataCheck accepted (or the core's own).
void BackEndShaderDataCopy(BackEndShaderData* data, const DdiShaderData* shader);
bool BackEndShaderDataSame(const BackEndShaderData& a, const BackEndShaderData& b);
