/*
 * Checks the bar that steps to the neighbouring matches and switches between chips. The Bar helper
 * builds the widget and records the routes and chip indices it reports; tests then pass new Inputs
 * to setInputs and read the state back. Neighbours come from a PgaMatchSource, either a fixed list
 * or a live provider. Seen scorecards are kept in PgaScorecardVisits, which all bars share, so
 * init clears it before each test.
 */
#include "test_registry.h"

#include "../providers/provider_test_env.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/pga/pga_match_nav_bar.h"

#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {
GameAnalysisMatchModel match(const char* id) { return GameAnalysisMatchModel::fromJson(Json{{"match_id", id}}); }
std::vector<GameAnalysisMatchModel> rows(std::initializer_list<const char*> ids) {
    std::vector<GameAnalysisMatchModel> out;
    for (const char* id : ids) out.push_back(match(id));
    return out;
}

// The callbacks capture this, so a Bar must stay where it was built; a copy or move would leave
// them pointing at the old object. The lists are declared before the widget and so outlive it.
struct Bar {
    QStringList went;
    QList<int> selected;
    std::unique_ptr<PgaMatchNavBar> bar;
    Bar(PgaMatchSource source, const QString& id, int index, QScrollBar* scroll = nullptr) {
        bar = std::make_unique<PgaMatchNavBar>(std::move(source), [this](const QString& l) { went << l; }, inputs(id, index, scroll));
    }
    // Leaving out scroll passes null, which detaches the bar from any scroll bar it was following.
    PgaMatchNavBar::Inputs inputs(const QString& id, int index, QScrollBar* scroll = nullptr) {
        PgaMatchNavBar::Inputs in;
        in.matchId = id;
        in.selectedIndex = index;
        in.scroll = scroll;
        in.onSelected = [this](int i) { selected << i; };
        return in;
    }
    bool prev() const { return bar->previousButton()->isActive(); }
    bool next() const { return bar->nextButton()->isActive(); }
    // Chip 1 is the scorecard; its attention fill stands for a match whose scorecard has not been
    // opened yet.
    bool mark() const { return bar->chip(1)->attentionShown(); }
};

void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}
}  // namespace

class PgaNavBarTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Also runs before each data row, so no row sees visits recorded by another.
    void init() {
        PgaScorecardVisits::clear();
        setConsoleEcho(false);
    }

    void neighbours_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("prev");
        QTest::addColumn<bool>("next");
        QTest::newRow("first") << "1" << false << true;
        QTest::newRow("middle") << "2" << true << true;
        QTest::newRow("last") << "3" << true << false;
        // Without a position in the list there is no neighbour on either side.
        QTest::newRow("not in the list") << "9" << false << false;
    }
    void neighbours() {
        QFETCH(QString, id);
        Bar b(PgaMatchSource::fixed(rows({"1", "2", "3"})), id, 0);
        QTEST(b.prev(), "prev");
        QTEST(b.next(), "next");
        Bar only(PgaMatchSource::fixed(rows({"1"})), QStringLiteral("1"), 0);
        QVERIFY(!only.prev() && !only.next());
    }

    void enablesWhenTheProviderNotifies() {
        // Declaration order matters: the bar goes first, then the provider it listens to, then the
        // storage the provider uses.
        ProviderEnv env;
        GameAnalysisProvider provider(env.storage);
        provider.updateAuth({kSteam, QStringLiteral("key-1")});
        Bar b(PgaMatchSource::of(&provider), QStringLiteral("8002"), 0);
        QVERIFY(!b.prev() && !b.next());
        QVERIFY(b.bar->previousButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // No setInputs call follows, so a higher count can only come from the provider's
        // notification. The check is for more builds, not exactly one, as loading may notify
        // several times.
        const int builds = b.bar->buildCount();
        Json body = {{"matches", Json::array({{{"match_id", "8001"}, {"status", "completed"}},
                                              {{"match_id", "8002"}, {"status", "completed"}},
                                              {{"match_id", "8003"}, {"status", "completed"}}})},
                     {"pagination", {{"has_more", false}, {"limit", 20}, {"offset", 0}, {"total", 3}}},
                     {"total_matches", 3}};
        // The reply has to be registered before the load runs, because the request is answered
        // from it.
        env.backend.reply("GET", playerPath("/history"), FakeBackend::json(200, body.dump()));
        runTask(provider.loadGameAnalysis(kSteam));
        QVERIFY(b.bar->buildCount() > builds);
        QVERIFY(b.prev() && b.next());
        QVERIFY(!b.bar->nextButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
        click(b.bar->nextButton());
        QCOMPARE(b.went, QStringList{QStringLiteral("/postgame-game-analysis/8003")});
    }

    void neighboursWithBadIdsAreNotNavigatedTo_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("location");
        QTest::newRow("12a") << "12a" << "";
        QTest::newRow("zero") << "0" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("path") << "../settings" << "";
        QTest::newRow("padded") << " 8001 " << "/postgame-game-analysis/8001";
    }
    void neighboursWithBadIdsAreNotNavigatedTo() {
        QFETCH(QString, target);
        QFETCH(QString, location);
        std::vector<GameAnalysisMatchModel> list{match("5"), GameAnalysisMatchModel::fromJson(Json{{"match_id", jr::ss(target)}})};
        Bar b(PgaMatchSource::fixed(list), QStringLiteral("5"), 0);
        // The button is active because a next entry exists; the id is only checked on the click. A
        // bad id then navigates nowhere, while " 8001 " is trimmed and accepted.
        QVERIFY(b.next());
        click(b.bar->nextButton());
        QCOMPARE(b.went, location.isEmpty() ? QStringList() : QStringList{location});
    }

    void scorecardMark() {
        Bar b(PgaMatchSource::fixed(rows({"1", "2"})), QStringLiteral("1"), 0);
        QVERIFY(b.mark());
        QVERIFY(!b.bar->chip(0)->attentionShown());
        // Selecting chip 1 does two things: it hides the mark and records match 1 as seen. The
        // step back to chip 0 below proves the second, since the mark stays off without the
        // selection.
        b.bar->setInputs(b.inputs(QStringLiteral("1"), 1));
        QVERIFY(!b.mark());  // selected: never the attention fill
        b.bar->setInputs(b.inputs(QStringLiteral("1"), 0));
        QVERIFY(!b.mark());
        // Away to another match and back: still seen in this run.
        b.bar->setInputs(b.inputs(QStringLiteral("2"), 0));
        // Visits are kept per match, so match 2 still has its mark.
        QVERIFY(b.mark());
        b.bar->setInputs(b.inputs(QStringLiteral("1"), 0));
        QVERIFY(!b.mark());
        // A new bar shares the set; a restart empties it.
        QVERIFY(!Bar(PgaMatchSource::fixed({}), QStringLiteral("1"), 0).mark());
        PgaScorecardVisits::clear();
        QVERIFY(Bar(PgaMatchSource::fixed({}), QStringLiteral("1"), 0).mark());
    }

    void visitsAreCapped() {
        for (int i = 1; i <= 501; ++i) PgaScorecardVisits::record(QString::number(i));
        // Going over the cap empties the set instead of dropping the oldest entry. All 501 ids
        // still stand here; the next visit, made by opening a bar on chip 1, leaves 9000 alone.
        QCOMPARE(PgaScorecardVisits::size(), 501);
        Bar b(PgaMatchSource::fixed({}), QStringLiteral("9000"), 1);
        QCOMPARE(PgaScorecardVisits::size(), 1);
        QVERIFY(PgaScorecardVisits::contains(QStringLiteral("9000")));
        QVERIFY(!PgaScorecardVisits::contains(QStringLiteral("1")));
    }

    void sweepRule_data() {
        QTest::addColumn<int>("chip");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("previous");  // -1: none
        QTest::addColumn<int>("side");
        // The sides travel as int because the table's column is int; the test casts the result the
        // same way.
        const int L = int(SweepDirection::left), R = int(SweepDirection::right);
        QTest::newRow("no previous") << 1 << 1 << -1 << L;
        QTest::newRow("same") << 0 << 0 << 0 << L;
        QTest::newRow("new chip from the left") << 1 << 1 << 0 << L;
        // During a switch each chip sweeps on the side facing the other: chip 0 on its right, chip
        // 1 on its left, in both directions. Without a real switch, or for a chip that takes no
        // part in it, the side is left.
        QTest::newRow("old chip leaves right") << 0 << 1 << 0 << R;
        QTest::newRow("back: new from the right") << 0 << 0 << 1 << R;
        QTest::newRow("back: old leaves left") << 1 << 0 << 1 << L;
        QTest::newRow("neither") << 2 << 0 << 1 << L;
    }
    void sweepRule() {
        QFETCH(int, chip);
        QFETCH(int, current);
        QFETCH(int, previous);
        QFETCH(int, side);
        // The -1 of the table becomes an empty optional, which is how the bar expresses that no
        // chip was selected before.
        QCOMPARE(int(PgaMatchNavBar::sweepFor(chip, current, previous < 0 ? std::nullopt : std::optional<int>(previous))), side);
    }

    void previousIndexUpkeep() {
        Bar b(PgaMatchSource::fixed(rows({"1", "2"})), QStringLiteral("1"), 0);
        QVERIFY(!b.bar->previousIndex());
        // Same match, new index: the old index is kept as previous and chip 1 starts its sweep.
        b.bar->setInputs(b.inputs(QStringLiteral("1"), 1));
        QCOMPARE(b.bar->previousIndex(), std::optional<int>(0));
        QVERIFY(b.bar->chip(1)->sweep()->isRunning());
        QCOMPARE(int(b.bar->chip(1)->chipConfig().sweep), int(SweepDirection::left));
        b.bar->setInputs(b.inputs(QStringLiteral("1"), 0));
        // Chip 0 is now current and 1 previous, so the fill enters from the right.
        QCOMPARE(int(b.bar->chip(0)->chipConfig().sweep), int(SweepDirection::right));
        // Another match opens without a sweep.
        b.bar->setInputs(b.inputs(QStringLiteral("2"), 1));
        // The index changes from 0 to 1 here too, but the new match id discards the previous
        // index. The sweep stands at its end value 1.0 at once, and chip 0 loses the right side it
        // had from the last switch.
        QVERIFY(!b.bar->chip(1)->sweep()->isRunning());
        QCOMPARE(b.bar->chip(1)->sweep()->controllerValue(), 1.0);
        QVERIFY(!b.bar->previousIndex());
        QCOMPARE(int(b.bar->chip(1)->chipConfig().sweep), int(SweepDirection::left));
        QCOMPARE(int(b.bar->chip(0)->chipConfig().sweep), int(SweepDirection::left));
    }

    void chipTapsAreReported() {
        Bar b(PgaMatchSource::fixed({}), QStringLiteral("1"), 0);
        QTest::keyClick(b.bar->chip(1), Qt::Key_Space);
        // Comparing the whole list also proves that one key press reports exactly once.
        QCOMPARE(b.selected, QList<int>{1});
        QCOMPARE(b.bar->findChild<QWidget*>(QStringLiteral("pga-match-nav-column"))->parentWidget(), b.bar.get());
    }

    void scrolledHairline() {
        QScrollBar scroll(Qt::Vertical);
        scroll.setRange(0, 500);
        Bar b(PgaMatchSource::fixed({}), QStringLiteral("1"), 0, &scroll);
        QVERIFY(!b.bar->scrolled());
        scroll.setValue(1);
        QVERIFY(b.bar->scrolled());
        // Only crossing between zero and non-zero may rebuild the bar. Moving on to 40 and 200
        // keeps the state and the count; returning to 0 adds exactly one build.
        const int builds = b.bar->buildCount();
        scroll.setValue(40);
        scroll.setValue(200);
        QCOMPARE(b.bar->buildCount(), builds);
        scroll.setValue(0);
        QVERIFY(!b.bar->scrolled());
        QCOMPARE(b.bar->buildCount(), builds + 1);
        // A new controller takes the listener over.
        QScrollBar other(Qt::Vertical);
        other.setRange(0, 10);
        b.bar->setInputs(b.inputs(QStringLiteral("1"), 0, &other));
        // The old scroll bar is now away from 0 while the new one is still at 0, so a listener
        // left on the old one would show up here.
        scroll.setValue(5);
        QVERIFY(!b.bar->scrolled());
        other.setValue(3);
        QVERIFY(b.bar->scrolled());
        // Null counts as not scrolled. It also releases the second scroll bar, which is declared
        // after the Bar and therefore destroyed before it.
        b.bar->setInputs(b.inputs(QStringLiteral("1"), 0, nullptr));
        QVERIFY(!b.bar->scrolled());
    }

    void hoverIntentSettlesAfterTheFrame() {
        QWidget host;
        host.resize(40, 20);
        host.show();
        int rebuilds = 0;
        HoverIntent hover(&host, [&] { ++rebuilds; });
        // Both changes arrive before the event loop runs, so they cancel out and no rebuild may
        // follow.
        hover.setHover(true);
        hover.setHover(false);
        QCOMPARE(rebuilds, 0);
        QTRY_VERIFY(!hover.pending());
        // Runs whatever is still queued, so that the count of 0 is final and not merely early.
        QCoreApplication::processEvents();
        QCOMPARE(rebuilds, 0);
        QVERIFY(!hover.hovered());
        hover.setHover(true);
        QCOMPARE(rebuilds, 0);  // never inside the pointer event
        QTRY_COMPARE(rebuilds, 1);
        QVERIFY(hover.hovered());
        // Repeating the settled state must not schedule anything.
        hover.setHover(true);
        QVERIFY(!hover.pending());
    }

    // Tab reads the bar left to right, a button without a match to go to left out, and Enter or
    // Space on a button goes where its click goes.
    void buttonsGoFromTheKeyboard_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("stops");
        QTest::addColumn<QString>("went");
        const QStringList both{"pga-nav-prev", "chip", "chip", "pga-nav-next"};
        QTest::newRow("next, Enter") << "2" << "pga-nav-next" << int(Qt::Key_Return) << both << "/postgame-game-analysis/3";
        QTest::newRow("prev, Space") << "2" << "pga-nav-prev" << int(Qt::Key_Space) << both << "/postgame-game-analysis/1";
        QTest::newRow("next, keypad Enter") << "2" << "pga-nav-next" << int(Qt::Key_Enter) << both << "/postgame-game-analysis/3";
        // The last match has no next one, so that button drops out of the tab order.
        QTest::newRow("at the last match") << "3" << "pga-nav-prev" << int(Qt::Key_Return) << QStringList{"pga-nav-prev", "chip", "chip"}
                                           << "/postgame-game-analysis/2";
    }
    void buttonsGoFromTheKeyboard() {
        QFETCH(QString, id);
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QStringList, stops);
        QFETCH(QString, went);
        QWidget window;  // made first: the bar goes before its window does
        Bar b(PgaMatchSource::fixed(rows({"1", "2", "3"})), id, 0);
        auto* col = new QVBoxLayout(&window);
        // The layout makes the window the bar's parent while the unique_ptr still owns it. Were
        // the window destroyed first, it would delete the bar as its child and the pointer would
        // delete it again.
        col->addWidget(b.bar.get());
        window.resize(900, 60);
        window.show();
        QStringList names;
        // Chips are recognised by pointer and given a common label; the buttons are compared by
        // object name.
        for (QWidget* w : focus_order::tabStops(&window)) names << (w == b.bar->chip(0) || w == b.bar->chip(1) ? QStringLiteral("chip") : w->objectName());
        QCOMPARE(names, stops);
        PgaNavButton* pressed = button == QLatin1String("pga-nav-prev") ? b.bar->previousButton() : b.bar->nextButton();
        QTest::keyClick(pressed, Qt::Key(key));
        QCOMPARE(b.went, QStringList{went});
    }

    void disabledButtonsTakeNoPointer() {
        // An empty list leaves both buttons without a target.
        Bar b(PgaMatchSource::fixed({}), QStringLiteral("1"), 0);
        b.bar->resize(900, 45);
        b.bar->show();
        PgaNavButton* prev = b.bar->previousButton();
        QVERIFY(prev->testAttribute(Qt::WA_TransparentForMouseEvents));
        QEvent enter(QEvent::Enter);
        // The attribute only affects how Qt picks the widget under the pointer; an event sent
        // directly still arrives. The inactive button must therefore ignore the Enter itself.
        QCoreApplication::sendEvent(prev, &enter);
        // Hover settles later through the event loop, so checking straight after the event would
        // miss a late change.
        QCoreApplication::processEvents();
        QVERIFY(!prev->hover().hovered());
        QVERIFY(!prev->hover().pending());
    }
};

VEXARIN_TEST(PgaNavBarTest)
#include "tst_pga_nav_bar.moc"
