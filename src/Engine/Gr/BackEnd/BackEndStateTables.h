// The sizes of the Direct3D 9 style state tables both render back ends keep: render states 0-63
// (the two masks of a render-state block) and, per stage, sampler and texture-stage states 0-31
// (the one mask of their blocks).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 SHADER_RS_COUNT            = 64;  // render states 0..63
constexpr u32 SHADER_SAMPLER_STATE_COUNT = 32;  // sampler states 0..31 of one stage
constexpr u32 SHADER_TSS_COUNT           = 32;  // texture-stage states 0..31 of one stage
