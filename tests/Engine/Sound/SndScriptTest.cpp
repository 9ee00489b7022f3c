// Sound scripts: byte code written by a small assembler, run directly on contexts or played as
// script files, with their children on the recording device.
#include "SndThreadTestUtil.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndUtility.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"

#include "Support/SndApiTestKit.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- The assembler: rows of mnemonics and operands to byte code ----------------------------------

struct Ins {
    const char* op;
    // Written low byte first in as many bytes as the opcode's size leaves: 1 for variables, 2 for
    // jumps, 4 for a push. One-byte instructions ignore it. A jump's operand is the absolute byte
    // offset of its target, so adding or removing a row before the target means recounting it.
    i64         operand = 0;
};

// The size includes the opcode byte, so Assemble writes size - 1 operand bytes. Jump offsets in
// the tests are counted with these sizes: after a push (5) and a jz (3) the next instruction is at
// byte 8.
const std::map<std::string, std::pair<u8, u8>>& Ops() {  // mnemonic -> opcode, size
    static const std::map<std::string, std::pair<u8, u8>> ops = {
        {"load", {0, 2}},       {"store", {1, 2}},    {"push", {2, 5}},      {"drop", {3, 1}},
        {"add", {4, 1}},        {"sub", {5, 1}},      {"lt", {6, 1}},        {"jz", {7, 3}},
        {"jnz", {8, 3}},        {"jmp", {9, 3}},      {"end", {10, 1}},      {"wait", {11, 1}},
        {"rand", {12, 1}},      {"play", {13, 1}},    {"pan", {14, 1}},      {"volume", {15, 1}},
        {"pitch", {16, 1}},     {"mode3d", {17, 1}},  {"drop2", {18, 1}},    {"loop", {19, 1}},
        {"volenv", {20, 1}},    {"panenv", {21, 1}},  {"pitchenv", {22, 1}}, {"volmb", {23, 1}},
        {"category", {24, 1}},  {"musicmode", {25, 1}}, {"playmusic", {26, 1}}, {"waitchildren", {27, 1}},
        {"eq", {28, 1}},        {"signal", {29, 1}},  {"hasmusic", {30, 1}}, {"stopmusic", {31, 1}},
        {"setmusic", {32, 1}},  {"important", {33, 1}}, {"track", {34, 1}},  {"trackbit", {35, 1}},
        {"level", {36, 1}},     {"callback", {37, 1}}, {"musicfade", {38, 1}}, {"randnot", {39, 1}},
        {"ne", {40, 1}},        {"typefade", {41, 1}}, {"mixfade", {42, 1}}, {"distance", {43, 1}},
        {"setlocal", {44, 1}},  {"getlocal", {45, 1}}, {"setkey", {46, 1}},  {"getkey", {47, 1}},
    };
    return ops;
}

std::vector<u8> Assemble(const std::vector<Ins>& rows) {
    std::vector<u8> code;
    for (const Ins& row : rows) {
        const auto found = Ops().find(row.op);
        if (found == Ops().end()) {
            ADD_FAILURE() << "unknown mnemonic " << row.op;
            continue;
        }
        code.push_back(found->second.first);
        // The operand is shifted as an unsigned 64-bit value, so negative numbers come out in
        // two's complement: push -2 becomes 2, FE, FF, FF, FF.
        for (u32 i = 1; i < found->second.second; ++i)
            code.push_back((u8)((u64)row.operand >> (8 * (i - 1))));
    }
    return code;
}

std::u16string ArchiveName(u32 fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    return path;
}

// Gives each test a recording device, a category file and ways to run byte code. Context and
// Signal assemble rows and run them directly on a script context, where the test calls
// SndScriptRun itself and its result is the delay the script asks for. Tests that write a script
// file and call SndPlay leave the running to the frames instead. The system is not started by
// SetUp: each test calls Start, so it can load other categories first.
class SndScript : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(SndApiTestStart());
        SndTestSetDevices({nullptr, nullptr, nullptr, &m_device});
        LoadCategories("[default]\nMinSounds=1000\nMaxSounds=1000\n");
    }
    void TearDown() override {
        // Contexts are closed while the system still runs, and the device is checked after the
        // system has stopped.
        for (HSndScriptContext context : m_contexts)
            HandleClose(context);
        SndApiTestStop();
        SndTestExpectClean(m_device);
        TempDirTest::TearDown();
    }

    void LoadCategories(const std::string& text) {
        std::ofstream(Path("categories.ini")) << text;
        SndLoadCategoryFile(WidePath("categories.ini").c_str());
    }
    void Start() {
        SndSetDevicePreference(SND_DEVICE_MUTE);
        SndInit(1);
    }
    void File(const std::string& name) {
        const std::vector<uint8_t> data = SndTestFile(22050, 1, 0.3, 64);
        std::ofstream(Path(name), std::ios::binary).write((const char*)data.data(), (std::streamsize)data.size());
    }
    void Frame(u32 ms = 16) {
        SndTestFrame(ms, m_listener, m_front);
    }
    void Settle() {
        SndTestSettle([&] { Frame(); });
    }
    // A context over the code, with the script file's path in the temporary folder.
    HSndScriptContext Context(const std::vector<Ins>& rows, const std::vector<std::u16string>& names = {},
                              u32 flags = SND_TYPE_EFFECT) {
        return ContextOf(Assemble(rows), names, flags);
    }
    // The container is opened from memory, so the bytes must outlive the RIFF handle, which is
    // closed before they go. The script path is not written to disk; its folder is what the names
    // in the table are relative to. The context goes on working after the code handle is closed,
    // and TearDown closes the context, so callers must not.
    HSndScriptContext ContextOf(const std::vector<u8>& code, const std::vector<std::u16string>& names,
                                u32 flags = SND_TYPE_EFFECT, const std::vector<u8>* rawNames = nullptr) {
        const std::vector<u8> bytes = SndTestScriptContainer(code, names, rawNames);
        HRiff          riff = RiffOpen(0, (u32)bytes.size(), bytes.data());
        HSndScriptCode code2 = SndScriptCodeLoad(WidePath("script.bin").c_str(), riff);
        HandleClose(riff);
        const f32         position[3] = {0, 0, 0};
        HSndScriptContext context     = SndScriptCreate(code2, position, 0.0f, flags);
        HandleClose(code2);
        m_contexts.push_back(context);
        return context;
    }
    // Runs to the first signal; returns its value (fails without one).
    i32 Signal(const std::vector<Ins>& rows) {
        HSndScriptContext context = Context(rows);
        SndScriptRun(context);
        // Taking the signal clears only the mark that one is waiting; its value can still be read
        // afterwards, which the return below relies on.
        EXPECT_EQ(SndScriptTakeSignal(context), 1u);
        return (i32)SndScriptGetSignal(context);
    }
    // A record can be played more than once, so plays are added up over the records instead of
    // counting records. The sum covers the whole test; a test with several rows compares it with
    // the value before the row.
    u32 Plays() {
        u32 n = 0;
        for (size_t i = 0; i < m_device.SoundCount(); ++i)
            n += m_device.Snapshot(i).plays;
        return n;
    }

    SndRecordDevice                m_device;
    std::vector<HSndScriptContext> m_contexts;
    f32                            m_listener[3] = {0, 0, 0};
    f32                            m_front[3]    = {0, 1, 0};
};

// ---- The interpreter's rules ---------------------------------------------------------------------

TEST_F(SndScript, StackVariablesAndOperators) {
    // Several rows depend on a drop leaving its value in entry 0. After push 7 and drop, signal
    // still reads 7 and add gives 7 + 7 = 14; after push 6 and two drops, sub gives 6 - 6 = 0.
    // Binary operators take the value pushed first as the left side, so 5 and 3 give 2.
    Start();
    std::vector<Ins> full;
    // The stack holds 32 entries. The 33rd push is dropped, so the top that signal reads is 32 and
    // not 33.
    for (int i = 1; i <= 33; ++i)
        full.push_back({"push", i});
    full.push_back({"signal"});
    struct Row {
        const char*      what;
        std::vector<Ins> rows;
        i32              signal;
    } rows[] = {
        {"sub", {{"push", 5}, {"push", 3}, {"sub"}, {"signal"}}, 2},
        {"add wraps", {{"push", 0x7FFFFFFF}, {"push", 1}, {"add"}, {"signal"}}, INT32_MIN},
        {"lt", {{"push", -2}, {"push", 3}, {"lt"}, {"signal"}}, 1},
        {"eq", {{"push", 4}, {"push", 4}, {"eq"}, {"signal"}}, 1},
        {"ne", {{"push", 4}, {"push", 4}, {"ne"}, {"signal"}}, 0},
        {"a pop from the empty stack reads entry 0", {{"push", 7}, {"drop"}, {"signal"}}, 7},
        {"an operator with one entry uses entry 0 twice", {{"push", 7}, {"drop"}, {"add"}, {"signal"}}, 14},
        {"an operator on the empty stack", {{"push", 6}, {"drop"}, {"drop"}, {"sub"}, {"signal"}}, 0},
        {"store on the empty stack keeps entry 0", {{"push", 9}, {"drop"}, {"store", 3}, {"drop"}, {"load", 3}, {"signal"}}, 9},
        {"variable 32 and above is variable 0", {{"push", 9}, {"store", 40}, {"load", 0}, {"signal"}}, 9},
        {"a push onto a full stack is dropped", full, 32},
        {"random between equal bounds", {{"push", -4}, {"push", -4}, {"rand"}, {"signal"}}, -4},
        {"jz taken", {{"push", 0}, {"jz", 14}, {"push", 1}, {"signal"}, {"push", 2}, {"signal"}}, 2},
        {"jnz not taken", {{"push", 0}, {"jnz", 14}, {"push", 1}, {"signal"}}, 1},
        {"local key", {{"push", 77}, {"push", 5}, {"setlocal"}, {"push", 5}, {"getlocal"}, {"signal"}}, 77},
        {"absent local key", {{"push", 6}, {"getlocal"}, {"signal"}}, 0},
        {"global key", {{"push", 12}, {"push", 0x1234}, {"setkey"}, {"push", 0x1234}, {"getkey"}, {"signal"}}, 12},
        {"important flag", {{"important"}, {"signal"}}, 0},
    };
    // In the jz row the second push starts at byte 14 (5 + 3 + 5 + 1), so a taken jump signals 2.
    // In the jnz row byte 14 is the end of the code, so a jump taken by mistake would give no
    // signal at all and fail inside Signal.
    for (const Row& row : rows)
        EXPECT_EQ(Signal(row.rows), row.signal) << row.what;

    HSndScriptContext keyed = Context({{"push", 8}, {"getlocal"}, {"signal"}});
    // The key is set from outside before the first run, and getlocal finds it in the same table
    // that setlocal fills.
    SndScriptSetKey(keyed, 8, 31);
    SndScriptRun(keyed);
    EXPECT_EQ(SndScriptGetSignal(keyed), 31u) << "a key the sound set";

    HSndScriptContext important = Context({{"important"}, {"signal"}}, {}, SND_TYPE_EFFECT | SND_FLAG_IMPORTANT);
    SndScriptRun(important);
    // The instruction pushes the flag's own bit, not 1.
    EXPECT_EQ(SndScriptGetSignal(important), SND_FLAG_IMPORTANT);
}

TEST_F(SndScript, ProgramsEndAtTheEndOfTheirCodeAtABadInstructionOrAtTheLimit) {
    Start();
    std::vector<u8> truncated = Assemble({{"push", 1}, {"signal"}});
    // A push is 5 bytes long and only 2 are left, so the program has to end here without reading
    // past the code.
    truncated.push_back(2);  // a push without its operand
    truncated.push_back(1);
    std::vector<u8> badOp = Assemble({{"push", 1}, {"signal"}});
    // 47 is the highest opcode in the table, so 48 is the first unknown one.
    badOp.push_back(48);
    const std::vector<u8> rows[] = {
        Assemble({{"push", 1}, {"signal"}}),               // no END: the appended one
        truncated, badOp,
        Assemble({{"push", 1}, {"signal"}, {"jmp", 4000}}),  // a jump past the code
        Assemble({{"push", 1}, {"signal"}, {"jmp", 5}}),     // no wait: the instruction limit
    };
    // The last row jumps back to its signal at byte 5 and never waits, so only the instruction
    // limit ends it. In each row the second run returns 0 and gives no new signal, because an
    // ended program executes nothing more.
    for (const std::vector<u8>& code : rows) {
        HSndScriptContext context = ContextOf(code, {});
        EXPECT_EQ(SndScriptRun(context), 0u);
        EXPECT_EQ(SndScriptTakeSignal(context), 1u) << "the code before it ran";
        EXPECT_EQ(SndScriptRun(context), 0u) << "and stays ended";
        EXPECT_EQ(SndScriptTakeSignal(context), 0u);
    }

    // The limit is 499 instructions a run: 1 + 2 x 249 runs, the 250th "add" does not.
    std::vector<Ins> counted = {{"push", 0}};
    // The program has 1 + 2 x 300 + 1 = 602 instructions, well past the limit of 499, so its
    // signal is not reached.
    for (int i = 0; i < 300; ++i) {
        counted.push_back({"push", 1});
        counted.push_back({"add"});
    }
    counted.push_back({"signal"});
    HSndScriptContext context = Context(counted);
    EXPECT_EQ(SndScriptRun(context), 0u);
    EXPECT_EQ(SndScriptTakeSignal(context), 0u) << "the signal lies past the limit";
    // 1 + 2 x 248 + 1 instructions, then the signal as the 499th, or one more before it.
    std::vector<Ins> store = {{"push", 0}};
    for (int i = 0; i < 248; ++i) {
        store.push_back({"push", 1});
        store.push_back({"add"});
    }
    store.push_back({"store", 3});
    // Copied after the shared part of 1 + 2 x 248 + 1 = 498 instructions. One program then signals
    // as its 499th; the other has one more store first, which makes its signal the 500th.
    std::vector<Ins> over = store;
    store.push_back({"signal"});
    over.push_back({"store", 4});
    over.push_back({"signal"});
    HSndScriptContext limit = Context(over);
    EXPECT_EQ(SndScriptRun(limit), 0u);
    EXPECT_EQ(SndScriptTakeSignal(limit), 0u);
    HSndScriptContext within = Context(store);
    EXPECT_EQ(SndScriptRun(within), 0u);
    EXPECT_EQ(SndScriptTakeSignal(within), 1u);
    // The sum of 248 ones is built up in entry 0, and store leaves it there, so signal reads it.
    EXPECT_EQ(SndScriptGetSignal(within), 248u);
}

TEST_F(SndScript, WaitsInRangeGoOnAndOthersEnd) {
    // A wait of 300000 is accepted while 400000, 0 and -5 are not. A refused value makes the run
    // return 1 and ends the program.
    Start();
    struct Row {
        std::vector<Ins> before;
        u32              delay;
        bool             goesOn;
    } rows[] = {
        {{{"push", 0}}, 1, false},
        {{{"push", 400000}}, 1, false},
        {{{"push", -5}}, 1, false},
        {{{"push", 2000}}, 2000, true},
        {{{"push", 300000}}, 300000, true},
        {{{"push", 2000}, {"drop"}}, 2000, false},  // an empty stack: entry 0, and the end
        {{{"push", 0}, {"drop"}}, 1, false},
    };
    // The push and signal after the wait tell the two outcomes apart: both make the second run
    // return 0, but only an accepted wait reaches the signal. After push 2000 and drop the delay
    // is still 2000, read from entry 0, yet the program ends.
    for (const Row& row : rows) {
        std::vector<Ins> code = row.before;
        code.push_back({"wait"});
        code.push_back({"push", 5});
        code.push_back({"signal"});
        HSndScriptContext context = Context(code);
        EXPECT_EQ(SndScriptRun(context), row.delay) << row.delay;
        EXPECT_EQ(SndScriptRun(context), 0u);
        EXPECT_EQ(SndScriptTakeSignal(context), row.goesOn ? 1u : 0u) << row.delay;
    }
}

TEST_F(SndScript, RandomAvoidingThePreviousValue) {
    Start();
    // The operands are the previous value 2 and then the bounds 3 and 1, given in reverse order.
    // The jump to 0 makes each run draw afresh.
    const std::vector<Ins> code = {{"push", 2}, {"push", 3}, {"push", 1}, {"randnot"}, {"signal"}, {"push", 1},
                                   {"wait"}, {"jmp", 0}};
    HSndScriptContext context = Context(code);
    std::map<i32, int> seen;
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(SndScriptRun(context), 1u);
        seen[(i32)SndScriptGetSignal(context)]++;
    }
    // Must come before the lookups below, which would add missing keys to the map. Two distinct
    // values mean that the avoided 2 was not drawn.
    EXPECT_EQ(seen.size(), 2u);
    // With 1 to 3 equally likely and 2 moved on to 3, 10000 runs give about 3333 ones and 6667
    // threes. The bounds leave room for chance but would catch an even split.
    EXPECT_GT(seen[1], 3000) << "1 drawn";
    EXPECT_GT(seen[3], 6000) << "3 drawn, or 2 moved on to 3";

    // Bounds 5..9 with previous 5: 6..9 only; reversed bounds are sorted.
    HSndScriptContext wide = Context({{"push", 5}, {"push", 5}, {"push", 9}, {"randnot"}, {"signal"}, {"push", 1},
                                      {"wait"}, {"jmp", 0}});
    std::set<i32> values;
    for (int i = 0; i < 2000; ++i) {
        SndScriptRun(wide);
        values.insert((i32)SndScriptGetSignal(wide));
    }
    EXPECT_EQ(values, (std::set<i32>{6, 7, 8, 9}));

    // The extreme bounds do not overflow.
    EXPECT_NO_FATAL_FAILURE(Signal({{"push", INT32_MIN}, {"push", INT32_MAX}, {"rand"}, {"signal"}}));
    EXPECT_NO_FATAL_FAILURE(Signal({{"push", 0}, {"push", INT32_MIN}, {"push", INT32_MAX}, {"randnot"}, {"signal"}}));
}

TEST_F(SndScript, TheGeneratorFollowsTheSeed) {
    const std::vector<Ins> code = {{"push", 0}, {"push", 1000000}, {"rand"}, {"signal"}};
    Start();  // seed 1
    const i32 first = Signal(code);
    // The generator is seeded by SndInit, so the system has to be shut down and started again to
    // repeat the sequence.
    SndShutdown();
    Start();
    EXPECT_EQ(Signal(code), first);
    SndShutdown();
    SndSetDevicePreference(SND_DEVICE_MUTE);
    // Start passes seed 1, so this start is written out to use another seed.
    SndInit(7);
    EXPECT_NE(Signal(code), first);
}

// Each run of these programs makes one key (the next number, with itself as the value) and waits.
// A script may not fill the key tables without end: past their limits its new keys are refused
// with an Error line; the keys it already has, and the game's, still take values.
TEST_F(SndScript, KeysAScriptMakesStopAtTheirLimits) {
    Start();
    // Variable 0 counts the runs and keeps its value across the waits: run n makes key n. After
    // store the number is the only stack entry, so setkey takes it as the key and, from entry 0,
    // as the value.
    const std::vector<Ins> global = {{"load", 0}, {"push", 1}, {"add"}, {"store", 0}, {"setkey"},
                                     {"push", 1}, {"wait"},    {"jmp", 0}};
    HSndScriptContext context = Context(global);
    for (u32 run = 0; run < SND_SCRIPT_MAX_GLOBAL_KEYS + 10; ++run)
        ASSERT_EQ(SndScriptRun(context), 1u);
    EXPECT_EQ(SndGetKeyValue(1), 1u);
    // Ten more keys than the limit were tried, and a refused key reads as 0 like any absent one.
    EXPECT_EQ(SndGetKeyValue(SND_SCRIPT_MAX_GLOBAL_KEYS + 10), 0u);
    EXPECT_FALSE(g_sndErrors.empty());
    SndSetKeyValue(1, 5);
    // A new key although the table is at the scripts' limit: the game's own calls are not held to
    // it.
    SndSetKeyValue(0x7FFFFFF0, 6);
    EXPECT_EQ(SndGetKeyValue(1), 5u);
    EXPECT_EQ(SndGetKeyValue(0x7FFFFFF0), 6u);

    // The local keys; at the end the signal is the value of the last key the program set.
    g_sndErrors.clear();
    const i64 last = SND_SCRIPT_MAX_LOCAL_KEYS + 10;
    // The jz leads to byte 31, the push before getlocal. Run n sets key n and waits while n is
    // below last; the run with n = last jumps there, signals that key's value and ends.
    const std::vector<Ins> local = {{"load", 0},   {"push", 1},    {"add"},       {"store", 0}, {"setlocal"},
                                    {"load", 0},   {"push", last}, {"lt"},        {"jz", 31},   {"push", 1},
                                    {"wait"},      {"jmp", 0},     {"push", last}, {"getlocal"}, {"signal"}};
    context = Context(local);
    u32 runs = 0;
    // The count stops the loop should the program not end by itself. The final run returns 0 and
    // is not counted, which leaves last - 1.
    while (SndScriptRun(context) && ++runs < last + 5) {}
    EXPECT_EQ(runs, (u32)last - 1);
    EXPECT_EQ(SndScriptTakeSignal(context), 1u);
    // The last key was refused, so the value read back is 0 and not last.
    EXPECT_EQ(SndScriptGetSignal(context), 0u);
    EXPECT_FALSE(g_sndErrors.empty());
}

TEST_F(SndScript, TypeFadeTakesOnlyKnownTypesAndScales) {
    Start();
    const i32 before = SndGetTypeAttenuation(SND_TYPE_EFFECT);
    // Each pair has one bad half: types 9 and -1 come with the valid scale 50, and scales 150 and
    // -10 with the valid type 1.
    for (auto [type, scale] : {std::pair{9, 50}, {-1, 50}, {1, 150}, {1, -10}}) {
        HSndScriptContext context = Context({{"push", 0}, {"push", scale}, {"push", type}, {"typefade"}, {"push", 1},
                                             {"signal"}});
        EXPECT_EQ(SndScriptRun(context), 0u);
        EXPECT_EQ(SndScriptTakeSignal(context), 1u) << "the script goes on";
        for (int i = 0; i < 5; ++i)
            Frame(100);
        EXPECT_EQ(SndGetTypeAttenuation(SND_TYPE_EFFECT), before) << type << " " << scale;
    }
    // The same program with both halves valid. Without it, the unchanged attenuations above could
    // also mean that the instruction does nothing.
    HSndScriptContext context = Context({{"push", 0}, {"push", 50}, {"push", 1}, {"typefade"}});
    SndScriptRun(context);
    for (int i = 0; i < 5; ++i)
        Frame(100);
    EXPECT_LT(SndGetTypeAttenuation(SND_TYPE_EFFECT), before) << "a known type and scale fade";
}

// ---- Children --------------------------------------------------------------------------------------

TEST_F(SndScript, ARunReturns100WhileChildrenPlayThen0) {
    Start();
    File("a.mp3");
    File("b.mp3");
    HSndScriptContext context = Context({{"push", 0}, {"play"}, {"push", 1}, {"play"}}, {u"a.mp3", u"b.mp3"});
    EXPECT_EQ(SndScriptRun(context), 100u);
    Settle();
    ASSERT_EQ(Plays(), 2u);
    EXPECT_EQ(SndScriptRun(context), 100u);
    m_device.End(0);
    // A few frames let the system notice that the device's sound has ended before the script is
    // asked again.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(SndScriptRun(context), 100u) << "one child left";
    m_device.End(1);
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(SndScriptRun(context), 0u);
}

// Envelope keys wait for the next PLAY; a script that adds keys and waits without playing made its
// envelope grow for as long as it ran. Past the limit a key is refused: this program adds one
// volume key a run, (t, -t mB) for t = 0, 10, ..., then plays, and the child's volume ends at the
// last key taken.
TEST_F(SndScript, EnvelopeKeysPastTheLimitAreRefused) {
    Start();
    File("a.mp3");
    const i64 end = (i64)(SND_SCRIPT_MAX_ENVELOPE_KEYS + 10) * 10;
    // Variable 0 holds t. Store leaves its value on the stack, so lt compares t + 10 with end. The
    // jz goes to byte 39, the push before play, once t + 10 reaches end; until then the program
    // waits 1 ms and starts over at byte 0.
    HSndScriptContext context = Context({{"load", 0}, {"push", 0}, {"load", 0}, {"sub"}, {"volenv"},
                                         {"load", 0}, {"push", 10}, {"add"}, {"store", 0}, {"push", end},
                                         {"lt"}, {"jz", 39}, {"push", 1}, {"wait"}, {"jmp", 0},
                                         {"push", 0}, {"play"}, {"push", 60000}, {"wait"}},
                                        {u"a.mp3"});
    u32 runs = 0;
    // Run k sets variable 0 to 10k, which is below end for k up to the limit + 9. The next run
    // plays and returns 60000, which ends the loop.
    while (SndScriptRun(context) == 1u)
        ++runs;
    EXPECT_EQ(runs, SND_SCRIPT_MAX_ENVELOPE_KEYS + 9);
    EXPECT_FALSE(g_sndErrors.empty());
    Settle();
    ASSERT_EQ(Plays(), 1u);
    // These 4000 ms have to outlast the time of the last key taken, (limit - 1) x 10 ms, or the
    // volume would still be on its way down.
    for (int i = 0; i < 40; ++i)
        Frame(100);
    const std::vector<int32_t> volumes = m_device.Snapshot(0).volumes;
    ASSERT_FALSE(volumes.empty());
    // The keys start at t = 0, so the last of the accepted ones is (limit - 1) x 10, in
    // milliseconds and in mB below the type's own level. Had the ten refused keys been taken, the
    // volume would end 100 mB lower.
    EXPECT_EQ(volumes.back(), SndGetTypeAttenuation(SND_TYPE_EFFECT) - (i32)(SND_SCRIPT_MAX_ENVELOPE_KEYS - 1) * 10);
}

TEST_F(SndScript, WaitForChildrenRepeatsUntilTheyAreGone) {
    Start();
    File("a.mp3");
    HSndScriptContext context = Context({{"push", 0}, {"play"}, {"waitchildren"}, {"push", 1}, {"signal"},
                                         {"push", 2000}, {"wait"}}, {u"a.mp3"});
    // While a child lives the instruction returns 500 and stays where it is, so each run repeats
    // it and the signal after it is not reached.
    EXPECT_EQ(SndScriptRun(context), 500u);
    Settle();
    EXPECT_EQ(SndScriptRun(context), 500u);
    EXPECT_EQ(SndScriptTakeSignal(context), 0u);
    m_device.End(0);
    Frame();
    EXPECT_EQ(SndScriptRun(context), 2000u);
    EXPECT_EQ(SndScriptTakeSignal(context), 1u);
}

TEST_F(SndScript, PlaySettingsReachTheChildAndAreResetAfterEachPlay) {
    Start();
    File("a.mp3");
    File("b.mp3");
    // Pan and pitch are given in hundredths: 50 becomes 0.5 and 150 becomes 1.5. A loop value
    // above 0 gives a timed loop of that many milliseconds. All four settings apply to the first
    // play and none to the second.
    HSndScriptContext context = Context({{"push", 50}, {"pan"}, {"push", 150}, {"pitch"}, {"push", -600}, {"volmb"},
                                         {"push", 2500}, {"loop"}, {"push", 0}, {"play"}, {"push", 1}, {"play"}},
                                        {u"a.mp3", u"b.mp3"});
    SndScriptRun(context);
    Settle();
    ASSERT_EQ(m_device.SoundCount(), 2u);
    // The two files are read in parallel: the one played with settings may come first or second.
    SndRecordSound a = m_device.Snapshot(0), b = m_device.Snapshot(1);
    if (!(a.playFlags & SND_FLAG_PAN))
        std::swap(a, b);
    EXPECT_EQ(a.playFlags & (SND_FLAG_PAN | SND_FLAG_PITCH | SND_FLAG_VOLUME | SND_FLAG_TIMED_LOOP),
              SND_FLAG_PAN | SND_FLAG_PITCH | SND_FLAG_VOLUME | SND_FLAG_TIMED_LOOP);
    EXPECT_FLOAT_EQ(a.pan, 0.5f);
    EXPECT_FLOAT_EQ(a.pitch, 1.5f);
    EXPECT_EQ(a.scriptVolume, -600);
    EXPECT_EQ(a.loopTimeMs, 2500u);
    EXPECT_FALSE(b.playFlags & (SND_FLAG_PAN | SND_FLAG_PITCH | SND_FLAG_VOLUME | SND_FLAG_TIMED_LOOP))
        << "the flags return to the base flags after a play";

    // Out-of-range values take their substitutes.
    HSndScriptContext odd = Context({{"push", 300}, {"pan"}, {"push", 900}, {"pitch"}, {"push", 500}, {"volmb"},
                                     {"push", 0}, {"play"}}, {u"b.mp3"});
    SndScriptRun(odd);
    Settle();
    const SndRecordSound c = m_device.Snapshot(m_device.SoundCount() - 1);
    EXPECT_FLOAT_EQ(c.pan, -1.0f);
    EXPECT_FLOAT_EQ(c.pitch, 0.2f);
    EXPECT_EQ(c.scriptVolume, -10000);
}

TEST_F(SndScript, LoopingChildOnlyForAScriptWithAHandle) {
    Start();
    File("a.mp3");
    for (u32 handleless : {0u, 1u}) {
        // Loop 0 asks for an endless loop. A script without a handle leaves nobody to stop such a
        // child, so there the flag is left off.
        HSndScriptContext context = Context({{"push", 0}, {"loop"}, {"push", 0}, {"play"}}, {u"a.mp3"},
                                            SND_TYPE_EFFECT | (handleless ? SND_FLAG_HANDLELESS : 0));
        SndScriptRun(context);
        Settle();
        const SndRecordSound child = m_device.Snapshot(m_device.SoundCount() - 1);
        EXPECT_EQ((child.playFlags & SND_FLAG_LOOPING) != 0, !handleless) << handleless;
        SndScriptStop(context, 0);
        Frame();
    }
}

TEST_F(SndScript, TheCategorys3dModeAppliesToTheFirstPlayOnly) {
    // Replaces the categories that SetUp loaded, before the system starts. Mode 2 makes a play
    // positioned and moving, the same as the script's own mode3d 2 before the third play.
    LoadCategories("[default]\nMinSounds=1000\nMaxSounds=1000\n3DMode=2\n");
    Start();
    File("a.mp3");
    HSndScriptContext context = Context({{"push", 0}, {"play"}, {"push", 0}, {"play"}, {"push", 2}, {"mode3d"},
                                         {"push", 0}, {"play"}}, {u"a.mp3"});
    SndScriptRun(context);
    Settle();
    ASSERT_EQ(Plays(), 3u);
    // The cache keys 2-D and 3-D plays apart: the two 3-D plays share one record. The decode
    // thread may finish either record first, so the device's order says nothing.
    std::map<u32, u32> playsByFlags;
    // Plays are grouped by their position flags, so the result does not depend on which record
    // comes first.
    for (size_t i = 0; i < m_device.SoundCount(); ++i) {
        const SndRecordSound sound = m_device.Snapshot(i);
        playsByFlags[sound.playFlags & (SND_FLAG_3D | SND_FLAG_MOVING)] += sound.plays;
    }
    ASSERT_EQ(m_device.SoundCount(), 2u);
    EXPECT_EQ(playsByFlags[SND_FLAG_3D | SND_FLAG_MOVING], 2u) << "op 17 asks again for the third";
    EXPECT_EQ(playsByFlags[0], 1u) << "the second play is not positioned";
}

TEST_F(SndScript, NamesFromTheTable) {
    Start();
    // The files behind the parent-part and absolute-path rows exist, so those rows fail because
    // the name is refused and not because a file is missing.
    std::filesystem::create_directories(Path("sub"));
    File("sub/a.mp3");
    File("a.mp3");
    struct Row {
        const char*                 what;
        std::vector<std::u16string> names;
        i64                         number;
        u32                         plays;
        bool                        error;
    } rows[] = {
        {"a relative name", {u"sub/a.mp3"}, 0, 1, false},
        {"second name", {u"x.mp3", u"a.mp3"}, 1, 1, false},
        {"a number outside the table", {u"a.mp3"}, 1, 0, false},
        {"a negative number", {u"a.mp3"}, -1, 0, false},
        {"a parent part", {u"sub/../a.mp3"}, 0, 0, true},
        {"an absolute path", {WidePath("a.mp3")}, 0, 0, true},
        {"a drive", {u"c:a.mp3"}, 0, 0, true},
        {"an empty name", {u""}, 0, 0, true},
        {"an archive file id without an archive", {ArchiveName(175000)}, 0, 0, true},
    };
    // A number outside the table is skipped without an Error line, while a name that is refused
    // writes one. In both cases the script goes on to its signal.
    for (const Row& row : rows) {
        g_sndErrors.clear();
        const u32         before  = Plays();
        HSndScriptContext context = Context({{"push", row.number}, {"play"}, {"push", 1}, {"signal"}}, row.names);
        SndScriptRun(context);
        EXPECT_EQ(SndScriptTakeSignal(context), 1u) << row.what << ": the program goes on";
        Settle();
        EXPECT_EQ(Plays() - before, row.plays) << row.what;
        EXPECT_EQ(!g_sndErrors.empty(), row.error) << row.what;
        SndScriptStop(context, 0);
        Frame();
    }

    // The raw table: an odd byte count drops the last byte; a last name without its 0 ends there.
    const std::u16string name = u"a.mp3";
    std::vector<u8>      raw;
    for (char16_t ch : name) {
        raw.push_back((u8)ch);
        raw.push_back((u8)(ch >> 8));
    }
    // Makes 11 bytes: five characters of two bytes and one byte left over. The table also has no
    // closing 0, so a single play covers both rules.
    raw.push_back('x');
    g_sndErrors.clear();
    const u32         before  = Plays();
    HSndScriptContext context = ContextOf(Assemble({{"push", 0}, {"play"}}), {}, SND_TYPE_EFFECT, &raw);
    SndScriptRun(context);
    Settle();
    EXPECT_EQ(Plays() - before, 1u);
    // No Error line is expected; each one that was logged is reported with its text.
    for (const std::u16string& line : g_sndErrors)
        ADD_FAILURE() << std::string(line.begin(), line.end());
}

TEST_F(SndScript, StopAndResetEndTheChildren) {
    Start();
    File("a.mp3");
    // Loop 0 gives a child that does not end by itself, so only Reset or Stop can take the count
    // back to 0. The signal lies behind the wait and must not come after Stop.
    const std::vector<Ins> code = {{"push", 0}, {"loop"}, {"push", 0}, {"play"}, {"push", 7}, {"store", 2},
                                   {"push", 1000}, {"wait"}, {"push", 1}, {"signal"}};
    HSndScriptContext context = Context(code, {u"a.mp3"});
    EXPECT_EQ(SndScriptRun(context), 1000u);
    Settle();
    // A live child may be counted under either number, so the two are added.
    EXPECT_EQ(SndGetStat(0) + SndGetStat(1), 1u);
    SndScriptReset(context);
    Frame();
    EXPECT_EQ(SndGetStat(0) + SndGetStat(1), 0u) << "the looping child went with its handle";
    EXPECT_EQ(SndScriptRun(context), 1000u) << "the program starts over";
    Settle();
    EXPECT_EQ(SndGetStat(0) + SndGetStat(1), 1u);
    SndScriptStop(context, 0);
    Frame();
    EXPECT_EQ(SndGetStat(0) + SndGetStat(1), 0u);
    // After Reset the program ran again from its start; after Stop it stays ended, so the run
    // returns 0 and the signal behind the wait does not come.
    EXPECT_EQ(SndScriptRun(context), 0u);
    EXPECT_EQ(SndScriptTakeSignal(context), 0u);
}

TEST_F(SndScript, AScriptFilePlaysItsChildrenFromTheScriptQueue) {
    Start();
    File("a.mp3");
    const std::vector<u8> code = Assemble({{"push", 0}, {"play"}, {"push", 3}, {"signal"}});
    const std::vector<u8> bytes = SndTestScriptContainer(code, {u"a.mp3"});
    std::ofstream(Path("s.bin"), std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    HSound sound = SndPlay(WidePath("s.bin").c_str(), SND_TYPE_EFFECT);
    Settle();
    Settle();  // the child's data
    EXPECT_EQ(Plays(), 1u);
    EXPECT_TRUE(SndIsAlive(sound)) << "the scripted sound lasts while its child plays";
    m_device.End(0);
    // A script with children asks to be run again every 100 ms, so the end of the child shows only
    // at its next run. 400 ms of frames cover several of these.
    for (int i = 0; i < 20; ++i)
        Frame(20);
    EXPECT_FALSE(SndIsAlive(sound)) << "and ends with it";
    HandleClose(sound);
}

// A script file that names itself: each copy plays the next as soon as it runs. A copy started
// while the frame's scripts run waits for the next frame, so each frame ends and starts one copy.
TEST_F(SndScript, AScriptThatPlaysItselfStartsOneCopyAFrame) {
    Start();
    // The 60000 ms wait keeps each copy alive for the whole test, so the count of scripted sounds
    // can only grow.
    const std::vector<u8> code  = Assemble({{"push", 0}, {"play"}, {"push", 60000}, {"wait"}});
    const std::vector<u8> bytes = SndTestScriptContainer(code, {u"self.bin"});
    std::ofstream(Path("self.bin"), std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    HSound sound = SndPlay(WidePath("self.bin").c_str(), SND_TYPE_EFFECT);
    Settle();
    // Settle runs a varying number of frames, so the checks below count from the number reached
    // here.
    const u32 scripts = SndGetStat(2);
    EXPECT_LE(scripts, 3u);
    for (u32 frame = 1; frame <= 5; ++frame) {
        Frame();
        EXPECT_EQ(SndGetStat(2), scripts + frame) << "frame " << frame;
    }
    HandleClose(sound);
    // The handle belongs to the first copy only; the copies it started have to be stopped here.
    SndStopAll(0);
}

// A script file that names itself twice doubles its copies each frame: a scripted sound past the
// limit is not started, with an Error line.
TEST_F(SndScript, ScriptedSoundsPastTheLimitAreNotStarted) {
    Start();
    const std::vector<u8> code =
        Assemble({{"push", 0}, {"play"}, {"push", 0}, {"play"}, {"push", 60000}, {"wait"}});
    const std::vector<u8> bytes = SndTestScriptContainer(code, {u"twice.bin"});
    std::ofstream(Path("twice.bin"), std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    HSound sound = SndPlay(WidePath("twice.bin").c_str(), SND_TYPE_EFFECT);
    Settle();
    // Clears whatever loading logged, so the check at the end sees lines from the growth below.
    g_sndErrors.clear();
    // Without a limit, 14 doublings would turn one copy into 2^14 = 16384 new ones in the last
    // frame alone. The frames go on after the limit is reached, which shows that the count stays
    // exactly on it.
    for (int frame = 0; frame < 14; ++frame)
        Frame();
    EXPECT_EQ(SndGetStat(2), SND_MAX_SCRIPTED_SOUNDS);
    EXPECT_FALSE(g_sndErrors.empty());
    HandleClose(sound);
    SndStopAll(0);
}

}  // namespace
