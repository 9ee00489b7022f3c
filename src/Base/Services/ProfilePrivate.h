// The profile's objects, shared by its files in this folder.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Services/Profile.h"

struct CProfileKey : public CHashKeyStr {
    THashLink<CProfileKey> m_hashLink;
    char16_t*              m_name = nullptr;
    TArray<char16_t*>      m_values{64};  // heap copies (empty ones share one text); null: never set
};

struct CProfileSection : public CHashKeyStr {
    CProfileSection();
    ~CProfileSection();  // frees the keys and their values

    THashLink<CProfileSection>       m_hashLink;
    char16_t*                        m_name = nullptr;
    THash<CProfileKey, CHashKeyStr>  m_keys;
};

class CProfile : public CRefObject {
public:
    CProfile();
    ~CProfile() override;  // closes the files still pending, frees every section

    void ParsePending();  // parses the queued files in the order added and closes them

    THash<CProfileSection, CHashKeyStr> m_sections;
    TArray<HFile>                       m_pending{64};
};

// Finds or creates the section, then (key not null) the key, then (value not null) stores a
// copy of value as value number index, growing the list with null entries. Asserts "sectionStr".
// An index of PROFILE_MAX_VALUES or more is not stored (false).
bool ProfileSetValue(CProfile* profile, const char16_t* section, const char16_t* key, const char16_t* value,
                     u32 index);
// The parts of ProfileSetValue, for a caller that keeps the section and key it found: each name
// is hashed once.
CProfileSection* ProfileFindOrAddSection(CProfile* profile, const char16_t* section);
CProfileKey*     ProfileFindOrAddKey(CProfileSection* section, const char16_t* key);
bool             ProfileStoreValue(CProfileKey* key, const char16_t* value, u32 index);
