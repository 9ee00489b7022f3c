// What the Direct3D 9 layer's runtime files share: the check of shader token streams.
#pragma once

#include "Platform/Direct3D9/D3d9.h"

#include <string>

namespace d3d9_layer {

// The longest token stream the runtime reads before it gives up looking for the end token.
constexpr u32 SHADER_TOKENS_MAX = 0x10000;

// Checks a vertex or pixel shader's token stream: its version is one the runtime knows and not above
// `deviceVersion`, every instruction is one of its version, every register within its version's
// register files (float constants of vertex shaders: `vertexConstants`), and its instruction slots
// within the version's counts. D3D_OK with the stream's token count (end token included), or
// D3DERR_INVALIDCALL with the reason in `why`.
HRESULT ShaderCheckTokens(const u32* tokens, bool pixel, u32 deviceVersion, u32 vertexConstants, u32* tokenCount,
                          std::string* why);

// The float constant registers of pixel shaders of the version (8, 32 or 224).
u32 ShaderPixelConstants(u32 pixelShaderVersion);

}  // namespace d3d9_layer
