#include "Ui/Controls/UiCtlDistrict.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstMission.h"
#include "Const/ConstUiMsgIds.h"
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

constexpr i32 TERRITORY_NONE = 7;
constexpr u32 LANGUAGE_NONE  = 18;
constexpr u32 MAP_TYPE_INTERNATIONAL = CONST_MISSION_TYPE_INTERNATIONAL;
constexpr u32 WAIT_TYPES = 4;

constexpr u32 CHILD_LIST = 0, CHILD_CONFIRM = 2;  // child 1 is the selection dialog
constexpr u32 CONFIRM_STYLE = 0x254000;
constexpr u32 TEXT_TRAVEL_QUESTION = 1144, TEXT_YES = 25, TEXT_NO = 26;
constexpr u32 TEXT_REGION[6] = {68161, 68162, 68162, 68162, 68163, 68164};
constexpr u32 TEXT_REGION_LANGUAGE = 68160, TEXT_ANY_DISTRICT = 68155, TEXT_DISTRICT_NUMBER = 68157,
              TEXT_TERRITORY_DISTRICT = 68159, TEXT_MORE_DISTRICTS = 68165;

constexpr i32 s_searchOrder[] = {0, 2, 1, 4, 3, 6, 5, GM_REGION_INTERNATIONAL};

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
    const u32* languages = GmRegionGetLanguages(territory, &count);
    return std::vector<u32>(languages, languages + count);
}

bool Allows(u32 accountTerritory, i32 territory) {
    return GmTerritoryAllowsRegion(accountTerritory, territory) != 0;
}

bool ValidDistrict(const UiDistrict& d) {
    return d.territory >= GM_REGION_INTERNATIONAL && d.territory < TERRITORY_NONE && d.language < DISTRICT_COUNT_LANGUAGES;
}

// ---- The control -----------------------------------------------------------------------------
struct Selector {
    FrameId    frameId;
    UiDistrict current;
    UiDistrict shown;
    u32        wait;
};

constexpr UiDistrict NONE_DISTRICT{CONST_MISSIONS, TERRITORY_NONE, LANGUAGE_NONE, -1};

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
    const u32 number = UiCtlDistrictItemKind(value) == UI_CTL_DISTRICT_KIND_NUMBERED ? UiCtlDistrictItemNumber(value) : 0;
    const std::u16string districtText = number ? TextEncodeIdParams(TEXT_DISTRICT_NUMBER, {{TEXT_PARAM_VALUE_1, number}})
                                               : TextEncodeId(TEXT_ANY_DISTRICT);
    return TextEncodeIdParams(TEXT_TERRITORY_DISTRICT,
                              {{TEXT_PARAM_CODED_1, regionText.c_str()}, {TEXT_PARAM_CODED_1 + 1, districtText.c_str()}});
}

UiCtlDistrictEnv Env(const UiDistrict& current) {
    UiCtlDistrictEnv env{};
    const bool known = current.mission < CONST_MISSIONS && ValidDistrict(current);
    env.countsState = known ? DistrictCountsGetState(current.mission, current.territory) : DISTRICT_COUNTS_NONE;
    env.count = env.countsState != DISTRICT_COUNTS_NONE ? DistrictCountsGetCount(current.mission, current.territory, current.language) : 0;
    const i32 text = UiLanguageGet(UI_LANGUAGE_TEXT);
    env.textLanguage = text < 0 ? 0 : (u32)text;
    env.accountTerritory = UiGetAccountTerritory();
    env.internationalMap = current.mission < CONST_MISSIONS && ConstMissionGetClientData(current.mission)->mapType == MAP_TYPE_INTERNATIONAL;
    env.lastTerritory = PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2);
    env.lastLanguage = (u32)PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE);
    return env;
}

u32 ItemOf(const UiDistrict& d) {
    return UiCtlDistrictItemValue(d.territory, d.language, d.instance > 0 ? UI_CTL_DISTRICT_KIND_NUMBERED : UI_CTL_DISTRICT_KIND_ANY,
                                  d.instance > 0 ? (u32)d.instance : 0);
}

FrameId List(const Selector* self) {
    return FrameGetChild(self->frameId, CHILD_LIST);
}

void UpdateEnabled(Selector* self) {
    if (const FrameId list = List(self))
        FrameEnable(list, FrameIsEnabled(self->frameId) && !self->wait);
}

void SetWait(Selector* self, u32 type, bool on) {
    ASSERT_MSG(type < WAIT_TYPES, "waitType < WAIT_TYPES");
    const u32 before = self->wait;
    self->wait = on ? self->wait | (1u << type) : self->wait & ~(1u << type);
    if ((before == 0) != (self->wait == 0))
        UpdateEnabled(self);
}

void Rebuild(Selector* self) {
    const FrameId list = List(self);
    if (!list || !ValidDistrict(self->current))
        return;
    const u32 count = CtlDropListGetCount(list);
    const u32 selected = CtlDropListGetSelection(list);
    const u32 remembered = selected < count ? CtlDropListGetItemValue(list, selected) : 0xFFFFFFFF;
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    const std::vector<u32> items = UiCtlDistrictBuildItems(self->current, self->shown, Env(self->current));
    for (u32 value : items)
        CtlDropListAddItem(list, ItemText(value), value);
    auto at = std::find(items.begin(), items.end(), remembered);
    if (at == items.end())
        at = std::find(items.begin(), items.end(), ItemOf(self->current));
    ASSERT_MSG(at != items.end(), "entryWasFound");
    CtlDropListSetSelection(list, (u32)(at - items.begin()));
}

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

UiDistrict TravelRecord(const Selector* self, UiDistrict d) {
    // Counts exist but none for the language: any district of it.
    if (d.mission < CONST_MISSIONS && DistrictCountsGetState(d.mission, d.territory) != DISTRICT_COUNTS_NONE &&
        d.language < DISTRICT_COUNT_LANGUAGES && !DistrictCountsGetCount(d.mission, d.territory, d.language))
        d.instance = 0;
    (void)self;
    return d;
}

void Travel(Selector* self) {
    UiDistrict d = TravelRecord(self, self->shown);
    FrameBroadcast(UI_MSG_DISTRICT_TRAVEL, &d, nullptr);
    SetWait(self, UI_CTL_DISTRICT_WAIT_TRAVEL, true);
}

void Pick(Selector* self, u32 value) {
    const u32 kind = UiCtlDistrictItemKind(value);
    UiDistrict d{self->current.mission, UiCtlDistrictItemTerritory(value), UiCtlDistrictItemLanguage(value),
                 kind == UI_CTL_DISTRICT_KIND_NUMBERED ? (i32)UiCtlDistrictItemNumber(value) : 0};
    if (kind == UI_CTL_DISTRICT_KIND_MORE) {
        // The selection dialog of regions, languages and numbers is not part of this build.
        LogMsg(LOG_DEBUG, "District selector: the selection dialog is not available in this build");
        Show(self, self->current);
        return;
    }
    Show(self, d);
    if (!(FrameTestStyles(self->frameId, UI_CTL_DISTRICT_STYLE_TRAVEL))) {
        UiDistrict chosen = TravelRecord(self, d);
        FrameNotifyParent(self->frameId, UI_CTL_DISTRICT_NOTIFY_CHOSEN, &chosen, nullptr);
        return;
    }
    const UiDistrict here{MissionCliGetMapId(), (i32)NetGameClientGetRegion(), MissionCliGetDistrictLanguage(),
                          MissionCliGetDistrictNumber()};
    if (d == here)
        return;
    UiMsgBoxCreate create{{TextEncodeId(TEXT_TRAVEL_QUESTION)}, nullptr, nullptr};
    const std::u16string yes = TextEncodeId(TEXT_YES), no = TextEncodeId(TEXT_NO);
    create.acceptText = yes.c_str();
    create.declineText = no.c_str();
    const FrameId box = FrameCreate(self->frameId, CONFIRM_STYLE, CHILD_CONFIRM, UiMsgBoxProc, &create, nullptr);
    if (FrameIsValid(box))
        FrameAddClass(box, UiCtlDlgProc, 0);
    SetWait(self, UI_CTL_DISTRICT_WAIT_CONFIRM, true);
}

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
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    DistrictCountsRequest(c.mission, c.territory);
    SetWait(self, UI_CTL_DISTRICT_WAIT_COUNTS, true);
}

void EndTravelWait(Selector* self) {
    if (!(self->wait & (1u << UI_CTL_DISTRICT_WAIT_TRAVEL)))
        return;
    SetWait(self, UI_CTL_DISTRICT_WAIT_TRAVEL, false);
    Show(self, self->current);
}

}  // namespace

std::vector<u32> UiCtlDistrictBuildItems(const UiDistrict& current, const UiDistrict& shown, const UiCtlDistrictEnv& env) {
    std::vector<u32> items;
    auto add = [&](u32 value) {
        if (std::find(items.begin(), items.end(), value) == items.end())
            items.push_back(value);
    };
    add(UiCtlDistrictItemValue(current.territory, current.language, UI_CTL_DISTRICT_KIND_ANY, 0));
    const u32 n = env.countsState == DISTRICT_COUNTS_NONE ? 1 : std::max<u32>(1, env.count);
    for (u32 number = 1; number <= n; ++number)
        add(UiCtlDistrictItemValue(current.territory, current.language, UI_CTL_DISTRICT_KIND_NUMBERED, number));
    if (current.instance > (i32)n)
        add(UiCtlDistrictItemValue(current.territory, current.language, UI_CTL_DISTRICT_KIND_NUMBERED, (u32)current.instance));
    if (shown.territory != TERRITORY_NONE &&
        (shown.territory != current.territory || shown.language != current.language ||
         (shown.instance > (i32)n && shown.instance != current.instance)))
        add(UiCtlDistrictItemValue(shown.territory, shown.language,
                                   shown.instance > 0 ? UI_CTL_DISTRICT_KIND_NUMBERED : UI_CTL_DISTRICT_KIND_ANY,
                                   shown.instance > 0 ? (u32)shown.instance : 0));
    for (u32 language : TerritoryLanguages(current.territory))
        if (language != current.language && (language == 0 || language == env.textLanguage))
            add(UiCtlDistrictItemValue(current.territory, language, UI_CTL_DISTRICT_KIND_ANY, 0));
    if (!(env.internationalMap && Allows(env.accountTerritory, GM_REGION_INTERNATIONAL))) {
        bool other = false;
        for (i32 territory : s_searchOrder) {
            if (!Allows(env.accountTerritory, territory))
                continue;
            const std::vector<u32> languages = TerritoryLanguages(territory);
            if (languages.empty())
                continue;
            if (territory != current.territory ||
                std::any_of(languages.begin(), languages.end(), [&](u32 l) { return l != current.language; })) {
                other = true;
                break;
            }
        }
        if (other) {
            if (current.territory == GM_REGION_INTERNATIONAL) {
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
        if (!ValidDistrict(d) || d.mission >= CONST_MISSIONS) {
            LogMsg(LOG_ERROR, "District selector: district {map %u, territory %d, language %u, %d} refused", d.mission,
                   d.territory, d.language, d.instance);
            return 0;
        }
        if (d == self->current)
            return 0;
        self->current = d;
        FrameSendMessage(List(self), CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        self->shown = NONE_DISTRICT;
        if (!self->wait)
            Show(self, d);
        else
            Rebuild(self);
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
        } else if (n->childCode == CHILD_CONFIRM && n->notifyId == DLG_MSG_NOTIFY_BTN6) {
            SetWait(self, UI_CTL_DISTRICT_WAIT_CONFIRM, false);
            Travel(self);
        } else if (n->childCode == CHILD_CONFIRM && n->notifyId == DLG_MSG_NOTIFY_BTN4) {
            SetWait(self, UI_CTL_DISTRICT_WAIT_CONFIRM, false);
            Show(self, self->current);
        }
        return 0;
    }
    case UI_MSG_DISTRICT_COUNTS_UPDATED: {
        const u32* words = (const u32*)p1;
        if (self && (self->wait & (1u << UI_CTL_DISTRICT_WAIT_COUNTS)) && words[0] == self->current.mission &&
            (i32)words[1] == self->current.territory) {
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
        if (self && p1 && *(const u32*)p1 == 0)
            EndTravelWait(self);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
