// The draw batch: its items uploaded and ordered by sort key and, within one key, by vertex format;
// each material shader's passes drawn over its run of items with their textures, lights, vertex
// shader, depth and colour state, transforms and constants.
#include "Engine/Gr/Dx9/Dx9Draw.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/MathVec.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/BackEnd/BackEndDrawOrder.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/ShaderGen/ShaderConst.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace dx9_draw {

// Replays a batch as a chain of records, going over a run of equal shader state once per pass.
// IDxDrawBatch begins the scene, has Parse prepare the buffers and build the chain, then applies a
// pass and gives records with a vertex buffer to Draw. Draw selects the vertex shader before
// sending constants, because that call fills the register table the Set functions look up. The
// drawSelected block in the context remembers what was last sent so that equal values can be
// skipped, and it has to stay in step with the device. The record list is shared, so two batches
// must not overlap.
constexpr u32 NONE = 0xFFFFFFFF;

// Item flags.
constexpr u32 ITEM_DEPTH_EQUAL  = 0x4;
// Lets passes after the first test with less-or-equal, where SetDepth would otherwise demand equal
// depth.
constexpr u32 ITEM_DEPTH_LEQUAL = 0x40;
constexpr u32 ITEM_NO_FOG       = 0x100;
constexpr u32 ITEM_NO_MSAA      = 0x200;
constexpr u32 ITEM_NO_DIR_LIGHT = 0x1000;
// Any one of the three bits counts. It matters to SetDepth for shaders that carry both
// STATE_SORTED_DEPTH and STATE_DEPTH_KEEP, and it turns their depth writes off.
constexpr u32 ITEM_SORTED       = 0x20000 | 0x40000 | 0x80000;
// Shader flags.
constexpr u32 STATE_NO_DEPTH_TEST  = 0x80;
constexpr u32 STATE_NO_DEPTH_WRITE = 0x100;
// Has an effect only beside STATE_SORTED_DEPTH: depth writes then survive for items with none of
// the ITEM_SORTED bits.
constexpr u32 STATE_DEPTH_KEEP     = 0x400000;
// Any one of these three bits is enough to stop depth writes.
constexpr u32 STATE_NO_WRITE_MASK  = 0x800000 | 0x1000000 | 0x2000000;
constexpr u32 STATE_SORTED_DEPTH   = 0x4000000;
constexpr u32 STATE_FACTOR_COLOR   = 0x20000;
constexpr u32 STATE_FACTOR_ZERO    = 0x40000;
constexpr u32 STATE_LIT            = 0x80000;
// Pulls each later pass slightly nearer in depth, in proportion to its pass number; pass 0 gets no
// bias.
constexpr u32 STATE_PASS_BIAS      = 0x40000000;
// Pass flags.
constexpr u32 PASS_NO_COLOR      = 0x4;
constexpr u32 PASS_ALPHA_ONLY    = 0x8;
constexpr u32 PASS_DEPTH_LEQUAL  = 0x10;
constexpr u32 PASS_NO_DEPTH_TEST = 0x20;
constexpr u32 PASS_NO_DEPTH_WRITE = 0x40;
constexpr u32 PASS_BUMP_MATRIX   = 0x400;
constexpr u32 PASS_TEX_TRANSFORM = 0x800;
// Transform index words of a pass.
constexpr u32 INDEX_TRANSFORM_MASK = 0xFF;
constexpr u32 INDEX_BUMP           = 0x100;

// One item of the batch with its prepared buffers. The item, group and state pointers refer to
// command data that the record does not own, so they must stay valid until the batch has been
// drawn.
struct DrawRecord {
    const DdiCmdDraw*      item;
    // May be null: the record then draws with no textures and a distance of 0.
    const DdiCmdDrawGroup* group;
    // Parse accepts null here and uses shader flags of 0, but the draw loop asserts that it is
    // set. Runs are told apart by comparing this pointer, not the contents behind it.
    const DdiCmdDrawState* state;
    // A null vertex buffer in here makes the draw loop pass over the record; a null index buffer
    // selects the non-indexed draw.
    DxBufferPrepared       prepared;
    // Index into s_records of the next record in draw order; a negative value ends the chain.
    // Indices, unlike pointers, survive growth of the vector.
    s32                    next;
};

// Process-wide, reused by every batch (the back end's one thread).
std::vector<DrawRecord> s_records;
// Head of the chain, which need not be element 0 of s_records, since the draw order lives in the
// next links.
s32                     s_first = -1;

Dx9GroupMatricesProc s_groupMatrices = nullptr;  // null: the core's

const DdiCoreCallbacks& Core() {
    return Dx9DdiCallbacks();
}

// The callback runs for a record while the chain is being built: it prepares the buffers first,
// because the vertex format it hands back for the ordering is known only after that. Geosets are
// also given the shader flags.
void Parse(Dx9Context* context, const DdiCmdDrawBatch* cmd) {
    BackEndDrawBatchBuild(cmd, s_records, s_first, [context](DrawRecord& entry) {
        if (entry.item->hdr.type == DDI_CMD_DRAW_GEOSET)
            IDxBufferPrepareGeoset(context, entry.state ? entry.state->shaderFlags : 0, entry.item, &entry.prepared);
        else
            IDxBufferFillDynamic(context, entry.item, &entry.prepared);
        return entry.prepared.fvf;
    });
}

// A render state the draw keeps in its own cache.
void SetState(Dx9Context* context, u32* cache, u32 state, u32 value) {
    // An equal value causes no device call, so a state changed on the device without updating its
    // cache would go unnoticed here.
    if (*cache == value)
        return;
    DX_ASSERT_RESULT(context->device->SetRenderState(state, value));
    *cache = value;
}

void Vec4(float out[4], float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// Reorders ARGB bytes to red, green, blue, alpha and scales them to 0..1. For example 0x80FF0000
// becomes (1, 0, 0, 0.502).
void Color(float out[4], u32 argb) {
    Vec4(out, (float)(argb >> 16 & 0xFF) / 255.0f, (float)(argb >> 8 & 0xFF) / 255.0f, (float)(argb & 0xFF) / 255.0f,
         (float)(argb >> 24) / 255.0f);
}

// One engine constant of one register (register word -1: the shader does not read it).
void SetConst(Dx9Context* context, u32 id, const float value[4]) {
    // The low 16 bits of a register word are the first register and the high 16 bits the register
    // count; a single vector needs just the first.
    const u32 word = context->drawSelected.constRegs[id];
    if (word != NONE)
        IDxSetVertexConstant(context, word & 0xFFFF, value);
}

// A matrix, transposed, into as many registers as its register word counts (at most 4).
void SetMatrix(Dx9Context* context, u32 id, const float m[16]) {
    const u32 word = context->drawSelected.constRegs[id];
    if (word == NONE)
        return;
    // Works on a copy because the caller goes on using the matrix. With word 0x00030008, three
    // rows go to registers 8 to 10; after the transpose these hold the first three columns of the
    // source matrix.
    float t[16];
    std::memcpy(t, m, sizeof(t));
    DxMatrixTranspose(t);
    const u32 rows = std::min(4u, word >> 16);
    IDxSetVertexConstants(context, (word & 0xFFFF) | rows << 16, (const float(*)[4])t);
}

// The textures of the pass's layers from the group's material; a layer past the material's
// textures binds none, reported once per material and layer.
void BindTextures(Dx9Context* context, const DrawRecord& record, u32 layerCount, const u32* layers) {
    u32        textures[DX9_TEXTURE_MAX_SAMPLERS];
    u32        count = 0;
    const u32* ids   = nullptr;
    // The callback is optional. Without it, or without a group, count stays 0 and ids stays null,
    // and the range test below keeps ids from being read.
    if (record.group && Core().MaterialGetTextures)
        Core().MaterialGetTextures(record.group->textureSetId, &count, &ids);
    // Keeps the writes inside the fixed array when a pass names more layers than there are
    // samplers.
    layerCount = std::min(layerCount, DX9_TEXTURE_MAX_SAMPLERS);
    for (u32 i = 0; i < layerCount; ++i) {
        textures[i] = DDI_INVALID_ID;
        if (!layers || layers[i] == NONE || !record.group)
            continue;
        if (layers[i] < count) {
            textures[i] = ids[layers[i]];
            continue;
        }
        // Material in the high half and layer in the low half, so each pair has its own key. Layer
        // 3 of material 5 gives 0x0000000500000003. The list lives in the context, so a pair stays
        // reported across batches.
        const u64 key = (u64)record.group->textureSetId << 32 | layers[i];
        std::vector<u64>& reported = context->reportedLayers;
        if (std::find(reported.begin(), reported.end(), key) != reported.end())
            continue;
        reported.push_back(key);
        LogMsg(LOG_ERROR, "Texture layer %u of material %u is beyond its %u textures", layers[i],
               record.group->textureSetId, count);
    }
    // Runs even when no layer resolved: the invalid ids are passed on, so each of the layerCount
    // entries has a defined value.
    IDxTextureBind(context, layerCount, textures, record.group ? record.group->distance : 0.0f);
}

// Splits the lights named by the item's mask into directional and omni slot lists and sums their
// ambient. Its two counts go on to choose the vertex shader, so it has to run before that choice.
void CollectLights(Dx9Context* context, const DdiCmdDraw* item) {
    Dx9DrawSelected& selected = context->drawSelected;
    std::memset(selected.ambient, 0, sizeof(selected.ambient));
    selected.dirCount = selected.omniCount = 0;
    for (u32 mask = item->lightMask; mask;) {
        // Takes the highest set bit first: mask 0x5 yields slot 2 and then slot 0. The loop
        // condition keeps zero away from __builtin_clz, whose result is undefined for it.
        const u32 slot = 31 - (u32)__builtin_clz(mask);
        mask &= ~(1u << slot);
        const Dx9Light& light = context->lights[slot];
        if (light.type == GR_LIGHT_DIRECTIONAL) {
            // At most eight lights of a kind are listed and further ones are dropped. Because of
            // the order above, the higher slots win.
            if (selected.dirCount < 8 && !(item->materialFlags & ITEM_NO_DIR_LIGHT))
                selected.dirSlots[selected.dirCount++] = (s32)slot;
        } else {
            ASSERT_MSG(light.type == GR_LIGHT_OMNI,
                       "(light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI)");
            if (selected.omniCount < 8)
                selected.omniSlots[selected.omniCount++] = (s32)slot;
        }
        // Lights left out of the lists, by the limit of eight or by ITEM_NO_DIR_LIGHT, still add
        // their ambient part.
        for (u32 i = 0; i < 3; ++i)
            selected.ambient[i] += light.ambient[i];
    }
}

// Uploads what CollectLights gathered. Slots in the lists index context->lights, while constant
// ids follow list position, so the first listed light lands in constant 0 whatever its slot.
void SetLightConstants(Dx9Context* context) {
    const Dx9DrawSelected& selected = context->drawSelected;
    SetConst(context, SHADER_CONST_LIGHT_AMBIENT, selected.ambient);
    float value[4];
    for (u32 i = 0; i < selected.dirCount; ++i) {
        const Dx9Light& light = context->lights[selected.dirSlots[i]];
        Vec4(value, light.vector[0], light.vector[1], light.vector[2], 0);
        SetConst(context, SHADER_CONST_LIGHT_DIR_DIR0 + i, value);
        SetConst(context, SHADER_CONST_LIGHT_DIR_DIFFUSE0 + i, light.diffuse);
    }
    // With no directional light, the first one is written as zero so that a shader reading it does
    // not pick up the light of an earlier draw.
    if (!selected.dirCount) {
        Vec4(value, 0, 0, 0, 0);
        SetConst(context, SHADER_CONST_LIGHT_DIR_DIR0, value);
        SetConst(context, SHADER_CONST_LIGHT_DIR_DIFFUSE0, value);
    }
    for (u32 i = 0; i < selected.omniCount; ++i) {
        const Dx9Light& light = context->lights[selected.omniSlots[i]];
        Vec4(value, light.vector[0], light.vector[1], light.vector[2], 1.0f / light.inverseRange);
        SetConst(context, SHADER_CONST_LIGHT_PT_POS0 + i, value);
        Vec4(value, light.diffuse[0], light.diffuse[1], light.diffuse[2], light.range);
        SetConst(context, SHADER_CONST_LIGHT_PT_DIFFUSE0 + i, value);
    }
}

// Works out the depth test, comparison, write and bias from the shader, pass and item flags
// together. Later tests override earlier ones, so their order matters.
void SetDepth(Dx9Context* context, const DrawRecord& record, u32 pass, u32 passFlags) {
    const u32 stateFlags = record.state->shaderFlags, itemFlags = record.item->materialFlags;
    u32       func       = D3DCMP_ALWAYS;
    bool      write      = false, test = true;
    // With depth disabled, the starting values stand: always pass, no write. The test itself stays
    // enabled unless a flag below clears it.
    if (!context->depthDisabled) {
        // The first pass lays down depth, and later passes match those same pixels with an equal
        // test unless a flag relaxes it.
        func = pass == 0 || (passFlags & PASS_DEPTH_LEQUAL) || (itemFlags & ITEM_DEPTH_LEQUAL) ? D3DCMP_LESSEQUAL
                                                                                              : D3DCMP_EQUAL;
        // Writes are on unless a flag forbids them. A STATE_SORTED_DEPTH shader writes just when
        // STATE_DEPTH_KEEP is set and the item has no ITEM_SORTED bit.
        write = !((stateFlags & STATE_NO_WRITE_MASK) ||
                  ((stateFlags & STATE_SORTED_DEPTH) &&
                   (!(stateFlags & STATE_DEPTH_KEEP) || (itemFlags & ITEM_SORTED))));
    }
    if ((stateFlags & STATE_NO_DEPTH_WRITE) || (passFlags & PASS_NO_DEPTH_WRITE))
        write = false;
    if ((stateFlags & STATE_NO_DEPTH_TEST) || (passFlags & PASS_NO_DEPTH_TEST))
        test = false;
    // Comes last so that it wins over every comparison chosen above, including the one for
    // disabled depth.
    if (itemFlags & ITEM_DEPTH_EQUAL)
        func = D3DCMP_EQUAL;
    Dx9DrawSelected& selected = context->drawSelected;
    SetState(context, &selected.depthTest, D3DRS_ZENABLE, test ? 1 : 0);
    SetState(context, &selected.depthFunc, D3DRS_ZFUNC, func);
    SetState(context, &selected.depthWrite, D3DRS_ZWRITEENABLE, write ? 1 : 0);
    // Pass 2 gives -2/65535, about -0.0000305.
    const float bias = pass && (stateFlags & STATE_PASS_BIAS) ? -(float)pass / 65535.0f : 0.0f;
    if (bias != context->drawSelected.depthBias) {
        // Direct3D takes the bias as the float's bit pattern in an integer, so the bytes are
        // copied instead of the value being converted.
        u32 word;
        std::memcpy(&word, &bias, 4);
        DX_ASSERT_RESULT(context->device->SetRenderState(D3DRS_DEPTHBIAS, word));
        context->drawSelected.depthBias = bias;
    }
}

// Loads camera matrices when the frustum changes, then derives the item's world matrix and the
// products. It needs the register table of the vertex shader just selected, which is why the
// matrices are sent again for each record even when the camera is the same.
void SetTransforms(Dx9Context* context, const DrawRecord& record) {
    Dx9DrawSelected&  selected = context->drawSelected;
    const DdiCmdDraw* item     = record.item;
    // Matrices are kept by frustum id alone, so changed data under the same id is not seen here.
    // IDxDrawBatch invalidates the id at its end, which makes the next batch fetch again.
    if (item->frustumId != selected.frustumId) {
        selected.frustumId = item->frustumId;
        Vec3 eye{};
        Core().FrustumGetData(item->frustumId, selected.view, selected.projection, &eye);
        Vec4(selected.eye, eye.x, eye.y, eye.z, 1);
        DxMatrixMultiply(selected.viewProj, selected.view, selected.projection);
        if (context->clipPlanes && !context->clipPlaneArray.empty()) {
            ASSERT_MSG(context->clipPlanes == 1, "context->clipPlanes == 1");
            // The world plane in clip space: q x transpose(inverse(V x P)), folded into z. A
            // singular view-projection (one that flattens depth, say) has lost what the plane
            // tests: the plane is left out and everything is drawn.
            float inverse[16];
            std::memcpy(inverse, selected.viewProj, sizeof(inverse));
            if (DxMatrixInverse(inverse)) {
                DxMatrixTranspose(inverse);
                // The fold replaces clip-space z with the plane's dot product with the world
                // position, and Direct3D clips z below 0. For the plane (0, 1, 0, -2), a point at
                // height 5 gets z = 3, while one at height 1 gets z = -1 and is cut away.
                const float* q        = context->clipPlaneArray[0].data();
                float        fold[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                for (u32 j = 0; j < 4; ++j)
                    fold[j * 4 + 2] = q[0] * inverse[0 * 4 + j] + q[1] * inverse[1 * 4 + j] +
                                      q[2] * inverse[2 * 4 + j] + q[3] * inverse[3 * 4 + j];
                // The changed projection is stored too, so shaders that multiply view and
                // projection themselves clip the same way as those using the combined matrix.
                DxMatrixMultiply(selected.projection, selected.projection, fold);
                DxMatrixMultiply(selected.viewProj, selected.view, selected.projection);
            }
        }
    }
    SetMatrix(context, SHADER_CONST_VIEW, selected.view);
    SetMatrix(context, SHADER_CONST_PROJECTION, selected.projection);
    SetMatrix(context, SHADER_CONST_VIEW_PROJ, selected.viewProj);

    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Software-prepared records send no bones and keep the identity as world matrix, so their
    // world-view product equals the view.
    if (!record.prepared.software) {
        u32          count  = 0;
        const float* groups = nullptr;
        (s_groupMatrices ? s_groupMatrices : DdiModelGetGroupMatrices3x4)(item->modelId, item->submodel, &count,
                                                                          &groups);
        ASSERT_MSG(count && groups, "groupCount");
        // Each group matrix takes three registers, so 4 groups upload 12. The count comes from the
        // model and replaces the one in the register word. The world matrix below is built from
        // the first group alone.
        const u32 word = selected.constRegs[SHADER_CONST_BONES];
        if (word != NONE)
            IDxSetVertexConstants(context, (word & 0xFFFF) | (count * 3) << 16, (const float(*)[4])groups);
        // The group matrix's rows are the world matrix's first three columns.
        for (u32 c = 0; c < 3; ++c)
            for (u32 r = 0; r < 4; ++r)
                world[r * 4 + c] = groups[c * 4 + r];
    }
    SetConst(context, SHADER_CONST_CAMERA_POSITION, selected.eye);
    SetMatrix(context, SHADER_CONST_WORLD, world);
    float product[16];
    DxMatrixMultiply(product, world, selected.view);
    SetMatrix(context, SHADER_CONST_WORLD_VIEW, product);
    DxMatrixMultiply(product, world, selected.viewProj);
    SetMatrix(context, SHADER_CONST_WORLD_VIEW_PROJ, product);
}

// The model's constant of a material constant id (records {id, x, y, z, w} sorted by id).
const float* FindModelConstant(const DdiCmdDraw* item, u32 id) {
    if (!item->constants)
        return nullptr;
    const u8* base = (const u8*)item->constants;
    // Binary search over the half-open range lo..hi of 20-byte records: a 4-byte id followed by
    // four floats. Unsorted records would make it miss ids that are there.
    u32       lo = 0, hi = item->constantCount;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        u32       key;
        std::memcpy(&key, base + (size_t)mid * 20, 4);
        if (key == id)
            return (const float*)(base + (size_t)mid * 20 + 4);
        if (key < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Fills the pixel constants the pass asks for. Bindings come in pairs of constant id and register
// word; a value with no source is sent as zeros, so nothing from an earlier draw remains in the
// register.
void SetMaterialConstants(Dx9Context* context, const DrawRecord& record, const Dx9ShaderBindings& bindings) {
    const Dx9DrawSelected& selected = context->drawSelected;
    u32                    deviceCount = 0;
    const float(*deviceValues)[4]      = nullptr;
    bool                   asked       = false;
    for (size_t i = 0; i + 1 < bindings.size(); i += 2) {
        const u32 id = bindings[i], reg = bindings[i + 1] & 0xFFFF;
        float     value[4] = {0, 0, 0, 0};
        switch (id) {
            case SHADER_CONST_LIGHT_AMBIENT: std::memcpy(value, selected.ambient, 16); break;
            case SHADER_CONST_LIGHT_DIR_DIFFUSE0:
                if (selected.dirCount && !(record.item->materialFlags & ITEM_NO_DIR_LIGHT))
                    std::memcpy(value, context->lights[selected.dirSlots[0]].diffuse, 16);
                break;
            case SHADER_CONST_LIGHT_DIR_DIR0:
                // Copies three floats, leaving w at 0. No item flag is tested, since CollectLights
                // lists no directional light for items with ITEM_NO_DIR_LIGHT.
                if (selected.dirCount)
                    std::memcpy(value, context->lights[selected.dirSlots[0]].vector, 12);
                break;
            case SHADER_CONST_MODEL_COLOR: Color(value, record.item->argbColor); break;
            case SHADER_CONST_HAZE_COLOR: std::memcpy(value, context->fogColor, 16); break;
            default: {
                // Built-in ids without a case above are left unset. Ids from SHADER_CONST_COUNT up
                // are material constants, numbered from 0 after the subtraction.
                if (id < SHADER_CONST_COUNT)
                    continue;
                const u32 k = id - SHADER_CONST_COUNT;
                // The model's own value comes first, then the device's, then zeros.
                if (const float* model = FindModelConstant(record.item, k)) {
                    std::memcpy(value, model, 16);
                } else {
                    // The device table is fetched at most once per call, and not at all when the
                    // model supplies every material constant.
                    if (!asked && Core().DeviceGetConstants)
                        Core().DeviceGetConstants(context->deviceId, &deviceCount, &deviceValues);
                    asked = true;
                    if (k < deviceCount)
                        std::memcpy(value, deviceValues[k], 16);
                }
            }
        }
        IDxSetPixelConstant(context, reg, value);
    }
}

// Asks the model for one 4x4 matrix per texture coordinate and uploads those that have both a
// transform index and a register in the vertex shader.
void SetTexTransforms(Dx9Context* context, const DrawRecord& record, const u32* texGen, const u32* transforms) {
    const u32 count = context->drawSelected.texCoordCount;
    ASSERT_MSG(count <= 7, "selected->texCoordCount <= arrsize(sourceCoords3d)");
    u32 is3d[8]{}, indices[8]{};
    for (u32 i = 0; i < count; ++i) {
        // Bit 16 of the generator word marks a 3D source coordinate. For the index, a transform
        // word of 0x103 keeps 3, its upper bits being flags.
        is3d[i]    = texGen ? (texGen[i] >> 16) & 1 : 0;
        indices[i] = transforms[i] == NONE ? NONE : transforms[i] & INDEX_TRANSFORM_MASK;
    }
    const float* matrices = nullptr;
    Core().ModelGetTexTransforms(record.item->modelId, count, indices, is3d, &matrices);
    for (u32 i = 0; i < count; ++i)
        if (indices[i] != NONE && context->drawSelected.constRegs[SHADER_CONST_TEX_TRANS0 + i] != NONE)
            SetMatrix(context, SHADER_CONST_TEX_TRANS0 + i, matrices + 16 * i);
}

// Sends a 2x2 matrix of four floats to the texture stage of each coordinate marked INDEX_BUMP.
// These go to the device each time, with no cached value to compare.
void SetBumpMatrices(Dx9Context* context, const DrawRecord& record, const u32* transforms) {
    const u32 count = context->drawSelected.texCoordCount;
    u32       indices[8]{};
    for (u32 i = 0; i < count && i < 8; ++i)
        indices[i] = transforms[i] == NONE ? NONE : transforms[i] & INDEX_TRANSFORM_MASK;
    const float* arrays = nullptr;
    Core().ModelGetTexArrays(record.item->modelId, count, indices, &arrays);
    for (u32 i = 0; i < count && i < 8; ++i) {
        if (transforms[i] == NONE || !(transforms[i] & INDEX_BUMP))
            continue;
        const float* m = arrays + 4 * i;
        // The first float is compared as raw bits, because 0xFFFFFFFF is a NaN pattern and a float
        // comparison with it would never be equal.
        u32          first;
        std::memcpy(&first, m, 4);
        ASSERT_MSG(first != 0xFFFFFFFF, "*(const dword *)&perturbMatrix[coord][0][0] != (dword)-1");
        ASSERT_MSG(std::fabs(m[0]) <= 1.0f, "fabs(perturbMatrix[coord][0][0]) <= 1.0f");
        ASSERT_MSG(std::fabs(m[1]) <= 1.0f, "fabs(perturbMatrix[coord][0][1]) <= 1.0f");
        ASSERT_MSG(std::fabs(m[2]) <= 1.0f, "fabs(perturbMatrix[coord][1][0]) <= 1.0f");
        ASSERT_MSG(std::fabs(m[3]) <= 1.0f, "fabs(perturbMatrix[coord][1][1]) <= 1.0f");
        // Relies on the four matrix states having consecutive numbers, 00, 01, 10, 11, and passes
        // each float as its bit pattern.
        for (u32 k = 0; k < 4; ++k) {
            u32 word;
            std::memcpy(&word, m + k, 4);
            DX_ASSERT_RESULT(context->device->SetTextureStageState(i, D3DTSS_BUMPENVMAT00 + k, word));
        }
    }
}

// What Dx9ShaderApplyPass reports about the current pass. It is filled at the start of a run and
// reused for the records that follow, so the arrays it points to must outlive the run.
struct PassState {
    const Dx9ShaderBindings* constants  = nullptr;
    const u32*               layers     = nullptr;
    const u32*               texGen     = nullptr;
    const u32*               transforms = nullptr;
    u32                      layerCount = 0, texCoordCount = 0, passFlags = 0, isLast = 1;
};

// Totals for one batch, handed to the performance callback at its end. Materials and passes count
// texture bindings in Draw, not distinct materials.
struct Counters {
    u32 draws = 0, materials = 0, passes = 0;
};

// One record with the current pass.
void Draw(Dx9Context* context, const DrawRecord& record, u32 pass, bool runStarted, const PassState& state,
          Counters* counters) {
    Dx9DrawSelected&  selected = context->drawSelected;
    const DdiCmdDraw* item     = record.item;
    // Textures depend on group and pass, so records sharing both keep their bindings. A new run
    // binds again because the layers of another shader may differ.
    if (runStarted || record.group != selected.group || pass != selected.pass) {
        selected.group = record.group;
        selected.pass  = pass;
        BindTextures(context, record, state.layerCount, state.layers);
        ++counters->passes;
        if (pass == 0)
            ++counters->materials;
    }
    const u32  stateFlags = record.state->shaderFlags;
    // Vertices that carry their own diffuse colour are drawn without lights even under a lit
    // shader.
    const bool lit        = (stateFlags & STATE_LIT) && !(record.prepared.fvf & D3DFVF_DIFFUSE);
    if (lit) {
        CollectLights(context, item);
    } else {
        selected.dirCount = selected.omniCount = 0;
    }
    if (!Dx9ShaderSetVertexShader(context, record.state->shaderId, item->materialFlags, pass, record.prepared.fvf,
                                  selected.dirCount, selected.omniCount, item->constants,
                                  item->constants ? item->constantCount : 0, selected.constRegs))
        return;  // logged by the shader code; the pass is skipped for this record
    // Has to follow the shader selection, which decides the registers these constants go to.
    if (lit)
        SetLightConstants(context);

    // PASS_NO_COLOR wins over PASS_ALPHA_ONLY; 0xF enables all four channels.
    const u32 colorWrite = state.passFlags & PASS_NO_COLOR     ? 0
                           : state.passFlags & PASS_ALPHA_ONLY ? D3DCOLORWRITEENABLE_ALPHA
                                                               : 0xF;
    if (colorWrite != selected.colorWrite) {
        context->device->SetRenderState(D3DRS_COLORWRITEENABLE, colorWrite);
        selected.colorWrite = colorWrite;
    }
    // The colour-write and texture-factor results are not checked.
    u32 factor = selected.textureFactor;
    // Zero wins over the item colour. With neither flag the factor keeps its last value and
    // nothing is sent.
    if (stateFlags & STATE_FACTOR_ZERO)
        factor = 0;
    else if (stateFlags & STATE_FACTOR_COLOR)
        factor = item->argbColor;
    if (factor != selected.textureFactor) {
        context->device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
        selected.textureFactor = factor;
    }
    float value[4];
    Color(value, item->argbColor);
    SetConst(context, SHADER_CONST_MODEL_COLOR, value);

    // Disabled fog is folded in as the item's no-fog bit, so one comparison catches a change of
    // either. With fog off, an item with flags 0 gives 0x100.
    const u32 flags = item->materialFlags | (context->fogEnabled ? 0 : ITEM_NO_FOG);
    const u32 changed = flags ^ selected.renderFlags;
    selected.renderFlags = flags;
    if (changed & ITEM_NO_FOG)
        DX_ASSERT_RESULT(context->device->SetRenderState(D3DRS_FOGENABLE, (flags & ITEM_NO_FOG) ? 0 : 1));
    if ((changed & ITEM_NO_MSAA) && context->msaaType)
        DX_ASSERT_RESULT(context->device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, (flags & ITEM_NO_MSAA) ? 0 : 1));

    SetDepth(context, record, pass, state.passFlags);
    SetConst(context, SHADER_CONST_HAZE_COLOR, context->fogColor);
    SetConst(context, SHADER_CONST_HAZE_HEIGHT, context->hazeParams);
    SetConst(context, SHADER_CONST_HAZE_PARAMS, context->fogParams);
    SetTransforms(context, record);
    if (state.constants && !state.constants->empty())
        SetMaterialConstants(context, record, *state.constants);
    // The remainder wraps the clock every 28800 seconds, or 8 hours, before it becomes a float.
    // Near that limit a float still resolves about 0.002 seconds; an unwrapped time would be far
    // too coarse to animate with.
    if (selected.constRegs[SHADER_CONST_TIME] != NONE) {
        const float seconds = (float)((double)(TimeGetFileTime() % 288000000000ull) / 10000000.0);
        Vec4(value, seconds, seconds, seconds, seconds);
        SetConst(context, SHADER_CONST_TIME, value);
    }
    if ((state.passFlags & PASS_TEX_TRANSFORM) && state.transforms)
        SetTexTransforms(context, record, state.texGen, state.transforms);
    if ((state.passFlags & PASS_BUMP_MATRIX) && state.transforms)
        SetBumpMatrices(context, record, state.transforms);

    IDxBufferSetStream(context, &selected, record.prepared.vertex);
    // Buffers may be parts of larger ones, so the draw starts at the range's offset. Indices count
    // from the item's own first vertex, as firstVertex is passed as the base; 36 indices make 12
    // triangles.
    u32 firstVertex = 0, vertexCount = 0;
    IDxBufferGetRange(record.prepared.vertex, &firstVertex, &vertexCount);
    HRESULT result;
    if (record.prepared.index) {
        IDxBufferSetIndices(context, &selected, record.prepared.index);
        u32 firstIndex = 0, indexCount = 0;
        IDxBufferGetRange(record.prepared.index, &firstIndex, &indexCount);
        result = context->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (s32)firstVertex, 0,
                                                       record.prepared.vertexCount, firstIndex, indexCount / 3);
    } else {
        result = context->device->DrawPrimitive(D3DPT_TRIANGLELIST, firstVertex, record.prepared.vertexCount / 3);
    }
    // The request ends the batch loop before the next record and turns the batch's result into
    // DDI_RESULT_LOST_RESET.
    if (result == D3DERR_DRIVERINTERNALERROR)
        context->resetRequested = 1;
    ++counters->draws;
}

}  // namespace dx9_draw

// Applies to every context. Null brings back the core's own matrix function.
void Dx9DrawSetGroupMatrixSource(Dx9GroupMatricesProc source) {
    dx9_draw::s_groupMatrices = source;
}

// Resets the remembered state without touching the device, so it belongs where the device's states
// match the defaults of Dx9DrawSelected.
void IDxDrawResetSelected(Dx9Context* context) {
    context->drawSelected = Dx9DrawSelected{};
}

// Clears the remembered vertex format and leaves the rest of the cache, and the format set on the
// device, as they are.
void IDxDrawForgetFormat(Dx9Context* context) {
    context->drawSelected.fvf = 0;
}

// Draws the whole batch or stops early on a lost device or a reset request. The returns before the
// loop leave drawInBatch untouched, so the cleanup after the loop is needed just once it has been
// set.
u32 IDxDrawBatch(Dx9Context* context, const DdiCmdDrawBatch* cmd) {
    using namespace dx9_draw;
    // The scene first: without a device it answers 4.
    const u32 begun = IDxDeviceBeginScene(context);
    if (begun != DDI_RESULT_OK)
        return begun;
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    if (cmd->argbAmbient != context->ambient) {
        context->ambient = cmd->argbAmbient;
        DX_ASSERT_RESULT(context->device->SetRenderState(D3DRS_AMBIENT, cmd->argbAmbient));
    }
    // Runs before the reset test so that a reset requested while buffers are prepared is caught
    // before anything is drawn. An empty batch answers OK first.
    Parse(context, cmd);
    if (s_records.empty())
        return DDI_RESULT_OK;
    if (context->resetRequested)
        return DDI_RESULT_LOST_RESET;

    Dx9DrawSelected& selected = context->drawSelected;
    context->drawInBatch      = 1;
    Counters  counters;
    PassState state;
    bool      newShader = true;
    u32       pass      = 0;
    s32       runStart  = -1;
    // For records A1, A2 of a two-pass shader and then B1, the order is A1, A2 in pass 0, A1, A2
    // in pass 1, then B1. Meeting B1 or the chain's end sends the walk back to the start of the
    // run while passes remain.
    for (s32 curr = s_first; !context->devLost && !context->resetRequested;) {
        const DrawRecord* record = curr >= 0 ? &s_records[(size_t)curr] : nullptr;
        if (record) {
            ASSERT_MSG(record->state, "!curr || curr->shader");
            selected.item = record->item;
        }
        bool runStarted = false;
        if (!record || record->state != selected.shader) {
            runStarted = true;
            if (newShader) {
                // The chain's end finishes the batch only after the last pass; otherwise the
                // branch below rewinds.
                if (!record)
                    break;
                selected.shader = record->state;
                pass            = 0;
                runStart        = curr;
            } else {
                ++pass;
                curr          = runStart;
                record        = &s_records[(size_t)curr];
                selected.item = record->item;
            }
            u32 isLast = 1;
            if (!Dx9ShaderApplyPass(context, selected.shader->shaderId, pass, &state.constants, &state.layerCount,
                                    &state.layers, &state.texCoordCount, &state.texGen, &state.transforms,
                                    &state.passFlags, &isLast)) {
                // A refused pass drops this record. With no current shader, the next record starts
                // a run of its own at pass 0, even if it has the same state.
                newShader       = true;
                selected.shader = nullptr;
                curr            = record->next;
                continue;
            }
            // Decides what the next change of shader means: a new run after the last pass, or a
            // replay of this one.
            newShader              = isLast != 0;
            selected.layerCount    = state.layerCount;
            selected.texCoordCount = state.texCoordCount;
        }
        if (record->prepared.vertex)
            Draw(context, *record, pass, runStarted, state, &counters);
        // Reads the link from record, which a rewind has already moved back to the start of the
        // run.
        curr = record->next;
    }

    DX_ASSERT_RESULT(context->device->SetStreamSource(0, nullptr, 0, 0));
    DX_ASSERT_RESULT(context->device->SetIndices(nullptr));
    context->drawInBatch = 0;
    IDxTextureUnbindAll(context);
    context->device->SetPixelShader(nullptr);
    context->device->SetVertexShader(nullptr);
    // Some of these point into this batch's command data. Left set, a later batch reusing the same
    // address would look unchanged and skip its setup; the buffers and shaders were just unbound
    // and must be set again.
    selected.group        = nullptr;
    selected.indexBuffer  = nullptr;
    selected.shader       = nullptr;
    selected.vertexBuffer = nullptr;
    selected.vertexShader = nullptr;
    selected.pixelShader  = nullptr;
    selected.frustumId    = DDI_INVALID_ID;
    if (Core().PerfAddCounter) {
        Core().PerfAddCounter(GR_COUNTER_DRAW_CALLS, (s32)counters.draws);
        Core().PerfAddCounter(GR_COUNTER_MATERIALS, (s32)counters.materials);
        Core().PerfAddCounter(GR_COUNTER_MATERIAL_PASSES, (s32)counters.passes);
    }
    return context->resetRequested ? DDI_RESULT_LOST_RESET : DDI_RESULT_OK;
}
