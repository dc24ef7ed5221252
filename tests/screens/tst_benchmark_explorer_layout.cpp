// The benchmark explorer's components on screen: stat tiles, hero cards, the close button, and the
// stat grid of the window at several window widths.
#include "test_registry.h"

#include "benchmark_fixture_host.h"
#include "fake_backend.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/icon_helpers.h"
#include "presentation/widgets/benchmark_explorer/explorer_modal.h"
#include "presentation/widgets/benchmark_explorer/explorer_parts.h"
#include "presentation/widgets/performance/perf_skin.h"

#include <QAccessible>
#include <QCoroTask>
#include <QTest>

using namespace BenchmarkExplorer;

namespace {
// Fills in just the key, summary and bracket. The category and goal flag keep their defaults, so a
// test that needs them sets them on the returned config.
StatTileConfig tile(const char* key, std::optional<RiBenchmarkSummary> summary, std::optional<QString> bracket = std::nullopt) {
    StatTileConfig c;
    c.key = QString::fromUtf8(key);
    c.summary = std::move(summary);
    c.bracketLabel = std::move(bracket);
    return c;
}
}  // namespace

// QTest runs the private slots as tests. A slot ending in _data fills a table for the slot of the
// same name, which then runs once per row and reads its columns with QFETCH by name and type.
class BenchmarkExplorerLayoutTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. waitFor spins an event loop until the coroutine is done, so no
    // test starts with the helper half initialized.
    void initTestCase() { QCoro::waitFor(HeroIconHelper::initialize()); }
    // Runs before each test and each data row. AppLifecycle is one shared instance, so a
    // background state left by earlier code would otherwise carry over.
    void init() { AppLifecycle::instance().post(AppLifecycleState::resumed); }

    void tileTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("bands");
        QTest::addColumn<bool>("hasSummary");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("bandText");
        QTest::addColumn<QString>("caption");
        // A band whose two ends are equal prints as one number: {5.2, 5.2} gives "5.2" and {12.0,
        // 12.0} gives "12", while {7.5, 9.8} prints as a range.
        QTest::newRow("three bands") << "kills" << 3 << true << "7.5" << "LOW \u00B7 MID \u00B7 HIGH" << "5.2  \u00B7  7.5-9.8  \u00B7  12"
                                     << "Typical per game at Divine";
        // Large values are shortened, 15400 to "15.4k", and two bands drop MID from the heading.
        // The caption leaves out the bracket, although each row passes "Divine".
        QTest::newRow("two bands") << "net_worth" << 2 << true << "15.4k" << "LOW \u00B7 HIGH" << "15.4k-21.2k  \u00B7  27.6k" << "Typical at end of game";
        QTest::newRow("one band") << "deaths" << 1 << true << "5.1" << "TYPICAL RANGE" << "4-6.3" << "Typical per game, lower is better";
        QTest::newRow("no bands") << "kill_participation" << 0 << true << "54%" << "" << "" << "Typical per game at Divine";
        // Without a summary the value is a dash, but the caption still comes from the key.
        QTest::newRow("no summary") << "tower_damage" << 0 << false << "-" << "" << "" << "Typical at end of game";
    }
    void tileTexts() {
        QFETCH(QString, key);
        QFETCH(int, bands);
        QFETCH(bool, hasSummary);
        QFETCH(QString, value);
        QFETCH(QString, heading);
        QFETCH(QString, bandText);
        QFETCH(QString, caption);
        const std::vector<std::pair<double, double>> all3{{5.2, 5.2}, {7.5, 9.8}, {12.0, 12.0}};
        const std::vector<std::pair<double, double>> nw{{15400, 21200}, {27600, 27600}};
        RiBenchmarkSummary s;
        // The last branch, 54.0, serves kill_participation. It is also set for tower_damage, where
        // it stays unseen because that row passes nullopt instead of the summary.
        s.typical = key == QLatin1String("net_worth") ? 15400 : key == QLatin1String("deaths") ? 5.1 : key == QLatin1String("kills") ? 7.5 : 54.0;
        if (bands == 3) s.bands = all3;
        if (bands == 2) s.bands = nw;
        if (bands == 1) s.bands = {{4.0, 6.3}};
        // The pointer from constData() belongs to a temporary QByteArray that lives until the end
        // of this statement, long enough for tile() to copy the key into a QString.
        StatTile t(tile(key.toUtf8().constData(), hasSummary ? std::optional(s) : std::nullopt, QStringLiteral("Divine")));
        QCOMPARE(t.valueText(), value);
        QCOMPARE(t.captionText(), caption);
        QCOMPARE(t.bandHeadingText(), heading);
        QCOMPARE(t.bandText(), bandText);
        // An empty heading means there are no bands to list, with or without a summary, and the
        // foot then has to say so.
        if (heading.isEmpty()) QCOMPARE(t.footText(), QStringLiteral("No band data yet"));
    }

    void tileHeaderAndCaptionWithoutBracket() {
        // 2.25 is exact in binary, so it is a true tie at one decimal. The expected "2.3" pins
        // rounding half up, where rounding half to even would give "2.2".
        StatTileConfig c = tile("assists", RiBenchmarkSummary{2.25, {}});
        c.category = RiGoalCategory::heroImpact;
        c.isGoal = true;
        StatTile goal(c);
        QCOMPARE(goal.eyebrowText(), QStringLiteral("HERO IMPACT"));
        QVERIFY(goal.hasGoalTag());
        QCOMPARE(goal.labelText(), benchmarkStatLabel(QStringLiteral("assists")));
        QCOMPARE(goal.valueText(), QStringLiteral("2.3"));
        QCOMPARE(goal.captionText(), QStringLiteral("Typical per game at your rank"));
        // A key the labels don't know still gets a readable name, its underscores turned into
        // spaces, and a missing category shows as a dash.
        StatTile plain(tile("made_up_key", std::nullopt));
        QCOMPARE(plain.eyebrowText(), QStringLiteral("-"));
        QVERIFY(!plain.hasGoalTag());
        QCOMPARE(plain.labelText(), QStringLiteral("made up key"));
    }

    // Wins are not passed to the card but worked out from games and rate, rounded to a whole
    // number: 5 games at 50% are 2.5, shown as "3W", and 12 games at 25% are exactly 3.
    void heroCardTexts_data() {
        QTest::addColumn<qint64>("hero");
        QTest::addColumn<qint64>("games");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("wins");
        // The portrait's picture and its placeholder are the hero pictures test's.
        QTest::newRow("half of five") << qint64(8) << qint64(5) << 50.0 << "Juggernaut" << "3W";
        // A hero id without a known name falls back to "Hero" and the id.
        QTest::newRow("unknown hero") << qint64(1230) << qint64(12) << 25.0 << "Hero 1230" << "3W";
        QTest::newRow("no wins") << qint64(1) << qint64(7) << 0.0 << "Anti-Mage" << "0W";
    }
    void heroCardTexts() {
        QFETCH(qint64, hero);
        QFETCH(qint64, games);
        QFETCH(double, rate);
        QFETCH(QString, name);
        QFETCH(QString, wins);
        int taps = 0;
        // The callback holds a reference to taps, which is declared first and so outlives the
        // card.
        HeroCard card({hero, games, rate}, false, [&] { ++taps; });
        card.resize(200, 94);
        card.show();
        QCOMPARE(card.heroNameText(), name);
        QCOMPARE(card.gamesText(), QString::number(games) + QLatin1Char('g'));
        QCOMPARE(card.winsText(), wins);
        QCOMPARE(card.accessibleName(), name);
        // The point has to lie inside the 200 by 94 card set above, or the click would miss it.
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(50, 40));
        QCOMPARE(taps, 1);
    }

    void heroCardSkinFollowsSelection() {
        HeroCard card({8, 5, 50.0}, false, [] {});
        // The colours go through fromRgba because QColor's plain QRgb constructor ignores alpha,
        // and the unselected border is a translucent white (alpha 0x29, 41 of 255).
        QCOMPARE(card.borderColor(), QColor::fromRgba(0x29FFFFFF));
        // Unselected, the card has no fill at all, which is an empty optional rather than a
        // transparent colour.
        QVERIFY(!card.fillColor());
        card.setSelected(true);
        QCOMPARE(card.borderColor(), QColor::fromRgba(0xFF3D8BFF));
        QCOMPARE(*card.fillColor(), QColor::fromRgba(0xFF102036));
        // Qt owns the returned interface, so it must not be deleted here. It is null when no
        // interface exists for the widget, hence the check before use.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&card);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
        // Selection reaches assistive technology as the checked state of a button.
        QVERIFY(a->state().checked);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Juggernaut"));
    }

    void closeButton() {
        int taps = 0;
        CloseButton b([&] { ++taps; });
        b.show();
        const int side = qRound(UiMetrics::of(&b).logical(28));
        QCOMPARE(b.size(), QSize(side, side));
        QCOMPARE(b.toolTip(), QStringLiteral("Close"));
        QCOMPARE(b.accessibleName(), QStringLiteral("Close"));
        QVERIFY(!b.isBright());
        // Press and release are sent apart so that the pressed look can be checked between them.
        // By the release the callback must have run exactly once.
        QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(14, 14));
        QVERIFY(b.isBright());
        QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(14, 14));
        QCOMPARE(taps, 1);
    }

    void gridColumnsFollowTheWindow_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("columns");
        QTest::newRow("1440x900") << QSize(1440, 900) << 5;
        QTest::newRow("1000x800") << QSize(1000, 800) << 4;
        QTest::newRow("760x700") << QSize(760, 700) << 3;
    }
    void gridColumnsFollowTheWindow() {
        QFETCH(QSize, window);
        QFETCH(int, columns);
        FakeBackend backend;
        FakeBackendHosts hosts(backend);
        // The backend is declared before what uses it and the modal comes last, so destruction in
        // reverse order takes the modal down while the backend still exists.
        BenchmarkFixtureHost files(backend);
        // The last argument makes kills the carry's one goal, which the goal tag checks below rely
        // on.
        ExplorerModal modal(QStringLiteral("Immortal"), RiRole::carry, {{RiRole::carry, {{8, 20, 50.0}}}}, {{RiRole::carry, {QStringLiteral("kills")}}});
        modal.resize(window);
        modal.show();
        // The data arrives through the event loop, so this polls until it is there or the timeout
        // fails the test. The tiles are measured after that.
        QTRY_VERIFY(modal.state()->data());
        modal.settle();
        QApplication::processEvents();
        QWidget* grid = modal.findChild<QWidget*>(QStringLiteral("explorer-stat-grid"));
        QVERIFY(grid);
        QTRY_VERIFY(grid->width() > 0);
        const QList<StatTile*> tiles = grid->findChildren<StatTile*>();
        QCOMPARE(tiles.size(), 8);   // the carry's tracked stats with a benchmark
        int firstRow = 0;
        // Counts the tiles whose top edge is the grid's own top. mapTo gives grid coordinates even
        // if a tile sits inside a row widget. With 8 tiles, 5 columns put 5 at y 0 and leave 3 for
        // the next row.
        for (StatTile* t : tiles) firstRow += t->mapTo(grid, QPoint()).y() == 0 ? 1 : 0;
        QCOMPARE(firstRow, columns);
        // Tiles are found by object name, which is the stat's key.
        QVERIFY(modal.findChild<StatTile*>(QStringLiteral("kills"))->hasGoalTag());
        QVERIFY(!modal.findChild<StatTile*>(QStringLiteral("deaths"))->hasGoalTag());
        QCOMPARE(modal.findChild<StatTile*>(QStringLiteral("kills"))->height(), qRound(UiMetrics::of(&modal).logical(190)));
        // The column count the grid reports must agree with the one measured from the tile
        // positions.
        QCOMPARE(grid->property("columns").toInt(), columns);
    }

    void entranceMovesAndFadesTheWindow() {
        ExplorerModal modal(QStringLiteral("Mystic"), RiRole::carry, {}, {});
        modal.resize(1440, 900);
        modal.show();
        modal.finishTransition();
        // The resting position is read below, so the transition has to be at its end first, or the
        // box would still be shifted.
        QTRY_COMPARE(modal.transitionValue(), 1.0);
        const UiMetrics m = UiMetrics::of(&modal);
        const int restingTop = modal.box()->y();
        // The box takes 86% of the window's height and is centred. At zoom 1, with logical()
        // leaving numbers unchanged, that is 774 of 900 pixels and a top of 63.
        QCOMPARE(restingTop, qRound((900 - m.logical(0.86 * 900 / m.zoom)) / 2));
        modal.freezeTransitionAt(0.25);
        QCOMPARE(modal.boxOpacity(), 0.25);
        QCOMPARE(modal.box()->y() - restingTop, qRound(m.logical(ExplorerModal::shiftAt(0.25))));
        // The comparison above would also pass if the shift were 0. This makes sure the box really
        // starts lower and rises into place.
        QVERIFY(modal.box()->y() > restingTop);
    }
};

// The class is defined in a .cpp, so the moc output has to be included after it. Without that
// include Q_OBJECT's members would have no definition.
VEXARIN_TEST(BenchmarkExplorerLayoutTest)
#include "tst_benchmark_explorer_layout.moc"
