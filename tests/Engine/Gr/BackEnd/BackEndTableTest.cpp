// The back ends' entry state: the context table with its owner thread, the walk over a block of
// records, the release by kind and the checks of records that carry their own length.
#include "Engine/Gr/BackEnd/BackEndTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The least a context needs here: Create writes the slot number into deviceId, and value is what
// the walk test reads back.
struct TableTestContext {
    u32 deviceId = 0;
    u32 value    = 0;
};

// A block of records written one after another, each padded to its stated length.
class TableTestBlock {
public:
    // Appends zeroed space of the stated length and puts the header at its start. The length must
    // be at least that of the header, or the copy would write past the end of the block.
    TableTestBlock& Add(u32 type, u32 bytes = sizeof(DdiCmd)) {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + bytes);
        const DdiCmd hdr{bytes, type};
        std::memcpy(m_bytes.data() + at, &hdr, sizeof(hdr));
        return *this;
    }
    // The pointer leads into the vector, so it is taken after the last record has been added.
    const DdiCmd* Records() const { return DdiRecordsAt(m_bytes.data()); }
    u32           Bytes() const { return (u32)m_bytes.size(); }

private:
    std::vector<u8> m_bytes;
};

// Follows one table from empty to empty: the first entry claims it for the thread, and trimming
// away the last slot gives it free.
TEST(BackEndTableTest, SlotsTrimAndTheOwnerThread) {
    TBackEndTable<TableTestContext> table;
    EXPECT_EQ(table.OwnerThread(), 0u);
    EXPECT_EQ(table.Enter(2), nullptr);
    // Entering device 2 makes slots 0 to 2 but no context; the null answer above tells the caller
    // that there is none yet.
    EXPECT_EQ(table.Slots(), 3u);
    EXPECT_NE(table.OwnerThread(), 0u);
    TableTestContext* created = table.Create(2);
    EXPECT_EQ(created->deviceId, 2u);
    EXPECT_EQ(table.At(2), created);
    EXPECT_EQ(table.At(1), nullptr);
    // A number beyond the last slot answers null like an empty slot, so callers need no range
    // check of their own.
    EXPECT_EQ(table.At(7), nullptr);
    // The owner enters again; empty slots before a context stay.
    EXPECT_EQ(table.Enter(0), nullptr);
    // Trim takes empty slots from the end alone. Slot 2 is in use, so 0 and 1 stay in front of it
    // and the owner is kept.
    table.Trim();
    EXPECT_EQ(table.Slots(), 3u);
    EXPECT_NE(table.OwnerThread(), 0u);
    // With slot 2 empty, trimming runs through all three slots and the owner thread goes back to
    // 0.
    table.Destroy(2);
    table.Trim();
    EXPECT_EQ(table.Slots(), 0u);
    EXPECT_EQ(table.OwnerThread(), 0u);
    // Freed, the back end belongs to the next thread that enters.
    std::thread([&table] {
        // No context is created, so the trim that follows removes the slot again and the thread
        // leaves no ownership behind when it ends.
        table.Enter(0);
        table.Trim();
    }).join();
    EXPECT_EQ(table.OwnerThread(), 0u);
}

TEST(BackEndTableDeathTest, AnotherThreadAndAnOccupiedSlotAreBrokenInvariants) {
    // The threadsafe style starts the test program afresh for the child instead of just forking
    // it, which matters because the statement under test starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TBackEndTable<TableTestContext> table;
    table.Enter(0);
    table.Create(0);
    // The main thread already owns the table through the Enter above, so the second thread's call
    // has to end the process.
    EXPECT_DEATH(std::thread([&table] { table.Enter(0); }).join(), "s_threadId == threadId");
    EXPECT_DEATH(table.Create(0), "m_contexts");
    // Destroy and Trim release the owner again, so the following tests begin without one.
    table.Destroy(0);
    table.Trim();
}

// Types of the walk's test records.
constexpr u32 kTableCreate  = DDI_CMD_CREATE_CONTEXT;
// The types are borrowed from the real command list merely as keys for the switch in the dispatch
// below; the real commands are not run.
constexpr u32 kTableDestroy = DDI_CMD_DESTROY_CONTEXT;
constexpr u32 kTableResult  = DDI_CMD_RESET;    // answers the context's value (none: 4)
constexpr u32 kTableSkip    = DDI_CMD_PRESENT;  // steps over the next record too

// The context is looked up anew for each record, because a record may create or destroy it.
// Keeping the first pointer would miss a new context or use a destroyed one.
TEST(BackEndTableTest, TheWalkReadsTheContextAgainAfterEveryRecord) {
    TBackEndTable<TableTestContext> table;
    std::vector<std::string>        seen;
    // Stands in for a back end's dispatch: it returns the record's result and sets in advance how
    // far the walk moves on. The list notes the type with + or - for whether a context was passed
    // in.
    const auto dispatch = [&](u32 deviceId, TableTestContext* context, const DdiCmd* record, u32 remaining,
                              u32* advance) -> u32 {
        BackEndCheckRecord(record, remaining);
        *advance = record->bytes;
        seen.push_back(std::to_string(record->type) + (context ? "+" : "-"));
        switch (record->type) {
            // Stores the result that a later record answers with, so the test can see that the
            // value came from this very context.
            case kTableCreate: table.Create(deviceId)->value = DDI_RESULT_LOST_RESET; return DDI_RESULT_OK;
            case kTableDestroy:
                table.Destroy(deviceId);
                table.Trim();
                return DDI_RESULT_OK;
            // Moves on by its own length and one more header, so the record behind it is never
            // dispatched.
            case kTableSkip: *advance = record->bytes + sizeof(DdiCmd); return DDI_RESULT_DEVICE_LOST;
            default: return context ? context->value : DDI_RESULT_NO_DEVICE;
        }
    };
    struct Case {
        const char*              name;
        TableTestBlock           block;
        u32                      result;
        std::vector<std::string> seen;
    };
    const std::string create = std::to_string(kTableCreate), destroy = std::to_string(kTableDestroy);
    const std::string value = std::to_string(kTableResult), skip = std::to_string(kTableSkip);
    // The cases build on each other through the shared table: the third leaves its context behind,
    // and the fourth needs it to have something to destroy. In the last one the destroy record is
    // stepped over, so a context remains at the end.
    Case cases[] = {
        {"empty block", TableTestBlock(), DDI_RESULT_OK, {}},
        {"no context: the last record's 4", TableTestBlock().Add(kTableResult), DDI_RESULT_NO_DEVICE, {value + "-"}},
        {"created in the block, then used; 3 counts as 0",
         TableTestBlock().Add(kTableCreate).Add(kTableResult, 16),
         DDI_RESULT_OK,
         {create + "-", value + "+"}},
        {"destroyed in the block: the record after sees none",
         TableTestBlock().Add(kTableDestroy).Add(kTableResult),
         DDI_RESULT_NO_DEVICE,
         {destroy + "+", value + "-"}},
        {"a record may step over the next; 2 counts as 0",
         TableTestBlock().Add(kTableCreate).Add(kTableSkip).Add(kTableDestroy),
         DDI_RESULT_OK,
         {create + "-", skip + "+"}},
    };
    for (Case& c : cases) {
        seen.clear();
        EXPECT_EQ(BackEndExecute(&table, 0, c.block.Bytes(), c.block.Records(), dispatch), c.result) << c.name;
        EXPECT_EQ(seen, c.seen) << c.name;
    }
    // Removes the context left by the last case, so that the table is empty and has no owner.
    table.Destroy(0);
    table.Trim();
}

TEST(BackEndTableTest, ReleaseGoesToItsKindsProcedure) {
    // Static because the procedures capture nothing and so cannot reach a local variable. It
    // outlives the test, hence the clearing below for a repeated run.
    static std::vector<std::string> calls;
    calls.clear();
    TableTestContext                            context;
    // The second entry is null: the performance graph kind has no procedure here. Its release
    // still answers OK and adds no call.
    const TBackEndReleaseProcs<TableTestContext> procs = {
        [](TableTestContext*, u32 id) { calls.push_back("geoset " + std::to_string(id)); },
        nullptr,
        [](TableTestContext*, u32 id) { calls.push_back("shader " + std::to_string(id)); },
        [](TableTestContext*, u32 id) { calls.push_back("texture " + std::to_string(id)); },
    };
    auto cmd = DdiMakeRecord<DdiCmdRelease>();
    for (const u32 kind : {DDI_ID_GEOSET, DDI_ID_PERF_GRAPH, DDI_ID_SHADER, DDI_ID_TEXTURE}) {
        cmd.kind = kind;
        // The id is derived from the kind, so "geoset 40" shows both that the right procedure ran
        // and that it got its own id.
        cmd.id   = kind * 10;
        EXPECT_EQ(BackEndRelease(&context, &cmd, procs), DDI_RESULT_OK);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"geoset 40", "shader 70", "texture 100"}));
    // A kind outside the four has no entry to go to and ends the process instead of being ignored.
    cmd.kind = DDI_ID_MODEL;
    EXPECT_DEATH(BackEndRelease(&context, &cmd, procs), "No valid case for switch variable 'cmd.type'");
}

// Tests both limits for records whose length or count comes from the stream: one step beyond a
// limit ends the process, and the exact limit passes.
TEST(BackEndTableDeathTest, RecordsLongerThanTheirBlockOrShorterThanTheirContents) {
    DdiCmd record{4, DDI_CMD_RESET};
    EXPECT_DEATH(BackEndCheckRecord(&record, 8), "record->bytes >= sizeof");
    // 16 bytes stated with 12 remaining fails; the same record with exactly 16 remaining passes
    // below.
    record.bytes = 16;
    EXPECT_DEATH(BackEndCheckRecord(&record, 12), "record->bytes <= remaining");
    BackEndCheckRecord(&record, 16);

    auto batch       = DdiMakeRecord<DdiCmdDrawBatch>();
    // Four bytes less than the batch's own header, so the length could not even cover the record
    // that states it.
    batch.batchBytes = sizeof(batch) - 4;
    EXPECT_DEATH(BackEndBatchBytes(&batch, 64), "cmd->batchBytes >= sizeof");
    batch.batchBytes = 48;
    EXPECT_DEATH(BackEndBatchBytes(&batch, 40), "cmd->batchBytes <= remaining");
    EXPECT_EQ(BackEndBatchBytes(&batch, 48), 48u);

    // Two planes claimed, one held.
    alignas(DdiCmdSetClipPlanes) u8 planes[DDI_CMD_SET_CLIP_PLANES_BYTES + 16]{};
    // The 16 extra bytes hold one plane. A count of 2 would need 32 and read past the record, so
    // the count is checked against the length before the planes are used.
    auto* clip  = DdiInitRecord<DdiCmdSetClipPlanes>(planes, DDI_CMD_SET_CLIP_PLANES, 16);
    clip->count = 2;
    EXPECT_DEATH(BackEndCheckClipPlanes(&clip->hdr), "16 \\* cmd->count <= record->bytes");
    clip->count = 1;
    EXPECT_EQ(BackEndCheckClipPlanes(&clip->hdr), clip);

    alignas(DdiCmdTextureUpdate) u8 update[DDI_CMD_TEXTURE_UPDATE_BYTES + 8]{};
    // The 8 extra bytes hold two words. Three would need 12 bytes and are refused, two fit
    // exactly, and the check then returns the record under its full type.
    auto* words      = DdiInitRecord<DdiCmdTextureUpdate>(update, DDI_CMD_TEXTURE_UPDATE, 8);
    words->wordCount = 3;
    EXPECT_DEATH(BackEndCheckTextureUpdate(&words->hdr), "4 \\* cmd->wordCount <= record->bytes");
    words->wordCount = 2;
    EXPECT_EQ(BackEndCheckTextureUpdate(&words->hdr), words);
}

}  // namespace
