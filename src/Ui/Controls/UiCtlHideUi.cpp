// The hide-UI button: checked, it waits one second after the last input, counts ten seconds down
// on its label and then hides the interface and the cursor until the next input.
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlTest.h"

#include "Ui/Controls/UiCtlBtn.h"

#include "Engine/Controls/Controls.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr u32 TIMER_COUNTDOWN_DELAY = 1;
constexpr float DELAY_SECONDS = 1.0f;
constexpr u32 WATCHED_EVENTS[] = {EVENT_MOUSE_MOVE, EVENT_MOUSE_DOWN, EVENT_KEY_DOWN, EVENT_GAMEPAD_BUTTON_DOWN,
                                  EVENT_GAMEPAD_AXIS};
constexpr i32 HANDLER_PRIORITY = 1;

class CHideUi;
// The event handlers are plain functions that know no frame, so they reach the button through this
// pointer. That is why one button at most may exist.
CHideUi* s_instance = nullptr;

void UiCtlHideUiOnInput(const EventInfo* info, const void* payload);

// Moves between three states: waiting on the delay timer, counting down through frame updates, and
// hidden. Input in any of them leads back to the timer while the button is checked.
class CHideUi : public CtlInstance<CHideUi> {
public:
    static void OnClassCreate(FrameMsgClassCreate* msg) {
        *msg->baseProc = UiCtlBtnProc;
        *msg->style |= CTLBTN_STYLE_CHECKBOX;
    }

    void OnFrameCreate(void**) {
        // The old button must go before the new pointer is stored: its destructor asserts that
        // s_instance is itself and then nulls it.
        if (s_instance) {
            const FrameId previous = s_instance->m_frameId;
            FrameDestroy(previous);  // its destroy clears s_instance
        }
        s_instance = this;
        m_shownSeconds = 0;
    }
    // The label waits for the class chain to stand.
    u32 OnFrameMessage(u32 msgId, void* p1, void*) {
        if (msgId == FRAME_MSG_POST_CREATE)
            SetLabel();
        else if (msgId == UI_CTL_HIDE_UI_MSG_SET_CHECKED)
            p1 ? StartWatching() : StopWatching();
        return 0;
    }
    void OnFrameUpdate(float* elapsed) { Update(elapsed[1]); }
    void OnFrameNotifySelf(FrameMsgNotify* msg, int*) {
        if (msg->notifyId == CTLBTN_NOTIFY_CHECKED)
            StartWatching();
        else if (msg->notifyId == CTLBTN_NOTIFY_UNCHECKED)
            StopWatching();
    }
    void OnFrameTimer(FrameMsgTimer* msg) {
        ASSERT_MSG(msg->code == TIMER_COUNTDOWN_DELAY, "msg.code == TIMER_COUNTDOWN_DELAY");
        // The timer may still fire for a button that is no longer checked; no countdown starts
        // then.
        if (!CtlBtnGetChecked(m_frameId))
            return;
        // The countdown runs upwards from a negative number to zero, so the seconds left are its
        // absolute value.
        m_countdown = -(float)UI_CTL_HIDE_UI_COUNTDOWN;
        SetCountdownLabel();
        // The flag keeps the update message registered once, however often the timer fires.
        if (!m_updating) {
            m_updating = true;
            FrameRegisterMessage(m_frameId, FRAME_MSG_UPDATE);
        }
    }
    // A button destroyed while the interface is hidden must bring it back, as nothing else here
    // would. The handlers are removed before the pointer is cleared, because they need it.
    ~CHideUi() override {
        if (!m_uiShown)
            ShowUi();
        RemoveHandlers();
        ASSERT_MSG(s_instance == this, "s_instance == this");
        s_instance = nullptr;
    }

    // Any watched input cancels a running countdown, shows the interface again and starts the
    // one-second wait afresh.
    void OnInput() {
        StopUpdates();
        SetLabel();
        if (!m_uiShown)
            ShowUi();
        FrameKillTimer(m_frameId, TIMER_COUNTDOWN_DELAY);
        FrameSetTimer(m_frameId, TIMER_COUNTDOWN_DELAY, DELAY_SECONDS);
    }

    int m_shownSeconds = 0;

private:
    void StartWatching() {
        // A second start (the set-checked message and the checked notification of one click, or
        // checking a checked button) must not register the handlers twice: one would outlive the
        // button.
        if (m_watching)
            return;
        m_watching = true;
        for (u32 id : WATCHED_EVENTS)
            EventRegisterHandler(id, UiCtlHideUiOnInput, HANDLER_PRIORITY);
        FrameSetTimer(m_frameId, TIMER_COUNTDOWN_DELAY, DELAY_SECONDS);
    }
    // Undoes what StartWatching and the countdown began, and shows the interface if it was hidden.
    void StopWatching() {
        StopUpdates();
        SetLabel();
        RemoveHandlers();
        FrameKillTimer(m_frameId, TIMER_COUNTDOWN_DELAY);
        if (!m_uiShown)
            ShowUi();
    }
    // Does nothing on a second call, which happens when an unchecked button is later destroyed.
    void RemoveHandlers() {
        if (!m_watching)
            return;
        m_watching = false;
        for (u32 id : WATCHED_EVENTS)
            EventUnregisterHandler(id, UiCtlHideUiOnInput);
    }
    void StopUpdates() {
        if (m_updating) {
            m_updating = false;
            FrameUnregisterMessage(m_frameId, FRAME_MSG_UPDATE);
        }
    }
    void Update(float elapsed) {
        // Drops an update that arrives after the countdown was stopped.
        if (!m_updating)
            return;
        // The label is rewritten when the whole second changes, not on each update. From -9.3, an
        // elapsed 0.4 gives -8.9: the floor goes from -10 to -9 and the label to 9 seconds.
        const float before = std::floor(m_countdown);
        m_countdown += elapsed;
        const float now = std::floor(m_countdown);
        if (now != before && now < 0)
            SetCountdownLabel();
        if (now >= 0) {
            // Updates stop and the plain label returns before hiding, so the button looks normal
            // when the interface comes back.
            StopUpdates();
            SetLabel();
            if (m_uiShown) {
                m_uiShown = false;
                FrameShowUi(0);
                FrameShowCursor(0);
            }
        }
    }
    void ShowUi() {
        m_uiShown = true;
        FrameShowUi(1);
        FrameShowCursor(1);
    }
    void SetLabel() {
        // Zero says that no countdown is on the label.
        m_shownSeconds = 0;
        CtlBtnSetText(m_frameId, TextEncodeId(UI_CTL_HIDE_UI_TEXT));
    }
    // The label, a space and the clock "mm:ss" of the whole seconds left.
    void SetCountdownLabel() {
        // Flooring a negative number rounds the seconds left up: -9.3 becomes -10 and shows as
        // 00:10.
        const int left = (int)std::fabs(std::floor(m_countdown));
        m_shownSeconds = left;
        char16_t minutes[8], seconds[8];
        Digits(minutes, left / 60);
        Digits(seconds, left % 60);
        TArray<char16_t> text(64);
        TextEncodeIdTo(&text, UI_CTL_HIDE_UI_TEXT);
        TextAppendIdParamsTo(&text, UI_CTL_HIDE_UI_TEXT_SEPARATOR, {{TEXT_PARAM_LITERAL_1, u" "}});
        TextAppendIdParamsTo(&text, UI_CTL_HIDE_UI_TEXT_CLOCK,
                             {{TEXT_PARAM_LITERAL_1, minutes}, {TEXT_PARAM_LITERAL_1 + 1, seconds}});
        CtlBtnSetText(m_frameId, text.Ptr());
    }
    static void Digits(char16_t (&out)[8], int value) {
        char narrow[8];
        // The remainder keeps the output to two digits, with a leading zero: 5 gives "05".
        std::snprintf(narrow, sizeof(narrow), "%02i", value % 100);
        u32 i = 0;
        // The loop stops one short of the buffer's end to leave room for the terminator.
        for (; narrow[i] && i + 1 < 8; ++i)
            out[i] = (char16_t)narrow[i];
        out[i] = 0;
    }

    float m_countdown = 0;
    bool  m_uiShown = true;
    bool  m_watching = false;
    bool  m_updating = false;
};

// Needs a live button; handlers are registered by it and removed in its destructor.
void UiCtlHideUiOnInput(const EventInfo*, const void*) {
    ASSERT_MSG(s_instance, "ptr");
    s_instance->OnInput();
}

}  // namespace

u32 UiCtlHideUiProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CHideUi::FrameProc(hdr, p1, p2);
}

// Gives -1 without a button, 0 with no countdown on the label, otherwise the seconds shown.
int UiCtlHideUiShownSecondsForTest() {
    return s_instance ? s_instance->m_shownSeconds : -1;
}
