// Test helpers of the path layer: a private temporary directory and conversions between the
// program's wide paths ('\' between components) and std::filesystem paths.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vytest {

namespace fs = std::filesystem;

// The program's form of a UTF-8 path (ASCII and two-byte characters are enough for tests).
inline std::u16string Wide(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char b = (unsigned char)utf8[i];
        if (b >= 0xC0 && b < 0xE0 && i + 1 < utf8.size()) {
            out += (char16_t)(((b & 0x1F) << 6) | ((unsigned char)utf8[++i] & 0x3F));
        } else if (b >= 0xE0 && i + 2 < utf8.size()) {
            char16_t unit = (char16_t)(((b & 0x0F) << 12) | (((unsigned char)utf8[i + 1] & 0x3F) << 6) |
                                       ((unsigned char)utf8[i + 2] & 0x3F));
            out += unit;
            i += 2;
        } else {
            out += b == '/' ? u'\\' : (char16_t)b;
        }
    }
    return out;
}
inline std::u16string Wide(const fs::path& path) { return Wide(path.string()); }

// A file's bytes, all of them (none when it cannot be read). Read in blocks: a character at a
// time through stream iterators costs seconds a program image in the unoptimised test build.
inline std::string ReadWholeFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string   bytes;
    std::string   block(1 << 16, '\0');
    while (file.read(block.data(), (std::streamsize)block.size()) || file.gcount() > 0)
        bytes.append(block.data(), (size_t)file.gcount());
    return bytes;
}

inline std::string Narrow(const std::u16string& wide) {
    std::string out;
    for (char16_t ch : wide) {
        if (ch == u'\\')
            out += '/';
        else if (ch < 0x80)
            out += (char)ch;
        else if (ch < 0x800) {
            out += (char)(0xC0 | (ch >> 6));
            out += (char)(0x80 | (ch & 0x3F));
        } else {
            out += (char)(0xE0 | (ch >> 12));
            out += (char)(0x80 | ((ch >> 6) & 0x3F));
            out += (char)(0x80 | (ch & 0x3F));
        }
    }
    return out;
}

// A fresh directory under the system's temporary folder, removed with its contents afterwards.
// The fixture restores the current directory it found.
//
// A test program that starts itself again (a death test's child, a helper process) runs the
// fixture's SetUp in the child, which dies without its TearDown. So each folder's name carries
// the pid of the process's parent, and a TearDown also removes the folders of its own children:
// "vy-oslayer-p<parent pid>-XXXXXX".
class TempDirTest : public testing::Test {
protected:
    void SetUp() override {
        m_savedCwd = fs::current_path();
        std::string templ =
            (fs::temp_directory_path() / ("vy-oslayer-p" + std::to_string(getppid()) + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        m_dir = fs::canonical(templ);
    }
    void TearDown() override {
        fs::current_path(m_savedCwd);
        RemoveTree(m_dir);
        const std::string children = "vy-oslayer-p" + std::to_string(getpid()) + "-";
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::temp_directory_path(), ignored)) {
            if (!entry.path().filename().string().compare(0, children.size(), children))
                RemoveTree(entry.path());
        }
    }

    static void RemoveTree(const fs::path& dir) {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }

    fs::path       Path(const std::string& rel) const { return m_dir / rel; }
    std::u16string WidePath(const std::string& rel) const { return Wide(m_dir / rel); }
    static void    Touch(const fs::path& path, size_t bytes = 0) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (size_t i = 0; i < bytes; ++i)
            std::fputc('x', f);
        std::fclose(f);
    }

    fs::path m_dir;
    fs::path m_savedCwd;
};

}  // namespace vytest
