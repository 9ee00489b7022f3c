// The transform combiner: building the instruction stream, storing model transforms, running the
// stream and moving the group and submodel bounds.
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrMathPriv.h"
#include "Engine/Gr/GrTest.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Each model transform has a home slot in m_combined, and the first slots of that array are also
// the output matrices, one for each group of each submodel. Build chooses the homes and writes a
// stream of averages and copies that turns stored transforms into group matrices in place.
// SetTransform and ResetTransform write to the homes and mark the combiner dirty; Update then runs
// the stream once and derives the bounds from the result. A transform that lives in the slot of a
// blended group is replaced by the blend, so it has to be stored again before the next run.
constexpr u32   END            = 0xFFFFFFFFu;
constexpr u32   NO_SLOT        = 0xFFFFFFFFu;
constexpr u32   ONE_TRANSFORM  = 1u << 24;  // a key at or below this is a one-transform group
constexpr float MAX_TRANSLATION = 1000000.0f;
constexpr u32   BAD_TRANSFORM_LOGS = 8;

// Shared by all combiners, so the log limit holds for the run and not for one model.
u32 s_badTransformCount;  // invalid transforms logged in this run


}  // namespace

// Slot map, stream and matrices refer to each other by index and not by address, so the copied
// arrays work together without a new Build.
GrCombiner::GrCombiner(const GrCombiner& other) {
    m_pieces.Assign(other.m_pieces);
    m_dynasetToBound.Assign(other.m_dynasetToBound);
    m_combinedBound.Assign(other.m_combinedBound);
    m_combinedDirty = other.m_combinedDirty;
    m_combinedRange.Assign(other.m_combinedRange);
    m_combined.Assign(other.m_combined);
    m_combinedTransformedBound.Assign(other.m_combinedTransformedBound);
    m_instructions.Assign(other.m_instructions);
    m_worldToCombined.Assign(other.m_worldToCombined);
}

// Lays out slots and stream from scratch and zeroes the matrices, so stored transforms are lost;
// Rebuild is the way to keep them.
void GrCombiner::Build(u32 pieceCount, const GrCombinerPiece* pieces) {
    // Update rebuilds from the combiner's own list, and clearing that list first would destroy the
    // input.
    if (pieces != m_pieces.Ptr()) {
        m_pieces.Clear();
        m_pieces.Append(pieces, pieceCount);
    }
    // 1. One entry per model transform: the slot that stores it.
    u32 transformCount = 0;
    for (const GrCombinerPiece& piece : m_pieces)
        transformCount = piece.transformCount > transformCount ? piece.transformCount : transformCount;
    m_worldToCombined.SetCount(transformCount);
    for (u32& slot : m_worldToCombined)
        slot = NO_SLOT;
    TArray<u32> best(4);
    best.SetCount(transformCount);
    for (u32& key : best)
        key = 0xFFFFFFFFu;

    // 2. The first group slot of every submodel.
    m_combinedRange.SetCount(pieceCount + 1);
    m_combinedRange[0] = 0;
    // Running sum of group counts: submodels with 2 and 1 groups give 0, 2, 3, so submodel 1 owns
    // slot 2 alone. The extra last entry lets a count be read as a difference.
    for (u32 i = 0; i < pieceCount; ++i)
        m_combinedRange[i + 1] = m_combinedRange[i] + m_pieces[i].groupCount;
    const u32 rangeTotal = m_combinedRange[pieceCount];
    ASSERT_MSG(rangeTotal, "combinedTransformRange");

    // 3. Each transform goes to the slot of the group with the fewest transforms that uses it,
    // the last such slot among equals.
    u32 totalTransformCount = 0;
    u32 slot                = 0;
    for (const GrCombinerPiece& piece : m_pieces) {
        const u32* index = piece.transformIndex;
        for (u32 g = 0; g < piece.groupCount; ++g, ++slot) {
            const u32 n = piece.groupTransformCount[g];
            ASSERT_MSG(n, "transformCount");
            ASSERT_MSG(n <= 4, "transformCount <= 4");
            totalTransformCount += n;
            // The group size sits in the high bits and the slot is subtracted, so a smaller key
            // means fewer transforms, then a later slot. One transform in slot 5 gives 16777211,
            // which beats two transforms in slot 3 with 33554429. Slot numbers have to stay below
            // 1 << 24 for the sizes not to overlap.
            const u32 key = n * ONE_TRANSFORM - slot;
            for (u32 k = 0; k < n; ++k) {
                const u32 t = *index++;
                ASSERT_MSG(t < transformCount, "transformIndex < transformCount");
                if (key < best[t]) {
                    best[t]              = key;
                    m_worldToCombined[t] = slot;
                }
            }
        }
    }

    // 4. Transforms held by a one-transform group are placed directly; the others take an extra
    // slot unless they are the lowest-numbered transform of their group slot.
    u32 directPlacements = 0;
    u32 slotCount        = rangeTotal;
    // Counting down means the lower transforms still have their first choice of slot when they are
    // compared. With a single group of transforms 0 and 1, both chose slot 0: transform 1 finds it
    // shared and moves to extra slot 1, and transform 0 keeps slot 0.
    for (u32 t = transformCount; t-- > 0;) {
        if (best[t] <= ONE_TRANSFORM) {
            ++directPlacements;
            continue;
        }
        bool shared = false;
        if (m_worldToCombined[t] != NO_SLOT)
            for (u32 lower = 0; lower < t && !shared; ++lower)
                shared = m_worldToCombined[lower] == m_worldToCombined[t];
        // A transform that no group uses still gets a slot, so SetTransform has somewhere to write
        // for every index.
        if (m_worldToCombined[t] == NO_SLOT || shared)
            m_worldToCombined[t] = slotCount++;
    }

    // 5. Zeroed matrices.
    m_combined.SetCount(slotCount);
    std::memset((void*)m_combined.Ptr(), 0, (size_t)slotCount * sizeof(GrMatrix));
    ASSERT_MSG(rangeTotal >= directPlacements, "combinedTransformRange >= directPlacements");
    ASSERT_MSG(totalTransformCount >= rangeTotal, "totalTransformCount >= combinedTransformRange");

    // 6. The stream: groups of four transforms first, copies last.
    const u32 instructionCount = rangeTotal + totalTransformCount - 2 * directPlacements + 4;
    // Each group takes one target word and its sources, less two words for each one-transform
    // group that is already in place, plus four END words. Groups {0} and {0, 1} give 2 + 3 - 2 +
    // 4 = 7 words: END, END, 1, 0, 1, END, END.
    m_instructions.SetCount(instructionCount);
    u32 instruction = 0;
    // The order protects the sources. A home slot belongs to the smallest group using the
    // transform, and to the last one among equals, so every other reader has run before that slot
    // is overwritten.
    for (u32 n = 4; n >= 1; --n) {
        slot = 0;
        for (const GrCombinerPiece& piece : m_pieces) {
            const u32* index = piece.transformIndex;
            for (u32 g = 0; g < piece.groupCount; ++g, ++slot) {
                const u32 count = piece.groupTransformCount[g];
                // A one-transform group whose slot is the transform's home already holds its
                // result; other one-transform groups copy from that home.
                if (count == n && !(n == 1 && m_worldToCombined[index[0]] == slot)) {
                    ASSERT(instruction + 1 + n <= instructionCount);
                    m_instructions[instruction++] = slot;
                    for (u32 k = 0; k < n; ++k)
                        m_instructions[instruction++] = m_worldToCombined[index[k]];
                }
                index += count;
            }
        }
        ASSERT(instruction < instructionCount);
        m_instructions[instruction++] = END;
    }
    ASSERT_MSG(instruction == instructionCount, "instruction == instructionCount");

    // 7. Bounds of every group slot, untransformed.
    m_combinedBound.SetCount(rangeTotal);
    m_combinedTransformedBound.SetCount(rangeTotal);
    std::memset((void*)m_combinedBound.Ptr(), 0, (size_t)rangeTotal * sizeof(GrBound));
    std::memset((void*)m_combinedTransformedBound.Ptr(), 0, (size_t)rangeTotal * sizeof(GrSphere));
    m_dynasetToBound.Clear();
    for (u32 i = 0; i < pieceCount; ++i) {
        const GrCombinerPiece& piece = m_pieces[i];
        const u32              first = m_combinedRange[i];
        piece.groupBounds(piece.object, m_combinedBound.At(first));
        // Only dynamic pieces are asked for their bounds again in Update; the others keep what was
        // read here.
        if (piece.dynamic) {
            m_dynasetToBound.Add({i, first});
        } else {
            const GrBound& b                    = m_combinedBound[first];
            m_combinedTransformedBound[first] = {{b.center.x, b.center.y, b.center.z, b.sphereRadius}};
        }
    }
    // 8.
    m_combinedDirty = 1;
}

// Build zeroes the matrices and may move the homes, so transforms are carried over by transform
// index and not by slot.
void GrCombiner::Rebuild(u32 pieceCount, const GrCombinerPiece* pieces) {
    // The matrices of the model transforms, saved by their slots, last first.
    const u32        transformCount = m_worldToCombined.Count();
    TArray<GrMatrix> saved(4);
    saved.SetCount(transformCount);
    for (u32 t = transformCount; t-- > 0;)
        saved[t] = m_combined[m_worldToCombined[t]];
    Build(pieceCount, pieces);
    // If the number of transforms shrinks, the surplus is dropped; if it grows, the new ones stay
    // zero until they are set.
    const u32 keep = transformCount < m_worldToCombined.Count() ? transformCount : m_worldToCombined.Count();
    for (u32 t = 0; t < keep; ++t)
        m_combined[m_worldToCombined[t]] = saved[t];
    m_combinedDirty = 1;
}

// Stores a transform in its home slot, or identity when it is rejected, so a rejected matrix does
// not reach the blends. Returns false in that case; the combiner becomes dirty either way.
bool GrCombiner::SetTransform(u32 index, const GrMatrix* matrix, u32 tag) {
    ASSERT_MSG(!(matrix->flags & GR_MATRIX_SHEAR), "!(m.flags & GR_MATRIX_SHEAR)");
    ASSERT_MSG(index < m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    const float lengths[3] = {IGrRowLengthSq(matrix->m[0]), IGrRowLengthSq(matrix->m[1]), IGrRowLengthSq(matrix->m[2])};
    bool        valid      = true;
    for (u32 r = 0; r < 3; ++r) {
        // NaN passes both tests.
        if (std::isinf(lengths[r]) || std::fabs(matrix->m[r][3]) >= MAX_TRANSLATION)
            valid = false;
    }
    GrMatrix* dest = &m_combined[m_worldToCombined[index]];
    if (valid) {
        *dest = *matrix;
    } else {
        if (s_badTransformCount < BAD_TRANSFORM_LOGS) {
            ++s_badTransformCount;
            LogMsg(LOG_ERROR, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)", (int)index, tag,
                   (double)lengths[0], (double)lengths[1], (double)lengths[2]);
            for (u32 r = 0; r < 3; ++r)
                LogMsg(LOG_ERROR, "(%f, %f, %f, %f)", (double)matrix->m[r][0], (double)matrix->m[r][1],
                       (double)matrix->m[r][2], (double)matrix->m[r][3]);
        }
        GrMatrixIdentity(dest);
    }
    m_combinedDirty = 1;
    return valid;
}

void GrCombinerResetLogCountForTest() {
    s_badTransformCount = 0;
}

void GrCombiner::ResetTransform(u32 index) {
    ASSERT_MSG(index < m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    GrMatrixIdentity(&m_combined[m_worldToCombined[index]]);
    m_combinedDirty = 1;
}

// The pointer leads into m_combined, which Build sizes anew, so it should not be kept across a
// Build or Rebuild. After a run, a home inside a blended group holds the blend.
const GrMatrix* GrCombiner::GetWorldTransform(u32 index) const {
    ASSERT_MSG(index < m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    return &m_combined[m_worldToCombined[index]];
}

// A submodel's groups occupy consecutive slots, so one pointer and a count describe them. They
// hold group matrices only once Update has run the stream; before that they hold stored transforms
// or zeros.
void GrCombiner::GetSubmodelSlots(u32 submodel, u32* count, const GrMatrix** matrices) const {
    ASSERT_MSG(submodel + 1 < m_combinedRange.Count(), "submodel < m_submodel.Count()");
    const u32 offset = m_combinedRange[submodel];
    *count           = m_combinedRange[submodel + 1] - offset;
    ASSERT_MSG(offset + *count <= m_combinedBound.Count(), "offset + count <= m_combinedBound.Count()");
    *matrices = m_combined.Ptr() + offset;
}

bool GrCombiner::RunInstructions(u32 tag) {
    // Words per entry in each section: the target slot plus four, three, two or one sources.
    static constexpr u32 ENTRY_WORDS[4] = {5, 4, 3, 2};
    const u32            length         = m_instructions.Count();
    const u32            slots          = m_combined.Count();
    const u32*           word           = m_instructions.Ptr();

    // The whole stream is checked before any slot is written, so a bad stream leaves the
    // stored transforms as they were.
    u32 pos = 0, bad = END;
    for (u32 section = 0; section < 4 && bad == END; ++section) {
        for (;;) {
            if (pos >= length) {
                bad = pos;
                break;
            }
            if (word[pos] == END) {
                ++pos;
                break;
            }
            const u32 words = ENTRY_WORDS[section];
            // An END inside an entry fails this test too, as it is larger than any slot number, so
            // a cut-off entry is caught.
            for (u32 k = 0; k < words && bad == END; ++k)
                if (pos + k >= length || word[pos + k] >= slots)
                    bad = pos;
            if (bad != END)
                break;
            pos += words;
        }
    }
    if (bad != END) {
        LogMsg(LOG_ERROR, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", bad, length, tag);
        char        text[16 + 9 * 8 + 32];
        u32         used  = 0;
        // A stream of up to seven words is printed whole, a longer one as at most eight words from
        // the bad entry on.
        const bool  all   = length <= 7;
        const u32   first = all ? 0 : bad;
        const u32   last  = all ? length : (bad + 8 < length ? bad + 8 : length);
        used += (u32)std::snprintf(text, sizeof(text), "%s", all ? "GrCombiner: All instructions: "
                                                                 : "GrCombiner: Instructions: ");
        for (u32 i = first; i < last && used + 10 < sizeof(text); ++i)
            used += (u32)std::snprintf(text + used, sizeof(text) - used, "%08x ", word[i]);
        LogMsg(LOG_ERROR, "%s", text);
        return false;
    }

    GrMatrix* m = m_combined.Ptr();
    pos         = 0;
    for (u32 section = 0; section < 4; ++section) {
        const u32   sources = ENTRY_WORDS[section] - 1;
        const float scale   = section == 0 ? 0.25f : section == 1 ? 0.33333334f : section == 2 ? 0.5f : 1.0f;
        while (word[pos] != END) {
            GrMatrix*  dest = &m[word[pos]];
            const u32* src  = word + pos + 1;
            if (sources == 1) {
                *dest = m[src[0]];
            } else {
                u32 flags = 0;
                // Flags are merged, so a blend with one rotated source still counts as rotated and
                // its bounds take the full transform in Update.
                for (u32 k = 0; k < sources; ++k)
                    flags |= m[src[k]].flags;
                float* out = &dest->m[0][0];
                for (u32 e = 0; e < 12; ++e) {
                    // The target may be one of the sources. Each element is read from all sources
                    // before it is written, so averaging in place works.
                    float sum = (&m[src[0]].m[0][0])[e];
                    for (u32 k = 1; k < sources; ++k)
                        sum += (&m[src[k]].m[0][0])[e];
                    out[e] = sum * scale;
                }
                dest->flags = flags;
            }
            pos += sources + 1;
        }
        ++pos;
    }
    return true;
}

// The stream runs only when dirty, because a second run over the same slots would average blends
// again. Bounds are recomputed on every call.
void GrCombiner::Update(u32 tag, GrBound* submodelBounds, u32 stride) {
    ASSERT_MSG(m_combinedDirty || m_dynasetToBound.Count(), "m_combinedDirty || m_dynasetToBound.Count()");
    // 1. The stream; a bad one is logged and the combiner rebuilt, keeping the transforms.
    if (m_combinedDirty) {
        // On this path submodelBounds is left untouched and the combiner stays dirty, so the next
        // Update runs the new stream.
        if (!RunInstructions(tag)) {
            Rebuild(m_pieces.Count(), m_pieces.Ptr());
            return;
        }
        m_combinedDirty = 0;
    }
    // 2. Dynamic geometry's bounds of this frame.
    for (const DynBound& dyn : m_dynasetToBound) {
        const GrCombinerPiece& piece = m_pieces[dyn.piece];
        piece.groupBounds(piece.object, m_combinedBound.At(dyn.slot));
    }
    // 3. Every group's sphere, moved by its slot's matrix.
    const u32 groupSlots = m_combinedBound.Count();
    // Group slots come first in m_combined, so one index serves bound and matrix; the extra slots
    // behind them have no bounds.
    for (u32 v = groupSlots; v-- > 0;) {
        const GrBound&  b = m_combinedBound[v];
        const GrMatrix& t = m_combined[v];
        GrSphere&       s = m_combinedTransformedBound[v];
        if (!(t.flags & (GR_MATRIX_ROTATE | GR_MATRIX_SCALE))) {
            s = {{b.center.x + t.m[0][3], b.center.y + t.m[1][3], b.center.z + t.m[2][3], b.sphereRadius}};
        } else {
            Vec3 c;
            GrMatrixTransformPoint(&t, &c, &b.center);
            s = {{c.x, c.y, c.z, b.sphereRadius * GrMatrixGetMaxScale(&t)}};
        }
    }
    // 4. Submodel bounds.
    const u32 submodels = GetSubmodelCount();
    for (u32 i = 0; i < submodels; ++i) {
        // The stride is in bytes, so the bounds may lie inside larger records.
        GrBound*  out   = (GrBound*)((u8*)submodelBounds + (size_t)i * stride);
        const u32 first = m_combinedRange[i];
        const u32 count = m_combinedRange[i + 1] - first;
        const GrMatrix& t = m_combined[first];
        // A single group that is only translated keeps its whole bound with a shifted centre:
        // centre (1, 2, 3) moved by (10, 0, 0) becomes (11, 2, 3). Otherwise the bound is built
        // from the moved spheres.
        if (count == 1 && !(t.flags & (GR_MATRIX_ROTATE | GR_MATRIX_SCALE))) {
            *out = m_combinedBound[first];
            out->center.x += t.m[0][3];
            out->center.y += t.m[1][3];
            out->center.z += t.m[2][3];
        } else {
            GrBoundFromSpheres(out, count, reinterpret_cast<const float (*)[4]>(m_combinedTransformedBound.At(first)));
        }
    }
}
