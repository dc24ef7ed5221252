#pragma once
// glibc gives each thread that allocates its own 64 MiB heap arena. The app's network, worker and
// D-Bus threads each make short-lived buffers there, and what an arena has touched stays resident,
// so RSS climbed by a megabyte or two every few played sessions while the live heap stayed flat.
// Two arenas keep that spread bounded; the threads that share them allocate little.
namespace MallocArenas {
// Call first thing in main, before any thread starts. MALLOC_ARENA_MAX in the environment wins.
void limit();
}  // namespace MallocArenas
