// The real app against the sandbox's release host, which signs its manifests with a key pair made
// for the run: the offered update reaches the app bar through the Ed25519 check, and its chip, where
// no browser can open (the sandbox opens none), leaves the release page's link on screen.
#include "test_registry.h"

#include "e2e_driver.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vexarin::test::e2e;

class UpdateLinkE2eTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theUpdateChipShowsTheReleaseLink() {
        QTemporaryDir out;
        const QString shot = out.filePath(QStringLiteral("chip.png"));
        // The click waits (up to --step-wait) for the chip to show, that is for the manifest to be
        // fetched and verified.
        Sandbox app({QStringLiteral("--signed-in"), QStringLiteral("--update"), QStringLiteral("available"), QStringLiteral("--step-wait"), QStringLiteral("60000"),
                     QStringLiteral("--steps"), QStringLiteral("click:binary-update-chip;shot:%1").arg(shot)},
                    {.control = false, .keep = false});
        // Safety net only: the run ends by itself after its last step.
        QVERIFY(app.finish(180000));
        const QString& said = app.out();
        QVERIFY2(app.process().exitCode() == 0, qPrintable(said.right(4000)));
        QVERIFY2(said.contains(QStringLiteral("offers version 9.4.0")), qPrintable(said.right(4000)));
        // The app refused to reach the desktop's browser, and said so.
        QVERIFY2(said.contains(QStringLiteral("[AppUpdates] not opening an outside address under the test harness")), qPrintable(said.right(4000)));
        const QRegularExpression saved(QStringLiteral("saved ") + QRegularExpression::escape(shot) + QStringLiteral(" \\(\\d+x\\d+\\) of (.*)\\n"));
        const QString over = saved.match(said).captured(1);
        QVERIFY2(over.endsWith(QStringLiteral(", with update-link-card open")), qPrintable(said.right(4000)));
        // Neither manifest was refused: the Ed25519 signatures of the run's own key pair held.
        QVERIFY2(!said.contains(QStringLiteral("verification FAILED")), qPrintable(said.right(4000)));
    }
};
VEXARIN_TEST(UpdateLinkE2eTest)
#include "tst_e2e_update_links.moc"

