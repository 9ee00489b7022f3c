// The downloader's dialog: fonts, the control list, input, focus, paint and pump.
#include "Download/DnDlg.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsInput.h"

#include <cstdarg>
#include <cstring>

namespace {

// StyleFont's size number indexes this table, so a dialog created with fontSizes of 2 has the
// first two entries only.
constexpr u32 DN_FONT_SIZES[4] = {15, 18, 22, 36};
constexpr u32 DN_CONTROLS_GROW = 64;

// Key numbers of the platform beyond those OsInput.h names.
constexpr u32 DN_KEY_TAB   = 22;
constexpr u32 DN_KEY_DOWN  = 28;
constexpr u32 DN_KEY_LEFT  = 29;
constexpr u32 DN_KEY_RIGHT = 30;
constexpr u32 DN_KEY_UP    = 31;

// Right and bottom are exclusive, so a point on the edge two controls share belongs to one of
// them. The casts keep a negative pointer position from comparing as a huge unsigned number.
bool Contains(const DnRect& r, i32 x, i32 y) {
    return x >= (i32)r.left && x < (i32)r.right && y >= (i32)r.top && y < (i32)r.bottom;
}

}  // namespace

// Rows follow each other without padding, three bytes a pixel: with a pixelWidth of 640, x 10 and
// y 2 give byte (1280 + 10) * 3 = 3870. The caller keeps x and y inside the buffer.
u8* DnPaint::Pixel(u32 x, u32 y) const {
    ASSERT_MSG(bits, "m_bits");
    return bits + ((size_t)y * pixelWidth + x) * 3;
}

// The top byte of argb is the weight of the new colour: 255 replaces the pixel, 0 leaves it.
// Adding 128 before the division rounds: 255 over 0 at weight 128 gives 32768 / 255 = 128.
void DnBlend(u8* bgr, u32 argb) {
    const u32 a = argb >> 24;
    const u32 src[3] = {argb & 0xFF, (argb >> 8) & 0xFF, (argb >> 16) & 0xFF};
    for (u32 c = 0; c < 3; ++c)
        bgr[c] = (u8)((src[c] * a + bgr[c] * (255 - a) + 128) / 255);
}

// An area from 100 to 300 and a width of 80 give 200 - 40 = 160 to 240. The far edges are
// corrected before the near ones, so a box larger than the bounds starts at 0 and overhangs right
// or below.
DnRect DnDlgCenterRect(const DnRect& area, u32 width, u32 height, u32 boundsWidth, u32 boundsHeight) {
    i32 left = (i32)(area.left + ((area.right - area.left) >> 1)) - (i32)(width / 2);
    i32 top  = (i32)(area.top + ((area.bottom - area.top) >> 1)) - (i32)(height / 2);
    if (left + (i32)width > (i32)boundsWidth)
        left = (i32)boundsWidth - (i32)width;
    if (top + (i32)height > (i32)boundsHeight)
        top = (i32)boundsHeight - (i32)height;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    return {(u32)left, (u32)top, (u32)left + width, (u32)top + height};
}

// ---- Controls: the common part ---------------------------------------------------------------
DnCtl::DnCtl(u32 id, const DnRect& rect, u32 state)
    : m_state(state), m_id(id), m_rect(rect), m_width(rect.right - rect.left), m_height(rect.bottom - rect.top) {}

DnCtl::~DnCtl() {
    MemFree(m_data);
}

// The control keeps its own copy. A source inside that copy works only while the size is
// unchanged, since a new size may move the buffer before the bytes are read.
void DnCtl::SetData(const void* data, u32 bytes) {
    if (!bytes) {
        MemFree(m_data);
        m_data  = nullptr;
        m_bytes = 0;
        return;
    }
    if (bytes != m_bytes || !m_data)
        m_data = (u8*)MemRealloc(m_data, bytes, 0, __FILE__, __LINE__);
    std::memmove(m_data, data, bytes);
    m_bytes = bytes;
}

// Fewer than four stored bytes read as 0. The copy avoids reading a u32 through a byte pointer.
u32 DnCtl::Value() const {
    u32 value = 0;
    if (m_bytes >= sizeof(value))
        std::memcpy(&value, m_data, sizeof(value));
    return value;
}

// Data counts as text only when its last byte is zero; otherwise the result is an empty string,
// never null. The pointer lasts until the next SetData or the control's end.
const char* DnCtl::Text() const {
    // Value controls hold a u32, not a text.
    return m_bytes && !m_data[m_bytes - 1] ? (const char*)m_data : "";
}

// ---- Dialog ------------------------------------------------------------------------------------
DnDlg::DnDlg(const char* caption, u32 width, u32 height, u32 closeBox, u32 fontSizes)
    : OsWindow(caption, width, height, closeBox), m_width(width), m_height(height), m_fontSizes(fontSizes) {
    // StyleFont counts down from fontSizes - 1, which would wrap for 0.
    ASSERT(fontSizes && fontSizes <= DN_DLG_FONT_SIZES);
    // Three fonts per size, in the order plain, bold, underlined; StyleFont relies on this layout.
    // Size 2 in bold is font 2 * 3 + 1 = 7.
    for (u32 size = 0; size < fontSizes; ++size)
        for (u32 style = 0; style < 3; ++style)
            m_fonts[size * 3 + style] = AddFont(-(i32)DN_FONT_SIZES[size], style == 1, style == 2);
}

DnDlg::~DnDlg() {
    // The controls are deleted through the array, so this comes before the array is freed.
    RemoveControls();
    MemFree(m_controls);
    m_controls = nullptr;
    if (m_timer)
        KillTimer();
    Close();
}

// The dialog takes ownership of the controls, and a null pointer must end the arguments. List
// order matters: later controls are painted over earlier ones and are hit first, and FocusStep
// walks the same order.
void DnDlg::AddControls(DnCtl* first, ...) {
    va_list args;
    va_start(args, first);
    for (DnCtl* control = first; control; control = va_arg(args, DnCtl*)) {
        if (m_count == m_capacity) {
            m_capacity += DN_CONTROLS_GROW;
            m_controls = (DnCtl**)MemRealloc(m_controls, m_capacity * (u32)sizeof(DnCtl*), 0, __FILE__, __LINE__);
        }
        m_controls[m_count++] = control;
    }
    va_end(args);
    // A focus that already exists stays; otherwise the first tab stop gets it.
    FocusStep(false, false);
}

void DnDlg::RemoveControls() {
    while (m_count)
        delete m_controls[--m_count];
    // The emptied array keeps its capacity for the next AddControls.
    m_dirty = true;
}

DnCtl* DnDlg::FindControl(u32 id) const {
    for (u32 i = 0; i < m_count; ++i)
        if (m_controls[i]->m_id == id)
            return m_controls[i];
    return nullptr;
}

void DnDlg::SetControlData(u32 id, const void* data, u32 bytes) {
    DnCtl* control = FindControl(id);
    ASSERT_MSG(control, "control");
    control->SetData(data, bytes);
    m_dirty = true;
}

void DnDlg::SetControlText(u32 id, const char* text) {
    // The terminator is stored too, because Text needs the closing zero.
    SetControlData(id, text, (u32)std::strlen(text) + 1);
}

bool DnDlg::Pump(bool wait) {
    m_idled = false;
    // Every message that waits, then the idle pass (which repaints a dirty dialog); with wait the
    // pump sleeps in the idle pass until one message arrives.
    while (IsOpen() && !m_idled) {
        if (!OsWindowPump(wait ? 1 : 0))
            break;
    }
    return IsOpen();
}

void DnDlg::OnIdle() {
    m_idled = true;
    Tick();
}

void DnDlg::Tick() {
    if (m_dirty && IsOpen() && !IsPainting()) {
        // Cleared before the redraw, so a change made while drawing marks the dialog again. During
        // a paint the flag simply stays set for a later pass.
        m_dirty = false;
        Redraw();
    }
}

void DnDlg::OnInput(const OsMsg* msg) {
    Input(msg);
}

void DnDlg::OnPaint(u8* pixels, const OsWindowSize* size) {
    Paint(pixels, size);
}

void DnDlg::Paint(u8* bits, const OsWindowSize* size) {
    DnPaint paint = {bits, this, m_width, m_height, size->width, size->height};
    for (u32 i = 0; i < m_count; ++i)
        m_controls[i]->Draw(paint);
}

// Walks from the topmost control down and needs all of the given bits; 0 accepts any control. One
// that lacks the bits does not hide a match beneath it.
DnCtl* DnDlg::ControlAt(i32 x, i32 y, u32 bits) const {
    for (u32 i = m_count; i-- > 0;)
        if (Contains(m_controls[i]->m_rect, x, y) && (m_controls[i]->m_state & bits) == bits)
            return m_controls[i];
    return nullptr;
}

// A press only marks a control; the command runs on release, through ReleaseStep. Keys and mouse
// share the pressed bit.
void DnDlg::Input(const OsMsg* msg) {
    switch (msg->type) {
    case OS_MSG_DEVICE_CHANGE:
        if (msg->code)
            DeviceArrived();
        break;
    case OS_MSG_KEY_DOWN: {
        const u32 key = msg->code;
        if (key == OS_KEY_ENTER || key == OS_KEY_SPACE) {
            // A key or button press ends a pending hover, which would otherwise still move the
            // focus.
            KillTimer();
            m_timer = false;
            DnCtl* target = nullptr;
            for (u32 i = 0; i < m_count && !target; ++i)
                if ((m_controls[i]->m_state & (DN_CTL_FOCUSED | DN_CTL_PRESSABLE)) == (DN_CTL_FOCUSED | DN_CTL_PRESSABLE))
                    target = m_controls[i];
            // Only Enter falls back to the highlighted button; Space needs a focused one.
            for (u32 i = 0; i < m_count && !target && key == OS_KEY_ENTER; ++i)
                if ((m_controls[i]->m_state & (DN_CTL_HIGHLIGHT | DN_CTL_PRESSABLE)) == (DN_CTL_HIGHLIGHT | DN_CTL_PRESSABLE))
                    target = m_controls[i];
            if (target) {
                target->SetState(DN_CTL_PRESSED, DN_CTL_PRESSED);
                m_dirty = true;
            }
        } else if (key == DN_KEY_TAB || key == DN_KEY_DOWN || key == DN_KEY_LEFT || key == DN_KEY_RIGHT ||
                   key == DN_KEY_UP) {
            KillTimer();
            m_timer = false;
            // The focus does not move while a control is held down.
            for (u32 i = 0; i < m_count; ++i)
                if (m_controls[i]->m_state & DN_CTL_PRESSED)
                    return;
            const bool backward = (key == DN_KEY_TAB && OsInputIsKeyDown(OS_KEY_SHIFT)) || key == DN_KEY_LEFT ||
                                  key == DN_KEY_UP;
            FocusStep(true, backward);
        }
        break;
    }
    case OS_MSG_KEY_UP:
        if (msg->code == OS_KEY_ENTER || msg->code == OS_KEY_SPACE) {
            DnCtl* pressed = nullptr;
            for (u32 i = 0; i < m_count && !pressed; ++i)
                if ((m_controls[i]->m_state & (DN_CTL_PRESSED | DN_CTL_PRESSABLE)) == (DN_CTL_PRESSED | DN_CTL_PRESSABLE))
                    pressed = m_controls[i];
            ReleaseStep(pressed);
        }
        break;
    case OS_MSG_MOUSE_DOWN: {
        KillTimer();
        m_timer = false;
        if (DnCtl* control = ControlAt(msg->a, msg->b, 0)) {
            control->SetState(DN_CTL_PRESSED, DN_CTL_PRESSED);
            m_dirty = true;
        }
        break;
    }
    case OS_MSG_MOUSE_MOVE: {
        DnCtl* hovered = nullptr;
        for (u32 i = 0; i < m_count && !hovered; ++i)
            if (m_controls[i]->m_state & DN_CTL_HOVERED)
                hovered = m_controls[i];
        DnCtl* target = ControlAt(msg->a, msg->b, DN_CTL_HOVER_TARGET);
        if (hovered != target) {
            if (hovered)
                hovered->SetState(0, DN_CTL_HOVERED);
            if (target) {
                target->SetState(DN_CTL_HOVERED, DN_CTL_HOVERED);
                // The delay starts on entering a control; moves within the same one do not restart
                // it.
                SetTimer(DN_DLG_HOVER_MS);
                m_timer = true;
            }
        }
        if (!target && m_timer) {
            KillTimer();
            m_timer = false;
        }
        m_dirty = true;
        break;
    }
    case OS_MSG_MOUSE_UP:
        // Pressing one control and releasing over another runs no command, as the second lacks the
        // pressed bit.
        ReleaseStep(ControlAt(msg->a, msg->b, 0));
        break;
    case OS_MSG_CAPTURE_LOST:
        // The button's release goes elsewhere: the press ends without its command, as a release
        // outside every control does.
        ReleaseStep(nullptr);
        break;
    case OS_MSG_TIMER: {
        DnCtl* hovered = nullptr;
        DnCtl* focused = nullptr;
        for (u32 i = 0; i < m_count; ++i) {
            if (!hovered && (m_controls[i]->m_state & DN_CTL_HOVERED))
                hovered = m_controls[i];
            if (!focused && (m_controls[i]->m_state & DN_CTL_FOCUSED))
                focused = m_controls[i];
        }
        // The pointer has rested long enough, so the focus follows it. The highlight bit is not
        // touched here.
        if (hovered && hovered != focused) {
            if (focused)
                focused->SetState(0, DN_CTL_FOCUSED);
            hovered->SetState(DN_CTL_FOCUSED, DN_CTL_FOCUSED);
            m_dirty = true;
        }
        break;
    }
    default:
        break;
    }
}

void DnDlg::ReleaseStep(DnCtl* control) {
    // The id is taken first because Command may delete the control. An id of 0 means no command.
    // The dialog itself must outlive the command, as its list is walked afterwards.
    const u32 id = control && (control->m_state & DN_CTL_PRESSED) ? control->m_id : 0;
    if (id)
        Command(id);
    // The command may have replaced the controls.
    for (u32 i = 0; i < m_count; ++i)
        m_controls[i]->SetState(0, DN_CTL_PRESSED);
    m_dirty = true;
}

// One pass clears the old marks and finds the new focus. With stops A, B and C and the focus on B,
// forward gives C and backward gives A; forward from C or backward from A finds nothing and wraps
// around.
void DnDlg::FocusStep(bool move, bool backward) {
    DnCtl* defaultButton = nullptr;
    DnCtl* firstStop     = nullptr;
    DnCtl* lastStop      = nullptr;
    DnCtl* previousStop  = nullptr;
    DnCtl* focus         = nullptr;
    bool   seenFocused   = false;
    bool   found         = false;
    for (u32 i = 0; i < m_count; ++i) {
        DnCtl* control   = m_controls[i];
        // Read before the bits are cleared below.
        const bool was   = (control->m_state & DN_CTL_FOCUSED) != 0;
        const bool isStop = (control->m_state & DN_CTL_TAB_STOP) != 0;
        control->SetState(0, DN_CTL_FOCUSED | DN_CTL_HIGHLIGHT);
        if (!defaultButton && (control->m_state & DN_CTL_DEFAULT))
            defaultButton = control;
        if (isStop) {
            if (!firstStop)
                firstStop = control;
            lastStop = control;
        }
        if (!found) {
            if (!move) {
                if (was) {
                    focus = control;
                    found = true;
                }
            } else if (backward) {
                if (was) {
                    focus = previousStop;
                    found = true;
                }
            } else if (seenFocused && isStop) {
                focus = control;
                found = true;
            }
        }
        // Set after the search above, so the focused control is not taken as its own successor;
        // previousStop is updated late for the same reason.
        if (was)
            seenFocused = true;
        if (isStop)
            previousStop = control;
    }
    if (!focus)
        focus = backward ? lastStop : firstStop;
    if (focus) {
        focus->SetState(DN_CTL_FOCUSED, DN_CTL_FOCUSED);
        // A focus that cannot be pressed, such as a plain input, leaves the highlight to the
        // default button, which Enter then presses.
        if (focus->m_state & DN_CTL_PRESSABLE)
            focus->SetState(DN_CTL_HIGHLIGHT, DN_CTL_HIGHLIGHT);
        else if (defaultButton)
            defaultButton->SetState(DN_CTL_HIGHLIGHT, DN_CTL_HIGHLIGHT);
    } else if (defaultButton) {
        defaultButton->SetState(DN_CTL_HIGHLIGHT, DN_CTL_HIGHLIGHT);
    }
    m_dirty = true;
}

u32 DnDlg::StyleFont(u32 style) const {
    // The largest size bit present that the dialog has fonts for.
    u32 size = 0;
    // Size bits beyond the dialog's own fonts are ignored, and no size bit means size 0.
    for (u32 bit = m_fontSizes - 1; bit >= 1 && !size; --bit)
        if (style & (DN_STYLE_SIZE1 << (bit - 1)))
            size = bit;
    // Underline wins over bold, as no font has both.
    const u32 kind = (style & DN_STYLE_UNDERLINE) ? 2 : (style & DN_STYLE_BOLD) ? 1 : 0;
    return m_fonts[size * 3 + kind];
}

void DnDlg::DrawTextStyled(const DnPaint& paint, const DnRect& rect, u32 colour, u32 style, const char* text) {
    ASSERT_MSG(paint.bits, "m_bits");
    if (!text || !*text)
        return;
    const u32 font = StyleFont(style);
    // The lowest byte of colour goes first; the top byte is unused.
    const u8  bgr[3] = {(u8)(colour & 0xFF), (u8)((colour >> 8) & 0xFF), (u8)((colour >> 16) & 0xFF)};
    u32 flags = 0;
    if (style & DN_STYLE_RIGHT)
        flags |= OS_TEXT_RIGHT;
    else if (style & DN_STYLE_CENTER)
        flags |= OS_TEXT_CENTER;
    if (style & DN_STYLE_BOTTOM)
        flags |= OS_TEXT_BOTTOM;
    else if (style & DN_STYLE_VCENTER)
        flags |= OS_TEXT_VCENTER;
    OsWindowRect r = {(i32)rect.left, (i32)rect.top, (i32)rect.right, (i32)rect.bottom};
    if (!(style & DN_STYLE_WRAP)) {
        DrawText(font, bgr, &r, flags, text);
        return;
    }
    // One line per row, each broken at the last blank that fits; no line starts at or below the
    // rectangle's bottom.
    const u32 advance = FontHeight(font) + FontSizeClass(font);
    const char* line = text;
    // With top 0, bottom 40 and an advance of 18, rows start at 0, 18 and 36.
    while (line && *line && r.top < r.bottom) {
        const char* next = nullptr;
        DrawText(font, bgr, &r, flags | OS_TEXT_WRAP, line, &next);
        // A line that consumed no text would repeat forever.
        if (!next || next == line)
            break;
        line = next;
        r.top += (i32)advance;
    }
}
