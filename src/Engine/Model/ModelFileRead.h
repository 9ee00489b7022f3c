// The bounded cursor every model-file section is read with: a read that would pass the end of
// its chunk fails, and sizes are computed in 64 bits so that no count can wrap them.
#pragma once

#include "Base/Os/Types.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

class CMdlCursor {
public:
    CMdlCursor(const void* data, u32 bytes) : m_at((const u8*)data), m_left(bytes) {}

    u32  Left() const { return m_left; }
    bool Fits(u64 bytes) const { return bytes <= m_left; }
    // Copies one packed record.
    template <typename T>
    bool Read(T* out) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (sizeof(T) > m_left)
            return false;
        std::memcpy(out, m_at, sizeof(T));
        m_at += sizeof(T);
        m_left -= (u32)sizeof(T);
        return true;
    }
    // The next bytes (count × size), which stay in the chunk.
    bool Take(u64 count, u64 size, const u8** out) {
        const u64 bytes = count * size;  // counts are at most 32 bits, sizes small: no wrap
        if (bytes > m_left)
            return false;
        *out = m_at;
        m_at += bytes;
        m_left -= (u32)bytes;
        return true;
    }
    bool Skip(u64 count, u64 size) {
        const u8* unused;
        return Take(count, size, &unused);
    }
    // Appends count × size bytes to out.
    bool Copy(u64 count, u64 size, std::vector<u8>* out) {
        const u8* at;
        if (!Take(count, size, &at))
            return false;
        out->insert(out->end(), at, at + count * size);
        return true;
    }
    template <typename T>
    bool ReadArray(u64 count, std::vector<T>* out) {
        static_assert(std::is_trivially_copyable_v<T>);
        const u8* at;
        if (!Take(count, sizeof(T), &at))
            return false;
        out->resize((size_t)count);
        if (count)
            std::memcpy(out->data(), at, (size_t)count * sizeof(T));
        return true;
    }

private:
    const u8* m_at;
    u32       m_left;
};

template <typename T>
inline T MdlLoad(const u8* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// f32 seconds of a stored time as 1/100000 s, rounded toward zero; false when the value is not a
// number or does not fit a model time.
inline bool MdlSecondsToTicks(float seconds, i32* ticks) {
    const double t = (double)seconds * 100000.0;
    if (!std::isfinite(t) || t >= 2147483648.0 || t <= -2147483649.0)
        return false;
    *ticks = (i32)t;
    return true;
}

inline bool MdlTimesAscending(const std::vector<i32>& times) {
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] <= times[i - 1])
            return false;
    return true;
}

// Appends count records as raw bytes.
template <typename T>
void MdlAppendBytes(std::vector<u8>* out, const T* data, size_t count) {
    const u8* at = (const u8*)data;
    out->insert(out->end(), at, at + count * sizeof(T));
}
