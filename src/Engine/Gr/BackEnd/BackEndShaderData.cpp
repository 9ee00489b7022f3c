/*
 * Turns a shader record into a self-contained copy and compares two such copies by content. The
 * copy is made first and each pointer is then derived from it, so the source record is not needed
 * afterwards.
 */
#include "Engine/Gr/BackEnd/BackEndShaderData.h"

#include "Engine/Gr/Shader/GrShaderChunk.h"

#include <cstddef>
#include <cstring>

void BackEndShaderDataCopy(BackEndShaderData* data, const DdiShaderData* shader) {
    // The size leaves out 8 bytes of the record; the sum is 64-bit so it cannot wrap. A size of 21
    // gives 29 bytes, rounded up to 8 words.
    const u64 bytes = (u64)shader->size + 8;
    data->copy.resize((size_t)((bytes + 3) / 4));
    std::memcpy(data->copy.data(), shader, (size_t)bytes);

    const u8*            base   = (const u8*)data->copy.data();
    const DdiShaderData* header = DdiShaderDataAt(base);
    data->tokenCount            = header->tokenCount;
    data->constantCount         = header->constantCount;
    // Each offset counts from its own field, not from the record's start.
    data->tokens = (const u32*)(base + offsetof(DdiShaderData, tokenOffset) + header->tokenOffset);
    data->names.clear();
    // Without constants, ranges is not set here, so read it only when constantCount is non-zero.
    if (data->constantCount) {
        data->ranges    = (const u32*)(base + offsetof(DdiShaderData, rangeOffset) + header->rangeOffset);
        const u8* names = base + offsetof(DdiShaderData, nameOffset) + header->nameOffset;
        for (u32 i = 0; i < data->constantCount; ++i) {
            // Each element counts from itself to its name.
            const u8* element = names + (size_t)i * 4;
            s32       offset  = 0;
            std::memcpy(&offset, element, 4);
            data->names.push_back((const char*)(element + offset));
        }
    }
    data->isPixelShader = data->tokens[0] >= GR_SHADER_PIXEL_VERSION;
    data->hash          = GrShaderDataHash(header);
}

bool BackEndShaderDataSame(const BackEndShaderData& a, const BackEndShaderData& b) {
    // Equal counts come first because they bound the comparisons below for both records.
    if (a.tokenCount != b.tokenCount || a.constantCount != b.constantCount)
        return false;
    if (std::memcmp(a.tokens, b.tokens, (size_t)a.tokenCount * 4) != 0)
        return false;
    if (a.constantCount && std::memcmp(a.ranges, b.ranges, (size_t)a.constantCount * 4) != 0)
        return false;
    // Names are compared as text, since each copy has its own pointers.
    for (u32 i = 0; i < a.constantCount; ++i)
        if (std::strcmp(a.names[i], b.names[i]) != 0)
            return false;
    return true;
}
