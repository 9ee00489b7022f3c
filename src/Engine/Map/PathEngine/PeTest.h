// Test controls of the path-engine wrapper.
#pragma once

#include "Engine/Map/PathEngine/PeEngine.h"

// While set, the library layer reports a library whose entry is entry (null: none again).
void PeTestSetEntry(PeEntryProc entry);
