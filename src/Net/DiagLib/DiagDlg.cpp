// The diagnostic tool's dialog: six tests with their status, one button whose meaning follows the
// run (Cancel, Canceling, View results), and the worker thread behind it.
#include "Net/DiagLib/Diag.h"
#include "Net/DiagLib/DiagTests.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/Install.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsDialog.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <string>

namespace {

constexpr u32 DIAG_ID_BUTTON = 2;  // the cancel id
constexpr u32 DIAG_ID_LABEL  = 2000;
constexpr u32 DIAG_ID_STATUS = 3000;
constexpr i32 DIAG_FONT      = -15;  // 11 points at 96 dpi
constexpr u32 DIAG_WIDTH_DU  = 190, DIAG_HEIGHT_DU = 100;

// Messages the worker posts to the dialog.
constexpr u32 DIAG_MSG_CLOSE  = 0x8000;  // close with result 0
constexpr u32 DIAG_MSG_STATUS = 0x8001;  // a: test, b: done
constexpr u32 DIAG_MSG_STATE  = 0x8002;  // a: state

enum DiagState : u32 { DIAG_TESTING = 0, DIAG_CANCELING = 1, DIAG_FINISHED = 2 };

class DiagDialog : public OsDialog {
public:
    DiagDialog(const OsDialogItem* items, u32 count, const char16_t* reportPath)
        : OsDialog("Vyrelm", DIAG_WIDTH_DU, DIAG_HEIGHT_DU, 1, items, count, DIAG_FONT), m_reportPath(reportPath) {
        m_window = Id();
        m_rows   = DiagTestTable();
        for (const DiagTestRow& row : m_rows)
            SetItemText(DIAG_ID_LABEL + row.test, row.label);
        SetState(DIAG_TESTING);
        m_worker = ExeThreadCreate(Work, this, u"Diag");
    }
    ~DiagDialog() override { Stop(); }

    // The window went (or the dialog ended): the worker stops and is awaited.
    void Stop() {
        if (!m_worker)
            return;
        m_cancel.Set();
        ExeThreadJoin(m_worker);
        m_worker = nullptr;
    }

protected:
    void OnCommand(u32 id) override {
        if (id != DIAG_ID_BUTTON)
            return;
        switch (m_state) {
        case DIAG_TESTING:
            m_cancel.Set();
            SetState(DIAG_CANCELING);
            break;
        case DIAG_FINISHED: EndDialog(OS_DLG_OK); break;
        case DIAG_CANCELING: break;
        }
    }

    void OnInput(const OsMsg* msg) override {
        if (msg->type != OS_MSG_APP_MESSAGE_1) {
            OsDialog::OnInput(msg);
            return;
        }
        switch (msg->code) {
        case DIAG_MSG_CLOSE: EndDialog(0); break;
        case DIAG_MSG_STATUS:
            ASSERT_MSG(msg->a >= 0 && (u32)msg->a < m_rows.size() && m_rows[(u32)msg->a].test == (u32)msg->a,
                       "s_testUi[test].testIndex == test");
            SetItemText(DIAG_ID_STATUS + (u32)msg->a, msg->b ? "Complete" : "Testing...");
            break;
        case DIAG_MSG_STATE: SetState((u32)msg->a); break;
        default: break;
        }
    }

private:
    void SetState(u32 state) {
        m_state = state;
        switch (state) {
        case DIAG_TESTING:
            SetItemText(DIAG_ID_BUTTON, "&Cancel");
            EnableItem(DIAG_ID_BUTTON, true);
            SetFocus(DIAG_ID_BUTTON);
            break;
        case DIAG_CANCELING:
            EnableItem(DIAG_ID_BUTTON, false);
            SetItemText(DIAG_ID_BUTTON, "Canceling");
            break;
        case DIAG_FINISHED:
            SetItemText(DIAG_ID_BUTTON, "&View results");
            EnableItem(DIAG_ID_BUTTON, true);
            SetFocus(DIAG_ID_BUTTON);
            break;
        default: ASSERT_MSG(false, "No valid case for switch variable 'state'");
        }
    }

    static void Status(void* context, u32 test, u32 done) {
        OsWindowPost(((DiagDialog*)context)->m_window, DIAG_MSG_STATUS, (i32)test, (i32)done);
    }

    static u32 Work(ExeThread* thread) {
        DiagDialog* dialog = (DiagDialog*)thread->data;
        const bool cancelled = DiagRunTests(dialog->m_reportPath, dialog->m_cancel, Status, dialog);
        if (cancelled)
            OsWindowPost(dialog->m_window, DIAG_MSG_CLOSE, 0, 0);
        else
            OsWindowPost(dialog->m_window, DIAG_MSG_STATE, DIAG_FINISHED, 0);
        return 0;
    }

    const char16_t*          m_reportPath;
    std::vector<DiagTestRow> m_rows;
    DiagCancel               m_cancel;
    u32                      m_state  = DIAG_TESTING;
    ExeThreadHandle          m_worker = nullptr;
    OsWindowId               m_window = 0;  // the worker's messages go here
};

// A run without the dialog: the tests on the worker "Diag" while the caller watches for a quit
// request, which cancels them as the dialog's Cancel does.
constexpr u32 DIAG_QUIT_POLL_MS = 20;

struct HeadlessRun {
    const char16_t* reportPath;
    DiagCancel      cancel;
    DiagCancel      done;  // set when the worker has ended (the report written or refused)
    bool            written = false;
};

u32 RunHeadless(ExeThread* thread) {
    HeadlessRun* run = (HeadlessRun*)thread->data;
    DiagRunTests(run->reportPath, run->cancel, nullptr, nullptr, &run->written);
    run->done.Set();
    return 0;
}

std::vector<OsDialogItem> Items() {
    std::vector<OsDialogItem> items;
    items.push_back({DIAG_ID_BUTTON, OS_CTL_BUTTON, OS_CTL_DEFAULT | OS_CTL_TABSTOP, 70, 80, 50, 12, "&Cancel"});
    for (u32 i = 0; i < DIAG_TESTS; ++i) {
        items.push_back({DIAG_ID_LABEL + i, OS_CTL_TEXT, 0, 10, 10 + 10 * (i32)i, 130, 8, ""});
        items.push_back({DIAG_ID_STATUS + i, OS_CTL_TEXT, 0, 140, 10 + 10 * (i32)i, 170, 8, ""});
    }
    return items;
}

}  // namespace

int DiagRun(const char16_t* reportPath) {
    ASSERT(reportPath);
    if (!OsWindowHasDisplay()) {
        // Nobody can watch or answer: the tests run through and the report is written, unless a
        // quit request (a termination signal) cancels them.
        HeadlessRun run = {reportPath, {}, {}, false};
        ExeThreadHandle worker = ExeThreadCreate(RunHeadless, &run, u"Diag");
        while (!run.done.Wait(DIAG_QUIT_POLL_MS)) {
            if (IoQuitRequested())
                run.cancel.Set();
        }
        ExeThreadJoin(worker);
        if (run.written)
            LogMsgW(LOG_DEBUG, u"Network diagnostic report written to %s", reportPath);
        return 0;
    }
    const std::vector<OsDialogItem> items = Items();
    int result = 0;
    {
        DiagDialog dialog(items.data(), (u32)items.size(), reportPath);
        result = dialog.RunModal();
        dialog.Stop();
    }
    if (result != OS_DLG_OK)
        return 0;
    InShellExecuteInfo open = {IN_SEE_MASK_UNICODE, u"open", reportPath, nullptr, nullptr, 0};
    InShellExecute(&open);
    return 1;
}
