// The root frame: keys, web addresses with their confirmation, and the play-time reminder.
#include "Ui/UiRoot.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Comm/Comm.h"
#include "Const/ConstUiMsgIds.h"
#include "Const/Programmer/ConstTime.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Text/Text.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlMsgBox.h"
#include "Ui/DnStat.h"
#include "Ui/Services/UiLanguage.h"
#include "Ui/UiContext.h"
#include "Ui/UiScreen.h"
#include "Ui/UiStartServices.h"

#include <cstring>
#include <string>

namespace {

constexpr u32 URL_BOX_STYLE = 0x2B000;  // buttons 2 and 5, the check box, icon 2
constexpr u32 CHAT_CHANNEL_REMINDER = 2;

u32     s_count;
bool    s_interfaceHidden;
bool    s_captureDue;
std::string s_urlCopy;  // the address the confirmation box asks about
u32 OpenInBrowser(const char* url) {
    return UrlOpen(url);
}
u32 (*s_urlOpen)(const char*) = OpenInBrowser;

bool IsWiki(const char* url) {
    return std::strstr(url, "wiki.") != nullptr;
}

u32 WarningPref(const char* url) {
    return IsWiki(url) ? PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI : PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC;
}

void Decline(const char* url) {
    FrameBroadcast(UI_MSG_URL_DECLINED, (void*)url, nullptr);
}

// Hands the address to the browser; a full-screen game first steps aside.
void OpenNow(const char* url) {
    if (GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN) {
        const UiStartServices& services = UiGetStartServices();
        if (services.windowMinimize)
            services.windowMinimize();
    }
    const u32 result = s_urlOpen(url);
    if (result != URL_OPEN_STARTED) {
        LogMsg(LOG_ERROR, "Web address: the browser could not be started (%u)", result);
        Decline(url);
        return;
    }
    FrameBroadcast(UI_MSG_URL_OPENED, (void*)url, nullptr);
}

void Confirm(FrameId root, const char* url) {
    if (const FrameId old = FrameGetChild(root, UI_ROOT_CHILD_URL_CONFIRM))
        FrameDestroy(old);
    s_urlCopy = url;
    const char16_t* text = TextEncodeId(UI_ROOT_TEXT_URL_QUESTION);
    if (IsWiki(url))
        text = TextConcatId(TextConcatId(text, UI_ROOT_TEXT_URL_SEPARATOR), UI_ROOT_TEXT_URL_WIKI);
    UiMsgBoxCreate create{{text}, nullptr, nullptr};
    const FrameId box = FrameCreate(root, URL_BOX_STYLE, UI_ROOT_CHILD_URL_CONFIRM, UiMsgBoxProc, &create, nullptr);
    if (!FrameIsValid(box))
        return;
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMessage(box, DLG_MSG_MSG_SET_CHECKED, nullptr, nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_CHECK_TEXT, (void*)TextEncodeId(UI_ROOT_TEXT_URL_CHECK), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN5_TEXT, (void*)TextEncodeId(UI_ROOT_TEXT_OK), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN2_TEXT, (void*)TextEncodeId(UI_ROOT_TEXT_CANCEL), nullptr);
}

void OpenUrl(FrameId root, const char* url) {
    if (!UiRootIsUrlAcceptable(url)) {
        LogMsg(LOG_ERROR, "Web address refused: only http and https addresses are opened");
        Decline(url ? url : "");
        return;
    }
    if (PrefGetFlag(WarningPref(url)))
        Confirm(root, url);
    else
        OpenNow(url);
}

void OnConfirmAnswer(FrameId box, u32 notifyId) {
    if (notifyId == DLG_MSG_NOTIFY_BTN5) {
        ASSERT_MSG(!s_urlCopy.empty(), "urlCopy");
        const std::string url = s_urlCopy;
        u32 checked = 0;
        FrameSendMessage(box, DLG_MSG_MSG_GET_CHECKED, nullptr, &checked);
        if (checked)
            PrefSetFlag(WarningPref(url.c_str()), 0);
        OpenNow(url.c_str());
    } else if (notifyId == DLG_MSG_NOTIFY_BTN2) {
        const std::string url = s_urlCopy;
        Decline(url.c_str());
    } else if (notifyId == FRAME_NOTIFY_DESTROYED) {
        s_urlCopy.clear();
    }
}

void ToggleInterface() {
    s_interfaceHidden = !s_interfaceHidden;
    const UiStartServices& services = UiGetStartServices();
    if (s_interfaceHidden) {
        FrameShowUi(0);
        if (services.agentViewResume)
            services.agentViewResume();
    } else {
        FrameShowUi(1);
        if (services.agentViewSuspend)
            services.agentViewSuspend();
    }
}

void OnKeyDown(FrameId root, const FrameMsgKey* key) {
    switch (key->key) {
    case UI_ROOT_KEY_SCREENSHOT:
        UiScreenshotRequest((key->modifiers & FRAME_MODIFIER_SHIFT) != 0);
        if (!s_captureDue) {
            s_captureDue = true;
            FrameRegisterMessage(root, FRAME_MSG_RENDER_END);
        }
        break;
    case UI_ROOT_KEY_LANGUAGE: UiLanguageToggle(); break;
    case UI_ROOT_KEY_HIDE_UI:
        if (key->modifiers == (FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT))
            ToggleInterface();
        break;
    default: break;
    }
}

// Once an hour of play: the time played since the account's start, in the chat.
void Remind(FrameId root) {
    FrameSetTimer(root, UI_ROOT_TIMER_REMINDER, UI_ROOT_REMINDER_SECONDS);
    UiContext* context = UiContextGet();
    const u32  now = TimeGetMinutes();
    if (now - context->lastReminderMinutes < UI_ROOT_REMINDER_MINUTES)
        return;
    context->lastReminderMinutes = now;
    const u32 played = now - context->startMinutes;
    const u32 text = played <= UI_ROOT_REMINDER_LONG_MINUTES ? UI_ROOT_TEXT_PLAYED : UI_ROOT_TEXT_PLAYED_LONG;
    CommCliPostMessage(CHAT_CHANNEL_REMINDER,
                       TextEncodeIdParams(text, {{TEXT_PARAM_CODED_1, ConstTimeFormatDuration(played * 60)}}));
}

}  // namespace

bool UiRootIsUrlAcceptable(const char* url) {
    if (!url)
        return false;
    const char* rest = nullptr;
    for (const char* scheme : {"http://", "https://"}) {
        const size_t length = std::strlen(scheme);
        bool same = true;
        for (size_t i = 0; i < length && same; ++i) {
            const char c = url[i];
            same = c && (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == scheme[i];
        }
        if (same)
            rest = url + length;
    }
    if (!rest || !*rest || *rest == '/')
        return false;
    for (const char* c = url; *c; ++c)
        if ((unsigned char)*c <= 0x20 || *c == 0x7F)
            return false;
    return true;
}

void UiRootSetUrlOpenForTest(u32 (*open)(const char* url)) {
    s_urlOpen = open ? open : OpenInBrowser;
}

u32 UiRootProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT_MSG(!s_count++, "!s_count++");
        s_interfaceHidden = false;
        s_captureDue = false;
        FrameAddHotkey(id, UI_ROOT_KEY_SCREENSHOT, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_ANY_MODIFIERS);
        FrameAddHotkey(id, UI_ROOT_KEY_LANGUAGE, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_ANY_MODIFIERS);
        FrameAddHotkey(id, UI_ROOT_KEY_HIDE_UI, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_CTRL | FRAME_HOTKEY_SHIFT);
        FrameRegisterMessage(id, UI_MSG_IN_GAME_CHANGED);
        FrameRegisterMessage(id, UI_MSG_OPEN_URL);
        DnStatSetEnabled(1);
        break;
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(!--s_count, "!--s_count");
        s_urlCopy.clear();
        break;
    case FRAME_MSG_KEY_DOWN:
        OnKeyDown(id, (const FrameMsgKey*)p1);
        break;
    case FRAME_MSG_KEY_UP:
        if (((const FrameMsgKey*)p1)->key == UI_ROOT_KEY_LANGUAGE)
            UiLanguageEndTemporary();
        break;
    case FRAME_MSG_RENDER_END:
        if (s_captureDue) {
            s_captureDue = false;
            FrameUnregisterMessage(id, FRAME_MSG_RENDER_END);
            if (UiScreenshotIsPending())
                UiScreenshotCapture();
        }
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->childCode == UI_ROOT_CHILD_URL_CONFIRM)
            OnConfirmAnswer(n->frameId, n->notifyId);
        break;
    }
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)p1)->code == UI_ROOT_TIMER_REMINDER)
            Remind(id);
        break;
    case UI_MSG_IN_GAME_CHANGED: {
        FrameKillTimer(id, UI_ROOT_TIMER_REMINDER);
        const u32* words = (const u32*)p1;
        if (words && (words[0] || words[1]))
            FrameSetTimer(id, UI_ROOT_TIMER_REMINDER, UI_ROOT_REMINDER_SECONDS);
        break;
    }
    case UI_MSG_OPEN_URL:
        OpenUrl(id, (const char*)p1);
        break;
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
