/*
 * Checks what the update widgets show and do for a given service state: the chip, the forced
 * dialog and its host, the loop banner, the patch icon with its card, and the settings card. Most
 * tests put a state into a service with setPreview(), build the widget over it, and compare texts,
 * colours and enabled buttons; a few run a real service or click through dialogs. They share the
 * process-wide storage, the URL opener and the restart guard, so the fixture and the tests reset
 * these. Time passes through a ManualClock wherever a widget has timers under test.
 */
#include "app_update_world.h"
#include "core/services/app_update/app_update_track.h"
#include "core/services/restart_loop_guard.h"
#include "core/services/self_update/update_service.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/clock.h"
#include "fake_code_push_client.h"
#include "presentation/widgets/app_update/binary_update_host.h"
#include "presentation/widgets/app_update/loop_guard_banner.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/app_update/update_indicators.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/settings/app_updates_widget.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "test_registry.h"
#include "ui/theme/date_formats.h"

#include <QKeyEvent>
#include <QLocale>
#include <QTemporaryDir>

using namespace app_update_test;
using State = BinaryUpdateState;

namespace {
// XDG_DATA_HOME must be set before init(), or the boxes would land in the user's own data
// directory. The directory is static so that it lasts as long as the storage singleton, and a
// store that is already open is left alone.
void openStore() {
    static QTemporaryDir base;
    if (!StorageService::instance().initialized()) {
        qputenv("XDG_DATA_HOME", base.path().toUtf8());
        StorageService::instance().init();
    }
}

// The offer is 1.5.0 against a running 1.4.2. Its size, 104857600 bytes, is 100 x 1024 x 1024 and
// so reads as "100.0 MB". Without notes the artifact link is the one link left to open.
AppReleaseManifest manifest150(bool notes = true) {
    AppReleaseManifest m;
    m.version = AppVersion(1, 5, 0);
    if (notes) m.releaseNotesUrl = QUrl(QStringLiteral("https://example.com/notes/1.5.0"));
    m.platforms[QStringLiteral("linux")] =
        AppPlatformArtifact{QUrl(QStringLiteral("https://example.com/dl/Vexarin-1.5.0.AppImage")), QString(64, QLatin1Char('a')), 104857600};
    return m;
}

// A full-update service that only shows what it is given.
std::unique_ptr<BinaryUpdateService> previewService(const BinaryUpdatePreview& p, bool appImage = true, bool configured = true) {
    // Two switches shape the service. configured = false gives the fetcher no key, which the
    // settings section reports as "Updates not configured"; appImage = false gives the applier no
    // path, which turns installing into a link to a page.
    auto s = std::make_unique<BinaryUpdateService>(
        AppManifestFetcher(configured ? testKey() : QByteArray()), BinaryDownloader(),
        appImage ? LinuxAppImageApplier({}, QStringLiteral("/tmp/none/Vexarin.AppImage"), 1) : LinuxAppImageApplier({}, std::nullopt, 1),
        LocalBinaryUpdateStore(), BinaryUpdateHooks{});
    s->setPreview(p);
    return s;
}

// The manifest is there in whatever state is asked for, idle included, so a test that wants no
// offer has to take it out again.
BinaryUpdatePreview preview(State state) {
    BinaryUpdatePreview p;
    p.state = state;
    p.manifest = manifest150();
    return p;
}
} // namespace

// Stands in for the goal provider's coach-ready flag and its change signal.
class CoachReadyNotifier : public QObject {
    Q_OBJECT
public:
    // Setting this alone tells nobody; a test has to emit changed() afterwards, as the host reads
    // the flag when the signal arrives.
    bool ready = false;
Q_SIGNALS:
    void changed();
};

class UpdateViewsTest : public QObject {
    Q_OBJECT
    QWidget* m_window = nullptr;
    // Filled by the opener that init() installs, so no real browser starts.
    QList<QUrl> m_opened;
    // Makes that opener throw, to act out a desktop where no browser can be started.
    bool m_openerFails = false;

    OverlayRoute* topRoute() const { return OverlayHost::of(m_window)->topRoute(); }
    // Presses a button of the top dialog, found by its object name. A failed QVERIFY leaves this
    // helper and not the calling test, which goes on with the failure recorded. The events are
    // processed so that the answer can reach the code waiting for it.
    void answerConfirm(const char* button) {
        OverlayRoute* route = topRoute();
        QVERIFY(route);
        auto* b = route->findChild<CustomButton*>(QLatin1String(button));
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() {
        openStore();
        // The expected texts hold "01:31 AM" and "50.0 / 100.0 MB", which would differ under
        // another machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void init() {
        m_window = new QWidget;
        m_window->resize(1200, 800);
        m_window->show();
        // Clicks, overlays and grabs in these tests need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_opened.clear();
        m_openerFails = false;
        // The opener is global and holds this fixture, so it is set anew before each test.
        updateUrlOpener() = [this](const QUrl& url) {
            if (m_openerFails) throw std::runtime_error("no browser");
            m_opened << url;
            return true;
        };
        // Some tests store a track. Removing it makes the next one start on the stable channel,
        // which several expected texts rely on.
        StorageService::instance().updateSettingsBox().remove(QStringLiteral("track"));
    }
    void cleanup() {
        // Widgets on a test's stack have already left the window when the test returned; those
        // made with new and not deleted go with it here.
        delete m_window;
        m_window = nullptr;
    }

    // Ties a state to the chip's text, colour and tap action. The action is none while the service
    // is busy by itself, and one state can have two actions: a ready update is either started or,
    // while it waits, cancelled.
    void chipTable_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("appImage");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<unsigned>("color");
        QTest::addColumn<int>("action");
        const unsigned amber = ChipColors::amber, blue = ChipColors::lightBlueAccent, red = ChipColors::redAccent;
        QTest::newRow("available") << int(State::available) << true << false << "Vexarin 1.5.0 available"
                                   << "A new version of Vexarin is available and is downloading." << amber << int(BinaryChipAction::none);
        // Outside an AppImage the service cannot install anything, so the same state asks for a
        // click and leads to the release page.
        QTest::newRow("available, no AppImage")
            << int(State::available) << false << false << "Vexarin 1.5.0 available"
            << "A new version of Vexarin is available. Click to download it (not running from an AppImage)." << amber
            << int(BinaryChipAction::openReleasePage);
        QTest::newRow("verifying") << int(State::verifying) << true << false << "Verifying update…" << "Checking the downloaded update" << blue
                                   << int(BinaryChipAction::none);
        QTest::newRow("ready, waiting") << int(State::ready) << true << true << "Updates after Dota closes"
                                        << "Vexarin will restart to update once nothing needs it (Dota 2 is running). Click to cancel."
                                        << amber << int(BinaryChipAction::cancelPendingApply);
        QTest::newRow("ready") << int(State::ready) << true << false << "Restart to update"
                               << "Vexarin 1.5.0 is ready. Vexarin will close, update and reopen." << amber << int(BinaryChipAction::updateNow);
        QTest::newRow("applying") << int(State::applying) << true << false << "Updating…"
                                  << "Installing the update — Vexarin will close shortly" << blue << int(BinaryChipAction::none);
        QTest::newRow("failed") << int(State::failed) << true << false << "Update failed" << "download network: reset. Click to try again."
                                << red << int(BinaryChipAction::checkNow);
    }
    void chipTable() {
        QFETCH(int, state);
        QFETCH(bool, appImage);
        QFETCH(bool, waiting);
        QFETCH(QString, label);
        QFETCH(QString, tooltip);
        QFETCH(unsigned, color);
        QFETCH(int, action);
        BinaryUpdatePreview p = preview(State(state));
        // The wish to apply and the reason for waiting go together; these two fields turn "Restart
        // to update" into "Updates after Dota closes".
        if (waiting) {
            p.applyRequested = true;
            p.busyReason = QStringLiteral("Dota 2 is running");
        }
        if (State(state) == State::failed) p.lastError = QStringLiteral("download network: reset");
        auto s = previewService(p, appImage);
        // The second argument says that a restart may be offered. With false, a ready update gives
        // no chip, as the noChip rows show.
        const std::optional<BinaryChipContent> content = binaryChipFor(*s, true);
        QVERIFY(content);
        QCOMPARE(content->content.label, label);
        QCOMPARE(content->content.tooltip, tooltip);
        QCOMPARE(content->content.color.rgba(), color);
        QCOMPARE(int(content->action), action);
    }

    // The preview holds a manifest in the first three rows, so there it is the state, or the
    // restart not being offered, that hides the chip. In the last row the missing manifest does
    // it: a failed check with nothing to offer is not worth a chip.
    void noChip_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("offer");
        QTest::addColumn<bool>("offerRestart");
        QTest::newRow("idle") << int(State::idle) << true << true;
        QTest::newRow("checking") << int(State::checking) << true << true;
        QTest::newRow("ready, restart not offered") << int(State::ready) << true << false;
        QTest::newRow("failed without an offer") << int(State::failed) << false << true;
    }
    void noChip() {
        QFETCH(int, state);
        QFETCH(bool, offer);
        QFETCH(bool, offerRestart);
        BinaryUpdatePreview p = preview(State(state));
        if (!offer) p.manifest.reset();
        auto s = previewService(p);
        BinaryUpdateIndicator indicator(s.get(), offerRestart, m_window);
        QVERIFY(!indicator.showing());
        QVERIFY(indicator.isHidden());
        // A hidden chip must also ask for no room, or a layout that goes by the size hint could
        // keep a gap for it.
        QCOMPARE(indicator.sizeHint(), QSize(0, 0));
    }

    // 52428800 of 104857600 bytes is 0.5, shown as 50% and as 50.0 / 100.0 MB. With a total of 0
    // no share can be worked out, so text, ring and bar all do without one.
    void downloadProgress_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("bar");
        QTest::newRow("half") << qint64(104857600) << "Vexarin 1.5.0  50%" << "Downloading Vexarin 1.5.0 (50.0 / 100.0 MB)" << "Downloading… 50%"
                              << true;
        QTest::newRow("size unknown") << qint64(0) << "Vexarin 1.5.0 downloading" << "Downloading Vexarin 1.5.0" << "Downloading…" << false;
    }
    void downloadProgress() {
        QFETCH(qint64, total);
        QFETCH(QString, label);
        QFETCH(QString, tooltip);
        QFETCH(QString, status);
        QFETCH(bool, bar);
        BinaryUpdatePreview p = preview(State::downloading);
        // One preview serves both views: the chip, and the dialog for a required update.
        p.forced = true;
        p.downloadedBytes = 52428800;
        p.totalBytes = total;
        auto s = previewService(p);
        BinaryUpdateIndicator indicator(s.get(), true, m_window);
        QCOMPARE(indicator.chip()->content().label, label);
        QCOMPARE(indicator.chip()->content().tooltip, tooltip);
        // The ring on the chip and the bar in the dialog depend on the same thing, a known total
        // size.
        QCOMPARE(indicator.chip()->content().ring.has_value(), bar);
        std::unique_ptr<ForcedBinaryUpdateDialog> dialog(ForcedBinaryUpdateDialog::create(s.get()));
        QCOMPARE(dialog->content().status, status);
        QCOMPARE(dialog->barShown(), bar);
        if (bar) QCOMPARE(dialog->barValue(), 0.5);
        // An empty onPressed is how a disabled button looks in its config. The label stays "Update
        // now", so the label alone does not tell whether it can be pressed.
        QVERIFY(!dialog->button()->config().onPressed);
        QCOMPARE(dialog->button()->config().text.value_or(QString()), QStringLiteral("Update now"));
    }

    void chipTapsReachTheService() {
        // Waiting for the safe moment: a tap withdraws the wish.
        BinaryUpdatePreview p = preview(State::ready);
        p.applyRequested = true;
        p.busyReason = QStringLiteral("Dota 2 is running");
        auto s = previewService(p);
        BinaryUpdateIndicator indicator(s.get(), true, m_window);
        indicator.show();
        QTest::mouseClick(indicator.chip(), Qt::LeftButton, {}, QPoint(4, 4));
        // The tap clears the wish and its reason together, and the chip falls back to the plain
        // ready text; the downloaded update itself stays on offer.
        QVERIFY(!s->applyRequested());
        QVERIFY(!s->busyReason());
        QCOMPARE(indicator.chip()->content().label, QStringLiteral("Restart to update"));
    }

    // The two links differ on purpose in the first row: the chip prefers the release notes, while
    // the dialog goes straight to the artifact because the user needs the new version. Without
    // notes both open the artifact.
    void outsideAnAppImageTheChipOpensTheReleasePage_data() {
        QTest::addColumn<bool>("notes");
        QTest::addColumn<QString>("chipOpens");
        QTest::addColumn<QString>("dialogOpens");
        QTest::newRow("with notes") << true << "https://example.com/notes/1.5.0" << "https://example.com/dl/Vexarin-1.5.0.AppImage";
        QTest::newRow("without notes") << false << "https://example.com/dl/Vexarin-1.5.0.AppImage"
                                       << "https://example.com/dl/Vexarin-1.5.0.AppImage";
    }
    void outsideAnAppImageTheChipOpensTheReleasePage() {
        QFETCH(bool, notes);
        QFETCH(QString, chipOpens);
        QFETCH(QString, dialogOpens);
        BinaryUpdatePreview p = preview(State::available);
        p.manifest = manifest150(notes);
        p.forced = true;
        auto s = previewService(p, false);
        BinaryUpdateIndicator indicator(s.get(), true, m_window);
        indicator.show();
        // The chip is clicked before the dialog exists, so the list of opened links holds exactly
        // one entry at the next line.
        QTest::mouseClick(indicator.chip(), Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(m_opened, QList<QUrl>{QUrl(chipOpens)});
        std::unique_ptr<ForcedBinaryUpdateDialog> dialog(ForcedBinaryUpdateDialog::create(s.get()));
        QCOMPARE(dialog->content().button, QStringLiteral("Download"));
        QCOMPARE(dialog->content().status, QStringLiteral("Download and install the new version to keep using Vexarin."));
        dialog->button()->click();
        QCOMPARE(m_opened.last(), QUrl(dialogOpens));
        // A browser that cannot be opened changes nothing.
        m_openerFails = true;
        // Both click handlers now meet an exception from the opener. It must not escape from them,
        // and the offer has to remain so that the user can try again.
        QTest::mouseClick(indicator.chip(), Qt::LeftButton, {}, QPoint(4, 4));
        dialog->button()->click();
        QCOMPARE(s->state(), State::available);
        QVERIFY(indicator.showing());
    }

    // The button works in two rows: ready with nothing in the way, and failed, where it becomes
    // "Try again". In the others the service is at work or waiting, and a press would have nothing
    // to start.
    void forcedDialogTable_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("available") << int(State::available) << false << "Preparing the update…" << "Update now" << false;
        QTest::newRow("verifying") << int(State::verifying) << false << "Verifying the download…" << "Update now" << false;
        // The reason "Dota 2 is running" is not shown as it is; the status line says instead what
        // the update is waiting for.
        QTest::newRow("ready, waiting") << int(State::ready) << true << "Vexarin will update as soon as Dota 2 closes." << "Update now" << false;
        QTest::newRow("ready") << int(State::ready) << false << "Vexarin will close, update and reopen." << "Update now" << true;
        QTest::newRow("applying") << int(State::applying) << false << "Installing the update…" << "Update now" << false;
        QTest::newRow("failed") << int(State::failed) << false << "The update failed." << "Try again" << true;
    }
    void forcedDialogTable() {
        QFETCH(int, state);
        QFETCH(bool, waiting);
        QFETCH(QString, status);
        QFETCH(QString, button);
        QFETCH(bool, enabled);
        BinaryUpdatePreview p = preview(State(state));
        p.forced = true;
        p.applyRequested = waiting;
        if (waiting) p.busyReason = QStringLiteral("Dota 2 is running");
        auto s = previewService(p);
        std::unique_ptr<ForcedBinaryUpdateDialog> dialog(ForcedBinaryUpdateDialog::create(s.get()));
        // 1.4.2 is the running version, which the service knows by itself; the preview supplies
        // just the 1.5.0.
        QCOMPARE(dialog->content().message,
                 QStringLiteral("This version of Vexarin (1.4.2) is no longer supported. Vexarin 1.5.0 is required."));
        QCOMPARE(dialog->content().status, status);
        QCOMPARE(dialog->button()->config().text.value_or(QString()), button);
        QCOMPARE(bool(dialog->button()->config().onPressed), enabled);
        // Verifying shows a bar although no progress figure is set for it. The download's bar is
        // covered by downloadProgress.
        QCOMPARE(dialog->barShown(), State(state) == State::verifying);
    }

    void theForcedDialogCannotBeDismissedAndWaitsForTheWindow() {
        BinaryUpdatePreview p = preview(State::ready);
        p.forced = true;
        auto s = previewService(p);
        // Found before the window exists: the host is not in a shown window yet.
        auto* host = new BinaryUpdateHost(s.get(), new QWidget);
        QTest::qWait(60);
        QVERIFY(!host->dialogShown());
        // Moving the host into the visible window is what lets the dialog appear; the service
        // sends nothing new in between, so the host must notice the change by itself.
        host->setParent(m_window);
        host->resize(m_window->size());
        host->show();
        QTRY_VERIFY(host->dialogShown());
        OverlayRoute* route = host->dialogRoute();
        QVERIFY(route);
        QVERIFY(route->content()->inherits("ForcedBinaryUpdateDialog"));
        // Three ways out are tried in turn: the route's own dismissal, the Escape key, and a click
        // at the window's edge, outside the dialog.
        QVERIFY(!route->tryDismiss());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(route, &escape);
        QVERIFY(route->isOpen());
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(route->isOpen());
        // Once at a time: another notification opens no second dialog.
        const int routes = OverlayHost::of(m_window)->routeCount();
        // The same preview again stands for a further change notice; the number of routes must not
        // grow.
        s->setPreview(p);
        QTest::qWait(30);
        QCOMPARE(OverlayHost::of(m_window)->routeCount(), routes);
        // Closing from code still works, unlike dismissing. The route goes before its host is
        // deleted.
        route->close();
        delete host;
    }

    void theHostAsksForTheFirstCheckOnceTheCoachIsReady() {
        World world;
        world.serve();
        BinaryUpdateService& s = world.started();
        CoachReadyNotifier coach;
        BinaryUpdateHost host(&s, nullptr, m_window);
        // The host gets the signal and a way to read the flag. A signal while the flag is false
        // requests nothing, the first one after it turns true starts the check, and later ones add
        // no request.
        host.watchCoachReady(&coach, [&coach] { return coach.ready; });
        Q_EMIT coach.changed();
        QTest::qWait(20);
        QCOMPARE(world.manifestRequests(), 0);
        coach.ready = true;
        Q_EMIT coach.changed();
        // Waits for ready, so the whole check and download are over before the next signal is sent
        // and the requests are counted.
        QTRY_COMPARE(s.state(), State::ready);
        Q_EMIT coach.changed();
        QTest::qWait(20);
        QCOMPARE(world.manifestRequests(), 1);
    }

    void loopBanner() {
        ManualClock clock(QDateTime::currentDateTimeUtc());
        RestartLoopGuard& guard = RestartLoopGuard::instance();
        // The guard is one object for the whole process, so it is reset before and after, and this
        // test leaves no loop behind for the next.
        guard.resetForTest();
        QVERIFY(runVoid(guard.init(StorageService::instance().updateGuardBox())));
        const StorageBox box = StorageService::instance().updateGuardBox();
        const QDateTime now = clock.nowUtc().toLocalTime();
        // The limit is 60 s: a record 59 s old still shows the banner, one 60 s old does not. The
        // time is written as local time in the guard's own format.
        box.put(QStringLiteral("loop_detected_at"), Json(restartLoopTimestamp(now.addSecs(-59)).toStdString()));
        QStringList went;
        LoopGuardBanner banner([&](const QString& l) { went << l; }, m_window);
        QVERIFY(banner.shown());
        banner.tap();
        QCOMPARE(went, QStringList{QStringLiteral("/settings")});
        box.put(QStringLiteral("loop_detected_at"), Json(restartLoopTimestamp(now.addSecs(-60)).toStdString()));
        // Writing to the box does not tell the banner, so it has to be asked to read again.
        banner.refresh();
        QVERIFY(!banner.shown());
        // A shown banner goes when the minute is over (the guard's auto-clear runs then too).
        box.put(QStringLiteral("loop_detected_at"), Json(restartLoopTimestamp(now).toStdString()));
        banner.refresh();
        QVERIFY(banner.shown());
        guard.scheduleAutoClear();
        // Stops one second short of the auto-clear, where the banner must still stand; the next
        // second takes it away.
        clock.advance(RestartLoopGuard::kAutoClearMs - 1000);
        QVERIFY(banner.shown());
        clock.advance(1000);
        // Polled, since the clearing may end only after events have run, while the aging case
        // below is checked at once.
        QTRY_VERIFY(!banner.shown());
        // Aging out alone, with no rebuild: gone once the record is a minute old.
        const QDateTime later = clock.nowUtc().toLocalTime();
        box.put(QStringLiteral("loop_detected_at"), Json(restartLoopTimestamp(later.addSecs(-59)).toStdString()));
        banner.refresh();
        QVERIFY(banner.shown());
        // 59 s and 1 s make 60. No refresh() is called, so the banner's own timer has to hide it.
        clock.advance(1000);
        QVERIFY(!banner.shown());
        // Dismissed: hidden for good and the loop state is cleared.
        box.put(QStringLiteral("loop_detected_at"), Json(restartLoopTimestamp(later).toStdString()));
        banner.refresh();
        QVERIFY(banner.shown());
        banner.dismiss();
        QTRY_VERIFY(!box.containsKey(QStringLiteral("loop_detected_at")));
        // A fresh record would bring back a banner that had merely aged out. This one stays hidden
        // because it remembers its dismissal itself and does not read it from the box.
        box.put(QStringLiteral("loop_detected_at"), Json(restartLoopTimestamp(later).toStdString()));
        banner.refresh();
        QVERIFY(!banner.shown());
        guard.resetForTest();
    }

    // The notice is a stop of the keyboard: Enter or Space opens the settings as a tap does, and
    // Escape dismisses it as its close button does.
    void loopBannerTakesTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("went");
        QTest::addColumn<bool>("dismissed");
        // Opening the settings does not count as dismissing: Enter and Space navigate and leave
        // the flag unset, while Escape sets it and goes nowhere.
        QTest::newRow("Enter") << int(Qt::Key_Return) << QStringList{"/settings"} << false;
        QTest::newRow("Space") << int(Qt::Key_Space) << QStringList{"/settings"} << false;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << QStringList{} << true;
    }
    void loopBannerTakesTheKeyboard() {
        QFETCH(int, key);
        QFETCH(QStringList, went);
        QFETCH(bool, dismissed);
        ManualClock clock(QDateTime::currentDateTimeUtc());
        RestartLoopGuard& guard = RestartLoopGuard::instance();
        guard.resetForTest();
        QVERIFY(runVoid(guard.init(StorageService::instance().updateGuardBox())));
        const StorageBox box = StorageService::instance().updateGuardBox();
        // A record dated this moment has age 0, well inside the minute, so the banner is up before
        // the key is sent.
        box.put(QStringLiteral("loop_detected_at"), Json(restartLoopTimestamp(clock.nowUtc().toLocalTime()).toStdString()));
        QStringList goes;
        LoopGuardBanner banner([&](const QString& l) { goes << l; }, m_window);
        QVERIFY(banner.shown());
        // Checked apart from the key itself, because keyClick() sends straight to the widget and
        // would work even if Tab could never reach it.
        QVERIFY(focus_order::isTabStop(&banner));
        QTest::keyClick(&banner, Qt::Key(key));
        QCOMPARE(goes, went);
        QCOMPARE(banner.dismissed(), dismissed);
        guard.resetForTest();
    }

    // The heading changes for downloading and ready alone; a failed download keeps the plain one
    // and explains itself in the body.
    void popoverPerState_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("eyebrow");
        QTest::addColumn<QString>("body");
        QTest::newRow("idle") << int(UpdateState::idle) << "APP UPDATE" << "You are on the latest version.";
        QTest::newRow("checking") << int(UpdateState::checking) << "APP UPDATE" << "Checking for updates…";
        QTest::newRow("downloading") << int(UpdateState::downloading) << "DOWNLOADING UPDATE" << "It applies the next time Vexarin starts.";
        QTest::newRow("ready") << int(UpdateState::ready) << "UPDATE READY" << "Vexarin closes and reopens to apply it. You stay signed in.";
        QTest::newRow("failed") << int(UpdateState::failed) << "APP UPDATE"
                                << "The update did not download. Vexarin tries again within the hour.";
    }
    void popoverPerState() {
        QFETCH(int, state);
        QFETCH(QString, eyebrow);
        QFETCH(QString, body);
        UpdateService s(std::make_unique<PatchUpdateChecker>(std::make_unique<UnavailableCodePushClient>()));
        // No staged version is given, so the ready card has to write "(unknown)" after the arrow.
        // On its left, version 1.4.2+37 and patch 3 join to 1.4.2+37+patch3.
        s.setPreview(UpdateState(state), 40, std::nullopt, QStringLiteral("1.4.2+37"), 3, std::nullopt);
        UpdatePopover card(&s, {});
        QCOMPARE(card.eyebrowText(), eyebrow);
        QCOMPARE(card.bodyText(), body);
        if (UpdateState(state) == UpdateState::ready) {
            QCOMPARE(card.findChild<KitText*>(QStringLiteral("updateCard.version"))->text(), QStringLiteral("1.4.2+37+patch3 → (unknown)"));
            QVERIFY(card.findChild<CustomButton*>(QStringLiteral("updateCard.later")));
            QVERIFY(card.findChild<CustomButton*>(QStringLiteral("updateCard.restart")));
        }
    }

    void theIconOpensTheCardAndLaterDismisses() {
        UpdateService s(std::make_unique<PatchUpdateChecker>(std::make_unique<UnavailableCodePushClient>()));
        s.setPreview(UpdateState::checking, 0, std::nullopt, QStringLiteral("1.4.2"), std::nullopt, std::nullopt);
        auto* icon = new UpdateStatusIndicator(&s, m_window);
        icon->move(1000, 10);
        icon->show();
        QCOMPARE(icon->toolTip(), QStringLiteral("Checking for updates…"));
        QTest::mouseClick(icon, Qt::LeftButton, {}, QPoint(2, 2));
        // The icon is visible during a check but has nothing to offer yet, so the click must not
        // open a card.
        QVERIFY(!icon->cardOpen());
        s.setPreview(UpdateState::ready, 100, QStringLiteral("1.4.2+patch1"), QStringLiteral("1.4.2"), std::nullopt, std::nullopt);
        QCOMPARE(icon->toolTip(), QStringLiteral("Update ready — click to restart"));
        QTest::mouseClick(icon, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(icon->cardOpen());
        UpdatePopover* card = icon->popover();
        QVERIFY(card);
        // The card's width is a design size scaled by the current metrics and rounded, so a fixed
        // pixel count would fail on another scale.
        QCOMPARE(card->width(), int(std::lround(UiMetrics::of(card).px(UpdateStatusIndicator::kCardWidth))));
        auto* later = card->findChild<CustomButton*>(QStringLiteral("updateCard.later"));
        later->click();
        // Later does not dismiss at once. The card closes first while the service still says
        // ready, and the state turns idle afterwards, so the card does not change its text while
        // it is still in sight.
        QVERIFY(card->closing());
        QCOMPARE(s.state(), UpdateState::ready);
        QTRY_COMPARE(s.state(), UpdateState::idle);
        QTRY_VERIFY(!icon->cardOpen());
        // Gone from sight and from the Tab order, and it asks for no room (the app bar keeps the
        // buttons beside its chips in place by itself).
        QCOMPARE(icon->focusPolicy(), Qt::NoFocus);
        QVERIFY(icon->sizeHint().isEmpty());
        QImage drawn(icon->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        // Drawn without the window background, onto a clear image, so a pixel with any alpha could
        // come only from the icon itself or its children.
        icon->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) QCOMPARE(qAlpha(drawn.pixel(x, y)), 0);
        delete icon;
    }

    // The open card is drawn with its buttons: the window shows the filled face of "Restart now".
    void theOpenCardDrawsItsButtons() {
        UpdateService s(std::make_unique<PatchUpdateChecker>(std::make_unique<UnavailableCodePushClient>()));
        s.setPreview(UpdateState::ready, 100, QStringLiteral("1.4.2+patch1"), QStringLiteral("1.4.2"), std::nullopt, std::nullopt);
        auto* icon = new UpdateStatusIndicator(&s, m_window);
        icon->move(1000, 10);
        icon->show();
        QTest::mouseClick(icon, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(icon->cardOpen());
        // Ends the opening animation, as a grab in the middle of it could catch a half-faded card.
        topRoute()->finishTransition();
        QCOMPARE(topRoute()->transitionValue(), 1.0);
        auto* restart = icon->popover()->findChild<CustomButton*>(QStringLiteral("updateCard.restart"));
        QVERIFY(restart && restart->isVisible());
        // Taken from the window, not from the button, because the button could draw well on its
        // own and still be missing or covered in the overlay.
        const QImage drawn = m_window->grab(QRect(restart->mapTo(m_window, QPoint(0, 0)), restart->size())).toImage();
        const QImage alone = restart->grab().toImage();
        // The button's own face is light on the dark card; counted in the window and on its own.
        const auto light = [](const QImage& img) {
            // Counts pixels with a grey value above 180 out of 255.
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) > 180;
            return n;
        };
        // Guards the next comparison: with no light pixel on the button alone, that one would say
        // little about the window.
        QVERIFY2(light(alone) > 0, "the button draws nothing on its own");
        // More than half of the button's light pixels must reach the window: with 1000 on the
        // button alone, 501 pass and 500 fail. The margin leaves room for small differences
        // between the two grabs.
        QVERIFY2(light(drawn) * 2 > light(alone), qPrintable(QStringLiteral("%1 light pixels in the window, %2 on the button alone")
                                                                 .arg(light(drawn)).arg(light(alone))));
        delete icon;
    }

    void versionLine_data() {
        QTest::addColumn<bool>("beta");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("line");
        QTest::newRow("beta, checked") << true << true << "Version 1.4.2 Beta, Patch 3. Patches last checked 14 Dec 2026, 01:31 AM.";
        QTest::newRow("stable, never") << false << false << "Version 1.4.2, Patch 3. Patches last checked Never.";
    }
    void versionLine() {
        QFETCH(bool, beta);
        QFETCH(bool, checked);
        QFETCH(QString, line);
        // Installed before the checker is made, since a PatchUpdateChecker built without a client
        // takes the fake one.
        auto script = FakeCodePushClient::install();
        script->current = 3;
        // The card reads the channel from storage, so it must be stored before the labels load;
        // beta puts "Beta" after the version.
        AppUpdateTrack::persist(beta);
        UpdateService s(std::make_unique<PatchUpdateChecker>());
        // Given in local time, so that "01:31 AM" comes out the same in whatever time zone the
        // test runs.
        const std::optional<QDateTime> at =
            checked ? std::optional<QDateTime>(QDateTime(QDate(2026, 12, 14), QTime(1, 31), Qt::LocalTime)) : std::nullopt;
        s.setPreview(UpdateState::idle, 0, std::nullopt, QStringLiteral("1.4.2"), 3, at);
        AppUpdatesWidget card(&s, nullptr, m_window);
        card.packageVersion = [] { return std::optional<QString>(QStringLiteral("1.4.2")); };
        // The labels are fetched by a coroutine. It has to finish before the line is compared, and
        // packageVersion must be replaced before it starts.
        QVERIFY(runVoid(card.loadLabels()));
        QCOMPARE(card.versionLine(), line);
        QCOMPARE(card.checkButton()->config().text.value_or(QString()), QStringLiteral("Check now"));
        // Without a full-update service the card leaves that section out altogether.
        QVERIFY(!card.binarySection());
    }

    // The card's two "last checked" texts say the same thing the same way. A background patch check
    // stamps its time without a notification: a card already on screen reads it again, and says
    // it in the app's date format, as the full-update row says its own.
    void bothUpdateRowsTellTheirCheckAlike() {
        ManualClock clock;
        UpdateService s(std::make_unique<PatchUpdateChecker>(std::make_unique<UnavailableCodePushClient>()));
        BinaryUpdatePreview p;
        p.lastCheckedAt = clock.nowUtc().toLocalTime();
        auto binary = previewService(p);
        auto* card = new AppUpdatesWidget(&s, binary.get(), m_window);
        card->show();
        QVERIFY(card->versionLine().endsWith(QStringLiteral("Patches last checked Never.")));
        // With no patch client the check stamps its time and sends no signal, the very case in
        // which the card cannot learn of it from the service.
        QVERIFY(runVoid(s.checkNow()));
        QVERIFY(s.lastCheckedAt());
        // One reread interval passes, and the card's timer picks up the new time.
        clock.advance(AppUpdatesWidget::kRereadMs);
        const QString shown = card->binarySection()->row(3)->value();
        // The clock now stands one interval after the check. Taking that interval off, turned from
        // ms into seconds, gives back the moment both rows should name.
        const qint64 now = clock.nowUtc().toSecsSinceEpoch() - AppUpdatesWidget::kRereadMs / 1000;
        QCOMPARE(shown, formatUnixDate(now) + QStringLiteral(", ") + formatUnixClock(now));
        QTRY_VERIFY2(card->versionLine().endsWith(QStringLiteral("Patches last checked ") + shown + QLatin1Char('.')), qPrintable(card->versionLine()));
        delete card;
    }

    void checkButtonDuringAPatchDownload() {
        UpdateService s(std::make_unique<PatchUpdateChecker>(std::make_unique<UnavailableCodePushClient>()));
        AppUpdatesWidget card(&s, nullptr, m_window);
        s.setPreview(UpdateState::downloading, 20, std::nullopt, QStringLiteral("1.4.2"), std::nullopt, std::nullopt);
        QCOMPARE(card.checkButton()->config().text.value_or(QString()), QStringLiteral("Checking… 20%"));
        // The press is taken away while a download runs, so no second check can be started from
        // here.
        QVERIFY(!card.checkButton()->config().onPressed);
    }

    void channelChange() {
        int relaunches = 0;
        // Counts relaunches in a local of this test, which is why the real function is put back at
        // the end.
        PatchUpdateChecker::relaunch() = [&relaunches]() -> QCoro::Task<void> {
            ++relaunches;
            co_return;
        };
        ManualClock clock;
        UpdateService s(std::make_unique<PatchUpdateChecker>(std::make_unique<UnavailableCodePushClient>()));
        auto card = new AppUpdatesWidget(&s, nullptr, m_window);
        card->show();
        QCOMPARE(card->betaLine(), QStringLiteral("Off. Stable channel: only validated updates."));
        // Cancelled: nothing stored, no message, the switch stays.
        QTest::mouseClick(card->betaSwitch(), Qt::LeftButton, {}, QPoint(5, 5));
        answerConfirm("settings-confirm-cancel");
        // The closing dialog would still take the next click, so the test waits until it is gone.
        QTRY_VERIFY(!topRoute() || !topRoute()->isOpen());
        QVERIFY(!card->betaSwitch()->value());
        QVERIFY(!StorageService::instance().updateSettingsBox().containsKey(QStringLiteral("track")));
        QVERIFY(!card->result()->message());
        // isVisibleTo() asks whether the button would show along with its card, whatever the
        // window's own state.
        QVERIFY(!card->restartButton()->isVisibleTo(card));
        // Confirmed: the track is stored, the line shows for 2 s, "Restart now" stays.
        QTest::mouseClick(card->betaSwitch(), Qt::LeftButton, {}, QPoint(5, 5));
        answerConfirm("settings-confirm-ok");
        // The channel that the page calls Beta is stored under the name "staging".
        QTRY_COMPARE(readAppUpdateTrack(), QStringLiteral("staging"));
        QTRY_VERIFY(card->restartOffered());
        QVERIFY(card->betaSwitch()->value());
        QCOMPARE(card->betaLine(), QStringLiteral("On. Beta channel: patches arrive before they reach stable and may be untested."));
        QCOMPARE(card->result()->message().value_or(QString()), QStringLiteral("Channel changed. Restart Vexarin to apply it."));
        QVERIFY(card->restartButton()->isVisibleTo(card));
        // The message goes after its time, but the change still waits for a restart, so the button
        // has to outlast it.
        clock.advance(ResultLineController::clearAfterMs);
        QVERIFY(!card->result()->message());
        QVERIFY(card->restartButton()->isVisibleTo(card));
        // "Restart now" without a staged patch restarts all the same.
        card->restartButton()->click();
        // The checker pauses before it relaunches. On a manual clock that pause ends only when the
        // test moves it.
        clock.advance(PatchUpdateChecker::kRestartPauseMs);
        QTRY_COMPARE(relaunches, 1);
        delete card;
        // The hook is static and still refers to the local counter, so it must not outlive this
        // test.
        PatchUpdateChecker::relaunch() = [] { return relaunchApplication(); };
    }

    // The switch stays and the row says why the channel was not kept (a full disk).
    void aTrackThatCannotBeStored() {
        UpdateService s(std::make_unique<PatchUpdateChecker>(std::make_unique<UnavailableCodePushClient>()));
        auto card = new AppUpdatesWidget(&s, nullptr, m_window);
        // Stands in for the storing step, so the failure can be shown without filling a disk.
        card->persistTrack = [](bool) { throw std::runtime_error("disk full"); };
        card->show();
        QTest::mouseClick(card->betaSwitch(), Qt::LeftButton, {}, QPoint(5, 5));
        answerConfirm("settings-confirm-ok");
        QTRY_COMPARE(card->result()->message().value_or(QString()), QStringLiteral("Not enough disk space to save settings"));
        QCOMPARE(card->result()->color().rgba(), SettingsColors::error);
        // The switch follows what was stored, not what was clicked, and with nothing changed there
        // is no restart to offer.
        QVERIFY(!card->betaSwitch()->value());
        QVERIFY(!card->restartOffered());
        delete card;
    }

    // A stage of -1 and an empty error leave their fields unset. The section then writes "Failed
    // (unknown): " with nothing after the colon, and stays red. Waiting for a game is not an error
    // and keeps the normal colour.
    void binaryStatus_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("red");
        QTest::addColumn<QString>("button");
        QTest::newRow("failed download") << int(State::failed) << int(BinaryUpdateStage::download) << "download network: reset" << false
                                         << true << "Failed (download): download network: reset" << true << "Check version";
        QTest::newRow("failed, nothing known") << int(State::failed) << -1 << "" << false << true << "Failed (unknown): " << true
                                               << "Check version";
        QTest::newRow("ready, waiting") << int(State::ready) << -1 << "" << true << true << "Ready. Waiting for Dota 2 to close" << false
                                        << "Check version";
        // 50 of 100 bytes gives 50%. While the download runs the button reads "Checking…" and
        // cannot be pressed.
        QTest::newRow("downloading") << int(State::downloading) << -1 << "" << false << true << "Downloading 50%" << false << "Checking…";
        QTest::newRow("not configured") << int(State::idle) << -1 << "" << false << false << "Updates not configured" << false
                                        << "Check version";
    }
    void binaryStatus() {
        QFETCH(int, state);
        QFETCH(int, stage);
        QFETCH(QString, error);
        QFETCH(bool, waiting);
        QFETCH(bool, configured);
        QFETCH(QString, status);
        QFETCH(bool, red);
        QFETCH(QString, button);
        BinaryUpdatePreview p = preview(State(state));
        if (stage >= 0) p.failureStage = BinaryUpdateStage(stage);
        if (!error.isEmpty()) p.lastError = error;
        p.applyRequested = waiting;
        if (waiting) p.busyReason = QStringLiteral("Dota 2 is running");
        p.downloadedBytes = 50;
        p.totalBytes = 100;
        auto s = previewService(p, true, configured);
        BinaryUpdateSettingsSection section(s.get(), m_window);
        // Rows are read by position: 0 running version, 1 channel, 2 latest release, 3 last check,
        // 4 status. A row added in between shifts the numbers here and in the tests that follow.
        QCOMPARE(section.row(0)->value(), QStringLiteral("1.4.2"));
        QCOMPARE(section.row(1)->value(), QStringLiteral("Stable"));
        QCOMPARE(section.row(2)->value(), QStringLiteral("1.5.0"));
        // The preview carries no check time, so even a known release goes with "Never".
        QCOMPARE(section.row(3)->value(), QStringLiteral("Never"));
        QCOMPARE(section.row(4)->value(), status);
        QCOMPARE(section.row(4)->valueColor().rgba(), red ? SettingsColors::error : SettingsColors::bright);
        QCOMPARE(section.button()->config().text.value_or(QString()), button);
        QCOMPARE(bool(section.button()->config().onPressed), button == QLatin1String("Check version"));
    }

    // "Latest release" says "Up to date" only after a check that found nothing newer; without a
    // check (none yet, or updates not configured) it says that nothing was checked.
    void latestReleaseSaysWhatWasChecked_data() {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("latest");
        QTest::newRow("not configured") << false << false << "Not checked";
        QTest::newRow("configured, never checked") << true << false << "Not checked";
        QTest::newRow("configured, checked") << true << true << "Up to date";
    }
    void latestReleaseSaysWhatWasChecked() {
        QFETCH(bool, configured);
        QFETCH(bool, checked);
        QFETCH(QString, latest);
        // Left without a manifest, so nothing newer is known and the row depends on whether a
        // check took place.
        BinaryUpdatePreview p;
        if (checked) p.lastCheckedAt = QDateTime(QDate(2026, 12, 14), QTime(1, 31), Qt::LocalTime);
        auto s = previewService(p, true, configured);
        BinaryUpdateSettingsSection section(s.get(), m_window);
        QCOMPARE(section.row(2)->value(), latest);
        // The missing setup is told in the status row; the latest-release row does not repeat it.
        if (!configured) QCOMPARE(section.row(4)->value(), QStringLiteral("Updates not configured"));
    }

    void availableOutsideAnAppImageNamesTheSite() {
        auto s = previewService(preview(State::available), false);
        BinaryUpdateSettingsSection section(s.get(), m_window);
        // The domain is taken from productSiteDomain(), so the test holds if the site changes.
        // Outside an AppImage the status has to name a place to download from, as no install
        // follows.
        QCOMPARE(section.row(4)->value(), QStringLiteral("Update available. Download it from ") + productSiteDomain());
        QCOMPARE(section.row(2)->value(), QStringLiteral("1.5.0"));
    }
};

VEXARIN_TEST(UpdateViewsTest)
#include "tst_update_views.moc"
