/*
 * Binds an optional music library's eight entry points and passes on the PCM data of one stream at
 * a time. Init reads the configured directory, resolves the exports and runs the library's
 * initialise; Start then hands out a counter value as the stream's identity. Format, data, volume
 * and stop calls reach the library only while that value is the current one, so a reader holding
 * an older value gets 0.
 */
#include "Engine/Sound/Artistry/SndArtistry.h"
#include "Engine/Sound/Artistry/SndArtistryTest.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsReg.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Platform/Artistry/ArtistryLibrary.h"

#include <atomic>

namespace {

// The order must match the fields of SndArtistryProcs, because a name and its field are paired by
// index alone.
const char* const ARTISTRY_EXPORTS[8] = {
    "ArtistryInitialize", "ArtistryDestroy", "ArtistrySetLogging", "ArtistryStart",
    "ArtistryStop",       "ArtistryGetFormat", "ArtistryGetData",  "ArtistryGetVolume",
};

struct ArtistryInstance {
    ArtistryLibrary*               library = nullptr;
    bool                           loaded  = false;  // the library (or the test's table) is in use
    SndArtistryProcs               procs{};
};

ArtistryInstance                 s_instance;
std::atomic<SndArtistryStream>   s_stream{0};
std::atomic<i32>                 s_state{SND_ARTISTRY_ABSENT};
SndArtistryStream                s_lastStream;
const SndArtistryProcs*          s_testProcs;

// Views the struct as an array of eight pointers, so index 3 is start; the assertion stops the
// build when the number of fields changes.
void** ArtistrySlot(SndArtistryProcs* procs, u32 index) {
    static_assert(sizeof(SndArtistryProcs) == 8 * sizeof(void*));
    return reinterpret_cast<void**>(procs) + index;
}

// The engine's destroy runs while its library is still loaded. The pointers lead into that
// library's code, so they are cleared before it is closed.
void ArtistryForget() {
    if (s_instance.loaded && s_instance.procs.destroy)
        s_instance.procs.destroy();
    s_instance.procs = {};
    s_stream.store(0, std::memory_order_release);
    ArtistryLibraryClose(s_instance.library);
    s_instance.library = nullptr;
    s_instance.loaded  = false;
}

bool ArtistryIsCurrent(SndArtistryStream stream) {
    return stream && stream == s_stream.load(std::memory_order_acquire);
}

}  // namespace

bool SndArtistryInit() {
    s_state.store(SND_ARTISTRY_ABSENT);
    char16_t path[SND_ARTISTRY_PATH_CHARS];
    OsRegGetProgramString(u"DirectSong", u"MusicPath", path, SND_ARTISTRY_PATH_CHARS);
    if (!path[0])
        return false;
    s_state.store(SND_ARTISTRY_INSTALLED);

    bool found = true;
    if (s_testProcs) {
        s_instance.procs = *s_testProcs;
        s_instance.loaded = true;
        for (u32 i = 0; i < 8; ++i)
            found = found && *ArtistrySlot(&s_instance.procs, i);
    } else {
        char16_t file[SND_ARTISTRY_PATH_CHARS];
        PathCombine(file, path, u"ds_Vyrelm.dll", SND_ARTISTRY_PATH_CHARS);
        s_instance.library = ArtistryLibraryOpen(file);
        s_instance.loaded  = s_instance.library != nullptr;
        for (u32 i = 0; i < 8 && s_instance.loaded; ++i) {
            *ArtistrySlot(&s_instance.procs, i) = ArtistryLibraryFind(s_instance.library, ARTISTRY_EXPORTS[i]);
            found = found && *ArtistrySlot(&s_instance.procs, i);
        }
    }
    // A missing export ends the test early, so initialize is called only through a complete table.
    if (s_instance.loaded && found && s_instance.procs.initialize()) {
        s_state.store(SND_ARTISTRY_READY);
        return true;
    }
    LogMsg(LOG_DEBUG, "Music engine: configured but not usable; the game's own music plays");
    ArtistryForget();
    return false;
}

void SndArtistryShutdown() {
    ArtistryForget();
    // INSTALLED records a failed Init and survives shutdown; READY and STREAMING fall back to
    // ABSENT.
    if (s_state.load() != SND_ARTISTRY_INSTALLED)
        s_state.store(SND_ARTISTRY_ABSENT);
}

i32 SndArtistryGetState() {
    return s_state.load();
}

SndArtistryStream SndArtistryStart(const void* musicState) {
    ASSERT_MSG(s_instance.procs.start, "s_instance.start");
    if (!s_instance.procs.start(musicState))
        return 0;
    // Incrementing first makes the first id 1 and keeps 0 for no stream. A later start makes the
    // earlier id stale.
    const SndArtistryStream stream = ++s_lastStream;
    s_stream.store(stream, std::memory_order_release);
    s_state.store(SND_ARTISTRY_STREAMING);
    return stream;
}

bool SndArtistryGetFormat(SndArtistryStream stream, SndWaveFormat* format) {
    if (!ArtistryIsCurrent(stream))
        return false;
    ASSERT_MSG(s_instance.procs.getFormat, "s_instance.getFormat");
    return s_instance.procs.getFormat(format) != 0;
}

u32 SndArtistryGetData(SndArtistryStream stream, void* buffer, u32 bytes) {
    if (!ArtistryIsCurrent(stream))
        return 0;
    ASSERT_MSG(s_instance.procs.getData, "s_instance.getData");
    u32 delivered = 0;
    // Short deliveries are joined: for 4096 bytes wanted and 1000 delivered, the next call asks
    // for 3096 at offset 1000. A delivery of 0 ends the loop, so the result can be less than asked
    // for.
    while (delivered < bytes) {
        const u32 got = s_instance.procs.getData((u8*)buffer + delivered, bytes - delivered);
        if (!got)
            break;
        // an engine that claims more than it was asked for is held to the request
        delivered += got < bytes - delivered ? got : bytes - delivered;
    }
    return delivered;
}

i32 SndArtistryGetVolume(SndArtistryStream stream) {
    if (!ArtistryIsCurrent(stream))
        return 0;
    ASSERT_MSG(s_instance.procs.getVolume, "s_instance.getVolume");
    return s_instance.procs.getVolume(stream);
}

void SndArtistryStop(SndArtistryStream stream) {
    if (!ArtistryIsCurrent(stream))
        return;
    ASSERT_MSG(s_instance.procs.stop, "s_instance.stop");
    s_instance.procs.stop();
    s_stream.store(0, std::memory_order_release);
    s_state.store(SND_ARTISTRY_READY);
}

void SndArtistryTestSetLibrary(const SndArtistryProcs* procs) {
    s_testProcs = procs;
}
