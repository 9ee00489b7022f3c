// The alert's controls and window.
#include "Alert/AlertCtl.h"

#include "Base/Os/OsWindow.h"
#include "Base/Services/Url.h"
#include "Const/ConstTxtEmb.h"
#include "Engine/Gr/Gr.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds the alert window and its controls and turns their commands into an answer. The
// constructor lays out one of two forms, a message with OK or a message and question with Yes and
// No, depending on whether a question was given. Pressing a control reaches Command, which opens
// the web page or records the answer and closes the window; the loop that runs the alert then sees
// it done and reads the answer. Only the link draws itself here; the other controls come from the
// shared dialog code.
constexpr u32 TXTEMB_ALERT_CAPTION = 52;  // the product's name
constexpr u32 TXTEMB_ALERT_YES     = 53;
constexpr u32 TXTEMB_ALERT_NO      = 54;
constexpr u32 TXTEMB_ALERT_OK      = 55;
// Stops the build if the caption's number here and the first alert text declared elsewhere drift
// apart.
static_assert(TXTEMB_ALERT_CAPTION == TXTEMB_ALERT_FIRST);

constexpr u32 ALERT_FACE       = 0xFFECE9D8;
constexpr u32 ALERT_BLACK      = 0xFF000000;
constexpr u32 ALERT_LINK       = 0xFF003399;
constexpr u32 ALERT_LINK_HOVER = 0xFFFF3300;
constexpr u32 ALERT_NO_BUTTON  = 0x02;  // carried by the No button; no effect

// A line of text that can be pressed, changes colour under the pointer and takes keyboard focus.
// It is underlined whatever style the caller passes.
class CAlertLink : public DnCtl {
public:
    CAlertLink(u32 id, const DnRect& rect, u32 normal, u32 hover, u32 style, const char* text)
        : DnCtl(id, rect, DN_CTL_PRESSABLE | DN_CTL_HOVER_TARGET | DN_CTL_TAB_STOP),
          m_normal(normal), m_hover(hover), m_style(style | DN_STYLE_UNDERLINE) {
        // The size counts the terminating zero, so the stored data can be read back as a C string.
        SetData(text, (u32)std::strlen(text) + 1);
    }
    void Draw(const DnPaint& p) override {
        const u32 colour = (m_state & DN_CTL_HOVERED) ? m_hover : m_normal;
        p.dlg->DrawTextStyled(p, m_rect, colour, m_style, Text());
        if (!(m_state & DN_CTL_FOCUSED))
            return;
        // The focus box runs around the text's extent from the rectangle's corner.
        const u32 font   = p.dlg->StyleFont(m_style);
        // Text longer than the control must not push the box outside it. The link spans 16 to 584,
        // 568 wide: a text 300 wide gets a box of 300, one 700 wide a box of 568.
        const u32 width  = std::min(p.dlg->TextWidth(font, Text()), m_width);
        const u32 height = std::min(p.dlg->FontHeight(font), m_height);
        DnDrawDottedRect(p, p.X(m_rect.left), p.Y(m_rect.top), p.X(m_rect.left + width), p.Y(m_rect.top + height),
                         ALERT_BLACK);
    }

private:
    u32 m_normal, m_hover, m_style;
};

}  // namespace

DnCtl* AlertCtlFill(u32 id, const DnRect& rect, u32 colour) {
    return DnCtlFill(id, rect, colour);
}

DnCtl* AlertCtlText(u32 id, const DnRect& rect, u32 colour, u32 style, const char* text) {
    return DnCtlText(id, rect, colour, style, text);
}

DnCtl* AlertCtlButton(u32 id, const DnRect& rect, u32 face, u32 textColour, u32 extra, const char* text) {
    // The alert's buttons follow the pointer's rest as its link does.
    return DnCtlButton(id, rect, face, textColour, extra | DN_CTL_HOVER_TARGET, text);
}

// Returns a newly allocated control that the caller must pass on, as the constructor below does
// with AddControls.
DnCtl* AlertCtlLink(u32 id, const DnRect& rect, u32 normal, u32 hover, u32 style, const char* text) {
    return new CAlertLink(id, rect, normal, hover, style, text);
}

// No close box is drawn by the program; the window system's own close (its key or button) still
// ends the alert, which then answers false.
AlertDlg::AlertDlg(const char* message, const char* question, u32 urlId)
    : DnDlg(ConstTxtEmbGetText(TXTEMB_ALERT_CAPTION), ALERT_WIDTH, ALERT_HEIGHT, 1, ALERT_FONT_SIZES),
      m_urlId(urlId), m_yesNo(question != nullptr) {
    // This buffer lasts only as long as the constructor; it is filled first because both forms
    // show the address as their link's text.
    char url[ALERT_URL_CHARS];
    UrlGet(urlId, ALERT_URL_CHARS, url);
    if (!question) {
        // The OK button is centred: 262 to 338 has its middle at 300, half of the 600 width. The
        // null closes the argument list and has to stay last.
        AddControls(AlertCtlFill(0, {0, 0, 600, 200}, ALERT_FACE),
                    AlertCtlText(0, {16, 16, 584, 128}, ALERT_BLACK, DN_STYLE_WRAP, message),
                    AlertCtlButton(ALERT_CMD_OK, {262, 167, 338, 190}, ALERT_FACE, ALERT_BLACK, DN_CTL_DEFAULT,
                                   ConstTxtEmbGetText(TXTEMB_ALERT_OK)),
                    AlertCtlLink(ALERT_CMD_LINK, {16, 128, 584, 144}, ALERT_LINK, ALERT_LINK_HOVER, DN_STYLE_UNDERLINE,
                                 url),
                    nullptr);
        return;
    }
    // The message gives up height to the question, ending at 96 instead of 128, and the link sits
    // between them. Yes reuses ALERT_CMD_OK, so m_yesNo is what tells it from a plain OK. The two
    // buttons, 220 to 296 and 304 to 380, are centred on 300 as a pair.
    AddControls(AlertCtlFill(0, {0, 0, 600, 200}, ALERT_FACE),
                AlertCtlText(0, {16, 16, 584, 96}, ALERT_BLACK, DN_STYLE_WRAP, message),
                AlertCtlText(0, {16, 128, 584, 144}, ALERT_BLACK, DN_STYLE_WRAP, question),
                AlertCtlButton(ALERT_CMD_OK, {220, 167, 296, 190}, ALERT_FACE, ALERT_BLACK, DN_CTL_DEFAULT,
                               ConstTxtEmbGetText(TXTEMB_ALERT_YES)),
                AlertCtlButton(ALERT_CMD_NO, {304, 167, 380, 190}, ALERT_FACE, ALERT_BLACK, ALERT_NO_BUTTON,
                               ConstTxtEmbGetText(TXTEMB_ALERT_NO)),
                AlertCtlLink(ALERT_CMD_LINK, {16, 96, 584, 128}, ALERT_LINK, ALERT_LINK_HOVER, DN_STYLE_UNDERLINE, url),
                nullptr);
}

void AlertDlg::Command(u32 id) {
    switch (id) {
    // Opening the page leaves the alert up and unanswered. The device is checked first because an
    // alert may be shown when none could be made, and then there is no game window to minimise.
    case ALERT_CMD_LINK:
        // The page opens in front of the game: a full-screen game window would cover it.
        if (GrDeviceExists())
            if (void* window = GrDeviceGetWindow(nullptr))
                OsWindowMinimize(OsWindowIdOf(window));
        UrlOpenId(m_urlId);
        break;
    case ALERT_CMD_OK:
    case ALERT_CMD_NO:
        // True for Yes alone: No fails the first test, and OK in an alert without a question fails
        // the second.
        m_answer = id == ALERT_CMD_OK && m_yesNo;
        // Ends the run loop, which tests Done before each pump.
        m_done   = 1;
        Close();
        break;
    default:
        break;
    }
}
