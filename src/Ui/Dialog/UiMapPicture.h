// The map picture: a square picture of a map with an optional caption, for the blurbs, dialogue,
// unlock notices, the friends list, the mission selection, the map information and the quests.
//
//   UiMapPictureProc          createParam: the map id as a pointer-sized number (CONST_MISSIONS: none yet)
//   MAP_PICTURE_MSG_SET_MAP   p1 the map id
//   UiMapPictureFileOf        the picture file of a map (0: none)
//   UiMakePictureMaterial     the picture's material for a file id (0: solid magenta)
//
// Styles: 0x1000 no panel behind the picture, 0x2000 no caption. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"
#include "Engine/Gr/Gr.h"

constexpr u32 MAP_PICTURE_MSG_SET_MAP     = 85;
constexpr u32 MAP_PICTURE_STYLE_NO_PANEL  = 0x1000;
constexpr u32 MAP_PICTURE_STYLE_NO_CAPTION = 0x2000;
constexpr u32 MAP_PICTURE_FILE_MAP_0      = 164483;
constexpr u32 MAP_PICTURE_NONE_COLOR      = 0xFFFF00FF;

u32         UiMapPictureProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32         UiMapPictureFileOf(u32 map);  // a map beyond the table has none
HGrMaterial UiMakePictureMaterial(u32 fileId);  // asks the downloader for the file; the caller closes it
