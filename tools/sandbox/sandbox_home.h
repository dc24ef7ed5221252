#pragma once
// The sandbox's throwaway home: one private directory under the system's temporary directory with
// the XDG data, config, cache, state and runtime directories inside, every one 0700 and ours.
// The process environment is pointed at it before anything of Qt or the app reads a path, so the
// app, the coach and everything they start never see the developer's own home.
#include <string>

class SandboxHome {
public:
    SandboxHome() = default;
    ~SandboxHome();
    SandboxHome(const SandboxHome&) = delete;
    SandboxHome& operator=(const SandboxHome&) = delete;

    // Makes the directories and checks each is a real directory, owned by us, mode 0700. On any
    // failure nothing is kept and `error` says why.
    bool create(std::string* error);
    // HOME, XDG_*_HOME and XDG_RUNTIME_DIR to the home; variables that could lead elsewhere unset.
    void applyEnvironment() const;
    // Whether the home is removed when this object goes (default true).
    void setKeep(bool keep) { m_keep = keep; }
    const std::string& path() const { return m_path; }
    std::string dir(const char* name) const { return m_path + "/" + name; }
    // Removes the whole tree now (unless kept).
    void remove();

private:
    std::string m_path;
    bool m_keep = false;
};

// Whether `path` is a directory (not a link), owned by the effective user, with no group or other bits.
bool isPrivateDirectory(const std::string& path);
