// Translating 1,000 shader token streams (the vs/ps 1.1-3.0 corpus programs that both sides
// translate, assembled once, taken in turn) to GLSL ES text. The peer is MojoShader's GLSL ES
// profile parsing and translating the same tokens. Translation only: nothing is compiled.
#include "Engine/Gr/Gles3/GlShaderGlsl.h"

#include "BenchReport.h"
#include "Support/ShaderAsm.h"
#include "Support/ShaderCorpus.h"

#include <string>
#include <vector>

namespace {

// Measures token-to-GLSL translation by running one shared list of streams through GlslTranslate
// and through MOJOSHADER_parse. GetStreams builds the list on its first call, ahead of the timed
// loops, so assembling is not measured. Each pass resets its count and byte total and adds up the
// output sizes, so the figures reported are those of the last pass. The pixel flag travels with
// the tokens because GlslTranslate's constant ranges and vertex format are chosen by it.
constexpr u32 STREAMS = 1000;

struct Stream {
    std::vector<u32> tokens;
    bool             pixel;
};

const std::vector<Stream>& GetStreams() {
    static const std::vector<Stream> streams = [] {
        std::vector<Stream> corpus, out;
        for (const ShaderCorpusEntry& e : SHADER_CORPUS_VS)
            if (e.oracle)
                corpus.push_back({ShaderAssemble(e.source, true), false});
        for (const ShaderCorpusEntry& e : SHADER_CORPUS_PS)
            if (e.oracle)
                corpus.push_back({ShaderAssemble(e.source, true), true});
        // Cycles through the corpus, which must not be empty because its size is the divisor. With
        // 30 programs, streams 0, 30 and 60 would be copies of the same one, and the first 10
        // programs would occur once more than the rest.
        for (u32 i = 0; i < STREAMS; ++i)
            out.push_back(corpus[i % corpus.size()]);
        return out;
    }();
    return streams;
}

const char* const VS_NAMES[] = {"vsConst"};
// The count sits in the upper 16 bits and the lower half stays zero: 96 constants would give
// 0x00600000.
const u32         VS_WORDS[] = {SHADER_CORPUS_VS_CONSTS << 16};
const char* const PS_NAMES[] = {"psConst"};
const u32         PS_WORDS[] = {SHADER_CORPUS_PS_CONSTS << 16};

void BM_TranslateOurs(benchmark::State& state) {
    const std::vector<Stream>& streams = GetStreams();
    u32                        translated = 0;
    size_t                     bytes      = 0;
    std::string                text;
    for (auto _ : state) {
        translated = 0;
        bytes      = 0;
        for (const Stream& s : streams) {
            GlslTranslateInput input;
            input.tokens     = s.tokens.data();
            input.tokenCount = (u32)s.tokens.size();
            input.rangeCount = 1;
            input.rangeNames = s.pixel ? PS_NAMES : VS_NAMES;
            input.rangeWords = s.pixel ? PS_WORDS : VS_WORDS;
            input.fvf        = s.pixel ? 0 : SHADER_CORPUS_FVF;
            u32 type         = 0;
            if (GlslTranslate(input, &type, &text))
                ++translated;
            // Added whether or not the translation succeeded, so the byte total is not limited to
            // the streams counted above.
            bytes += text.size();
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * STREAMS);
    BenchSetCheck(state, std::to_string(translated) + " of " + std::to_string(STREAMS) + " translated");
    state.counters["text_bytes"] = (double)bytes;
}

void BM_TranslateMojo(benchmark::State& state) {
    const std::vector<Stream>& streams = GetStreams();
    u32                        translated = 0;
    size_t                     bytes      = 0;
    for (auto _ : state) {
        translated = 0;
        bytes      = 0;
        for (const Stream& s : streams) {
            // The length is passed in bytes, four per token, so 50 tokens go in as 200. The null
            // allocator arguments select MojoShader's default malloc and free.
            const MOJOSHADER_parseData* data =
                MOJOSHADER_parse(MOJOSHADER_PROFILE_GLSLES, "main", (const unsigned char*)s.tokens.data(),
                                 (unsigned)(s.tokens.size() * 4), nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
            if (data->error_count == 0)
                ++translated;
            bytes += (size_t)data->output_len;
            benchmark::DoNotOptimize(data->output);
            // Each parse result is owned by the caller. Releasing it here keeps memory level
            // across passes, makes the release part of the measured time, and has to follow the
            // reads of its output.
            MOJOSHADER_freeParseData(data);
        }
    }
    state.SetItemsProcessed(state.iterations() * STREAMS);
    BenchSetCheck(state, std::to_string(translated) + " of " + std::to_string(STREAMS) + " translated");
    state.counters["text_bytes"] = (double)bytes;
}

}  // namespace

BENCHMARK(BM_TranslateOurs)->Name("GlslTranslate/ours/1000_streams")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateMojo)->Name("GlslTranslate/mojoshader/1000_streams")->Unit(benchmark::kMillisecond);
