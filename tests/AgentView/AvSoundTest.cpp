// Agent sounds: the file each situation plays, its flags, keys and position, the random target
// and model file draws, the hit-rate window's busy sound, and the quality gate of body sounds.
#include "AvTestKit.h"

#include "AgentView/AvSound.h"
#include "AgentView/AvTrigger.h"

#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Sound/SndTest.h"

#include <algorithm>
#include <map>

namespace {

using namespace avtest;

// One sound as the sound engine reported it. The first recorder callback fills everything up to
// the handle; keys and started stay empty until later callbacks find this record again through
// that handle.
struct Played {
    std::u16string     file;
    u32                flags;
    Vec3               position;
    float              minDistance;
    HSound             sound;
    std::map<u32, u32> keys;
    bool               started = false;
};
// The list is static and outlives each test, so a test sees earlier plays unless it is cleared.
// Adding a play may move the records, so a Played pointer must not be held across a new sound.
std::vector<Played>& Plays() {
    static std::vector<Played> s_plays;
    return s_plays;
}
// Scans from the oldest play and returns the first with this handle. A null handle matches
// nothing, so plays recorded without a handle cannot collect each other's keys.
Played* Find(HSound sound) {
    for (Played& p : Plays())
        if (p.sound == sound && sound)
            return &p;
    return nullptr;
}

// The recorder is static because only its address is handed to the sound engine. The callbacks
// capture nothing and share their results through Plays().
const SndTestRecorder& Recorder() {
    static const SndTestRecorder recorder = {
        [](const char16_t* file, u32 flags, const f32 position[3], f32 distance, HSound sound) {
            Plays().push_back({file, flags, {position[0], position[1], position[2]}, distance, sound, {}});
        },
        [](HSound sound, u32 key, u32 value) {
            // A key set twice keeps its last value, and a key for a sound that was not recorded is
            // dropped.
            if (Played* p = Find(sound))
                p->keys[key] = value;
        },
        [](HSound sound) {
            if (Played* p = Find(sound))
                p->started = true;
        },
    };
    return recorder;
}

class AvSoundTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        Plays().clear();
        SndTestSetRecorder(&Recorder());
    }
    // The recorder comes off before the base fixture is torn down, so sounds during teardown are
    // not recorded. Quality returns to 2 because the body sound rows leave it at 0.
    void TearDown() override {
        SndTestSetRecorder(nullptr);
        SndSetQuality(2);
        AvTest::TearDown();
    }
    // A model whose sound files are the given {key, file name} pairs.
    HModel SoundModel(const std::u16string& name, std::vector<std::pair<u32, std::u16string>> files) {
        HModel         model = MakeModel(name, {{1, 0, 100000}});
        ModelSkeleton* skel  = MdlFromHandle(model)->m_skel;
        // Sorting by key puts the files that share a key side by side. std::sort keeps no order
        // between equal keys, so tests must not rely on which of them comes first.
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        skel->soundEventCount = 0;
        skel->soundFileCount  = (u32)files.size();
        // The sound records live in a raw byte array, hence the size in bytes and the memcpy at i
        // * sizeof(rec) below.
        skel->sounds.resize(files.size() * sizeof(ModelSoundFileRec));
        for (size_t i = 0; i < files.size(); ++i) {
            const ModelSoundFileRec rec{(u32)i, 0, files[i].first};
            std::memcpy(skel->sounds.data() + i * sizeof(rec), &rec, sizeof(rec));
            // The name lands at index i, the number stored in its record's first field. This holds
            // as long as the model starts with no sound names, since the list is appended to and
            // not cleared.
            skel->soundPaths.names.push_back(files[i].second);
        }
        return model;
    }
    // Both the file and the exact flags must match: a play with flags 0x2001 is not counted under
    // 1.
    static u32 Count(const std::u16string& file, u32 flags) {
        return (u32)std::count_if(Plays().begin(), Plays().end(),
                                  [&](const Played& p) { return p.file == file && p.flags == flags; });
    }
    const Vec3 m_at{100, 200, -30};
};

TEST_F(AvSoundTest, HitChoosesOneTargetEvenlyAndPlaysItsFileWithItsKeys) {
    // Kind 3 on targets 0x4 | 0x10: the files of 0x4 and 0x10 alike often over 10,000 hits.
    for (u32 i = 0; i < 10000; ++i)
        AvSoundPlayHit(nullptr, 3, 0x14, &m_at, 50, true, false, false);
    // The two counts adding up to 10,000 shows that each hit played one target's file, not both
    // and not neither. Other sounds that join in at this hit rate are left out by file name.
    const u32 four = Count(FileIdPath(78981), 1), sixteen = Count(FileIdPath(175220), 1);
    EXPECT_EQ(four + sixteen, 10000u);
    // With an even chance the standard deviation is sqrt(10000 x 0.5 x 0.5) = 50, so 300 leaves
    // ample room for a random draw.
    EXPECT_NEAR((double)four, 5000.0, 300.0);  // six standard deviations
    const Played& first = *std::find_if(Plays().begin(), Plays().end(), [](const Played& p) { return p.flags == 1; });
    EXPECT_EQ(first.minDistance, 50.0f);
    EXPECT_EQ(first.position.y, 200.0f);
    // The first of the call's three switches is on here and sets key A. Key B must be absent
    // altogether, not present with 0.
    EXPECT_EQ(first.keys.at(AV_SOUND_HIT_KEY_A), 1u);
    EXPECT_EQ(first.keys.count(AV_SOUND_HIT_KEY_B), 0u);
    EXPECT_TRUE(first.started);

    // Important: 0x2001. Kinds 8-14 have one sound each; a kind with none plays nothing.
    Plays().clear();
    AvSoundPlayHit(nullptr, 9, 0x200, &m_at, 0, false, true, true);
    AvSoundPlayHit(nullptr, 20, 0x1, &m_at, 0, false, false, false);
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].file, FileIdPath(107746));
    EXPECT_EQ(Plays()[0].flags, 0x2001u);
    EXPECT_EQ(Plays()[0].keys.at(AV_SOUND_HIT_KEY_B), 1u);
}

TEST_F(AvSoundTest, KindZeroHitTakesTheStrikersOwnSoundsThenKindThree) {
    HModel bare    = SoundModel(u"bare", {});
    HModel general = SoundModel(u"general", {{AV_SOUND_HIT_GENERAL_KEY, u"general.wav"}});
    HModel own     = SoundModel(u"own", {{AV_SOUND_HIT_GENERAL_KEY, u"general.wav"}, {0x314AC299, u"second.wav"}});
    HModel primary = SoundModel(u"primary", {{0x301369CE, u"first.wav"}, {0x314AC299, u"second.wav"}});
    const struct {
        HModel         model;
        std::u16string file;
    } rows[] = {{bare, FileIdPath(78959)}, {nullptr, FileIdPath(78959)}, {general, u"general.wav"},
                {own, u"second.wav"}, {primary, u"first.wav"}};
    // The rows fix the order of preference: 0x301369CE, then 0x314AC299, then the general key,
    // then kind 3's file. For example, "own" has both the general key and 0x314AC299 and must play
    // second.wav. Five hits in all are too few for the busy sound, so one play per row is exact.
    for (const auto& row : rows) {
        Plays().clear();
        AvSoundPlayHit(row.model, 0, 0x1, &m_at, 0, false, false, false);
        ASSERT_EQ(Plays().size(), 1u);
        EXPECT_EQ(Plays()[0].file, row.file);
    }
}

TEST_F(AvSoundTest, BusySoundOnlyWhileSixteenHitsAreInTheWindow) {
    const auto Busy = [] { return Count(FileIdPath(78953), AV_SOUND_FLAGS_PLAIN); };
    // Fifteen hits with no time passing is the largest count that must stay silent.
    for (u32 i = 0; i < 15; ++i)
        AvSoundPlayHit(nullptr, 3, 0x1, &m_at, 0, false, false, false);
    EXPECT_EQ(Busy(), 0u);
    for (u32 i = 0; i < 300; ++i)
        AvSoundPlayHit(nullptr, 3, 0x1, &m_at, 0, false, false, false);
    // The sixteenth hit falls in this loop, so all 300 can draw the sound: about 300 / 6 = 50 are
    // expected, and the wide bounds absorb the randomness.
    EXPECT_GT(Busy(), 10u);  // one in six of 300
    EXPECT_LT(Busy(), 100u);

    // Twelve quiet seconds: the window starts empty.
    TriggerUpdate(12.0f);
    Plays().clear();
    for (u32 i = 0; i < 15; ++i)
        AvSoundPlayHit(nullptr, 3, 0x1, &m_at, 0, false, false, false);
    EXPECT_EQ(Busy(), 0u);
    // A hit a second: never more than seven in the four slots.
    TriggerUpdate(12.0f);
    for (u32 i = 0; i < 200; ++i) {
        AvSoundPlayHit(nullptr, 3, 0x1, &m_at, 0, false, false, false);
        TriggerUpdate(1.0f);
    }
    // Plays() was last cleared before the fifteen hits above, so this zero covers them as well,
    // and the final count below comes from the last loop alone.
    EXPECT_EQ(Busy(), 0u);
    // A hit every 0.2 s: the window holds about 30.
    for (u32 i = 0; i < 300; ++i) {
        AvSoundPlayHit(nullptr, 3, 0x1, &m_at, 0, false, false, false);
        TriggerUpdate(0.2f);
    }
    EXPECT_GT(Busy(), 10u);
}

TEST_F(AvSoundTest, FootstepsIncomingBodyScriptedAndEffects) {
    // Tile 12 uses tile 2's keys: gait 0 as gait 2, foot 1.
    HModel model = SoundModel(u"feet", {{0x3634ED43, u"step.wav"}, {0xD5197425, u"grass.wav"}});
    // Foot 1, gait 0, tile 12 must find step.wav; the second call, foot 0, gait 1, tile 1, finds
    // grass.wav. Its last argument adds 0x2000 to the flags 0x41. The other two calls must add no
    // play.
    AvSoundPlayFootstep(model, 1, 0, 12, &m_at, false);
    AvSoundPlayFootstep(model, 0, 1, 1, &m_at, true);
    AvSoundPlayFootstep(model, 0, 1, 13, &m_at, false);  // tile 13: none
    AvSoundPlayFootstep(model, 0, 3, 1, &m_at, false);   // a key the model lacks
    ASSERT_EQ(Plays().size(), 2u);
    EXPECT_EQ(Plays()[0].file, u"step.wav");
    EXPECT_EQ(Plays()[0].flags, 0x41u);
    EXPECT_EQ(Plays()[1].file, u"grass.wav");
    EXPECT_EQ(Plays()[1].flags, 0x2041u);

    // Incoming: at nine tenths of the way, the lead key at least 100.
    Plays().clear();
    const Vec3 from{0, 0, 0}, to{1000, 0, -100};
    AvSoundPlayIncoming(0.25f, &from, &to, false);
    AvSoundPlayIncoming(1.0f, &from, &to, false);
    ASSERT_EQ(Plays().size(), 2u);
    EXPECT_EQ(Plays()[0].file, FileIdPath(AV_SOUND_FILE_INCOMING));
    // Nine tenths of the way from the origin to (1000, 0, -100) is (900, 0, -90).
    EXPECT_FLOAT_EQ(Plays()[0].position.x, 900.0f);
    EXPECT_FLOAT_EQ(Plays()[0].position.z, -90.0f);
    // The short time of 0.25 is held at the lower limit of 100, while 1.0 gives 780, well above
    // it.
    EXPECT_EQ(Plays()[0].keys.at(AV_SOUND_INCOMING_KEY), 100u);
    EXPECT_EQ(Plays()[1].keys.at(AV_SOUND_INCOMING_KEY), 780u);
    EXPECT_TRUE(Plays()[1].started);

    // Body sounds: the first of 0x20, 0x2, 0x200, 0x40; quality 2 for any, 1 for important ones.
    const struct {
        u32  quality, side, flags;
        bool important;
        u32  file;  // 0: none
    } body[] = {
        {2, 0, 0x42, false, 230040}, {2, 1, 0x240, false, 230095}, {2, 0, 0x60, false, 230139},
        {2, 2, 0x20, false, 0},      {2, 0, 0x1, false, 0},        {1, 0, 0x40, false, 0},
        {1, 0, 0x40, true, 230073},  {0, 0, 0x40, true, 0},
    };
    for (const auto& row : body) {
        Plays().clear();
        // The last row leaves the quality at 0, so the scripted, effect and model sounds below are
        // also shown to play regardless of the gate.
        SndSetQuality((i32)row.quality);
        AvSoundPlayBody(row.side, row.flags, &m_at, row.important);
        if (!row.file) {
            EXPECT_TRUE(Plays().empty()) << row.flags;
            continue;
        }
        ASSERT_EQ(Plays().size(), 1u) << row.flags;
        EXPECT_EQ(Plays()[0].file, FileIdPath(row.file));
    }

    // Scripted: its three keys.
    Plays().clear();
    AvSoundPlayScripted(7, 0x30, 9, &m_at, true);
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].file, FileIdPath(AV_SOUND_FILE_SCRIPTED));
    EXPECT_EQ(Plays()[0].flags, 0x2001u);
    EXPECT_EQ(Plays()[0].keys.at(0x590BA63D), 7u);
    EXPECT_EQ(Plays()[0].keys.at(0x590BC47E), 9u);
    // The second argument is not passed on as given: 0x30 must arrive as 5, while 7 and 9 arrive
    // unchanged.
    EXPECT_EQ(Plays()[0].keys.at(0x590BC668), 5u);

    Plays().clear();
    AvSoundPlayEffect(0, &m_at, false);
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].file, FileIdPath(230194));

    // Named model sounds: none without a model or without the key's files.
    Plays().clear();
    HModel impact = SoundModel(u"impact", {{0x300F0AA8, u"thud.wav"}});
    // The model has a file for sound 0 but none for sound 1, so the single play must come from
    // this call.
    AvSoundPlayModelSound(impact, 0, &m_at, false);
    AvSoundPlayModelSound(impact, 1, &m_at, false);
    AvSoundPlayModelSound(nullptr, 0, &m_at, false);
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].file, u"thud.wav");
}

TEST_F(AvSoundTest, HitKindOfItemAndModelFileDraw) {
    // Pairs of item type and expected hit kind. Items 7 and 13 share kind 10; 0 and 99 show that
    // types without a kind of their own fall back to 3.
    const std::pair<u32, u32> kinds[] = {{3, 9},   {4, 12}, {5, 13}, {6, 8},  {7, 10},
                                         {13, 10}, {8, 14}, {11, 11}, {0, 3}, {99, 3}};
    for (const auto& [item, kind] : kinds)
        EXPECT_EQ(AvSoundHitKindOfItem(item), kind) << item;
    // Several files of a key: each drawn.
    HModel model = SoundModel(u"draw", {{5, u"a.wav"}, {5, u"b.wav"}, {5, u"c.wav"}, {6, u"d.wav"}});
    std::map<std::u16string, u32> drawn;
    // Each draw must return a name, since a null pointer cannot become a string key. Over 300 even
    // draws, missing one of three files has a chance of about (2/3)^300, so the test is steady in
    // practice.
    for (u32 i = 0; i < 300; ++i)
        ++drawn[AvSoundPickModelFile(model, 5)];
    EXPECT_EQ(drawn.size(), 3u);
    // d.wav belongs to key 6, right behind key 5's files in the sorted records, so this catches a
    // draw that runs one past the key's last file.
    EXPECT_EQ(drawn.count(u"d.wav"), 0u);
    EXPECT_EQ(AvSoundPickModelFile(model, 7), nullptr);
}

}  // namespace
