// A skill list entry: its children per view mode, its name decoded for sorting and for the
// detailed row, its tooltip, hover and selection, and the drag of its skill.
#include "Ui/Game/Controls/GmCtlSkListEntry.h"

#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkStat.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliAction.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace gmctl_sklistentry {

constexpr u32 NAME_STYLE = 0x80100, TAG_STYLE = 0x88100;
constexpr u32 TAG_TEXT_STYLE = 2;
constexpr u32 TEXT_TAG_A = 903, TEXT_TAG_B = 904, TEXT_NAME_WITH_TAG = 31485;
constexpr u32 COLOUR_RESTRICTED = 0xFFB932E6, COLOUR_ELITE = 0xFFE6B932;
constexpr u32 SKILLFLAG_RESTRICTED = 0x2000000;
constexpr u32 UPKEEP_WORD = 0x20000;  // duration0 of a maintained skill
constexpr float DRAG_SIZE = 56;
constexpr float ROW_HEIGHT = 26, STAT_MIN_WIDTH = 35;

// The state behind one entry frame. It sits in the frame's parameter slot from FRAME_MSG_CREATE to
// FRAME_MSG_DESTROY, so a pointer to it is dead once the frame is gone; code that notifies the
// parent checks the frame before using it again.
struct Entry {
    FrameId          m_frameId = 0;
    u32              m_skillId = 0;
    u32              flags = 0;
    u32              agentId = 0;
    // The decoded name with its terminator; empty until the first FRAME_MSG_TEXT_READY.
    TArray<char16_t> name{128};
    // Starts outside the valid modes, so the first SKILL_LIST_ENTRY_MSG_SET_VIEW_MODE counts as a
    // change and builds the children. Until then the entry has none and measures 0 by 0.
    u32              m_viewMode = SKILL_LIST_VIEW_MODES;
    u32              selected = 0;  // as the entries list last said (a view built anew shows it)
};

Entry* Ptr(const FrameMsgHdr* hdr) {
    ASSERT_MSG(hdr->param && *hdr->param, "ptr");
    return (Entry*)*hdr->param;
}

// Points into the entry's own array, so the result lasts until the next decoded text replaces the
// name or the entry is destroyed.
const char16_t* NameOf(const Entry* entry) {
    return entry->name.Count() ? entry->name.Ptr() : u"";
}

// The icon's state: disabled where the skill may not be used, desaturated by the item's flag.
void SetupIcon(FrameId image, const Entry* entry) {
    const u32 usable = Controls::SkillImage::GetProcs().isSkillUsable(entry->m_skillId);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_DISABLED, CtlArg(usable ? 0 : 1), nullptr);
    // Passes the masked flag itself, so the value is zero or that bit, not necessarily 1.
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, CtlArg(entry->flags & SKILL_LIST_ITEM_DESATURATED), nullptr);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, CtlArg(entry->m_skillId), nullptr);
}

void SetTooltip(const Entry* entry) {
    const FrameProc tip = Controls::SkillImage::GetProcs().tipSkillProc;
    if (!tip)
        return;
    // The agent is part of the tooltip's parameter, which is why a change of agent has to set the
    // tooltip again. The third value is 1 while the entry has no agent.
    const GmTipSkillParam param{entry->m_skillId, 0, entry->agentId ? 0u : 1u, entry->agentId, 0};
    FrameSetTooltip(entry->m_frameId, 0, tip, (void*)&param, sizeof(param));
}

bool HasTag(const Entry* entry) {
    return (entry->flags & (SKILL_LIST_ITEM_TAG_A | SKILL_LIST_ITEM_TAG_B)) != 0;
}

// Call this after HasTag: an entry with neither flag would get tag B's text. With both flags set,
// tag A wins.
u32 TagText(const Entry* entry) {
    return (entry->flags & SKILL_LIST_ITEM_TAG_A) ? TEXT_TAG_A : TEXT_TAG_B;
}

// Called both when the detailed row is built and when the name is decoded, since either may come
// first; whichever is later fills the label. In the icon views there is no label to fill.
void UpdateName(const Entry* entry) {
    if (entry->m_viewMode != SKILL_LIST_VIEW_DETAILED)
        return;
    const FrameId label = FrameGetChild(entry->m_frameId, SKILL_LIST_ENTRY_CHILD_NAME);
    if (!label)
        return;
    // A tag joins the name here unless the item is desaturated; in that case BuildDetailed has
    // made a separate tag label, and the name stands alone.
    if (HasTag(entry) && !(entry->flags & SKILL_LIST_ITEM_DESATURATED)) {
        // The name is already decoded, so it goes in as literal text, while the tag is still a
        // coded string.
        CtlTextSetText(label, TextEncodeIdParams(TEXT_NAME_WITH_TAG, {{TEXT_PARAM_LITERAL_1, NameOf(entry)},
                                                                      {TEXT_PARAM_CODED_1 + 1, TextEncodeId(TagText(entry))}}));
    } else {
        CtlTextSetLiteral(label, NameOf(entry));
    }
}

// In the detailed view the placement depends on which half of the screen holds the row's centre.
// On a screen 1600 wide, a centre at 900 lies past 800 and takes the first of the two placements
// below. A moved row can change sides, so FRAME_MSG_POSITION runs this again.
void UpdateTooltipPlacement(const Entry* entry) {
    const FrameId id = entry->m_frameId;
    const float2 zero{0, 0};
    if (entry->m_viewMode != SKILL_LIST_VIEW_DETAILED) {
        FrameSetTooltipPlacement(id, 12, 3, &zero);
        return;
    }
    float2 pos{0, 0}, size{0, 0};
    FrameGetGeometry(id, &pos, &size, nullptr, nullptr);
    const float2 centre{size.x / 2, size.y / 2};
    float2 onScreen{0, 0}, screen{0, 0};
    FrameMapPoint(&onScreen, id, &centre, 0);
    FrameGetScreenSize(&screen);
    if (onScreen.x > screen.x / 2)
        FrameSetTooltipPlacement(id, 3, 12, &zero);
    else
        FrameSetTooltipPlacement(id, 5, 10, &zero);
}

// Expects a frame without children, which SetViewMode ensures, and m_viewMode already set to
// detailed. Layout later finds the parts by their child ids, and a part that was not created is
// simply absent there.
void BuildDetailed(Entry* entry) {
    const FrameId id = entry->m_frameId;
    const SkillData& skill = *ConstSkillGetData(entry->m_skillId);
    const FrameId image = FrameCreate(id, 0, SKILL_LIST_ENTRY_CHILD_IMAGE, Controls::SkillImage::FrameProc, nullptr, nullptr);
    FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
    const FrameId selection = FrameCreate(id, 0, SKILL_LIST_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, nullptr, nullptr);
    FrameSetDepth(selection, -1);
    const FrameId name = FrameCreate(id, NAME_STYLE, SKILL_LIST_ENTRY_CHILD_NAME, CtlTextProc, nullptr, nullptr);
    FrameSetTextStyle(name, 0);
    // A skill with both flags takes the restricted colour, because elite is tested second.
    if (skill.flags & SKILLFLAG_RESTRICTED) {
        const u32 colour = COLOUR_RESTRICTED;
        FrameSendMessage(name, CTLTEXT_MSG_SET_COLOR, (void*)&colour, nullptr);
    } else if (skill.flags & SKILLFLAG_ELITE) {
        const u32 colour = COLOUR_ELITE;
        FrameSendMessage(name, CTLTEXT_MSG_SET_COLOR, (void*)&colour, nullptr);
    }
    // The tag label takes the place of the stats: a row has one or the other, and Layout looks for
    // the tag first.
    if (HasTag(entry) && (entry->flags & SKILL_LIST_ITEM_DESATURATED)) {
        const FrameId tag = FrameCreate(id, TAG_STYLE, SKILL_LIST_ENTRY_CHILD_TAG, CtlTextProc,
                                        (void*)TextEncodeId(TagText(entry)), nullptr);
        FrameSetTextStyle(tag, TAG_TEXT_STYLE);
    } else {
        const u32 energyCost = *ConstSkillGetEnergy(skill.energy);
        // Energy and adrenaline share the first stat, so a skill with both could show just one of
        // them. The second assert guards upkeep and sacrifice, which share the fourth, in the same
        // way.
        ASSERT_MSG(!(energyCost && skill.adrenaline), "!(energyCost && skillData.adrenaline)");
        const bool hasEnergyUpkeep = skill.duration0 == UPKEEP_WORD;
        ASSERT_MSG(!(hasEnergyUpkeep && skill.healthSacrifice), "!(hasEnergyUpkeep && skillData.healthSacrifice)");
        // The position in this array becomes the child id, which Layout uses to find the column. A
        // skill with energy cost and recharge but no activation fills positions 0 and 2 and gets
        // children SKILL_LIST_ENTRY_CHILD_STAT_COST and SKILL_LIST_ENTRY_CHILD_STAT_COST + 2.
        const u32 kinds[4] = {
            energyCost ? SKILL_STAT_KIND_ENERGY : skill.adrenaline ? SKILL_STAT_KIND_ADRENALINE : SKILL_STAT_KIND_NONE,
            skill.activation != 0 ? SKILL_STAT_KIND_ACTIVATION : SKILL_STAT_KIND_NONE,
            (skill.recharge != 0 && skill.recharge != 0x7FFFFFFF) ? SKILL_STAT_KIND_RECHARGE : SKILL_STAT_KIND_NONE,
            hasEnergyUpkeep                            ? SKILL_STAT_KIND_UPKEEP
            : skill.healthSacrifice                    ? SKILL_STAT_KIND_SACRIFICE
            : (skill.extraCost && (skill.flags & 0x1)) ? SKILL_STAT_KIND_EXTRA_COST
                                                       : SKILL_STAT_KIND_NONE,
        };
        for (u32 i = 0; i < 4; ++i) {
            if (kinds[i] == SKILL_STAT_KIND_NONE)
                continue;
            const GmCtlSkStatCreateParam param{entry->m_skillId, kinds[i]};
            FrameCreate(id, 0, SKILL_LIST_ENTRY_CHILD_STAT_COST + i, GmCtlSkStatProc, (void*)&param, nullptr);
        }
    }
    // After a change of view the name is usually decoded already, and no new text arrives to fill
    // the fresh label.
    UpdateName(entry);
    SetupIcon(image, entry);
}

void ShowSelected(Entry* entry, u32 selected, u32 style) {
    // Returns before recording anything, so a later change of view has no selection to bring back.
    if (style & SKILL_LIST_ENTRY_STYLE_NO_SELECT)
        return;
    // Recorded even when no view is built yet; SetViewMode shows it once the children exist.
    entry->selected = selected;
    const FrameId id = entry->m_frameId;
    if (entry->m_viewMode == SKILL_LIST_VIEW_DETAILED) {
        if (const FrameId selection = FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_SELECTION))
            FrameSendMessage(selection, GM_CTL_SELECTION_MSG_SELECT, CtlArg(selected), nullptr);
    } else if (entry->m_viewMode < SKILL_LIST_VIEW_DETAILED) {
        if (const FrameId image = FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_IMAGE))
            FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SELECTED, CtlArg(selected), nullptr);
    }
}

// Rebuilds the entry for another view. The old children are destroyed, so whatever they displayed
// (icon state, name, selection) has to be given to the new ones from the Entry.
void SetViewMode(Entry* entry, u32 viewMode) {
    if (viewMode == entry->m_viewMode)
        return;
    ASSERT_MSG(viewMode < SKILL_LIST_VIEW_MODES, "No valid case for switch variable 'm_viewMode'");
    const FrameId id = entry->m_frameId;
    // Set before the children are built, because UpdateName and ShowSelected choose what to do by
    // the mode.
    entry->m_viewMode = viewMode;
    FrameDestroyChildren(id);
    if (viewMode == SKILL_LIST_VIEW_DETAILED) {
        BuildDetailed(entry);
    } else {
        const FrameId image = FrameCreate(id, 0, SKILL_LIST_ENTRY_CHILD_IMAGE, Controls::SkillImage::FrameProc, nullptr, nullptr);
        FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
        SetupIcon(image, entry);
    }
    // The messages sent while building may have destroyed this frame, and the Entry with it, so
    // this check precedes any further use of either.
    if (!FrameIsValid(id))
        return;
    // The new children know nothing of the selection. Style 0 is enough here, since selected can
    // be nonzero only if an earlier call got past the style test.
    if (entry->selected)
        ShowSelected(entry, 1, 0);
    UpdateTooltipPlacement(entry);
    FrameInvalidateSize(id);
    FrameInvalidateLayout(id);
}

// Places the children by cutting a rectangle down: m is the space still free, and in a detailed
// row the icon takes its left end, the tag or stats its right end, and the name what remains.
void Layout(const Entry* entry, const FrameMsgLayout* msg) {
    const FrameId id = entry->m_frameId;
    float4 m{0, 0, msg->clientSize.x, msg->clientSize.y};
    if (entry->m_viewMode == SKILL_LIST_VIEW_LARGE_ICONS || entry->m_viewMode == SKILL_LIST_VIEW_SMALL_ICONS) {
        // An entry of the measured 84 by 84 leaves 80 by 80 for the icon, and one of 44 by 44
        // leaves 40 by 40.
        FrameMarginsShrink(2, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, &m);
        if (const FrameId image = FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_IMAGE))
            FrameMarginsPlace(image, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &m, nullptr);
        return;
    }
    if (entry->m_viewMode != SKILL_LIST_VIEW_DETAILED)
        return;
    FrameMarginsShrink(1, FRAME_MARGINS_BOTTOM, &m);
    if (const FrameId selection = FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_SELECTION))
        FrameMarginsPlace(selection, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &m, nullptr);
    FrameMarginsShrink(1, FRAME_MARGINS_LEFT, &m);
    if (const FrameId image = FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_IMAGE)) {
        // A row 26 high gives an icon of 24 by 24. The lower bound of 0 keeps the size from going
        // negative in a client area less than 2 high.
        const float side = std::max(0.0f, msg->clientSize.y - 2);
        const float y = (m.y0 + m.y1) / 2 - side / 2;
        const float2 pos{m.x0, y}, size{side, side};
        FramePlace(image, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        m.x0 += side;
    }
    FrameMarginsShrink(2, FRAME_MARGINS_RIGHT, &m);
    if (const FrameId tag = FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_TAG)) {
        // The tag works on a copy so that its 8 off the top stays out of m; the name takes its own
        // 8 further down. Just the right edge is carried back.
        float4 tagMargins = m;
        FrameMarginsShrink(8, FRAME_MARGINS_TOP, &tagMargins);
        FrameMarginsPlace(tag, 0x98, &tagMargins, nullptr);
        m.x1 = tagMargins.x1;
    } else {
        // Right to left: upkeep, recharge, activation, cost; each at least 35 wide, a missing one
        // of the first three still taking its 35.
        for (u32 child : {SKILL_LIST_ENTRY_CHILD_STAT_COST + 3, SKILL_LIST_ENTRY_CHILD_STAT_COST + 2,
                          SKILL_LIST_ENTRY_CHILD_STAT_COST + 1, SKILL_LIST_ENTRY_CHILD_STAT_COST}) {
            const FrameId stat = FrameGetChild(id, child);
            if (!stat) {
                // A missing fourth stat gives up its width, while a missing recharge, activation
                // or cost keeps its column. In a row 300 wide the right edge starts at 298: with
                // no fourth stat a recharge 35 wide spans 263 to 298, a missing activation moves
                // the edge to 228, and a cost 35 wide spans 193 to 228.
                if (child != SKILL_LIST_ENTRY_CHILD_STAT_COST + 3)
                    m.x1 -= STAT_MIN_WIDTH;
                continue;
            }
            float2 desired{0, 0};
            const float2 unlimited{0, 0};
            FrameMeasureIn(&desired, stat, &unlimited);
            const float width = std::max(STAT_MIN_WIDTH, desired.x);
            // The height is held to the free height of the row; the width has a minimum but no
            // upper limit, so a wide stat leaves less room for the name.
            const float height = std::min(desired.y, m.y1 - m.y0);
            const float2 pos{m.x1 - width, (m.y0 + m.y1) / 2 - height / 2}, size{width, height};
            FramePlace(stat, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
            m.x1 -= width;
        }
    }
    // In the same 300 wide row the icon ends at 25, so the name runs from 28 to 188.
    FrameMarginsShrink(3, FRAME_MARGINS_LEFT, &m);
    FrameMarginsShrink(5, FRAME_MARGINS_RIGHT, &m);
    FrameMarginsShrink(8, FRAME_MARGINS_TOP, &m);
    if (const FrameId name = FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_NAME))
        FrameMarginsPlace(name, 0x94, &m, nullptr);
}

// Asks the owner step by step: select, then permission, then size. An owner may destroy the entry
// in answer to any of these, so the frame is checked after each one before the Entry is read
// again.
void StartDrag(Entry* entry) {
    const FrameId id = entry->m_frameId;
    // Sent before permission is asked, so a press selects the skill even where dragging is
    // refused.
    FrameNotifyParent(id, SKILL_LIST_ENTRY_NOTIFY_SELECT, nullptr, nullptr);
    if (!FrameIsValid(id))
        return;
    // Starts at 0, so an owner that does not answer refuses the drag.
    u32 allowed = 0;
    FrameNotifyParent(id, SKILL_LIST_ENTRY_NOTIFY_DRAG_ALLOWED, nullptr, &allowed);
    if (!allowed || !FrameIsValid(id))
        return;
    // The size is preset, and the owner may overwrite it. The hotspot is taken from the final
    // size: 28, 28 for the default.
    float2 size{DRAG_SIZE, DRAG_SIZE};
    FrameNotifyParent(id, SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE, nullptr, &size);
    if (!FrameIsValid(id))
        return;
    const float2 hotspot{size.x / 2, size.y / 2};
    // Without a drag frame the drag still starts, just with no picture set up here.
    if (const FrameId drag = FrameDragFrameCreate(0, Controls::SkillImage::FrameProc, nullptr, &size, &hotspot))
        SetupIcon(drag, entry);
    const GmCtlSkillDragData data{entry->m_skillId, entry->agentId, CHAR_SKILL_HOTKEYS};
    FrameDragStart(id, 0, 0, MOUSE_OP_DRAG_SKILL, &data, sizeof(data));
}

// The agent and the view mode are not part of the item; they arrive later by message, so a new
// entry has agent 0 and no children.
void Create(const FrameMsgHdr* hdr, const SkillListItem* item) {
    ASSERT_MSG(item, "msg.createParam");
    ASSERT_MSG(item->skillId, "m_skillId");
    const FrameId id    = hdr->frameId;
    Entry*        entry = CtlSlotNew<Entry>(hdr);
    entry->m_frameId    = id;
    entry->m_skillId    = item->skillId;
    entry->flags        = item->flags;
    // The decoded name comes back as FRAME_MSG_TEXT_READY, whose handler needs the Entry, so the
    // request follows CtlSlotNew.
    FrameRequestText(id, TextEncodeId(ConstSkillGetData(entry->m_skillId)->nameId), 0);
    SetTooltip(entry);
    FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
}

}  // namespace gmctl_sklistentry

namespace Controls {
namespace SkillListEntry {

u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmctl_sklistentry;
    const FrameId id = hdr->frameId;
    // These messages come before an Entry exists or end its life, so they are handled ahead of
    // Ptr, which asserts on an empty slot.
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_SHUTDOWN:
        return 0;
    case FRAME_MSG_CREATE:
        // p1 points to the create parameter, not to the item itself; a null at either level ends
        // in Create's assert.
        Create(hdr, (const SkillListItem*)(p1 ? *(void* const*)p1 : nullptr));
        return 0;
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<Entry>(hdr);
        return 0;
    default:
        break;
    }
    Entry* entry = Ptr(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMsgMouse*)p1)->button == 0)
            StartDrag(entry);
        return 0;
    case FRAME_MSG_MOUSE_FOCUS:
        if (entry->m_viewMode == SKILL_LIST_VIEW_DETAILED) {
            if (const FrameId selection = FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_SELECTION))
                FrameSendMessage(selection, GM_CTL_SELECTION_MSG_HIGHLIGHT, p1, nullptr);
        } else if (entry->m_viewMode < SKILL_LIST_VIEW_DETAILED) {
            if (const FrameId image = FrameGetChild(id, SKILL_LIST_ENTRY_CHILD_IMAGE))
                FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_HOVER, p1, nullptr);
        }
        return 0;
    case FRAME_MSG_DRAG_END:
        // Removes the picture that StartDrag created.
        FrameDragFrameDestroy();
        return 0;
    case FRAME_MSG_POSITION:
        UpdateTooltipPlacement(entry);
        return 0;
    case FRAME_MSG_LAYOUT:
        Layout(entry, (const FrameMsgLayout*)p1);
        return 0;
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        float2 size{0, 0};
        // A detailed row takes the full width offered, and the icon views have fixed sizes.
        // Because the size depends on the mode, SetViewMode invalidates it.
        switch (entry->m_viewMode) {
        case SKILL_LIST_VIEW_LARGE_ICONS: size = {84, 84}; break;
        case SKILL_LIST_VIEW_SMALL_ICONS: size = {44, 44}; break;
        case SKILL_LIST_VIEW_DETAILED: size = {msg->availableWidth, ROW_HEIGHT}; break;
        default: break;
        }
        if (msg->size)
            *msg->size = size;
        return 0;
    }
    case FRAME_MSG_TEXT_READY: {
        const auto* ready = (const FrameMsgTextReady*)p1;
        entry->name.Clear();
        // The terminator is copied too, because NameOf hands this array out as a string.
        entry->name.Append(ready->text, StrLen(ready->text) + 1);
        UpdateName(entry);
        // The parent is told last, when the name and label are up to date: it may ask for the name
        // at once, and the Entry is not touched afterwards.
        if (ready->code == 0 && FrameIsValid(id))
            FrameNotifyParent(id, SKILL_LIST_ENTRY_NOTIFY_NAME_READY, nullptr, nullptr);
        return 0;
    }
    case FRAME_MSG_LANGUAGE:
        // The old name stays in use for display and sorting until the newly decoded text replaces
        // it.
        FrameRequestText(id, TextEncodeId(ConstSkillGetData(entry->m_skillId)->nameId), ((const u32*)p1)[1]);
        return 0;
    case SKILL_LIST_ENTRY_MSG_DESELECTED:
    case SKILL_LIST_ENTRY_MSG_SELECTED:
        ShowSelected(entry, hdr->msgId == SKILL_LIST_ENTRY_MSG_SELECTED ? 1 : 0, hdr->style);
        return 0;
    case SKILL_LIST_ENTRY_MSG_GET_NAME: {
        auto* decodedText = (TArray<char16_t>*)p2;
        ASSERT_MSG(decodedText, "decodedText");
        // Gives the caller a copy that outlives the entry. The count includes the terminator, so a
        // name not yet decoded yields an array of one character.
        decodedText->Clear();
        const char16_t* name = NameOf(entry);
        decodedText->Append(name, StrLen(name) + 1);
        return 0;
    }
    // Hands out the entry's own string without copying, which suits a sort that compares many
    // pairs. The caller must not keep the pointer past the next decoded text or the end of the
    // entry.
    case SKILL_LIST_ENTRY_MSG_PEEK_NAME: {
        auto* name = (const char16_t**)p2;
        ASSERT_MSG(name, "name");
        *name = NameOf(entry);
        return 0;
    }
    case SKILL_LIST_ENTRY_MSG_GET_ITEM: {
        auto* item = (SkillListItem*)p2;
        ASSERT_MSG(item, "entry");
        *item = {entry->m_skillId, entry->flags};
        return 0;
    }
    case SKILL_LIST_ENTRY_MSG_SET_AGENT: {
        const u32 agentId = (u32)(unsigned_ptr)p1;
        if (agentId != entry->agentId) {
            entry->agentId = agentId;
            SetTooltip(entry);
        }
        return 0;
    }
    case SKILL_LIST_ENTRY_MSG_SET_VIEW_MODE:
        SetViewMode(entry, (u32)(unsigned_ptr)p1);
        return 0;
    default:
        return 0;
    }
}

}  // namespace SkillListEntry

namespace SkillList {

// Returns 1 when entry a sorts after entry b, as with "Bane" against "Aegis", and 0 when the names
// are equal. A name not yet decoded is empty and sorts before the others, so the order is right
// once the names have arrived.
int CompareEntriesByName(FrameId a, FrameId b) {
    // Each name stays where it is while the other is asked for: nothing decodes in between.
    const char16_t* nameA = u"";
    const char16_t* nameB = u"";
    FrameSendMessage(a, SKILL_LIST_ENTRY_MSG_PEEK_NAME, nullptr, &nameA);
    FrameSendMessage(b, SKILL_LIST_ENTRY_MSG_PEEK_NAME, nullptr, &nameB);
    return StrCmp(nameA, nameB) > 0 ? 1 : 0;
}

}  // namespace SkillList
}  // namespace Controls
