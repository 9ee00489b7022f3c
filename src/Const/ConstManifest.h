// Download manifests: the lists of archive file ids the downloader asks for as a whole, and the
// file id of this build's program file.
//
//   ConstManifestGet         the ids of list 0, 1 or 2 and their count
//   ConstManifestGetVersion  this build's program file id
//
// List 0 holds the files needed before the game can start, list 1 those of the loading screen,
// list 2 the background files. The lists are game data this build does not carry: they are empty
// (tests install their own through ConstManifestSetForTest, ConstTest.h).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_MANIFEST_STARTUP    = 0;
constexpr u32 CONST_MANIFEST_LOADING    = 1;
constexpr u32 CONST_MANIFEST_BACKGROUND = 2;
constexpr u32 CONST_MANIFEST_VERSION    = 387016;  // 0x5E7C8

// The first id of the list (null when it is empty) and its length in *count. Asserts "count";
// another list asserts "No valid case for switch variable 'manifest'".
const u32* ConstManifestGet(u32 manifest, u32* count);
u32        ConstManifestGetVersion();
