/*
 * Converts the coach release manifest between JSON and typed entries, and answers what an install
 * needs to know of an entry: whether it accepts this application version and which digest the
 * download must match. CoachManifest hands each system's object to CoachPlatformEntry, whose
 * appGate compares versions through CoachVersion and whose describeAppGate puts the same result
 * into words. A digest that cannot be used is raised as a CoachInstallException, which carries the
 * stage as well as the message.
 */
#include "core/services/coach/coach_manifest.h"
#include "core/json/json_read.h"

#include <QRegularExpression>

QString toString(CoachInstallStage stage) {
    switch (stage) {
    case CoachInstallStage::manifest: return QStringLiteral("manifest");
    case CoachInstallStage::incompatible: return QStringLiteral("incompatible");
    case CoachInstallStage::unverifiable: return QStringLiteral("unverifiable");
    case CoachInstallStage::download: return QStringLiteral("download");
    case CoachInstallStage::diskSpace: return QStringLiteral("diskSpace");
    case CoachInstallStage::verify: return QStringLiteral("verify");
    case CoachInstallStage::extract: return QStringLiteral("extract");
    case CoachInstallStage::swap: return QStringLiteral("swap");
    case CoachInstallStage::unconfigured: return QStringLiteral("unconfigured");
    }
    return {};
}

CoachInstallException::CoachInstallException(CoachInstallStage stage, const QString& message)
    : std::runtime_error(("CoachInstallException(" + toString(stage) + "): " + message).toStdString()),
      m_stage(stage), m_message(message) {}

QString toString(CoachAppGate gate) {
    switch (gate) {
    case CoachAppGate::eligible: return QStringLiteral("CoachAppGate.eligible");
    case CoachAppGate::appTooOld: return QStringLiteral("CoachAppGate.appTooOld");
    case CoachAppGate::appTooNew: return QStringLiteral("CoachAppGate.appTooNew");
    }
    return {};
}

CoachVersion CoachVersion::parse(const QString& text) {
    // The pattern covers the whole text, so "1.2" and "v1.2.3" do not match, while "1.2.3+45"
    // gives build 45.
    static const QRegularExpression re(QStringLiteral(R"(^(\d+)\.(\d+)\.(\d+)(?:\+(\d+))?$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return {};
    // The first number too large for 64 bits clears ok and stops the later conversions; the result
    // is then 0.0.0+0, not a half-read version.
    bool ok = true;
    CoachVersion v;
    v.major = m.captured(1).toLongLong(&ok);
    if (ok) v.minor = m.captured(2).toLongLong(&ok);
    if (ok) v.patch = m.captured(3).toLongLong(&ok);
    if (ok && m.hasCaptured(4)) v.build = m.captured(4).toLongLong(&ok);
    return ok ? v : CoachVersion{};
}

int CoachVersion::compare(const CoachVersion& a, const CoachVersion& b) {
    // The first part that differs decides, and parts compare as numbers: 1.10.0 is above 1.9.9. A
    // missing build is 0, so 1.2.3+4 is above 1.2.3.
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}, {a.build, b.build}})
        if (x != y) return x < y ? -1 : 1;
    return 0;
}

CoachPlatformEntry CoachPlatformEntry::fromJson(const Json& j) {
    CoachPlatformEntry e;
    e.m_version = jr::strictText(j, "version");
    e.m_minAppVersion = jr::strictTextOrNull(j, "min_app_version");
    e.m_maxAppVersion = jr::strictTextOrNull(j, "max_app_version");
    e.m_url = jr::strictText(j, "url");
    e.m_sha256 = jr::strictText(j, "sha256");
    e.m_sizeBytes = jr::strictInt(j, "size_bytes");
    const Json& released = jr::at(j, "released_at");
    // The date is read leniently, unlike the strict fields around it: a released_at that is empty
    // or not a string leaves it unset without an error.
    if (released.is_string() && !released.get_ref<const std::string&>().empty())
        e.m_releasedAt = mr::parseIso8601(jr::qs(released.get<std::string>()));
    e.m_releaseNotesUrl = jr::strictTextOrNull(j, "release_notes_url");
    e.m_rolloutPct = jr::strictInt(j, "rollout_pct", 100);
    // Only the JSON value true allows a downgrade; 1 or "true" does not.
    e.m_allowDowngrade = jr::at(j, "allow_downgrade") == Json(true);
    return e;
}

// Unset optional fields are left out, not written as null, and allow_downgrade appears only when
// true because fromJson reads its absence as false.
Json CoachPlatformEntry::toJson() const {
    Json out{{"version", m_version}};
    if (m_minAppVersion) out["min_app_version"] = *m_minAppVersion;
    if (m_maxAppVersion) out["max_app_version"] = *m_maxAppVersion;
    out["url"] = m_url;
    out["sha256"] = m_sha256;
    out["size_bytes"] = m_sizeBytes;
    if (m_releasedAt) out["released_at"] = mr::isoText(*m_releasedAt);
    if (m_releaseNotesUrl) out["release_notes_url"] = *m_releaseNotesUrl;
    out["rollout_pct"] = m_rolloutPct;
    if (m_allowDowngrade) out["allow_downgrade"] = true;
    return out;
}

// Both bounds are inclusive, and a missing or empty one sets no limit. With a minimum of 1.4.0,
// version 1.4.0 is eligible and 1.3.9 too old; with a maximum of 2.0.0, version 2.0.0+1 is already
// too new, as the build counts. An application version that does not parse compares as 0.0.0.
CoachAppGate CoachPlatformEntry::appGate(const QString& appVersion) const {
    const CoachVersion app = CoachVersion::parse(appVersion);
    if (m_minAppVersion && !m_minAppVersion->isEmpty() && CoachVersion::compare(app, CoachVersion::parse(*m_minAppVersion)) < 0)
        return CoachAppGate::appTooOld;
    if (m_maxAppVersion && !m_maxAppVersion->isEmpty() && CoachVersion::compare(app, CoachVersion::parse(*m_maxAppVersion)) > 0)
        return CoachAppGate::appTooNew;
    return CoachAppGate::eligible;
}

// appGate reports too old or too new only when the matching bound is set, so the empty fallbacks
// merely guard the dereference.
QString CoachPlatformEntry::describeAppGate(const QString& appVersion) const {
    const QString coach = QStringLiteral("Coach ") + m_version;
    switch (appGate(appVersion)) {
    case CoachAppGate::appTooOld:
        return coach + QStringLiteral(" requires app >= ") + m_minAppVersion.value_or(QString()) + QStringLiteral(" (have ") + appVersion + QLatin1Char(')');
    case CoachAppGate::appTooNew:
        return coach + QStringLiteral(" is pinned to app <= ") + m_maxAppVersion.value_or(QString()) + QStringLiteral(" (have ") + appVersion + QLatin1Char(')');
    case CoachAppGate::eligible: break;
    }
    return coach + QStringLiteral(" accepts app ") + appVersion;
}

// Trimming and lower-casing come first, so a digest in capitals is accepted and returned in lower
// case. Callers that compare digests need this result, as the sha256 field keeps the manifest's
// own spelling.
QString CoachPlatformEntry::verifiedSha256() const {
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    const QString cleaned = m_sha256.trimmed().toLower();
    if (hex64.match(cleaned).hasMatch()) return cleaned;
    // Missing and malformed digests share the stage unverifiable; only the message tells them
    // apart.
    if (cleaned.isEmpty())
        throw CoachInstallException(CoachInstallStage::unverifiable, QStringLiteral("the Coach manifest has no sha256 for ") + m_url
                                        + QStringLiteral("; refusing to install an unverified bundle"));
    throw CoachInstallException(CoachInstallStage::unverifiable, QStringLiteral("the Coach manifest sha256 \"") + cleaned
                                    + QStringLiteral("\" is malformed; refusing to install an unverified bundle"));
}

CoachManifest CoachManifest::fromJson(const Json& j) {
    // A system whose value is not an object simply has no entry, but a bad field inside an object
    // throws out of the whole parse, even when another system's entry is the one wanted.
    const auto entry = [&](const char* key) -> std::optional<CoachPlatformEntry> {
        const Json& v = jr::at(j, key);
        if (!v.is_object()) return std::nullopt;
        return CoachPlatformEntry::fromJson(v);
    };
    CoachManifest m;
    m.m_schema = jr::strictInt(j, "schema");
    m.m_macos = entry("macos");
    m.m_windows = entry("windows");
    m.m_linux = entry("linux");
    return m;
}

Json CoachManifest::toJson() const {
    Json out{{"schema", m_schema}};
    if (m_macos) out["macos"] = m_macos->toJson();
    if (m_windows) out["windows"] = m_windows->toJson();
    if (m_linux) out["linux"] = m_linux->toJson();
    return out;
}

// The host is joined unchanged to a path that starts with a slash, so it must not end in one.
QString coachManifestUrlForChannel(const QString& channel, const QString& host) {
    const bool staging = channel.toLower() == QLatin1String("staging");
    return host + (staging ? QStringLiteral("/coach/staging/manifest.json") : QStringLiteral("/coach/manifest.json"));
}
