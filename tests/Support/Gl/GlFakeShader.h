// A shader object of the tests' own kind: passes given as plain records, each selecting a fixed
// fragment shader. Counts the objects alive and the ApplyPass calls.
#pragma once

#include "Engine/Gr/Gles3/GlShader.h"

#include <algorithm>
#include <vector>

// Stands in for a real shader by replaying pass records handed over at construction. ApplyPass
// copies the chosen record into the caller's outputs and puts its fragment shader into the
// context's draw selection, while the info getters read the same records without touching the
// context. Two static counters are shared by all instances.
struct GlFakePass {
    u32              fragmentShader = 0;
    u32              pixelShaderId  = GL_PASS_NONE;
    u32              samplerCount   = 0;
    u32              vertexShaderId = GL_PASS_NONE;
    u32              vertexMode     = 0;
    std::vector<u32> texGen;
    std::vector<u32> layers;
    std::vector<u32> indexWords;
    u32              passFlags = 0;
    // Not owned: the list must outlive every use of the pointer that ApplyPass hands out.
    const GlShaderConstList* constants = nullptr;
};

class CGlFakeShader : public CGlShader {
public:
    CGlFakeShader(GlContext* context, u32 shaderId, std::vector<GlFakePass> passes = {})
        : CGlShader(context, shaderId), m_passes(std::move(passes)) {
        ++s_alive;
    }
    ~CGlFakeShader() override { --s_alive; }

    u32 ApplyPass(u32 pass, const GlShaderConstList** constants, u32* samplerCount, u32* layers, u32* texCoordCount,
                  u32* texGen, u32* indexWords, u32* passFlags) override {
        // Counted before the range check, so a refused pass counts too.
        ++s_applied;
        // A refused pass leaves the outputs and the context's selection untouched.
        if (pass >= m_passes.size())
            return 0;
        const GlFakePass& p                  = m_passes[pass];
        m_context->drawSelected.fragmentShader = p.fragmentShader;
        *constants                           = p.constants;
        *samplerCount                        = p.samplerCount;
        // Missing layers are padded: samplerCount 3 with layers {5} yields 5, GL_PASS_NONE,
        // GL_PASS_NONE.
        for (u32 i = 0; i < p.samplerCount; ++i)
            layers[i] = i < p.layers.size() ? p.layers[i] : GL_PASS_NONE;
        *texCoordCount = (u32)p.texGen.size();
        std::copy(p.texGen.begin(), p.texGen.end(), texGen);
        // texGen's size sets how many index words are written, so both caller arrays need that
        // much room.
        for (u32 i = 0; i < p.texGen.size(); ++i)
            indexWords[i] = i < p.indexWords.size() ? p.indexWords[i] : GL_PASS_NONE;
        *passFlags = p.passFlags;
        return 1;
    }
    u32  GetPassCount() const override { return (u32)m_passes.size(); }
    void GetPassPixelInfo(u32 pass, u32* pixelShaderId, u32* samplerCount) const override {
        *pixelShaderId = m_passes.at(pass).pixelShaderId;
        *samplerCount  = m_passes.at(pass).samplerCount;
    }
    void GetPassVertexInfo(u32 pass, u32* vertexShaderId, u32* vertexMode, u32* texGenCount,
                           u32* texGen) const override {
        // Unlike ApplyPass, an out-of-range pass throws std::out_of_range here.
        const GlFakePass& p = m_passes.at(pass);
        *vertexShaderId     = p.vertexShaderId;
        *vertexMode         = p.vertexMode;
        *texGenCount        = (u32)p.texGen.size();
        std::copy(p.texGen.begin(), p.texGen.end(), texGen);
    }
    // A shader built without passes reports itself as not ready.
    bool IsReady() const override { return !m_passes.empty(); }

    std::vector<GlFakePass> m_passes;

    static inline int s_alive   = 0;
    // Nothing here resets it, so it accumulates across tests.
    static inline int s_applied = 0;
};
