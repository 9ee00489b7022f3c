// Layout tables written short: W(kind, size index, count) is a field's descriptor word.
#pragma once

#include "Net/Msg/MsgField.h"

namespace msgtest {

constexpr u32 W(u32 kind, u32 index, u32 count) { return MsgFieldWord(kind, index, count); }

}  // namespace msgtest
