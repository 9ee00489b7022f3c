// Shared between the download system's files.
#pragma once

void DnArchiveCloseAll();  // closes the archives DnArchiveOpen opened; main thread, default context
