// The draw batch's walk both back ends share: which state and group each item draws with, the
// order by order group and vertex format, and the records a batch may not hold.
#include "Engine/Gr/BackEnd/BackEndDrawOrder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The shape BackEndDrawBatchBuild fills for an item. Its three pointers lead into the batch's own
// bytes, so they hold only as long as that batch lives and is not added to.
struct DrawOrderTestRecord {
    const DdiCmdDraw*      item;
    const DdiCmdDrawGroup* group;
    const DdiCmdDrawState* state;
    // Written by the fill callback, not by the walk itself.
    u32                    fvf;
    // Index of the record drawn next, within the same array; a negative value ends the list.
    // Indices stay valid when the array grows, where pointers would not.
    s32                    next;
};

// A batch record and the records after it. An item's model id names it in the results and its
// geometry id stands for the vertex format its buffers get.
class DrawOrderTestBatch {
public:
    // The batch header has to be the first record, since Cmd reads it from the start of the bytes.
    DrawOrderTestBatch() { Add(DdiMakeRecord<DdiCmdDrawBatch>()); }

    DrawOrderTestBatch& State(u32 shaderId) {
        auto record     = DdiMakeRecord<DdiCmdDrawState>();
        record.shaderId = shaderId;
        return Add(record);
    }
    DrawOrderTestBatch& Group(u32 material) {
        auto record         = DdiMakeRecord<DdiCmdDrawGroup>();
        record.textureSetId = material;
        return Add(record);
    }
    // The default type is a geoset item; the dynamic type uses the same record layout here.
    DrawOrderTestBatch& Item(u32 name, u32 orderGroup, u32 fvf, u32 type = DDI_CMD_DRAW_GEOSET) {
        auto record       = DdiMakeRecord<DdiCmdDraw>(type);
        record.modelId    = name;
        record.orderGroup = orderGroup;
        record.geometryId = fvf;
        return Add(record);
    }
    // A record of its own header only, of any type and stated length.
    DrawOrderTestBatch& Raw(u32 type, u32 bytes) {
        // The stated length goes into the header alone. The space appended is 16 bytes whatever it
        // says, so 32 claims more than the batch holds and 4 less than a header.
        const DdiCmd hdr{bytes, type};
        const size_t at = m_bytes.size();
        m_bytes.resize(at + 16);
        std::memcpy(m_bytes.data() + at, &hdr, sizeof(hdr));
        return *this;
    }

    // The total length is known only when all records are in, so it is written here. The pointer
    // leads into the vector and is void once another record is added.
    const DdiCmdDrawBatch* Cmd() {
        auto* batch       = (DdiCmdDrawBatch*)m_bytes.data();
        batch->batchBytes = (u32)m_bytes.size();
        return batch;
    }

private:
    template <class T>
    DrawOrderTestBatch& Add(const T& record) {
        // Copies the record byte for byte, so T must be a plain structure that owns nothing.
        const u8* p = (const u8*)&record;
        m_bytes.insert(m_bytes.end(), p, p + sizeof(T));
        return *this;
    }
    std::vector<u8> m_bytes;
};

// The process-wide array of a back end: every batch reuses it.
std::vector<DrawOrderTestRecord> s_drawOrderRecords;

// Each record in drawing order as "item/state/group" (0 where none), and the fills in batch order.
struct DrawOrderTestResult {
    std::vector<std::string> order;
    std::vector<u32>         filled;
};

// Builds the order, follows the links from the first record, and turns each step into text. It
// works on the shared array, so what an earlier batch left there must not show.
DrawOrderTestResult DrawOrderTestBuild(const DdiCmdDrawBatch* cmd) {
    DrawOrderTestResult result;
    // A wrong start on purpose: for a batch without items the builder has to set a negative index,
    // or the loop below would begin at record 7.
    s32                 first = 7;
    BackEndDrawBatchBuild(cmd, s_drawOrderRecords, first, [&result](DrawOrderTestRecord& record) {
        // Called while the batch is walked, hence in batch order. The format it returns is what
        // the builder sorts by, and it is stored in the record so that the loop below can check
        // that it stayed with its item.
        result.filled.push_back(record.item->modelId);
        record.fvf = record.item->geometryId;
        return record.fvf;
    });
    for (s32 i = first; i >= 0; i = s_drawOrderRecords[(size_t)i].next) {
        const DrawOrderTestRecord& r = s_drawOrderRecords[(size_t)i];
        result.order.push_back(std::to_string(r.item->modelId) + "/" +
                               std::to_string(r.state ? r.state->shaderId : 0) + "/" +
                               std::to_string(r.group ? r.group->textureSetId : 0));
        EXPECT_EQ(r.fvf, r.item->geometryId) << "the fill completed its own record";
    }
    // A link that skips a record makes the list shorter than the array, and stale records of a
    // longer batch before make the array longer than the list.
    EXPECT_EQ(result.order.size(), s_drawOrderRecords.size()) << "every record is in the order once";
    return result;
}

TEST(BackEndDrawOrderTest, ItemsTakeTheStateAndGroupBeforeThemAndRunByOrderGroupAndFormat) {
    using Strings = std::vector<std::string>;
    struct Case {
        const char*        name;
        DrawOrderTestBatch batch;
        Strings            order;
    };
    // Formats 8, 4, 8, 4 in one order group draw as items 1, 3, 2, 4: a format's place is set by
    // its first item. With formats 1, 2, 3, 4, 5, 4, 1, item 7 joins item 1, while item 5 falls in
    // with format 4, so 4, 5, 6 keep their arrival order.
    Case cases[] = {
        {"a batch without items", DrawOrderTestBatch(), {}},
        {"items before any state or group have none", DrawOrderTestBatch().Item(1, 0, 8).Item(2, 0, 8), {"1/0/0", "2/0/0"}},
        {"a state and a group hold until the next of their kind",
         DrawOrderTestBatch().State(5).Group(9).Item(1, 0, 8).State(6).Item(2, 0, 8).Group(3).Item(3, 0, 8),
         {"1/5/9", "2/6/9", "3/6/3"}},
        {"dynamic items join the geosets' order",
         DrawOrderTestBatch().State(5).Item(1, 0, 8, DDI_CMD_DRAW_DYNAMIC).Item(2, 0, 4).Item(3, 0, 8),
         {"1/5/0", "3/5/0", "2/5/0"}},
        {"within an order group one format's items follow each other in arrival order",
         DrawOrderTestBatch().State(5).Item(1, 0, 8).Item(2, 0, 4).Item(3, 0, 8).Item(4, 0, 4),
         {"1/5/0", "3/5/0", "2/5/0", "4/5/0"}},
        {"a new order group starts a new run, also back to an earlier number",
         DrawOrderTestBatch().State(5).Item(1, 0, 8).Item(2, 1, 4).Item(3, 1, 8).Item(4, 0, 4).Item(5, 0, 8),
         {"1/5/0", "2/5/0", "3/5/0", "4/5/0", "5/5/0"}},
        {"a fifth format shares the fourth's place in arrival order",
         DrawOrderTestBatch().State(5).Item(1, 0, 1).Item(2, 0, 2).Item(3, 0, 3).Item(4, 0, 4).Item(5, 0, 5)
             .Item(6, 0, 4).Item(7, 0, 1),
         {"1/5/0", "7/5/0", "2/5/0", "3/5/0", "4/5/0", "5/5/0", "6/5/0"}},
    };
    // A long batch first: the cases after it start from a full array.
    DrawOrderTestBatch many;
    many.State(1);
    // The order group changes after 7 items and the formats run through 0 to 4, so groups with
    // more than four formats occur throughout.
    for (u32 i = 0; i < 300; ++i)
        many.Item(100 + i, i / 7, i % 5);
    EXPECT_EQ(DrawOrderTestBuild(many.Cmd()).order.size(), 300u);
    for (Case& c : cases) {
        const DrawOrderTestResult result = DrawOrderTestBuild(c.batch.Cmd());
        EXPECT_EQ(result.order, c.order) << c.name;
        EXPECT_EQ(result.filled.size(), c.order.size()) << c.name << ": one fill per item";
        // Drawing order may differ from batch order, but the fills must not be reordered with it.
        // Names rise within a batch, so a rising list proves it.
        for (size_t i = 1; i < result.filled.size(); ++i)
            EXPECT_LT(result.filled[i - 1], result.filled[i]) << c.name << ": items are filled in batch order";
    }
}

// Feeds broken batches to the builder and expects the process to end with the message of the check
// that caught it.
TEST(BackEndDrawOrderDeathTest, AStateOrGroupEndingTheBatchOrAForeignRecordIsABrokenInvariant) {
    struct Case {
        const char*        name;
        DrawOrderTestBatch batch;
        const char*        message;
    };
    // A state or group has to be followed by an item, so a batch may not end in one. For the two
    // lengths, 16 bytes remain at the raw record: 32 is above that, and 4 is below the size of the
    // header.
    Case cases[] = {
        {"a state after the last item", DrawOrderTestBatch().State(1).Item(1, 0, 8).State(2), "curr != term"},
        {"a group after the last item", DrawOrderTestBatch().State(1).Item(1, 0, 8).Group(2), "curr != term"},
        {"only a state", DrawOrderTestBatch().State(1), "curr != term"},
        {"a record other than state, group or item", DrawOrderTestBatch().State(1).Raw(DDI_CMD_CLEAR, 16).Item(1, 0, 8),
         "Encountered a command other than a draw item in a draw batch"},
        {"a record longer than the batch", DrawOrderTestBatch().State(1).Raw(DDI_CMD_DRAW_GROUP, 32),
         "record->bytes <= remaining"},
        {"a record shorter than its header", DrawOrderTestBatch().State(1).Raw(DDI_CMD_DRAW_GROUP, 4),
         "record->bytes <= remaining"},
    };
    // The build runs in a child process, so the shared array here keeps its state whatever the
    // broken batch did to it.
    for (Case& c : cases)
        EXPECT_DEATH(DrawOrderTestBuild(c.batch.Cmd()), c.message) << c.name;
}

}  // namespace
