// Character animation sets: one shared, reference-counted set per model file that turns a
// character animation id under one of the 12 animation letter sets into a sequence of the model,
// through the letter fallbacks and the sequence fallbacks, and caches every answer.
//
//   AvCharAnimAcquire, AvCharAnimRelease   a set for a model (shared by file name under
//                                          StrCmpI); idle sets are kept 60 s after their last
//                                          release (trimmed at most every 15 s)
//   CAvCharAnim::FindSequence              sequence id and index of (letter set, animation)
//   CAvCharAnim::FindFirstSequence         the first sequence of a base under a letter set
//   CAvCharAnim::GetRandomSpecial          one of the model's special idle sequences
//   CAvCharAnim::HasActionPoint            whether the model has an action point of a key
//   AvCharAnimGetFlags                     the play flags of an animation after another
//   AvCharAnimShutdown                     drops the cache's sets (every user released them)
//
// Group indices are 16-bit: 0 is the empty first group, AV_ANIM_NOT_FOUND marks a request that
// found nothing, so a set indexes at most AV_ANIM_GROUPS_MAX groups (a model with more is cut
// there with an Error line). Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Model/Model.h"

constexpr u32 CHAR_ANIMATIONS      = 63;
constexpr u32 AV_ANIM_NONE         = 63;
constexpr u32 AV_ANIM_LETTER_SETS  = 12;
constexpr u32 AV_ANIM_FALLBACKS    = 8;  // letter sets in a fallback order
constexpr u32 AV_ANIM_NAME_CHARS   = 260;
constexpr u16 AV_ANIM_NOT_FOUND    = 0xFFFF;
constexpr u32 AV_ANIM_GROUPS_MAX   = 65534;  // indices 1..65534
constexpr u32 AV_ANIM_IDLE_MS      = 60000;  // an idle set lives this long after its last release
constexpr u32 AV_ANIM_TRIM_MS      = 15000;  // the idle list is looked at no more often
constexpr u32 AV_ANIM_SPECIALS     = 6;

struct AvCharAnimRow {
    i32 seq;     // primary base number, -1 none
    i32 altSeq;  // secondary base number, -1 none
    u32 classFlags;
    u32 viewFlags;
    u32 exactLetter;  // bit 0: the first attempt tries the requested letter set only
    u32 startFlags;
    u32 ownFlags;
    u32 holdMask;
};

struct AvAnimLetterSet {
    char letter;
    u8   fallback[AV_ANIM_FALLBACKS];  // letter-set indices, the set itself first
};

class CAvCharAnim : public CRefObject, public CHashKeyStr {
public:
    struct Group {
        u32 id;
        u32 first;  // sequence index of the group's first sequence
        u32 count;
    };

    CAvCharAnim(const char16_t* fileName, const TArray<u32>& sequenceIds, const TArray<u32>& actionPointKeys,
                bool collectSpecial);
    ~CAvCharAnim() override;

    // letterSet 0..11, animation 0..62. On failure *sequenceId = 0xFFFFFFFF and *sequenceIndex = 0.
    bool FindSequence(u32 letterSet, u32 animation, u32* sequenceId, u32* sequenceIndex);
    bool FindFirstSequence(u32 letterSet, i32 base, u32* sequenceIndex);  // 0 when none
    u32  GetRandomSpecial() const;                                        // 0xFFFFFFFF when none
    bool HasActionPoint(u32 key) const;

    const char16_t*      FileName() const { return m_fileName; }
    const TArray<Group>& Groups() const { return m_dataArray; }
    u16                  Cached(u32 letterSet, u32 animation) const { return m_resolve[letterSet + AV_ANIM_LETTER_SETS * animation]; }
    u32                  SpecialCount() const { return m_special.Count(); }

    char16_t               m_fileName[AV_ANIM_NAME_CHARS];
    TArray<u16>            m_resolve;
    TArray<Group>          m_dataArray{21};
    TArray<u32>            m_special{64};
    TArray<u32>            m_actionPointKeys{64};
    u32                    m_lastRelease = 0;
    THashLink<CAvCharAnim> m_hashLink;
    TLink<CAvCharAnim>     m_idleLink;

private:
    // Group index of base with the letter of letterSet, stored at cacheIndex; 0 when none.
    u16 ResolveLetter(u32 cacheIndex, u32 letterSet, u32 base);
    u16 FindGroup(u32 key) const;
};

CAvCharAnim* AvCharAnimAcquire(HModel model, bool collectSpecial);
void         AvCharAnimRelease(CAvCharAnim* set);
void         AvCharAnimGetFlags(u32 previousAnimation, u32 animation, u32* flags, u32* carried);
void         AvCharAnimShutdown();

// The constant tables.
const AvCharAnimRow&   AvCharAnimGetRow(u32 animation);
const AvAnimLetterSet& AvAnimGetLetterSet(u32 letterSet);

// For tests: the sets the cache holds (live and idle) and how many of them are idle.
u32 AvCharAnimCacheCount();
u32 AvCharAnimIdleCount();
