// The character view's data and lifecycle: the module's start and end, the view's creation with
// its model from the composite, transformations, the ally rule, portrait copies and destruction.
#include "AgentView/AvChar.h"
#include "AgentView/AvCharPriv.h"

#include "AgentView/AvCharAnim.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvMusic.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Spare.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Const/ConstMission.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"

#include <cmath>
#include <new>
#include <vector>

using namespace IAgentView;

namespace {

// AvChar.h holds the same number as AV_HEALTH_BAR_FVF, and both go with a 28-byte vertex of seven
// floats, so the two constants and the vertex structs have to change together.
constexpr u32   HEALTH_BAR_FVF      = 769;  // position and two texture coordinate pairs
constexpr u32   MAP_TYPE_PROP_A     = 3;    // map types whose players carry the map prop
constexpr u32   MAP_TYPE_PROP_B     = 19;
constexpr u32   LINK_TYPE_MAP_PROP  = 2;
constexpr u32   LINK_TYPE_STATUS    = 6;
// RecreateModel, Transform and EndTransform pass this type to DetachLinksExcept, so a link of this
// type survives a change of model; the destructor has to free such links itself.
constexpr u32   LINK_TYPE_KEPT      = 11;
constexpr u32   MAP_PROP_FILE       = 14930;
constexpr u32   STATUS_PROP_FILE    = 195371;
constexpr u32   STATUS_POSTURE      = 0x1000;
constexpr u32   MODEL_EFFECT_STATUS = 3;
constexpr u32   CLASS_HENCHMAN      = 0x10;
constexpr u32   CLASS_HERO          = 0x20;
constexpr u32   PORTRAIT_SEQUENCE   = 0x8985FC38;
constexpr u32   EQUIP_SLOTS_CHAR    = 5;
constexpr u32   DEFAULT_MATERIAL    = 43;
constexpr float SCALE_MIN           = 0.05f;
constexpr float SCALE_MAX           = 20.0f;
constexpr u32   BAR_TEXTURE_W = 256, BAR_TEXTURE_H = 128, POINTER_SIDE = 32;
// A layer whose art is multiplied by the model's colour (the name colour of the character).
constexpr u32 TINTED = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_CONST;

// One allocator for each record type. They hand out raw memory only: the create functions
// construct with placement new, and the release functions run the destructor by hand before
// Delete.
struct Pools {
    CSpare data;
    CSpare links;
    CSpare ghosts;
};
// Being local to the function, the pools are built at first use and do not depend on the order in
// which statics of other files are initialised.
Pools& P() {
    static Pools s_pools;
    return s_pools;
}

// Class id 0 means no class record. The lookup can also fail, so callers test the result for null.
const CharCliCharInfo* ClassInfo(u32 classId) {
    return classId ? CharCliClassGetCharInfo(classId) : nullptr;
}

// The scale a composite chose: outside (0.05, 20) it is logged and 1 is used.
float CheckedScale(float scale, u32 agentId) {
    if (std::isfinite(scale) && scale > SCALE_MIN && scale < SCALE_MAX)
        return scale;
    LogMsg(LOG_ERROR, "AgentView: character %u has composite scale %g outside (0.05, 20); 1 is used", agentId,
           (double)scale);
    return 1.0f;
}

// The health bar art (rows 32 texels apart, 28 used with a 2-texel border): row 0 the bar's
// frame, row 1 the highlighted frame, row 2 the filled bar, row 3 its empty rest.
HGrTexture MakeBarTexture() {
    std::vector<u32> pixels(BAR_TEXTURE_W * BAR_TEXTURE_H, 0);
    for (u32 y = 0; y < BAR_TEXTURE_H; ++y) {
        // Splits the texel row into a 32-row band and the position within it: y = 70 gives row 2
        // and v = 6, a line of the filled bar.
        const u32 row = y / 32, v = y % 32;
        for (u32 x = 0; x < BAR_TEXTURE_W; ++x) {
            // Inside covers x 2..253 and v 2..29. The transparent border of 2 texels keeps
            // filtering from drawing a neighbouring band into the bar.
            const bool inside = x >= 2 && x < 254 && v >= 2 && v < 30;
            // The frame is 3 texels thick: x 2..4 and 251..253, v 2..4 and 27..29. Its middle
            // stays transparent so that the fill shows through.
            const bool edge   = inside && (x < 5 || x >= 251 || v < 5 || v >= 27);
            u32        argb   = 0;
            if (row == 0)
                argb = edge ? 0xFF202020 : 0;
            else if (row == 1)
                argb = edge ? 0xFFF0F0F0 : 0;
            else if (row == 2)
                argb = inside ? 0xFFC02018 : 0;
            else
                argb = inside ? 0xFF301010 : 0;
            pixels[y * BAR_TEXTURE_W + x] = argb;
        }
    }
    void*     levels[1] = {pixels.data()};
    const u32 dims[2]   = {BAR_TEXTURE_W, BAR_TEXTURE_H};
    return GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, GR_TEXTURE_NO_MIPS);
}

// The pointer art: a downward triangle.
HGrTexture MakePointerTexture() {
    std::vector<u32> pixels(POINTER_SIDE * POINTER_SIDE, 0);
    for (u32 y = 0; y < POINTER_SIDE; ++y) {
        // Half the width of the triangle at this row: 16 at y = 0, the full texture width,
        // shrinking to 0.5 at y = 31, where only the two middle texels are left.
        const float half = (float)(POINTER_SIDE - y) * 0.5f;
        for (u32 x = 0; x < POINTER_SIDE; ++x) {
            // Distance of the texel's centre from the vertical middle line: 15.5 for x = 0, 0.5
            // for x = 15 and x = 16. This makes the art symmetrical.
            const float dx = std::fabs((float)x + 0.5f - POINTER_SIDE * 0.5f);
            // Texels within 1.5 of the slanted side get the dark outline. At y = 1, half is 15.5,
            // so distances 15.5 and 14.5 are dark and 13.5 is already yellow.
            if (dx <= half)
                pixels[y * POINTER_SIDE + x] = dx + 1.5f > half ? 0xFF402000 : 0xFFFFD040;
        }
    }
    void*     levels[1] = {pixels.data()};
    const u32 dims[2]   = {POINTER_SIDE, POINTER_SIDE};
    return GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, GR_TEXTURE_NO_MIPS);
}

// The memory layout that HEALTH_BAR_FVF describes: a position and two coordinate pairs. The order
// and size of the fields are read by the graphics layer, so nothing may be added or moved here
// alone.
struct PointerVertex {
    float x, y, z, u0, v0, u1, v1;
};
static_assert(sizeof(PointerVertex) == 28);

}  // namespace

// ---- Module ----------------------------------------------------------------------------------------

AvCharModuleState& AvCharModule() {
    static AvCharModuleState s_state;
    return s_state;
}

CCharData* AvCharDataAllocate() {
    // Placement new runs the default member initialisers, so a fresh record starts with level 255
    // and full stat fractions. The record belongs to the pool: release it with AvCharDataRelease,
    // not with delete.
    return new (P().data.New(sizeof(CCharData), "IAgentView::CCharData")) CCharData;
}

void AvCharDataRelease(CCharData* data) {
    data->~CCharData();
    P().data.Delete(data);
}

LinkObject* AvCharLinkObjectCreate() {
    return new (P().links.New(sizeof(LinkObject), "IAgentView::LinkObject")) LinkObject;
}

// Frees the record only. The model handles in it are not closed here, so the caller closes them
// first, as the view's destructor does.
void AvCharLinkObjectFree(LinkObject* link) {
    link->link.Unlink();
    link->~LinkObject();
    P().links.Delete(link);
}

PendingGhost* AvCharPendingGhostCreate() {
    return new (P().ghosts.New(sizeof(PendingGhost), "IAgentView::PendingGhost")) PendingGhost;
}

// The record owns its file name, which must come from new[] or be null. Unlinking first keeps the
// shared list valid, and lets a loop over Head reach the next ghost.
void AvCharPendingGhostFree(PendingGhost* ghost) {
    ghost->link.Unlink();
    delete[] ghost->filename;
    ghost->~PendingGhost();
    P().ghosts.Delete(ghost);
}

// The sink answers for agent 0 and is null before AvCharInitialize and after AvCharShutdown. The
// cast is unchecked, so it relies on ManagerFindChar giving back character views only.
CAvChar* AvCharFind(u32 agentId) {
    if (!agentId)
        return AvCharModule().sink;
    return static_cast<CAvChar*>(ManagerFindChar(agentId));
}

CAvChar* AvCharSink() {
    return AvCharModule().sink;
}

void AvCharInitialize() {
    AvCharModuleState& s = AvCharModule();
    s.actingAgent = 0;
    s.actingCode  = 0;

    // The material doubles as the sign of a running module: AvCharShutdown sets it back to null,
    // so a second start without a shutdown in between stops here.
    ASSERT_MSG(!s.material, "!s_material");
    s.barTexture          = MakeBarTexture();
    // Both layers read the same texture. They differ only in the coordinate set, which lets fill
    // and frame pick different bands of the art.
    const HGrTexture bar[2] = {s.barTexture, s.barTexture};
    const u32 barOps[2]     = {GR_TEXOP_BLEND, GR_TEXOP_BLEND};
    // Layer 0 (fill) reads the first coordinate set, layer 1 (frame) the second; the frame takes
    // the model's colour (the name colour) and the fill keeps the art's. The bar turns with the
    // camera, so neither face is culled.
    const s32 barSets[2]  = {0, 1};
    const u32 barFlags[2] = {0, TINTED};
    s.material = GrMaterialCreate(2, bar, barOps, barFlags, barSets, nullptr,
                                  GR_MATERIAL_NO_DEPTH_WRITE | GR_MATERIAL_DISABLE_CULLING, GR_SORT_DEFAULT);

    // The pointer: a quad standing in the plane that faces the camera, its tip at the origin.
    PointerVertex vertices[4] = {
        {0, -6, 0, 0, 1, 0, 1}, {0, 6, 0, 1, 1, 1, 1}, {0, -6, 12, 0, 0, 0, 0}, {0, 6, 12, 1, 0, 1, 0}};
    // Two triangles that share the edge between vertices 1 and 2. The quad is 12 wide and 12 high,
    // and its z = 0 edge has v = 1, the row of the art where the triangle ends in its tip.
    u16         indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset   geometry   = GrGeosetCreate(4, HEALTH_BAR_FVF, vertices, 6, indices, 0);
    s.pointerTexture       = MakePointerTexture();
    const u32 pointerOp    = GR_TEXOP_BLEND, pointerFlags = TINTED;
    s.pointerMaterial      = GrMaterialCreate(1, &s.pointerTexture, &pointerOp, &pointerFlags, nullptr, nullptr,
                                              GR_MATERIAL_NO_DEPTH_WRITE | GR_MATERIAL_DISABLE_CULLING, GR_SORT_DEFAULT);
    // This model is the template from which CreateHealthBar clones a pointer for each view, so
    // each view can colour its own.
    s.modelPointer = GrModelCreate(1, &geometry, &s.pointerMaterial, nullptr, nullptr);
    HandleClose(geometry);

    // Created after the material and the pointer model because the constructor calls
    // CreateHealthBar, which asserts both. With agent id 0 it stops there and gets neither a model
    // nor stored data.
    s.sink                 = new CAvChar(0, AV_TYPE_CHAR, 0, 1, 0);
    // The state is a static that outlives a shutdown, so a later start must set these again
    // instead of counting on the member initialisers.
    s.bobPhase             = 0;
    s.pendingSkillDuration = std::numeric_limits<float>::infinity();
    s.started              = true;
}

void AvCharShutdown() {
    AvCharModuleState& s = AvCharModule();
    // Makes a shutdown without a start, or a second one, do nothing. Otherwise the assertion on
    // the material below would fire.
    if (!s.started)
        return;
    for (AvCharDancer& dancer : s.dancers)
        if (dancer.ghost)
            GhostDestroy(dancer.ghost);
    s.dancers.Free();

    ASSERT_MSG(s.material && s.modelPointer, "s_material");
    HandleClose(s.material);
    HandleClose(s.modelPointer);
    HandleCloseSafe(s.pointerMaterial);
    HandleCloseSafe(s.barTexture);
    HandleCloseSafe(s.pointerTexture);
    s.material = s.pointerMaterial = nullptr;
    s.modelPointer                 = nullptr;
    s.barTexture = s.pointerTexture = nullptr;

    // The sink's destructor still walks the pending ghosts and destroys its own queued records, so
    // it has to run before the lists are drained and the pools cleared.
    delete s.sink;
    s.sink = nullptr;

    // Actions still in the shared sequence can hang in three lists at once. All three links are
    // undone before the free, and undoing sequenceLink is what moves Head on and ends the loop.
    while (ActionChar* action = s.sequence.Head()) {
        action->queueLink.Unlink();
        action->triggerLink.Unlink();
        action->sequenceLink.Unlink();
        ActionCharFree(action);
    }
    while (PendingGhost* ghost = s.pendingGhosts.Head())
        AvCharPendingGhostFree(ghost);

    // The array is indexed by agent id and has null gaps for ids that never got a record.
    for (CCharData*& data : s.data)
        if (data) {
            AvCharDataRelease(data);
            data = nullptr;
        }
    s.data.Free();
    s.ownedItems.Free();

    // The pools go last: every record released above is handed back to them, and a Delete after
    // Clear would reach into memory that is gone.
    P().data.Clear();
    P().links.Clear();
    P().ghosts.Clear();
    s.heavyAttack = 0;
    s.actingAgent = s.actingCode = 0;
    s.started                    = false;
}

void AvCharAdvanceBobPhase(float elapsed) {
    float& phase = AvCharModule().bobPhase;
    // The phase advances by 8 radians per unit of elapsed time and wraps at two pi to keep float
    // precision: from 0, an elapsed 1 gives 8, stored as about 1.717.
    phase        = std::fmod(phase + elapsed * 8.0f, 6.2831854820251465f);
}

void AvCharFlushSink() {
    if (CAvChar* sink = AvCharModule().sink)
        sink->FlushPending();
}

// ---- The view ----------------------------------------------------------------------------------------

void CAvChar::CreateHealthBar() {
    AvCharModuleState& s = AvCharModule();
    ASSERT_MSG(s.material, "s_material");
    ASSERT_MSG(s.modelPointer, "s_modelPointer");
    m_healthBar.geometry        = GrDynasetCreate(HEALTH_BAR_FVF, 0);
    // The bar model is built on the dynamic geometry itself, passed as a plain geoset, so each
    // view has geometry of its own that BuildHealthBar can rewrite without changing another view's
    // bar.
    const HGrGeoset barGeometry = (HGrGeoset)m_healthBar.geometry;
    m_healthBar.bar             = GrModelCreate(1, &barGeometry, &s.material, nullptr, nullptr);
    m_healthBar.pointer         = GrModelClone(s.modelPointer);
    BuildHealthBar();
}

// The tag type only selects this overload. Agent 0 leaves m_data null, so code that reaches for
// the stored data of such a view has to allow for that.
CAvChar::CAvChar(u32 agentId, u32 allegiance, BareView)
    : CAvAgent(agentId, AV_TYPE_CHAR), m_allegiance((u8)allegiance) {
    CreateHealthBar();
    if (!agentId)
        return;
    m_data        = AvCharDataGet(agentId);
    m_dataVisible = *m_data;
}

CAvChar::CAvChar(u32 agentId, u32 viewType, u32 classId, u32 allegiance, u32 playerId)
    : CAvAgent(agentId, viewType), m_charRecord(classId), m_playerId(playerId),
      m_allegiance((u8)allegiance) {
    CreateHealthBar();
    if (!agentId)
        return;  // the sink view: no model, no data

    const u32 localPlayer = MissionCliGetPlayerId();
    // Has to be set before RecreateModel, which reads the flag to choose the detail and the
    // composite's creation flag. The test of playerId keeps a non-player, id 0, from matching a
    // local player id of 0.
    if (playerId && playerId == localPlayer)
        m_charFlags |= AV_CHAR_FLAG_CONTROLLED;
    RecreateModel();
    const CharCliCharInfo* info = ClassInfo(m_charRecord);
    if (info && CharCliAppearanceGet(6, info->appearance) == 1)
        m_charFlags |= AV_CHAR_FLAG_APPEARANCE_2;

    m_data = AvCharDataGet(agentId);
    // Level 255 means none was reported, so the class's level fills in: a class level of 20 stores
    // 20. It goes into the stored data before the copy below, so that stored and visible data
    // agree.
    if (m_data->level == 255 && info)
        m_data->level = (u8)std::min<u32>(info->level, 255);
    // The view draws from this copy while the stored record can run ahead of it. A new view starts
    // level with the record, and the status code below then shows that state directly.
    m_dataVisible = *m_data;

    SetHands(0, 0);
    ScheduleFidget();
    m_skillId         = 0;
    m_projectileTrail = 0;

    const u32 colour = GetNameColor();
    GrModelSetColor(m_healthBar.bar, &colour);
    GrModelSetColor(m_healthBar.pointer, &colour);

    const u32 status = m_dataVisible.status;
    if ((status & AV_CHAR_STATUS_EFFECT_3) && m_model)
        ModelAddEffect(m_model, MODEL_EFFECT_STATUS);
    if (status & CHAR_STATUS_DEAD) {
        // Marks the death as already shown, since a character that was dead before the view
        // existed is displayed in that state from the start.
        m_charFlags |= AV_CHAR_FLAG_DEAD_SHOWN;
        SetAlignToGround(true);
    }
    if (status & STATUS_POSTURE)
        ShowPosture();
    else
        PlayAnimationById(ChooseIdle());
    if (status & AV_CHAR_STATUS_PROP)
        AttachLink(LINK_TYPE_STATUS, 0, STATUS_PROP_FILE, 1.0f, 3);
    RefreshAlly();
}

CAvChar::~CAvChar() {
    AvCharModuleState& s = AvCharModule();
    while (AvCharSoundNode* node = m_sounds.Head()) {
        SndStop(node->sound, 250);
        HandleClose(node->sound);
        // The node leaves the list before it is deleted; without this Head would return freed
        // memory on the next turn.
        node->link.Unlink();
        delete node;
    }
    HandleCloseSafe(m_lipSyncSound);
    HandleCloseSafe(m_voiceSound);
    m_lipSyncSound = m_voiceSound = nullptr;

    // The stored data of an ally survives its view, so a view made later for the same agent finds
    // it again. For other agents it returns to its initial values here.
    if (m_agent && !IsAlly())
        AvCharDataReset(m_agent);

    // These three loops end only because the destroy functions take the record out of its queue.
    // Both action queues use the same queueLink, so an action can be in just one of them at a
    // time.
    while (EffectChar* effect = m_effectQueue.Head())
        DestroyEffect(effect);
    while (ActionChar* action = m_actionQueue.Head())
        DestroyAction(action);
    while (ActionChar* action = m_actionSidelineQueue.Head())
        DestroyAction(action);

    for (PendingGhost* ghost = s.pendingGhosts.Head(); ghost;) {
        // The next ghost is fetched before the current one can be freed. The test of m_agent
        // matters for the sink: without it, agent 0 would match every ghost that has no target.
        PendingGhost* next = s.pendingGhosts.Next(ghost);
        if (ghost->owner == this || (m_agent && ghost->target == m_agent))
            AvCharPendingGhostFree(ghost);
        ghost = next;
    }
    // The wake ends with the view: left behind it stayed on the water for the rest of the map,
    // and the next view under this agent id took it for its own.
    AvCharEndWaterEffect(this);

    if (m_charFlags & AV_CHAR_FLAG_COMBAT_STANCE) {
        m_charFlags &= ~AV_CHAR_FLAG_COMBAT_STANCE;
        if (CTrigger* relax = FindPendingTrigger(TRIGGER_TYPE_STANCE_RELAX))
            TriggerDestroy(relax);
        // An ally in combat stance accounts for one alert reference, which RefreshAlly also keeps
        // in step. It is given back here, or the alert would outlast the character.
        if (IsAlly())
            ManagerAlertRelease();
        if (m_animation == 3 || m_animation == 7)
            PlayAnimationById(2);
    }

    if (m_charFlags & AV_CHAR_FLAG_DANCER) {
        for (u32 i = 0; i < s.dancers.Count(); ++i)
            if (s.dancers[i].agentId == m_agent) {
                if (s.dancers[i].ghost)
                    GhostDestroy(s.dancers[i].ghost);
                // The ordered delete keeps the array sorted by agent id. The loop must stop
                // afterwards, because the entries behind this one have moved down by one.
                s.dancers.DeleteOrdered(i);
                break;
            }
    }

    // Dead or alive, a dropper without a view holds nothing back: a pair left behind hid its item
    // for good and released a later item under the same agent id at the death of a later view.
    AvCharReleaseOwnedItems(m_agent);
    // Items it was picking up go now: held back by the pick-up, the item client's removal left
    // them drawn on the ground for good.
    if (m_agent)
        AvItemPickerGone(m_agent);

    if (m_animSet)
        AvCharAnimRelease(m_animSet);
    if (m_animSetTransform)
        AvCharAnimRelease(m_animSetTransform);
    m_animSet = m_animSetTransform = nullptr;
    HandleCloseSafe(m_composite);
    HandleCloseSafe(m_transformComposite);
    HandleCloseSafe(m_shadow);
    m_composite = m_transformComposite = nullptr;
    m_shadow                           = nullptr;

    DetachLinksExcept(true, LINK_TYPE_KEPT);
    // Links of the kept type go with the view.
    while (LinkObject* link = m_linkObjects.Head()) {
        // AvCharLinkObjectFree does not touch the models, so their handles are closed first;
        // either of the two may be null.
        for (HModel model : link->models)
            HandleCloseSafe(model);
        AvCharLinkObjectFree(link);
    }

    // The triggers are only taken out of this view's list, not destroyed here, so that none stays
    // linked to a list head that is about to vanish.
    while (CTrigger* trigger = m_triggerList.Head())
        trigger->listLink.Unlink();

    HandleCloseSafe(m_healthBar.geometry);
    HandleCloseSafe(m_healthBar.bar);
    HandleCloseSafe(m_healthBar.pointer);
}

// Reads m_charRecord even while the character is transformed, so the answer describes the agent's
// own class and not the one it is transformed into.
u32 CAvChar::ClassFlags() const {
    const CharCliCharInfo* info = ClassInfo(m_charRecord);
    return info ? info->flags : 0;
}

u32 CAvChar::ClassProfession() const {
    const CharCliCharInfo* info = ClassInfo(m_charRecord);
    return info ? info->primary : 0;
}

bool CAvChar::IsAlly() const {
    return (m_charFlags & AV_CHAR_FLAG_ALLY) != 0;
}

bool CAvChar::IsDeadShown() const {
    return (m_charFlags & AV_CHAR_FLAG_DEAD_SHOWN) != 0;
}

CAvCharAnim* CAvChar::AnimSet() const {
    return m_animSetTransform ? m_animSetTransform : m_animSet;
}

const char16_t* CAvChar::DebugName() const {
    const char16_t* name = m_agent ? CharCliAgentGetName(m_agent) : nullptr;
    return name ? name : u"";
}

// Only the primary profession falls back to the class record, and only for non-player classes: a
// visible 0 with a class profession of 3 answers 3. A missing secondary stays 0.
u8 CAvChar::GetProfession(u32 which) const {
    const u8 visible = which == 0 ? m_dataVisible.primary : m_dataVisible.secondary;
    if (which == 0 && !visible && (ClassFlags() & AV_CHAR_CLASS_NON_PLAYER))
        return (u8)ClassProfession();
    return visible;
}

float CAvChar::GetHealth() const {
    const AvCharStat& health = m_dataVisible.stat[AV_CHAR_STAT_HEALTH];
    // The lower fraction wins: server 0.4 with display 0.7 gives 0.4, so a loss known to either
    // side shows. The result is not clamped to 0..1 here.
    return std::min(health.server, health.display);
}

void CAvChar::RefreshAlly() {
    if (!m_agent)
        return;
    const u32 flags = ClassFlags();
    bool      ally  = false;
    // On a game map membership decides: players, henchmen and heroes are looked up in party 0, and
    // the rest count as allies when CharCliAgentHasDisplay says so. Elsewhere any player or
    // henchman is an ally.
    if (AvMapGetKind() == MISSION_MAP_GAME) {
        if (m_playerId)
            ally = PartyCliFindPlayer(0, m_playerId, nullptr) != 0;
        else if (flags & CLASS_HENCHMAN)
            ally = PartyCliFindHenchman(0, m_agent, nullptr) != 0;
        else if (flags & CLASS_HERO)
            ally = PartyCliFindHero(0, m_agent, nullptr) != 0;
        else
            ally = CharCliAgentHasDisplay(m_agent) != 0;
    } else {
        ally = m_playerId != 0 || (flags & CLASS_HENCHMAN) != 0;
    }
    const bool was = IsAlly();
    if (ally)
        m_charFlags |= AV_CHAR_FLAG_ALLY;
    else
        m_charFlags &= ~AV_CHAR_FLAG_ALLY;
    // The alert count must follow a change of side during combat stance. A character that becomes
    // an ally while fighting adds the reference which leaving the stance or the destructor later
    // releases; without a change the count stays untouched.
    if ((m_charFlags & AV_CHAR_FLAG_COMBAT_STANCE) && was != ally) {
        if (ally)
            ManagerAlertAddRef();
        else
            ManagerAlertRelease();
    }
}

void CAvChar::RecreateModel() {
    // Attachments hang on the skeleton of the model about to be replaced, so they go first and at
    // once, without waiting for a fade.
    DetachLinksExcept(true, LINK_TYPE_KEPT);
    const bool controlled = (m_charFlags & AV_CHAR_FLAG_CONTROLLED) != 0;
    // Decided once, then kept: later calls reuse m_detail. Level 0 goes to the controlled
    // character, to game maps and to the player resolution preference, level 1 to the rest.
    if (m_detail == AV_DETAIL_UNDECIDED)
        m_detail = controlled || AvMapGetKind() == MISSION_MAP_GAME ||
                               (PrefStoreIsStarted() && PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION))
                       ? 0
                       : 1;
    if (m_animSet)
        AvCharAnimRelease(m_animSet);
    m_animSet = nullptr;
    HandleCloseSafe(m_composite);
    m_composite = nullptr;

    const float at[3]  = {m_position.x, m_position.y, m_position.z};
    HModel      model  = nullptr;
    float       scale  = 1.0f;
    // A model override comes before both the player's own appearance and the monster's class
    // record.
    const u32   appearance = CharCliAgentGetModelOverride(m_agent);
    if (appearance) {
        m_composite = CompositeCreatePlayer(controlled ? COMPOSITE_CREATE_MODEL_FLAG_10 : 0, m_detail, appearance, at,
                                            &model, &scale);
        for (u32 slot = 0; slot < EQUIP_SLOTS_CHAR; ++slot) {
            const u32 file = CharCliAgentGetModelPart(m_agent, slot);
            if (!file)
                continue;
            // The server's value: a composite id in the low half, a material in the high one.
            if (!(file & 0xFFFF)) {
                LogMsg(LOG_ERROR, "AgentView: model part 0x%x of agent %u (slot %u) names no composite id; empty",
                       file, m_agent, slot);
                continue;
            }
            const u32 dye = CharCliAgentGetModelPartParam(m_agent, slot);
            // Slot 2 is first tried as a model file of its own. If it loads and has a skeleton it
            // is linked to the body at its attach key and the composite is skipped; otherwise it
            // is closed and the id falls through to become an ordinary composite component.
            if (slot == 2 && model) {
                char16_t path[FILE_ID_PATH_CHARS];
                if ((file & 0xFFFF) && (file & 0xFFFF) <= FILE_ID_MAX) {
                    MakeArchiveFilePath(file & 0xFFFF, path);
                    const Vec3 place{at[0], at[1], at[2]};
                    HModel     linked = ModelCreate({path, &place, 0, nullptr});
                    if (linked && ModelIsSkeletal(linked)) {
                        ModelLink(model, ModelGetAttachKey(linked), linked, 0);
                        HandleClose(linked);
                        continue;
                    }
                    HandleCloseSafe(linked);
                }
            }
            // A value without a high half gets the default material: 0x1234 means component 0x1234
            // with material 43, while 0x51234 means the same component with material 5. The dye is
            // cut to 16 bits.
            CompositeSetComponentItem(m_composite, file & 0xFFFF, (u16)dye,
                                      file < 0x10000 ? (u8)DEFAULT_MATERIAL : (u8)(file >> 16));
        }
    } else if (m_playerId) {
        const CharCliCharInfo* info = CharCliPlayerGetCharInfo(m_playerId);
        m_composite = CompositeCreatePlayer(controlled ? COMPOSITE_CREATE_MODEL_FLAG_10 : 0, m_detail,
                                            info ? info->appearance : 0, at, &model, &scale);
    } else {
        m_composite = CompositeCreateMonster(m_agent, m_charRecord, at, &model, &scale);
    }
    // While transformed, the transformation's model stays on show. The new base model waits in
    // m_composite, where EndTransform fetches it.
    if (!IsTransformed())
        SetModel(model);
    m_animSet = model ? AvCharAnimAcquire(model, (ClassFlags() & AV_CHAR_CLASS_ANIM_SET) != 0) : nullptr;
    // The creation call handed this function a handle of its own, closed once the view and the
    // animation set have been given the model.
    HandleCloseSafe(model);

    const MissionClientData* row = AvMapGetRow();
    // The prop was detached with the other links at the top, so each rebuild has to attach it
    // again, after the new model is in place.
    if (m_playerId && row && (row->mapType == MAP_TYPE_PROP_A || row->mapType == MAP_TYPE_PROP_B))
        AttachLink(LINK_TYPE_MAP_PROP, 0, MAP_PROP_FILE, 1.0f, 3);
    if (controlled)
        CompositeSetDefault(m_composite);
    SetScale(CheckedScale(scale, m_agent), false);
}

void CAvChar::RefreshDetail() {
    u32 items[COMPOSITE_SLOTS] = {};
    // The items are read out before RecreateModel closes the composite that holds them. The detail
    // level itself must be changed by the caller beforehand, since RecreateModel keeps one that is
    // already decided.
    for (u32 slot = 0; slot < COMPOSITE_SLOTS; ++slot)
        items[slot] = m_composite ? CompositeGetSlotItem(m_composite, slot) : 0;
    RecreateModel();
    for (u32 slot = 0; slot < COMPOSITE_SLOTS; ++slot) {
        if (m_composite)
            CompositeSetItem(m_composite, slot, items[slot], 0);
        // A transformed model carries only the hand slots, 0 and 1, the same two that Transform
        // fills.
        if (slot < 2 && m_transformComposite)
            CompositeSetItem(m_transformComposite, slot, items[slot], 0);
    }
    RefreshEmblem();
    PlayAnimationById(6);
}

// The base composite and its animation set are kept for EndTransform. A call during a
// transformation drops the earlier one first, so transformations do not stack.
void CAvChar::Transform(u32 classId) {
    m_transformRecord = classId;
    DetachLinksExcept(true, LINK_TYPE_KEPT);
    if (m_animSetTransform)
        AvCharAnimRelease(m_animSetTransform);
    m_animSetTransform = nullptr;
    HandleCloseSafe(m_transformComposite);
    m_transformComposite = nullptr;
    // The flash belongs to the model about to be replaced. Flag and effect are cleared together,
    // so the flag does not claim a flash that the new model lacks.
    m_charFlags &= ~AV_CHAR_FLAG_HIT_FLASH;
    if (m_model)
        ModelRemoveEffect(m_model, AV_CHAR_MODEL_EFFECT_FLASH);

    const float at[3] = {m_position.x, m_position.y, m_position.z};
    HModel      model = nullptr;
    float       scale = 1.0f;
    m_transformComposite = CompositeCreateMonster(m_agent, classId, at, &model, &scale);
    SetModel(model);
    m_animSetTransform = model ? AvCharAnimAcquire(model, (ClassFlags() & AV_CHAR_CLASS_ANIM_SET) != 0) : nullptr;
    HandleCloseSafe(model);
    SetScale(CheckedScale(scale, m_agent), false);

    if (m_mainHandItem)
        CompositeSetItem(m_transformComposite, 0, m_mainHandItem, 0);
    if (m_offHandItem)
        CompositeSetItem(m_transformComposite, 1, m_offHandItem, 0);

    u32 seqId = 0;
    i32 seqIndex = -1;
    // Looked up only now, with the new animation set in place. A model that has animation 15 plays
    // it with infinite duration; one without it goes straight to an idle.
    if (FindAnimation(15, &seqId, &seqIndex))
        PlayAnimation(15, seqId, seqIndex, std::numeric_limits<float>::infinity());
    else
        PlayAnimationById(ChooseIdle());
    RefreshCarried();
}

void CAvChar::EndTransform() {
    DetachLinksExcept(true, LINK_TYPE_KEPT);
    if (m_animSetTransform)
        AvCharAnimRelease(m_animSetTransform);
    m_animSetTransform = nullptr;
    HandleCloseSafe(m_transformComposite);
    m_transformComposite = nullptr;

    // Going back needs the base composite, which Transform never closes. RecreateModel builds it,
    // so it must have run before.
    ASSERT_MSG(m_composite, "m_composite");
    HModel model = CompositeGetModel(m_composite);
    SetModel(model);
    const MissionClientData* row = AvMapGetRow();
    if (m_playerId && row && (row->mapType == MAP_TYPE_PROP_A || row->mapType == MAP_TYPE_PROP_B))
        AttachLink(LINK_TYPE_MAP_PROP, 0, MAP_PROP_FILE, 1.0f, 3);
    // The scale reported at creation was not stored, so it is read back from the base model and
    // checked the same way; without a model it is 1.
    SetScale(model ? CheckedScale(ModelGetScale(model), m_agent) : 1.0f, false);
    HandleCloseSafe(model);
    m_transformRecord = 0;
    PlayAnimationById(ChooseIdle());
    RefreshCarried();
}

// Both results pass to the caller, who has to close them. The copy stands at the origin in detail
// 0, apart from the view's own model, and the model may come back null.
void CAvChar::CreateModelCopy(HModel* model, HComposite* composite) {
    const float at[3] = {0, 0, 0};
    *model            = nullptr;
    if (m_transformRecord) {
        *composite = CompositeCreateMonster(m_agent, m_transformRecord, at, model, nullptr);
    } else if (m_playerId) {
        // The class record's appearance is preferred and the player's record is the fallback; with
        // neither, appearance 0 is used.
        const CharCliCharInfo* info = ClassInfo(m_charRecord);
        if (!info)
            info = CharCliPlayerGetCharInfo(m_playerId);
        *composite = CompositeCreatePlayer(0, 0, info ? info->appearance : 0, at, model, nullptr);
        // Dresses the copy in what the view wears now. Slots are written even when empty, with
        // item 0, and a view without a composite gives an undressed copy.
        for (u32 slot = 0; slot < COMPOSITE_SLOTS; ++slot)
            CompositeSetItem(*composite, slot, m_composite ? CompositeGetSlotItem(m_composite, slot) : 0, 0);
    } else {
        *composite = CompositeCreateMonster(m_agent, m_charRecord, at, model, nullptr);
    }
    if (*model)
        ModelPlaySequenceByKey(*model, PORTRAIT_SEQUENCE, 0);
}

// ---- Allegiance ----------------------------------------------------------------------------------

u32 AvCharAllegianceBit(u32 allegiance) {
    // The bits are not consecutive, hence a table: 2 gives 0x2, but 3 gives 0x8 and 5 gives 0x40.
    // Entry 0 is a placeholder, and the range test keeps 7, no allegiance, from reading past the
    // end.
    constexpr u32 bits[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
    return allegiance >= 1 && allegiance <= 6 ? bits[allegiance] : 0;
}

u32 AvCharViewGetAllegiance(const CAvAgent* view) {
    if (!view || view->m_type != AV_TYPE_CHAR)
        return AV_ALLEGIANCE_NONE;
    // The type number alone does not prove the class, so the cast is checked and a view of another
    // class answers as if there were none.
    const CAvChar* ch = dynamic_cast<const CAvChar*>(view);
    return ch ? ch->m_allegiance : AV_ALLEGIANCE_NONE;
}
