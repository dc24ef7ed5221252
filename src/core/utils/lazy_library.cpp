/*
 * Opens a shared library on first use and resolves symbols from it, keeping the latest failure as
 * text under its own lock.
 */
#include "core/utils/lazy_library.h"

#include <dlfcn.h>

bool LazyLibrary::load() {
    // The attempt happens once per object, even when it fails: later calls return the same result.
    // call_once also makes m_handle visible to the other threads that call load().
    std::call_once(m_once, [this] {
        // Never closed: function pointers handed out stay valid for the life of the process.
        m_handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            // dlerror() clears its message when read, so it is called once and kept.
            const char* why = ::dlerror();
            const std::lock_guard lock(m_errorLock);
            m_error = QStringLiteral("cannot open %1: %2").arg(QString::fromLatin1(m_soname), why ? QString::fromLocal8Bit(why) : QStringLiteral("unknown error"));
        }
    });
    return m_handle != nullptr;
}

void* LazyLibrary::symbol(const char* name) {
    if (!load()) return nullptr;
    void* address = ::dlsym(m_handle, name);
    if (!address) {
        const std::lock_guard lock(m_errorLock);
        m_error = QStringLiteral("%1 has no %2").arg(QString::fromLatin1(m_soname), QString::fromLatin1(name));
    }
    return address;
}

QString LazyLibrary::errorString() const {
    const std::lock_guard lock(m_errorLock);
    return m_error;
}
