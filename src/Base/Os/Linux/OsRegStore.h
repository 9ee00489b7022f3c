// The configuration store's files: their in-memory form, reading, and the locked rewrite.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"

constexpr u32 OS_REG_ROOT_USER    = 0;
constexpr u32 OS_REG_ROOT_MACHINE = 1;

enum class OsRegKind { MISSING, TEXT, NUMBER };

struct OsRegValue : public CHashKeyStr {
    THashLink<OsRegValue> hashLink;
    char16_t*             name = nullptr;
    TArray<char16_t*>     parts{8};  // the line's values as read (null: never set)
};

struct OsRegSection : public CHashKeyStr {
    OsRegSection() : values(LINK_OFFSET(OsRegValue, hashLink), 8) {}

    THashLink<OsRegSection>         hashLink;
    char16_t*                       name = nullptr;
    THash<OsRegValue, CHashKeyStr>  values;  // in file order
};

class COsRegStore {
public:
    COsRegStore() = default;
    ~COsRegStore();
    COsRegStore(const COsRegStore&) = delete;
    COsRegStore& operator=(const COsRegStore&) = delete;

    OsRegSection* FindSection(const char16_t* path) const;
    OsRegSection* AddSection(const char16_t* path);          // FindSection, else a new empty section
    bool          KeyExists(const char16_t* path) const;     // the section or one below it
    bool          HasSubkeys(const char16_t* path) const;
    void          DeleteSection(const char16_t* path);
    static OsRegValue* FindValue(const OsRegSection* section, const char16_t* name);
    static void        DeleteValue(OsRegSection* section, const char16_t* name);
    // Replaces the value's line; text null writes the number.
    static void SetValue(OsRegSection* section, const char16_t* name, const char16_t* text, u32 number);
    // The value's kind and data: a text into text (terminated), a number into *number. A line
    // that does not read as either (a bad number or hex text) is MISSING.
    static OsRegKind ReadValue(const OsRegValue* value, TArray<char16_t>* text, u32* number);

    void Parse(const char16_t* text, u32 chars);     // adds what the profile text sets
    void Serialize(TArray<char16_t>* text) const;    // UTF-16 with a byte-order mark, CR LF lines

    THash<OsRegSection, CHashKeyStr> m_sections{LINK_OFFSET(OsRegSection, hashLink), 8};  // in file order
};

// The file of a root in the system's form; false when no folder can be found.
bool OsRegStoreFile(u32 root, char* out, u32 outBytes);
// Reads the root's file into store; a missing file is an empty store. False (logged) when the
// file exists but cannot be read.
bool OsRegStoreLoad(u32 root, COsRegStore* store);
// Runs change on the current contents of the user's file under its lock and, when it returns
// true, writes the result back (temporary file, fsync, rename). False when nothing was written
// because change declined or the file could not be locked, read or written (logged).
using OsRegChangeProc = bool (*)(COsRegStore* store, void* param);
bool OsRegStoreChange(OsRegChangeProc change, void* param);
