/*
 * Trims the glibc heap, leaving no extra padding at its top; a no-op elsewhere.
 */
#include "shared/memory_release.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kelvra::memory {

void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace kelvra::memory
