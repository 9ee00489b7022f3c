// Texture-stage pass entries from material data: any nine-word entries build a pass or fail it
// without fault. The input is whole entries (at most eight: eight fail the pass); a tail shorter
// than an entry gives the material flags (its first four bytes) and, in its fifth byte, bit 0 a
// later pass, bit 1 anisotropy wanted, bit 2 linear mip filtering. A built pass must read back
// whole, leave the words before it alone, and be accepted by the texture-stage generator.
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlShaderGenTss.h"
#include "Engine/Gr/Gles3/GlShaderStagePass.h"

#include <bit>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t ENTRY = sizeof(DdiShaderStage);
    const size_t     count = size / ENTRY;
    if (count > SHADER_MAX_STAGES + 1)
        return 0;
    // An exact-size copy: a read past the last entry is caught by the address sanitizer.
    std::vector<DdiShaderStage> entries(count);
    if (count)
        std::memcpy(entries.data(), data, count * ENTRY);
    const uint8_t* tail  = data + count * ENTRY;
    const size_t   extra = size - count * ENTRY;

    GlStagePassInput input;
    input.entries = entries.data();
    input.count   = (u32)count;
    if (extra >= 4)
        std::memcpy(&input.materialFlags, tail, 4);
    if (extra >= 5) {
        input.firstPass   = !(tail[4] & 1);
        input.anisotropic = (tail[4] & 2) != 0;
        input.linearMip   = (tail[4] & 4) != 0;
    }

    const std::vector<u32> before = {0x5EED0001, 0x5EED0002};
    std::vector<u32>       words  = before;
    const char*            reason = nullptr;
    const GlStagePassResult result = GlShaderStageBuildPass(input, &words, &reason);
    if (result != GlStagePassResult::Built) {
        if (words != before || !reason)
            __builtin_trap();
        return 0;
    }
    if (words.size() <= before.size() || words[0] != before[0] || words[1] != before[1] || reason)
        __builtin_trap();

    const GlStagePass pass(words.data() + before.size(), (u32)count);
    if (before.size() + pass.Size() != words.size())
        __builtin_trap();
    // Stage blocks carry only the states the generator and the defaults know; sampler blocks only
    // sampler states; the output entry's blocks are empty.
    for (u32 i = 0; i < count; ++i) {
        const u32 stageMask = pass.StageBlock(i)[0], samplerMask = pass.SamplerBlock(i)[0];
        if ((stageMask & ~0x0100007Eu) || (samplerMask & ~0x5E6u))
            __builtin_trap();
        if (i + 1 == count && (stageMask || samplerMask))
            __builtin_trap();
    }
    const u32* render = pass.RenderBlock();
    if ((render[0] & ~0x0B588100u) || (render[1] & ~0x01800000u))
        __builtin_trap();
    if (!GlShaderGenTssText(0, 0, pass.Usage(), pass.PassFlags(), pass.BlockWords(), pass.Blocks()))
        __builtin_trap();
    return 0;
}
