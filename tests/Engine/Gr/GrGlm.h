// glm as the independent oracle of the graphics core's matrix tests: conversions between our
// 3x4 column-vector matrices and glm's, and comparisons through transformed points.
#pragma once

#include "Engine/Gr/GrMatrix.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// glm stores columns: G[col][row]. Our rows become glm's rows, the fourth row (0, 0, 0, 1).
inline glm::mat4 ToGlm(const GrMatrix& m) {
    glm::mat4 g(1.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            g[c][r] = m.m[r][c];
    return g;
}

inline glm::vec3 Apply(const GrMatrix& m, const glm::vec3& p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

// (x, y, z, 1) times a 4x4 row-vector matrix stored row by row.
inline glm::vec4 RowTimes(const float e[16], const glm::vec4& v) {
    glm::vec4 out;
    for (int c = 0; c < 4; ++c)
        out[c] = v.x * e[c] + v.y * e[4 + c] + v.z * e[8 + c] + v.w * e[12 + c];
    return out;
}

// |a - b| within tolerance of the larger magnitude (at least 1).
template <class V>
inline ::testing::AssertionResult Near(const V& a, const V& b, float tolerance) {
    float scale = 1.0f, diff = 0.0f;
    for (int i = 0; i < V::length(); ++i) {
        scale = std::fmax(scale, std::fmax(std::fabs(a[i]), std::fabs(b[i])));
        diff  = std::fmax(diff, std::fabs(a[i] - b[i]));
    }
    if (diff <= tolerance * scale)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "difference " << diff << " scale " << scale << ":";
    for (int i = 0; i < V::length(); ++i)
        failure << " (" << a[i] << " vs " << b[i] << ")";
    return failure;
}

struct GrRandom {
    std::mt19937 rng{12345};
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    glm::vec3 Point(float range) { return {Uniform(-range, range), Uniform(-range, range), Uniform(-range, range)}; }
    glm::vec3 UnitVector() {
        for (;;) {
            glm::vec3 v = Point(1.0f);
            float     l = glm::length(v);
            if (l > 0.1f && l <= 1.0f)
                return v / l;
        }
    }
    GrMatrix General(float range) {
        GrMatrix m;
        for (auto& row : m.m)
            for (float& v : row)
                v = Uniform(-range, range);
        m.flags = GR_MATRIX_ROTATE | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR;
        return m;
    }
    // A rotation times a uniform scale, with translation.
    GrMatrix Rigid(float scale) {
        const glm::vec3 axis  = UnitVector();
        const glm::mat4 r     = glm::rotate(glm::mat4(1.0f), Uniform(-3.1f, 3.1f), axis);
        const glm::vec3 t     = Point(50.0f);
        GrMatrix        m;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m.m[i][j] = r[j][i] * scale;
            m.m[i][3] = t[i];
        }
        m.flags = GR_MATRIX_ROTATE | (scale != 1.0f ? GR_MATRIX_SCALE : 0u);
        return m;
    }
};
