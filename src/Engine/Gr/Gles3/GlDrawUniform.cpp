// The uniforms of one draw (transforms with the clip plane in clip space, lights, constants, texture
// transforms, bump matrices), their cached writes, and the light, fog, haze and clip-plane commands.
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderConst.h"
#include "Engine/Gr/Gles3/GlShaderState.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/BackEnd/BackEndDevice.h"
#include "Engine/Gr/Model/GrModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A location word packs two halves: the uniform's location in the low 16 bits and its row count
// above them, so 0x00040007 is location 7 with 4 rows.
constexpr u32 LOCATION_MASK = 0xFFFF;
// GlDrawTime wraps at this period because a float loses resolution as it grows: just under 28800
// seconds its steps are still about 0.002 s, while an unwrapped file time would move in steps far
// too coarse for animation.
constexpr u64 TIME_PERIOD   = 288000000000ull;  // 8 hours in 100-ns units

GLint LocationOf(u32 word) {
    return (GLint)(word & LOCATION_MASK);
}

const float ZERO[4] = {0, 0, 0, 0};

GlGroupMatricesProc s_groupMatrices = nullptr;  // null: the core's

// grTexTrans and the view matrix are 3 x 4 in the programs, the others 4 x 4: the location word
// tells how many rows of the transposed matrix are sent.
void SetMatrix(GlContext* context, u32 word, const float m[16]) {
    if (word == GL_LOCATION_NONE)
        return;
    // The transpose works on a copy because m is often a matrix kept in GlDrawSelected, which
    // later draws still need in row-major form. Row k of the copy is column k of m, so a 3-row
    // uniform leaves out the last column, which is 0, 0, 0, 1 for an affine matrix.
    float t[16];
    std::memcpy(t, m, sizeof t);
    GlMatrixTranspose(t);
    GlUniformSetArray(context, word, t);
}

// The inverse of m (row-major) by Gauss-Jordan elimination in double precision; false when m is
// singular. No absolute threshold on the determinant as GlMatrixInvert has: an orthographic view of
// a wide area (a 6400 x 4800 map on a 64 x 48 window, depth 0..1000) has a determinant near 1e-10
// and an exact inverse all the same.
bool InvertPrecise(const float m[16], double out[16]) {
    // Each row holds m on the left and the identity on the right. The row operations that turn the
    // left half into the identity turn the right half into the inverse.
    double a[4][8];
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? (double)m[r * 4 + c] : (c - 4 == r ? 1.0 : 0.0);
    for (u32 col = 0; col < 4; ++col) {
        u32 pivot = col;
        // The largest remaining entry of the column becomes the pivot, which avoids dividing by a
        // zero or tiny diagonal entry while another row has a better one.
        for (u32 r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // The negated comparison rejects a NaN pivot as well as a zero one.
        if (!(std::fabs(a[pivot][col]) > 0.0))
            return false;
        if (pivot != col)
            for (u32 c = 0; c < 8; ++c)
                std::swap(a[pivot][c], a[col][c]);
        const double scale = 1.0 / a[col][col];
        for (u32 c = 0; c < 8; ++c)
            a[col][c] *= scale;
        // The column is cleared in the rows above the pivot as well as below it, so no back
        // substitution is needed afterwards.
        for (u32 r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0)
                continue;
            const double factor = a[r][col];
            for (u32 c = 0; c < 8; ++c)
                a[r][c] -= factor * a[col][c];
        }
    }
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) {
            out[r * 4 + c] = a[r][c + 4];
            // Very small pivots can still overflow to infinity. On a false return out may be
            // partly written, so the caller must not use it.
            if (!std::isfinite(out[r * 4 + c]))
                return false;
        }
    return true;
}

}  // namespace

// The source is held in one file-wide pointer, so it applies to the draws of every context.
// Passing null goes back to DdiModelGetGroupMatrices3x4.
void GlDrawSetGroupMatrixSource(GlGroupMatricesProc source) {
    s_groupMatrices = source;
}

// The remainder is taken in integers, before any rounding, and the division is done in double. A
// file time of 288010000000 leaves 10000000 and gives 1.0 second.
float GlDrawTime(u64 fileTime) {
    return (float)((double)(fileTime % TIME_PERIOD) / 10000000.0);
}

// ---- Cached uniform writes -------------------------------------------------------------------------
void GlUniformSet(GlContext* context, u32 word, const float value[4]) {
    if (word == GL_LOCATION_NONE)
        return;
    // glUniform4f writes to the program in use, and uniform values belong to a program. The
    // selected record must therefore be that of the program in use, and the cache lives in the
    // record.
    GlProgram* program  = context->drawSelected.program;
    const GLint location = LocationOf(word);
    ASSERT(program);
    if ((u32)location < GL_PROGRAM_CACHED_LOCATIONS) {
        float* cached = program->values[location];
        // The comparison is bitwise: 0.0 and -0.0 count as different and are sent again, while a
        // NaN with the same bits is skipped.
        if (std::memcmp(cached, value, sizeof(float[4])) == 0)
            return;
        std::memcpy(cached, value, sizeof(float[4]));
    }
    glUniform4f(location, value[0], value[1], value[2], value[3]);
}

// Works as GlUniformSet does, but with the program's separate constants table and a comparison by
// float value, so -0.0 over a cached 0.0 is not sent. Neither table sees writes made through the
// other, so a location should be written through one of the two only.
void GlUniformSetConst(GlContext* context, u32 word, const float value[4]) {
    if (word == GL_LOCATION_NONE)
        return;
    GlProgram* program  = context->drawSelected.program;
    const GLint location = LocationOf(word);
    ASSERT(program);
    if ((u32)location < GL_PROGRAM_CACHED_LOCATIONS) {
        float* cached = program->constants[location];
        // A NaN is never equal, so it is always sent.
        if (cached[0] == value[0] && cached[1] == value[1] && cached[2] == value[2] && cached[3] == value[3])
            return;
        std::memcpy(cached, value, sizeof(float[4]));
    }
    glUniform4f(location, value[0], value[1], value[2], value[3]);
}

void GlUniformSetArray(GlContext* context, u32 word, const float* rows) {
    if (word == GL_LOCATION_NONE)
        return;
    const u32   count    = word >> 16;
    const GLint location = LocationOf(word);
    // A word without a row count describes nothing to send. GlDrawSetTransforms builds the bones
    // word with its own count for this reason.
    if (!count)
        return;
    GlProgram* program = context->drawSelected.program;
    ASSERT(program);
    // Rows inside the table are compared and stored; rows past it cannot be, so an array that
    // reaches past the table is always sent.
    const u32 start  = (u32)location;
    // Number of leading rows that fall inside the table. An array of 12 rows that starts 4
    // locations before the table's end has 4 cached rows, so send starts out true.
    const u32 cached = start < GL_PROGRAM_CACHED_LOCATIONS ? std::min(count, GL_PROGRAM_CACHED_LOCATIONS - start) : 0;
    bool      send   = cached < count;
    if (cached) {
        float* table = program->values[start];
        // The table holds four floats per location and the rows are compared as one block, so row
        // n is taken to sit at location start + n. One changed row sends the whole array.
        if (std::memcmp(table, rows, cached * sizeof(float[4])) != 0) {
            std::memcpy(table, rows, cached * sizeof(float[4]));
            send = true;
        }
    }
    if (send)
        glUniform4fv(location, (GLsizei)count, rows);
}

// ---- State commands --------------------------------------------------------------------------------
u32 IGlDeviceSetLight(GlContext* context, const DdiCmdSetLight* cmd) {
    ASSERT_MSG(cmd->slot < GL_LIGHT_SLOTS, "lightIndex < arrsize(context->lights)");
    GlLight& light = context->lights[cmd->slot];
    light.type     = cmd->lightType;
    std::memcpy(light.position, cmd->vector, sizeof(light.position));
    // Colours arrive blue first.
    const float diffuse[4] = {cmd->color[2], cmd->color[1], cmd->color[0], 0};
    const float ambient[4] = {cmd->dualColor[2], cmd->dualColor[1], cmd->dualColor[0], 0};
    std::memcpy(light.diffuse, diffuse, sizeof(diffuse));
    std::memcpy(light.ambient, ambient, sizeof(ambient));
    // The scale comes from the full distance, while the stored range is capped at
    // GL_LIGHT_RANGE_MAX. A distance of 64 gives a scale of 0.5, which GlDrawSetLights sends
    // inverted as 2.
    light.rangeScale = 32.0f / cmd->farDist;
    light.range      = std::min(cmd->farDist, GL_LIGHT_RANGE_MAX);
    return DDI_RESULT_OK;
}

u32 IGlDeviceSetFog(GlContext* context, const DdiCmdSetFog* cmd) {
    context->fogEnabled = BackEndFogParams(cmd, context->fogParams, context->fogColor) ? 1 : 0;
    // While fog is off the last colour stays in fogArgb.
    if (context->fogEnabled)
        context->fogArgb = cmd->argbColor;
    return DDI_RESULT_OK;
}

u32 IGlDeviceSetHaze(GlContext* context, const DdiCmdSetHaze* cmd) {
    context->hazeEnabled = BackEndHazeParams(cmd, context->hazeParams);
    return DDI_RESULT_OK;
}

u32 IGlDeviceSetClipPlanes(GlContext* context, const DdiCmdSetClipPlanes* cmd) {
    BackEndStoreClipPlanes(context, cmd);
    // The planes are stored in either case, but the count that GlDrawSetTransforms tests changes
    // only for a command inside a frame.
    if (cmd->inFrame) {
        ASSERT_MSG(context->devContext != EGL_NO_CONTEXT, "context->devContext");
        context->clipPlanes = cmd->count;
    }
    return DDI_RESULT_OK;
}

// ---- Uniforms of a draw ----------------------------------------------------------------------------
void GlDrawSetLights(GlContext* context, GlDrawSelected* selected) {
    const u32* loc = selected->locations;
    GlUniformSet(context, loc[SHADER_CONST_LIGHT_AMBIENT], selected->ambient);
    for (u32 i = 0; i < selected->dirCount; ++i) {
        const u32 slot = selected->dirSlots[i];
        ASSERT_MSG(slot < GL_LIGHT_SLOTS, "lightIndex < arrsize(context->lights)");
        const GlLight& light  = context->lights[slot];
        const float    dir[4] = {light.position[0], light.position[1], light.position[2], 0};
        GlUniformSet(context, loc[SHADER_CONST_LIGHT_DIR_DIR0 + i], dir);
        GlUniformSet(context, loc[SHADER_CONST_LIGHT_DIR_DIFFUSE0 + i], light.diffuse);
    }
    for (u32 i = 0; i < selected->omniCount; ++i) {
        const u32 slot = selected->omniSlots[i];
        ASSERT_MSG(slot < GL_LIGHT_SLOTS, "lightIndex < arrsize(context->lights)");
        const GlLight& light      = context->lights[slot];
        // The fourth component is the light's far distance / 32, the inverse of rangeScale. The
        // capped range travels in the fourth component of the diffuse colour.
        const float    pos[4]     = {light.position[0], light.position[1], light.position[2], 1.0f / light.rangeScale};
        const float    diffuse[4] = {light.diffuse[0], light.diffuse[1], light.diffuse[2], light.range};
        GlUniformSet(context, loc[SHADER_CONST_LIGHT_PT_POS0 + i], pos);
        GlUniformSet(context, loc[SHADER_CONST_LIGHT_PT_DIFFUSE0 + i], diffuse);
    }
    // A program keeps its uniform values between draws, so without this the first directional
    // light of an earlier draw would still shine.
    if (!selected->dirCount) {
        GlUniformSet(context, loc[SHADER_CONST_LIGHT_DIR_DIR0], ZERO);
        GlUniformSet(context, loc[SHADER_CONST_LIGHT_DIR_DIFFUSE0], ZERO);
    }
}

void GlDrawSetClipPlane(GlContext* context, GlDrawSelected* selected) {
    GlProgram* program = context->drawSelected.program;
    if (!program || program->clipPlaneLocation < 0)
        return;
    // The record keeps the plane last sent to this program, apart from the values table. An
    // all-zero plane is sent like any other, which replaces the plane of an earlier draw.
    if (std::memcmp(program->clipPlane, selected->clipPlane, sizeof(program->clipPlane)) == 0)
        return;
    std::memcpy(program->clipPlane, selected->clipPlane, sizeof(program->clipPlane));
    glUniform4fv(program->clipPlaneLocation, 1, selected->clipPlane);
}

void GlDrawSetTransforms(GlContext* context, GlDrawSelected* selected, const GlBatchEntry* entry) {
    const DdiCmdDraw* item = entry->item;
    // Matrices, camera position and clip plane are loaded together and kept for the following
    // draws with the same frustum id.
    if (item->frustumId != selected->frustumId) {
        selected->frustumId = item->frustumId;
        float view[16], projection[16];
        Vec3  eye{};
        context->callbacks.FrustumGetData(item->frustumId, view, projection, &eye);
        selected->cameraPosition[0] = eye.x;
        selected->cameraPosition[1] = eye.y;
        selected->cameraPosition[2] = eye.z;
        selected->cameraPosition[3] = 1.0f;

        // Depth 0..w becomes GL's -w..w: z' = 2z - w.
        static const float DEPTH[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
        // With row vectors the depth mapping is applied last, so it multiplies from the right: z =
        // 0 becomes -w and z = w stays w. The result goes into one of the inputs, which
        // GlMatrixMultiply has to allow.
        GlMatrixMultiply(projection, projection, DEPTH);
        std::memcpy(selected->view, view, sizeof(view));
        std::memcpy(selected->projection, projection, sizeof(projection));
        // Built from the mapped projection, so the inverse taken below fits the clip positions
        // that GL sees.
        GlMatrixMultiply(selected->viewProj, view, projection);

        // The world plane q in clip space: q' = q x transpose(inverse(V x P)), so that
        // dot(clip position, q') is the world position's distance dot(p, q). Folding the plane
        // into the projection's z instead would also clip where the distance exceeds w and would
        // write the distance as depth.
        std::memset(selected->clipPlane, 0, sizeof(selected->clipPlane));
        if (context->clipPlanes) {
            ASSERT_MSG(context->clipPlanes == 1, "context->clipPlanes == 1");
            ASSERT(!context->clipPlaneArray.empty());
            // A singular view-projection (one that flattens depth, say) has lost what the plane
            // tests: the plane is left out and everything is drawn.
            const float* q = context->clipPlaneArray[0].data();
            double       inverse[16];
            // Component i is row i of the inverse times q. If the view-projection only doubles x,
            // the plane (1, 0, 0, -3) becomes (0.5, 0, 0, -3): world x = 5 has clip x = 10, and
            // both forms give the distance 2.
            if (InvertPrecise(selected->viewProj, inverse))
                for (u32 i = 0; i < 4; ++i)
                    selected->clipPlane[i] = (float)(inverse[i * 4 + 0] * q[0] + inverse[i * 4 + 1] * q[1] +
                                                     inverse[i * 4 + 2] * q[2] + inverse[i * 4 + 3] * q[3]);
        }
    }
    // These writes stay outside the frustum test because the program may have changed while the
    // frustum did not. The uniform cache drops the ones that the program already has.
    const u32* loc = selected->locations;
    SetMatrix(context, loc[SHADER_CONST_VIEW], selected->view);
    SetMatrix(context, loc[SHADER_CONST_PROJECTION], selected->projection);
    SetMatrix(context, loc[SHADER_CONST_VIEW_PROJ], selected->viewProj);

    // A flattened entry keeps the identity, so its world-view matrix equals the view matrix and no
    // bones are sent.
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!entry->flattened) {
        u32          groupCount = 0;
        const float* groups     = nullptr;
        (s_groupMatrices ? s_groupMatrices : DdiModelGetGroupMatrices3x4)(item->modelId, item->submodel, &groupCount,
                                                                          &groups);
        ASSERT_MSG(groupCount, "groupCount");
        // The row count in the location word is replaced by the model's own, three rows per group:
        // 5 groups send 15 rows. The groups are already in column-vector rows, so they go out
        // without a transpose.
        if (loc[SHADER_CONST_BONES] != GL_LOCATION_NONE)
            GlUniformSetArray(context, (loc[SHADER_CONST_BONES] & LOCATION_MASK) | (groupCount * 3) << 16, groups);
        // Group 0's rows (column-vector form) become the columns of the row-vector matrix.
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                world[c * 4 + r] = groups[r * 4 + c];
    }
    GlUniformSet(context, loc[SHADER_CONST_CAMERA_POSITION], selected->cameraPosition);
    float worldView[16], worldViewProj[16];
    // Row vectors multiply from the left, so the order is world, then view, then projection.
    GlMatrixMultiply(worldView, world, selected->view);
    GlMatrixMultiply(worldViewProj, worldView, selected->projection);
    SetMatrix(context, loc[SHADER_CONST_WORLD], world);
    SetMatrix(context, loc[SHADER_CONST_WORLD_VIEW], worldView);
    SetMatrix(context, loc[SHADER_CONST_WORLD_VIEW_PROJ], worldViewProj);
}

// Fills the constants that a shader lists by id. Ids below GL_CONST_MATERIAL take their value from
// the lights, the item colour or the fog. The others are material constants, found by name, whose
// value comes from the item, else from the device's table, else is zero.
void GlDrawSetConstants(GlContext* context, GlDrawSelected* selected, const GlShaderConstList* constants,
                        const GlBatchEntry* entry) {
    const GLuint program = selected->program->program;
    u32          deviceCount = 0;
    const float(*device)[4]  = nullptr;
    // The callback is optional. Without it deviceCount stays 0 and the device table is never read.
    if (context->callbacks.DeviceGetConstants)
        context->callbacks.DeviceGetConstants(context->deviceId, &deviceCount, &device);
    const DdiCmdDraw*      item    = entry->item;
    const GlMatConstValue* values  = (const GlMatConstValue*)item->constants;
    const GlMatConstValue* end     = values ? values + item->constantCount : values;
    // Also guards dirSlots[0], which names a light of this draw only when dirCount is not zero.
    // With noDir set, ids 7 and 15 are sent as zero.
    const bool             noDir   = !selected->dirCount || (item->materialFlags & GL_DRAW_ITEM_NO_DIR_LIGHTS);

    for (const GlShaderConst& constant : *constants) {
        const u32 id = constant.id;
        if (id < GL_CONST_MATERIAL) {
            const GLint location = glGetUniformLocation(program, GlShaderConstName(id));
            if (location < 0)
                continue;
            float value[4] = {0, 0, 0, 0};
            switch (id) {
                case 6: std::memcpy(value, selected->ambient, sizeof(value)); break;
                case 7:
                    if (!noDir)
                        std::memcpy(value, context->lights[selected->dirSlots[0]].diffuse, sizeof(value));
                    break;
                case 15:
                    if (!noDir)
                        std::memcpy(value, context->lights[selected->dirSlots[0]].position, sizeof(float[3]));
                    break;
                case 48:
                    // Unpacks ARGB into red, green, blue, alpha with the shifts 16, 8, 0 and 24:
                    // 0x80FF4000 gives 1.0, 0.251, 0 and 0.502.
                    for (u32 i = 0; i < 4; ++i)
                        value[i] = (float)((item->argbColor >> (i == 3 ? 24 : 16 - 8 * i)) & 0xFF) / 255.0f;
                    break;
                case 50: std::memcpy(value, context->fogColor, sizeof(value)); break;
                // The continue acts on the loop, so the zeroed value is not written over what
                // those steps set.
                default: continue;  // set by the steps of the draw
            }
            GlUniformSetConst(context, (u32)location, value);
            continue;
        }
        const u32   k    = id - GL_CONST_MATERIAL;
        const char* name = context->callbacks.MatConstGetName ? context->callbacks.MatConstGetName(k) : nullptr;
        if (!name)
            continue;
        const GLint location = glGetUniformLocation(program, name);
        if (location < 0)
            continue;
        // The binary search needs the item's constants sorted by ascending id. An item without
        // constants gives an empty range, and found equals end.
        const GlMatConstValue* found =
            std::lower_bound(values, end, k, [](const GlMatConstValue& v, u32 key) { return v.id < key; });
        const float* value = ZERO;
        if (found != end && found->id == k)
            value = found->value;
        else if (k < deviceCount)
            value = device[k];
        GlUniformSetConst(context, (u32)location, value);
    }
}

void GlDrawSetTexTransforms(GlContext* context, const GlBatchEntry* entry, GlDrawSelected* selected,
                            const u32* texGen, const u32* indexWords) {
    constexpr u32 MAX_COORDS = SHADER_MAX_STAGES;
    const u32     count      = selected->texCoordCount;
    ASSERT_MSG(count <= MAX_COORDS, "selected->texCoordCount <= arrsize(sourceCoords3d)");
    u32 is3d[MAX_COORDS]{}, indices[MAX_COORDS]{};
    for (u32 i = 0; i < count; ++i) {
        // Bit 16 of the texGen word asks for a three-dimensional source coordinate.
        is3d[i]    = (texGen[i] >> 16) & 1;
        // GL_PASS_NONE is tested before masking, since the mask could turn it into an ordinary
        // transform index.
        indices[i] = indexWords[i] == GL_PASS_NONE ? GL_PASS_NONE : indexWords[i] & GL_INDEX_TRANSFORM_MASK;
    }
    const float* transforms = nullptr;
    // One call fetches the transforms of all coordinates. The result has 16 floats for each
    // coordinate, skipped ones included, so it is indexed by i and not by a running count.
    context->callbacks.ModelGetTexTransforms(entry->item->modelId, count, indices, is3d, &transforms);
    for (u32 i = 0; i < count; ++i) {
        const u32 word = selected->locations[SHADER_CONST_TEX_TRANS0 + i];
        if (indices[i] == GL_PASS_NONE || word == GL_LOCATION_NONE)
            continue;
        SetMatrix(context, word, transforms + 16 * i);
    }
}

// Copies the bump matrices of the flagged stages into the fragment state and uploads that state at
// most once, after the loop. Stages without GL_INDEX_BUMP keep what was stored before.
void GlDrawSetPerturbation(GlContext* context, const GlBatchEntry* entry, u32 count, const u32* indexWords) {
    ASSERT(count <= SHADER_MAX_STAGES);
    u32 indices[SHADER_MAX_STAGES]{};
    for (u32 i = 0; i < count; ++i)
        indices[i] = indexWords[i] == GL_PASS_NONE ? GL_PASS_NONE : indexWords[i] & GL_INDEX_TRANSFORM_MASK;
    const float* arrays = nullptr;
    context->callbacks.ModelGetTexArrays(entry->item->modelId, count, indices, &arrays);
    bool changed = false;
    for (u32 i = 0; i < count; ++i) {
        if (indexWords[i] == GL_PASS_NONE || !(indexWords[i] & GL_INDEX_BUMP))
            continue;
        const float* value = arrays + 4 * i;
        u32          first;
        // The bits are compared as an integer because 0xFFFFFFFF is a NaN as a float, and a NaN
        // equals nothing.
        std::memcpy(&first, value, sizeof first);
        ASSERT_MSG(first != 0xFFFFFFFF, "*(const dword *)&perturbMatrix[coord][0][0] != (dword)-1");
        ASSERT_MSG(std::fabs(value[0]) <= 1.0f, "fabs(value.x) <= 1.0f");
        ASSERT_MSG(std::fabs(value[1]) <= 1.0f, "fabs(value.y) <= 1.0f");
        ASSERT_MSG(std::fabs(value[2]) <= 1.0f, "fabs(value.z) <= 1.0f");
        ASSERT_MSG(std::fabs(value[3]) <= 1.0f, "fabs(value.w) <= 1.0f");
        float* stored = context->fragmentState.bumpEnvMat[i];
        if (std::memcmp(stored, value, sizeof(float[4])) != 0) {
            std::memcpy(stored, value, sizeof(float[4]));
            changed = true;
        }
    }
    if (changed)
        GlStateUploadUniforms(context);
}
