// The downloader's windows: dialogs drawn wholly by the program into the small window's 24-bit
// bitmap, so that they work before the graphics device, the UI and the text files exist.
//
//   DnRect, DnPaint, DnPackedImage         logical rectangles, the paint context, packed BC1 art
//   DnCtl and its kinds                    button, fill, frame, shine, image, picture, stripes,
//                                          picture bar, thin bar, percent bar, text, link
//   DnDlg                                  a dialog: 12 fonts, the control list, keyboard, mouse
//                                          and hover timer, paint, pump
//   DnDlgCenterRect                        a size centred in an area, kept inside bounds
//   DnBlend, DnBc1DecodeBlock              the pixel rules, shared with the tests
//
// Coordinates are logical units of the dialog's size (the window's 96-dpi units); the paint
// context maps them to bitmap pixels with unsigned truncation. Colours are 0xAARRGGBB. A dialog
// is used by the thread that made it.
#pragma once

#include "Base/Os/OsWindow.h"
#include "Base/Os/Types.h"

struct FcProgress;

struct DnRect {
    u32 left, top, right, bottom;  // right and bottom exclusive
};

// Constant art: BC1 blocks (rows of blocks top-down) packed with the program's compressor.
struct DnPackedImage {
    u32       width;
    u32       height;
    u32       packedBytes;
    const u8* packed;
    u32       unpackedBytes;  // width x height / 2
    u32       reserved;
};

class DnDlg;

struct DnPaint {
    u8*    bits;           // blue, green, red per pixel, rows top-down; null outside painting
    DnDlg* dlg;
    u32    logicalWidth, logicalHeight;
    u32    pixelWidth, pixelHeight;

    u32 X(u32 x) const { return x * pixelWidth / logicalWidth; }
    u32 Y(u32 y) const { return y * pixelHeight / logicalHeight; }
    u8* Pixel(u32 x, u32 y) const;  // asserts "m_bits"
};

// Text style word.
constexpr u32 DN_STYLE_CENTER    = 0x01;
constexpr u32 DN_STYLE_RIGHT     = 0x02;
constexpr u32 DN_STYLE_VCENTER   = 0x04;
constexpr u32 DN_STYLE_BOTTOM    = 0x08;
constexpr u32 DN_STYLE_WRAP      = 0x10;
constexpr u32 DN_STYLE_BOLD      = 0x20;
constexpr u32 DN_STYLE_UNDERLINE = 0x40;
constexpr u32 DN_STYLE_SIZE1     = 0x80;
constexpr u32 DN_STYLE_SIZE2     = 0x100;
constexpr u32 DN_STYLE_SIZE3     = 0x200;

// State bits of a control.
constexpr u32 DN_CTL_PRESSABLE    = 0x01;
constexpr u32 DN_CTL_DEFAULT      = 0x04;
constexpr u32 DN_CTL_HOVER_TARGET = 0x08;
constexpr u32 DN_CTL_TAB_STOP     = 0x10;
constexpr u32 DN_CTL_HIGHLIGHT    = 0x20;
constexpr u32 DN_CTL_PRESSED      = 0x40;
constexpr u32 DN_CTL_FOCUSED      = 0x80;
constexpr u32 DN_CTL_HOVERED      = 0x100;

constexpr u32 DN_DLG_FONTS      = 12;   // 4 sizes x {normal, bold, underline}
constexpr u32 DN_DLG_FONT_SIZES = 4;    // 15, 18, 22 and 36 logical pixels
constexpr u32 DN_DLG_HOVER_MS   = 500;  // resting on a link this long moves the focus to it

// One channel-wise blend: (src x alpha + dst x (255 - alpha) + 128) / 255 into a BGR pixel.
void DnBlend(u8* bgr, u32 argb);
// 16 texels of a BC1 block as 0xAARRGGBB, transparent ones 0.
void DnBc1DecodeBlock(const u8 block[8], u32 out[16]);
// size centred in area, pulled inside {0, 0, bounds width, bounds height} at the right and
// bottom, clipped at 0 on the left and top.
DnRect DnDlgCenterRect(const DnRect& area, u32 width, u32 height, u32 boundsWidth, u32 boundsHeight);
// Every second pixel along the edges of a rectangle of pixels, blended with the colour.
void DnDrawDottedRect(const DnPaint& paint, u32 left, u32 top, u32 right, u32 bottom, u32 colour);

class DnCtl {
public:
    DnCtl(u32 id, const DnRect& rect, u32 state);
    virtual ~DnCtl();
    DnCtl(const DnCtl&)            = delete;
    DnCtl& operator=(const DnCtl&) = delete;
    virtual void Draw(const DnPaint& paint) = 0;

    void SetData(const void* data, u32 bytes);  // a copy; size 0 frees it
    void SetState(u32 value, u32 mask) { m_state = (value & mask) | (m_state & ~mask); }
    u32  Value() const;                          // the u32 of value controls, 0 without data
    const char* Text() const;                    // the text of text controls; "" without a terminated text

    u8*    m_data  = nullptr;
    u32    m_bytes = 0;
    u32    m_state;
    u32    m_id;
    DnRect m_rect;
    u32    m_width;
    u32    m_height;
};

// Kinds (id and rectangle first, as the windows build them).
DnCtl* DnCtlButton(u32 id, const DnRect& rect, u32 face, u32 textColour, u32 extra, const char* text);
DnCtl* DnCtlFill(u32 id, const DnRect& rect, u32 colour);
DnCtl* DnCtlFrame(u32 id, const DnRect& rect, u32 colour);
DnCtl* DnCtlShine(u32 id, const DnRect& rect, u32 light, u32 low, u32 high);
DnCtl* DnCtlImage(u32 id, const DnRect& rect, const DnPackedImage& image);  // asserts "m_image" when it does not unpack
DnCtl* DnCtlPicture(u32 id, const DnRect& rect, const u8* encoded, u32 bytes);  // JPEG or PNG; asserts "m_image"
DnCtl* DnCtlStripes(u32 id, const DnRect& rect, u32 count, const u32* colours);  // asserts "patternCount"
DnCtl* DnCtlPictureBar(u32 id, const DnRect& rect, u32 background, const u8* encoded, u32 bytes);  // asserts "m_fillImage"
DnCtl* DnCtlThinBar(u32 id, const DnRect& rect, u32 colour);
DnCtl* DnCtlPercentBar(u32 id, const DnRect& rect, u32 colour, u32 textColour);
DnCtl* DnCtlText(u32 id, const DnRect& rect, u32 colour, u32 style, const char* text);
DnCtl* DnCtlLink(u32 id, const DnRect& rect, u32 normal, u32 focused, u32 style, u32 extra, const char* text);

class DnDlg : public OsWindow {
public:
    // The window (centred, fixed logical size, close box or none) and its fonts: the first
    // fontSizes of the four sizes (a style's size bits beyond them pick none of them: size 0).
    DnDlg(const char* caption, u32 width, u32 height, u32 closeBox, u32 fontSizes = DN_DLG_FONT_SIZES);
    ~DnDlg() override;  // removes the controls and closes the window

    // Operations the concrete windows give.
    virtual void Tick();                          // repaints when dirty
    virtual void Input(const OsMsg* msg);         // one OS input record
    virtual void Paint(u8* bits, const OsWindowSize* size);
    virtual void DeviceArrived() {}
    virtual void Command(u32 id) {}
    virtual bool Step(u32 state, const FcProgress& progress) { return false; }
    virtual bool Ready() { return false; }

    // Appends the controls (null ends the list), then resets the focus without moving it.
    void AddControls(DnCtl* first, ...);
    void RemoveControls();                                  // last to first
    void SetControlData(u32 id, const void* data, u32 bytes);  // the first control with id; asserts "control"
    void SetControlText(u32 id, const char* text);
    void SetControlValue(u32 id, u32 value) { SetControlData(id, &value, sizeof(value)); }
    DnCtl* FindControl(u32 id) const;                       // null when none
    // Handles what waits (with wait: waits for one message first); false once the window is gone.
    bool Pump(bool wait);
    void DrawTextStyled(const DnPaint& paint, const DnRect& rect, u32 colour, u32 style, const char* text);
    u32  StyleFont(u32 style) const;  // the font a text style draws with

    u32  LogicalWidth() const { return m_width; }
    u32  LogicalHeight() const { return m_height; }
    bool IsDirty() const { return m_dirty; }
    void SetDirty() { m_dirty = true; }
    u32  ControlCount() const { return m_count; }
    DnCtl* Control(u32 index) const { return m_controls[index]; }

private:
    void OnIdle() override;
    void OnInput(const OsMsg* msg) override;
    void OnPaint(u8* pixels, const OsWindowSize* size) override;
    void FocusStep(bool move, bool backward);
    void ReleaseStep(DnCtl* control);
    DnCtl* ControlAt(i32 x, i32 y, u32 bits) const;

    u32     m_width;
    u32     m_height;
    u32     m_fonts[DN_DLG_FONTS];
    u32     m_fontSizes;
    DnCtl** m_controls = nullptr;
    u32     m_count    = 0;
    u32     m_capacity = 0;
    bool    m_dirty    = true;
    bool    m_idled    = false;
    bool    m_timer    = false;
};
