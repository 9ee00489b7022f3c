// The local profile: section "Prefs" of a profile text kept in the archive. Every local flag (0
// or 1), every enum's choice index, every local value's stored form as unsigned decimal, every
// local string as text. A value that does not read keeps its default and is reported; the
// damaged text itself is kept beside the data as "Prefs.bad" when the profile is next written.
#include "Pref/Pref.h"

#include "Base/Os/DataFolder.h"
#include "Base/Os/Err.h"
#include "Base/Os/OsError.h"
#include "Base/Os/OsFileWrite.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"

namespace {

const char16_t* const SECTION = u"Prefs";
constexpr u32 PATH_CHARS = 520;

TArray<u8> s_damagedText;  // the text of a damaged profile until it is kept as "Prefs.bad"
bool       s_damaged;
// The profile whose read failed (empty when none): it is not written over this run.
char16_t   s_unreadable[PATH_CHARS];

// Unsigned decimal, the whole text; false for anything else.
bool ParseUnsigned(const char16_t* text, u32* value) {
    u64 number = 0;
    if (!*text)
        return false;
    for (const char16_t* c = text; *c; ++c) {
        if (*c < u'0' || *c > u'9')
            return false;
        number = number * 10 + (u32)(*c - u'0');
        if (number > 0xFFFFFFFFull)
            return false;
    }
    *value = (u32)number;
    return true;
}

// The key's number: true with *value when it holds one; a missing key is no damage.
bool ReadNumber(HProfile profile, const char16_t* name, u32* value) {
    const char16_t* text = ProfileGetString(profile, SECTION, name, nullptr, 0);
    if (!text)
        return false;
    if (ParseUnsigned(text, value))
        return true;
    LogMsg(LOG_ERROR, "Pref: Local preference %S holds no number: \"%S\"; the default stays", name, text);
    s_damaged = true;
    return false;
}

void KeepDamagedText(const char16_t* path) {
    s_damagedText.Clear();
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return;
    u32 bytes = 0;
    void* data = FileLock(file, &bytes);
    s_damagedText.Append((const u8*)data, bytes);
    FileUnlock(file, data);
    HandleClose(file);
}

// Writes the damaged text read at start beside the data once, before it is overwritten.
void SaveDamagedText() {
    if (!s_damaged)
        return;
    s_damaged = false;
    char16_t folder[OS_DATA_FOLDER_CHARS];
    char16_t path[PATH_CHARS];
    OsGetDataFolder(ARRAY_COUNT(folder), folder);
    PathCombine(path, folder, u"Prefs.bad", ARRAY_COUNT(path));
    // The text holds the login e-mail: the copy is the user's alone (the data folder may be
    // readable by others), and it replaces an older copy whole.
    if (!OsFileWriteReplace(path, s_damagedText.Ptr(), s_damagedText.Count(), OS_FILE_WRITE_PRIVATE))
        LogMsg(LOG_ERROR, "Pref: Could not keep the damaged preferences as %S (error %u)", path, OsGetLastError());
    s_damagedText.Free();
}

}  // namespace

u32 PrefLocalRead(const char16_t* path) {
    ASSERT(path);
    s_unreadable[0] = 0;
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path)) {
        HandleClose(profile);
        return 0;
    }
    if (ProfileReadFailed(profile)) {
        HandleClose(profile);
        LogMsg(LOG_ERROR, "Pref: The local profile %S could not be read; the defaults stay and the profile is not written over", path);
        StrCopy(s_unreadable, path, ARRAY_COUNT(s_unreadable));
        return 0;
    }
    s_damaged = false;
    u32 number;
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = *PrefGetFlagInfo(pref);
        if (info.location == PREF_LOCATION_LOCAL && ReadNumber(profile, info.name, &number))
            PrefStoreFlag(pref, number, false);
    }
    for (u32 pref = 0; pref < PREF_ENUMS; ++pref) {
        const PrefEnumInfo& info = *PrefGetEnumInfo(pref);
        if (!ReadNumber(profile, info.name, &number))
            continue;
        if (number >= info.choiceCount) {
            LogMsg(LOG_ERROR, "Pref: Local preference %S holds choice %u of %u; the default stays", info.name, number,
                   info.choiceCount);
            s_damaged = true;
            continue;
        }
        PrefStoreEnumIndex(pref, number, false);
    }
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo& info = *PrefGetValueInfo(pref);
        if (info.location == PREF_LOCATION_LOCAL && ReadNumber(profile, info.name, &number))
            PrefStoreValueFromStored(pref, (i32)number, false);
    }
    for (u32 pref = 0; pref < PREF_STRINGS; ++pref) {
        const PrefStringInfo& info = *PrefGetStringInfo(pref);
        if (info.location != PREF_LOCATION_LOCAL)
            continue;
        if (const char16_t* text = ProfileGetString(profile, SECTION, info.name, nullptr, 0))
            PrefStoreString(pref, text, false);
    }
    HandleClose(profile);
    if (s_damaged)
        KeepDamagedText(path);
    return 1;
}

u32 PrefLocalWrite(const char16_t* path) {
    ASSERT(path);
    if (s_unreadable[0] && !StrCmp(s_unreadable, path)) {
        LogMsg(LOG_DEBUG, "Pref: The local profile %S is left as it is: it could not be read", path);
        return 1;
    }
    HProfile profile = ProfileCreate();
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = *PrefGetFlagInfo(pref);
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetUnsigned(profile, SECTION, info.name, PrefGetFlag(pref) ? 1 : 0, 0);
    }
    for (u32 pref = 0; pref < PREF_ENUMS; ++pref)
        ProfileSetUnsigned(profile, SECTION, PrefGetEnumInfo(pref)->name, PrefGetEnumIndex(pref), 0);
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo& info = *PrefGetValueInfo(pref);
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetUnsigned(profile, SECTION, info.name, (u32)PrefGetStoredValue(pref), 0);
    }
    for (u32 pref = 0; pref < PREF_STRINGS; ++pref) {
        const PrefStringInfo& info = *PrefGetStringInfo(pref);
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetString(profile, SECTION, info.name, PrefGetString(pref), 0);
    }
    SaveDamagedText();
    const u32 saved = ProfileSave(profile, path);
    HandleClose(profile);
    return saved;
}
