/*
 * Turns a character animation id and a letter set into a playable sequence of one model, and
 * shares the per-model lookup data between users. Acquire finds or builds a set, whose constructor
 * groups the model's sequence ids; FindSequence then searches those groups through two nested
 * fallback orders and remembers the group it settled on. The cache holds one reference to each set
 * in its table, and a set with no other reference waits on the idle list. Expiry has no timer: it
 * happens inside later Acquire and Release calls. Shutdown comes last, after every user has
 * released.
 */
#include "AgentView/AvCharAnim.h"

#include "AgentView/AvUtil.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <algorithm>
#include <cstring>

namespace {

// ---- Tables ----

constexpr AvAnimLetterSet s_animLetter[AV_ANIM_LETTER_SETS] = {
    {'u', {0, 1, 9, 5, 3, 4, 8, 7}},  {'s', {1, 9, 5, 0, 3, 4, 8, 7}},  {'w', {2, 1, 9, 5, 0, 3, 4, 7}},
    {'h', {3, 4, 2, 1, 9, 0, 8, 7}},  {'b', {4, 1, 2, 9, 0, 3, 8, 7}},  {'t', {5, 1, 7, 8, 0, 4, 3, 9}},
    {'p', {6, 3, 4, 0, 1, 8, 7, 9}},  {'r', {7, 1, 2, 8, 9, 0, 4, 3}},  {'c', {8, 7, 1, 2, 9, 0, 3, 4}},
    {'d', {9, 1, 2, 5, 0, 3, 8, 4}},  {'y', {10, 3, 8, 2, 1, 0, 7, 9}}, {'a', {11, 5, 1, 8, 2, 7, 3, 9}},
};

// {seq, altSeq, classFlags, viewFlags, exactLetter, startFlags, ownFlags, holdMask}
constexpr AvCharAnimRow s_charAnimation[CHAR_ANIMATIONS] = {
    {870616565, -1, 0, 0, 0, 0, 0, 0},
    {870616380, -1, 0, 0, 0, 0, 0, 0},
    {870608675, -1, 0, 0, 0, 0, 0, 0},
    {923960970, -1, 1, 0, 0, 0, 0, 0x20},
    {925858780, -1, 0x10, 4, 0, 0, 0, 0},
    {923607885, 870579879, 0x10, 4, 0, 0, 0, 0},
    {870608433, -1, 0x10, 4, 0, 0, 0, 0},
    {923960728, -1, 0x11, 4, 0, 0, 0, 0x20},
    {834078075, -1, 0x18, 4, 0, 0, 0, 0},
    {925859022, -1, 0x18, 4, 0, 0, 0, 0},
    {805316091, -1, 0x18, 4, 0, 0, 0, 0},
    {923608127, -1, 0x18, 4, 0, 0, 0, 0},
    {-3, -1, 0x20, 4, 0, 2, 0, 0},
    {-3, -1, 0x20, 0, 0, 2, 0, 0},
    {805424782, -1, 0x30, 4, 0, 0, 0, 0},
    {805448973, -1, 0x30, 4, 0, 0, 0, 0},
    {867947669, -1, 0x30, 4, 0, 0, 0, 0},
    {911991635, -1, 0x40, 0, 0, 8, 0, 0},
    {863250633, -1, 0x40, 0, 0, 8, 0, 0},
    {923976130, -1, 0x40, 0, 0, 8, 0, 0},
    {925655176, -1, 0x40, 0, 0, 8, 0, 0},
    {911986916, -1, 0x40, 0, 0, 8, 0, 0},
    {924020079, -1, 0x40, 0, 0, 8, 0, 0},
    {925699125, -1, 0x40, 0, 0, 8, 0, 0},
    {911993425, -1, 0x40, 0, 0, 8, 0, 0},
    {810471977, -1, 0x40, 0, 0, 8, 0, 0},
    {810544979, -1, 0x40, 0, 0, 8, 0, 0},
    {924026588, -1, 0x40, 0, 0, 8, 0, 0},
    {925705634, -1, 0x40, 0, 0, 8, 0, 0},
    {899923761, 0, 0x40, 0, 0, 8, 0, 0},
    {911995427, 925985475, 0x40, 0, 0, 8, 0, 0},
    {922688151, -1, 0x40, 0, 0, 8, 0, 0},
    {810544912, -1, 0x40, 0, 0, 8, 0, 0},
    {900842908, -1, 0x50, 4, 0, 0, 0, 0},
    {869732651, 806292326, 0x50, 4, 0, 0x400, 0, 0},
    {923960970, -1, 0x110, 0, 0, 0, 0x20, 0},
    {808590210, -1, 0x110, 0, 0, 1, 0, 0},
    {827899239, -1, 0x110, 0, 0, 1, 0, 0},
    {911571698, -1, 0x110, 0, 0, 1, 0, 0},
    {924444384, -1, 0x110, 0, 0, 1, 0, 0},
    {811508059, -1, 0x110, 0, 0, 0, 0, 0},
    {863803073, -1, 0x120, 4, 0, 0, 0x20, 0},
    {805428478, -1, 0x120, 4, 0, 0, 0x20, 0},
    {806479793, -1, 0x120, 4, 0, 0, 0x20, 0},
    {886214687, -1, 0x120, 4, 1, 0, 0x20, 0},
    {-4, -1, 0x120, 4, 0, 0, 0, 0},
    {874813075, -1, 0x120, 4, 0, 1, 0, 0},
    {895619703, -1, 0x120, 4, 0, 1, 0, 0},
    {809075303, -1, 0x120, 4, 0, 1, 0, 0},
    {828384332, -1, 0x120, 4, 0, 1, 0, 0},
    {810551742, -1, 0x120, 4, 0, 1, 0, 0},
    {829860771, -1, 0x120, 4, 0, 1, 0, 0},
    {925920823, 810553329, 0x120, 4, 0, 1, 0, 0},
    {864033205, -1, 0x180, 4, 0, 0, 0, 0},
    {913541741, -1, 0x180, 4, 0, 0, 0, 0},
    {864033205, 919785779, 0x200, 4, 0, 0x410, 0, 0},
    {805433333, -1, 0x201, 4, 0, 0x410, 0, 0},
    {870611952, -1, 0x200, 0, 0, 0x410, 0, 0},
    {869732651, 806292326, 0x201, 4, 0, 0x410, 0, 0},
    {-2, -1, 0x300, 4, 0, 0, 0, 0},
    {-2, -1, 0x300, 0, 0, 0, 0, 0},
    {807484356, -1, 0x500, 7, 0, 0, 0, 0},
    {807484356, -1, 0x500, 4, 0, 0x400, 0, 0},
};

// The special idle sequences, sorted; each id leaves 4 after 0x30000000 modulo 23.
constexpr u32 s_specialSeq[AV_ANIM_SPECIALS] = {0x3036F616, 0x313AC9D1, 0x358F8A7B,
                                                0x48A1B171, 0x5E4178FF, 0xBEC590C6};
constexpr u32 SPECIAL_BASE = 0x30000000;
constexpr u32 SPECIAL_MOD  = 23;
constexpr u32 SPECIAL_REST = 4;
constexpr u32 LETTER_U     = 0;  // the letter set whose letter is u

bool IsSpecial(u32 id) {
    // The remainder is a cheap filter that spares most ids the search; passing it proves nothing
    // by itself. For 0x3036F616 the difference is 3601942, which is 23 * 156606 + 4, so it goes on
    // to the table. A new table entry must satisfy the remainder and keep the table sorted, or it
    // is never matched.
    if ((id - SPECIAL_BASE) % SPECIAL_MOD != SPECIAL_REST)
        return false;
    return std::binary_search(s_specialSeq, s_specialSeq + AV_ANIM_SPECIALS, id);
}

// ---- The cache ----

class CAvCharAnimCache {
public:
    CAvCharAnimCache() : m_lastTrim(TimeGetMs()), m_table(LINK_OFFSET(CAvCharAnim, m_hashLink), 8) {
        m_idle.SetLinkOffset(LINK_OFFSET(CAvCharAnim, m_idleLink));
    }

    // The caller gets one reference, to be given back through Release. collectSpecial takes effect
    // only when the set is built; a hit returns the existing set as it is.
    CAvCharAnim* Acquire(HModel model, bool collectSpecial) {
        Trim();
        char16_t name[AV_ANIM_NAME_CHARS] = {};
        ModelGetFileName(model, name, AV_ANIM_NAME_CHARS);
        name[AV_ANIM_NAME_CHARS - 1] = 0;
        if (CAvCharAnim* set = m_table.Find(name)) {
            // A revived set must leave the idle list, or a later Trim would drop the cache's
            // reference while the set is in use.
            if (set->m_idleLink.IsLinked())
                m_idle.Unlink(set);
            set->AddRef();
            return set;
        }
        TArray<u32> ids(256), keys(64);
        ModelGetSequenceKeys(model, &ids);
        ModelGetActionPointKeys(model, &keys);
        auto* set = new CAvCharAnim(name, ids, keys, collectSpecial);
        m_table.Add(set, set->GetHash());
        set->AddRef();  // the cache's
        set->AddRef();  // the caller's
        return set;
    }

    void Release(CAvCharAnim* set) {
        Trim();
        // A remaining count of 1 is the cache's own reference, so nobody uses the set any more and
        // its idle time starts now.
        if (set->Release() == 1) {
            m_idle.LinkTail(set);
            set->m_lastRelease = TimeGetMs();
        }
    }

    void Trim() {
        const u32 now = TimeGetMs();
        // Unsigned subtraction keeps the interval right when the millisecond clock wraps: from
        // 0xFFFFF000 to 0x00003000 is 0x4000, or 16384 ms, enough for a pass. An empty list leaves
        // m_lastTrim alone.
        if (!m_idle.Head() || now - m_lastTrim < AV_ANIM_TRIM_MS)
            return;
        m_lastTrim = now;
        for (CAvCharAnim* set = m_idle.Head(); set;) {
            // Read the successor first, because the Release below can destroy the set, and its
            // destructor unlinks it from this list.
            CAvCharAnim* next = m_idle.Next(set);
            // The age must exceed the limit. With passes exactly every 15000 ms after a release,
            // the set survives the one at 60000 and goes at 75000.
            if (now - set->m_lastRelease > AV_ANIM_IDLE_MS)
                set->Release();  // the cache's reference: the set goes
            set = next;
        }
    }

    void Shutdown() {
        // The loop advances only because each Release destroys the head set, whose destructor
        // takes it out of the table. That needs the cache's reference to be the last one.
        while (CAvCharAnim* set = m_table.Head()) {
            ASSERT_MSG(set->RefCount() == 1, "ptr->GetRefCount() == 1");
            set->Release();
        }
    }

    void Unlink(CAvCharAnim* set) {
        // A set in use is in the table but not on the idle list, so each link is tested
        // separately.
        if (set->m_idleLink.IsLinked())
            m_idle.Unlink(set);
        if (set->m_hashLink.IsLinked())
            m_table.Unlink(set);
    }

    u32 Count() const { return m_table.Count(); }
    u32 IdleCount() const { return m_idle.Count(); }

private:
    u32                                 m_lastTrim;
    TList<CAvCharAnim>                  m_idle;
    THash<CAvCharAnim, CHashKeyStr>     m_table;
};

// Made on first use, so that its clock reading never runs before the time module is set up.
CAvCharAnimCache& Cache() {
    static CAvCharAnimCache s_charAnimCache;
    return s_charAnimCache;
}

}  // namespace

// ---- Sets ----

CAvCharAnim::CAvCharAnim(const char16_t* fileName, const TArray<u32>& ids, const TArray<u32>& actionPointKeys,
                         bool collectSpecial) {
    StrCopy(m_fileName, fileName, AV_ANIM_NAME_CHARS);
    // The key is set from the member copy, which lives as long as the set; the name passed by
    // Acquire is a local buffer.
    SetString(m_fileName);

    m_actionPointKeys.Assign(actionPointKeys);
    // HasActionPoint does a binary search and depends on this order.
    std::sort(m_actionPointKeys.begin(), m_actionPointKeys.end());

    m_dataArray.SetAlloc(ids.Count() + 1, 0);
    // The empty group occupies index 0, which frees 0 to mean "no group" in every 16-bit index.
    m_dataArray.Add({0, 0, 0});
    if (collectSpecial)
        m_special.SetAlloc(AV_ANIM_SPECIALS, 0);
    // Each run of equal neighbouring ids becomes one group. Ids {5, 5, 9} give {5, 0, 2} and {9,
    // 2, 1} after the empty group.
    for (u32 i = 0; i < ids.Count();) {
        u32 end = i + 1;
        while (end < ids.Count() && ids[end] == ids[i])
            ++end;
        // The count includes the empty group. At a count of 65534 one more group still gets index
        // 65534; at 65535 the loop stops, so no group ever takes the index AV_ANIM_NOT_FOUND.
        if (m_dataArray.Count() > AV_ANIM_GROUPS_MAX) {
            // Group indices are 16-bit: the groups beyond the last index are not reachable.
            LogMsgW(LOG_ERROR, u"Agent view: model %s has more than %u sequence groups; the rest are left out",
                    m_fileName, AV_ANIM_GROUPS_MAX);
            break;
        }
        m_dataArray.Add({ids[i], i, end - i});
        if (collectSpecial && IsSpecial(ids[i]))
            m_special.Add(ids[i]);
        i = end;
    }
    m_dataArray.SetAlloc(m_dataArray.Count(), m_dataArray.Count());
    m_special.SetAlloc(m_special.Count(), m_special.Count());
    ASSERT(m_dataArray.Count() <= AV_ANIM_GROUPS_MAX + 1);

    m_resolve.SetCount(CHAR_ANIMATIONS * AV_ANIM_LETTER_SETS);
    // Zero marks a slot as not yet resolved, as opposed to AV_ANIM_NOT_FOUND, which records a
    // finished search without a result.
    std::memset(m_resolve.Ptr(), 0, m_resolve.Bytes());
}

CAvCharAnim::~CAvCharAnim() { Cache().Unlink(this); }

// Returns 0 for a missing key. A key of 0 matches the empty group and so also counts as missing.
u16 CAvCharAnim::FindGroup(u32 key) const {
    // Lower bound over every group, the empty first one included: the model keeps its sequences
    // in ascending id order.
    const Group* at = std::lower_bound(m_dataArray.begin(), m_dataArray.end(), key,
                                       [](const Group& g, u32 k) { return g.id < k; });
    if (at == m_dataArray.end() || at->id != key)
        return 0;
    return (u16)(at - m_dataArray.begin());
}

u16 CAvCharAnim::ResolveLetter(u32 cacheIndex, u32 letterSet, u32 base) {
    const u16 g = FindGroup(AvSeqKey(base, s_animLetter[letterSet].letter));
    // The hit goes into the slot of the original request, not of the letter tried: when h (3) is
    // answered by b (4), h's slot gets the group.
    if (g)
        m_resolve[cacheIndex] = g;
    return g;
}

bool CAvCharAnim::FindSequence(u32 letterSet, u32 animation, u32* sequenceId, u32* sequenceIndex) {
    ASSERT(letterSet < AV_ANIM_LETTER_SETS && animation < CHAR_ANIMATIONS);
    // Twelve slots per animation: letter set 3 of animation 5 is slot 3 + 12 * 5 = 63.
    const u32 cacheIndex = letterSet + AV_ANIM_LETTER_SETS * animation;
    u16       g          = m_resolve[cacheIndex];
    if (!g) {
        const AvCharAnimRow&   row  = s_charAnimation[animation];
        const AvAnimLetterSet& set  = s_animLetter[letterSet];
        const i32              values[2] = {row.seq, row.altSeq};
        // The primary base goes through all its sequence fallbacks and letters before the
        // secondary base is tried. Only -1 is skipped; other negative values are passed on as
        // unsigned numbers.
        for (u32 v = 0; v < 2 && !g; ++v) {
            if (values[v] == -1)
                continue;
            for (u32 attempt = 0; attempt <= SEQ_FALLBACKS && !g; ++attempt) {
                const u32 base = AvSeqGetFallback((u32)values[v], attempt);
                // A gap does not end the search; later attempts may still yield a base.
                if (base == AV_SEQ_NONE)
                    continue;
                // One try means the requested set alone, since each fallback order begins with the
                // set itself. The restriction covers attempt 0 only; sequence fallbacks use the
                // full order again.
                const u32 n    = attempt == 0 && (row.exactLetter & 1) ? 1 : AV_ANIM_FALLBACKS;
                // Tracks the letter sets not yet tried. The order lists 8 of 12, so for u the mask
                // ends as 0xC44, leaving w, p, y and a for the sweep below in index order.
                u32       mask = (1u << AV_ANIM_LETTER_SETS) - 1;
                for (u32 i = 0; i < n && !g; ++i) {
                    mask &= ~(1u << set.fallback[i]);
                    g = ResolveLetter(cacheIndex, set.fallback[i], base);
                }
                if (n == AV_ANIM_FALLBACKS)
                    for (u32 s = 0; s < AV_ANIM_LETTER_SETS && !g; ++s)
                        if (mask & (1u << s))
                            g = ResolveLetter(cacheIndex, s, base);
            }
        }
        // Remembering the failure keeps later requests from repeating the whole search.
        if (!g)
            m_resolve[cacheIndex] = AV_ANIM_NOT_FOUND;
    }
    if (!g || g == AV_ANIM_NOT_FOUND) {
        *sequenceId    = 0xFFFFFFFF;
        *sequenceIndex = 0;
        return false;
    }
    // The cache stores the group rather than a sequence, so repeated calls can still vary. A group
    // with first 12 and count 3 yields 12, 13 or 14, all under the same id.
    const Group& group = m_dataArray[g];
    *sequenceId        = group.id;
    *sequenceIndex     = group.count <= 1 ? group.first : group.first + RandUnsigned() % group.count;
    return true;
}

bool CAvCharAnim::FindFirstSequence(u32 letterSet, i32 base, u32* sequenceIndex) {
    ASSERT(letterSet < AV_ANIM_LETTER_SETS);
    const AvAnimLetterSet& set        = s_animLetter[letterSet];
    // A short, uncached search: the set's own letter, the next two of its fallback order, then u.
    // For h that is h, b, w, u. Sequence fallbacks are not consulted.
    const char             letters[4] = {set.letter, s_animLetter[set.fallback[1]].letter,
                                         s_animLetter[set.fallback[2]].letter, s_animLetter[LETTER_U].letter};
    for (char letter : letters)
        if (const u16 g = FindGroup(AvSeqKey((u32)base, letter))) {
            *sequenceIndex = m_dataArray[g].first;
            return true;
        }
    *sequenceIndex = 0;
    return false;
}

u32 CAvCharAnim::GetRandomSpecial() const {
    // Besides reporting that there is none, this keeps the modulo below from dividing by zero.
    if (!m_special.Count())
        return 0xFFFFFFFF;
    return m_special[RandUnsigned() % m_special.Count()];
}

bool CAvCharAnim::HasActionPoint(u32 key) const {
    return std::binary_search(m_actionPointKeys.begin(), m_actionPointKeys.end(), key);
}

// ---- Entry points ----

CAvCharAnim* AvCharAnimAcquire(HModel model, bool collectSpecial) {
    return Cache().Acquire(model, collectSpecial);
}

// Call once per acquire. After a caller's last release the pointer must not be used, since any
// later acquire or release may destroy the set.
void AvCharAnimRelease(CAvCharAnim* set) { Cache().Release(set); }

void AvCharAnimGetFlags(u32 previousAnimation, u32 animation, u32* flags, u32* carried) {
    ASSERT(animation < CHAR_ANIMATIONS && previousAnimation <= AV_ANIM_NONE);
    const AvCharAnimRow& row = s_charAnimation[animation];
    *flags                   = row.startFlags | row.ownFlags;
    *carried                 = ~row.holdMask & 0x20;
    // AV_ANIM_NONE is one past the last row, so it must not index the table.
    if (previousAnimation != AV_ANIM_NONE)
        *carried |= s_charAnimation[previousAnimation].startFlags;
}

void AvCharAnimShutdown() { Cache().Shutdown(); }

const AvCharAnimRow& AvCharAnimGetRow(u32 animation) {
    ASSERT(animation < CHAR_ANIMATIONS);
    return s_charAnimation[animation];
}

const AvAnimLetterSet& AvAnimGetLetterSet(u32 letterSet) {
    ASSERT(letterSet < AV_ANIM_LETTER_SETS);
    return s_animLetter[letterSet];
}

// Reading the counts does not trim, so sets past their idle time are counted until a later acquire
// or release removes them.
u32 AvCharAnimCacheCount() { return Cache().Count(); }
u32 AvCharAnimIdleCount() { return Cache().IdleCount(); }
