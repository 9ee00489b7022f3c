// The outside music engine's library: found by path, its entry points looked up by name.
//
//   ArtistryLibraryOpen    loads the library at a path; null when it cannot be used
//   ArtistryLibraryFind    an entry point of a loaded library by name
//   ArtistryLibraryClose   unloads it
//
// The music add-on exists only for another platform: here no library is ever loaded, so the
// sound system always plays its own music files.
#pragma once

#include "Base/Os/Types.h"

struct ArtistryLibrary;

ArtistryLibrary* ArtistryLibraryOpen(const char16_t* path);  // null here (logged, Debug); asserts "path"
void*            ArtistryLibraryFind(ArtistryLibrary* library, const char* name);  // null for a null library
void             ArtistryLibraryClose(ArtistryLibrary* library);                   // a null library is ignored
