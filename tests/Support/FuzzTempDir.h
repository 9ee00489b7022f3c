// A fuzz program's private temporary folder: made under $TMPDIR (or /tmp) on first use and
// removed with everything in it when the program exits normally. scripts/fuzz also gives each
// target a TMPDIR of its own and removes it, so that a run ended by a finding leaves nothing.
#pragma once

#include "Base/Rtl/Exe/File.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vyfuzz {

// The folder's system path (no trailing '/').
inline const std::string& FuzzTempDir() {
    static std::string s_folder;
    if (s_folder.empty()) {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vy-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            abort();
        s_folder = pattern;
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(s_folder, ignored);
        });
    }
    return s_folder;
}

// The system path of `name` inside the folder.
inline std::string FuzzTempPath(const std::string& name) {
    return FuzzTempDir() + "/" + name;
}

// The program's wide form of a system path ('\' between components; ASCII paths only).
inline std::u16string FuzzWidePath(const std::string& path) {
    std::u16string wide;
    for (char ch : path)
        wide += ch == '/' ? u'\\' : (char16_t)(unsigned char)ch;
    return wide;
}

// An archive of the program's own in the folder, opened read-write by the first call (which names
// its file) and made the default archive; flushed and closed when the program exits normally.
// Null when it cannot be opened.
inline HArchive FuzzDefaultArchive(const std::string& name) {
    static HArchive s_archive = [&name] {
        const HArchive archive =
            ArchiveOpen(FuzzWidePath(FuzzTempPath(name)).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        if (!archive)
            return archive;
        ArchiveSetDefault(archive);
        atexit([] {
            FileArchiveFlush(s_archive, 1);
            HandleClose(s_archive);
        });
        return archive;
    }();
    return s_archive;
}

}  // namespace vyfuzz
