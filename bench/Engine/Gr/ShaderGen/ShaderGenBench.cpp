// Generating and translating 1,000 distinct fixed-function vertex-shader keys into GLSL ES
// text, as the GL shader cache does on a miss: light counts, haze modes, colour and lighting
// bits, vertex formats with and without normal and tangent frame, texGen lists of input sets and
// generated vectors in every space. No grouped formats: MojoShader reads the bone palette's
// relative addressing only with a constant table, which generated streams do not carry. The peer
// is MojoShader's GLSL ES profile parsing and translating the same token streams, generated once
// beforehand: ours does the generation on top. Translation only: nothing is compiled.
#include "Engine/Gr/Gles3/GlShaderConst.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/ShaderGen/ShaderGen.h"

#include "BenchReport.h"

#include <mojoshader.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Both rows report KEYS items per iteration, so GetKeys must return exactly this many. The row
// names at the end spell out 1000 separately and do not follow a change here.
constexpr u32 KEYS  = 1000;
// Used by GenerateAndTranslate and GetStreams alike; with different values the two rows would
// translate different streams.
constexpr u32 BONES = 8;

// The inputs of one generated shader. Two keys are equal only when all three fields are, the order
// of texGen included.
struct Key {
    u32              flags;
    u32              fvf;
    std::vector<u32> texGen;
};

// Formats without and with the normal and tangent frame that generated vectors read.
const u32 PLAIN_FORMATS[] = {GR_FVF_POSITION, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2),
                             GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1)};
const u32 FRAME_FORMATS[] = {GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(8),
                             GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT | GR_FVF_TEXCOORDS(3)};

// Built on the first call and kept. Both benchmarks reach it before their timed loops, so building
// the keys is not in the figures.
const std::vector<Key>& GetKeys() {
    static const std::vector<Key> keys = [] {
        std::vector<std::vector<u32>> plainLists = {{}, {0, 1}, {TEXGEN_NONE, TEXGEN_DEPTH}};
        // The frame formats take the 3 plain lists too; the loops below add 5 coords x 4 spaces x
        // 2 lists, which makes 43.
        std::vector<std::vector<u32>> frameLists = plainLists;
        for (u32 coord = 8; coord <= 12; ++coord)
            for (u32 space = 0; space < 4; ++space) {
                const u32 v = coord | space << TEXGEN_SPACE_SHIFT;
                frameLists.push_back({v, v | TEXGEN_REFLECT | TEXGEN_MATRIX3});
                frameLists.push_back({v | TEXGEN_TO_COLOR | TEXGEN_COLOR_SWAP, v | TEXGEN_SCALE_BIAS | TEXGEN_MATRIX2 | TEXGEN_XYZW});
            }
        const u32 extras[] = {SHADER_GEN_DIFFUSE,
                              SHADER_GEN_DIFFUSE | SHADER_GEN_DUAL_LIGHTING,
                              SHADER_GEN_DUAL_LIGHTING | SHADER_GEN_EYE_DOT_NORMAL,
                              SHADER_GEN_DIFFUSE | SHADER_GEN_WRAP_LIGHTING,
                              SHADER_GEN_DIFFUSE | SHADER_GEN_HALF_COLOR,
                              0,
                              SHADER_GEN_DIFFUSE | SHADER_GEN_DUAL_LIGHTING | SHADER_GEN_WRAP_LIGHTING | SHADER_GEN_HALF_COLOR,
                              SHADER_GEN_DIFFUSE | SHADER_GEN_EYE_DOT_NORMAL};
        std::vector<Key>                              out;
        std::set<std::tuple<u32, u32, std::vector<u32>>> seen;
        // Only a full list ends this loop. The flags and the plain list depend on i modulo 24, so
        // the tables give at most 24 x (3 + 2 x 43) = 2,136 distinct keys; with KEYS above what
        // they can supply it would never finish.
        for (u32 i = 0; out.size() < KEYS; ++i) {
            // 5 and 3 share no factor with 8, so both light values run through 0 to 7 in different
            // orders before the mask and shift: i = 1 gives 5 and 3, i = 2 gives 2 and 6.
            const u32 flags = (i * 5 % 8 & SHADER_GEN_DIR_LIGHTS_MASK) | (i * 3 % 8) << SHADER_GEN_OMNI_LIGHTS_SHIFT |
                              (i % 3) << SHADER_GEN_HAZE_SHIFT | extras[i % 8];
            auto add = [&](u32 fvf, const std::vector<u32>& texGen) {
                // The size test stops the list at exactly KEYS, even in the middle of a round;
                // insert reports false for a combination already taken.
                if (out.size() < KEYS && seen.insert({flags, fvf, texGen}).second)
                    out.push_back({flags, fvf, texGen});
            };
            // Round 24 has the flags and plain list of round 0, so from there on these formats add
            // nothing new.
            for (u32 fvf : PLAIN_FORMATS)
                add(fvf, plainLists[i % plainLists.size()]);
            // Four lists a round, going on where the last round stopped: round 10 takes 40, 41, 42
            // and 0. Round 24 repeats the flags of round 0 but starts at list 96 % 43 = 10, so it
            // still finds new keys.
            for (u32 fvf : FRAME_FORMATS)
                for (u32 j = 0; j < 4; ++j)
                    add(fvf, frameLists[(i * 4 + j) % frameLists.size()]);
        }
        return out;
    }();
    return keys;
}

// One generation and translation, as the cache does it: each range named by its built-in name.
bool GenerateAndTranslate(const Key& key, TArray<u32>* tokens, TArray<u32>* constList, std::string* text) {
    tokens->Clear();
    constList->Clear();
    ShaderGenBuildVertexShader(tokens, constList, key.flags, key.fvf, (u32)key.texGen.size(), key.texGen.data(), BONES);
    const char* names[64];
    u32         words[64];
    u32         count = 0;
    // constList is read as pairs, a constant to name and its words value: six entries give count =
    // 3. Testing i + 1 ignores an unpaired last entry, and pairs past the 64th are left out
    // because the arrays end there.
    for (u32 i = 0; i + 1 < constList->Count() && count < 64; i += 2, ++count) {
        names[count] = GlShaderConstName((*constList)[i]);
        words[count] = (*constList)[i + 1];
    }
    // The input only points at tokens and the local arrays, so it must not be used after this
    // function returns.
    GlslTranslateInput input;
    input.tokens     = tokens->Ptr();
    input.tokenCount = tokens->Count();
    input.rangeCount = count;
    input.rangeNames = names;
    input.rangeWords = words;
    input.fvf        = key.fvf;
    u32 type         = 0;
    return GlslTranslate(input, &type, text);
}

const std::vector<std::vector<u32>>& GetStreams() {
    static const std::vector<std::vector<u32>> streams = [] {
        std::vector<std::vector<u32>> out;
        TArray<u32>                   tokens, constList;
        for (const Key& key : GetKeys()) {
            tokens.Clear();
            constList.Clear();
            ShaderGenBuildVertexShader(&tokens, &constList, key.flags, key.fvf, (u32)key.texGen.size(),
                                       key.texGen.data(), BONES);
            // Copied, because the next key overwrites tokens. The constant list is not kept: the
            // peer is given the token stream alone.
            out.emplace_back(tokens.Ptr(), tokens.Ptr() + tokens.Count());
        }
        return out;
    }();
    return streams;
}

void BM_GenerateOurs(benchmark::State& state) {
    const std::vector<Key>& keys = GetKeys();
    TArray<u32>             tokens, constList;
    std::string             text;
    u32                     translated = 0;
    size_t                  words      = 0;
    for (auto _ : state) {
        // Restarted on each pass, so the check describes one pass over the keys however many
        // iterations ran.
        translated = 0;
        words      = 0;
        for (const Key& key : keys) {
            translated += GenerateAndTranslate(key, &tokens, &constList, &text);
            words += tokens.Count();
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * KEYS);
    BenchSetCheck(state, std::to_string(translated) + " of " + std::to_string(KEYS) + " keys translated, " +
                             std::to_string(words) + " token words");
}

void BM_GenerateMojo(benchmark::State& state) {
    const std::vector<std::vector<u32>>& streams    = GetStreams();
    u32                                  translated = 0;
    size_t                               words      = 0;
    for (auto _ : state) {
        translated = 0;
        words      = 0;
        for (const std::vector<u32>& s : streams) {
            // The length is in bytes: a stream of 100 words is passed as 400.
            const MOJOSHADER_parseData* data =
                MOJOSHADER_parse(MOJOSHADER_PROFILE_GLSLES, "main", (const unsigned char*)s.data(),
                                 (unsigned)(s.size() * 4), nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
            translated += data->error_count == 0;
            words += s.size();
            benchmark::DoNotOptimize(data->output);
            // Each parse allocates its result, so the release belongs to the timed work; it has to
            // follow the last use of data.
            MOJOSHADER_freeParseData(data);
        }
    }
    state.SetItemsProcessed(state.iterations() * KEYS);
    BenchSetCheck(state, std::to_string(translated) + " of " + std::to_string(KEYS) + " keys translated, " +
                             std::to_string(words) + " token words");
}

}  // namespace

BENCHMARK(BM_GenerateOurs)->Name("VertexShaderKeys/ours/1000_keys")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateMojo)->Name("VertexShaderKeys/mojoshader/1000_keys")->Unit(benchmark::kMillisecond);
