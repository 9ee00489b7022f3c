// The matrix callbacks through which the back ends read a model's group, texture-array and
// texture matrices. Array results live in one static array per callback, overwritten by its next
// call.
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Base/Os/Err.h"

namespace {

// Turns model, frustum and texture matrices, looked up by id, into packed float layouts for a back
// end. The callbacks resolve the id, fetch the model's matrices and write them into a reusable
// buffer; only DdiModelGetSubmodelMatrix passes the source pointer on. Source matrices are read as
// rows of four with the translation in column 3, and the copies either transpose them or keep the
// rows. Each buffer serves one callback, so results of different callbacks can be held together.
constexpr u32 NO_TRANSFORM = 0xFFFFFFFFu;

TArray<float> s_frustumRows(64);
TArray<float> s_groupMatrices(256);
TArray<float> s_groupMatrices3x4(256);
TArray<float> s_texArrays(64);
TArray<float> s_texTransforms(256);

// The array only gets larger here, so a smaller request reuses it with its old contents.
float* Grow(TArray<float>& array, u32 floats) {
    if (array.Count() < floats)
        array.SetCount(floats);
    return array.Ptr();
}

// The entry of a texture-matrix index (its low 8 bits) in the model's table.
const GrMatrix& TransformAt(const GrMatrix* table, u32 transformCount, u32 index) {
    // Only the low byte selects, so 0x0103 reads entry 3. Callers must sort out NO_TRANSFORM
    // first, since the mask would turn it into 255.
    index &= 0xFF;
    ASSERT_MSG(index < transformCount, "index < transformCount");
    return table[index];
}

}  // namespace

void DdiFrustumGetSubmodelMatrix(u32 frustumId, u32 modelId, u32 submodel, const float (**out)[4]) {
    const CIGrTransformState* state = IGrTransformStateFromId(frustumId);
    CIGrModel*                ptr   = IGrModelFromId(modelId);
    u32                       count;
    const GrMatrix*           groups;
    IGrModelGetSubmodelTransforms(ptr, submodel, &count, &groups);
    GrMatrix pv;
    GrMatrixMultiply(&pv, GrTransformStateGetProjection(state), GrTransformStateGetView(state));
    // Only the z row of projection times view is used, giving one row of four floats per group.
    const float* z    = pv.m[2];
    float*       rows = Grow(s_frustumRows, count * 4);
    for (u32 i = 0; i < count; ++i) {
        const GrMatrix& g = groups[i];
        float*          e = rows + 4 * i;
        for (u32 c = 0; c < 3; ++c)
            e[c] = z[0] * g.m[0][c] + z[1] * g.m[1][c] + z[2] * g.m[2][c];
        // A group matrix has an implied last row of 0, 0, 0, 1, so z[3] enters only here: with z =
        // (0, 0, 1, 5) and a group moved by 2 along z, e[3] is 2 + 5 = 7.
        e[3] = z[0] * g.m[0][3] + z[1] * g.m[1][3] + z[2] * g.m[2][3] + z[3];
    }
    *out = reinterpret_cast<const float (*)[4]>(rows);
}

void DdiModelGetSubmodelMatrix(u32 modelId, u32 submodel, const GrMatrix** out) {
    u32 count;
    IGrModelGetSubmodelTransforms(IGrModelFromId(modelId), submodel, &count, out);
}

void DdiModelGetGroupMatrices(u32 modelId, u32 submodel, u32* count, const float** out) {
    const GrMatrix* groups;
    IGrModelGetSubmodelTransforms(IGrModelFromId(modelId), submodel, count, &groups);
    float* all = Grow(s_groupMatrices, *count * 16);
    for (u32 i = 0; i < *count; ++i) {
        const GrMatrix& g = groups[i];
        float*          e = all + 16 * i;
        for (u32 r = 0; r < 4; ++r) {
            // Transposes: the translation, column 3 of g, lands in elements 12 to 14, and element
            // 15 becomes 1.
            for (u32 c = 0; c < 3; ++c)
                e[4 * r + c] = g.m[c][r];
            e[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
        }
    }
    *out = all;
}

// Keeps the source's row order, so each group takes 12 floats with its translation at 3, 7 and 11.
void DdiModelGetGroupMatrices3x4(u32 modelId, u32 submodel, u32* count, const float** out) {
    const GrMatrix* groups;
    IGrModelGetSubmodelTransforms(IGrModelFromId(modelId), submodel, count, &groups);
    float* all = Grow(s_groupMatrices3x4, *count * 12);
    for (u32 i = 0; i < *count; ++i)
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                all[12 * i + 4 * r + c] = groups[i].m[r][c];
    *out = all;
}

void DdiModelGetTexArrays(u32 modelId, u32 count, const u32* indices, const float** out) {
    const CIGrModel* ptr = IGrModelFromId(modelId);
    u32              transformCount;
    const GrMatrix*  table;
    IGrModelGetTexArrays(ptr, &transformCount, &table);
    float* all = Grow(s_texArrays, count * 4);
    for (u32 i = 0; i < count; ++i) {
        // A skipped entry still keeps its place, so the result for indices[i] is at 4 * i.
        if (indices[i] == NO_TRANSFORM)
            continue;
        const GrMatrix& t = TransformAt(table, transformCount, indices[i]);
        float*          e = all + 4 * i;
        // Only the 2x2 part is passed on, column by column, without the translation.
        e[0] = t.m[0][0];
        e[1] = t.m[1][0];
        e[2] = t.m[0][1];
        e[3] = t.m[1][1];
    }
    *out = all;
}

void DdiModelGetTexTransforms(u32 modelId, u32 count, const u32* indices, const u32* is3d, const float** out) {
    const CIGrModel* ptr = IGrModelFromId(modelId);
    u32              transformCount;
    const GrMatrix*  table;
    IGrModelGetTexTransforms(ptr, &transformCount, &table);
    float* all = Grow(s_texTransforms, count * 16);
    for (u32 i = 0; i < count; ++i) {
        if (indices[i] == NO_TRANSFORM)
            continue;
        const GrMatrix& t = TransformAt(table, transformCount, indices[i]);
        float*          e = all + 16 * i;
        if (is3d[i]) {
            for (u32 r = 0; r < 4; ++r) {
                for (u32 c = 0; c < 3; ++c)
                    e[4 * r + c] = t.m[c][r];
                e[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
            }
        } else {
            // With two coordinates the translation sits in the third row, where it multiplies the
            // 1 of (u, v, 1): scale 2 and shift 0.5 take u = 0.25 to 1.
            const float rows[16] = {t.m[0][0], t.m[1][0], 0, 0, t.m[0][1], t.m[1][1], 0, 0,
                                    t.m[0][3], t.m[1][3], 1, 0, 0,         0,         0, 1};
            for (u32 k = 0; k < 16; ++k)
                e[k] = rows[k];
        }
    }
    *out = all;
}
