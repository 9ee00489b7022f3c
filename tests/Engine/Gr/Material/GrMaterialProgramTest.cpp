// Material programs (one object per kind and code, one constant-name list per list of names),
// their core callbacks, and the named material constants.
#include "Support/FreshProcess.h"
#include "Support/GrTestDevice.h"

#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

#include <string>
#include <vector>

namespace {

// Program tokens as the programs carry them: version, one instruction, end.
const u32 PIXEL_CODE[]  = {0xFFFF0101, 0x00000001, 0x0000FFFF};
// Differs from PIXEL_CODE in its version token alone; both are three tokens, 12 bytes.
const u32 VERTEX_CODE[] = {0xFFFE0101, 0x00000001, 0x0000FFFF};

// The sink is a plain function with no context argument, so what it hears goes to file-level state
// that SetUp empties before each test.
std::vector<std::u16string> s_programErrors;
void RecordErrors(u32 severity, const char16_t* text) {
    // Other severities are dropped, so unrelated messages cannot shift the indices by which the
    // tests read this list.
    if (severity == LOG_ERROR)
        s_programErrors.push_back(text);
}

class GrMatConstTest : public testing::Test {
protected:
    void SetUp() override {
        s_programErrors.clear();
        // A fatal failure in SetUp skips the test body, so no test passes merely because nothing
        // was listening.
        ASSERT_TRUE(LogSinkRegister(RecordErrors));
    }
    void TearDown() override { LogSinkUnregister(RecordErrors); }
};

// The table lives for the whole process: names are made unique per test so that the order in
// which tests run does not matter.
TEST_F(GrMatConstTest, RegisterCountConflictIsLoggedOnceAndTheSmallerCountStays) {
    // Fresh names on every run of the test, so that repeated runs start from unknown names.
    static u32 run = 0;
    ++run;
    const std::string camera = "grCamera" + std::to_string(run), palette = "palette" + std::to_string(run);
    struct Row {
        // A reference, not a copy: the loop tells the two names apart by address.
        const std::string& name;
        u32                count;
        u32                errors;  // logged so far
        u32                kept;
    };
    // The errors column runs on over both names. Palette starts at 1 because camera's conflict is
    // already in the list; its 3 against 8 makes 2 and keeps 3, and the last 8 then conflicts with
    // that 3 and makes 3.
    const Row rows[] = {
        {camera, 1, 0, 1},  {camera, 4, 1, 1},   // 1 register, then 4: logged, 1 stays
        {camera, 1, 1, 1},                       // the kept count again: nothing logged
        {palette, 8, 1, 8}, {palette, 3, 2, 3},  // a smaller count replaces a larger one
        {palette, 3, 2, 3}, {palette, 8, 3, 3},
    };
    // These calls are the true first registrations, with 1 and 8 registers. The first row of each
    // name therefore already repeats a known count and must log nothing.
    const u32 ids[2] = {GrMatConstRegister(camera.c_str(), 1), GrMatConstRegister(palette.c_str(), 8)};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name + " with " + std::to_string(row.count));
        const u32 id = GrMatConstRegister(row.name.c_str(), row.count);
        EXPECT_EQ(id, ids[&row.name == &camera ? 0 : 1]);  // the same id under any count
        EXPECT_EQ(GrMatConstGetName(id), row.name);
        EXPECT_EQ(IGrMatConstGetRegisterCount(id), row.kept);
        // Stops the test on a wrong count, as the checks after the loop index the first three
        // messages directly.
        ASSERT_EQ(s_programErrors.size(), row.errors);
    }
    // Widening character by character is enough here, since the names hold only ASCII letters and
    // digits.
    const std::u16string c(camera.begin(), camera.end()), p(palette.begin(), palette.end());
    EXPECT_EQ(s_programErrors[0], u"Constant " + c + u" already specified as 1 registers not 4.");
    EXPECT_EQ(s_programErrors[1], u"Constant " + p + u" already specified as 8 registers not 3.");
    EXPECT_EQ(s_programErrors[2], u"Constant " + p + u" already specified as 3 registers not 8.");
}

TEST_F(GrMatConstTest, IdsFollowFirstRegistrationAndUnknownIdsHaveAnEmptyName) {
    // Ids are never renumbered: the first ones show only in a process of its own.
    VY_EXPECT_IN_FRESH_PROCESS(([] {
        EXPECT_STREQ(GrMatConstGetName(0), "");  // nothing registered yet
        // Asking for the id of an unknown name registers it. Id 0 is thus a real id, and cannot
        // serve as a "not found" result.
        EXPECT_EQ(GrMatConstGetId("waterFresnel"), 0u);
        EXPECT_EQ(GrMatConstRegister("grWorldViewProjT0", 4), 1u);
        // Register took 1 just before and this lookup gets 2: both functions number names from the
        // same sequence.
        EXPECT_EQ(GrMatConstGetId("waterPattern"), 2u);
        EXPECT_EQ(GrMatConstGetId("waterFresnel"), 0u);
        EXPECT_EQ(GrMatConstGetId("WaterFresnel"), 3u);  // names compare exactly
        EXPECT_EQ(GrMatConstGetId(""), 4u);              // an empty name is a name like any other
        const char* names[] = {"waterFresnel", "grWorldViewProjT0", "waterPattern", "WaterFresnel", ""};
        for (u32 id = 0; id < 5; ++id)
            EXPECT_STREQ(GrMatConstGetName(id), names[id]) << id;
        // 5 is the first id past the five names registered above; the largest u32 covers the far
        // end of the range.
        for (u32 id : {5u, 6u, 1000u, 0xFFFFFFFFu}) {
            const char* name = GrMatConstGetName(id);
            ASSERT_NE(name, nullptr) << id;
            EXPECT_STREQ(name, "") << id;
        }
        // The core callback slots are these functions.
        EXPECT_EQ(g_grCoreCallbacks.MatConstRegister("waterPattern", 1), 2u);
        EXPECT_STREQ(g_grCoreCallbacks.MatConstGetName(1), "grWorldViewProjT0");
        EXPECT_STREQ(g_grCoreCallbacks.MatConstGetName(77), "");
    }));
}

// ---- Programs ------------------------------------------------------------------------------------

class GrMaterialProgramTest : public GrDeviceTest {
protected:
    // The kind must match the program behind the handle, because the lookup asserts on a mismatch.
    static u32 IdOf(HGrMaterialProgram program, u32 kind) { return IGrMaterialProgramFromHandle(program, kind)->m_id; }
    // Reads the names through the core callbacks, as a back end does, and copies them into strings
    // so that the result stays valid after the program is closed. The count starts at 99 so that a
    // callback which leaves it unwritten cannot pass for an empty list.
    static std::vector<std::string> NamesOf(u32 kind, u32 id) {
        u32                bytes = 0, count = 99;
        const void*        code  = nullptr;
        const char* const* names = nullptr;
        (kind == DDI_ID_PIXEL_PROGRAM ? g_grCoreCallbacks.ShaderGetInfo8 : g_grCoreCallbacks.ShaderGetInfo9)(
            id, &bytes, &code, &count, &names);
        std::vector<std::string> out;
        for (u32 i = 0; i < count; ++i)
            out.push_back(names[i]);
        if (!count) {
            EXPECT_EQ(names, nullptr);
        }
        return out;
    }
    // The counts cover the whole cache, so tests take them at the start and compare differences
    // instead of expecting zero.
    static void Counts(u32* programs, u32* lists) { IGrMaterialProgramGetCacheCount(programs, lists); }
};

TEST_F(GrMaterialProgramTest, EqualCodeAndKindIsOneObjectAndTheFirstNamesStay) {
    u32 programs0, lists0;
    Counts(&programs0, &lists0);
    const char* first[]  = {"grWorldViewProjT0", "skyCloudScroll1"};
    const char* second[] = {"grWorldViewProjT0", "lightAmbient"};
    HGrMaterialProgram a = GrMaterialProgramCreate(GR_PROGRAM_VERTEX, sizeof VERTEX_CODE, VERTEX_CODE, 2, first);
    HGrMaterialProgram b = GrMaterialProgramCreate(7, sizeof VERTEX_CODE, VERTEX_CODE, 2, second);  // any non-zero kind
    ASSERT_NE(a, b);
    CIGrMaterialProgram* pa = IGrMaterialProgramFromHandle(a, DDI_ID_VERTEX_PROGRAM);
    EXPECT_EQ(pa, IGrMaterialProgramFromHandle(b, DDI_ID_VERTEX_PROGRAM));
    // One reference per handle: the handles differ, but both lead to the same object.
    EXPECT_EQ(pa->RefCount(), 2);
    EXPECT_EQ(pa->m_type, DDI_ID_VERTEX_PROGRAM);
    // Names are not part of a program's identity. The second creation asked for lightAmbient but
    // gets the object that lists skyCloudScroll1.
    EXPECT_EQ(NamesOf(DDI_ID_VERTEX_PROGRAM, pa->m_id), (std::vector<std::string>{"grWorldViewProjT0", "skyCloudScroll1"}));
    u32 programs, lists;
    Counts(&programs, &lists);
    EXPECT_EQ(programs, programs0 + 1);
    EXPECT_EQ(lists, lists0 + 1);  // the second call's list was made and let go again

    // Code that differs in its last byte is another program.
    u32 other[3] = {VERTEX_CODE[0], VERTEX_CODE[1], VERTEX_CODE[2] ^ 0x01000000};
    // The changed bit turns the last token from 0x0000FFFF into 0x0100FFFF. In little-endian order
    // that is the twelfth of 12 bytes, so a comparison that stopped any earlier would find the
    // first program.
    HGrMaterialProgram c = GrMaterialProgramCreate(1, sizeof other, other, 0, nullptr);
    EXPECT_NE(IGrMaterialProgramFromHandle(c, DDI_ID_VERTEX_PROGRAM), pa);
    // Fewer bytes of the same code: another program too.
    HGrMaterialProgram d = GrMaterialProgramCreate(1, sizeof VERTEX_CODE - 4, VERTEX_CODE, 0, nullptr);
    // The 8 bytes given are a prefix of the 12 already known, so the length has to take part in
    // the comparison as well.
    EXPECT_NE(IGrMaterialProgramFromHandle(d, DDI_ID_VERTEX_PROGRAM), pa);

    // Both a and b must be closed, since each holds its own reference to the shared program.
    for (HGrMaterialProgram h : {a, b, c, d})
        HandleClose(h);
    Counts(&programs, &lists);
    EXPECT_EQ(programs, programs0);
    EXPECT_EQ(lists, lists0);
}

TEST_F(GrMaterialProgramTest, PixelAndVertexProgramsWithTheSameBytesAreTwoObjects) {
    HGrMaterialProgram pixel  = GrMaterialProgramCreate(GR_PROGRAM_PIXEL, sizeof PIXEL_CODE, PIXEL_CODE, 0, nullptr);
    // Pixel tokens are passed as a vertex program on purpose: with identical bytes, only the kind
    // can keep the two objects apart.
    HGrMaterialProgram vertex = GrMaterialProgramCreate(GR_PROGRAM_VERTEX, sizeof PIXEL_CODE, PIXEL_CODE, 0, nullptr);
    CIGrMaterialProgram* p = IGrMaterialProgramFromHandle(pixel, DDI_ID_PIXEL_PROGRAM);
    CIGrMaterialProgram* v = IGrMaterialProgramFromHandle(vertex, DDI_ID_VERTEX_PROGRAM);
    EXPECT_NE((void*)p, (void*)v);
    EXPECT_EQ(p->m_type, DDI_ID_PIXEL_PROGRAM);
    EXPECT_EQ(v->m_type, DDI_ID_VERTEX_PROGRAM);
    // m_kind keeps the value given at creation, while m_type holds the id kind that handle lookups
    // and callbacks use.
    EXPECT_EQ(p->m_kind, GR_PROGRAM_PIXEL);
    EXPECT_EQ(p->RefCount(), 1);
    EXPECT_EQ(v->RefCount(), 1);
    HandleClose(pixel);
    HandleClose(vertex);
}

TEST_F(GrMaterialProgramTest, CallbacksHandOutACopyOfTheCodeAndTheNamesInRegisterOrder) {
    // A writable copy, so that the source bytes can be overwritten after the creation.
    std::vector<u32> code(PIXEL_CODE, PIXEL_CODE + 3);
    std::string      n0 = "grFogColor", n1 = "waterFresnel", n2 = "grHalf";
    const char*      names[] = {n0.c_str(), n1.c_str(), n2.c_str()};
    // The size is in bytes, not tokens: 3 tokens of 4 bytes give 12.
    HGrMaterialProgram pixel = GrMaterialProgramCreate(GR_PROGRAM_PIXEL, (u32)code.size() * 4, code.data(), 3, names);
    HGrMaterialProgram bare  = GrMaterialProgramCreate(GR_PROGRAM_VERTEX, sizeof VERTEX_CODE, VERTEX_CODE, 0, nullptr);
    // The caller's bytes and names may go away.
    code.assign(3, 0);
    // Ten characters replace the ten of grFogColor, so a program that had kept the caller's
    // pointer would now read x's.
    n0.assign("xxxxxxxxxx");
    n1.clear();

    const u32          id    = IdOf(pixel, DDI_ID_PIXEL_PROGRAM);
    u32                bytes = 0, count = 0;
    const void*        got   = nullptr;
    const char* const* got_names = nullptr;
    g_grCoreCallbacks.ShaderGetInfo8(id, &bytes, &got, &count, &got_names);
    // Must hold before the comparison below, which uses this count as its length.
    ASSERT_EQ(bytes, sizeof PIXEL_CODE);
    EXPECT_EQ(0, std::memcmp(got, PIXEL_CODE, bytes));
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(got_names[0], "grFogColor");
    EXPECT_STREQ(got_names[1], "waterFresnel");
    EXPECT_STREQ(got_names[2], "grHalf");

    const u32 bareId = IdOf(bare, DDI_ID_VERTEX_PROGRAM);
    // Both outputs are filled with junk first, so the zero count and the null pointer checked
    // below must have been written by the callback.
    count = 99, got_names = (const char* const*)&count;
    g_grCoreCallbacks.ShaderGetInfo9(bareId, &bytes, &got, &count, &got_names);
    EXPECT_EQ(bytes, sizeof VERTEX_CODE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(got_names, nullptr);

    // Each slot looks in its own kind only: with the vertex program gone its id is unknown to
    // slot 28 while the pixel program answers slot 27.
    HandleClose(bare);
    ASSERT_FALSE(IGrIdExists(DDI_ID_VERTEX_PROGRAM, bareId));
    // The call runs in a child process that is expected to end with code 1 and print the assertion
    // text. This process goes on, with the pixel program still alive.
    EXPECT_EXIT(g_grCoreCallbacks.ShaderGetInfo9(bareId, &bytes, &got, &count, &got_names),
                testing::ExitedWithCode(1), "ptr");
    // Id numbers are separate for each kind, so the pixel program's number may also belong to a
    // living vertex program. The lookup then rightly succeeds, and the assertion can be expected
    // only when the number is free there.
    if (!IGrIdExists(DDI_ID_VERTEX_PROGRAM, id)) {
        EXPECT_EXIT(g_grCoreCallbacks.ShaderGetInfo9(id, &bytes, &got, &count, &got_names),
                    testing::ExitedWithCode(1), "ptr");
    }
    HandleClose(pixel);
    // The same id answered in this slot earlier in the test; closing its only handle made it
    // unknown.
    EXPECT_EXIT(g_grCoreCallbacks.ShaderGetInfo8(id, &bytes, &got, &count, &got_names), testing::ExitedWithCode(1),
                "ptr");
}

TEST_F(GrMaterialProgramTest, EqualNameListsAreOneListAndDifferentOrderIsAnother) {
    u32 programs0, lists0;
    Counts(&programs0, &lists0);
    const char* ab[] = {"mdlGlowColor", "grOne"};
    const char* ba[] = {"grOne", "mdlGlowColor"};
    const char* a[]  = {"mdlGlowColor"};
    // The codes differ in their middle token, so each creation makes its own program and only the
    // name lists can be shared.
    const u32   code2[] = {0xFFFE0101, 2, 0xFFFF}, code3[] = {0xFFFE0101, 3, 0xFFFF}, code4[] = {0xFFFE0101, 4, 0xFFFF},
              code5[] = {0xFFFE0101, 5, 0xFFFF};
    HGrMaterialProgram p[] = {GrMaterialProgramCreate(1, sizeof code2, code2, 2, ab),
                              GrMaterialProgramCreate(1, sizeof code3, code3, 2, ab),
                              GrMaterialProgramCreate(1, sizeof code4, code4, 2, ba),
                              GrMaterialProgramCreate(1, sizeof code5, code5, 1, a)};
    u32 programs, lists;
    Counts(&programs, &lists);
    EXPECT_EQ(programs, programs0 + 4);
    // Four programs but three lists: ab is used twice, ba has the same names in another order, and
    // a is only the beginning of ab.
    EXPECT_EQ(lists, lists0 + 3);
    const char* const* names[4];
    for (u32 i = 0; i < 4; ++i)
        names[i] = IGrMaterialProgramFromHandle(p[i], DDI_ID_VERTEX_PROGRAM)->ConstantNames();
    // Compares the array pointers, not the texts, since equal texts would not prove that the list
    // is shared.
    EXPECT_EQ(names[0], names[1]);  // one list object
    EXPECT_NE(names[0], names[2]);
    EXPECT_NE(names[0], names[3]);
    HandleClose(p[0]);
    Counts(&programs, &lists);
    EXPECT_EQ(lists, lists0 + 3);  // the second program still holds the shared list
    for (u32 i = 1; i < 4; ++i)
        HandleClose(p[i]);
    Counts(&programs, &lists);
    EXPECT_EQ(programs, programs0);
    EXPECT_EQ(lists, lists0);
}

TEST_F(GrMaterialProgramTest, ClosingTheLastHandleReleasesTheIdToTheBackEnd) {
    HGrMaterialProgram pixel  = GrMaterialProgramCreate(GR_PROGRAM_PIXEL, sizeof PIXEL_CODE, PIXEL_CODE, 0, nullptr);
    HGrMaterialProgram vertex = GrMaterialProgramCreate(GR_PROGRAM_VERTEX, sizeof VERTEX_CODE, VERTEX_CODE, 0, nullptr);
    const u32 pixelId = IdOf(pixel, DDI_ID_PIXEL_PROGRAM), vertexId = IdOf(vertex, DDI_ID_VERTEX_PROGRAM);
    // Both ids are requested on the test's device before any handle is closed; the release
    // commands checked at the end name these same ids.
    g_grCoreCallbacks.IdRequest(m_id, DDI_ID_PIXEL_PROGRAM, pixelId);
    g_grCoreCallbacks.IdRequest(m_id, DDI_ID_VERTEX_PROGRAM, vertexId);
    // Gathers the release commands as (kind, id) pairs in recorded order, so that a comparison
    // also shows repeated or misplaced ones.
    const auto released = [] {
        std::vector<std::pair<u32, u32>> out;
        for (const Rec& rec : Records()) {
            if (rec.type != DDI_CMD_RELEASE)
                continue;
            const auto cmd = Payload<DdiCmdRelease>(rec);
            out.push_back({cmd.kind, cmd.id});
        }
        return out;
    };
    // Equal code and kind give a second handle to the same program, so closing the first one must
    // not release the id.
    HGrMaterialProgram again = GrMaterialProgramCreate(GR_PROGRAM_PIXEL, sizeof PIXEL_CODE, PIXEL_CODE, 0, nullptr);
    HandleClose(pixel);  // "again" still holds it
    // Flushing before the look at the records lets a release that came too early show up there.
    ASSERT_TRUE(GrDeviceFlush(m_device));
    EXPECT_TRUE(released().empty());
    HandleClose(again);
    HandleClose(vertex);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    // Pixel comes before vertex because "again", the last pixel handle, was closed first. The
    // exact match also rules out a second release for the earlier close.
    EXPECT_EQ(released(), (std::vector<std::pair<u32, u32>>{{DDI_ID_PIXEL_PROGRAM, pixelId}, {DDI_ID_VERTEX_PROGRAM, vertexId}}));
    EXPECT_FALSE(IGrIdExists(DDI_ID_PIXEL_PROGRAM, pixelId));
}

TEST_F(GrMaterialProgramTest, WrongArgumentsAndAProgramOfTheOtherKindAssert) {
    const char* names[] = {"grOne"};
    // Each call breaks one argument and leaves the others usable, so the matched text shows which
    // check fired.
    EXPECT_EXIT(GrMaterialProgramCreate(0, 0, PIXEL_CODE, 0, nullptr), testing::ExitedWithCode(1), "size");
    EXPECT_EXIT(GrMaterialProgramCreate(0, 12, nullptr, 0, nullptr), testing::ExitedWithCode(1), "data");
    EXPECT_EXIT(GrMaterialProgramCreate(0, 12, PIXEL_CODE, 1, nullptr), testing::ExitedWithCode(1),
                "!constantCount \\|\\| constants");
    // The context is replaced inside the child process only, so this process can still create the
    // program below.
    EXPECT_EXIT(
        {
            PropContext* context = PropContextCreate(0);  // not interactive
            PropContextSet(context);
            GrMaterialProgramCreate(0, 12, PIXEL_CODE, 1, names);
        },
        testing::ExitedWithCode(1), "PropIsInteractive\\(\\)");
    // Kind 0 makes a pixel program, which is why asking for it as a vertex program must assert.
    HGrMaterialProgram pixel = GrMaterialProgramCreate(0, sizeof PIXEL_CODE, PIXEL_CODE, 1, names);
    EXPECT_EXIT(IGrMaterialProgramFromHandle(pixel, DDI_ID_VERTEX_PROGRAM), testing::ExitedWithCode(1),
                "ptr->m_type == type");
    HandleClose(pixel);
}

}  // namespace
