// A call-counting shim in front of the GL library: the GL functions the state and texture layers
// call are defined again in the test program, record themselves and forward to libGLESv2. Tests
// read what the back end sent GL between two points.
#pragma once

#include "Base/Os/Types.h"

#include <string>
#include <vector>

struct GlCall {
    std::string name;
    u64         args[4];  // integer arguments in order (float arguments truncated), the rest 0

    bool Is(const char* n) const { return name == n; }
};

void                GlShimClear();  // forgets the calls recorded so far
std::vector<GlCall> GlShimCalls();  // in call order
u32                 GlShimCount(const char* name);
