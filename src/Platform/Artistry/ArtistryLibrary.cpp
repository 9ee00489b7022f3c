/*
 * Stands in for a music library on a platform without one: opening logs the path and gives null,
 * lookups find nothing, and closing does nothing.
 */
#include "Platform/Artistry/ArtistryLibrary.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

ArtistryLibrary* ArtistryLibraryOpen(const char16_t* path) {
    ASSERT(path);
    LogMsgW(LOG_DEBUG, u"Music engine: %s not loaded (the engine is not available on this platform)", path);
    return nullptr;
}

void* ArtistryLibraryFind(ArtistryLibrary* library, const char* name) {
    ASSERT(name);
    (void)library;
    return nullptr;
}

void ArtistryLibraryClose(ArtistryLibrary* library) {
    (void)library;
}
