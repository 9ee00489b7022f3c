// Profile objects: sections, keys and values, the pending files, the typed getters, the
// setters and the enumerators.
#include "Base/Services/ProfilePrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/ProfileText.h"
#include "Base/Rtl/Str.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Each kind of handle has its own key, and creation and lookup have to pass the same one.
constexpr u32 PROFILE_KEY      = HandleKey("prof");
constexpr u32 SECTION_ENUM_KEY = HandleKey("psen");
constexpr u32 KEY_ENUM_KEY     = HandleKey("pken");

// A section or key record with its name, both in the profile's arena.
template <class T>
T* NewNode(CProfile* profile, const char16_t* name) {
    // The arena releases memory without running destructors, so whoever unlinks a node must call
    // its destructor by hand, as ~CProfile does for sections and ~CProfileSection for keys.
    T* node = new (profile->m_arena.Alloc(sizeof(T))) T;
    node->m_name = profile->m_arena.CopyText(name, StrLen(name));
    // Set from the arena copy, so the caller's name need not outlive the call.
    node->SetString(node->m_name);
    return node;
}

// Walks the sections of a profile. The reference it holds keeps the profile, and the arena m_last
// points into, alive even after the user has closed the profile's own handle.
class CSectionEnum : public CRefObject {
public:
    explicit CSectionEnum(CProfile* profile) : m_profile(profile) { m_profile->AddRef(); }
    ~CSectionEnum() override { m_profile->Release(); }

    CProfile*        m_profile;
    CProfileSection* m_last = nullptr;  // the section returned last
    bool             m_started = false;
};

// Walks the keys of one section, found when the enumerator is created. Holding the profile is
// enough to keep the section pointer good, since the section lies in the profile's arena.
class CKeyEnum : public CRefObject {
public:
    CKeyEnum(CProfile* profile, CProfileSection* section) : m_profile(profile), m_section(section) {
        m_profile->AddRef();
    }
    ~CKeyEnum() override { m_profile->Release(); }

    CProfile*        m_profile;
    CProfileSection* m_section;  // null: the section was missing, the enumerator is at its end
    CProfileKey*     m_last = nullptr;
    bool             m_started = false;
};

// The message is the assert's text: the enumerators pass "prof", the other callers "profile".
CProfile* GetProfile(HProfile handle, const char* message) {
    CProfile* profile = HandleGetObjectAs<CProfile>(handle, PROFILE_KEY);
    ASSERT_MSG(profile, message);
    return profile;
}

// Every empty value shares this text instead of a copy of its own.
char16_t s_emptyValue[1] = {0};

// A setter's copy of a value: on the heap, marked by the lowest bit (heap blocks are aligned).
char16_t* CopyValue(const char16_t* value) {
    // The shared text goes back without the mark, so FreeValue leaves it alone.
    if (!value[0])
        return s_emptyValue;
    char16_t* copy = StrDup(value);
    ASSERT(!((uintptr_t)copy & 1));
    // A block at 0x1000 is stored as 0x1001. The mark is no part of the address and has to be
    // cleared before the text is read or freed.
    return (char16_t*)((uintptr_t)copy | 1);
}

void FreeValue(char16_t* value) {
    // Arena copies, the shared empty text and null all have the bit clear and pass through
    // untouched, so this may be called on whatever an initialised slot holds.
    if ((uintptr_t)value & 1)
        MemFree((void*)((uintptr_t)value & ~(uintptr_t)1));
}

// The first node of the table with this name, found by its hash.
template <class T>
T* FindByHash(const THash<T, CHashKeyStr>& table, const char16_t* name, u32 hash) {
    // Different names can share a hash, so the name comparison decides. The hash must be the one
    // the nodes were added with; callers compute it once and use it for both the search and the
    // insertion.
    for (T* node = table.FindHash(hash); node; node = table.NextHash(node)) {
        if (node->Equals(name))
            return node;
    }
    return nullptr;
}

// What the parser is filling: the section and the key its calls name, found once each, and the
// values of the key's line so far (arena copies), stored together when the line ends.
struct ParseTarget {
    CProfile*         profile;
    CProfileSection*  section = nullptr;  // null until the text names one (keys before any "[...]")
    CProfileKey*      key = nullptr;
    CProfileKey*      overfull = nullptr;  // the key whose dropped values were logged last
    TArray<char16_t*> line{64};

    // Stores the line's values as values 0, 1, ... of its key; later values stay.
    void Flush() {
        const u32 count = line.Count();
        if (!count)
            return;
        TArray<char16_t*>& values = key->m_values;
        const u32 old = values.Count();
        // The array grows but never shrinks here: a key holding a, b, c that meets a later line
        // with x, y ends up with x, y, c.
        if (count > old)
            values.SetCount(count, __FILE__, __LINE__);
        for (u32 i = 0; i < count; ++i) {
            // Only slots below the old count hold an earlier value; those that SetCount has just
            // added have nothing to free.
            if (i < old)
                FreeValue(values[i]);
            values[i] = line[i];
        }
        // Emptying the line keeps its values from being stored again under the next key.
        line.Clear();
    }
};

// Receives the parser's calls. A value call while a key is current adds to that key's line without
// looking the names up again, so values must follow the key they belong to. A call that names a
// section or key first stores the line collected so far, then moves the target on.
void SetFromText(void* param, const char16_t* section, const char16_t* key, const char16_t* value, u32 index) {
    ParseTarget* target = static_cast<ParseTarget*>(param);
    if (value && target->key) {
        // The index serves only as the limit; accepted values are appended in the order they
        // arrive.
        if (index < PROFILE_MAX_VALUES) {
            const u32 chars = StrLen(value);
            target->line.Add(chars ? target->profile->m_arena.CopyText(value, chars) : s_emptyValue, __FILE__,
                             __LINE__);
        } else if (target->overfull != target->key) {
            // Remembering the key limits this to one message for a run of surplus values, however
            // many there are.
            target->overfull = target->key;
            LogMsgW(LOG_ERROR, u"Profile: [%s]:%s holds more than %u values; the rest is dropped", section, key,
                    PROFILE_MAX_VALUES);
        }
        return;
    }
    if (target->key)
        target->Flush();
    // A null key announces a section. Clearing the current key makes the next key call look its
    // name up in the new section.
    if (!key) {
        target->section = ProfileFindOrAddSection(target->profile, section);
        target->key = nullptr;
        return;
    }
    if (!target->section)
        target->section = ProfileFindOrAddSection(target->profile, section);
    target->key = ProfileFindOrAddKey(target->profile, target->section, key);
    // The inner call goes just one level deep, because target->key is set by now and the value
    // branch takes it.
    if (value)  // the parser names the key before its values; kept for any other order
        SetFromText(param, section, key, value, index);
}

// The text of value number index, or null when the section, key or value is missing or null.
const char16_t* FindValue(CProfile* profile, const char16_t* section, const char16_t* key, u32 index) {
    ASSERT_MSG(section, "sectionStr");
    ASSERT_MSG(key, "keyStr");
    // Files are read only when something asks for their content, so this has to come before the
    // lookup or files just added would be missed.
    profile->ParsePending();
    CProfileSection* sec = profile->m_sections.Find(section);
    CProfileKey* k = sec ? sec->m_keys.Find(key) : nullptr;
    if (!k || index >= k->m_values.Count())
        return nullptr;
    return k->Value(index);
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed. Other
// Unicode spaces do not count.
bool IsCStdSpace(char16_t ch) {
    return ch == u' ' || (ch >= u'\t' && ch <= u'\r');
}

// Shared tail of the typed getters: *used is false when nothing converted (def is returned).
template <class T, class Convert>
T GetNumber(HProfile handle, const char16_t* section, const char16_t* key, T def, u32 index, const char* typeWord,
            Convert convert) {
    CProfile* profile = GetProfile(handle, "profile");
    const char16_t* text = FindValue(profile, section, key, index);
    // A missing value is an ordinary case and returns def without a message, unlike text that does
    // not convert.
    if (!text)
        return def;
    char16_t* end = nullptr;
    T value = convert(text, &end);
    // An end still at the start means the converter took no character at all, so its result is no
    // number from the text.
    if (end == text) {
        LogMsgW(LOG_ERROR, u"The profile string [%s]:%s:'%s' is not a valid %S.", section, key, text, typeWord);
        return def;
    }
    // Trailing blanks are accepted silently. If conversion of "12 x" stops after the 12, the x is
    // logged but 12 is still returned.
    while (*end && IsCStdSpace(*end))
        ++end;
    if (*end)
        LogMsgW(LOG_PERF, u"The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.", section,
               key, text);
    return value;
}

// What the public setters may store: the format has no way to write anything else back.
bool SetterArgsOk(const char16_t* section, const char16_t* key, const char16_t* value) {
    if (!ProfileTextSectionNameOk(section)) {
        LogMsgW(LOG_ERROR, u"Profile: the section name '%s' cannot be saved; the value is not set", section);
        return false;
    }
    if (!ProfileTextKeyNameOk(key)) {
        LogMsgW(LOG_ERROR, u"Profile: the key name '%s' in [%s] cannot be saved; the value is not set", key, section);
        return false;
    }
    if (!ProfileTextValueOk(value)) {
        LogMsgW(LOG_ERROR, u"Profile: a value of [%s]:%s holds a double quote or a CR; the value is not set",
                section, key);
        return false;
    }
    return true;
}

}  // namespace

// ---- Objects -----------------------------------------------------------------------------------

namespace {
constexpr size_t ARENA_BLOCK_BYTES = 64 << 10;
}

CProfileArena::~CProfileArena() {
    while (Block* block = m_blocks) {
        // The link is read before the block that holds it is freed.
        m_blocks = block->next;
        MemFree(block);
    }
}

void* CProfileArena::Alloc(size_t bytes) {
    // Rounds up to a multiple of 8, so 10 becomes 16 and 16 stays. With the block header also a
    // multiple of 8, each piece keeps the 8-byte alignment of its block, and the lowest bit of a
    // text's address stays clear for the heap mark.
    bytes = (bytes + 7) & ~(size_t)7;
    if (bytes > (size_t)(m_end - m_at)) {
        // A large request gets a block of its own behind the current one, which stays in use.
        const bool own = bytes > ARENA_BLOCK_BYTES / 4;
        // Requests above 16 KB count as large: 20000 bytes get a block of just that size plus the
        // header, while 100 bytes that no longer fit open a new 64 KB block and leave the rest of
        // the old one unused.
        const size_t size = sizeof(Block) + (own ? bytes : ARENA_BLOCK_BYTES);
        Block* block = (Block*)MemAlloc((u32)size, 0, __FILE__, __LINE__);
        static_assert(sizeof(Block) % 8 == 0);
        // The first block has no current one to go behind, so even a large request then becomes
        // the current block, which the steps below fill exactly.
        if (own && m_blocks) {
            block->next = m_blocks->next;
            m_blocks->next = block;
            return block + 1;
        }
        block->next = m_blocks;
        m_blocks = block;
        m_at = (char*)(block + 1);
        m_end = (char*)block + size;
    }
    void* at = m_at;
    m_at += bytes;
    return at;
}

char16_t* CProfileArena::CopyText(const char16_t* text, u32 chars) {
    // The source needs no terminator: chars units are copied, and the extra unit makes room for
    // the one added here.
    char16_t* copy = (char16_t*)Alloc(((size_t)chars + 1) * sizeof(char16_t));
    std::memcpy(copy, text, (size_t)chars * sizeof(char16_t));
    copy[chars] = 0;
    return copy;
}

CProfileSection::CProfileSection() : m_keys(LINK_OFFSET(CProfileKey, m_hashLink), 8) {}

CProfileSection::~CProfileSection() {
    while (CProfileKey* key = m_keys.Head()) {
        // Unlinking first makes Head move on to the next key and takes the node out of the table
        // while its link is still alive.
        m_keys.Unlink(key);
        for (char16_t* value : key->m_values)
            FreeValue(value);
        // Ends the key object and its members; the memory of the node and its name stays with the
        // arena.
        key->~CProfileKey();
    }
}

CProfile::CProfile() : m_sections(LINK_OFFSET(CProfileSection, m_hashLink), 8) {}

CProfile::~CProfile() {
    // Files that were added but never parsed are still open here.
    for (HFile file : m_pending)
        HandleClose(file);
    // Sections are destroyed by hand before the profile's members go, since the nodes still need
    // the arena's memory while their destructors run.
    while (CProfileSection* section = m_sections.Head()) {
        m_sections.Unlink(section);
        section->~CProfileSection();
    }
}

// Reads the waiting files in the order they were added, so values of a later file replace those of
// an earlier one at the same index. Each file is closed once parsed and the list is emptied at the
// end, which makes further calls cheap.
void CProfile::ParsePending() {
    for (u32 i = 0; i < m_pending.Count(); ++i) {
        HFile file = m_pending[i];
        u32 bytes = 0;
        const char16_t* text = FileLockText(file, &bytes);
        // The flag is never reset here: one failed file marks the profile for good, and parsing
        // still goes on with the text returned.
        if (FileReadFailed(file))
            m_readFailed = true;
        // A new target for each file keeps keys that stand before any section header from landing
        // in the last section of the previous file.
        ParseTarget target{this};
        ProfileTextParse(text, bytes / 2, &SetFromText, &target);
        // A line is otherwise stored when the next key or section is named; the last line of a
        // file has no such successor.
        if (target.key)
            target.Flush();
        // Names and values have been copied by now, so nothing kept in the profile points into the
        // locked text.
        FileUnlock(file, text);
        HandleClose(file);
    }
    m_pending.Clear();
}

CProfileSection* ProfileFindOrAddSection(CProfile* profile, const char16_t* section) {
    ASSERT_MSG(section, "sectionStr");
    const u32 hash = StrHashI(section);
    CProfileSection* sec = FindByHash(profile->m_sections, section, hash);
    if (!sec) {
        sec = NewNode<CProfileSection>(profile, section);
        profile->m_sections.Add(sec, hash);
    }
    return sec;
}

CProfileKey* ProfileFindOrAddKey(CProfile* profile, CProfileSection* section, const char16_t* key) {
    const u32 hash = StrHashI(key);
    CProfileKey* k = FindByHash(section->m_keys, key, hash);
    if (!k) {
        k = NewNode<CProfileKey>(profile, key);
        section->m_keys.Add(k, hash);
    }
    return k;
}

bool ProfileStoreValue(CProfileKey* key, const char16_t* value, u32 index) {
    if (index >= PROFILE_MAX_VALUES)
        return false;
    TArray<char16_t*>& values = key->m_values;
    // Setting value 3 of a key that has one value makes slots 1 to 3 null first. Slot 3 is then
    // filled, while 1 and 2 read as missing.
    if (index >= values.Count()) {
        const u32 first = values.Count();
        values.SetCount(index + 1, __FILE__, __LINE__);
        for (u32 i = first; i <= index; ++i)
            values[i] = nullptr;
    }
    FreeValue(values[index]);
    values[index] = CopyValue(value);
    return true;
}

// A null key adds just the section, and a null value just the key, without values. Section and key
// are created before the index is checked, so they remain even when the result is false.
bool ProfileSetValue(CProfile* profile, const char16_t* section, const char16_t* key, const char16_t* value,
                     u32 index) {
    CProfileSection* sec = ProfileFindOrAddSection(profile, section);
    if (!key)
        return true;
    CProfileKey* k = ProfileFindOrAddKey(profile, sec, key);
    return !value || ProfileStoreValue(k, value, index);
}

// ---- Files -------------------------------------------------------------------------------------

HProfile ProfileCreate() {
    CProfile* profile = new CProfile;
    return (HProfile)HandleCreate(profile, "HProfile", PROFILE_KEY, nullptr, nullptr);
}

u32 ProfileAddFile(HProfile handle, const char16_t* path) {
    CProfile* profile = GetProfile(handle, "profile");
    ASSERT(path);
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return 0;
    // The file is only opened here. Trouble while reading it shows up later, through
    // ProfileReadFailed.
    profile->m_pending.Add(file, __FILE__, __LINE__);
    return 1;
}

// ---- Reading -----------------------------------------------------------------------------------

const char16_t* ProfileGetString(HProfile handle, const char16_t* section, const char16_t* key, const char16_t* def,
                                 u32 index) {
    const char16_t* text = FindValue(GetProfile(handle, "profile"), section, key, index);
    // An empty value gives def, just like a missing one. The text returned belongs to the profile,
    // and def comes back as the caller's own pointer.
    return text && text[0] ? text : def;
}

s32 ProfileGetInt(HProfile handle, const char16_t* section, const char16_t* key, s32 def, u32 index) {
    return GetNumber<s32>(handle, section, key, def, index, "integer",
                          [](const char16_t* s, char16_t** end) { return StrToInt(s, end, 0); });
}

u32 ProfileGetUnsigned(HProfile handle, const char16_t* section, const char16_t* key, u32 def, u32 index) {
    return GetNumber<u32>(handle, section, key, def, index, "unsigned integer",
                          [](const char16_t* s, char16_t** end) { return StrToUnsigned(s, end, 0); });
}

float ProfileGetFloat(HProfile handle, const char16_t* section, const char16_t* key, float def, u32 index) {
    return GetNumber<float>(handle, section, key, def, index, "float",
                            [](const char16_t* s, char16_t** end) { return StrToFloat(s, end); });
}

u32 ProfileReadFailed(HProfile handle) {
    CProfile* profile = GetProfile(handle, "profile");
    // Whether a read failed is known only once the files have been read, so asking forces the
    // parse.
    profile->ParsePending();
    return profile->m_readFailed ? 1 : 0;
}

u32 ProfileGetValueCount(HProfile handle, const char16_t* section, const char16_t* key) {
    CProfile* profile = GetProfile(handle, "profile");
    ASSERT_MSG(section, "sectionStr");
    ASSERT_MSG(key, "keyStr");
    profile->ParsePending();
    CProfileSection* sec = profile->m_sections.Find(section);
    CProfileKey* k = sec ? sec->m_keys.Find(key) : nullptr;
    // Gaps count too: a key with nothing but value 3 set reports 4.
    return k ? k->m_values.Count() : 0;
}

// ---- Changing ----------------------------------------------------------------------------------

void ProfileSetString(HProfile handle, const char16_t* section, const char16_t* key, const char16_t* value,
                      u32 index) {
    CProfile* profile = GetProfile(handle, "profile");
    ASSERT_MSG(section, "sectionStr");
    ASSERT_MSG(key, "keyStr");
    ASSERT_MSG(value, "valuestr");
    // Files added earlier must be parsed before the change; parsed afterwards, they would
    // overwrite the new value.
    profile->ParsePending();
    if (!SetterArgsOk(section, key, value))
        return;
    // Checked ahead of ProfileSetValue, so a refused value leaves no empty section or key behind.
    if (index >= PROFILE_MAX_VALUES) {
        LogMsgW(LOG_ERROR, u"Profile: value %u of [%s]:%s is beyond the %u a key holds; the value is not set", index,
                section, key, PROFILE_MAX_VALUES);
        return;
    }
    ProfileSetValue(profile, section, key, value, index);
}

void ProfileSetUnsigned(HProfile handle, const char16_t* section, const char16_t* key, u32 value, u32 index) {
    // The longest number, 4294967295, takes 10 digits and a terminator.
    char16_t text[16];
    StrPrintf(text, ARRAY_COUNT(text), u"%u", value);
    ProfileSetString(handle, section, key, text, index);
}

// ---- Enumerating -------------------------------------------------------------------------------

HProfSectionEnum ProfileSectionEnumCreate(HProfile handle) {
    CProfile* profile = GetProfile(handle, "prof");
    profile->ParsePending();
    return (HProfSectionEnum)HandleCreate(new CSectionEnum(profile), "HProfSectionEnum", SECTION_ENUM_KEY, nullptr,
                                          nullptr);
}

const char16_t* ProfileSectionEnumNext(HProfSectionEnum handle) {
    CSectionEnum* enumerator = HandleGetObjectAs<CSectionEnum>(handle, SECTION_ENUM_KEY);
    ASSERT(enumerator);
    // At the end m_last stays where it is, so a further call asks again from the same section.
    CProfileSection* next = enumerator->m_started ? enumerator->m_profile->m_sections.Next(enumerator->m_last)
                                                  : enumerator->m_profile->m_sections.Head();
    if (!next)
        return nullptr;
    enumerator->m_started = true;
    enumerator->m_last = next;
    // The name lies in the profile's arena and so outlives the enumerator for as long as the
    // profile exists.
    return next->m_name;
}

HProfKeyEnum ProfileKeyEnumCreate(HProfile handle, const char16_t* section) {
    CProfile* profile = GetProfile(handle, "prof");
    ASSERT_MSG(section, "sectionStr");
    profile->ParsePending();
    CProfileSection* sec = profile->m_sections.Find(section);
    // A missing section still yields a valid handle. Its enumerator returns null from the first
    // call on, even if the section is added later.
    return (HProfKeyEnum)HandleCreate(new CKeyEnum(profile, sec), "HProfKeyEnum", KEY_ENUM_KEY, nullptr, nullptr);
}

const char16_t* ProfileKeyEnumNext(HProfKeyEnum handle) {
    CKeyEnum* enumerator = HandleGetObjectAs<CKeyEnum>(handle, KEY_ENUM_KEY);
    ASSERT(enumerator);
    if (!enumerator->m_section)
        return nullptr;
    // m_started is set only once a key has been found, so with an empty section each call looks at
    // the head anew.
    CProfileKey* next = enumerator->m_started ? enumerator->m_section->m_keys.Next(enumerator->m_last)
                                              : enumerator->m_section->m_keys.Head();
    if (!next)
        return nullptr;
    enumerator->m_started = true;
    enumerator->m_last = next;
    return next->m_name;
}
