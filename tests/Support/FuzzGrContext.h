// The graphics device of fuzz targets that draw: a device of the recording back end (no GL) and
// a context of the game thread, made once per process with the log silenced. The context is
// current only while an input runs: a target sets it (PropContextSet) at the start of each.
#pragma once

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"

#include <cstdlib>

namespace vyfuzz {

inline PropContext* RecordingDeviceContext() {
    static PropContext* const s_context = [] {
        LogSinkRegister([](u32, const char16_t*) {});
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        if (!GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr))
            std::abort();
        return PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    }();
    return s_context;
}

}  // namespace vyfuzz
