// The most-played heroes panel: its number texts, the hero cell (portrait, name, role icons), the
// row highlight under the pointer, the scrolling list from seven heroes on, the sideways scroll of
// a table narrower than 900 and the two scroll positions the panel keeps.
#include "test_registry.h"

#include "core/utils/icon_helpers.h"
#include "data/models/player_stats/player_stats_models.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/match_history/game_history_rows.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/performance/most_played_hero_widget.h"

#include <QCoroTask>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {
using namespace MostPlayedHeroesData;

// The first most-played hero of the player stats fixture. When the file can't be opened the result
// is an empty object, so a test then fails on its texts rather than here.
Json fixtureHero() {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/player_stats/player_stats.json"));
    if (!f.open(QIODevice::ReadOnly)) return Json::object();
    return Json::parse(f.readAll().toStdString())["most_played_heroes"][0];
}

// The overrides replace whole top-level keys of the fixture hero: a given "roles" array takes the
// place of the fixture's array and is not merged with it. Keys that are not overridden keep the
// fixture's figures.
MostPlayedHeroModel hero(const Json& overrides = Json::object()) {
    Json j = fixtureHero();
    j.update(overrides);
    return MostPlayedHeroModel::fromJson(j);
}

// Ids run from 1 and names from "Hero 0", so no two rows of a list are the same hero. The other
// figures are equal in every row.
std::vector<MostPlayedHeroModel> heroes(int n) {
    std::vector<MostPlayedHeroModel> out;
    for (int i = 0; i < n; ++i) out.push_back(hero({{"hero_id", 1 + i}, {"hero", "Hero " + std::to_string(i)}}));
    return out;
}

// The panel in a 1440x900 window, sized so its table gets `tableWidth` layout pixels (the panel's
// inset is 20).
struct PanelWindow {
    QWidget window;
    MostPlayedHeroWidget* panel;
    explicit PanelWindow(std::vector<MostPlayedHeroModel> list, int tableWidth = 1000) {
        window.resize(1440, 900);
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        panel = new MostPlayedHeroWidget(std::move(list));
        l->addWidget(panel, 0, Qt::AlignLeft | Qt::AlignTop);
        setTableWidth(tableWidth);
        window.show();
        QTest::qWait(20);
    }
    void setTableWidth(int w) {
        // The inset of 20 lies on both sides, so a table of 1000 needs a panel of 1040 layout
        // pixels, which the metrics turn into widget pixels. The wait lets the layout events run
        // before a test measures anything.
        panel->setFixedWidth(qRound(metrics().logical(w + 40)));
        QTest::qWait(20);
    }
    UiMetrics metrics() const { return UiMetrics::of(panel); }
    int px(double layout) const { return qRound(metrics().logical(layout)); }
    CommonTableWidget* table() const { return panel->table(); }
};

// Grabs the widget as it looks now, children and background included, so a row's hover fill shows
// up in it.
QColor pixelAt(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }

// Pixels the widget itself paints (not its background).
int inkOf(QWidget* w) {
    // The image starts transparent and the render flags leave out the window background, so a
    // pixel has alpha above zero only where the widget or a child of it painted. An empty icon box
    // therefore counts 0.
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 0;
    return n;
}
}  // namespace

class MostPlayedHeroesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Both icon tables load in coroutines. Waiting for them here means the portrait addresses
        // and role icons can be looked up at once in the tests below.
        QCoro::waitFor(HeroIconHelper::initialize());
        QCoro::waitFor(RoleIconHelper::initialize());
    }

    void netWorthTexts_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // The unit is chosen after rounding: 999.9 would be written as 1000, so it already takes
        // the thousands form. 849.6 further down stays below and becomes 850.
        QTest::newRow("just below a thousand rounds into thousands") << 999.9 << "1.0k";
        QTest::newRow("a thousand") << 1000.0 << "1.0k";
        QTest::newRow("rounded to a tenth") << 15678.0 << "15.7k";
        QTest::newRow("rounded down") << 12345.0 << "12.3k";
        QTest::newRow("whole below a thousand") << 850.0 << "850";
        QTest::newRow("fraction below a thousand") << 849.6 << "850";
        QTest::newRow("nothing") << 0.0 << "0";
    }
    void netWorthTexts() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(formatNetWorth(value), text);
    }

    void numberTexts_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 600.0 << "600.0";
        QTest::newRow("large whole") << 123456.0 << "123456.0";
        QTest::newRow("rounded to a tenth") << 523.75 << "523.8";
        QTest::newRow("tenths") << 0.1 << "0.1";
        // A value that rounds to zero loses its minus sign, so the text is never "-0.0".
        QTest::newRow("a tiny negative") << -0.01 << "0.0";
    }
    void numberTexts() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(numberText(value, 1), text);
    }

    void aRowShowsTheHeroFiguresInColumnOrder() {
        QCOMPARE(formatLhDn(120.5, 8), QStringLiteral("120.5 / 8.0"));
        QWidget holder;
        std::vector<QWidget*> cells = cellsOf(hero());
        // One cell per column, the hero cell included. A column added to columns() without a cell
        // in cellsOf fails here.
        QCOMPARE(int(cells.size()), int(columns().size()));
        QStringList texts;
        // Starts at 1 because the hero cell is a composite and no KitText, so the cast below would
        // give null for it. The cells have no owner yet; the holder takes them, and cell 0 after
        // the loop, so that all are freed at the end.
        for (size_t i = 1; i < cells.size(); ++i) {
            cells[i]->setParent(&holder);
            texts << qobject_cast<KitText*>(cells[i])->text();
        }
        cells[0]->setParent(&holder);
        // The K/D/A text goes through unchanged.
        QCOMPARE(texts, (QStringList{"25.1k", "703", "312.4 / 9.0", "8.8/4.1/7.2", "76.0"}));
        QStringList titles;
        for (const ColumnConfig& c : columns()) titles << c.title;
        QCOMPARE(titles, (QStringList{"HERO", "AVG. NET WORTH", "AVG. XPM", "AVG. LH/DN", "AVG. K/D/A", "AVG. VEXARIN SCORE"}));
    }

    // The picture's arrival from the host is the hero pictures test's; here, what is asked for.
    void anUnknownHeroShowsThePlaceholderPortrait_data() {
        QTest::addColumn<qint64>("heroId");
        QTest::addColumn<QString>("picture");
        // No request is awaited: the test compares the address the portrait was given. An id
        // missing from the hero table yields an empty address instead of a guessed one.
        QTest::newRow("known") << qint64(1) << "https://cdn.cloudflare.steamstatic.com/apps/dota2/images/dota_react/heroes/antimage.png";
        QTest::newRow("unknown") << qint64(987654) << "";
    }
    void anUnknownHeroShowsThePlaceholderPortrait() {
        QFETCH(qint64, heroId);
        QFETCH(QString, picture);
        // heroCell returns a widget without a parent, so the test owns it.
        std::unique_ptr<QWidget> cell(heroCell(hero({{"hero_id", heroId}})));
        auto* portrait = cell->findChild<HeroPortrait*>();
        QVERIFY(portrait);
        QCOMPARE(portrait->image(), picture);
        // The table's placeholder is the person icon here, never the monogram.
        QVERIFY(!portrait->showsPlaceholderImage());
        // The portrait's side is 40 layout pixels. It goes through the portrait's own metrics, so
        // the check holds at other interface scales too.
        const int side = qRound(UiMetrics::of(portrait).logical(40));
        QCOMPARE(portrait->sizeHint(), QSize(side, side));
    }

    void aRoleWithoutAnIconShowsAnEmptyBox() {
        // Carry and soft_support have icons and Escape has none, which puts the empty box in the
        // middle. The two known roles are also spelt in different ways, one capitalised and one
        // with an underscore.
        PanelWindow w({hero({{"roles", {"Carry", "Escape", "soft_support"}}})});
        CommonTableRow* row = w.table()->rowWidget(0);
        QVERIFY(row);
        const QList<TintedIcon*> icons = row->findChildren<TintedIcon*>(QStringLiteral("most-played-role-icon"));
        QCOMPARE(icons.size(), 3);
        QVERIFY(!icons[0]->resource().isEmpty());
        QCOMPARE(icons[1]->resource(), QString());
        QVERIFY(!icons[2]->resource().isEmpty());
        // The size is checked for the empty box as well, because it must keep its width or the
        // separators and later icons would shift.
        for (TintedIcon* icon : icons) {
            QCOMPARE(icon->size(), QSize(w.px(14), w.px(14)));
            QCOMPARE(icon->colour(), QColor::fromRgba(kMuted));
        }
        // The empty box keeps its place and draws nothing; the icons draw.
        QCOMPARE(inkOf(icons[1]), 0);
        QVERIFY(inkOf(icons[0]) > 0);
        const QList<KitText*> slashes = row->findChildren<KitText*>(QStringLiteral("most-played-role-separator"));
        // Separators stand between roles only, so three roles give two of them, and the role
        // without an icon still counts.
        QCOMPARE(slashes.size(), 2);
        for (KitText* s : slashes) QCOMPARE(s->text(), QStringLiteral("/"));
    }

    void aLongNameIsCutOnOneLine() {
        // 120 wide letters overflow the hero column by far, so the name must be elided to one line
        // ending in the ellipsis character.
        PanelWindow w({hero({{"hero", std::string(120, 'W')}})});
        auto* name = w.table()->rowWidget(0)->findChild<KitText*>(QStringLiteral("most-played-hero-name"));
        QVERIFY(name);
        const KitTextLayout layout = name->currentLayout();
        QCOMPARE(int(layout.lines.size()), 1);
        QVERIFY(layout.elided);
        QVERIFY(layout.lines.front().text.endsWith(QChar(0x2026)));
    }

    void thePointerHighlightsOneRowAtATime() {
        PanelWindow w(heroes(3));
        const QColor fill = QColor::fromRgba(kHoverFill);
        // A point near the row's left edge, used to read the row's fill. Reading it before the
        // pointer moves proves that the colour found later comes from hovering.
        const QPoint inside(5, 20);
        for (int i = 0; i < 3; ++i) QVERIFY(pixelAt(w.table()->rowWidget(i), inside) != fill);
        for (int i = 0; i < 3; ++i) {
            CommonTableRow* row = w.table()->rowWidget(i);
            QTest::mouseMove(row, QPoint(row->width() / 2, row->height() / 2));
            // The hover reaches the table through the event loop, so the test polls for it. Only
            // then are the rows compared, each with both its flag and its painted colour, to catch
            // a row that stays lit after the pointer has left it.
            QTRY_COMPARE(w.table()->hoveredRow(), std::optional<int>(i));
            for (int j = 0; j < 3; ++j) {
                QCOMPARE(w.table()->rowWidget(j)->isHovered(), i == j);
                QCOMPARE(pixelAt(w.table()->rowWidget(j), inside) == fill, i == j);
            }
        }
        // The panel sits at the top left of the window, so this point near the bottom right corner
        // is outside the table and no row may stay highlighted.
        QTest::mouseMove(&w.window, QPoint(1400, 880));
        QTRY_COMPARE(w.table()->hoveredRow(), std::nullopt);
        // Rows do nothing on a tap, so they do not look clickable.
        QCOMPARE(w.table()->rowWidget(0)->cursor().shape(), Qt::ArrowCursor);
    }

    void moreThanSixHeroesScrollInsideThePanel_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("list");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("six") << 6 << false;
        QTest::newRow("seven") << 7 << true;
    }
    void moreThanSixHeroesScrollInsideThePanel() {
        QFETCH(int, count);
        QFETCH(bool, list);
        PanelWindow w(heroes(count));
        QVERIFY(w.table()->header()->isVisible());
        // The header is there even with no heroes and has one text per column.
        QCOMPARE(w.table()->header()->findChildren<KitText*>().size(), 6);
        QCOMPARE(w.table()->usesList(), list);
        // The vertical controller has a scrollbar to follow only while the list exists. With six
        // heroes or fewer the rows are laid out directly and there is nothing to scroll.
        QCOMPARE(w.panel->verticalController()->hasClients(), list);
        if (list) {
            QScrollArea* area = w.table()->list();
            QCOMPARE(area->height(), w.px(384));
            QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QVERIFY(area->verticalScrollBar()->isVisible());
            QCOMPARE(w.panel->verticalController()->bar(), area->verticalScrollBar());
        } else {
            // Without a list each row must be on screen in full view of the panel, and asking for
            // the row past the last one gives null.
            for (int i = 0; i < count; ++i) QVERIFY(w.table()->rowWidget(i)->isVisible());
            QVERIFY(!w.table()->rowWidget(count));
        }
        // The first six rows rise in one after another; later ones are there at once.
        for (int i = 0; i < std::min(count, 7); ++i)
            QCOMPARE(qobject_cast<Reveal*>(w.table()->rowWidget(i)->parentWidget()) != nullptr, i < 6);
    }

    void aTableNarrowerThan900ScrollsSideways_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("899") << 899 << true;
        QTest::newRow("900") << 900 << false;
    }
    void aTableNarrowerThan900ScrollsSideways() {
        QFETCH(int, width);
        QFETCH(bool, narrow);
        PanelWindow w(heroes(3), width);
        // The expected width is put together from separately rounded parts, panel minus two
        // insets. Rounding the table's width in one go could be a pixel off at a fractional scale.
        QCOMPARE(w.table()->width(), w.px(width + 40) - 2 * w.px(20));
        QCOMPARE(w.table()->isNarrow(), narrow);
        QCOMPARE(w.table()->sidewaysScroll() != nullptr, narrow);
        QCOMPARE(w.panel->horizontalController()->hasClients(), narrow);
        if (narrow) {
            QScrollBar* bar = w.table()->sidewaysScroll()->horizontalScrollBar();
            QCOMPARE(w.panel->horizontalController()->bar(), bar);
            // The content stays 900 wide while the table around it shrinks, so the scroll range is
            // exactly the missing part. At 899 that is about one layout pixel, which is enough for
            // the bar to appear.
            QCOMPARE(w.table()->sidewaysScroll()->widget()->width(), w.px(900));
            QVERIFY(bar->isVisible());
            QCOMPARE(bar->maximum(), w.px(900) - w.table()->width());
        } else {
            // The rows take the table's width, less the room kept for a list's scrollbar.
            QCOMPARE(w.table()->rowWidget(0)->width(), w.table()->width() - w.px(12));
        }
    }

    void theScrollPositionsOutliveNewListsAndRebuilds() {
        // Both 20 and 19 heroes are above the limit of six, so the table has a list to scroll
        // before and after the change.
        PanelWindow w(heroes(20));
        // The panel keeps this controller while tables and lists are replaced, which is what lets
        // the offset survive. The pointer is held to check that it is still the same object after
        // setHeroes.
        TableScrollController* vertical = w.panel->verticalController();
        w.table()->list()->verticalScrollBar()->setValue(150);
        QCOMPARE(vertical->offset(), 150);
        w.panel->setHeroes(heroes(19));
        QTest::qWait(20);
        QCOMPARE(w.panel->verticalController(), vertical);
        QCOMPARE(w.table()->list()->verticalScrollBar()->value(), 150);
        // Going narrow makes the list again: it starts where the last one was.
        QScrollArea* before = w.table()->list();
        // 700 is below the limit of 900, so the table is rebuilt with a sideways scroll around a
        // new list. The controller must now follow the new list's bar, and the old offset of 150
        // must be put back on it.
        w.setTableWidth(700);
        QVERIFY(w.table()->isNarrow());
        QVERIFY(w.table()->list() != before);
        QCOMPARE(vertical->bar(), w.table()->list()->verticalScrollBar());
        QTRY_COMPARE(w.table()->list()->verticalScrollBar()->value(), 150);
        QScrollBar* sideways = w.table()->sidewaysScroll()->horizontalScrollBar();
        sideways->setValue(sideways->maximum() / 2);
        // Guards the next check: with a maximum of 0 the offset would match even if the controller
        // followed nothing.
        QVERIFY(sideways->maximum() / 2 > 0);
        QCOMPARE(w.panel->horizontalController()->offset(), sideways->maximum() / 2);
    }

    void theRowsPositionGoesFirst() {
        // Declared outside the block so that it outlives the window, as both lambdas write to it
        // while the panel is being destroyed at the block's end.
        QStringList order;
        {
            PanelWindow w(heroes(7));
            QObject::connect(w.panel->verticalController(), &QObject::destroyed, [&order] { order << "vertical"; });
            QObject::connect(w.panel->horizontalController(), &QObject::destroyed, [&order] { order << "horizontal"; });
        }
        QCOMPARE(order, (QStringList{"vertical", "horizontal"}));
    }

    void theEntranceIsPlayedOncePerRun() {
        // Both panels are alive together, and the second must have its rows at rest from the
        // start. Tests that ran before may already have used up the entrance, so nothing is
        // claimed about the first panel.
        PanelWindow first(heroes(2));
        PanelWindow second(heroes(2));
        QVERIFY(second.table()->rowsAtRest());
        QVERIFY(Reveal::markSeen(MostPlayedHeroWidget::kRevealId));
    }
};

VEXARIN_TEST(MostPlayedHeroesTest)
#include "tst_most_played_heroes.moc"
