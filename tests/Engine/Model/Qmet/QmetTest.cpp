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

// Every layer's operation word is converted in place once, so the layers of a file take a word of
// it each. 256 effects pointed at one record of 256 layers (65,536 layers in a block of some
// 16 KB) are refused: each would be checked and queued for the fix-up again (a 256 KB file laid
// out so held 268 million layers, an 8.6 GB list of changes). The same effects each with a record
// of its own are read.
TEST_F(QmetTest, EffectsSharingOneRecordPastAWordALayerAreRejected) {
    ModelFileSet files = ModelFilesMake(R"(
effects = [(0, 0, [(0, 0, 0, 0, 0)] * 256)] + [(k, 0, []) for k in range(1, 256)]
files['own'] = w.qmet(effects=effects)
shared = bytearray(files['own'])
table = 28 + struct.unpack_from('<I', shared, 28)[0]
record = table + struct.unpack_from('<I', shared, table)[0]
for i in range(256):
    struct.pack_into('<I', shared, table + 4 * i, record - (table + 4 * i))
files['shared'] = bytes(shared)
files['spread'] = w.qmet(effects=[(k, 0, [(0, 0, 0, 0, 0)] * 4) for k in range(256)])
)");
    for (const char* name : {"own", "spread"}) {
        const std::vector<u8>& q = files[name];
        EXPECT_TRUE(QmetValidate(q.data(), (u32)q.size())) << name;
    }
    const std::vector<u8>& shared = files["shared"];
    EXPECT_LT(shared.size(), 65536u);
    EXPECT_FALSE(QmetValidate(shared.data(), (u32)shared.size()));
}
