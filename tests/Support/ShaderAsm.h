// Shader token streams for tests and benchmarks, assembled from shader assembly text by
// MojoShader (an independent assembler of the token format), and MojoShader's own GLSL ES
// translation of a stream as the oracle to compare against.
#pragma once

#include "Base/Os/Types.h"

#include <mojoshader.h>

#include <cstring>
#include <string>
#include <vector>

// The tokens of source; empty on an assembly error (the first message in *error when given).
// Without keepComments the comment MojoShader inserts is dropped.
inline std::vector<u32> ShaderAssemble(const char* source, bool keepComments = false, std::string* error = nullptr) {
    const MOJOSHADER_parseData* data =
        MOJOSHADER_assemble("shader", source, (unsigned)std::strlen(source), nullptr, 0, nullptr, 0, nullptr, 0,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
    std::vector<u32> tokens;
    if (data->error_count > 0) {
        if (error)
            *error = data->errors[0].error ? data->errors[0].error : "?";
    } else {
        const u32* words = (const u32*)data->output;
        const u32  count = (u32)data->output_len / 4;
        for (u32 i = 0; i < count; ++i) {
            if (!keepComments && i > 0 && (words[i] & 0xFFFF) == 0xFFFE) {
                i += (words[i] >> 16) & 0x7FFF;
                continue;
            }
            tokens.push_back(words[i]);
        }
    }
    MOJOSHADER_freeParseData(data);
    return tokens;
}

// MojoShader's GLSL ES translation of tokens (empty on failure); its uniform names and
// attribute names come back through the parse data, so callers that need them parse themselves.
inline std::string ShaderMojoGlsles(const std::vector<u32>& tokens) {
    const MOJOSHADER_parseData* data =
        MOJOSHADER_parse(MOJOSHADER_PROFILE_GLSLES, "main", (const unsigned char*)tokens.data(),
                         (unsigned)(tokens.size() * 4), nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
    std::string text;
    if (data->error_count == 0 && data->output)
        text.assign(data->output, (size_t)data->output_len);
    MOJOSHADER_freeParseData(data);
    return text;
}
