// Shader token streams from material files: any words translate or fail without fault. The
// first four bytes choose the vertex format (low 16 bits) and the flip and projection masks
// (bits 16-23, 24-31); the rest are the tokens. A translated text holds only printable
// characters and line breaks, starts with the version line and ends the main function.
#include "Engine/Gr/Gles3/GlShaderGlsl.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1 << 16))
        return 0;
    u32 control;
    std::memcpy(&control, data, 4);
    // An exact-size copy: a read past the last token is caught by the address sanitizer.
    std::vector<u32> tokens((size - 4) / 4);
    if (!tokens.empty())
        std::memcpy(tokens.data(), data + 4, tokens.size() * 4);

    static const char* const names[] = {"grWorldViewProj", "grBones", "grTint"};
    static const u32         words[] = {0 | (4u << 16), 53 | (12u << 16), 6 | (1u << 16)};
    GlslTranslateInput       input;
    input.tokens         = tokens.empty() ? nullptr : tokens.data();
    input.tokenCount     = (u32)tokens.size();
    input.rangeCount     = 3;
    input.rangeNames     = names;
    input.rangeWords     = words;
    input.fvf            = control & 0xFFFF;
    input.flipMask       = (control >> 16) & 0xFF;
    input.projectionMask = control >> 24;
    u32         type = 0;
    std::string text;
    const char* reason = nullptr;
    if (!GlslTranslate(input, &type, &text, &reason)) {
        if (!text.empty() || !reason)
            __builtin_trap();
        return 0;
    }
    if (type != GLSL_VERTEX_SHADER && type != GLSL_FRAGMENT_SHADER)
        __builtin_trap();
    if (text.compare(0, 16, "#version 300 es ") != 0 || text.size() < 2 || text.compare(text.size() - 2, 2, "}\n") != 0)
        __builtin_trap();
    for (char c : text)
        if (c != '\n' && (c < 0x20 || c > 0x7E))
            __builtin_trap();
    return 0;
}
