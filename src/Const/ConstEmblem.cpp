/*
 * Gives the sizes and entries of the emblem tables; an id out of range falls back to entry 0, so
 * lookups never return null.
 */
#include "Const/ConstEmblem.h"

u32 ConstEmblemGetCount() {
    return CONST_EMBLEMS;
}

// Ids 172 and 173 lie beyond this count, yet ConstEmblemGetFileId still resolves them.
u32 ConstGuildGetValidEmblemCount() {
    return ConstEmblemGetCount() - 2;
}

const u32* ConstEmblemGetFileId(u32 emblem) {
    return &constdata::g_emblem[emblem < CONST_EMBLEMS ? emblem : 0];
}

u32 ConstEmblemGetBackgroundCount() {
    return CONST_EMBLEM_BACKGROUNDS;
}

const ConstEmblemBackground* ConstEmblemGetBackground(u32 background) {
    return &constdata::g_emblemBackground[background < CONST_EMBLEM_BACKGROUNDS ? background : 0];
}

u32 ConstEmblemGetOverlayCount() {
    return CONST_EMBLEM_OVERLAYS;
}

const u32* ConstEmblemGetOverlay(u32 overlay) {
    return &constdata::g_emblemOverlay[overlay < CONST_EMBLEM_OVERLAYS ? overlay : 0];
}
