// Sorted arrays: a TArray kept in ascending key order and searched by halving.
//
//   TSortPair<K, V>         {key, value} entry (8 bytes for u32 keys and values)
//   TSortArray<T>::Find     the first element with the key, or null; also the insertion index
//   TSortArray<T>::Insert   inserts after the elements of equal key; returns the index
//   TSortArray<T>::Delete   removes the first element with the key
//
// An element's key is its member `key` when it has one, else the element itself (plain u32).
// Finding costs O(log n); inserting and deleting move the later elements.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

template <class K, class V>
struct TSortPair {
    K key;
    V value;
};

// The key of an element: its member `key`, else the element itself.
template <class T>
struct TSortKey {
    using Type = T;
    static const T& Of(const T& element) { return element; }
};
template <class T>
    requires requires(const T& element) { element.key; }
struct TSortKey<T> {
    using Type = decltype(T::key);
    static const Type& Of(const T& element) { return element.key; }
};

template <class T>
class TSortArray : public TArray<T> {
public:
    using Key = typename TSortKey<T>::Type;

    explicit TSortArray(u32 chunk = 64) : TArray<T>(chunk) {}

    static const Key& KeyOf(const T& element) { return TSortKey<T>::Of(element); }

    // Binary search for the first element whose key is not below key. index (optional) receives
    // its place, which is where the key would be inserted.
    T* Find(const Key& key, u32* index = nullptr) {
        u32 low = 0, high = this->m_count;
        while (low < high) {
            u32 middle = low + (high - low) / 2;
            if (KeyOf(this->m_data[middle]) < key)
                low = middle + 1;
            else
                high = middle;
        }
        if (index)
            *index = low;
        return low < this->m_count && !(key < KeyOf(this->m_data[low])) ? this->m_data + low : nullptr;
    }

    u32 Insert(const T& element, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        const Key& key = KeyOf(element);
        u32 low = 0, high = this->m_count;
        while (low < high) {  // past the equal keys, so equal keys keep their insertion order
            u32 middle = low + (high - low) / 2;
            if (key < KeyOf(this->m_data[middle]))
                high = middle;
            else
                low = middle + 1;
        }
        this->TArray<T>::Insert(low, element, file, line);
        return low;
    }

    bool Delete(const Key& key) {  // false when no element has the key
        u32 index;
        if (!Find(key, &index))
            return false;
        this->DeleteOrdered(index);
        return true;
    }
};
