// The local profile from arbitrary bytes, read as the start reads it: reading never asserts nor
// reads outside the text, every enum holds one of its choices, every value is one its clamp keeps,
// and the profile the store then writes reads back into the same store.
#include "Base/Os/DataFolder.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Pref/Pref.h"
#include "Pref/PrefTest.h"

#include "Support/FuzzTempDir.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The local preferences as the store holds them.
std::vector<u32> Snapshot() {
    std::vector<u32> out;
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref)
        if (PrefGetFlagInfo(pref)->location == PREF_LOCATION_LOCAL)
            out.push_back(PrefGetFlag(pref) ? 1 : 0);
    for (u32 pref = 0; pref < PREF_ENUMS; ++pref)
        out.push_back(PrefGetEnumIndex(pref));
    for (u32 pref = 0; pref < PREF_VALUES; ++pref)
        if (PrefGetValueInfo(pref)->location == PREF_LOCATION_LOCAL)
            out.push_back((u32)PrefGetStoredValue(pref));
    for (u32 pref = 0; pref < PREF_STRINGS; ++pref) {
        if (PrefGetStringInfo(pref)->location != PREF_LOCATION_LOCAL)
            continue;
        const char16_t* text = PrefGetString(pref);
        const u32       chars = StrLen(text);
        if (chars >= PREF_STRING_CHARS)
            abort();
        out.push_back(chars);
        out.insert(out.end(), text, text + chars);
    }
    return out;
}

// Every enum's index is a choice and every value one its clamp keeps.
void CheckStore() {
    for (u32 pref = 0; pref < PREF_ENUMS; ++pref)
        if (PrefGetEnumIndex(pref) >= PrefGetEnumInfo(pref)->choiceCount)
            abort();
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo& info = *PrefGetValueInfo(pref);
        if (info.clampProc && info.clampProc(pref, PrefGetValue(pref)) != PrefGetValue(pref))
            abort();
    }
}

// Waits for the background write of the file by opening it for reading.
void WaitWritten(const std::u16string& path) {
    HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
    if (!file)
        abort();
    u32   bytes = 0;
    void* data = FileLock(file, &bytes);
    FileUnlock(file, data);
    HandleClose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 65536)
        return 0;
    static const std::u16string s_input = vyfuzz::FuzzWidePath(vyfuzz::FuzzTempPath("Prefs.ini"));
    static const std::u16string s_written = vyfuzz::FuzzWidePath(vyfuzz::FuzzTempPath("Written.ini"));
    static const bool s_folder = [] {
        // A damaged profile is kept as "Prefs.bad" in the data folder: the fuzz folder's.
        OsSetDataFolder(vyfuzz::FuzzWidePath(vyfuzz::FuzzTempPath("data")).c_str());
        return true;
    }();
    (void)s_folder;
    FILE* file = fopen(vyfuzz::FuzzTempPath("Prefs.ini").c_str(), "wb");
    if (!file)
        abort();
    if (size)
        fwrite(data, 1, size, file);
    fclose(file);

    PrefStopForTest();
    PrefInit();
    PrefLocalRead(s_input.c_str());
    CheckStore();
    const std::vector<u32> read = Snapshot();
    if (!PrefLocalWrite(s_written.c_str()))
        abort();
    WaitWritten(s_written);

    PrefStopForTest();
    PrefInit();
    if (!PrefLocalRead(s_written.c_str()))
        abort();
    CheckStore();
    if (Snapshot() != read)
        abort();
    PrefStopForTest();
    return 0;
}
