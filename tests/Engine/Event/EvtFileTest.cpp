/*
 * Replays event log files into an EventQueue and checks which files are refused, which records
 * arrive and what is logged. Each fixture test writes its own log, hand-made or taken from an
 * EventRecorder, into a temporary directory. It then follows the order a source needs: create,
 * Attach to a queue, Read until it returns 0, Destroy. Error messages reach the tests through a
 * log sink that collects them in a file-level vector.
 */
#include "EvtLogTestUtil.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Engine/Event/EvtFile.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Event/EvtRec.h"

#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace evtlogtest;

std::vector<std::u16string> s_evtFileErrors;
// The sink is a plain function without a user pointer, so it can only report through the vector
// above. Messages of other severities are dropped and do not upset the exact counts.
void EvtFileRecordError(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        s_evtFileErrors.push_back(text);
}

class EvtFile : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so the template must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/evtfile.XXXXXX";
        m_dir = mkdtemp(tmpl);
        s_evtFileErrors.clear();
        ASSERT_TRUE(LogSinkRegister(EvtFileRecordError));
    }
    void TearDown() override {
        LogSinkUnregister(EvtFileRecordError);
        (void)!system(("rm -rf '" + m_dir + "'").c_str());
    }
    std::string Write(const char* name, const Bytes& bytes) {
        std::string path = m_dir + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before a source opens it.
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return path;
    }
    std::string m_dir;
};

}  // namespace

TEST_F(EvtFile, AttachRefusesLogsThatCannotBeReplayed) {
    const u32 build = ProductGetBuild();
    struct Row {
        const char* name;
        bool        create;
        Bytes       bytes;
        const char* message;  // printf form with the path, then the two build ids
    };
    // short.log ends one byte before the build id is complete, and magic.log differs only in its
    // fourth byte. The build id must match exactly, so one lower and one higher are both refused,
    // the latter even with a record behind the header.
    const Row rows[] = {
        {"missing.log", false, {}, "Failed to open playback file '%s'"},
        {"short.log", true, {0x72, 0x74, 0x76, 0x65, 1, 2, 3}, "Invalid playback file '%s'"},
        {"empty.log", true, {}, "Invalid playback file '%s'"},
        {"magic.log", true, Cat({0x72, 0x74, 0x76, 0x66}, {0xD1, 0x94, 0, 0}), "Invalid playback file '%s'"},
        {"build.log", true, LogHeader(build - 1), "Incorrect build id for playback file '%s': found %u, expected %u"},
        {"newer.log", true, Cat(LogHeader(build + 1), {0x06}), "Incorrect build id for playback file '%s': found %u, expected %u"},
    };
    for (const Row& row : rows) {
        s_evtFileErrors.clear();
        std::string path = row.create ? Write(row.name, row.bytes) : m_dir + "/" + row.name;
        EventQueue queue;
        // Creating a source for a missing file still succeeds; the failure shows only at Attach.
        // The source has to be destroyed in either case.
        EventPlaybackFile* source = EventPlaybackFileCreate(Widen(path).c_str());
        EXPECT_EQ(source->Attach(&queue), 0) << row.name;
        source->Destroy();
        // The build id is bytes 4 to 7, lowest byte first. Files too short to have one give 0,
        // which their message does not print.
        const u32 found = row.bytes.size() >= 8 ? row.bytes[4] | row.bytes[5] << 8 | row.bytes[6] << 16 | row.bytes[7] << 24 : 0;
        char text[512];
        // Formats that name only the path leave the two numbers unused, which snprintf allows.
        snprintf(text, sizeof(text), row.message, path.c_str(), found, build);
        EXPECT_EQ(s_evtFileErrors, std::vector<std::u16string>{Widen(text)}) << row.name;
        EXPECT_EQ(queue.IsEmpty(), 1);
    }
}

TEST_F(EvtFile, ReadDeliversEveryCompleteRecordOnce) {
    EventRecorder rec;
    const u32 ms = 16;
    Bytes big(20000, 0x3C);
    const u32 signal = 42;
    rec.Write(EVENT_UPDATE, 4, &ms, 1);
    rec.Write(EVENT_IME_COMP_TEXT, (u32)big.size(), big.data(), 0);
    rec.Write(EVENT_SIGNAL, 4, &signal, 0);
    rec.Write(EVENT_RENDER, 4, &ms, 1);
    TArray<u8> log;
    // The copied log starts with a header of the running build, so Attach accepts it as it stands.
    rec.CopyLog(&log);
    const std::vector<Rec> expected = {
        {EVENT_UPDATE, {16, 0, 0, 0}, 1},
        {EVENT_IME_COMP_TEXT, big, 0},
        {EVENT_SIGNAL, {42, 0, 0, 0}, 0},
        {EVENT_RENDER, {16, 0, 0, 0}, 1},
    };
    struct Row {
        const char* name;
        Bytes       tail;      // after the recorded records
        u32         left;      // bytes never delivered
        bool        message;
    };
    // A tail that merely breaks off is left unread without a message. The bad tail is reported,
    // and reading does not pick up again behind it: its last five bytes have the shape of a
    // record, but all 10 stay undelivered.
    const Row rows[] = {
        {"whole.log", {}, 0, false},
        {"cut.log", {0x24, 0x20, 0x00, 1, 2}, 5, false},
        {"bad.log", {0xB0, 1, 2, 3, 4, 0x01, 1, 0, 0, 0}, 10, true},
    };
    for (const Row& row : rows) {
        s_evtFileErrors.clear();
        Bytes file = Cat(Bytes(log.Ptr(), log.Ptr() + log.Count()), row.tail);
        std::string path = Write(row.name, file);
        EventQueue queue;
        EventPlaybackFile* source = EventPlaybackFileCreate(Widen(path).c_str());
        ASSERT_EQ(source->Attach(&queue), 1) << row.name;
        // One call delivers all four records, the 20000-byte one included, so the next call finds
        // nothing more and returns 0.
        EXPECT_EQ(source->Read(), 1) << row.name;
        EXPECT_EQ(source->BytesLeft(), row.left) << row.name;
        EXPECT_EQ(ReadPass(queue), expected) << row.name;
        EXPECT_EQ(source->Read(), 0) << row.name;
        EXPECT_EQ(queue.IsEmpty(), 1);
        source->Destroy();
        EXPECT_EQ(s_evtFileErrors.size(), row.message ? 2u : 0u) << row.name;  // once per read that meets it
        for (const std::u16string& text : s_evtFileErrors)
            EXPECT_EQ(text, u"Event log file invalid");
    }
}

// A log without records is valid: Attach accepts it, and the first Read returns 0 without logging
// an error.
TEST_F(EvtFile, HeaderOnlyLogReplaysNothing) {
    std::string path = Write("header.log", LogHeader(ProductGetBuild()));
    EventQueue queue;
    EventPlaybackFile* source = EventPlaybackFileCreate(Widen(path).c_str());
    ASSERT_EQ(source->Attach(&queue), 1);
    EXPECT_EQ(source->Read(), 0);
    EXPECT_EQ(queue.IsEmpty(), 1);
    source->Destroy();
    EXPECT_TRUE(s_evtFileErrors.empty());
}

TEST_F(EvtFile, ClosedReplayQueueEndsTheReading) {
    // A record with a four-byte payload, a quit without payload, and one more record of the first
    // kind. The quit closes the queue, so the last five bytes are never delivered.
    Bytes file = Cat(LogHeader(ProductGetBuild()), {0x01, 5, 0, 0, 0, 0x06, 0x01, 6, 0, 0, 0});
    std::string path = Write("quit.log", file);
    EventQueue queue;
    EventPlaybackFile* source = EventPlaybackFileCreate(Widen(path).c_str());
    ASSERT_EQ(source->Attach(&queue), 1);
    EXPECT_EQ(source->Read(), 1);
    EXPECT_EQ(source->BytesLeft(), 5u);
    // Returns 0 although bytes remain, because the queue is closed and takes no more records.
    EXPECT_EQ(source->Read(), 0);
    std::vector<Rec> got = ReadPass(queue);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].id, EVENT_QUIT);
    source->Destroy();
}

// Read depends on Attach having been called. Without it the process exits with code 1 and names
// m_context, whether or not the file exists.
TEST(EvtFileDeathTest, UnattachedSourceCannotRead) {
    EXPECT_EXIT(EventPlaybackFileCreate(u"/nonexistent.log")->Read(), testing::ExitedWithCode(1), "m_context");
}
