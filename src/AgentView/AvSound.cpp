// Agent sounds (stand-in).
#include "AgentView/AvSound.h"

namespace {

AvModelSoundHook s_modelSoundHook = nullptr;

}  // namespace

HSound AvSoundPlayModelSound(HModel model, u32 index, const Vec3* position, bool important) {
    if (s_modelSoundHook)
        s_modelSoundHook(model, index, position, important);
    return nullptr;
}

void AvSoundSetModelSoundHookForTest(AvModelSoundHook hook) {
    s_modelSoundHook = hook;
}
