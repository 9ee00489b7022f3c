// Shader token streams for tests and benchmarks, assembled from shader assembly text by
// MojoShader (an independent assembler of the token format), and MojoShader's own GLSL ES
// translation of a stream as the oracle to compare against.
#pragma once

#include "Base/Os/Types.h"

#include <mojoshader.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// MojoShader's assembler writes usage 0 into every input dcl of pixel shaders 3.0: the usages
// are put back from the source's dcl lines, in order.
inline void ShaderFixPs3Usages(const char* source, std::vector<u32>& tokens) {
    static const char* const usages[] = {"position",  "blendweight", "blendindices", "normal", "psize",
                                         "texcoord",  "tangent",     "binormal",     "tessfactor", "positiont",
                                         "color",     "fog",         "depth",        "sample"};
    std::vector<u32> wanted;  // usage | index << 16
    for (const char* line = source; line && *line; line = std::strchr(line, '\n') ? std::strchr(line, '\n') + 1 : nullptr) {
        if (std::strncmp(line, "dcl_", 4) != 0)
            continue;
        const char* name = line + 4;
        for (u32 u = 0; u < 14; ++u) {
            const size_t n = std::strlen(usages[u]);
            if (std::strncmp(name, usages[u], n) == 0 && (std::isdigit((unsigned char)name[n]) || name[n] == ' ')) {
                if (u == 0 && std::strncmp(name, "positiont", 9) == 0)
                    continue;
                wanted.push_back(u | ((u32)std::atoi(name + n) << 16));
                break;
            }
        }
    }
    size_t next = 0;
    for (size_t i = 1; i + 2 < tokens.size(); ++i) {
        const u32 opcode = tokens[i] & 0xFFFF;
        if (opcode == 0xFFFE) {
            i += (tokens[i] >> 16) & 0x7FFF;
            continue;
        }
        const u32 length = (tokens[i] >> 24) & 0xF;
        if (opcode == 31 && ((tokens[i + 1] >> 27) & 0xF) == 0 && ((tokens[i + 2] >> 28) & 7) == 1 && next < wanted.size())
            tokens[i + 1] = (tokens[i + 1] & 0x80000000u) | wanted[next++];
        i += length;
    }
}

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
        if (!tokens.empty() && tokens[0] == 0xFFFF0300)
            ShaderFixPs3Usages(source, tokens);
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
