// Platform layer: types, assertions, the heap, locks, clocks, system text and paths, system
// information. Os and the core runtime library (Base/Rtl) form the lowest layer together: each
// calls the other (Os logs through Rtl, Rtl allocates and locks through Os), so their libraries
// name each other and neither sits below the other. Every other module points down to them only.
//
//   Types.h     u8 ... u64, i8 ... i64, f32, f64
//   Err.h       ErrAssert, ASSERT, ErrReportSection, ErrSetReportFolder, ErrDeadlockReport,
//               ErrThreadInit: assertions and crash reports
//   DataFolder.h  OsSetDataFolder, OsGetDataFolder: the user data folder
//   Mem.h       MemAlloc, MemRealloc, MemFree, MemSize, OsGetMemoryStatus
//   CritSect.h  CCritSect
//   Lock.h      CLock: reader/writer lock; OsLock, the program's global one
//   ExeTime.h   ExeTimeGetMs, ExeTimeGetFileTime, ExeTimePrecise: the clocks
//   ExeThread.h ExeThreadCreate, ExeThreadJoin, ExeWatchdogConfig, ExeWatchdogShutdown: named
//               threads and the hang watchdog
//   ExeTimer.h  ExeTimerCreate, ExeTimerSet, ExeTimerDelete, ExeIdleProcAdd, ExeIdleRun: timers
//               and idle procedures
//   Io.h        ExeIoInit, IoRun, IoRequestQuit, IoPostCallback, IoSleep, AssertCanWait, IoPerfGet,
//               ExeFatal, ExeIoMapError, IoHandle, NtOp: the worker pool and its completion queue
//   SecureZero.h  OsSecureZero: wiping passwords and keys
//   IoFile.h    IoFileOpen, IoFileRead, IoFileWrite, IoFileFlush, IoFileMark, IoFileWaitId: asynchronous files
//   OsTime.h    OsTimeDesc, OsTimeFromDayMinute, OsTimeGetDesc, OsTimeFromDesc,
//               OsTimeGetClockStyle, OsTimeGetCounter: calendar time and the counter
//   SysInfo.h   OsSysInfo, OsGetSysInfo, OsGetDefaultLanguage, OsGetCodePageGroup,
//               OsGetCountryGroup: facts about the machine and the locale
//   Path.h      PathSplit, PathMake, PathGetFileName, PathGetExtension, PathIsRelative,
//               PathMakeRelative, PathFromString, PathFromStringInDir, PathGetModulePath,
//               PathGetProgramPath, PathGetOwnModulePath, GetPersonalDir, PathGetTempDir,
//               PathSetCurrentDirToExe
//   PathFile.h  PathCreateDirectory, PathRemoveDirectory, PathFindFiles, PathIsFile,
//               PathDeleteFile, OsGetDiskFreeBytes
//   OsStr.h     OsStrWideToAnsi, OsStrAnsiToWide, OsCmdGetCommandLine
//   OsFileRead.h  OsFileReadAll: a whole small file at once
//   OsFileWrite.h OsFileWriteReplace: a whole file replaced so that it is never seen half written
//   Stress.h    OsStressTest, OsStressSetCaption, OsStressFail, OsFpuGetPrecision,
//               OsFpuSetPrecision: hardware stress test and the x87 precision
//   OsError.h   ERROR_* codes, OsGetLastError, OsSetLastError, OsFormatError
//   ExeAddr.h   NetAddress, ExeAddrFromString, AddrToString, ExeAddrCompare, ExeAddrLookup: IPv4
//               address blocks and host-name lookups
//   Instance.h  OsCheckSingleInstance, OsActivateInstanceWindow: one running instance per user
//   Install.h   InInit, InGetInstallPath, InGetUserDataPath, InCheckAdministrator: the installation
//   IoSocket.h  IoSocketConnect, IoSocketSend, IoSocketClose, IoSocketDelete: asynchronous TCP sockets
//   OsCred.h    OsCredWrite, OsCredRead, OsCredDelete, OsGuidCreate, OsGetComputerName,
//               OsGetUserName: saved logins and the machine's identity
//   ErrMail.h   ErrMailSend, ErrSetMailSettings: the crash report mail
//   OsWindow.h  OsWindow, OsWindowPump, OsGetDpiScale, OsMessageBox: small windows drawn in
//               software (SDL2, FreeType) and message boxes
//   OsDialog.h  OsDialog: the control kit of the standard dialogs (text, buttons, check boxes,
//               edits, trees in dialog units)
//   InFolder.h  IInStrGetText, InFolderGetDefault, InFolderBrowse, InFolderValidate: the
//               installer's texts and the install folder
#pragma once

#include "Base/Os/CritSect.h"
#include "Base/Os/DataFolder.h"
#include "Base/Os/Err.h"
#include "Base/Os/ErrMail.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Install.h"
#include "Base/Os/Instance.h"
#include "Base/Os/Io.h"
#include "Base/Os/IoFile.h"
#include "Base/Os/IoSocket.h"
#include "Base/Os/SecureZero.h"
#include "Base/Os/Lock.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsCred.h"
#include "Base/Os/OsError.h"
#include "Base/Os/OsFileRead.h"
#include "Base/Os/OsFileWrite.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsTime.h"
#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"
#include "Base/Os/Stress.h"
#include "Base/Os/SysInfo.h"
#include "Base/Os/Types.h"
