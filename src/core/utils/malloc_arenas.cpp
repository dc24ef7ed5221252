/*
 * Caps glibc's arenas through mallopt unless the environment already sets MALLOC_ARENA_MAX.
 */
#include "core/utils/malloc_arenas.h"

#include <cstdlib>
#include <malloc.h>

namespace MallocArenas {
void limit() {
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
    ::mallopt(M_ARENA_MAX, 2);
}
}  // namespace MallocArenas
