// Intrusive hash tables: a node embeds a THashLink and, to be found by key, derives from a key type.
//
//   THashLink<T>       {m_hash, m_linkToFull, m_linkToSlot}: what a node embeds
//   THash<T, K>        Add, Find, FindNext, FindHash, NextHash, Unlink, UnlinkAll, SetSlotCount,
//                      iteration in insertion order (Head, Next, Tail, Prev)
//   THashKeyVal<V>     key of a 4-, 8- or 16-byte value (HashKey32, HashKey64, HashKey128), any
//                      other size through BlockHash; compared bytewise
//   CHashKeyStr        wide-string key held by the node, hashed with StrHashI and compared with
//                      StrCmpI (ASCII case folded)
//   THASH_SLOT_LIMIT   the largest slot count (2^31)
//
// A key type K offers `static u32 Hash(KeyArg)`, `bool Equals(KeyArg) const` and
// `u32 GetHash() const` (the hash of the node's own key); the node type derives from it. K may be
// void for tables searched only by stored hash. Slot lists double when an insert meets a slot
// that already chains 4 nodes and the table holds at least half as many nodes as slots, so the
// slots grow with the contents (insert and find take amortised constant time at any size, for
// keys whose hashes differ) and never beyond four slots a node, whatever the hashes; tables
// never shrink. The table never owns or frees its nodes and does not lock.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Str.h"

#include <concepts>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <new>

constexpr u32 THASH_SLOT_LIMIT = 1u << 31;

template <class T>
struct THashLink {
    u32      m_hash = 0;    // the node's stored hash
    TLink<T> m_linkToFull;  // in the table's list of all nodes
    TLink<T> m_linkToSlot;  // in the node's slot list

    bool IsLinked() const { return m_linkToFull.IsLinked(); }
};

template <class V>
class THashKeyVal {
public:
    using KeyArg = const V&;

    static u32 Hash(const V& key) {
        if constexpr (sizeof(V) == 4)
            return HashKey32((const u32*)&key);
        else if constexpr (sizeof(V) == 8)
            return HashKey64((const u64*)&key);
        else if constexpr (sizeof(V) == 16)
            return HashKey128(&key);
        else
            return BlockHash(&key, (u32)sizeof(V));
    }
    bool Equals(const V& key) const {
        if constexpr (std::equality_comparable<V>)
            return m_key == key;
        else
            return !std::memcmp((const void*)&m_key, (const void*)&key, sizeof(V));
    }
    u32      GetHash() const { return Hash(m_key); }
    const V& GetKey() const { return m_key; }
    void     SetKey(const V& key) { m_key = key; }

    V m_key{};
};

class CHashKeyStr {
public:
    using KeyArg = const char16_t*;

    static u32 Hash(const char16_t* key) { return StrHashI(key); }
    // Keys are usually found with the case they were stored with: an identical prefix is
    // equal under any case folding, so StrCmpI only sees the text from the first difference.
    // Eight characters a step: both reads stay within their page, and what lies past a
    // terminator is never used.
    __attribute__((no_sanitize_address, no_sanitize_thread)) bool Equals(const char16_t* key) const {
        const char16_t* str = m_str;
#if defined(__SSE2__)
        for (;;) {
            if (((unsigned_ptr)str & 4095) > 4096 - 16 || ((unsigned_ptr)key & 4095) > 4096 - 16)
                break;
            const __m128i a = _mm_loadu_si128((const __m128i*)str);
            const __m128i b = _mm_loadu_si128((const __m128i*)key);
            const u32 differ = (u32)_mm_movemask_epi8(_mm_cmpeq_epi16(a, b)) ^ 0xFFFF;
            const u32 end = (u32)_mm_movemask_epi8(_mm_cmpeq_epi16(b, _mm_setzero_si128()));
            if (differ) {
                const u32 at = (u32)__builtin_ctz(differ);
                if (end && (u32)__builtin_ctz(end) < at)
                    return true;  // equal up to the key's terminator
                return !StrCmpI(str + at / 2, key + at / 2);
            }
            if (end)
                return true;
            str += 8;
            key += 8;
        }
#endif
        while (*str == *key) {
            if (!*str)
                return true;
            ++str;
            ++key;
        }
        return !StrCmpI(str, key);
    }
    u32 GetHash() const { return StrHashI(m_str); }
    const char16_t* GetString() const { return m_str; }
    void SetString(const char16_t* str) { m_str = str; }  // the node keeps the text alive

    const char16_t* m_str = nullptr;
};

template <class T, class K = void>
class THash {
public:
    THash() = default;
    // hashLinkOffset: byte offset of the node's THashLink (LINK_OFFSET); slotCount: a power of
    // two, at least 2 (8 for most tables; a table that will hold many nodes may start larger).
    explicit THash(i32 hashLinkOffset, u32 slotCount = 8) { Init(hashLinkOffset, slotCount); }
    ~THash();
    THash(const THash&) = delete;
    THash& operator=(const THash&) = delete;

    void Init(i32 hashLinkOffset, u32 slotCount = 8);  // for a default-constructed table
    void SetSlotCount(u32 count);                      // relinks every node; O(nodes + slots)
    u32  SlotCount() const { return m_slotListArray.Count(); }

    // Links node at the tail of the full list and of its slot, after doubling the slot count
    // when the slot already chains 4 nodes and the table holds at least half as many nodes as
    // slots (counted again then, at most once for every half of the count added since).
    void Add(T* node, u32 hash);
    void Unlink(T* node);  // takes node out of the table
    void UnlinkAll();      // empties the table; frees nothing

    // First node added with that key, or null; FindNext gives the one added after it.
    template <class KK = K>
        requires(!std::is_void_v<KK>)
    T* Find(typename KK::KeyArg key) const {
        const u32 hash = KK::Hash(key);
        for (T* node = SlotHead(hash); node; node = SlotNext(node)) {
            if (HashLinkOf(node)->m_hash == hash && static_cast<const KK*>(node)->Equals(key))
                return node;
        }
        return nullptr;
    }
    template <class KK = K>
        requires(!std::is_void_v<KK>)
    T* FindNext(const T* node, typename KK::KeyArg key) const {
        const u32 hash = HashLinkOf(node)->m_hash;
        for (T* next = SlotNext(node); next; next = SlotNext(next)) {
            if (HashLinkOf(next)->m_hash == hash && static_cast<const KK*>(next)->Equals(key))
                return next;
        }
        return nullptr;
    }
    // By stored hash alone, for owners that compare their own key fields: the first node of
    // the slot with that hash, then the next one of the same slot with the same hash.
    T* FindHash(u32 hash) const {
        for (T* node = SlotHead(hash); node; node = SlotNext(node)) {
            if (HashLinkOf(node)->m_hash == hash)
                return node;
        }
        return nullptr;
    }
    T* NextHash(const T* node) const {
        const u32 hash = HashLinkOf(node)->m_hash;
        for (T* next = SlotNext(node); next; next = SlotNext(next)) {
            if (HashLinkOf(next)->m_hash == hash)
                return next;
        }
        return nullptr;
    }

    // Insertion order (owners may reorder through m_fullList).
    T* Head() const { return m_fullList.Head(); }
    T* Tail() const { return m_fullList.Tail(); }
    T* Next(const T* node) const { return m_fullList.Next(node); }
    T* Prev(const T* node) const { return m_fullList.Prev(node); }
    u32 Count() const { return m_fullList.Count(); }  // walks the table

    THashLink<T>* HashLinkOf(const T* node) const {
        return (THashLink<T>*)((unsigned_ptr)node + m_hashLinkOffset);
    }

private:
    i32 SlotLinkOffset() const { return m_hashLinkOffset + (i32)offsetof(THashLink<T>, m_linkToSlot); }
    T* SlotHead(u32 hash) const {
        ASSERT(m_slotMask);  // the table has its slots (Init)
        void* node = m_slotListArray.m_data[hash & m_slotMask].m_terminator.m_nextNode;
        return TermCheck(node) ? nullptr : (T*)node;
    }
    T* SlotNext(const T* node) const {
        void* next = HashLinkOf(node)->m_linkToSlot.m_nextNode;
        return TermCheck(next) ? nullptr : (T*)next;
    }
    void ResetSlotLinks();  // leaves every node's slot link unlinked, without touching the slot lists

public:
    TList<T>              m_fullList;                         // every node, in insertion order
    u32                   m_hashLinkOffset = (u32)LINK_OFFSET_UNINIT;
    TArrayExact<TList<T>> m_slotListArray;                    // one list per slot
    u32                   m_slotMask = 0;                     // slot count - 1
    u32                   m_slotLimit = THASH_SLOT_LIMIT;
    // Growth's estimate of the node count: the count when the list was last walked, and the
    // nodes added since (nodes also leave by their own destruction, unseen by the table).
    u32                   m_countWalked = 0;
    u32                   m_addedSinceWalk = 0;
};

template <class T, class K>
void THash<T, K>::Init(i32 hashLinkOffset, u32 slotCount) {
    ASSERT(!m_fullList.Head());
    ASSERT(!m_slotListArray.Count());
    ASSERT(!m_slotMask);
    m_hashLinkOffset = (u32)hashLinkOffset;
    m_fullList.SetLinkOffset(hashLinkOffset + (i32)offsetof(THashLink<T>, m_linkToFull));
    SetSlotCount(slotCount);
}

template <class T, class K>
THash<T, K>::~THash() {
    if (m_slotListArray.Count()) {
        for (TList<T>& list : m_slotListArray)
            list.~TList<T>();
        m_slotListArray.Free();
    }
    m_fullList.UnlinkAll();
}

template <class T, class K>
void THash<T, K>::ResetSlotLinks() {
    for (T* node = m_fullList.Head(); node; node = m_fullList.Next(node)) {
        CLink& link = HashLinkOf(node)->m_linkToSlot;
        link.m_prevLink = &link;
        link.m_nextNode = TermTag(node);
    }
}

template <class T, class K>
void THash<T, K>::SetSlotCount(u32 count) {
    ASSERT(!(count & (count - 1)));
    ASSERT(count >= 2);
    ASSERT(m_hashLinkOffset != (u32)LINK_OFFSET_UNINIT);
    if (count == m_slotListArray.Count())
        return;

    // The old lists are dropped wholesale: every slot link is reset first, so no node keeps
    // pointing into the old array.
    ResetSlotLinks();
    for (TList<T>& list : m_slotListArray)
        list.ResetTerminator();
    m_slotListArray.SetCount(count);
    const i32 slotOffset = SlotLinkOffset();
    for (TList<T>& list : m_slotListArray)
        ::new ((void*)&list) TList<T>(slotOffset);
    m_slotMask = count - 1;

    for (T* node = m_fullList.Head(); node; node = m_fullList.Next(node))
        m_slotListArray.m_data[HashLinkOf(node)->m_hash & m_slotMask].LinkTail(node);
}

template <class T, class K>
void THash<T, K>::Add(T* node, u32 hash) {
    THashLink<T>* hashLink = HashLinkOf(node);
    hashLink->m_hash = hash;
    const u32 slotCount = m_slotMask + 1;
    if (slotCount < m_slotLimit && 2 * ((u64)m_countWalked + m_addedSinceWalk) >= slotCount &&
        m_addedSinceWalk >= m_countWalked / 2) {
        // Growth looks at no more than the first four nodes of the slot; the walk that counts
        // the nodes costs no more than the relinking it may lead to, and is paid for by the
        // inserts since the last one.
        u32 chained = 0;
        for (T* other = SlotHead(hash); other && chained < 4; other = SlotNext(other))
            ++chained;
        if (chained >= 4) {
            m_countWalked = m_fullList.Count();
            m_addedSinceWalk = 0;
            if (2ull * m_countWalked >= slotCount)
                SetSlotCount(slotCount * 2);
        }
    }
    ++m_addedSinceWalk;
    m_fullList.LinkTail(node);
    m_slotListArray.m_data[hash & m_slotMask].LinkTail(node);
}

template <class T, class K>
void THash<T, K>::Unlink(T* node) {
    THashLink<T>* hashLink = HashLinkOf(node);
    hashLink->m_linkToSlot.Unlink(SlotLinkOffset());
    m_fullList.Unlink(node);
}

template <class T, class K>
void THash<T, K>::UnlinkAll() {
    ResetSlotLinks();
    for (TList<T>& list : m_slotListArray)
        list.ResetTerminator();
    m_fullList.UnlinkAll();
    m_countWalked = 0;
    m_addedSinceWalk = 0;
}
