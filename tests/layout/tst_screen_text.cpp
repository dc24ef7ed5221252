// Each screen below, at the two common laptop sizes, shows each of its texts whole: nothing elided,
// cut by its box or by the boxes around it, broken inside a word or shrunk to a different size to
// fit. The routed screens are reached through the app's routes inside the real main layout, with the
// sandbox's sample player on the fakes; the rest are laid out at the width the main layout gives a
// page.
#include "layout_world.h"
#include "routed_pages.h"
#include "../providers/provider_test_env.h"
#include "laptop_sizes.h"
#include "sandbox_sample_data.h"
#include "test_registry.h"
#include "text_audit.h"

#include "data/models/callouts/callout_rules.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/screens/main_layout/main_layout_screen.h"
#include "presentation/screens/settings/settings_screen.h"
#include "presentation/widgets/pga/debrief/pga_debrief_view.h"
#include "presentation/widgets/pga/scorecard/pga_scorecard_view.h"
#include "presentation/widgets/callouts/rules/conditional_rule_dialog.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/settings/role_hotkeys.h"
#include "ui/theme/ui_scale.h"

#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <climits>
#include <QVBoxLayout>

namespace {
Json fixtureJson(const QString& path) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/") + path);
    if (!f.open(QIODevice::ReadOnly)) qFatal("no fixture %s", qPrintable(path));
    return Json::parse(f.readAll().toStdString());
}

PGADetailsModel analysis(const char* role) { return PGADetailsModel::fromJson(fixtureJson(QStringLiteral("pga/analysis_%1.json").arg(QLatin1String(role)))); }

// A window of the given size with the scale shell the app installs, whose page column sits where
// the main layout puts a page: inside its gutters, plus the analysis page's own side margins.
struct PageWindow {
    QWidget window;
    QWidget* page = nullptr;
    QVBoxLayout* column = nullptr;
    explicit PageWindow(QSize size, double sideMargin = 0) {
        window.resize(size);
        AppScaleShell::install(&window);
        auto* outer = new QVBoxLayout(&window);
        page = new QWidget;
        page->setObjectName(QStringLiteral("page"));
        column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(page);
        outer->addWidget(scroll);
        watchUiScale(&window, [outer, sideMargin, this](const UiMetrics& m) {
            const int side = MainLayoutPageArea::gutterFor(&window) + qRound(sideMargin * m.zoom);
            outer->setContentsMargins(side, 0, side, 0);
        });
    }
    void show() {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    template <class T>
    T* shown(const QString& name = {}) const {
        for (T* t : window.findChildren<T*>(name))
            if (t->isVisible()) return t;
        return nullptr;
    }
    // Waits until nothing is cut (layouts and entrances come to rest), else answers what still is.
    QStringList restingOffenders() {
        QStringList seen;
        settle([&] {
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            seen = text_audit::offenders(&window);
            return seen.isEmpty();
        }, 3000);
        return seen;
    }
};

QString listed(const QStringList& offenders) { return QStringLiteral("\n  ") + offenders.join(QStringLiteral("\n  ")); }


// The horizontal extent, in window coordinates, of what a page shows: every shown widget under
// it, less the boxes that only hold others across the page (the page itself, and a scroll area of
// its own that scrolls only up and down, with its view and content). What sits in a box that
// scrolls sideways counts as that box.
struct Extent {
    int left = INT_MAX, right = INT_MIN;
    QString leftmost, rightmost;  // the widgets that reach them, for the failure message
};
// `clip` is what the boxes around w let show, in window coordinates: a child is drawn only inside
// its parents, so a decoration that hangs over its card's edge is cut there.
void extentOf(const QWidget* w, const QWidget* window, bool counts, Extent& e, QRect clip) {
    if (!text_audit::isShown(w)) return;
    clip &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    if (clip.isEmpty()) return;
    auto* area = qobject_cast<const QAbstractScrollArea*>(w);
    const bool sideways = area && area->horizontalScrollBar()->maximum() > 0;
    const bool holder = area && !sideways;
    if (counts && !holder) {
        if (clip.left() < e.left) e.left = clip.left(), e.leftmost = text_audit::nameOf(w);
        if (clip.left() + clip.width() > e.right) e.right = clip.left() + clip.width(), e.rightmost = text_audit::nameOf(w);
    }
    if (sideways) return;
    // The content widget of a scroll area that only holds others spans its view: it holds too.
    auto* around = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
    const bool heldView = around && around->viewport() == w && around->horizontalScrollBar()->maximum() <= 0;
    for (const QObject* o : w->children()) {
        auto* child = qobject_cast<const QWidget*>(o);
        if (!child || child->isWindow()) continue;
        // A scroll area's bars are its own, not content; its view and content only hold the rest.
        if (area && (child == area->verticalScrollBar()->parentWidget() || child == area->horizontalScrollBar()->parentWidget())) continue;
        const bool through = (holder && child == area->viewport()) || heldView;
        extentOf(child, window, !through, e, clip);
    }
}
}  // namespace

class ScreenTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        setConsoleEcho(false);
        // Entrances run to their end at once, so what is audited is the layout at rest.
        setReduceMotion(true);
    }
    void cleanup() { setReduceMotion(false); }

    void screensShowTheirTextWhole_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("screen");
        for (const QSize size : {QSize(1440, 900), QSize(1280, 800)}) {
            const QByteArray at = QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
            for (const char* screen : {"debrief carry", "debrief hard support", "debrief soft support", "scorecard carry", "scorecard hard support",
                                       "settings", "conditional rule dialog", "hotkey dialog"})
                QTest::newRow((QByteArray(screen) + " " + at).constData()) << size << QString::fromLatin1(screen);
        }
    }
    void screensShowTheirTextWhole() {
        QFETCH(QSize, size);
        QFETCH(QString, screen);
        const bool analysisPage = screen.startsWith(QLatin1String("debrief")) || screen.startsWith(QLatin1String("scorecard"));
        PageWindow w(size, analysisPage ? 32 : 0);
        SettingsScreen* settings = nullptr;
        if (screen == QLatin1String("debrief carry")) w.column->addWidget(new PgaDebriefView(analysis("carry")));
        else if (screen == QLatin1String("debrief hard support")) w.column->addWidget(new PgaDebriefView(analysis("hard_support")));
        else if (screen == QLatin1String("debrief soft support")) w.column->addWidget(new PgaDebriefView(analysis("soft_support")));
        else if (screen == QLatin1String("scorecard carry")) w.column->addWidget(new PgaScorecardView(analysis("carry")));
        else if (screen == QLatin1String("scorecard hard support")) w.column->addWidget(new PgaScorecardView(analysis("hard_support")));
        else if (screen == QLatin1String("settings")) w.column->addWidget(settings = new SettingsScreen(SettingsScreenDeps{}));
        w.show();
        // Built over several turns: the audit reads the whole page.
        if (settings) QTRY_VERIFY(settings->isBuilt());
        if (screen == QLatin1String("conditional rule dialog")) {
            const CalloutRulesState rules = CalloutRulesState::fromJson(fixtureJson(QStringLiteral("callouts/rules_document.json")));
            auto* dialog = new ConditionalRuleDialog(rules.factCatalog, std::nullopt, {QStringLiteral("chime"), QStringLiteral("quiet_gate")},
                                                     [](std::optional<ConditionalRuleRecord>) {});
            dialog->setTimesPerMatch(3);
            dialog->setAdvancedOpen(true);
            QVERIFY(OverlayHost::of(&w.window)->showDialog(dialog));
        } else if (screen == QLatin1String("hotkey dialog")) {
            auto* dialog = new HotkeyCaptureDialog(QStringLiteral("4"), QStringLiteral("Soft Support"), nullptr);
            QVERIFY(OverlayHost::of(&w.window)->showDialog(dialog));
        }
        const QStringList offenders = w.restingOffenders();
        QVERIFY2(offenders.isEmpty(), qPrintable(listed(offenders)));
    }

    void routedScreensShowTheirTextWhole_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("page");
        for (const QSize size : {QSize(1440, 900), QSize(1280, 800)}) {
            const QByteArray at = " " + QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
            for (const QString& page : routedPages()) QTest::newRow((page.toUtf8() + at).constData()) << size << page;
        }
    }
    void routedScreensShowTheirTextWhole() {
        QFETCH(QSize, size);
        QFETCH(QString, page);
        LayoutWorld w;
        const SandboxSampleData sample;
        const auto [route, loaded] = routeOf(page);
        QVERIFY(openRouted(w, sample, size, route, loaded));
        QStringList seen;
        settle([&] {
            w.frames(3);
            seen = text_audit::offenders(&w.window);
            return seen.isEmpty();
        }, 3000);
        QVERIFY2(seen.isEmpty(), qPrintable(listed(seen)));
    }

    // The history rows' match ids are painted whole (the id widget draws its own text, so the text
    // audit does not see it): each is laid out at least as wide as its text and copy icon need.
    void matchIdsShowWhole_data() {
        QTest::addColumn<QSize>("size");
        for (const QSize size : {QSize(1440, 900), QSize(1280, 800), QSize(1920, 1080)})
            QTest::newRow((QByteArray::number(size.width()) + "x" + QByteArray::number(size.height())).constData()) << size;
    }
    void matchIdsShowWhole() {
        QFETCH(QSize, size);
        LayoutWorld w;
        const SandboxSampleData sample;
        const auto [route, loaded] = routeOf(QStringLiteral("game analysis"));
        QVERIFY(openRouted(w, sample, size, route, loaded));
        QStringList cut;
        const bool whole = settle([&] {
            w.frames(3);
            cut.clear();
            int seen = 0;
            for (QWidget* id : w.window.findChildren<QWidget*>(QStringLiteral("ga-copyable-match-id"))) {
                if (!text_audit::isShown(id)) continue;
                ++seen;
                if (id->width() < id->sizeHint().width())
                    cut << QStringLiteral("%1: %2 wide for %3").arg(id->accessibleName()).arg(id->width()).arg(id->sizeHint().width());
            }
            return seen > 0 && cut.isEmpty();
        }, 3000);
        QVERIFY2(whole, qPrintable(listed(cut)));
    }

    // Each page's panels line up with the tab strip above them: what the page shows starts at the
    // strip's left edge and ends at its right edge, whether or not the page's scroll bar shows, and
    // nothing runs past either.
    void routedPagesShareTheTabStripEdges_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("page");
        for (const QSize size : {QSize(1440, 900), QSize(1280, 800)}) {
            const QByteArray at = " " + QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
            for (const QString& page : routedPages())
                if (page != QLatin1String("settings")) QTest::newRow((page.toUtf8() + at).constData()) << size << page;
        }
    }
    void routedPagesShareTheTabStripEdges() {
        QFETCH(QSize, size);
        QFETCH(QString, page);
        LayoutWorld w;
        const SandboxSampleData sample;
        const auto [route, loaded] = routeOf(page);
        QVERIFY(openRouted(w, sample, size, route, loaded));
        auto* strip = w.layout->findChild<QWidget*>(QStringLiteral("main-tab-strip"));
        QVERIFY(strip && strip->isVisible());
        int stripLeft = INT_MAX, stripRight = INT_MIN;
        for (QWidget* tab : strip->findChildren<QWidget*>())
            if (tab->parentWidget() && tab->parentWidget()->objectName() == QLatin1String("custom-tab-bar") && text_audit::isShown(tab)) {
                const QPoint at = tab->mapTo(&w.window, QPoint(0, 0));
                stripLeft = std::min(stripLeft, at.x());
                stripRight = std::max(stripRight, at.x() + tab->width());
            }
        QVERIFY2(stripLeft < stripRight, "the strip shows no tabs");
        // Laid out at rest, and again once the page's scroll bar shows (or hides).
        const QWidget* shown = w.router->currentPage();
        QVERIFY(shown);
        Extent e;
        QString where;
        auto lined = [&] { return std::abs(e.left - stripLeft) <= 1 && std::abs(e.right - stripRight) <= 1; };
        settle([&] {
            w.frames(3);
            e = Extent();
            extentOf(shown, &w.window, false, e, w.window.rect());
            where = QStringLiteral("page %1 (%2) .. %3 (%4), strip %5..%6").arg(e.left).arg(e.leftmost).arg(e.right).arg(e.rightmost).arg(stripLeft).arg(stripRight);
            return lined();
        }, 3000);
        QVERIFY2(lined(), qPrintable(where));
    }

    // The hero strip's thirds are narrow on a laptop: the score line is drawn whole (scaled down
    // when it must be) and a long hero name keeps a readable size.
    void heroStripFitsItsThirds_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("role");
        for (const QSize size : {QSize(1440, 900), QSize(1280, 800)}) {
            const QByteArray at = QByteArray::number(size.width());
            QTest::newRow("carry " + at) << size << "carry";
            QTest::newRow("hard support " + at) << size << "hard_support";
        }
    }
    void heroStripFitsItsThirds() {
        QFETCH(QSize, size);
        QFETCH(QString, role);
        PageWindow w(size, 32);
        w.column->addWidget(new PgaDebriefView(analysis(role.toLatin1().constData())));
        w.show();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        auto* kda = w.shown<PgaRunsLine>(QStringLiteral("debrief-kda"));
        auto* hero = w.shown<KitText>(QStringLiteral("debrief-hero-name"));
        QVERIFY(kda && hero);
        QVERIFY2(kda->drawnSize().width() <= kda->width() + text_audit::kSlack,
                 qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3").arg(kda->plainText()).arg(kda->drawnSize().width()).arg(kda->width())));
        QVERIFY2(kda->fitScale() >= text_audit::kMinFitScale, qPrintable(QString::number(kda->fitScale())));
        const KitTextLayout name = hero->currentLayout();
        QVERIFY2(name.fitScale >= text_audit::kMinFitScale, qPrintable(hero->text() + QStringLiteral(" at ") + QString::number(name.fitScale)));
        QVERIFY(!name.elided);
    }
};

VEXARIN_TEST(ScreenTextTest)
#include "tst_screen_text.moc"
