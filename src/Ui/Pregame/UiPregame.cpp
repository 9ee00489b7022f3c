// The pregame frame: backdrop scene, character slots, orbit camera and the three child screens.
#include "Ui/Pregame/UiPregame.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Composite/Composite.h"
#include "Const/ConstUiMsgIds.h"
#include "Const/Programmer/ConstChar.h"
#include "Download/Dn.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameIds.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Net/Cli/NetGameClient.h"
#include "Param/Param.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/DnStat.h"
#include "Ui/Pregame/PreEnvironment.h"
#include "Ui/Pregame/UiChModel.h"
#include "Ui/Pregame/UiCharKind.h"
#include "Ui/Pregame/UiPregameCamera.h"
#include "Ui/Pregame/UiPregameTest.h"
#include "Ui/Services/UiState.h"
#include "Ui/UiCharModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Runs the pregame screen: a backdrop scene, one model per character slot, an orbit camera, and
// the login, character select and kind page children. UiPregameProc owns the single UiPregame and
// hands it the frame's messages; Message passes them on to the camera, the slots or the moves
// between child screens. The character select fills the slots by notification, and items whose
// files are missing wait in a deferred list that a timer polls. Prepare advances camera and models
// and builds the draw list, then Render picks the eye point and sets the transforms. m_focus and
// m_charCreation are indices into m_charSlots that decide which model is selected and framed, so
// they are reset whenever slots are cleared.
constexpr u32   PREGAME_STYLE_CLASS      = FRAME_STYLE_VIEWPORT;  // drawn in 3-D, mouse -1..1
constexpr u32   PREGAME_MOUSE_FLAGS      = 0x26;
constexpr u32   PREGAME_CHILD_STYLE      = 0x80;
constexpr u32   PREGAME_LOGIN_FLAG_STYLE = 0x1;
constexpr u32   PREGAME_TIMER_DEFERRED   = 1;
constexpr u32   PREGAME_TIMER_MUSIC      = 2;
constexpr float PREGAME_RETRY_SECONDS    = 1.0f;
constexpr u32   PREGAME_FILE_MUSIC       = 134812;
constexpr u32   PREGAME_FILE_START_SOUND = 96693;
constexpr u32   PREGAME_MUSIC_REQUEST    = 17;
constexpr u32   PREGAME_START_SOUND_FLAGS = 0x41;
constexpr u32   PREGAME_MUSIC_FLAGS      = 0x43;
constexpr u32   PREGAME_EQUIP_REQUEST    = 16;
constexpr u32   PREGAME_HOTKEY_FLAGS     = 4;
constexpr u32   PREGAME_KEY_FIRST        = 28;  // the four arrow keys 28-31
constexpr u32   PREGAME_KEY_LAST         = 31;
constexpr u32   PREGAME_STAND_KEY        = 0x8985FC38;  // the standing sequence
constexpr u32   PREGAME_ITEM_KIND_FIRST  = 14;          // composite kinds of items start here
constexpr u32   PREGAME_KIND_OPTIONAL_A  = 17;          // shown only with the sixth option word
constexpr u32   PREGAME_KIND_OPTIONAL_B  = 19;
constexpr u32   PREGAME_DEFAULT_LOOK_FLAG = 14;
constexpr u32   PREGAME_APPEARANCE_SLOT_KIND = 4;       // below 3: the appearance is used
constexpr u32   PREGAME_APPEARANCE_KINDS = 3;
constexpr float PREGAME_FAR_PLANE        = 48000.0f;
constexpr float PREGAME_HEIGHT_STEP      = 1.0f;
constexpr float PREGAME_OFFSET_X_WIDE    = -50.0f;
constexpr float PREGAME_OFFSET_Y_WIDE    = 75.0f;
constexpr float PREGAME_OFFSET_Y_CLOSE   = 35.0f;
constexpr float PREGAME_DISTANCE_WIDE    = 100.0f;
constexpr u32   PREGAME_MOUSE_MIDDLE     = 1;
constexpr u32   PREGAME_MOUSE_RIGHT      = 2;
constexpr float PREGAME_LOGIN_FADE       = 0.25f;
// The largest u32, so a plain "slot < Count()" test rejects it as well. SlotModel relies on this
// and returns null for it.
constexpr u32   PREGAME_NONE             = (u32)-1;
constexpr Vec3  PREGAME_UP{0, 0, -1};  // the world's z axis points down

// ---- What the pregame calls ----------------------------------------------------------------

PreEnvironment* PregameRealScene(u32 index) {
    // ChooseScene passes 0 to 3, and the default case takes the 3.
    switch (index) {
        case 0: return PreChapter1Create();
        case 1: return PreChapter2Create();
        case 2: return PreChapter3Create();
        default: return PreChapter4Create();
    }
}
void PregameRealSound(u32 fileId, u32 flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    // The handle is given up right after the start, so the pregame has no way to stop or change
    // the sound later.
    if (HSound sound = SndPlay(path, flags))  // none while the file is missing
        SndDetach(sound);
}
u32 PregameRealFileExists(u32 fileId) {
    // Id 0 counts as missing, so SlotReady leaves zero ids out before it asks.
    return fileId && FileExists(nullptr, fileId, 0);
}
void PregameRealCompositeFiles(u32 count, const u32* ids, TArray<u32>* files) {
    CompositeBuildManifest(count, ids, files);
}
u32 PregameRealMaterialMode() {
    return ModelGetMaterialMode();
}
i32 PregameRealScenePref() {
    return PrefGetValue(PREF_VALUE_PREGAME_SCENE);
}
void PregameRealForgetLogin() {
    // Called only for a logout chosen on the character select. A UI_MSG_LOGOUT goes through
    // ReturnToLogin without it, so the login preferences stay.
    PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 0);
    PrefSetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 0);
}
u32 PregameRealOldFov() {
    return ParamGetFlag(PARAM_FLAG_OLDFOV) ? 1 : 0;
}
void PregameRealListener(const Vec3* position, const Vec3* forward) {
    const f32 p[3] = {position->x, position->y, position->z}, f[3] = {forward->x, forward->y, forward->z};
    SndSetListener(p, f);
}
void PregameRealFlush() {
    if (GrDeviceExists())
        GrDeviceFlush(nullptr);
}
void PregameRealModelView(const Vec3* eye, const Vec3* direction) {
    ModelViewSet(eye->x, eye->y, eye->z, direction->x, direction->y, direction->z);
}

// Filled by position: the entries must stand in the order of the fields of UiPregameServices.
const UiPregameServices s_pregameReal = {
    PregameRealScene,       PregameRealSound,       PregameRealFileExists,   DownloadRequest,
    CompositeGetType,       PregameRealCompositeFiles, CpsUpdatePending,     ModelAdvanceTime,
    PregameRealMaterialMode, ModelSetMaterialMode,  PregameRealScenePref,    PregameRealForgetLogin,
    PregameRealOldFov,      ChatClearAll,           NetGameClientDisconnect, PregameRealListener,
    PregameRealFlush,       PregameRealModelView,   UiCharLightsApply,
};
// A pointer, not a copy: a table installed through UiPregameSetServicesForTest must live as long
// as it is in use. Code reads it through Pg() at each call, so a switch takes effect at once.
const UiPregameServices* s_pregameServices = &s_pregameReal;

const UiPregameServices& Pg() {
    return *s_pregameServices;
}

// ---- The front-end screens' part -------------------------------------------------------------

u32 PregameEmptyScreen(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}
void PregameNoLogin(FrameId, const UiPregameLogin*) {}
u32  PregameNoSummary(u32, u32, const u8*, UiChSummary* out) {
    // Leaves an empty summary and returns 0, which AddSlot logs as an invalid summary before it
    // carries on with the slot.
    if (out)
        *out = UiChSummary{};
    return 0;
}
const UiPregameFrontEnd s_pregameStandIn = {PregameEmptyScreen, PregameEmptyScreen, PregameNoLogin, PregameNoSummary};
// A copy whose members are replaced one by one, so a screen that was not supplied still has a
// procedure that can be called.
UiPregameFrontEnd       s_frontEnd       = s_pregameStandIn;

// ---- The pregame object -----------------------------------------------------------------------

struct CharSlot {
    UiChSummary summary;
    // The slot holds one reference. Null means the slot is empty, but it still takes up its index.
    UiChModel*  model;
    // Empty for a free slot and for a character still being created; FindSlot passes over both.
    char16_t    name[UI_CH_NAME_CHARS];
};

// A slot whose item files are still missing. It holds the index, not a pointer, because
// m_charSlots can move its elements when AddSlot makes it grow.
struct DeferredSlot {
    u32                  slot;
    TLink<DeferredSlot>  link;
};

class UiPregame;
// The one live pregame, null outside the time between FRAME_MSG_CREATE and FRAME_MSG_DESTROY.
UiPregame* s_scene;

// Compares up to the terminator or UI_CH_NAME_CHARS characters, whichever comes first, so a name
// that fills the whole array is not read past its end.
bool PregameSameName(const char16_t* a, const char16_t* b) {
    for (u32 i = 0; i < UI_CH_NAME_CHARS; ++i) {
        if (a[i] != b[i])
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

class UiPregame {
public:
    explicit UiPregame(FrameId frame) : m_frame(frame) {
        UiPregameCameraInit(&m_camera);
    }
    ~UiPregame();

    void Create(void* createParam);
    u32  Message(u32 msgId, void* p1, void* p2);

private:
    // State and children.
    FrameId Child(u32 code) const;
    u32     State() const;
    // A login screen that is fading out does not count here: as soon as a live character select
    // exists, this is false.
    bool    IsStateLogin() const { return !Child(PREGAME_CHILD_CHAR_SELECT); }
    void    EnterCharSelect();
    void    CameraForSelect();  // the camera of the character select
    void    ReturnFromKindPage();
    void    ReturnToLogin(bool flag);
    void    StartKindPage(u32 slot);
    void    BeginCreation();
    void    EndCreation();
    void    LoginDone();
    void    Show(bool show);
    void    OnNotify(const FrameMsgNotify* n);
    void    OnSelectNotify(const FrameMsgNotify* n);

    // Slots.
    u32  FindSlot(const char16_t* name) const;
    void AddSlot(const UiChSlotAdd* add);
    void PlaceModel(UiChModel* model);
    void SetAppearance(u32 slot);
    void Equip(u32 slot);
    void PutOnItems(CharSlot& s);
    bool SlotReady(u32 slot, bool request);
    void DeferredTimer();
    void RemoveDeferred(u32 slot);
    void ClearDeferred();
    void ReleaseSlotModel(u32 slot);
    void ClearSlots();
    UiChModel* SlotModel(u32 slot) const {
        return slot < m_charSlots.Count() ? m_charSlots[slot].model : nullptr;
    }

    // Scene and camera.
    void ChooseScene();
    void SelectInScene(UiChModel* model);
    void SetFocus(u32 slot);
    void SetCameraMode(u32 mode);
    void Framing(bool refresh);
    void Projection(float fov);
    Vec3 Placement() const;
    void Prepare(float dt);
    void Render(float t);
    void MouseDown(const FrameMsgMouse* msg);
    void CreateSpan(float out[2]);

    FrameId          m_frame;
    // 4 lies past the scene indices 0 to 3, so the first ChooseScene sees any of them as a change.
    u32              m_chapter = 4;
    // Null until ChooseScene runs with a graphics device present, so users test it first. Holds a
    // reference that is released on a scene change and in the destructor.
    PreEnvironment*  m_environment = nullptr;
    UiPregameCamera  m_camera;
    Vec3             m_eye{0, 0, 0};
    Vec3             m_lookAt{0, 0, 0};
    // Emptied and refilled by the models in each Prepare, then used for the lighting calls.
    TArray<HGrModel> m_drawList{64};
    // The slot that holds the model under creation. It can differ from m_createSlot, the slot the
    // player asked for, when that one already has a model.
    u32              m_charCreation = PREGAME_NONE;
    // The slot of the selected character. Framing and Prepare take it before m_charCreation when
    // both are set.
    u32              m_focus        = PREGAME_NONE;
    // Keeps the focus while Show(false) hides the character select, for the next Show(true).
    u32              m_savedFocus   = PREGAME_NONE;
    TArray<CharSlot> m_charSlots{2};
    u32              m_createSlot = PREGAME_NONE;
    // Owns its entries: they are made in Equip and deleted where they are unlinked. A slot has at
    // most one entry.
    TList<DeferredSlot> m_listDeferred{LINK_OFFSET(DeferredSlot, link)};
};

// The slots go before the scene, because ReleaseSlotModel still asks the scene whether the model
// is its selected one.
UiPregame::~UiPregame() {
    ClearDeferred();
    ClearSlots();
    if (m_environment)
        m_environment->Release();
    m_drawList.Clear();
}

// A child that is already being destroyed counts as absent. Code that wants to find such a frame
// too calls FrameGetChild directly.
FrameId UiPregame::Child(u32 code) const {
    const FrameId child = FrameGetChild(m_frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// The order of the tests matters because children overlap. The character select lives on, hidden,
// under the kind page, so the kind page is asked first; the login may still be fading out after
// LoginDone has made the select, so the login is asked last.
u32 UiPregame::State() const {
    if (Child(PREGAME_CHILD_KIND))
        return UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    if (Child(PREGAME_CHILD_CHAR_SELECT))
        return UI_STATE_PREGAME_CHAR_SELECT;
    if (Child(PREGAME_CHILD_LOGIN))
        return UI_STATE_PREGAME_LOGIN;
    return UI_STATE_PREGAME_NONE;
}

// With a create parameter the pregame opens on the login screen and passes the parameter to it;
// without one it goes straight to the character select. The scene is chosen before either, since
// EnterCharSelect sets the camera from it.
void UiPregame::Create(void* createParam) {
    FrameSetHideWithUi(m_frame, 0);
    FrameRegisterMessage(m_frame, FRAME_MSG_PREPARE);
    FrameSetMouseFlags(m_frame, PREGAME_MOUSE_FLAGS, 0);
    ChooseScene();
    if (createParam)
        FrameCreate(m_frame, PREGAME_CHILD_STYLE, PREGAME_CHILD_LOGIN, s_frontEnd.login, createParam, nullptr);
    else
        EnterCharSelect();
    const FrameId stat = FrameCreate(m_frame, 0, PREGAME_CHILD_DNSTAT, DnStatProc, nullptr, nullptr);
    FrameSetDepth(stat, 1);
    FrameSetForm(m_frame, u"UiPregame");
    // The music may not be on disk yet: its download is requested here, and the music timer, first
    // due after 0 seconds, looks for the file and tries again each second until it is there.
    const u32 music = PREGAME_FILE_MUSIC;
    Pg().downloadRequest(1, &music, PREGAME_MUSIC_REQUEST);
    Pg().playSound(PREGAME_FILE_START_SOUND, PREGAME_START_SOUND_FLAGS);
    FrameSetTimer(m_frame, PREGAME_TIMER_MUSIC, 0.0f);
    FrameRegisterMessage(m_frame, UI_MSG_PREGAME_LEAVE);
    FrameRegisterMessage(m_frame, UI_MSG_LOGOUT);
    FrameRegisterMessage(m_frame, UI_MSG_PREF_VALUE_CHANGED);
}

// ---- Slots ------------------------------------------------------------------------------------

u32 UiPregame::FindSlot(const char16_t* name) const {
    if (!name)
        return PREGAME_NONE;
    // Slots with an empty name are passed over, so an empty search name finds nothing. The first
    // match wins.
    for (u32 i = 0; i < m_charSlots.Count(); ++i)
        if (m_charSlots[i].name[0] && PregameSameName(m_charSlots[i].name, name))
            return i;
    return PREGAME_NONE;
}

// Without a scene the model stands at the origin with a zero direction; ChooseScene calls this
// again for the slot models once a scene is there, except for the one under creation.
void UiPregame::PlaceModel(UiChModel* model) {
    Vec3 position{0, 0, 0}, direction{0, 0, 0};
    if (m_environment)
        m_environment->GetCharacterPlacement(&position, &direction);
    model->SetPlacement(position, direction);
    const u32 stand = PREGAME_STAND_KEY;
    model->SetSequence(1, 1, &stand);
    model->RandomizePhase();
}

// Uses the packed appearance only if the value read from it is below 3: with 2 the model gets the
// appearance, with 3 it gets 0. The slot must have a model.
void UiPregame::SetAppearance(u32 slot) {
    CharSlot& s = m_charSlots[slot];
    const u32 kind = CharCliAppearanceGet(PREGAME_APPEARANCE_SLOT_KIND, s.summary.appearance);
    s.model->SetAppearance(kind < PREGAME_APPEARANCE_KINDS ? s.summary.appearance : 0);
}

// Adds a slot even when there is no info or model, so slot indices stay in step with the order in
// which the character select sends them. A full slot takes its own reference to the model, is
// placed, decoded and dressed.
void UiPregame::AddSlot(const UiChSlotAdd* add) {
    CharSlot empty{};
    empty.model = nullptr;
    m_charSlots.Add(empty);
    const u32 slot = m_charSlots.Count() - 1;
    if (!add || !add->info || !add->model)
        return;  // the slot keeps its place, empty
    CharSlot& s = m_charSlots[slot];
    s.model     = add->model;
    s.model->AddRef();
    std::memcpy(s.name, add->info->name, sizeof(s.name));
    // The copy takes the whole array, so the last character is forced to zero to keep the name
    // terminated whatever was sent.
    s.name[UI_CH_NAME_CHARS - 1] = 0;
    PlaceModel(s.model);
    if (!s_frontEnd.decodeSummary(add->info->summaryType, add->info->summaryBytes, add->info->summary, &s.summary)) {
        // The log takes plain characters: each one from 0x80 up becomes a single '?', so "Zoë" is
        // logged as "Zo?".
        char name[UI_CH_NAME_CHARS * 3 + 1];
        u32  at = 0;
        for (u32 i = 0; i < UI_CH_NAME_CHARS && s.name[i]; ++i)
            name[at++] = s.name[i] < 0x80 ? (char)s.name[i] : '?';
        name[at] = 0;
        LogMsg(LOG_ERROR, "Character summary invalid for '%s'.  Please log in with this character to correct the problem.",
               name);
    }
    // Runs after a failed decode too: the character is still shown, with whatever the decoder left
    // in the summary.
    SetAppearance(slot);
    Equip(slot);
}

// Tells whether the files of the slot's items are all on disk. It gathers the composite ids of
// kind 14 and up, asks for their files and collects the missing ones. No such items, or no missing
// files, means ready. Equip passes request = true to start the download; DeferredTimer passes
// false and only looks again. Kinds 17 and 19 are waited for even if PutOnItems then leaves them
// off.
bool UiPregame::SlotReady(u32 slot, bool request) {
    const UiChSummary& summary = m_charSlots[slot].summary;
    TArray<u32> ids{8};
    for (u32 i = 0; i < summary.equipment.Count(); ++i) {
        const u32 id = summary.equipment[i].compositeId;
        if (id && Pg().compositeType(id) >= PREGAME_ITEM_KIND_FIRST)
            ids.Add(id);
    }
    if (!ids.Count())
        return true;
    TArray<u32> files{16};
    Pg().compositeFiles(ids.Count(), ids.Ptr(), &files);
    TArray<u32> missing{16};
    for (u32 i = 0; i < files.Count(); ++i)
        if (files[i] && !Pg().fileExists(files[i]))
            missing.Add(files[i]);
    if (!missing.Count())
        return true;
    if (request)
        Pg().downloadRequest(missing.Count(), missing.Ptr(), PREGAME_EQUIP_REQUEST);
    // Looks a second time, since a file may have arrived while the request was made; then the
    // items go on without the deferred list.
    for (u32 i = 0; i < missing.Count(); ++i)
        if (!Pg().fileExists(missing[i]))
            return false;
    return true;
}

// The same items whether the files were there at once or arrived later: kinds 17 and 19 only
// with the sixth option word.
void UiPregame::PutOnItems(CharSlot& s) {
    for (u32 i = 0; i < s.summary.equipment.Count(); ++i) {
        const UiChEquip& e    = s.summary.equipment[i];
        // An entry without an id gets kind 0, which is below 14, so it is not put on. Kind 17 with
        // a zero sixth option word is skipped, while kind 18 goes on regardless of the options.
        const u32        kind = e.compositeId ? Pg().compositeType(e.compositeId) : 0;
        if ((kind == PREGAME_KIND_OPTIONAL_A || kind == PREGAME_KIND_OPTIONAL_B) && !s.summary.options[5])
            continue;
        if (kind >= PREGAME_ITEM_KIND_FIRST)
            s.model->Equip(e.compositeId, e.colour, e.extra);
    }
}

// Puts the items on at once if their files are there. Otherwise it queues the slot for
// DeferredTimer and shows a default look for the character's chapter in the meantime.
void UiPregame::Equip(u32 slot) {
    CharSlot& s = m_charSlots[slot];
    ASSERT_MSG(s.model, "charModel");
    if (SlotReady(slot, true)) {
        PutOnItems(s);
        return;
    }
    // One timer serves all waiting slots, so it is started only for the first. The test must come
    // before LinkTail, after which the list is no longer empty.
    if (!m_listDeferred.Head())
        FrameSetTimer(m_frame, PREGAME_TIMER_DEFERRED, PREGAME_RETRY_SECONDS);
    DeferredSlot* entry = new DeferredSlot{slot, {}};
    m_listDeferred.LinkTail(entry);
    // The chapter comes from the summary; if that is 0, from the profession in the appearance,
    // which is range-checked before the lookup; if that gives 0 too, chapter 1 is used.
    u32 chapter = s.summary.chapter;
    if (!chapter) {
        const u32 profession = CharCliAppearanceGet(CONST_CHAR_APPEARANCE_PROFESSION, s.summary.appearance);
        chapter = profession < UI_SUMMARY_PROFESSIONS ? ConstCharGetProfessionChapter(profession) : 0;
    }
    s.model->ShowChapterDefault(chapter ? chapter : 1, PREGAME_DEFAULT_LOOK_FLAG);
}

// Dresses the waiting slots whose files have arrived and sets the timer again while others remain.
// It asserts that the list is not empty and that the slots exist, so code that empties the list or
// clears the slots while the pregame runs must kill the timer as well.
void UiPregame::DeferredTimer() {
    ASSERT_MSG(m_listDeferred.Head(), "m_listDeferred.Head()");
    for (DeferredSlot* entry = m_listDeferred.Head(); entry;) {
        // Taken before the entry may be deleted below.
        DeferredSlot* next = m_listDeferred.Next(entry);
        ASSERT_MSG(entry->slot < m_charSlots.Count(), "slot");
        if (SlotReady(entry->slot, false)) {
            CharSlot& s = m_charSlots[entry->slot];
            ASSERT_MSG(s.model, "charModel");
            // Clears the default look that Equip put on while waiting, so it does not mix with the
            // real items.
            s.model->ClearItems();
            PutOnItems(s);
            m_listDeferred.Unlink(entry);
            delete entry;
        }
        entry = next;
    }
    if (m_listDeferred.Head())
        FrameSetTimer(m_frame, PREGAME_TIMER_DEFERRED, PREGAME_RETRY_SECONDS);
}

// Drops the slot's waiting entry, if it has one. The timer is killed once nothing waits, because
// DeferredTimer asserts a non-empty list.
void UiPregame::RemoveDeferred(u32 slot) {
    for (DeferredSlot* entry = m_listDeferred.Head(); entry; entry = m_listDeferred.Next(entry))
        if (entry->slot == slot) {
            m_listDeferred.Unlink(entry);
            delete entry;
            // The loop must stop here: its step would read the link of the entry just deleted.
            break;
        }
    if (!m_listDeferred.Head())
        FrameKillTimer(m_frame, PREGAME_TIMER_DEFERRED);
}

// Leaves the timer running. ReturnToLogin and PREGAME_SELECT_CLEAR kill it themselves.
void UiPregame::ClearDeferred() {
    while (DeferredSlot* entry = m_listDeferred.Head()) {
        m_listDeferred.Unlink(entry);
        delete entry;
    }
}

// Empties the slot but keeps its place, so the other indices stay valid. The scene is told to drop
// its selection before the reference goes, or it could keep a pointer to a freed model. m_focus is
// left to the caller.
void UiPregame::ReleaseSlotModel(u32 slot) {
    CharSlot& s = m_charSlots[slot];
    if (!s.model)
        return;
    if (m_environment && m_environment->GetSelectedCharacter() == s.model)
        m_environment->SelectCharacter(nullptr);
    s.model->Release();
    s.model = nullptr;
}

void UiPregame::ClearSlots() {
    for (u32 i = 0; i < m_charSlots.Count(); ++i) {
        ReleaseSlotModel(i);
        TArray<UiChEquip>::DestructElements(&m_charSlots[i].summary.equipment, 1);
    }
    m_charSlots.Clear();
}

// ---- Scene and camera ---------------------------------------------------------------------------

void UiPregame::SelectInScene(UiChModel* model) {
    // A null model clears the selection. Without a scene the call is lost, which is why
    // ChooseScene selects the focused model again when it makes one.
    if (m_environment)
        m_environment->SelectCharacter(model);
}

// Makes the scene named by the preference, if it is not the current one, and fits everything to
// it: material mode, slot models, focus and camera. It does nothing while the kind page is open,
// so ReturnFromKindPage calls it again to catch up with a preference changed meanwhile.
void UiPregame::ChooseScene() {
    if (Child(PREGAME_CHILD_KIND))
        return;  // the kind page keeps the scene until it closes
    if (!GrDeviceExists())
        return;  // a scene draws through the device; the next choice makes it
    const i32 v = Pg().getPregameScene();
    // A value that names the "none yet" index still gets its scene (the fourth) the first time.
    if ((u32)v == m_chapter && m_environment)
        return;
    m_chapter = (u32)v;
    if (m_environment)
        m_environment->Release();
    // A value of 1 gives scene 1; 7, or -1 read as a large unsigned number, gives scene 3.
    // m_chapter keeps the raw value, since that is what the next call compares.
    m_environment = Pg().createScene(m_chapter < 3 ? m_chapter : 3);
    bool rebuiltSelect = false;
    const u32 newMaterials = m_environment->UsesNewMaterials() ? 1 : 0;
    // Both sides are brought to 0 or 1 first, because the mode may be any non-zero number. On a
    // change the models are released, the mode is switched, and only then are new ones made, so no
    // slot keeps a model from the old mode. The character select is destroyed as well and made
    // again further down.
    if (newMaterials != (Pg().getMaterialMode() ? 1u : 0u)) {
        TArray<u32> rebuilt{8};
        for (u32 i = 0; i < m_charSlots.Count(); ++i)
            if (m_charSlots[i].model) {
                rebuilt.Add(i);
                m_charSlots[i].model->Release();
                m_charSlots[i].model = nullptr;
            }
        if (const FrameId select = FrameGetChild(m_frame, PREGAME_CHILD_CHAR_SELECT)) {
            FrameDestroy(select);
            rebuiltSelect = true;
        }
        Pg().setMaterialMode(newMaterials);
        for (u32 i = 0; i < rebuilt.Count(); ++i) {
            CharSlot& s = m_charSlots[rebuilt[i]];
            s.model     = UiChModelCreate();
            s.model->AddRef();
            SetAppearance(rebuilt[i]);
            // An entry may still wait from the old model. Without this, Equip could queue the slot
            // a second time.
            RemoveDeferred(rebuilt[i]);
            Equip(rebuilt[i]);
        }
    }
    m_environment->Load();
    m_environment->Activate();
    for (u32 i = 0; i < m_charSlots.Count(); ++i)
        if (m_charSlots[i].model && i != m_charCreation)
            PlaceModel(m_charSlots[i].model);
    // The new scene has not been told of the focus yet, so the focused model is selected in it
    // again.
    if (UiChModel* focused = SlotModel(m_focus)) {
        focused->MakeCurrent();
        SelectInScene(focused);
    }
    // Waits until the scene is loaded and the models are placed, because EnterCharSelect frames
    // the character at the scene's placement.
    if (rebuiltSelect)
        EnterCharSelect();
    if (m_environment->HasSceneCamera()) {
        m_camera.yaw.current = m_camera.yaw.target = 0.0f;
        const u32 mode = m_camera.mode;
        // The mode is set to the scene camera first, so that SetCameraMode makes a change from
        // there to the kept mode instead of setting a mode that is already in force.
        m_camera.mode  = PREGAME_CAMERA_SCENE;
        SetCameraMode(mode);
    }
}

Vec3 UiPregame::Placement() const {
    Vec3 position{0, 0, 0};
    if (m_environment)
        m_environment->GetCharacterPlacement(&position, nullptr);
    return position;
}

void UiPregame::Projection(float fov) {
    // A scene with its own camera gets 1 whatever the field-of-view parameter says; otherwise the
    // old field of view gives 0 and the normal case 2.
    const u32 flags = m_environment && m_environment->HasSceneCamera() ? 1 : Pg().oldFov() ? 0 : 2;
    FrameSetProjection(m_frame, fov, PREGAME_FAR_PLANE, flags);
}

void UiPregame::SetCameraMode(u32 mode) {
    ASSERT_MSG(mode < PREGAME_CAMERA_MODES, "mode < PREGAME_CAMERA_MODES");
    UiPregameCameraSetMode(&m_camera, mode);
    Framing(false);
}

// Works out where the camera offset should come to rest; UiPregameCameraAdvance then moves towards
// it. In scene mode the offset is fixed. Otherwise it sets up the settled view, measures how much
// height the view covers at the character, and derives the vertical offset from that and the
// model's heights. It overwrites the frame's projection and view transform, which Render sets
// again before drawing.
void UiPregame::Framing(bool refresh) {
    if (refresh)
        Pg().runComposites();
    if (m_camera.mode == PREGAME_CAMERA_SCENE) {
        m_camera.offset.targetX = PREGAME_OFFSET_X_WIDE;
        m_camera.offset.targetY = PREGAME_OFFSET_Y_WIDE;
        return;
    }
    // The orbit call below takes the whole camera, so the offset goes back to 0 and 35 first; the
    // result of an earlier framing then cannot feed into this one.
    m_camera.offset.targetX = 0.0f;
    m_camera.offset.targetY = PREGAME_OFFSET_Y_CLOSE;
    const Vec3 p = Placement();
    Vec3       eye, target;
    UiPregameCameraOrbit(m_camera, p, true, &eye, &target);
    Projection(m_camera.fov.target);
    // Aims at the character's own x and y and takes only the height from the orbit target.
    const Vec3 at{p.x, p.y, target.z};
    GrTransformIdentity(GR_TRANSFORM_VIEW);  // the look-at multiplies onto whatever the last frame left
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &at, &PREGAME_UP);
    Vec3 a, b;
    // Two points on the vertical middle line of the view, at its lower edge (-1) and its upper
    // edge (1).
    GrTransformUnproject(&a, 0.0f, -1.0f, false);
    GrTransformUnproject(&b, 0.0f, 1.0f, false);
    const auto unit = [&](const Vec3& v) {
        Vec3        d{v.x - eye.x, v.y - eye.y, v.z - eye.z};
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A zero length leaves the vector as it is instead of dividing by zero.
        if (l > 0.0f)
            d = {d.x / l, d.y / l, d.z / l};
        return d;
    };
    const Vec3  dA = unit(a), dB = unit(b);
    const float d  = std::hypot(a.x - p.x, a.y - p.y);
    // Follows both edge rays for the distance d and takes the difference in z. As z points down,
    // the lower edge has the larger value and r is positive. With d = 100, a.z = -40, dA.z = 0.2,
    // b.z = -60 and dB.z = -0.2 this is (-40 + 20) - (-60 - 20) = 60.
    const float r  = (a.z + d * dA.z) - (b.z + d * dB.z);
    const u32   framed = m_focus != PREGAME_NONE ? m_focus : m_charCreation;
    if (UiChModel* model = SlotModel(framed)) {
        float pair[2] = {0, 0}, height = 0;
        model->GetHeights(pair, &height);
        // Must come before UiPregameCameraOffsetY, which gets the heights through the camera.
        // Without a model the camera keeps the heights it had.
        UiPregameCameraSetHeights(&m_camera, height, pair[0], pair[1]);
    }
    m_camera.offset.targetX = 0.0f;
    m_camera.offset.targetY = UiPregameCameraOffsetY(m_camera, r);
}

// PREGAME_NONE clears the focus. Setting the same slot again returns early, so a repeated
// highlight causes no new framing.
void UiPregame::SetFocus(u32 slot) {
    ASSERT_MSG(slot == PREGAME_NONE || slot < m_charSlots.Count(), "index == (unsigned)-1 || index < m_charSlots.Count()");
    if (slot == m_focus)
        return;
    m_focus = slot;
    SelectInScene(SlotModel(slot));
    Framing(false);
}

// The work before drawing: reframe if the shown character changed height, move the camera, bring
// composites and models up to date, then light what is to be drawn.
void UiPregame::Prepare(float dt) {
    const u32 framed = m_focus != PREGAME_NONE ? m_focus : m_charCreation;
    if (UiChModel* model = SlotModel(framed)) {
        float pair[2] = {0, 0}, height = 0;
        model->GetHeights(pair, &height);
        // A model can change height after it was framed, for example when its appearance changes.
        // A difference of 1.5 reframes, one of exactly 1 does not. This runs before the camera
        // advances, so new targets count in the same frame.
        if (std::fabs(height - m_camera.height) > PREGAME_HEIGHT_STEP) {
            if (m_focus != PREGAME_NONE)
                SelectInScene(model);
            Framing(true);
        }
    }
    UiPregameCameraAdvance(&m_camera, dt);
    Pg().runComposites();
    Pg().advanceModelClock(dt);
    m_drawList.Clear();
    for (u32 i = 0; i < m_charSlots.Count(); ++i)
        if (UiChModel* model = m_charSlots[i].model) {
            model->ApplyFlag();
            model->Update(dt, &m_drawList);
        }
    if (!m_environment)
        return;
    // The scene's own light zone is preferred; without one the general character lights are
    // applied. An empty draw list is passed to neither.
    if (const HGrLightZone zone = m_environment->GetLightZone()) {
        if (m_drawList.Count())
            GrModelSetLightZone(m_drawList.Count(), m_drawList.Ptr(), zone);
    } else if (m_drawList.Count()) {
        Pg().charLightsApply(m_drawList.Count(), m_drawList.Ptr());
    }
}

// Takes the view from the scene if the camera is in scene mode and the scene supplies one,
// otherwise from the orbit. The same eye and target then serve the sound listener, the view
// transform, the model view and the scene's update.
void UiPregame::Render(float t) {
    float fov = m_camera.fov.current;
    if (!(m_camera.mode == PREGAME_CAMERA_SCENE && m_environment &&
          m_environment->GetCamera(t, &m_eye, &m_lookAt, &fov))) {
        UiPregameCameraOrbit(m_camera, Placement(), false, &m_eye, &m_lookAt);
        // Read again, because GetCamera was given fov to write to and may have changed it before
        // it returned false.
        fov = m_camera.fov.current;
    }
    Vec3        forward{m_lookAt.x - m_eye.x, m_lookAt.y - m_eye.y, m_lookAt.z - m_eye.z};
    const float length = std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
    if (length > 0.0f)
        forward = {forward.x / length, forward.y / length, forward.z / length};
    Pg().setListener(&m_eye, &forward);
    Pg().flushDevice();
    Projection(fov);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &m_eye, &m_lookAt, &PREGAME_UP);
    Vec3 ray, centre;
    // The ray and the point through the middle of the screen, taken from the transforms just set,
    // so they must follow the look-at.
    GrTransformGetRay(&ray, 0.0f, 0.0f);
    GrTransformUnproject(&centre, 0.0f, 0.0f, false);
    Pg().setModelView(&centre, &ray);
    if (m_environment)
        m_environment->Update(t, &m_eye, &m_lookAt);
}

// Locks the mouse for dragging the camera: the middle button unless Shift is held, the right
// button unless Ctrl is held or the scene has its own camera. Clicks are ignored while the store
// is open.
void UiPregame::MouseDown(const FrameMsgMouse* msg) {
    if (UiGetState() == UI_STATE_STORE)
        return;
    if (msg->button == PREGAME_MOUSE_MIDDLE) {
        if (!(msg->modifiers & FRAME_MODIFIER_SHIFT))
            FrameMouseLock(msg->button);
    } else if (msg->button == PREGAME_MOUSE_RIGHT) {
        if (!(msg->modifiers & FRAME_MODIFIER_CTRL) && !(m_environment && m_environment->HasSceneCamera()))
            FrameMouseLock(msg->button);
    }
}

// Gives the lowest and highest screen y of the character under creation, in the settled view. The
// result is 0, 0 if there is no such model or both of its heights are still 0. Like Framing it
// changes the projection and view transform.
void UiPregame::CreateSpan(float out[2]) {
    out[0] = out[1] = 0.0f;
    UiChModel* model = SlotModel(m_charCreation);
    if (!model)
        return;
    float pair[2] = {0, 0};
    model->GetHeights(pair, nullptr);
    if (pair[0] == 0.0f && pair[1] == 0.0f)
        return;
    const Vec3 p = Placement();
    Vec3       eye, target;
    UiPregameCameraOrbit(m_camera, p, true, &eye, &target);
    Projection(m_camera.fov.target);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &PREGAME_UP);
    float y[2];
    for (u32 i = 0; i < 2; ++i) {
        float clip[1][4];
        // Heights are subtracted because z points down: with p.z = 0 and a height of 72 the point
        // lies at z = -72.
        const Vec3 point{p.x, p.y, p.z - pair[i]};
        Vec3       view = point;
        GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &view);
        clip[0][0] = view.x, clip[0][1] = view.y, clip[0][2] = view.z, clip[0][3] = 1.0f;
        GrTransformToClip(1, clip);
        // Divides by w to get the screen position, with 0 in place of a division by zero.
        y[i] = clip[0][3] != 0.0f ? clip[0][1] / clip[0][3] : 0.0f;
    }
    out[0] = std::min(y[0], y[1]);
    out[1] = std::max(y[0], y[1]);
}

// ---- Moves between the child screens ---------------------------------------------------------------

void UiPregame::CameraForSelect() {
    // Moves the camera to the free orbit of the character select. Coming from a scene that flies
    // its own camera, the orbit springs jump straight to their targets; in the other cases they
    // travel there.
    m_camera.fov.target = PREGAME_CAMERA_FOV_WIDE;
    if (m_camera.mode == PREGAME_CAMERA_SCENE) {
        m_camera.pitch.target    = PREGAME_CAMERA_PITCH_RAISED;
        m_camera.distance.target = PREGAME_DISTANCE_WIDE;
        m_camera.yaw.target      = 0.0f;
        Vec3  eye, target;
        float fov = 0.0f;
        // Only the success of the call matters, the three values are not used. It tells whether
        // the scene really supplied the view until now.
        if (m_environment && m_environment->GetCamera(0.0f, &eye, &target, &fov)) {
            // The scene flew the camera so far: the orbit starts where it is aimed.
            m_camera.mode = PREGAME_CAMERA_FREE;
            // Must run after the mode change, since Framing uses fixed offsets in scene mode, and
            // before the jump below, which copies the offset targets it sets.
            Framing(false);
            for (UiSpring* spring : {&m_camera.pitch, &m_camera.distance, &m_camera.fov, &m_camera.yaw})
                spring->current = spring->target;
            m_camera.offset.currentX = m_camera.offset.targetX;
            m_camera.offset.currentY = m_camera.offset.targetY;
            return;
        }
    }
    m_camera.mode = PREGAME_CAMERA_FREE;
    Framing(false);
}

// Announces the character select, takes the arrow keys for the pregame frame, makes the child and
// moves the camera to it. ReturnToLogin removes the hotkeys again.
void UiPregame::EnterCharSelect() {
    FrameBroadcast(UI_MSG_PREGAME_CHAR_SELECT, nullptr, nullptr);
    for (u32 key = PREGAME_KEY_FIRST; key <= PREGAME_KEY_LAST; ++key)
        FrameAddHotkey(m_frame, key, PREGAME_HOTKEY_FLAGS);
    FrameCreate(m_frame, PREGAME_CHILD_STYLE, PREGAME_CHILD_CHAR_SELECT, s_frontEnd.charSelect, nullptr, nullptr);
    CameraForSelect();
}

// Opens the kind page over the character select, which is hidden and disabled but kept, so that
// ReturnFromKindPage can show it again and ask for its selection. The slot is remembered for
// BeginCreation.
void UiPregame::StartKindPage(u32 slot) {
    ASSERT_MSG(slot < m_charSlots.Count(), "slot < m_charSlots.Count()");
    const FrameId select = Child(PREGAME_CHILD_CHAR_SELECT);
    FrameEnable(select, 0);
    m_createSlot = slot;
    FrameShow(select, 0);
    FrameCreate(m_frame, PREGAME_CHILD_STYLE, PREGAME_CHILD_KIND, UiCharKindProc, nullptr, nullptr);
    m_camera.pitch.target    = 0.0f;
    m_camera.distance.target = PREGAME_DISTANCE_WIDE;
    m_camera.fov.target      = PREGAME_CAMERA_FOV_WIDE;
    m_camera.offset.targetX  = PREGAME_OFFSET_X_WIDE;
    m_camera.offset.targetY  = PREGAME_OFFSET_Y_WIDE;
    // Set directly, without Framing: the offset targets above are already those Framing uses in
    // scene mode.
    m_camera.mode            = PREGAME_CAMERA_SCENE;
    m_focus                  = PREGAME_NONE;
    SelectInScene(nullptr);
}

// Closes the kind page and brings the hidden character select back with its selection, model and
// camera. The page goes first, because ChooseScene at the end does nothing while a live one
// exists.
void UiPregame::ReturnFromKindPage() {
    if (const FrameId kind = FrameGetChild(m_frame, PREGAME_CHILD_KIND))
        FrameDestroy(kind);
    for (u32 key = PREGAME_KEY_FIRST; key <= PREGAME_KEY_LAST; ++key)
        FrameAddHotkey(m_frame, key, PREGAME_HOTKEY_FLAGS);
    if (const FrameId select = Child(PREGAME_CHILD_CHAR_SELECT)) {
        // Starts as none, so the focus is cleared if the screen gives no answer or an index past
        // the slots.
        u32 selected = PREGAME_NONE;
        FrameSendMessage(select, PREGAME_SELECT_MSG_GET_SELECTED, nullptr, &selected);
        m_focus = selected < m_charSlots.Count() ? selected : PREGAME_NONE;
        UiChModel* model = SlotModel(m_focus);
        if (model)
            model->MakeCurrent();
        SelectInScene(model);
        FrameShow(select, 1);
        FrameEnable(select, 1);
        CameraForSelect();
    }
    ChooseScene();
}

// Drops all that belongs to the session, then makes a new login screen and aims the camera for it.
// The timer and the waiting entries go before the slots, since DeferredTimer asserts that an
// entry's slot exists, and the focus goes before the models are released.
void UiPregame::ReturnToLogin(bool flag) {
    FrameKillTimer(m_frame, PREGAME_TIMER_DEFERRED);
    ClearDeferred();
    FrameRemoveHotkeys(m_frame);
    if (const FrameId select = FrameGetChild(m_frame, PREGAME_CHILD_CHAR_SELECT))
        FrameDestroy(select);
    if (m_focus != PREGAME_NONE) {
        m_focus = PREGAME_NONE;
        SelectInScene(nullptr);
        Framing(false);
    }
    m_charCreation = PREGAME_NONE;
    ClearSlots();
    Pg().clearChat();
    Pg().disconnect();
    // One login screen: the last one may still be fading out after its login, or be up still (a
    // logout from the login state); the automatic login and the show requests find the new one.
    if (const FrameId old = FrameGetChild(m_frame, PREGAME_CHILD_LOGIN))
        FrameDestroy(old);
    FrameCreate(m_frame, PREGAME_CHILD_STYLE | (flag ? PREGAME_LOGIN_FLAG_STYLE : 0), PREGAME_CHILD_LOGIN,
                s_frontEnd.login, nullptr, nullptr);
    m_camera.pitch.target    = 0.0f;
    m_camera.distance.target = PREGAME_DISTANCE_WIDE;
    m_camera.fov.target      = PREGAME_CAMERA_FOV_WIDE;
    m_camera.mode            = PREGAME_CAMERA_SCENE;
    m_camera.offset.targetX  = PREGAME_OFFSET_X_WIDE;
    m_camera.offset.targetY  = PREGAME_OFFSET_Y_WIDE;
    FrameBroadcast(UI_MSG_PREGAME_LOGIN, nullptr, nullptr);
}

// Hides the child screens and puts a new model into a free slot. It does nothing until
// StartKindPage has named a slot, and when a creation is already running it only hides the
// screens.
void UiPregame::BeginCreation() {
    if (m_createSlot == PREGAME_NONE)
        return;
    for (u32 code : {PREGAME_CHILD_KIND, PREGAME_CHILD_CHAR_SELECT})
        if (const FrameId child = Child(code)) {
            FrameEnable(child, 0);
            FrameShow(child, 0);
        }
    if (m_charCreation != PREGAME_NONE)
        return;
    ASSERT_MSG(m_createSlot < m_charSlots.Count(), "m_createSlot < m_charSlots.Count()");
    m_charCreation = m_createSlot;
    // The requested slot may be taken by now; then the first one without a model is used. With
    // slots 0 and 1 full, 2 empty and slot 1 requested, the new model goes into 2. There must be a
    // free slot.
    if (m_charSlots[m_charCreation].model) {
        m_charCreation = PREGAME_NONE;
        for (u32 i = 0; i < m_charSlots.Count(); ++i)
            if (!m_charSlots[i].model) {
                m_charCreation = i;
                break;
            }
        ASSERT_MSG(m_charCreation != PREGAME_NONE, "m_charCreation != (unsigned)-1");
    }
    UiChModel* model = UiChModelCreate();
    model->AddRef();
    model->MakeCurrent();
    PlaceModel(model);
    CharSlot& s = m_charSlots[m_charCreation];
    s.model     = model;
    s.name[0]   = 0;
    // With no focus, Framing and Prepare fall back to m_charCreation and frame the new model.
    m_focus     = PREGAME_NONE;
    SelectInScene(nullptr);
}

// Ends a creation. If the kind page is still there it is shown again and the unfinished model is
// dropped; m_createSlot stays, so BeginCreation can start over. Without the page it goes back to
// the character select.
void UiPregame::EndCreation() {
    if (const FrameId kind = FrameGetChild(m_frame, PREGAME_CHILD_KIND)) {
        FrameShow(kind, 1);
        FrameEnable(kind, 1);
        if (m_charCreation != PREGAME_NONE) {
            ASSERT_MSG(m_charCreation < m_charSlots.Count(), "m_charCreation < m_charSlots.Count()");
            RemoveDeferred(m_charCreation);
            ReleaseSlotModel(m_charCreation);
            m_charCreation = PREGAME_NONE;
        }
    } else {
        ReturnFromKindPage();
    }
    m_focus = PREGAME_NONE;
    SelectInScene(nullptr);
}

// Replaces the login by the character select. The login is disabled at once but fades for a
// quarter of a second before it is destroyed, so for that time both children exist.
void UiPregame::LoginDone() {
    if (const FrameId select = FrameGetChild(m_frame, PREGAME_CHILD_CHAR_SELECT))
        FrameDestroy(select);
    if (const FrameId login = FrameGetChild(m_frame, PREGAME_CHILD_LOGIN)) {
        FrameEnable(login, 0);
        FrameFadeOpacity(login, 1.0f, 0.0f, PREGAME_LOGIN_FADE, FRAME_FADE_DESTROY);
    }
    EnterCharSelect();
}

// Shows or hides whichever child State names. For the character select the focus is also put aside
// and the scene's selection cleared, so no character stays selected behind a hidden screen.
void UiPregame::Show(bool show) {
    switch (State()) {
        case UI_STATE_PREGAME_LOGIN: FrameShow(Child(PREGAME_CHILD_LOGIN), show); break;
        case UI_STATE_PREGAME_CHAR_CREATE_PREPARE: FrameShow(Child(PREGAME_CHILD_KIND), show); break;
        case UI_STATE_PREGAME_CHAR_SELECT:
            if (!show) {
                m_savedFocus = m_focus;
                m_focus      = PREGAME_NONE;
                SelectInScene(nullptr);
            } else {
                // The saved index is checked again, because the slots may have been cleared while
                // the screen was hidden.
                m_focus = m_savedFocus < m_charSlots.Count() ? m_savedFocus : PREGAME_NONE;
                SelectInScene(SlotModel(m_focus));
            }
            FrameShow(Child(PREGAME_CHILD_CHAR_SELECT), show);
            break;
        default: break;
    }
}

// ---- Notifications -------------------------------------------------------------------------------

// The children's notifications that the pregame passes on as its own.
struct PregameTranslation {
    u32  child;
    u32  notifyId;
    u32  pregameNotify;
    // Whether p1 is passed on; if not, the parent gets null.
    bool withParam;
};
// Child and id must both match, since the children reuse numbers: 7 from the login becomes
// PREGAME_NOTIFY_LOGGED_IN with its parameter, 7 from the character select becomes
// PREGAME_NOTIFY_ACCOUNT without one. OnNotify searches this table first, so an id listed here
// does not reach OnSelectNotify.
constexpr PregameTranslation s_pregameTranslations[] = {
    {PREGAME_CHILD_LOGIN, 7, PREGAME_NOTIFY_LOGGED_IN, true},
    {PREGAME_CHILD_LOGIN, 8, PREGAME_NOTIFY_ACCOUNT_CREATE, true},
    {PREGAME_CHILD_LOGIN, 9, PREGAME_NOTIFY_ACCOUNT_LINKED, false},
    {PREGAME_CHILD_CHAR_SELECT, 7, PREGAME_NOTIFY_ACCOUNT, false},
    {PREGAME_CHILD_CHAR_SELECT, 13, PREGAME_NOTIFY_STORE, true},
    {PREGAME_CHILD_CHAR_SELECT, 15, PREGAME_NOTIFY_PLAY, true},
    {PREGAME_CHILD_CHAR_SELECT, 17, PREGAME_NOTIFY_ACCOUNT_NAME, true},
};

void UiPregame::OnSelectNotify(const FrameMsgNotify* n) {
    switch (n->notifyId) {
        case PREGAME_SELECT_ADD_SLOT: AddSlot((const UiChSlotAdd*)n->p1); break;
        // p1 carries the slot index itself, not a pointer.
        case PREGAME_SELECT_CREATE: StartKindPage((u32)(uintptr_t)n->p1); break;
        case PREGAME_SELECT_CLEAR:
            // The waiting entries, the timer and the focus go before the slots they refer to.
            ClearDeferred();
            FrameKillTimer(m_frame, PREGAME_TIMER_DEFERRED);
            if (m_focus != PREGAME_NONE) {
                m_focus = PREGAME_NONE;
                SelectInScene(nullptr);
            }
            m_charCreation = PREGAME_NONE;
            ClearSlots();
            break;
        case PREGAME_SELECT_DELETED: {
            const u32 slot = FindSlot((const char16_t*)n->p1);
            if (slot == PREGAME_NONE)
                break;
            if (slot == m_focus) {
                m_focus = PREGAME_NONE;
                SelectInScene(nullptr);
            }
            ReleaseSlotModel(slot);
            m_charSlots[slot].name[0] = 0;
            // A waiting entry for this slot would trip the model assertion in DeferredTimer. The
            // slot itself stays, empty, and BeginCreation may use it again.
            RemoveDeferred(slot);
            break;
        }
        case PREGAME_SELECT_LOGOUT:
            Pg().forgetLogin();
            ReturnToLogin(false);
            break;
        case PREGAME_SELECT_RENAMED: {
            // Two names: the old one to find the slot by, then the new one. The new name is cut to
            // UI_CH_NAME_CHARS - 1 characters to leave room for the terminator.
            const char16_t* const* names = (const char16_t* const*)n->p1;
            if (!names)
                break;
            const u32 slot = FindSlot(names[0]);
            if (slot == PREGAME_NONE || !names[1])
                break;
            u32 i = 0;
            for (; i + 1 < UI_CH_NAME_CHARS && names[1][i]; ++i)
                m_charSlots[slot].name[i] = names[1][i];
            m_charSlots[slot].name[i] = 0;
            break;
        }
        // A null or unknown name gives PREGAME_NONE and so clears the focus.
        case PREGAME_SELECT_HIGHLIGHT: SetFocus(FindSlot((const char16_t*)n->p1)); break;
        default: break;
    }
}

void UiPregame::OnNotify(const FrameMsgNotify* n) {
    for (const PregameTranslation& t : s_pregameTranslations)
        if (t.child == n->childCode && t.notifyId == n->notifyId) {
            FrameNotifyParent(m_frame, t.pregameNotify, t.withParam ? n->p1 : nullptr, nullptr);
            return;
        }
    if (n->childCode == PREGAME_CHILD_CHAR_SELECT) {
        OnSelectNotify(n);
        return;
    }
    if (n->childCode != PREGAME_CHILD_KIND)
        return;
    if (n->notifyId == UI_CHAR_KIND_NOTIFY_BACK) {
        ReturnFromKindPage();
    } else if (n->notifyId == UI_CHAR_KIND_NOTIFY_CHOSEN) {
        // Only a kind the account can make starts the creation connection.
        const u32 kind = (u32)(uintptr_t)n->p1;
        // The page sends -1 when no card is selected; that ends in the log and not in a
        // connection.
        if (kind == UI_CHAR_KIND_ROLE_PLAY || kind == UI_CHAR_KIND_PVP)
            FrameNotifyParent(m_frame, PREGAME_NOTIFY_CREATE_CONNECT, n->p1, nullptr);
        else
            LogMsg(LOG_ERROR, "Pregame: the kind page chose no kind the account can make (%d)", (int)(i32)kind);
    }
}

u32 UiPregame::Message(u32 msgId, void* p1, void* p2) {
    switch (msgId) {
        case FRAME_MSG_ENABLE:
            // Passes the enabled state on to the direct children, including those being destroyed.
            for (FrameId child = FrameGetRelative(m_frame, FRAME_RELATION_FIRST_CHILD, 0); child;
                 child = FrameGetRelative(m_frame, FRAME_RELATION_NEXT_CHILD, child))
                FrameEnable(child, p1 ? 1 : 0);
            break;
        case FRAME_MSG_MOUSE_DOWN: MouseDown((const FrameMsgMouse*)p1); break;
        case FRAME_MSG_MOUSE_MOVE_RELATIVE: {
            const FrameMsgMouse* msg = (const FrameMsgMouse*)p1;
            UiPregameCameraMouseMove(&m_camera, msg->x, msg->y, msg->modifiers);
            break;
        }
        case FRAME_MSG_MOUSE_WHEEL: {
            if (UiGetState() == UI_STATE_STORE)
                break;
            const FrameMsgMouse* msg = (const FrameMsgMouse*)p1;
            float delta;
            // For a wheel message the button field holds the bits of a float. They are copied out,
            // not converted, and the value is then cut to a whole number: 1.5 becomes 1.
            std::memcpy(&delta, &msg->button, sizeof(delta));
            UiPregameCameraWheel(&m_camera, (i32)delta);
            break;
        }
        case FRAME_MSG_NOTIFY: OnNotify((const FrameMsgNotify*)p1); break;
        case FRAME_MSG_RENDER_3D: Render(((const FrameMsgRender3d*)p1)->renderElapsed); break;
        case FRAME_MSG_LAYOUT: Framing(false); break;
        case FRAME_MSG_TIMER: {
            const u32 code = ((const FrameMsgTimer*)p1)->code;
            if (code == PREGAME_TIMER_DEFERRED) {
                DeferredTimer();
            } else if (code == PREGAME_TIMER_MUSIC) {
                if (Pg().fileExists(PREGAME_FILE_MUSIC))
                    Pg().playSound(PREGAME_FILE_MUSIC, PREGAME_MUSIC_FLAGS);
                else
                    FrameSetTimer(m_frame, PREGAME_TIMER_MUSIC, PREGAME_RETRY_SECONDS);
            }
            break;
        }
        case FRAME_MSG_PREPARE: Prepare(*(const float*)p1); break;
        case PREGAME_MSG_CREATE_END: EndCreation(); break;
        case PREGAME_MSG_CREATE_BEGIN: BeginCreation(); break;
        case PREGAME_MSG_GET_CREATE_HEIGHT: {
            float      height = 0.0f;
            UiChModel* model  = SlotModel(m_charCreation);
            if (model) {
                float pair[2] = {0, 0};
                model->GetHeights(pair, &height);
                // Both values at 0 mean the model has no usable heights yet, so the answer is 0,
                // the same as without a model.
                if (pair[0] == 0.0f && pair[1] == 0.0f)
                    height = 0.0f;
            }
            *(float*)p2 = height;
            break;
        }
        case PREGAME_MSG_GET_CREATE_SPAN: CreateSpan((float*)p2); break;
        case PREGAME_MSG_SET_CREATE_APPEARANCE: {
            UiChModel* model = SlotModel(m_charCreation);
            ASSERT_MSG(model, "m_charSlots[m_charCreation].model");
            model->SetAppearance((u32)(uintptr_t)p1);
            // Builds the new appearance and updates the model with no time passed, so that Framing
            // below already reads the new heights.
            Pg().runComposites();
            model->Update(0.0f, nullptr);
            // The turn and close modes keep their present framing while the appearance changes.
            if (m_camera.mode != PREGAME_CAMERA_TURN && m_camera.mode != PREGAME_CAMERA_CLOSE)
                Framing(false);
            break;
        }
        case PREGAME_MSG_SET_CREATE_ITEM: {
            UiChModel* model = SlotModel(m_charCreation);
            ASSERT_MSG(model, "m_charSlots[m_charCreation].model");
            const u32* item = (const u32*)p1;
            model->SetItem(item[0], item[1]);
            break;
        }
        case PREGAME_MSG_SELECT_CREATE_MODEL:
            if (p1) {
                m_focus = m_charCreation;
                SelectInScene(SlotModel(m_charCreation));
            } else {
                m_focus = PREGAME_NONE;
                SelectInScene(nullptr);
            }
            break;
        case PREGAME_MSG_GET_CREATE_SLOT: *(u32*)p2 = m_charCreation; break;
        case PREGAME_MSG_GET_STATE:
            ASSERT_MSG(p2, "state");
            *(u32*)p2 = State();
            break;
        case PREGAME_MSG_LOGIN:
            ASSERT_MSG(IsStateLogin(), "IsStateLogin()");
            if (const FrameId login = FrameGetChild(m_frame, PREGAME_CHILD_LOGIN))
                s_frontEnd.autoLogin(login, (const UiPregameLogin*)p1);
            break;
        case PREGAME_MSG_LOGIN_DONE: LoginDone(); break;
        case PREGAME_MSG_SET_CAMERA: SetCameraMode((u32)(uintptr_t)p1); break;
        case PREGAME_MSG_REFRESH_SELECT:
            if (const FrameId select = FrameGetChild(m_frame, PREGAME_CHILD_CHAR_SELECT))
                FrameSendMessage(select, PREGAME_SELECT_MSG_REFRESH, nullptr, nullptr);
            break;
        case PREGAME_MSG_SHOW: Show(p1 != nullptr); break;
        case UI_MSG_LOGOUT: {
            const u32* words = (const u32*)p1;
            // A zero first word is no request to log out. The broadcast sent for
            // UI_MSG_PREGAME_LEAVE below carries zeros, so the pregame does not react to its own
            // message.
            if (!words || !words[0])
                break;
            if (State() == UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
                // Destroyed before ReturnFromKindPage, which then finds no live character select
                // and skips showing it and restoring its focus just before the login replaces it.
                if (const FrameId select = FrameGetChild(m_frame, PREGAME_CHILD_CHAR_SELECT))
                    FrameDestroy(select);
                ReturnFromKindPage();
            }
            ReturnToLogin(false);
            break;
        }
        case UI_MSG_PREF_VALUE_CHANGED: {
            const u32* words = (const u32*)p1;
            if (words && words[0] == PREF_VALUE_PREGAME_SCENE)
                ChooseScene();
            break;
        }
        case UI_MSG_PREGAME_LEAVE: {
            u32 words[2] = {0, 0};
            FrameBroadcast(UI_MSG_LOGOUT, words, nullptr);
            break;
        }
        default: break;
    }
    return 0;
}

}  // namespace

// Starts from the built-in table and takes over only the members that are set; a null pointer
// restores all of it. The table is copied, so the caller need not keep its own. A new screen
// procedure applies to children created afterwards.
void UiPregameSetFrontEnd(const UiPregameFrontEnd* frontEnd) {
    s_frontEnd = s_pregameStandIn;
    if (!frontEnd)
        return;
    if (frontEnd->login)
        s_frontEnd.login = frontEnd->login;
    if (frontEnd->charSelect)
        s_frontEnd.charSelect = frontEnd->charSelect;
    if (frontEnd->autoLogin)
        s_frontEnd.autoLogin = frontEnd->autoLogin;
    if (frontEnd->decodeSummary)
        s_frontEnd.decodeSummary = frontEnd->decodeSummary;
}

void UiPregameSetServicesForTest(const UiPregameServices* services) {
    s_pregameServices = services ? services : &s_pregameReal;
}

// The frame procedure: creates and deletes the one UiPregame and forwards messages to it. A second
// pregame frame at the same time trips the assertion.
u32 UiPregameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *((FrameMsgClassCreate*)p1)->style |= PREGAME_STYLE_CLASS;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_MSG(!s_scene, "!s_scene");
            // Set before Create runs, because Create makes child frames, and what they send to the
            // pregame during that time must already find the object.
            s_scene = new UiPregame(hdr->frameId);
            s_scene->Create(p1 ? *(void**)p1 : nullptr);
            return 0;
        }
        case FRAME_MSG_DESTROY: {
            UiPregame* scene = s_scene;
            // Cleared before the delete, so a message that arrives while the destructor runs is
            // ignored instead of reaching a half-destroyed object.
            s_scene          = nullptr;
            delete scene;
            return 0;
        }
        default:
            // Of the messages below FRAME_MSG_EX only those listed here are forwarded. A new case
            // in Message for such a message must be added here too, or it will not be reached.
            if (s_scene && (hdr->msgId >= FRAME_MSG_EX || hdr->msgId == FRAME_MSG_ENABLE ||
                            hdr->msgId == FRAME_MSG_MOUSE_DOWN || hdr->msgId == FRAME_MSG_MOUSE_MOVE_RELATIVE ||
                            hdr->msgId == FRAME_MSG_MOUSE_WHEEL || hdr->msgId == FRAME_MSG_NOTIFY ||
                            hdr->msgId == FRAME_MSG_RENDER_3D || hdr->msgId == FRAME_MSG_LAYOUT ||
                            hdr->msgId == FRAME_MSG_TIMER || hdr->msgId == FRAME_MSG_PREPARE))
                return s_scene->Message(hdr->msgId, p1, p2);
            return 0;
    }
}
