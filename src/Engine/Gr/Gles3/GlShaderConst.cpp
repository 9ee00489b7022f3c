// The name lookup of the built-in constant table (ShaderGen/ShaderConst.h).
#include "Engine/Gr/Gles3/GlShaderConst.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

// The ids in the order of their names (strcmp order), for the binary search.
constexpr std::array<u8, SHADER_CONST_COUNT> BY_NAME = [] {
    std::array<u8, SHADER_CONST_COUNT> ids{};
    for (u32 id = 0; id < SHADER_CONST_COUNT; ++id)
        ids[id] = (u8)id;
    std::sort(ids.begin(), ids.end(), [](u8 a, u8 b) {
        return std::string_view(SHADER_CONST_NAMES[a]) < std::string_view(SHADER_CONST_NAMES[b]);
    });
    return ids;
}();

}  // namespace

const char* GlShaderConstName(u32 id) {
    return ShaderConstName(id);
}

u32 GlShaderConstId(const char* name) {
    if (!name || std::strncmp(name, "gr", 2) != 0)
        return GL_CONST_MATERIAL;
    const auto it = std::lower_bound(BY_NAME.begin(), BY_NAME.end(), name, [](u8 id, const char* key) {
        return std::strcmp(SHADER_CONST_NAMES[id], key) < 0;
    });
    return (it != BY_NAME.end() && std::strcmp(SHADER_CONST_NAMES[*it], name) == 0) ? *it : GL_CONST_MATERIAL;
}

u32 GlShaderConstRegisters(u32 id, u32 boneCount) {
    return ShaderConstRegisters(id, boneCount);
}
