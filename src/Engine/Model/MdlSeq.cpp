// Animation sequences: choosing, blending and propagating the sequence a model plays, and the
// sequence queries.
#include "Engine/Model/MdlInstance.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>

// ModelGetSequenceEvents hands out the stored events by reinterpreting them as the public type, so
// a change that alters the size of one struct or moves key from byte 4 stops the build here.
static_assert(sizeof(ModelSeqEventInfo) == sizeof(ModelSeqEvent) && offsetof(ModelSeqEvent, key) == 4);

namespace {

constexpr u32 KEEP_POSITION_POINT = 36543;

// Null until ModelSetSequenceFallbacks fills it; while null, MdlSeqFind goes straight from the
// exact search to the first sequence.
std::unordered_map<u32, u32>* s_fallback;

// The first sequence with key, or null.
const ModelSequence* FindExact(const ModelSkeleton* skel, u32 key) {
    // A lower-bound search, so the sequences must be sorted by ascending key. Among equal keys it
    // ends on the lowest index, which the variant arithmetic of MdlSeqAddDeformers counts from.
    // With keys 3, 5, 5, 9 a search for 5 narrows to index 1, not 2.
    size_t lo = 0, hi = skel->sequences.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (skel->sequences[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < skel->sequences.size() && skel->sequences[lo].key == key ? &skel->sequences[lo] : nullptr;
}

// Share of the blend's weight at the elapsed time: a rise over the ramp-in, a flat 1, and a fall
// over the last ramp-out units. With ramps 100 and 200 in a blend of 1000, time 50 gives 0.5 and
// time 900 gives 0.5 again. While the time stays within 0 and the duration, a ramp of zero length
// is skipped and never divides.
float Envelope(const CModelInstance* inst) {
    const i32 t = inst->m_blendElapsed, a = inst->m_blendIn, b = inst->m_blendOut, d = inst->m_blendDuration;
    if (t < a)
        return (float)t / (float)a;
    if (t > d - b)
        return 1.0f - (float)(t + b - d) / (float)b;
    return 1.0f;
}

// Hands a newly started key to the models attached at action points. Each child looks the key up
// in its own skeleton, and since MdlSeqPlay calls back here, the key travels down the whole tree
// of attached models that follow their parent.
void Propagate(CModelInstance* inst, u32 key) {
    if (!inst->m_linkCount)
        return;
    for (size_t p = 0; p < inst->m_actionPoints.size(); ++p) {
        MdlActionPoint& point = inst->m_actionPoints[p];
        if (!point.children)
            continue;
        u32 pointKey;
        // The instance's action points run parallel to the skeleton's 24-byte records, whose first
        // word is the point's key; entry 2 is read at byte 48.
        std::memcpy(&pointKey, inst->m_skel->actionPoints.data() + 24 * p, 4);
        for (CModelInstance* child : *point.children) {
            if (!(child->m_flags & MDL_FLAG_SEQ_PARENT) || child->m_skel->sequences.empty())
                continue;
            // The child's own flags are reused, not the parent's. Keeping the position means that
            // a child already playing the sequence found does not restart.
            u32 flags = child->m_seq.flags;
            if (pointKey == KEEP_POSITION_POINT || (child->m_flags & MDL_FLAG_SKELETON_LINK))
                flags |= MODEL_SEQ_KEEP_POSITION;
            MdlSeqPlay(child, MdlSeqFind(child->m_skel, key), flags);
        }
    }
}

}  // namespace

// Tries the exact key, then one substitute key, then settles for the first sequence, so null comes
// back only for a skeleton without sequences. Substitutes are not chained. Code that must know
// whether a key really exists has to use FindExact instead.
const ModelSequence* MdlSeqFind(const ModelSkeleton* skel, u32 key) {
    if (skel->sequences.empty())
        return nullptr;
    if (const ModelSequence* seq = FindExact(skel, key))
        return seq;
    if (s_fallback) {
        auto it = s_fallback->find(key);
        // A substitute of 0xFFFFFFFF counts as none, and the search ends at the first sequence.
        if (it != s_fallback->end() && it->second != 0xFFFFFFFF)
            if (const ModelSequence* seq = FindExact(skel, it->second))
                return seq;
    }
    return &skel->sequences[0];
}

// Makes the sequence current in m_seq and decides what stays in the blend slot m_seqBlend to
// soften the change. In both blending branches w is the blend slot's present share of the pose;
// whichever of the two old sequences has the larger share is the one kept there.
void MdlSeqPlay(CModelInstance* inst, const ModelSequence* seq, u32 flags) {
    if (!seq)
        return;
    // Replaying the current sequence changes just its flags; its time and any blend run on. The
    // return comes before Propagate, so attached models are not touched either.
    if ((flags & MODEL_SEQ_KEEP_POSITION) && inst->m_seq.seq == seq) {
        inst->m_seq.flags = (u8)flags;
        inst->m_flags |= MDL_FLAG_DIRTY;
        return;
    }
    // Clearing duration and elapsed time together also makes the next play see no blend in
    // progress, so w is 0 there.
    if (flags & MODEL_SEQ_NO_BLEND) {
        inst->m_blendDuration = 0;
        inst->m_blendWeight   = 0;
        inst->m_blendElapsed  = 0;
        inst->m_flags &= ~MDL_FLAG_BLENDING;
    } else if (inst->m_flags & MDL_FLAG_BLENDING) {
        const float w = inst->m_blendWeight * Envelope(inst);
        // Below one half m_seq dominates and moves to the blend slot with its share: w = 0.25
        // leaves a weight of 0.75. From one half up the slot already holds the dominant sequence
        // and is left alone.
        if (w < 0.5f) {
            inst->m_seqBlend      = inst->m_seq;
            inst->m_blendWeight   = 1.0f - w;
            inst->m_blendDuration = inst->m_blendOut = (i32)(w * 0.2f * (float)MDL_TIME_UNITS);
            inst->m_blendIn       = 0;
        }
    } else {
        // A seam fade counts only until its duration has passed; after that w stays 0 and the
        // current sequence is the outgoing one.
        float w = 0;
        if (inst->m_blendElapsed < inst->m_blendDuration)
            w = inst->m_blendWeight * Envelope(inst);
        // The first play has no outgoing sequence, so it starts without a seam. The ramp-out spans
        // the whole duration, so the old sequence fades in a straight line and halfway through has
        // a share of 0.5.
        if (w < 0.5f && inst->m_seq.seq) {
            inst->m_seqBlend      = inst->m_seq;
            inst->m_blendDuration = MDL_SEAM_UNITS;
            inst->m_blendIn       = 0;
            inst->m_blendOut      = MDL_SEAM_UNITS;
            inst->m_blendWeight   = 1.0f;
            inst->m_blendElapsed  = 0;
        }
    }
    inst->m_seq.seq   = seq;
    inst->m_seq.flags = (u8)flags;
    inst->m_seq.time  = (i32)((flags & MODEL_SEQ_FROM_END) ? seq->end : seq->start);
    inst->m_flags |= MDL_FLAG_DIRTY;
    // The key is passed on rather than the sequence, because a sequence pointer belongs to one
    // skeleton.
    Propagate(inst, seq->key);
}

void MdlSeqPlayByKey(CModelInstance* inst, u32 key, u32 flags) {
    MdlSeqPlay(inst, MdlSeqFind(inst->m_skel, key), flags);
}

void ModelPlaySequence(HModel model, u32 seqIndex, u32 flags) {
    CModelInstance* inst = MdlFromHandle(model);
    // A model without sequences ignores the call before the range check, so no index trips the
    // assertion for it.
    if (inst->m_skel->sequences.empty())
        return;
    ASSERT_MSG(seqIndex < inst->m_skel->m_seqCount, "seqIndex < m_skel->m_seqCount");
    MdlSeqPlay(inst, &inst->m_skel->sequences[seqIndex], flags);
}

void ModelPlaySequenceByKey(HModel model, u32 key, u32 flags) {
    MdlSeqPlayByKey(MdlFromHandle(model), key, flags);
}

// Lays a second sequence over the current one for a limited time: m_seq plays on, and m_seqBlend
// gets the new sequence with blendRatio as its peak weight. Times are given in seconds and stored
// in units, and both ramps must fit into the blend time.
void ModelBlendSequence(HModel model, float startOffset, float blendTime, float rampInTime, float rampOutTime,
                        float blendRatio, u32 seqIndex) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT_MSG(blendRatio > 0 && blendRatio <= 1.0f, "blendRatio > 0 && blendRatio <= 1.0f");
    if (inst->m_skel->sequences.empty())
        return;
    const i32 blend = (i32)(blendTime * (float)MDL_TIME_UNITS), in = (i32)(rampInTime * (float)MDL_TIME_UNITS),
              out = (i32)(rampOutTime * (float)MDL_TIME_UNITS);
    ASSERT_MSG(in + out <= blend, "rampInTime+rampOutTime<=blendTime");
    // A running blend is not replaced; the new request is dropped without a message.
    if (inst->m_flags & MDL_FLAG_BLENDING)
        return;
    ASSERT_MSG(seqIndex < inst->m_skel->m_seqCount, "seqIndex < m_skel->m_seqCount");
    const ModelSequence* seq  = &inst->m_skel->sequences[seqIndex];
    // The sum is made in 64 bits so that it cannot wrap before it is held to the end. A start of
    // 1000, an offset of 500 units and an end of 1200 give 1200.
    const i64            time = (i64)seq->start + (i64)(startOffset * (float)MDL_TIME_UNITS);
    inst->m_seqBlend          = {0, (i32)(time < (i64)seq->end ? time : (i64)seq->end), seq};
    inst->m_blendDuration     = blend;
    inst->m_blendIn           = in;
    inst->m_blendOut          = out;
    inst->m_blendWeight       = blendRatio;
    inst->m_blendElapsed      = 0;
    inst->m_flags |= MDL_FLAG_DIRTY | MDL_FLAG_BLENDING;
    // Attached models do not blend: Propagate has them play the key as their current sequence.
    Propagate(inst, seq->key);
}

// Finds the run of sequences that share a key. With keys 3, 5, 5, 9 the key 5 gives start 1 and
// count 2. A missing key gives count 0 and the place where it would be inserted, which may lie
// past the last sequence, so test the count before using the start.
void ModelGetSequenceRange(HModel model, u32 key, u32* seqCount, u32* seqStartIndex) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT_MSG(seqCount, "seqCount");
    ASSERT_MSG(seqStartIndex, "seqStartIndex");
    const auto& seqs = inst->m_skel->sequences;
    size_t      lo = 0, hi = seqs.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (seqs[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    *seqStartIndex = (u32)lo;
    u32 n          = 0;
    while (lo + n < seqs.size() && seqs[lo + n].key == key)
        ++n;
    *seqCount = n;
}

void ModelGetSequenceInfo(HModel model, u32 index, ModelSequenceInfo* data) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT_MSG(data, "data");
    const auto& seqs = inst->m_skel->sequences;
    if (seqs.empty()) {
        *data = {0, 0.0f, 0.0f};  // nothing to report: a skeleton without sequences
        return;
    }
    // An index out of range is logged and answered with sequence 0, so the caller still gets
    // filled data.
    if (index >= seqs.size()) {
        CFileLabel label(inst->m_skel->fileName.c_str());
        LogMsgW(LOG_ERROR, u"Attempt to query invalid sequence %d on model %s", (int)index, label.Str());
        index = 0;
    }
    // The length is taken in 64 bits and scaled to seconds: 250000 units report 2.5.
    const ModelSequence& seq = seqs[index];
    *data = {seq.key, (float)((i64)seq.end - (i64)seq.start) * 0.00001f, seq.value};
}

// Returns a view into the skeleton's own event storage, which the caller must not free or keep
// beyond the skeleton. Unlike ModelGetSequenceInfo, a bad index is not replaced by sequence 0 but
// gives null and a count of 0, like a sequence without events.
const ModelSeqEventInfo* ModelGetSequenceEvents(HModel model, u32 index, u32* count) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT_MSG(count, "count");
    const ModelSkeleton* skel = inst->m_skel;
    if (index >= skel->sequences.size() || !skel->sequences[index].eventCount) {
        *count = 0;
        return nullptr;
    }
    const ModelSequence& seq = skel->sequences[index];
    *count                   = seq.eventCount;
    return reinterpret_cast<const ModelSeqEventInfo*>(skel->seqEvents.data() + seq.firstEvent);
}

// Appends to what the array already holds. A key with several variants is added once for each of
// them.
void ModelGetSequenceKeys(HModel model, TArray<u32>* sequenceArray) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT_MSG(sequenceArray, "sequenceArray");
    for (const ModelSequence& seq : inst->m_skel->sequences)
        sequenceArray->Add(seq.key);
}

// May be called once; a second call asserts until the map is reset. If a key appears in two pairs,
// emplace keeps the first.
void ModelSetSequenceFallbacks(u32 count, const u32 (*pairs)[2]) {
    ASSERT_MSG(!s_fallback, "!s_fallback");
    s_fallback = new std::unordered_map<u32, u32>;
    for (u32 i = 0; i < count; ++i)
        s_fallback->emplace(pairs[i][0], pairs[i][1]);
}

void MdlSeqResetFallbacksForTest() {
    delete s_fallback;
    s_fallback = nullptr;
}

// ---- Deformer layers ------------------------------------------------------------------------------------

namespace {

// The first sequence of key, or null.
const ModelSequence* FirstOfKey(const ModelSkeleton* skel, u32 key) {
    // No substitute key and no first sequence here, unlike MdlSeqFind: a key the skeleton lacks
    // must not start some other deformer.
    return FindExact(skel, key);
}

// Index 0 means the instance's own skeleton and n means record n - 1; an index beyond the records
// gives null, which the caller has to check.
const ModelSkeleton* SkeletonOfSeq(const CModelInstance* inst, const ModelSequence* seq) {
    if (!seq->skelIndex)
        return inst->m_skel;
    const auto& records = inst->m_skel->skeletonRecords;
    return seq->skelIndex <= records.size() ? records[seq->skelIndex - 1] : nullptr;
}

}  // namespace

// Adds one deformer layer for each bone that the sequence's transform group names. The sequence
// must come from this skeleton's array, because its variant is found by pointer distance.
void MdlSeqAddDeformers(CModelInstance* inst, const ModelSequence* seq, float weight, u32 flags) {
    const ModelSkeleton* skel = inst->m_skel;
    if (skel->sequences.empty() || !seq)
        return;
    weight    = weight < 0 ? 0 : weight > 1 ? 1 : weight;
    bool found = false;
    // A sequence already layered is not added twice: its layers take the new flags and, unless
    // told to keep their position, restart. Their weight stays as it was.
    for (MdlDeformer& layer : inst->m_deformers) {
        if (layer.cursor.seq != seq)
            continue;
        layer.cursor.flags = (u8)flags;
        if (!(flags & MODEL_SEQ_KEEP_POSITION))
            layer.cursor.time = (i32)seq->start;
        found = true;
    }
    if (found) {
        inst->m_flags |= MDL_FLAG_DIRTY;
        return;
    }
    // The variant: the sequence's place among those of its key.
    const ModelSequence* first   = FirstOfKey(skel, seq->key);
    // If the key's first sequence is at index 4 and this one at index 6, the variant is 2.
    const u32            variant = first ? (u32)(seq - first) : 0;
    const ModelSkeleton* owner   = SkeletonOfSeq(inst, seq);
    const ModelTransformRef* group = nullptr;
    for (size_t i = 0; owner && i < owner->transformRefs.size() && !group; ++i)
        if (owner->transformRefs[i].words[0] == seq->key && owner->transformRefs[i].words[1] == variant)
            group = &owner->transformRefs[i];
    if (!group) {
        CFileLabel label(skel->fileName.c_str());
        LogMsgW(LOG_DEBUG, u"model %s has no deformers for sequence 0x%x:%d", label.Str(), seq->key, (int)variant);
        return;
    }
    // The limit is the bone count of the model being played, even when the group comes from
    // another skeleton's record. With 30 bones, id 30 gives deformer 29 and id 31 is skipped.
    const u32 bones = (u32)skel->transforms.size();
    for (u32 id : group->transforms)
        if (id && id - 1 < bones)  // 1-based; 0 and bones the skeleton lacks name nothing
            inst->m_deformers.push_back({{(u8)flags, (i32)seq->start, seq}, id - 1, weight});
    // Layers are kept in bone order; the stable sort leaves several layers on one bone in the
    // order they were added.
    std::stable_sort(inst->m_deformers.begin(), inst->m_deformers.end(),
                     [](const MdlDeformer& a, const MdlDeformer& b) { return a.deformer < b.deformer; });
    inst->m_flags |= MDL_FLAG_DIRTY;
}

void ModelPlayDeformerSequence(HModel model, u32 key, float weight, u32 flags) {
    CModelInstance*      inst = MdlFromHandle(model);
    const ModelSequence* seq  = FirstOfKey(inst->m_skel, key);
    if (!seq) {
        CFileLabel label(inst->m_skel->fileName.c_str());
        LogMsgW(LOG_DEBUG, u"model %s has no deformers for sequence 0x%x", label.Str(), key);
        return;
    }
    MdlSeqAddDeformers(inst, seq, weight, flags);
}

void ModelSetDeformerSequencePos(HModel model, u32 key, float position) {
    CModelInstance*      inst = MdlFromHandle(model);
    const ModelSequence* seq  = FirstOfKey(inst->m_skel, key);
    if (!seq)
        return;
    position = position < 0 ? 0 : position > 1 ? 1 : position;
    // The position is a fraction of the sequence's range: 0.25 between 1000 and 3000 sets the time
    // to 1500.
    for (MdlDeformer& layer : inst->m_deformers)
        if (layer.cursor.seq == seq)
            layer.cursor.time = (i32)((i64)seq->start + (i64)(position * (float)((i64)seq->end - seq->start)));
    inst->m_flags |= MDL_FLAG_DIRTY;
}

void ModelSetDeformerWeight(HModel model, u32 key, float weight) {
    CModelInstance*      inst = MdlFromHandle(model);
    const ModelSequence* seq  = FirstOfKey(inst->m_skel, key);
    if (!seq)
        return;
    weight = weight < 0 ? 0 : weight > 1 ? 1 : weight;
    // One sequence can own many layers, one per bone, so the loop must not stop at the first
    // match.
    for (MdlDeformer& layer : inst->m_deformers)
        if (layer.cursor.seq == seq)
            layer.weight = weight;
    inst->m_flags |= MDL_FLAG_DIRTY;
}

void ModelStopDeformerSequence(HModel model, u32 key) {
    CModelInstance*      inst = MdlFromHandle(model);
    const ModelSequence* seq  = FirstOfKey(inst->m_skel, key);
    if (!seq)
        return;
    // Erasing leaves the rest in order, so the bone order set by MdlSeqAddDeformers holds without
    // another sort.
    std::erase_if(inst->m_deformers, [seq](const MdlDeformer& layer) { return layer.cursor.seq == seq; });
    inst->m_flags |= MDL_FLAG_DIRTY;
}
