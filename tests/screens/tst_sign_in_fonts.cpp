// The app registers no face before its first page; the sign-in page registers its own three before
// it lays out any text, and the rest wait until its title is painted. The page drawn so must be the
// page drawn with every face registered first: a text in a stand-in font would differ.
#include "test_registry.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
struct Drawn {
    QImage image;
    QString before;  // the families registered before the page was made
    QStringList families;
};

// The page drawn by a fresh process, so no font or text layout of an earlier drawing is reused.
Drawn drawInFreshProcess(const QString& faces, const QString& size, const QString& step, const QString& out) {
    QProcess probe;
    probe.start(QStringLiteral(VEXARIN_BINARY_DIR "/tests/sign_in_fonts_probe"), {faces, size, step, out});
    if (!probe.waitForFinished(120000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        qWarning("probe failed: %s", probe.readAllStandardError().constData());
        return {};
    }
    QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString first = lines.isEmpty() ? QString() : lines.takeFirst();
    if (!first.startsWith(QLatin1String("before:"))) return {};
    return {QImage(out), first.mid(7).trimmed(), lines};
}
} // namespace

class SignInFontsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heldFacesDrawTheSignInPageAsEveryFaceDoes_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("step");
        QTest::newRow("design window") << QStringLiteral("1440x900") << QStringLiteral("1.0");
        QTest::newRow("smallest window, larger UI") << QStringLiteral("1280x800") << QStringLiteral("1.25");
        QTest::newRow("large window, smaller UI") << QStringLiteral("1920x1080") << QStringLiteral("0.9");
    }
    void heldFacesDrawTheSignInPageAsEveryFaceDoes() {
        QFETCH(QString, size);
        QFETCH(QString, step);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Drawn held = drawInFreshProcess(QStringLiteral("held"), size, step, dir.filePath(QStringLiteral("held.png")));
        const Drawn all = drawInFreshProcess(QStringLiteral("all"), size, step, dir.filePath(QStringLiteral("all.png")));
        QVERIFY(!held.image.isNull() && !all.image.isNull());
        // The hold really holds: nothing is registered before the page, and the page registers only
        // its own faces; the monospaced families wait.
        QVERIFY2(held.before.isEmpty(), qPrintable(held.before));
        QVERIFY2(!all.before.isEmpty(), "every face was to be registered before the page");
        QVERIFY2(!held.families.contains(QStringLiteral("Geist Mono")) && !held.families.contains(QStringLiteral("Roboto Mono")),
                 qPrintable(held.families.join(QStringLiteral(", "))));
        QVERIFY2(all.families.contains(QStringLiteral("Geist Mono")), qPrintable(all.families.join(QStringLiteral(", "))));
        QCOMPARE(held.image.size(), all.image.size());
        if (held.image != all.image) {
            held.image.save(QDir::temp().filePath(QStringLiteral("sign-in-held-faces.png")));
            all.image.save(QDir::temp().filePath(QStringLiteral("sign-in-every-face.png")));
            QFAIL("the sign-in page drawn with the held faces differs from the page drawn with every face");
        }
    }
};
VEXARIN_TEST(SignInFontsTest)

#include "tst_sign_in_fonts.moc"
