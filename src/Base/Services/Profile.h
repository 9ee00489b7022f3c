// Profiles: named sections of named keys, each key a list of text values, read from and saved
// to profile files (the grammar is Base/Rtl/ProfileText.h). Later files override earlier ones
// value by value: k=x,y,z followed in a later file by k=a leaves a, y, z.
//
//   Handles      HProfile ("HProfile"), HProfSectionEnum, HProfKeyEnum; closed with HandleClose
//   Files        ProfileCreate, ProfileAddFile, ProfileReadFailed, ProfileSave
//   Reading      ProfileGetString, ProfileGetInt, ProfileGetUnsigned, ProfileGetFloat,
//                ProfileGetValueCount
//   Changing     ProfileSetString, ProfileSetUnsigned
//   Kept values  ProfileReadInt, ProfileWriteInt: one integer of a profile file, read or changed
//                in one call
//   Enumerating  ProfileSectionEnumCreate, ProfileSectionEnumNext, ProfileKeyEnumCreate,
//                ProfileKeyEnumNext
//
// Section and key names compare without regard to ASCII case. Added files are read in the
// background and parsed at the next access. A returned string belongs to the profile and stays
// valid until that value is set again or the profile is destroyed. An enumerator keeps its
// profile alive until it is closed. A profile has no lock: one thread at a time uses it.
//
// Saving writes every value so that it reads back unchanged, with two limits of the format: a
// value that is empty (or never set) reads back as an empty value, or as no value at all when
// it is the key's last. The setters refuse what the format cannot hold (a double quote or CR in
// a value; "]", CR or LF in a section name; "=", ",", ";", CR, LF, a leading "[", edge
// whitespace or nothing as a key name): they log an Error and leave the profile as it was. A
// key read from a file under a name they refuse is not saved: it would not read back as itself.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"

// The most values one key holds: a file's values beyond it are dropped and the setters refuse
// an index at or above it, each with an Error log.
constexpr u32 PROFILE_MAX_VALUES = 4096;

HANDLE_DECLARE(HProfile);
HANDLE_DECLARE(HProfSectionEnum);
HANDLE_DECLARE(HProfKeyEnum);

// ---- Files -------------------------------------------------------------------------------------
HProfile ProfileCreate();  // an empty profile
// Opens the file (a disk path or an archive file path) for reading and queues it; 1, or 0 when
// it cannot be opened. Asserts "profile" and "path".
u32 ProfileAddFile(HProfile profile, const char16_t* path);
// 1 when a file added could not be read (a failed disk read, an archive stream that failed its
// check): its values are missing, not empty, and saving the profile over it would lose them.
// Parses the files still queued. Asserts "profile".
u32 ProfileReadFailed(HProfile profile);
// Writes the whole profile as UTF-16LE text with a byte-order mark, replacing the file's
// contents (a shorter text leaves no tail); 1, or 0 when the file cannot be opened for writing.
// The write completes in the background. Asserts "prof" and "path".
u32 ProfileSave(HProfile profile, const char16_t* path);

// ---- Reading (each asserts "profile", "sectionStr", "keyStr") ----------------------------------
// Value number index, or def (may be null) when the section, key or value is missing or empty.
const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key,
                                 const char16_t* def, u32 index);
// The value as a number with C base prefixes ("0x" hexadecimal, leading "0" octal), or def: a
// missing value silently, one that does not convert with an Error log; trailing characters
// after the number are logged (Perf) and the number is used.
s32   ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key, s32 def, u32 index);
u32   ProfileGetUnsigned(HProfile profile, const char16_t* section, const char16_t* key, u32 def, u32 index);
float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key, float def, u32 index);
// Values the key holds (never-set ones included); 0 when the section or key is missing.
u32 ProfileGetValueCount(HProfile profile, const char16_t* section, const char16_t* key);

// ---- Changing (each asserts "profile", "sectionStr", "keyStr") ---------------------------------
// Sets value number index (the list grows with never-set values). Asserts "valuestr".
void ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key,
                      const char16_t* value, u32 index);
void ProfileSetUnsigned(HProfile profile, const char16_t* section, const char16_t* key, u32 value,
                        u32 index);  // the value in decimal

// ---- Enumerating -------------------------------------------------------------------------------
// Section names in creation order; items made later are reached when they come after the
// enumerator's place. Creation asserts "prof"; Next asserts "enumerator".
HProfSectionEnum ProfileSectionEnumCreate(HProfile profile);
const char16_t*  ProfileSectionEnumNext(HProfSectionEnum enumerator);  // null at the end
// Key names of the section in creation order; a missing section ends at once. Asserts "prof"
// and "sectionStr".
HProfKeyEnum    ProfileKeyEnumCreate(HProfile profile, const char16_t* section);
const char16_t* ProfileKeyEnumNext(HProfKeyEnum enumerator);  // null at the end

// ---- Kept values -------------------------------------------------------------------------------
// One integer of the profile file at path (a disk path or an archive file path), which is read
// before and, by the write, saved after the call; the file's other sections and keys stay as
// they were. flags is 0. Each asserts "path", "section", "key".
s32 ProfileReadInt(const char16_t* path, const char16_t* section, const char16_t* key, s32 def, u32 flags);
// 1 when the file was written, 0 when it could not be opened for writing.
u32 ProfileWriteInt(const char16_t* path, const char16_t* section, const char16_t* key, s32 value, u32 flags);
