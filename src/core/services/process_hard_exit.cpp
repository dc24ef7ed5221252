/*
 * Flushes stdout and stderr by hand, because _exit skips the C library's own flushing.
 */
#include "core/services/process_hard_exit.h"

#include <cstdio>
#include <unistd.h>

void hardExitProcess(std::optional<int> code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code.value_or(0));
}
