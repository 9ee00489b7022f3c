// The getters of the audible devices that live in modules above this one (the FMOD device is
// FModDev.cpp's): the program hands the DirectSound and OpenAL devices over at start. Until then
// each getter returns a stand-in whose Init fails with a log line, so the sound system falls
// back to the null device and the game runs silent.
#include "Engine/Sound/SndNullDev.h"

#include "Base/Rtl/Log.h"

#include <atomic>

namespace {

class CSndUnavailableDev final : public CSndNullDev {
public:
    explicit CSndUnavailableDev(const char* name) : m_name(name) {}

    bool Init() override {
        LogMsg(LOG_ERROR, "Sound: the %s device is not available in this build", m_name);
        return false;
    }

private:
    const char* m_name;
};

CSndUnavailableDev s_dsDevice("DirectSound");
CSndUnavailableDev s_openALDevice("OpenAL");
std::atomic<ISndDevice*> s_openAL{nullptr};
std::atomic<ISndDevice*> s_ds{nullptr};

}  // namespace

ISndDevice* SndGetDsDevice() {
    ISndDevice* device = s_ds.load();
    return device ? device : &s_dsDevice;
}

void SndSetDsDevice(ISndDevice* device) {
    s_ds.store(device);
}

ISndDevice* SndGetOpenALDevice() {
    ISndDevice* device = s_openAL.load();
    return device ? device : &s_openALDevice;
}

void SndSetOpenALDevice(ISndDevice* device) {
    s_openAL.store(device);
}
