// Web addresses built from outside text: the wiki search of any typed units (unpaired surrogates
// and control units among them) into a buffer of any size, and the escaping of any bytes. The
// results stay in their buffers and are terminated there; the search address starts with the
// wiki's and carries nothing but escaped text, which reads back as a prefix of the text's bytes.
#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool Escaped(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
           c == '%';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes an escaped text stands for; false when a piece is not one the escaping writes.
bool Unescape(const char* text, size_t chars, std::string* out) {
    out->clear();
    for (size_t at = 0; at < chars;) {
        if (!Escaped(text[at]))
            return false;
        if (text[at] == '%') {
            if (at + 2 >= chars)
                return false;
            const int hi = HexValue(text[at + 1]), lo = HexValue(text[at + 2]);
            if (hi < 0 || lo < 0)
                return false;
            *out += (char)(hi * 16 + lo);
            at += 3;
        } else {
            *out += text[at] == '+' ? ' ' : text[at];
            ++at;
        }
    }
    return true;
}

constexpr char WIKI_SEARCH[] = "https://wiki.vyrelm.example/wiki/?search=";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096)
        return 0;
    UrlSetLanguage(data[0] % 12);
    const u32 chars = 1 + data[1] % 300;
    data += 2;
    size -= 2;

    // The escaping of the bytes as they are, into a room of chars.
    {
        std::string bytes((const char*)data, size);
        bytes = bytes.c_str();  // up to the first zero byte
        std::vector<char> out(chars + 16, '#');
        UrlEscape(out.data(), bytes.c_str(), chars);
        const size_t written = strnlen(out.data(), chars);
        if (written >= chars || out[chars] != '#')
            std::abort();
        std::string back;
        if (!Unescape(out.data(), written, &back) || bytes.compare(0, back.size(), back))
            std::abort();
        if (chars >= UrlEscapeSize(bytes.c_str()) && back != bytes)
            std::abort();
    }

    // The wiki search of the units, two bytes each.
    std::vector<char16_t> text(size / 2 + 1, 0);
    for (size_t i = 0; i + 1 < size; i += 2)
        text[i / 2] = (char16_t)(data[i] | data[i + 1] << 8);
    if (!text[0])
        return 0;
    std::vector<char> address(chars + 16, '#');
    UrlGetSearch(text.data(), chars, address.data());
    const size_t written = strnlen(address.data(), chars);
    if (written >= chars || address[chars] != '#')
        std::abort();
    const size_t prefix = sizeof(WIKI_SEARCH) - 1;
    if (std::strncmp(address.data(), WIKI_SEARCH, written < prefix ? written : prefix))
        std::abort();
    if (written > prefix) {
        // A piece cut at the end of the room may be left half; what comes before it is whole.
        size_t whole = written;
        for (size_t at = written > 2 ? written - 2 : prefix; at < written; ++at) {
            if (address[at] == '%' && at + 2 >= written)
                whole = at;
        }
        std::string back;
        if (!Unescape(address.data() + prefix, whole - prefix, &back))
            std::abort();
    }
    return 0;
}
