// Writing a profile back as a profile file.
#include "Base/Services/ProfilePrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/ProfileText.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr u32 SAVE_RESERVE_CHARS = 65536;

void AppendText(TArray<char16_t>* text, const char16_t* str) {
    text->Append(str, StrLen(str), __FILE__, __LINE__);
}

}  // namespace

u32 ProfileSave(HProfile handle, const char16_t* path) {
    CProfile* profile = HandleGetObjectAs<CProfile>(handle, HandleKey("prof"));
    ASSERT_MSG(profile, "prof");
    ASSERT(path);
    // Files still pending are read first, so that saving over one of them is no sharing conflict.
    profile->ParsePending();
    // Without the resize flag a shorter text would leave the old file's tail, read as more lines.
    HFile file = FileOpen(path, FILE_OPEN_WRITE | FILE_OPEN_RESIZE, nullptr);
    if (!file)
        return 0;

    TArray<char16_t> text;
    text.Resize(SAVE_RESERVE_CHARS, 0, __FILE__, __LINE__);
    text.Add(0xFEFF, __FILE__, __LINE__);
    for (CProfileSection* section = profile->m_sections.Head(); section; section = profile->m_sections.Next(section)) {
        text.Add(u'[', __FILE__, __LINE__);
        AppendText(&text, section->m_name);
        AppendText(&text, u"]\r\n");
        for (CProfileKey* key = section->m_keys.Head(); key; key = section->m_keys.Next(key)) {
            // A key read from a file under a name the setters refuse does not read back as
            // itself: one that begins with ";" (read right after a section's "]") reads as a
            // comment, which leaves its value's quotes open over the lines after it, one that
            // began with a zero unit (empty) as a key named by its value. It is left out.
            if (!ProfileTextKeyNameOk(key->m_name))
                continue;
            AppendText(&text, key->m_name);
            text.Add(u'=', __FILE__, __LINE__);
            for (u32 i = 0; i < key->m_values.Count(); ++i) {
                if (i)
                    text.Add(u',', __FILE__, __LINE__);
                ProfileTextAppendValue(&text, key->Value(i));
            }
            AppendText(&text, u"\r\n");
        }
        AppendText(&text, u"\r\n");
    }
    FileWrite(file, text.Ptr(), text.Bytes());
    HandleClose(file);
    return 1;
}
