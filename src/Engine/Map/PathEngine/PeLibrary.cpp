// The path engine's library. The outside engine has no build for this platform, so no library
// is looked for or loaded here and every wrapper object is made without an engine. Should a
// substitute engine ever be added, it is loaded by its absolute path beside the program, never
// by a bare name that the library search would resolve.
#include "Engine/Map/PathEngine/PathEngine.h"
#include "Engine/Map/PathEngine/PeTest.h"

namespace {

PeEntryProc s_testEntry = nullptr;
char        s_testModule;  // the module token of the tests' engine

}  // namespace

void PeTestSetEntry(PeEntryProc entry) {
    s_testEntry = entry;
}

void* PeLibraryOpen() {
    return s_testEntry ? &s_testModule : nullptr;
}

PeEntryProc PeLibraryEntry(void* module) {
    return module == &s_testModule ? s_testEntry : nullptr;
}

void PeLibraryClose(void*) {}
