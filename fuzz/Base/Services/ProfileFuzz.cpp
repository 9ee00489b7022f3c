// Profile files from arbitrary bytes, read through the file interface as the game reads them:
// parsing never asserts nor reads outside the text, every value the enumerators reach answers
// the typed getters, and a profile saves and reads back the same (but for the keys read under
// names the setters refuse, which saving leaves out).
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/ProfileText.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"

#include "Support/FuzzTempDir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::u16string Folder() {
    return vyfuzz::FuzzWidePath(vyfuzz::FuzzTempDir());
}

std::string Narrow(const std::u16string& wide) {
    std::string out;
    for (char16_t ch : wide)
        out += ch == u'\\' ? '/' : (char)ch;
    return out;
}

// The profile as one text (empty and never-set values alike, trailing empty ones dropped, as
// the format keeps them), without the keys whose names the setters refuse.
std::u16string Dump(HProfile p) {
    std::u16string out;
    HProfSectionEnum sections = ProfileSectionEnumCreate(p);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        out += u"[" + std::u16string(section) + u"]\n";
        HProfKeyEnum keys = ProfileKeyEnumCreate(p, section);
        while (const char16_t* key = ProfileKeyEnumNext(keys)) {
            const u32 count = ProfileGetValueCount(p, section, key);
            std::u16string values;
            u32 kept = 0;
            for (u32 i = 0; i < count; ++i) {
                const char16_t* value = ProfileGetString(p, section, key, u"", i);
                if (!ProfileTextValueOk(value))
                    abort();  // the reader never keeps a quote or a CR
                ProfileGetInt(p, section, key, 0, i);
                ProfileGetUnsigned(p, section, key, 0, i);
                ProfileGetFloat(p, section, key, 0.0f, i);
                values += u"\x1F" + std::u16string(value);
                if (value[0])
                    kept = (u32)values.size();
            }
            if (ProfileTextKeyNameOk(key))
                out += key + values.substr(0, kept) + u"\n";
        }
        HandleClose(keys);
    }
    HandleClose(sections);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string in = Folder() + u"\\in.ini";
    const std::u16string out = Folder() + u"\\out.ini";
    FILE* file = fopen(Narrow(in).c_str(), "wb");
    if (!file)
        abort();
    if (size)
        fwrite(data, 1, size, file);
    fclose(file);

    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, in.c_str()))
        abort();
    const std::u16string before = Dump(profile);
    if (ProfileSave(profile, out.c_str()) != 1)
        abort();
    HandleClose(profile);

    HProfile back = ProfileCreate();
    if (!ProfileAddFile(back, out.c_str()))
        abort();
    const std::u16string after = Dump(back);
    HandleClose(back);
    if (after != before)
        abort();
    return 0;
}
