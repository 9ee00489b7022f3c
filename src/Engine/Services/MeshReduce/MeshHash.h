// The open-addressing tables of the adjacency and the reduction: u64 keys to u32 values, linear
// probing, removal by backward shift (no tombstones). The table is sized at the start for the keys
// it is expected to hold and doubles when it becomes half full.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"

#include <utility>
#include <vector>

class CMeshHash {
public:
    static constexpr u32 NONE = 0xFFFFFFFFu;

    explicit CMeshHash(u32 maxKeys) {
        u32 slots = 16;
        while (slots < (u64)maxKeys * 2)
            slots *= 2;
        m_mask = slots - 1;
        m_keys.resize(slots);
        m_values.assign(slots, NONE);
    }

    u32 Count() const { return m_count; }

    u32 Find(u64 key) const {  // the value, or NONE
        for (u32 slot = Slot(key);; slot = (slot + 1) & m_mask) {
            if (m_values[slot] == NONE)
                return NONE;
            if (m_keys[slot] == key)
                return m_values[slot];
        }
    }
    // Adds key with value unless the key is there; returns the value stored under key.
    u32 Insert(u64 key, u32 value) {
        ASSERT(value != NONE);
        for (u32 slot = Slot(key);; slot = (slot + 1) & m_mask) {
            if (m_values[slot] == NONE) {
                if ((m_count + 1) * 2 > m_mask + 1) {
                    Grow();
                    return Insert(key, value);
                }
                m_keys[slot]   = key;
                m_values[slot] = value;
                ++m_count;
                return value;
            }
            if (m_keys[slot] == key)
                return m_values[slot];
        }
    }
    void Remove(u64 key) {  // key must be there
        u32 slot = Slot(key);
        while (m_keys[slot] != key || m_values[slot] == NONE) {
            ASSERT(m_values[slot] != NONE);
            slot = (slot + 1) & m_mask;
        }
        // Backward shift: move up every later entry of the run whose home slot is not between
        // the hole and itself.
        u32 hole = slot;
        for (u32 next = (hole + 1) & m_mask; m_values[next] != NONE; next = (next + 1) & m_mask) {
            const u32 home = Slot(m_keys[next]);
            if (((next - home) & m_mask) >= ((next - hole) & m_mask)) {
                m_keys[hole]   = m_keys[next];
                m_values[hole] = m_values[next];
                hole           = next;
            }
        }
        m_values[hole] = NONE;
        --m_count;
    }

private:
    void Grow() {
        std::vector<u64> keys   = std::move(m_keys);
        std::vector<u32> values = std::move(m_values);
        m_mask                  = m_mask * 2 + 1;
        m_keys.assign(m_mask + 1, 0);
        m_values.assign(m_mask + 1, NONE);
        m_count = 0;
        for (size_t i = 0; i < keys.size(); ++i)
            if (values[i] != NONE)
                Insert(keys[i], values[i]);
    }

    u32 Slot(u64 key) const {
        key ^= key >> 33;
        key *= 0xFF51AFD7ED558CCDull;
        key ^= key >> 33;
        return (u32)key & m_mask;
    }

    std::vector<u64> m_keys;
    std::vector<u32> m_values;
    u32              m_mask  = 0;
    u32              m_count = 0;
};

// The tables' value for "no entry", also the end of every index chain built on them.
constexpr u32 MESH_NONE = CMeshHash::NONE;
