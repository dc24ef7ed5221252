// The settings provider's upload state and limit, and the troubleshooting rows that show it.
#include "../providers/provider_test_env.h"
#include "core/services/logging/vexarin_logger.h"
#include "presentation/providers/settings_provider.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/text_clipboard.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "presentation/widgets/settings/troubleshooting.h"
#include "test_registry.h"

#include <QLabel>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

namespace {
// Exercises the hourly upload limit of SettingsProvider and the settings rows that send logs, open
// the diagnostics page or show where the log file is. RowsEnv brings a scripted backend, a manual
// clock and a provider that already holds a key. A typical test puts a row on the window made
// afresh for it, taps the row, answers the confirmation dialog, waits for the upload to settle and
// counts the POST requests that arrived. The upload history is cleared through a static call at
// both ends of RowsEnv, so successes counted in one test do not use up the limit of the next.
const std::string kPath = "/diagnostics/upload";
// The number makes a reply recognisable: ticket(4) gives the reference T-4, which the row then
// shows.
std::string ticket(int n) {
    return R"({"ticket_id":"T-)" + std::to_string(n) + R"(","received_at":"x","files_received":[]})";
}

struct RowsEnv : ProviderEnv {
    ManualClock clock;
    RowsEnv() {
        Clock::setInstance(&clock);
        SettingsProvider::clearUploadHistoryForTest();
    }
    // This body runs before the members are destroyed, so the shared clock pointer is dropped
    // while the manual clock still exists.
    ~RowsEnv() {
        SettingsProvider::clearUploadHistoryForTest();
        Clock::setInstance(nullptr);
    }
    // The directory is copied into both lambdas, so the factory keeps no reference to this
    // environment. The key is set here because uploadDiagnostics does nothing without one.
    std::unique_ptr<SettingsProvider> provider() const {
        const QString dir = dirs.appSupport();
        auto p = std::make_unique<SettingsProvider>([dir] {
            return std::make_shared<SettingsRepositoryImpl>(std::make_shared<SettingsRemoteDatasourceImpl>([dir] { return dir; }));
        });
        p->updateAuth(QStringLiteral("api-key"));
        return p;
    }
    // The row's tap, answered in its confirmation dialog.
    static void tapAndAnswer(ReportIssueWidget* row, bool send) {
        row->tap();
        QTRY_VERIFY(row->isAsking());
        // The dialog is found as the top route of the row's overlay host, so no other overlay may
        // be opened above it before the answer.
        OverlayRoute* route = OverlayHost::of(row)->topRoute();
        QVERIFY(route);
        auto* button = route->content()->findChild<QWidget*>(send ? QStringLiteral("settings-confirm-ok") : QStringLiteral("settings-confirm-cancel"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // Waits only for the dialog to be answered. After a yes the upload may still be running,
        // so callers settle on isUploading themselves.
        QTRY_VERIFY(!row->isAsking());
    }
    // Goes straight to the provider, without the row or its dialog, and returns when the upload
    // has finished.
    void uploadOnce(SettingsProvider& p) const {
        runTask(p.uploadDiagnostics());
        QVERIFY(!p.isUploading());
    }
};
} // namespace

class DiagnosticsRowsTest : public QObject {
    Q_OBJECT
    QWidget* m_window = nullptr;

private slots:
    void init() {
        // Rows are created as children of this window, so deleting it in cleanup frees them too.
        m_window = new QWidget;
        m_window->resize(900, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup() {
        delete m_window;
        m_window = nullptr;
    }

    void fiveSuccessesAnHourRefuseTheSixth() {
        RowsEnv env;
        // One failure, then successes. The five uploads in the loop all expect T-1, so the test
        // relies on the last scripted reply being repeated.
        env.backend.script("POST", kPath, {FakeBackend::json(500, "{}"), FakeBackend::json(200, ticket(1))});
        auto p = env.provider();
        env.uploadOnce(*p); // a failure does not count
        QVERIFY(p->uploadError());
        // The successes fall at minutes 0, 1, 2, 3 and 4, and the clock stands at minute 5 after
        // the loop. The limit must still be open with four successes counted and closed with five.
        for (int i = 0; i < 5; ++i) {
            QVERIFY(!p->isUploadRateLimited());
            env.uploadOnce(*p);
            QCOMPARE(p->lastTicketId(), std::optional(QStringLiteral("T-1")));
            env.clock.advance(60 * 1000);
        }
        QVERIFY(p->isUploadRateLimited());

        auto* row = new ReportIssueWidget(p.get(), m_window);
        row->show();
        row->tap();
        // One failed and five successful uploads make six; the refused tap adds no request.
        QCOMPARE(env.backend.count("POST", kPath), 6);
        QCOMPARE(row->resultLine()->message(), std::optional(QString::fromLatin1(ReportIssueWidget::kRefusal)));
        env.clock.advance(ResultLineController::clearAfterMs);
        QCOMPARE(row->resultLine()->message(), std::nullopt);

        // The first success was five minutes and a bit in; exactly an hour after it, it no longer counts.
        env.clock.advance(60 * 60 * 1000 - 5 * 60 * 1000 - ResultLineController::clearAfterMs);
        // Five minutes in the loop, the time of the refusal line and the advance above add up to
        // exactly 60 minutes since the first success. The other four are 56 to 59 minutes old and
        // still count, which leaves room for one upload.
        QVERIFY(!p->isUploadRateLimited());
        RowsEnv::tapAndAnswer(row, true);
        QVERIFY(settle([&] { return !p->isUploading(); }));
        QCOMPARE(env.backend.count("POST", kPath), 7);
    }

    // Nothing leaves before the player has seen what is sent and said yes; "Cancel" sends nothing.
    void aTapAsksBeforeSending() {
        RowsEnv env;
        env.backend.reply("POST", kPath, FakeBackend::json(200, ticket(4)));
        auto p = env.provider();
        auto* row = new ReportIssueWidget(p.get(), m_window);
        row->show();
        row->tap();
        QTRY_VERIFY(OverlayHost::of(row)->topRoute());
        QWidget* dialog = OverlayHost::of(row)->topRoute()->content();
        QStringList texts;
        for (const KitText* t : dialog->findChildren<KitText*>()) texts << t->text();
        QVERIFY(texts.contains(QString::fromLatin1(ReportIssueWidget::kConfirmTitle)));
        QVERIFY(texts.contains(QString::fromLatin1(ReportIssueWidget::kConfirmBody)));
        QVERIFY(!p->isUploading());
        QCOMPARE(env.backend.count("POST", kPath), 0);
        QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("settings-confirm-cancel")), Qt::LeftButton);
        QTRY_VERIFY(!row->isAsking());
        // Gives an upload wrongly started by "Cancel" the chance to run before the request count
        // is checked again.
        QCoreApplication::processEvents();
        QVERIFY(!p->isUploading());
        QCOMPARE(env.backend.count("POST", kPath), 0);
        RowsEnv::tapAndAnswer(row, true);
        QVERIFY(settle([&] { return !p->isUploading(); }));
        QCOMPARE(env.backend.count("POST", kPath), 1);
        QCOMPARE(row->outcome(), std::optional(QStringLiteral("Logs sent. Reference T-4")));
    }

    void aRequestBeforeTheKeyDoesNothing() {
        RowsEnv env;
        // Has neither a repository factory nor a key. The request must end before it emits changed
        // or creates a repository.
        SettingsProvider p;
        QSignalSpy changed(&p, &SettingsProvider::changed);
        runTask(p.uploadDiagnostics());
        QCOMPARE(changed.count(), 0);
        QVERIFY(!p.repository());
        QCOMPARE(env.backend.count("POST", kPath), 0);
    }

    void tapsWhileSendingDoNothingAndTheTicketShows() {
        RowsEnv env;
        // A held reply keeps the request open, so the row can be observed and tapped while it is
        // sending.
        env.backend.reply("POST", kPath, FakeBackend::held());
        auto p = env.provider();
        auto* row = new ReportIssueWidget(p.get(), m_window);
        row->show();
        RowsEnv::tapAndAnswer(row, true);
        QVERIFY(row->showsSending());
        // Waits until the request has reached the backend, so the two taps that follow fall in the
        // middle of an upload.
        QVERIFY(settle([&] { return env.backend.heldCount() == 1; }));
        row->tap();
        row->tap();
        // The successful reply is in place before the release. The count of 1 afterwards shows
        // that neither tap was queued as a second upload.
        env.backend.reply("POST", kPath, FakeBackend::json(200, ticket(9)));
        env.backend.releaseHeld();
        QVERIFY(settle([&] { return !p->isUploading(); }));
        QCOMPARE(env.backend.count("POST", kPath), 1);
        QVERIFY(!row->showsSending());
    }

    void theOutcomeLine_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("error");
        QTest::newRow("ticket") << 200 << QStringLiteral("Logs sent. Reference T-3") << false;
        QTest::newRow("too large") << 413 << QStringLiteral("Log files too large to upload.") << true;
    }
    void theOutcomeLine() {
        QFETCH(int, status);
        QFETCH(QString, outcome);
        QFETCH(bool, error);
        RowsEnv env;
        // Both rows send the same ticket body, so with 413 it is the status, not the body, that
        // decides the outcome.
        env.backend.reply("POST", kPath, FakeBackend::json(status, ticket(3)));
        auto p = env.provider();
        auto* row = new ReportIssueWidget(p.get(), m_window);
        row->show();
        RowsEnv::tapAndAnswer(row, true);
        QVERIFY(settle([&] { return !p->isUploading(); }));
        QCOMPARE(row->outcome(), std::optional(outcome));
        QCOMPARE(row->outcomeIsError(), error);
        auto* label = row->findChild<QLabel*>(QStringLiteral("report-issue-outcome"));
        QTRY_VERIFY(label);
        QCOMPARE(label->text(), outcome);
        // Selectable text lets the player copy the ticket reference with the mouse.
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void theDiagnosticsRowGoesToTheScreen() {
        QStringList went;
        DiagnosticsWidget row([&](const QString& to) { went << to; });
        row.tap();
        row.tap();
        // Two taps give two navigations: the row does not swallow a repeated tap.
        QCOMPARE(went, (QStringList{QStringLiteral("/diagnostics"), QStringLiteral("/diagnostics")}));
    }

    void exportShowsTheCurrentLogFile() {
        RowsEnv env;
        // Puts a known line in the log, by which the file at the displayed path can be recognised
        // further down.
        VexarinLogger::instance().log(QStringLiteral("before the export"), QStringLiteral("Test"));
        auto* row = new ExportLogsWidget(m_window);
        row->show();
        row->tap();
        // A second tap while the dialog is open must still leave a dialog route to inspect.
        row->tap();
        const std::optional<QString> path = VexarinLogger::instance().logFilePath();
        QVERIFY(path);
        QVERIFY(row->dialogRoute());
        auto* shown = row->dialogRoute()->findChild<QLabel*>(QStringLiteral("log-location-path"));
        QVERIFY(shown);
        QCOMPARE(shown->text(), *path);
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("before the export"));
        QString copied;
        TextClipboard::setSinkForTest([&](const QString& t) { copied = t; });
        row->copyPath();
        // The sink writes to a local string, so it is removed as soon as the copy is done.
        TextClipboard::setSinkForTest({});
        QCOMPARE(copied, *path);
        QCOMPARE(row->resultLine()->message(), std::optional(QStringLiteral("Path copied")));
    }
};

VEXARIN_TEST(DiagnosticsRowsTest)
#include "tst_diagnostics_rows.moc"
