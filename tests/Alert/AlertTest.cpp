// The alert window on SDL's offscreen driver: its two layouts, the keyboard and hover rules it
// shares with the dialog kit, the answers of its buttons, and its link's drawing.
#include "Alert/Alert.h"
#include "Alert/AlertCtl.h"
#include "AlertTestUrl.h"

#include "Base/Os/OsInput.h"
#include "Base/Services/Url.h"
#include "Const/ConstTxtEmb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 KEY_TAB = 22, KEY_LEFT = 29;

OsMsg Msg(u32 type, u32 code = 0, i32 a = 0, i32 b = 0) {
    OsMsg m = {};
    m.type = type, m.code = code, m.a = a, m.b = b;
    return m;
}

void Key(AlertDlg& alert, u32 type, u32 key) {
    OsMsg m = Msg(type, key);
    alert.Input(&m);
}

// The alert with its last painted bitmap and without its commands' side effects on the desktop.
class TestAlert : public AlertDlg {
public:
    using AlertDlg::AlertDlg;
    void Paint(u8* bits, const OsWindowSize* size) override {
        std::memset(bits, 0xFF, (size_t)size->width * size->height * 3);
        AlertDlg::Paint(bits, size);
        m_size = *size;
        m_pixels.assign(bits, bits + (size_t)size->width * size->height * 3);
    }
    void Command(u32 id) override {
        m_commands.push_back(id);
        if (id != ALERT_CMD_LINK)
            AlertDlg::Command(id);
    }
    void Shot() { Redraw(); }
    // Pixels of the rectangle (logical units; the offscreen window is at 96 dpi) in the colour.
    u32 Count(const DnRect& r, u32 rgb) const {
        u32 count = 0;
        for (u32 y = r.top; y < r.bottom && y < m_size.height; ++y)
            for (u32 x = r.left; x < r.right && x < m_size.width; ++x) {
                const u8* p = &m_pixels[((size_t)y * m_size.width + x) * 3];
                count += (u32)(p[0] | p[1] << 8 | p[2] << 16) == rgb;
            }
        return count;
    }
    const u8* At(u32 x, u32 y) const { return &m_pixels[((size_t)y * m_size.width + x) * 3]; }

    std::vector<u32> m_commands;
    OsWindowSize     m_size = {0, 0};
    std::vector<u8>  m_pixels;
};

DnCtl* ById(const AlertDlg& alert, u32 id) {
    return alert.FindControl(id);
}

}  // namespace

// The two layouts: texts, buttons, the support link's address, the caption's product name.
TEST(Alert, LayoutsHoldTheirTextsButtonsAndTheSupportAddress) {
    char url[ALERT_URL_CHARS];
    UrlGet(URL_NO_3D, ALERT_URL_CHARS, url);
    ASSERT_NE(url[0], 0);

    TestAlert show("The message", nullptr, URL_NO_3D);
    ASSERT_EQ(show.ControlCount(), 4u);
    EXPECT_STREQ(show.Control(1)->Text(), "The message");
    EXPECT_STREQ(ById(show, ALERT_CMD_OK)->Text(), ConstTxtEmbGetText(55));
    EXPECT_STREQ(ById(show, ALERT_CMD_LINK)->Text(), url);
    EXPECT_EQ(ById(show, ALERT_CMD_NO), nullptr);
    EXPECT_EQ(show.LogicalWidth(), 600u);
    EXPECT_EQ(show.LogicalHeight(), 200u);

    TestAlert ask("The message", "The question", URL_NO_3D);
    ASSERT_EQ(ask.ControlCount(), 6u);
    EXPECT_STREQ(ask.Control(2)->Text(), "The question");
    EXPECT_STREQ(ById(ask, ALERT_CMD_OK)->Text(), ConstTxtEmbGetText(53));
    EXPECT_STREQ(ById(ask, ALERT_CMD_NO)->Text(), ConstTxtEmbGetText(54));
    // Buttons and the link are hover targets and tab stops; the first button is the default.
    for (u32 id : {ALERT_CMD_OK, ALERT_CMD_NO, ALERT_CMD_LINK})
        EXPECT_EQ(ById(ask, id)->m_state & 0x19u, 0x19u) << id;
    EXPECT_TRUE(ById(ask, ALERT_CMD_OK)->m_state & DN_CTL_DEFAULT);
}

// Enter on a fresh message alert: OK (the highlighted default) is pressed on key down, runs on
// key up, and ends the alert without a yes; a second Enter while pressed presses nothing else.
TEST(Alert, EnterAnswersOnKeyReleaseAndASecondEnterPressesNothingElse) {
    TestAlert show("Message", nullptr, URL_NO_3D);
    DnCtl* ok = ById(show, ALERT_CMD_OK);
    EXPECT_TRUE(ok->m_state & DN_CTL_HIGHLIGHT);
    Key(show, OS_MSG_KEY_DOWN, OS_KEY_ENTER);
    EXPECT_TRUE(ok->m_state & DN_CTL_PRESSED);
    EXPECT_FALSE(show.Done());
    Key(show, OS_MSG_KEY_UP, OS_KEY_ENTER);
    EXPECT_TRUE(show.Done());
    EXPECT_FALSE(show.Answer());
    EXPECT_FALSE(show.IsOpen());

    TestAlert ask("Message", "Question", URL_NO_3D);
    Key(ask, OS_MSG_KEY_DOWN, KEY_TAB);  // Yes -> No
    Key(ask, OS_MSG_KEY_DOWN, OS_KEY_ENTER);
    Key(ask, OS_MSG_KEY_DOWN, OS_KEY_ENTER);
    EXPECT_TRUE(ById(ask, ALERT_CMD_NO)->m_state & DN_CTL_PRESSED);
    EXPECT_FALSE(ById(ask, ALERT_CMD_OK)->m_state & DN_CTL_PRESSED);
    Key(ask, OS_MSG_KEY_UP, OS_KEY_ENTER);
    EXPECT_EQ(ask.m_commands, std::vector<u32>{ALERT_CMD_NO});
    EXPECT_TRUE(ask.Done());
    EXPECT_FALSE(ask.Answer());
}

// Tab walks Yes, No, the link and round again; the backward keys walk back; the link's command
// leaves the alert open; Yes answers true.
TEST(Alert, FocusCyclesOverButtonsAndLinkAndYesAnswersTrue) {
    TestAlert ask("Message", "Question", URL_NO_3D);
    DnCtl* yes  = ById(ask, ALERT_CMD_OK);
    DnCtl* no   = ById(ask, ALERT_CMD_NO);
    DnCtl* link = ById(ask, ALERT_CMD_LINK);
    EXPECT_TRUE(yes->m_state & DN_CTL_FOCUSED);
    const struct {
        u32    key;
        DnCtl* focus;
    } steps[] = {{KEY_TAB, no}, {KEY_TAB, link}, {KEY_TAB, yes}, {KEY_LEFT, link}, {KEY_LEFT, no}};
    for (const auto& step : steps) {
        Key(ask, OS_MSG_KEY_DOWN, step.key);
        EXPECT_TRUE(step.focus->m_state & DN_CTL_FOCUSED) << step.key;
        EXPECT_TRUE(step.focus->m_state & DN_CTL_HIGHLIGHT);  // all three are pressable
    }
    OsMsg click = Msg(OS_MSG_MOUSE_DOWN, 0, 100, 110);
    ask.Input(&click);
    click = Msg(OS_MSG_MOUSE_UP, 0, 100, 110);
    ask.Input(&click);
    EXPECT_EQ(ask.m_commands, std::vector<u32>{ALERT_CMD_LINK});
    EXPECT_FALSE(ask.Done());
    click = Msg(OS_MSG_MOUSE_DOWN, 0, 250, 180);
    ask.Input(&click);
    click = Msg(OS_MSG_MOUSE_UP, 0, 250, 180);
    ask.Input(&click);
    EXPECT_TRUE(ask.Done());
    EXPECT_TRUE(ask.Answer());
}

// Resting on a button or the link for the hover time moves the focus there; the link draws in
// its hover colour while hovered and, while focused, a dotted black box from its corner around
// the text's extent.
TEST(Alert, HoverMovesTheFocusAndTheLinkShowsHoverAndFocus) {
    TestAlert show("Message", nullptr, URL_NO_3D);
    DnCtl* link = ById(show, ALERT_CMD_LINK);
    const DnRect linkRect = link->m_rect;
    show.Shot();
    ASSERT_EQ(show.m_size.width, 600u);
    EXPECT_GT(show.Count(linkRect, 0x003399), 0u);
    EXPECT_EQ(show.Count(linkRect, 0xFF3300), 0u);
    EXPECT_EQ(show.At(16, 128)[0], 0xD8);  // the face: no focus box yet

    OsMsg m = Msg(OS_MSG_MOUSE_MOVE, 0, 20, 135);
    show.Input(&m);
    EXPECT_TRUE(link->m_state & DN_CTL_HOVERED);
    m = Msg(OS_MSG_TIMER);
    show.Input(&m);
    EXPECT_TRUE(link->m_state & DN_CTL_FOCUSED);
    EXPECT_FALSE(ById(show, ALERT_CMD_OK)->m_state & DN_CTL_FOCUSED);
    show.Shot();
    EXPECT_GT(show.Count(linkRect, 0xFF3300), 0u);
    EXPECT_EQ(show.Count(linkRect, 0x003399), 0u);
    // The box's corner and its dotted top edge; nothing of it beyond the text's extent.
    EXPECT_EQ(show.At(16, 128)[0], 0);
    EXPECT_EQ(show.At(17, 128)[0], 0xD8);
    EXPECT_EQ(show.At(18, 128)[0], 0);
    u32 right = 16;
    while (right < 584 && !(show.At(right, 128)[0] == 0 && show.At(right + 1, 128)[0] == 0xD8 &&
                            show.At(right + 2, 128)[0] == 0xD8))
        ++right;
    EXPECT_LT(right, 500u) << "the box runs along the whole rectangle, not the text";

    m = Msg(OS_MSG_MOUSE_MOVE, 0, 300, 178);  // onto OK: a hover target too
    show.Input(&m);
    m = Msg(OS_MSG_TIMER);
    show.Input(&m);
    EXPECT_TRUE(ById(show, ALERT_CMD_OK)->m_state & DN_CTL_FOCUSED);
}

// Without a display nobody can answer: the alert logs and returns as if closed.
TEST(Alert, WithoutADisplayTheAlertReturnsAsClosed) {
    AlertShow("Nobody sees this", URL_NO_3D);
    EXPECT_FALSE(AlertAsk("Nobody sees this", "Nobody answers", URL_NO_3D));
}
