#pragma once
// A free block of loopback ports for a child that runs the real app (the sandbox), shared by the
// tests and the benchmarks that start one.
#include <QHostAddress>
#include <QTcpServer>

#include <unistd.h>

namespace vexarin::test {

// A block of 60 loopback ports below the ephemeral range that nothing holds now, another for every
// child this process starts (one counter for the whole process, so no two files hand out the same
// block), so no run meets another copy's coach or webhook.
inline int freePortBlock() {
    static int next = 20000 + int(::getpid() % 97) * 120;
    for (int tries = 0; tries < 100; ++tries) {
        const int base = next;
        next += 60;
        if (next > 32700) next = 20000;
        bool free = true;
        for (int p = base; p < base + 60 && free; ++p) {
            QTcpServer probe;
            free = probe.listen(QHostAddress::LocalHost, quint16(p));
        }
        if (free) return base;
    }
    return 0;
}

} // namespace vexarin::test
