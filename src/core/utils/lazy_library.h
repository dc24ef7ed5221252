#pragma once
// A shared library opened the first time it is needed instead of by the loader at start-up. Every
// library the executable names is mapped and relocated before the first line of main runs, so the
// ones only a rare path uses (the coach archive reader, the animation player) are opened here when
// that path first runs, and the window appears sooner.
#include <QString>

#include <mutex>

// libcrypto, for the update checks' SHA-256 and Ed25519 (Qt's TLS already brings it to the machine).
inline constexpr const char* kLibcryptoSoname = "libcrypto.so.3";

class LazyLibrary {
public:
    // soname: the name the library is installed under, such as "libzip.so.4".
    explicit LazyLibrary(const char* soname) : m_soname(soname) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Opens the library once, from any thread; false (with errorString()) when it cannot be opened.
    bool load();
    // The address of an exported function, or null (with errorString()) when the library or the
    // name is missing.
    void* symbol(const char* name);
    template <class Fn>
    bool resolve(Fn*& fn, const char* name) {
        fn = reinterpret_cast<Fn*>(symbol(name));
        return fn != nullptr;
    }
    QString errorString() const;
    const char* soname() const { return m_soname; }

private:
    const char* m_soname;
    std::once_flag m_once;
    void* m_handle = nullptr;
    mutable std::mutex m_errorLock;
    QString m_error;
};
