/*
 * Expands compressed skeleton chunks and checks the result byte for byte against a separately
 * written expanded form, through the loader, or both. The inputs come from scripts run by
 * ModelFilesMake, which return named byte vectors. Without a model path and a name list the
 * expansion works on the chunk alone. With them it also opens animation files beside the model, so
 * the merge tests must write those to the temporary folder first. Rejected files and sounds are
 * followed through the captured log.
 */
#include "Engine/Model/MdlBloatCodec.h"
#include "Engine/Model/MdlBloatSkel.h"
#include "Engine/Model/ModelFile.h"

#include "Support/ModelFiles.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

// The same skeleton in its compressed and in its expanded form, written apart by the writer.
const char* const PAIR = R"(
seqs = [(7, 0, 1000, 0, 2, 1.5, 100), (9, 1000, 2000, 2, 2, 0.0, 0), (9, 2000, 3000, 2, 2, 0.5, 0)]
common = dict(bounds=[(0, 10.0, 50.0, 5.0)], action_points=[(0x41, 0.0, 1.0, 2.0, 1, 0)],
              transforms=[((0.0, 0.0, 0.0), 3, [(0, (1.0, 2.0, 3.0)), (500, (4.0, 5.0, 6.0)), (100000, (7.0, 8.0, 9.0))],
                           [], [(10, (1.0, 1.0, 1.0))])],
              events=[(100, 5), (200, 6)], transform_refs=[((1, 2, 3), [1, 2, 0])], sound_files=[(0, 0, 0x51)],
              colour=[(1, [0, 10], [(1, 2, 3, 4), (5, 6, 7, 8)])],
              tex_anims=[((0.0, 0.0, 0.0), 0, 0x61, [(0, (0.1, 0.2, 0.3)), (7, (1.0, 1.0, 1.0))], [])],
              scalar=[(3, [0, 5], [(0.5,), (0.25,)])], byte=[(4, [7], [(9,)])], float4=[(5, [1], [(1.0, 2.0, 3.0, 4.0)])],
              attach=[(50, 1, 0)], cloud_scale=[(2, [0], [(1.0,)])], last_pop=-1)
packed = w.skeleton_packed(sequences=seqs, vis=[(3, 1, [10, 20, 30])], wide_sounds=WIDE,
                           sounds=[(30, 9, 1, 0, 10.0, (1, 2, 3)), (10, 7, 0, 0, 5.0, (0, 0, 0)),
                                   (-5, 0xD3BDF2C9, 0, 0, 1.0, (0, 0, 0)), (0, 42, 0, 0, 1.0, (0, 0, 0)),
                                   (5, 9, 5, 0, 1.0, (0, 0, 0))], **common)
flags = struct.unpack_from('<I', packed, 8)[0]
expected = bytearray(w.skeleton(sequences=[(0, k, s, e, f, n, l, v) for k, s, e, f, n, v, l in seqs],
                                vis_tracks=[(3, 1, [10, 20, 30])],
                                sound_events=[(0, 10, 0, 5.0, (0, 0, 0)), (2, 30, 0, 10.0, (1, 2, 3)),
                                              (0x10000, 0, 0, 1.0, (0, 0, 0))],
                                flags=flags, file_flags=0x77, **common))
struct.pack_into('<II', expected, 36, 0x36, 0x40)
struct.pack_into('<I', expected, 76, 0x99)
files['packed'] = packed
files['expected'] = bytes(expected)
)";

// The script reads WIDE while it builds the packed form, so the assignment has to stand in front
// of it, with Python's spelling of the two values.
std::string Pair(bool wide) {
    return std::string("WIDE = ") + (wide ? "True" : "False") + "\n" + PAIR;
}

}  // namespace

// The expected bytes do not depend on WIDE, so both ways of storing the sounds must expand to the
// same result.
TEST(MdlBloatSkel, ExpandsToTheExpandedFormOfTheSameSkeleton) {
    for (bool wide : {false, true}) {
        ModelFileSet     files = ModelFilesMake(Pair(wide));
        std::vector<u8>  out;
        MdlSkelBloatInfo info;
        MapLogCapture    log;
        ASSERT_EQ(MdlBloatSkeleton(u"m", files["packed"].data(), (u32)files["packed"].size(), &out, &info), 1u);
        // Five sounds go in and three come out, ordered by sequence index. Key 7 number 0 is
        // sequence 0 and key 9 number 1 is sequence 2, so these two change places; the sound at
        // time -5 comes out at 0, and the two without a sequence are dropped.
        EXPECT_EQ(out, files["expected"]) << wide;
        EXPECT_EQ(info.classFlags, 0x77u);
        EXPECT_EQ(info.boundCount, 1u);
        EXPECT_EQ(info.bounds.size(), 16u);
        // Key 42 has no sequence, and key 9 has no sixth one.
        EXPECT_TRUE(log.Has("Model (m): Sound effect missing sequence 42:0"));
        EXPECT_TRUE(log.Has("Model (m): Sound effect missing sequence 9:5"));
        ModelSkeleton skel;
        // The skeleton is parsed alone here, so the name lists that a whole model file would bring
        // are filled by hand before the call.
        skel.soundPaths.names.assign(1, u"s");
        skel.names2.names.assign(1, u"n");
        EXPECT_EQ(ModelSkeletonParse(&skel, out.data(), (u32)out.size()), 0u);
    }
}

// A quaternion and its negative are the same rotation, so the expander is free to pick the sign.
// The test pins that choice: the first key has a fourth component of at least 0, and each later
// key lies on the same side as the key before it, so blending between neighbours takes the short
// way round.
TEST(MdlBloatSkel, RotationKeysBecomeQuaternionsOnOneHemisphere) {
    ModelFileSet files = ModelFilesMake(
        "files['p'] = w.skeleton_packed(transforms=[((0.0, 0.0, 0.0), 0, [], [(0, (0, 0, 0)), (10, (32768, 100, 65535)),"
        " (20, (1, 2, 3)), (30, (40000, 20000, 10))], [])])");
    std::vector<u8>  out;
    MdlSkelBloatInfo info;
    ASSERT_EQ(MdlBloatSkeleton(u"m", files["p"].data(), (u32)files["p"].size(), &out, &info), 1u);
    ModelSkeleton skel;
    ASSERT_EQ(ModelSkeletonParse(&skel, out.data(), (u32)out.size()), 0u);
    const ModelTrack& rot = skel.transforms[0].keys[1];
    EXPECT_EQ(rot.times, (std::vector<i32>{0, 10, 20, 30}));
    const u16 angles[4][3] = {{0, 0, 0}, {32768, 100, 65535}, {1, 2, 3}, {40000, 20000, 10}};
    float     prev[4]      = {};
    for (u32 k = 0; k < 4; ++k) {
        float q[4], want[4];
        // A key is four floats, 16 bytes, so key k starts at 16 * k.
        std::memcpy(q, rot.values.data() + 16 * k, 16);
        MdlRotationFromAngles(angles[k][0], angles[k][1], angles[k][2], want);
        // For unit quaternions the dot product is 1 or -1 when both stand for the same rotation.
        const float same = q[0] * want[0] + q[1] * want[1] + q[2] * want[2] + q[3] * want[3];
        EXPECT_NEAR(std::fabs(same), 1.0f, 1e-5f) << k;  // the same rotation, either sign
        if (k == 0) {
            EXPECT_GE(q[3], 0.0f);
        } else {
            EXPECT_GE(q[0] * prev[0] + q[1] * prev[1] + q[2] * prev[2] + q[3] * prev[3], 0.0f) << k;
        }
        // The stored key is kept and not the computed one, because the sign of the next key
        // depends on the sign actually chosen for this one.
        std::memcpy(prev, q, 16);
    }
}

TEST(MdlBloatSkel, ShortChunksAreEmptyAndEveryTruncationFails) {
    ModelFileSet     files = ModelFilesMake(Pair(false));
    const std::vector<u8>& packed = files["packed"];
    std::vector<u8>  out;
    MdlSkelBloatInfo info;
    // Up to 4 bytes count as an absent skeleton: the call succeeds and leaves no bytes.
    for (u32 bytes = 0; bytes <= 4; ++bytes) {
        std::vector<u8> part(packed.begin(), packed.begin() + bytes);
        EXPECT_EQ(MdlBloatSkeleton(u"m", part.data(), bytes, &out, &info), 1u);
        EXPECT_TRUE(out.empty());
    }
    MapLogCapture log;
    // Starts where the short case ends and stops one byte before the whole chunk, which is valid.
    for (size_t cut = 5; cut < packed.size(); ++cut) {
        std::vector<u8> part(packed.begin(), packed.begin() + (long)cut);
        EXPECT_EQ(MdlBloatSkeleton(u"m", part.data(), (u32)cut, &out, &info), 0u) << cut;
    }
    // A count that does not fit its field of the expanded header fails like a truncation.
    ModelFileSet big = ModelFilesMake("files['p'] = w.skeleton_packed(scalar=[(1, [], [])] * 256)");
    EXPECT_EQ(MdlBloatSkeleton(u"m", big["p"].data(), (u32)big["p"].size(), &out, &info), 0u);
}

namespace {

// Gives each merge test a temporary folder for its animation files. The model itself is passed as
// bytes; its path is needed for finding the files beside it.
class MdlBloatMergeTest : public vytest::TempDirTest {
protected:
    void Write(const std::string& name, const std::vector<u8>& bytes) {
        // Binary mode keeps newline bytes from being translated on Windows. The stream closes when
        // the method returns, so the file is complete before an expansion opens it.
        std::ofstream out(Path(name), std::ios::binary);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }
};

// anim() wraps a skeleton, and a name list if given, into a container. In a sequence the two
// numbers after the times and flags are not counts but the first event and the end event, as in 0,
// 2 for key 11 of a.mdl. c.mdl has two transforms where the model has one, and e.mdl has a first
// signature of 0x12 where a and b have 0x11; both differences bar a file from merging.
const char* const MERGE_FILES = R"(
def anim_list(names):
    return struct.pack('<II', 1, len(names)) + b''.join(n.encode('utf-16-le') + b'\0\0' for n in names)
def anim(seqs, events=(), transforms=None, signatures=(0x11, 0x22), names=None):
    kw = {} if transforms is None else dict(transforms=transforms)
    chunks = [(4001, w.skeleton(sequences=seqs, events=events, signatures=signatures, **kw))]
    if names is not None:
        chunks.append((3005, anim_list(names)))
    return w.container(chunks)
one = [((0.0, 0.0, 0.0), 0, [], [], [])]
files['model'] = w.skeleton_packed(sequences=[(7, 0, 10, 0, 1, 0.0, 0), (9, 10, 20, 1, 1, 0.0, 0)], events=[(5, 1)],
                                   transforms=one, sounds=[(3, 13, 0, 0, 1.0, (0, 0, 0)), (4, 7, 0, 0, 1.0, (0, 0, 0))])
files['a.mdl'] = anim([(0, 7, 0, 5, 0, 0, 0, 0.0), (0, 11, 0, 5, 0, 2, 0, 0.0)], events=[(1, 2), (2, 3)], names=['b.mdl', 'm.mdl', 'a.mdl'])
files['b.mdl'] = anim([(0, 11, 0, 5, 0, 0, 0, 0.0), (0, 13, 0, 5, 0, 1, 0, 0.0)], events=[(7, 4)])
files['c.mdl'] = anim([(0, 17, 0, 5, 0, 0, 0, 0.0)], transforms=one * 2, names=['d.mdl'])
files['d.mdl'] = anim([(0, 19, 0, 5, 0, 0, 0, 0.0)])
files['e.mdl'] = anim([(0, 21, 0, 5, 0, 0, 0, 0.0)], signatures=(0x12, 0x22))
files['list'] = anim_list(['a.mdl', 'c.mdl', 'missing.mdl', '/abs.mdl', 'e.mdl', 'b.mdl'])
)";

}  // namespace

// A sequence is taken when its key is not yet present. The model keeps its own key 7 over a's, and
// a's key 11 wins over b's because a comes first; b then adds just key 13.
TEST_F(MdlBloatMergeTest, AnimationFilesMergeTheirSequencesOnceByKey) {
    ModelFileSet files = ModelFilesMake(MERGE_FILES);
    for (const char* name : {"a.mdl", "b.mdl", "c.mdl", "d.mdl", "e.mdl"})
        Write(name, files[name]);
    // m.mdl is not written to the folder; the path tells where the listed names are to be looked
    // up.
    const std::u16string model = WidePath("m.mdl");
    std::vector<u8>      out;
    MdlSkelBloatInfo     info;
    MapLogCapture        log;
    ASSERT_EQ(MdlBloatSkeleton(u"m", files["model"].data(), (u32)files["model"].size(), &out, &info, model.c_str(),
                               files["list"].data(), (u32)files["list"].size()),
              1u);
    // a first (with b from its own list), c skipped with d unvisited, e skipped, b once.
    EXPECT_EQ(info.mergedNames, (std::vector<std::u16string>{u"a.mdl", u"b.mdl"}));
    EXPECT_TRUE(log.Has("MdlBloat: Animation counts differ"));
    EXPECT_TRUE(log.Has("MdlBloat: Model signatures differ"));
    EXPECT_TRUE(log.Has("MdlBloat: unable to find anim file"));
    EXPECT_TRUE(log.Has("failed to combine skeleton /abs.mdl"));
    EXPECT_TRUE(log.Has("MdlBloat: Parse error"));

    ModelSkeleton skel;
    // Two files were merged, so two names stand ready for the skeleton indices 1 and 2.
    skel.skeletonFiles.names.assign(2, u"x");
    skel.soundPaths.names.assign(1, u"s");
    ASSERT_EQ(ModelSkeletonParse(&skel, out.data(), (u32)out.size()), 0u);
    const struct {
        // Index 0 is the model itself, and merged files count from 1 in the order of mergedNames.
        // Event numbers are shifted to the joined list: a's events 0 to 2 become 1 to 3 after the
        // model's single event.
        u32 key, skelIndex, firstEvent, eventCount;
    } rows[] = {{7, 0, 0, 1}, {9, 0, 1, 0}, {11, 1, 1, 2}, {13, 2, 3, 1}};
    ASSERT_EQ(skel.sequences.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(skel.sequences[i].key, rows[i].key) << i;
        EXPECT_EQ(skel.sequences[i].skelIndex, rows[i].skelIndex) << i;
        EXPECT_EQ(skel.sequences[i].firstEvent, rows[i].firstEvent) << i;
        EXPECT_EQ(skel.sequences[i].eventCount, rows[i].eventCount) << i;
    }
    // Events follow their sequences: the model's, a's two of key 11, b's one of key 13.
    ASSERT_EQ(skel.seqEvents.size(), 4u);
    EXPECT_EQ(skel.seqEvents[1].key, 2u);
    EXPECT_EQ(skel.seqEvents[3].key, 4u);
    // The sound of key 13 finds b's sequence; both sounds sorted by index.
    ASSERT_EQ(skel.soundEventCount, 2u);
    u32 indices[2];
    // The sequence indices of both sounds lie together at the start of the data, so 8 bytes hold
    // the pair. The script lists key 13 first, but its sequence is at 3 and key 7's at 0.
    std::memcpy(indices, skel.sounds.data(), 8);
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(indices[1], 3u);
}

// The 300 files have keys from 100 to 399, which clash neither with each other nor with the
// model's 7 and 9, so the limit on files is what ends the merging.
TEST_F(MdlBloatMergeTest, MergingStopsAtTheLastSkeletonFileIndex) {
    ModelFileSet files = ModelFilesMake(std::string(MERGE_FILES) + R"(
for i in range(300):
    files['x%d.mdl' % i] = anim([(0, 100 + i, 0, 5, 0, 0, 0, 0.0)])
files['many'] = anim_list(['x%d.mdl' % i for i in range(300)])
)");
    for (u32 i = 0; i < 300; ++i) {
        const std::string name = "x" + std::to_string(i) + ".mdl";
        Write(name, files[name]);
    }
    const std::u16string model = WidePath("m.mdl");
    std::vector<u8>      out;
    MdlSkelBloatInfo     info;
    MapLogCapture        log;
    ASSERT_EQ(MdlBloatSkeleton(u"m", files["model"].data(), (u32)files["model"].size(), &out, &info, model.c_str(),
                               files["many"].data(), (u32)files["many"].size()),
              1u);
    // Index 0 goes to the model, which leaves room for x0 to x253. That makes 254 names, and x254
    // is the first one refused.
    EXPECT_EQ(info.mergedNames.size(), MDL_MERGE_MAX_ENTRIES - 1);
    EXPECT_TRUE(log.Has("MdlBloat: more than 255 skeleton files, x254.mdl not merged"));
    ModelSkeleton skel;
    skel.skeletonFiles.names.assign(info.mergedNames.size(), u"x");
    skel.soundPaths.names.assign(1, u"s");
    ASSERT_EQ(ModelSkeletonParse(&skel, out.data(), (u32)out.size()), 0u);
    EXPECT_EQ(skel.sequences.back().skelIndex, 254u);
}
