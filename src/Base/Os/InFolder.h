// The installer's texts and the choice of the folder to install into.
//
//   IInStrSetTexts, IInStrGetText, IInStrGetTextWide, IInStrGetLocalizedGameName,
//   IInStrSetDialogTexts          the fifteen installer texts (InInit hands them over)
//   InFolderGetDefault            the folder proposed to the user
//   InFolderBrowse                lets the user pick a folder: zenity's folder picker when it is on
//                                 the PATH, else the program's own folder dialog
//   InFolderValidate              whether a folder can be made, written and has room enough
//
// Paths are in the program's form (Path.h); the dialogs show them in the system's. Only the
// thread of the install dialog uses these.
#pragma once

#include "Base/Os/Install.h"
#include "Base/Os/OsWindow.h"
#include "Base/Os/Types.h"

class OsDialog;

constexpr u32 IN_TEXT_PRODUCT        = 0;   // product name: captions, shortcut and folder names
constexpr u32 IN_TEXT_LOCATION       = 1;   // folder dialog: label of the path
constexpr u32 IN_TEXT_FOLDERS        = 2;   // folder dialog: label of the tree
constexpr u32 IN_TEXT_DIALOG_CAPTION = 3;
constexpr u32 IN_TEXT_INVALID_FOLDER = 4;   // caption of every folder message; text of error 3
constexpr u32 IN_TEXT_CREATE_FAILED  = 5;
constexpr u32 IN_TEXT_OK             = 6;
constexpr u32 IN_TEXT_CANCEL         = 7;
constexpr u32 IN_TEXT_NO_SPACE       = 13;  // two %u: required and available megabytes

constexpr u32 IN_REQUIRED_MB = 3600;        // decimal megabytes an installation needs

// Keeps the fifteen pointers (they live as long as the program) and converts text 0 into the
// localized product name (at most 259 characters).
void IInStrSetTexts(const char* const texts[IN_TEXTS]);
const char* IInStrGetText(u32 index);  // asserts "index < arrsize(s_installStrings)"; "" before the texts are set
char16_t* IInStrGetTextWide(u32 index, u32 dstChars, char16_t* dst);  // the text as wide text; returns dst
const char16_t* IInStrGetLocalizedGameName();
// For each of count pairs: the item controlIds[i] of the dialog (0: the dialog's caption) gets
// the text of index textIndexes[i].
void IInStrSetDialogTexts(OsDialog* dialog, u32 count, const u8* controlIds, const u8* textIndexes);

// The folder to propose: the installed program's folder, else the running program's (unless it
// is the setup program), else the program folder or the documents folder joined with the product
// name (the first whose folder test passes), else the home folder joined with it. Asserts
// "chars", "directory" and "*IInStrGetLocalizedGameName()".
void InFolderGetDefault(u32 dstChars, char16_t* directory);
// 1 with dst replaced by the chosen folder, 0 when the user cancelled or a quit request
// (OsWindowPostQuit) ended the choice (zenity is then ended). Starts at dst.
int  InFolderBrowse(u32 dstChars, char16_t* dst);
// 1 when the folder can be used (path then holds its full path); else a message box (owner, or
// the main window of the window layer, as its parent) says why and the result is 0. A folder
// without PATH_FOLDER_ROOM characters to spare in MAX_PATH for the program's files is refused as
// one that cannot be made (ENAMETOOLONG). No folder the check made is left behind.
int  InFolderValidate(OsWindowId owner, u32 dstChars, char16_t* path);
