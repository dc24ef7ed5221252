#pragma once
// AppVersion: a strict major.minor.patch release number, each part 0..999999 without a leading
// zero; nothing else (no "v", no suffix, no blanks) is a version.
#include <QString>

#include <compare>
#include <optional>

class AppVersion {
public:
    AppVersion() = default;
    AppVersion(int major, int minor, int patch) : m_major(major), m_minor(minor), m_patch(patch) {}

    static std::optional<AppVersion> tryParse(const std::optional<QString>& text);
    static std::optional<AppVersion> tryParse(const QString& text) { return tryParse(std::optional<QString>(text)); }

    int major() const { return m_major; }
    int minor() const { return m_minor; }
    int patch() const { return m_patch; }
    QString toString() const;

    friend auto operator<=>(const AppVersion&, const AppVersion&) = default;
    friend bool operator==(const AppVersion&, const AppVersion&) = default;

private:
    int m_major = 0;
    int m_minor = 0;
    int m_patch = 0;
};
