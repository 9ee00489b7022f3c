// Stage entries of texture-stage passes as the core hands them out, for the tests of the pass
// builder and of the shader objects.
//
//   NONE, FAR       an unused index, and the array and transform of a pass's output entry
//   Stage, Output   a texture stage (texture times the second argument, alpha kept) and a pass's
//                   output entry
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Shader/GrShaderStage.h"

constexpr s32 NONE = -1;
constexpr s32 FAR  = 0x7FFFFFFF;

inline DdiShaderStage Stage(u32 args = 0x1, u32 colorOp = 13, u32 alphaOp = 16, u32 texFlags = 0, s32 layer = 0,
                            s32 array = 0, s32 transform = NONE) {
    return {args, colorOp, alphaOp, texFlags, layer, array, transform, NONE, NONE};
}
inline DdiShaderStage Output(u32 mode = 0, u32 texFlags = 0) {
    return {0, mode, 24, texFlags, NONE, FAR, NONE, NONE, NONE};
}
