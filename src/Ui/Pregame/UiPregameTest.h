// The pregame frame's test controls: what it calls of the scenes, the sound system, the archive
// and the downloader, the composite and model systems, the preferences and the game clients,
// replaced by a test; never called by the program.
//
//   UiPregameServices              the table of those calls
//   UiPregameSetServicesForTest    installs a table (null: the real calls)
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

class PreEnvironment;

struct UiPregameServices {
    PreEnvironment* (*createScene)(u32 index);  // 0-3: the chapter scenes 1-4
    void (*playSound)(u32 fileId, u32 flags);   // SndPlay of the id's archive path
    u32 (*fileExists)(u32 fileId);               // in the default archive
    void (*downloadRequest)(u32 count, const u32* fileIds, u32 flags);
    u32 (*compositeType)(u32 compositeId);
    void (*compositeFiles)(u32 count, const u32* compositeIds, TArray<u32>* files);  // appended
    void (*runComposites)();                     // the pending composites' work
    void (*advanceModelClock)(float seconds);
    u32 (*getMaterialMode)();
    void (*setMaterialMode)(u32 mode);
    i32 (*getPregameScene)();                    // value preference 43
    void (*forgetLogin)();                       // value preference 42 and flag preference 104 to 0
    u32 (*oldFov)();                             // the command-line switch "oldfov"
    void (*clearChat)();                         // the chat log and the chat edit history
    void (*disconnect)();                        // the game connection
    void (*setListener)(const Vec3* position, const Vec3* forward);
    void (*flushDevice)();
    void (*setModelView)(const Vec3* eye, const Vec3* direction);
    void (*charLightsApply)(u32 count, const HGrModel* models);
};

void UiPregameSetServicesForTest(const UiPregameServices* services);
