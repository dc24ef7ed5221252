#include "core/utils/read_only_object_pages.h"

#include <QFile>

#include <algorithm>

#if defined(Q_OS_LINUX)
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ReadOnlyObjectPages {
#if defined(Q_OS_LINUX)
namespace {
// A debugger's software breakpoints are private copies of code pages; dropping them would lose the
// breakpoints, so nothing is let go while one is attached.
bool traced() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return true;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("TracerPid:")) return line.mid(10).trimmed() != "0";
    return true;
}

struct Walk {
    quintptr page = 0;
    quintptr vdso = 0;
    int pagemap = -1;
    Released out;
};

// Whether every page of [begin, end) still is the file's own: none has been copied for a write (a
// patched code stub, a breakpoint) or swapped out. Such pages exist only in this process, so a
// range holding one is kept whole. Unreadable: nothing is known, so the range is kept.
bool onlyFilePages(int pagemap, quintptr page, quintptr begin, quintptr end) {
    if (pagemap < 0) return false;
    constexpr quint64 kPresent = quint64(1) << 63, kSwapped = quint64(1) << 62, kFileOrShared = quint64(1) << 61;
    quint64 entries[512];
    for (quintptr at = begin; at < end;) {
        const size_t count = std::min<size_t>(512, (end - at) / page);
        const ssize_t got = ::pread(pagemap, entries, count * sizeof(quint64), off_t((at / page) * sizeof(quint64)));
        if (got != ssize_t(count * sizeof(quint64))) return false;
        for (size_t i = 0; i < count; ++i) {
            if (entries[i] & kSwapped) return false;
            if ((entries[i] & kPresent) && !(entries[i] & kFileOrShared)) return false;
        }
        at += count * page;
    }
    return true;
}

// Whether the loader writes into this object's code (relocations applied to read-only segments).
bool hasTextRelocations(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_DYNAMIC) continue;
        for (const auto* d = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr); d->d_tag != DT_NULL; ++d) {
            if (d->d_tag == DT_TEXTREL) return true;
            if (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL)) return true;
        }
    }
    return false;
}

int visit(dl_phdr_info* info, size_t, void* data) {
    auto* walk = static_cast<Walk*>(data);
    const quintptr mask = walk->page - 1;
    // The part of the writable segment made read-only once relocated holds written pages.
    quintptr relroBegin = 0, relroEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_GNU_RELRO) {
            relroBegin = (info->dlpi_addr + ph.p_vaddr) & ~mask;
            relroEnd = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz + mask) & ~mask;
        }
        // The kernel's own shared object is no file of ours.
        if (ph.p_type == PT_LOAD && walk->vdso && walk->vdso >= info->dlpi_addr + ph.p_vaddr &&
            walk->vdso < info->dlpi_addr + ph.p_vaddr + ph.p_memsz)
            return 0;
    }
    if (hasTextRelocations(info)) return 0;
    int segments = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) || ph.p_filesz == 0) continue;
        // Whole pages of the file's bytes only; a page shared with a neighbouring segment stays.
        const quintptr begin = (info->dlpi_addr + ph.p_vaddr + mask) & ~mask;
        const quintptr end = (info->dlpi_addr + ph.p_vaddr + ph.p_filesz) & ~mask;
        if (end <= begin || (relroEnd > begin && relroBegin < end) || !onlyFilePages(walk->pagemap, walk->page, begin, end)) continue;
        if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0) continue;
        ++segments;
        walk->out.bytes += end - begin;
    }
    if (segments > 0) {
        ++walk->out.objects;
        walk->out.segments += segments;
    }
    return 0;
}
}  // namespace

Released release() {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0 || (page & (page - 1)) != 0 || traced()) return {};
    Walk walk;
    walk.page = quintptr(page);
    walk.vdso = quintptr(::getauxval(AT_SYSINFO_EHDR));
    walk.pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (walk.pagemap < 0) return {};
    // The loader's lock is held for the walk: no object is loaded or unloaded while it runs.
    ::dl_iterate_phdr(visit, &walk);
    ::close(walk.pagemap);
    return walk.out;
}
#else
Released release() { return {}; }
#endif
}  // namespace ReadOnlyObjectPages
