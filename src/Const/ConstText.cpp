/*
 * Builds the archive file names of every text language once, on first request, and serves them as
 * one pointer list per language. It also keeps a pointer to the enciphered-id bit set, which a
 * test can replace.
 */
#include "Const/ConstText.h"
#include "Const/ConstTest.h"
#include "Const/ConstTxtEmbTable.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"

namespace {

// lists points into names of the same object, so a copy would still refer to the original's
// characters. That is why Names returns a reference.
struct FileNames {
    char16_t        names[CONST_TEXT_LANGUAGES][CONST_TEXT_FILES][FILE_ID_PATH_CHARS];
    const char16_t* lists[CONST_TEXT_LANGUAGES][CONST_TEXT_FILES];
};

const FileNames& Names() {
    // A local static is initialised once even when threads race to the first call, and the static
    // storage inside keeps the returned pointers valid.
    static const FileNames* s_names = [] {
        static FileNames names = {};
        for (u32 language = 0; language < CONST_TEXT_LANGUAGES; ++language) {
            const u32 base = constdata::g_textFileBase[language];
            for (u32 n = 0; n < CONST_TEXT_FILES; ++n) {
                // Base 0 means no files, so all 99 entries become null instead of names made from
                // ids 0 to 98.
                if (!base) {
                    names.lists[language][n] = nullptr;
                    continue;
                }
                MakeArchiveFilePath(base + n, names.names[language][n]);
                names.lists[language][n] = names.names[language][n];
            }
        }
        return &names;
    }();
    return *s_names;
}

// Our data set stores no text enciphered.
const u8  s_enciphered[CONST_TEXT_ENCIPHERED_BYTES] = {};
// A replacement must span (100298 + 7) / 8 = 12538 bytes, enough for one bit per id.
const u8* s_encipheredSet = s_enciphered;

}  // namespace

const char16_t* const* ConstTextGetLanguageFileIds(u32 language) {
    ASSERT_MSG(language < CONST_TEXT_LANGUAGES, "index < arrsize(s_fileId)");
    return Names().lists[language];
}

const u8* ConstTextGetEncipheredIds() {
    return s_encipheredSet;
}

// Reads the pointer on each call, so a set installed later is seen by the next caller.
const void* ConstTxtEmbGetStringTable() {
    return ConstTextGetEncipheredIds();
}

void ConstTextSetEncipheredForTest(const u8* bits) {
    s_encipheredSet = bits ? bits : s_enciphered;
}
