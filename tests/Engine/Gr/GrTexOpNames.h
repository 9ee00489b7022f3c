// The texture operations by the short names the layer and shader tests write their tables in.
#pragma once

#include "Engine/Gr/Shader/GrShaderStage.h"

constexpr u32 LOAD = GR_TEXOP_LOAD, ADD = GR_TEXOP_ADD, MOD = GR_TEXOP_MODULATE, BLEND = GR_TEXOP_BLEND,
              KEEP = GR_TEXOP_KEEP;
