// The map sound layer over the sound system running on the recording device (the silent
// device's place), with the decode thread's passes run by the test.
#include "Engine/Map/Sound/MapSound.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Sound/SndSound.h"

#include "Support/MapFiles.h"
#include "Support/Mp3Streams.h"
#include "Support/SndApiTestKit.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each entry the Python body puts into `files` comes back as that layer's bytes under the same
// key.
MapFileSet Layers(const std::string& body) {
    return PythonWriterFiles(VY_TEST_PEERS_DIR, "sound_writer", body);
}

// Ends every name with a zero and the whole list with one more, so {"a", "b"} becomes a 0 b 0 0. A
// name's position in the vector is the index that layers refer to it by. An empty name would read
// as the end of the list.
std::u16string NameList(const std::vector<std::u16string>& names) {
    std::u16string list;
    for (const std::u16string& name : names) {
        list += name;
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

// The looked-up object is used without a check, so the handle must belong to a sound that is still
// held, normally one taken from a mixer entry.
CSoundImp* SoundOf(HSound handle) {
    return HandleGetObjectAs<CSoundHandle>(handle, SND_SOUND_KEY)->m_sound;
}

// unique_ptr skips the deleter for null, so a failed import can be held in a SetPtr as well.
struct SetDeleter {
    void operator()(MapSoundSet* set) const { MapSoundDestroy(set); }
};
using SetPtr = std::unique_ptr<MapSoundSet, SetDeleter>;

// An empty string stands for having no name list at all and is passed as null. NameList of no
// names is not that case, since it still holds the closing zero.
SetPtr Import(const std::vector<u8>& layer, const std::u16string& names) {
    return SetPtr(MapSoundImport(layer.data(), (u32)layer.size(), names.empty() ? nullptr : names.c_str()));
}

// The key is the emitter's index in the layer, or -1 for the map-wide sound. The result points
// into the mixer's own array, so look it up again after each update. Null means that the sound has
// no entry.
const MapSoundMixerEntry* Entry(const MapSoundMixer& mixer, i32 key) {
    for (u32 i = 0; i < mixer.entries.Count(); ++i)
        if (mixer.entries[i].key == key)
            return &mixer.entries[i];
    return nullptr;
}

}  // namespace

// ---- Import and names ------------------------------------------------------------------------------

TEST(MapSoundImport, Rows) {
    // An emitter tuple is blend name, selection name, x, y, then the inner, outer and mid radius,
    // with mid last although it lies between the other two. The cut at 9 bytes keeps the magic,
    // the version and one more byte, and ends just before the map-wide names.
    const MapFileSet files = Layers(R"PY(
e = (0, 1, 10.0, 20.0, 10, 100, 50)
files['good'] = w.layer(0, 1, [e, (w.NONE, w.NONE, 0.0, 0.0, 1, 1, 1)])
files['version1'] = w.layer(0, 1, [e], version=1)
files['magic'] = w.layer(0, 1, [e], magic=0x6D736E65)
files['inner0'] = w.layer(0, 1, [e, (0, 1, 0.0, 0.0, 0, 100, 50)])
files['unordered'] = w.layer(0, 1, [e, (0, 1, 0.0, 0.0, 10, 100, 200), (0, 1, 0.0, 0.0, 60, 100, 50)])
files['nan'] = w.layer(0, 1, [e, (0, 1, float('nan'), 0.0, 10, 100, 50)])
files['nameAtSize'] = w.layer(0, 1, [e, (0, 3, 0.0, 0.0, 10, 100, 50)])
files['globalAtSize'] = w.layer(3, 1, [e])
files['noEnd'] = w.layer(0, 1, [e], end=False)
files['countPastData'] = w.layer(0, 1, [e], count=2)
files['short'] = w.layer(0, 1, [e])[:9]
)PY");
    // Three names make 0 to 2 the valid indices, so the rows that use 3 are exactly one past the
    // end.
    const std::u16string names = NameList({u"a.mp3", u"b.mp3", u"c.mp3"});
    // There are two kinds of failure. An emitter with a zero inner radius, radii out of order or a
    // NaN position is dropped alone and the layer still loads. A wrong header, name index, count
    // or ending rejects the whole layer. Equal radii are in order, which is why the 1, 1, 1
    // emitter of the first row counts.
    const struct Row {
        const char* file;
        bool        ok;
        u32         emitters;
    } rows[] = {{"good", true, 2},         {"version1", false, 0},     {"magic", false, 0},
                {"inner0", true, 1},       {"unordered", true, 1},     {"nan", true, 1},
                {"nameAtSize", false, 0},  {"globalAtSize", false, 0}, {"noEnd", false, 0},
                {"countPastData", false, 0}, {"short", false, 0}};
    // The name table outlives a single set, so the checks compare with the count at the start and
    // not with zero.
    const u32 before = MapSoundInternedCount();
    for (const Row& row : rows) {
        const std::vector<u8>& bytes = files.at(row.file);
        std::unique_ptr<u8[]>  copy(new u8[bytes.size()]);  // a block of its own size: reads past it show
        memcpy(copy.get(), bytes.data(), bytes.size());
        MapSoundSet* set = MapSoundImport(copy.get(), (u32)bytes.size(), names.c_str());
        ASSERT_EQ(set != nullptr, row.ok) << row.file;
        if (!set) {
            EXPECT_EQ(MapSoundInternedCount(), before) << row.file << ": the names went with the set";
            continue;
        }
        EXPECT_EQ(set->emitters.Count(), row.emitters) << row.file;
        EXPECT_EQ(std::u16string(set->global.blendName), u"a.mp3");
        EXPECT_EQ(std::u16string(set->global.exclusiveName), u"b.mp3");
        // Emitter 0 is `e` in every accepted row. The radii are stored squared, 10, 50 and 100 as
        // 100, 2500 and 10000, to be compared with squared distances.
        const MapSoundEmitter& e = set->emitters[0];
        EXPECT_EQ(e.x, 10.0f);
        EXPECT_EQ(e.inner2, 100.0f);
        EXPECT_EQ(e.mid2, 2500.0f);
        EXPECT_EQ(e.outer2, 10000.0f);
        MapSoundDestroy(set);
        EXPECT_EQ(MapSoundInternedCount(), before) << row.file;
    }
    // Without a name list only "none" is a valid index.
    const std::vector<u8>& good = files.at("good");
    EXPECT_EQ(MapSoundImport(good.data(), (u32)good.size(), nullptr), nullptr);
}

TEST(MapSoundNames, TheFirstSpellingIsKeptAndTheLastReleaseFreesIt) {
    const u32       before = MapSoundInternedCount();
    const char16_t* a      = MapSoundIntern(u"Sounds/Wind.MP3");
    const char16_t* b      = MapSoundIntern(u"sounds/wind.mp3");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::u16string(b), u"Sounds/Wind.MP3");
    EXPECT_NE(MapSoundIntern(u"sounds/wind.mp4"), a);
    EXPECT_EQ(MapSoundIntern(nullptr), nullptr);
    // Two entries for four calls: the .mp3 name is held twice, the .mp4 name once, and null adds
    // nothing.
    EXPECT_EQ(MapSoundInternedCount(), before + 2);
    // A release finds its entry by text regardless of case, so a third spelling works too. It
    // drops one of the two references and the entry stays.
    MapSoundRelease(u"SOUNDS/WIND.mp3");
    EXPECT_EQ(MapSoundInternedCount(), before + 2);
    // `a` is the table's own text, so this last release is passed the very string that it frees.
    MapSoundRelease(a);
    MapSoundRelease(u"sounds/wind.mp4");
    EXPECT_EQ(MapSoundInternedCount(), before);
    // Interned anew after its end: the new spelling.
    const char16_t* c = MapSoundIntern(u"sounds/wind.mp3");
    EXPECT_EQ(std::u16string(c), u"sounds/wind.mp3");
    MapSoundRelease(c);
}

// The statement runs in a child process, so this process's table is untouched. GoogleTest runs
// suites named *DeathTest first, before the test below starts its threads.
TEST(MapSoundNamesDeathTest, ReleasingANameNotInternedIsFatal) {
    EXPECT_DEATH(MapSoundRelease(u"never interned"), "obj");
}

// Maps load on the downloader's thread while the game thread plays another: the table is shared.
TEST(MapSoundConcurrency, EightThreadsInternAndReleaseAtOnce) {
    const u32                before = MapSoundInternedCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // All threads contend for one name in two spellings, while each also adds and removes
            // a name of its own, so entries come and go around the shared one. `t` is captured by
            // value because the loop changes it while the threads run.
            const std::u16string shared = u"shared.mp3", own = u"own" + std::u16string(1, (char16_t)(u'a' + t));
            for (int i = 0; i < 2000; ++i) {
                const char16_t* s = MapSoundIntern(i % 2 ? shared.c_str() : u"SHARED.mp3");
                const char16_t* o = MapSoundIntern(own.c_str());
                // Which spelling is stored depends on the thread that interned it first, so only
                // the length is checked. Both spellings have 10 characters, and the text must stay
                // readable while this reference is held.
                EXPECT_EQ(std::char_traits<char16_t>::length(s), 10u);
                MapSoundRelease(o);
                MapSoundRelease(s);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(MapSoundInternedCount(), before);
}

// ---- Mixing through the sound system ----------------------------------------------------------------

namespace {

// Gives each test a running sound system and eight playable files. A test loads a layer with Load,
// places the listener with At, and lets sound time pass with Settle or MsUntilSilent.
class MapSoundMix : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // A fatal assertion inside a helper only leaves the helper; the wrapper makes it end SetUp
        // too.
        ASSERT_NO_FATAL_FAILURE(SndApiTestStart());
        SndTestSetDevices({&m_fmod, &m_ds, &m_openAL, &m_device});
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the next line loads it.
        std::ofstream(Path("categories.ini")) << "[default]\nMinSounds=1000\nMaxSounds=1000\n";
        SndLoadCategoryFile(WidePath("categories.ini").c_str());
        SndSetDevicePreference(SND_DEVICE_MUTE);
        SndInit(1);
        Mp3EncodeOptions o;
        o.rate     = 22050;
        o.channels = 1;
        o.mode     = MONO;
        o.kbps     = 64;
        // One short mono clip is encoded once and written under eight names, so the sounds differ
        // only by file.
        const std::vector<uint8_t> data = Mp3Encode(o, Mp3MakeSignal(Mp3Signal::Music, 22050, 1, 0.3));
        std::vector<std::u16string> names;
        for (int i = 0; i < 8; ++i) {
            const std::string name = "s" + std::to_string(i) + ".mp3";
            std::ofstream(Path(name), std::ios::binary).write((const char*)data.data(), (std::streamsize)data.size());
            names.push_back(WidePath(name));
        }
        // Index i in a layer means the file s<i>.mp3, stored here with its full path.
        m_names = NameList(names);
    }
    void TearDown() override {
        // The set's mixers hold sound handles, so it has to go while the sound system still runs.
        // Left to the fixture's destructor, it would be destroyed after the stop below.
        m_set.reset();
        SndApiTestStop();
        // Checked only after the stop, when the devices should have nothing left open, and for all
        // four devices, not just the one that plays.
        for (SndRecordDevice* device : {&m_device, &m_fmod, &m_ds, &m_openAL})
            SndTestExpectClean(*device);
        TempDirTest::TearDown();
    }
    // body: Python making files['layer'] with the writer as `w`.
    void Load(const std::string& body) {
        const MapFileSet files = Layers(body);
        m_set                  = Import(files.at("layer"), m_names);
        ASSERT_NE(m_set, nullptr);
    }
    // Runs one mixer update and no sound frame, so no fade advances here. It moves only the map
    // layer's listener; the sound system's own listener, m_at, stays at the origin.
    void At(f32 x, f32 y) {
        const Vec3 listener = {x, y, 0};
        MapSoundUpdate(m_set.get(), &listener);
    }
    void Settle() {
        SndTestSettle([&] { SndTestFrame(16, m_at, m_front); });
    }
    // Milliseconds of frames until the buffer's last volume is silence (at most 3 s).
    u32 MsUntilSilent(SndDeviceSound* buffer) {
        // Counts in whole 16 ms frames, so the result is rounded up. A buffer with no recorded
        // volume yet counts as not silent. One that never falls silent gives 3008, which fails the
        // callers' upper bounds.
        u32 ms = 0;
        while (ms < 3000 && (m_device.Volumes(buffer).empty() || m_device.Volumes(buffer).back() != SND_VOLUME_SILENT)) {
            SndTestFrame(16, m_at, m_front);
            ms += 16;
        }
        return ms;
    }
    SndRecordDevice m_device, m_fmod, m_ds, m_openAL;
    f32             m_at[3] = {0, 0, 0}, m_front[3] = {0, 1, 0};
    std::u16string  m_names;
    SetPtr          m_set;
};

}  // namespace

// An emitter (10, 50, 100): weight 1 within 10, (10000 - d2) / 9900 beyond, nothing from 100.
TEST_F(MapSoundMix, BlendWeightFallsOffBetweenInnerAndOuter) {
    Load("files['layer'] = w.layer(emitters=[(0, w.NONE, 0.0, 0.0, 10, 100, 50)])");
    // 9900 is outer squared less inner squared, 10000 - 100. At d = 50 the weight is (10000 -
    // 2500) / 9900, about 0.758. At d = 10 the formula gives 1 as well, so there is no step at the
    // inner radius, and at 100 it reaches 0 and the entry is gone.
    const struct {
        f32  d;
        bool heard;
        f32  weight;
    } rows[] = {{0, true, 1}, {9.99f, true, 1}, {10, true, 1}, {50, true, 7500.0f / 9900.0f}, {99.9f, true, (10000 - 99.9f * 99.9f) / 9900},
                {100, false, 0}, {150, false, 0}};
    for (const auto& row : rows) {
        At(row.d, 0);
        const MapSoundMixerEntry* e = Entry(m_set->blend, 0);
        ASSERT_EQ(e != nullptr, row.heard) << row.d;
        if (e) {
            EXPECT_NEAR(e->weight, row.weight, 1e-6) << row.d;
        }
    }
}

TEST_F(MapSoundMix, TwoEmittersShareTheVolumeAndTheMapWideSoundStaysOut) {
    // d2 = 2080 gives each (10000 - 2080) / 9900 = 0.8.
    Load(R"PY(
d = 2080 ** 0.5
files['layer'] = w.layer(first=2, emitters=[(0, w.NONE, d, 0.0, 10, 100, 50), (1, w.NONE, -d, 0.0, 10, 100, 50)])
)PY");
    At(0, 0);
    ASSERT_EQ(m_set->blend.entries.Count(), 2u) << "the sum 1.6 leaves no room for the map-wide sound";
    EXPECT_EQ(Entry(m_set->blend, -1), nullptr);
    Settle();
    for (const MapSoundMixerEntry* e : {Entry(m_set->blend, 0), Entry(m_set->blend, 1)}) {
        ASSERT_NE(e, nullptr);
        // The entry keeps its raw weight of 0.8; the scaling by the sum shows only in the volume
        // checked below.
        EXPECT_NEAR(e->weight, 0.8f, 1e-5);
        ASSERT_NE(e->sound, nullptr);
        EXPECT_EQ(SoundOf(e->sound)->GetType(), MAP_SOUND_BLEND_FLAGS);
    }
    At(0, 0);  // the volumes reach the buffers now that they exist
    for (const MapSoundMixerEntry* e : {Entry(m_set->blend, 0), Entry(m_set->blend, 1)}) {
        SndDeviceSound* buffer = SoundOf(e->sound)->GetBuffer();
        ASSERT_NE(buffer, nullptr);
        // Weights that sum to more than 1 are divided by the sum: 0.8 / 1.6 = 0.5. Volumes are in
        // hundredths of a decibel, and 2000 * log10(0.5) is about -602.
        EXPECT_EQ(m_device.Volumes(buffer).back(), SndGetTypeAttenuation(SND_TYPE_BACKGROUND) - 602) << "volume 0.5";
    }
    // One emitter alone at 0.8 (the other beyond reach): the first map-wide sound fills up with 0.2.
    At(-2 * std::sqrt(2080.0f), 0);
    // The listener is now at x = -91.2. Emitter 1 is still 45.6 away and keeps 0.8; emitter 0 is
    // 136.8 away and has no entry. The map-wide sound gets 1 - 0.8.
    const MapSoundMixerEntry* wide = Entry(m_set->blend, -1);
    ASSERT_NE(wide, nullptr);
    EXPECT_NEAR(wide->weight, 0.2f, 1e-5);
    EXPECT_EQ(m_set->blend.entries.Count(), 2u);
}

TEST_F(MapSoundMix, FiveEmittersPlayTheFourHeaviestAndTheFifthFadesOut) {
    // Emitter i at x = 10 i: from x = 40 emitter 0 is the lightest, from x = 0 emitter 4.
    Load(R"PY(
files['layer'] = w.layer(emitters=[(i, w.NONE, 10.0 * i, 0.0, 1, 100, 50) for i in range(5)])
)PY");
    // Here emitter 4 has weight 1 and emitter 0 only (10000 - 1600) / 9999, about 0.84, the least
    // of the five.
    At(40, 0);
    ASSERT_EQ(m_set->blend.entries.Count(), 4u);
    EXPECT_EQ(Entry(m_set->blend, 0), nullptr) << "the fifth is removed";
    Settle();
    At(40, 0);
    // Taken now because the next update removes the entry, and with it the way to this buffer. The
    // sound itself plays on while it fades.
    SndDeviceSound* leaving = SoundOf(Entry(m_set->blend, 4)->sound)->GetBuffer();
    ASSERT_NE(leaving, nullptr);
    At(0, 0);
    ASSERT_EQ(m_set->blend.entries.Count(), 4u);
    EXPECT_EQ(Entry(m_set->blend, 4), nullptr);
    EXPECT_NE(Entry(m_set->blend, 0), nullptr);
    const u32 ms = MsUntilSilent(leaving);
    EXPECT_GE(ms, 950u);
    EXPECT_LE(ms, 1100u) << "faded out over 1,000 ms";
}

// A layer's most emitters, all reaching the listener (the first four at full weight, the rest
// at 75 / 99): two updates keep the first four with about n log n steps (the sort of the entries),
// the mixer finding each emitter's entry without a walk of the entries added before it.
TEST_F(MapSoundMix, UpdatesOverTheMostEmittersAtOnceTakeAMoment) {
    // The layer as the writer lays it out, made here: the writer's transport takes half a minute
    // over a layer this size in the sanitizer build.
    std::vector<u8> layer;
    auto            put = [&](const void* p, size_t n) { layer.insert(layer.end(), (const u8*)p, (const u8*)p + n); };
    const u32       head[2] = {MAP_SOUND_MAGIC, MAP_SOUND_VERSION};
    // 65535 is the largest count that the layer's 16-bit field can hold.
    const u16       none    = (u16)MAP_SOUND_NAME_NONE, count = 65535;
    put(head, sizeof head);
    layer.push_back(0);
    put(&none, 2);
    put(&none, 2);
    layer.push_back(1);
    put(&count, 2);
    for (u32 i = 0; i < count; ++i) {
        // The remainder keeps each index within the fixture's eight names.
        const u16 names[2] = {(u16)(i % 8), none};
        const f32 at[2]    = {i < 4 ? 0.0f : 5.0f, 0.0f};
        // The first four sit on the listener, inside their inner radius. The others are 5 away
        // with inner 1 and outer 10, which gives (100 - 25) / (100 - 1) = 75 / 99.
        const u32 radii[3] = {i < 4 ? 10u : 1u, 10, 10};  // inner, outer, mid
        put(names, sizeof names);
        put(at, sizeof at);
        put(radii, sizeof radii);
    }
    layer.push_back(255);
    m_set = Import(layer, m_names);
    ASSERT_NE(m_set, nullptr);
    ASSERT_EQ(m_set->emitters.Count(), 65535u);
    const u64 before = MapSoundStepsForTest();
    At(0, 0);
    At(0, 0);
    // The limit is about 2.1 million steps. Walking the earlier entries for every emitter would
    // take about 65,535 squared / 2, some 2.1 billion, in a single update.
    EXPECT_LT(MapSoundStepsForTest() - before, 2u * 65535 * 16);  // two updates; log2 of 65,535 is 16
    ASSERT_EQ(m_set->blend.entries.Count(), 4u);
    for (i32 key : {0, 1, 2, 3}) {
        const MapSoundMixerEntry* e = Entry(m_set->blend, key);
        ASSERT_NE(e, nullptr) << key;
        EXPECT_EQ(e->weight, 1.0f) << key;
    }
}

TEST_F(MapSoundMix, CrossingTheMidRadiusHandsTheSelectionToTheSecondMapWideSound) {
    Load("files['layer'] = w.layer(second=5, emitters=[(w.NONE, 3, 0.0, 0.0, 10, 100, 50)])");
    At(30, 0);
    ASSERT_EQ(m_set->selection.entries.Count(), 1u);
    const MapSoundMixerEntry* own = Entry(m_set->selection, 0);
    ASSERT_NE(own, nullptr);
    // Inside the mid radius the emitter's own sound falls off towards mid: (50² - 30²) / (50² -
    // 10²), about 0.667.
    EXPECT_NEAR(own->weight, (2500.0f - 900.0f) / 2400.0f, 1e-6);
    ASSERT_NE(own->sound, nullptr);
    EXPECT_EQ(SoundOf(own->sound)->GetType(), MAP_SOUND_SELECT_FLAGS);
    At(60, 0);
    ASSERT_EQ(m_set->selection.entries.Count(), 1u);
    const MapSoundMixerEntry* wide = Entry(m_set->selection, -1);
    ASSERT_NE(wide, nullptr);
    // Past mid the map-wide sound takes over and rises towards the outer radius: (60² - 50²) /
    // (100² - 50²), about 0.147.
    EXPECT_NEAR(wide->weight, (3600.0f - 2500.0f) / 7500.0f, 1e-6);
    EXPECT_TRUE(std::u16string(wide->name).ends_with(u"s5.mp3"));
    // Beyond every emitter the second map-wide sound is all.
    At(500, 0);
    EXPECT_EQ(Entry(m_set->selection, -1)->weight, 1.0f);
    // A nearer class wins over a nearer distance of a farther class: both emitters cover x = 0.
    Load("files['layer'] = w.layer(emitters=[(w.NONE, 3, 0.0, 0.0, 5, 100, 50), (w.NONE, 4, 20.0, 0.0, 30, 100, 50)])");
    // Class 0 means inside the inner radius, here 5 for emitter 0 and 30 for emitter 1; class 1 is
    // the ring from there to mid. Distance decides only between emitters of the same class.
    At(4, 0);  // emitter 0 at d 4 (class 0) beats emitter 1 at d 16 (class 0 too, farther)
    EXPECT_NE(Entry(m_set->selection, 0), nullptr);
    At(8, 0);  // emitter 0 at d 8 is class 1, emitter 1 at d 12 class 0
    EXPECT_NE(Entry(m_set->selection, 1), nullptr);
    EXPECT_EQ(m_set->selection.entries.Count(), 1u);
}

TEST_F(MapSoundMix, DisablingTheSelectionStopsItAndTheNextUpdateRestartsIt) {
    Load("files['layer'] = w.layer(first=0, second=1)");
    At(0, 0);
    Settle();
    At(0, 0);
    ASSERT_EQ(m_set->selection.entries.Count(), 1u);
    // Fetched before the selection is switched off, since its entry is then gone at once while the
    // buffer is still fading.
    SndDeviceSound* buffer = SoundOf(m_set->selection.entries[0].sound)->GetBuffer();
    ASSERT_NE(buffer, nullptr);
    // A copy of the procs from before the install, put back at the end so that later tests find
    // them unchanged.
    MapFeatureProcs procs = MapGetFeatureProcs();
    MapSoundInstall();
    // The first flag is for the selection and the second for the blend, so the blend's entry
    // survives this call.
    MapGetFeatureProcs().sound.setEnabled(m_set.get(), 0, 1);  // the map's quiet state
    EXPECT_EQ(m_set->selection.entries.Count(), 0u);
    EXPECT_EQ(m_set->blend.entries.Count(), 1u);
    At(0, 0);
    EXPECT_EQ(m_set->selection.entries.Count(), 0u) << "nothing added while off";
    const u32 ms = MsUntilSilent(buffer);
    EXPECT_GE(ms, 450u);
    EXPECT_LE(ms, 600u) << "faded out over 500 ms";
    MapGetFeatureProcs().sound.setEnabled(m_set.get(), 1, 1);
    EXPECT_EQ(m_set->selection.entries.Count(), 0u) << "enabling only sets the flag";
    At(0, 0);
    ASSERT_EQ(m_set->selection.entries.Count(), 1u);
    EXPECT_NE(m_set->selection.entries[0].sound, nullptr) << "started again";
    MapSetFeatureProcs(&procs);
    MapSetChunkInfo(MAP_CHUNK_SOUND, nullptr);
}

// Through the map core: the layer's chunk loads with the map's name list.
TEST_F(MapSoundMix, AMapLoadsItsSoundLayer) {
    MapSoundInstall();
    // The second entry of extra is the name list: index 1 gives b.mp3 to the emitter, and index 0
    // gives a.mp3 to the map-wide blend. The broken map's layer asks for name 7 without any list,
    // and that failed layer fails the whole map.
    const MapFileSet files = MapFilesMake(R"PY(
import sound_writer as sw
layer = sw.layer(0, sw.NONE, [(1, 0, 5.0, 5.0, 10, 100, 50)])
files['map'] = w.client_map(extra=[(18, layer), (w.chunk_id(18, w.BLOAT, True), w.dependencies(['a.mp3', 'b.mp3']))])
files['broken'] = w.client_map(extra=[(18, sw.layer(0, 7, []))])
)PY");
    MsProgress             progress(nullptr, nullptr);
    const std::vector<u8>& bytes = files.at("map");
    MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, u"maps/s.map", 0, (u32)bytes.size(), bytes.data(), &progress);
    ASSERT_NE(map, nullptr);
    // The map owns this set, so the pointer must not be used after MapDataDestroy.
    const MapSoundSet* set = static_cast<const MapSoundSet*>(map->sound);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->emitters.Count(), 1u);
    EXPECT_EQ(std::u16string(set->emitters[0].blendName), u"b.mp3");
    EXPECT_EQ(std::u16string(set->global.blendName), u"a.mp3");
    MapDataDestroy(map);
    MapLogCapture          log;
    const std::vector<u8>& broken = files.at("broken");
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, u"maps/b.map", 0, (u32)broken.size(), broken.data(), &progress), nullptr);
    EXPECT_TRUE(log.Has("Sound"));
    // Takes back what MapSoundInstall registered, so that maps loaded by later tests do not go
    // through the sound layer.
    MapSetChunkInfo(MAP_CHUNK_SOUND, nullptr);
    MapSetFeatureProcs(nullptr);
}
