// Coded strings from outside: validation never asserts, and every string it accepts decodes over
// cached strings (placeholders, fix-up tags, nested parameters, ids beyond the files) in each
// language with fix-ups, of either gender, without failing a check of the decoder; what code then
// does with it (nests it in strings of its own as deep as it may, joins, appends, re-encodes and
// resolves it, the input itself standing in for a resolved name) neither fails a check of the
// encoder nor makes a string the decoder refuses.
#include "Engine/Text/Text.h"
#include "Engine/Text/TextInt.h"

#include "Base/Os/Types.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

#include "Support/FuzzTempDir.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr u32 PER_FILE = 8;
constexpr u32 LANGUAGES_OF_FIXUPS[6] = {0, 3, 1, 2, 4, 5};

// Strings of the fixture: placeholders by their found names, tags, markup, escapes.
const char16_t* const STRINGS[2 * PER_FILE] = {
    u"",
    u"\u0155\u0105\u0110\u01B3% gold",                  // value 1
    u"[an] c\u00E4\u0192\u0231%",                       // text 1
    u"[the] c\u00E4\u0192\u0231%[s] <b>%%</b>",
    u"[proper]London",
    u"\u0124\u0188\u0147s% and \u016C\u00D3\u023E\u00F0% \u0150\u00CF\u01FE\u0181%",
    u"\\[x\\] [zz] [b] [m]word[e]",
    u"[ein] [f]Axt [den] [pf]xs[en]",
    u"\uCC45[dx3138r] [le] [un] [il]",
    u"1[sep]234[plur]%abc",
    u"%",
    u"%\u0155\u0105\u0110",
    u"[\"x\"] [mmuu8m\"y\"]",
    u"[",
    u"\u0185\u01C7p\u01E1%\u01FF\u01AB\u019C\u0193%\u0130\u023E\u024E\u0158%\u01C9\u0100\u01D7\u00FA%",
    u"end c\u00E4\u0192\u0231%c\u00E4\u0192\u0231%",  // text 1 twice: doubles a level when nested
};

void Record(std::string* out, const char16_t* text) {
    const u32 chars = StrLen(text);
    const u32 bytes = 6 + 2 * chars;
    const u8  header[6] = {(u8)bytes, (u8)(bytes >> 8), 0, 0, 16, 0};
    out->append((const char*)header, 6);
    for (u32 i = 0; i < chars; ++i) {
        out->push_back((char)(text[i] & 0xFF));
        out->push_back((char)(text[i] >> 8));
    }
}

std::vector<std::u16string> g_names;
PropContext*                g_context = nullptr;

// The strings live in a context of the fuzzer's own, destroyed at exit so that the cache closes
// the files it still holds open.
void Teardown() {
    PropContextSet(nullptr);
    PropContextDestroy(g_context);
}

void Setup() {
    g_context = PropContextCreate(0);
    PropContextSet(g_context);
    atexit(Teardown);
    for (u32 file = 0; file < 2; ++file) {
        std::string contents;
        for (u32 i = 0; i < PER_FILE; ++i)
            Record(&contents, STRINGS[file * PER_FILE + i]);
        const std::string path = vyfuzz::FuzzTempPath("strings" + std::to_string(file));
        std::ofstream(path, std::ios::binary) << contents;
        g_names.push_back(std::u16string(path.begin(), path.end()));
    }
    const char16_t* names[2] = {g_names[0].c_str(), g_names[1].c_str()};
    TextCacheInit([](u32) {}, PER_FILE);
    for (u32 language : LANGUAGES_OF_FIXUPS)
        TextCacheSetFiles(language, 2, names);
}

u32 g_results = 0;
void Take(void*, const char16_t* text) {
    g_results += StrLen(text) != 0xFFFFFFFF;
}

// The input, for resolving: each third id resolves to nothing, each third to a string of the
// fixture, the rest to the input itself.
const char16_t* g_input = nullptr;
const char16_t* Resolve(u32 value) {
    switch (value % 3) {
    case 0: return nullptr;
    case 1: return TextEncodeIdParams(value % (2 * PER_FILE), {{TEXT_PARAM_VALUE_1, value}});
    default: return g_input;
    }
}

void Decode(const char16_t* coded) {
    TextDecodeAsync(coded, &Take, nullptr);
}

// What views and clients do with a validated outside string.
void UseInCode(const char16_t* input, u32 seed) {
    g_input = input;
    const char16_t* nested = input;
    for (u32 level = 0; level < TEXT_NEST_MAX; ++level) {
        nested = TextEncodeIdParams((seed + level) % (2 * PER_FILE),
                                    {{TEXT_PARAM_CODED_1 + (seed + level) % 3, nested}, {TEXT_PARAM_VALUE_1, level}});
    }
    Decode(nested);
    Decode(TextConcatCoded(input, nested));
    Decode(TextConcatIdParams(input, 2, {{TEXT_PARAM_LITERAL_1, u"a[b]"}}));
    TArray<char16_t> buffer;
    TextAppendCodedTo(&buffer, input);
    TextAppendIdParamsTo(&buffer, 3, {{TEXT_PARAM_CODED_1, input}});
    Decode(buffer.Ptr());
    Decode(TextReencodeParams(input, {{TEXT_PARAM_CODED_1 + 1, input}, {TEXT_PARAM_VALUE_1, seed}}));
    Decode(TextResolveParams(input, TEXT_PARAM_RESOLVE_1, TEXT_PARAM_KIND_LAST, Resolve));
    Decode(TextResolveParams(input, TEXT_PARAM_VALUE_1, TEXT_PARAM_VALUE_1 + 5, Resolve));
    g_input = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_setup = (Setup(), true);
    (void)s_setup;
    if (size > 0x4000)
        return 0;
    std::vector<char16_t> words(size / 2 + 1);
    std::memcpy(words.data(), data, size / 2 * 2);
    words[size / 2] = 0;
    if (!TextValidateCoded(words.data()))
        return 0;
    TextSetLanguage(LANGUAGES_OF_FIXUPS[size % 6]);
    TextSetFeminine((u32)(size / 6) & 1);
    Decode(words.data());
    UseInCode(words.data(), (u32)(size / 12));
    for (u32 frame = 0; frame < 40; ++frame)
        TextCacheUpdate(16);
    TextDecodeCancel(&Take, nullptr);
    // No file stays open between inputs: a file still loading is read to its end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!TextGetContext()->cache.m_loadingList.IsEmpty() && std::chrono::steady_clock::now() < end) {
        TextCacheUpdate(16);
        std::this_thread::yield();
    }
    TextCacheUpdate(61000);  // strings of ids beyond the files go again
    TextRecycleBuffers();
    return 0;
}
