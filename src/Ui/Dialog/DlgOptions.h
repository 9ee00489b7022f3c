// The options window and its pages.
//
//   DlgOptionsProc        the window "Options": a build label and a page control with the General,
//                         Graphics, Sound, Keys, Customize and (with client feature "Gamepad")
//                         Gamepad pages; remembers the page used last; saves its placement in
//                         window preference 72 (73 when opened outside the game)
//   DlgOptionsPageProc    the procedure of a page code (null for a page this build lacks)
//   DlgOptionsLastPage, DlgOptionsResetForTest   the page used last
//
// Every change on a page goes to its preference and takes effect at once. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

// Style bits the opener passes.
constexpr u32 DLG_OPTIONS_STYLE_OUTSIDE_GAME = 0x1000;  // no Keys or Customize page; window preference 73
constexpr u32 DLG_OPTIONS_STYLE_CUSTOMIZE    = 0x2000;  // opens on Customize; the last page is left alone

constexpr u32 DLG_OPTIONS_CHILD_BUILD = 0;  // the build label
constexpr u32 DLG_OPTIONS_CHILD_PAGES = 1;  // the page control

constexpr u32 DLG_OPTIONS_PAGE_GENERAL   = 0;
constexpr u32 DLG_OPTIONS_PAGE_GRAPHICS  = 1;
constexpr u32 DLG_OPTIONS_PAGE_SOUND     = 2;
constexpr u32 DLG_OPTIONS_PAGE_KEYS      = 3;
constexpr u32 DLG_OPTIONS_PAGE_CUSTOMIZE = 4;
constexpr u32 DLG_OPTIONS_PAGE_GAMEPAD   = 5;
constexpr u32 DLG_OPTIONS_PAGES          = 6;

constexpr u32 DLG_OPTIONS_WINDOW_PREF_GAME    = 72;
constexpr u32 DLG_OPTIONS_WINDOW_PREF_OUTSIDE = 73;

constexpr u32 DLG_OPTIONS_TEXT_BUILD = 1346;  // {build number, the product's short name}
constexpr u32 DLG_OPTIONS_TEXT_TITLE = 1345;

u32 DlgOptionsProc(const FrameMsgHdr* hdr, void* p1, void* p2);
FrameProc DlgOptionsPageProc(u32 pageCode);  // asserts "pageCode < DLG_OPTIONS_PAGES"
u32  DlgOptionsLastPage();
void DlgOptionsResetForTest();  // the page used last back to General, the built pages' procedures
// A page's procedure in place of the built one (null: the page is missing), until the reset.
void DlgOptionsSetPageProcForTest(u32 pageCode, FrameProc proc);
