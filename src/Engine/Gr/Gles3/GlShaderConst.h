// The built-in shader constants every generated or translated shader reads by name, and the ids of
// material constants beside them.
//
//   SHADER_CONST_*      ids of the built-in constants (0-53, ShaderGen/ShaderConst.h); ids from
//                       GL_CONST_MATERIAL up are material constants: GL_CONST_MATERIAL + the
//                       core's material constant id
//   GlShaderConstName   name of a built-in id, nullptr for any other id
//   GlShaderConstId     id of a name; GL_CONST_MATERIAL for a name that is not built in
//   GlShaderConstRegisters  vector registers of a built-in constant (grBones: 3 per bone)
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/ShaderGen/ShaderConst.h"

constexpr u32 GL_CONST_MATERIAL = SHADER_CONST_COUNT;  // first material constant id; also "not built in"

const char* GlShaderConstName(u32 id);
u32         GlShaderConstId(const char* name);
u32         GlShaderConstRegisters(u32 id, u32 boneCount);  // 0 for an id that is not built in
