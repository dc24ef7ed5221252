/*
 * Puts a real app bar into a real main layout window, switches its chip sources on and off by bit
 * mask, and measures where widgets end up. ChipWorld holds the sources and the window: set()
 * pushes states into the sources, while buttonPlaces() and packing() let the event loop settle and
 * then read rectangles in window coordinates. Each data row builds a fresh ChipWorld, waits until
 * the window is exposed, records where the buttons stand, and compares later measurements with
 * that record. The bits of a mask and the list from indicators() must keep the same order, because
 * packing() turns a list index into a bit.
 */
#include "test_registry.h"

#include "core/services/coach/coach_health_service.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/self_update/binary_update_service.h"
#include "core/services/self_update/code_push_client.h"
#include "core/services/self_update/update_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "presentation/screens/main_layout/main_layout_screen.h"
#include "presentation/widgets/app_bar/app_bar.h"
#include "presentation/widgets/app_bar/coach_health_indicator.h"
#include "presentation/widgets/app_bar/coach_update_indicator.h"
#include "presentation/widgets/app_update/update_indicators.h"
#include "ui/theme/ui_scale.h"

#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

// The app bar's status chips in every combination, in the bar as the main layout holds it: the
// coach health chip, the patch icon, the full-update chip and the coach update chip, each in its
// widest form, coming and going. Whatever shows, "Coach callouts" and "Start Coached Session" stay
// where they are, and the chips that show stand side by side at the gear with nothing between them.

namespace {
// Bit i belongs to entry i of indicators(): coachUpdate is 8, or 1 << 3, and its widget is the
// fourth in that list. A new chip needs the next bit, a place at the same index and a larger all,
// which is also the last mask of the data loop.
enum Chip { health = 1, patch = 2, binary = 4, coachUpdate = 8, all = 15 };

// Makes readable row names, so that mask 5 becomes "health+app update". Mask 0 gives "none", which
// keeps the name from ending in nothing.
QString maskName(int mask) {
    QStringList parts;
    if (mask & health) parts << QStringLiteral("health");
    if (mask & patch) parts << QStringLiteral("patch");
    if (mask & binary) parts << QStringLiteral("app update");
    if (mask & coachUpdate) parts << QStringLiteral("coach update");
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char('+'));
}

AppReleaseManifest release150() {
    AppReleaseManifest m;
    m.version = AppVersion(1, 5, 0);
    m.platforms[QStringLiteral("linux")] =
        AppPlatformArtifact{QUrl(QStringLiteral("https://example.com/dl/Vexarin-1.5.0.AppImage")), QString(64, QLatin1Char('a')), 104857600};
    return m;
}

// The sources are declared before the window, and members are destroyed in reverse order. The
// window therefore goes first and takes the layout and the bar with it while the sources the bar
// points to still exist. Moving window above them would break that.
struct ChipWorld {
    CoachHealthService coach{VexarinBackendService::instance()};
    UpdateService patches{std::make_unique<PatchUpdateChecker>(std::make_unique<UnavailableCodePushClient>())};
    BinaryUpdateService releases{AppManifestFetcher(QByteArray()), BinaryDownloader(),
                                 LinuxAppImageApplier({}, QStringLiteral("/tmp/none/Vexarin.AppImage"), 1), LocalBinaryUpdateStore(),
                                 BinaryUpdateHooks{}};
    CoachUpdateSource coachUpdates;
    QWidget window;
    // Neither pointer is owned here: both widgets live in the window's widget tree and go with it.
    MainLayoutScreen* layout = nullptr;
    CustomAppBar* bar = nullptr;

    // The sources are put into their hidden states before the bar exists, so the first measurement
    // a test takes is of a bar without chips.
    explicit ChipWorld(int width) {
        set(all, false);
        // The lambdas return constants, so what the layout asks through them has the same answer
        // in every row.
        MainLayoutSources src;
        src.isBackendReady = [] { return true; };
        src.hasChecked = [] { return true; };
        src.status = [] { return std::optional<qint64>(14); };
        MainLayoutConfig cfg;
        cfg.sources = src;
        auto* col = new QVBoxLayout(&window);
        // Without margins the layout gets the full window width, so a row named 1280 really tests
        // 1280 px.
        col->setContentsMargins(0, 0, 0, 0);
        layout = new MainLayoutScreen(new QWidget, cfg, &window);
        col->addWidget(layout);
        layout->setLocation(QStringLiteral("/performance-profile"));
        AppBarConfig c;
        c.coachHealth = &coach;
        c.patchUpdates = &patches;
        c.binaryUpdates = &releases;
        c.coachUpdates = &coachUpdates;
        bar = new CustomAppBar(c);
        layout->setAppBar(bar);
        window.resize(width, 900);
        window.show();
    }
    // The body runs before any member is destroyed, so the service and the bar are both still
    // alive when this last state is set.
    ~ChipWorld() { coach.lifecycle().setLifecycle(CoachLifecycle::stopped); }

    // Shows (or takes away) the chips of mask, each in its widest form.
    void set(int mask, bool on) {
        // Each bit is handled on its own, and a source whose bit is not in mask keeps its state.
        // The tests rely on this to add chips to those already showing, or to take away some of
        // them.
        if (mask & health) {
            if (on) coach.lifecycle().setLifecycle(CoachLifecycle::reconnecting, CoachRecoveryCause::hung);
            else coach.lifecycle().setLifecycle(CoachLifecycle::ready);
        }
        // Going idle also passes no patch version, so "1.4.2+patch1" does not linger in the hidden
        // state.
        if (mask & patch)
            patches.setPreview(on ? UpdateState::ready : UpdateState::idle, 100, on ? std::optional(QStringLiteral("1.4.2+patch1")) : std::nullopt,
                               QStringLiteral("1.4.2"), std::nullopt, std::nullopt);
        if (mask & binary) {
            // The manifest is filled in for the idle preview too, so the chip has to disappear
            // because of the state and not because a release is absent.
            BinaryUpdatePreview p;
            p.state = on ? BinaryUpdateState::downloading : BinaryUpdateState::idle;
            p.manifest = release150();
            releases.setPreview(p);
        }
        if (mask & coachUpdate) {
            // Starts from a default snapshot, so no field of an earlier one, such as an installed
            // version, carries over.
            CoachUpdateSnapshot s;
            s.state = on ? CoachUpdaterState::downloading : CoachUpdaterState::idle;
            coachUpdates.setSnapshotForTest(s);
        }
    }

    // One pass may not be enough: handling a layout request can resize a child, which posts
    // further events. Six passes let such chains run out without waiting on real time.
    void settle() {
        for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    }
    // Widgets with different parents become comparable once their corners are mapped to the
    // window. mapTo() needs window to be an ancestor of w.
    static QRect in(const QWidget* w, const QWidget* window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

    // Where the two buttons stand in the window.
    QList<QRect> buttonPlaces() {
        // Measuring before pending layout work has run would give the old places. The step lambda
        // in the test relies on the order here: callouts first, start second.
        settle();
        return {in(bar->calloutsButton()->button(), &window), in(bar->startButton(), &window)};
    }

    // The order is that of the Chip bits and also the expected order from left to right.
    // findChild() gives null when it finds nothing and packing() uses the entries directly, so the
    // four widgets have to exist even while hidden.
    QList<QWidget*> indicators() const {
        AppBarRightSection* right = bar->rightSection();
        return {right->healthIndicator(), right->findChild<UpdateStatusIndicator*>(), right->findChild<BinaryUpdateIndicator*>(),
                right->updateIndicator()};
    }

    // Empty when the chips of mask (and only they) show, whole, in order, one 12 px gap apart, the
    // last one 16 px before the gear, and every other chip takes no room; otherwise what is wrong.
    QString packing(int mask) {
        settle();
        const UiMetrics m = UiMetrics::of(bar);
        // The gap goes through the bar's own metrics instead of being a bare 12, and is rounded
        // because QRect edges are whole pixels.
        const int gap = int(std::lround(m.px(12)));
        // Within this function all is the widget list and hides the enum value 15.
        const QList<QWidget*> all = indicators();
        QList<QRect> shown;
        for (int i = 0; i < all.size(); ++i) {
            QWidget* w = all[i];
            const bool wanted = mask & (1 << i);
            // A chip can be collapsed to zero width without being hidden, so visibility alone does
            // not tell whether it takes room.
            const bool takesRoom = w->isVisibleTo(&window) && w->width() > 0;
            if (!wanted) {
                if (takesRoom) return QStringLiteral("%1 takes %2 px while not shown").arg(w->objectName()).arg(w->width());
                continue;
            }
            if (!takesRoom) return QStringLiteral("%1 not shown").arg(w->objectName());
            // Narrower than the size hint means that the content is squeezed. A wider chip passes.
            if (w->width() < w->sizeHint().width()) return QStringLiteral("%1 cut: %2 of %3").arg(w->objectName()).arg(w->width()).arg(w->sizeHint().width());
            shown << in(w, &window);
        }
        const QRect start = in(bar->startButton(), &window);
        const QRect gear = in(bar->rightSection()->gear(), &window);
        // QRect::right() is left + width - 1, hence the extra - 1 in the gaps. A chip at 100 that
        // is 50 wide has right() 149; with the next at 162, the gap is 162 - 149 - 1 = 12. The
        // index counts the chips that show, not the mask bits.
        for (int i = 0; i < shown.size(); ++i) {
            if (shown[i].left() <= start.right()) return QStringLiteral("chip %1 over the start button").arg(i);
            if (i > 0 && shown[i].left() - shown[i - 1].right() - 1 != gap)
                return QStringLiteral("%1 px between chips %2 and %3").arg(shown[i].left() - shown[i - 1].right() - 1).arg(i - 1).arg(i);
        }
        // With no chip showing there is nothing to measure against the gear, so mask 0 passes once
        // no widget takes room.
        if (!shown.isEmpty() && gear.left() - shown.last().right() - 1 != int(std::lround(m.px(16))))
            return QStringLiteral("%1 px between the last chip and the gear").arg(gear.left() - shown.last().right() - 1);
        return {};
    }
};
}  // namespace

class ChipCombinationsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls init and cleanup around every data row, also when the row fails, so the echo is
    // on again for whatever runs next.
    void init() { setConsoleEcho(false); }
    void cleanup() { setConsoleEcho(true); }

    // Every subset of the four chips, at both widths: shown on their own, joined by the rest,
    // left alone again and gone.
    void theButtonsStayPutForEveryCombination_data() {
        // Two widths times masks 0 to 15 make 32 rows. In the "none" rows the first step shows
        // nothing and the second brings in all four chips at once.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("mask");
        for (const int width : {1440, 1280})
            for (int mask = 0; mask <= all; ++mask)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(width).arg(maskName(mask)))) << width << mask;
    }
    void theButtonsStayPutForEveryCombination() {
        QFETCH(int, width);
        QFETCH(int, mask);
        ChipWorld w(width);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // A hidden bar would satisfy the checks for an empty mask without anything being on
        // screen.
        QVERIFY(w.bar->isVisibleTo(&w.window));
        const QList<QRect> none = w.buttonPlaces();

        // QVERIFY2 returns from the lambda only, not from the test, which is why the test asks
        // currentTestFailed() after a step before going on.
        const auto step = [&](int shownMask, const char* what) {
            const QList<QRect> now = w.buttonPlaces();
            QVERIFY2(now == none, qPrintable(QStringLiteral("%1: callouts x %2 -> %3, start x %4 -> %5")
                                                 .arg(QLatin1String(what))
                                                 .arg(none[0].x())
                                                 .arg(now[0].x())
                                                 .arg(none[1].x())
                                                 .arg(now[1].x())));
            const QString packing = w.packing(shownMask);
            QVERIFY2(packing.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(what), packing)));
        };
        // For mask 3 the steps show 3, add 12 to reach 15, take 3 away so that 12 stays, and end
        // at 0. Each chip is thus seen arriving and leaving both with and without neighbours, as
        // far as the mask allows.
        w.set(mask, true);
        step(mask, "shown");
        if (QTest::currentTestFailed()) return;
        w.set(all & ~mask, true);
        step(all, "joined by the rest");
        if (QTest::currentTestFailed()) return;
        w.set(mask, false);
        step(all & ~mask, "the rest left");
        if (QTest::currentTestFailed()) return;
        w.set(all, false);
        step(0, "all gone");
    }

    // "Coach updated" goes after its 8 s and leaves no room: the full-update chip beside it moves up
    // to the gear, and the buttons stay.
    void theUpdatedChipLeavesNoRoom_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1440") << 1440;
        QTest::newRow("1280") << 1280;
    }
    void theUpdatedChipLeavesNoRoom() {
        QFETCH(int, width);
        // Created before the world, so it is in place when the indicators are built and outlives
        // them. Its time moves only through advance(), so waiting for the window uses up none of
        // the chip's 8 s.
        ManualClock clock;
        ChipWorld w(width);
        w.set(binary, true);
        CoachUpdateSnapshot done;
        done.state = CoachUpdaterState::installCompleted;
        done.installedVersion = QStringLiteral("3.1.0");
        w.coachUpdates.setSnapshotForTest(done);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        CoachUpdateIndicator* updated = w.bar->rightSection()->updateIndicator();
        QVERIFY(updated->isShowingChip());
        QCOMPARE(updated->chip()->label(), QStringLiteral("Coach updated"));
        const QList<QRect> before = w.buttonPlaces();
        QVERIFY2(w.packing(binary | coachUpdate).isEmpty(), qPrintable(w.packing(binary | coachUpdate)));
        // Advancing by exactly the visible time must be enough; the chip may not stay for a
        // further tick.
        clock.advance(CoachUpdateIndicator::kCompletedVisibleMs);
        QVERIFY(!updated->isShowingChip());
        // The expected mask drops from 12 to 4, so packing() now demands that the coach chip has
        // no width and that the full-update chip is the one next to the gear.
        QVERIFY2(w.packing(binary).isEmpty(), qPrintable(w.packing(binary)));
        QCOMPARE(w.buttonPlaces(), before);
        // The updater staying done (and notifying again) brings nothing back.
        w.coachUpdates.setSnapshotForTest(done);
        QVERIFY2(w.packing(binary).isEmpty(), qPrintable(w.packing(binary)));
        QCOMPARE(w.buttonPlaces(), before);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it.
VEXARIN_TEST(ChipCombinationsTest)
#include "tst_chip_combinations.moc"
