// The art of the downloader's windows, made by tools/DnArt when the program is built.
#pragma once

#include "Download/DnDlg.h"

extern const u8  DN_ART_BACKGROUND[];  // JPEG, 2000 x 1322: the splash window's background
extern const u32 DN_ART_BACKGROUND_BYTES;
extern const u8  DN_ART_TITLE[];       // PNG with alpha, 1024 x 512: the splash window's title
extern const u32 DN_ART_TITLE_BYTES;
extern const u8  DN_ART_BAR[];         // PNG with alpha, 1165 x 25: the splash window's bar
extern const u32 DN_ART_BAR_BYTES;

extern const DnPackedImage DN_ART_LOGO;        // 460 x 136
extern const DnPackedImage DN_ART_LOGO_LARGE;  // 512 x 360: code page 950 with the Traditional Chinese texts
extern const DnPackedImage DN_ART_EMBLEM;      // 80 x 64
extern const DnPackedImage DN_ART_FOLDER;      // 16 x 16
