#pragma once
// The program and every library it has loaded are mapped from their files: code, constant data,
// symbol and relocation tables, and the resources compiled into the program. Each page read once
// stays mapped into this process for the rest of the run, although most of them are read only
// while starting or while a page is first built (the loader's relocation tables, the start-up code,
// the code that builds a page and its faces' tables). They are clean pages of files: the page cache
// keeps their bytes, so dropping this process's mapping of them copies and loses nothing, and the
// next read of one maps it again from the cache. What the running page keeps using comes back at
// once; the rest stays out until something reads it.
//
// Only segments that nothing in the process has written are let go: the read-only loadable segments
// of objects without text relocations, never the part made read-only after relocation, no segment
// holding a page copied for a write, and nothing at all while a debugger is attached (its
// breakpoints are written into code pages).
// The loader is held while the segments are walked, so no library comes or goes in between.
#include <QtGlobal>

namespace ReadOnlyObjectPages {
struct Released {
    int objects = 0;   // loaded objects whose pages were let go
    int segments = 0;
    quint64 bytes = 0; // the span handed back, resident or not
};
// Hands the pages back. Linux only; elsewhere, and under a debugger, it does nothing.
Released release();
}  // namespace ReadOnlyObjectPages
