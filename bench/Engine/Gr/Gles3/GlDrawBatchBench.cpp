// Drawing a batch of 10,000 geoset items (four vertex formats, a two-pass shader, a directional and
// an omni light) through the OpenGL ES 3 back end's entry, against a hand-written GL loop as a
// careful user writes it: the same GL buffers and programs drawn in arrival order, one vertex
// array object per geoset made once, every program's uniforms set once (their values do not
// change within the batch), the fixed state set once a pass, and a program or vertex array bound
// only when it changes. Mesa's llvmpipe draws (EGL surfaceless): the triangles cover no pixel
// centre, so the processor time is that of the calls. A counting shim in front of libGLESv2 gives
// the GL calls per item of both sides; both check the draws made.
#include "Engine/Gr/Gles3/GlBuffer.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Support/Gl/GlFakeShader.h"
#include "Engine/Gr/Gles3/GlFvf.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderState.h"

#include "BenchReport.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Support/Gl/GlBinaryChunkKit.h"
#include "Support/Gl/GlLibraryProc.h"
#include "Support/Gl/GlScriptedCore.h"
#include "Support/Gl/GlTestDevice.h"
#include "Support/ShaderAsm.h"

#include <GLES3/gl3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// ---- Counting shim ------------------------------------------------------------------------------
namespace {

// Runs on for the whole program and is never reset, so each benchmark takes the difference between
// two readings.
u64 g_glCalls = 0;

}  // namespace

// Defines a function with the GL entry's own name, so calls from this program land here first. The
// real entry is looked up on the first call and kept in a static local; later calls cost one
// increment and an indirect call. Returning the call's result also compiles for void entries,
// because C++ allows returning a void expression.
#define GL_COUNT(ret, name, params, args)                       \
    extern "C" GL_APICALL ret GL_APIENTRY name params {         \
        using Proc       = ret(GL_APIENTRY*) params;            \
        static Proc real = (Proc)GlLibraryProc(#name);                   \
        ++g_glCalls;                                            \
        return real args;                                       \
    }

// Only the entries listed here are counted. Others used below, such as glGenVertexArrays and
// glFinish, add nothing to the total, so a GL call newly used in a measured stretch needs its own
// line.
GL_COUNT(void, glUseProgram, (GLuint p), (p))
GL_COUNT(void, glUniform4f, (GLint l, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (l, x, y, z, w))
GL_COUNT(void, glUniform4fv, (GLint l, GLsizei n, const GLfloat* v), (l, n, v))
GL_COUNT(void, glBindVertexArray, (GLuint a), (a))
GL_COUNT(void, glBindBuffer, (GLenum t, GLuint b), (t, b))
GL_COUNT(void, glBindBufferBase, (GLenum t, GLuint i, GLuint b), (t, i, b))
GL_COUNT(void, glBufferData, (GLenum t, GLsizeiptr s, const void* d, GLenum u), (t, s, d, u))
GL_COUNT(void, glBufferSubData, (GLenum t, GLintptr o, GLsizeiptr s, const void* d), (t, o, s, d))
GL_COUNT(void, glVertexAttribPointer, (GLuint i, GLint s, GLenum t, GLboolean n, GLsizei st, const void* p),
         (i, s, t, n, st, p))
GL_COUNT(void, glEnableVertexAttribArray, (GLuint i), (i))
GL_COUNT(void, glDepthFunc, (GLenum f), (f))
GL_COUNT(void, glDepthMask, (GLboolean f), (f))
GL_COUNT(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
GL_COUNT(void, glPolygonOffset, (GLfloat f, GLfloat u), (f, u))
GL_COUNT(void, glEnable, (GLenum c), (c))
GL_COUNT(void, glDisable, (GLenum c), (c))
GL_COUNT(void, glBindTexture, (GLenum t, GLuint x), (t, x))
GL_COUNT(void, glActiveTexture, (GLenum t), (t))
GL_COUNT(void, glBlendFunc, (GLenum s, GLenum d), (s, d))
GL_COUNT(void, glCullFace, (GLenum m), (m))
GL_COUNT(void, glDrawElements, (GLenum m, GLsizei c, GLenum t, const void* i), (m, c, t, i))
GL_COUNT(void, glDrawArrays, (GLenum m, GLint f, GLsizei c), (m, f, c))
GL_COUNT(GLint, glGetUniformLocation, (GLuint p, const GLchar* n), (p, n))

namespace {

// GEOSETS is a multiple of FORMATS, so item i, which draws geoset i % 40, has format i % 4. The
// scene relies on the first four items covering the four formats in order.
constexpr u32 ITEMS = 10000, GEOSETS = 40, FORMATS = 4, SHADER = 1, MATERIAL = 2, SIZE = 64;
// Indexed by geoset number modulo FORMATS. The one format with a diffuse colour is also the one
// the hand-written loop treats as unlit.
const u32     FORMAT[FORMATS] = {GR_FVF_POSITION | GR_FVF_NORMAL, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0,
                                 GR_FVF_POSITION | GR_FVF_DIFFUSE, GR_FVF_POSITION | GR_FVF_TEXCOORD0};

// ---- Scripted core --------------------------------------------------------------------------------
GlScriptedDraw  g_core;  // geosets 0..GEOSETS-1, no material textures
const float IDENTITY34[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
// Maps 0..64 to -1..1 on x and y, with the translation in the last four values, so one unit is one
// pixel of the window: x = 10.1 becomes 10.1 * 2 / 64 - 1, about -0.684.
const float PROJECTION[16] = {2.0f / SIZE, 0, 0, 0, 0, 2.0f / SIZE, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};

// Gives the same single matrix whatever the arguments. The pointer refers to a constant at
// namespace scope, so it stays valid after the return.
void GroupMatrices(u32, u32, u32* count, const float** out) {
    *count = 1;
    *out   = IDENTITY34;
}

DdiCoreCallbacks Callbacks() {
    DdiCoreCallbacks table = GlScriptedCore::Get().Callbacks(&g_core);
    return table;
}
// Kept at namespace scope because device creation receives its address; the table outlives that
// call.
const DdiCoreCallbacks g_callbacks = Callbacks();

// A two-pass shader: both passes draw the vertex colour with a generated vertex shader.
CGlShader* MakeShader(GlContext* context, u32 shaderId) {
    GlStateSetRender(context, DRS_CULLMODE, 1);
    const std::vector<u32>   data = KitShaderData(ShaderAssemble("ps_2_0\ndcl v0\nmov oC0, v0\n"), {});
    const u32                psId = GlShaderCacheAddShaderData(context->shaderCache, DdiShaderDataAt(data.data()), 1);
    const GlShaderConstList* unused = nullptr;
    GlFakePass               pass;
    // The pixel shader is fetched by the id that adding its data has just returned, so the order
    // of these steps is fixed.
    pass.fragmentShader = GlShaderCacheGetPixelShader(context->shaderCache, &unused, psId, 0, 0);
    pass.pixelShaderId  = psId;
    pass.vertexMode     = 1;
    // The same pass is listed twice, which makes two draws per item: 20,000 for the 10,000 items.
    return new CGlFakeShader(context, shaderId, {pass, pass});
}

// ---- The scene --------------------------------------------------------------------------------------

struct Scene {
    GlContext*      context = nullptr;
    std::vector<u8> batch;
    // The same draws as in the batch, in the same order, kept as plain records for the
    // hand-written loop to walk.
    std::vector<DdiCmdDraw> items;
    // GL program names by vertex format, read from the back end after it has drawn one item of
    // each.
    GLuint          programs[FORMATS]{};
    GLuint          arrays[FORMATS]{};
    // Stays false when the device or the lights could not be set up; both benchmarks then skip
    // with an error.
    bool            ready = false;
};

// Builds the scene on the first call and keeps it for both benchmarks. A failed setup is kept too
// and is not tried again. The window, shader maker, matrix source and geosets are all in place
// before the device is created.
Scene& GetScene() {
    static Scene scene = [] {
        Scene s;
        GlTestHeadless();
        GlScriptedCore::Get().window.title = "Vyrelm draw benchmark";
        GlScriptedCore::Get().window.SetWindow(SIZE, SIZE);
        GlShaderSetKinds({nullptr, MakeShader});
        GlDrawSetGroupMatrixSource(GroupMatrices);
        std::memcpy(g_core.projection, PROJECTION, sizeof(PROJECTION));
        // Tiny quads: positions inside one pixel, so no pixel centre is covered.
        for (u32 g = 0; g < GEOSETS; ++g) {
            GlScriptedGeoset geoset;
            geoset.fvf         = FORMAT[g % FORMATS];
            geoset.vertexCount = 4;
            const u32 stride = GrFvfGetStride(geoset.fvf);
            for (u32 v = 0; v < 4; ++v) {
                std::vector<u8> vertex(stride);
                // Bit 0 of v picks x and bit 1 picks y, so the corners run from 10.1 to 10.3 and
                // stay clear of the pixel centre at 10.5. The last three values are a normal along
                // +z.
                const float     p[6] = {10.1f + 0.2f * (v & 1), 10.1f + 0.2f * (v >> 1), 0.5f, 0, 0, 1};
                // 24 bytes take position and normal, 12 the position alone. Whatever is not
                // written, such as texture coordinates, stays zero from the vector's construction.
                std::memcpy(vertex.data(), p, (geoset.fvf & GR_FVF_NORMAL) ? 24 : 12);
                // The colour sits at byte 12, straight after the position. That holds because no
                // format here has both a normal and a diffuse colour.
                if (geoset.fvf & GR_FVF_DIFFUSE)
                    std::memset(vertex.data() + 12, 0xFF, 4);
                geoset.vertices.insert(geoset.vertices.end(), vertex.begin(), vertex.end());
            }
            // Two triangles sharing the edge between corners 1 and 2, both with the same winding.
            geoset.indices = {0, 1, 2, 2, 1, 3};
            g_core.geosets[g] = geoset;
        }
        if (GlTestCreateDevice(0, &g_callbacks) != DDI_RESULT_OK)
            return s;
        auto dir      = DdiMake<DdiCmdSetLight>(DDI_CMD_SET_LIGHT);
        dir.slot      = 0;
        dir.lightType = GL_LIGHT_DIRECTIONAL;
        dir.color[0] = dir.color[1] = dir.color[2] = 0.5f;
        dir.vector[2] = -1;
        dir.farDist   = 100;
        // Copied from the directional light, so colour and far distance carry over and only the
        // slot, type and first two vector values change.
        auto omni      = dir;
        omni.slot      = 1;
        omni.lightType = GL_LIGHT_OMNI;
        omni.vector[0] = omni.vector[1] = 10;
        if (DdiExec(0, dir, omni) != DDI_RESULT_OK)
            return s;
        s.context = GlDdiContext(0);

        // Items: geoset i % 40, one model and frustum, an order group every 100 items.
        DdiBlock records;
        auto     state = DdiMake<DdiCmdDrawState>(DDI_CMD_DRAW_STATE);
        state.shaderId        = SHADER;
        state.shaderFlags     = GL_DRAW_STATE_LIT;
        auto group            = DdiMake<DdiCmdDrawGroup>(DDI_CMD_DRAW_GROUP);
        group.textureSetId    = MATERIAL;
        // State and group go in ahead of the draws. The one-item batches below reuse the same two
        // records in the same order.
        records.Add(state).Add(group);
        for (u32 i = 0; i < ITEMS; ++i) {
            auto item       = DdiMake<DdiCmdDraw>(DDI_CMD_DRAW_GEOSET);
            item.modelId    = 1;
            // Neighbouring items always differ in geoset and in format, so arrival order gives the
            // hand-written loop no repeats to save on.
            item.geometryId = i % GEOSETS;
            item.frustumId  = 1;
            // 0x80 / 255 is about 0.5, the grey that the hand-written loop sets as its model
            // colour.
            item.argbColor  = 0xFF808080;
            item.orderGroup = i / 100;
            // Bits 0 and 1, matching the two light slots filled above.
            item.lightMask  = 3;
            records.Add(item);
            s.items.push_back(item);
        }
        s.batch = DdiDrawBatch(records.Bytes());

        // One batch fills the geosets' buffers; a batch of one item per format names its program.
        DdiBlock().Add(s.batch).Run();
        // Item f draws geoset f, which has format f. Once its batch has run, the program still
        // selected in the context is the one for that format.
        for (u32 f = 0; f < FORMATS; ++f) {
            DdiBlock().Add(DdiDrawBatch(DdiBlock().Add(state).Add(group).Add(s.items[f]).Bytes())).Run();
            s.programs[f] = s.context->drawSelected.program->program;
            glGenVertexArrays(1, &s.arrays[f]);
        }
        s.ready = true;
        return s;
    }();
    return scene;
}

// ---- The hand-written loop --------------------------------------------------------------------------
struct PeerProgram {
    // Locations in one program, with -1 for a name the program does not have. The order matters:
    // the benchmark fills the struct by position.
    GLint wvp, world, worldView, viewProj, view, projection, ambient, dirDir, dirDiffuse, ptPos, ptDiffuse, color,
        camera, haze;
};

// The values every program's uniforms get.
void PeerSetUniforms(const PeerProgram& l, bool lit) {
    // Written row by row, with the translation as the fourth value of each row, unlike PROJECTION.
    // The third row also takes depth from 0..1 to GL's -1..1: the quads' 0.5 becomes 2 * 0.5 - 1 =
    // 0.
    const float wvp[16] = {2.0f / SIZE, 0, 0, -1, 0, 2.0f / SIZE, 0, -1, 0, 0, 2, -1, 0, 0, 0, 1};
    const float world[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float ambient[4] = {0, 0, 0, 0}, dirDir[4] = {0, 0, -1, 0}, diffuse[4] = {0.5f, 0.5f, 0.5f, 0};
    const float ptPos[4] = {10, 10, 0, 100.0f / 32}, ptDiffuse[4] = {0.5f, 0.5f, 0.5f, 100};
    const float color[4] = {0.5f, 0.5f, 0.5f, 1}, camera[4] = {0, 0, -10, 1}, haze[4] = {0, 0, 0, 0};
    // Matrices go up as arrays of four-float rows: 4 rows for a full matrix, 3 for an affine one.
    // Locations of -1 are passed over.
    auto set = [](GLint location, GLsizei rows, const float* value) {
        if (location >= 0)
            glUniform4fv(location, rows, value);
    };
    set(l.wvp, 4, wvp);
    set(l.viewProj, 4, wvp);
    set(l.projection, 4, wvp);
    set(l.world, 3, world);
    set(l.worldView, 3, world);
    set(l.view, 3, world);
    set(l.camera, 1, camera);
    set(l.color, 1, color);
    set(l.haze, 1, haze);
    // Unlit programs get no light values; the caller derives the flag from the vertex format.
    if (lit) {
        set(l.ambient, 1, ambient);
        set(l.dirDir, 1, dirDir);
        set(l.dirDiffuse, 1, diffuse);
        set(l.ptPos, 1, ptPos);
        set(l.ptDiffuse, 1, ptDiffuse);
    }
}

// What the loop prepares once: a vertex array object per geoset, and every program's uniforms.
struct PeerSetup {
    GLuint arrays[GEOSETS]{};
    GLsizei indexCount[GEOSETS]{};
    // Byte offset into the element buffer. glDrawElements takes it in its pointer argument while
    // an element buffer is bound.
    uintptr_t indexOffset[GEOSETS]{};
};

// Needs a scene that is ready: the batch run during its setup has filled the cached vertex and
// index allocations read here. The loop thus draws from the back end's own buffers and makes only
// its vertex arrays.
PeerSetup PeerPrepare(const Scene& s, const PeerProgram* locations) {
    PeerSetup setup;
    glGenVertexArrays(GEOSETS, setup.arrays);
    for (u32 g = 0; g < GEOSETS; ++g) {
        const GlVertexArray&         record = s.context->geosetArray[g];
        const IGles3::GlBufferAlloc* vertex = record.cachedVertex;
        const IGles3::GlBufferAlloc* index  = record.cachedIndex;
        // Bound before anything else, since the attribute pointers and the element buffer binding
        // below are recorded in whichever vertex array is current.
        glBindVertexArray(setup.arrays[g]);
        // glVertexAttribPointer captures the buffer bound here, so this has to come before the
        // attribute loop.
        glBindBuffer(GL_ARRAY_BUFFER, vertex->buffer->name);
        GlFvfAttribute attributes[GL_FVF_MAX_ATTRIBUTES];
        u32            stride = 0;
        const u32      count  = GlFvfLayout(vertex->fvf, attributes, &stride);
        for (u32 a = 0; a < count; ++a) {
            glEnableVertexAttribArray(attributes[a].location);
            // The offset is that of the geoset's allocation plus that of the attribute, because an
            // allocation need not start at the beginning of its buffer.
            glVertexAttribPointer(attributes[a].location, attributes[a].size, attributes[a].type,
                                  attributes[a].normalized, (GLsizei)stride,
                                  (const void*)(uintptr_t)(vertex->offset + attributes[a].offset));
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index->buffer->name);
        // Indices are 16 bits wide: the 12 bytes of a quad give 6 indices.
        setup.indexCount[g]  = (GLsizei)(index->used / 2);
        setup.indexOffset[g] = index->offset;
    }
    // Unbound so that later buffer bindings cannot alter the last geoset's array.
    glBindVertexArray(0);
    for (u32 f = 0; f < FORMATS; ++f) {
        // glUniform calls write to the current program, and each program keeps its values. Setting
        // them once here is enough for every later draw.
        glUseProgram(s.programs[f]);
        PeerSetUniforms(locations[f], !(FORMAT[f] & GR_FVF_DIFFUSE));
    }
    return setup;
}

// Returns the draws made.
u64 PeerDraw(const Scene& s, const PeerSetup& setup) {
    u64 draws = 0;
    for (u32 pass = 0; pass < 2; ++pass) {
        // The first pass lays down depth, and the second draws only where its depth is equal,
        // which works because both passes use the same vertices and program.
        glDepthFunc(pass ? GL_EQUAL : GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Zero is never a generated name, so the first item of each pass always binds both.
        GLuint program = 0, array = 0;
        for (const DdiCmdDraw& item : s.items) {
            const u32 g = item.geometryId;
            if (s.programs[g % FORMATS] != program) {
                program = s.programs[g % FORMATS];
                glUseProgram(program);
            }
            if (setup.arrays[g] != array) {
                array = setup.arrays[g];
                glBindVertexArray(array);
            }
            glDrawElements(GL_TRIANGLES, setup.indexCount[g], GL_UNSIGNED_SHORT, (const void*)setup.indexOffset[g]);
            ++draws;
        }
    }
    glBindVertexArray(0);
    return draws;
}

void BM_GlDrawBatchOurs(benchmark::State& state) {
    Scene& s = GetScene();
    if (!s.ready) {
        state.SkipWithError("no OpenGL ES 3 device");
        return;
    }
    u32 draws = 0;
    u64 calls = 0;
    for (auto _ : state) {
        // Cleared for each iteration, so the reported check is the draws of one batch and not a
        // running sum.
        g_core.counters[GL_PERF_DRAWS] = 0;
        const u64 start = g_glCalls;
        // Executes the batch bytes prepared with the scene, so building the records is not timed.
        GlDdiExecute(0, (u32)s.batch.size(), DdiRecordsAt(s.batch.data()));
        calls = g_glCalls - start;
        // Waits until the drawing is done, so the iteration's time includes it. The call total has
        // already been taken.
        glFinish();
        draws = (u32)g_core.counters[GL_PERF_DRAWS];
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
    state.counters["gl_calls_per_item"] = (double)calls / ITEMS;
    BenchSetCheck(state, std::to_string(draws) + " draws");
}

void BM_GlDrawBatchLoop(benchmark::State& state) {
    Scene& s = GetScene();
    if (!s.ready) {
        state.SkipWithError("no OpenGL ES 3 device");
        return;
    }
    PeerProgram locations[FORMATS];
    for (u32 f = 0; f < FORMATS; ++f) {
        const GLuint p = s.programs[f];
        // Filled by position, so these names must follow the order of PeerProgram's members
        // exactly.
        locations[f]   = {glGetUniformLocation(p, "grWorldViewProj"), glGetUniformLocation(p, "grWorld"),
                          glGetUniformLocation(p, "grWorldView"),     glGetUniformLocation(p, "grViewProj"),
                          glGetUniformLocation(p, "grView"),          glGetUniformLocation(p, "grProjection"),
                          glGetUniformLocation(p, "grLightAmbient"),  glGetUniformLocation(p, "grLightDirDir0"),
                          glGetUniformLocation(p, "grLightDirDiffuse0"), glGetUniformLocation(p, "grLightPtPos0"),
                          glGetUniformLocation(p, "grLightPtDiffuse0"), glGetUniformLocation(p, "grModelColor"),
                          glGetUniformLocation(p, "grCameraPosition"), glGetUniformLocation(p, "grHazeParams")};
    }
    // Done before the timed loop, so creating arrays and setting uniforms count in neither the
    // time nor the calls per item.
    const PeerSetup setup = PeerPrepare(s, locations);
    u64 calls = 0, draws = 0;
    for (auto _ : state) {
        const u64 start = g_glCalls;
        draws = PeerDraw(s, setup);
        calls = g_glCalls - start;
        glFinish();
    }
    // Only the vertex arrays were made here; the buffers and programs belong to the back end and
    // are left alone.
    glDeleteVertexArrays(GEOSETS, setup.arrays);
    state.SetItemsProcessed(state.iterations() * ITEMS);
    state.counters["gl_calls_per_item"] = (double)calls / ITEMS;
    BenchSetCheck(state, std::to_string(draws) + " draws");
}

}  // namespace

// Benchmarks run in the order they are registered, so this one is done before the loop starts to
// change programs and uniforms directly through GL.
BENCHMARK(BM_GlDrawBatchOurs)->Name("GlDrawBatch/ours/10000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlDrawBatchLoop)->Name("GlDrawBatch/gl_cached_loop/10000")->Unit(benchmark::kMillisecond);
