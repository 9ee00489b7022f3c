// The frame procedure, its header and the records the frame system's messages carry.
//
//   FrameProc, FrameMsgHdr     what every class procedure is and receives
//   FrameMsgClassCreate        p1 of FRAME_MSG_CLASS_CREATE: where a class names its base
//   FrameMsgNotify             p1 of FRAME_MSG_NOTIFY_SELF and FRAME_MSG_NOTIFY
//   FramePlacement             where a frame wants to be, relative to its parent's client area
//   FrameMsgLayout, FrameMsgPosition, FrameMsgMeasure, FrameMsgHitTest, FrameMarginsParams
//                              records of the layout pass, measuring and hit tests
//   FrameMsgTimer, FrameMsgRenderBegin, FrameMsgPost, FrameMsgImeLanguage, FrameMsgLanguage
//                              records of the timers and of the frame system's broadcasts
//   FrameMsgText               p1 of a message sent with FrameSendTextMessage
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Frame/FrameIds.h"
#include "Engine/Gr/Gr.h"

// The text layout's options (bounds, characters consumed, line records, flow point): defined by
// the frames' text layout, whose header this one includes once it stands. Text records carry
// a pointer to it only.
struct TextLayoutParams;

struct int2 {
    i32 x, y;
};

struct FrameMsgHdr {
    FrameId frameId;   // 0 for FRAME_MSG_CLASS_INIT, _CLASS_CREATE and _CLASS_SHUTDOWN
    u32     msgId;
    void**  param;     // the class's word in this frame (null at first); null for class messages
    u32     style;     // the frame's style bits
    u32     flags;     // the class's flags in this frame
    u32     reserved;  // the class's index in the chain; FrameCallBaseProc goes on below it
};

// A class procedure. What p1, p2 and the result mean depends on the message.
using FrameProc = u32 (*)(const FrameMsgHdr* hdr, void* p1, void* p2);

struct FrameMsgClassCreate {
    FrameId    parentId;         // the parent (the root's own id under the root)
    u32*       style;            // the new frame's style word; the class may change it
    void*      createParam;      // what this class is created with
    FrameProc* baseProc;         // out: the base class (null: this class is the base)
    u32*       baseFlags;        // out: the base class's flags in this frame (0)
    void**     baseCreateParam;  // out: what the base class is created with (createParam)
};

struct FrameMsgNotify {
    FrameId frameId;    // the sending frame
    u32     childCode;  // its child code
    u32     notifyId;
    void*   p1;
    void*   p2;
};

struct FramePlacement {
    u32   anchorFlags;  // FRAME_ANCHOR_*
    float x0, y0, x1, y1;
};

struct FrameMsgLayout {
    float2 clientSize;
    float4 frameRect;  // relative to the client rectangle's origin
};

struct FrameMsgPosition {
    float2 pos;         // lower-left corner relative to the parent's client origin
    float2 size;
    float2 parentSize;  // the parent's client size
};

struct FrameMsgMeasure {
    float   availableWidth;
    float   availableHeight;
    float2* size;  // out: the content size without margins; {0, 0} before, 0 = no size given
};

struct FrameMsgHitTest {
    float x, y;           // relative to the lower-left corner of the frame or client rectangle
    float width, height;  // of that rectangle
    int*  result;         // 1 inside, 0 outside; the class may change it
};

struct FrameMarginsParams {
    static constexpr u32 INPUT_WIDTH             = 0x1;
    static constexpr u32 INPUT_WIDTH_MAX         = 0x2;
    static constexpr u32 INPUT_WIDTH_MIN         = 0x4;
    static constexpr u32 INPUT_HEIGHT            = 0x8;
    static constexpr u32 INPUT_HEIGHT_MAX        = 0x10;
    static constexpr u32 INPUT_HEIGHT_MIN        = 0x20;
    static constexpr u32 INPUT_ILLEGAL_BIT_FIRST = 0x40;

    u32   inputMask;
    float width, height;
    float outX, outY, outWidth, outHeight;
};

struct FrameMsgTimer {
    u32   code;
    float elapsed;  // the timer's accumulated seconds, at least its due time
};

struct FrameMsgRenderBegin {
    float smoothed;  // seconds
    float elapsed;   // seconds
    void* stats;     // the event layer's render counters
};

struct FrameMsgPost {
    u32         target;
    u32         code;
    u32         bytes;
    const void* data;
};

struct FrameMsgImeLanguage {
    u32 oldLanguage;
    u32 newLanguage;
};

struct FrameMsgLanguage {  // FRAME_MSG_LANGUAGE from FrameSetLanguage
    u32 language;
    u32 temporary;  // 1 when the caller passed flags bit 1
};

// A text handed to a frame's class for it to lay out or show: what FrameSendTextMessage packs.
// The meanings of text, the flags, params and models are the text layout's; the class that
// receives the message decides what the request is.
// p1 of FRAME_MSG_RENDER_3D: the frame draws its 3-D content into the current viewport.
struct FrameMsgRender3d {
    float  renderElapsed;  // seconds, at most 1
    float4 viewport;       // in screen fractions 0..1: x0, y0, x1, y1
};

// p1 of FRAME_MSG_CONTENT_ADD: an element the frame adds to a content layer.
struct FrameMsgContentAdd {
    u32       element;   // 0: the content layers' own request while they rebuild layer 0
    u32       value;     // for the receiving class
    float4    rect;      // in the frame's coordinates
    u32       layer;     // below FRAME_CONTENT_LAYERS
    HGrModel* modelOut;  // where a class that builds a model stores it, or null
};

// p1 of FRAME_MSG_CONTENT_UPDATE: the frame refills the dirty layers.
struct FrameMsgContentUpdate {
    u32    dirtyLayers;   // bit n: layer n
    float  width, height;
    float4 frameRect;     // {0, 0, width, height}
    float4 clientRect;    // relative to the frame rectangle's origin
    u32    clickElement;  // the non-client elements clicked and tracked (0 when none)
    u32    trackElement;
};

struct FrameMsgText {
    const char16_t*   text;
    u32               charCount;    // 0xFFFFFFFF: the whole string
    float4            rect;         // a copy of the sender's rectangle {x0, y0, x1, y1}
    u32               layoutFlags;
    u32               fontFlags;
    u32               extra;        // for the receiving class; the frame system does not read it
    TextLayoutParams* params;       // or null
    TArray<HGrModel>* models;       // receives the glyph models, or null
};
