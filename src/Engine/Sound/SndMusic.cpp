// Music handles without music objects yet (see SndMusic.h).
#include "Engine/Sound/SndMusic.h"

#include "Base/Os/Err.h"

namespace {

class CMusicHandle final : public CRefObject {};

}  // namespace

HMusic SndMusicPlay(const char16_t*, const SndPlayInfo& info) {
    ASSERT_MSG(!(info.flags & SND_FLAG_NO_HANDLE), "!(info.flags & SND_FLAG_NO_HANDLE)");
    return (HMusic)HandleCreate(new CMusicHandle, "HMusic", SND_MUSIC_KEY, nullptr, nullptr);
}

u32 SndMusicIsAlive(HMusic) {
    return 0;
}

void SndSetMusicVolume(HMusic music, f32) {
    ASSERT_MSG(HandleGetObject(music, SND_MUSIC_KEY), "handle");
}

void SndMusicStopFade(u32) {}
void SndMusicTypeVolume(u32) {}
void SndMusicStopAll() {}
void SndMusicDestroyAll() {}
void SndMusicUpdate() {}
void SndMusicSetStateWord(u32, u32) {}
