// The skill stat row: its icon from the class's image list, its value text and its tooltip.
#include "Ui/Game/Controls/GmCtlSkStat.h"

#include "Ui/Controls/UiTip.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <new>

namespace gmctl_skstat {

// Shows one figure of a skill, such as its cost or recharge, as a small icon with a text and a
// tooltip. Class init loads an image list shared by the rows, and it must run before the first row
// is created for the icons to appear. Creation checks the kind, makes the icon and text children
// and registers a recipe for the tooltip, from which MakeTip builds the content. Row and tooltip
// both take their value from GmCtlSkStatValueText, so they agree. The row has no message to change
// its skill or kind; another value needs another row.
struct KindInfo {
    u32 image;
    u32 tooltipText;
};
// Indexed by kind, so the rows must stay in the order of the kind constants. The image numbers
// follow another order: kind 3 uses image 1.
constexpr KindInfo s_kinds[SKILL_STAT_KIND_NONE] = {
    {8, 3}, {4, 905}, {5, 906}, {1, 907}, {7, 73188}, {2, 910}, {3, 908}, {0, 909}, {6, 3}, {10, 3},
};

constexpr u32 ICON_STYLE = 0x300;
constexpr u32 TEXT_STYLE = 0x88300;
constexpr u32 TEXT_STYLE_ID = 1;
constexpr u32 PLACE_FLAGS = 0x8A;
constexpr float ICON_GAP = 4;
constexpr u32 TEXT_NUMBER = 4, TEXT_ONE_NUMBER = 5, TEXT_COMBINED = 858, TEXT_NONE = 3;

// Owned by the class, not by a row: set in class init, closed in class shutdown.
HFrameImageList s_iconImageList = nullptr;

struct Stat {
    FrameId frameId;
    u32     skillId;
    u32     kind;
};

// The tooltip's content: the kind's text with the value text.
class StatTip final : public UiTipContent {
public:
    // Builds the whole text at once, with the value nested in the kind's text, and keeps its own
    // copy for GetText.
    StatTip(u32 skillId, u32 kind) : m_text(64) {
        const char16_t* coded = TextEncodeIdParams(
            s_kinds[kind].tooltipText, {{TEXT_PARAM_CODED_1, GmCtlSkStatValueText(skillId, kind)}});
        // The extra character is the terminating zero, which readers of the bare pointer from
        // GetText rely on.
        m_text.Append(coded, StrLen(coded) + 1);
    }
    // Matches MakeTip, which constructs the object in memory from MemAlloc: the destructor is
    // called by hand and the memory returned with MemFree. The object must not be used afterwards.
    void Destroy() override {
        this->~StatTip();
        MemFree(this);
    }
    const char16_t* GetText() override { return m_text.Ptr(); }
    bool OnMessage(const FrameMsgHdr*, void*, void*) override { return false; }
    void GetMessages(TArray<u32>*) override {}

private:
    TArray<char16_t> m_text;
};

// Carries the factory together with the arguments that the factory reads back from the same
// record.
struct TipRecord {
    UiTipContentFactory factory;
    u32                 skillId;
    u32                 kind;
};

UiTipContent* MakeTip(const void* createRecord) {
    const auto* record = (const TipRecord*)createRecord;
    return new (MemAlloc(sizeof(StatTip), 0, __FILE__, __LINE__)) StatTip(record->skillId, record->kind);
}

void Create(const FrameMsgHdr* hdr, const GmCtlSkStatCreateParam* param) {
    ASSERT_MSG(param, "msg.createParam");
    // Must come before the kind is used as an index into s_kinds below.
    ASSERT_MSG(param->kind < SKILL_STAT_KIND_NONE, "kind < SKILL_STAT_KIND_NONE");
    const FrameId id = hdr->frameId;
    Stat*         stat = CtlSlotNew<Stat>(hdr);
    *stat              = {id, param->skillId, param->kind};
    CtlImageRecord image{s_iconImageList, s_kinds[param->kind].image};
    // Without an image list the icon child is still created, but with no image.
    FrameCreate(id, ICON_STYLE, GM_CTL_SK_STAT_CHILD_ICON, CtlImageListProc, s_iconImageList ? &image : nullptr, nullptr);
    const FrameId text = FrameCreate(id, TEXT_STYLE, GM_CTL_SK_STAT_CHILD_TEXT, CtlTextProc,
                                     (void*)GmCtlSkStatValueText(param->skillId, param->kind), nullptr);
    FrameSetTextStyle(text, TEXT_STYLE_ID);
    const TipRecord tip{MakeTip, param->skillId, param->kind};
    FrameSetTooltip(id, 0, UiTipDynamicProc, (void*)&tip, sizeof(tip));
}

// Both children are placed through the same margins, so the order counts: the icon gets the full
// area, and the text what remains after 4 is taken off the top.
void Layout(FrameId id, const FrameMsgLayout* msg) {
    float4 m{0, 0, msg->clientSize.x, msg->clientSize.y};
    if (const FrameId icon = FrameGetChild(id, GM_CTL_SK_STAT_CHILD_ICON))
        FrameMarginsPlace(icon, PLACE_FLAGS, &m, nullptr);
    FrameMarginsShrink(ICON_GAP, FRAME_MARGINS_TOP, &m);
    if (const FrameId text = FrameGetChild(id, GM_CTL_SK_STAT_CHILD_TEXT))
        FrameMarginsPlace(text, PLACE_FLAGS, &m, nullptr);
}

// The children stand side by side, so widths add up and the taller one sets the height: 18 x 18
// and 30 x 12 give 48 x 18. A missing child counts as 0.
void Measure(FrameId id, FrameMsgMeasure* msg) {
    const float2 unlimited{0, 0};
    float2 icon{0, 0}, text{0, 0};
    if (const FrameId child = FrameGetChild(id, GM_CTL_SK_STAT_CHILD_ICON))
        FrameMeasureIn(&icon, child, &unlimited);
    if (const FrameId child = FrameGetChild(id, GM_CTL_SK_STAT_CHILD_TEXT))
        FrameMeasureIn(&text, child, &unlimited);
    if (msg->size)
        *msg->size = {icon.x + text.x, std::max(icon.y, text.y)};
}

}  // namespace gmctl_skstat

// Turns a kind into coded text from the skill's data. Kinds without a case of their own, though in
// range, get the same text as no value.
const char16_t* GmCtlSkStatValueText(u32 skillId, u32 kind) {
    using namespace gmctl_skstat;
    ASSERT_MSG(kind < SKILL_STAT_KIND_NONE, "kind < SKILL_STAT_KIND_NONE");
    const SkillData& skill = *ConstSkillGetData(skillId);
    auto number = [](u32 value) { return TextEncodeIdParams(TEXT_NUMBER, {{TEXT_PARAM_VALUE_1, value}}); };
    switch (kind) {
    case SKILL_STAT_KIND_ADRENALINE:
        // Rounds up to whole strikes of 25, as the cost grouping does: 75 gives 99 / 25 = 3, and
        // 76 gives 100 / 25 = 4.
        return number((skill.adrenaline + 24u) / 25u);
    case SKILL_STAT_KIND_FIVE:
        // The number is fixed at 5 and does not depend on the skill.
        return TextEncodeIdParams(TEXT_COMBINED, {{TEXT_PARAM_CODED_1, number(5)}});
    case SKILL_STAT_KIND_ENERGY:
        return number(*ConstSkillGetEnergy(skill.energy));
    case SKILL_STAT_KIND_SACRIFICE:
        return TextEncodeIdParams(TEXT_COMBINED, {{TEXT_PARAM_CODED_1, number(skill.healthSacrifice)}});
    case SKILL_STAT_KIND_ACTIVATION: {
        const Controls::SkillImage::Procs& procs = Controls::SkillImage::GetProcs();
        // The time comes from the SkillImage procedures rather than straight from the skill's
        // record, and a negative one is shown as 0.
        return procs.formatQuarters(std::max(0.0f, procs.getSkillTime(skillId)));
    }
    case SKILL_STAT_KIND_RECHARGE:
        return number(skill.recharge);
    case SKILL_STAT_KIND_UPKEEP:
        return TextEncodeIdParams(TEXT_ONE_NUMBER, {{TEXT_PARAM_VALUE_1, 1}});
    case SKILL_STAT_KIND_EXTRA_COST:
        return number(skill.extraCost);
    default:
        return TextEncodeId(TEXT_NONE);
    }
}

u32 GmCtlSkStatIconImage(u32 kind) {
    ASSERT_MSG(kind < SKILL_STAT_KIND_NONE, "kind < SKILL_STAT_KIND_NONE");
    return gmctl_skstat::s_kinds[kind].image;
}

u32 GmCtlSkStatTooltipText(u32 kind) {
    ASSERT_MSG(kind < SKILL_STAT_KIND_NONE, "kind < SKILL_STAT_KIND_NONE");
    return gmctl_skstat::s_kinds[kind].tooltipText;
}

u32 GmCtlSkStatProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmctl_skstat;
    (void)p2;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_MSG(!s_iconImageList, "!s_iconImageList");
        // Cells of 16 x 16 in art of 128 x 32 make 8 columns and 2 rows, enough for the highest
        // image number in s_kinds, 10.
        const u32 imageDims[2] = {16, 16}, artDims[2] = {128, 32};
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(GM_CTL_SK_STAT_ART, path);
        s_iconImageList = FrameImageListCreateFromArt(19, 7, 18, imageDims, artDims, path, 11);
        return 0;
    }
    case FRAME_MSG_CLASS_SHUTDOWN:
        ASSERT_MSG(s_iconImageList, "s_iconImageList");
        HandleClose(s_iconImageList);
        // Cleared so that a later class init passes its assertion that no list exists.
        s_iconImageList = nullptr;
        return 0;
    case FRAME_MSG_CREATE:
        Create(hdr, (const GmCtlSkStatCreateParam*)(p1 ? *(void* const*)p1 : nullptr));
        return 0;
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<Stat>(hdr);
        return 0;
    case FRAME_MSG_LAYOUT:
        Layout(hdr->frameId, (const FrameMsgLayout*)p1);
        return 0;
    case FRAME_MSG_MEASURE:
        Measure(hdr->frameId, (FrameMsgMeasure*)p1);
        return 0;
    default:
        return 0;
    }
}
