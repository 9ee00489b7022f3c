// The fitted image: the image of an image-list control (base CtlImageListProc, created without an
// image: set it with CTLIMAGELIST_MSG_SET_IMAGE) drawn over the frame by a fit mode.
//
//   UiCtlImageFitProc   createParam: the fit mode in its low byte (UI_CTL_IMAGE_FIT_*)
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 UI_CTL_IMAGE_FIT_NATURAL = 0;  // the image list control's own drawing and size
constexpr u32 UI_CTL_IMAGE_FIT_STRETCH = 1;  // over the whole frame
constexpr u32 UI_CTL_IMAGE_FIT_COVER = 2;    // grown to cover the frame, centred; never shrunk
constexpr u32 UI_CTL_IMAGE_FIT_CONTAIN = 3;  // shrunk to fit inside the frame, centred; never grown

u32 UiCtlImageFitProc(const FrameMsgHdr* hdr, void* p1, void* p2);
