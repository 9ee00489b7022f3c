// The configuration store's file from arbitrary bytes (UTF-16 of either order or UTF-8, as the
// store reads it from disk): loading never asserts nor reads outside the text, every value reads
// as a text or a number, and a rewrite keeps what the reader found: the file the store writes
// back reads as the same sections and values, among them one text set from the input's tail.
#include "Base/Os/Linux/OsRegStore.h"
#include "Base/Rtl/ProfileText.h"
#include "Base/Rtl/Str.h"

#include "Support/FuzzTempDir.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The store as one text: each section and value the format can name again, with the value's
// kind and what it reads as.
std::u16string Dump(const COsRegStore& store) {
    std::u16string out;
    TArray<char16_t> text;
    for (const OsRegSection* section = store.m_sections.Head(); section; section = store.m_sections.Next(section)) {
        if (!ProfileTextSectionNameOk(section->name))
            continue;
        out += u"[" + std::u16string(section->name) + u"]\n";
        for (const OsRegValue* value = section->values.Head(); value; value = section->values.Next(value)) {
            u32 number = 0;
            const OsRegKind kind = COsRegStore::ReadValue(value, &text, &number);
            if (kind == OsRegKind::TEXT && (!text.Count() || text[text.Count() - 1]))
                abort();  // a text is terminated
            if (!ProfileTextKeyNameOk(value->name))
                continue;
            out += value->name;
            switch (kind) {
                case OsRegKind::MISSING: out += u"\x1Fmissing"; break;
                case OsRegKind::NUMBER: out += u"\x1Fnumber\x1F" + std::u16string(1, (char16_t)(number >> 16)) +
                                               std::u16string(1, (char16_t)number); break;
                case OsRegKind::TEXT: out += u"\x1Ftext\x1F" + std::u16string(text.Ptr()); break;
            }
            out += u"\n";
        }
    }
    return out;
}

std::string StoreFile() {
    static const std::string s_file = [] {
        const std::string config = vyfuzz::FuzzTempPath("config");
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        const std::string folder = config + "/Quillfen";
        if (!std::filesystem::create_directories(folder) && !std::filesystem::is_directory(folder))
            abort();
        char file[4096];
        if (!OsRegStoreFile(OS_REG_ROOT_USER, file, sizeof(file)) || file != folder + "/Registry.ini")
            abort();
        return std::string(file);
    }();
    return s_file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = StoreFile();
    FILE* out = fopen(file.c_str(), "wb");
    if (!out)
        abort();
    if (size)
        fwrite(data, 1, size, out);
    fclose(out);

    COsRegStore store;
    if (!OsRegStoreLoad(OS_REG_ROOT_USER, &store))
        abort();
    Dump(store);

    // A text of the input's last units (any but 0), set as the program sets one.
    std::u16string value;
    for (size_t at = size & ~(size_t)1; at >= 2 && value.size() < 64; at -= 2) {
        const char16_t unit = (char16_t)(data[at - 2] | data[at - 1] << 8);
        if (unit)
            value += unit;
    }
    COsRegStore::SetValue(store.AddSection(u"Fuzz\\Set"), u"Value", value.c_str(), 0);

    TArray<char16_t> text;
    store.Serialize(&text);
    COsRegStore back;
    back.Parse(text.Ptr(), text.Count());
    const OsRegSection* set = back.FindSection(u"Fuzz\\Set");
    const OsRegValue* line = set ? COsRegStore::FindValue(set, u"Value") : nullptr;
    TArray<char16_t> read;
    u32 number = 0;
    if (!line || COsRegStore::ReadValue(line, &read, &number) != OsRegKind::TEXT || read.Ptr() != value)
        abort();  // a set text reads back unchanged

    // Without the set value, what was read reads the same from the rewritten file.
    COsRegStore::DeleteValue(store.AddSection(u"Fuzz\\Set"), u"Value");
    COsRegStore::DeleteValue(back.AddSection(u"Fuzz\\Set"), u"Value");
    if (Dump(back) != Dump(store))
        abort();
    return 0;
}
