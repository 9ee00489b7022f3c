/*
 * Drives a drop list for choosing a district and a popup dialog for choosing one by region,
 * language and number. The selector keeps two records: the current district, set by its owner, and
 * the shown one, which a pick or the dialog's preview changes until it is confirmed or taken back.
 * Opening a list without fresh counts closes it, requests them and opens it again when the
 * matching update arrives. A pick is reported to the parent or, in travel style, broadcast after a
 * question or the dialog's OK. Wait bits keep the list disabled while a step is pending. Each
 * frame owns a heap record, made on create and deleted on destroy.
 */
#include "Ui/Controls/UiCtlDistrict.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstMission.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Lang/Lang.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/GameLib/GmDistrict.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlMsgBox.h"
#include "Ui/Services/UiDistrictCounts.h"
#include "Ui/Services/UiLanguage.h"
#include "Ui/Services/UiServices.h"

#include <algorithm>

namespace {

// One past the last numbered territory: loops run from 0 to 6, and 7 itself fails ValidDistrict.
// The international territory lies outside that run, so loops over territories have to handle it
// separately.
constexpr i32 TERRITORY_NONE = 7;
constexpr u32 LANGUAGE_NONE  = 18;
constexpr u32 MAP_TYPE_INTERNATIONAL = CONST_MISSION_TYPE_INTERNATIONAL;
// Upper bound for the bit numbers SetWait accepts; a new wait type has to stay below it or raise
// it.
constexpr u32 WAIT_TYPES = 4;
// The district counts refuse a count whose districts the items could not number.
static_assert(UiCtlDistrictItemNumber(DISTRICT_COUNT_MAX) == DISTRICT_COUNT_MAX);

constexpr u32 CHILD_LIST = 0, CHILD_SELECTION_DIALOG = 1, CHILD_CONFIRM = 2;
constexpr u32 CONFIRM_STYLE = 0x254000;
constexpr u32 TEXT_TRAVEL_QUESTION = 1144, TEXT_YES = 25, TEXT_NO = 26;
// Indexed by the result of RegionOf, so it needs an entry for each value from 0 to 5. Regions 1, 2
// and 3 share one text id.
constexpr u32 TEXT_REGION[6] = {68161, 68162, 68162, 68162, 68163, 68164};
constexpr u32 TEXT_REGION_LANGUAGE = 68160, TEXT_ANY_DISTRICT = 68155, TEXT_DISTRICT_NUMBER = 68157,
              TEXT_TERRITORY_DISTRICT = 68159, TEXT_MORE_DISTRICTS = 68165;

// Used only to find out whether the account has an alternative to the current district. The order
// affects how soon that search stops, not which items are offered.
constexpr i32 s_searchOrder[] = {0, 2, 1, 4, 3, 6, 5, GM_REGION_INTERNATIONAL};

// Territories 1, 3 and 4 fall together into region 3, so a region alone does not identify a
// territory. TerritoryOf needs the shown language as well to go back, and the two switches must be
// changed together.
u32 RegionOf(i32 territory) {
    switch (territory) {
    case 0: return 0;
    case 1: case 3: case 4: return 3;
    case 2: return 4;
    case 5: return 2;
    case 6: return 1;
    default: return 5;  // international
    }
}

// The language a territory's districts are shown with.
u32 FixedLanguage(i32 territory, u32 language) {
    // Territories 1, 3, 4, 5 and 6 ignore the language passed in; the others hand it back
    // unchanged. SelectionRecord relies on that pass-through to test whether a territory has a
    // fixed language.
    switch (territory) {
    case 1: return 1;
    case 3: return 6;
    case 4: return 8;
    case 5: case 6: return 7;
    default: return language;
    }
}

std::vector<u32> TerritoryLanguages(i32 territory) {
    u32 count = 0;
    // The count starts at 0, so a territory for which none is reported gives an empty vector,
    // which callers treat as nothing to offer.
    const u32* languages = GmRegionGetLanguages(territory, &count);
    return std::vector<u32>(languages, languages + count);
}

bool Allows(u32 accountTerritory, i32 territory) {
    return GmTerritoryAllowsRegion(accountTerritory, territory) != 0;
}

// Checks only territory and language. The mission is not covered, so callers that use it for a
// lookup compare it with CONST_MISSIONS themselves, and the instance may still be -1, 0 or a
// number.
bool ValidDistrict(const UiDistrict& d) {
    return d.territory >= GM_REGION_INTERNATIONAL && d.territory < TERRITORY_NONE && d.language < DISTRICT_COUNT_LANGUAGES;
}

// ---- The control -----------------------------------------------------------------------------
struct Selector {
    FrameId    frameId;
    // The district last accepted through UI_CTL_DISTRICT_MSG_SET. Picks leave it alone, so it is
    // what the list returns to when a question, dialog or travel ends without a change.
    UiDistrict current;
    // The district the user picked or is previewing. Travel sends this one, so it must not change
    // while the question is open.
    UiDistrict shown;
    // One bit per wait type. The list is usable only while this is 0, so overlapping waits must
    // all end before it is enabled again.
    u32        wait;
};

// Fails the mission and territory range checks, so it stands for no district at all. An instance
// of -1 means none, while 0 means any district and a positive value is a district number.
constexpr UiDistrict NONE_DISTRICT{CONST_MISSIONS, TERRITORY_NONE, LANGUAGE_NONE, -1};

// Builds the label from a region part and a district part. The international region is named
// alone; the others also get a language. For territory 3 the region is 3 and the language is 6
// whatever the item holds, because FixedLanguage overrides it.
const char16_t* ItemText(u32 value) {
    if (UiCtlDistrictItemKind(value) == UI_CTL_DISTRICT_KIND_MORE)
        return TextEncodeId(TEXT_MORE_DISTRICTS);
    const i32 territory = UiCtlDistrictItemTerritory(value);
    const u32 language = UiCtlDistrictItemLanguage(value);
    const u32 region = RegionOf(territory);
    const std::u16string regionText =
        region == 5 ? TextEncodeId(TEXT_REGION[region])
                    : TextEncodeIdParams(TEXT_REGION_LANGUAGE,
                                         {{TEXT_PARAM_CODED_1, std::u16string(TextEncodeId(TEXT_REGION[region])).c_str()},
                                          {TEXT_PARAM_CODED_1 + 1,
                                           std::u16string(TextEncodeId(LangGetTextId(FixedLanguage(territory, language)))).c_str()}});
    // Only numbered items carry a usable number; 0 selects the text for any district below.
    const u32 number = UiCtlDistrictItemKind(value) == UI_CTL_DISTRICT_KIND_NUMBERED ? UiCtlDistrictItemNumber(value) : 0;
    const std::u16string districtText = number ? TextEncodeIdParams(TEXT_DISTRICT_NUMBER, {{TEXT_PARAM_VALUE_1, number}})
                                               : TextEncodeId(TEXT_ANY_DISTRICT);
    return TextEncodeIdParams(TEXT_TERRITORY_DISTRICT,
                              {{TEXT_PARAM_CODED_1, regionText.c_str()}, {TEXT_PARAM_CODED_1 + 1, districtText.c_str()}});
}

// Gathers the outside state UiCtlDistrictBuildItems depends on, so that the item rules work from
// plain values.
UiCtlDistrictEnv Env(const UiDistrict& current) {
    UiCtlDistrictEnv env{};
    // Before the first set message the current record is NONE_DISTRICT, whose mission must not
    // reach the count lookup. In that case the state is none and the count 0.
    const bool known = current.mission < CONST_MISSIONS && ValidDistrict(current);
    env.countsState = known ? DistrictCountsGetState(current.mission, current.territory) : DISTRICT_COUNTS_NONE;
    env.count = env.countsState != DISTRICT_COUNTS_NONE ? DistrictCountsGetCount(current.mission, current.territory, current.language) : 0;
    const i32 text = UiLanguageGet(UI_LANGUAGE_TEXT);
    // A negative language setting would turn into a huge unsigned value, so it is replaced by 0.
    env.textLanguage = text < 0 ? 0 : (u32)text;
    env.accountTerritory = UiGetAccountTerritory();
    env.internationalMap = current.mission < CONST_MISSIONS && ConstMissionGetClientData(current.mission)->mapType == MAP_TYPE_INTERNATIONAL;
    // The preference ending in _2 supplies the territory and the one without the suffix supplies
    // the language. They are used as a pair, and their contents are checked only when the items
    // are built.
    env.lastTerritory = PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2);
    env.lastLanguage = (u32)PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE);
    return env;
}

// Instances of 0 and -1 both give the item for any district. Show and Rebuild find entries by
// comparing this value, so it must be formed exactly as UiCtlDistrictBuildItems forms its items.
u32 ItemOf(const UiDistrict& d) {
    return UiCtlDistrictItemValue(d.territory, d.language, d.instance > 0 ? UI_CTL_DISTRICT_KIND_NUMBERED : UI_CTL_DISTRICT_KIND_ANY,
                                  d.instance > 0 ? (u32)d.instance : 0);
}

FrameId List(const Selector* self) {
    return FrameGetChild(self->frameId, CHILD_LIST);
}

// The list follows the selector's own enabled state as well as the waits, so ending a wait does
// not enable a list whose selector is disabled.
void UpdateEnabled(Selector* self) {
    if (const FrameId list = List(self))
        FrameEnable(list, FrameIsEnabled(self->frameId) && !self->wait);
}

void SetWait(Selector* self, u32 type, bool on) {
    ASSERT_MSG(type < WAIT_TYPES, "waitType < WAIT_TYPES");
    const u32 before = self->wait;
    self->wait = on ? self->wait | (1u << type) : self->wait & ~(1u << type);
    // Only a change between no wait and some wait matters to the list. With wait at 1, setting
    // type 2 gives 5 and changes nothing on screen; the list is enabled again when the last bit is
    // cleared.
    if ((before == 0) != (self->wait == 0))
        UpdateEnabled(self);
}

// Refills the list and keeps the selection where it can. It does nothing until a valid current
// district has been set.
void Rebuild(Selector* self) {
    const FrameId list = List(self);
    if (!list || !ValidDistrict(self->current))
        return;
    const u32 count = CtlDropListGetCount(list);
    const u32 selected = CtlDropListGetSelection(list);
    // The value is remembered rather than the index, because a new count shifts the entries that
    // follow the numbers. It has to be read before the clear.
    const u32 remembered = selected < count ? CtlDropListGetItemValue(list, selected) : 0xFFFFFFFF;
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    const std::vector<u32> items = UiCtlDistrictBuildItems(self->current, self->shown, Env(self->current));
    for (u32 value : items)
        CtlDropListAddItem(list, ItemText(value), value);
    auto at = std::find(items.begin(), items.end(), remembered);
    // If the old value is gone, or nothing was selected, the current district is chosen. Its item
    // is certain to exist, since the builder adds the entry for any district and also the current
    // number when that exceeds the count.
    if (at == items.end())
        at = std::find(items.begin(), items.end(), ItemOf(self->current));
    ASSERT_MSG(at != items.end(), "entryWasFound");
    CtlDropListSetSelection(list, (u32)(at - items.begin()));
}

// Makes a district the shown one and selects its entry. The record is stored before Rebuild
// because the builder adds an extra entry for a shown district outside the current one's usual
// range; without it the search below could find nothing.
void Show(Selector* self, const UiDistrict& d) {
    if (d == self->shown)
        return;
    self->shown = d;
    Rebuild(self);
    const FrameId list = List(self);
    const u32 value = ItemOf(d);
    for (u32 i = 0, n = list ? CtlDropListGetCount(list) : 0; i < n; ++i) {
        if (CtlDropListGetItemValue(list, i) == value) {
            CtlDropListSetSelection(list, i);
            return;
        }
    }
    ASSERT_MSG(false, "entryWasFound");
}

// Turns a district into the form sent to others. If counts are known and the language has 0
// districts, a pick of number 3 becomes instance 0; if no counts are known, the number is kept as
// picked.
UiDistrict TravelRecord(const Selector* self, UiDistrict d) {
    // Counts exist but none for the language: any district of it.
    if (d.mission < CONST_MISSIONS && DistrictCountsGetState(d.mission, d.territory) != DISTRICT_COUNTS_NONE &&
        d.language < DISTRICT_COUNT_LANGUAGES && !DistrictCountsGetCount(d.mission, d.territory, d.language))
        d.instance = 0;
    (void)self;
    return d;
}

void Travel(Selector* self) {
    // Copied before the broadcast, because destroying the frame deletes self and the id could then
    // no longer be read from it.
    const FrameId id = self->frameId;
    UiDistrict d = TravelRecord(self, self->shown);
    FrameBroadcast(UI_MSG_DISTRICT_TRAVEL, &d, nullptr);
    // The window holding the selector may close as the travel goes out.
    if (FrameIsValid(id))
        SetWait(self, UI_CTL_DISTRICT_WAIT_TRAVEL, true);
}

// Handles a choice in the list. The shown district changes at once; the current one stays until
// the owner sets it, so a refusal can go back to it.
void Pick(Selector* self, u32 value) {
    const u32 kind = UiCtlDistrictItemKind(value);
    UiDistrict d{self->current.mission, UiCtlDistrictItemTerritory(value), UiCtlDistrictItemLanguage(value),
                 kind == UI_CTL_DISTRICT_KIND_NUMBERED ? (i32)UiCtlDistrictItemNumber(value) : 0};
    if (kind == UI_CTL_DISTRICT_KIND_MORE)
        d = UiDistrict{self->current.mission, self->current.territory, self->current.language, 0};
    Show(self, d);
    if (kind == UI_CTL_DISTRICT_KIND_MORE) {
        ASSERT_MSG(!FrameGetChild(self->frameId, CHILD_SELECTION_DIALOG), "!FrameGetChild(m_frameId, CHILD_SELECTION_DIALOG)");
        const u32 style = 0x10 | (FrameTestStyles(self->frameId, UI_CTL_DISTRICT_STYLE_TRAVEL) ? UI_CTL_DISTRICT_STYLE_WIDE : 0);
        const FrameId dialog = FrameCreate(self->frameId, style, CHILD_SELECTION_DIALOG, UiCtlDistrictSelectionProc, nullptr, nullptr);
        // The dialog's lists are empty after creation and are filled by this message, so it has to
        // be sent before the user can choose there.
        FrameSendMessage(dialog, UI_CTL_DISTRICT_MSG_SET, &d, nullptr);
        SetWait(self, UI_CTL_DISTRICT_WAIT_DIALOG, true);
        return;
    }
    // Without the travel style the selector only reports the choice: there is no question and no
    // wait, and the parent decides what follows.
    if (!(FrameTestStyles(self->frameId, UI_CTL_DISTRICT_STYLE_TRAVEL))) {
        UiDistrict chosen = TravelRecord(self, d);
        FrameNotifyParent(self->frameId, UI_CTL_DISTRICT_NOTIFY_CHOSEN, &chosen, nullptr);
        return;
    }
    // Compared with where the player is now rather than with self->current, so that no question is
    // asked about travelling to the place already occupied.
    const UiDistrict here{MissionCliGetMapId(), (i32)NetGameClientGetRegion(), MissionCliGetDistrictLanguage(),
                          MissionCliGetDistrictNumber()};
    if (d == here)
        return;
    UiMsgBoxCreate create{{TextEncodeId(TEXT_TRAVEL_QUESTION)}, nullptr, nullptr};
    // The create record holds pointers into these two strings, so they must stay alive until the
    // box has been created.
    const std::u16string yes = TextEncodeId(TEXT_YES), no = TextEncodeId(TEXT_NO);
    create.acceptText = yes.c_str();
    create.declineText = no.c_str();
    const FrameId box = FrameCreate(self->frameId, CONFIRM_STYLE, CHILD_CONFIRM, UiMsgBoxProc, &create, nullptr);
    if (FrameIsValid(box))
        FrameAddClass(box, UiCtlDlgProc, 0);
    // The answer comes back later as a notification from CHILD_CONFIRM, and its handler clears
    // this bit. Until then the list is disabled and the shown district stays the one asked about.
    SetWait(self, UI_CTL_DISTRICT_WAIT_CONFIRM, true);
}

// Fresh counts let the entries be rebuilt in the open list. Otherwise the list is closed, and the
// handler for the counts update fills it and opens it again.
void OnListOpened(Selector* self) {
    const UiDistrict& c = self->current;
    if (c.mission >= CONST_MISSIONS || !ValidDistrict(c))
        return;
    const u32 state = DistrictCountsGetState(c.mission, c.territory);
    ASSERT_MSG(state <= DISTRICT_COUNTS_STALE, "state");
    if (state == DISTRICT_COUNTS_FRESH) {
        Rebuild(self);
        return;
    }
    const FrameId list = List(self);
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
    // This also drops the selection, so when the counts arrive Rebuild has no remembered value and
    // selects the current district.
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    DistrictCountsRequest(c.mission, c.territory);
    SetWait(self, UI_CTL_DISTRICT_WAIT_COUNTS, true);
}

// Several messages can report the end of a travel, so a call without a pending travel does
// nothing. The list then shows the current district: the new one if the owner has set it by now,
// otherwise the one the player tried to leave.
void EndTravelWait(Selector* self) {
    if (!(self->wait & (1u << UI_CTL_DISTRICT_WAIT_TRAVEL)))
        return;
    SetWait(self, UI_CTL_DISTRICT_WAIT_TRAVEL, false);
    Show(self, self->current);
}

// ---- The selection dialog --------------------------------------------------------------------
constexpr u32 SEL_CHILD_OK = 0, SEL_CHILD_CANCEL = 1, SEL_CHILD_DISTRICT = 2, SEL_CHILD_LANGUAGE = 3, SEL_CHILD_REGION = 4;
constexpr u32 SEL_OK_STYLE = 0x44300, SEL_CANCEL_STYLE = 0x42300;
constexpr u32 TEXT_OK = 35, TEXT_OK_WIDE = 687, TEXT_CANCEL = 24, TEXT_INTERNATIONAL_LANGUAGE = 3;
constexpr float SEL_DISTRICT_LIST_HEIGHT = 150;
// Display order of the regions, given as RegionOf values; it does not decide which of them are
// offered.
constexpr u32 s_regionOrder[] = {0, 4, 3, 1, 2, 5};
constexpr u32 NO_SELECTION = 0xFFFFFFFF;

struct Selection {
    FrameId id;
    u32     mission;
    // The instance the dialog was opened with. FillDistricts offers it even when it lies above the
    // known count, so that the starting district can be selected.
    i32     requestedInstance;
    // While true, the three lists are disabled and OK is ignored.
    bool    waitingForDistrictCountUpdate;
};

// Back from a region and a shown language to a territory; TERRITORY_NONE for none.
i32 TerritoryOf(u32 region, u32 language) {
    switch (region) {
    case 0: return 0;
    case 1: return 6;
    case 2: return 5;
    // The three territories of region 3 are told apart by their fixed languages: 6 gives territory
    // 3, 8 gives territory 4, and a missing selection gives TERRITORY_NONE. These numbers must
    // match FixedLanguage.
    case 3: return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : TERRITORY_NONE;
    case 4: return 2;
    case 5: return GM_REGION_INTERNATIONAL;
    default: return TERRITORY_NONE;
    }
}

// Returns the value of the selected entry, not its index. An index outside the list, as after a
// clear, gives NO_SELECTION.
u32 Selected(FrameId list) {
    const u32 index = list ? CtlDropListGetSelection(list) : NO_SELECTION;
    return index < CtlDropListGetCount(list) ? CtlDropListGetItemValue(list, index) : NO_SELECTION;
}

// Leaves the selection as it was and returns false when the value is not in the list, which lets
// callers try one fallback after another.
bool SelectValue(FrameId list, u32 value) {
    for (u32 i = 0, n = CtlDropListGetCount(list); i < n; ++i) {
        if (CtlDropListGetItemValue(list, i) == value) {
            CtlDropListSetSelection(list, i);
            return true;
        }
    }
    return false;
}

// The district of the three lists; the language of a territory with a fixed language is its
// district language (0).
UiDistrict SelectionRecord(const Selection* self) {
    const u32 region = Selected(FrameGetChild(self->id, SEL_CHILD_REGION));
    // The language list is hidden for region 5 and its selection is not consulted; the district
    // language is then 0.
    const u32 shownLanguage = region == 5 ? 0 : Selected(FrameGetChild(self->id, SEL_CHILD_LANGUAGE));
    const i32 territory = TerritoryOf(region, shownLanguage);
    // 0xFFFF is a probe: it comes back unchanged only from a territory without a fixed language.
    // Region 3 with shown language 6 gives territory 3, the probe returns 6, and the recorded
    // language is 0. Region 0 keeps the shown language.
    const u32 language = territory == TERRITORY_NONE ? LANGUAGE_NONE : FixedLanguage(territory, 0xFFFF) == 0xFFFF ? shownLanguage : 0;
    const u32 number = Selected(FrameGetChild(self->id, SEL_CHILD_DISTRICT));
    return UiDistrict{self->mission, territory, language, number == NO_SELECTION ? -1 : (i32)number};
}

void FillRegions(Selection* self) {
    const FrameId list = FrameGetChild(self->id, SEL_CHILD_REGION);
    const u32 previous = Selected(list);
    const u32 account = UiGetAccountTerritory();
    bool offered[6] = {};
    // A region is offered as soon as one of its territories is allowed. The flags keep region 3
    // from being listed three times.
    for (i32 territory = 0; territory < TERRITORY_NONE; ++territory)
        if (Allows(account, territory))
            offered[RegionOf(territory)] = true;
    if (Allows(account, GM_REGION_INTERNATIONAL))
        offered[5] = true;
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    for (u32 region : s_regionOrder)
        if (offered[region])
            CtlDropListAddItem(list, TextEncodeId(TEXT_REGION[region]), region);
    // Preference goes to the earlier selection, then to the region the player is in, then to the
    // first entry. The count check avoids selecting index 0 in an empty list.
    if ((previous == NO_SELECTION || !SelectValue(list, previous)) &&
        !SelectValue(list, RegionOf((i32)NetGameClientGetRegion())) && CtlDropListGetCount(list))
        CtlDropListSetSelection(list, 0);
}

// Depends on the region selection, so it must run after the region list is settled and before
// FillDistricts.
void FillLanguages(Selection* self) {
    const FrameId list = FrameGetChild(self->id, SEL_CHILD_LANGUAGE);
    const u32 previous = Selected(list);
    const u32 region = Selected(FrameGetChild(self->id, SEL_CHILD_REGION));
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    if (region == 5) {
        // The single entry keeps the list from being empty although it is hidden below;
        // EnableLists also leaves it disabled.
        CtlDropListAddItem(list, TextEncodeId(TEXT_INTERNATIONAL_LANGUAGE), 0);
    } else {
        std::vector<u32> languages;
        const u32 account = UiGetAccountTerritory();
        for (i32 territory = 0; territory < TERRITORY_NONE; ++territory) {
            if (RegionOf(territory) != region || !Allows(account, territory))
                continue;
            // The shown language is stored, not the district language. If territories 1, 3 and 4
            // are all allowed and have languages, region 3 offers 1, 6 and 8.
            for (u32 language : TerritoryLanguages(territory))
                languages.push_back(FixedLanguage(territory, language));
        }
        std::sort(languages.begin(), languages.end());
        // A territory with a fixed language adds the same value once for each language it has, and
        // territories may share one. std::unique removes only neighbours, which is why the sort
        // comes first.
        languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
        for (u32 language : languages)
            CtlDropListAddItem(list, TextEncodeId(LangGetTextId(language)), language);
    }
    if (previous == NO_SELECTION || !SelectValue(list, previous))
        CtlDropListSetSelection(list, 0);
    FrameShow(list, region != 5);
}

// Reads the region and language selections through SelectionRecord, so both lists must be filled
// first.
void FillDistricts(Selection* self) {
    const FrameId list = FrameGetChild(self->id, SEL_CHILD_DISTRICT);
    const u32 previous = Selected(list);
    const UiDistrict d = SelectionRecord(self);
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    CtlDropListAddItem(list, TextEncodeId(TEXT_ANY_DISTRICT), 0);
    // Without usable counts, or with a count of 0, district 1 is still offered.
    u32 n = 1;
    if (ValidDistrict(d) && self->mission < CONST_MISSIONS &&
        DistrictCountsGetState(self->mission, d.territory) != DISTRICT_COUNTS_NONE)
        n = std::max<u32>(1, DistrictCountsGetCount(self->mission, d.territory, d.language));
    for (u32 number = 1; number <= n; ++number)
        CtlDropListAddItem(list, TextEncodeIdParams(TEXT_DISTRICT_NUMBER, {{TEXT_PARAM_VALUE_1, number}}), number);
    // With a count of 3 and a requested instance of 7 the entries are any, 1, 2, 3 and 7. A
    // request of 0 or -1 never passes this test.
    if (self->requestedInstance > (i32)n)
        CtlDropListAddItem(list, TextEncodeIdParams(TEXT_DISTRICT_NUMBER, {{TEXT_PARAM_VALUE_1, (u32)self->requestedInstance}}),
                           (u32)self->requestedInstance);
    // The earlier number is kept if the new territory and language also offer it; otherwise the
    // entry for any district is selected.
    if (previous == NO_SELECTION || !SelectValue(list, previous))
        SelectValue(list, 0);
}

void EnableLists(Selection* self) {
    for (u32 code : {SEL_CHILD_DISTRICT, SEL_CHILD_LANGUAGE, SEL_CHILD_REGION}) {
        const FrameId list = FrameGetChild(self->id, code);
        // A list with a single entry leaves nothing to choose, so it is disabled as well.
        FrameEnable(list, !self->waitingForDistrictCountUpdate && CtlDropListGetCount(list) > 1);
    }
}

void Preview(Selection* self) {
    UiDistrict d = SelectionRecord(self);
    // Lets the selector show the choice while the dialog stays open. The record is a local
    // variable, so the receiver has to copy it during the call.
    FrameNotifyParent(self->id, 87, &d, nullptr);
}

void OnDistrictListOpened(Selection* self) {
    ASSERT_MSG(!self->waitingForDistrictCountUpdate, "!m_waitingForDistrictCountUpdate");
    const UiDistrict d = SelectionRecord(self);
    if (!ValidDistrict(d) || self->mission >= CONST_MISSIONS)
        return;
    const FrameId list = FrameGetChild(self->id, SEL_CHILD_DISTRICT);
    if (DistrictCountsGetState(self->mission, d.territory) == DISTRICT_COUNTS_FRESH) {
        FillDistricts(self);
        return;
    }
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    // The territory asked for is not stored. The update handler compares the reply with the
    // current selection, which works because EnableLists disables the region list until the reply
    // is in.
    DistrictCountsRequest(self->mission, d.territory);
    self->waitingForDistrictCountUpdate = true;
    EnableLists(self);
}

}  // namespace

// Builds the entries in display order: the current district's choices, the shown district if it
// lies outside them, other languages, another territory, and last the entry that opens the dialog.
// Each step goes through add, so the first occurrence of a value fixes its place.
std::vector<u32> UiCtlDistrictBuildItems(const UiDistrict& current, const UiDistrict& shown, const UiCtlDistrictEnv& env) {
    std::vector<u32> items;
    auto add = [&](u32 value) {
        // Two steps can produce the same value: when any international district is shown from
        // territory 0, it is added as the shown district and would be added again as the
        // international alternative.
        if (std::find(items.begin(), items.end(), value) == items.end())
            items.push_back(value);
    };
    add(UiCtlDistrictItemValue(current.territory, current.language, UI_CTL_DISTRICT_KIND_ANY, 0));
    // Unknown counts and a count of 0 both leave district 1 on offer.
    const u32 n = env.countsState == DISTRICT_COUNTS_NONE ? 1 : std::max<u32>(1, env.count);
    for (u32 number = 1; number <= n; ++number)
        add(UiCtlDistrictItemValue(current.territory, current.language, UI_CTL_DISTRICT_KIND_NUMBERED, number));
    // The player may be in a district the counts do not cover. With a count of 3 and instance 5
    // the list holds any, 1, 2, 3 and 5.
    if (current.instance > (i32)n)
        add(UiCtlDistrictItemValue(current.territory, current.language, UI_CTL_DISTRICT_KIND_NUMBERED, (u32)current.instance));
    // In the current territory and language, any district and numbers up to n are already listed,
    // as is the current instance. Only a shown district outside that set needs an entry, and Show
    // depends on finding it.
    if (shown.territory != TERRITORY_NONE &&
        (shown.territory != current.territory || shown.language != current.language ||
         (shown.instance > (i32)n && shown.instance != current.instance)))
        add(UiCtlDistrictItemValue(shown.territory, shown.language,
                                   shown.instance > 0 ? UI_CTL_DISTRICT_KIND_NUMBERED : UI_CTL_DISTRICT_KIND_ANY,
                                   shown.instance > 0 ? (u32)shown.instance : 0));
    for (u32 language : TerritoryLanguages(current.territory))
        if (language != current.language && (language == 0 || language == env.textLanguage))
            add(UiCtlDistrictItemValue(current.territory, language, UI_CTL_DISTRICT_KIND_ANY, 0));
    // On an international map, an account that may use the international territory gets neither
    // another territory nor the dialog entry.
    if (!(env.internationalMap && Allows(env.accountTerritory, GM_REGION_INTERNATIONAL))) {
        bool other = false;
        for (i32 territory : s_searchOrder) {
            if (!Allows(env.accountTerritory, territory))
                continue;
            const std::vector<u32> languages = TerritoryLanguages(territory);
            if (languages.empty())
                continue;
            // The current territory counts as an alternative only if it has a second language. An
            // account with one territory and one language therefore gets no further entries.
            if (territory != current.territory ||
                std::any_of(languages.begin(), languages.end(), [&](u32 l) { return l != current.language; })) {
                other = true;
                break;
            }
        }
        if (other) {
            if (current.territory == GM_REGION_INTERNATIONAL) {
                // The stored pair comes from preferences and may be out of range or not allowed
                // for this account. The language is accepted only if GmRegionAllowsLanguage
                // returns it unchanged; otherwise the account's own territory is offered.
                const bool lastValid = env.lastTerritory >= 0 && env.lastTerritory < TERRITORY_NONE &&
                                       env.lastLanguage < DISTRICT_COUNT_LANGUAGES &&
                                       Allows(env.accountTerritory, env.lastTerritory) &&
                                       GmRegionAllowsLanguage(env.lastTerritory, env.lastLanguage) == env.lastLanguage;
                if (lastValid)
                    add(UiCtlDistrictItemValue(env.lastTerritory, env.lastLanguage, UI_CTL_DISTRICT_KIND_ANY, 0));
                else
                    add(UiCtlDistrictItemValue((i32)env.accountTerritory,
                                               GmTerritoryDistrictLanguage((i32)env.accountTerritory, env.textLanguage),
                                               UI_CTL_DISTRICT_KIND_ANY, 0));
            } else if (Allows(env.accountTerritory, GM_REGION_INTERNATIONAL)) {
                add(UiCtlDistrictItemValue(GM_REGION_INTERNATIONAL, 0, UI_CTL_DISTRICT_KIND_ANY, 0));
            }
            add(UI_CTL_DISTRICT_MORE_VALUE);
        }
    }
    return items;
}

u32 UiCtlDistrictProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The frame's parameter slot holds the record. It is null before create and after destroy, so
    // handlers that may run then test self first.
    Selector* self = hdr->param ? (Selector*)*hdr->param : nullptr;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        self = new Selector{id, NONE_DISTRICT, NONE_DISTRICT, 0};
        *hdr->param = self;
        FrameCreate(id, FRAME_STYLE_FILL_PARENT, CHILD_LIST, UiCtlDropListProc, nullptr, u"District");
        for (u32 msg : {UI_MSG_DISTRICT_COUNTS_UPDATED, UI_MSG_PARTY_TRAVEL_ENDED, UI_MSG_PARTY_TRAVEL_STATE,
                        UI_MSG_PREGAME_LEAVE})
            FrameRegisterMessage(id, msg);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete self;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_ENABLE:
        if (self)
            UpdateEnabled(self);
        break;
    case UI_CTL_DISTRICT_MSG_SET: {
        const UiDistrict d = *(const UiDistrict*)p1;
        // A district number above what an item can hold would show and pick another district.
        if (!ValidDistrict(d) || d.mission >= CONST_MISSIONS || d.instance > (i32)DISTRICT_COUNT_MAX) {
            LogMsg(LOG_ERROR, "District selector: district {map %u, territory %d, language %u, %d} refused", d.mission,
                   d.territory, d.language, d.instance);
            return 0;
        }
        // Setting the same district again must not disturb the user's selection or a pending
        // question.
        if (d == self->current)
            return 0;
        const bool otherCounts = d.mission != self->current.mission || d.territory != self->current.territory;
        self->current = d;
        // Counts asked for the district left would never end the wait: their answer is not the
        // current district's.
        if (otherCounts && (self->wait & (1u << UI_CTL_DISTRICT_WAIT_COUNTS)))
            SetWait(self, UI_CTL_DISTRICT_WAIT_COUNTS, false);
        // With the list empty, Rebuild finds no remembered value, so the old district's selection
        // is not carried over to the new one.
        FrameSendMessage(List(self), CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        if (!self->wait) {
            // Show returns early when the district is already the shown one, which would leave the
            // list empty here. Resetting the record forces the refill.
            self->shown = NONE_DISTRICT;
            Show(self, d);
        } else {
            // The question, dialog or travel waited for still concerns the district shown.
            Rebuild(self);
        }
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->childCode == CHILD_LIST && n->notifyId == CTL_DROPLIST_NOTIFY_OPENED) {
            OnListOpened(self);
        } else if (n->childCode == CHILD_LIST && n->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            const u32 index = (u32)(uintptr_t)n->p1;
            if (index != CTL_DROPLIST_INDEX_NULL)
                Pick(self, CtlDropListGetItemValue(List(self), index));
        } else if (n->childCode == CHILD_SELECTION_DIALOG && n->notifyId == 85) {
            // The dialog's wait ends before Travel starts its own. OK in the dialog leads straight
            // to travel, without the question Pick asks.
            SetWait(self, UI_CTL_DISTRICT_WAIT_DIALOG, false);
            Show(self, *(const UiDistrict*)n->p1);
            if (FrameTestStyles(id, UI_CTL_DISTRICT_STYLE_TRAVEL)) {
                Travel(self);
            } else {
                UiDistrict chosen = TravelRecord(self, self->shown);
                FrameNotifyParent(id, UI_CTL_DISTRICT_NOTIFY_CHOSEN, &chosen, nullptr);
            }
        } else if (n->childCode == CHILD_SELECTION_DIALOG && n->notifyId == 86) {
            SetWait(self, UI_CTL_DISTRICT_WAIT_DIALOG, false);
            Show(self, self->current);
        } else if (n->childCode == CHILD_SELECTION_DIALOG && n->notifyId == 87) {
            // A preview changes only the shown district; the dialog is still open, so its wait bit
            // stays set.
            Show(self, *(const UiDistrict*)n->p1);
        } else if (n->childCode == CHILD_CONFIRM && n->notifyId == DLG_MSG_NOTIFY_BTN6) {
            SetWait(self, UI_CTL_DISTRICT_WAIT_CONFIRM, false);
            // Travels to the shown district, which has been the one asked about since Pick opened
            // the question.
            Travel(self);
        } else if (n->childCode == CHILD_CONFIRM && n->notifyId == DLG_MSG_NOTIFY_BTN4) {
            SetWait(self, UI_CTL_DISTRICT_WAIT_CONFIRM, false);
            Show(self, self->current);
        }
        return 0;
    }
    case UI_MSG_DISTRICT_COUNTS_UPDATED: {
        // The first word is the mission and the second the territory. An update for another pair
        // is ignored and the wait goes on.
        const u32* words = (const u32*)p1;
        if (self && (self->wait & (1u << UI_CTL_DISTRICT_WAIT_COUNTS)) && words[0] == self->current.mission &&
            (i32)words[1] == self->current.territory) {
            // Clearing the wait first enables the list, and Rebuild fills it before it is opened.
            SetWait(self, UI_CTL_DISTRICT_WAIT_COUNTS, false);
            Rebuild(self);
            CtlDropListOpen(List(self));
        }
        return 0;
    }
    case UI_MSG_PARTY_TRAVEL_ENDED:
    case UI_MSG_PREGAME_LEAVE:
        if (self)
            EndTravelWait(self);
        return 0;
    case UI_MSG_PARTY_TRAVEL_STATE:
        // Only a state of 0 ends the wait; other values, or a message without data, leave the list
        // disabled.
        if (self && p1 && *(const u32*)p1 == 0)
            EndTravelWait(self);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

u32 UiCtlDistrictSelectionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Selection* self = hdr->param ? (Selection*)*hdr->param : nullptr;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        auto* create = (FrameMsgClassCreate*)p1;
        *create->style |= FRAME_STYLE_POPUP;
        *create->baseProc = UiCtlDlgProc;
        *create->baseFlags = 0;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // Placeholder values until the set message arrives: CONST_MISSIONS keeps the count lookups
        // from running, and -1 requests no extra district entry.
        self = new Selection{id, CONST_MISSIONS, -1, false};
        *hdr->param = self;
        const FrameId ok = FrameCreate(id, SEL_OK_STYLE, SEL_CHILD_OK, UiCtlBtnProc, nullptr, nullptr);
        FrameSetClassFlags(ok, UiCtlBtnProc, UI_CTL_BTN_MIN_100, 0);
        // The selector passes the wide style when it is in travel style, and the OK button then
        // carries a different text.
        CtlBtnSetText(ok, TextEncodeId(hdr->style & UI_CTL_DISTRICT_STYLE_WIDE ? TEXT_OK_WIDE : TEXT_OK));
        const FrameId cancel = FrameCreate(id, SEL_CANCEL_STYLE, SEL_CHILD_CANCEL, UiCtlBtnProc, nullptr, nullptr);
        FrameSetClassFlags(cancel, UiCtlBtnProc, UI_CTL_BTN_MIN_100, 0);
        CtlBtnSetText(cancel, TextEncodeId(TEXT_CANCEL));
        for (u32 code : {SEL_CHILD_DISTRICT, SEL_CHILD_LANGUAGE, SEL_CHILD_REGION})
            FrameCreate(id, 0, code, UiCtlDropListProc, nullptr, nullptr);
        CtlDropListSetMaxHeight(FrameGetChild(id, SEL_CHILD_DISTRICT), SEL_DISTRICT_LIST_HEIGHT);
        FrameRegisterMessage(id, UI_MSG_DISTRICT_COUNTS_UPDATED);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete self;
        *hdr->param = nullptr;
        break;
    case UI_CTL_DISTRICT_MSG_SET: {
        const UiDistrict d = *(const UiDistrict*)p1;
        self->mission = d.mission;
        // Must be stored before FillDistricts runs, since that is where a number above the count
        // gets its entry.
        self->requestedInstance = d.instance;
        FillRegions(self);
        // Each list is filled from the selection in the one before it, so the order is region,
        // language, district, with the wanted value selected before the next fill.
        const bool region = SelectValue(FrameGetChild(id, SEL_CHILD_REGION), RegionOf(d.territory));
        FillLanguages(self);
        const FrameId languages = FrameGetChild(id, SEL_CHILD_LANGUAGE);
        // A language is looked for only once the region matched. Region 5 needs no search, because
        // its language list holds a single entry.
        const bool language = region && (RegionOf(d.territory) == 5 ||
                                         SelectValue(languages, FixedLanguage(d.territory, d.language)));
        // The servers' district need not be one the account may pick (another territory's, or a
        // language its territory lacks): the lists then start from what they offer.
        if (!language)
            LogMsg(LOG_ERROR,
                   "District selector: district {map %u, territory %d, language %u} not offered to the account",
                   d.mission, d.territory, d.language);
        FillDistricts(self);
        // This value is in the list even if the region or language was refused: 0 and 1 are added
        // each time, and a higher number is either within the count or added as the requested one.
        const bool district = SelectValue(FrameGetChild(id, SEL_CHILD_DISTRICT), d.instance > 0 ? (u32)d.instance : 0);
        ASSERT_MSG(district, "district");
        EnableLists(self);
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->childCode == SEL_CHILD_OK && n->notifyId == CTLBTN_NOTIFY_CLICKED) {
            // The district list stays empty until the counts it asked for come: no district is
            // chosen yet.
            if (self->waitingForDistrictCountUpdate)
                return 0;
            UiDistrict d = SelectionRecord(self);
            ASSERT_MSG(CONST_MISSIONS != d.mission, "MISSIONS != district.mission");
            ASSERT_MSG(TERRITORY_NONE != d.territory, "TERRITORIES != district.territory");
            ASSERT_MSG(LANGUAGE_NONE != d.language, "LANGUAGES != district.language");
            ASSERT_MSG(-1 != d.instance, "(unsigned)-1 != district.instance");
            FrameNotifyParent(id, 85, &d, nullptr);
            // The parent may start a travel during the notification, and that can close this
            // dialog too. From here on self may be deleted, so only the copied id is used.
            if (FrameIsValid(id))
                FrameDestroy(id);
            return 0;
        }
        if (n->childCode == SEL_CHILD_CANCEL && n->notifyId == CTLBTN_NOTIFY_CLICKED) {
            FrameNotifyParent(id, 86, nullptr, nullptr);
            if (FrameIsValid(id))
                FrameDestroy(id);
            return 0;
        }
        if (n->notifyId == CTL_DROPLIST_NOTIFY_OPENED && n->childCode == SEL_CHILD_DISTRICT) {
            OnDistrictListOpened(self);
            return 0;
        }
        if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            if (n->childCode == SEL_CHILD_REGION) {
                // A new region can invalidate both the language and the number, a new language
                // only the number. The lists are brought up to date before the preview reads them.
                FillLanguages(self);
                FillDistricts(self);
            } else if (n->childCode == SEL_CHILD_LANGUAGE) {
                FillDistricts(self);
            }
            EnableLists(self);
            Preview(self);
            return 0;
        }
        break;
    }
    case UI_MSG_DISTRICT_COUNTS_UPDATED: {
        const u32* words = (const u32*)p1;
        const UiDistrict d = SelectionRecord(self);
        // Only the reply for the mission and the selected territory ends the wait. The district
        // list was cleared when the counts were requested, so the refill selects any district.
        if (self->waitingForDistrictCountUpdate && words[0] == self->mission && (i32)words[1] == d.territory) {
            self->waitingForDistrictCountUpdate = false;
            FillDistricts(self);
            EnableLists(self);
            CtlDropListOpen(FrameGetChild(id, SEL_CHILD_DISTRICT));
        }
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const float2 size = ((const FrameMsgLayout*)p1)->clientSize;
        float buttonHeight = 0;
        float x = size.x;
        // Buttons are placed from the right edge inwards, so Cancel ends up rightmost. With a
        // width of 400 and two buttons of 100, Cancel starts at 300 and OK at 200.
        for (u32 code : {SEL_CHILD_CANCEL, SEL_CHILD_OK}) {
            const FrameId button = FrameGetChild(id, code);
            float2 wanted{0, 0};
            FrameMeasureIn(&wanted, button, &size);
            x -= wanted.x;
            const float2 pos{x, 0};
            FramePlaceBottomLeft(button, &pos, &wanted);
            buttonHeight = std::max(buttonHeight, wanted.y);
        }
        float right = size.x;
        // The lists sit above the buttons, also from the right. A hidden language list takes no
        // room, and its share goes to the region list.
        for (u32 code : {SEL_CHILD_DISTRICT, SEL_CHILD_LANGUAGE}) {
            const FrameId list = FrameGetChild(id, code);
            if (!FrameIsShown(list))
                continue;
            float2 wanted{0, 0};
            FrameMeasureIn(&wanted, list, &size);
            right -= wanted.x;
            const float2 pos{right, buttonHeight};
            FramePlaceBottomLeft(list, &pos, &wanted);
        }
        const FrameId region = FrameGetChild(id, SEL_CHILD_REGION);
        float2 wanted{0, 0};
        FrameMeasureIn(&wanted, region, &size);
        // The region list takes whatever width is left: 400 less 120 for the district and 80 for
        // the language leaves 200. The lower bound of 0 prevents a negative width when the dialog
        // is too narrow.
        const float2 pos{0, buttonHeight}, regionSize{std::max(0.0f, right), wanted.y};
        FramePlaceBottomLeft(region, &pos, &regionSize);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto* measure = (FrameMsgMeasure*)p1;
        const float2 available{measure->availableWidth, measure->availableHeight};
        float listWidth = 0, listHeight = 0, buttonWidth = 0, buttonHeight = 0;
        for (u32 code : {SEL_CHILD_DISTRICT, SEL_CHILD_LANGUAGE, SEL_CHILD_REGION}) {
            const FrameId list = FrameGetChild(id, code);
            // Has to skip the same hidden list as the layout does, or the dialog would reserve
            // width that nothing fills.
            if (code == SEL_CHILD_LANGUAGE && !FrameIsShown(list))
                continue;
            float2 wanted{0, 0};
            FrameMeasureIn(&wanted, list, &available);
            listWidth += wanted.x;
            listHeight = std::max(listHeight, wanted.y);
        }
        for (u32 code : {SEL_CHILD_OK, SEL_CHILD_CANCEL}) {
            float2 wanted{0, 0};
            FrameMeasureIn(&wanted, FrameGetChild(id, code), &available);
            buttonWidth += wanted.x;
            buttonHeight = std::max(buttonHeight, wanted.y);
        }
        *measure->size = {std::max(listWidth, buttonWidth), listHeight + buttonHeight};
        // The size is complete at this point, so the base procedure is not asked to measure.
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
