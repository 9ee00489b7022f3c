// Embedded texts: the few texts the program shows before its text files can be read (installer,
// downloader, crash dialog, alert window, diagnostic tool), compiled in for each language.
//
//   TEXTEMBS, TXTEMB_COLUMNS   72 texts in 12 language columns
//   TXTEMB_*                   rows other modules name
//   ConstTxtEmbGetText         a text in the column the system can display
//   ConstTxtEmbGetColumn       which column a code page group and a language select
//   ConstTxtEmbGetTextIn       a text of a given column
//
// Columns: 0 English, 1 Korean, 2 French, 3 German, 4 Italian, 5 Spanish, 6 traditional
// Chinese, 7 simplified Chinese, 8 Japanese, 9 Polish, 10 Russian; column 11 is never selected.
// Only the English texts exist so far: every other column holds the English text, except that
// row 27 (the product name of the installer) is in capitals in the French, German, Italian and
// Spanish columns. Texts are narrow; on this platform narrow text is UTF-8.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 TEXTEMBS       = 72;
constexpr u32 TXTEMB_COLUMNS = 12;

constexpr u32 TXTEMB_ALREADY_RUNNING = 11;  // shown when the single-instance check fails
constexpr u32 TXTEMB_INSTALL_FIRST   = 27;  // the installer's 15 texts: rows 27..41
constexpr u32 TXTEMB_INSTALL_COUNT   = 15;
constexpr u32 TXTEMB_CRASH_FIRST     = 42;  // the crash dialog's 10 texts: rows 42..51
constexpr u32 TXTEMB_CRASH_COUNT     = 10;
constexpr u32 TXTEMB_ALERT_FIRST     = 52;  // the alert window's caption, buttons and messages: rows 52..60

// The text of row textEmb in the column of OsGetCodePageGroup and OsGetDefaultLanguage; never
// null. Asserts "textEmb < TEXTEMBS".
const char* ConstTxtEmbGetText(u32 textEmb);
// The column for a code page group (OS_CODEPAGE_GROUP_*) and a language (OS_LANG_*): a language
// only where the code page can show it, else 0 (English).
u32 ConstTxtEmbGetColumn(u32 codePageGroup, u32 language);
// The text of row textEmb in a column; asserts "textEmb < TEXTEMBS" and "column < TXTEMB_COLUMNS".
const char* ConstTxtEmbGetTextIn(u32 textEmb, u32 column);
