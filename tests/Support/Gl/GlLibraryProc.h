// The OpenGL ES library's own function of a name, for the call shims of tests and benchmarks: a
// program's own definitions of GL functions win over the library's for every call from our code,
// and each forwards to the function found here. A missing library or function ends the program.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

inline void* GlLibraryProc(const char* name) {
    static void* library = dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_GLOBAL);
    void*        proc    = library ? dlsym(library, name) : nullptr;
    if (!proc) {
        std::fprintf(stderr, "GL shim: %s not found\n", name);
        std::abort();
    }
    return proc;
}
