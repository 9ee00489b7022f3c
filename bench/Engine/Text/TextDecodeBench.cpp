// Decoding cached coded strings with two numbers: a string of the string files with two value
// placeholders, formatted with digit separators and plural markers and passed through the
// fix-ups. The peer is ICU's MessageFormat formatting the same pattern with two integers. Check:
// the text of the last decode of the loop, made once more after it.
#include "BenchReport.h"

#include "Engine/Text/Text.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr u32 DECODES = 100000;

// "%V1% of %V2% items were sold." with the placeholder names of the string files.
const char16_t PATTERN[] = u"%\u0155\u0105\u0110\u01B3% of %\u0150\u00CF\u01FE\u0181% items were sold.";

u32         g_chars = 0;
bool        g_capture = false;  // the next decoded text goes to g_captured
std::string g_captured;
void Take(void*, const char16_t* text) {
    g_chars += StrLen(text);
    if (g_capture) {
        for (const char16_t* c = text; *c; ++c)
            { char hex[8]; if (*c < 128) g_captured += (char)*c; else { std::snprintf(hex, sizeof(hex), "<%04x>", (unsigned)*c); g_captured += hex; } }
        g_capture = false;
    }
}

// A context whose string cache holds the pattern as string 1 of language 0.
class CTextFixture {
public:
    CTextFixture() {
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
        char folder[] = "/tmp/vytextbenchXXXXXX";
        if (!mkdtemp(folder))
            abort();
        m_path = std::string(folder) + "/strings";
        std::string contents;
        for (const char16_t* text : {u"", PATTERN}) {
            const u32 chars = StrLen(text), bytes = 6 + 2 * chars;
            const u8  header[6] = {(u8)bytes, (u8)(bytes >> 8), 0, 0, 16, 0};
            contents.append((const char*)header, 6);
            contents.append((const char*)text, 2 * chars);
        }
        std::ofstream(m_path, std::ios::binary) << contents;
        const std::u16string name(m_path.begin(), m_path.end());
        const char16_t*      names[] = {name.c_str()};
        TextCacheInit([](u32) {}, 2);
        TextCacheSetFiles(0, 1, names);
        const u32 before = g_chars;
        TextDecodeAsync(TextEncodeIdParams(1, {{1, 1u}, {2, 2u}}), &Take, nullptr);
        for (u32 i = 0; i < 5000 && g_chars == before; ++i) {
            TextCacheUpdate(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (g_chars == before)
            abort();
        TextRecycleBuffers();
    }
    ~CTextFixture() {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        unlink(m_path.c_str());
        rmdir(m_path.substr(0, m_path.rfind('/')).c_str());
    }

private:
    PropContext* m_context;
    std::string  m_path;
};

void BM_DecodeOurs(benchmark::State& state) {
    CTextFixture fixture;
    for (auto _ : state) {
        for (u32 i = 0; i < DECODES; ++i) {
            TextDecodeAsync(TextEncodeIdParams(1, {{1, 1000 + i}, {2, 123456 + 7 * i}}), &Take, nullptr);
            if ((i & 15) == 15)  // a frame's worth: the pool keeps 16 buffers
                TextRecycleBuffers();
        }
        TextRecycleBuffers();
    }
    benchmark::DoNotOptimize(g_chars);
    state.SetItemsProcessed(state.iterations() * DECODES);
    g_captured.clear();
    g_capture = true;
    const u32 i = DECODES - 1;
    TextDecodeAsync(TextEncodeIdParams(1, {{1, 1000 + i}, {2, 123456 + 7 * i}}), &Take, nullptr);
    for (u32 wait = 0; wait < 5000 && g_capture; ++wait) {
        TextRecycleBuffers();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    TextRecycleBuffers();
    BenchSetCheck(state, g_captured);
}

void BM_DecodeIcu(benchmark::State& state) {
    UErrorCode         status = U_ZERO_ERROR;
    icu::MessageFormat format(u"{0,number,integer} of {1,number,integer} items were sold.", icu::Locale::getUS(),
                              status);
    if (U_FAILURE(status)) {
        state.SkipWithError("MessageFormat");
        return;
    }
    for (auto _ : state) {
        for (u32 i = 0; i < DECODES; ++i) {
            const icu::Formattable args[2] = {icu::Formattable((int32_t)(1000 + i)),
                                              icu::Formattable((int32_t)(123456 + 7 * i))};
            icu::UnicodeString     out;
            icu::FieldPosition     position;
            format.format(args, 2, out, position, status);
            g_chars += out.length();
        }
    }
    benchmark::DoNotOptimize(g_chars);
    state.SetItemsProcessed(state.iterations() * DECODES);
    const u32              i       = DECODES - 1;
    const icu::Formattable args[2] = {icu::Formattable((int32_t)(1000 + i)), icu::Formattable((int32_t)(123456 + 7 * i))};
    icu::UnicodeString     out;
    icu::FieldPosition     position;
    format.format(args, 2, out, position, status);
    std::string text;
    out.toUTF8String(text);
    BenchSetCheck(state, text);
}

}  // namespace

BENCHMARK(BM_DecodeOurs)->Name("TextDecode/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeIcu)->Name("TextDecode/icu")->Unit(benchmark::kMillisecond);
