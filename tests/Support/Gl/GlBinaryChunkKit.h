// Writes "DX9S" chunks of precompiled material shaders for tests, in the material file's layout
// (header, the three offset arrays, state blocks, shader data records, techniques, passes), and
// remembers where each record went so that a test can break one field.
#pragma once

#include "Base/Os/Types.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Builds a binary chunk in memory from nested plain structs and returns it as words. A test fills
// a KitChunk, whose shader records can come from KitShaderData, and KitWriter::Write appends the
// records to one growing byte buffer, filling in each link once its target has a position. Links
// hold the distance from the link field itself to the target. Write can also report the records'
// byte positions, which KitWord turns into references for overwriting single words. Indices and
// values are written unchecked, so a chunk can be wrong from the start.
struct KitBlock {
    u32              layer = 0xFFFFFFFF;
    std::vector<u32> words = {0};  // sampler-state block: mask, values
};
struct KitPass {
    std::vector<u32> render = {0, 0};  // render-state block: two masks, values
    std::vector<u32> samplers;         // state-block index per sampler
    u32              pixel  = 0;
    u32              vertex = 0xFFFFFFFF;
    std::vector<u32> texGen, index;    // same count
    u32              vertexMode = 0;
    u32              flags      = 0;
};
struct KitTechnique {
    std::string          name;
    std::vector<KitPass> passes;
};
struct KitChunk {
    std::vector<KitBlock>         blocks;
    std::vector<std::vector<u32>> shaders;  // shader data records, word images
    std::vector<KitTechnique>     techniques;
};

// Byte positions of the records in the written chunk.
struct KitLayout {
    // Indexed like the vectors of the KitChunk that was written; passes[t][p] is pass p of
    // technique t.
    std::vector<u32>              blocks, shaders, techniques;
    std::vector<std::vector<u32>> passes;  // by technique
};

class KitWriter {
public:
    std::vector<u32> Write(const KitChunk& chunk, KitLayout* layout = nullptr) {
        // Starting again from eight zero words lets one writer be used for several chunks.
        m_bytes.assign(32, 0);
        KitLayout at;
        Put(0, 0x53395844);
        Put(8, (u32)chunk.blocks.size());
        Put(16, (u32)chunk.shaders.size());
        Put(24, (u32)chunk.techniques.size());
        // The three arrays are reserved before any record so that each stays contiguous. With 2
        // blocks, 1 shader and 1 technique they start at 32, 40 and 44, and the first record lands
        // at 48.
        const u32 blockArray = Reserve(chunk.blocks.size());
        const u32 shaderArray = Reserve(chunk.shaders.size());
        const u32 techArray   = Reserve(chunk.techniques.size());
        Link(12, blockArray);
        Link(20, shaderArray);
        Link(28, techArray);
        for (size_t i = 0; i < chunk.blocks.size(); ++i) {
            const u32 record = Reserve(3);
            at.blocks.push_back(record);
            Link(blockArray + (u32)i * 4, record);
            Put(record, chunk.blocks[i].layer);
            Put(record + 4, (u32)chunk.blocks[i].words.size());
            Link(record + 8, Append(chunk.blocks[i].words));
        }
        for (size_t i = 0; i < chunk.shaders.size(); ++i) {
            // Copied as it stands with no length beside it, so the record has to carry its own
            // sizes.
            const u32 record = Append(chunk.shaders[i]);
            at.shaders.push_back(record);
            Link(shaderArray + (u32)i * 4, record);
        }
        for (size_t t = 0; t < chunk.techniques.size(); ++t) {
            const KitTechnique& technique = chunk.techniques[t];
            const u32           record    = Reserve(7);  // the two version half-words included
            at.techniques.push_back(record);
            Link(techArray + (u32)t * 4, record);
            Put(record, 0x48434554);
            // Counts the fixed record after its first two words: 7 * 4 - 8 = 20. The name and the
            // passes lie outside it, as do a pass's lists outside its 13 * 4 - 8 = 44.
            Put(record + 4, 20);
            Put(record + 16, (u32)technique.passes.size());
            const u32 name = (u32)m_bytes.size();
            m_bytes.insert(m_bytes.end(), technique.name.begin(), technique.name.end());
            m_bytes.push_back(0);
            Align();
            Link(record + 8, name);
            const u32 passArray = Reserve(technique.passes.size());
            Link(record + 20, passArray);
            at.passes.emplace_back();
            for (size_t p = 0; p < technique.passes.size(); ++p) {
                const KitPass& pass = technique.passes[p];
                const u32      rec  = Reserve(13);
                at.passes.back().push_back(rec);
                Link(passArray + (u32)p * 4, rec);
                Put(rec, 0x53534150);
                Put(rec + 4, 44);
                Put(rec + 8, (u32)pass.render.size());
                Link(rec + 12, Append(pass.render));
                Put(rec + 16, (u32)pass.samplers.size());
                Link(rec + 20, Append(pass.samplers));
                Put(rec + 24, pass.pixel);
                Put(rec + 28, pass.vertex);
                Put(rec + 32, (u32)pass.texGen.size());
                Link(rec + 36, Append(pass.texGen));
                // Only the texGen count is stored, so index needs as many entries or its reader
                // would run into the next record.
                Link(rec + 40, Append(pass.index));
                Put(rec + 44, pass.vertexMode);
                Put(rec + 48, pass.flags);
            }
        }
        // Known only after the last append; a chunk with no records gives 32 - 8 = 24.
        Put(4, (u32)m_bytes.size() - 8);
        if (layout)
            *layout = at;
        std::vector<u32> words(m_bytes.size() / 4);
        std::memcpy(words.data(), m_bytes.data(), m_bytes.size());
        return words;
    }

private:
    void Put(u32 at, u32 value) { std::memcpy(&m_bytes[at], &value, 4); }
    // Field 12 with target 32 stores 20.
    void Link(u32 field, u32 target) { Put(field, target - field); }
    // Returns a position, not a pointer, because a later resize may move the buffer. Zero words
    // add nothing and give the current end.
    u32  Reserve(size_t words) {
        const u32 at = (u32)m_bytes.size();
        m_bytes.resize(m_bytes.size() + words * 4);
        return at;
    }
    u32 Append(const std::vector<u32>& words) {
        const u32 at = Reserve(words.size());
        // An empty list may sit at the very end of the buffer, where indexing would be out of
        // range.
        if (!words.empty())
            std::memcpy(&m_bytes[at], words.data(), words.size() * 4);
        return at;
    }
    // Needed after a name, since later records must start on whole words and Write copies the
    // buffer into size / 4 words.
    void Align() {
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
    }

    std::vector<u8> m_bytes;
};

// A word of a written chunk by byte position.
inline u32& KitWord(std::vector<u32>& chunk, u32 byte) {
    // The position must be a multiple of 4, as those in KitLayout are; 6 would give the word at 4.
    return chunk[byte / 4];
}

// A shader data record (the cache's layout) of tokens and named constants {name, range word}.
inline std::vector<u32> KitShaderData(const std::vector<u32>&                              tokens,
                                      const std::vector<std::pair<std::string, u32>>& consts = {}) {
    std::vector<u8> bytes(28);
    auto            put     = [&](u32 at, u32 value) { std::memcpy(&bytes[at], &value, 4); };
    // One token and one constant give tokens at 28, the range word at 32 and the name link at 36;
    // the name itself starts at 40, so its link holds 4.
    const u32       tokenAt = 28, rangeAt = tokenAt + (u32)tokens.size() * 4;
    const u32       nameAt  = rangeAt + (u32)consts.size() * 4;
    bytes.resize(nameAt + consts.size() * 4);
    if (!tokens.empty())
        std::memcpy(&bytes[tokenAt], tokens.data(), tokens.size() * 4);
    for (u32 i = 0; i < consts.size(); ++i) {
        put(rangeAt + i * 4, consts[i].second);
        put(nameAt + i * 4, (u32)bytes.size() - (nameAt + i * 4));
        bytes.insert(bytes.end(), consts[i].first.begin(), consts[i].first.end());
        bytes.push_back(0);
    }
    while (bytes.size() % 4)
        bytes.push_back(0);
    put(0, 0x44414853);  // "SHAD"
    put(4, (u32)bytes.size() - 8);
    put(8, (u32)tokens.size());
    put(12, tokenAt - 12);
    put(16, (u32)consts.size());
    put(20, rangeAt - 20);
    put(24, nameAt - 24);
    std::vector<u32> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}
