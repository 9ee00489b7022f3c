/*
 * Runs the name input as two frame procedures, one for the whole control and one for each rule
 * line. Creation builds the children, fills the mode list and then takes the path of a mode
 * change: the rule lines are rebuilt, the description updated and the text checked. A text change
 * runs the check alone. The check relies on the lines being there already, because it sends each
 * one its result; it also marks the edit, sets the summary and keeps the verdict that the owner
 * can query. Layout and measuring share one routine, so both see the same arrangement.
 */
#include "Ui/UiNameCreator.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/Text.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/GameLib/GmName.h"
#include "Ui/Controls/UiCtlBtn.h"

#include <algorithm>
#include <vector>

namespace uinamecreator {

constexpr u32 CHILD_STYLE     = 0x300;
constexpr u32 EDIT_STYLE      = 0x92E300;
constexpr u32 EDIT_STYLE_TAG  = 0x922300;
constexpr u32 RULE_TEXT_STYLE = 0x20300;

constexpr u32 PLACE_STACKED = FRAME_MARGINS_SHRINK_V | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;  // 0x114
constexpr u32 PLACE_IN_ROW  = FRAME_MARGINS_SHRINK_H | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER;  // 0x86
constexpr float EDIT_WIDTH  = 250.0f;

constexpr u32 CHECK_CHARS = 33;  // the characters checked, and the checked copy's size
constexpr u32 MARK_VALUE  = 1;   // the edit's run attribute of an offending character

// Which rule check shows a group of rule bits, in the order the lines appear.
struct RuleRow {
    // May hold more than one bit: 0x30 lets two rules share a line, which fails when either of
    // them fails.
    u32 bits;
    // Added to NAME_CREATOR_CHILD_RULES_CHECK, this gives the child code of the line, and it also
    // picks the line's text.
    u32 check;
};
// The order is that of the display, not of the check numbers: check 2 comes last. The masks do not
// overlap and together cover 0x7F; a flag outside them would find no row and trip the assert in
// WalkRules.
constexpr RuleRow s_ruleTable[] = {{0x01, 0}, {0x02, 1}, {0x04, 3}, {0x08, 4}, {0x40, 5}, {0x30, 2}};

// 115 is 0x73, that is 0x01, 0x02, 0x10, 0x20 and 0x40, so a tag shows checks 0, 1, 5 and 2 in
// that order and has no line for checks 3 and 4.
constexpr u32 TAG_RULE_FLAGS = 115;

struct Creator {
    FrameId frameId;
    u32     m_creatorType;
    // Result of the latest Check; 0 until the first one has run.
    int     nameIsValid;
};

// State of one rule line. The type and check stay as created, while the mode and the result arrive
// by message.
struct Rule {
    FrameId frameId;
    u32     m_creatorType;
    u32     m_rulesCheck;
    int     passed;
    // NAME_MODES stands for no mode yet; RuleRetext then shows the unset text and asks for no
    // limits.
    u32     m_nameMode;
};

// One list for all rule lines, made when the line class starts and closed when it shuts down.
HFrameImageList sm_imageList;

// Calls fn(row) for each row of the table the flags reach, in table order, until none remain.
template <typename Fn>
void WalkRules(u32 flags, Fn fn) {
    // Each pass clears at least the bit that matched, so the loop ends. With 0x73 the calls are
    // for the rows 0x01, 0x02, 0x40 and 0x30.
    while (flags) {
        const RuleRow* row = nullptr;
        // The search starts from the top again on each pass, which is what makes the calls follow
        // the table's order.
        for (const RuleRow& r : s_ruleTable)
            if (r.bits & flags) {
                row = &r;
                break;
            }
        ASSERT_MSG(row && row->check < RULE_CHECKS, "rulesCheck < RULE_CHECKS");
        ASSERT_MSG(row->bits & flags, "consumedNameRuleFlags");
        fn(*row);
        // The row's whole mask goes, not just the bit that matched; otherwise 0x10 and 0x20
        // together would call fn twice for one line.
        flags &= ~row->bits;
    }
}

// Returns the mode stored as the item's value in Build. The selection itself is a position in the
// territory's list and need not equal the mode.
u32 SelectedMode(const Creator* c) {
    const FrameId list = FrameGetChild(c->frameId, NAME_CREATOR_CHILD_MODE_LIST);
    return CtlDropListGetItemValue(list, CtlDropListGetSelection(list));
}

// Both RebuildRuleLines and Check take their flags from here, so the lines that are shown are the
// ones that get results.
u32 RuleFlags(const Creator* c, u32 mode) {
    return c->m_creatorType == NAME_CREATOR_TYPE_TAG ? TAG_RULE_FLAGS : NameGetRules(mode);
}

// Keeps the lines of earlier modes as hidden children and reuses them; a line is created the first
// time a mode needs it.
void RebuildRuleLines(Creator* c) {
    const FrameId id = c->frameId;
    // Hide everything first, so that a rule the new mode lacks does not stay on show from the old
    // mode.
    for (u32 code = NAME_CREATOR_CHILD_RULES_CHECK; code < CHILD_RULES_CHECK_TERM; ++code)
        if (const FrameId line = FrameGetChild(id, code))
            FrameShow(line, 0);
    const u32 mode = SelectedMode(c);
    ASSERT_MSG(mode < NAME_MODES, "nameMode < NAME_MODES");
    WalkRules(RuleFlags(c, mode), [&](const RuleRow& row) {
        const u32 code = NAME_CREATOR_CHILD_RULES_CHECK + row.check;
        ASSERT_MSG(code < CHILD_RULES_CHECK_TERM, "childCode < CHILD_RULES_CHECK_TERM");
        FrameId line = FrameGetChild(id, code);
        if (line) {
            FrameShow(line, 1);
            // Moving each line in walk order leaves the lines in table order, whichever mode
            // created them first; Arrange goes by the child order.
            FrameSetOrder(line, 1, 0);  // to the tail of the child order
        } else {
            // A local is enough here: the line copies both values while it handles its create
            // message.
            UiNameRuleCreate create{row.check, c->m_creatorType};
            line = FrameCreate(id, CHILD_STYLE, code, UiNameRuleProc, &create, nullptr);
        }
        // A new line holds NAME_MODES, so its first real mode differs and gives it its text.
        FrameSendMessage(line, NAME_RULE_MSG_SET_MODE, CtlArg(mode), nullptr);
    });
    FrameInvalidateLayout(id);
    FrameInvalidateSize(id);
}

// Mode 0 and tags have no description. For the others the text follows the mode: mode 3 uses 1175
// + 3 - 1 = 1177.
void UpdateDescription(Creator* c) {
    const FrameId description = FrameGetChild(c->frameId, NAME_CREATOR_CHILD_MODE_DESCRIPTION);
    const int     wasShown    = FrameIsShown(description);
    int           show        = 0;
    if (c->m_creatorType != NAME_CREATOR_TYPE_TAG) {
        const u32 mode = SelectedMode(c);
        show           = mode != 0;
        CtlTextSetText(description, TextEncodeId(mode ? NAME_CREATOR_TEXT_DESCRIPTION + mode - 1 : NAME_CREATOR_TEXT_NONE));
    }
    FrameShow(description, show);
    // The size of the control depends on whether this child is shown, so a change of visibility
    // asks for a new layout and measure.
    if (show != wasShown) {
        FrameInvalidateLayout(c->frameId);
        FrameInvalidateSize(c->frameId);
    }
}

// Validates the current text under the selected mode and spreads the outcome over the edit, the
// summary, the rule lines and nameIsValid. RebuildRuleLines must have run for the same mode
// before.
void Check(Creator* c) {
    const FrameId id   = c->frameId;
    const FrameId edit = FrameGetChild(id, NAME_CREATOR_CHILD_EDIT);
    // Room for 33 characters and the terminator. A longer text is cut here, while the marks below
    // still cover its full length.
    char16_t      source[CHECK_CHARS + 1] = {};
    CtlEditGetText(edit, CHECK_CHARS + 1, source);
    char16_t  checked[CHECK_CHARS] = {};
    u32       failed = 0, vacant = 0;
    const u32 mode = SelectedMode(c);
    switch (c->m_creatorType) {
    case NAME_CREATOR_TYPE_CHARACTER:
        NameValidateCharName(checked, source, CHECK_CHARS, mode, &failed, &vacant);
        break;
    case NAME_CREATOR_TYPE_GUILD:
        NameValidateGuildName(checked, source, CHECK_CHARS, mode, &failed, &vacant);
        break;
    // Tags come here; Build has asserted that the type is one of the three.
    default:
        NameValidateTag(checked, source, CHECK_CHARS, mode, &failed, &vacant);
        break;
    }
    // One mark a character of the whole text: '#' in the checked copy, anything past its end, and
    // everything when the copy is empty.
    const u32 checkedLength = (u32)(std::find(checked, checked + CHECK_CHARS, u'\0') - checked);
    // With a checked copy of "ab#d" and six characters in the edit, the marks are 0 0 1 0 1 1: the
    // third is the '#', the last two lie past the copy's end.
    const u32 length        = CtlEditGetTextLength(edit);
    std::vector<u32> marks(length);
    for (u32 i = 0; i < length; ++i)
        marks[i] = (!checkedLength || i >= checkedLength || checked[i] == u'#') ? MARK_VALUE : 0;
    const CtlEditAttributes attributes{length, marks.data()};
    FrameSendMessage(edit, CTL_EDIT_MSG_SET_ATTRIBUTES, (void*)&attributes, nullptr);

    const FrameId summary = FrameGetChild(id, NAME_CREATOR_CHILD_SUMMARY);
    // The too-long text comes first and hides the count of characters left.
    if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS)
        CtlTextMlSetText(summary, TextEncodeId(NAME_CREATOR_TEXT_TOO_LONG));
    else if (vacant)
        CtlTextMlSetText(summary, TextEncodeIdParams(NAME_CREATOR_TEXT_VACANT, {{TEXT_PARAM_VALUE_1, vacant}}));
    else
        CtlTextMlSetText(summary, TextEncodeId(NAME_CREATOR_TEXT_VALID));

    // A line passes when none of its bits failed: for the 0x30 row, a failed 0x10 alone is enough
    // to fail it.
    WalkRules(RuleFlags(c, mode), [&](const RuleRow& row) {
        const FrameId line = FrameGetChild(id, NAME_CREATOR_CHILD_RULES_CHECK + row.check);
        ASSERT_MSG(line, "childFrameId");
        FrameSendMessage(line, NAME_RULE_MSG_SET_PASSED, CtlArg((row.bits & failed) ? 0 : 1), nullptr);
    });
    // Takes every failed bit into account, even one that has no line in this mode.
    c->nameIsValid = failed == 0;
}

// Makes the children before the modes are filled in, since the three closing steps look the
// children up by code and read the selected mode.
void Build(Creator* c, u32 creatorType) {
    ASSERT_MSG(creatorType < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
    c->m_creatorType = creatorType;
    const FrameId id = c->frameId;
    const FrameId list =
        FrameCreate(id, CHILD_STYLE, NAME_CREATOR_CHILD_MODE_LIST, UiCtlDropListProc, nullptr, nullptr);
    FrameCreate(id, creatorType == NAME_CREATOR_TYPE_TAG ? EDIT_STYLE_TAG : EDIT_STYLE, NAME_CREATOR_CHILD_EDIT,
                UiCtlEditProc, nullptr, nullptr);
    FrameCreate(id, CHILD_STYLE, NAME_CREATOR_CHILD_MODE_DESCRIPTION, CtlTextProc,
                (void*)TextEncodeId(NAME_CREATOR_TEXT_NONE), nullptr);
    const FrameId caption = FrameCreate(id, CHILD_STYLE, NAME_CREATOR_CHILD_MODE_CAPTION, CtlTextProc,
                                        (void*)TextEncodeId(NAME_CREATOR_TEXT_MODE_CAPTION), nullptr);
    FrameCreate(id, CHILD_STYLE, NAME_CREATOR_CHILD_SUMMARY, CtlTextMlProc, nullptr, nullptr);

    const u32  territory = NetGameClientGetTerritory();
    u32        count     = 0;
    const u32* modes     = creatorType == NAME_CREATOR_TYPE_TAG ? NameGetTagModes(territory, &count)
                                                                : NameGetModes(territory, &count);
    // An empty mode list is not allowed: SelectedMode needs an item to read.
    ASSERT_MSG(modes, "nameModes");
    ASSERT_MSG(count, "nameModeCount");
    for (u32 i = 0; i < count; ++i) {
        ASSERT_MSG(modes[i] < NAME_MODES, "TEXTSTRS != nameModeTextStr");
        // The mode travels as the item's value, which SelectedMode reads back.
        CtlDropListAddItem(list, TextEncodeId(NAME_CREATOR_TEXT_MODE_FIRST + modes[i]), modes[i]);
    }
    // The first mode must be selected before RebuildRuleLines asks for it.
    FrameSendMessage(list, CTL_DROPLIST_MSG_SET_SELECTION, CtlArg(0), nullptr);
    // With a single mode there is nothing to choose, so the list and its caption disappear and
    // Arrange gives them no space.
    if (count == 1) {
        FrameShow(list, 0);
        FrameShow(caption, 0);
    }
    RebuildRuleLines(c);
    UpdateDescription(c);
    Check(c);
}

// The children's places from the top down; with measure, only their sizes and gaps are added.
void Arrange(const Creator* c, float width, float height, float2* occupied) {
    const FrameId id = c->frameId;
    const float   h  = FrameGetFontHeight(id);
    // The space still free; each child and gap placed from the top takes its part from it.
    float4        m{0, 0, width, height};
    auto place = [&](FrameId child, u32 flags, FrameMarginsParams* params) {
        if (occupied)
            FrameMarginsMeasure(child, flags, &m, occupied, params);
        else
            FrameMarginsPlace(child, flags, &m, params);
    };
    // Gaps must go through the same two paths as children, or the measured height would differ
    // from the one the layout uses. At a font height of 16 they are 4, 8, 16 and 8.
    auto gap = [&](float amount) {
        if (occupied)
            FrameMarginsPlaceShrink(amount, FRAME_MARGINS_TOP, &m, occupied);
        else
            FrameMarginsShrink(amount, FRAME_MARGINS_TOP, &m);
    };
    const FrameId caption = FrameGetChild(id, NAME_CREATOR_CHILD_MODE_CAPTION);
    // The caption answers for the mode list too, because Build hides them together.
    if (FrameIsShown(caption)) {
        place(caption, PLACE_STACKED, nullptr);
        place(FrameGetChild(id, NAME_CREATOR_CHILD_MODE_LIST), PLACE_STACKED, nullptr);
        gap(h / 4);
    }
    FrameMarginsParams editParams{FrameMarginsParams::INPUT_WIDTH, EDIT_WIDTH, 0, 0, 0, 0, 0};
    place(FrameGetChild(id, NAME_CREATOR_CHILD_EDIT), PLACE_STACKED, &editParams);
    gap(h / 2);
    place(FrameGetChild(id, NAME_CREATOR_CHILD_SUMMARY), PLACE_STACKED, nullptr);
    const FrameId description = FrameGetChild(id, NAME_CREATOR_CHILD_MODE_DESCRIPTION);
    if (FrameIsShown(description)) {
        gap(h);
        place(description, PLACE_STACKED, nullptr);
    }
    // Goes by child order rather than by code, so the order set in RebuildRuleLines is what the
    // player sees.
    for (FrameId child = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(id, FRAME_RELATION_NEXT_CHILD, child)) {
        const u32 code = FrameGetChildCode(child);
        if (code < NAME_CREATOR_CHILD_RULES_CHECK || code >= CHILD_RULES_CHECK_TERM || !FrameIsShown(child))
            continue;
        gap(h / 2);
        place(child, PLACE_STACKED, nullptr);
    }
}

// ---- Rule lines ----------------------------------------------------------------------------------

void RuleLimits(const Rule* r, u32* cchMin, u32* cchMax) {
    // Needs a real mode; RuleRetext returns before this call while the mode is unset.
    switch (r->m_creatorType) {
    case NAME_CREATOR_TYPE_CHARACTER:
        NameGetCharLimits(r->m_nameMode, cchMin, cchMax);
        break;
    case NAME_CREATOR_TYPE_GUILD:
        NameGetGuildLimits(r->m_nameMode, cchMin, cchMax);
        break;
    default:
        NameGetTagLimits(r->m_nameMode, cchMin, cchMax);
        break;
    }
}

// The texts come in pairs, failed first and passed right after it, so adding p picks one: check 0
// uses 1179 when failed and 1180 when passed.
void RuleRetext(Rule* r) {
    const FrameId text = FrameGetChild(r->frameId, NAME_RULE_CHILD_TEXT);
    if (r->m_nameMode >= NAME_MODES) {
        CtlTextSetText(text, TextEncodeId(NAME_CREATOR_TEXT_RULE_UNSET));
        return;
    }
    const u32 p = r->passed ? 1 : 0;
    u32       cchMin = 0, cchMax = 0;
    RuleLimits(r, &cchMin, &cchMax);
    u32 id = 0;
    // A negative value means a text without a number. The wider signed type keeps any u32 limit
    // distinct from that.
    i64 parameter = -1;
    switch (r->m_rulesCheck) {
    case 0:
        id = 1179 + p, parameter = cchMax;
        break;
    case 1:
        id = 1181 + p, parameter = cchMin;
        break;
    case 2: {
        // Indexed by name mode, and within bounds because of the test at the top. Mode 2 gives
        // 1197 failed or 1198 passed; a tag uses 1203 or 1204 in any mode.
        static constexpr u32 s_byMode[NAME_MODES] = {1193, 1195, 1197, 1199, 1201};
        id = (r->m_creatorType == NAME_CREATOR_TYPE_TAG ? 1203 : s_byMode[r->m_nameMode]) + p;
        break;
    }
    // This check has texts for four modes only; the rules of a mode outside them must not include
    // bit 0x04.
    case 3:
        switch (r->m_nameMode) {
        case NAME_MODE_CHS:
            id = 18430 + p;
            break;
        case NAME_MODE_CHT:
            id = 1185 + p;
            break;
        case NAME_MODE_JAPANESE:
            id = 1187 + p;
            break;
        case NAME_MODE_KOREAN:
            id = 1189 + p;
            break;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'm_nameMode'");
        }
        break;
    case 4:
        id = 1191 + p;
        break;
    case 5:
        id = 1205 + p;
        break;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'm_rulesCheck'");
    }
    CtlTextSetText(text, parameter < 0 ? TextEncodeId(id) : TextEncodeIdParams(id, {{TEXT_PARAM_VALUE_1, (u32)parameter}}));
}

// Puts the picture first and the text in what remains of the row; with occupied set it measures
// instead of placing.
void RulePlace(Rule* r, float width, float height, float2* occupied) {
    float4 m{0, 0, width, height};
    for (u32 code : {NAME_RULE_CHILD_PICTURE, NAME_RULE_CHILD_TEXT}) {
        const FrameId child = FrameGetChild(r->frameId, code);
        if (occupied)
            FrameMarginsMeasure(child, PLACE_IN_ROW, &m, occupied, nullptr);
        else
            FrameMarginsPlace(child, PLACE_IN_ROW, &m, nullptr);
    }
}

}  // namespace uinamecreator

u32 UiNameCreatorProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uinamecreator;
    Creator*      c  = hdr->param ? (Creator*)*hdr->param : nullptr;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The create parameter arrives through a pointer to a pointer-sized slot that holds the
        // type as a value. Without one, the type count is passed on and fails Build's assert.
        const u32 type = p1 ? (u32)(uintptr_t) * (void* const*)p1 : NAME_CREATOR_TYPES;
        // The record is stored in the frame's parameter before Build, so a message that reaches
        // the frame meanwhile can find it.
        c              = new Creator{id, NAME_CREATOR_TYPES, 0};
        *hdr->param    = c;
        Build(c, type);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete c;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_ENABLE:
        for (FrameId child = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0); child;
             child = FrameGetRelative(id, FRAME_RELATION_NEXT_CHILD, child))
            FrameEnable(child, p1 != nullptr);
        break;
    case FRAME_MSG_KEY_FOCUS:
        if (p1)
            FrameSetKeyFocus(FrameGetChild(id, NAME_CREATOR_CHILD_EDIT));
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (!c || n->notifyId != 7)
            break;
        // A new mode must have its lines before Check sends results to them; an edit change skips
        // straight to Check, and other children are ignored.
        if (n->childCode == NAME_CREATOR_CHILD_MODE_LIST) {
            RebuildRuleLines(c);
            UpdateDescription(c);
        } else if (n->childCode != NAME_CREATOR_CHILD_EDIT) {
            break;
        }
        Check(c);
        // Sent after Check, so an owner that asks for validity in its handler gets the new result.
        FrameNotifyParent(id, 7, nullptr, nullptr);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const auto* msg = (const FrameMsgLayout*)p1;
        if (c)
            Arrange(c, msg->clientSize.x, msg->clientSize.y, nullptr);
        break;
    }
    // Runs the layout's own steps with a size to add up, so the answer matches what Arrange will
    // later place.
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        if (c && msg->size) {
            float2 occupied{0, 0};
            Arrange(c, msg->availableWidth, msg->availableHeight, &occupied);
            *msg->size = occupied;
        }
        break;
    }
    case NAME_CREATOR_MSG_GET_NAME:
        ASSERT_MSG(p2, "dest");
        CtlEditGetText(FrameGetChild(id, NAME_CREATOR_CHILD_EDIT), (u32)(uintptr_t)p1, (char16_t*)p2);
        return 1;
    case NAME_CREATOR_MSG_GET_LENGTH:
        ASSERT_MSG(p2, "textLen");
        *(u32*)p2 = CtlEditGetTextLength(FrameGetChild(id, NAME_CREATOR_CHILD_EDIT));
        return 1;
    case NAME_CREATOR_MSG_IS_VALID:
        ASSERT_MSG(p2, "nameIsValid");
        *(int*)p2 = c ? c->nameIsValid : 0;
        return 1;
    case NAME_CREATOR_MSG_DROP_FOCUS:
        if (FrameHasKeyFocus(FrameGetChild(id, NAME_CREATOR_CHILD_EDIT)))
            FrameSetKeyFocus(0);
        return 1;
    default:
        break;
    }
    return 0;
}

u32 UiNameRuleProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uinamecreator;
    (void)p2;
    Rule*         r  = hdr->param ? (Rule*)*hdr->param : nullptr;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_MSG(!sm_imageList, "!sm_imageList");
        const u32 imageDims[2] = {32, 32}, artDims[2] = {64, 64};
        char16_t  path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(NAME_CREATOR_ART, path);
        sm_imageList = FrameImageListCreateFromArt(0, 7, 26, imageDims, artDims, path, 4);
        break;
    }
    case FRAME_MSG_CLASS_SHUTDOWN:
        ASSERT_MSG(sm_imageList, "sm_imageList");
        HandleClose(sm_imageList);
        sm_imageList = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        const auto* create = p1 ? *(const UiNameRuleCreate* const*)p1 : nullptr;
        ASSERT_MSG(create, "msg.createParam");
        ASSERT_MSG(create->creatorType < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
        ASSERT_MSG(create->rulesCheck < RULE_CHECKS, "m_rulesCheck < RULE_CHECKS");
        // Starts as failed and with no mode, matching the failed picture and the unset text given
        // to the children below.
        r           = new Rule{id, create->creatorType, create->rulesCheck, 0, NAME_MODES};
        *hdr->param = r;
        const FrameId picture = FrameCreate(id, 0, NAME_RULE_CHILD_PICTURE, CtlImageListProc, nullptr, nullptr);
        CtlImageListSetImage(picture, sm_imageList, NAME_RULE_PICTURE_FAILED);
        FrameCreate(id, RULE_TEXT_STYLE, NAME_RULE_CHILD_TEXT, CtlTextProc, (void*)TextEncodeId(NAME_CREATOR_TEXT_RULE_UNSET),
                    nullptr);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete r;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_LAYOUT: {
        const auto* msg = (const FrameMsgLayout*)p1;
        if (r)
            RulePlace(r, msg->clientSize.x, msg->clientSize.y, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        if (r && msg->size) {
            float2 occupied{0, 0};
            RulePlace(r, msg->availableWidth, msg->availableHeight, &occupied);
            *msg->size = occupied;
        }
        break;
    }
    case NAME_RULE_MSG_SET_MODE: {
        const u32 mode = (u32)(uintptr_t)p1;
        // NAME_MODES itself is accepted and takes the line back to its unset text.
        ASSERT_MSG(mode <= NAME_MODES, "nameMode <= NAME_MODES");
        if (r && mode != r->m_nameMode) {
            r->m_nameMode = mode;
            RuleRetext(r);
        }
        return 1;
    }
    case NAME_RULE_MSG_SET_PASSED: {
        const int passed = p1 ? 1 : 0;
        if (!r)
            return 1;
        // The picture is set on every message, but the text is encoded again only when the result
        // flips.
        CtlImageListSetImage(FrameGetChild(id, NAME_RULE_CHILD_PICTURE), sm_imageList,
                             passed ? NAME_RULE_PICTURE_PASSED : NAME_RULE_PICTURE_FAILED);
        if (passed != r->passed) {
            r->passed = passed;
            RuleRetext(r);
        }
        return 1;
    }
    default:
        break;
    }
    return 0;
}
