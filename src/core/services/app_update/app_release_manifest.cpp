/*
 * Parses and validates release manifests, and names the verdicts and errors of a fetch. parseBytes
 * turns bytes into JSON and hands it to fromJson, which checks the fields one after another and
 * passes platform entries to AppPlatformArtifact::fromJson. The first broken rule throws an
 * AppManifestFormatException, so a caller gets a fully checked manifest or none. Optional fields
 * may be null and then keep their defaults, but a present value of the wrong kind is an error.
 */
#include "core/services/app_update/app_release_manifest.h"
#include "core/json/json_read.h"

#include "core/network/url_rule.h"

#include <QRegularExpression>

#include <limits>

// The text is kept twice: as UTF-8 in the base class for what(), and as a QString for callers that
// work in Qt strings.
AppManifestFormatException::AppManifestFormatException(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

QString AppManifestFormatException::toString() const { return QStringLiteral("AppManifestFormatException: ") + m_message; }

namespace {
// Being noreturn, it lets callers use a value right after its check without an else branch.
[[noreturn]] void fault(const QString& message) { throw AppManifestFormatException(message); }

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

bool isHttpsUrl(const QString& text, QUrl* out) {
    // Strict mode rejects a malformed address instead of repairing it, so the text that was
    // checked is the address that is used.
    const QUrl url(text, QUrl::StrictMode);
    if (!isAllowedRemoteUrl(url)) return false;
    // The loopback allowance of the test harness still needs a scheme the rule accepts; anything
    // else (ftp, file, a relative text) fails here.
    if (out) *out = url;
    return true;
}

// A JSON integer that fits a signed 64-bit value (reals, even 50.0, are not integers).
std::optional<qint64> jsonInteger(const Json& v) {
    // Unsigned has to be asked first, because nlohmann also reports unsigned values as integers.
    // 9223372036854775808 is one above the signed maximum and is refused here rather than wrapping
    // to a negative number.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

// A null value fails the string test, so optional fields are tested for null before they come
// here.
AppVersion strictVersion(const Json& value, const char* name) {
    if (!value.is_string()) fault(QString::fromLatin1(name) + QStringLiteral(" is missing or not a string"));
    const QString text = jr::qs(value.get<std::string>());
    const auto v = AppVersion::tryParse(text);
    if (!v) fault(QString::fromLatin1(name) + QLatin1Char(' ') + quoted(text) + QStringLiteral(" is not a strict x.y.z version"));
    return *v;
}
} // namespace

AppPlatformArtifact AppPlatformArtifact::fromJson(const Json& object, const QString& platform) {
    const QString prefix = QStringLiteral("platforms.") + platform;
    AppPlatformArtifact a;
    const Json& url = jr::at(object, "url");
    if (!url.is_string()) fault(prefix + QStringLiteral(".url missing"));
    const QString urlText = jr::qs(url.get<std::string>());
    // A successful check stores the parsed address directly in the artifact.
    if (!isHttpsUrl(urlText, &a.url)) fault(prefix + QStringLiteral(".url ") + quoted(urlText) + QStringLiteral(" is not an https URL"));

    // The pattern is anchored because a plain search would also accept 65 hex characters, finding
    // 64 of them inside. Being static, it is built once.
    static const QRegularExpression hex64(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{64}")));
    const Json& sha = jr::at(object, "sha256");
    if (!sha.is_string() || !hex64.match(jr::qs(sha.get<std::string>())).hasMatch())
        fault(prefix + QStringLiteral(".sha256 is not 64 hex characters"));
    // Lower case makes two spellings of the same digest compare equal.
    a.sha256 = jr::qs(sha.get<std::string>()).toLower();

    const auto size = jsonInteger(jr::at(object, "size"));
    // Zero is accepted; -1, 50.0 and the string "50" are refused.
    if (!size || *size < 0) fault(prefix + QStringLiteral(".size must be a non-negative integer"));
    a.size = *size;
    return a;
}

AppReleaseManifest AppReleaseManifest::parseBytes(const QByteArray& body) {
    Json json;
    // The NUL check and the parser both throw inside this block, so either failure leaves as a
    // format exception with the same prefix, such as "not valid UTF-8 JSON: a NUL byte in the
    // text".
    try {
        // nlohmann rejects malformed UTF-8 inside strings and any non-ASCII byte outside them, but
        // takes a NUL for the end of the text.
        if (jr::holdsNulByte(body)) throw std::invalid_argument("a NUL byte in the text");
        json = Json::parse(body.constBegin(), body.constEnd());
    } catch (const std::exception& e) {
        fault(QStringLiteral("not valid UTF-8 JSON: ") + QString::fromUtf8(e.what()));
    }
    return fromJson(json);
}

AppReleaseManifest AppReleaseManifest::fromJson(const Json& json) {
    if (!json.is_object()) fault(QStringLiteral("top level is not an object"));
    AppReleaseManifest m;
    m.version = strictVersion(jr::at(json, "version"), "version");

    const Json& minimum = jr::at(json, "min_supported_version");
    if (!minimum.is_null()) m.minimumSupportedVersion = strictVersion(minimum, "min_supported_version");

    const Json& notes = jr::at(json, "release_notes_url");
    if (!notes.is_null()) {
        if (!notes.is_string()) fault(QStringLiteral("release_notes_url is not a string"));
        const QString text = jr::qs(notes.get<std::string>());
        // An empty text counts as no release notes and leaves the field at its default, while any
        // other text must pass the URL rule.
        if (!text.isEmpty()) {
            QUrl url;
            if (!isHttpsUrl(text, &url)) fault(QStringLiteral("release_notes_url ") + quoted(text) + QStringLiteral(" is not an https URL"));
            m.releaseNotesUrl = url;
        }
    }

    const Json& rollout = jr::at(json, "rollout_percent");
    if (!rollout.is_null()) {
        const auto percent = jsonInteger(rollout);
        // Both ends are allowed, so 0 and 100 pass while 101 and 50.0 do not. After this test the
        // narrowing to int cannot lose anything.
        if (!percent || *percent < 0 || *percent > 100)
            fault(QStringLiteral("rollout_percent must be an integer 0..100, got ") + jr::textForm(rollout));
        m.rolloutPercent = static_cast<int>(*percent);
    }

    const Json& platforms = jr::at(json, "platforms");
    if (!platforms.is_object()) fault(QStringLiteral("platforms is not an object"));
    // Only these three names are looked up, so an entry under another name is ignored. A malformed
    // entry for one of them rejects the whole manifest, even if it belongs to a different system
    // than the running one.
    for (const char* name : {"windows", "macos", "linux"}) {
        const Json& entry = jr::at(platforms, name);
        if (entry.is_null()) continue;
        if (!entry.is_object()) fault(QStringLiteral("platforms.") + QLatin1String(name) + QStringLiteral(" is not an object"));
        m.platforms.emplace(QString::fromLatin1(name), AppPlatformArtifact::fromJson(entry, QString::fromLatin1(name)));
    }
    return m;
}

// A manifest without a Linux entry is still valid, so callers have to handle nullopt.
std::optional<AppPlatformArtifact> AppReleaseManifest::linux() const {
    const auto it = platforms.find(QStringLiteral("linux"));
    if (it == platforms.end()) return std::nullopt;
    return it->second;
}

// These names also serve as the error detail of a failed signature check in
// AppManifestFetcher::fetch. The switch has no default, which lets the compiler warn about an
// enumerator without a case.
QString manifestSignatureVerdictName(ManifestSignatureVerdict v) {
    switch (v) {
    case ManifestSignatureVerdict::verified: return QStringLiteral("verified");
    case ManifestSignatureVerdict::signatureMissing: return QStringLiteral("signatureMissing");
    case ManifestSignatureVerdict::signatureMismatch: return QStringLiteral("signatureMismatch");
    case ManifestSignatureVerdict::unsignedAllowed: return QStringLiteral("unsignedAllowed");
    }
    return QString();
}

QString toString(AppManifestFetchError e) {
    // The enum value is the array index, so the names must keep the order of the enumerators. A
    // new enumerator needs its entry here, or the read goes past the end.
    static const char* names[] = {"network", "http", "signature", "parse"};
    return QStringLiteral("AppManifestFetchError.") + QLatin1String(names[static_cast<int>(e)]);
}

QString toString(ManifestSignatureVerdict v) { return QStringLiteral("ManifestSignatureVerdict.") + manifestSignatureVerdictName(v); }
