// Texture-stage shader objects.
#include "Engine/Gr/Gles3/GlShaderStage.h"

#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderState.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <bit>

namespace {
// Turns a material's texture stages into one word array at construction and replays a pass from it
// into the context's state at each draw. Build fills m_words pass by pass and notes each pass's
// offset and entry count; Pass wraps the two as a view that the drawing and query methods read.
// m_passCount stays 0 until the last pass is built, so a half-built material has no passes to
// draw. The last entry of a pass is its output entry, which carries the blend mode and is no
// texture stage.
constexpr u32 METRIC_ANISOTROPY = 12;  // 1: anisotropic filtering wanted
}  // namespace

CGlShaderStage::CGlShaderStage(GlContext* context, u32 shaderId) : CGlShader(context, shaderId) {
    // The core is told of the object even when Build gave up; IsReady is what shows that there are
    // no passes.
    Build();
    m_context->callbacks.IdRequest(m_context->deviceId, DDI_ID_SHADER, m_shaderId);
}

CGlShaderStage::~CGlShaderStage() = default;

// Asks the core for every pass with up to seven entries; a pass that does not build is asked for
// again with one entry fewer. Passes count only once the last one is built.
void CGlShaderStage::Build() {
    const DdiCoreCallbacks& core          = m_context->callbacks;
    u32                     metric        = 0;
    const bool              anisotropic   = core.DeviceGetMetric(m_context->deviceId, METRIC_ANISOTROPY, &metric) && metric == 1;
    bool                    reportedEntry = false;
    for (u32 pass = 0;; ++pass) {
        // Only lastPass ends the list, so this bound keeps the loop inside the fixed-size count
        // and offset arrays.
        if (pass >= SHADER_MAX_PASSES) {
            LogMsg(LOG_ERROR, "Texture-stage shader %u has more than %u passes.", m_shaderId, SHADER_MAX_PASSES);
            break;
        }
        ASSERT(!m_stateOffset[pass]);
        m_stageCount[pass]  = SHADER_MAX_STAGES;
        // This offset holds through every retry of the pass, because GlShaderStageBuildPass cuts
        // m_words back to this length when it fails.
        m_stateOffset[pass] = (u32)m_words.size();
        for (;;) {
            const u32      limit = m_stageCount[pass];
            DdiShaderStage entries[SHADER_MAX_STAGES];
            u32            materialFlags = 0, targetMask = 0, lastPass = 0;
            if (!core.ShaderGetPassState(m_shaderId, pass, m_stageCount, entries, &materialFlags, &targetMask,
                                         &lastPass)) {
                m_words.clear();
                return;
            }
            m_targetMask |= targetMask;

            GlStagePassInput input;
            input.entries       = entries;
            input.count         = m_stageCount[pass] <= limit ? m_stageCount[pass] : 0;  // 0 fails the pass
            input.materialFlags = materialFlags;
            input.firstPass     = pass == 0;
            input.anisotropic   = anisotropic;
            input.linearMip     = m_context->shaderOption != 0;
            const char*             reason = nullptr;
            const GlStagePassResult result = GlShaderStageBuildPass(input, &m_words, &reason);
            if (result == GlStagePassResult::Built) {
                if (lastPass) {
                    m_passCount = pass + 1;
                    m_words.shrink_to_fit();
                    return;
                }
                break;
            }
            if (result == GlStagePassResult::Malformed && !reportedEntry) {
                LogMsg(LOG_ERROR, "Texture-stage shader %u, pass %u: %s.", m_shaderId, pass, reason);
                reportedEntry = true;
            }
            // A pass needs one stage and the output entry, so two is the floor. A count of 0 also
            // stops here, before the subtraction below could wrap.
            if (input.count <= 2) {
                // Nothing smaller can be asked for: the material draws with the default program.
                LogMsg(LOG_ERROR, "Texture-stage shader %u: pass %u cannot be built.", m_shaderId, pass);
                m_words.clear();
                return;
            }
            m_stageCount[pass] = input.count - 1;
        }
    }
    m_words.clear();
}

GlStagePass CGlShaderStage::Pass(u32 pass) const {
    ASSERT(pass < m_passCount);
    // The view points into m_words, which does not change after construction. It needs the count
    // the pass was built with, because the positions of its words follow from that count.
    return {m_words.data() + m_stateOffset[pass], m_stageCount[pass]};
}

void CGlShaderStage::CoordMasks(const GlStagePass& pass, u32* flipMask, u32* projectionMask) const {
    *flipMask       = 0;
    *projectionMask = 0;
    // The mask is tested by layer and the result set by stage: if stage 1 uses layer 5 and bit 5
    // of m_targetMask is set, flip bit 1 is set.
    for (u32 i = 0; i + 1 < pass.Count(); ++i) {
        const u32 layer = pass.Layers()[i];
        if (layer != GL_STAGE_NONE && layer < 32 && (m_targetMask >> layer & 1))
            *flipMask |= 1u << i;
        const u32 texGen = pass.TexGen()[i];
        if (texGen != GL_STAGE_NONE && (texGen & GL_STAGE_TEXGEN_FOUR))
            *projectionMask |= 1u << i;
    }
}

u32 CGlShaderStage::ApplyPass(u32 passIndex, const GlShaderConstList** constants, u32* samplerCount, u32* layers,
                              u32* texCoordCount, u32* texGen, u32* indexWords, u32* passFlags) {
    // An index past the last pass returns before any output is written, so the caller must check
    // for 0.
    if (passIndex >= m_passCount)
        return 0;
    const GlStagePass pass    = Pass(passIndex);
    const u32         outputs = pass.Count() - 1;
    *constants                = nullptr;
    *samplerCount             = outputs;
    *texCoordCount            = outputs;
    for (u32 i = 0; i < outputs; ++i) {
        layers[i]     = pass.Layers()[i];
        texGen[i]     = pass.TexGen()[i];
        indexWords[i] = pass.IndexWords()[i];
    }
    *passFlags = pass.PassFlags();

    u32 flipMask, projectionMask;
    CoordMasks(pass, &flipMask, &projectionMask);

    // The pass's fog colour is set whether fog is on or not: the batch may turn fog on for a
    // later item of the run, which must then fog towards this colour, not a colour left by an
    // earlier pass (an additive pass fogs towards black).
    u32 fogColor = m_context->fogArgb;
    // For blend modes without a colour of their own the call leaves fogColor alone, so the
    // context's colour goes through.
    GlShaderStageFogColor(pass.BlendMode(), &fogColor);
    GlStateSetRender(m_context, DRS_FOGCOLOR, fogColor);

    // The output entry is included; its block is a single zero mask, one word with no values.
    for (u32 i = 0; i < pass.Count(); ++i) {
        const u32* block = pass.SamplerBlock(i);
        GlStateApplySamplerBlock(m_context, i, 1 + (u32)std::popcount(block[0]), block);
    }

    // The masks are passed beside the blocks because the words name layers but do not say which of
    // them are render targets.
    m_context->drawSelected.fragmentShader =
        GlShaderCacheGetTssFragmentShader(m_context->shaderCache, flipMask, projectionMask, pass.Usage(),
                                          pass.PassFlags(), pass.BlockWords(), pass.Blocks());
    GlStateApplyRenderBlock(m_context, pass.RenderBlockWords(), pass.RenderBlock());
    return 1;
}

void CGlShaderStage::GetPassPixelInfo(u32 passIndex, u32* pixelShaderId, u32* samplerCount) const {
    *pixelShaderId = GL_PASS_NONE;
    *samplerCount  = Pass(passIndex).Count();
}

void CGlShaderStage::GetPassVertexInfo(u32 passIndex, u32* vertexShaderId, u32* vertexMode, u32* texGenCount,
                                       u32* texGen) const {
    const GlStagePass pass = Pass(passIndex);
    *vertexShaderId        = GL_PASS_NONE;
    *vertexMode            = pass.Usage();
    *texGenCount           = pass.Count() - 1;
    for (u32 i = 0; i + 1 < pass.Count(); ++i)
        texGen[i] = pass.TexGen()[i];
}

CGlShader* GlShaderStageCreate(GlContext* context, u32 shaderId) {
    return new CGlShaderStage(context, shaderId);
}
