// Chunk 4001: the skeleton of an expanded model file, and chunk 4009, its cameras.
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"

#include <algorithm>
#include <cmath>

namespace {

// Used for every slot when the file has no bounds records; a file with at least one record never
// falls back to these values.
constexpr float DEFAULT_BOUNDS[3] = {36.0f, 72.0f, 0.0f};

// n × u32 times then n × width bytes of values; the times as stored ticks.
bool ReadTickTrack(CMdlCursor* cur, u32 n, u32 width, ModelTrack* track) {
    std::vector<u32> raw;
    if (!cur->ReadArray(n, &raw))
        return false;
    // Times come before values in the stream, so the whole time array is read first. A short read
    // or times that MdlTimesAscending refuses fail the track, and the callers then give up their
    // whole section.
    track->times.assign(raw.begin(), raw.end());
    track->values.clear();
    return cur->Copy(n, width, &track->values) && MdlTimesAscending(track->times);
}

// Tracks of {u32 key, u32 n, n × u32 times, n × width bytes}.
bool ReadKeyedTracks(CMdlCursor* cur, u32 count, u32 width, std::vector<ModelTrack>* tracks) {
    tracks->resize(count);
    for (ModelTrack& track : *tracks) {
        u32 n;
        if (!cur->Read(&track.key) || !cur->Read(&n) || !ReadTickTrack(cur, n, width, &track))
            return false;
    }
    return true;
}

// Fills the three bounds slots in one forward pass, so records are matched only in ascending slot
// order. A slot without its own record takes the first record: with records for slots 0 and 2,
// slot 1 gets a copy of slot 0's values.
u32 ReadBounds(CMdlCursor* cur, u32 count, ModelSkeleton* skel) {
    std::vector<ModelBoundCylRec> recs;
    if (!cur->ReadArray(count, &recs))
        return MODEL_ERR_BOUNDS;
    u32 next = 0;
    for (u32 slot = 0; slot < 3; ++slot) {
        const float* from = DEFAULT_BOUNDS;
        if (next < recs.size() && recs[next].slot == slot)
            from = recs[next++].v;
        else if (!recs.empty())
            from = recs[0].v;
        std::copy(from, from + 3, skel->bounds[slot]);
    }
    return 0;
}

// All the heads come first, then for each transform its three key counts and three tracks. Counts
// of {2, 1, 0} are followed by 2 × 4 + 2 × 12 = 32 bytes, then 4 + 16 = 20 bytes, then nothing.
u32 ReadTransforms(CMdlCursor* cur, u32 count, ModelSkeleton* skel) {
    std::vector<ModelTransformHead> heads;
    if (!cur->ReadArray(count, &heads))
        return MODEL_ERR_TRANSFORMS;
    skel->transforms.resize(count);
    static constexpr u32 WIDTH[3] = {12, 16, 12};
    for (u32 i = 0; i < count; ++i) {
        ModelTransform& t = skel->transforms[i];
        std::copy(heads[i].pivot, heads[i].pivot + 3, t.pivot);
        t.flags = heads[i].flags;
        if (!cur->Read(&t.keyCounts))
            return MODEL_ERR_TRANSFORMS;
        for (u32 k = 0; k < 3; ++k)
            if (!ReadTickTrack(cur, t.keyCounts[k], WIDTH[k], &t.keys[k]))
                return MODEL_ERR_TRANSFORMS;
    }
    return 0;
}

// Checks each record against tables filled earlier: seqEvents by ModelSkeletonParse just before
// this call, skeletonFiles by the caller, since nothing in this parse fills it.
u32 ReadSequences(CMdlCursor* cur, const ModelSkelHdr& hdr, ModelSkeleton* skel) {
    std::vector<ModelSequenceRec> recs;
    if (!cur->ReadArray(hdr.sequenceCount, &recs))
        return MODEL_ERR_SEQUENCES;
    const u32 events = (u32)skel->seqEvents.size();
    const u32 files  = (u32)skel->skeletonFiles.names.size();
    skel->sequences.resize(recs.size());
    for (size_t i = 0; i < recs.size(); ++i) {
        const ModelSequenceRec& r = recs[i];
        // A sequence's times share the signed 32-bit clock of the animation cursors.
        const u32 length = r.end - r.start;
        // The start > end test must stay first: length is unsigned and wraps when end is below
        // start, so the loopOffset test means something only after it. A zero length leaves
        // loopOffset unchecked. Events are a half-open range, so 3 to 5 gives two, and skelIndex
        // may equal the number of files.
        if (r.start > r.end || r.end > (u32)INT32_MAX || (length && r.loopOffset >= length) ||
            r.firstEvent > r.endEvent || r.endEvent > events || r.skelIndex > files)
            return MODEL_ERR_SEQUENCES;
        ModelSequence& s = skel->sequences[i];
        s.key            = r.key;
        s.skelIndex      = r.skelIndex;
        s.start          = r.start;
        s.end            = r.end;
        s.value          = r.value;
        s.loopOffset     = r.loopOffset;
        s.eventCount     = (u32)(r.endEvent - r.firstEvent);
        s.firstEvent     = r.firstEvent;
    }
    return 0;
}

// Validates the three sound arrays in place, then keeps them as one raw block. soundPaths must be
// filled before the parse; while it is empty, one sound event or sound file is enough to fail the
// section.
u32 ReadSounds(CMdlCursor* cur, const ModelSkelHdr& hdr, ModelSkeleton* skel) {
    const u32 paths = (u32)skel->soundPaths.names.size();
    const u8 *seqIndices, *events, *files;
    if (!cur->Take(hdr.soundEventCount, 4, &seqIndices) ||
        !cur->Take(hdr.soundEventCount, sizeof(ModelSoundEventRec), &events) ||
        !cur->Take(hdr.soundFileCount, sizeof(ModelSoundFileRec), &files))
        return MODEL_ERR_SOUNDS;
    for (u32 i = 0; i < hdr.soundEventCount; ++i) {
        const u32                seq = MdlLoad<u32>(seqIndices + 4 * i);
        const ModelSoundEventRec ev  = MdlLoad<ModelSoundEventRec>(events + sizeof(ModelSoundEventRec) * i);
        // 0x10000 is accepted beside the real sequence indices, so readers of the block must
        // handle it before using the value as an index.
        if ((seq >= hdr.sequenceCount && seq != 0x10000) || ev.soundPath >= paths)
            return MODEL_ERR_SOUNDS;
    }
    for (u32 i = 0; i < hdr.soundFileCount; ++i)
        if (MdlLoad<ModelSoundFileRec>(files + sizeof(ModelSoundFileRec) * i).soundPath >= paths)
            return MODEL_ERR_SOUNDS;
    skel->soundEventCount = hdr.soundEventCount;
    skel->soundFileCount  = hdr.soundFileCount;
    // One copy spans all three arrays because they were taken back to back. Readers find the parts
    // from the two counts: sequence indices first, then event records, then file records.
    skel->sounds.assign(seqIndices, files + (size_t)hdr.soundFileCount * sizeof(ModelSoundFileRec));
    return 0;
}

u32 ReadTexAnims(CMdlCursor* cur, u32 count, ModelSkeleton* skel) {
    std::vector<ModelTexAnimHead> heads;
    if (!cur->ReadArray(count, &heads))
        return MODEL_ERR_TEX_ANIMS;
    skel->texAnims.resize(count);
    for (u32 i = 0; i < count; ++i) {
        ModelTexAnim& a = skel->texAnims[i];
        std::copy(heads[i].base, heads[i].base + 3, a.base);
        a.flags = heads[i].flags;
        a.key   = heads[i].key;
        // Two 16-bit counts, 4 bytes together, precede the two tracks; both tracks have 12-byte
        // values.
        u16 n[2];
        if (!cur->Read(&n))
            return MODEL_ERR_TEX_ANIMS;
        for (u32 k = 0; k < 2; ++k)
            if (!ReadTickTrack(cur, n[k], 12, &a.keys[k]))
                return MODEL_ERR_TEX_ANIMS;
    }
    return 0;
}

u32 ReadAttachEvents(CMdlCursor* cur, u32 count, ModelSkeleton* skel) {
    std::vector<i32> times;
    std::vector<u32> pairs;
    // The pairs are counted in 64 bits: a count of 0x80000000 doubled in 32 bits would wrap to 0
    // and ask for no pairs at all.
    if (!cur->ReadArray(count, &times) || !MdlTimesAscending(times) || !cur->ReadArray(2ull * count, &pairs))
        return MODEL_ERR_ATTACH_EVENTS;
    const u32 names = (u32)skel->names2.names.size();
    skel->attachEvents.resize(count);
    for (u32 i = 0; i < count; ++i) {
        // Only the second word of a pair is an index, into names2, which must be filled before the
        // parse. The first is stored as read.
        if (pairs[2 * i + 1] >= names)
            return MODEL_ERR_ATTACH_EVENTS;
        skel->attachEvents[i] = {times[i], pairs[2 * i], pairs[2 * i + 1]};
    }
    return 0;
}

// Decides whether the animated flag is dropped. The size test on transforms comes before
// transforms[0] is read, and the order must stay so. Cloud scale, scalar, byte and float4 tracks
// have no say here.
bool IsTrivial(const ModelSkeleton& skel) {
    return skel.sequences.size() == 1 && skel.visTracks.empty() && skel.transforms.size() == 1 &&
           !skel.transforms[0].keyCounts[0] && !skel.transforms[0].keyCounts[1] && !skel.transforms[0].keyCounts[2] &&
           skel.lastPopCount >= 0 && skel.colourTracks.empty() && skel.texAnims.empty();
}

}  // namespace

// Scales the larger of twice bounds[0][0] and bounds[0][1] by about 6.79 and clamps the result to
// 3000..16000. The default bounds give max(72, 72) × 6.79, about 489, and so 3000; the upper limit
// is reached near 2357. The negated comparison also sends a NaN to 3000.
float ModelSkeletonCalcDistance(const ModelSkeleton* skel) {
    const float d = std::max(2.0f * skel->bounds[0][0], skel->bounds[0][1]) * 5.2083335f / 0.767327f;
    if (!(d >= 3000.0f))
        return 3000.0f;
    return d > 16000.0f ? 16000.0f : d;
}

// Reads the sections strictly in stream order, since each one starts where the last ended. Returns
// 0 or the error of the section that failed. Results go straight into skel, so after an error it
// is partly filled and must not be used as a complete skeleton.
u32 ModelSkeletonParse(ModelSkeleton* skel, const void* data, u32 bytes) {
    CMdlCursor   cur(data, bytes);
    ModelSkelHdr hdr;
    if (!cur.Read(&hdr))
        return MODEL_ERR_HEADER;
    if (hdr.version != MODEL_FILE_VERSION)
        return MODEL_ERR_VERSION;
    if (!hdr.sequenceCount)
        return MODEL_ERR_SEQUENCES;
    if (!hdr.transformCount)
        return MODEL_ERR_TRANSFORMS;
    skel->modelSignature = hdr.modelSignature;
    skel->visSignature   = hdr.visSignature;
    skel->fileFlags      = hdr.fileFlags;
    skel->kept[0]        = hdr.kept36;
    skel->kept[1]        = hdr.kept40;
    skel->animCount      = hdr.transformCount;
    skel->lastPopCount   = hdr.lastPopCount;
    if (u32 err = ReadBounds(&cur, hdr.boundCount, skel))
        return err;
    if (!cur.Copy(hdr.actionPointCount, sizeof(ModelActionPointRec), &skel->actionPoints))
        return MODEL_ERR_ACTION_POINTS;
    if (u32 err = ReadTransforms(&cur, hdr.transformCount, skel))
        return err;

    // Tested before the resize so that a damaged count cannot cause a huge allocation. The product
    // is 64-bit: 0x15555556 × 12 would wrap to 8 in 32 bits and pass.
    if (!cur.Fits(12ull * hdr.visTrackCount))
        return MODEL_ERR_VIS_TRACKS;  // each track takes 12 bytes at least
    skel->visTracks.resize(hdr.visTrackCount);
    for (ModelVisTrack& track : skel->visTracks) {
        u32              n;
        std::vector<u32> raw;
        if (!cur.Read(&track.channel) || !cur.Read(&n) || !cur.Read(&track.initial) || !cur.ReadArray(n, &raw))
            return MODEL_ERR_VIS_TRACKS;
        track.times.assign(raw.begin(), raw.end());
        if (!MdlTimesAscending(track.times))
            return MODEL_ERR_VIS_TRACKS;
    }
    // Set only once every track has been read, as m_seqCount is below, so an earlier error leaves
    // the count as it was.
    skel->m_visTrackCount = hdr.visTrackCount;

    {
        std::vector<u32> times;
        const u8*        keys;
        if (!cur.ReadArray(hdr.seqEventCount, &times) || !cur.Take(hdr.seqEventCount, 1, &keys))
            return MODEL_ERR_SEQ_EVENTS;
        // Stored times are integers in steps of 0.00001: 150000 becomes 1.5. The one-byte keys
        // follow as a separate array, matched by index.
        skel->seqEvents.resize(hdr.seqEventCount);
        for (u32 i = 0; i < hdr.seqEventCount; ++i)
            skel->seqEvents[i] = {(float)times[i] * 0.00001f, keys[i]};
    }
    // Has to follow the sequence events, because each sequence's event range is checked against
    // their number.
    if (u32 err = ReadSequences(&cur, hdr, skel))
        return err;
    skel->m_seqCount = hdr.sequenceCount;

    skel->transformRefs.resize(hdr.transformRefCount);
    for (ModelTransformRef& ref : skel->transformRefs) {
        u32 n;
        if (!cur.Read(&ref.words) || !cur.Read(&n) || !cur.ReadArray(n, &ref.transforms))
            return MODEL_ERR_TRANSFORM_REFS;
    }
    if (u32 err = ReadSounds(&cur, hdr, skel))
        return err;
    if (u32 err = ReadTexAnims(&cur, hdr.texAnimCount, skel))
        return err;
    if (!ReadKeyedTracks(&cur, hdr.colourTrackCount, 4, &skel->colourTracks))
        return MODEL_ERR_COLOUR_TRACKS;
    if (!ReadKeyedTracks(&cur, hdr.cloudScaleTrackCount, 4, &skel->cloudScaleTracks))
        return MODEL_ERR_CLOUDS;
    if (!ReadKeyedTracks(&cur, hdr.scalarTrackCount, 4, &skel->scalarTracks))
        return MODEL_ERR_SCALAR_TRACKS;
    if (!ReadKeyedTracks(&cur, hdr.byteTrackCount, 1, &skel->byteTracks))
        return MODEL_ERR_BYTE_TRACKS;
    if (!ReadKeyedTracks(&cur, hdr.float4TrackCount, 16, &skel->float4Tracks))
        return MODEL_ERR_FLOAT4_TRACKS;
    if (u32 err = ReadAttachEvents(&cur, hdr.attachEventCount, skel))
        return err;
    // Bytes after the last section are allowed here.

    skel->impostorDistance = hdr.impostorDistance > 0.0f ? hdr.impostorDistance : ModelSkeletonCalcDistance(skel);
    if (hdr.sectionFlags & 1)
        skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
    // Either of the two bits is enough: sectionFlags 4 sets only the impostor flag, 5 sets the
    // composited flag as well.
    if (hdr.sectionFlags & 6)
        skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTOR;
    skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_ANIMATED;
    // Runs last because it looks at sections parsed above. Setting the flag first and then
    // clearing it makes the result independent of what m_skeletonFlags held before.
    if (IsTrivial(*skel))
        skel->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_ANIMATED;
    return 0;
}

// Builds the cameras in a local list and moves it out only at the end, so on any error *cameras
// keeps its old content. Unlike the skeleton, this chunk may not have bytes left over.
u32 ModelCameraParseBytes(std::vector<ModelCamera>* cameras, const void* data, u32 bytes) {
    CMdlCursor cur(data, bytes);
    u32        version, count;
    if (!cur.Read(&version))
        return MODEL_ERR_CAMERAS;
    if (version != 1)
        return MODEL_ERR_VERSION;
    if (!cur.Read(&count))
        return MODEL_ERR_CAMERAS;
    static constexpr u32 WIDTH[3] = {12, 16, 4};
    std::vector<ModelCamera> out;
    // The list grows one camera at a time instead of being sized from count, so a damaged count
    // ends in a failed read, not a large allocation.
    for (u32 i = 0; i < count; ++i) {
        ModelCameraHead head;
        if (!cur.Read(&head))
            return MODEL_ERR_CAMERAS;
        ModelCamera cam;
        cam.key = head.key;
        std::copy(head.position, head.position + 3, cam.position);
        std::copy(head.rotation, head.rotation + 4, cam.rotation);
        cam.value = head.value;
        for (u32 k = 0; k < 3; ++k) {
            std::vector<float> seconds;
            if (!cur.ReadArray(head.counts[k], &seconds))
                return MODEL_ERR_CAMERAS;
            cam.keys[k].times.resize(seconds.size());
            // Camera key times are float seconds in the file, unlike the skeleton's stored ticks.
            // A time that cannot be converted fails the parse, and the order is checked on the
            // converted ticks.
            for (size_t t = 0; t < seconds.size(); ++t)
                if (!MdlSecondsToTicks(seconds[t], &cam.keys[k].times[t]))
                    return MODEL_ERR_CAMERAS;
            if (!MdlTimesAscending(cam.keys[k].times) || !cur.Copy(head.counts[k], WIDTH[k], &cam.keys[k].values))
                return MODEL_ERR_CAMERAS;
        }
        out.push_back(std::move(cam));
    }
    if (cur.Left())
        return MODEL_ERR_TRAILING;
    *cameras = std::move(out);
    return 0;
}

u32 ModelCameraParse(std::vector<ModelCamera>* cameras, HRiff riff) {
    u32         bytes = 0;
    const void* data  = RiffChunkLock(riff, MODEL_CHUNK_CAMERAS, &bytes);
    // A file without the chunk is no error: the result is 0 and the list stays untouched.
    if (!data)
        return 0;
    // The result is held until after the unlock, so a failed parse releases the chunk too.
    const u32 result = ModelCameraParseBytes(cameras, data, bytes);
    RiffChunkUnlock(riff, MODEL_CHUNK_CAMERAS);
    return result;
}
