// What the path code's own files share.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"

#include <limits>

constexpr f32 PATH_INF = std::numeric_limits<f32>::infinity();

// The path diagnostics stay quiet while the event context replays a recording (outside any
// event context, as in tools, nothing is being replayed).
inline bool PathPlayingBack() {
    return !PropIsDefault() && EventContextIsPlayback();
}
