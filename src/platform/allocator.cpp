/*
 * Tunes glibc's malloc through mallopt; an environment variable that exists, even empty,
 * suppresses its setting.
 */
#include "platform/allocator.hpp"

#include <malloc.h>

#include <cstdlib>

namespace lumora::platform {

void bound_allocator_retention() {
    if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 2);
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_")) mallopt(M_MMAP_THRESHOLD, 512 * 1024);
}

}  // namespace lumora::platform
