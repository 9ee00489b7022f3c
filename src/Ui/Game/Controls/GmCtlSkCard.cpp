// The skill card: children, texts that follow the agent's attributes and titles, stat rows per
// skill, and the drag of its skill.
#include "Ui/Game/Controls/GmCtlSkCard.h"

#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkStat.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliAction.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Const/ConstSkill.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Pref/Store/PrefStore.h"

namespace gmctl_skcard {

// Runs a frame that shows one skill through child frames: icon, name, tag line, scrolling
// description and up to four stat rows. Creation makes the fixed children, while a change of skill
// updates the icon and rebuilds the rows. Changes of skill, agent or tag flags lead to UpdateText,
// which rewrites the texts and picks the layout form; outside notices rerun it when they concern
// this card. The Card record in the frame's slot holds the state and goes with the frame, so after
// calls that can run other handlers the code tests the frame id before going on.
constexpr u32 DESCRIPTION_STYLE = 0x20000, NAME_STYLE = 0x80000, TAG_STYLE = 0x88000;
constexpr u32 NAME_TEXT_STYLE = 8, TAG_TEXT_STYLE = 2;
constexpr u32 TEXT_NONE = 1, TEXT_TAG_A = 903, TEXT_TAG_B = 904;
constexpr u32 UPKEEP_WORD = 0x20000;  // duration0 of a maintained skill
constexpr float DRAG_SIZE = 56;
const char16_t* const FORM_NO_TAG = u"GmCtlSkList-Description-NoTag";
const char16_t* const FORM_TAG = u"GmCtlSkList-Description-Tag";

// SetSkill replaces ids past the table with 0 before storing them, so table lookups on skillId
// elsewhere need to exclude only 0. An agentId of 0 means that no agent's values are used.
struct Card {
    FrameId frameId;
    u32     skillId;
    u32     flags;
    u32     agentId;
};

Card* Ptr(const FrameMsgHdr* hdr) {
    ASSERT_MSG(hdr->param && *hdr->param, "ptr");
    return (Card*)*hdr->param;
}

// The id is copied out first so that the frame can be tested after each child update without
// reading card, which may have gone with it.
void UpdateText(const Card* card) {
    const FrameId id = card->frameId;
    const Controls::SkillImage::Procs& procs = Controls::SkillImage::GetProcs();
    const u32 skillId = card->skillId;
    // Three cases: no skill takes the TEXT_NONE text, a skill without an agent its general
    // description, and a skill with an agent the description at the value worked out for that
    // agent.
    const char16_t* description = !skillId        ? TextEncodeId(TEXT_NONE)
                                  : !card->agentId ? procs.getDescription(skillId)
                                                   : procs.getDescriptionAt(skillId, procs.getDescriptionValue(skillId, card->agentId));
    if (const FrameId child = FrameGetChild(id, GM_CTL_SK_CARD_CHILD_DESCRIPTION))
        CtlTextMlSetText(child, description);
    if (!FrameIsValid(id))
        return;
    const u32 nameId = skillId ? ConstSkillGetData(skillId)->nameId : TEXT_NONE;
    if (const FrameId child = FrameGetChild(id, GM_CTL_SK_CARD_CHILD_NAME))
        CtlTextSetText(child, TextEncodeId(nameId));
    if (!FrameIsValid(id))
        return;
    // Bit 0x2 wins over 0x4, so flags of 0x6 show TEXT_TAG_A.
    const u32 tag = (card->flags & 0x2) ? TEXT_TAG_A : (card->flags & 0x4) ? TEXT_TAG_B : 0;
    if (const FrameId child = FrameGetChild(id, GM_CTL_SK_CARD_CHILD_TAG)) {
        if (tag)
            CtlTextSetText(child, TextEncodeId(tag));
        // With no tag the child is hidden and keeps its old text; the form set below has to agree
        // with this choice.
        FrameShow(child, tag ? 1 : 0);
    }
    if (FrameIsValid(id))
        FrameSetForm(id, tag ? FORM_TAG : FORM_NO_TAG);
}

void SetSkill(Card* card, u32 skillId) {
    // The replacement comes before the comparison and the lookups, so an id equal to CONST_SKILLS
    // is handled as 0 and clears the card.
    if (skillId >= CONST_SKILLS) {
        LogMsg(LOG_ERROR, "SkillCard: skill %u past the skill table shown as no skill", skillId);
        skillId = 0;
    }
    // Setting the same skill again leaves the rows and the description's scroll position alone.
    if (skillId == card->skillId)
        return;
    const FrameId id = card->frameId;
    card->skillId = skillId;
    if (const FrameId icon = FrameGetChild(id, GM_CTL_SK_CARD_CHILD_ICON)) {
        FrameSendMessage(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, CtlArg(skillId), nullptr);
        // Skill 0 counts as usable, so an empty icon is not shown disabled, and the usability call
        // is made for real skills only.
        const u32 usable = !skillId || Controls::SkillImage::GetProcs().isSkillUsable(skillId);
        FrameSendMessage(icon, GM_CTL_SKILL_IMAGE_MSG_SET_DISABLED, CtlArg(usable ? 0 : 1), nullptr);
    }
    // The old rows go first, because the new ones are created under the same child ids and a kind
    // the new skill lacks must leave no row behind.
    for (u32 child : {GM_CTL_SK_CARD_CHILD_STAT_UPKEEP, GM_CTL_SK_CARD_CHILD_STAT_RECHARGE,
                      GM_CTL_SK_CARD_CHILD_STAT_ACTIVATION, GM_CTL_SK_CARD_CHILD_STAT_COST})
        if (const FrameId row = FrameGetChild(id, child))
            FrameDestroy(row);
    if (skillId) {
        u32 kinds[4];
        GmCtlSkCardStatKinds(skillId, kinds);
        // Indexed by row, not by the digit in the name: row 0 (cost) is "SkillStat2" and row 3
        // (upkeep) is "SkillStat1". The child id is STAT_COST + row, so the four STAT constants
        // must stay consecutive and in the order of kinds.
        static const char16_t* const names[4] = {u"SkillStat2", u"SkillStat3", u"SkillStat4", u"SkillStat1"};
        for (u32 row = 0; row < 4; ++row) {
            if (kinds[row] == SKILL_STAT_KIND_NONE)
                continue;
            const GmCtlSkStatCreateParam param{skillId, kinds[row]};
            FrameCreate(id, 0, GM_CTL_SK_CARD_CHILD_STAT_COST + row, GmCtlSkStatProc, (void*)&param, names[row]);
        }
    }
    UpdateText(card);
    if (!FrameIsValid(id))
        return;
    // A new description starts at its top; otherwise the scroll position of the previous skill
    // would carry over.
    if (const FrameId description = FrameGetChild(id, GM_CTL_SK_CARD_CHILD_DESCRIPTION))
        CtlViewSetVScrollPos(description, 0);
}

void Create(const FrameMsgHdr* hdr) {
    const FrameId id   = hdr->frameId;
    Card*         card = CtlSlotNew<Card>(hdr);
    card->frameId      = id;
    const FrameId icon = FrameCreate(id, 0, GM_CTL_SK_CARD_CHILD_ICON, Controls::SkillImage::FrameProc, nullptr, u"ImgIcon");
    // The icon gives up mouse input so that a press on it reaches the card, whose handler starts
    // the drag.
    FrameSetMouseFlags(icon, 0, 0xFFFFFFFF);
    // The description text is the content of a scroll view, which is why SetSkill can reset a
    // scroll position on this child.
    const CtlViewChild content{0, CtlTextMlProc, nullptr};
    FrameCreate(id, DESCRIPTION_STYLE, GM_CTL_SK_CARD_CHILD_DESCRIPTION, UiCtlViewProc, (void*)&content, u"TxtDesc");
    const FrameId name = FrameCreate(id, NAME_STYLE, GM_CTL_SK_CARD_CHILD_NAME, CtlTextProc, nullptr, u"TxtName");
    FrameSetTextStyle(name, NAME_TEXT_STYLE);
    const FrameId tag = FrameCreate(id, TAG_STYLE, GM_CTL_SK_CARD_CHILD_TAG, CtlTextProc, nullptr, u"TxtTag");
    FrameShow(tag, 0);
    FrameSetTextStyle(tag, TAG_TEXT_STYLE);
    FrameSetForm(id, FORM_NO_TAG);
    // The texts depend on values that change outside the card; without these registrations they
    // would stay stale until the next set message.
    FrameRegisterMessage(id, UI_MSG_CHAR_ATTRIB);
    FrameRegisterMessage(id, UI_MSG_CHAR_VALUE_CHANGED);
    FrameRegisterMessage(id, UI_MSG_PREF_FLAG_CHANGED);
    UpdateText(card);
}

void StartDrag(const Card* card, const FrameMsgMouse* mouse) {
    const FrameId id = card->frameId;
    // Starts at 0, so a parent that does not answer the notification forbids the drag.
    u32 allowed = 0;
    FrameNotifyParent(id, GM_CTL_SK_CARD_NOTIFY_DRAG_ALLOWED, nullptr, &allowed);
    if (!allowed || !FrameIsValid(id))
        return;
    float2 size{DRAG_SIZE, DRAG_SIZE};
    FrameNotifyParent(id, GM_CTL_SK_CARD_NOTIFY_DRAG_SIZE, nullptr, &size);
    // Either notification can end in the card's frame being destroyed, and card with it, so the id
    // is tested before card is read below.
    if (!FrameIsValid(id))
        return;
    // The cursor holds the icon by its centre: 56 x 56 gives a hotspot of 28, 28.
    const float2 hotspot{size.x / 2, size.y / 2};
    const FrameId drag = FrameDragFrameCreate(0, Controls::SkillImage::FrameProc, nullptr, &size, &hotspot);
    if (drag)
        FrameSendMessage(drag, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, CtlArg(card->skillId), nullptr);
    const GmCtlSkillDragData data{card->skillId, card->agentId, CHAR_SKILL_HOTKEYS};
    FrameDragStart(id, mouse->button, 0, MOUSE_OP_DRAG_SKILL, &data, sizeof(data));
}

}  // namespace gmctl_skcard

// Expects an id inside the skill table, since it looks the record up without a test; SetSkill
// calls it for nonzero skills only.
void GmCtlSkCardStatKinds(u32 skillId, u32 kinds[4]) {
    using namespace gmctl_skcard;
    const SkillData& skill = *ConstSkillGetData(skillId);
    const Controls::SkillImage::Procs& procs = Controls::SkillImage::GetProcs();
    // The record's energy field is an index into a cost table, not the cost itself.
    const u32 energyCost = *ConstSkillGetEnergy(skill.energy);
    ASSERT_MSG(!(energyCost && skill.adrenaline), "!(energyCost && skillData.adrenaline)");
    kinds[0] = energyCost ? SKILL_STAT_KIND_ENERGY : skill.adrenaline ? SKILL_STAT_KIND_ADRENALINE : SKILL_STAT_KIND_NONE;
    kinds[1] = procs.getSkillTime(skillId) != 0 ? SKILL_STAT_KIND_ACTIVATION : SKILL_STAT_KIND_NONE;
    kinds[2] = (skill.recharge != 0 && skill.recharge != 0x7FFFFFFF) ? SKILL_STAT_KIND_RECHARGE : SKILL_STAT_KIND_NONE;
    const bool hasEnergyUpkeep = skill.duration0 == UPKEEP_WORD;
    ASSERT_MSG(!(hasEnergyUpkeep && skill.healthSacrifice), "!(hasEnergyUpkeep && skillData.healthSacrifice)");
    // One row serves three kinds, tried in this order: a skill with both a health sacrifice and an
    // extra cost shows the sacrifice. An extra cost counts only with bit 0x1 of the skill's flags.
    kinds[3] = hasEnergyUpkeep                               ? SKILL_STAT_KIND_UPKEEP
               : skill.healthSacrifice                       ? SKILL_STAT_KIND_SACRIFICE
               : (skill.extraCost && (skill.flags & 0x1))    ? SKILL_STAT_KIND_EXTRA_COST
                                                             : SKILL_STAT_KIND_NONE;
}

u32 GmCtlSkCardProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmctl_skcard;
    (void)p2;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        Create(hdr);
        return 0;
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<Card>(hdr);
        return 0;
    case FRAME_MSG_MOUSE_DOWN: {
        const Card* card = Ptr(hdr);
        const auto* mouse = (const FrameMsgMouse*)p1;
        // Only button 0 starts a drag, and a card without a skill has nothing to carry.
        if (card->skillId && mouse->button == 0)
            StartDrag(card, mouse);
        return 0;
    }
    case FRAME_MSG_DRAG_END:
        // Removes the drag icon that StartDrag created.
        FrameDragFrameDestroy();
        return 0;
    case GM_CTL_SK_CARD_MSG_SET_AGENT: {
        Card* card = Ptr(hdr);
        const u32 agentId = (u32)(unsigned_ptr)p1;
        if (agentId != card->agentId) {
            card->agentId = agentId;
            UpdateText(card);
        }
        return 0;
    }
    case GM_CTL_SK_CARD_MSG_SET_FLAGS: {
        Card* card = Ptr(hdr);
        const u32 flags = (u32)(unsigned_ptr)p1;
        // The XOR leaves the bits that differ: going from 0x3 to 0x5 gives 0x6, so the texts are
        // redone and the icon is left alone.
        const u32 changed = flags ^ card->flags;
        if (!changed)
            return 0;
        // Stored before UpdateText runs, because that reads the tag bits from the card.
        card->flags = flags;
        if (changed & 0x1) {
            if (const FrameId icon = FrameGetChild(hdr->frameId, GM_CTL_SK_CARD_CHILD_ICON))
                FrameSendMessage(icon, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, CtlArg(flags & 0x1), nullptr);
            if (!FrameIsValid(hdr->frameId))
                return 0;
        }
        if (changed & 0x6)
            UpdateText(card);
        return 0;
    }
    case GM_CTL_SK_CARD_MSG_SET_SKILL:
        SetSkill(Ptr(hdr), (u32)(unsigned_ptr)p1);
        return 0;
    case UI_MSG_CHAR_ATTRIB: {
        const Card* card = Ptr(hdr);
        const auto* notice = (const CharCliUiAttrib*)p1;
        // Filters out notices for other agents and for attributes this skill does not use. The
        // test of skillId precedes the table lookup.
        if (notice && notice->entry && card->skillId && notice->agent == card->agentId &&
            ConstSkillGetData(card->skillId)->attribute == notice->entry->attrib)
            UpdateText(card);
        return 0;
    }
    case UI_MSG_CHAR_VALUE_CHANGED: {
        const Card* card = Ptr(hdr);
        // Here p1 is the id itself rather than a pointer, and only a change of the skill's own
        // title matters.
        if (card->skillId && ConstSkillGetData(card->skillId)->title == (u32)(unsigned_ptr)p1)
            UpdateText(card);
        return 0;
    }
    case UI_MSG_PREF_FLAG_CHANGED: {
        const auto* change = (const PrefChange*)p1;
        if (change && change->pref == GM_CTL_SK_CARD_PREF_FLAG_DESCRIPTIONS)
            UpdateText(Ptr(hdr));
        return 0;
    }
    default:
        return 0;
    }
}
