// An update link the browser may not open: the forced dialog's "Download" and the chip's release
// page both leave the link on screen to copy, and say whether the browser took it.
#include "app_update_world.h"
#include "core/utils/console_log.h"
#include "presentation/widgets/app_update/binary_update_host.h"
#include "presentation/widgets/app_update/update_indicators.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/text_clipboard.h"
#include "test_registry.h"

#include <QTest>

using namespace app_update_test;
using State = BinaryUpdateState;

namespace {
const QString kNotes = QStringLiteral("https://example.com/notes/1.5.0");
const QString kArtifact = QStringLiteral("https://example.com/dl/Vexarin-1.5.0.AppImage");
const QString kDidNotOpen = QStringLiteral("Your browser didn't open. Copy the link and paste it into your browser.");
const QString kMayNotHaveOpened = QStringLiteral("If your browser didn't open, copy the link and paste it into your browser.");

// An update offered outside an AppImage (so the chip and the dialog send the player to a page).
std::unique_ptr<BinaryUpdateService> offered(bool forced, bool notes = true) {
    AppReleaseManifest m;
    m.version = AppVersion(1, 5, 0);
    if (notes) m.releaseNotesUrl = QUrl(kNotes);
    m.platforms[QStringLiteral("linux")] = AppPlatformArtifact{QUrl(kArtifact), QString(64, QLatin1Char('a')), 104857600};
    auto s = std::make_unique<BinaryUpdateService>(AppManifestFetcher(testKey()), BinaryDownloader(), LinuxAppImageApplier({}, std::nullopt, 1),
                                                   LocalBinaryUpdateStore(), BinaryUpdateHooks{});
    BinaryUpdatePreview p;
    p.state = State::available;
    p.manifest = m;
    p.forced = forced;
    s->setPreview(p);
    return s;
}
} // namespace

class UpdateLinkFallbackTest : public QObject {
    Q_OBJECT
    QWidget* m_window = nullptr;
    QList<QUrl> m_opened;
    QString m_opener; // "opens", "refuses" or "throws"
    QStringList m_copied;

private slots:
    void init() {
        m_window = new QWidget;
        m_window->resize(1200, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_opened.clear();
        m_copied.clear();
        m_opener = QStringLiteral("opens");
        updateUrlOpener() = [this](const QUrl& url) {
            m_opened << url;
            if (m_opener == QLatin1String("throws")) throw std::runtime_error("no browser");
            return m_opener == QLatin1String("opens");
        };
        TextClipboard::setSinkForTest([this](const QString& text) { m_copied << text; });
    }
    void cleanup() {
        delete m_window;
        m_window = nullptr;
        TextClipboard::setSinkForTest({});
        updateUrlOpener() = defaultUpdateUrlOpener;
    }

    void forcedDownloadShowsTheLink_data() {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("note");
        QTest::newRow("no browser (refused)") << "refuses" << kDidNotOpen;
        QTest::newRow("no browser (opener failed)") << "throws" << kDidNotOpen;
        // The desktop's handler may say yes and still open nothing: the link stays on offer.
        QTest::newRow("browser said yes") << "opens" << kMayNotHaveOpened;
    }
    void forcedDownloadShowsTheLink() {
        QFETCH(QString, opener);
        QFETCH(QString, note);
        m_opener = opener;
        auto s = offered(true);
        std::unique_ptr<ForcedBinaryUpdateDialog> dialog(ForcedBinaryUpdateDialog::create(s.get()));
        dialog->resize(480, 400);
        dialog->QWidget::show();
        UpdateLinkFallback* link = dialog->linkFallback();
        QVERIFY(link);
        QVERIFY(link->isHidden());
        QCOMPARE(dialog->content().button, QStringLiteral("Download"));
        dialog->button()->click();
        QCOMPARE(m_opened, QList<QUrl>{QUrl(kArtifact)});
        QVERIFY(link->isVisible());
        QCOMPARE(link->noteText(), note);
        QCOMPARE(link->linkText(), kArtifact);
        QVERIFY(!link->copied());
        QTest::mouseClick(link->copyButton(), Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(m_copied, QStringList{kArtifact});
        QVERIFY(link->copied());
        auto* copiedNote = link->findChild<QWidget*>(QStringLiteral("update-link-copied"));
        QVERIFY(copiedNote && copiedNote->isVisible());
        // The dialog itself is unchanged: still its status line and its one button.
        QCOMPARE(dialog->content().status, QStringLiteral("Download and install the new version to keep using Vexarin."));
    }

    void chipOpensACardWithTheLink_data() {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("notes");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("note");
        QTest::newRow("no browser") << "refuses" << true << kNotes << kDidNotOpen;
        QTest::newRow("no browser, no release notes") << "throws" << false << kArtifact << kDidNotOpen;
        QTest::newRow("browser said yes") << "opens" << true << kNotes << kMayNotHaveOpened;
    }
    void chipOpensACardWithTheLink() {
        QFETCH(QString, opener);
        QFETCH(bool, notes);
        QFETCH(QString, url);
        QFETCH(QString, note);
        m_opener = opener;
        auto s = offered(false, notes);
        auto* indicator = new BinaryUpdateIndicator(s.get(), true, m_window);
        indicator->move(900, 20);
        indicator->show();
        QVERIFY(indicator->chip()->tappable());
        QVERIFY(!indicator->linkCard());
        QTest::mouseClick(indicator->chip(), Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(m_opened, QList<QUrl>{QUrl(url)});
        OverlayRoute* route = OverlayHost::of(m_window)->topRoute();
        QVERIFY(route);
        QCOMPARE(route->content()->objectName(), QStringLiteral("update-link-card"));
        UpdateLinkFallback* link = indicator->linkCard();
        QVERIFY(link);
        QVERIFY(route->isAncestorOf(link));
        QCOMPARE(link->noteText(), note);
        QCOMPARE(link->linkText(), url);
        // The card hangs under the chip.
        const QPoint chipBottom = indicator->chip()->mapTo(m_window, QPoint(0, indicator->chip()->height()));
        QVERIFY(route->content()->mapTo(m_window, QPoint(0, 0)).y() >= chipBottom.y());
        link->copyButton()->click();
        QCOMPARE(m_copied, QStringList{url});
        // A second tap reuses the open card rather than stacking another.
        QTest::mouseClick(indicator->chip(), Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(OverlayHost::of(m_window)->topRoute(), route);
        QVERIFY(!link->copied());
        // Escape closes it like any menu.
        QVERIFY(route->tryDismiss());
        QTRY_VERIFY(!indicator->linkCard() || !route->isOpen());
        delete indicator;
    }

    // The card's sentences are whole at both window sizes: the note on as many lines as it needs,
    // and "Link copied" with all of its words once the link is copied; only the address itself is
    // cut, with the whole of it in its tooltip.
    void theCardsSentencesAreWhole_data() {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1440x900") << QSize(1440, 900);
        QTest::newRow("1280x800") << QSize(1280, 800);
    }
    void theCardsSentencesAreWhole() {
        QFETCH(QSize, window);
        m_window->resize(window);
        QTRY_COMPARE(m_window->size(), window);
        m_opener = QStringLiteral("refuses");
        auto s = offered(false);
        auto* indicator = new BinaryUpdateIndicator(s.get(), true, m_window);
        indicator->move(window.width() - 400, 20);
        indicator->show();
        QTest::mouseClick(indicator->chip(), Qt::LeftButton, {}, QPoint(4, 4));
        OverlayRoute* route = OverlayHost::of(m_window)->topRoute();
        QVERIFY(route);
        UpdateLinkFallback* link = indicator->linkCard();
        link->copyButton()->click();
        QCoreApplication::processEvents();
        QWidget* card = route->content();
        for (const char* name : {"update-link-note", "update-link-copied"}) {
            auto* t = card->findChild<KitText*>(QLatin1String(name));
            QVERIFY2(t && t->isVisible(), name);
            const KitTextLayout laid = t->currentLayout();
            QVERIFY2(!laid.elided, qPrintable(QStringLiteral("%1 is cut: %2").arg(QLatin1String(name), t->text())));
            QVERIFY2(laid.height <= t->height() + 0.5,
                     qPrintable(QStringLiteral("%1 needs %2 px, has %3").arg(QLatin1String(name)).arg(laid.height).arg(t->height())));
            const QRect inCard(t->mapTo(card, QPoint(0, 0)), t->size());
            QVERIFY2(card->rect().contains(inCard), qPrintable(QStringLiteral("%1 reaches outside the card").arg(QLatin1String(name))));
        }
        delete indicator;
    }

    // Under the test harness (the sandbox is one) the real opener never reaches the desktop: it
    // says it opened nothing, so the link is offered.
    void theDefaultOpenerOpensNothingUnderTheHarness() {
        ConsoleCapture console;
        QVERIFY(!defaultUpdateUrlOpener(QUrl(kNotes)));
        QVERIFY(console.contains(QStringLiteral("[AppUpdates] not opening an outside address under the test harness")));
        updateUrlOpener() = defaultUpdateUrlOpener;
        QVERIFY(!openUpdateUrl(QUrl(kNotes)));
        QVERIFY(!openUpdateUrl(std::nullopt));
    }
};
VEXARIN_TEST(UpdateLinkFallbackTest)

#include "tst_update_link_fallback.moc"
