// Image controls: one image of a frame image list at its natural size (CtlImageListProc), and a
// material shown over the frame stretched, fitted or cropped, with texture transforms and point
// mapping between the frame and the image's normalised coordinates (CtlImgProc).
//
//   CtlImageListProc, CTLIMAGELIST_MSG_*, CtlImageRecord, CtlImageListSetImage
//   CtlImgProc, CTLIMG_STYLE_*, CTLIMG_MSG_*, CtlImgRecord, CtlImgTexTransform, CtlImgSetImage
//
// Both name no base class and are transparent to the mouse when created; a caller that gives
// them mouse flags gets notifications 7 (mouse focus, p1 gained), 8 (a button pressed, p1
// FrameMsgMouse) and 9 (a drag ended, p1 FrameMsgDrag). Game thread only.
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameImageList.h"

struct CtlImageRecord {  // createParam and messages 85 and 88 of the image list control
    HFrameImageList imageList;
    u32             index;
};

constexpr u32 CTLIMAGELIST_MSG_GET_IMAGE = 85;  // p2 CtlImageRecord*: a new duplicate (the caller closes it) or 0
constexpr u32 CTLIMAGELIST_MSG_GET_INDEX = 86;  // p2 u32*
constexpr u32 CTLIMAGELIST_MSG_SET_INDEX = 87;  // p1 index; a list must be set
constexpr u32 CTLIMAGELIST_MSG_SET_IMAGE = 88;  // p1 const CtlImageRecord*, its list not null

constexpr u32 CTLIMAGE_NOTIFY_MOUSE_FOCUS = 7;
constexpr u32 CTLIMAGE_NOTIFY_MOUSE_DOWN = 8;
constexpr u32 CTLIMAGE_NOTIFY_DRAG_END = 9;

u32  CtlImageListProc(const FrameMsgHdr* hdr, void* p1, void* p2);
void CtlImageListSetImage(FrameId frameId, HFrameImageList imageList, u32 index);  // 88

// Image control styles; none of them: the texture region is stretched over the frame.
constexpr u32 CTLIMG_STYLE_COVER = 0x2000;          // fills the frame, cropped symmetrically
constexpr u32 CTLIMG_STYLE_COVER_TOP_LEFT = 0x4000;  // fills the frame, the crop keeps the region's origin
constexpr u32 CTLIMG_STYLE_FIT = 0x8000;            // keeps its aspect inside the frame, centred

struct CtlImgRecord {  // createParam and message 87
    HGrMaterial material;  // the control keeps a duplicate; null allowed
    float2      texDims;   // texture region size
    float2      texPos;    // texture region origin (its top-left)
    float2      size;      // natural size in UI units
};

struct CtlImgTexTransform {  // one texture stage's transform: identity times the rows a, b, c
    u32    stage;
    float4 a, b, c;
};
static_assert(sizeof(CtlImgTexTransform) == 52);

struct CtlImgTexTransforms {  // p1 of message 88
    u32                       count;
    const CtlImgTexTransform* records;
};

constexpr u32 CTLIMG_MSG_TO_FRAME = 85;       // p1 const float2* (u, v), p2 float2* the frame point
constexpr u32 CTLIMG_MSG_TO_NORMALIZED = 86;  // p1 const float2* frame point, p2 float2* (u, v)
constexpr u32 CTLIMG_MSG_SET_IMAGE = 87;      // p1 const CtlImgRecord*
constexpr u32 CTLIMG_MSG_SET_TRANSFORMS = 88;  // p1 const CtlImgTexTransforms*

u32  CtlImgProc(const FrameMsgHdr* hdr, void* p1, void* p2);
void CtlImgSetImage(FrameId frameId, HGrMaterial material, const float2& size, const float2& texDims,
                    const float2& texPos);  // 87
