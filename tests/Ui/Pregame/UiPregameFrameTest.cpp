// The pregame frame under a test parent, with front-end screens, character models and a scene of
// the test's own and a recording table of its calls: the states and the notifications it passes
// on, the character slots with their equipment (at once or once the files are there), creation,
// the camera's mouse and framing, the scene switch, and the kind page's cards and warnings.
#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/Pregame/PreEnvironment.h"
#include "Ui/Pregame/PregameTest.h"
#include "Ui/Pregame/UiChModel.h"
#include "Ui/Pregame/UiCharKind.h"
#include "Ui/Pregame/UiPregame.h"
#include "Ui/Pregame/UiPregameTest.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Pref/Store/PrefIds.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Ui/DnStat.h"
#include "Ui/Services/UiState.h"
#include "Ui/UiCardSelect.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace pregameframetest {

using namespace ctltest;

// PregameErrorSink fills it and ErrorSaid searches it. SetUp empties it together with the other
// two lists, so a test sees just its own lines.
std::vector<std::string> g_errors;  // the log's Error lines
// The order matters where a test reads g_log.back() to learn what the last message caused.
std::vector<std::string> g_log;  // what the models, the scene and the services saw, in order
std::vector<std::string> g_parent;  // "<notification> <p1>" the test parent heard from the pregame

void Log(const std::string& line) {
    g_log.push_back(line);
}
// Whole lines are compared, not parts of them, so the expected text must match a Log call exactly,
// numbers included. Tests also take a count before an action and compare it afterwards to prove
// that nothing, or one thing, happened.
int Count(const std::string& line) {
    int n = 0;
    for (const std::string& l : g_log)
        n += l == line;
    return n;
}
bool Seen(const std::string& line) {
    return Count(line) > 0;
}
// Each UTF-16 unit is cut down to one char, which keeps ASCII text intact and is enough for the
// messages the tests look for.
void PregameErrorSink(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        g_errors.push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
}
// Looks for a part of a line, unlike Seen, so a test need not spell out whatever else the log puts
// around its message.
bool ErrorSaid(const std::string& part) {
    for (const std::string& e : g_errors)
        if (e.find(part) != std::string::npos)
            return true;
    return false;
}

// ---- Character models ------------------------------------------------------------------------------

u32 g_nextModel = 1;
// A model not listed here reports 0 for its heights, which is how a model that is not loaded looks
// to the framing. Tests set an entry to make a model appear loaded or to change its size.
std::map<u32, float> g_heights;  // model number -> height (reference heights height / 2, height)

// Stands in for a character model and writes the calls it gets to g_log under its own name. The
// reference count starts at 0 and the object deletes itself, so whoever makes one must AddRef
// before any Release, and it must live on the heap.
class TestChModel final : public UiChModel {
public:
    TestChModel() : number(g_nextModel++) { Log(Name() + " made"); }
    std::string Name() const { return "model" + std::to_string(number); }
    void AddRef() override { ++refs; }
    // The line is logged before the delete because Name() reads the object's number. A test that
    // still needs the name afterwards has to copy it first.
    void Release() override {
        if (--refs == 0) {
            Log(Name() + " gone");
            delete this;
        }
    }
    void SetAppearance(u32 appearance) override { Log(Name() + " appearance " + std::to_string(appearance)); }
    void SetPlacement(const Vec3& p, const Vec3&) override { Log(Name() + " placed " + std::to_string((int)p.x)); }
    // Just the first key is logged, as eight hex digits. With a count of 0 the array is not read
    // and the key appears as 00000000.
    void SetSequence(u32 sequence, u32 count, const u32* keys) override {
        char key[16];
        std::snprintf(key, sizeof(key), "%08X", count ? keys[0] : 0);
        Log(Name() + " sequence " + std::to_string(sequence) + " " + key);
    }
    void RandomizePhase() override {}
    void MakeCurrent() override { Log(Name() + " current"); }
    // Derives the reference heights from one number: for 70 the pair is 35 and 70. The caller may
    // pass null when it has no use for the full height.
    void GetHeights(float pair[2], float* height) override {
        const auto it = g_heights.find(number);
        const float h = it == g_heights.end() ? 0.0f : it->second;
        pair[0] = h / 2, pair[1] = h;
        if (height)
            *height = h;
    }
    void Update(float, TArray<HGrModel>*) override {}
    void ApplyFlag() override {}
    void Equip(u32 id, u32 colour, u32 extra) override {
        Log(Name() + " equip " + std::to_string(id) + " " + std::to_string(colour) + " " + std::to_string(extra));
    }
    void ShowChapterDefault(u32 chapter, u32 flag) override {
        Log(Name() + " default " + std::to_string(chapter) + " " + std::to_string(flag));
    }
    void ClearItems() override { Log(Name() + " clear items"); }
    void SetItem(u32 item, u32 slot) override { Log(Name() + " item " + std::to_string(item) + " " + std::to_string(slot)); }
    void CollectModels(TArray<HGrModel>*) override {}
    void GetActionPoints(u32, TArray<Vec3>*, TArray<Vec3>*) override {}
    float GetScale() override { return 1.0f; }

    u32 number;
    u32 refs = 0;
};

// ---- The scene -----------------------------------------------------------------------------------

int g_newMaterials = 1;

// A scene that draws nothing and logs its life cycle under its index, so a test can follow which
// scene was made, loaded and left.
class TestScene final : public PreEnvironment {
public:
    explicit TestScene(u32 index) : m_index(index) { Log("scene " + std::to_string(index) + " made"); }
    HGrLightZone GetLightZone() override { return nullptr; }
    void GetCharacterPlacement(Vec3* position, Vec3* facing) override {
        // The position depends on the index, 20 for scene 1 and 40 for scene 3, so that the scenes
        // place their characters differently. Either output may be null.
        if (position)
            *position = {10.0f * (float)(m_index + 1), 20, 0};
        if (facing)
            *facing = {1, 0, 0};
    }
    // Scene 1 reports the older materials whatever g_newMaterials says. This one difference is
    // what lets the scene test cause a rebuild by switching to or from it.
    int UsesNewMaterials() override { return m_index == 1 ? 0 : g_newMaterials; }

protected:
    void OnLoad() override { Log("scene " + std::to_string(m_index) + " load"); }
    void OnUnload() override { Log("scene " + std::to_string(m_index) + " unload"); }
    void OnActivate() override { Log("scene " + std::to_string(m_index) + " activate"); }
    void OnUpdate(float, const Vec3*, const Vec3*) override {}
    // The cast holds because both the factory set in SetUp and AddSlot make TestChModel objects. A
    // null model means that nothing is selected.
    void OnSelectCharacter(UiChModel* model) override {
        Log("select " + (model ? static_cast<TestChModel*>(model)->Name() : std::string("none")));
    }

private:
    u32 m_index;
};

// ---- The services -----------------------------------------------------------------------------------

i32              g_scenePref = 3;
// The table's getter and setter share this value, so the pregame reads back the mode it set before
// and can tell whether a new scene changes it.
u32              g_materialMode = 1;
std::map<u32, u32> g_kinds;   // composite id -> kind (unlisted: 20)
// An id without an entry gets an empty list through operator[], so it needs no files and is never
// held back by a missing one.
std::map<u32, std::vector<u32>> g_files;  // composite id -> its files
// A file not listed counts as missing, the same as one listed with false.
std::map<u32, bool> g_present;            // archive files present

// The entries are matched to the struct's members by position. Several have the same signature, so
// a swapped pair would still compile and log the wrong name; a new entry must go exactly where its
// member stands.
const UiPregameServices s_pregameRecorder = {
    [](u32 index) -> PreEnvironment* { return new TestScene(index); },
    [](u32 fileId, u32 flags) { Log("sound " + std::to_string(fileId) + " " + std::to_string(flags)); },
    [](u32 fileId) -> u32 { return g_present.count(fileId) && g_present[fileId] ? 1 : 0; },
    [](u32 count, const u32* ids, u32 flags) {
        // The ids are joined into one line, for example "request 9001 flags 16", so an exact match
        // also proves that no other file was asked for in the same call.
        std::string line = "request";
        for (u32 i = 0; i < count; ++i)
            line += " " + std::to_string(ids[i]);
        Log(line + " flags " + std::to_string(flags));
    },
    [](u32 id) -> u32 { return g_kinds.count(id) ? g_kinds[id] : 20; },
    [](u32 count, const u32* ids, TArray<u32>* files) {
        for (u32 i = 0; i < count; ++i)
            for (u32 f : g_files[ids[i]])
                files->Add(f);
    },
    [] {},
    [](float) {},
    [] { return g_materialMode; },
    [](u32 mode) {
        g_materialMode = mode;
        Log("material mode " + std::to_string(mode));
    },
    [] { return g_scenePref; },
    [] { Log("forget login"); },
    [] { return 0u; },
    [] { Log("clear chat"); },
    [] { Log("disconnect"); },
    [](const Vec3*, const Vec3*) {},
    [] {},
    [](const Vec3*, const Vec3*) {},
    [](u32, const HGrModel*) {},
};

// Starts from a value-initialised table, so no entry is left indeterminate, and then fills in two
// calls that do nothing.
PreSceneServices PregameSceneCalls() {
    PreSceneServices s{};
    s.modelViewSet  = [](const Vec3*, const Vec3*) {};
    s.postProcReset = [] {};
    return s;
}
const PreSceneServices s_pregameSceneCalls = PregameSceneCalls();

// ---- Front-end screens -------------------------------------------------------------------------------

u32      g_selectedSlot = (u32)-1;
// What the decode callback hands out for any summary bytes. It must be set up before AddSlot,
// since that is when the tests expect the new slot's look to be decoded.
UiChSummary g_decoded;
u32      g_decodeResult = 1;

FrameId g_lastLogin;  // the login screen made last

// On creation p1 points to the creation parameter, so both the pointer and what it points to are
// tested before the screen counts as named. Messages still go on to the base procedure, which
// keeps the frame's normal behaviour.
u32 PregameLoginScreen(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        g_lastLogin = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE)
        Log(std::string("login made ") + (p1 && *(void**)p1 ? "named" : "unnamed") + " style " + std::to_string(hdr->style & 0xFF));
    return FrameCallBaseProc(hdr, p1, p2);
}
// Logs its making and its end, which lets the scene test count rebuilds. The question for the
// selected slot is answered through p2 from g_selectedSlot.
u32 PregameSelectScreen(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        Log("select made");
    if (hdr->msgId == FRAME_MSG_DESTROY)
        Log("select gone");
    if (hdr->msgId == PREGAME_SELECT_MSG_GET_SELECTED)
        *(u32*)p2 = g_selectedSlot;
    return FrameCallBaseProc(hdr, p1, p2);
}
// The automatic login logs a longer line when it reaches a screen other than the one made last. A
// test that compares the short line exactly therefore also checks which screen was addressed.
const UiPregameFrontEnd s_pregameScreens = {
    PregameLoginScreen, PregameSelectScreen,
    [](FrameId login, const UiPregameLogin* values) {
        Log("auto login " + std::string(values->accountName ? "name" : "none") +
            (login == g_lastLogin ? "" : " to an older login"));
    },
    [](u32, u32, const u8*, UiChSummary* out) {
        // A failed decode hands back a fresh summary and 0, so the caller sees default values and
        // not leftovers.
        if (!g_decodeResult) {
            *out = UiChSummary{};
            return 0u;
        }
        out->appearance = g_decoded.appearance;
        out->chapter    = g_decoded.chapter;
        // Cleared before the items are added, since an output that already held some would
        // otherwise end up with both sets.
        out->equipment.Clear();
        for (u32 i = 0; i < g_decoded.equipment.Count(); ++i)
            out->equipment.Add(g_decoded.equipment[i]);
        std::memcpy(out->options, g_decoded.options, sizeof(out->options));
        return 1u;
    },
};

// Whether the account may make a role-playing or a PvP character. The kind tests set these before
// opening the page, because the first selected card depends on them.
u32 g_rolePlayAccess = 1, g_pvpAccess = 1;
const UiCharKindAccess s_pregameAccess = {[] { return g_rolePlayAccess; }, [] { return g_pvpAccess; }};

void NoLatency(u32* current, u32* average) {
    *current = *average = 0;
}
// The parameter is really a pointer, so sizeof would give the pointer's size; the length has to be
// written out.
void NoAddress(u8 address[24]) {
    std::memset(address, 0, 24);
}
const DnStatSources s_pregameStat = {NoLatency, NoAddress, [] { return false; }, [] {}, [] {}, [] { return 0u; }};

// Sets up the test parent and the replaced services, and offers helpers that speak to the pregame
// as its children would. Make is left to the tests, so that they can change the globals before the
// pregame exists.
class UiPregameFrameTest : public CtlTest {
protected:
    // The globals are reset first because they outlive a single test. The replaced tables and the
    // model factory are then all in place before any test calls Make, so the pregame meets them
    // from its creation on.
    void SetUp() override {
        g_log.clear(), g_parent.clear(), g_errors.clear();
        LogSinkRegister(PregameErrorSink);
        // Numbering starts again at 1, which is why tests can name "model1" and "model2"
        // literally.
        g_nextModel = 1;
        g_heights.clear(), g_kinds.clear(), g_files.clear(), g_present.clear();
        g_scenePref = 3, g_materialMode = 1, g_newMaterials = 1;
        g_selectedSlot = (u32)-1;
        g_decoded      = UiChSummary{};
        g_decodeResult = 1;
        g_rolePlayAccess = g_pvpAccess = 1;
        archivePath = vytest::TempArchivePath("vy-pregame");
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body.
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
        UiPregameSetServicesForTest(&s_pregameRecorder);
        UiPregameSetFrontEnd(&s_pregameScreens);
        PreSceneSetServicesForTest(&s_pregameSceneCalls);
        UiCharKindSetAccessForTest(&s_pregameAccess);
        DnStatSetSourcesForTest(&s_pregameStat);
        UiChModelSetFactory([]() -> UiChModel* { return new TestChModel; });
        parent = Plain(root, 2, {0, 0}, {1920, 1080});
        // Notes the notifications that reach the parent, with the inner p1 printed as a number
        // whether it was a pointer or a plain value. Other messages are ignored.
        Scripts()[parent] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto* n = (const FrameMsgNotify*)p1;
                g_parent.push_back(std::to_string(n->notifyId) + " " + std::to_string((intptr_t)n->p1));
            }
            return 0;
        };
    }
    // The pregame goes first, while the test's tables and factory are still set, since destroying
    // it releases models and its scene through them. The log sink is removed last, so errors
    // during the teardown are still caught.
    void TearDown() override {
        if (FrameIsValid(pregame))
            FrameDestroy(pregame);
        UiChModelSetFactory(nullptr);
        DnStatSetSourcesForTest(nullptr);
        UiCharKindSetAccessForTest(nullptr);
        PreSceneSetServicesForTest(nullptr);
        UiPregameSetFrontEnd(nullptr);
        UiPregameSetServicesForTest(nullptr);
        CtlTest::TearDown();
        vytest::CloseTestArchive(archive, archivePath);
        LogSinkUnregister(PregameErrorSink);
    }

    // With a name the pregame begins at the login screen; without one it goes straight to the
    // character select. It is given a full-size place and pumped once, so the children exist and
    // are laid out when the test goes on.
    void Make(bool named) {
        pregame = FrameCreate(parent, 0, 5, UiPregameProc, named ? (void*)u"account" : nullptr, nullptr);
        const float2 pos{0, 0}, size{1920, 1080};
        FramePlace(pregame, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Pump();
    }
    // The 99 remains if the message is not answered, so silence cannot be mistaken for a state.
    u32 State() const {
        u32 state = 99;
        FrameSendMessage(pregame, PREGAME_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    FrameId Child(u32 code) const { return FrameGetChild(pregame, code); }
    // Sends the notification from the child frame itself, so it takes the same way through the
    // pregame's handler as a real one. A missing child fails the test and leaves this helper, but
    // the calling test carries on.
    void FromChild(u32 code, u32 notifyId, void* p1 = nullptr) {
        const FrameId child = Child(code);
        ASSERT_TRUE(child) << code;
        FrameNotifyParent(child, notifyId, p1, nullptr);
    }
    // Adds a slot as the character select does; a null name adds an empty slot.
    TestChModel* AddSlot(const char16_t* name) {
        // An empty slot is announced with null for both the info and the model, and there is no
        // model to return.
        if (!name) {
            UiChSlotAdd add{nullptr, nullptr};
            FromChild(PREGAME_CHILD_CHAR_SELECT, PREGAME_SELECT_ADD_SLOT, &add);
            return nullptr;
        }
        UiChInfo info{};
        // The bound leaves the last character untouched. As info starts out zeroed, the name stays
        // terminated even when it is cut.
        for (u32 i = 0; name[i] && i + 1 < UI_CH_NAME_CHARS; ++i)
            info.name[i] = name[i];
        auto* model = new TestChModel;
        model->AddRef();  // the character select's own reference
        UiChSlotAdd add{&info, model};
        FromChild(PREGAME_CHILD_CHAR_SELECT, PREGAME_SELECT_ADD_SLOT, &add);
        // From here the model lives on the reference the pregame took. The returned pointer is
        // good just as long as the slot keeps its model, so it must not be used after a deletion,
        // a logout or a rebuild.
        model->Release();
        return model;
    }
    // Advances in steps of 16 ms and rounds up: 0.5 seconds take 32 pumps, or 512 ms. Small steps
    // let fades and retries run as they would over many frames.
    void PumpFor(float seconds) {
        for (float t = 0; t < seconds; t += 0.016f)
            Pump(16);
    }

    FrameId               parent = 0, pregame = 0;
    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
};

// Walks once through the states: login, character select, kind page, back to the select, then a
// logout to the login. The steps depend on each other, as each one starts from the state the one
// before has left.
TEST_F(UiPregameFrameTest, StatesFollowTheLiveChildAndChildNotificationsArePassedOnTranslated) {
    Make(true);
    EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
    EXPECT_TRUE(Seen("login made named style 128"));
    EXPECT_TRUE(Seen("sound 96693 65"));
    EXPECT_TRUE(Seen("request 134812 flags 17"));
    UiPregameLogin login{u"account", u"secret", nullptr};
    FrameSendMessage(pregame, PREGAME_MSG_LOGIN, &login, nullptr);
    EXPECT_TRUE(Seen("auto login name"));
    // One notification sent by a child, and the line the parent should hear for it.
    struct Row {
        u32         child, notifyId;
        intptr_t    p1;
        std::string heard;  // "" nothing passed on
    };
    // The number changes on the way, and sometimes the value too: 7 from the login arrives as 12
    // with its p1, 9 arrives as 10 with 0 in place of 91, and 10 goes no further.
    const Row loginRows[] = {
        {PREGAME_CHILD_LOGIN, 7, 71, "12 71"},
        {PREGAME_CHILD_LOGIN, 8, 81, "7 81"},
        {PREGAME_CHILD_LOGIN, 9, 91, "10 0"},
        {PREGAME_CHILD_LOGIN, 10, 1, ""},
    };
    for (const Row& row : loginRows) {
        g_parent.clear();
        FromChild(row.child, row.notifyId, (void*)row.p1);
        // The whole list is compared, so a notification passed on twice fails as well as one that
        // is missing.
        EXPECT_EQ(g_parent, row.heard.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.heard})
            << row.child << ":" << row.notifyId;
    }
    u32 account = 0;
    FrameSendMessage(pregame, PREGAME_MSG_LOGIN_DONE, &account, nullptr);
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    // The old screen still exists at this point but is already disabled, so it takes no input
    // while it fades.
    EXPECT_EQ(FrameIsEnabled(Child(PREGAME_CHILD_LOGIN)), 0);
    PumpFor(0.5f);
    EXPECT_FALSE(Child(PREGAME_CHILD_LOGIN)) << "the login fades out and goes";
    const Row selectRows[] = {
        {PREGAME_CHILD_CHAR_SELECT, 7, 5, "8 0"},     {PREGAME_CHILD_CHAR_SELECT, 13, 131, "11 131"},
        {PREGAME_CHILD_CHAR_SELECT, 15, 151, "13 151"}, {PREGAME_CHILD_CHAR_SELECT, 17, 171, "14 171"},
    };
    for (const Row& row : selectRows) {
        g_parent.clear();
        FromChild(row.child, row.notifyId, (void*)row.p1);
        EXPECT_EQ(g_parent, std::vector<std::string>{row.heard}) << row.child << ":" << row.notifyId;
    }
    AddSlot(u"Ann");
    FromChild(PREGAME_CHILD_CHAR_SELECT, PREGAME_SELECT_CREATE, (void*)0);
    // The state changes although the select still exists: it is hidden, not destroyed, so going
    // back can show it again.
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    EXPECT_FALSE(FrameIsShown(Child(PREGAME_CHILD_CHAR_SELECT)));
    // The kind page's choice starts the creation connection only for a kind the account can make.
    for (intptr_t kind : {(intptr_t)0, (intptr_t)1, (intptr_t)(u32)-1, (intptr_t)7}) {
        g_parent.clear();
        FromChild(PREGAME_CHILD_KIND, UI_CHAR_KIND_NOTIFY_CHOSEN, (void*)kind);
        // The cast through u32 makes the third kind 4294967295 and not -1 where pointers have 64
        // bits, so it is above 1 and nothing is expected. Kind 0 gives "15 0".
        const std::vector<std::string> expected =
            kind <= 1 ? std::vector<std::string>{"15 " + std::to_string(kind)} : std::vector<std::string>{};
        EXPECT_EQ(g_parent, expected) << kind;
    }
    FromChild(PREGAME_CHILD_KIND, UI_CHAR_KIND_NOTIFY_BACK);
    Pump();
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_TRUE(FrameIsShown(Child(PREGAME_CHILD_CHAR_SELECT)));
    // A logout request from anywhere returns to the login, without the flag.
    u32 logout[2] = {1, 0};
    // This goes out as a broadcast rather than to the pregame directly, the way any part of the
    // interface could ask for it.
    FrameBroadcast(UI_MSG_LOGOUT, logout, nullptr);
    Pump();
    EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
    EXPECT_EQ(Count("clear chat"), 1);
    EXPECT_TRUE(Seen("disconnect"));
    EXPECT_TRUE(Seen("login made unnamed style 128"));
    // Leaving the select drops the slots with their references, so Ann's model is destroyed.
    EXPECT_TRUE(Seen("model1 gone"));
    // With its last screen gone the pregame reports no state, which shows that the state is read
    // from the children that exist.
    FrameDestroy(Child(PREGAME_CHILD_LOGIN));
    EXPECT_EQ(State(), UI_STATE_PREGAME_NONE);
}

// Covers the start without an account name. The logout here is the select's own notification and
// not the broadcast, and it also has the stored login forgotten.
TEST_F(UiPregameFrameTest, WithoutANameTheSelectComesAtOnceAndTheSelectsLogoutForgetsTheLogin) {
    Make(false);
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_FALSE(Seen("login made named style 128"));
    FromChild(PREGAME_CHILD_CHAR_SELECT, PREGAME_SELECT_LOGOUT);
    Pump();
    EXPECT_TRUE(Seen("forget login"));
    EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
}

TEST_F(UiPregameFrameTest, AReturnToLoginLeavesOneLoginScreenForTheLoginAndTheShowMessages) {
    // Back to the login while the last login screen still fades out after the login (the logout
    // a moment after it), and once more from the login state: the new screen is the only one.
    Make(true);
    u32 account = 0;
    FrameSendMessage(pregame, PREGAME_MSG_LOGIN_DONE, &account, nullptr);
    u32 logout[2] = {1, 0};
    // Round 0 logs out while the first login screen is still fading, round 1 when the pregame is
    // already at the login. In both, the child code must lead to the newest screen.
    for (int round = 0; round < 2; ++round) {
        FrameBroadcast(UI_MSG_LOGOUT, logout, nullptr);
        EXPECT_EQ(Child(PREGAME_CHILD_LOGIN), g_lastLogin) << round;
        EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
        UiPregameLogin login{u"account", u"secret", nullptr};
        FrameSendMessage(pregame, PREGAME_MSG_LOGIN, &login, nullptr);
        // The short form of the line proves that the new screen got the login, as the recorder
        // adds to it for an older one.
        EXPECT_EQ(g_log.back(), "auto login name") << round;
        FrameSendMessage(pregame, PREGAME_MSG_SHOW, (void*)0, nullptr);
        EXPECT_FALSE(FrameIsShown(g_lastLogin)) << round;
        FrameSendMessage(pregame, PREGAME_MSG_SHOW, (void*)1, nullptr);
        // Half a second is longer than the fade, as the test above shows. The screen still being
        // there means the old one's fade did not take the new one with it.
        PumpFor(0.5f);
        EXPECT_EQ(Child(PREGAME_CHILD_LOGIN), g_lastLogin) << round;
    }
}

// Adds slots with files present, missing and arriving later, then renames, deletes and creates.
// The slot numbers build up through the test: Ann 0, the empty one 1, Bea 2, Dee 3, Cid 4.
TEST_F(UiPregameFrameTest, SlotsKeepTheirPlacesTakeTheirEquipmentAndWaitForMissingFiles) {
    Make(false);
    g_decoded.appearance = 0;
    g_decoded.chapter    = 2;
    g_decoded.equipment.Add({100, 1, 2});  // kind 20: an item, its file present
    g_decoded.equipment.Add({170, 3, 4});  // kind 17: only with the sixth option word
    g_decoded.equipment.Add({5, 0, 0});    // kind 3: no item
    // Item 100 is not listed and so gets the recorder's default kind 20.
    g_kinds  = {{170, 17}, {5, 3}};
    g_files  = {{100, {9001}}, {170, {9002}}};
    g_present = {{9001, true}, {9002, true}};
    TestChModel* ann = AddSlot(u"Ann");
    AddSlot(nullptr);  // keeps its place
    EXPECT_TRUE(Seen(ann->Name() + " equip 100 1 2"));
    EXPECT_FALSE(Seen(ann->Name() + " equip 170 3 4"));
    EXPECT_FALSE(Seen(ann->Name() + " equip 5 0 0"));
    EXPECT_TRUE(Seen(ann->Name() + " sequence 1 8985FC38"));
    // A slot whose files are missing asks for them, shows the chapter's default look and takes
    // the same items once a retry finds the files: kind 17 still only with the sixth option word.
    g_present = {{9001, false}, {9002, true}};
    TestChModel* bea = AddSlot(u"Bea");
    // File 9002 is not in the request: it is present, and its item is not worn while the sixth
    // option word is 0.
    EXPECT_TRUE(Seen("request 9001 flags 16"));
    EXPECT_TRUE(Seen(bea->Name() + " default 2 14"));
    EXPECT_FALSE(Seen(bea->Name() + " equip 100 1 2"));
    // Long enough for a retry, which still finds the file missing and must change nothing. Once
    // the file is there, another 1.2 seconds are enough for the items to appear.
    PumpFor(1.2f);
    EXPECT_FALSE(Seen(bea->Name() + " equip 100 1 2"));
    g_present[9001] = true;
    PumpFor(1.2f);
    // The default look has to be taken off before the real items go on, or the two would be worn
    // together.
    EXPECT_TRUE(Seen(bea->Name() + " clear items"));
    EXPECT_TRUE(Seen(bea->Name() + " equip 100 1 2"));
    EXPECT_FALSE(Seen(bea->Name() + " equip 170 3 4"));
    // With this word set, item 170 counts, and so does its file. 9002 is now the missing one while
    // 9001 is there, which reverses Bea's case.
    g_decoded.options[5] = 1;
    g_present[9002] = false;
    TestChModel* dee = AddSlot(u"Dee");
    EXPECT_FALSE(Seen(dee->Name() + " equip 170 3 4"));
    g_present[9002] = true;
    PumpFor(1.2f);
    // Both items arrive by the retry, so a slot that waited for one file ends up with its complete
    // equipment.
    EXPECT_TRUE(Seen(dee->Name() + " equip 100 1 2"));
    EXPECT_TRUE(Seen(dee->Name() + " equip 170 3 4"));
    g_decoded.options[5] = 0;
    // A summary that does not decode is logged with the name; the slot keeps its model.
    g_decodeResult = 0;
    TestChModel* cid = AddSlot(u"Cid");
    EXPECT_TRUE(ErrorSaid("Character summary invalid for 'Cid'."));
    EXPECT_TRUE(Seen(cid->Name() + " appearance 0"));
    // Renaming and deleting find the slot by name; the highlight moves the scene's selection.
    const char16_t* names[2] = {u"Bea", u"Bee"};
    // The pair is the old name followed by the new one. The highlight below uses the new name,
    // which finds Bea's slot only if the rename took effect.
    FromChild(PREGAME_CHILD_CHAR_SELECT, PREGAME_SELECT_RENAMED, names);
    FromChild(PREGAME_CHILD_CHAR_SELECT, PREGAME_SELECT_HIGHLIGHT, (void*)u"Bee");
    EXPECT_TRUE(Seen("select " + bea->Name()));
    // Copied now, because the deletion destroys the model and bea would then point to freed
    // memory.
    const std::string beaName = bea->Name();
    FromChild(PREGAME_CHILD_CHAR_SELECT, PREGAME_SELECT_DELETED, (void*)u"Bee");
    EXPECT_TRUE(Seen(beaName + " gone"));
    // The deleted slot was the highlighted one, so the scene must be told to let go of its model.
    EXPECT_TRUE(Seen("select none"));
    // The outputs start at 1, so the zeros below must have been written by the pregame.
    float none[2] = {1, 1}, noHeight = 1;
    FrameSendMessage(pregame, PREGAME_MSG_GET_CREATE_SPAN, nullptr, none);
    FrameSendMessage(pregame, PREGAME_MSG_GET_CREATE_HEIGHT, nullptr, &noHeight);
    EXPECT_EQ(none[0], 0.0f);  // no creation slot
    EXPECT_EQ(none[1], 0.0f);
    EXPECT_EQ(noHeight, 0.0f);
    // Creation of slot 0, which holds a model: the first slot without one (1) is used.
    FromChild(PREGAME_CHILD_CHAR_SELECT, PREGAME_SELECT_CREATE, (void*)0);
    // Creation works in two steps: the select's request opens the kind page, and this message
    // takes a slot and hides that page. CREATE_END gives the slot up, after which the slot number
    // is (u32)-1, and shows the page again.
    FrameSendMessage(pregame, PREGAME_MSG_CREATE_BEGIN, nullptr, nullptr);
    u32 slot = 99;
    FrameSendMessage(pregame, PREGAME_MSG_GET_CREATE_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, 1u);
    EXPECT_FALSE(FrameIsShown(Child(PREGAME_CHILD_KIND)));
    FrameSendMessage(pregame, PREGAME_MSG_CREATE_END, nullptr, nullptr);
    FrameSendMessage(pregame, PREGAME_MSG_GET_CREATE_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, (u32)-1);
    EXPECT_TRUE(FrameIsShown(Child(PREGAME_CHILD_KIND)));
}

TEST_F(UiPregameFrameTest, TheFramedModelIsReframedOnlyWhenItsHeightChangesByMoreThanOne) {
    Make(false);
    TestChModel* ann = AddSlot(u"Ann");
    // Equal to the height the camera starts with, so highlighting Ann leaves 70 as the framed
    // height to compare with.
    g_heights[ann->number] = 70.0f;  // as the camera starts
    FromChild(PREGAME_CHILD_CHAR_SELECT, PREGAME_SELECT_HIGHLIGHT, (void*)u"Ann");
    const std::string selected = "select " + ann->Name();
    // The highlight has already logged this line, so the test counts from here on. Each new
    // framing selects the model again and adds one.
    const int         before   = Count(selected);
    // Both heights are compared with the framed 70 and not with each other: 71 differs by exactly
    // 1, which is still allowed.
    for (float height : {71.0f, 70.5f}) {  // within 1 of the framed 70
        g_heights[ann->number] = height;
        Pump();
    }
    EXPECT_EQ(Count(selected), before);
    // 71.5 - 70 = 1.5 is over the limit, so the next pump frames the model again, once.
    g_heights[ann->number] = 71.5f;
    Pump();
    EXPECT_EQ(Count(selected), before + 1);
    Pump();
    EXPECT_EQ(Count(selected), before + 1);  // framed at 71.5 now
}

TEST_F(UiPregameFrameTest, TheFramingDoesNotDependOnTheViewTheLastFrameLeft) {
    Make(false);
    AddSlot(u"Ann");
    AddSlot(nullptr);
    FromChild(PREGAME_CHILD_CHAR_SELECT, PREGAME_SELECT_CREATE, (void*)1);
    FrameSendMessage(pregame, PREGAME_MSG_CREATE_BEGIN, nullptr, nullptr);
    // Numbers are handed out in order, so the model made last, by CREATE_BEGIN, has the number
    // before the next free one.
    g_heights[g_nextModel - 1] = 80.0f;  // the creation model
    FrameSendMessage(pregame, PREGAME_MSG_SET_CAMERA, (void*)3, nullptr);
    // The creation model's projected span, framed after a frame that left the view elsewhere.
    auto span = [&](const Vec3& eye) {
        const Vec3 origin{0, 0, 0}, up{0, 0, -1};
        // Overwrites the global view transform as an earlier frame might have, looking at the
        // origin from the given eye. The framing that follows must set its own view before it
        // projects the model.
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &origin, &up);
        FrameSendMessage(pregame, PREGAME_MSG_SET_CREATE_APPEARANCE, (void*)7, nullptr);  // frames again
        std::vector<float> out(2, 0.0f);
        FrameSendMessage(pregame, PREGAME_MSG_GET_CREATE_SPAN, nullptr, out.data());
        return out;
    };
    const std::vector<float> first = span({0, 300, -40});
    // A span of 0 to 0 is the answer when there is no creation slot, so the strict comparison
    // makes sure a real span was measured before the others are held against it.
    EXPECT_LT(first[0], first[1]);
    // Two quite different eyes, one to the side and one far along z. If the leftover view entered
    // the projection, the spans would move by far more than the tolerance.
    for (const Vec3& eye : {Vec3{500, -20, 10}, Vec3{-30, 40, -900}}) {
        const std::vector<float> again = span(eye);
        EXPECT_NEAR(again[0], first[0], 1e-5f);
        EXPECT_NEAR(again[1], first[1], 1e-5f);
    }
}

TEST_F(UiPregameFrameTest, TheSceneChangesWithThePreferenceButNotWhileTheKindPageIsOpen) {
    Make(false);
    EXPECT_TRUE(Seen("scene 3 made"));
    TestChModel* ann = AddSlot(u"Ann");
    // Ann's model does not survive the change of material mode, so her name is kept for the checks
    // after it.
    const std::string annName = ann->Name();
    // Scene 2 (index 1) uses the older materials: every model and the character select are made again.
    g_scenePref = 1;
    // The message names the preference that changed. The scene itself comes from the recorder's
    // g_scenePref, which is why the same words, still saying 1, can be sent again below for scenes
    // 2, 3 and 0.
    u32 change[2] = {PREF_VALUE_PREGAME_SCENE, 1};
    FrameBroadcast(UI_MSG_PREF_VALUE_CHANGED, change, nullptr);
    Pump();
    EXPECT_TRUE(Seen("scene 3 unload"));
    EXPECT_TRUE(Seen("scene 1 load"));
    EXPECT_TRUE(Seen(annName + " gone"));
    // The mode follows from scene 1 reporting no new materials.
    EXPECT_TRUE(Seen("material mode 0"));
    EXPECT_TRUE(Seen("select gone"));
    // One select from the start and one from the rebuild.
    EXPECT_EQ(Count("select made"), 2);
    // model2 is the factory's replacement for Ann, and it gets its appearance again.
    EXPECT_TRUE(Seen("model2 appearance 0"));
    // Scenes 3 and 4 share the material mode: nothing is rebuilt.
    g_scenePref = 2;
    FrameBroadcast(UI_MSG_PREF_VALUE_CHANGED, change, nullptr);
    g_scenePref = 3;
    FrameBroadcast(UI_MSG_PREF_VALUE_CHANGED, change, nullptr);
    // Counted only now because leaving scene 1 for 2 changes the material mode once more. The step
    // that follows, from 3 to 2, stays within one mode and must add no select.
    const int selects = Count("select made");
    g_scenePref = 2;
    FrameBroadcast(UI_MSG_PREF_VALUE_CHANGED, change, nullptr);
    EXPECT_EQ(Count("select made"), selects);
    // While the kind page is open the change waits for the page to close.
    FromChild(PREGAME_CHILD_CHAR_SELECT, PREGAME_SELECT_CREATE, (void*)0);
    g_scenePref = 0;
    FrameBroadcast(UI_MSG_PREF_VALUE_CHANGED, change, nullptr);
    // The new preference has been announced but is not acted on yet. It must not be lost either,
    // as the check after the page closes shows.
    EXPECT_FALSE(Seen("scene 0 made"));
    FromChild(PREGAME_CHILD_KIND, UI_CHAR_KIND_NOTIFY_BACK);
    Pump();
    EXPECT_TRUE(Seen("scene 0 made"));
}

// ---- The kind page -----------------------------------------------------------------------------------

class UiCharKindTest : public UiPregameFrameTest {
protected:
    // Gets to the kind page the way a user would, through the select's create request with one
    // character in slot 0. The access flags must be set before the call.
    FrameId OpenPage() {
        Make(false);
        AddSlot(u"Ann");
        FromChild(PREGAME_CHILD_CHAR_SELECT, PREGAME_SELECT_CREATE, (void*)0);
        Pump();
        return Child(PREGAME_CHILD_KIND);
    }
    // The message carries the hover state first and the card second, the reverse of this helper's
    // last two parameters. It is sent from the card control, so the page handles it as its own
    // child's.
    static void Hover(FrameId page, u32 card, u32 hovered) {
        u32 words[2] = {hovered, card};
        FrameNotifyParent(FrameGetChild(page, UI_CHAR_KIND_CHILD_CARDS), UI_CARD_NOTIFY_HOVER, words, nullptr);
    }
    // As in State, 99 means the control did not answer, which differs from the (u32)-1 it gives
    // when no card is selected.
    static u32 Selected(FrameId page) {
        u32 selected = 99;
        FrameSendMessage(FrameGetChild(page, UI_CHAR_KIND_CHILD_CARDS), UI_CARD_MSG_GET_SELECTED, nullptr, &selected);
        return selected;
    }
};

TEST_F(UiCharKindTest, TheFirstCardTheAccountMayMakeIsSelectedAndNextReportsIt) {
    struct Row {
        u32 rolePlay, pvp, selected;
    };
    // Only the row without role-play access moves the selection to card 1. With both allowed, the
    // first card wins.
    for (const Row& row : {Row{1, 1, 0}, Row{0, 1, 1}, Row{1, 0, 0}}) {
        g_rolePlayAccess = row.rolePlay, g_pvpAccess = row.pvp;
        const FrameId page = OpenPage();
        ASSERT_TRUE(page);
        EXPECT_EQ(Selected(page), row.selected);
        g_parent.clear();
        FrameNotifyParent(FrameGetChild(page, UI_CHAR_KIND_CHILD_NEXT), 7, nullptr, nullptr);
        // The selected card is what Next reports: the parent hears 15, as for a choice in the
        // state test, with the card's number as the kind.
        EXPECT_EQ(g_parent, std::vector<std::string>{"15 " + std::to_string(row.selected)});
        FrameDestroy(pregame);
        // Cleared so that neither the next row nor TearDown refers to the destroyed frame.
        pregame = 0;
    }
}

TEST_F(UiCharKindTest, ThePanelBackgroundCoversThePage) {
    const FrameId page = OpenPage();
    const float4  rect = RectOf(page);
    // The page must really be laid out first, or the edges compared below would say little.
    ASSERT_GT(rect.x1 - rect.x0, 128.0f);
    ASSERT_GT(rect.y1 - rect.y0, 128.0f);
    ASSERT_GT(LayerCount(page, 0), 0u);
    // The union starts from the first quad and not from an empty rectangle, whose zeros would make
    // the checks on the left and lower edges pass by themselves.
    float4 art = QuadRect(LayerModel(page, 0, 0));
    for (u32 i = 1; i < LayerCount(page, 0); ++i) {
        const float4 q = QuadRect(LayerModel(page, 0, i));
        art = {std::min(art.x0, q.x0), std::min(art.y0, q.y0), std::max(art.x1, q.x1), std::max(art.y1, q.y1)};
    }
    EXPECT_FLOAT_EQ(art.x0, 0);
    EXPECT_FLOAT_EQ(art.y0, 0);
    // The quads are measured from the page's own corner, so the far edges are compared with its
    // width and height, not with its position on the screen.
    EXPECT_FLOAT_EQ(art.x1, rect.x1 - rect.x0);
    EXPECT_FLOAT_EQ(art.y1, rect.y1 - rect.y0);
}

TEST_F(UiCharKindTest, WithoutAccessNoCardIsSelectedAndNextStartsNothing) {
    g_rolePlayAccess = g_pvpAccess = 0;
    const FrameId page = OpenPage();
    EXPECT_EQ(Selected(page), (u32)-1);
    g_parent.clear();
    // Next can still be pressed with no card selected. The page then logs an error, tells the
    // parent nothing and stays open.
    FrameNotifyParent(FrameGetChild(page, UI_CHAR_KIND_CHILD_NEXT), 7, nullptr, nullptr);
    EXPECT_TRUE(g_parent.empty());
    EXPECT_TRUE(ErrorSaid("no kind the account can make"));
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
}

TEST_F(UiCharKindTest, AWarningExistsOnlyAfterItsGreyCardWasHovered) {
    // With these flags card 0 is available and card 1 is grey, so one page shows both cases.
    g_rolePlayAccess = 1, g_pvpAccess = 0;
    const FrameId page = OpenPage();
    EXPECT_FALSE(FrameGetChild(page, UI_CHAR_KIND_CHILD_WARN_RP));
    EXPECT_FALSE(FrameGetChild(page, UI_CHAR_KIND_CHILD_WARN_PVP));
    Hover(page, 0, 1);  // a card with access shows none
    EXPECT_FALSE(FrameGetChild(page, UI_CHAR_KIND_CHILD_WARN_RP));
    Hover(page, 1, 1);
    const FrameId warning = FrameGetChild(page, UI_CHAR_KIND_CHILD_WARN_PVP);
    ASSERT_TRUE(warning);
    Hover(page, 1, 0);
    Hover(page, 1, 1);
    // Leaving the card and returning gives the same frame id, so the warning is kept and reused,
    // not made anew on each hover.
    EXPECT_EQ(FrameGetChild(page, UI_CHAR_KIND_CHILD_WARN_PVP), warning);  // made once
    // "Back" disables the page and returns to the character select.
    FrameNotifyParent(FrameGetChild(page, UI_CHAR_KIND_CHILD_BACK), 7, nullptr, nullptr);
    Pump();
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
}

}  // namespace pregameframetest
