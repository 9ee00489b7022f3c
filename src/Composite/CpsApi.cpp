/*
 * Logs the composite system's start and stop, and purges the composite cache at the stop.
 */
#include "Composite/Cps.h"

#include "Composite/CompositeCache.h"

#include "Base/Rtl/Log.h"
#include "Const/ConstFileIds.h"

namespace {

bool s_started;

}  // namespace

void CpsStart() {
    s_started = true;
    LogMsg(LOG_DEBUG, "Composite: start with data file %u: no composite system in this build", CONST_FILE_ID_COMPOSITE_DATA);
}

void CpsShutdown() {
    // Purged even without a prior start; s_started only changes the log text.
    CompositeCachePurge();
    LogMsg(LOG_DEBUG, "Composite: shutdown%s", s_started ? "" : " (not started)");
    s_started = false;
}
