// The OpenAL entries resolved in the library at run time.
#include "Engine/Sound/OpenAL/OpenAL.h"
#include "Engine/Sound/OpenAL/OpenALLibrary.h"

#include "Base/Rtl/Log.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace {

// Held by both public functions from start to end, through dlopen and the dlsym calls too, so two
// threads asking at once cannot fill the table together.
std::mutex         s_lock;
void*              s_given = nullptr;   // the network client's handle
void*              s_own = nullptr;     // the handle opened here
bool               s_loaded = false;
SndOpenALApi       s_api{};
bool               s_failureLogged = false;

template <typename T>
bool Resolve(void* library, T& entry, const char* name) {
    // The entry is stored even when the lookup gives null, so after a failed pass the table can be
    // partly filled.
    entry = reinterpret_cast<T>(dlsym(library, name));
    if (!entry)
        LogMsg(LOG_ERROR, "OpenAL: the library has no entry %s", name);
    return entry != nullptr;
}

bool Fill(void* library) {
    bool ok = true;
// The lookup stands to the left of && so that it runs even when ok is already false. If the first
// and last names are both missing, both are logged and the result is still false.
#define VY_AL_ENTRY(name) ok = Resolve(library, s_api.name, #name) && ok
    VY_AL_ENTRY(alcOpenDevice);
    VY_AL_ENTRY(alcCreateContext);
    VY_AL_ENTRY(alcMakeContextCurrent);
    VY_AL_ENTRY(alcDestroyContext);
    VY_AL_ENTRY(alcCloseDevice);
    VY_AL_ENTRY(alcGetString);
    VY_AL_ENTRY(alcIsExtensionPresent);
    VY_AL_ENTRY(alcProcessContext);
    VY_AL_ENTRY(alcGetProcAddress);
    VY_AL_ENTRY(alGetProcAddress);
    VY_AL_ENTRY(alGetString);
    VY_AL_ENTRY(alGetError);
    VY_AL_ENTRY(alDistanceModel);
    VY_AL_ENTRY(alGenBuffers);
    VY_AL_ENTRY(alDeleteBuffers);
    VY_AL_ENTRY(alBufferData);
    VY_AL_ENTRY(alGetBufferi);
    VY_AL_ENTRY(alGenSources);
    VY_AL_ENTRY(alDeleteSources);
    VY_AL_ENTRY(alSourcei);
    VY_AL_ENTRY(alSource3i);
    VY_AL_ENTRY(alSourcef);
    VY_AL_ENTRY(alSourcefv);
    VY_AL_ENTRY(alGetSourcei);
    VY_AL_ENTRY(alSourcePlay);
    VY_AL_ENTRY(alSourceStop);
    VY_AL_ENTRY(alSourceQueueBuffers);
    VY_AL_ENTRY(alSourceUnqueueBuffers);
    VY_AL_ENTRY(alListenerfv);
#undef VY_AL_ENTRY
    return ok;
}

}  // namespace

void SndOpenALSetLibrary(void* library) {
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_loaded)  // once resolved, the table stays: both handles name the same system library
        s_given = library;
}

const SndOpenALApi* SndOpenALLoadApi() {
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_loaded)
        return &s_api;
    void* library = s_given;
    if (!library) {
        // A handle opened earlier is used again, while a failed open leaves s_own null and the
        // next call tries once more.
        if (!s_own)
            s_own = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
        library = s_own;
    }
    if (!library) {
        if (!s_failureLogged) {
            // dlerror clears its message as it returns it and may return null, so it is read once
            // into a local.
            const char* reason = dlerror();
            LogMsg(LOG_ERROR, "OpenAL: the library could not be loaded (%s)", reason ? reason : "unknown");
        }
        s_failureLogged = true;
        return nullptr;
    }
    // Failure leaves s_loaded false, so the next call resolves the names again and
    // SndOpenALSetLibrary may still change the handle.
    if (!Fill(library))
        return nullptr;
    s_loaded = true;
    return &s_api;
}
