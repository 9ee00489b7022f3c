// The getters of the audible devices that live outside this module (the FMOD device is
// FModDev.cpp's). The OpenAL device is handed over by the program at start; a device not built
// or not handed over is a stand-in whose Init fails with a log line, so the sound system falls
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

}  // namespace

ISndDevice* SndGetDsDevice() {
    return &s_dsDevice;
}

ISndDevice* SndGetOpenALDevice() {
    ISndDevice* device = s_openAL.load();
    return device ? device : &s_openALDevice;
}

void SndSetOpenALDevice(ISndDevice* device) {
    s_openAL.store(device);
}
