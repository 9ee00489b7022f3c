// Frame ids and the frame system's numbers: message and notification ids, state and style bits,
// class flags, placement anchors, relation codes, mouse and touch flags.
//
//   FrameId                 a frame's id; 0 names no frame (and stands for the root where an
//                           operation takes a parent or a reference frame)
//   FRAME_MSG_*             message ids 0..84 belong to the frame system; FRAME_MSG_EX (85) and up
//                           to the callers
//   FRAME_NOTIFY_*          notification ids 0..6; FRAME_NOTIFY_EX (7) and up to the callers
//   FRAME_STATE_*           state bits, owned by the frame system
//   FRAME_STYLE_*           style bits given at creation (0x1000 and up belong to the classes)
//   CLASS_FLAG_DISPATCHABLE the class flag owned by the frame system
//   FRAME_ANCHOR_*          placement anchors
//   FRAME_FORM_*            form control anchors and scale modes
//   FRAME_RELATION_*        the relations of FrameGetRelative
//   FRAME_MOUSE_*, FRAME_TOUCH_*  the message kinds a frame takes (hit tests filter on them)
//   FRAME_LAYOUT_*          layout item flags (FrameLayoutAdd)
#pragma once

#include "Base/Os/Types.h"

using FrameId = u32;

// ---- Messages -------------------------------------------------------------------------------------
constexpr u32 FRAME_MSG_RESERVED_0             = 0;
constexpr u32 FRAME_MSG_CONTENT_ADD            = 1;
constexpr u32 FRAME_MSG_ACTIVATE               = 2;   // p1 = 1 became the active popup, 0 stopped
constexpr u32 FRAME_MSG_CHAR                   = 3;
constexpr u32 FRAME_MSG_CLASS_CREATE           = 4;   // p1 = FrameMsgClassCreate
constexpr u32 FRAME_MSG_CLASS_INIT             = 5;
constexpr u32 FRAME_MSG_CLASS_SHUTDOWN         = 6;
constexpr u32 FRAME_MSG_CLOSE                  = 7;   // p2 = int* veto
constexpr u32 FRAME_MSG_CONTENT_UPDATE         = 8;
constexpr u32 FRAME_MSG_CREATE                 = 9;   // p1 = pointer to the class's createParam
constexpr u32 FRAME_MSG_POST_CREATE            = 10;
constexpr u32 FRAME_MSG_DESTROY                = 11;
constexpr u32 FRAME_MSG_ENABLE                 = 12;  // p1 = the enable value
constexpr u32 FRAME_MSG_GAMEPAD_CONNECT        = 13;
constexpr u32 FRAME_MSG_GAMEPAD_DISCONNECT     = 14;
constexpr u32 FRAME_MSG_GAMEPAD_FOCUS_BUTTON   = 15;
constexpr u32 FRAME_MSG_GAMEPAD_AXIS           = 16;
constexpr u32 FRAME_MSG_GAMEPAD_BUTTON_DOWN    = 17;
constexpr u32 FRAME_MSG_GAMEPAD_BUTTON_UP      = 18;
constexpr u32 FRAME_MSG_GAMEPAD_POINTER        = 19;
constexpr u32 FRAME_MSG_GAMEPAD_NAVIGATE       = 20;
constexpr u32 FRAME_MSG_GET_MARGINS            = 21;  // p2 = float4* {left, bottom, right, top}
constexpr u32 FRAME_MSG_HIT_TEST_CLIENT        = 22;  // p1 = FrameMsgHitTest
constexpr u32 FRAME_MSG_HIT_TEST               = 23;  // p1 = FrameMsgHitTest
constexpr u32 FRAME_MSG_IME_CAND_CHANGE        = 24;
constexpr u32 FRAME_MSG_IME_CAND_CLOSE         = 25;
constexpr u32 FRAME_MSG_IME_CAND_OPEN          = 26;
constexpr u32 FRAME_MSG_IME_STATE              = 27;
constexpr u32 FRAME_MSG_IME_READING_HIDE       = 28;
constexpr u32 FRAME_MSG_IME_READING_SHOW       = 29;
constexpr u32 FRAME_MSG_IME_SET_SELECTION      = 30;
constexpr u32 FRAME_MSG_IME_COMP_TEXT          = 31;
constexpr u32 FRAME_MSG_KEY_DOWN               = 32;
constexpr u32 FRAME_MSG_KEY_FOCUS              = 33;
constexpr u32 FRAME_MSG_KEY_UP                 = 34;
constexpr u32 FRAME_MSG_OPACITY                = 35;
constexpr u32 FRAME_MSG_MOUSE_DOWN             = 36;
constexpr u32 FRAME_MSG_MOUSE_FOCUS            = 37;
constexpr u32 FRAME_MSG_DRAG_END               = 38;
constexpr u32 FRAME_MSG_DRAG_SOURCE_MOVE       = 39;
constexpr u32 FRAME_MSG_DROP                   = 40;
constexpr u32 FRAME_MSG_DRAG_HOVER             = 41;
constexpr u32 FRAME_MSG_DRAG_OVER              = 42;
constexpr u32 FRAME_MSG_NC_HOT                 = 43;
constexpr u32 FRAME_MSG_MOUSE_MOVE             = 44;
constexpr u32 FRAME_MSG_MOUSE_MOVE_RELATIVE    = 45;
constexpr u32 FRAME_MSG_MOUSE_UP               = 46;
constexpr u32 FRAME_MSG_MOUSE_WHEEL            = 47;
constexpr u32 FRAME_MSG_MOUSE_WHEEL_H          = 48;
constexpr u32 FRAME_MSG_NOTIFY                 = 49;  // p1 = FrameMsgNotify, to the parent
constexpr u32 FRAME_MSG_NOTIFY_SELF            = 50;  // p1 = FrameMsgNotify, p2 = int* handled
constexpr u32 FRAME_MSG_NC_TOGGLE              = 51;
constexpr u32 FRAME_MSG_POSITION               = 52;  // p1 = FrameMsgPosition
constexpr u32 FRAME_MSG_RENDER_3D              = 53;
constexpr u32 FRAME_MSG_SHOW                   = 54;  // p1 = the show value
constexpr u32 FRAME_MSG_LAYOUT                 = 55;  // p1 = FrameMsgLayout
constexpr u32 FRAME_MSG_MEASURE                = 56;  // p1 = FrameMsgMeasure
constexpr u32 FRAME_MSG_TEXT_STYLE             = 57;
constexpr u32 FRAME_MSG_TEXT_READY             = 58;
constexpr u32 FRAME_MSG_TIMER                  = 59;  // p1 = FrameMsgTimer
constexpr u32 FRAME_MSG_TOUCH_CANCEL           = 60;
constexpr u32 FRAME_MSG_TOUCH_DOWN             = 61;
constexpr u32 FRAME_MSG_TOUCH_MOVE             = 62;
constexpr u32 FRAME_MSG_TOUCH_UP               = 63;
constexpr u32 FRAME_MSG_NC_MOVE_BEGIN          = 64;
constexpr u32 FRAME_MSG_NC_MOVE_END            = 65;
constexpr u32 FRAME_MSG_NC_SIZE_BEGIN          = 66;
constexpr u32 FRAME_MSG_NC_SIZE_END            = 67;
constexpr u32 FRAME_MSG_RENDER_BEGIN           = 68;  // broadcast, p1 = FrameMsgRenderBegin
constexpr u32 FRAME_MSG_UPDATE                 = 69;  // broadcast, p1 = float[2] {smoothed, elapsed}
constexpr u32 FRAME_MSG_GAMEPAD_ACTIVE         = 70;
constexpr u32 FRAME_MSG_GAMEPAD_NAV            = 71;
constexpr u32 FRAME_MSG_GAMEPAD_BINDINGS       = 72;
constexpr u32 FRAME_MSG_GAMEPAD_LAYER          = 73;
constexpr u32 FRAME_MSG_IME_LANGUAGE           = 74;  // broadcast, p1 = {old, new language}
constexpr u32 FRAME_MSG_KEY_MAP                = 75;
// One message with several names: texts and scale may have changed. FrameSetLanguage sends it
// with FrameMsgLanguage {language, temporary}; the UI-scale setting with {setting, flag}.
constexpr u32 FRAME_MSG_SCALE_SETTING          = 76;
constexpr u32 FRAME_MSG_LANGUAGE               = FRAME_MSG_SCALE_SETTING;
constexpr u32 FRAME_MSG_TEXT_LANGUAGE          = FRAME_MSG_SCALE_SETTING;
constexpr u32 FRAME_MSG_CURSOR_SHOW            = 77;
constexpr u32 FRAME_MSG_MOUSE_FOCUS_CHANGED    = 78;
constexpr u32 FRAME_MSG_POST                   = 79;  // broadcast, p1 = FrameMsgPost
constexpr u32 FRAME_MSG_OS_SIGNAL              = 80;  // broadcast
constexpr u32 FRAME_MSG_PREPARE                = 81;  // broadcast, p1 = float* render elapsed (<= 1)
constexpr u32 FRAME_MSG_RENDER_END             = 82;  // broadcast
constexpr u32 FRAME_MSG_UI_SCALE               = 83;  // broadcast: the screen size changed
constexpr u32 FRAME_MSG_TOOLTIP                = 84;  // broadcast
constexpr u32 FRAME_MSG_EX                     = 85;  // first id of the callers

// ---- Notifications ------------------------------------------------------------------------------
constexpr u32 FRAME_NOTIFY_NONE        = 0;
constexpr u32 FRAME_NOTIFY_CLOSE       = 1;  // p2 = int* veto
constexpr u32 FRAME_NOTIFY_CREATED     = 2;
constexpr u32 FRAME_NOTIFY_DESTROYED   = 3;
constexpr u32 FRAME_NOTIFY_SIZE        = 4;
constexpr u32 FRAME_NOTIFY_MOUSE_DOWN  = 5;
constexpr u32 FRAME_NOTIFY_TOUCH_DOWN  = 6;
constexpr u32 FRAME_NOTIFY_EX          = 7;  // first id of the callers

// ---- State bits ---------------------------------------------------------------------------------
constexpr u32 FRAME_STATE_SCROLLED      = 0x1;
constexpr u32 FRAME_STATE_CLIPPED       = 0x2;
constexpr u32 FRAME_STATE_CREATED       = 0x4;
constexpr u32 FRAME_STATE_DESTROYING    = 0x8;
constexpr u32 FRAME_STATE_DISABLED      = 0x10;
constexpr u32 FRAME_STATE_KEY_FOCUS     = 0x20;
constexpr u32 FRAME_STATE_MOUSE_FOCUS   = 0x40;
constexpr u32 FRAME_STATE_DRAG_HOVER    = 0x80;
constexpr u32 FRAME_STATE_HIDDEN        = 0x200;
constexpr u32 FRAME_STATE_OWN_OPACITY   = 0x400;
constexpr u32 FRAME_STATE_POSITIONED    = 0x800;
constexpr u32 FRAME_STATE_NO_RENDER_3D  = 0x1000;
constexpr u32 FRAME_STATE_LAYOUT        = 0x2000;
constexpr u32 FRAME_STATE_HIDE_WITH_UI  = 0x4000;
constexpr u32 FRAME_STATE_NC_MOVING     = 0x8000;
constexpr u32 FRAME_STATE_NC_SIZING     = 0x10000;
constexpr u32 FRAME_STATE_TRANSPARENT   = 0x20000;
constexpr u32 FRAME_STATE_HIDING_MASK   = FRAME_STATE_CLIPPED | FRAME_STATE_HIDDEN | FRAME_STATE_TRANSPARENT;

// ---- Style bits ---------------------------------------------------------------------------------
constexpr u32 FRAME_STYLE_HIDDEN           = 0x1;
constexpr u32 FRAME_STYLE_DISABLED         = 0x2;
constexpr u32 FRAME_STYLE_EPHEMERAL        = 0x8;
constexpr u32 FRAME_STYLE_MODAL            = 0x10;
constexpr u32 FRAME_STYLE_POPUP            = 0x20;
constexpr u32 FRAME_STYLE_VIEWPORT         = 0x40;
constexpr u32 FRAME_STYLE_FILL_PARENT      = 0x80;
constexpr u32 FRAME_STYLE_PARENT_RELAYOUT  = 0x100;
constexpr u32 FRAME_STYLE_PARENT_RESIZE    = 0x200;
constexpr u32 FRAME_STYLE_OVERLAY          = 0x400;
constexpr u32 FRAME_STYLE_CLASS_FIRST      = 0x1000;  // this bit and above belong to the classes

constexpr u32 CLASS_FLAG_DISPATCHABLE = 0x80000000;

// ---- Placement anchors --------------------------------------------------------------------------
constexpr u32 FRAME_ANCHOR_FORM     = 0x1;
constexpr u32 FRAME_ANCHOR_LEFT     = 0x2;
constexpr u32 FRAME_ANCHOR_BOTTOM   = 0x4;
constexpr u32 FRAME_ANCHOR_RIGHT    = 0x8;
constexpr u32 FRAME_ANCHOR_TOP      = 0x10;
constexpr u32 FRAME_ANCHOR_TOGGLED  = 0x20;

// ---- Form anchors (letters of a form control's value 4) ------------------------------------------
constexpr u32 FRAME_FORM_BOTTOM  = 0x01;  // B: keeps the distance to the container's bottom edge
constexpr u32 FRAME_FORM_LEFT    = 0x02;  // L
constexpr u32 FRAME_FORM_RIGHT   = 0x04;  // R; with L the width stretches
constexpr u32 FRAME_FORM_TOP     = 0x08;  // T; with B the height stretches
constexpr u32 FRAME_FORM_SCREEN  = 0x10;  // S: relative to the whole screen, not the parent
constexpr u32 FRAME_FORM_HCENTER = 0x20;  // H
constexpr u32 FRAME_FORM_VCENTER = 0x40;  // V
constexpr u32 FRAME_FORM_CODE    = 0x80000000;  // a control defined in code (matched by child code)

constexpr i32 FRAME_FORM_SCALE_NONE    = 0;
constexpr i32 FRAME_FORM_SCALE_CONTAIN = 1;  // scales to fit its container, keeping its aspect

// ---- Content --------------------------------------------------------------------------------------
constexpr u32 FRAME_CONTENT_LAYERS = 10;  // 0-3 outer, 4-8 client (7 the caret), 9 outer on top

constexpr u32 FRAME_FADE_DESTROY     = 0x1;  // the frame is destroyed when the fade ends
constexpr u32 FRAME_FADE_FOCUS       = 0x2;  // the frame gets the keyboard focus when the fade ends
constexpr u32 FRAME_FADE_FROM_SOURCE = 0x4;  // start from sourceOpacity, not the current opacity

// ---- Cursors --------------------------------------------------------------------------------------
constexpr u32 FRAME_CURSORS = 6;  // system cursors; 0 is the arrow

// ---- Relations (FrameGetRelative) ---------------------------------------------------------------
constexpr u32 FRAME_RELATION_FIRST_DEPTH  = 0;
constexpr u32 FRAME_RELATION_FIRST_CHILD  = 1;
constexpr u32 FRAME_RELATION_NEXT_DEPTH   = 2;
constexpr u32 FRAME_RELATION_LAST_CHILD   = 3;
constexpr u32 FRAME_RELATION_PREV_DEPTH   = 4;
constexpr u32 FRAME_RELATION_NEXT_CHILD   = 5;
constexpr u32 FRAME_RELATION_PREV_CHILD   = 6;
constexpr u32 FRAME_RELATION_LAST_DEPTH   = 7;

// ---- Mouse and touch flags ----------------------------------------------------------------------
constexpr u32 FRAME_MOUSE_LEFT     = 0x01;
constexpr u32 FRAME_MOUSE_MIDDLE   = 0x02;
constexpr u32 FRAME_MOUSE_RIGHT    = 0x04;
constexpr u32 FRAME_MOUSE_DROP     = 0x08;
constexpr u32 FRAME_MOUSE_MOVE     = 0x10;
constexpr u32 FRAME_MOUSE_WHEEL    = 0x20;
constexpr u32 FRAME_MOUSE_WHEEL_H  = 0x40;
constexpr u32 FRAME_MOUSE_DEFAULT  = FRAME_MOUSE_LEFT | FRAME_MOUSE_MOVE;  // new frames

constexpr u32 FRAME_TOUCH_TAKE   = 0x1;
constexpr u32 FRAME_TOUCH_MULTI  = 0x2;

// ---- Margin placement flags (FrameMarginsPlace and friends) -------------------------------------
constexpr u32 FRAME_MARGINS_BOTTOM        = 0x1;
constexpr u32 FRAME_MARGINS_CENTER        = 0x2;
constexpr u32 FRAME_MARGINS_LEFT          = 0x4;
constexpr u32 FRAME_MARGINS_RIGHT         = 0x8;
constexpr u32 FRAME_MARGINS_TOP           = 0x10;
constexpr u32 FRAME_MARGINS_FILL_WIDTH    = 0x20;
constexpr u32 FRAME_MARGINS_FILL_HEIGHT   = 0x40;
constexpr u32 FRAME_MARGINS_SHRINK_H      = 0x80;
constexpr u32 FRAME_MARGINS_SHRINK_V      = 0x100;
constexpr u32 EDGE_FLAGS                  = 0x1d;

// ---- Layout items (FrameLayoutAdd) ----------------------------------------------------------------
// Positions are those of the child's lower-left corner in the client area (y grows upwards).
// Beside the sibling (the child of an earlier item):
constexpr u32 FRAME_LAYOUT_ABOVE          = 0x1;   // past the sibling's top edge
constexpr u32 FRAME_LAYOUT_RIGHT_OF       = 0x2;   // past the sibling's right edge
constexpr u32 FRAME_LAYOUT_LEFT_OF        = 0x4;   // past the sibling's left edge
constexpr u32 FRAME_LAYOUT_BELOW          = 0x8;   // past the sibling's bottom edge
constexpr u32 FRAME_LAYOUT_CELL_EDGE      = 0x10;  // beside everything in the sibling's cell, not only the sibling
constexpr u32 FRAME_LAYOUT_GAP            = 0x20;  // a gap of one line of text style 0 from the sibling
// Alignment: to the client area with FRAME_LAYOUT_CLIENT, else to the sibling on the axis that
// is not beside it; the cell of the alignment also groups the children for measuring.
constexpr u32 FRAME_LAYOUT_BOTTOM         = 0x40;
constexpr u32 FRAME_LAYOUT_CENTER         = 0x80;  // centred on the sibling
constexpr u32 FRAME_LAYOUT_LEFT           = 0x100;
constexpr u32 FRAME_LAYOUT_RIGHT          = 0x200;
constexpr u32 FRAME_LAYOUT_TOP            = 0x400;
constexpr u32 FRAME_LAYOUT_CLIENT         = 0x800;  // placed in the client area; the first item always is
// Sizes:
constexpr u32 FRAME_LAYOUT_STRETCH_HEIGHT = 0x10000;   // to the space left, when placing
constexpr u32 FRAME_LAYOUT_STRETCH_WIDTH  = 0x20000;
constexpr u32 FRAME_LAYOUT_NO_HEIGHT      = 0x40000;   // counts as 0 when measuring
constexpr u32 FRAME_LAYOUT_NO_WIDTH       = 0x80000;
constexpr u32 FRAME_LAYOUT_SIBLING_SIZE   = 0x100000;  // the sibling's size on the axis along it
constexpr u32 FRAME_LAYOUT_MAX_SIBLING    = 0x200000;  // at most the sibling's size on that axis
constexpr u32 FRAME_LAYOUT_MIN_SIBLING    = 0x400000;  // at least the sibling's size on that axis
constexpr u32 FRAME_LAYOUT_LIMIT_SPACE    = 0x800000;  // the child is offered at most the item's size
constexpr u32 FRAME_LAYOUT_MIN_SIZE       = 0x1000000; // at least the item's size
constexpr u32 FRAME_LAYOUT_OFFSET         = 0x2000000; // the item's first value moves the child
constexpr u32 FRAME_LAYOUT_SKIP_HIDDEN    = 0x4000000; // a hidden child is left out
constexpr u32 FRAME_LAYOUT_PREVIOUS       = 0xFFFFFFFF;  // sibling code: the previous item's child
