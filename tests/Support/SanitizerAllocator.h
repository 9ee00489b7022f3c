// The sanitizer allocator's entry points the tests use (heap accounting and free hooks). clang
// ships their header; g++'s sanitizer runtimes export the same functions but ship no header, so
// they are declared here. Include only in builds with a sanitizer.
#pragma once

#include <cstddef>

#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
extern "C" {
size_t __sanitizer_get_current_allocated_bytes(void);
size_t __sanitizer_get_allocated_size(const volatile void* p);
int    __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                 void (*freeHook)(const volatile void*));
}
#endif
