#include "sandbox_home.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* const kSubdirs[] = {"home", "data", "config", "cache", "state", "runtime"};

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
} // namespace

bool isPrivateDirectory(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

SandboxHome::~SandboxHome() { remove(); }

bool SandboxHome::create(std::string* error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexarin-sandbox-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        *error = "cannot create a temporary directory under " + pattern + ": " + std::strerror(errno);
        return false;
    }
    m_path = pattern;
    ::chmod(m_path.c_str(), 0700);
    bool ok = isPrivateDirectory(m_path);
    for (const char* name : kSubdirs) {
        if (!ok) break;
        const std::string d = dir(name);
        ok = ::mkdir(d.c_str(), 0700) == 0 && isPrivateDirectory(d);
    }
    if (!ok) {
        *error = "the temporary home " + m_path + " cannot be made private (0700, owned by us)";
        const bool keep = m_keep;
        m_keep = false;
        remove();
        m_keep = keep;
        return false;
    }
    return true;
}

void SandboxHome::applyEnvironment() const {
    ::setenv("HOME", dir("home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir("data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir("config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", dir("cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", dir("state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir("runtime").c_str(), 1);
    // The coach's runtime directory is chosen from XDG_CACHE_HOME only when this is unset.
    ::unsetenv("VEXARIN_RUNTIME_DIR");
    // Only the throwaway keyring test sets this; the sandbox never uses a keyring.
    ::unsetenv("VEXARIN_TEST_KEYRING");
    // Proxies from the developer's shell must not carry the sandbox's loopback traffic elsewhere.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    // The app refuses side effects outside its temporary directory (the keyring, process sweeps,
    // Dota 2 detection, GSI writes, opening the browser) while this is set.
    ::setenv("VEXARIN_TEST_HARNESS", "1", 1);
}

void SandboxHome::remove() {
    if (m_path.empty() || m_keep) return;
    ::nftw(m_path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    m_path.clear();
}
