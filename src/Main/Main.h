// The program's outermost frame: entry, start routine, install check and shutdown body, all on
// the main thread.
//
//   main                 MainStartup, then IoRun until the quit event, then MainShutdown
//   MainStartup          the start routine; every failure becomes a quit request
//   MainShutdown         the shutdown body after IoRun returned
//   MainStartFailed      whether the start stopped because something failed (exit code 1)
//   MainInstCheck        the install check of the start
//   MainInstIsInstalled  whether the program runs as the installed copy
//   MainInstIsStagedCopy whether a program path is a staged copy of a new program
//   MainInstSetTexts     gives the installer its texts
//   MainGetLogQueue      the memory log queue opened by the start routine
//   MainSignalStart, MainSignalStop   SIGTERM and SIGINT become a quit request
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Log.h"

void MainStartup();
void MainShutdown();

// Quit request of the start routine (no event context exists yet, so the I/O layer's quit
// event is set at once); failed makes the process end with exit code 1.
void MainStartQuit(bool failed);
bool MainStartFailed();
// The game could not start (the UI found no display or no device, the update failed): the
// process ends with exit code 1 once its context has closed. Any thread.
void MainSetFailed();

int  MainInstCheck(int flags);  // 0: stop the program, 1: go on; the start passes 0
bool MainInstIsInstalled();
bool MainInstIsStagedCopy(const char16_t* path);  // a staging extension: ".tmp" or ".000" to ".999"
void MainInstSetTexts();

LogQueue* MainGetLogQueue();  // null before the start routine opened it and after the shutdown closed it

// Installs the handlers of SIGTERM and SIGINT and starts the named thread "MainSignal", which
// turns the first of them into EventPostQuit (later ones are ignored). Main thread, once.
void MainSignalStart();
void MainSignalStop();  // ends the thread; signals after it are ignored
