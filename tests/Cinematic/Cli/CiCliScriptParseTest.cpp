// Reading cinematic scripts: scripts written by the independent writer of
// tests/Support/peers/cine_script_writer.py from the statement layouts are read into statements,
// segments, position tokens and texts; damaged bytes keep what came before them.
#include "Cinematic/Cli/CiCliScript.h"

#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include "Base/Rtl/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The captured lines sit behind a function because the log calls Sink as a plain function, which
// can't hold a store of its own. All tests share the list, so it must be cleared before anything
// is counted.
std::vector<std::string>& Lines() {
    static std::vector<std::string> s_lines;
    return s_lines;
}
// Keeps errors only and narrows the UTF-16 text to char, with '?' for each unit of 128 or more, so
// that lines can be compared with ordinary string literals.
void Sink(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::string line;
    for (; *text; ++text)
        line += (char)(*text < 128 ? *text : '?');
    Lines().push_back(line);
}
// Counts exact matches with this one message; other errors are recorded too but don't raise the
// number.
u32 InvalidLines() {
    u32 n = 0;
    for (const std::string& line : Lines())
        n += line == "Invalid cinematic script received";
    return n;
}

using Bytes = std::vector<unsigned char>;

// Each named script of the Python body, by name.
std::map<std::string, Bytes> Scripts(const std::string& body) {
    // A body finds the writer as w and returns its results by storing bytes in files. Each key
    // used there becomes a key of the map, so files.at() throws if the body stored nothing under
    // that name.
    return PythonWriterFiles(VY_TEST_PEERS_DIR, "cine_script_writer", body);
}

// The constructor does all the reading, so a script is complete, or cut short by damage, as soon
// as this returns.
std::unique_ptr<CiCliScript> Read(const Bytes& bytes) {
    return std::make_unique<CiCliScript>(bytes.data(), (u32)bytes.size());
}

class CiCliParseTest : public testing::Test {
protected:
    void SetUp() override {
        // A function-local static is initialized once per process, so Sink is registered by the
        // first test only and not again for each later one.
        static bool s_sink = LogSinkRegister(Sink);
        (void)s_sink;
        Lines().clear();
    }
};

// One row of expected results, filled in member order. The values are raw 32-bit words: a float is
// given as its bits, and slots a statement doesn't use are expected to be 0.
struct Expected {
    u32 opcode, group, segment;
    f32 time;
    u32 val[4];
};

// The size is asserted first because the loop indexes both lists by the same i. A failed assertion
// leaves only this function, not the test that called it.
void ExpectStatements(const CiCliScript& script, const std::vector<Expected>& want) {
    ASSERT_EQ(want.size(), script.m_statements.Count());
    for (u32 i = 0; i < want.size(); ++i) {
        const CiCliStatement& st = script.m_statements[i];
        SCOPED_TRACE("statement " + std::to_string(i));
        EXPECT_EQ(want[i].opcode, st.opcode);
        EXPECT_EQ(want[i].group, st.group);
        EXPECT_EQ(want[i].segment, st.segment);
        // Times are compared exactly, so milliseconds must become the nearest float of the
        // seconds: 2001 ms has to equal 2.001f.
        EXPECT_EQ(want[i].time, st.time);
        for (u32 v = 0; v < 4; ++v)
            EXPECT_EQ(want[i].val[v], st.val[v]) << "val" << v;
    }
}

TEST_F(CiCliParseTest, GroupFlagDecidesWhetherStatementsCarryTheirGroup) {
    // The same statements with and without the group field; without it every group is 0.
    const auto files = Scripts(R"(
body = lambda g: [w.statement(1, [7], group=3, segment=0, ms=250, grouped=g),
                  w.statement(21, [50, 1500], group=4, segment=1, ms=1000, grouped=g),
                  w.statement(57, [2, 0x1234, 80], group=5, segment=1, ms=2001, grouped=g)]
files['one'] = w.script(body(True), grouped=True)
files['zero'] = w.script(body(False), grouped=False)
)");
    const auto one  = Read(files.at("one"));
    const auto zero = Read(files.at("zero"));
    ExpectStatements(*one, {{1, 3, 0, 0.25f, {7, 0, 0, 0}},
                            {21, 4, 1, 1.0f, {50, 1500, 0, 0}},
                            {57, 5, 1, 2.001f, {2, 0x1234, 80, 0}}});
    ExpectStatements(*zero, {{1, 0, 0, 0.25f, {7, 0, 0, 0}},
                             {21, 0, 1, 1.0f, {50, 1500, 0, 0}},
                             {57, 0, 1, 2.001f, {2, 0x1234, 80, 0}}});
    EXPECT_EQ(0u, InvalidLines());
}

TEST_F(CiCliParseTest, SegmentRangesKeepTheLaterRunOfASegment) {
    // Segments 0, 2, 2, 1, 2: segment 2 occurs in two runs, and the later one is kept; segment 3
    // never occurs, segment 1 holds one statement.
    const auto files = Scripts(R"(
s = lambda seg, v: w.statement(1, [v], segment=seg)
files['s'] = w.script([s(0, 0), s(2, 1), s(2, 2), s(1, 3), s(2, 4), s(4, 5)])
)");
    const auto script = Read(files.at("s"));
    // The table reaches up to the highest segment number seen, here 4, so it has five entries
    // although only four different segments occur.
    ASSERT_EQ(5u, script->m_segments.Count());
    // Pairs of first statement and count. Segment 2 first covers statements 1 and 2, then
    // statement 4 alone, which leaves {4, 1}. Segment 3 stays at {0, 0}.
    const std::vector<std::pair<u32, u32>> want = {{0, 1}, {3, 1}, {4, 1}, {0, 0}, {5, 1}};
    for (u32 i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].first, script->m_segments[i].first) << "segment " << i;
        EXPECT_EQ(want[i].second, script->m_segments[i].count) << "segment " << i;
    }
}

TEST_F(CiCliParseTest, PositionTokensAreMadeWhileReadingAndBelongToNoSegment) {
    const auto files = Scripts(R"(
files['s'] = w.script([w.position(5, 100, -200, 30),
                       w.statement(1, [1], segment=1, grouped=False),
                       w.position(5, 7, 8, -9),
                       w.position(6, -1, 2, 3),
                       w.statement(1, [2], segment=1, grouped=False)], grouped=False)
)");
    const auto script = Read(files.at("s"));
    ASSERT_EQ(2u, script->m_statements.Count());
    EXPECT_EQ(1u, script->m_statements[0].val[0]);
    EXPECT_EQ(2u, script->m_statements[1].val[0]);
    ASSERT_EQ(2u, script->m_segments.Count());
    // The position tokens between the two statements take no index and don't break the run, so
    // segment 1 covers statements 0 and 1.
    EXPECT_EQ(0u, script->m_segments[1].first);
    EXPECT_EQ(2u, script->m_segments[1].count);

    const CiCliPosition* five = script->FindPosition(5);
    ASSERT_NE(nullptr, five);
    // Token 5 is written twice, first as 100, -200, 30; the later coordinates must win.
    EXPECT_EQ(7.0f, five->position.x);
    EXPECT_EQ(8.0f, five->position.y);
    EXPECT_EQ(-9.0f, five->position.z);
    const CiCliPosition* six = script->FindPosition(6);
    ASSERT_NE(nullptr, six);
    EXPECT_EQ(-1.0f, six->position.x);
    EXPECT_EQ(nullptr, script->FindPosition(7));
    // FindPosition alone can't show whether the earlier token 5 is still in the list. Walking it
    // proves that the second one replaced the first: three were written, two remain.
    u32 count = 0;
    for (const CiCliPosition* p = script->m_positions.Head(); p; p = script->m_positions.Next(p))
        ++count;
    EXPECT_EQ(2u, count);
}

TEST_F(CiCliParseTest, AnglesAndNumbersMatchTheirDefinitions) {
    // Angles from signed degrees reduced into -pi .. pi, computed by the writer in single
    // precision; distances and positions as signed whole numbers made floats.
    const auto files = Scripts(R"(
files['s'] = w.script([w.statement(23, [1200, -170, -45, 0x25]),
                       w.statement(23, [65535, 190, 127, 0]),
                       w.statement(23, [1, 540, -128, 0]),
                       w.statement(25, [-5, 0x21]),
                       w.statement(25, [120, 0])])
for d in (-170, -45, 190, 127, 540, -128, -5, 120):
    files['a%d' % d] = w.bits(w.angle(d)).to_bytes(4, 'little')
)");
    // Puts the four bytes together lowest first, matching the 'little' order the body writes. The
    // angles are thus compared bit for bit, without a tolerance.
    const auto bits = [&](int d) {
        const Bytes& b = files.at("a" + std::to_string(d));
        return (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24;
    };
    const auto script = Read(files.at("s"));
    // The second row shows that 65535 is read as 65535.0f and not as -1, while the angles beside
    // it do take negative values.
    ExpectStatements(*script, {{23, 0, 0, 0, {CiCliWord(1200.0f), bits(-170), bits(-45), 0x25}},
                               {23, 0, 0, 0, {CiCliWord(65535.0f), bits(190), bits(127), 0}},
                               {23, 0, 0, 0, {CiCliWord(1.0f), bits(540), bits(-128), 0}},
                               {25, 0, 0, 0, {bits(-5), 0x21, 0, 0}},
                               {25, 0, 0, 0, {bits(120), 0, 0, 0}}});
    // 190 degrees comes out negative, 540 as pi or -pi within rounding.
    EXPECT_LT(CiCliFloat(script->m_statements[1].val[1]), 0.0f);
    // 540 degrees less one full turn is 180, where rounding decides the sign, so only the
    // magnitude is checked.
    EXPECT_NEAR(3.1415927f, std::fabs(CiCliFloat(script->m_statements[2].val[1])), 1e-6f);
}

TEST_F(CiCliParseTest, StringsGoToTheTextBufferWithTheirTerminators) {
    const auto files = Scripts(R"(
files['s'] = w.script([w.statement(34, ['first', 3]),
                       w.statement(76, ['', 'x\u00e9y', 500]),
                       w.statement(41, [2, 'a', 'bc'])])
)");
    const auto script = Read(files.at("s"));
    ASSERT_EQ(3u, script->m_statements.Count());
    // Copies the text so that the comparison is by content, not by pointer. It is used only for
    // offsets that must exist, since a string can't be built from null.
    const auto text = [&](u32 offset) { return std::u16string(script->Text(offset)); };
    EXPECT_EQ(0u, script->m_statements[0].val[0]);
    EXPECT_EQ(u"first", text(script->m_statements[0].val[0]));
    EXPECT_EQ(3u, script->m_statements[0].val[1]);
    EXPECT_EQ(6u, script->m_statements[1].val[0]);
    EXPECT_EQ(u"", text(script->m_statements[1].val[0]));
    EXPECT_EQ(7u, script->m_statements[1].val[1]);
    EXPECT_EQ(u"x\u00e9y", text(script->m_statements[1].val[1]));
    EXPECT_EQ(500u, script->m_statements[1].val[2]);
    EXPECT_EQ(u"a", text(script->m_statements[2].val[1]));
    EXPECT_EQ(u"bc", text(script->m_statements[2].val[2]));
    // Offsets count UTF-16 units including terminators: 'first' takes 0 to 5, the empty text 6,
    // the three-letter text 7 to 10, 'a' 11 to 12 and 'bc' 13 to 15, which makes 16. Offset 16 is
    // therefore just past the end and gives null.
    EXPECT_EQ(16u, script->m_text.Count());
    EXPECT_EQ(nullptr, script->Text(16));
}

TEST_F(CiCliParseTest, DamagedBytesEndTheReadingAndKeepWhatCameBefore) {
    // Each script holds two good statements, then the damage, then a good statement that must
    // not be read.
    const auto files = Scripts(R"(
good = [w.statement(1, [1]), w.statement(10, [300], segment=2)]
tail = w.statement(1, [9])
files['cut'] = w.script(good + [w.statement(52, [1, 2, 3])[:-2]])
files['opcode200'] = w.script(good + [bytes([200]) + tail])
files['opcode95'] = w.script(good + [bytes([95]) + tail])
files['undefined'] = w.script(good + [bytes([2]) + tail])
files['noterm'] = w.script(good + [w.statement(34, ['abc', 1])[:-3]])
files['oddbyte'] = w.script(good + [w.statement(34, ['abc', 1])[:8]])
files['cutcommon'] = w.script(good + [w.statement(1, [5])[:4]])
)");
    for (const char* name : {"cut", "opcode200", "opcode95", "undefined", "noterm", "oddbyte", "cutcommon"}) {
        SCOPED_TRACE(name);
        // SetUp runs once for the whole test, not for each name; without this the second script
        // would already count two invalid lines.
        Lines().clear();
        const auto script = Read(files.at(name));
        ASSERT_EQ(2u, script->m_statements.Count());
        EXPECT_EQ(1u, script->m_statements[0].opcode);
        EXPECT_EQ(10u, script->m_statements[1].opcode);
        // Segments are still built after a failure, from the good statements alone: the highest
        // number is 2, so there are three entries.
        EXPECT_EQ(3u, script->m_segments.Count());
        EXPECT_EQ(1u, InvalidLines());
    }
}

TEST_F(CiCliParseTest, NoBytesGiveAnEmptyScript) {
    const auto none = std::make_unique<CiCliScript>(nullptr, 0u);
    EXPECT_EQ(0u, none->m_statements.Count());
    EXPECT_EQ(0u, none->m_segments.Count());
    EXPECT_EQ(1u, InvalidLines());
    // The group flag alone is a script without statements, and no failure.
    const u8 flag = 1;
    const auto empty = std::make_unique<CiCliScript>(&flag, 1u);
    EXPECT_EQ(0u, empty->m_statements.Count());
    // The count is still the 1 from the null script, as the lines weren't cleared in between; a
    // second failure would make it 2.
    EXPECT_EQ(1u, InvalidLines());
}

TEST_F(CiCliParseTest, EveryDefinedStatementReadsToItsEnd) {
    // One statement of every defined number, each followed by a marker statement: the reader's
    // lengths agree with the writer's layouts for all 49.
    const auto files = Scripts(R"(
import random
rng = random.Random(5)
out = []
for op in w.DEFINED:
    if op == 8:
        out.append(w.position(1, 2, 3, 4))
    elif op == 9:
        continue  # needs a map
    else:
        vals = ['t%d' % op if k == 'S' else {'B': 200, 'H': 60000, 'h': -3, 'b': -4, 'I': 0xdeadbeef, 'i': -7}[k]
                for k in w.FIELDS[op]]
        out.append(w.statement(op, vals, group=op, segment=op % 3, ms=op))
    out.append(w.statement(1, [op], group=1))
files['s'] = w.script(out)
files['n'] = bytes([len(w.DEFINED)])
)");
    const auto script = Read(files.at("s"));
    EXPECT_EQ(0u, InvalidLines());
    // The number of defined statements comes back from Python as a one-byte file.
    const u32 defined = files.at("n")[0];
    EXPECT_EQ(49u, defined);
    // Number 8 yields a position token and so leaves only its marker; number 9 is skipped together
    // with its marker. The other 47 give a pair each: 2 * 47 + 1 = 95.
    ASSERT_EQ(2 * (defined - 2) + 1, script->m_statements.Count());
    // Steps over pairs of statement and marker; the bound leaves out the single marker at the end.
    // The pairing holds only if number 8 comes after all the others that are written, which the
    // check below the loop confirms.
    for (u32 i = 0; i + 1 < script->m_statements.Count(); i += 2) {
        const CiCliStatement& st     = script->m_statements[i];
        const CiCliStatement& marker = script->m_statements[i + 1];
        SCOPED_TRACE("statement " + std::to_string(st.opcode));
        // If the reader took too many or too few bytes for a statement, the marker behind it would
        // be misread. Group, segment and time are all derived from the number, so no table of
        // expected values is needed.
        EXPECT_EQ(st.opcode, marker.val[0]);
        EXPECT_EQ(st.opcode, st.group);
        EXPECT_EQ(st.opcode % 3, st.segment);
        EXPECT_EQ((f32)st.opcode / 1000.0f, st.time);
    }
    EXPECT_EQ(8u, script->m_statements[script->m_statements.Count() - 1].val[0]);
    EXPECT_NE(nullptr, script->FindPosition(1));
}

}  // namespace
