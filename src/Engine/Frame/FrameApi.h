// The frame API: flat Frame functions over FrameIds. Every window, control and screen is a
// frame in one tree under the root that FrameInit makes.
//
//   Lifecycle   FrameCreate, FrameDestroy, FrameDestroyChildren, FrameClose, FrameIsValid,
//               FrameIsDestroying
//   Tree        FrameGetParent, FrameGetChild, FrameGetChildCode, FrameContains, FrameGetRelative,
//               FrameSetDepth, FrameSetOrder, FrameActivate, FrameGetActivePopup
//   State       FrameShow, FrameShowOptional, FrameIsShown, FrameIsVisible, FrameEnable,
//               FrameIsEnabled, FrameIsEnabledInTree, FrameHasKeyFocus, FrameHasMouseFocus,
//               FrameTestStyles, FrameSetUserData, FrameGetUserData, FrameSetHideWithUi,
//               FrameShowUi, FrameIsUiShown, FrameSetOwnOpacity, FrameEnableRender3d,
//               FrameSetMouseFlags, FrameSetTouchFlags
//   Messages    FrameSendMessage, FrameSendTextMessage, FrameCallBaseProc, FrameNotifyParent,
//               FrameRegisterMessage, FrameUnregisterMessage, FrameBroadcast
//   Classes     FrameAddClass, FrameSetClass, FrameRemoveClass, FrameSetClassFlags, FrameHasClass
//   Placement   FramePlace, FramePlaceBottomLeft, FrameMoveTo, FrameSetPlacement,
//               FrameGetPlacement, FrameSetSize, FrameSetWidth, FrameSetHeight,
//               FrameSetDesignSize, FrameGetDesignSize, FrameSetMaxSize, FrameSetScrollOffset,
//               FrameInvalidateLayout, FrameInvalidateSize, FrameGetGeometry, FrameGetClipRect,
//               FrameGetScreenSize, FrameLayoutPass, FrameRelayoutAll
//   Layout items FrameLayoutAdd
//   Forms       FrameFormControl, FrameLoadFormFile, FrameSetFormControls, FrameSetForm
//   Measuring   FrameMeasure, FrameMeasureIn, FrameGetMargins, FrameMarginsPlace,
//               FrameMarginsMeasure, FrameMarginsShrink, FrameMarginsPlaceShrink
//   Coordinates FrameMapPoint, FrameNormalizedToLocal, FrameLocalToNormalized, FrameScreenToUnit,
//               FrameSnapToUiScale, FrameSnapPointToUiScale, FrameSnapRectToUiScale
//   Hit tests   FrameHitTest, FrameHitTestNear, FrameFindAtPoint, FrameFindAtTouch, FrameFindNearest
//   3-D views   FrameSetProjection
//   Text        FrameLayoutText, FrameMeasureText, FrameContentAddText, FrameContentAddTextMsg,
//               FrameGetFontHeight, FrameGetTextStyleHeight, FrameSetTextStyle, FrameGetFontScale,
//               FrameRequestText
//   Cursors     FrameSetSystemCursor, FrameSetCursor, FrameSetCursorFile, FrameSetCursorTexture,
//               FrameSetCursorImage, FrameResetCursor, FrameShowCursor, FrameIsCursorShown,
//               FrameDragFrameCreate, FrameDragFrameDestroy, FrameIsDragFrame
//   Content     FrameContentAddQuad, FrameContentAddImage, FrameContentAddArt, FrameContentAddArtBorder,
//               FrameContentAddArtBorderThirds, FrameContentAddDashedRect, FrameContentAddModels,
//               FrameContentAddElement, FrameContentInvalidate, FrameContentInvalidateLayers,
//               FrameFlushArtCache, FrameSetOpacity, FrameGetOpacity, FrameFadeOpacity, FrameDefProc
//   Timers      FrameSetTimer, FrameKillTimer
//   System      FrameInit, FrameShutdown, FrameIsInitialized, FrameGetUiScale, FrameUpdateUiScale,
//               FrameSetDpiScaling, FrameSetLanguage, FrameSetTextSize, FrameGetTextSize,
//               FrameSetTextSizePreference, FrameIsKeyDown, FrameIsButtonDown
//
// Frames belong to the game thread: every entry point asserts it in debug builds. Misuse (a
// zero or stale id where a frame is required, a frame-system message id from a caller) is a
// broken invariant and asserts; FrameIsValid, FrameDestroy of a stale id and FrameShowOptional
// of 0 are not errors. Procedures may create, destroy and close frames, send messages and
// subscribe while they run; the frame system checks ids again after every call out.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Frame/FrameIds.h"
#include "Engine/Frame/FrameRecords.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameText.h"

HANDLE_DECLARE(HGrDevice);

// ---- Lifecycle ------------------------------------------------------------------------------------
// Makes a frame under parentId (0: the root) with the class chain that starts at proc (may be
// null) and returns its id. A name, when given, finds the frame from its parent unless a
// sibling already holds it. The frame is laid out by the next layout pass.
FrameId FrameCreate(FrameId parentId, u32 style, u32 childCode, FrameProc proc, void* createParam,
                    const char16_t* name);
void FrameDestroy(FrameId frameId);          // the frame and everything below; a stale id does nothing
void FrameDestroyChildren(FrameId frameId);  // every child, last first; the frame stays
void FrameClose(FrameId frameId);            // asks the frame, then its parent; destroys unless vetoed
int  FrameIsValid(FrameId frameId);          // 1 for a live frame; never asserts
int  FrameIsDestroying(FrameId frameId);

// ---- Tree -----------------------------------------------------------------------------------------
FrameId FrameGetParent(FrameId frameId);                  // 0 for the root
FrameId FrameGetChild(FrameId parentId, u32 childCode);   // first child entered under the code, else 0
u32     FrameGetChildCode(FrameId frameId);
int     FrameContains(FrameId frameId, FrameId otherId);  // other is the frame or lies below it
// First, last, next or previous child in creation or depth order (FRAME_RELATION_*); next and
// previous are taken from fromFrameId, a child of frameId.
FrameId FrameGetRelative(FrameId frameId, u32 relation, FrameId fromFrameId);
void    FrameSetDepth(FrameId frameId, int depth);        // drawn above siblings of smaller depth
// Moves the frame in its parent's creation order: before = 0 right after the sibling (0: to the
// head), before = 1 right before it (0: to the tail).
void    FrameSetOrder(FrameId frameId, int before, FrameId siblingId);
void    FrameActivate(FrameId frameId);                   // activates the popup that holds the frame
FrameId FrameGetActivePopup();                            // the last popup of the activation order, or 0

// ---- State ----------------------------------------------------------------------------------------
void FrameShow(FrameId frameId, int show);          // FRAME_MSG_SHOW {show} on a change
void FrameShowOptional(FrameId frameId, int show);  // FrameShow; 0 does nothing
int  FrameIsShown(FrameId frameId);
int  FrameIsVisible(FrameId frameId);               // no hiding bit on the frame or an ancestor
void FrameEnable(FrameId frameId, int enable);      // FRAME_MSG_ENABLE {enable} on a change
int  FrameIsEnabled(FrameId frameId);
int  FrameIsEnabledInTree(FrameId frameId);         // looks up no further than a popup or overlay
int  FrameHasKeyFocus(FrameId frameId);
int  FrameHasMouseFocus(FrameId frameId);
u32  FrameTestStyles(FrameId frameId, u32 mask);    // style & mask
void FrameSetUserData(FrameId frameId, u32 value);
u32  FrameGetUserData(FrameId frameId);
void FrameSetHideWithUi(FrameId frameId, int on);
void FrameShowUi(int show);                         // nested: the UI shows while the count is >= 0
int  FrameIsUiShown();
void FrameSetOwnOpacity(FrameId frameId, int on);
void FrameEnableRender3d(FrameId frameId, int enable);
u32  FrameSetMouseFlags(FrameId frameId, u32 set, u32 clear);  // new = set | (old & ~clear)
u32  FrameSetTouchFlags(FrameId frameId, u32 set, u32 clear);

// ---- Messages -------------------------------------------------------------------------------------
// Calls the frame's newest dispatchable class; 0 when it has none. msgId >= FRAME_MSG_EX.
u32  FrameSendMessage(FrameId frameId, u32 msgId, void* p1, void* p2);
// FrameSendMessage with a FrameMsgText of the arguments as p1 (p2 null); the rectangle is
// copied into the record. msgId >= FRAME_MSG_EX; asserts "rect".
u32  FrameSendTextMessage(FrameId frameId, u32 msgId, const char16_t* text, u32 charCount, const float4* rect,
                          u32 layoutFlags, u32 fontFlags, u32 extra, TextLayoutParams* params,
                          TArray<HGrModel>* models);
u32  FrameCallBaseProc(const FrameMsgHdr* hdr, void* p1, void* p2);  // the next class down; 0 below the base
// FRAME_MSG_NOTIFY_SELF to the frame, then (unless handled) FRAME_MSG_NOTIFY to its parent,
// whose result it returns. notifyId >= FRAME_NOTIFY_EX.
u32  FrameNotifyParent(FrameId childId, u32 notifyId, void* p1, void* p2);
void FrameRegisterMessage(FrameId frameId, u32 msgId);    // any id; once per frame and id
void FrameUnregisterMessage(FrameId frameId, u32 msgId);  // none is no error
void FrameBroadcast(u32 msgId, void* p1, void* p2);       // every subscriber in subscription order

// ---- Classes --------------------------------------------------------------------------------------
u32  FrameAddClass(FrameId frameId, FrameProc proc, u32 classFlags);  // returns the new slot's index
void FrameSetClass(FrameId frameId, u32 index, FrameProc proc, u32 classFlags);
void FrameRemoveClass(FrameId frameId, u32 index);  // the last slot, without any message
void FrameSetClassFlags(FrameId frameId, FrameProc subclassFrameProc, u32 set, u32 clear);
int  FrameHasClass(FrameId frameId, FrameProc proc);

// ---- Placement ------------------------------------------------------------------------------------
// The frame rectangle becomes pos..pos + size in the parent's client coordinates at its current
// client size; the anchors say which distances stay when the parent resizes. Computes nothing:
// the frame waits for the next layout pass.
void FramePlace(FrameId frameId, const float2* pos, const float2* size, u32 anchorFlags);
void FramePlaceBottomLeft(FrameId frameId, const float2* pos, const float2* size);
void FrameMoveTo(FrameId frameId, const float2* pos);  // keeps the size, anchors left and bottom
void FrameSetPlacement(FrameId frameId, const FramePlacement* placement);
void FrameGetPlacement(FrameId frameId, FramePlacement* position);
void FrameSetSize(FrameId frameId, const float2* size);  // keeps the anchored edges
void FrameSetWidth(FrameId frameId, float width);        // negative = 1; 0 = derived
void FrameSetHeight(FrameId frameId, float height);
void  FrameSetDesignSize(FrameId frameId, const int2* size);
int2* FrameGetDesignSize(int2* out, FrameId frameId);
void  FrameSetMaxSize(FrameId frameId, const int2* size);
void  FrameSetScrollOffset(FrameId frameId, const float2* offset);  // whole units, shifts every child
void  FrameInvalidateLayout(FrameId frameId);  // FRAME_MSG_LAYOUT at the next pass
void  FrameInvalidateSize(FrameId frameId);    // the wanted size may have changed
// Each out may be null. pos: lower-left corner relative to the parent's client origin; size;
// parentSize: the parent's client size (the screen for the root); anchorFlags.
void    FrameGetGeometry(FrameId frameId, float2* pos, float2* size, float2* parentSize, u32* anchorFlags);
float4* FrameGetClipRect(float4* out, FrameId frameId);
float2* FrameGetScreenSize(float2* out);  // UI units
void    FrameLayoutPass();                // works the dirty list off
void    FrameRelayoutAll();               // resets every frame's rectangles and dirties them all

// ---- Layout items ---------------------------------------------------------------------------------
// A frame's layout items place its children, found by child code, in its client area: each item
// aligns its child to the client area (FRAME_LAYOUT_CLIENT; the first item always) or beside the
// child of an earlier item (siblingCode, FRAME_LAYOUT_PREVIOUS for the previous item's), sized
// from the child's measured size. The layout pass places the children after the frame's own
// layout; measuring a frame that gives no size of its own asks its items how large its client
// area must be. A code that no child has is skipped. Appends one item and marks the frame's
// layout pending.
void FrameLayoutAdd(FrameId frameId, u32 childCode, u32 flags, u32 siblingCode);

// ---- Forms ----------------------------------------------------------------------------------------
// A form places the children of a frame from a design: a design size, a scale mode and per
// child a rectangle in design coordinates (from the top-left, y downwards) with anchors. Forms
// come from form files (profile text: a section a form, "DefSize=w,h", "ScaleMode=contain",
// and per control "Key=x,y,width,height,anchor letters,minWidth,minHeight") or from code, and
// are never unloaded. Binding matches the frame's existing children: file controls by the
// name given at creation, code controls by child code.
struct FrameFormControl {
    u32 childCode;
    i32 x, y;
    u32 width, height;
    u32 anchorFlags;  // FRAME_FORM_*
    u32 minWidth, minHeight;
};
static_assert(sizeof(FrameFormControl) == 32, "FrameFormControl is 32 bytes");

// Adds every form of the file (a disk path or an archive file path); an unreadable file, a form
// or control whose name hash repeats, and a form that scales without a design size are logged
// (Error) and left out or laid out by their anchors. Asserts "filename".
void FrameLoadFormFile(const char16_t* filename);
// Registers a form defined in code (unless one of that name exists) and binds the frame to it.
// Asserts "formName", "formControlCount" and "formControls".
void FrameSetFormControls(FrameId frameId, const char16_t* formName, const int2* defSize, u32 controlCount,
                          const FrameFormControl* controls);
// Binds the frame (0: the root) to the form: its children that the form names are placed by it
// from the next layout pass. An unknown name does nothing. Asserts "formName".
void FrameSetForm(FrameId frameId, const char16_t* formName);

// ---- Measuring ------------------------------------------------------------------------------------
float2* FrameMeasure(float2* out, FrameId frameId);
float2* FrameMeasureIn(float2* out, FrameId frameId, const float2* available);  // <= 0: unlimited
float4* FrameGetMargins(float4* out, FrameId frameId);  // {left, bottom, right, top}
void FrameMarginsPlace(FrameId frameId, u32 marginsFlags, float4* margins, FrameMarginsParams* params);
void FrameMarginsMeasure(FrameId frameId, u32 marginsFlags, float4* margins, float2* occupiedDims,
                         FrameMarginsParams* params);
void FrameMarginsShrink(float amount, u32 marginsFlags, float4* margins);
void FrameMarginsPlaceShrink(float amount, u32 marginsFlags, float4* margins, float2* occupiedDims);

// ---- Coordinates ----------------------------------------------------------------------------------
float2* FrameMapPoint(float2* out, FrameId srcFrameId, const float2* point, FrameId dstFrameId);
float2* FrameNormalizedToLocal(float2* out, FrameId frameId, const float2* point);
float2* FrameLocalToNormalized(float2* out, FrameId frameId, const float2* point);
float2* FrameScreenToUnit(float2* out, const float2* point);
float   FrameSnapToUiScale(float x);  // up to the pixel grid
float2* FrameSnapPointToUiScale(float2* out, const float2* point);  // to the nearest grid line
float4* FrameSnapRectToUiScale(float4* out, const float4* rect);    // each coordinate up

// ---- Hit tests (screen coordinates) ---------------------------------------------------------------
int FrameHitTest(FrameId frameId, const float2* point);
int FrameHitTestNear(FrameId frameId, const float2* point, float maxDistanceSquared, float* distanceSquared);
// The topmost frame of the draw list whose mouse flags hold mouseFlags and that the point hits,
// stopping below a modal frame; 0 (and *result 0) when none.
FrameId FrameFindAtPoint(const float2* point, u32 mouseFlags, int* result);
FrameId FrameFindAtTouch(const float2* point, u32 touchFlags, u32 mouseFlags, int* result);
FrameId FrameFindNearest(const float2* point, float radius, u32 mouseFlags, int* result);

// ---- 3-D views ------------------------------------------------------------------------------------
// The projection stack becomes a perspective over the frame's clip rectangle (aspect clip width /
// height; identity while the clip is empty), far plane zFar. flags 0 takes fov as the diagonal
// angle; flags 1 or 2 read fov as the diagonal angle of a 4:3 view and keep that horizontal (1) or
// vertical (2) angle whatever the frame's shape. Asserts "fov > 0.0f", "zFar > 0.0f"; needs a
// graphics device only for the transform state taken afterwards.
void FrameSetProjection(FrameId frameId, float fov, float zFar, u32 flags);

// ---- Content --------------------------------------------------------------------------------------
// A frame shows models in FRAME_CONTENT_LAYERS layers (0-3 clipped to the frame rectangle, 4-8 to
// the client rectangle, 7 only while the frame has the keyboard focus, blinking; 9 on top). The
// add operations may only be called while the frame rebuilds those layers, from its
// FRAME_MSG_CONTENT_ADD or FRAME_MSG_CONTENT_UPDATE handling; rectangles are in the frame's
// coordinates (its lower-left corner at 0, 0) and are snapped up to the pixel grid. With
// modelOut the caller gets a reference of its own (and closes it); without, the layer owns the
// model. Rebuilds happen once per drawn frame, for the invalidated frames only.
void FrameContentAddQuad(FrameId frameId, const float4* rect, HGrMaterial material, const float2* texSize,
                         const float2* texPos, u32 layer, HGrModel* modelOut);  // the caller keeps its material
// A quad of an image list's image (FrameImageList.h).
void FrameContentAddImage(FrameId frameId, const float4* rect, HFrameImageList list, u32 index, u32 layer,
                          HGrModel* modelOut);
// A quad cut from an art page (artDims powers of two, not taller than wide); an empty or inverted
// rectangle adds nothing and stores null in *modelOut.
void FrameContentAddArt(FrameId frameId, const float4* rect, const char16_t* artFilename, const u32 artDims[2],
                        const u32 imagePos[2], const u32 imageSize[2], u32 texOp, u32 layerFlags, u32 layer,
                        HGrModel* modelOut);
// A nine-part border, borders {left, bottom, right, top}; an inverted rectangle is mirrored.
void FrameContentAddArtBorder(FrameId frameId, const float4* rect, const float4* borders, const char16_t* artFilename,
                              const u32 artDims[2], u32 texOp, u32 layerFlags, u32 layer, HGrModel* modelOut);
void FrameContentAddArtBorderThirds(FrameId frameId, const float4* rect, const char16_t* artFilename,
                                    const u32 artDims[2], u32 texOp, u32 layerFlags, u32 layer, HGrModel* modelOut);
// An outline in argb whose pixels follow the 32 bits of pattern (0xFFFFFFFF solid).
void FrameContentAddDashedRect(FrameId frameId, const float4* rect, u32 argb, u32 pattern, u32 layer,
                               HGrModel* modelOut);
void FrameContentAddModels(FrameId frameId, u32 count, const HGrModel* models, u32 layer);  // the caller keeps its handles
// FRAME_MSG_CONTENT_ADD {element, value, *rect, layer, modelOut} to the frame; its result.
u32  FrameContentAddElement(FrameId frameId, u32 element, u32 value, const float4* rect, u32 layer,
                            HGrModel* modelOut);
void FrameContentInvalidate(FrameId frameId);                     // every layer rebuilt before the next draw
void FrameContentInvalidateLayers(FrameId frameId, u32 layerMask);  // bit n = layer n; 0 asserts
void FrameFlushArtCache();                                         // art textures load again when next asked for
void  FrameSetOpacity(FrameId frameId, float opacity);             // 0..1; the frame's own, times its ancestors'
float FrameGetOpacity(FrameId frameId);                            // 1 in a new frame
// From the current opacity (or sourceOpacity with FRAME_FADE_FROM_SOURCE) to targetOpacity in
// seconds of render time; FRAME_FADE_DESTROY and FRAME_FADE_FOCUS act when it ends.
void  FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds, u32 fadeFlags);
// The bottom class of every control: answers FRAME_MSG_CONTENT_ADD with a quad in the layer's
// colour and passes everything else down.
u32   FrameDefProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// ---- Cursors --------------------------------------------------------------------------------------
// The frame under the pointer chooses the cursor: its own image, else system cursor 0. Images are
// 32 x 32 files or textures; the device shows them as its hardware cursor, or (without one) a
// software cursor model is drawn after the frame tree.
void FrameSetSystemCursor(u32 cursor, const char16_t* filename, const int2* hotspot);  // cursor < FRAME_CURSORS
void FrameSetCursor(FrameId frameId, u32 cursor);         // the frame's image becomes a system cursor's
void FrameSetCursorFile(FrameId frameId, const char16_t* filename);  // the image only; the hotspot stays
void FrameSetCursorTexture(FrameId frameId, HGrTexture texture);
// The image and hotspot; the frame takes the cursor at once, wherever the pointer is.
void FrameSetCursorImage(FrameId frameId, const char16_t* filename, const int2* hotspot);
void FrameResetCursor(FrameId frameId);  // the frame's own image goes
// Nested: the cursor shows while the counter is 0 or more; only a change of that sends anything
// (the device, FRAME_MSG_CURSOR_SHOW). Returns whether it shows.
int  FrameShowCursor(int show);
int  FrameIsCursorShown();
// The one frame that follows the pointer during drag and drop (a popup taking no mouse input),
// its lower-left corner at the pointer less hotspot. Asserts "frameProc && !s_dragFrame".
FrameId FrameDragFrameCreate(u32 style, FrameProc proc, void* createParam, const float2* size, const float2* hotspot);
void    FrameDragFrameDestroy();
int     FrameIsDragFrame(FrameId frameId);

// ---- Text -----------------------------------------------------------------------------------------
// The text layout (TextLayout, FrameText.h) in the frame's text style, without adding anything.
void    FrameLayoutText(FrameId frameId, const char16_t* text, u32 charCount, const float4* rect, u32 layoutFlags,
                        u32 style, u32 fontFlags, const u32* colour, TextLayoutParams* params,
                        TArray<HGrModel>* models);
// The size of the laid-out text's bounds; (0, 0) when nothing was laid out. The caller's bounds,
// when params asks for them, receive the bounds too.
float2* FrameMeasureText(float2* out, FrameId frameId, const char16_t* text, u32 charCount, const float4* rect,
                         u32 layoutFlags, u32 style, u32 fontFlags, TextLayoutParams* params);
// Lays the text out and adds the glyph models to the layer (while the frame rebuilds it). With
// the caller's model array the caller keeps its handles and the layer takes references.
void    FrameContentAddText(FrameId frameId, const char16_t* text, u32 charCount, const float4* rect,
                            u32 layoutFlags, u32 style, u32 fontFlags, const u32* colour, TextLayoutParams* params,
                            TArray<HGrModel>* models, u32 layer);
void    FrameContentAddTextMsg(FrameId frameId, const FrameMsgText* msg);  // style of the frame, layer 6
float   FrameGetFontHeight(FrameId frameId);     // line height of the frame's text style
float   FrameGetTextStyleHeight(u32 style);      // not FRAME_TEXT_STYLE_DEFAULT
void    FrameSetTextStyle(FrameId frameId, u32 style);  // then FRAME_MSG_TEXT_STYLE to the frame
float   FrameGetFontScale();                     // the size factor of the current font settings
// Decodes a coded string; the frame gets FRAME_MSG_TEXT_READY {code, text} (FrameMsgTextReady).
void    FrameRequestText(FrameId frameId, const char16_t* encodedString, u32 code);

// ---- Timers ---------------------------------------------------------------------------------------
// One-shot FRAME_MSG_TIMER {code, elapsed} once seconds of frame time (0 <= seconds, finite) passed.
void FrameSetTimer(FrameId frameId, u32 code, float seconds);
void FrameKillTimer(FrameId frameId, u32 code);  // every pending timer of the frame with the code

// ---- System ---------------------------------------------------------------------------------------
// Binds the device to the active (interactive) event context, registers the frame system's
// handlers, sets the first UI scale and makes the root. Asserts "!s_initialized" and "device".
void  FrameInit(HGrDevice device);
void  FrameShutdown();       // destroys every frame; nothing when not initialized
int   FrameIsInitialized();
float FrameGetUiScale();
// The UI size and scale for a screen of screenSize pixels and a DPI scale; FRAME_MSG_UI_SCALE
// when the screen size differs from the one last announced. Callers run FrameRelayoutAll.
void  FrameUpdateUiScale(const u32 screenSize[2], float dpiScale);
void  FrameSetDpiScaling(int enable, u32 dpiOverride);
void  FrameSetLanguage(u32 language, u32 flags);  // bit 0: temporary, fonts and layout kept; bit 1 reported
void  FrameSetTextSize(int sizeAdjust);
int   FrameGetTextSize();
void  FrameSetTextSizePreference(int sizePreference);
int   FrameIsKeyDown(u32 key);        // the dispatched input state
int   FrameIsButtonDown(u32 button);
