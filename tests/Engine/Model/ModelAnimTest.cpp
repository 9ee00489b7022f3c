// Model animation: sequence cursors and their cross-fades, events, sequence choice, level of
// detail and the view stack, key tracks and bone evaluation against Eigen, and the clock's wrap.
#include "Support/ModelKit.h"

#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Model/ModelFileRead.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <random>

namespace {

// Packs floats into a track's raw byte buffer, four bytes each. The caller keeps the shape right:
// the number of values must be the number of times multiplied by the components per key, which is
// three for translation and scale and four for a rotation in x, y, z, w order. Nothing here checks
// it.
void SetTrack(ModelTrack* track, std::vector<i32> times, const std::vector<float>& values) {
    track->times = std::move(times);
    track->values.resize(values.size() * 4);
    std::memcpy(track->values.data(), values.data(), track->values.size());
}

TEST_F(ModelTest, CursorsAdvanceLoopAndFinish) {
    Def d = Make(u"m");
    // Three shapes of sequence: a plain loop, a loop whose restart point lies 5000 after its
    // start, and one of zero length, where start and end are both 500.
    d.skel->sequences = {Seq(7, 1000, 31000), Seq(8, 0, 20000, 5000), Seq(9, 500, 500)};
    d.skel->m_seqCount = 3;
    HModel          model = Create(u"m");
    CModelInstance* inst  = Inst(model);
    // Wrapping keeps the overshoot. Forward, 1000 + 45000 = 46000 is 15000 past the end at 31000
    // and lands 15000 after the start. Backward, 5000 - 10000 = -5000 is 6000 below the start and
    // lands 6000 before the end. With a loop offset, 26000 overshoots 20000 by 6000 and resumes at
    // 5000 + 6000 = 11000.
    const struct {
        u32 seq, flags;
        i32 from, advance, want;
        u32 moved;
    } rows[] = {
        {0, MODEL_SEQ_NO_BLEND, 1000, 45000, 16000, 1},   // 30000-unit loop: 15000 after its start
        {0, MODEL_SEQ_NO_BLEND, 1000, 30000, 31000, 1},   // landing on the end holds it
        {0, MODEL_SEQ_NO_BLEND, 5000, -10000, 25000, 1},  // backwards through the start
        {1, MODEL_SEQ_NO_BLEND, 0, 26000, 11000, 1},      // the loop runs from the loop offset
        {0, MODEL_SEQ_NO_BLEND | MODEL_SEQ_ONCE, 30000, 5000, 31000, 1},
        {0, MODEL_SEQ_NO_BLEND | MODEL_SEQ_ONCE, 31000, 5000, 31000, 0},
        {0, MODEL_SEQ_NO_BLEND | MODEL_SEQ_FROZEN, 2000, 5000, 2000, 1},
        {2, MODEL_SEQ_NO_BLEND | MODEL_SEQ_FROZEN, 500, 5000, 500, 0},
        {2, MODEL_SEQ_NO_BLEND, 500, 5000, 500, 0},
    };
    for (const auto& row : rows) {
        ModelPlaySequence(model, row.seq, row.flags);
        inst->m_seq.time = row.from;
        // Playing a sequence may itself mark the instance dirty, so the flag is cleared after it.
        // What is read below then comes from the advance alone. A frozen cursor still marks a
        // sequence that has a length, while a zero-length one, or a play-once cursor already at
        // its end, marks nothing.
        inst->m_flags &= ~MDL_FLAG_DIRTY;
        float x = 0;
        MdlAdvanceCursors(inst, row.advance, &x);
        EXPECT_EQ(inst->m_seq.time, row.want) << row.seq << " " << row.from << " " << row.advance;
        EXPECT_EQ((inst->m_flags & MDL_FLAG_DIRTY) != 0, row.moved != 0) << row.seq << " " << row.from;
    }
}

TEST_F(ModelTest, PlayOnceFiresTheLastIntervalsSoundsOnce) {
    Def d = Make(u"dir/m");
    d.skel->soundPaths.names = {u"a.wav", u"b.wav"};
    d.skel->m_soundPathCount = 2;
    d.skel->soundEventCount  = 3;
    // Sequence indices, then the 18-byte events: two of sequence 0 and one ambient loop.
    const u32          seqs[3] = {0, 0, 0x10000};
    // Fields are time, sound path index, minimum distance and an offset from the model. The
    // different distances 5, 6 and 7 let the checks below tell which event was played.
    ModelSoundEventRec evs[3]  = {{100, 0, 5.0f, {1, 2, 3}}, {29000, 1, 6.0f, {0, 0, 0}}, {0, 1, 7.0f, {0, 0, 0}}};
    // The buffer holds all sequence indices first and all event records after them, so event i
    // belongs to index i. Both arrays are copied as raw bytes, and the second copy must start
    // right behind the first.
    d.skel->sounds.resize(sizeof(seqs) + sizeof(evs));
    std::memcpy(d.skel->sounds.data(), seqs, sizeof(seqs));
    std::memcpy(d.skel->sounds.data() + sizeof(seqs), evs, sizeof(evs));

    HModel model = Create(u"dir/m", 0, {10, 20, 30});
    ASSERT_EQ(Played().size(), 1u);  // the ambient loop at build
    EXPECT_EQ(Played()[0].flags, 0x811u);
    // The path of the sound is resolved against the folder of the model's own file. Only the
    // beginning and the end are compared, which leaves the separator between them open.
    EXPECT_EQ(Played()[0].path.substr(0, 3), u"dir");
    EXPECT_EQ(Played()[0].path.substr(Played()[0].path.size() - 5), u"b.wav");
    EXPECT_EQ(Played()[0].minDistance, 7.0f);
    // Dropping the ambient loop lets the counts below start from zero for the events of the
    // sequence.
    Played().clear();

    ModelPlaySequence(model, 0, MODEL_SEQ_NO_BLEND | MODEL_SEQ_ONCE);
    // A second is 100000 units, so 0.2 s moves the cursor by 20000: past the event at 100 but
    // short of the one at 29000.
    ModelRender(model, 0.2f, nullptr, 0);  // [0, 20000): the first event
    ASSERT_EQ(Played().size(), 1u);
    EXPECT_EQ(Played()[0].flags, 0x801u);
    // Event offset plus model position: 1 + 10, 2 + 20 and 3 + 30.
    EXPECT_EQ(Played()[0].position[0], 11.0f);
    EXPECT_EQ(Played()[0].position[1], 22.0f);
    EXPECT_EQ(Played()[0].position[2], 33.0f);
    EXPECT_EQ(Played()[0].minDistance, 5.0f);
    // The step would reach 40000 but is cut off at the end, 30000. The shortened interval must
    // still be searched for events, or the one at 29000 would be lost.
    ModelRender(model, 0.2f, nullptr, 0);  // runs into the end: the last interval's event
    ASSERT_EQ(Played().size(), 2u);
    EXPECT_EQ(Played()[1].minDistance, 6.0f);
    // The cursor already stands on the end, so there is no interval left to search and the last
    // event must not sound again.
    ModelRender(model, 0.2f, nullptr, 0);
    EXPECT_EQ(Played().size(), 2u);
    EXPECT_EQ(Inst(model)->m_seq.time, 30000);

    // The unchanged count of 2 covers both ways a sound could start: the ambient loop when the
    // model is built, and the event at 100 that the 0.2 s render passes.
    HModel quiet = Create(u"dir/m", MODEL_CREATE_NO_SOUNDS | MODEL_CREATE_SOUND_ALT);
    ModelRender(quiet, 0.2f, nullptr, 0);
    EXPECT_EQ(Played().size(), 2u);
}

TEST_F(ModelTest, TheLoopSeamIsCrossFaded) {
    Make(u"m");  // sequence 0..30000, loop offset 0
    HModel          model = Create(u"m");
    CModelInstance* inst  = Inst(model);
    // The weight of the other cursor is 0.5 at the seam and falls to zero 10000 units away from
    // it: 0.5 - distance / 20000. At 4000 that is 0.3, at 29000 (1000 before the end) 0.45. The
    // other cursor waits on the opposite side of the seam: at the end when the time is near the
    // start, at the start when it is near the end.
    const struct {
        i32   time;
        float x;
        i32   blendTime;
    } rows[] = {{0, 0.5f, 30000}, {4000, 0.3f, 30000}, {15000, 0.0f, -1}, {26000, 0.3f, 0}, {29000, 0.45f, 0}};
    for (const auto& row : rows) {
        inst->m_seq.time     = row.time;
        // Each row starts without a second cursor and with an impossible weight, so neither result
        // can be left over from the row before. The middle row then proves that a weight of zero
        // is really written.
        inst->m_seqBlend.time = -1;
        float x              = -1;
        // An advance of zero leaves the cursor in place, so the weight depends on the position
        // alone.
        MdlAdvanceCursors(inst, 0, &x);
        EXPECT_NEAR(x, row.x, 1e-6) << row.time;
        EXPECT_EQ(inst->m_seqBlend.time, row.blendTime) << row.time;
    }
}

TEST_F(ModelTest, SwitchesInTheFirstHalfOfABlendKeepTheFirstSource) {
    Def d = Make(u"m");
    d.skel->sequences = {Seq(1, 0, 10000), Seq(2, 0, 10000), Seq(3, 0, 10000)};
    d.skel->m_seqCount = 3;
    HModel          model = Create(u"m");
    CModelInstance* inst  = Inst(model);
    const ModelSequence* first = &d.skel->sequences[0];
    EXPECT_EQ(inst->m_seq.seq, first);
    // The sequence being left becomes the blend source, and its weight falls from 1 to 0 over
    // 20000 units.
    ModelPlaySequenceByKey(model, 2, 0);
    EXPECT_EQ(inst->m_seqBlend.seq, first);
    EXPECT_EQ(inst->m_blendDuration, 20000);
    float x = 0;
    MdlAdvanceCursors(inst, 5000, &x);  // a quarter in: the previous still weighs 0.75
    EXPECT_NEAR(x, 0.75f, 1e-6);
    ModelPlaySequenceByKey(model, 3, 0);  // w >= 0.5: the first source stays
    EXPECT_EQ(inst->m_seqBlend.seq, first);
    EXPECT_EQ(inst->m_seq.seq, &d.skel->sequences[2]);

    // Past the middle the previous weighs less than a half: the current becomes the source.
    MdlAdvanceCursors(inst, 8000, &x);
    // The blend clock has to run on through the second switch: 5000 + 8000 = 13000 of 20000 leaves
    // the source a weight of 0.35. Had that switch restarted the clock, 8000 of 20000 would give
    // 0.6 and the first source would stay.
    ModelPlaySequenceByKey(model, 1, 0);
    EXPECT_EQ(inst->m_seqBlend.seq, &d.skel->sequences[2]);
}

TEST_F(ModelTest, KeepPositionFallbacksAndQueries) {
    Def d = Make(u"m");
    // The two sequences of key 2 stand side by side at indices 1 and 2, which is what lets the
    // range query further down describe them by a count and a first index.
    d.skel->sequences = {Seq(1, 0, 10000), Seq(2, 20000, 50000), Seq(2, 60000, 70000), Seq(3, 0, 10000)};
    d.skel->m_seqCount = 4;
    HModel          model = Create(u"m");
    CModelInstance* inst  = Inst(model);
    ModelPlaySequenceByKey(model, 2, MODEL_SEQ_NO_BLEND);
    // The cursor is placed away from the start by hand. Keeping the position and restarting would
    // otherwise give the same time.
    inst->m_seq.time = 25000;
    ModelPlaySequenceByKey(model, 2, MODEL_SEQ_KEEP_POSITION);
    EXPECT_EQ(inst->m_seq.time, 25000);
    ModelPlaySequenceByKey(model, 2, 0);
    EXPECT_EQ(inst->m_seq.time, 20000);
    EXPECT_EQ(inst->m_seqBlend.seq, inst->m_seq.seq);  // restarted with a blend from itself
    ModelPlaySequenceByKey(model, 2, MODEL_SEQ_FROM_END | MODEL_SEQ_NO_BLEND);
    EXPECT_EQ(inst->m_seq.time, 50000);

    // Each pair is a key and the key to try when the model has no sequence of the first. 11 leads
    // to 3, which exists. 10 leads to 11, which the model lacks, and 12 has no usable substitute.
    // Those two, like the unlisted 99, end at the first sequence, key 1.
    const u32 pairs[][2] = {{10, 11}, {11, 3}, {12, 0xFFFFFFFF}};
    ModelSetSequenceFallbacks(3, pairs);
    const struct {
        u32 key, want;
    } rows[] = {{10, 1}, {11, 3}, {12, 1}, {99, 1}, {3, 3}};  // 10 -> 11 is not followed on to 3
    for (const auto& row : rows) {
        ModelPlaySequenceByKey(model, row.key, MODEL_SEQ_NO_BLEND);
        EXPECT_EQ(inst->m_seq.seq->key, row.want) << row.key;
    }

    u32 count = 0, first = 0;
    ModelGetSequenceRange(model, 2, &count, &first);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(first, 1u);
    ModelSequenceInfo info{};
    ModelGetSequenceInfo(model, 1, &info);
    EXPECT_EQ(info.key, 2u);
    // The duration is in seconds: (50000 - 20000) / 100000.
    EXPECT_FLOAT_EQ(info.duration, 0.3f);
    MapLogCapture log;
    // An index out of range is logged and answered with the first sequence, so the caller still
    // gets usable values.
    ModelGetSequenceInfo(model, 9, &info);
    EXPECT_EQ(info.key, 1u);
    EXPECT_TRUE(log.Has("Attempt to query invalid sequence 9"));

    Make(u"none", true, false);
    // Starting from non-zero fields shows that the query writes the zeros itself and does not
    // merely leave the struct untouched.
    ModelSequenceInfo none{5, 5.0f, 5.0f};
    ModelGetSequenceInfo(Create(u"none"), 0, &none);
    EXPECT_EQ(none.key, 0u);
    EXPECT_EQ(none.duration, 0.0f);
    EXPECT_EQ(none.value, 0.0f);
}

TEST_F(ModelTest, LevelOfDetailFollowsTheDistanceFromTheEye) {
    Def d = Make(u"m");
    d.geom->geosets = {Geoset(0, 0, 6, 6), Geoset(0, 1)};
    d.geom->m_geoCount = 2;
    HModel          model = Create(u"m");
    CModelInstance* inst  = Inst(model);
    CIGrModel*      gr    = IGrModelFromHandle(inst->m_grModel);
    const HGrGeoset* sets = d.geom->render->geosets.data();
    // The eye moves along x, and the first change of level lies between 499 and 501. The levels
    // are the single bits 1, 2 and 4, not a running number. The last row comes back close again,
    // to show that the second geoset, hidden at level 4, is shown once more.
    const struct {
        float distance;
        u32   level, lowVisible;
    } rows[] = {{499, 1, 1}, {501, 2, 1}, {1251, 4, 0}, {10, 1, 1}};
    for (const auto& row : rows) {
        ModelViewSet(row.distance, 0, 0, 1, 0, 0);
        TArray<HGrModel> list(4);
        ModelRender(model, 0, &list, 0);
        EXPECT_EQ(inst->m_renderFlags & 7, row.level) << row.distance;
        EXPECT_EQ(gr->m_submodel[1].visible, row.lowVisible) << row.distance;
        // Turns the level bit into a range number: 1, 2, 4 become 0, 1, 2. The geoset handles lie
        // range after range with two geosets in each, so range * 2 is the first geoset of that
        // range.
        const u32 range = row.level == 1 ? 0 : row.level == 2 ? 1 : 2;
        EXPECT_EQ(IGrModelGetSubmodelGeometry(gr, 0), (CIGrIdObject*)IGrGeosetFromHandle(sets[range * 2]));
    }
    // The override takes no model and holds until it is taken back. Without the call that resets
    // it, the renders further down would run at full detail too.
    ModelForceFullLod(1);
    ModelViewSet(5000, 0, 0, 1, 0, 0);
    ModelRender(model, 0, nullptr, 0);
    EXPECT_EQ(inst->m_renderFlags & 7, 1u);
    ModelForceFullLod(0);

    // Hidden geosets come back when the caller stops hiding them.
    ModelRender(model, 0, nullptr, MODEL_RENDER_HIDE_GEOSETS);
    EXPECT_EQ(gr->m_submodel[0].visible, 0u);
    ModelRender(model, 0, nullptr, MODEL_RENDER_KEEP_LOD);
    EXPECT_EQ(gr->m_submodel[0].visible, 1u);
}

TEST_F(ModelTest, TheViewStack) {
    ModelViewSet(1, 2, 3, 0, 1, 0);
    const MdlViewEntry before = MdlViewTop();
    // A vertical direction has no horizontal part to derive a heading from, so the bases of the
    // previous view are kept while the eye still moves.
    ModelViewSet(7, 8, 9, 0, 0, 1);  // straight down: the bases stay
    EXPECT_EQ(MdlViewTop().eye[0], 7.0f);
    EXPECT_EQ(std::memcmp(MdlViewTop().basis, before.basis, sizeof(before.basis)), 0);
    EXPECT_EQ(std::memcmp(MdlViewTop().heading, before.heading, sizeof(before.heading)), 0);
    // Looking along +y: r = (-1, 0), b = (0, -1, 0).
    EXPECT_FLOAT_EQ(before.basis[0][0], -1.0f);
    EXPECT_FLOAT_EQ(before.basis[1][1], -1.0f);
    EXPECT_FLOAT_EQ(before.heading[1][1], -1.0f);

    // Eight pushes fit above the starting depth and the ninth asserts. The death checks run in a
    // child process, so the failing push and pop leave this process's stack alone and eight pops
    // lead back to the starting depth.
    for (u32 i = 0; i < 8; ++i)
        ModelViewPush();
    EXPECT_DEATH(ModelViewPush(), "s_modelView.Count\\(\\)<MODEL_VIEW_ABUSE");
    for (u32 i = 0; i < 8; ++i)
        ModelViewPop();
    EXPECT_DEATH(ModelViewPop(), "s_modelView.Count\\(\\)");
    EXPECT_EQ(ModelDisableImpostors(1), 1);
    EXPECT_EQ(ModelDisableImpostors(0), -1);
}

// Four independent normal values, normalised, give rotations spread evenly over all orientations.
// The tests seed the generator with fixed numbers.
Eigen::Quaternionf RandomQuat(std::mt19937& rng) {
    std::normal_distribution<float> n;
    return Eigen::Quaternionf(n(rng), n(rng), n(rng), n(rng)).normalized();
}

TEST(ModelKeys, NlerpAndMatricesAgainstEigen) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 1);
    for (int i = 0; i < 2000; ++i) {
        Eigen::Quaternionf a = RandomQuat(rng), b = RandomQuat(rng);
        const float        t  = u(rng);
        // Eigen's constructor takes w first, while the engine's arrays are x, y, z, w. Naming each
        // component keeps the two orders from being mixed up.
        const float        qa[4] = {a.x(), a.y(), a.z(), a.w()}, qb[4] = {b.x(), b.y(), b.z(), b.w()};
        float              out[4];
        ModelQuatNlerp(qa, qb, t, out);
        const Eigen::Vector4f va(a.x(), a.y(), a.z(), a.w());
        Eigen::Vector4f       vb(b.x(), b.y(), b.z(), b.w());
        // A quaternion and its negative are the same rotation, so flipping one end changes only
        // the path between them, never the end itself.
        if (va.dot(vb) < 0)
            vb = -vb;  // the shorter arc
        const Eigen::Vector4f want = ((1 - t) * va + t * vb).normalized();
        for (int k = 0; k < 4; ++k)
            ASSERT_NEAR(out[k], want[k], 1e-3) << i;

        float       rows[3][4];
        const float p[3] = {1, 2, 3};
        ModelQuatToMatrix(qa, p, rows);
        // The engine's rotation rows are the columns of Eigen's matrix, hence the transpose. The
        // position goes unchanged into the fourth column and is compared exactly.
        const Eigen::Matrix3f r = a.toRotationMatrix().transpose();
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col)
                ASSERT_NEAR(rows[row][col], r(row, col), 1e-6);
            ASSERT_EQ(rows[row][3], p[row]);
        }
    }
    const i32 times[] = {0, 10, 20, 40};
    u32       lo      = 9;
    // The result is the fraction between key lo and key lo + 1. On the last key it is 1 with lo =
    // 2, not 0 with lo = 3, so lo + 1 is still a key. Times before the first key are held there,
    // and 25 gives (25 - 20) / (40 - 20) = 0.25.
    EXPECT_EQ(KeyFind(times, 4, 40, &lo), 1.0f);
    EXPECT_EQ(lo, 2u);
    EXPECT_EQ(KeyFind(times, 4, -5, &lo), 0.0f);
    EXPECT_EQ(lo, 0u);
    EXPECT_FLOAT_EQ(KeyFind(times, 4, 25, &lo), 0.25f);
    EXPECT_EQ(lo, 2u);
    // Gives the last key at or before the time, with no partner needed after it: 40 is key 3
    // itself, and 19 still belongs to key 1 at time 10.
    EXPECT_EQ(KeyFindIndex(times, 4, 40), 3u);
    EXPECT_EQ(KeyFindIndex(times, 4, 19), 1u);
}

TEST_F(ModelTest, BonesAndActionPointsMatchAnEigenStack) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-50, 50), s(0.5f, 2.0f);
    for (int round = 0; round < 5; ++round) {
        const std::u16string name = u"bones" + std::u16string(1, char16_t(u'0' + round));
        Def                  d    = Make(name);
        constexpr u32        N    = 60;
        d.geom->geosets[0].groupTransforms = {N - 1};
        d.skel->transforms.clear();
        d.skel->animCount = N;
        // A random tree in preorder: each bone hangs on a bone of the current chain and names
        // the stack depth of that parent (0: the model itself).
        std::vector<u32> level(N), parent(N);
        // The most recent bone of each level. Because the bones are in preorder, the entry one
        // level up is the parent of the next bone: for levels 1, 2, 3, 2 the fourth bone hangs on
        // bone 0, not on bone 2.
        std::vector<u32> chain(N + 1);
        for (u32 i = 0; i < N; ++i) {
            // A bone may lie at most one level below the one before it, or its parent would not
            // exist yet. The first must be at level 1, and the depth ends at 6.
            const u32 deepest = i ? std::min(level[i - 1] + 1, 6u) : 1;
            const u32 L       = std::uniform_int_distribution<u32>(1, deepest)(rng);
            // A bone of level 1 names itself as its parent. The check below reads that as having
            // no parent bone and starts from the model's position.
            parent[i]         = L == 1 ? i : chain[L - 1];
            level[i]          = L;
            chain[L]          = i;
            ModelTransform bone = Bone(L - 1, u(rng), u(rng), u(rng));
            SetTrack(&bone.keys[0], {0, 10000}, {u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)});
            // Rotation and scale are equal at both keys, so interpolating cannot change them. Only
            // the translation varies with time, which keeps rounding in the rotation blend out of
            // the comparison.
            const Eigen::Quaternionf q = RandomQuat(rng);
            SetTrack(&bone.keys[1], {0, 10000}, {q.x(), q.y(), q.z(), q.w(), q.x(), q.y(), q.z(), q.w()});
            const float sc = s(rng);
            SetTrack(&bone.keys[2], {0, 10000}, {sc, sc, sc, sc, sc, sc});
            if (i % 7 == 3)
                bone.flags |= 1u << 8;  // one action point on this bone
            d.skel->transforms.push_back(bone);
        }
        u32 points = 0;
        // The action points are added in bone order because the records name no bone in this test:
        // the n-th record goes with the n-th flagged bone. The loop that checks them counts in the
        // same way.
        for (u32 i = 0; i < N; ++i)
            if (d.skel->transforms[i].flags & 0x100)
                AddActionPoint(d.skel, 100 + points++, u(rng), u(rng), u(rng));
        d.skel->sequences = {Seq(7, 0, 10000)};

        const Vec3 position{u(rng), u(rng), u(rng)};
        HModel     model = Create(name, 0, position);
        ModelPlaySequence(model, 0, MODEL_SEQ_NO_BLEND);
        TArray<HGrModel> list(4);
        ModelRender(model, 0.03f, &list, 0);  // time 3000
        CModelInstance* inst = Inst(model);
        ASSERT_EQ(inst->m_seq.time, 3000);

        std::vector<Eigen::Affine3f> world(N);
        u32                          point = 0;
        for (u32 i = 0; i < N; ++i) {
            const ModelTransform& bone = d.skel->transforms[i];
            // Three floats a key, so the second key starts at float 3. The factor 0.3 is time 3000
            // of 10000, and it must change together with the render step above.
            auto lerp = [](const ModelTrack& t, int k) {
                float a, b;
                std::memcpy(&a, t.values.data() + 4 * k, 4);
                std::memcpy(&b, t.values.data() + 4 * (k + 3), 4);
                return a + 0.3f * (b - a);
            };
            const Eigen::Vector3f pivot(bone.pivot[0], bone.pivot[1], bone.pivot[2]);
            const Eigen::Vector3f tr(lerp(bone.keys[0], 0), lerp(bone.keys[0], 1), lerp(bone.keys[0], 2));
            float q[4], sc;
            std::memcpy(q, bone.keys[1].values.data(), 16);
            std::memcpy(&sc, bone.keys[2].values.data(), 4);
            // Parents stand before their children, so the parent's matrix is already worked out
            // here.
            const Eigen::Affine3f base =
                parent[i] == i ? Eigen::Affine3f(Eigen::Translation3f(position.x, position.y, position.z))
                               : world[parent[i]];
            // Our rotation rows are the transpose of Eigen's matrix of the same quaternion.
            Eigen::Matrix3f r = Eigen::Quaternionf(q[3], q[0], q[1], q[2]).toRotationMatrix().transpose();
            // Scale and rotation happen about the pivot, then the bone is moved by pivot plus
            // track. An action point is given relative to the pivot and uses this matrix as it is.
            // The bone's final matrix first subtracts the pivot, because what it transforms is in
            // model coordinates.
            const Eigen::Affine3f m = base * Eigen::Translation3f(pivot + tr) * Eigen::Affine3f(r) * Eigen::Scaling(sc);
            if (bone.flags & 0x100) {
                const auto      rec = MdlLoad<ModelActionPointRec>(d.skel->actionPoints.data() + 24 * point);
                Eigen::Vector3f want = m * Eigen::Vector3f(rec.position[0], rec.position[1], rec.position[2]);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(inst->m_actionPoints[point].position[k], want[k], 2e-3f * (1 + std::fabs(want[k])));
                ++point;
            }
            world[i] = m * Eigen::Translation3f(-pivot);
            const GrMatrix* got = IGrModelGetWorldTransform(IGrModelFromHandle(inst->m_grModel), i);
            // Single-precision products: within 1e-5 of the size of what was summed (the
            // translations add pivots and offsets of up to 100 a level, which largely cancel).
            for (int row = 0; row < 3; ++row) {
                // The allowed error grows with the largest rotation-and-scale entry of the row
                // and, for the translation column, with the depth too. At size 3 and level 2 it is
                // 1e-5 * 3 * 100 * 3 = 0.009.
                const float size = 1 + world[i].matrix().row(row).head<3>().cwiseAbs().maxCoeff();
                for (int col = 0; col < 4; ++col)
                    ASSERT_NEAR(got->m[row][col], world[i](row, col),
                                1e-5f * (col < 3 ? size : size * 100.0f * (float)(level[i] + 1)))
                        << "round " << round << " bone " << i << " level " << level[i] << " parent " << parent[i]
                        << " row " << row << " col " << col;
            }
        }
        TArray<Vec3> positions(4);
        // The keys count up from 100, so exactly one point carries this one, however many points
        // the model has.
        ModelGetActionPoints(model, 100, &positions, nullptr);
        EXPECT_EQ(positions.Count(), points ? 1u : 0u);
    }
}

TEST_F(ModelTest, FadeInAndClockLoopsRunThroughTheClockWrap) {
    Def d = Make(u"m");
    ModelTexAnim anim;
    anim.flags = 0x8000000;
    // The x translation runs from 0 to 1 over half a second, so the value read in the loop shows
    // directly where the looping clock stands.
    SetTrack(&anim.keys[0], {0, 50000}, {0, 0, 0, 1, 0, 0});
    d.skel->texAnims.push_back(anim);
    // Static because the callback is a lambda without captures and can still read it. It is set
    // separately so that a repeated run starts unready again.
    static u32 ready;
    ready = 0;
    MdlSetMaterialsReadyForTest([](const CModelInstance*) { return ready; });
    // One second before 2^31, where the clock turns negative when read as signed. The half second
    // below leaves 50000 units, so the sixth of the eight frames renders exactly at the wrap and
    // the last two beyond it.
    s_modelTime = 0x80000000u - 100000;
    HModel          model = Create(u"m");
    CModelInstance* inst  = Inst(model);
    TArray<HGrModel> list(4);
    ModelRender(model, 0, &list, 0);
    EXPECT_EQ(list.Count(), 0u);  // not ready: nothing drawn yet
    ready = 1;
    ModelAdvanceTime(0.5f);  // 2^31 - 50000
    u32 previous = 0;
    for (int frame = 0; frame < 8; ++frame) {
        list.Clear();
        ModelRender(model, 0.1f, &list, 0);
        // Were the wrap taken for a jump back in time, the fade could drop or start over; alpha
        // may therefore only rise.
        EXPECT_GE(inst->m_alpha, previous) << frame;
        previous = inst->m_alpha;
        u32             count = 0;
        const GrMatrix* tex   = nullptr;
        IGrModelGetTexTransforms(IGrModelFromHandle(inst->m_grModel), &count, &tex);
        ASSERT_GE(count, 1u);
        const float x = tex[0].m[0][3] + 0.5f;  // the key translation before the centring
        EXPECT_GE(x, 0.0f);
        EXPECT_LE(x, 1.0f);
        ModelAdvanceTime(0.1f);
    }
    EXPECT_EQ(inst->m_alpha, 255u);
    EXPECT_EQ(inst->m_renderFlags & MDL_RENDER_FADING, 0u);
    // The clock is shared by all models, so it is put back for whatever runs next.
    s_modelTime = 0;
}

}  // namespace

namespace {

TEST_F(ModelTest, DeformerLayersBlendTheirBonesOnly) {
    Def d = Make(u"m");
    d.geom->geosets[0].groupTransforms = {2};
    // Bones 1 and 2 are siblings under bone 0 and get the same track, so any difference between
    // them comes from the layer. The track holds x at 0 during the first sequence and at 10 during
    // the second.
    d.skel->transforms = {Bone(0), Bone(1), Bone(1)};
    d.skel->animCount  = 3;
    for (u32 b = 1; b < 3; ++b)
        SetTrack(&d.skel->transforms[b].keys[0], {0, 10000, 20000, 30000}, {0, 0, 0, 0, 0, 0, 10, 0, 0, 10, 0, 0});
    d.skel->sequences = {Seq(1, 0, 10000), Seq(5, 20000, 30000)};
    d.skel->m_seqCount = 2;
    ModelTransformRef group;
    group.words[0]   = 5;
    group.transforms = {2, 0, 9};  // bone 1; 0 and a bone the skeleton lacks name nothing
    d.skel->transformRefs.push_back(group);

    HModel          model = Create(u"m", 0, {100, 0, 0});
    CModelInstance* inst  = Inst(model);
    ModelPlaySequence(model, 0, MODEL_SEQ_NO_BLEND);
    // Renders with a step of zero, so neither cursor moves, and returns the bone's world x. At
    // rest that is the model's own 100.
    auto x = [&](u32 bone) {
        TArray<HGrModel> list(4);
        ModelRender(model, 0, &list, 0);
        return IGrModelGetWorldTransform(IGrModelFromHandle(inst->m_grModel), bone)->m[0][3];
    };
    EXPECT_FLOAT_EQ(x(1), 100.0f);
    ModelPlayDeformerSequence(model, 5, 1.5f, 0);  // the weight is clamped to 1
    ASSERT_EQ(inst->m_deformers.size(), 1u);
    EXPECT_EQ(inst->m_deformers[0].deformer, 1u);
    // With full weight the layer's 10 replaces the base's 0 on bone 1. Bone 2 is outside the group
    // and keeps the base pose.
    EXPECT_FLOAT_EQ(x(1), 110.0f);
    EXPECT_FLOAT_EQ(x(2), 100.0f);
    ModelPlayDeformerSequence(model, 5, 0.5f, 0);  // playing it again keeps the one layer
    EXPECT_EQ(inst->m_deformers.size(), 1u);
    // Written directly, so the expected 100 + 0.5 * 10 does not depend on what the second play did
    // with its weight argument.
    inst->m_deformers[0].weight = 0.5f;
    EXPECT_FLOAT_EQ(x(1), 105.0f);
    // The position is a fraction of the sequence: 20000 + 0.5 * 10000 = 25000.
    ModelSetDeformerSequencePos(model, 5, 0.5f);
    EXPECT_EQ(inst->m_deformers[0].cursor.time, 25000);
    ModelStopDeformerSequence(model, 5);
    EXPECT_TRUE(inst->m_deformers.empty());
    EXPECT_FLOAT_EQ(x(1), 100.0f);

    // A layer needs both a sequence and a bone group of the key. Each call lacks one of them and
    // must leave the list empty.
    ModelPlayDeformerSequence(model, 1, 1, 0);  // key 1 has no group
    ModelPlayDeformerSequence(model, 9, 1, 0);  // no sequence of key 9
    EXPECT_TRUE(inst->m_deformers.empty());
}

}  // namespace
