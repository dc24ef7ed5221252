// The application's own update views in their states, as render pages: the patch icon, its card
// and the full-update chip; the forced-update dialog; the restart-loop banner under an app bar;
// the settings card.
#include "page_registry.h"

#include "core/services/restart_loop_guard.h"
#include "core/services/self_update/binary_update_service.h"
#include "core/services/self_update/update_service.h"
#include "core/services/storage/storage_service.h"
#include "presentation/widgets/app_update/binary_update_host.h"
#include "presentation/widgets/app_update/loop_guard_banner.h"
#include "presentation/widgets/app_update/update_indicators.h"
#include "presentation/widgets/common/kit_gallery.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/settings/app_updates_widget.h"
#include "ui/theme/app_theme.h"

#include <QGridLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Paints the scaffold colour over its whole area, so child widgets that leave parts unpainted show
// that colour behind them.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(AppPalette::scaffold));
    }
};

// Created without a parent; adding it to the page's grid layout gives it one, and with it an
// owner.
KitText* caption(const QString& text) {
    return new KitText(text, [](const UiMetrics& m) { return AppTheme::eyebrow11(m.textScale()); });
}

// A made-up release with an artifact for Linux only. Its 104857600 bytes (100 MiB) equal the total
// in halfDownloaded(), so change the two together.
AppReleaseManifest release() {
    AppReleaseManifest m;
    m.version = AppVersion(1, 5, 0);
    m.releaseNotesUrl = QUrl(QStringLiteral("https://example.com/notes/1.5.0"));
    m.platforms[QStringLiteral("linux")] =
        AppPlatformArtifact{QUrl(QStringLiteral("https://example.com/dl/Vexarin-1.5.0.AppImage")), QString(64, QLatin1Char('a')), 104857600};
    return m;
}

// Puts a real update service into a chosen state through setPreview(), without running a check or
// a download here. The owner becomes the QObject parent, so each service lives as long as its
// page. With appImage false the applier is given no AppImage path.
BinaryUpdateService* binary(QObject* owner, BinaryUpdateState state, std::function<void(BinaryUpdatePreview&)> tweak = {},
                            bool appImage = true, bool configured = true) {
    auto* s = new BinaryUpdateService(
        AppManifestFetcher(configured ? QByteArray("preview-key") : QByteArray()), BinaryDownloader(),
        appImage ? LinuxAppImageApplier({}, QStringLiteral("/opt/vexarin/Vexarin.AppImage"), 1) : LinuxAppImageApplier({}, std::nullopt, 1),
        LocalBinaryUpdateStore(), BinaryUpdateHooks{}, BinaryUpdateLimits{}, owner);
    BinaryUpdatePreview p;
    p.state = state;
    p.manifest = release();
    p.lastCheckedAt = QDateTime(QDate(2026, 12, 14), QTime(1, 31));
    // Runs after the defaults are filled in and before they are handed over, so a tweak can
    // override or clear any of them, as the settings page does with the manifest.
    if (tweak) tweak(p);
    s->setPreview(p);
    return s;
}

// The counterpart of binary() for patches: the checker is built on the unavailable client, and the
// state shown comes from setPreview() alone. The progress matters for the downloading state and
// defaults to 0.
UpdateService* patches(QObject* owner, UpdateState state, int progress = 0) {
    auto* s = new UpdateService(std::make_unique<PatchUpdateChecker>(std::make_unique<UnavailableCodePushClient>()), owner);
    s->setPreview(state, progress, QStringLiteral("1.4.2+37+patch4"), QStringLiteral("1.4.2+37"), 3,
                  QDateTime(QDate(2026, 12, 14), QTime(1, 31)));
    return s;
}

// 52428800 of 104857600 bytes, exactly 50%. A downloading service made without this tweak keeps
// the preview's default byte counts, which gives the page a second variant of that state.
void halfDownloaded(BinaryUpdatePreview& p) {
    p.downloadedBytes = 52428800;
    p.totalBytes = 104857600;
}
// Turns a plain ready state into one where the install has been requested but is held up, with the
// reason to display.
void waitingForDota(BinaryUpdatePreview& p) {
    p.applyRequested = true;
    p.busyReason = QStringLiteral("Dota 2 is running");
}
void failedDownload(BinaryUpdatePreview& p) {
    p.failureStage = BinaryUpdateStage::download;
    p.lastError = QStringLiteral("download network: connection reset by peer");
}

const RenderPageRegistrar indicators("update-indicators", "Patch icon, patch card and full-update chip in each state", [] {
    auto* page = new Backdrop;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(24, 16, 24, 16);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(10);
    // Each section takes the next grid row through row++, so sections can be inserted without
    // renumbering the rest.
    int row = 0;
    grid->addWidget(caption(QStringLiteral("PATCH ICON: CHECKING, DOWNLOADING 40%, READY")), row++, 0, 1, 3);
    auto* icons = new QWidget;
    auto* iconRow = new QHBoxLayout(icons);
    iconRow->setContentsMargins(0, 0, 0, 0);
    iconRow->setSpacing(24);
    iconRow->addWidget(new UpdateStatusIndicator(patches(page, UpdateState::checking)));
    iconRow->addWidget(new UpdateStatusIndicator(patches(page, UpdateState::downloading, 40)));
    iconRow->addWidget(new UpdateStatusIndicator(patches(page, UpdateState::ready)));
    iconRow->addStretch(1);
    grid->addWidget(icons, row++, 0, 1, 3);
    grid->addWidget(caption(QStringLiteral("PATCH CARD")), row++, 0, 1, 3);
    const QList<QPair<UpdateState, int>> cards{{UpdateState::idle, 0}, {UpdateState::downloading, 40}, {UpdateState::ready, 100},
                                               {UpdateState::checking, 0}, {UpdateState::failed, 0}};
    // Two rows of cards at their own width (360 design pixels).
    for (int r = 0; r < 2; ++r) {
        auto* cardRow = new QWidget;
        auto* cardLayout = new QHBoxLayout(cardRow);
        cardLayout->setContentsMargins(0, 0, 0, 0);
        cardLayout->setSpacing(16);
        // Row 0 takes cards 0 to 2; row 1 starts at 3 and stops at min(5, 6) = 5, so it holds
        // cards 3 and 4. The explicit <int> is needed where size() returns a wider type than the
        // int beside it.
        for (int i = r * 3; i < std::min<int>(cards.size(), r * 3 + 3); ++i)
            cardLayout->addWidget(new UpdatePopover(patches(page, cards[i].first, cards[i].second), {}), 0, Qt::AlignTop);
        cardLayout->addStretch(1);
        grid->addWidget(cardRow, row++, 0, 1, 3);
    }
    grid->addWidget(caption(QStringLiteral("FULL-UPDATE CHIP")), row++, 0, 1, 3);
    auto* chips = new QWidget;
    auto* flow = new QGridLayout(chips);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setHorizontalSpacing(16);
    flow->setVerticalSpacing(10);
    // The second entry is the available state again, but for an installation without an AppImage
    // path.
    const QList<BinaryUpdateService*> services{
        binary(page, BinaryUpdateState::available),
        binary(page, BinaryUpdateState::available, {}, false),
        binary(page, BinaryUpdateState::downloading),
        binary(page, BinaryUpdateState::downloading, halfDownloaded),
        binary(page, BinaryUpdateState::verifying),
        binary(page, BinaryUpdateState::ready, waitingForDota),
        binary(page, BinaryUpdateState::ready),
        binary(page, BinaryUpdateState::applying),
        binary(page, BinaryUpdateState::failed, failedDownload),
    };
    // Four chips to a row: the ninth, i = 8, lands in row 2, column 0.
    for (int i = 0; i < services.size(); ++i) flow->addWidget(new BinaryUpdateIndicator(services[i], true), i / 4, i % 4, Qt::AlignLeft);
    grid->addWidget(chips, row++, 0, 1, 3);
    // By now row is one past the last row used, so the spare height goes to an empty row and the
    // sections stay together at the top.
    grid->setRowStretch(row, 1);
    return page;
});

// Four dialogs in a two by two grid, placed as ordinary widgets so that their states can be
// compared in one picture. The small lambdas combine a shared tweak with the forced flag, since
// binary() takes a single tweak.
const RenderPageRegistrar forced("update-forced-dialog", "The forced-update dialog over the window", [] {
    auto* page = new Backdrop;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(24, 16, 24, 16);
    grid->setSpacing(20);
    const QList<BinaryUpdateService*> services{
        binary(page, BinaryUpdateState::downloading, [](BinaryUpdatePreview& p) { halfDownloaded(p); p.forced = true; }),
        binary(page, BinaryUpdateState::ready, [](BinaryUpdatePreview& p) { p.forced = true; }),
        binary(page, BinaryUpdateState::ready, [](BinaryUpdatePreview& p) { waitingForDota(p); p.forced = true; }),
        binary(page, BinaryUpdateState::available, [](BinaryUpdatePreview& p) { p.forced = true; }, false),
    };
    for (int i = 0; i < services.size(); ++i) {
        auto* dialog = ForcedBinaryUpdateDialog::create(services[i]);
        dialog->setFixedWidth(440);
        grid->addWidget(dialog, i / 2, i % 2, Qt::AlignCenter);
    }
    // Deferred to the event loop, so it runs after the finished page has been returned.
    QTimer::singleShot(0, page, [page] { settleKitAnimations(page); });
    return page;
});

// A store of the page's own, so the guard has a loop on record.
void loopOnRecord() {
    // Static, because the directory is deleted with this object: a plain local would remove the
    // store's files as soon as the function returned.
    static QTemporaryDir dir;
    // On Linux this variable names the user's data directory. It must be set before init(), or a
    // path derived from it would already point elsewhere. It holds for the whole process, not just
    // this page.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    // A failure in here is swallowed, so the page is still built, only without the loop on record.
    try {
        if (!StorageService::instance().initialized()) StorageService::instance().init();
        RestartLoopGuard& guard = RestartLoopGuard::instance();
        guard.init(StorageService::instance().updateGuardBox());
        // Dated five seconds back, so the loop counts as recent and not as one in the future.
        StorageService::instance().updateGuardBox().put(
            QStringLiteral("loop_detected_at"), Json(restartLoopTimestamp(QDateTime::currentDateTime().addSecs(-5)).toStdString()));
    } catch (...) {
    }
}

const RenderPageRegistrar loopBanner("loop-banner", "The restart-loop banner under an app bar", [] {
    // Has to come before the banner is created and refreshed, so that the record is already there
    // when the banner looks for it.
    loopOnRecord();
    auto* page = new Backdrop;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // An empty widget holds the place of the app bar: 88 pixels high, with a one-pixel divider
    // under it.
    auto* bar = new QWidget;
    bar->setFixedHeight(88);
    col->addWidget(bar);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(0xFF171B23));
    divider->setPalette(pal);
    col->addWidget(divider);
    // The callback is an empty std::function, so the banner is shown without an action behind it.
    auto* banner = new LoopGuardBanner(std::function<void(const QString&)>());
    banner->refresh();
    col->addWidget(banner);
    col->addStretch(1);
    return page;
});

const RenderPageRegistrar settings("update-settings", "App updates card: idle, downloading, ready-waiting, failed, not configured", [] {
    auto* page = new Backdrop;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(24, 16, 24, 16);
    grid->setSpacing(16);
    // binary() fills in a release by default, so the idle entries clear the manifest to show that
    // no update is known. The last also clears the time of the last check and is built as not
    // configured, with the AppImage path kept.
    const QList<BinaryUpdateService*> services{
        binary(page, BinaryUpdateState::idle, [](BinaryUpdatePreview& p) { p.manifest.reset(); }),
        binary(page, BinaryUpdateState::downloading, halfDownloaded),
        binary(page, BinaryUpdateState::ready, waitingForDota),
        binary(page, BinaryUpdateState::failed, failedDownload),
        binary(page, BinaryUpdateState::idle, [](BinaryUpdatePreview& p) { p.manifest.reset(); p.lastCheckedAt.reset(); }, true, false),
    };
    // Equal stretch gives the three columns the same share of the width, whatever the cards
    // contain.
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    for (int i = 0; i < services.size(); ++i) {
        // Only the second card, i = 1, pairs its full update with a patch download at 20%; the
        // others have an idle patch service.
        auto* card = new AppUpdatesWidget(patches(page, i == 1 ? UpdateState::downloading : UpdateState::idle, 20), services[i]);
        // Set before loadLabels(), so a version lookup made there gets the fixed 1.4.2 and the
        // picture does not depend on the build that renders it.
        card->packageVersion = [] { return std::optional<QString>(QStringLiteral("1.4.2")); };
        card->loadLabels();
        // Three cards to a row: i = 3 and i = 4 start the second row, in columns 0 and 1.
        grid->addWidget(card, i / 3, i % 3, Qt::AlignTop);
    }
    return page;
});
} // namespace
