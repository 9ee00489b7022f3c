/*
 * Reads or changes one integer through a profile that exists only for the call: it is created,
 * given the file, used and closed, so nothing is kept from one call to the next.
 */
#include "Base/Services/Profile.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"

s32 ProfileReadInt(const char16_t* path, const char16_t* section, const char16_t* key, s32 def, u32 flags) {
    ASSERT(path);
    ASSERT(section);
    ASSERT(key);
    ASSERT(!flags);
    HProfile profile = ProfileCreate();
    s32 value = def;
    if (ProfileAddFile(profile, path))
        value = ProfileGetInt(profile, section, key, def, 0);
    HandleClose(profile);
    return value;
}

u32 ProfileWriteInt(const char16_t* path, const char16_t* section, const char16_t* key, s32 value, u32 flags) {
    ASSERT(path);
    ASSERT(section);
    ASSERT(key);
    ASSERT(!flags);
    HProfile profile = ProfileCreate();
    ProfileAddFile(profile, path);  // a missing file starts empty
    char16_t text[16];
    StrPrintf(text, 16, u"%d", value);
    // Replaces value number 0 alone: a key holding 5,6,7 set to 9 is saved as 9,6,7.
    ProfileSetString(profile, section, key, text, 0);
    const u32 saved = ProfileSave(profile, path);
    HandleClose(profile);
    return saved;
}
