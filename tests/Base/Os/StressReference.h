// A second, plain reading of the stress test's mixing step: it computes the states that one
// stage reaches at the end of each pass, from the fill and the state 0. The program's table of
// expected states is generated from it and checked against it.
#pragma once

#include "Base/Os/Types.h"

#include <cmath>
#include <cstring>
#include <vector>

inline u32 StressReferenceHi(double x) {
    u64 bits;
    std::memcpy(&bits, &x, sizeof(bits));
    return (u32)(bits >> 32);
}

// Call with the x87 precision set to extended.
inline std::vector<u32> StressReferenceStates(u32 passes = 1024) {
    std::vector<double> t(65536);
    for (u32 i = 0; i < 65536; ++i)
        t[i] = (double)i + 1.0;
    std::vector<u32> states;
    u32 s = 0;
    for (u32 pass = 0; pass < passes; ++pass) {
        for (u32 step = 0; step < 1024; ++step) {
            s = s + 0x10293841u;
            const u32 c = s & 0xFFFF;
            s = s * StressReferenceHi(t[c]);
            const u32 e = s & 0xFFFF;
            s = s ^ StressReferenceHi(t[e]);
            const u32 g = s & 0xFFFF;
            s = s - StressReferenceHi(t[g]);
            const u32 i = s & 0xFFFF;
            long double x;
            x = (long double)t[e] + (long double)t[c];
            t[c] = (double)x;
            x = (long double)t[g] + (long double)t[e];
            t[e] = (double)x;
            x = (long double)t[g] * 2.0L;
            t[g] = (double)x;
            const long double k = (long double)t[i] + (long double)t[c];
            t[i] = (double)k;
            const long double sum = ((long double)t[e] + (long double)t[c]) + (long double)t[g];
            long double n = ((long double)t[c] * (long double)t[e]) / (k + sum);
            t[i] = (double)n;
            while (n > 4294967295.0L && !std::isinf(n))
                n = n * 0x1p-16L;
            t[i] = (double)n;
        }
        states.push_back(s);
    }
    return states;
}
