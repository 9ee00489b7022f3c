// Layer shaders from any layer lists a model or effects file can give: up to sixteen layers of
// operations below the first effect and flag words the layer rules accept (the model library
// refuses the others before it makes the material). The pass-state callback is asked for every
// pass in turn, as a back end asks: each pass with a stage limit of 2 to 7 from the input, and
// again one stage smaller when the input says the device refused it. Each answer must fit its
// limit, and the passes must end.
//
// Input: byte 0, the layer count (low four bits, plus one); then per layer an operation byte and
// a four-byte flag word; then one byte per pass: the limit (its value modulo 6, plus 2) and, in
// bit 7, a retry one stage smaller.
#include "Engine/Gr/Shader/GrShaderStage.h"

#include <cstring>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const u32 count = 1 + (data[0] & 15);
    if (size < 1 + (size_t)count * 5)
        return 0;
    std::vector<u32> ops(count), flags(count);
    for (u32 i = 0; i < count; ++i) {
        ops[i] = data[1 + 5 * i] % GR_TEXOP_FIRST_EFFECT;
        std::memcpy(&flags[i], data + 2 + 5 * i, 4);
    }
    if (!GrShaderLayerFlagsFit(count, flags.data()))
        return 0;
    const GrShaderLayers shader =
        GrShaderBuildLayers(count, ops.data(), flags.data(), nullptr, nullptr, 0);

    const uint8_t* limits     = data + 1 + (size_t)count * 5;
    const size_t   limitCount = size - (1 + (size_t)count * 5);
    constexpr u32  PASSES     = 64;  // far more than sixteen layers can need
    u32            stageCounts[PASSES]{};
    for (u32 pass = 0;; ++pass) {
        Check(pass < PASSES);
        const uint8_t byte  = pass < limitCount ? limits[pass] : 7;
        const u32     limit = 2 + (byte & 0x7F) % 6;
        DdiShaderStage stages[8];
        bool           last = false;
        stageCounts[pass]   = limit;
        GrShaderPassFromLayers(shader, pass, stageCounts, stages, &last);
        Check(stageCounts[pass] >= 1 && stageCounts[pass] <= limit);
        if ((byte & 0x80) && stageCounts[pass] > 2) {
            const u32 smaller = stageCounts[pass] - 1;
            stageCounts[pass] = smaller;
            GrShaderPassFromLayers(shader, pass, stageCounts, stages, &last);
            Check(stageCounts[pass] >= 1 && stageCounts[pass] <= smaller);
        }
        if (last)
            break;
    }
    return 0;
}
