// Vertex conversion: one routine, instantiated once for formats known only at run time (the
// general route) and once per fast-path combination, where the formats are constants and the
// per-component tests fold away. Both routes run the same code and give the same bytes.
#include "Engine/Gr/GrFvf.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/MemPrim.h"

#include <immintrin.h>

#include <cstring>

namespace {

// Formats known at run time.
struct RuntimeFormats {
    // The member names match those of StaticFormats, which lets the templates below take either
    // type.
    u32  dest;
    u32  source;
    bool transform;
};

// Formats fixed at compile time.
template <u32 Dest, u32 Source, bool Transform>
struct StaticFormats {
    // Being static constants, these let the compiler settle each component test and offset when it
    // instantiates a fast path.
    static constexpr u32  dest      = Dest;
    static constexpr u32  source    = Source;
    static constexpr bool transform = Transform;
};

// Offset of a component: the stride of the components before it.
constexpr u32 Offset(u32 fvf, u32 bit) {
    // bit must be a single component bit, so bit - 1 masks everything below it. For format 0x0105
    // and bit 0x0100 that leaves 0x0005, an offset of 24.
    return GrFvfGetStride(fvf & (bit - 1));
}

// The group matrix as four SSE columns; x' = ((m00 x + m01 y) + m02 z) + m03 in the same order
// as the scalar formula, so the results are the same bits.
struct Columns {
    // Remembers which matrix is loaded; null at first, so the first Use loads the columns.
    const GrMatrix* matrix = nullptr;
    __m128          c[4] = {};  // set by Use before any transform reads them

    void Use(const GrMatrix* m) {
        // Runs of vertices in the same group skip the reload. The comparison is by address, so the
        // matrices must not change while a run is under way.
        if (m == matrix)
            return;
        matrix = m;
        for (u32 k = 0; k < 4; ++k)
            c[k] = _mm_setr_ps(m->m[0][k], m->m[1][k], m->m[2][k], 0.0f);
    }
    // Applies the 3x3 part alone, as directions need. The input is copied as exactly three floats
    // because a four-float load would read past the component, possibly past the buffer.
    __m128 Vector(const u8* in) const {
        float v[3];
        std::memcpy(v, in, sizeof(v));
        // Float addition is not associative, so regrouping these sums could change the low bits of
        // the result.
        __m128 r = _mm_add_ps(_mm_mul_ps(c[0], _mm_set1_ps(v[0])), _mm_mul_ps(c[1], _mm_set1_ps(v[1])));
        return _mm_add_ps(r, _mm_mul_ps(c[2], _mm_set1_ps(v[2])));
    }
    // Positions also take the translation column, added last to keep the order of the scalar
    // formula.
    __m128 Point(const u8* in) const { return _mm_add_ps(Vector(in), c[3]); }
};

// Writes 12 bytes, not 16: a full store into the vertex would overwrite the start of the next
// component or run past the last vertex.
inline void Store3(u8* out, __m128 v) {
    float f[4];
    _mm_storeu_ps(f, v);
    std::memcpy(out, f, 12);
}

// The array has four elements because the store writes all four lanes; callers use the first
// three.
inline void Load3(float (&f)[4], __m128 v) {
    _mm_storeu_ps(f, v);
}

// A component absent from the destination is skipped, and one absent from the source is written as
// zeros, so no destination bytes are left undefined. Otherwise it is transformed or copied, each
// side using the offset of its own format.
template <class F>
[[gnu::always_inline]] inline void ConvertVector(const F& f, u32 bit, u8* out, const u8* in, const Columns& m,
                                                 bool point) {
    if (!(f.dest & bit))
        return;
    u8* o = out + Offset(f.dest, bit);
    if (!(f.source & bit)) {
        std::memset(o, 0, 12);
        return;
    }
    const u8* s = in + Offset(f.source, bit);
    // point decides whether the translation applies. Directions are not renormalized, so a scaling
    // matrix changes their length.
    if (f.transform)
        Store3(o, point ? m.Point(s) : m.Vector(s));
    else
        std::memcpy(o, s, 12);
}

// Serves the group and diffuse words, which are copied as they are or set to 0 when the source
// lacks them.
template <class F>
[[gnu::always_inline]] inline void ConvertWord(const F& f, u32 bit, u8* out, const u8* in) {
    if (!(f.dest & bit))
        return;
    u8* o = out + Offset(f.dest, bit);
    if (f.source & bit)
        std::memcpy(o, in + Offset(f.source, bit), 4);
    else
        std::memset(o, 0, 4);
}

// A frame already packed in the source wins; otherwise one is built from the normal, tangent and
// bitangent.
template <class F>
[[gnu::always_inline]] inline void ConvertFrame(const F& f, u8* out, const u8* in, const Columns& m) {
    constexpr u32 FRAME = GR_FVF_TANGENT_FRAME;
    constexpr u32 PARTS = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
    if (!(f.dest & FRAME))
        return;
    u8* o = out + Offset(f.dest, FRAME);
    if (f.source & FRAME) {  // copied, never rotated
        std::memcpy(o, in + Offset(f.source, FRAME), 12);
        return;
    }
    // All three vectors are needed; if even one is missing the whole frame becomes zero rather
    // than partly filled.
    if ((f.source & PARTS) != PARTS) {
        std::memset(o, 0, 12);
        return;
    }
    u32 words[3];
    // This order fixes the layout of the packed frame: normal, then tangent, then bitangent.
    const u32 bits[3] = {GR_FVF_NORMAL, GR_FVF_TANGENT, GR_FVF_BITANGENT};
    for (u32 k = 0; k < 3; ++k) {
        const u8* s = in + Offset(f.source, bits[k]);
        float     v[4];
        if (f.transform)
            Load3(v, m.Vector(s));
        else
            std::memcpy(v, s, 12);
        // Packing expects components in [-1, 1], so the vectors should still be of about unit
        // length or less after the transform.
        words[k] = GrFvfPackVector(v[0], v[1], v[2]);
    }
    std::memcpy(o, words, sizeof(words));
}

// Sets are matched by number and are never transformed. Going from 0x0105 to 0x0705 copies set 0
// and zeroes sets 1 and 2.
template <class F>
[[gnu::always_inline]] inline void ConvertSets(const F& f, u8* out, const u8* in) {
    for (u32 k = 0; k < GR_FVF_TEXCOORD_SETS; ++k) {
        const u32 bit = GR_FVF_TEXCOORD0 << k;
        if (!(f.dest & bit))
            continue;
        u8* o = out + Offset(f.dest, bit);
        if (f.source & bit)
            std::memcpy(o, in + Offset(f.source, bit), 8);
        else
            std::memset(o, 0, 8);
    }
}

// Converts count vertices; returns the write position after the last one.
template <class F>
[[gnu::always_inline]] inline u8* FvfConvertRun(const F& f, u8* out, const u8* in, u32 count, const GrMatrix* transforms) {
    const u32 destStride   = GrFvfGetStride(f.dest);
    const u32 sourceStride = GrFvfGetStride(f.source);
    Columns   m;
    for (u32 i = 0; i < count; ++i, out += destStride, in += sourceStride) {
        // The matrix has to be chosen before any vector of this vertex is converted. One byte
        // selects it, so groups 0-255 can be reached, and a source without groups uses matrix 0.
        if (f.transform) {
            u32 group = 0;
            if (f.source & GR_FVF_GROUP)
                group = in[Offset(f.source, GR_FVF_GROUP)];  // the low byte of the word
            m.Use(&transforms[group]);
        }
        ConvertVector(f, GR_FVF_POSITION, out, in, m, true);
        // Once the group's matrix has been applied the index has no further use, and
        // FvfConvertPrepare has asserted that a transformed destination has no group word.
        if (!f.transform)
            ConvertWord(f, GR_FVF_GROUP, out, in);
        ConvertVector(f, GR_FVF_NORMAL, out, in, m, false);
        ConvertWord(f, GR_FVF_DIFFUSE, out, in);
        ConvertVector(f, GR_FVF_TANGENT, out, in, m, false);
        ConvertVector(f, GR_FVF_BITANGENT, out, in, m, false);
        ConvertFrame(f, out, in, m);
        ConvertSets(f, out, in);
    }
    // FastPath compares this position with the end its caller computed.
    return out;
}

// ---- Fast paths --------------------------------------------------------------------------------------

using FastPathProc = void (*)(u8* dest, u8* destTerm, const u8* source, u32 count, const GrMatrix* transforms);

template <u32 Dest, u32 Source, u32 Transform>
void FastPath(u8* dest, u8* destTerm, const u8* source, u32 count, const GrMatrix* transforms) {
    // A group may not be dropped without applying its matrix. FvfConvertPrepare turns such a
    // request into a transform, so a table entry like 0x0005 from 0x0007 with transform 0 would
    // never be looked up by ConvertFvf.
    static_assert(Transform || (Dest & GR_FVF_GROUP) || !(Source & GR_FVF_GROUP));
    dest = FvfConvertRun(StaticFormats<Dest, Source, Transform != 0>{}, dest, source, count, transforms);
    // Checks that the compiled-in stride agrees with the run-time stride from which ConvertFvf
    // derived destTerm.
    ASSERT(dest == destTerm);
}

// Joins the three values searched for with the routine instantiated for them.
struct FastPathRecord {
    GrFvfFastPathInfo info;
    FastPathProc      convert;
};

// The same three numbers feed both the search key and the template arguments, so a record cannot
// name one conversion and run another.
#define VY_FVF_FAST_PATH(dest, source, transform) {{dest, source, transform}, FastPath<dest, source, transform>}

// Position with or without a normal and 0-4 sets both ways, with the group or identity
// transform; dropping all sets; widening 1 or 2 sets to 3 and narrowing 2 to 1; packing the
// tangent frame with 1-4 sets, the group kept or resolved.
constexpr FastPathRecord FAST_PATHS[GR_FVF_FAST_PATHS] = {
    VY_FVF_FAST_PATH(0x0001, 0x0005, 0), VY_FVF_FAST_PATH(0x0005, 0x0001, 0), VY_FVF_FAST_PATH(0x0005, 0x0007, 1),
    VY_FVF_FAST_PATH(0x0101, 0x0105, 0), VY_FVF_FAST_PATH(0x0105, 0x0101, 0), VY_FVF_FAST_PATH(0x0105, 0x0105, 1),
    VY_FVF_FAST_PATH(0x0101, 0x0103, 1), VY_FVF_FAST_PATH(0x0105, 0x0107, 1), VY_FVF_FAST_PATH(0x0301, 0x0305, 0),
    VY_FVF_FAST_PATH(0x0305, 0x0301, 0), VY_FVF_FAST_PATH(0x0305, 0x0305, 1), VY_FVF_FAST_PATH(0x0305, 0x0307, 1),
    VY_FVF_FAST_PATH(0x0701, 0x0705, 0), VY_FVF_FAST_PATH(0x0705, 0x0701, 0), VY_FVF_FAST_PATH(0x0705, 0x0705, 1),
    VY_FVF_FAST_PATH(0x0705, 0x0707, 1), VY_FVF_FAST_PATH(0x0F01, 0x0F05, 0), VY_FVF_FAST_PATH(0x0F05, 0x0F01, 0),
    VY_FVF_FAST_PATH(0x0F05, 0x0F05, 1), VY_FVF_FAST_PATH(0x0F05, 0x0F07, 1), VY_FVF_FAST_PATH(0x0005, 0x0105, 0),
    VY_FVF_FAST_PATH(0x0005, 0x0305, 0), VY_FVF_FAST_PATH(0x0005, 0x0705, 0), VY_FVF_FAST_PATH(0x0005, 0x0F05, 0),
    VY_FVF_FAST_PATH(0x0005, 0x0107, 1), VY_FVF_FAST_PATH(0x0005, 0x0307, 1), VY_FVF_FAST_PATH(0x0005, 0x0707, 1),
    VY_FVF_FAST_PATH(0x0005, 0x0F07, 1), VY_FVF_FAST_PATH(0x0705, 0x0105, 0), VY_FVF_FAST_PATH(0x0705, 0x0305, 0),
    VY_FVF_FAST_PATH(0x0105, 0x0305, 0), VY_FVF_FAST_PATH(0x0705, 0x0105, 1), VY_FVF_FAST_PATH(0x0705, 0x0305, 1),
    VY_FVF_FAST_PATH(0x0105, 0x0305, 1), VY_FVF_FAST_PATH(0x0141, 0x0135, 0), VY_FVF_FAST_PATH(0x0341, 0x0335, 0),
    VY_FVF_FAST_PATH(0x0341, 0x0337, 1), VY_FVF_FAST_PATH(0x0343, 0x0337, 0), VY_FVF_FAST_PATH(0x0741, 0x0735, 0),
    VY_FVF_FAST_PATH(0x0741, 0x0737, 1), VY_FVF_FAST_PATH(0x0743, 0x0737, 0), VY_FVF_FAST_PATH(0x0F41, 0x0F37, 1),
    VY_FVF_FAST_PATH(0x0F43, 0x0F37, 0), VY_FVF_FAST_PATH(0x0F41, 0x0F35, 0),
};

#undef VY_FVF_FAST_PATH

// Different combinations can share a key modulo the table size: 0x0005 from 0x0105 gives 0x20F and
// from 0x0305 gives 0x60F, both slot 15.
constexpr u32 Key(u32 dest, u32 source, u32 transform) {
    return (dest >> 4) ^ (source << 1) ^ transform ^ dest;
}

// Open-addressed table over the fast paths, filled in table order on first use.
struct Registry {
    // Must stay larger than GR_FVF_FAST_PATHS: both probing loops end at an empty slot, and in a
    // full table a failed search would never stop.
    static constexpr u32 SLOTS = 128;
    // The entries point into FAST_PATHS, which has static storage, so nothing here is owned or
    // freed.
    const FastPathRecord* slot[SLOTS] = {};

    Registry() {
        for (const FastPathRecord& rec : FAST_PATHS) {
            u32 i = Key(rec.info.destFvf, rec.info.sourceFvf, rec.info.transform) % SLOTS;
            // A taken slot moves the record on to the next free one, wrapping from 127 to 0. Of
            // the two that hash to 15, the one from 0x0105 comes first in the table and stays
            // there; the one from 0x0305 goes to 16.
            while (slot[i])
                i = (i + 1) % SLOTS;
            slot[i] = &rec;
        }
    }
    const FastPathRecord* Find(u32 dest, u32 source, u32 transform) const {
        // Probes in the same order as the constructor, so reaching an empty slot proves the
        // combination is not in the table.
        for (u32 i = Key(dest, source, transform) % SLOTS; slot[i]; i = (i + 1) % SLOTS) {
            const GrFvfFastPathInfo& info = slot[i]->info;
            // All three values are compared because a matching slot alone may belong to another
            // combination.
            if (info.destFvf == dest && info.sourceFvf == source && info.transform == transform)
                return slot[i];
        }
        return nullptr;
    }
};

const Registry& FastPaths() {
    // A function-local static is built once, on the first call, and C++ makes that initialization
    // thread-safe.
    static const Registry registry;
    return registry;
}

// Steps shared by both routes: the block move of equal formats and the forced resolve of a
// dropped group. Returns false when the conversion is already done.
bool FvfConvertPrepare(u8* out, u32 destFvf, const void* source, u32 sourceFvf, u32 count, int& transform) {
    if (!transform) {
        // Equal formats without a transform need no work per component. With a transform they
        // still go through the conversion, as 0x0105 to 0x0105 does.
        if (destFvf == sourceFvf) {
            MemMove(out, source, count * GrFvfGetStride(destFvf));
            return false;
        }
        // transform is a reference, so the caller sees the change and uses it for both the table
        // search and the general route. The matrices must therefore be valid whenever a group is
        // dropped, even if the caller passed 0.
        if ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP))
            transform = 1;
    }
    // Tested after the step above, which cannot trip it because it applies only to destinations
    // without a group.
    ASSERT(!transform || !(destFvf & GR_FVF_GROUP));
    return true;
}

}  // namespace

void ConvertFvf(void* dest, u32 destFirstVertex, u32 destFvf, const void* source, u32 sourceFvf, u32 count,
                const GrMatrix* transforms, int transform) {
    const u32 stride = GrFvfGetStride(destFvf);
    u8*       out    = static_cast<u8*>(dest) + (size_t)destFirstVertex * stride;
    if (!FvfConvertPrepare(out, destFvf, source, sourceFvf, count, transform))
        return;
    // Find compares transform exactly and the table holds 0 or 1, so any nonzero value is reduced
    // to 1 first.
    if (const FastPathRecord* rec = FastPaths().Find(destFvf, sourceFvf, transform ? 1u : 0u)) {
        rec->convert(out, out + (size_t)count * stride, static_cast<const u8*>(source), count, transforms);
        return;
    }
    // No fast path matched; the same routine runs with the formats tested for each vertex.
    FvfConvertRun(RuntimeFormats{destFvf, sourceFvf, transform != 0}, out, static_cast<const u8*>(source), count, transforms);
}

void GrFvfConvert(void* dest, u32 destFirstVertex, u32 destFvf, const void* source, u32 sourceFvf, u32 count,
                  const GrMatrix* transforms, int transform) {
    ConvertFvf(dest, destFirstVertex, destFvf, source, sourceFvf, count, transforms, transform);
}

void GrFvfConvertGeneral(void* dest, u32 destFirstVertex, u32 destFvf, const void* source, u32 sourceFvf, u32 count,
                         const GrMatrix* transforms, int transform) {
    u8* out = static_cast<u8*>(dest) + (size_t)destFirstVertex * GrFvfGetStride(destFvf);
    // The preparation is shared with ConvertFvf, so equal formats are block-moved here too and
    // dropped groups resolved; only the table search is left out.
    if (!FvfConvertPrepare(out, destFvf, source, sourceFvf, count, transform))
        return;
    FvfConvertRun(RuntimeFormats{destFvf, sourceFvf, transform != 0}, out, static_cast<const u8*>(source), count, transforms);
}

void DdiConvertFvf(void* dest, u32 destFvf, const void* source, u32 sourceFvf, u32 count, const GrMatrix* transforms) {
    // Passing 0 asks for no transform, yet transforms is still read when the source has a group
    // and the destination does not.
    ConvertFvf(dest, 0, destFvf, source, sourceFvf, count, transforms, 0);
}

const GrFvfFastPathInfo* GrFvfGetFastPaths() {
    // Copied once from the table on the first call; the returned pointer stays valid afterwards
    // and leads to GR_FVF_FAST_PATHS entries.
    static const auto infos = [] {
        std::array<GrFvfFastPathInfo, GR_FVF_FAST_PATHS> out{};
        for (u32 i = 0; i < GR_FVF_FAST_PATHS; ++i)
            out[i] = FAST_PATHS[i].info;
        return out;
    }();
    return infos.data();
}

bool GrFvfHasFastPath(u32 destFvf, u32 sourceFvf, u32 transform) {
    // Reports table entries alone, and transform must be exactly 0 or 1. For 0x0105 to 0x0105 with
    // transform 0 it returns false, although ConvertFvf handles that case with a block move.
    return FastPaths().Find(destFvf, sourceFvf, transform) != nullptr;
}
