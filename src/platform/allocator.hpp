// How much freed memory the C library's allocator keeps. A long-running process whose worker
// threads each build multi-megabyte answers (a lecture listing) would otherwise keep them:
// every thread gets an arena of its own, and after the first large block is freed the
// allocator serves blocks of that size from the arenas instead of the system, and keeps them.
#pragma once

namespace lumora::platform {

// Call once at the start of main(), before any thread starts: at most two arenas for all
// threads, and every block of 512 KiB or more taken from and given back to the system
// directly. A variable that the user sets (MALLOC_ARENA_MAX, MALLOC_MMAP_THRESHOLD_) wins.
void bound_allocator_retention();

}  // namespace lumora::platform
