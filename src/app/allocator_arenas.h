#pragma once
// glibc's malloc gives a thread that allocates while another one does an arena of its own, up to eight
// per core, and keeps every arena's pages for good. The program starts and ends threads all day (a
// reader per browser connection, a thread per page's events, one per turn), so over a long run more
// and more arenas each keep a few fragmented pages: the memory grows while the live heap does not.
// Two arenas are plenty for a program that mostly waits on browsers.

namespace vidrella::app {

inline constexpr int kAllocatorArenas = 2;

// Caps glibc's arenas at kAllocatorArenas; to be called first thing in main, before any thread starts.
// An operator's own MALLOC_ARENA_MAX or glibc.malloc.arena_max tunable wins. Does nothing where the C
// library is not glibc (Windows).
void limitAllocatorArenas();

}  // namespace vidrella::app
