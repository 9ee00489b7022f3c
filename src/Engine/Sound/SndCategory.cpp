/*
 * Keeps a hash table of sound categories keyed by packed name and works out how many sounds each
 * may play. Loading a category file turns each accepted profile section into settings on a found
 * or newly made category, then computes its allowed count. Later update passes recompute that
 * count from the current load factor. Two file-wide flags steer this: one records that some
 * category asked for solo, the other that no file has loaded, which gives new categories fallback
 * counts.
 */
#include "Engine/Sound/SndCategory.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndUtility.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Profile.h"

#include <cmath>

namespace {

THash<CSndCategory, THashKeyVal<u32>> s_categories(LINK_OFFSET(CSndCategory, m_hashLink));
bool s_solo;
// Starts true, so categories made before any file is loaded also get the fallback counts.
bool s_fileFailed = true;

struct Setting {
    const char16_t* key;
    i32             def;
    i32 CSndCategory::*field;
};
// Both loops in SndCategoryLoadSection run over this table, so a new row is read and stored
// without further code. The defaults apply to keys absent from a section: without Effects it gets
// -10000, while a category made outside the file keeps 0.
const Setting s_settings[] = {
    {u"Volume", 0, &CSndCategory::m_volume},
    {u"Effects", -10000, &CSndCategory::m_effects},
    {u"MinSounds", 4, &CSndCategory::m_minSounds},
    {u"MaxSounds", 8, &CSndCategory::m_maxSounds},
    {u"SoundType", 0, &CSndCategory::m_soundType},
    {u"3DMode", 0, &CSndCategory::m_3dMode},
    {u"Solo", 0, &CSndCategory::m_solo},
    {u"Mute", 0, &CSndCategory::m_mute},
};

void SndCategoryLoadSection(HProfile profile, const char16_t* section) {
    const u32 chars = StrLen(section);
    // Checked before anything is created, so a rejected section leaves no category behind. At most
    // seven characters also keeps the zeroed eight-byte name terminated.
    if (chars > SND_CATEGORY_NAME_CHARS) {
        LogMsg(LOG_ERROR, "Sound: Category name '%S' is longer than seven characters", section);
        return;
    }
    i32 values[sizeof(s_settings) / sizeof(s_settings[0])];
    for (u32 i = 0; i < sizeof(s_settings) / sizeof(s_settings[0]); ++i)
        values[i] = ProfileGetInt(profile, section, s_settings[i].key, s_settings[i].def, 0);

    // Names compare as the system's narrow text; letters outside ASCII never reach the id.
    char name[SND_CATEGORY_NAME_CHARS + 1] = {};
    for (u32 i = 0; i < chars; ++i)
        name[i] = section[i] < 0x80 ? (char)section[i] : '?';
    // Sections whose names pack to the same id share one category, and the later section's values
    // replace the earlier ones.
    CSndCategory* category = SndCategoryCreate(SndPackName(name));
    for (u32 i = 0; i < sizeof(s_settings) / sizeof(s_settings[0]); ++i)
        category->*s_settings[i].field = values[i];
    // The type picks one of the five type volumes: a file's type outside them plays as type 0.
    if (category->m_soundType < 0 || category->m_soundType >= (i32)SND_NUM_TYPES) {
        LogMsg(LOG_ERROR, "Sound: Category '%S' has sound type %d; type 0 is used", section, category->m_soundType);
        category->m_soundType = 0;
    }
    // UpdateAllowed keeps a count that is within 1 of the new result, so it needs a starting
    // point. With MinSounds 4, MaxSounds 8 and a load factor of 0.75 the result is 7, and the
    // count stays 8.
    category->m_allowed = category->m_maxSounds;
    // Categories loaded before this one drop to 0 only at their next UpdateAllowed.
    if (category->m_solo)
        s_solo = true;
    memcpy(category->m_name, name, sizeof(name));
    category->UpdateAllowed();
}

}  // namespace

CSndCategory::CSndCategory(u32 id) {
    SetKey(id);
}

CSndCategory::~CSndCategory() = default;

void CSndCategory::RemovePlaying() {
    ASSERT_MSG(m_numPlaying, "m_numPlaying");
    --m_numPlaying;
}

void CSndCategory::UpdateAllowed() {
    // Mute wins over solo: a category with both set gets 0. Returning here also skips the
    // tolerance below, so even a count of 1 falls to 0 at once.
    if ((s_solo && !m_solo) || m_mute) {
        m_allowed = 0;
        return;
    }
    // In f64 so that any pair of file values stays exact and in range.
    f64 v = std::round((f64)m_minSounds + ((f64)m_maxSounds - (f64)m_minSounds) * (f64)SndGetLoadFactor());
    // Converting an f64 outside the i32 range is undefined, so the clamp must come before the
    // cast.
    v     = v < (f64)INT32_MIN ? (f64)INT32_MIN : v > (f64)INT32_MAX ? (f64)INT32_MAX : v;
    const i32 rounded = (i32)v;
    if (std::fabs((f64)rounded - (f64)m_allowed) > 1.0)
        m_allowed = rounded;
}

void* CSndCategory::operator new(size_t bytes, const char* file, u32 line) {
    return MemAlloc((u32)bytes, 0, file, line);
}
void CSndCategory::operator delete(void* block) {
    MemFree(block);
}
// Matches the operator new with file and line; the language calls it if the constructor throws.
void CSndCategory::operator delete(void* block, const char*, u32) {
    MemFree(block);
}

CSndCategory* SndCategoryFind(u32 id) {
    if (CSndCategory* category = s_categories.Find(id))
        return category;
    return SndCategoryCreate(SND_CATEGORY_DEFAULT);
}

CSndCategory* SndCategoryCreate(u32 id) {
    if (CSndCategory* category = s_categories.Find(id))
        return category;
    CSndCategory* category = new CSndCategory(id);
    if (s_fileFailed) {
        category->m_minSounds = SND_CATEGORY_FALLBACK_MIN;
        category->m_allowed   = SND_CATEGORY_FALLBACK_ALLOWED;
        category->m_maxSounds = SND_CATEGORY_FALLBACK_MAX;
    }
    s_categories.Add(category, category->GetHash());
    return category;
}

void SndLoadCategoryFile(const char16_t* path) {
    if (path)
        LogMsgW(LOG_DEBUG, u"Sound: categories %s", (const char16_t*)CFileLabel(path));
    // Cleared before the sections are read, and set again on each path that fails.
    s_fileFailed = false;
    if (!path || !path[0]) {
        s_fileFailed = true;
        return;
    }
    // An archive file needs the archive (it is opened before the sound system starts).
    const bool reachable = !ExtractArchiveFileId(path, nullptr) || FileArchiveFlush(nullptr, 0);
    HProfile   profile   = ProfileCreate();
    if (!reachable || !ProfileAddFile(profile, path)) {
        LogMsgW(LOG_ERROR, u"Sound: Failed to load category init file %s", (const char16_t*)CFileLabel(path));
        s_fileFailed = true;
        HandleClose(profile);
        return;
    }
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections))
        SndCategoryLoadSection(profile, section);
    HandleClose(sections);
    HandleClose(profile);
}

void SndCategoryUpdateAll() {
    for (CSndCategory* category = s_categories.Head(); category; category = s_categories.Next(category))
        category->UpdateAllowed();
}

void SndCategoryDestroyAll() {
    // The table links through a member of the category, so each one is unlinked before its memory
    // is freed, and the loop restarts from the head.
    while (CSndCategory* category = s_categories.Head()) {
        s_categories.Unlink(category);
        delete category;
    }
    // Otherwise categories loaded afterwards would stay silenced by a solo category that is gone.
    s_solo = false;
}

u32 SndGetMusicCategory() {
    return SND_CATEGORY_MUSIC;
}
