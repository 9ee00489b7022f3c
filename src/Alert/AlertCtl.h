// The alert window and its controls, on the downloader's dialog kit: three font sizes (15, 18
// and 22), buttons that are also hover targets, and a link that is always underlined, takes its
// hover colour under the pointer and shows the keyboard focus as a dotted box around its text.
//
//   AlertCtlFill, AlertCtlText, AlertCtlButton, AlertCtlLink   the control kinds
//   AlertDlg                                                   the window of one alert
#pragma once

#include "Download/DnDlg.h"

constexpr u32 ALERT_WIDTH  = 600;  // logical units
constexpr u32 ALERT_HEIGHT = 200;
constexpr u32 ALERT_FONT_SIZES = 3;
constexpr u32 ALERT_URL_CHARS  = 260;

// Control ids, which are also the commands.
constexpr u32 ALERT_CMD_LINK = 1;  // opens the web page; the alert stays
constexpr u32 ALERT_CMD_OK   = 2;  // OK or Yes
constexpr u32 ALERT_CMD_NO   = 3;

DnCtl* AlertCtlFill(u32 id, const DnRect& rect, u32 colour);
DnCtl* AlertCtlText(u32 id, const DnRect& rect, u32 colour, u32 style, const char* text);
DnCtl* AlertCtlButton(u32 id, const DnRect& rect, u32 face, u32 textColour, u32 extra, const char* text);
DnCtl* AlertCtlLink(u32 id, const DnRect& rect, u32 normal, u32 hover, u32 style, const char* text);

class AlertDlg : public DnDlg {
public:
    // The message alert (question null) or the yes/no alert, with its controls.
    AlertDlg(const char* message, const char* question, u32 urlId);

    void Command(u32 id) override;

    bool Done() const { return m_done != 0; }
    bool Answer() const { return m_answer != 0; }  // Yes of the yes/no alert

private:
    u32  m_urlId;
    bool m_yesNo;
    u32 m_done   = 0;
    u32 m_answer = 0;
};
