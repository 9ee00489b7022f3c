// The web link: a text button over the whole frame whose click opens the page of what it links
// to, with that page's address (its host, for the wiki) as tooltip.
#include "Ui/Controls/UiCtlWebLink.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Services/UiServices.h"


namespace uictl_weblink {

// The single child; layout, measuring, tooltip and label messages all look it up by this code.
constexpr u32 CHILD_BUTTON = 0;
constexpr u32 BUTTON_STYLE = 0x300;
constexpr u32 LABEL_TEXT = 3;
constexpr u32 DEFAULT_URL_ID = 4;
constexpr u32 WIKI_URL_ID = 20;
constexpr u32 TOOLTIP_TEXT = 8;  // takes the address as its literal
constexpr u32 TOOLTIP_STYLE = 0x2000;
constexpr u32 PLACE_FILL = 0xC4;
constexpr float TALL_EXTRA = 8;
// The address: scheme, the wiki's host, its path and the longest page name.
constexpr u32 ADDRESS_CHARS = 16 + URL_HOST_CHARS + 16 + UI_CTL_WEB_LINK_PAGE_CHARS;

enum LinkType : u32 {
    LINK_URL,
    LINK_CHALLENGE,
    LINK_GUILD,
    LINK_MAP,
    LINK_SKILL,
    LINK_PROFESSION,
    LINK_TYPES,
};

// What the link points to, kept as type and values. The address is not stored: the tooltip, the
// availability test and a click each build it anew through BuildAddress.
struct WebLink {
    FrameId          m_frameId = 0;
    // Starts at 1 so that the first SetLink, made during creation, notifies the parent only if the
    // address can't be built.
    u32              m_pageIsAvailable = 1;
    // LINK_TYPES means not set yet; BuildAddress asserts against it, and Create replaces it
    // through SetLink.
    u32              m_linkType = LINK_TYPES;
    // Holds the terminator too once set, so a usable name has a count above 1. Used by guild links
    // only.
    TArray<char16_t> m_guildName{128};
    u32              m_value = 0;   // URL id, challenge, map, skill or profession id
    u32              m_value2 = 0;  // map links: 0 outpost, 1 mission or explorable area

    // The caller names the type it expects, because the same number means a different id for each
    // link type.
    u32 Get(LinkType requiredType) const {
        ASSERT_MSG(requiredType == m_linkType, "requiredType == m_linkType");
        return m_value;
    }
};

WebLink* Ptr(const FrameMsgHdr* hdr) {
    ASSERT_MSG(hdr->param && *hdr->param, "ptr");
    return (WebLink*)*hdr->param;
}

// The page name of a game object; false when it does not fit its buffer.
bool FormatPage(const WebLink& link, char* page, u32 chars) {
    switch (link.m_linkType) {
    case LINK_CHALLENGE:
        StrPrintf(page, chars, "Game_link:Quest_%u", link.Get(LINK_CHALLENGE));
        return true;
    case LINK_GUILD: {
        // The count includes the terminator, so 1 would be an empty name.
        ASSERT_MSG(link.m_guildName.Count() > 1, "guildName[0]");
        // Spaces are replaced in a copy, which leaves the stored name as the caller gave it.
        TArray<char16_t> name(128);
        name.Assign(link.m_guildName);
        for (char16_t& c : name) {
            if (c == u' ')
                c = u'_';
        }
        // The name is converted to UTF-8 first, since the escaping works on a char string; each
        // buffer is allocated at the size its helper reports.
        const u32 utf8Bytes = StrUtf8Bytes(name.Ptr());
        char* utf8 = (char*)MemAlloc(utf8Bytes, 0, __FILE__, __LINE__);
        StrUtf8Encode(utf8, name.Ptr(), utf8Bytes);
        const u32 escapedChars = UrlEscapeSize(utf8);
        char* escaped = (char*)MemAlloc(escapedChars, 0, __FILE__, __LINE__);
        UrlEscape(escaped, utf8, escapedChars);
        const u32 written = StrPrintf(page, chars, "Guild:%s", escaped);
        // "Guild:" is 6 characters, so an escaped name of 10 must give 16. Any other count means
        // the page name was not written whole. The length is read before the buffers are freed.
        const bool fits = written == 6 + StrLen(escaped);
        MemFree(escaped);
        MemFree(utf8);
        return fits;
    }
    case LINK_MAP: {
        const u32 mapId = link.Get(LINK_MAP);
        // The map id alone does not settle the page: value2 0 gives the outpost page, and for 1
        // the map's own type picks between explorable area and mission.
        if (link.m_value2 == 0)
            StrPrintf(page, chars, "Game_link:Outpost_%u", mapId);
        else if (ConstMissionGetClientData(mapId)->mapType == 2)
            StrPrintf(page, chars, "Game_link:Explorable_%u", mapId);
        else
            StrPrintf(page, chars, "Game_link:Mission_%u", mapId);
        return true;
    }
    case LINK_SKILL:
        StrPrintf(page, chars, "Game_link:Skill_%u", link.Get(LINK_SKILL));
        return true;
    case LINK_PROFESSION:
        StrPrintf(page, chars, "Game_link:Skills_for_profession_%u", link.Get(LINK_PROFESSION));
        return true;
    // LINK_URL ends up here as well: it has no page name, and BuildAddress handles it before
    // calling FormatPage.
    default:
        ASSERT_MSG(false, "LINK_TYPES != m_linkType");
        return false;
    }
}

// The address the link opens; false when the page name does not fit (nothing is written then).
bool BuildAddress(const WebLink& link, char* url, u32 chars) {
    ASSERT_MSG(url, "urlText");
    ASSERT_MSG(chars, "charCount");
    ASSERT_MSG(LINK_TYPES != link.m_linkType, "LINK_TYPES != m_linkType");
    // Emptied first, so a failed page name leaves an empty string and the assertion at the end can
    // tell that an address was written.
    url[0] = 0;
    if (link.m_linkType == LINK_URL) {
        UrlGet(link.Get(LINK_URL), chars, url);
    } else {
        char page[UI_CTL_WEB_LINK_PAGE_CHARS];
        if (!FormatPage(link, page, ARRAY_COUNT(page)))
            return false;
        // The page name is only the last part; the host and path around it come from the entry for
        // WIKI_URL_ID.
        UrlGetPage(WIKI_URL_ID, page, chars, url);
    }
    ASSERT_MSG(url[0], "urlText[0]");
    return true;
}

// The address as the tooltip shows it: without its scheme, and only the host for the wiki.
void TooltipOf(const char* url, TArray<char16_t>* out) {
    const char* rest = url;
    // The comparison ignores case and yields 0 on a match; 7 and 8 are the lengths of the two
    // prefixes. An address with neither is kept from its start.
    if (!StrCmpI(rest, "http://", 7))
        rest += 7;
    else if (!StrCmpI(rest, "https://", 8))
        rest += 8;
    u32 len = StrLen(rest);
    // The first slash after the scheme ends the host. Without a slash the whole rest is shown.
    if (StrStr(rest, "wiki.")) {
        if (const char* slash = StrChr(rest, '/'))
            len = (u32)(slash - rest);
    }
    out->Clear();
    // Widened byte by byte. The cast to u8 prevents sign extension: byte 0xE9 becomes 0x00E9 and
    // not 0xFFE9.
    for (u32 i = 0; i < len; ++i)
        out->Add((char16_t)(u8)rest[i]);
    // The caller passes the array on as a plain string, so it needs its terminator.
    out->Add(0);
}

// Makes the button's tooltip match the current link. It runs after each SetLink and on a language
// change, and removes the tooltip when there is no address to show.
void UpdateTooltip(WebLink* link) {
    const FrameId button = FrameGetChild(link->m_frameId, CHILD_BUTTON);
    if (!button)
        return;
    char url[ADDRESS_CHARS];
    // An unavailable page is not built again; otherwise the build both tests and fills url.
    if (!link->m_pageIsAvailable || !BuildAddress(*link, url, ARRAY_COUNT(url))) {
        FrameClearTooltip(button);
        return;
    }
    TArray<char16_t> shown(128);
    TooltipOf(url, &shown);
    const char16_t* coded = TextEncodeIdParams(TOOLTIP_TEXT, {{TEXT_PARAM_LITERAL_1, shown.Ptr()}});
    // The size is in bytes and includes the terminator: 20 coded characters give (20 + 1) * 2 =
    // 42.
    FrameSetTooltip(button, TOOLTIP_STYLE, UiTipTextProc, (void*)coded, (StrLen(coded) + 1) * (u32)sizeof(char16_t));
}

// Stores what the link now points to and whether its page can be opened, telling the parent
// when that changed.
void SetLink(WebLink* link, LinkType type, u32 value, u32 value2, const char16_t* guildName) {
    // Kept in a local because the parent may destroy this frame, and link with it, while it is
    // being notified.
    const FrameId id = link->m_frameId;
    // Another type drops the old guild name, so it can't linger behind a skill or map link.
    if (type != link->m_linkType) {
        link->m_guildName.Clear();
        link->m_linkType = type;
    }
    if (guildName) {
        link->m_guildName.Clear();
        link->m_guildName.Append(guildName, StrLen(guildName) + 1);
    }
    // The values must be stored before BuildAddress, which reads them from link.
    link->m_value = value;
    link->m_value2 = value2;
    const u32 wasAvailable = link->m_pageIsAvailable;
    // Only the success of the build matters here; the text itself is discarded.
    char url[ADDRESS_CHARS];
    link->m_pageIsAvailable = BuildAddress(*link, url, ARRAY_COUNT(url)) ? 1 : 0;
    // Only a change is reported: going from one guild name that is too long to another sends
    // nothing, and the next link that fits sends p1 1.
    if (wasAvailable != link->m_pageIsAvailable) {
        FrameNotifyParent(id, UI_CTL_WEB_LINK_NOTIFY_AVAILABLE, CtlArg(link->m_pageIsAvailable), nullptr);
        if (!FrameIsValid(id))
            return;
    }
    UpdateTooltip(link);
}

// Sets up the state, then the button, then the default link. The button has to exist before
// SetLink, whose UpdateTooltip looks it up and does nothing without it.
void Create(const FrameMsgHdr* hdr, void* const* createParam) {
    ASSERT_MSG(!createParam || !*createParam, "!*hdr.param");
    const FrameId id = hdr->frameId;
    WebLink*      link = CtlSlotNew<WebLink>(hdr);
    link->m_frameId    = id;
    FrameCreate(id, BUTTON_STYLE, CHILD_BUTTON, CtlTextBtnProc, (void*)TextEncodeId(LABEL_TEXT), nullptr);
    SetLink(link, LINK_URL, DEFAULT_URL_ID, 0, nullptr);
    // SetLink may have notified the parent, so the frame is checked again before it is used.
    if (FrameIsValid(id))
        FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
}

void OnNotify(WebLink* link, const FrameMsgNotify* notify) {
    if (notify->childCode != CHILD_BUTTON)
        return;
    // The address is built at the moment of the click, so it follows the link last set.
    if (notify->notifyId == CTL_TEXTBTN_NOTIFY_CLICK) {
        // A link whose page name did not fit stays shown but opens nothing.
        if (!link->m_pageIsAvailable)
            return;
        char url[ADDRESS_CHARS];
        if (BuildAddress(*link, url, ARRAY_COUNT(url)))
            UiOpenUrl(url);
    } else if (notify->notifyId == CTL_TEXTBTN_NOTIFY_TEXT_READY) {
        // Passes the button's request code on unchanged, so the parent can match it to its own
        // request.
        FrameNotifyParent(link->m_frameId, UI_CTL_WEB_LINK_NOTIFY_LABEL_READY, notify->p1, nullptr);
    }
}

}  // namespace uictl_weblink

// There is no base procedure to call, so messages not handled here simply return 0. Each setter
// checks its argument and then goes through SetLink, which keeps availability, notification and
// tooltip in step.
u32 UiCtlWebLinkProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictl_weblink;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        Create(hdr, (void* const*)p1);
        return 0;
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<WebLink>(hdr);
        return 0;
    // The tooltip holds text encoded earlier, so it is built again for the new language.
    case FRAME_MSG_LANGUAGE:
        UpdateTooltip(Ptr(hdr));
        return 0;
    case FRAME_MSG_NOTIFY:
        OnNotify(Ptr(hdr), (const FrameMsgNotify*)p1);
        return 0;
    case FRAME_MSG_LAYOUT: {
        const auto* msg = (const FrameMsgLayout*)p1;
        float4 m{0, 0, msg->clientSize.x, msg->clientSize.y};
        if (const FrameId button = FrameGetChild(id, CHILD_BUTTON))
            FrameMarginsPlace(button, PLACE_FILL, &m, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        float2 size{0, 0};
        if (const FrameId button = FrameGetChild(id, CHILD_BUTTON))
            FrameMeasure(&size, button);
        // The extra height is added to the button's own, so a label measuring 20 gives 28; without
        // a button the result is 8.
        if (FrameTestStyles(id, UI_CTL_WEB_LINK_STYLE_TALL))
            size.y += TALL_EXTRA;
        if (msg->size)
            *msg->size = size;
        return 0;
    }
    case UI_CTL_WEB_LINK_MSG_SET_URL: {
        const u32 urlId = (u32)(unsigned_ptr)p1;
        ASSERT_MSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
        ASSERT_MSG(urlId < URL_ID_COUNT, "urlId < URL_IDS");
        SetLink(Ptr(hdr), LINK_URL, urlId, 0, nullptr);
        return 0;
    }
    case UI_CTL_WEB_LINK_MSG_SET_CHALLENGE: {
        const u32 challengeId = (u32)(unsigned_ptr)p1;
        ASSERT_MSG(challengeId < UI_CTL_WEB_LINK_CHALLENGES, "challengeId < CHALLENGES");
        SetLink(Ptr(hdr), LINK_CHALLENGE, challengeId, 0, nullptr);
        return 0;
    }
    // A guild has no number, so both values are 0 and the name carries the link. An empty name is
    // ruled out here because FormatPage requires at least one character.
    case UI_CTL_WEB_LINK_MSG_SET_GUILD: {
        const auto* guildName = (const char16_t*)p1;
        ASSERT_MSG(guildName, "guildName");
        ASSERT_MSG(guildName[0], "guildName[0]");
        SetLink(Ptr(hdr), LINK_GUILD, 0, 0, guildName);
        return 0;
    }
    // The record is read only during the message; its two numbers are copied into the link.
    case UI_CTL_WEB_LINK_MSG_SET_MAP: {
        const auto* msg = (const UiCtlWebLinkMap*)p1;
        ASSERT_MSG(msg, "msg");
        ASSERT_MSG(msg->missionId < CONST_MISSIONS, "msg.missionId < MISSIONS");
        ASSERT_MSG(msg->missionMap < UI_CTL_WEB_LINK_MAP_KINDS, "msg.missionMap < MISSION_MAPS");
        SetLink(Ptr(hdr), LINK_MAP, msg->missionId, msg->missionMap, nullptr);
        return 0;
    }
    case UI_CTL_WEB_LINK_MSG_SET_SKILL: {
        const u32 skillId = (u32)(unsigned_ptr)p1;
        ASSERT_MSG(skillId < UI_CTL_WEB_LINK_SKILLS, "skillId < SKILLS");
        SetLink(Ptr(hdr), LINK_SKILL, skillId, 0, nullptr);
        return 0;
    }
    case UI_CTL_WEB_LINK_MSG_SET_PROFESSION: {
        const u32 professionId = (u32)(unsigned_ptr)p1;
        ASSERT_MSG(professionId < UI_CTL_WEB_LINK_PROFESSIONS, "professionId < CHAR_PROFESSIONS");
        SetLink(Ptr(hdr), LINK_PROFESSION, professionId, 0, nullptr);
        return 0;
    }
    // Returns a terminated string in every case: the array gets length + 1 places and a leading 0,
    // so with no button, or before the text is decoded, the result is "".
    case UI_CTL_WEB_LINK_MSG_GET_LABEL: {
        auto* decodedText = (TArray<char16_t>*)p2;
        ASSERT_MSG(decodedText, "decodedText");
        decodedText->Clear();
        const FrameId button = FrameGetChild(id, CHILD_BUTTON);
        u32 length = 0;
        if (button)
            FrameSendMessage(button, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, &length, nullptr);
        decodedText->SetCount(length + 1);
        (*decodedText)[0] = 0;
        if (button && length)
            CtlTextBtnGetText(button, decodedText->Ptr(), length + 1);
        return 0;
    }
    case UI_CTL_WEB_LINK_MSG_GET_AVAILABLE: {
        auto* pageIsAvailable = (u32*)p2;
        ASSERT_MSG(pageIsAvailable, "pageIsAvailable");
        *pageIsAvailable = Ptr(hdr)->m_pageIsAvailable;
        return 0;
    }
    // The label is independent of the link: SetLink never touches it, so a caller that changes the
    // target sets a fitting label itself.
    case UI_CTL_WEB_LINK_MSG_SET_LABEL:
        if (const FrameId button = FrameGetChild(id, CHILD_BUTTON))
            CtlTextBtnSetCodedText(button, (const char16_t*)p1);
        return 0;
    default:
        return 0;
    }
}
