// Stage shaders against an evaluator of Direct3D 9 texture-stage and blend states written from the
// public documentation of those states. For 2,000 random layer lists, the device states each
// compiled pass leaves on the layer, evaluated stage by stage and blended onto the frame:
//   - give the colour of the layers applied one by one (the operation table's reference
//     evaluator);
//   - give, pass by pass, what the OpenGL ES 3 back end's stage shaders draw for the same lists on
//     Mesa, the frame stored in 8 bits a channel between passes as both targets store it.
#include "Dx9TestDevice.h"

#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Shader/GrShaderStage.h"

#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderGenTss.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Gles3/GlShaderStagePass.h"
#include "Engine/Gr/Gles3/GlShaderState.h"

#include "Support/Gl/GlTestContext.h"
#include "Support/StageEvaluator.h"

#include <EGL/eglext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using stage_eval::Rgba;

// The layer list the core answers passes of.
stage_eval::LayerList s_evalList;

u32 EvalPassState(u32, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* flags, u32*, u32* last) {
    const u32        n = (u32)s_evalList.op.size();
    std::vector<s32> arrays(n, 0), transforms(n, -1);
    bool             lastPass = false;
    GrStageLayerPass(n, s_evalList.op.data(), s_evalList.flags.data(), arrays.data(), transforms.data(), pass,
                     stageCounts, stages, &lastPass);
    *flags = 0;
    *last  = lastPass;
    return 1;
}

const DdiCoreCallbacks* EvalCallbacks() {
    static DdiCoreCallbacks table = [] {
        DdiCoreCallbacks t   = *Dx9TestCallbacks();
        t.ShaderGetPassState = EvalPassState;
        return t;
    }();
    return &table;
}

// ---- Direct3D 9 stage and blend states, as documented -------------------------------------------------
Rgba EvalArg(u32 arg, const Rgba& diffuse, const Rgba& current, const Rgba& texture, const Rgba& factor) {
    Rgba v{};
    switch (arg & 0xF) {
        case 0: v = diffuse; break;   // D3DTA_DIFFUSE
        case 1: v = current; break;   // D3DTA_CURRENT
        case 2: v = texture; break;   // D3DTA_TEXTURE
        case 3: v = factor; break;    // D3DTA_TFACTOR
        default: ADD_FAILURE() << "argument " << arg; break;
    }
    if (arg & 0x10)  // D3DTA_COMPLEMENT
        v = {1 - v.r, 1 - v.g, 1 - v.b, 1 - v.a};
    if (arg & 0x20)  // D3DTA_ALPHAREPLICATE
        v = {v.a, v.a, v.a, v.a};
    return v;
}

double EvalOp(u32 op, double a1, double a2, double a1Alpha, double textureAlpha, double currentAlpha) {
    double v = 0;
    switch (op) {
        case 2: v = a1; break;                                            // SELECTARG1
        case 3: v = a2; break;                                            // SELECTARG2
        case 4: v = a1 * a2; break;                                       // MODULATE
        case 5: v = 2 * a1 * a2; break;                                   // MODULATE2X
        case 7: v = a1 + a2; break;                                       // ADD
        case 11: v = a1 + a2 - a1 * a2; break;                            // ADDSMOOTH
        case 13: v = a1 * textureAlpha + a2 * (1 - textureAlpha); break;  // BLENDTEXTUREALPHA
        case 15: v = a1 + a2 * (1 - textureAlpha); break;                 // BLENDTEXTUREALPHAPM
        case 16: v = a1 * currentAlpha + a2 * (1 - currentAlpha); break;  // BLENDCURRENTALPHA
        case 18: v = a1 + a1Alpha * a2; break;                            // MODULATEALPHA_ADDCOLOR
        default: ADD_FAILURE() << "operation " << op; break;
    }
    return std::clamp(v, 0.0, 1.0);
}

double EvalFactor(u32 blend, const Rgba& src, const Rgba& dst, int channel) {
    const double s[4] = {src.r, src.g, src.b, src.a}, d[4] = {dst.r, dst.g, dst.b, dst.a};
    switch (blend) {
        case 1: return 0;                   // ZERO
        case 2: return 1;                   // ONE
        case 3: return s[channel];          // SRCCOLOR
        case 4: return 1 - s[channel];      // INVSRCCOLOR
        case 5: return src.a;               // SRCALPHA
        case 6: return 1 - src.a;           // INVSRCALPHA
        case 9: return d[channel];          // DESTCOLOR
        default: ADD_FAILURE() << "blend factor " << blend; return 0;
    }
}

bool EvalCompare(u32 func, u32 value, u32 reference) {
    switch (func) {
        case 1: return false;
        case 2: return value < reference;
        case 3: return value == reference;
        case 4: return value <= reference;
        case 5: return value > reference;
        case 6: return value != reference;
        case 7: return value >= reference;
        case 8: return true;
        default: ADD_FAILURE() << "comparison " << func; return true;
    }
}

// The pass as the device draws it with the states it holds now, onto `frame`.
Rgba EvalDevicePass(IDirect3DDevice9* device, u32 stageCount, const u32* textures, const stage_eval::Scene& s,
                    const Rgba& frame) {
    auto rs = [&](u32 state) {
        u32 v = 0;
        EXPECT_FALSE(D3dFailed(device->GetRenderState(state, &v)));
        return v;
    };
    auto tss = [&](u32 stage, u32 state) {
        u32 v = 0;
        EXPECT_FALSE(D3dFailed(device->GetTextureStageState(stage, state, &v)));
        return v;
    };
    const Rgba factor  = s.constant;
    Rgba       current = s.vertex;
    for (u32 stage = 0; stage < 8; ++stage) {
        const u32 colorOp = tss(stage, D3DTSS_COLOROP);
        if (colorOp == 1)  // D3DTOP_DISABLE ends the cascade
            break;
        EXPECT_LT(stage, stageCount) << "a stage past the pass is enabled";
        const Rgba texture = stage < stageCount && textures[stage] != 0xFFFFFFFF ? s.texture[textures[stage]]
                                                                                  : Rgba{0, 0, 0, 0};
        const Rgba c1 = EvalArg(tss(stage, D3DTSS_COLORARG1), s.vertex, current, texture, factor);
        const Rgba c2 = EvalArg(tss(stage, D3DTSS_COLORARG2), s.vertex, current, texture, factor);
        const Rgba a1 = EvalArg(tss(stage, D3DTSS_ALPHAARG1), s.vertex, current, texture, factor);
        const Rgba a2 = EvalArg(tss(stage, D3DTSS_ALPHAARG2), s.vertex, current, texture, factor);
        const u32  alphaOp = tss(stage, D3DTSS_ALPHAOP);
        Rgba       next{EvalOp(colorOp, c1.r, c2.r, c1.a, texture.a, current.a),
                  EvalOp(colorOp, c1.g, c2.g, c1.a, texture.a, current.a),
                  EvalOp(colorOp, c1.b, c2.b, c1.a, texture.a, current.a), current.a};
        if (alphaOp != 1)
            next.a = EvalOp(alphaOp, a1.a, a2.a, a1.a, texture.a, current.a);
        current = next;
    }
    if (rs(D3DRS_ALPHATESTENABLE) &&
        !EvalCompare(rs(D3DRS_ALPHAFUNC), stage_eval::Byte(current.a), rs(D3DRS_ALPHAREF)))
        return frame;
    if (!rs(D3DRS_ALPHABLENDENABLE))
        return current;
    const u32 sb = rs(D3DRS_SRCBLEND), db = rs(D3DRS_DESTBLEND);
    auto      channel = [&](double sv, double dv, int c) {
        return std::clamp(sv * EvalFactor(sb, current, frame, c) + dv * EvalFactor(db, current, frame, c), 0.0, 1.0);
    };
    return {channel(current.r, frame.r, 0), channel(current.g, frame.g, 1), channel(current.b, frame.b, 2),
            channel(current.a, frame.a, 3)};
}

// ---- The layer lists on the device ------------------------------------------------------------------------
// The lists both checks draw: 400 on each adapter of 2 to 6 texture stages (entry limits 3 to 7).
struct EvalList {
    stage_eval::LayerList list;
    u32                   stages;
};

std::vector<EvalList> EvalLists() {
    std::mt19937          rng(20261216);
    std::vector<EvalList> lists;
    for (u32 stages = 2; stages <= 6; ++stages)
        for (u32 trial = 0; trial < 400; ++trial)
            lists.push_back({stage_eval::RandomLayerList(rng), stages});
    return lists;
}

// A channel as an 8-bit render target stores it.
Rgba EvalStored(const Rgba& c) {
    auto q = [](double v) { return stage_eval::Byte(v) / 255.0; };
    return {q(c.r), q(c.g), q(c.b), q(c.a)};
}

class Dx9ShaderStageEvalTest : public Dx9TestEnvironment {
protected:
    // Every list compiled on the device of its adapter and its passes evaluated one after another
    // from the states each leaves on the layer: the frame after each pass (none when the shader
    // has no passes). With `byteTarget` the frame is stored in 8 bits a channel between passes.
    std::vector<std::vector<Rgba>> DrawOnDevice(const std::vector<EvalList>& lists, bool byteTarget) {
        std::vector<std::vector<Rgba>> frames(lists.size());
        for (u32 stages = 2; stages <= 6; ++stages) {
            profile.adapters[0].caps.MaxTextureBlendStages   = stages;
            profile.adapters[0].caps.MaxSimultaneousTextures = stages;
            profile.adapters[0].pureDevice                   = false;  // a pure device answers no state queries
            Install();
            EXPECT_EQ(Dx9Run(Dx9Create(0, EvalCallbacks())), DDI_RESULT_OK);
            EXPECT_EQ(Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0xFFFFFFFF)), DDI_RESULT_OK);
            Dx9Context* context = Dx9DdiContext(0);
            if (!context || !context->device) {
                ADD_FAILURE() << "no device of " << stages << " stages";
                return frames;
            }
            D3d9LayerSetLoggingForTest(false);
            for (size_t i = 0; i < lists.size(); ++i) {
                if (lists[i].stages != stages)
                    continue;
                s_evalList                 = lists[i].list;
                const stage_eval::Scene& s = s_evalList.scene;
                DX_ASSERT_RESULT(context->device->SetRenderState(D3DRS_TEXTUREFACTOR, stage_eval::Argb(s.constant)));
                const u32   id     = 1 + (u32)i;
                CDx9Shader* shader = Dx9ShaderGet(context, id);
                Rgba        frame  = s.frame;
                for (u32 pass = 0; pass < shader->GetPassCount(); ++pass) {
                    const Dx9ShaderBindings* bindings = nullptr;
                    u32        stageCount = 0, texGenCount = 0, flags = 0, last = 0;
                    const u32 *textures = nullptr, *texGen = nullptr, *transforms = nullptr;
                    EXPECT_EQ(Dx9ShaderApplyPass(context, id, pass, &bindings, &stageCount, &textures, &texGenCount,
                                                 &texGen, &transforms, &flags, &last),
                              1u);
                    frame = EvalDevicePass(context->device, stageCount, textures, s, frame);
                    if (byteTarget)
                        frame = EvalStored(frame);
                    frames[i].push_back(frame);
                }
                Dx9ShaderRelease(context, id);
            }
            Dx9RunPlain(DDI_CMD_DESTROY_CONTEXT, 0);
        }
        return frames;
    }
};

// The largest channel difference of two colours, in 1/255.
double EvalError(const Rgba& x, const Rgba& y) {
    return 255 * std::max({std::fabs(x.r - y.r), std::fabs(x.g - y.g), std::fabs(x.b - y.b)});
}

TEST_F(Dx9ShaderStageEvalTest, CompiledPassesGiveTheColourOfTheLayers) {
    const std::vector<EvalList>          lists  = EvalLists();
    const std::vector<std::vector<Rgba>> frames = DrawOnDevice(lists, false);
    u32                                  failures = 0;
    for (size_t i = 0; i < lists.size() && failures < 5; ++i) {
        const Rgba   want = stage_eval::Reference(lists[i].list.op, lists[i].list.flags, lists[i].list.scene);
        const double err  = frames[i].empty() ? 255 : EvalError(frames[i].back(), want);
        if (err > 2) {
            ++failures;
            ADD_FAILURE() << "stages " << lists[i].stages << " layers" << lists[i].list.Describe() << ": passes "
                          << frames[i].size() << ", error " << err << "/255";
        }
    }
}


// ---- The same lists drawn by the OpenGL ES 3 back end on Mesa ---------------------------------------------
// The GL back end's stage shaders get each list's passes from the same splitter at the entry limit
// of the list's adapter. Every list draws into pixels of its own of one small target: pixel (list,
// pass k) is cleared to the frame colour and drawn with passes 0 to k, so one read-back shows the
// frame after each pass. Textures hold one texel per list, a texture per layer; the vertex colour
// and the coordinates are uniforms of the program; the texture factor is the back end's state.
u32 s_glPeerLimit = 7;

u32 GlPeerPassState(u32 shaderId, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* flags, u32* targetMask,
                    u32* last) {
    stageCounts[pass] = std::min(stageCounts[pass], s_glPeerLimit);
    *targetMask       = 0;
    return EvalPassState(shaderId, pass, stageCounts, stages, flags, targetMask, last);
}

constexpr u32 GL_PEER_PASS_CELLS = SHADER_MAX_PASSES;  // pixels of a list, one per pass
constexpr u32 GL_PEER_WIDTH      = 128;
constexpr u32 GL_PEER_LAYERS     = 6;  // the most layers a random list has

// Mesa's rasteriser for the peer. llvmpipe compiles each program variant with LLVM, which under
// the sanitizers costs about a fifth of a second a program (these lists make some 240: 45 s);
// softpipe interprets the same shaders (15 s). The driver is chosen when the process opens the
// display, so softpipe is asked for only when this process has not opened it yet, and then draws
// for the rest of the process (the display stays open: closing it leaks the driver's memory); a
// driver named in GALLIUM_DRIVER is left alone. Either rasteriser passes; the summary names the one
// that drew.
class GlPeerRasteriser {
public:
    void BeforeOpen() {
        const EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        const bool       fresh   = display != EGL_NO_DISPLAY && !eglQueryString(display, EGL_VERSION);
        eglGetError();  // EGL_NOT_INITIALIZED from the question
        m_chosen = fresh && !std::getenv("GALLIUM_DRIVER");  // a driver the caller names stays
        if (m_chosen)
            setenv("GALLIUM_DRIVER", "softpipe", 1);
    }
    void AfterOpen() {
        if (m_chosen)
            unsetenv("GALLIUM_DRIVER");
        m_chosen = false;
    }

private:
    bool m_chosen = false;
};

class GlPeer {
public:
    explicit GlPeer(const std::vector<EvalList>& lists) : m_lists(lists) {}
    ~GlPeer() {
        for (const auto& [shader, program] : m_programs)
            glDeleteProgram(program.id);
        glDeleteShader(m_vertex);
        glDeleteTextures(GL_PEER_LAYERS, m_textures);
        glDeleteVertexArrays(1, &m_vao);
        if (m_stateMade)
            GlStateShutdown(&m_context);
        m_gl.Destroy();
    }

    bool Create() {
        const u32 cells = (u32)m_lists.size() * GL_PEER_PASS_CELLS;
        m_rasteriser.BeforeOpen();
        const bool made = m_gl.Create(GL_PEER_WIDTH, (cells + GL_PEER_WIDTH - 1) / GL_PEER_WIDTH);
        m_rasteriser.AfterOpen();
        if (!made)
            return false;
        m_context.callbacks.ShaderGetPassState = GlPeerPassState;
        m_context.callbacks.IdRequest          = [](u32, u32, u32) {};
        m_context.callbacks.DeviceGetMetric    = [](u32, u32, u32*) -> u32 { return 0; };
        m_context.callbacks.DeviceGetConstants = [](u32, u32* count, const float (**values)[4]) {
            *count  = 0;
            *values = nullptr;
        };
        GlStateInit(&m_context);
        m_stateMade = true;

        // A triangle over the viewport: vertices 0-2 counter-clockwise, 3-5 clockwise.
        std::string vertex = "#version 300 es\nuniform vec4 u_diffuse;\nuniform vec2 u_texcoord;\n"
                             "out vec4 v_fog;\nout vec4 v_output0;\n";
        for (u32 set = 0; set < TSS_GEN_COORD_SETS; ++set)
            vertex += "out vec4 v_texcoord" + std::to_string(set) + ";\n";
        vertex += "void main () {\n"
                  "    int corner = gl_VertexID % 3;\n"
                  "    if (gl_VertexID >= 3 && corner != 0) corner = 3 - corner;\n"
                  "    gl_Position = vec4(corner == 1 ? 3.0 : -1.0, corner == 2 ? 3.0 : -1.0, 0.0, 1.0);\n"
                  "    v_fog = vec4(1.0);\n    v_output0 = u_diffuse;\n";
        for (u32 set = 0; set < TSS_GEN_COORD_SETS; ++set)
            vertex += "    v_texcoord" + std::to_string(set) + " = vec4(u_texcoord, 0.0, 1.0);\n";
        vertex += "}\n";
        m_vertex = GlslCompileSource(GLSL_VERTEX_SHADER, (u32)vertex.size(), vertex.c_str());
        if (!m_vertex)
            return false;

        // Texture `layer` holds that layer of list i at texel i.
        const u32 width = (u32)m_lists.size();
        glGenTextures(GL_PEER_LAYERS, m_textures);
        for (u32 layer = 0; layer < GL_PEER_LAYERS; ++layer) {
            std::vector<u8> texels(4u * width, 0);
            for (u32 i = 0; i < width; ++i)
                if (layer < m_lists[i].list.scene.texture.size())
                    GlPeerBytes(m_lists[i].list.scene.texture[layer], &texels[4 * i]);
            glBindTexture(GL_TEXTURE_2D, m_textures[layer]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)width, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);  // complete under any sampler's filters
        }
        glGenVertexArrays(1, &m_vao);
        glBindVertexArray(m_vao);
        return glGetError() == GL_NO_ERROR;
    }

    // Draws list i's passes into its pixels; the passes the back end built.
    u32 Draw(u32 i) {
        s_evalList                  = m_lists[i].list;
        s_glPeerLimit               = m_lists[i].stages + 1;
        const stage_eval::Scene& s  = s_evalList.scene;
        const u32                id = 1 + i;
        CGlShader*               shader = GlShaderGet(&m_context, id);
        const u32                passes = shader->GetPassCount();
        GlStateSetRender(&m_context, DRS_TEXTUREFACTOR, stage_eval::Argb(s.constant));

        u8 frame[4];
        GlPeerBytes(s.frame, frame);
        glEnable(GL_SCISSOR_TEST);
        glClearColor(frame[0] / 255.0f, frame[1] / 255.0f, frame[2] / 255.0f, frame[3] / 255.0f);
        for (u32 k = 0; k < passes; ++k) {
            Cell(i, k, glScissor);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);

        for (u32 pass = 0; pass < passes; ++pass) {
            const GlShaderConstList* constants = nullptr;
            u32 samplers = 0, layers[GL_PASS_OUTPUTS], outputs = 0, texGen[GL_PASS_OUTPUTS], index[GL_PASS_OUTPUTS],
                flags = 0;
            if (!shader->ApplyPass(pass, &constants, &samplers, layers, &outputs, texGen, index, &flags)) {
                ADD_FAILURE() << "list " << i << ": pass " << pass << " not applied";
                break;
            }
            const Program& program = ProgramOf(m_context.drawSelected.fragmentShader);
            if (!program.id) {
                ADD_FAILURE() << "list " << i << ": pass " << pass << " does not link";
                break;
            }
            glUseProgram(program.id);
            glUniform4f(program.diffuse, (float)s.vertex.r, (float)s.vertex.g, (float)s.vertex.b, (float)s.vertex.a);
            glUniform2f(program.texcoord, ((float)i + 0.5f) / (float)m_lists.size(), 0.5f);
            for (u32 unit = 0; unit < samplers; ++unit) {
                glActiveTexture(GL_TEXTURE0 + unit);
                glBindTexture(GL_TEXTURE_2D, layers[unit] < GL_PEER_LAYERS ? m_textures[layers[unit]] : 0);
            }
            // The winding the pass's cull mode keeps: mode 3 culls GL's front faces, counter-clockwise.
            const GLint first = GlStateGetRender(&m_context, DRS_CULLMODE) == 3 ? 3 : 0;
            for (u32 k = pass; k < passes; ++k) {
                Cell(i, k, glViewport);
                glDrawArrays(GL_TRIANGLES, first, 3);
            }
        }
        GlShaderRelease(&m_context, id);
        return passes;
    }

    // The bytes R, G, B, A after pass k of list i, from one read-back of the whole target.
    const u8* Frame(u32 i, u32 k) {
        if (m_pixels.empty())
            m_pixels = m_gl.ReadPixels();
        return &m_pixels[4 * (i * GL_PEER_PASS_CELLS + k)];
    }

    u32 Programs() const { return (u32)m_programs.size(); }

private:
    struct Program {
        GLuint id      = 0;
        GLint  diffuse = -1, texcoord = -1;
    };

    static void GlPeerBytes(const Rgba& c, u8* out) {
        out[0] = (u8)stage_eval::Byte(c.r);
        out[1] = (u8)stage_eval::Byte(c.g);
        out[2] = (u8)stage_eval::Byte(c.b);
        out[3] = (u8)stage_eval::Byte(c.a);
    }
    // Pixel (list i, pass k) as a rectangle of one pixel, to glViewport or glScissor.
    static void Cell(u32 i, u32 k, void (*to)(GLint, GLint, GLsizei, GLsizei)) {
        const u32 cell = i * GL_PEER_PASS_CELLS + k;
        to((GLint)(cell % GL_PEER_WIDTH), (GLint)(cell / GL_PEER_WIDTH), 1, 1);
    }

    // The fragment shader linked with the vertex shader, once.
    const Program& ProgramOf(u32 fragmentShader) {
        auto found = m_programs.find(fragmentShader);
        if (found != m_programs.end())
            return found->second;
        Program program;
        program.id = GlslLinkProgram(m_vertex, fragmentShader);
        if (program.id) {
            glUseProgram(program.id);
            const u32 units[GL_SAMPLER_UNITS] = {0, 1, 2, 3, 4, 5, 6, 7};
            GlTestBindFragmentUnits(program.id, GL_SAMPLER_UNITS, units);
            program.diffuse  = glGetUniformLocation(program.id, "u_diffuse");
            program.texcoord = glGetUniformLocation(program.id, "u_texcoord");
        }
        return m_programs[fragmentShader] = program;
    }

    const std::vector<EvalList>& m_lists;
    GlPeerRasteriser             m_rasteriser;
    GlTestContext                m_gl;
    GlContext                    m_context;
    bool                         m_stateMade = false;
    u32                          m_vertex    = 0;
    GLuint                       m_textures[GL_PEER_LAYERS]{}, m_vao = 0;
    std::map<u32, Program>       m_programs;  // by fragment shader
    std::vector<u8>              m_pixels;
};

TEST_F(Dx9ShaderStageEvalTest, TheGlBackEndDrawsEveryPassAsTheDeviceStatesEvaluate) {
    const std::vector<EvalList>          lists  = EvalLists();
    const std::vector<std::vector<Rgba>> frames = DrawOnDevice(lists, true);
    GlPeer                               gl(lists);
    ASSERT_TRUE(gl.Create()) << "no OpenGL ES 3 context (EGL surfaceless)";
    const std::string renderer = (const char*)glGetString(GL_RENDERER);
    std::vector<u32>  glPasses(lists.size());
    for (u32 i = 0; i < lists.size(); ++i)
        glPasses[i] = gl.Draw(i);
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    u32 failures = 0, multiPass = 0, compared = 0, worst = 0;
    for (u32 i = 0; i < lists.size() && failures < 5; ++i) {
        const std::string list = "list " + std::to_string(i) + ", stages " + std::to_string(lists[i].stages) +
                                 ", layers" + lists[i].list.Describe();
        if (frames[i].empty() || glPasses[i] != frames[i].size()) {
            ++failures;
            ADD_FAILURE() << list << ": " << frames[i].size() << " passes on the device, " << glPasses[i] << " on GL";
            continue;
        }
        multiPass += glPasses[i] > 1;
        for (u32 k = 0; k < glPasses[i]; ++k, ++compared) {
            const u8* drawn = gl.Frame(i, k);
            const u32 want  = stage_eval::Argb(frames[i][k]);
            const u32 err   = std::max({(u32)std::abs((int)drawn[0] - (int)(want >> 16 & 0xFF)),
                                        (u32)std::abs((int)drawn[1] - (int)(want >> 8 & 0xFF)),
                                        (u32)std::abs((int)drawn[2] - (int)(want & 0xFF))});
            worst = std::max(worst, err);
            if (err > 2) {
                ++failures;
                char text[96];
                std::snprintf(text, sizeof text, "GL drew %02x%02x%02x, the device's states give %06x", drawn[0],
                              drawn[1], drawn[2], want & 0xFFFFFF);
                ADD_FAILURE() << list << ": after pass " << k << " " << text << " (" << err << "/255 off)";
                break;
            }
        }
    }
    EXPECT_GE(multiPass, 500u) << "too few lists that draw in several passes";
    std::printf("layer lists %zu (%u in several passes), passes compared %u, GL programs %u on %s, worst channel "
                "%u/255 off\n",
                lists.size(), multiPass, compared, gl.Programs(), renderer.c_str(), worst);
}

}  // namespace
