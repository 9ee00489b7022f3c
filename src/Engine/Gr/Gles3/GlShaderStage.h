// Texture-stage shader objects: materials without precompiled shaders describe each pass as a
// short list of fixed-function texture stages. Every pass becomes a compact word stream once, at
// construction (GlShaderStagePass.h); drawing a pass applies its sampler and render-state blocks
// and selects the fragment shader the texture-stage generator writes from the same words.
//
//   CGlShaderStage        the shader object kind
//   GlShaderStageCreate   its factory (GlShaderKinds::stage)
//
// A malformed entry is logged once per object with severity "Error". Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderStagePass.h"

#include <vector>

// ---- The shader object ----------------------------------------------------------------------------
class CGlShaderStage final : public CGlShader {
public:
    // Builds every pass from the core's entries and tells the core the object exists. A pass the
    // core cannot give, or one that fails even with two entries, leaves the object without passes.
    CGlShaderStage(GlContext* context, u32 shaderId);
    ~CGlShaderStage() override;

    u32 ApplyPass(u32 pass, const GlShaderConstList** constants, u32* samplerCount, u32* layers,
                  u32* texCoordCount, u32* texGen, u32* indexWords, u32* passFlags) override;
    u32  GetPassCount() const override { return m_passCount; }
    void GetPassPixelInfo(u32 pass, u32* pixelShaderId, u32* samplerCount) const override;
    void GetPassVertexInfo(u32 pass, u32* vertexShaderId, u32* vertexMode, u32* texGenCount,
                           u32* texGen) const override;
    bool IsReady() const override { return m_passCount != 0; }

    GlStagePass Pass(u32 pass) const;  // asserts "pass < m_passCount"
    u32         TargetMask() const { return m_targetMask; }
    u32         WordCount() const { return (u32)m_words.size(); }
    const std::vector<u32>& WordArray() const { return m_words; }

private:
    void Build();
    // Flip mask and projection mask of a pass for the texture-stage generator.
    void CoordMasks(const GlStagePass& pass, u32* flipMask, u32* projectionMask) const;

    u32              m_passCount = 0;
    u32              m_stageCount[SHADER_MAX_PASSES]{};
    u32              m_stateOffset[SHADER_MAX_PASSES]{};
    std::vector<u32> m_words;
    u32              m_targetMask = 0;  // render-target layers of all passes
};

// The factory of the kind (GlShaderKinds::stage).
CGlShader* GlShaderStageCreate(GlContext* context, u32 shaderId);
