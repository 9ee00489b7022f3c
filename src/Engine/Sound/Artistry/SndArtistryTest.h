// Test seams of the outside music engine.
#pragma once

#include "Engine/Sound/Artistry/SndArtistry.h"

// While set, loading the library (after a configured path was found) yields these entry points
// (null entries are missing exports) instead of the platform's library; null restores it.
void SndArtistryTestSetLibrary(const SndArtistryProcs* procs);
