/*
 * Drives EventQueue through its whole cycle: records are appended singly, as posts or from log
 * bytes, then taken out in passes bracketed by BeginRead and EndRead. Fixed tables check the
 * layout, the block sizes and the refusals, while two randomised tests compare long runs with a
 * model or with sequence numbers. A pass covers what was pending when it began; what it leaves
 * unread or pushes back comes ahead of anything appended meanwhile. EVENT_QUIT closes a queue for
 * good, so random ids are kept away from it. Each case builds its own queue, and the captured log
 * lines in s_logged are the state that cases share.
 */
#include "EvtLogTestUtil.h"

#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtQueue.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace evtlogtest;

namespace {

// The source is passed explicitly, so the queue's own mark plays no part. Empty data may hand over
// a null pointer, which Append accepts when the size is 0.
int AppendRec(EventQueue& queue, const Rec& rec) {
    return queue.Append((u16)rec.id, (u32)rec.data.size(), rec.data.data(), 0, nullptr, rec.source);
}

// Takes ints so that tables can mix hex and decimal literals; each value must fit a byte, as the
// cast drops higher bits.
std::vector<uint8_t> Hex(std::initializer_list<int> bytes) {
    std::vector<uint8_t> out;
    for (int b : bytes)
        out.push_back((uint8_t)b);
    return out;
}

}  // namespace

// A record takes a 4-byte header plus its payload, rounded up to a multiple of 4. For sizes 0, 3,
// 4 and 5 that is 4 + 8 + 8 + 12 = 32 pending bytes, and the payloads start 0, 4, 12 and 20 bytes
// after the first one.
TEST(EvtQueue, RecordsArePackedAtFourByteSteps) {
    struct Row {
        std::vector<u32> sizes;
        std::vector<u32> payloadOffsets;  // from the first payload
        u32              pendingBytes;
    };
    const Row rows[] = {
        {{1, 1}, {0, 8}, 16},
        {{0, 3, 4, 5}, {0, 4, 12, 20}, 32},
        {{2, 0, 0}, {0, 8, 12}, 16},
        {{7, 1, 6}, {0, 12, 20}, 32},
    };
    for (const Row& row : rows) {
        EventQueue queue;
        for (u32 size : row.sizes) {
            std::vector<uint8_t> data(size, 0xAB);
            ASSERT_EQ(queue.Append(EVENT_POST, size, data.data()), 1);
        }
        EXPECT_EQ(queue.PendingBytes(), row.pendingBytes);
        EventQueueReader reader;
        queue.BeginRead(&reader);
        // Offsets are measured from the first payload, so the headers before it drop out. This
        // holds only while all the records of a row lie in one block.
        const uint8_t* first = nullptr;
        for (size_t i = 0; i < row.sizes.size(); ++i) {
            u32 id, bytes;
            int source;
            const uint8_t* p = (const uint8_t*)queue.ReadNext(&reader, &id, &bytes, &source);
            // A record without payload must still give a pointer, because null is how ReadNext
            // reports the end of the pass.
            ASSERT_NE(p, nullptr);
            if (!first)
                first = p;
            EXPECT_EQ(bytes, row.sizes[i]);
            EXPECT_EQ((u32)(p - first), row.payloadOffsets[i]) << "record " << i;
            EXPECT_EQ((uintptr_t)p % 4, 0u);
        }
        u32 id, bytes;
        // The source argument may be null when the caller has no use for it.
        EXPECT_EQ(queue.ReadNext(&reader, &id, &bytes, nullptr), nullptr);
        queue.EndRead(&reader);
        EXPECT_EQ(queue.IsEmpty(), 1);
    }
}

// A record too large for a standard block gets its own, sized to header plus payload and rounded
// up to 1024. 8188 + 4 = 8192 still fits the standard size, while 8189 passes it by one byte and
// takes 9216. The largest row, 65535 + 4 = 65539, lies just above 64 KB and takes 66560.
TEST(EvtQueue, LargeRecordGetsABlockRoundedToKilobytes) {
    struct Row {
        u32 payload;
        u32 blockBytes;
    };
    const Row rows[] = {{9000, 9216}, {8188, 8192}, {8189, 9216}, {9212, 9216}, {9213, 10240}, {65535, 66560}};
    for (const Row& row : rows) {
        EventQueue queue;
        std::vector<uint8_t> big = RandomBytes(row.payload, row.payload);
        // A small record fills the start of the first block, so even the 8188-byte row has to go
        // into a second one. That is why two blocks are expected and why the spare bytes include
        // QUEUE_BLOCK_BYTES.
        ASSERT_EQ(queue.Append(EVENT_START, 1, "x"), 1);
        ASSERT_EQ(queue.Append(EVENT_START, row.payload, big.data()), 1);
        EventQueueStats stats;
        queue.GetStats(&stats);
        EXPECT_EQ(stats.pendingBlocks, 2u) << row.payload;
        std::vector<Rec> got = ReadPass(queue);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].data, big);
        queue.GetStats(&stats);
        // A finished pass hands its blocks to the spare list, where their sizes can be read from
        // the stats.
        EXPECT_EQ(stats.pendingBlocks, 0u);
        EXPECT_EQ(stats.spareBlocks, 2u);
        EXPECT_EQ(stats.spareBytes, QUEUE_BLOCK_BYTES + row.blockBytes) << row.payload;
    }
}

TEST(EvtQueue, ManyRecordsOfMixedSizesReadBackInOrder) {
    std::mt19937 rng(7);
    std::vector<Rec> sent;
    EventQueue queue;
    u32 expectPending = 0;
    for (int i = 0; i < 4000; ++i) {
        // About one record in fifty has 8000 to 27999 bytes, which forces blocks of odd sizes
        // between the ordinary ones; the others stay below 300 and may be empty.
        u32 size = rng() % 50 == 0 ? 8000 + rng() % 20000 : rng() % 300;
        // Ids stay below 0x8000 because Append asserts that the id is under SOURCE_FLAG.
        // EVENT_QUIT is swapped for EVENT_POST, as a quit in the middle would make every later
        // append fail.
        u32 id = (u32)(rng() % 0x8000);
        Rec rec{id == EVENT_QUIT ? EVENT_POST : id, RandomBytes(size, (uint32_t)i), (int)(rng() & 1)};
        ASSERT_EQ(AppendRec(queue, rec), 1);
        sent.push_back(rec);
        // Header plus payload rounded up to 4, as integer arithmetic: a payload of 5 gives (4 + 5
        // + 3) / 4 * 4 = 12.
        expectPending += (4 + size + 3) / 4 * 4;
    }
    EXPECT_EQ(queue.PendingBytes(), expectPending);
    EXPECT_EQ(ReadPass(queue), sent);
    EXPECT_EQ(queue.IsEmpty(), 1);
    EXPECT_EQ(queue.PendingBytes(), 0u);
}

// The quit itself is accepted, and after it every way in returns 0: a plain append, a second quit,
// a post and a stream. Reading the queue empty does not open it again, which the last append
// checks.
TEST(EvtQueue, QuitIsQueuedAndClosesTheQueue) {
    EventQueue queue;
    const u32 one = 1;
    ASSERT_EQ(queue.Append(EVENT_UPDATE, 4, &one), 1);
    EXPECT_EQ(queue.Append(EVENT_QUIT, 0, nullptr), 1);
    EXPECT_EQ(queue.Append(EVENT_UPDATE, 4, &one), 0);
    EXPECT_EQ(queue.Append(EVENT_QUIT, 0, nullptr), 0);
    const u32 size = 4;
    const void* piece = &one;
    EXPECT_EQ(queue.AppendPost(1, 2, 1, &size, &piece), 0);
    std::vector<uint8_t> log = Hex({0x01, 1, 0, 0, 0});
    // An in and out value: the bytes available go in, the bytes used come back. A refused first
    // record leaves it at 0.
    u32 consumed = (u32)log.size();
    EXPECT_EQ(queue.AppendStream(log.data(), &consumed), 0);
    EXPECT_EQ(consumed, 0u);

    std::vector<Rec> got = ReadPass(queue);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, EVENT_UPDATE);
    EXPECT_EQ(got[1].id, EVENT_QUIT);
    EXPECT_EQ(got[1].data.size(), 0u);
    EXPECT_EQ(queue.Append(EVENT_UPDATE, 4, &one), 0);
}

// Without an explicit source a record takes the queue's mark, and posts have no source parameter
// at all. An explicit value wins over the mark, even an explicit 0 over a mark of 1. Any nonzero
// value is stored as 1, so -1 is an ordinary value here and not a request for the queue's mark.
TEST(EvtQueue, SourceMarkComesFromTheQueueOrTheCaller) {
    struct Row {
        int queueMark;
        int form;  // 0 plain, 1 plain with two pieces, 2 explicit 0, 3 explicit 1, 4 post, 5 explicit -1
        int expect;
    };
    const Row rows[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}, {1, 1, 1}, {1, 2, 0},
                        {0, 3, 1}, {0, 4, 0}, {1, 4, 1}, {0, 5, 1}};
    for (const Row& row : rows) {
        EventQueue queue;
        queue.SetSourceMark(row.queueMark);
        const u32 a = 5, b = 4;  // b doubles as the post piece size
        const void* piece = &a;
        switch (row.form) {
        case 0: queue.Append(EVENT_UPDATE, 4, &a); break;
        case 1: queue.Append(EVENT_WINDOW_SIZE, 4, &a, 4, &b); break;
        case 2: queue.Append(EVENT_UPDATE, 4, &a, 0, nullptr, 0); break;
        case 3: queue.Append(EVENT_UPDATE, 4, &a, 0, nullptr, 1); break;
        case 4: queue.AppendPost(0, 0, 1, &b, &piece); break;
        case 5: queue.Append(EVENT_UPDATE, 4, &a, 0, nullptr, -1); break;
        }
        std::vector<Rec> got = ReadPass(queue);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].source, row.expect) << row.queueMark << " form " << row.form;
    }
}

// A post is stored as one record with a 4-byte record header, a 12-byte post header and the pieces
// joined without gaps. It is never split: if the whole does not fit the rest of the block, it
// moves to another one. The rows 8100 with 30 + 30 and 8100 with 40 + 40 lie on either side of
// that limit.
TEST(EvtQueue, PostRecordGathersItsPieces) {
    struct Row {
        u32              prefill;  // payload of a record appended first
        std::vector<u32> pieces;
        u32              blocks;   // pending blocks afterwards
    };
    const Row rows[] = {
        {0, {}, 1},
        {0, {5}, 1},
        {0, {3, 0, 9, 1}, 1},
        {8100, {30, 30}, 1},           // 8104 + 4 + 12 + 60 = 8180 fits
        {8100, {40, 40}, 2},           // 8104 + 96 > 8192
        {8180, {}, 2},                 // 8184 + 16 > 8192: not even the headers fit
        {0, {9000, 4000, 1}, 1},       // a fresh block of 13,017 bytes rounded up
    };
    for (const Row& row : rows) {
        EventQueue queue;
        queue.SetSourceMark(1);
        if (row.prefill) {
            std::vector<uint8_t> fill(row.prefill);
            ASSERT_EQ(queue.Append(EVENT_START, row.prefill, fill.data()), 1);
        }
        std::vector<std::vector<uint8_t>> pieces;
        std::vector<u32> sizes;
        std::vector<const void*> ptrs;
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < row.pieces.size(); ++i) {
            pieces.push_back(RandomBytes(row.pieces[i], (uint32_t)(i + 11)));
            joined.insert(joined.end(), pieces.back().begin(), pieces.back().end());
        }
        for (auto& piece : pieces) {
            sizes.push_back((u32)piece.size());
            // An empty piece is passed as a null pointer with size 0, so the row {3, 0, 9, 1}
            // checks that such a piece is skipped without being read.
            ptrs.push_back(piece.empty() ? nullptr : piece.data());
        }
        // The target is passed before the code, but the record stores the code first, as the
        // header check below shows. In the rows without pieces the count is 0 and the post
        // consists of its headers alone.
        ASSERT_EQ(queue.AppendPost(0x1234, 0x77, (u32)sizes.size(), sizes.data(), ptrs.data()), 1);
        EventQueueStats stats;
        queue.GetStats(&stats);
        EXPECT_EQ(stats.pendingBlocks, row.blocks) << row.prefill;

        std::vector<Rec> got = ReadPass(queue);
        ASSERT_EQ(got.size(), row.prefill ? 2u : 1u);
        const Rec& post = got.back();
        EXPECT_EQ(post.id, EVENT_POST);
        EXPECT_EQ(post.source, 1);
        ASSERT_EQ(post.data.size(), 12 + joined.size());
        u32 hdr[3];
        memcpy(hdr, post.data.data(), 12);
        EXPECT_EQ(hdr[0], 0x77u);  // code
        EXPECT_EQ(hdr[1], 0x1234u);  // target
        EXPECT_EQ(hdr[2], (u32)joined.size());
        EXPECT_EQ(std::vector<uint8_t>(post.data.begin() + 12, post.data.end()), joined);
    }
}

// In a log a record starts with one byte, the id in the low 7 bits and the source in bit 0x80. A
// post adds a 16-bit length; the other kinds have a fixed payload. An incomplete record at the end
// is not an error: it is left unconsumed, the result stays 1, and the caller can offer it again
// with more bytes. An unknown id also stops the copy with 1, but writes an error.
TEST(EvtQueue, AppendStreamCopiesCompleteLogRecords) {
    std::vector<uint8_t> post17 = Hex({0x24, 17, 0});
    for (int i = 0; i < 17; ++i)
        post17.push_back((uint8_t)(0x40 + i));
    struct Row {
        const char*          what;
        std::vector<uint8_t> log;
        u32                  consumed;
        std::vector<u32>     ids;
        std::vector<int>     sources;
        bool                 message;
    };
    // Byte 0x81 is id 1 with the source bit. The update takes 1 + 4 bytes and the post 3 + 17, so
    // 25 bytes are consumed.
    std::vector<uint8_t> twoRecords = Hex({0x81, 16, 0, 0, 0});
    twoRecords.insert(twoRecords.end(), post17.begin(), post17.end());
    // The quit closes the queue after 1 byte, yet the result is still 1: what follows is no
    // complete record, so no append is refused.
    std::vector<uint8_t> truncatedSize = Hex({0x06, 0x24, 0x05});
    std::vector<uint8_t> truncatedPost = post17;
    truncatedPost.pop_back();
    // The first record takes 1 + 8 bytes and the second 1 + 4, so the copy stops at 14, in front
    // of the byte with the unknown id.
    std::vector<uint8_t> sync = Hex({0xAF, 1, 0, 0, 0, 2, 0, 0, 0, 0x2E, 9, 0, 0, 0, 0xFF});
    const Row rows[] = {
        {"empty", {}, 0, {}, {}, false},
        {"update then post", twoRecords, 25, {EVENT_UPDATE, EVENT_POST}, {1, 0}, false},
        {"size field cut", truncatedSize, 1, {EVENT_QUIT}, {0}, false},
        {"payload cut", truncatedPost, 0, {}, {}, false},
        {"fixed payload cut", Hex({0x1A, 1, 2, 3}), 0, {}, {}, false},
        {"id 48 with source bit", Hex({0xB0, 0, 0, 0, 0}), 0, {}, {}, true},
        {"render sync, signal, then id 127 with source bit", sync, 14, {EVENT_RENDER_SYNC, EVENT_SIGNAL}, {1, 0}, true},
    };
    for (const Row& row : rows) {
        EventQueue queue;
        // The list outlives a row, so it must be emptied before each one. The sink is registered
        // just around the call, with no assertion in between that could return and leave it in
        // place.
        s_logged.clear();
        ASSERT_TRUE(LogSinkRegister(RecordLog));
        u32 consumed = (u32)row.log.size();
        int result = queue.AppendStream(row.log.empty() ? nullptr : row.log.data(), &consumed);
        LogSinkUnregister(RecordLog);
        EXPECT_EQ(result, 1) << row.what;
        EXPECT_EQ(consumed, row.consumed) << row.what;
        std::vector<Rec> got = ReadPass(queue);
        ASSERT_EQ(got.size(), row.ids.size()) << row.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].id, row.ids[i]) << row.what;
            EXPECT_EQ(got[i].source, row.sources[i]) << row.what;
        }
        if (row.message) {
            EXPECT_EQ(s_logged, std::vector<std::u16string>{u"E:Event log file invalid"}) << row.what;
        } else {
            EXPECT_TRUE(s_logged.empty()) << row.what;
        }
    }
    // The payload arrives byte for byte.
    EventQueue queue;
    u32 consumed = (u32)post17.size();
    ASSERT_EQ(queue.AppendStream(post17.data(), &consumed), 1);
    std::vector<Rec> got = ReadPass(queue);
    ASSERT_EQ(got.size(), 1u);
    // The payload starts behind the id byte and the two length bytes.
    EXPECT_EQ(got[0].data, std::vector<uint8_t>(post17.begin() + 3, post17.end()));
}

// Here a complete record follows the quit, so its append is refused and the result is 0. The count
// stops at 5 + 1 = 6, behind the quit and in front of the refused record. Byte 0x86 is the quit
// with the source bit, hence the source of 1.
TEST(EvtQueue, AppendStreamStopsWhereTheQueueCloses) {
    EventQueue queue;
    std::vector<uint8_t> log = Hex({0x01, 7, 0, 0, 0, 0x86, 0x01, 8, 0, 0, 0});
    u32 consumed = (u32)log.size();
    EXPECT_EQ(queue.AppendStream(log.data(), &consumed), 0);
    EXPECT_EQ(consumed, 6u);
    std::vector<Rec> got = ReadPass(queue);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Rec{EVENT_UPDATE, {7, 0, 0, 0}, 0}));
    EXPECT_EQ(got[1], (Rec{EVENT_QUIT, {}, 1}));
}

TEST(EvtQueue, PushedBackAndUnreadRecordsComeBeforeLaterAppends) {
    EventQueue queue;
    for (u32 v = 1; v <= 3; ++v)
        queue.Append(EVENT_UPDATE, 4, &v);
    EventQueueReader reader;
    queue.BeginRead(&reader);
    u32 id, bytes;
    int source;
    const void* p = queue.ReadNext(&reader, &id, &bytes, &source);
    ASSERT_NE(p, nullptr);
    p = queue.ReadNext(&reader, &id, &bytes, &source);
    ASSERT_NE(p, nullptr);
    const u32 late = 9;
    // An append during an open pass waits for the next one, behind whatever this pass leaves over.
    queue.Append(EVENT_UPDATE, 4, &late);  // not seen in this pass
    // Returns the record read last, here the 2. Id, size and source must be those that ReadNext
    // gave, as the payload is not passed again. Together with the unread 3 it comes ahead of the 9
    // in the next pass.
    queue.PushBack(&reader, id, bytes, source);
    queue.EndRead(&reader);

    std::vector<Rec> got = ReadPass(queue);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].data[0], 2);
    EXPECT_EQ(got[1].data[0], 3);
    EXPECT_EQ(got[2].data[0], 9);
}

// Random appends, partial passes and push-backs against a model of the promised order.
TEST(EvtQueue, PassesFollowTheQueueOrderModel) {
    std::mt19937 rng(99);
    EventQueue queue;
    std::deque<Rec> model;
    int serial = 0;
    auto makeRec = [&]() {
        // At least 4 bytes, so that the serial number always fits. It makes each record unique,
        // and a swapped or repeated one cannot pass for its neighbour.
        u32 size = 4 + (rng() % 8 == 0 ? rng() % 12000 : rng() % 40);
        std::vector<uint8_t> data = RandomBytes(size, (uint32_t)serial);
        memcpy(data.data(), &serial, 4);
        ++serial;
        u32 id = (u32)(rng() % 46);
        return Rec{id == EVENT_QUIT ? EVENT_POST : id, data, (int)(rng() & 1)};
    };
    for (int round = 0; round < 400; ++round) {
        for (u32 n = rng() % 30; n; --n) {
            Rec rec = makeRec();
            ASSERT_EQ(AppendRec(queue, rec), 1);
            model.push_back(rec);
        }
        EXPECT_EQ(queue.IsEmpty(), model.empty() ? 1 : 0);
        std::deque<Rec> pass;
        pass.swap(model);
        EventQueueReader reader;
        queue.BeginRead(&reader);
        // May be 0 or more than the pass holds, so passes that read nothing, stop halfway or run
        // to the end all occur.
        u32 toRead = rng() % 40;
        bool pushBack = rng() % 3 == 0;
        for (u32 i = 0; i < toRead; ++i) {
            u32 id, bytes;
            int source;
            const uint8_t* p = (const uint8_t*)queue.ReadNext(&reader, &id, &bytes, &source);
            // The queue must report the end exactly when the model runs out. Leaving here also
            // means that no push-back follows a null read.
            if (pass.empty()) {
                ASSERT_EQ(p, nullptr);
                break;
            }
            ASSERT_NE(p, nullptr);
            ASSERT_EQ((Rec{id, std::vector<uint8_t>(p, p + bytes), source}), pass.front()) << "round " << round;
            if (rng() % 4 == 0) {  // appended during the pass: the next pass sees it after the leftovers
                Rec rec = makeRec();
                ASSERT_EQ(AppendRec(queue, rec), 1);
                model.push_back(rec);
            }
            // Only the last record read is pushed back. The break skips pop_front, so the record
            // stays at the front of pass and becomes the first of the next round, ahead of one
            // appended just above.
            if (pushBack && i + 1 == toRead) {
                queue.PushBack(&reader, id, bytes, source);
                break;
            }
            pass.pop_front();
        }
        queue.EndRead(&reader);
        // Leftovers go in front of the appends of this round, which is the order the queue
        // promises.
        model.insert(model.begin(), pass.begin(), pass.end());
    }
    std::vector<Rec> rest = ReadPass(queue);
    EXPECT_EQ(rest, std::vector<Rec>(model.begin(), model.end()));
}

// A used block goes to the spare list after its pass and serves the next append that fits into it.
// A record of 10000 bytes needs a larger block, so the spare one stays where it is until the next
// BeginRead, after which none is left.
TEST(EvtQueue, SpareBlocksAreReusedAndDroppedBesideABacklog) {
    EventQueue queue;
    const u32 v = 1;
    queue.Append(EVENT_UPDATE, 4, &v);
    ReadPass(queue);
    EventQueueStats stats;
    queue.GetStats(&stats);
    EXPECT_EQ(stats.spareBlocks, 1u);

    queue.Append(EVENT_UPDATE, 4, &v);  // takes the spare block
    queue.GetStats(&stats);
    EXPECT_EQ(stats.spareBlocks, 0u);
    EXPECT_EQ(stats.pendingBlocks, 1u);
    ReadPass(queue);

    std::vector<uint8_t> big(10000);
    queue.Append(EVENT_START, (u32)big.size(), big.data());  // the spare block is too small
    queue.GetStats(&stats);
    EXPECT_EQ(stats.spareBlocks, 1u);
    EXPECT_EQ(stats.pendingBlocks, 1u);
    EventQueueReader reader;
    queue.BeginRead(&reader);
    queue.GetStats(&stats);
    EXPECT_EQ(stats.spareBlocks, 0u);
    // Nothing was read in this pass; EndRead is still needed to close it.
    queue.EndRead(&reader);
}

// Each row runs in a child process that must exit with code 1 and print the failed condition. The
// text is matched as a regular expression, which is why the bars and brackets are escaped. The
// lambdas capture nothing, so that they convert to plain function pointers.
TEST(EvtQueueDeathTest, MisuseAsserts) {
    struct Row {
        const char*   text;
        void        (*misuse)();
    };
    static const Row rows[] = {
        {"!bytes \\|\\| data", [] { EventQueue q; q.Append(EVENT_UPDATE, 4, nullptr); }},
        {"!bytes2 \\|\\| data2", [] { EventQueue q; q.Append(EVENT_UPDATE, 0, nullptr, 4, nullptr); }},
        {"hdr.id < SOURCE_FLAG", [] { EventQueue q; q.Append(0x8000, 0, nullptr); }},
        {"QUEUE_MAX_PAYLOAD", [] {
             EventQueue q;
             std::vector<uint8_t> data(70000);
             // Either piece alone would be accepted; it is the sum of 70000 bytes that breaks the
             // limit.
             q.Append(EVENT_POST, 40000, data.data(), 30000, data.data() + 40000);
         }},
        {"\\(int\\)\\(bytes \\+ sizeof\\(QueueHdr\\)\\) <= node->curr - node->data", [] {
             EventQueue q;
             const u32 v = 1;
             q.Append(EVENT_UPDATE, 4, &v);
             EventQueueReader r;
             q.BeginRead(&r);
             u32 id, bytes;
             q.ReadNext(&r, &id, &bytes, nullptr);
             // Only 4 + 4 = 8 bytes have been read from the block, but a payload of 40 claims 44,
             // so the reader cannot step back that far.
             q.PushBack(&r, id, 40, 0);
         }},
    };
    for (const Row& row : rows)
        EXPECT_EXIT(row.misuse(), testing::ExitedWithCode(1), row.text);
}

// Producers append while one reader works through passes, pushing records back now and then;
// every producer's records must arrive whole, once and in order, and the closing quit last.
TEST(EvtQueueConcurrency, ManyProducersOneReaderInPasses) {
    constexpr u32 PRODUCERS = 8;
    constexpr u32 PER_PRODUCER = 20000;
    EventQueue queue;
    // Each producer counts itself out after its last append, so 0 means that all their records are
    // in the queue.
    std::atomic<u32> running{PRODUCERS};
    std::vector<std::thread> threads;
    for (u32 p = 0; p < PRODUCERS; ++p) {
        threads.emplace_back([&queue, &running, p] {
            std::mt19937 rng(p);
            // Two words for producer and sequence number and at most 61 extra ones, so 63 of the
            // 64 are used.
            u32 words[64];
            for (u32 seq = 0; seq < PER_PRODUCER; ++seq) {
                u32 extra = rng() % 8 == 0 ? rng() % 62 : 0;
                words[0] = p;
                words[1] = seq;
                for (u32 i = 0; i < extra; ++i)
                    words[2 + i] = p * 7919 + seq + i;
                if (seq % 5 == 0) {
                    // Every fifth record goes in as a post with one piece, the others as a plain
                    // append in two pieces. The words are the same, so the reader can check both
                    // with the same code.
                    const u32 size = (2 + extra) * 4;
                    const void* piece = words;
                    ASSERT_EQ(queue.AppendPost(p, seq, 1, &size, &piece), 1);
                } else {
                    ASSERT_EQ(queue.Append(EVENT_IME_CAND_CHANGE, 8, words, extra * 4, words + 2), 1);
                }
            }
            running.fetch_sub(1);
        });
    }

    std::vector<u32> next(PRODUCERS, 0);
    std::mt19937 rng(1234);
    bool quitSeen = false;
    bool quitAppended = false;
    while (!quitSeen) {
        // The quit closes the queue, so it must wait until no producer has anything left to
        // append. The flag keeps the threads from being joined twice.
        if (!quitAppended && running.load() == 0) {
            for (std::thread& t : threads)
                t.join();
            ASSERT_EQ(queue.Append(EVENT_QUIT, 0, nullptr), 1);
            quitAppended = true;
        }
        EventQueueReader reader;
        queue.BeginRead(&reader);
        u32 id, bytes;
        int source;
        while (const u8* p = (const u8*)queue.ReadNext(&reader, &id, &bytes, &source)) {
            if (id == EVENT_QUIT) {
                quitSeen = true;
                // Nothing can be appended behind the quit, so the pass has to end here.
                EXPECT_EQ(queue.ReadNext(&reader, &id, &bytes, &source), nullptr);
                break;
            }
            ASSERT_TRUE(id == EVENT_POST || id == EVENT_IME_CAND_CHANGE) << id;
            // The longest record is a post with its 3 header words and 63 words of body, 66 in
            // all.
            u32 words[64 + 3];
            ASSERT_LE(bytes, sizeof(words));
            memcpy(words, p, bytes);
            const u32* body = words;
            u32 bodyWords = bytes / 4;
            if (id == EVENT_POST) {  // {code = seq, target = producer, data bytes} then the words
                ASSERT_GE(bytes, 12u);
                EXPECT_EQ(words[2], bytes - 12);
                EXPECT_EQ(words[0], words[4]);
                EXPECT_EQ(words[1], words[3]);
                body = words + 3;
                bodyWords -= 3;
            }
            ASSERT_GE(bodyWords, 2u);
            const u32 producer = body[0], seq = body[1];
            ASSERT_LT(producer, PRODUCERS);
            // Records of different producers may mix freely, but each producer's numbers must
            // arrive without a gap. A lost, repeated or overtaken record shows up here at once.
            ASSERT_EQ(seq, next[producer]) << "producer " << producer;
            for (u32 i = 2; i < bodyWords; ++i)
                ASSERT_EQ(body[i], producer * 7919 + seq + (i - 2));
            // The record is pushed back before its count goes up, so the next pass is expected to
            // deliver the same number again.
            if (rng() % 50 == 0) {  // the next pass starts with this record again
                queue.PushBack(&reader, id, bytes, source);
                break;
            }
            ++next[producer];
        }
        queue.EndRead(&reader);
    }
    for (u32 p = 0; p < PRODUCERS; ++p)
        EXPECT_EQ(next[p], PER_PRODUCER) << p;
    EXPECT_EQ(queue.IsEmpty(), 1);
}
