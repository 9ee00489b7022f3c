// Material shader objects: the context's table of them, their program records, and the per-draw
// choice of vertex shader, program and constants.
#include "Engine/Gr/Gles3/GlShader.h"

#include "Engine/Gr/Gles3/GlShaderBinary.h"
#include "Engine/Gr/Gles3/GlShaderConst.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Gles3/GlShaderStage.h"
#include "Engine/Gr/Gles3/GlShaderState.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps one shader object per material shader id in the context's table, makes it on first use
// through two replaceable factories, and picks from it what a draw needs. A draw first goes
// through GlShaderApplyPass, which records the object in drawSelected and lets it set its states
// and fragment shader; GlShaderSelect then adds the vertex shader, fetches the program of the pair
// and uploads the constants that changed. The order matters, because GlShaderSelect asserts that
// the earlier step has filled drawSelected. Programs are linked on first use and belong to the
// object that linked them.
GlShaderKinds g_kinds = {GlShaderBinaryCreate, GlShaderStageCreate};

constexpr u32 GEN_LIGHTS_MAX = 7;  // a light count field of the generator key has three bits

}  // namespace

// ---- Shader objects ---------------------------------------------------------------------------------
CGlShader::CGlShader(GlContext* context, u32 shaderId) : m_context(context), m_shaderId(shaderId) {
    // The constructor does not grow the table. GlShaderGet resizes it before it calls a factory
    // and afterwards reads the new object back from this slot.
    ASSERT(shaderId < context->shaderArray.size());
    context->shaderArray[shaderId] = this;
    context->shaderList.LinkTail(this);
    m_programs.reserve(8);
}

CGlShader::~CGlShader() {
    ASSERT_MSG(m_shaderId < m_context->shaderArray.size() && m_context->shaderArray[m_shaderId] == this,
               "m_context->shaderArray[m_shaderId] == this");
    m_context->shaderArray[m_shaderId] = nullptr;
    // drawSelected holds plain pointers to this object and its records, so both are cleared here
    // or they would dangle after the delete.
    GlDrawSelected& selected = m_context->drawSelected;
    if (selected.shader == this)
        selected.shader = nullptr;
    for (auto& [key, record] : m_programs) {
        if (selected.program == record)
            selected.program = nullptr;
        // Records whose link failed share the cache's default program, so only the record is freed
        // for them.
        if (!record->isDefault)
            glDeleteProgram(record->program);
        delete record;
    }
    m_programs.clear();
    m_link.Unlink();
}

// The pass only supplies the sampler count for the setup of a new record. The key is the shader
// pair alone, so passes with the same pair share one record.
GlProgram* CGlShader::GetProgram(u32 pass, u32 fragmentShader, u32 vertexShader) {
    u32 pixelShaderId = GL_PASS_NONE, samplerCount = 0;
    GetPassPixelInfo(pass, &pixelShaderId, &samplerCount);

    // Fragment shader 5 with vertex shader 3 gives the key 0x0000000300000005.
    const u64 key = GlProgramKey(fragmentShader, vertexShader);
    // A found record is returned without any GL call; GlShaderSelect compares it with
    // drawSelected.program and binds it if it differs.
    if (auto it = m_programs.find(key); it != m_programs.end())
        return it->second;

    auto* record           = new GlProgram;
    record->fragmentShader = fragmentShader;
    record->vertexShader   = vertexShader;
    record->program        = GlslLinkProgram(vertexShader, fragmentShader);
    // A failed link still gets a record, so the same pair is not linked again on the next draw.
    if (!record->program) {
        record->program   = GlShaderCacheGetDefaultProgram(m_context->shaderCache);
        record->isDefault = true;
    }
    m_programs.emplace(key, record);

    // glUniform1i writes to the current program, so the new one is bound before its samplers are
    // set. Storing the record here also spares GlShaderSelect a second glUseProgram.
    m_context->drawSelected.program = record;
    const GLuint program            = record->program;
    glUseProgram(program);

    // Sixteen bytes just hold the longest name: five letters, ten digits of a u32 and the
    // terminator.
    char name[16];
    for (u32 i = 0; i < samplerCount; ++i) {
        StrPrintf(name, sizeof(name), "s_tex%u", i);
        // Sampler i reads texture unit i. The location is -1 when the linked program has no active
        // uniform of that name, and the sampler is then skipped.
        const GLint location = glGetUniformLocation(program, name);
        if (location >= 0)
            glUniform1i(location, (GLint)i);
    }
    record->clipPlaneLocation = glGetUniformLocation(program, GLSL_CLIP_PLANE_UNIFORM);
    const GLint depth = glGetUniformLocation(program, "s_fragmentDepth");
    if (depth >= 0)
        glUniform1i(depth, (GLint)GL_DEPTH_SAMPLER_UNIT);
    // GLSL ES 3.00 cannot give a block its binding point in the source, so it is set once per
    // program here.
    const GLuint block = glGetUniformBlockIndex(program, "GlFragmentRenderState");
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(program, block, GL_UNIFORM_BINDING_FRAGMENT_STATE);
    return record;
}

// ---- Object table -----------------------------------------------------------------------------------
GlShaderKinds GlShaderSetKinds(GlShaderKinds kinds) {
    const GlShaderKinds before = g_kinds;
    // Only objects made from now on use the new factories; those already in a table stay.
    g_kinds                    = kinds;
    return before;
}

GlShaderKinds GlShaderGetKinds() {
    return g_kinds;
}

CGlShader* GlShaderGet(GlContext* context, u32 shaderId) {
    // Ids index the table directly: id 40 on a table of 10 slots grows it to 41, the new ones
    // null.
    if (shaderId >= context->shaderArray.size())
        context->shaderArray.resize((size_t)shaderId + 1, nullptr);
    if (CGlShader* shader = context->shaderArray[shaderId])
        return shader;

    if (g_kinds.binary && context->callbacks.ShaderQuery && context->callbacks.ShaderQuery(shaderId)) {
        CGlShader* binary = g_kinds.binary(context, shaderId);
        // Deleting an object without passes empties its slot again through the destructor, which
        // lets the stage factory below fill the same slot.
        if (!binary->GetPassCount()) {
            delete binary;
            ASSERT_MSG(!context->shaderArray[shaderId], "!shader");
        }
    }
    if (!context->shaderArray[shaderId]) {
        ASSERT_MSG(g_kinds.stage, "texture-stage shaders are built in");
        g_kinds.stage(context, shaderId);
    }
    CGlShader* shader = context->shaderArray[shaderId];
    ASSERT_MSG(shader, "shader");
    return shader;
}

void GlShaderRelease(GlContext* context, u32 shaderId) {
    if (shaderId >= context->shaderArray.size())
        return;
    // An empty slot holds null, which delete ignores; otherwise the destructor clears the slot.
    delete context->shaderArray[shaderId];
    ASSERT_MSG(context->shaderArray[shaderId] == nullptr, "context->shaderArray[shaderId] == NULL");
}

u32 GlShaderPrepare(GlContext* context, u32 shaderId) {
    return GlShaderGet(context, shaderId)->IsReady() ? 0 : GL_SHADER_NOT_READY;
}

u32 GlShaderApplyPass(GlContext* context, u32 shaderId, u32 pass, const GlShaderConstList** constants,
                      u32* samplerCount, u32* layers, u32* texCoordCount, u32* texGen, u32* indexWords,
                      u32* passFlags, bool* isLastPass) {
    CGlShader* shader = GlShaderGet(context, shaderId);
    const u32  count  = shader->GetPassCount();
    if (!count)
        return 0;
    *isLastPass                  = pass + 1 == count;
    // Set before the object's ApplyPass runs, because GlShaderSelect later asks this object for
    // the program.
    context->drawSelected.shader = shader;
    return shader->ApplyPass(pass, constants, samplerCount, layers, texCoordCount, texGen, indexWords, passFlags);
}

// ---- Per-draw selection -----------------------------------------------------------------------------
u32 GlShaderGenKey(const GlContext* context, u32 drawFlags, u32 vertexMode, u32 dirLightCount, u32 pointLightCount) {
    if (drawFlags & GL_DRAW_VERTEX_MODE_8)
        vertexMode |= GL_VERTEX_MODE_8;
    // 0 is plain fog, 1 haze and 2 no fog. Disabled fog or the draw flag wins over hazeEnabled.
    u32 hazeMode = 0;
    if (!GlStateGetRender(context, DRS_FOGENABLE) || (drawFlags & GL_DRAW_NO_FOG))
        hazeMode = 2;
    else if (context->hazeEnabled)
        hazeMode = 1;
    // A ninth light would wrap the three-bit fields to 0 and lose every light of the kind: the
    // eighth one is left out instead.
    const u32 dir   = std::min(dirLightCount, GEN_LIGHTS_MAX);
    const u32 point = std::min(pointLightCount, GEN_LIGHTS_MAX);
    // From bit 0 up: three bits of directional lights, three of point lights, two of haze mode,
    // then the vertex mode. One directional light, two point lights, haze mode 1 and vertex mode 8
    // give 0x851.
    return ((hazeMode | vertexMode << 2) << 6) | point << 3 | dir;
}

namespace {

// The draw's own value comes first, then the device's table indexed by the same id. The binary
// search needs the draw's constants in ascending id order.
const float* FindValue(const GlShaderDraw* draw, u32 materialId, u32 deviceCount, const float (*device)[4]) {
    const GlMatConstValue* end   = draw->constants + draw->constantCount;
    const GlMatConstValue* found = std::lower_bound(
        draw->constants, end, materialId, [](const GlMatConstValue& v, u32 id) { return v.id < id; });
    if (found != end && found->id == materialId)
        return found->value;
    if (materialId < deviceCount)
        return device[materialId];
    return nullptr;
}

}  // namespace

void GlShaderSelect(const GlShaderDraw* draw) {
    GlContext* context = draw->context;
    ASSERT_MSG(draw->shaderId < context->shaderArray.size(), "shaderId < context->shaderArray.Count()");
    // Read straight from the table, so the object must already have been made, as
    // GlShaderApplyPass does.
    CGlShader* shader = context->shaderArray[draw->shaderId];
    ASSERT(shader);

    u32 vertexShaderId = GL_PASS_NONE, vertexMode = 0, texGenCount = 0;
    u32 texGen[GL_PASS_OUTPUTS]{};
    shader->GetPassVertexInfo(draw->pass, &vertexShaderId, &vertexMode, &texGenCount, texGen);
    const u32 key = GlShaderGenKey(context, draw->drawFlags, vertexMode, draw->dirLightCount, draw->pointLightCount);

    const GlShaderConstList* constants    = nullptr;
    const u32                vertexShader = GlShaderCacheGetVertexShader(
        context->shaderCache, &constants, vertexShaderId, key, draw->fvf, texGenCount, texGen, context->boneCount);
    ASSERT(vertexShader);
    GlDrawSelected& selected = context->drawSelected;
    selected.vertexShader    = vertexShader;

    ASSERT_MSG(selected.shader, "context->drawSelected.shader");
    ASSERT_MSG(selected.fragmentShader, "context->drawSelected.fragmentShader");
    ASSERT_MSG(selected.vertexShader, "context->drawSelected.vertexShader");
    GlProgram* program = selected.shader->GetProgram(draw->pass, selected.fragmentShader, selected.vertexShader);
    // A newly linked program is already selected and bound by GetProgram; this branch binds a
    // record that was found.
    if (program != selected.program) {
        selected.program = program;
        glUseProgram(program->program);
    }

    u32                deviceCount = 0;
    const float(*device)[4]        = nullptr;
    if (context->callbacks.DeviceGetConstants)
        context->callbacks.DeviceGetConstants(context->deviceId, &deviceCount, &device);

    // Cleared before the early return below, so the caller never reads locations left from an
    // earlier draw.
    for (u32 id = 0; id < GL_CONST_MATERIAL; ++id)
        draw->locations[id] = GL_LOCATION_NONE;
    if (!constants)
        return;
    for (const GlShaderConst& constant : *constants) {
        if (constant.id < GL_CONST_MATERIAL) {
            const GLint location = glGetUniformLocation(program->program, GlShaderConstName(constant.id));
            // Four registers at location 12 become 0x0004000C.
            if (location >= 0)
                draw->locations[constant.id] = GlShaderConstRegisters(constant.id, context->boneCount) << 16 |
                                               (u32)location;
            continue;
        }
        const u32   materialId = constant.id - GL_CONST_MATERIAL;
        const char* name       = context->callbacks.MatConstGetName ? context->callbacks.MatConstGetName(materialId)
                                                                    : nullptr;
        if (!name)
            continue;
        const GLint location = glGetUniformLocation(program->program, name);
        if (location < 0)
            continue;
        const float* value = FindValue(draw, materialId, deviceCount, device);
        // Without a value from the draw or the device, the uniform keeps what it last held.
        if (!value)
            continue;
        // GL keeps uniform values per program, so each record can remember what it sent. The table
        // starts at zero like GL's uniforms, so a first value of all zero bits needs no upload.
        // Locations past the table are sent every time.
        if ((u32)location < GL_PROGRAM_CACHED_LOCATIONS) {
            float* cached = program->values[location];
            if (std::memcmp(cached, value, sizeof(float[4])) == 0)
                continue;
            std::memcpy(cached, value, sizeof(float[4]));
        }
        glUniform4f(location, value[0], value[1], value[2], value[3]);
    }
}
