// The options pages' window tests' ground: the game window on a private X server (CtlXWindow)
// with an empty archive of our own for the art (it loads as missing) and the preference store
// broadcasting its changes; the page under test is destroyed at the end.
#pragma once

#include "DlgOptionsKit.h"
#include "Support/CtlXWindow.h"
#include "Support/TestArchive.h"

#include "Base/Rtl/Exe/File.h"
#include "Pref/Store/PrefStore.h"

#include <filesystem>
#include <string>

namespace optkit {

class OptionsXTest : public testing::Test, protected CtlXWindow {
protected:
    // The archive (named after stem and the process) and the preference store; the test's SetUp
    // then opens the window with Start, so that what it sets between the two comes first.
    testing::AssertionResult StartArtAndPreferences(const std::string& stem) {
        archivePath = vytest::TempArchivePath(stem);
        const testing::AssertionResult opened = vytest::OpenDefaultArchive(archivePath, &archive);
        if (!opened)
            return opened;
        ctltest::Scripts().clear();
        PrefStoreStart();
        PrefStoreProcs procs{};
        procs.broadcast = BroadcastPref;
        PrefStoreSetProcs(&procs);
        return testing::AssertionSuccess();
    }
    void TearDown() override {
        if (page && FrameIsValid(page))
            FrameDestroy(page);
        ctltest::Scripts().clear();
        PrefStoreSetProcs(nullptr);
        PrefStoreStop();
    }
    // Before the window and the frame system go (CtlXWindow's end).
    ~OptionsXTest() override {
        PropContextSet(nullptr);  // the archive belongs to the default context
        vytest::CloseTestArchive(archive, archivePath);
    }
    // A click at the centre of the frame.
    void ClickOn(FrameId id) {
        const float4 r = FrameGet(id)->rect;
        ClickAt((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    }

    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
    FrameId               page = 0;
};

}  // namespace optkit
