// A vertex shader 1.1 interpreter for the Direct3D 9 back end's tests, written from the published
// shader token format: runs one vertex through a token stream with the given input and constant
// registers and hands back the output registers. Covers the vs_1_1 instructions (def, dcl, the
// arithmetic and matrix instructions, mov to a0.x with its floor), source swizzles and negation,
// destination write masks and constants read relative to a0.x. Comments are skipped.
#pragma once

#include "Base/Os/Types.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

// Runs a vs_1_1 token stream for one vertex on the CPU. The caller fills the input and constant
// registers of a Vs11Machine; Vs11Run then walks the tokens, fetches operands through Read and
// stores each result through Write, both of which split the register type out of a token with
// RegType. All state lives in the machine and is changed in place, so temporaries, constants and
// a0 carry over when the same machine is run again. Unknown opcodes and register types are
// reported as gtest failures.
struct Vs11Vec {
    float v[4]{};
};

struct Vs11Machine {
    std::array<Vs11Vec, 16>  input{};  // v0-v15
    std::vector<Vs11Vec>     constant = std::vector<Vs11Vec>(256);
    std::array<Vs11Vec, 12>  temp{};
    Vs11Vec                  oPos{}, oFog{}, oPts{};
    std::array<Vs11Vec, 2>   oD{};
    std::array<Vs11Vec, 8>   oT{};
    int                      a0 = 0;
};

namespace vs11 {

// The type is split across the token: bits 28-30 give its low three bits and bits 11-12 its high
// two. Bit 31 is masked off, so 0x90E40000 gives 9 & 7 = type 1, an input register.
inline u32 RegType(u32 token) {
    return ((token >> 28) & 7) | ((token >> 8) & 0x18);
}

// The offset is added to the register number so that a matrix instruction can step through
// consecutive registers from one source token. A temp or input number beyond its array throws from
// at().
inline Vs11Vec Read(const Vs11Machine& m, u32 token, u32 offset = 0) {
    const u32 type = RegType(token);
    u32       num  = (token & 0x7FF) + offset;
    Vs11Vec   raw{};
    switch (type) {
        case 0: raw = m.temp.at(num); break;
        case 1: raw = m.input.at(num); break;
        case 2: {
            // Bit 13 asks for relative addressing. The sum is signed because a0 may be negative:
            // c5 with a0 = -2 reads constant 3, and a sum below zero must reach the range check as
            // a negative number.
            const int index = (int)num + ((token & 0x2000) ? m.a0 : 0);
            EXPECT_TRUE(index >= 0 && index < (int)m.constant.size()) << "constant " << index;
            // EXPECT_TRUE does not stop the function, so the range is tested again before
            // indexing; a bad index reads as zeros.
            if (index >= 0 && index < (int)m.constant.size())
                raw = m.constant[(size_t)index];
            break;
        }
        default: ADD_FAILURE() << "source register type " << type; break;
    }
    Vs11Vec out{};
    // Each component has a two-bit selector, from bit 16 upward. 0xE4 selects x, y, z, w in order,
    // while 0x00 copies x into all four.
    for (u32 i = 0; i < 4; ++i)
        out.v[i] = raw.v[(token >> (16 + 2 * i)) & 3];
    const u32 modifier = (token >> 24) & 0xF;
    if (modifier == 1)
        for (float& f : out.v)
            f = -f;
    else if (modifier != 0)
        ADD_FAILURE() << "source modifier " << modifier;
    return out;
}

inline void Write(Vs11Machine& m, u32 token, const Vs11Vec& value) {
    const u32 type = RegType(token), num = token & 0x7FF, mask = (token >> 16) & 0xF;
    Vs11Vec*  dest = nullptr;
    switch (type) {
        case 0: dest = &m.temp.at(num); break;
        case 3:
            EXPECT_EQ(mask & 1, 1u);
            // Rounds toward minus infinity, so -0.5 becomes -1 where a plain cast would give 0.
            // Only x counts, and the masked copy below is bypassed.
            m.a0 = (int)std::floor(value.v[0]);
            return;
        case 4: dest = num == 0 ? &m.oPos : num == 1 ? &m.oFog : &m.oPts; break;
        case 5: dest = &m.oD.at(num); break;
        case 6: dest = &m.oT.at(num); break;
        default: ADD_FAILURE() << "destination register type " << type; return;
    }
    // Components whose mask bit is clear keep their old value, so a register can be filled by
    // several instructions.
    for (u32 i = 0; i < 4; ++i)
        if (mask >> i & 1)
            dest->v[i] = value.v[i];
}

inline float Dot(const Vs11Vec& a, const Vs11Vec& b, u32 n) {
    float s = 0;
    for (u32 i = 0; i < n; ++i)
        s += a.v[i] * b.v[i];
    return s;
}

}  // namespace vs11

// Runs the stream; false (with a failure) on anything it cannot read.
inline bool Vs11Run(const std::vector<u32>& tokens, Vs11Machine& m) {
    using namespace vs11;
    if (tokens.empty() || tokens[0] != 0xFFFE0101) {
        ADD_FAILURE() << "not a vs_1_1 stream";
        return false;
    }
    size_t at = 1;
    // Past the end this yields an end token instead of reading outside the vector. A dcl cut short
    // therefore leaves the position at the end, and the next turn of the loop reports the missing
    // end token.
    auto   next = [&]() -> u32 { return at < tokens.size() ? tokens[at++] : 0x0000FFFF; };
    for (;;) {
        if (at >= tokens.size()) {
            ADD_FAILURE() << "no end token";
            return false;
        }
        const u32 instruction = next();
        const u32 op          = instruction & 0xFFFF;
        if (op == 0xFFFF)
            return true;
        if (op == 0xFFFE) {  // comment: its length in words in bits 16-30
            // The position is already past the comment token, so only the payload is skipped:
            // 0x0002FFFE skips two words.
            at += (instruction >> 16) & 0x7FFF;
            continue;
        }
        // Nothing is recorded, since inputs are addressed by register number and the caller fills
        // them directly.
        if (op == 0x1F) {  // dcl: usage token, register
            next();
            next();
            continue;
        }
        // Takes effect when reached and overwrites what the caller put in that constant. The words
        // are raw float bits, so 0x3F800000 becomes 1.0.
        if (op == 0x51) {  // def
            const u32 dest = next();
            Vs11Vec   value;
            for (float& f : value.v) {
                const u32 bits = next();
                std::memcpy(&f, &bits, 4);
            }
            m.constant.at(dest & 0x7FF) = value;
            continue;
        }
        const u32 dest = next();
        // Sources are read relative to the current position, which stays on the first source token
        // until the switch is done; the lambdas below can thus read a source again for each
        // component.
        auto      src  = [&](u32 i, u32 offset = 0) { return Read(m, tokens[at + i], offset); };
        u32       sources = 0;
        // The result is gathered here and written only at the end, so an instruction whose
        // destination is also a source sees the old values throughout.
        Vs11Vec   r{};
        auto      each = [&](auto f) {
            for (u32 i = 0; i < 4; ++i)
                r.v[i] = f(i);
        };
        switch (op) {
            case 0x01: sources = 1; r = src(0); break;                                                   // mov
            case 0x02: sources = 2; each([&](u32 i) { return src(0).v[i] + src(1).v[i]; }); break;       // add
            case 0x03: sources = 2; each([&](u32 i) { return src(0).v[i] - src(1).v[i]; }); break;       // sub
            case 0x04: sources = 3; each([&](u32 i) { return src(0).v[i] * src(1).v[i] + src(2).v[i]; }); break;
            case 0x05: sources = 2; each([&](u32 i) { return src(0).v[i] * src(1).v[i]; }); break;       // mul
            case 0x06: sources = 1; each([&](u32) { return 1.0f / src(0).v[0]; }); break;           // rcp
            case 0x07: sources = 1; each([&](u32) { return 1.0f / std::sqrt(std::fabs(src(0).v[0])); }); break;
            case 0x08: sources = 2; each([&](u32) { return Dot(src(0), src(1), 3); }); break;            // dp3
            case 0x09: sources = 2; each([&](u32) { return Dot(src(0), src(1), 4); }); break;            // dp4
            case 0x0A: sources = 2; each([&](u32 i) { return std::min(src(0).v[i], src(1).v[i]); }); break;
            case 0x0B: sources = 2; each([&](u32 i) { return std::max(src(0).v[i], src(1).v[i]); }); break;
            case 0x0C: sources = 2; each([&](u32 i) { return src(0).v[i] < src(1).v[i] ? 1.0f : 0.0f; }); break;
            case 0x0D: sources = 2; each([&](u32 i) { return src(0).v[i] >= src(1).v[i] ? 1.0f : 0.0f; }); break;
            case 0x0E: sources = 1; each([&](u32) { return std::exp2(src(0).v[0]); }); break;            // exp
            case 0x0F: sources = 1; each([&](u32) { return std::log2(std::fabs(src(0).v[0])); }); break; // log
            // The fraction is taken from the floor, so it is not negative for negative input:
            // -0.25 gives 0.75.
            case 0x13: sources = 1; each([&](u32 i) { return src(0).v[i] - std::floor(src(0).v[i]); }); break;
            case 0x14: case 0x15: case 0x16: case 0x17: {  // m4x4, m4x3, m3x4, m3x3
                sources         = 2;
                const u32 n     = op <= 0x15 ? 4 : 3;
                const u32 rows  = (op == 0x14 || op == 0x16) ? 4 : 3;
                // Row k is the dot product with the register k places after the second source.
                // With three rows r.v[3] stays 0 and reaches the register only if the mask
                // includes w.
                for (u32 row = 0; row < rows; ++row)
                    r.v[row] = Dot(src(0), src(1, row), n);
                break;
            }
            default: ADD_FAILURE() << "opcode " << op; return false;
        }
        at += sources;
        Write(m, dest, r);
    }
}
