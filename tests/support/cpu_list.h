#pragma once
// A list of cores as an environment variable gives it ("6,7"), for the benchmarks' placement of the
// fakes and of their own driver away from the cores they measure.
#include <sched.h>

#include <cstdlib>

namespace vexarin::test {

// The cores `list` names; empty when it is unset, empty or names none.
inline cpu_set_t cpuSetFromList(const char* list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (!list) return set;
    for (const char* p = list; *p;) {
        char* end = nullptr;
        const long cpu = std::strtol(p, &end, 10);
        if (end == p) break;
        if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_SET(int(cpu), &set);
        p = *end ? end + 1 : end;
    }
    return set;
}

} // namespace vexarin::test
