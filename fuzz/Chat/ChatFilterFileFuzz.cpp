// Chat filter files from arbitrary bytes, read through the profile reader as the game reads them.
// The first byte picks the file: even the player's "ChatFilter.ini" in the user's data folder, odd
// the server's message-of-the-day file (archive file 10); the rest is the file. A few lines then
// pass the filter: nothing asserts or reads outside the text, and each line is either emptied
// (suppressed) or keeps its length with every changed unit turned into '-'.
#include "Chat/Chat.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Net/Const/ConstFilter.h"

#include "Support/FuzzTempDir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const ChatProcs s_procs = {
    [](u32) {},
    [](const char16_t*, void (*)(void*, const char16_t*), void*) {},
    [] { return 0u; },
    [](const u8*) -> const char16_t* { return nullptr; },
    [] { return 0u; },  // the server's file has arrived
};

const char16_t* const s_lines[] = {
    u"hello there",
    u"Darn it, said the zorp.",
    u"SPAM spam and more spam",
    u"\"quoted\" words: a, b; c<d>e",
    u"",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 16))
        return 0;
    static HArchive   s_archive;
    static const bool s_ready = [] {
        setenv("XDG_DATA_HOME", vyfuzz::FuzzTempDir().c_str(), 1);
        std::filesystem::create_directories(vyfuzz::FuzzTempPath("Vyrelm"));
        s_archive = ArchiveOpen(vyfuzz::FuzzWidePath(vyfuzz::FuzzTempPath("chat.dat")).c_str(),
                                FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        if (!s_archive)
            return false;
        ArchiveSetDefault(s_archive);
        std::atexit([] {
            FileArchiveFlush(s_archive, 1);
            HandleClose(s_archive);
        });
        ChatSetProcsForTest(&s_procs);
        return true;
    }();
    if (!s_ready)
        return 0;
    static const std::string s_player = vyfuzz::FuzzTempPath("Vyrelm/ChatFilter.ini");
    const bool player = !(data[0] & 1);
    if (player) {
        FILE* f = std::fopen(s_player.c_str(), "wb");
        if (!f)
            return 0;
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        std::remove(s_player.c_str());
        u32   error = 0;
        HFile file = FileOpenId(10, FILE_OPEN_WRITE | FILE_OPEN_RESIZE, &error);
        if (!file)
            return 0;
        FileWrite(file, data + 1, (u32)(size - 1));
        HandleClose(file);
    }
    ChatFilterResetForTest();
    for (const char16_t* line : s_lines) {
        std::u16string text(line), builtIn(line);
        ConstFilterChat(builtIn.data(), 1);
        ChatFilterApply(text.data(), 1);
        const size_t length = std::char_traits<char16_t>::length(text.c_str());
        if (!length)
            continue;
        if (length != builtIn.size())
            abort();
        for (size_t i = 0; i < length; ++i) {
            if (text[i] != builtIn[i] && text[i] != u'-')
                abort();
        }
    }
    return 0;
}
