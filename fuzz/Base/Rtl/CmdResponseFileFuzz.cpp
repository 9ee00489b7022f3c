// Response files of arbitrary text, named on a command line ("@file") as a user may name one:
// UTF-16 of either order after its byte-order mark (an odd last byte among them), UTF-8 with or
// without its mark, nested names of the same file up to the depth and count limits. The parser
// reports through its callbacks, never asserts nor reads outside the file's text, and its values
// stay in their ranges; the restart's copy of the line without one option (CmdRemoveOption) reads
// the file too. The only file a name may reach is the input's own: every other "@" of the
// text as the parser decodes it becomes "#", so that no path in the input reads a file of the
// system (a device among them, whose read might not end).
#include "Base/Rtl/CmdParse.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/StrUtf8Unit.h"

#include "Support/FuzzTempDir.h"

#include "CmdFuzzKit.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const CmdDef s_defs[] = {
    {CMD_TYPE_SWITCH, u"log", 1},
    {CMD_TYPE_SWITCH | CMD_FLAG_DEFAULT_ON, u"sound", 2},
    {CMD_TYPE_STRING, u"authsrv", 3},
    {CMD_TYPE_UNSIGNED, u"fps", 4},
    {CMD_TYPE_INT, u"offset", 5},
    {CMD_TYPE_FLOAT, u"scale", 6},
    {CMD_TYPE_STRING | CMD_FLAG_CASE_SENSITIVE, u"Portal", 7},
    {CMD_KIND_REQUIRED | CMD_TYPE_STRING, nullptr, 8},
    {CMD_KIND_OPTIONAL | CMD_TYPE_UNSIGNED, nullptr, 9},
};

void KeepToken(const char16_t* token, void* param) {
    if (!token)
        std::abort();
    ++*(u32*)param;
}

// Whether the units at `at` (which holds "@") read "@resp" followed by the end or a blank: the
// file's own name, relative to the target's folder.
template <typename Unit>
bool NamesOwnFile(const Unit* text, size_t count, size_t at) {
    static const char s_word[] = "@resp";
    for (size_t i = 0; i < 5; ++i) {
        if (at + i >= count || text[at + i] != (Unit)s_word[i])
            return false;
    }
    const size_t next = at + 5;
    return next == count || text[next] == ' ' || text[next] == '\t' || text[next] == '\r' || text[next] == '\n';
}

// UTF-16 text: every "@" unit that does not name the file itself becomes "#".
void GuardUnits(std::u16string* units) {
    for (size_t at = 0; at < units->size(); ++at) {
        if ((*units)[at] == u'@' && !NamesOwnFile(units->data(), units->size(), at))
            (*units)[at] = u'#';
    }
}

// UTF-8 text as the runtime's lenient decoder reads it (an overlong form or a stray byte may also
// give "@"; the parser, which reads a whole four-byte sequence as a surrogate pair and otherwise
// decodes the same way, finds an "@" only where this reading does): the bytes of every decoded "@"
// that is not the single byte of the file's own name become "#", which decode alone and leave the
// units after them as they were.
void GuardBytes(std::string* bytes) {
    const u8* begin = (const u8*)bytes->data();
    const u8* end = begin + bytes->size();
    const u8* at = begin;
    char16_t unit;
    bool cut;
    while (const u8* next = StrUtf8NextUnit(at, end, &unit, &cut)) {
        if (unit == u'@') {
            const u8* lead = next - 1;
            const bool own = *lead == '@' && NamesOwnFile((const char*)begin, bytes->size(), (size_t)(lead - begin));
            if (!own) {
                for (const u8* p = at; p < next; ++p)
                    (*bytes)[(size_t)(p - begin)] = '#';
            }
        }
        at = next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 65536)
        return 0;
    // The first byte: the callbacks (bit 0) and the file's form (bits 1-2); the rest is the text.
    const bool withCallbacks = data[0] & 1;
    const u32 form = (data[0] >> 1) & 3;
    ++data;
    --size;
    std::string file;
    if (form < 2) {
        // UTF-16 after its mark, little-endian or big-endian; the input's last odd byte stays.
        std::u16string units;
        for (size_t i = 0; i + 1 < size; i += 2)
            units += (char16_t)(data[i] | data[i + 1] << 8);
        GuardUnits(&units);
        file = form ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t unit : units) {
            const char low = (char)(unit & 0xFF), high = (char)(unit >> 8);
            file += form ? std::string{high, low} : std::string{low, high};
        }
        if (size & 1)
            file += (char)data[size - 1];
    } else {
        // UTF-8 without its mark, or with it; a text that begins like UTF-16's mark is no UTF-8.
        std::string text((const char*)data, size);
        if (form == 2 && size >= 2 && ((u8)text[0] == 0xFF || (u8)text[0] == 0xFE) && (u8)text[1] == ((u8)text[0] ^ 1))
            text[0] = '#';
        GuardBytes(&text);
        file = (form == 3 ? "\xEF\xBB\xBF" : "") + text;
    }
    const std::string path = vyfuzz::FuzzTempPath("resp");
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
        std::abort();
    fwrite(file.data(), 1, file.size(), out);
    fclose(out);

    // Names inside the file are relative to the target's folder.
    static const bool s_moved = chdir(vyfuzz::FuzzTempDir().c_str()) == 0;
    if (!s_moved)
        std::abort();
    const std::u16string line = u"-log @" + vyfuzz::FuzzWidePath(path) + u" x";
    cmdfuzz::ParseAndCheck(s_defs, withCallbacks, line.c_str());

    // The restart's copy of the line without a string option reads the file as the parse did.
    u32 kept = 0;
    CmdRemoveOption(s_defs, sizeof(s_defs) / sizeof(s_defs[0]), 3, line.c_str(), KeepToken, &kept);
    if (!kept)
        std::abort();  // "-log" and the file's name stay
    return 0;
}
