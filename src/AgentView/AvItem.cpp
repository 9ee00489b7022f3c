// The item view: model, marker, drop and pick-up, names of reserved items, and the module's
// waiting and pick-up tables.
#include "AgentView/AvItem.h"

#include "AgentView/AvGadget.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvTrigger.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Const/ConstItemColor.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr u32 DEFAULT_DROP_SOUND   = 91607;
constexpr u32 DEFAULT_PICKUP_SOUND = 91614;
constexpr u32 ITEM_TYPE_SLOTS      = 256;  // the type is a byte
constexpr u32 NAME_COLOUR_MINE     = 0xFFFFFF00;
constexpr u32 NAME_COLOUR_OTHERS   = 0xFF808080;
constexpr u32 ITEM_FLAG_NO_NAME    = 0x8;     // the item's own flag: its name is never shown by proximity
constexpr u32 ITEM_FLAG_NO_MARKER  = 0x2000;  // no sparkle (cleared when it is taken)
constexpr u32 TEXT_SEPARATOR       = 2;
constexpr u32 TEXT_RESERVED_FOR    = 2502;

struct SoundRow {
    u32 drop, pickUp;
};

// Drop and pick-up sounds by item type; empty rows use the defaults.
const struct SoundTable {
    SoundRow rows[ITEM_TYPE_SLOTS] = {};
    SoundTable() {
        const struct {
            std::initializer_list<u32> types;
            SoundRow                   row;
        } table[] = {
            {{0, 19}, {91602, 91603}},         {{2, 15, 16, 24}, {91612, 91613}}, {{4, 13, 27, 32}, {91617, 91618}},
            {{5, 26}, {91626, 91627}},         {{7}, {91604, 91605}},            {{10}, {91619, 91620}},
            {{20}, {91606, 91611}},
        };
        for (const auto& entry : table)
            for (u32 type : entry.types)
                rows[type] = entry.row;
    }
} s_sounds;

struct PickupPair {
    u32 item, owner;
};

TArray<u32>        s_waiting;  // item agents whose view waits for its dropper
TArray<PickupPair> s_pickups;

void PlaySound(u32 fileId, const Vec3* position) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    if (HSound sound = AvSoundPlayFile(path, position, false)) {
        SndStart(sound);
        HandleClose(sound);
    }
}

CAvItem* AsItem(CAvAgent* view) {
    ASSERT_MSG(view && view->m_type == AV_TYPE_ITEM, "itemView");
    return static_cast<CAvItem*>(view);
}

HModel CreateFileModel(u32 fileId, const Vec3* position) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    return ModelCreate({path, position, MODEL_CREATE_NO_IMPOSTOR, nullptr});
}

// Tints the item's own model by its dye (blit texture 1).
void Dye(HModel model, const ItemData& data) {
    if (ConstItemColorIsIdentity(data.dye, data.flags))
        return;
    HGrTexture texture = nullptr, second = nullptr;
    ModelGetBlitTexture(model, 1, &texture, &second);
    HandleCloseSafe(second);
    if (!texture)
        return;
    ConstColorAdjust c{};
    ConstItemColorUnpack(data.dye, data.flags, data.material, &c);
    GrTextureAdjust(texture, c.brightness, c.contrast, c.hue, c.saturation, c.value);
    HandleClose(texture);
}

}  // namespace

u32 AvItemDropSound(u32 itemType) {
    const SoundRow row = itemType < ITEM_TYPE_SLOTS ? s_sounds.rows[itemType] : SoundRow{};
    return row.drop ? row.drop : DEFAULT_DROP_SOUND;
}

u32 AvItemPickUpSound(u32 itemType) {
    const SoundRow row = itemType < ITEM_TYPE_SLOTS ? s_sounds.rows[itemType] : SoundRow{};
    return row.drop ? row.pickUp : DEFAULT_PICKUP_SOUND;
}

// ---- The view ---------------------------------------------------------------------------------------

CAvItem::CAvItem(u32 agentId, u32 itemId) : CAvAgent(agentId, AV_TYPE_ITEM), m_itemId(itemId) {
    BuildModel();
    for (u32 i = 0; i < s_waiting.Count(); ++i) {
        if (s_waiting[i] == agentId) {
            s_waiting.DeleteUnordered(i);
            return;  // hidden until its dropper lets it fall
        }
    }
    m_flags |= AV_ITEM_FLAG_SHOWN;
    Land();
}

CAvItem::~CAvItem() {
    if (m_flags & AV_ITEM_FLAG_PICKUP) {
        for (u32 i = 0; i < s_pickups.Count(); ++i) {
            if (s_pickups[i].item == m_agent) {
                s_pickups.DeleteUnordered(i);
                break;
            }
        }
    }
    if (m_dropTrigger)  // a later view under this agent id must not receive it
        TriggerDestroy(m_dropTrigger);
    HandleCloseSafe(m_marker);
    m_marker = nullptr;
    HandleCloseSafe(m_dropModel);
    m_dropModel = nullptr;
}

int CAvItem::GetHighlight(bool targeted, AvHighlight* out) {
    return AvGadgetGetHighlight(targeted, out);
}

void CAvItem::GetNameInfo(AvNameInfo* primary, AvNameInfo* secondary) {
    const bool validOwner = m_owner && AgentIsValid(m_owner);
    const bool mine = !validOwner || m_owner == ManagerGetFocusAgent();
    // The name needs the item's detail, which new general data drops until the server sends it
    // again: without it the item shows no name, as one the item client does not know.
    if (!ItemCliValidate(m_itemId) || !ItemCliIsDetailHigh(m_itemId)) {
        if (primary)
            *primary = {};
        if (secondary)
            *secondary = {};
        return;
    }
    if (primary) {
        primary->text = ItemCliGetName(m_itemId, mine ? 255 : 254, 0);
        primary->fullDisplay = 1;
        primary->colour = primary->dimColour = mine ? NAME_COLOUR_MINE : NAME_COLOUR_OTHERS;
        primary->extra = 0;
    }
    if (secondary) {
        const char16_t* text = ItemCliGetInfoText(m_itemId, 255, 0);
        u32 kind = 0, classData = 0;
        if (validOwner && AgentGetClassData(m_owner, &kind, &classData) && kind == AGENT_DEF_CHAR) {
            const char16_t* name = CharCliAgentGetName(m_owner);
            const TextParams params = {{TEXT_PARAM_CODED_1, name ? name : u""}};
            if (text && *text)
                text = TextConcatIdParams(TextConcatId(text, TEXT_SEPARATOR), TEXT_RESERVED_FOR, params);
            else
                text = TextEncodeIdParams(TEXT_RESERVED_FOR, params);
        } else if (!validOwner) {
            m_owner = 0;
        }
        secondary->text = text;
        secondary->colour = 0;
        secondary->extra = 0;
    }
}

void CAvItem::Update(float elapsed) {
    if (!(m_flags & AV_ITEM_FLAG_PICKUP))
        CAvAgent::Update(elapsed);
}

bool CAvItem::HitTest(const Vec3* origin, const Vec3* dir, float* distance) {
    if (!m_modelAlpha)
        return false;
    const float radius = 1.5f * m_bounds[1].radius;
    const float height = std::max(m_bounds[1].height, 25.0f);
    return HitCylinder(origin, dir, distance, radius, height);
}

bool CAvItem::Render(bool culled, float elapsed, TArray<HGrModel>* drawList) {
    if (culled)
        return false;
    if (ManagerTestFlags(AV_MANAGER_FLAG_CINEMATIC)) {
        const u32 type = ItemCliValidate(m_itemId) ? ItemCliGetData(m_itemId).type : 0;
        if (type != 6 && type != 21)
            return false;
    }
    UpdateFade();
    if (!(m_flags & AV_ITEM_FLAG_SHOWN) || !m_modelAlpha)
        return false;
    if (m_dropModel)
        ModelRender(m_dropModel, elapsed, drawList, 0);
    else if (m_model)
        ModelRender(m_model, elapsed, drawList, 0);
    if (m_marker)
        ModelRender(m_marker, elapsed, drawList, 0);
    m_flags |= AV_AGENT_FLAG_DRAWN;
    return true;
}

u32 CAvItem::TestFilter(u32 mask, float* penalty) {
    if (penalty)
        *penalty = 0;
    if (!(mask & AV_TYPE_ITEM) || (m_flags & AV_ITEM_FLAG_PICKUP))
        return 0;
    if (!(mask & AV_ITEM_FILTER_OWN))
        return 1;
    return m_owner && AgentIsValid(m_owner) && m_owner != ManagerGetFocusAgent() ? 0 : 1;
}

void CAvItem::OnTrigger(IAgentView::CTrigger* trigger) {
    if (trigger->type != TRIGGER_TYPE_ITEM_DROP || trigger != m_dropTrigger)
        return;
    m_dropTrigger = nullptr;  // freed after its delivery
    if (!m_dropModel)
        return;
    if (m_model)
        ModelUnlink(m_dropModel, AV_ITEM_DROP_POINT, m_model);
    HandleClose(m_dropModel);
    m_dropModel = nullptr;
    if (m_model)
        PlaceModel();
    Land();
}

void CAvItem::BuildModel() {
    if (!ItemCliValidate(m_itemId))
        return;
    const ItemData& data = ItemCliGetData(m_itemId);
    HModel model;
    if (data.flags & ITEM_FLAG_COMPOSITE) {
        const float at[3] = {m_position.x, m_position.y, m_position.z};
        model = CompositeCreateItemModel(m_itemId, at);
    } else {
        model = data.fileId ? CreateFileModel(data.fileId, &m_position) : nullptr;
        if (model)
            Dye(model, data);
    }
    if (!model)
        return;
    SetModel(model);
    HandleClose(model);
    ModelPlaySequenceByKey(m_model, AV_ITEM_SEQUENCE, 3);
}

void CAvItem::RebuildModel() {
    if (m_model) {
        if (m_dropModel)
            ModelUnlink(m_dropModel, AV_ITEM_DROP_POINT, m_model);
        ReleaseModel();
    }
    BuildModel();
    if (m_model && m_dropModel)  // still falling: the new model falls in its place
        ModelLink(m_dropModel, AV_ITEM_DROP_POINT, m_model, 0);
}

void CAvItem::StartDrop(bool animate) {
    m_flags |= AV_ITEM_FLAG_SHOWN;
    if (!animate || !m_model) {
        Land();
        return;
    }
    HModel drop = CreateFileModel(AV_ITEM_DROP_FILE, &m_position);
    if (!drop) {
        Land();
        return;
    }
    const i32 sequence = AvSeqFind(drop, 0, 0);
    if (sequence == -1) {
        HandleClose(drop);
        Land();
        return;
    }
    if (m_dropModel) {  // dropped again while falling: the fall starts over
        ModelUnlink(m_dropModel, AV_ITEM_DROP_POINT, m_model);
        HandleClose(m_dropModel);
    }
    if (m_dropTrigger)
        TriggerDestroy(m_dropTrigger);
    m_dropModel = drop;
    ModelPlaySequenceByKey(m_dropModel, 0, 0);
    ModelLink(m_dropModel, AV_ITEM_DROP_POINT, m_model, 0);
    m_dropTrigger = TriggerCreate(TRIGGER_TYPE_ITEM_DROP, AvSeqGetDuration(m_dropModel, sequence), 0, nullptr, m_agent);
}

void CAvItem::Land() {
    const bool known = ItemCliValidate(m_itemId) != 0;
    const ItemData* data = known ? &ItemCliGetData(m_itemId) : nullptr;
    if (!m_marker && !(data && (data->flags & ITEM_FLAG_NO_MARKER)))
        m_marker = CreateFileModel(AV_ITEM_MARKER_FILE, &m_position);
    PlaySound(AvItemDropSound(data ? data->type : ITEM_TYPE_SLOTS), &m_position);
    RefreshNameSuppression();
}

void CAvItem::SetOwner(u32 ownerAgentId) {
    if (ownerAgentId == m_owner)
        return;
    m_owner = ownerAgentId;
    AvSelectRefreshAgent(m_agent);
    if (m_flags & AV_ITEM_FLAG_SHOWN)
        RefreshNameSuppression();
}

void CAvItem::MarkPickup(u32 ownerAgentId) {
    // One pair per item, naming the picker reported last: a second pair outlived the view and
    // took a later view under the same agent id at its picker's next pick-up.
    if (m_flags & AV_ITEM_FLAG_PICKUP)
        for (PickupPair& pair : s_pickups)
            if (pair.item == m_agent) {
                pair.owner = ownerAgentId;
                return;
            }
    s_pickups.Add({m_agent, ownerAgentId});
    m_flags |= AV_ITEM_FLAG_PICKUP;
}

void CAvItem::RefreshNameSuppression() {
    const bool noName = ItemCliValidate(m_itemId) && (ItemCliGetData(m_itemId).flags & ITEM_FLAG_NO_NAME);
    SetFlags(AV_AGENT_FLAG_NAME_SUPPRESSED, noName || (m_owner && m_owner != ManagerGetFocusAgent()));
}

// ---- Module ------------------------------------------------------------------------------------------

void AvItemWaitForGadget(u32 itemAgentId) {
    // One entry per item: a repeated drop report would leave a second one behind, which hid the
    // next view made under the same agent id and grew the table with every report.
    for (u32 waiting : s_waiting)
        if (waiting == itemAgentId)
            return;
    s_waiting.Add(itemAgentId);
}

void AvItemStartDrop(CAvAgent* itemView, bool animate) {
    AsItem(itemView)->StartDrop(animate);
}

void AvItemRelease(u32 itemAgentId) {
    // Let go before its view came: the view shows when it is made instead of waiting for good.
    // A report that came after the view leaves an entry too, which must not outlive the release
    // (it hid the next view made under this agent id).
    for (u32 i = 0; i < s_waiting.Count(); ++i)
        if (s_waiting[i] == itemAgentId) {
            s_waiting.DeleteUnordered(i);
            break;
        }
    if (CAvAgent* view = ManagerFindItem(itemAgentId))
        AvItemStartDrop(view, true);
}

void AvItemMarkPickup(CAvAgent* itemView, u32 ownerAgentId) {
    AsItem(itemView)->MarkPickup(ownerAgentId);
}

namespace {

// Takes off the ground the items the owner was picking up; announce: the pick-up finished, so the
// focus character's pick-ups sound and are broadcast (a picker whose view went takes them quietly).
void TakePickups(u32 ownerAgentId, bool announce) {
    for (u32 i = 0; i < s_pickups.Count();) {
        const PickupPair pair = s_pickups[i];
        if (pair.owner != ownerAgentId) {
            ++i;
            continue;
        }
        s_pickups.DeleteUnordered(i);
        CAvAgent* view = ManagerFindItem(pair.item);
        if (!view)
            continue;
        CAvItem* item = AsItem(view);
        if (announce && ownerAgentId == ManagerGetFocusAgent()) {
            const u32 type = ItemCliValidate(item->m_itemId) ? ItemCliGetData(item->m_itemId).type : ITEM_TYPE_SLOTS;
            PlaySound(AvItemPickUpSound(type), &item->m_position);
            u32 itemId = item->m_itemId;
            FrameBroadcast(UI_MSG_ITEM_ACQUIRED, &itemId, nullptr);
        }
        item->m_flags &= ~AV_ITEM_FLAG_PICKUP;
        ManagerRemoveAgent(item);
    }
}

}  // namespace

void AvItemPickedUp(u32 ownerAgentId) {
    TakePickups(ownerAgentId, true);
}

void AvItemPickerGone(u32 ownerAgentId) {
    TakePickups(ownerAgentId, false);
}

void AvItemRemove(CAvAgent* itemView) {
    if (!(AsItem(itemView)->m_flags & AV_ITEM_FLAG_PICKUP))
        ManagerRemoveAgent(itemView);
}

void AvItemRefreshNameSuppression() {
    for (CAvAgent* view : ManagerGetAgents())
        if (view && view->m_type == AV_TYPE_ITEM)
            static_cast<CAvItem*>(view)->RefreshNameSuppression();
}

void AvItemShutdown() {
    s_waiting.Free();
    s_pickups.Free();
}
