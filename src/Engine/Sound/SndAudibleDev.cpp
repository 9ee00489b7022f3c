// The audible devices' getters. The devices themselves (FMOD, DirectSound and OpenAL over the
// software mixer) come with their own issue; until then each getter returns a device whose Init
// fails with a log line, so the sound system falls back to the null device and the game runs
// silent.
#include "Engine/Sound/SndNullDev.h"

#include "Base/Rtl/Log.h"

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

CSndUnavailableDev s_fmodDevice("FMOD");
CSndUnavailableDev s_dsDevice("DirectSound");
CSndUnavailableDev s_openALDevice("OpenAL");

}  // namespace

ISndDevice* SndGetFModDevice() {
    return &s_fmodDevice;
}

ISndDevice* SndGetDsDevice() {
    return &s_dsDevice;
}

ISndDevice* SndGetOpenALDevice() {
    return &s_openALDevice;
}
