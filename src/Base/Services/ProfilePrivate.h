// The profile's objects, shared by its files in this folder.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Services/Profile.h"

#include <cstddef>
#include <cstdint>

// Memory for what a profile keeps until it is destroyed: its section and key records, their
// names and the values read from files. Blocks of 64 KiB, freed all at once.
class CProfileArena {
public:
    CProfileArena() = default;
    CProfileArena(const CProfileArena&) = delete;
    CProfileArena& operator=(const CProfileArena&) = delete;
    ~CProfileArena();

    void*     Alloc(size_t bytes);                       // 8-byte aligned
    char16_t* CopyText(const char16_t* text, u32 chars);  // chars units and a terminator

private:
    struct Block {
        Block* next;
    };
    Block* m_blocks = nullptr;
    char*  m_at = nullptr;
    char*  m_end = nullptr;
};

struct CProfileKey : public CHashKeyStr {
    // Value number index as text, or null when it was never set.
    const char16_t* Value(u32 index) const {
        return (const char16_t*)((uintptr_t)m_values[index] & ~(uintptr_t)1);
    }

    THashLink<CProfileKey> m_hashLink;
    char16_t*              m_name = nullptr;  // in the arena
    // The values: texts read from files live in the arena (empty ones share one text); texts
    // the setters stored are heap copies, marked by the lowest bit of the pointer; null: never set.
    TArray<char16_t*> m_values{64};
};

struct CProfileSection : public CHashKeyStr {
    CProfileSection();
    ~CProfileSection();  // frees the setters' values; the keys themselves live in the arena

    THashLink<CProfileSection>       m_hashLink;
    char16_t*                        m_name = nullptr;  // in the arena
    THash<CProfileKey, CHashKeyStr>  m_keys;
};

class CProfile : public CRefObject {
public:
    CProfile();
    ~CProfile() override;  // closes the files still pending, frees every section

    void ParsePending();  // parses the queued files in the order added and closes them

    THash<CProfileSection, CHashKeyStr> m_sections;
    TArray<HFile>                       m_pending{64};
    CProfileArena                       m_arena;
    bool                                m_readFailed = false;  // a file added could not be read
};

// Finds or creates the section, then (key not null) the key, then (value not null) stores a
// copy of value as value number index, growing the list with null entries. Asserts "sectionStr".
// An index of PROFILE_MAX_VALUES or more is not stored (false).
bool ProfileSetValue(CProfile* profile, const char16_t* section, const char16_t* key, const char16_t* value,
                     u32 index);
// The parts of ProfileSetValue, for a caller that keeps the section and key it found: each name
// is hashed once.
CProfileSection* ProfileFindOrAddSection(CProfile* profile, const char16_t* section);
CProfileKey*     ProfileFindOrAddKey(CProfile* profile, CProfileSection* section, const char16_t* key);
bool             ProfileStoreValue(CProfileKey* key, const char16_t* value, u32 index);
