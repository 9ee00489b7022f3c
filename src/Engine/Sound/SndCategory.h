// Sound categories: how many sounds of one kind may sound at once, their volume and room-effect
// send, configured by the category file (a profile text, one section a category).
//
//   CSndCategory            one category; the virtual getters in their fixed slot order
//   SndCategoryFind         a category by id, else the default category
//   SndCategoryCreate       finds or makes a category
//   SndLoadCategoryFile     reads the category file
//   SndCategoryUpdateAll    recomputes every allowed count from the voice headroom (each frame)
//   SndCategoryDestroyAll   frees every category (shutdown)
//   SndGetMusicCategory     the music's category id
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Hash.h"

constexpr u32 SND_CATEGORY_DEFAULT      = 0xD2FA8D3F;  // SndPackName("default")
constexpr u32 SND_CATEGORY_MUSIC        = 0x300A2B5B;
constexpr u32 SND_CATEGORY_FILE_ID      = 175192;      // archive file id of the category file
constexpr u32 SND_CATEGORY_NAME_CHARS   = 7;
constexpr i32 SND_CATEGORY_FALLBACK_MIN = 4;   // counts of categories made while the file failed
constexpr i32 SND_CATEGORY_FALLBACK_ALLOWED = 8;
constexpr i32 SND_CATEGORY_FALLBACK_MAX = 12;

class CSndCategory : public THashKeyVal<u32> {
public:
    explicit CSndCategory(u32 id);
    CSndCategory(const CSndCategory&) = delete;
    CSndCategory& operator=(const CSndCategory&) = delete;

    virtual ~CSndCategory();
    virtual i32         GetVolume() const { return m_volume; }    // mB added to its sounds
    virtual i32         GetEffects() const { return m_effects; }  // room-effect send, mB
    virtual i32         GetAllowed() const { return m_allowed; }
    virtual u32         GetNumPlaying() const { return m_numPlaying; }
    virtual void        AddPlaying() { ++m_numPlaying; }
    virtual void        RemovePlaying();  // asserts "m_numPlaying"
    virtual i32         GetSoundType() const { return m_soundType; }
    virtual i32         Get3dMode() const { return m_3dMode; }
    virtual i32         GetSolo() const { return m_solo; }
    virtual i32         GetMute() const { return m_mute; }
    virtual const char* GetName() const { return m_name; }

    u32 GetId() const { return GetKey(); }
    // 0 for a category silenced by Solo or Mute; otherwise MinSounds + (MaxSounds - MinSounds)
    // x headroom, rounded, kept unless it moved by more than 1.
    void UpdateAllowed();

    THashLink<CSndCategory> m_hashLink;
    i32  m_volume     = 0;
    i32  m_effects    = 0;
    u32  m_numPlaying = 0;
    i32  m_maxSounds  = 0;
    i32  m_allowed    = 0;
    i32  m_minSounds  = 0;
    i32  m_soundType  = 0;
    i32  m_3dMode     = 0;
    i32  m_solo       = 0;
    i32  m_mute       = 0;
    char m_name[SND_CATEGORY_NAME_CHARS + 1] = {};

    static void* operator new(size_t bytes, const char* file = __builtin_FILE(), u32 line = __builtin_LINE());
    static void  operator delete(void* block);
    static void  operator delete(void* block, const char*, u32);
};

CSndCategory* SndCategoryFind(u32 id);    // the default category (made when missing) for an unknown id
CSndCategory* SndCategoryCreate(u32 id);  // the existing one, or a new one
// Reads the category file at path (a disk path or an archive file path); null or empty: no file.
// A file that cannot be read is logged (Error) and later categories get the fallback counts.
void SndLoadCategoryFile(const char16_t* path);
void SndCategoryUpdateAll();
void SndCategoryDestroyAll();
u32  SndGetMusicCategory();
