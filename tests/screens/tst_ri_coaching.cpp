// The coaching notes under a role's web view: verdict groups and their count tags, the columns chosen
// by the block's width, the label line of a note and the staggered entrance of the first rows.
#include "test_registry.h"

#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/role_insights/ri_goal_row.h"
#include "presentation/widgets/role_insights/role_insights_coaching.h"

#include <QApplication>
#include <QSet>
#include "ui/theme/ui_scale.h"
#include <QTest>
#include <QVBoxLayout>

using namespace PerfSkin;

namespace {
// All bullets share one explanation text, so tests differ only in headline and category. Left out,
// the category stays empty and the row's label line carries the verdict alone.
RiCoachingBullet note(const QString& headline, std::optional<RiCategory> category = std::nullopt) {
    return {headline, QStringLiteral("Across your recent games this moved the result more than anything else."), category};
}

// Headlines are numbered from 0 in each list ("Strength 0", "Swing 0"), so a test can read the
// order of the groups back from the row texts. A count of 0 leaves that list empty.
RiRoleCoaching coaching(int strengths, int improve, int inconsistent) {
    RiRoleCoaching c;
    for (int i = 0; i < strengths; ++i) c.strengths.push_back(note(QStringLiteral("Strength %1").arg(i)));
    for (int i = 0; i < improve; ++i) c.areasToImprove.push_back(note(QStringLiteral("Improve %1").arg(i)));
    for (int i = 0; i < inconsistent; ++i) c.inconsistent.push_back(note(QStringLiteral("Swing %1").arg(i)));
    return c;
}

// Places the block inside a window of the design size and shows it laid out as on screen. `width`
// is in layout pixels (the app draws them enlarged or reduced by the zoom); returns the zoom.
double showAt(QWidget& window, QWidget& block, int width) {
    window.resize(1440, 900);
    // The window becomes the owner here, so callers create the block with `new` and never delete
    // it; it goes when their window leaves scope.
    block.setParent(&window);
    const double zoom = UiMetrics::of(&window).zoom;
    // The same pixel width is used to ask for the height, so the block gets all the height it
    // wants. At a zoom of 0.8, for example, a layout width of 900 becomes 720 pixels.
    const int px = qRound(width * zoom);
    block.setGeometry(0, 0, px, block.heightForWidth(px));
    window.show();
    // QVERIFY returns without a value when it fails, so it cannot stand in a function returning
    // double. A timeout only warns, and the caller's own checks decide.
    if (!QTest::qWaitForWindowExposed(&window)) qWarning("window not exposed");
    QApplication::processEvents();
    return zoom;
}

// The number of rows in each column, read from where the rows were placed.
QList<int> columnsShown(RoleInsightsCoaching& block) {
    // The map is sorted by x, so the counts come out from left to right: rows at x 0, 0, 310, 310
    // and 620 give {2, 2, 1}. A column without rows has no entry at all.
    QMap<int, int> byX;
    for (QWidget* item : block.columns()->items()) byX[item->x()] += 1;
    return byX.values();
}
}  // namespace

// Qt Test runs a slot once for each row of the `_data` slot with the same name. Tests about sizes
// and positions show the block in a window; those about texts, tags and parents only construct it.
class RiCoachingTest : public QObject {
    Q_OBJECT
private slots:
    void columnsFollowTheWidth_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("split");
        // The split matches filling each column up to the row count divided by the columns,
        // rounded up: 5 over 3 gives 2, hence 2, 2, 1.
        QTest::newRow("five rows at 900") << 5 << 900 << QList<int>{2, 2, 1};
        QTest::newRow("five rows at 700") << 5 << 700 << QList<int>{3, 2};
        QTest::newRow("five rows at 600") << 5 << 600 << QList<int>{5};
        // Two rows over three columns leave the last one empty, which columnsShown() cannot see,
        // so only two counts are expected.
        QTest::newRow("two rows at 1000") << 2 << 1000 << QList<int>{1, 1};
        QTest::newRow("seven rows at 880") << 7 << 880 << QList<int>{3, 3, 1};
        QTest::newRow("three rows just under 620") << 3 << 619 << QList<int>{3};
    }
    void columnsFollowTheWidth() {
        QFETCH(int, rows);
        QFETCH(int, width);
        QFETCH(QList<int>, split);
        QWidget window;
        auto& block = *new RoleInsightsCoaching(coaching(rows, 0, 0));
        showAt(window, block, width);
        // The first count is also the step between column tops: with {3, 2} the check below looks
        // at items 0 and 3.
        QCOMPARE(columnsShown(block), split);
        // Every column starts at the top.
        for (QWidget* item : block.columns()->items())
            if (block.columns()->items().indexOf(item) % split.front() == 0) QCOMPARE(item->y(), 0);
    }

    void anEmptyColumnKeepsItsShare() {
        QWidget window;
        auto& block = *new RoleInsightsCoaching(coaching(2, 2, 0));
        const double zoom = showAt(window, block, 900);
        // The split is read from the columns widget because a count taken from row positions would
        // miss the empty third column.
        const std::vector<int> split = block.columns()->currentSplit();
        QCOMPARE(split, (std::vector<int>{2, 2, 0}));
        // Three columns have two gaps between them. The gap is in layout pixels and needs the
        // zoom, and the result stays unrounded so that the x below is rounded only once.
        const double column = (block.width() - 2 * RiCoachingColumns::kColumnGap * zoom) / 3;
        QCOMPARE(block.columns()->items()[0]->width(), qRound(column));
        // Item 2 is the first of the second column, one column and one gap from the left edge.
        QCOMPARE(block.columns()->items()[2]->x(), qRound(column + RiCoachingColumns::kColumnGap * zoom));
    }

    void groupsAndTags() {
        RiRoleCoaching c = coaching(2, 0, 1);
        RoleInsightsCoaching block(c);
        QCOMPARE(block.countTags().size(), 2);
        QCOMPARE(block.countTags()[0]->objectName(), QStringLiteral("count-tag-Strengths"));
        QCOMPARE(block.countTags()[0]->shownText(), QStringLiteral("STRENGTHS 2"));
        QCOMPARE(block.countTags()[0]->tone(), PerfTone::radiant);
        QCOMPARE(block.countTags()[1]->objectName(), QStringLiteral("count-tag-Inconsistencies"));
        QCOMPARE(block.countTags()[1]->shownText(), QStringLiteral("INCONSISTENCIES 1"));
        QCOMPARE(block.countTags()[1]->tone(), PerfTone::warn);
        // The search goes through the child widgets by object name, so it would also find a tag
        // that was created but left out of countTags().
        QVERIFY(!block.findChild<RiCountTag*>(QStringLiteral("count-tag-Areas to improve")));
        QStringList order;
        for (RiCoachingRow* r : block.rows()) order << r->headline()->text();
        QCOMPARE(order, (QStringList{"Strength 0", "Strength 1", "Swing 0"}));
        QCOMPARE(block.heading()->eyebrow()->text(), QStringLiteral("VEXARIN COACH"));
        QCOMPARE(block.heading()->title()->text(), QStringLiteral("Coaching points"));
    }

    void labelLine_data() {
        // Enums travel through the table as int and are cast back in the test.
        QTest::addColumn<int>("verdict");
        QTest::addColumn<int>("category");  // -1: none
        QTest::addColumn<QString>("line");
        QTest::newRow("a strength about utility") << int(RiVerdict::strength) << int(RiCategory::supportContribution) << "STRENGTH · UTILITY";
        // Without a category the separating dot goes too.
        QTest::newRow("no category") << int(RiVerdict::strength) << -1 << "STRENGTH";
        QTest::newRow("to improve") << int(RiVerdict::areaToImprove) << int(RiCategory::heroImpact) << "TO IMPROVE · HERO IMPACT";
        QTest::newRow("inconsistent") << int(RiVerdict::inconsistent) << -1 << "INCONSISTENT";
    }
    void labelLine() {
        QFETCH(int, verdict);
        QFETCH(int, category);
        const int categoryIndex = category;
        QFETCH(QString, line);
        // The sign is tested before the cast, so -1 never becomes a category, while 0 remains
        // usable as one.
        const std::optional<RiCategory> noteCategory = categoryIndex < 0 ? std::nullopt : std::optional(RiCategory(categoryIndex));
        RiCoachingRow row(RiVerdict(verdict), note(QStringLiteral("Headline"), noteCategory));
        QCOMPARE(row.label()->text(), line);
        QCOMPARE(RiCoachingRow::labelLine(RiVerdict(verdict), noteCategory), line);
    }

    void theFirstEightRowsEnterInTurn() {
        // Ten rows in three groups take the limit into the last group: indexes 7 to 9 are its
        // notes. The delay runs on across groups, so index 7 waits 280 ms.
        RoleInsightsCoaching block(coaching(4, 3, 3));
        QCOMPARE(block.rows().size(), 10);
        for (int i = 0; i < 10; ++i) {
            Reveal* reveal = block.revealOf(i);
            if (i < 8) {
                QVERIFY(reveal);
                QCOMPARE(block.rows()[i]->parentWidget(), reveal);
                QCOMPARE(reveal->property("entranceDelayMs").toInt(), 40 * i);
            } else {
                QVERIFY(!reveal);
                QCOMPARE(block.rows()[i]->parentWidget(), block.columns());
            }
        }
        QCOMPARE(RoleInsightsCoaching::entranceDelay(7), std::optional<int>(280));
        // Past the limit there is no delay at all, rather than 320.
        QCOMPARE(RoleInsightsCoaching::entranceDelay(8), std::nullopt);
    }

    void noNotesNoBlock_data() {
        QTest::addColumn<bool>("emptyLists");
        QTest::newRow("no coaching") << false;
        QTest::newRow("three empty lists") << true;
    }
    void noNotesNoBlock() {
        QFETCH(bool, emptyLists);
        const std::optional<RiRoleCoaching> notes = emptyLists ? std::optional<RiRoleCoaching>(RiRoleCoaching{}) : std::nullopt;
        RoleInsightsCoaching block(notes);
        QVERIFY(block.isEmpty());
        QVERIFY(!block.heading());
        // Nothing may be created and merely hidden: even an invisible child would fail this.
        QVERIFY(block.findChildren<QWidget*>().isEmpty());
        QCOMPARE(block.sizeHint().height(), 0);
    }

    void notesAreShownWhole() {
        RiRoleCoaching c;
        c.strengths.push_back(note(QStringLiteral("A headline long enough to need a second line in a narrow column of the block"),
                                   RiCategory::economy));
        QWidget window;
        auto& block = *new RoleInsightsCoaching(c);
        showAt(window, block, 300);
        RiCoachingRow* row = block.rows().front();
        QVERIFY(row->headline()->currentLayout().lines.size() >= 2);
        QVERIFY(!row->headline()->currentLayout().elided);
        // The two texts are only a lower bound for the row, which holds the label line as well.
        QVERIFY(row->height() >= row->headline()->height() + row->explanation()->height());
    }

    // Notes measured before they reach the window (the page builds them detached, at another
    // scale) take the label line's height there once shown, so its letters are not cut in half.
    void labelsAreWholeOnceShownInTheWindow_data() {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1440x900") << QSize(1440, 900);
        QTest::newRow("1280x800") << QSize(1280, 800);
    }
    void labelsAreWholeOnceShownInTheWindow() {
        QFETCH(QSize, window);
        RiRoleCoaching c = coaching(2, 1, 0);
        // One label gets a category and the other two stay without, so both forms of the line are
        // measured.
        c.strengths.front().category = RiCategory::economy;
        auto* block = new RoleInsightsCoaching(c);
        // Laid out once on its own, as a window of its own size.
        block->resize(600, block->heightForWidth(600));
        block->heightForWidth(600);
        QWidget win;
        win.resize(window);
        auto* l = new QVBoxLayout(&win);
        l->addWidget(block);
        // The stretch takes the spare height; otherwise the block could be pulled taller and hide
        // a label that is too short.
        l->addStretch(1);
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        QApplication::processEvents();
        for (RiCoachingRow* row : block->rows()) {
            auto* label = row->findChild<RiBaselineRow*>(QStringLiteral("ri-coaching-label"));
            QVERIFY(label);
            QVERIFY2(label->height() >= label->sizeHint().height(),
                     qPrintable(QStringLiteral("%1 px for a %2 px line").arg(label->height()).arg(label->sizeHint().height())));
        }
    }
};

VEXARIN_TEST(RiCoachingTest)
#include "tst_ri_coaching.moc"
