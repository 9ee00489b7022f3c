// The installation: installer texts, the recorded install path, the user's data folder, the
// installer and the uninstaller.
//
//   InInit               gives the installer its texts and the product's game id (once)
//   InRegQueryString     a text value of the current user's key, else of the machine's
//   InGetInstallPath     the full path of the installed program, empty when none is recorded
//   InGetCdPath          the disc path another installer recorded
//   InGetTerritory, InSetTerritory, InSetChapter   values of the installation's key
//   InGetUserDataPath    the folder for what the program writes for the user
//   InGetFolderPath      a user folder by its shell-folder number (IN_FOLDER_*)
//   InCheckAdministrator whether installing may go on now
//   InRelaunchElevated   the elevated restart at exit (never requested here)
//   InInstall, InUninstall   install a program image per user, remove what was installed
//   InBuildPlan, InReleasePlan, InRunPlan   the install plan (InstallPlan.h has its steps)
//   InShellExecute       opens a file or a web address with the desktop's opener
//
// The installation's values live in the configuration store (OsReg.h) under the key
// "Software\Quillfen\Vyrelm"; paths in it are in the system's form. Installs are per user: the
// machine's root of the store cannot be written, so every machine step fails at once and the
// install runs in the user's scope. Menu entries are .desktop files in $XDG_DATA_HOME/applications
// (and the XDG desktop folder when it exists); web links are .desktop files of type Link.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Guid.h"

constexpr u32 IN_TEXTS = 15;  // installer texts

constexpr u32 IN_SCOPE_MACHINE = 1;  // a value found in, or a step of, the machine's scope
constexpr u32 IN_SCOPE_USER    = 2;  // the current user's

// Keeps the text pointers (they must live as long as the process) and the game id, and sets
// the installation's key "Software\Quillfen\" + product name. Asserts "!s_registryFolder[0]".
void InInit(const char* const texts[IN_TEXTS], const Guid* gameId);
const char* InGetText(u32 index);  // installer text index (< IN_TEXTS) given to InInit; asserts "index < IN_TEXTS"
int  InIsInitialized();  // nonzero once InInit set the installation's key

// Reads the text value of keyName from the current user's root, else from the machine's;
// *scopes (optional) gets IN_SCOPE_USER, IN_SCOPE_MACHINE or 0 when neither holds a non-empty
// value (dst is then empty). Asserts "keyName" and "valueName".
void InRegQueryString(u32 dstChars, char16_t* dst, const char16_t* keyName, const char16_t* valueName, u32* scopes);

// "Path" of the installation's key as a full path; empty when absent or not a valid path.
// Asserts "s_registryFolder[0]".
void InGetInstallPath(u32 dstChars, char16_t* dst);

// $XDG_DATA_HOME/Vyrelm, else $HOME/.local/share/Vyrelm (not created here); empty when neither
// can be found. A folder without PATH_FOLDER_ROOM characters to spare in MAX_PATH (or that does
// not fit chars) is refused: logged as an Error, empty, and false. Asserts "userDataPath" and
// "chars".
bool InGetUserDataPath(char16_t* userDataPath, u32 chars);

// 1: installing may go on now (always, for per-user installs); 0: the program must stop.
int InCheckAdministrator();

// ---- Values of the installation ----------------------------------------------------------------
// "CD" of the installation's key (empty when absent). Asserts "s_registryFolder[0]".
void InGetCdPath(char16_t* dst, u32 dstChars);
// "Territory": the current user's when its key opens, else the machine's (0 when the key has no
// such value); -1 when neither key opens. Asserts "s_registryFolder[0]".
i32  InGetTerritory();
// Store "Territory" (a number) or the chapter flag ("Chapter <n>" = "1") in the root the
// recorded "Path" came from; nothing when no installation is recorded.
void InSetTerritory(i32 territory);
void InSetChapter(i32 chapter);

// ---- Folders -----------------------------------------------------------------------------------
// The shell folders the installer knows, by their numbers.
constexpr u32 IN_FOLDER_PERSONAL               = 0x05;  // the XDG documents folder (made when missing)
constexpr u32 IN_FOLDER_PROGRAMS               = 0x02;  // $XDG_DATA_HOME/applications (made when missing)
constexpr u32 IN_FOLDER_DESKTOPDIRECTORY       = 0x10;  // the XDG desktop folder, only when it exists
constexpr u32 IN_FOLDER_COMMON_PROGRAMS        = 0x17;  // none: no system folder is ever used
constexpr u32 IN_FOLDER_COMMON_DESKTOPDIRECTORY = 0x19; // none
constexpr u32 IN_FOLDER_PROGRAM_FILES          = 0x26;  // $XDG_DATA_HOME/Quillfen (not made)
constexpr u32 IN_FOLDER_FLAG_CREATE            = 0x8000;
// 1 with dst the folder (program form, no trailing separator), 0 with dst empty.
int InGetFolderPath(u32 folder, u32 dstChars, char16_t* dst);

// ---- Installing ------------------------------------------------------------------------------------
// Installs image (a signed program image, OsPatch.h) as exePath for the current user: the folder,
// the program file (0755), "Path" and "Src", the menu entry and the two web links, the desktop
// entry when the desktop folder exists, the uninstall entry; then stages and starts the program
// through OsPatchInstall (with "-image" when imageFlag is set). An image without the release
// signature is refused first ("OsPatch: image refused", nothing made, 0). A failing required
// step undoes every step before it and gives 0; 1 after the start (the caller ends the program).
int InInstall(const void* image, u32 imageBytes, const char16_t* exePath, int imageFlag);

// Removes the installation recorded in the store: every step of its plan in its scope, last to
// first (the files the program writes in its folder by name: its ".dat", ".tmp", ".log" and the
// like; no pattern, no symbolic link followed, a folder only when empty), then the installation's
// key; shows text 14 with caption text 0 in a message box (OsWindow.h; owner: the main window).
// Nothing when no installation is recorded.
void InUninstall();

void InRelaunchElevated();  // nothing: no elevated relaunch is ever requested on this platform

// ---- Opening files and addresses ---------------------------------------------------------------
constexpr u32 IN_SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr u32 IN_SEE_MASK_FLAG_NO_UI     = 0x00000400;
constexpr u32 IN_SEE_MASK_UNICODE        = 0x00004000;
constexpr u32 IN_SEE_MASK_NO_CONSOLE     = 0x00008000;

struct InShellExecuteInfo {
    u32             mask;       // IN_SEE_MASK_*; IN_SEE_MASK_UNICODE is required
    const char16_t* verb;       // "open" (the only verb there is here)
    const char16_t* file;       // an existing regular file, or an http or https address
    const char16_t* parameters; // must be null or empty: the opener takes the file alone
    const char16_t* directory;  // the opener's working folder, or null for the current one
    int             show;       // not used here
};
// Starts xdg-open with the file's full path or the address as its only argument, without a
// shell; true when it started. Anything else (another verb, parameters, a missing file, a folder,
// another scheme, control characters) is refused and logged (Error). Asserts "cmd",
// "cmd->lpVerb" and "cmd->fMask & SEE_MASK_UNICODE".
bool InShellExecute(const InShellExecuteInfo* cmd);
