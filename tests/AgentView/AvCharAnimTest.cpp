// Character animation sets: sharing by file name with the idle time on the context clock, the
// letter and sequence fallbacks with their cache, group indices past 255, special sequences,
// action points and the play flags.
#include "AvTestKit.h"

#include "AgentView/AvCharAnim.h"

#include "Base/Rtl/Time.h"
#include "Support/MapFiles.h"

#include <set>

namespace {

using namespace avtest;

class AvCharAnimTest : public AvTest {
protected:
    void TearDown() override {
        AvSeqSetFallbackRowsForTest(nullptr, 0);
        AvTest::TearDown();
    }
    // A model whose sequences are the given keys, one sequence each unless repeated.
    HModel Model(const std::u16string& name, std::vector<u32> keys, const std::vector<PointDesc>& points = {}) {
        std::sort(keys.begin(), keys.end());
        std::vector<SeqDesc> seqs;
        for (u32 k : keys)
            seqs.push_back({k, 0, 1000});
        return MakeModel(name, seqs, {}, points);
    }
    // Another instance of a model made before, named in any case.
    HModel Instance(const std::u16string& name) {
        const Vec3 origin{0, 0, 0};
        HModel     model = ModelCreate(ModelDesc{name.c_str(), &origin, 0, nullptr});
        m_models.push_back(model);
        return model;
    }
    // The index of the group of sequence id in the set (0 when none).
    static u32 GroupOf(const CAvCharAnim* set, u32 id) {
        for (u32 g = 1; g < set->Groups().Count(); ++g)
            if (set->Groups()[g].id == id)
                return g;
        return 0;
    }
    static u32 Key(u32 animation, char letter) { return AvSeqKey((u32)AvCharAnimGetRow(animation).seq, letter); }
};

TEST_F(AvCharAnimTest, ModelsOfOneFileShareASetThatOutlivesItsUsersBySixtySeconds) {
    const std::vector<u32> keys = {Key(0, 's'), Key(1, 'u')};
    const HModel hero = Model(u"Chars\\Hero.mdl", keys);
    CAvCharAnim* a    = AvCharAnimAcquire(hero, false);
    CAvCharAnim* b    = AvCharAnimAcquire(Instance(u"chars\\HERO.MDL"), false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(AvCharAnimCacheCount(), 1u);
    u32 id, index;
    ASSERT_TRUE(a->FindSequence(0, 0, &id, &index));  // cached for the set
    const u16 cached = a->Cached(0, 0);
    EXPECT_EQ(cached, GroupOf(a, Key(0, 's')));
    EXPECT_NE(cached, 0u);

    AvCharAnimRelease(a);
    EXPECT_EQ(AvCharAnimIdleCount(), 0u);
    AvCharAnimRelease(b);
    EXPECT_EQ(AvCharAnimIdleCount(), 1u);
    // 59 s later a third character takes the same set back, its answers still cached.
    TimeContextAdvance(59000);
    CAvCharAnim* c = AvCharAnimAcquire(Instance(u"CHARS\\hero.mdl"), false);
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->Cached(0, 0), cached);
    EXPECT_EQ(AvCharAnimIdleCount(), 0u);
    AvCharAnimRelease(c);

    // Idle across the wrap of the 32-bit clock: 40 s keep it, more than 60 s end it.
    TimeContextAdvance(0xFFFFFFFFu - TimeGetMs() - 20000);
    CAvCharAnim* other = AvCharAnimAcquire(Model(u"other.mdl", keys), false);
    AvCharAnimRelease(other);  // idle from before the wrap
    c = AvCharAnimAcquire(hero, false);
    AvCharAnimRelease(c);
    TimeContextAdvance(40000);
    CAvCharAnim* third = AvCharAnimAcquire(Model(u"third.mdl", keys), false);  // trims
    EXPECT_EQ(AvCharAnimCacheCount(), 3u);
    TimeContextAdvance(25000);
    AvCharAnimRelease(third);  // trims: the two sets idle for 65 s go
    EXPECT_EQ(AvCharAnimCacheCount(), 1u);
    EXPECT_EQ(AvCharAnimIdleCount(), 1u);
    // A fresh set for the name: nothing resolved yet.
    c = AvCharAnimAcquire(hero, false);
    EXPECT_EQ(c->Cached(0, 0), 0u);
    AvCharAnimRelease(c);
}

TEST_F(AvCharAnimTest, LettersFallBackInTheSetsOrderAndEveryAnswerIsCached) {
    // Animation 0 under 's' (letter set 1) three times, animation 1 under 'd' (set 9) once,
    // animation 43 under 'w' (set 2), animation 44 (exact letter) under 's'.
    const u32 a0 = Key(0, 's'), a1 = Key(1, 'd');
    CAvCharAnim* set = AvCharAnimAcquire(Model(u"letters", {a0, a0, a0, a1, Key(43, 'w'), Key(44, 's')}), false);
    struct Row {
        u32  letterSet, animation;
        bool found;
        u32  id;
    };
    const Row rows[] = {
        {0, 0, true, a0},        // u -> s (second in its order)
        {1, 0, true, a0},        // its own letter
        {10, 1, true, a1},       // y: 3, 8, 2, 1, 0, 7, 9 -> d
        {6, 1, true, a1},        // p: its order ends with d
        {0, 43, true, Key(43, 'w')},   // u: w is not in its order; the remaining sets follow
        {0, 44, false, 0},       // the exact letter: u only at the first attempt
        {1, 44, true, Key(44, 's')},
        {0, 2, false, 0},        // no sequence at all
    };
    for (const Row& r : rows) {
        u32        id = 7, index = 7;
        const bool found = set->FindSequence(r.letterSet, r.animation, &id, &index);
        EXPECT_EQ(found, r.found) << r.letterSet << " " << r.animation;
        EXPECT_EQ(id, r.found ? r.id : 0xFFFFFFFFu) << r.letterSet << " " << r.animation;
        if (!r.found) {
            EXPECT_EQ(index, 0u);
            EXPECT_EQ(set->Cached(r.letterSet, r.animation), AV_ANIM_NOT_FOUND);
        }
    }
    // A group of three answers each of its sequences at random; a group of one always its own.
    const CAvCharAnim::Group three = set->Groups()[GroupOf(set, a0)], one = set->Groups()[GroupOf(set, a1)];
    ASSERT_EQ(three.count, 3u);
    ASSERT_EQ(one.count, 1u);
    std::set<u32> seen;
    for (int i = 0; i < 200; ++i) {
        u32 id, index;
        ASSERT_TRUE(set->FindSequence(0, 0, &id, &index));
        seen.insert(index);
        ASSERT_TRUE(set->FindSequence(9, 1, &id, &index));
        EXPECT_EQ(index, one.first);
    }
    EXPECT_EQ(seen, (std::set<u32>{three.first, three.first + 1, three.first + 2}));

    // The exact-letter row finds another letter set at the later attempts, through a fallback
    // base of its own; the negative answer cached before stays.
    const u32              base = (u32)AvCharAnimGetRow(44).seq, later = 0x1234567;
    const AvSeqFallbackRow fallback[] = {{base, later, AV_SEQ_NONE, AV_SEQ_NONE}};
    AvSeqSetFallbackRowsForTest(fallback, 1);
    u32 id, index;
    EXPECT_FALSE(set->FindSequence(0, 44, &id, &index));
    CAvCharAnim* exact = AvCharAnimAcquire(Model(u"exact", {Key(44, 's'), AvSeqKey(later, 's')}), false);
    ASSERT_TRUE(exact->FindSequence(0, 44, &id, &index));
    EXPECT_EQ(id, AvSeqKey(later, 's'));
    AvCharAnimRelease(exact);
    AvCharAnimRelease(set);
}

TEST_F(AvCharAnimTest, GroupIndicesPast255AndTheLimitOf65534Groups) {
    // 300 groups: the one answering animation 0 under 'u' is group 255.
    std::vector<u32> keys;
    const u32        key = Key(0, 'u');
    for (u32 i = 0; i < 300; ++i)
        keys.push_back(key - 254 + i);
    CAvCharAnim* set = AvCharAnimAcquire(Model(u"many", keys), false);
    EXPECT_EQ(set->Groups().Count(), 301u);
    u32 id, index;
    ASSERT_TRUE(set->FindSequence(0, 0, &id, &index));
    EXPECT_EQ(id, key);
    EXPECT_EQ(index, 254u);
    EXPECT_EQ(set->Cached(0, 0), 255u);
    AvCharAnimRelease(set);

    // More groups than 16-bit indices reach: the set keeps the first 65,534 with an Error line.
    keys.clear();
    for (u32 i = 0; i < 65600; ++i)
        keys.push_back(0x100 + i);
    MapLogCapture log;
    set = AvCharAnimAcquire(Model(u"too-many", keys), false);
    EXPECT_TRUE(log.Has("more than 65534 sequence groups"));
    EXPECT_EQ(set->Groups().Count(), 65535u);
    EXPECT_EQ(set->Groups()[65534].id, 0x100u + 65533);
    AvCharAnimRelease(set);
}

TEST_F(AvCharAnimTest, FirstSequencesSpecialsActionPointsAndFlags) {
    const u32 base = 0x2000;
    // 0x3036F616 and 0x48A1B171 are special; 0x30000004 leaves 4 modulo 23 but is not listed.
    const std::vector<u32> keys = {AvSeqKey(base, 'd'), AvSeqKey(base + 1, 'u'), 0x30000004, 0x3036F616, 0x48A1B171};
    const std::vector<PointDesc> points = {{9, 0, 0, 0}, {1, 0, 0, 0}, {5, 0, 0, 0}};
    CAvCharAnim* set = AvCharAnimAcquire(Model(u"special", keys, points), true);
    EXPECT_EQ(set->SpecialCount(), 2u);
    std::set<u32> specials;
    for (int i = 0; i < 100; ++i)
        specials.insert(set->GetRandomSpecial());
    EXPECT_EQ(specials, (std::set<u32>{0x3036F616, 0x48A1B171}));
    // A set already made is returned as it is, whatever the later caller asks.
    CAvCharAnim* same = AvCharAnimAcquire(Instance(u"SPECIAL"), false);
    EXPECT_EQ(same->SpecialCount(), 2u);
    AvCharAnimRelease(same);
    CAvCharAnim* plain = AvCharAnimAcquire(Model(u"plain", keys, points), false);
    EXPECT_EQ(plain->GetRandomSpecial(), 0xFFFFFFFFu);
    AvCharAnimRelease(plain);

    // First sequences: the set's letter, its second and third fallbacks, then u.
    u32 index = 7;
    EXPECT_TRUE(set->FindFirstSequence(0, base, &index));  // u: s, d -> d
    const u32 first = index;
    EXPECT_TRUE(set->FindFirstSequence(3, base + 1, &index));  // h: b, w, then u
    EXPECT_NE(index, first);
    EXPECT_FALSE(set->FindFirstSequence(3, base, &index));  // h, b, w, u: no d
    EXPECT_EQ(index, 0u);

    for (u32 key : {1u, 5u, 9u})
        EXPECT_TRUE(set->HasActionPoint(key)) << key;
    for (u32 key : {0u, 4u, 10u})
        EXPECT_FALSE(set->HasActionPoint(key)) << key;
    AvCharAnimRelease(set);

    struct Row {
        u32 previous, animation, flags, carried;
    };
    const Row rows[] = {{63, 34, 0x400, 0x20}, {12, 3, 0, 2}, {17, 35, 0x20, 0x28}, {63, 7, 0, 0}};
    for (const Row& r : rows) {
        u32 flags, carried;
        AvCharAnimGetFlags(r.previous, r.animation, &flags, &carried);
        EXPECT_EQ(flags, r.flags) << r.previous << " " << r.animation;
        EXPECT_EQ(carried, r.carried) << r.previous << " " << r.animation;
    }
}

}  // namespace
