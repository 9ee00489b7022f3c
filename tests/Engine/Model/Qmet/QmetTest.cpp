#include "Engine/Model/Qmet/Qmet.h"

#include "Engine/Model/ModelFile.h"

#include "Support/ModelFiles.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

class QmetTest : public vytest::TempDirTest {};

u32 WordAt(const u8* data, u64 at) {
    u32 v;
    std::memcpy(&v, data + at, 4);
    return v;
}

// The value of layer `layer`, array `part` (0 ops, 1 kinds, 2 indices, 3 flags, 4 slots) of effect 0.
u32 LayerWord(const u8* data, u32 part, u32 layer) {
    const u64 table  = QMET_HDR_EFFECTS + WordAt(data, QMET_HDR_EFFECTS);
    const u64 record = table + WordAt(data, table);
    const u64 word   = record + QMET_EFFECT_OPS + 4 * part;
    return WordAt(data, word + WordAt(data, word) + 4 * layer);
}

}  // namespace

TEST_F(QmetTest, ReadChecksTheWholeFile) {
    const char* const rows[][2] = {
        {"w.qmet()", "1"},
        {"w.qmet()[:12]", "0"},
        {"w.qmet()[:13]", "0"},
        {"w.qmet(magic=b'QMEX')", "0"},
        {"w.qmet(version=2)", "0"},
        {"w.qmet(limit=len(w.qmet()))", "0"},
        {"w.qmet(limit=len(w.qmet()) - 1)", "1"},
        {"w.qmet(effects=[(5, 0, [(0, 3, 0, 0, 0)])])", "0"},       // layer kind 3
        {"w.qmet(effects=[(5, 0, [(0, 0, 1, 0, 0)])])", "0"},       // colour 1 of 1
        {"w.qmet(effects=[(5, 0, [(0, 1, 1, 0, 0)])])", "0"},       // texture 1 of 1
        {"w.qmet(effects=[(5, 0, [(0, 2, 99, 0, -3)])])", "1"},     // no layer: any index
        {"w.qmet(effects=[(5, 0, [(0, 1, 0, 0, -4)])])", "0"},      // slot -4
        {"w.qmet(binaries=['m'], entries=[[('', [(3, 0)], [])]])", "0"},
        {"w.qmet(binaries=['m'], entries=[[('', [(1, 7)], [(0, 4, 0)])]])", "1"},
        {"w.qmet(binaries=['m'], entries=[[('', [], [(0, 5, 0)])]])", "0"},
        {"w.qmet(binaries=['m'], entries=[[('', [], [(10**6, 3, 0)])]])", "0"},
        {"w.qmet(binaries=['m'], entries=[[('', [], [(0, 3, 1)])]])", "0"},   // one value only
        {"w.qmet(file_ids=True, textures=(7,), binaries=[9], entries=[[(0, [], [])]])", "1"},
        {"w.qmet(textures=('a',))[:-len(struct.pack('<I', 0)) - 16]", "0"},
    };
    std::string body;
    for (size_t i = 0; i < std::size(rows); ++i)
        body += "files['" + std::to_string(i) + "'] = " + rows[i][0] + "\n";
    ModelFileSet files = ModelFilesMake(body);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string name = "q" + std::to_string(i);
        {
            std::ofstream out(Path(name), std::ios::binary);
            const std::vector<u8>& bytes = files[std::to_string(i)];
            out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        }
        std::vector<u8> buffer = {0xEE};  // read appends after what the array holds
        u8*             data   = nullptr;
        const u32       ok     = QmetRead(WidePath(name).c_str(), &buffer, &data);
        EXPECT_EQ(ok, (u32)std::stoul(rows[i][1])) << rows[i][0];
        if (ok) {
            EXPECT_EQ(data, buffer.data() + 1);
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(buffer.size(), 1u);
        }
    }
    std::vector<u8> buffer;
    u8*             data = (u8*)&buffer;
    EXPECT_EQ(QmetRead(WidePath("missing").c_str(), &buffer, &data), 0u);
    EXPECT_EQ(data, nullptr);
}

TEST_F(QmetTest, EveryTruncationIsRejected) {
    ModelFileSet files = ModelFilesMake(
        "files['q'] = w.qmet(binaries=['m'], entries=[[('r', [(1, 0)], [(0, 3, 0)])]])");
    const std::vector<u8>& q = files["q"];
    ASSERT_TRUE(QmetValidate(q.data(), (u32)q.size()));
    for (size_t cut = 0; cut < q.size(); ++cut) {
        std::vector<u8> part(q.begin(), q.begin() + (long)cut);
        EXPECT_FALSE(QmetValidate(part.data(), (u32)part.size())) << cut;
    }
}

TEST_F(QmetTest, FixUpConvertsOperationsAndFlagsAndKeepsSlots) {
    ModelFileSet files = ModelFilesMake(
        "files['q'] = w.qmet(effects=[(5, 0, [(12, 1, 0, 0x5, -2), (13, 0, 0, 0x10, 3), (1, 2, 0, 0x3, -1)])])");
    std::vector<u8> q = files["q"];
    ASSERT_TRUE(QmetValidate(q.data(), (u32)q.size()));
    QmetFixUp(q.data());
    const struct {
        u32 op, flags;
        i32 slot;
    } rows[] = {
        {6, MdlTexFlagsFromFile(0x5), -2},
        {0, MdlTexFlagsFromFile(0x10), 3},
        {3, MdlTexFlagsFromFile(0x3), -1},
    };
    EXPECT_EQ(MdlTexFlagsFromFile(0x5), 0x9u);
    EXPECT_EQ(MdlTexFlagsFromFile(0x10), 0x200000u);
    EXPECT_EQ(MdlTexFlagsFromFile(0x3), 0u);  // a full pair cancels, and then nothing is left
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(LayerWord(q.data(), 0, i), rows[i].op) << i;
        EXPECT_EQ(LayerWord(q.data(), 3, i), rows[i].flags) << i;
        EXPECT_EQ((i32)LayerWord(q.data(), 4, i), rows[i].slot) << i;
    }
}
