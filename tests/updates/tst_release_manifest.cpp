/*
 * Pins down what a release manifest may contain and how a refusal is worded. Version text is
 * tested first, since the manifest's version fields follow the same strict x.y.z form; whole
 * bodies are then parsed from bytes, and a refused body is turned into its exception message for
 * comparison. The messages are compared word for word, so rewording one in the parser means
 * changing its row here. Where a body has several faults, the expected message also fixes which
 * check comes first.
 */
#include "core/services/app_update/app_release_manifest.h"
#include "core/services/app_update/app_version.h"
#include "test_registry.h"

#include <QTest>

// Holds the version parser to one spelling per version, which is what lets parse compare the
// printed form with the input.
class AppVersionTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "1.2.3" << true;
        // Six digits per part is the limit: 999999 passes here, and 1000000 in the seven-digit row
        // is the first number beyond it.
        QTest::newRow("largest") << "999999.999999.999999" << true;
        QTest::newRow("zeros") << "0.0.0" << true;
        // A lone 0 is a valid part, as the row above shows, but a 0 in front of other digits is
        // not; otherwise 01.2.3 and 1.2.3 would be two spellings of one version.
        QTest::newRow("leading zero") << "01.2.3" << false;
        QTest::newRow("two parts") << "1.2" << false;
        QTest::newRow("four parts") << "1.2.3.4" << false;
        QTest::newRow("v prefix") << "v1.2.3" << false;
        QTest::newRow("pre-release") << "1.2.3-beta" << false;
        QTest::newRow("seven digits") << "1000000.0.0" << false;
        QTest::newRow("leading blank") << " 1.2.3" << false;
        // Guards against a pattern ending in $, which in Perl-style regular expressions also
        // matches just before a final newline.
        QTest::newRow("trailing newline") << "1.2.3\n" << false;
        // U+0661 is the Arabic-Indic digit one. A test for Unicode digits would take it, so the
        // parser has to insist on 0 to 9.
        QTest::newRow("other script digits") << QString::fromUtf8("\u0661.2.3") << false;
        QTest::newRow("empty") << "" << false;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto v = AppVersion::tryParse(text);
        QCOMPARE(v.has_value(), valid);
        // Accepted text must print back unchanged, so nothing was trimmed or normalised on the
        // way.
        if (valid) QCOMPARE(v->toString(), text);
    }

    void absentTextIsNothing() { QVERIFY(!AppVersion::tryParse(std::optional<QString>())); }

    // Parts compare as numbers, from left to right. As text 1.10.0 would sort before 1.9.9,
    // because the character 1 comes before 9; as numbers 10 beats 9. In the second pair the major
    // part decides, whatever follows it.
    void order() {
        QVERIFY(*AppVersion::tryParse(QStringLiteral("1.10.0")) > *AppVersion::tryParse(QStringLiteral("1.9.9")));
        QVERIFY(*AppVersion::tryParse(QStringLiteral("2.0.0")) > *AppVersion::tryParse(QStringLiteral("1.99.99")));
        QVERIFY(*AppVersion::tryParse(QStringLiteral("1.2.3")) == *AppVersion::tryParse(QStringLiteral("1.2.3")));
        QVERIFY(*AppVersion::tryParse(QStringLiteral("1.2.3")) < *AppVersion::tryParse(QStringLiteral("1.2.4")));
    }
};
VEXARIN_TEST(AppVersionTest)

namespace {
// Exactly 64 lower-case hex digits, the form the parser hands back; platformEntries feeds it in
// capitals and expects this spelling.
const char* kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Puts extra top-level fields into an otherwise valid manifest. They land right after the closed
// platforms object, so a non-empty argument must begin with its own comma: ,"rollout_percent":25
// gives }},"rollout_percent":25}.
QByteArray manifestWith(const QByteArray& fields) {
    return "{\"version\":\"1.4.0\",\"platforms\":{\"linux\":{\"url\":\"https://cdn.example.com/v/app.AppImage\",\"sha256\":\"" +
           QByteArray(kSha) + "\",\"size\":123}}" + fields + "}";
}

// Turns the outcome into text so that a table row can state it. Just the format exception is
// caught; another exception type leaves this function and is not mistaken for a refusal.
QString messageOf(const QByteArray& body) {
    try {
        AppReleaseManifest::parseBytes(body);
    } catch (const AppManifestFormatException& e) {
        return e.message();
    }
    // No row expects this text, so a faulty body that gets accepted fails its comparison.
    return QStringLiteral("<parsed>");
}
} // namespace

// Feeds raw bytes to the parser, with no signature or network involved, so it covers the step that
// follows a verified fetch.
class ManifestParseTest : public QObject {
    Q_OBJECT
private slots:
    void wholeManifest() {
        const auto m = AppReleaseManifest::parseBytes(
            manifestWith(",\"min_supported_version\":\"1.1.0\",\"release_notes_url\":\"https://example.com/notes\",\"rollout_percent\":25"));
        QCOMPARE(m.version.toString(), QStringLiteral("1.4.0"));
        QCOMPARE(m.minimumSupportedVersion->toString(), QStringLiteral("1.1.0"));
        QCOMPARE(m.releaseNotesUrl->toString(), QStringLiteral("https://example.com/notes"));
        // Not 100, the default, so a parser that ignored the field would be caught.
        QCOMPARE(m.rolloutPercent, 25);
        // GCC predefines linux as a macro in its gnu++ modes, so this name compiles only with that
        // macro off, as under a strict -std=c++ setting.
        const auto linux = m.linux();
        QVERIFY(linux);
        QCOMPARE(linux->url.toString(), QStringLiteral("https://cdn.example.com/v/app.AppImage"));
        QCOMPARE(linux->sha256, QString::fromLatin1(kSha));
        QCOMPARE(linux->size, qint64(123));
    }

    void defaults() {
        // An optional field set to null counts as absent: the rollout goes to 100 and there is no
        // minimum version. The last check gets the same 100 by leaving the field out.
        const auto m = AppReleaseManifest::parseBytes(manifestWith(",\"rollout_percent\":null,\"min_supported_version\":null,\"release_notes_url\":\"\""));
        QCOMPARE(m.rolloutPercent, 100);
        QVERIFY(!m.minimumSupportedVersion);
        QVERIFY(!m.releaseNotesUrl);
        QCOMPARE(AppReleaseManifest::parseBytes(manifestWith("")).rolloutPercent, 100);
    }

    // Each row pairs a body with the message it must give. An expected text that ends in a colon
    // and a blank is a prefix, because the JSON parser's own words follow it.
    void faults_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QByteArray linuxOk = "{\"url\":\"https://e.com/a\",\"sha256\":\"" + QByteArray(kSha) + "\",\"size\":1}";
        // The byte FF cannot occur in UTF-8, so the body fails although its JSON structure is
        // complete.
        QTest::newRow("not utf-8") << QByteArray("{\"version\":\"1.0.0\xff\"}") << "not valid UTF-8 JSON: ";
        QTest::newRow("not json") << QByteArray("version: 1") << "not valid UTF-8 JSON: ";
        QTest::newRow("array") << QByteArray("[1,2]") << "top level is not an object";
        QTest::newRow("version missing") << QByteArray("{\"platforms\":{}}") << "version is missing or not a string";
        QTest::newRow("version number") << QByteArray("{\"version\":1,\"platforms\":{}}") << "version is missing or not a string";
        // The message quotes the refused text, and the version is refused before the missing
        // platform entries could matter.
        QTest::newRow("version loose") << QByteArray("{\"version\":\"v1.0.0\",\"platforms\":{}}") << "version \"v1.0.0\" is not a strict x.y.z version";
        QTest::newRow("minimum not text") << manifestWith(",\"min_supported_version\":5") << "min_supported_version is missing or not a string";
        QTest::newRow("minimum loose") << manifestWith(",\"min_supported_version\":\"1.0\"") << "min_supported_version \"1.0\" is not a strict x.y.z version";
        QTest::newRow("notes not text") << manifestWith(",\"release_notes_url\":3") << "release_notes_url is not a string";
        QTest::newRow("notes http") << manifestWith(",\"release_notes_url\":\"http://example.com/n\"") << "release_notes_url \"http://example.com/n\" is not an https URL";
        QTest::newRow("notes garbage") << manifestWith(",\"release_notes_url\":\"not a url\"") << "release_notes_url \"not a url\" is not an https URL";
        // 101 and -1 lie just outside the two ends of the range.
        QTest::newRow("rollout 101") << manifestWith(",\"rollout_percent\":101") << "rollout_percent must be an integer 0..100, got 101";
        QTest::newRow("rollout -1") << manifestWith(",\"rollout_percent\":-1") << "rollout_percent must be an integer 0..100, got -1";
        QTest::newRow("rollout 50.5") << manifestWith(",\"rollout_percent\":50.5") << "rollout_percent must be an integer 0..100, got 50.5";
        // The way the number is written decides, not its value: 50.0 is whole but still a real
        // number in the JSON, and the message keeps the .0.
        QTest::newRow("rollout 50.0") << manifestWith(",\"rollout_percent\":50.0") << "rollout_percent must be an integer 0..100, got 50.0";
        // Text is not converted to a number. The message shows it without quotes, so it reads as
        // if a plain 50 had been refused.
        QTest::newRow("rollout text") << manifestWith(",\"rollout_percent\":\"50\"") << "rollout_percent must be an integer 0..100, got 50";
        QTest::newRow("platforms missing") << QByteArray("{\"version\":\"1.0.0\"}") << "platforms is not an object";
        QTest::newRow("platforms list") << QByteArray("{\"version\":\"1.0.0\",\"platforms\":[]}") << "platforms is not an object";
        QTest::newRow("linux list") << QByteArray("{\"version\":\"1.0.0\",\"platforms\":{\"linux\":[]}}") << "platforms.linux is not an object";
        // Both entries are faulty and linux stands first in the text, yet windows is the one
        // reported: the entries are not checked in document order.
        QTest::newRow("windows first") << QByteArray("{\"version\":\"1.0.0\",\"platforms\":{\"linux\":[],\"windows\":{\"sha256\":\"x\"}}}")
                                       << "platforms.windows.url missing";
        QTest::newRow("url missing") << QByteArray("{\"version\":\"1.0.0\",\"platforms\":{\"linux\":{\"sha256\":\"" + QByteArray(kSha) + "\",\"size\":1}}}")
                                     << "platforms.linux.url missing";
        // An entry for another platform is checked as strictly as linux. This one also lacks
        // sha256 and size, so the row shows that the url is judged first.
        QTest::newRow("url http") << QByteArray("{\"version\":\"1.0.0\",\"platforms\":{\"macos\":{\"url\":\"http://e.com/a\"}}}")
                                  << "platforms.macos.url \"http://e.com/a\" is not an https URL";
        QTest::newRow("sha short") << QByteArray("{\"version\":\"1.0.0\",\"platforms\":{\"linux\":{\"url\":\"https://e.com/a\",\"sha256\":\"abc\",\"size\":1}}}")
                                   << "platforms.linux.sha256 is not 64 hex characters";
        // A wrong type gives the same message as a wrong length, so the parser must not assume
        // that the value is text.
        QTest::newRow("sha number") << QByteArray("{\"version\":\"1.0.0\",\"platforms\":{\"linux\":{\"url\":\"https://e.com/a\",\"sha256\":5,\"size\":1}}}")
                                    << "platforms.linux.sha256 is not 64 hex characters";
        QTest::newRow("size negative") << QByteArray("{\"version\":\"1.0.0\",\"platforms\":{\"linux\":{\"url\":\"https://e.com/a\",\"sha256\":\"" + QByteArray(kSha) + "\",\"size\":-1}}}")
                                       << "platforms.linux.size must be a non-negative integer";
        QTest::newRow("size real") << QByteArray("{\"version\":\"1.0.0\",\"platforms\":{\"linux\":{\"url\":\"https://e.com/a\",\"sha256\":\"" + QByteArray(kSha) + "\",\"size\":50.0}}}")
                                   << "platforms.linux.size must be a non-negative integer";
        // This is 2^64 - 1: it fits an unsigned 64-bit integer but not the signed qint64 that
        // holds the size, whose largest value is 2^63 - 1. A plain cast would turn it into -1.
        QTest::newRow("size past 64 bits") << QByteArray("{\"version\":\"1.0.0\",\"platforms\":{\"linux\":{\"url\":\"https://e.com/a\",\"sha256\":\"" + QByteArray(kSha) + "\",\"size\":18446744073709551615}}}")
                                           << "platforms.linux.size must be a non-negative integer";
        // Unlike the rollout, the size has no default, so leaving it out is a fault.
        QTest::newRow("size missing") << QByteArray("{\"version\":\"1.0.0\",\"platforms\":{\"linux\":{\"url\":\"https://e.com/a\",\"sha256\":\"" + QByteArray(kSha) + "\"}}}")
                                      << "platforms.linux.size must be a non-negative integer";
        Q_UNUSED(linuxOk);
    }
    void faults() {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        const QString got = messageOf(body);
        // The length check makes sure the parser's explanation really follows the prefix; the bare
        // prefix would not be enough.
        if (message.endsWith(QLatin1String(": "))) {
            QVERIFY2(got.startsWith(message) && got.size() > message.size(), qPrintable(got));
        } else {
            QCOMPARE(got, message);
        }
    }

    void platformEntries() {
        // A null entry and a missing one both mean that there is no linux release, which is no
        // fault; a list in its place is one, as the rows above show.
        const auto nullLinux = AppReleaseManifest::parseBytes("{\"version\":\"1.0.0\",\"platforms\":{\"linux\":null}}");
        QVERIFY(!nullLinux.linux());
        const auto none = AppReleaseManifest::parseBytes("{\"version\":\"1.0.0\",\"platforms\":{}}");
        QVERIFY(!none.linux());
        // Capitals are accepted but come back in lower case, so later code can compare digests
        // without folding case.
        const QByteArray upper = QByteArray(kSha).toUpper();
        const auto m = AppReleaseManifest::parseBytes(
            "{\"version\":\"1.0.0\",\"platforms\":{\"linux\":{\"url\":\"https://e.com/a\",\"sha256\":\"" + upper + "\",\"size\":0}}}");
        QCOMPARE(m.linux()->sha256, QString::fromLatin1(kSha));
        // Zero is the smallest size accepted; the negative row above covers the other side of that
        // limit.
        QCOMPARE(m.linux()->size, qint64(0));
    }

    void formatExceptionText() {
        // The text form puts the type's name before the message, whereas message(), which
        // messageOf reads, gives the bare text.
        QCOMPARE(AppManifestFormatException(QStringLiteral("top level is not an object")).toString(),
                 QStringLiteral("AppManifestFormatException: top level is not an object"));
        // The enum texts carry the type's name and a dot, so renaming a value changes what is
        // printed.
        QCOMPARE(toString(AppManifestFetchError::signature), QStringLiteral("AppManifestFetchError.signature"));
        QCOMPARE(toString(ManifestSignatureVerdict::unsignedAllowed), QStringLiteral("ManifestSignatureVerdict.unsignedAllowed"));
    }
};
VEXARIN_TEST(ManifestParseTest)

#include "tst_release_manifest.moc"
