/*
 * Checks the logger from the outside: a message is formatted to wide text and passed to the
 * registered sinks, among them the in-memory queue and the text files. Tests log through LogMsg,
 * LogMsgW, LogMsgV or LogMsgOnce and look at what comes out of a queue reader, a recording sink or
 * a file. Sink slots, kept messages, open files, once-only records and the clock are shared by the
 * whole process. Tests therefore close, unregister or reset what they set up; a leftover would
 * change slot counts or file numbers in the tests after it.
 */
#include "Base/Rtl/Log.h"

#include "Base/Rtl/LogTest.h"
#include "Base/Rtl/Str.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "Support/TestText.h"

namespace {

using Message = std::pair<u32, std::u16string>;

// Reads until the queue returns null, which also sets severity to LOG_NUM_LOGTYPES, a value no
// real message has. Texts are copied because the next read may free the message that the last
// pointer refers to. Afterwards the reader has passed all messages, so a second call returns just
// what was logged in between.
std::vector<Message> ReadAll(LogQueue* logQ) {
    std::vector<Message> out;
    u32 severity = 0;
    while (const char16_t* text = LogQueueRead(logQ, &severity))
        out.emplace_back(severity, text);
    EXPECT_EQ(severity, LOG_NUM_LOGTYPES);
    return out;
}

// The process id keeps test processes that run at the same time from sharing a file; the name
// keeps the tests of one process apart.
std::string TempPath(const char* name) {
    return testing::TempDir() + "log_test_" + std::to_string(::getpid()) + "_" + name;
}

// Binary mode keeps the bytes as written, so UTF-8 and line ends compare exactly.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sinks that record what reaches them, in call order across all of them.
std::vector<std::pair<char, Message>> s_calls;
// A sink is a plain function pointer without a context argument, so each slot needs a function of
// its own; the letter tells which one was called.
void SinkA(u32 severity, const char16_t* text) { s_calls.push_back({'A', {severity, text}}); }
void SinkB(u32 severity, const char16_t* text) { s_calls.push_back({'B', {severity, text}}); }
void SinkC(u32 severity, const char16_t* text) { s_calls.push_back({'C', {severity, text}}); }
void SinkD(u32 severity, const char16_t* text) { s_calls.push_back({'D', {severity, text}}); }

}  // namespace

// ---- Queue readers -------------------------------------------------------------------------------

TEST(LogQueue, NewReaderSeesOnlyLaterMessagesOneAtATime) {
    LogQueue* q = LogQueueOpen(0);
    u32 severity = 0;
    EXPECT_EQ(LogQueueRead(q, &severity), nullptr);
    EXPECT_EQ(severity, LOG_NUM_LOGTYPES);
    LogMsg(LOG_ERROR, "disk %s failed %u", "C", 5u);
    const char16_t* text = LogQueueRead(q, &severity);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"disk C failed 5");
    EXPECT_EQ(severity, LOG_ERROR);
    EXPECT_EQ(LogQueueRead(q, &severity), nullptr);
    EXPECT_EQ(severity, LOG_NUM_LOGTYPES);
    LogQueueClose(q);
}

TEST(LogQueue, MessageGoesOnlyToReadersOpenedBeforeItAndDiesAfterTheLastReadsPast) {
    // Three readers show how long one message lives: early is opened before it, late after it, and
    // oldest is opened twice to ask whether the message is still kept.
    LogQueue* early = LogQueueOpen(0);
    LogMsgW(LOG_PERF, u"M%d", 1);
    LogQueue* late = LogQueueOpen(0);
    EXPECT_TRUE(ReadAll(late).empty());

    u32 severity = 0;
    ASSERT_NE(LogQueueRead(early, &severity), nullptr);  // early now stands on M
    LogQueue* oldest = LogQueueOpen(LOG_QUEUE_FLAG_OLDEST);
    EXPECT_EQ(ReadAll(oldest), (std::vector<Message>{{LOG_PERF, u"M1"}}));  // still kept
    LogQueueClose(oldest);

    EXPECT_EQ(LogQueueRead(early, &severity), nullptr);  // reads past M: M is purged
    oldest = LogQueueOpen(LOG_QUEUE_FLAG_OLDEST);
    EXPECT_TRUE(ReadAll(oldest).empty());
    LogQueueClose(oldest);
    LogQueueClose(late);
    LogQueueClose(early);
}

TEST(LogQueue, ReadersInterleaveAndEachGetsEveryLaterMessageInOrder) {
    LogQueue* a = LogQueueOpen(0);
    LogMsg(LOG_DEBUG, "1");
    // b starts after message 1 and reads 2 before a has read anything. Each reader has its own
    // position, so this takes nothing away from a.
    LogQueue* b = LogQueueOpen(0);
    LogMsg(LOG_DEBUG, "2");
    u32 severity;
    EXPECT_EQ(std::u16string(LogQueueRead(b, &severity)), u"2");
    LogMsg(LOG_FATAL, "3");
    EXPECT_EQ(ReadAll(a), (std::vector<Message>{{LOG_DEBUG, u"1"}, {LOG_DEBUG, u"2"}, {LOG_FATAL, u"3"}}));
    EXPECT_EQ(ReadAll(b), (std::vector<Message>{{LOG_FATAL, u"3"}}));
    LogQueueClose(a);
    LogQueueClose(b);
}

TEST(LogQueue, ClosingTheOnlyQueueDropsKeptMessagesAndFreesItsSinkSlot) {
    LogQueue* q = LogQueueOpen(0);
    LogMsg(LOG_ERROR, "kept");
    // The queue sink holds one slot: only three more fit.
    EXPECT_TRUE(LogSinkRegister(SinkA));
    EXPECT_TRUE(LogSinkRegister(SinkB));
    EXPECT_TRUE(LogSinkRegister(SinkC));
    EXPECT_FALSE(LogSinkRegister(SinkD));
    // Closing the last queue gives up the queue's sink slot, so SinkD, refused a moment ago, now
    // fits.
    LogQueueClose(q);
    EXPECT_TRUE(LogSinkRegister(SinkD));
    for (LogSink sink : {SinkA, SinkB, SinkC, SinkD})
        LogSinkUnregister(sink);

    // With no queue open nothing stores this message, so even a reader that asks for the oldest
    // finds none.
    LogMsg(LOG_ERROR, "not kept");
    q = LogQueueOpen(LOG_QUEUE_FLAG_OLDEST);
    EXPECT_TRUE(ReadAll(q).empty());
    LogQueueClose(q);
}

TEST(LogQueue, ReaderInCallerStorageReadsFromTheOldestKept) {
    LogQueue* keeper = LogQueueOpen(0);
    LogMsg(LOG_ERROR, "a");
    LogMsg(LOG_FATAL, "b");
    // The caller owns this storage, so the reader must be closed before the object goes out of
    // scope.
    LogQueue crashReader;
    LogQueueOpenInPlace(&crashReader, LOG_QUEUE_FLAG_OLDEST);
    EXPECT_EQ(ReadAll(&crashReader), (std::vector<Message>{{LOG_ERROR, u"a"}, {LOG_FATAL, u"b"}}));
    LogQueueClose(&crashReader);
    EXPECT_EQ(ReadAll(keeper).size(), 2u);  // the in-place reader took nothing away
    LogQueueClose(keeper);
}

TEST(LogQueue, UnreadMessagesPastTheBudgetGoOldestFirstButNotOneAReaderHolds) {
    LogQueue* idle = LogQueueOpen(0);  // never read, as the start routine's queue
    LogQueue* reader = LogQueueOpen(0);
    LogMsg(LOG_ERROR, "held");
    u32 severity = 0;
    const char16_t* held = LogQueueRead(reader, &severity);
    ASSERT_NE(held, nullptr);

    // Some 6 MB of messages of 1,000 characters: a server whose every bad message is logged.
    constexpr u32 COUNT = 3000;
    // Four digits, a space and 995 letters make 1000 characters, so all numbered messages take the
    // same space and the budget can be worked out from a count. The number comes first so that the
    // order can be checked below.
    const std::string pad(995, 'x');
    for (u32 i = 0; i < COUNT; ++i)
        LogMsg(LOG_ERROR, "%04u %s", i, pad.c_str());
    EXPECT_EQ(std::u16string(held), u"held");  // the text a reader holds stays

    const std::vector<Message> got = ReadAll(reader);
    ASSERT_FALSE(got.empty());
    // A message costs its node plus its text with the terminator: 1001 characters for a numbered
    // message and 5 for the held one.
    const u32 block = (u32)sizeof(LogNode) + 1001 * (u32)sizeof(char16_t);
    const u32 heldBlock = (u32)sizeof(LogNode) + 5 * (u32)sizeof(char16_t);
    // What is kept fits the budget, and one more message would not, so no more is purged than
    // needed. The held message counts towards the total although it cannot be purged.
    EXPECT_LE(heldBlock + got.size() * block, LOG_QUEUE_BYTES);
    EXPECT_GT(heldBlock + (got.size() + 1) * block, LOG_QUEUE_BYTES);
    // The newest are kept, in order and without gaps.
    for (u32 i = 0; i < got.size(); ++i) {
        // If 500 messages were left, the first would be number 2500 and the last 2999.
        const u32 number = COUNT - (u32)got.size() + i;
        char expected[8];
        std::snprintf(expected, sizeof(expected), "%04u ", number);
        ASSERT_EQ(got[i].second.substr(0, 5), Widen(expected)) << i;
    }
    // idle has read nothing, so it still finds the held message in front of the numbered ones that
    // reader got.
    EXPECT_EQ(ReadAll(idle).size(), got.size() + 1);  // and the held one
    LogQueueClose(reader);
    LogQueueClose(idle);
}

// ---- Formatting and sinks ------------------------------------------------------------------------

TEST(LogSinks, CalledInSlotOrderAndAFreedSlotIsTakenFirst) {
    // The vector is shared, so calls recorded by other tests must go first.
    s_calls.clear();
    ASSERT_TRUE(LogSinkRegister(SinkA));
    ASSERT_TRUE(LogSinkRegister(SinkB));
    LogMsg(LOG_PERF, "x");
    // Frees the first slot while B keeps the second. C then takes the first, so y reaches C before
    // B although B was registered earlier.
    LogSinkUnregister(SinkA);
    ASSERT_TRUE(LogSinkRegister(SinkC));
    LogMsg(LOG_DEBUG, "y");
    LogSinkUnregister(SinkB);
    LogSinkUnregister(SinkC);
    LogMsg(LOG_DEBUG, "z");
    std::vector<std::pair<char, Message>> expected = {
        {'A', {LOG_PERF, u"x"}}, {'B', {LOG_PERF, u"x"}}, {'C', {LOG_DEBUG, u"y"}}, {'B', {LOG_DEBUG, u"y"}}};
    EXPECT_EQ(s_calls, expected);
}

namespace {
// Turns a variable argument list into the va_list that LogMsgV takes, so a row can call that entry
// point like the others.
void LogVia(u32 severity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogMsgV(severity, format, args);
    va_end(args);
}
}  // namespace

TEST(LogSinks, TextsReachSinksFormattedAndWide) {
    struct Row {
        // A lambda without captures converts to this pointer, so each row can pass its own number
        // and types of arguments.
        void (*log)();
        std::u16string expected;
    };
    // In a narrow format %s takes UTF-8 and %S takes wide text; in a wide format the two swap. The
    // width in %5.2f still counts, so 2.5 becomes 2.50 with one space in front.
    const Row rows[] = {
        {[] { LogMsg(LOG_ERROR, "%s|%S|%d|%x", "n\xC3\xA9", u"w\u00FC", -3, 255u); }, u"n\u00E9|w\u00FC|-3|ff"},
        {[] { LogMsgW(LOG_ERROR, u"%s|%S|%5.2f", u"\u4E2D", "\xE2\x82\xAC", 2.5); }, u"\u4E2D|\u20AC| 2.50"},
        {[] { LogVia(LOG_ERROR, u"%s=%u", u"v", 7u); }, u"v=7"},
        {[] { LogMsg(LOG_ERROR, "100%%"); }, u"100%"},
    };
    LogQueue* q = LogQueueOpen(0);
    for (const Row& row : rows) {
        row.log();
        EXPECT_EQ(ReadAll(q), (std::vector<Message>{{LOG_ERROR, row.expected}}));
    }
    LogQueueClose(q);
}

TEST(LogSinks, NarrowTextBecomesWideExactlyAsTheUtf8DecoderReadsIt) {
    // Long ASCII runs around valid and broken sequences, at every offset of the fast path.
    std::mt19937 rng(11);
    const std::string pieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xC3", "\xE2\x82", "\xFF"};
    LogQueue* q = LogQueueOpen(0);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        while (text.size() < 200) {
            // Runs of 0 to 39 equal letters put the next piece at a changing offset. With no piece
            // after about half of them, some plain stretches grow longer.
            text.append(rng() % 40, (char)('a' + rng() % 26));
            if (rng() % 2)
                text += pieces[rng() % ARRAY_COUNT(pieces)];
        }
        // Cuts at a random byte, which may fall inside a sequence and leave it incomplete at the
        // end. The size is at least 200 here, so the modulus is not zero.
        text.resize(rng() % text.size());
        char16_t expected[LOG_CHARS];
        // StrUtf8Decode is the reference: LogMsg must give the same wide text, also for stray and
        // cut bytes. The input is at most 241 bytes, well below the length at which messages are
        // cut.
        StrUtf8Decode(expected, text.c_str(), LOG_CHARS);
        LogMsg(LOG_DEBUG, "%s", text.c_str());
        std::vector<Message> got = ReadAll(q);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].second, std::u16string(expected)) << "round " << round;
    }
    LogQueueClose(q);
}

TEST(LogSinks, LongTextsAreCutAt1023Characters) {
    std::string longText(3000, 'n');
    std::u16string longWide(3000, u'w');
    LogQueue* q = LogQueueOpen(0);
    // One text goes through the narrow formatter and one through the wide; both must be shortened
    // rather than refused.
    LogMsg(LOG_DEBUG, "%s", longText.c_str());
    LogMsgW(LOG_DEBUG, u"%s", longWide.c_str());
    std::vector<Message> got = ReadAll(q);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].second, std::u16string(1023, u'n'));
    EXPECT_EQ(got[1].second, std::u16string(1023, u'w'));
    LogQueueClose(q);
}

TEST(LogSinks, SeverityNames) {
    // Ordered by severity value. The loop runs to LOG_NUM_LOGTYPES, so a new severity needs its
    // name added here.
    const char* names[] = {"Debug", "Perf", "Error", "Fatal"};
    for (u32 s = 0; s < LOG_NUM_LOGTYPES; ++s)
        EXPECT_STREQ(LogTypeName(s), names[s]);
}

TEST(LogDeathTest, MisuseAssertsWithItsExpression) {
    const char* nullFormat = nullptr;
    const char16_t* nullWide = nullptr;
    EXPECT_EXIT(LogMsg(LOG_DEBUG, nullFormat), testing::ExitedWithCode(1), "format");
    EXPECT_EXIT(LogMsgW(LOG_DEBUG, nullWide), testing::ExitedWithCode(1), "format");
    EXPECT_EXIT(LogMsg(LOG_NUM_LOGTYPES, "x"), testing::ExitedWithCode(1),
                "severity >= 0 && severity < LOG_NUM_LOGTYPES");
    // The once-only path must refuse a bad severity with the same expression as the plain one.
    EXPECT_EXIT(LogMsgOnce(7, __FILE__, __LINE__, "x"), testing::ExitedWithCode(1),
                "severity >= 0 && severity < LOG_NUM_LOGTYPES");
    EXPECT_EXIT(LogQueueClose(nullptr), testing::ExitedWithCode(1), "logQ");
#if defined(__x86_64__)  // va_list is a pointer here, so a missing list can be caught
    EXPECT_EXIT(LogMsgV(LOG_DEBUG, u"x", nullptr), testing::ExitedWithCode(1), "argListPtr");
#endif
}

// ---- Text files ----------------------------------------------------------------------------------

TEST(LogFile, LinesAreWrittenAsUtf8AndFlushedAtOnce) {
    std::string path = TempPath("lines.log");
    // Numbers start at 1, because 0 reports a failed open.
    u32 number = LogFileOpen(Widen(path).c_str());
    ASSERT_EQ(number, 1u);
    LogMsgW(LOG_ERROR, u"caf\u00E9 %d", 1);
    // The argument itself holds a percent sign; it must be copied as text and not read as a format
    // again.
    LogMsg(LOG_PERF, "x%sy", "%S");
    EXPECT_EQ(FileText(path), "Error: caf\xC3\xA9 1\nPerf: x%Sy\n");  // read while still open
    LogFileClose(number);
    std::remove(path.c_str());
}

TEST(LogFile, ClosingAFileGivesItsNumberToTheLastOne) {
    std::string paths[3] = {TempPath("one.log"), TempPath("two.log"), TempPath("three.log")};
    for (u32 i = 0; i < 3; ++i)
        ASSERT_EQ(LogFileOpen(Widen(paths[i]).c_str()), i + 1);
    LogMsg(LOG_DEBUG, "all");
    // File numbers stay packed from 1 to the count. After this close "two" is still 2 and nothing
    // is 3, so a caller that had kept 3 for "three" would now hold a stale number.
    LogFileClose(1);                     // "three" becomes number 1
    LogFileClose(0);                     // ignored
    LogFileClose(3);                     // beyond the count: ignored
    LogMsg(LOG_DEBUG, "two and three");
    LogFileClose(1);                     // closes "three"
    LogMsg(LOG_DEBUG, "two");
    LogFileClose(1);                     // closes "two"
    LogMsg(LOG_DEBUG, "none");
    // Each file ends with the last message logged before its own close, which shows what file each
    // number meant at that time.
    EXPECT_EQ(FileText(paths[0]), "Debug: all\n");
    EXPECT_EQ(FileText(paths[1]), "Debug: all\nDebug: two and three\nDebug: two\n");
    EXPECT_EQ(FileText(paths[2]), "Debug: all\nDebug: two and three\n");
    for (const std::string& p : paths)
        std::remove(p.c_str());
}

// A second program started in the same folder opens the log of the running one: it must not
// cut the running one's lines off; only an open that finds the file unheld empties it.
TEST(LogFile, FileHeldOpenIsAppendedToNotEmptied) {
    std::string path = TempPath("shared.log");
    {
        // Leaves old content behind so that the first open has something to empty.
        std::FILE* stale = std::fopen(path.c_str(), "w");
        std::fputs("an older run\n", stale);
        std::fclose(stale);
    }
    u32 first = LogFileOpen(Widen(path).c_str());
    ASSERT_EQ(first, 1u);
    LogMsg(LOG_DEBUG, "first start");
    // The first number still holds the file, so its content must survive. Nothing is logged until
    // this number is closed again, so the lines checked come from one open alone.
    u32 second = LogFileOpen(Widen(path).c_str());  // as another instance would
    ASSERT_EQ(second, 2u);
    EXPECT_EQ(FileText(path), "Debug: first start\n");
    LogFileClose(second);
    LogMsg(LOG_DEBUG, "first runs on");
    EXPECT_EQ(FileText(path), "Debug: first start\nDebug: first runs on\n");
    LogFileClose(first);
    // No number holds the file now, so this open empties it, as the very first one did.
    first = LogFileOpen(Widen(path).c_str());
    LogMsg(LOG_DEBUG, "next run");
    LogFileClose(first);
    EXPECT_EQ(FileText(path), "Debug: next run\n");
    std::remove(path.c_str());
}

TEST(LogFile, FileThatCannotBeOpenedGivesZeroAndRegistersNothing) {
    // 1200 two-byte characters make a path of more than 2400 bytes in UTF-8; the other row fails
    // because its directory does not exist.
    std::u16string tooLong = u"/tmp/" + std::u16string(1200, u'\u00E9');
    const std::u16string rows[] = {Widen(TempPath("no/such/dir/x.log")), tooLong};
    for (const std::u16string& path : rows)
        EXPECT_EQ(LogFileOpen(path.c_str()), 0u);
    // No file sink took a slot: all four are free.
    for (LogSink sink : {SinkA, SinkB, SinkC, SinkD})
        EXPECT_TRUE(LogSinkRegister(sink));
    for (LogSink sink : {SinkA, SinkB, SinkC, SinkD})
        LogSinkUnregister(sink);
}

TEST(LogFile, QueueClosedMessagesStillReachTheFile) {
    std::string path = TempPath("after.log");
    LogQueue* q = LogQueueOpen(0);
    u32 number = LogFileOpen(Widen(path).c_str());
    // Ends the queue alone; the file must go on receiving messages although no reader is left.
    LogQueueClose(q);
    LogMsg(LOG_FATAL, "only the file");
    q = LogQueueOpen(LOG_QUEUE_FLAG_OLDEST);
    EXPECT_TRUE(ReadAll(q).empty());
    LogQueueClose(q);
    LogFileClose(number);
    EXPECT_EQ(FileText(path), "Fatal: only the file\n");
    std::remove(path.c_str());
}

// ---- Once only -----------------------------------------------------------------------------------

namespace {
std::atomic<u32> s_now{0};
// Time stands still until a test stores a new value, so windows can be checked to the millisecond
// without waiting.
u32 TestClock() { return s_now.load(); }
}  // namespace

TEST(LogOnce, RepeatsFromOnePlaceAreDroppedForTenSeconds) {
    // Two separate arrays have different addresses, which two equal string literals need not have.
    // A place is told by the pointer, not by the characters behind it.
    static const char fileA[] = "a.cpp";
    static const char fileB[] = "a.cpp";  // equal text, another pointer: another place
    struct Row {
        u32         now;
        const char* file;
        u32         line;
        const char* text;
        bool        logged;
    };
    // The window runs from the message that was logged, not from the last dropped repeat: 1000 is
    // logged, 10999 is dropped, and 11000 is logged because 10000 ms have passed since 1000. That
    // starts a new window, so 20999 is dropped and 21000 logged. Unsigned subtraction keeps ages
    // right across the wrap: 0x100 minus 0xFFFFF000 is 0x1100, or 4352.
    const Row rows[] = {
        {1000, fileA, 10, "m", true},
        {10999, fileA, 10, "m", false},  // 9999 ms later
        {10999, fileA, 11, "m", true},   // another line
        {10999, fileA, 10, "n", true},   // another text
        {10999, fileA, 10, "M", true},   // comparison is exact
        {10999, fileB, 10, "m", true},   // another file pointer
        {10999, nullptr, 10, "m", true},  // no file name is a place too
        {10999, nullptr, 10, "m", false},
        {11000, fileA, 10, "m", true},   // 10000 ms after the first: logged again
        {20999, fileA, 10, "m", false},
        {21000, fileA, 10, "m", true},
        {0xFFFFF000u, fileA, 20, "w", true},
        {0x00000100u, fileA, 20, "w", false},  // the counter wrapped: 4352 ms later
        {0x00002000u, fileA, 20, "w", true},   // 12288 ms later
    };
    LogSetClockForTest(TestClock);
    LogQueue* q = LogQueueOpen(0);
    for (const Row& row : rows) {
        s_now = row.now;
        LogMsgOnce(LOG_PERF, row.file, row.line, "%s", row.text);
        std::vector<Message> got = ReadAll(q);
        if (row.logged)
            EXPECT_EQ(got, (std::vector<Message>{{LOG_PERF, Widen(row.text)}})) << row.now << " " << row.text;
        else
            EXPECT_TRUE(got.empty()) << row.now << " " << row.text;
    }
    LogQueueClose(q);
    // Takes the test clock away again; otherwise later tests would run on a time that stands
    // still.
    LogSetClockForTest(nullptr);
}

TEST(LogOnce, PastTheRecordLimitTheOldestRecordGoes) {
    // Texts that differ each time (a byte offset in each of a damaged file's frames) from one
    // place: every one is logged and kept for the window, and each test walked all the others.
    static const char file[] = "frames.cpp";
    LogSetClockForTest(TestClock);
    // With the time fixed no record grows old, so the limit alone can push one out.
    s_now = 700;
    LogQueue* q = LogQueueOpen(0);
    // Runs one past the limit: messages 0 to LOG_ONCE_RECORDS differ, so all are logged, and the
    // record of the last one pushes out that of message 0.
    for (u32 i = 0; i <= LOG_ONCE_RECORDS; ++i)
        LogMsgOnce(LOG_ERROR, file, 1, "damaged frame at byte %u", i);
    EXPECT_EQ(ReadAll(q).size(), LOG_ONCE_RECORDS + 1);
    LogMsgOnce(LOG_ERROR, file, 1, "damaged frame at byte %u", LOG_ONCE_RECORDS);  // the newest: kept
    EXPECT_TRUE(ReadAll(q).empty());
    LogMsgOnce(LOG_ERROR, file, 1, "damaged frame at byte %u", 0u);  // the oldest: gone
    EXPECT_EQ(ReadAll(q), (std::vector<Message>{{LOG_ERROR, u"damaged frame at byte 0"}}));
    LogQueueClose(q);
    s_now = 700 + LOG_ONCE_WINDOW_MS;  // the records made here go before the next test
    LogMsgOnce(LOG_DEBUG, file, 2, "purge");
    LogSetClockForTest(nullptr);
}

TEST(LogOnce, PercentSignsInTheTextReachTheSinksUnchanged) {
    static const char file[] = "percent.cpp";
    LogSetClockForTest(TestClock);
    s_now = 500;
    LogQueue* q = LogQueueOpen(0);
    // The text is formatted once and must then be passed on as plain text. Used as a format again,
    // its %s and %d would read arguments that are not there.
    LogMsgOnce(LOG_ERROR, file, 1, "%s", "100% of %s %d%%");
    LogMsgOnceW(LOG_ERROR, file, 2, u"%s", u"50% %S");
    // Same place, text and time as the call before, so it is dropped and two messages are
    // expected, not three.
    LogMsgOnceW(LOG_ERROR, file, 2, u"%s", u"50% %S");
    EXPECT_EQ(ReadAll(q), (std::vector<Message>{{LOG_ERROR, u"100% of %s %d%%"}, {LOG_ERROR, u"50% %S"}}));
    LogQueueClose(q);
    LogSetClockForTest(nullptr);
}

TEST(LogOnce, LiveClockSuppressesAnImmediateRepeat) {
    static char places[256];  // a place of its own for each run in one process
    static u32 run = 0;
    // Each run takes the next address, so a repeat within the window is not dropped because of the
    // run before it. Addresses come round again after 256 runs.
    const char* file = &places[run++ % ARRAY_COUNT(places)];
    LogQueue* q = LogQueueOpen(0);
    // Three calls in quick succession take far less than the window, so just the first is logged.
    for (int i = 0; i < 3; ++i)
        LogMsgOnce(LOG_DEBUG, file, 1, "live");
    EXPECT_EQ(ReadAll(q).size(), 1u);
    LogQueueClose(q);
}

// ---- Concurrency ---------------------------------------------------------------------------------

TEST(LogConcurrency, EightLoggersAndReadersLoseAndReorderNothing) {
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 2000;
    std::string path = TempPath("stress.log");
    LogQueue* q = LogQueueOpen(0);
    u32 file = LogFileOpen(Widen(path).c_str());
    ASSERT_NE(file, 0u);
    std::atomic<int> running{THREADS};
    std::vector<std::thread> threads;
    // A place of its own for each run, so that repeated runs in one process each log once.
    static char places[256];
    static u32 run = 0;
    const char* onceFile = &places[run++ % ARRAY_COUNT(places)];
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &running, onceFile] {
            for (int n = 0; n < PER_THREAD; ++n) {
                LogMsg(LOG_DEBUG, "t%d n%d", t, n);
                // Each thread makes 20 of these calls, 160 in all, and they share one place, so
                // the threads also compete for the same once-only record.
                if (n % 100 == 0)
                    LogMsgOnce(LOG_PERF, onceFile, 1, "once");
            }
            // Counted down after the thread's last message, so zero means that all messages have
            // been logged.
            --running;
        });
    }
    // Readers that come and go while the loggers run.
    std::thread churn([&running] {
        while (running.load()) {
            LogQueue* other = LogQueueOpen(LOG_QUEUE_FLAG_OLDEST);
            u32 severity;
            // Stopping after at most 50 reads makes readers close in the middle of the queue as
            // well as at its end.
            for (int i = 0; i < 50 && LogQueueRead(other, &severity); ++i) {
            }
            LogQueueClose(other);
        }
    });
    // next[t] is the number expected next from thread t. Threads may interleave in any way, but
    // the messages of one thread must arrive as 0, 1, 2 and so on, which catches a lost, doubled
    // or reordered one.
    std::vector<int> next(THREADS, 0);
    int total = 0, onces = 0;
    auto drain = [&] {
        u32 severity;
        while (const char16_t* text = LogQueueRead(q, &severity)) {
            std::u16string s(text);
            if (severity == LOG_PERF) {
                ++onces;
                continue;
            }
            // The numbered texts are plain ASCII, so narrowing each character loses nothing and
            // sscanf can read the result.
            std::string narrow(s.begin(), s.end());
            int t = 0, n = 0;
            // A failed ASSERT returns from the lambda and not from the test, so it ends this drain
            // alone.
            ASSERT_EQ(std::sscanf(narrow.c_str(), "t%d n%d", &t, &n), 2) << narrow;
            ASSERT_EQ(n, next[t]) << "thread " << t;
            ++next[t];
            ++total;
        }
    };
    while (running.load())
        drain();
    for (std::thread& th : threads)
        th.join();
    churn.join();
    // The loop above may stop with messages unread that were logged after its last pass; this
    // picks them up once all writers have been joined.
    drain();
    EXPECT_EQ(total, THREADS * PER_THREAD);
    // Not exactly one: if the run takes longer than the window, the same place is logged again.
    EXPECT_GE(onces, 1);
    LogQueueClose(q);
    LogFileClose(file);
    std::ifstream in(path);
    int lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    // The file gets the same messages as the queue, so its lines are the 16000 numbered ones plus
    // the once-only ones that the reader counted.
    EXPECT_EQ(lines, THREADS * PER_THREAD + onces);
    std::remove(path.c_str());
}
