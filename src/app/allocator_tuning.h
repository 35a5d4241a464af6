#pragma once
// glibc's malloc tuned for a program that runs for days and starts and ends threads all day (a reader
// per browser connection, a thread per page's events, one per turn). Left to itself, glibc
// - gives a thread that allocates while another one does an arena of its own, up to eight per core,
//   and keeps each arena's pages for good;
// - raises the size from which a block gets pages of its own (mmap) to the largest block freed so far,
//   so after the first large page message every message of that size is cut from an arena, where a
//   small block that stays (a publication's mark) keeps the pages around it from going back.
// Both let the memory grow over a long run while the live heap does not. And glibc gives back only the
// free pages at an arena's end; those between blocks that stay are handed back by giveBackFreePages.
// Every thread also keeps a cache of blocks it freed (tcache) that no trim gives back; with threads that
// live for a turn or a connection, the cached blocks hold the arena's pages apart, and the second arena
// grew with the publications. The caches can only be turned off before the program starts, hence
// startWithThreadCachesOff.

namespace vidrella::app {

inline constexpr int kAllocatorArenas = 2;             // plenty for a program that waits on browsers
inline constexpr int kOwnPagesFromBytes = 128 * 1024;  // glibc's own starting value, kept fixed

// Caps the arenas and fixes the size from which blocks get pages of their own; to be called first
// thing in main, before any thread starts. An operator's own MALLOC_ARENA_MAX, MALLOC_MMAP_THRESHOLD_
// or glibc.malloc tunables win. Does nothing where the C library is not glibc (Windows).
void tuneAllocator();

// Starts the program once more, in place (same process id, same arguments), with glibc's thread caches
// off; to be called first thing in main. The program started that way puts its environment back as it
// was, so its browsers and other children run with the caches they would have had. An operator's own
// tcache tunable wins, and so does a run under valgrind, which an exec would leave. Returns (without a
// new start) when the caches are off already, when the exec fails, and where the C library is not
// glibc or malloc is a sanitizer's.
void startWithThreadCachesOff(char** argv);

inline constexpr int kGiveBackFreePagesMs = 60'000;

// Hands the whole pages malloc holds free back to the system (malloc_trim); the program calls it once a
// minute. Does nothing where the C library is not glibc.
void giveBackFreePages();

}  // namespace vidrella::app
