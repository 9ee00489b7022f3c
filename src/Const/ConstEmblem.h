// Guild emblems and tabards: the emblem images, the tabard backgrounds (two files each) and the
// tabard overlays, and the tabard a guild shows.
//
//   ConstEmblemGetFileId, ConstEmblemGetBackground, ConstEmblemGetOverlay   by id; an id past the
//       table reads the first entry, so an id from a message never reads outside it
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_EMBLEMS = 174;
constexpr u32 CONST_EMBLEM_BACKGROUNDS = 9;
constexpr u32 CONST_EMBLEM_OVERLAYS = 32;

// The look of a guild's cape: three colours (packed guild colours, ConstColor.h), the background
// style, the overlay and emblem ids and the pattern.
struct GuildTabard {
    u32 backgroundColor;
    u32 overlayColor;
    u32 emblemColor;
    u32 backgroundStyle;
    u32 overlayId;
    u32 emblemId;
    u32 pattern;
};
static_assert(sizeof(GuildTabard) == 28);

struct ConstEmblemBackground {
    u32 fileId;
    u32 secondFileId;
};

u32                          ConstEmblemGetCount();                 // 174
u32                          ConstGuildGetValidEmblemCount();       // the emblems the guild windows offer (172)
const u32*                   ConstEmblemGetFileId(u32 emblem);
u32                          ConstEmblemGetBackgroundCount();       // 9
const ConstEmblemBackground* ConstEmblemGetBackground(u32 background);
u32                          ConstEmblemGetOverlayCount();          // 32
const u32*                   ConstEmblemGetOverlay(u32 overlay);

namespace constdata {
extern const u32                   g_emblem[CONST_EMBLEMS];
extern const ConstEmblemBackground g_emblemBackground[CONST_EMBLEM_BACKGROUNDS];
extern const u32                   g_emblemOverlay[CONST_EMBLEM_OVERLAYS];
}  // namespace constdata
