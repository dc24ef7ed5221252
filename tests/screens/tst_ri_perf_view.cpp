// The performance view of the role insights: the stand-alone web's size and the detail card's place,
// the texts and colours of the card, hover and pin through a panel that rebuilds the view on every
// change, the targets the view hit-tests itself, taps that stop at the card, the side-by-side layout
// on the stage, and a sheet without any group key.
#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_payload.h"
#include "presentation/widgets/role_insights/ri_brackets.h"
#include "presentation/widgets/role_insights/ri_radar_geometry.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/ri_web_legend.h"
#include "presentation/widgets/role_insights/ri_web_stage.h"
#include "presentation/widgets/role_insights/role_insights_perf_view.h"

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <memory>

// Checks the performance view on two levels: its static size, place and text functions run from
// data tables, and real views run inside a small harness. The harness keeps hover and pin; the
// view reports pointer events through callbacks, which store the new state and hand a whole new
// configuration back. Tests then read card, targets, web and core from the view. Declaring the
// stat types as metatypes lets the tables carry them as columns.
Q_DECLARE_METATYPE(RiStat)
Q_DECLARE_METATYPE(std::vector<RiStat>)

namespace {
// As large as the design window at zoom 1: design and window pixels coincide.
constexpr QSize kHost(1600, 1000);

// Ends the whole run when the file can't be opened, as no test could go on without its sheet.
// Callers dereference sheetFor() unchecked, so the fixture must contain the role they ask for.
RoleInsightsData fixture(const char* name) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/role_insights/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", name);
    const Json doc = Json::parse(f.readAll().toStdString());
    return RoleInsightsPayload::parse(doc["payload"], doc["insights"]);
}

// Label and key are the same text, and the short label is the first four characters in capitals:
// "kills" gives "KILL". Left out, verdict and games mean no verdict and zero games.
RiStat stat(const QString& key, double score, bool judged, std::optional<RiVerdict> verdict = std::nullopt, qint64 games = 0) {
    RiStat s;
    s.key = key;
    s.label = key;
    s.shortLabel = key.left(4).toUpper();
    s.score = score;
    s.judged = judged;
    s.verdict = verdict;
    s.games = games;
    return s;
}

// Counts presses that get past the view. Qt passes a mouse press the child ignores on to its
// parent, so the counter tells whether a press was taken or let through.
class Parent : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        ++presses;
        e->accept();
    }
};

// Plays the role card: a plain widget whose only property of interest is its size hint.
class Box : public QWidget {
public:
    explicit Box(QSize hint) : m_hint(hint) {}
    QSize sizeHint() const override { return m_hint; }
    QSize m_hint;
};

// What the panel does: keeps hover and pin, and hands the view a new configuration on each change.
struct Panel {
    Parent host;
    // Made once and put into every configuration, so the same core is offered again after each
    // change of layout.
    RiWebCore* core = new RiWebCore;
    RoleInsightsPerfView* view = nullptr;
    RiRoleSheet sheet;
    RiRole role = RiRole::carry;
    std::optional<QString> hovered;
    std::optional<QString> pinned;
    // Turns null by itself if the box is destroyed, so config() can't pass on a dangling pointer.
    QPointer<QWidget> side;
    // Both logs are written by the view's callbacks alone. hover() and pin() below change the
    // state directly and leave no entry, so an entry proves that the view itself reported
    // something.
    std::vector<std::optional<QString>> hovers;
    std::vector<QString> pins;

    Panel(RiRoleSheet s, RiRole r, int width, bool withSide = false) : sheet(std::move(s)), role(r) {
        host.resize(kHost);
        // The box must exist before config() is called on the next line, otherwise the view would
        // start in the stand-alone layout.
        if (withSide) side = new Box(QSize(300, 200));
        view = new RoleInsightsPerfView(config(), &host);
        view->setGeometry(0, 0, width, view->heightForWidth(width));
        host.show();
        settle();
    }
    // The view goes first because it gives the core back on its way out; the core is then without
    // a parent and is deleted once, here. A test may have deleted the view and set it to null,
    // which delete accepts.
    ~Panel() {
        delete view;
        delete core;
    }
    RoleInsightsPerfViewConfig config() {
        RoleInsightsPerfViewConfig c;
        c.core = core;
        // High enough that the width alone decides the web's size: 1460 wide gives the maximum of
        // 648.
        c.availableHeight = 2000.0;
        c.sheet = sheet;
        c.role = role;
        // Hover beats pin. With a pinned and b hovered the focus is b while the pinned key stays
        // a; once the hover is empty the focus falls back to a.
        c.focusedKey = hovered ? hovered : pinned;
        c.pinnedKey = pinned;
        c.side = side;
        // Replaces the view's configuration while the view's own call to this function is still
        // running. Unlike hover(), it doesn't settle, so tests that use the mouse call settle()
        // themselves.
        c.onHover = [this](std::optional<QString> key) {
            hovers.push_back(key);
            hovered = key;
            rebuild();
        };
        // The key comes by reference, so it is stored before rebuild() replaces the configuration.
        // There is no toggle: a second click on the same stat leaves it pinned.
        c.onPin = [this](const QString& key) {
            pins.push_back(key);
            pinned = key;
            rebuild();
        };
        return c;
    }
    void rebuild() { view->setConfig(config()); }
    void hover(std::optional<QString> key) {
        hovered = std::move(key);
        rebuild();
        settle();
    }
    void pin(std::optional<QString> key) {
        pinned = std::move(key);
        rebuild();
        settle();
    }
    // Turning the side on makes a new box each time. The view's height is asked for again at the
    // same width because the two layouts may need different heights.
    void setSide(bool on) {
        side = on ? new Box(QSize(300, 200)) : nullptr;
        rebuild();
        view->setGeometry(0, 0, view->width(), view->heightForWidth(view->width()));
        settle();
    }
    // Delivers posted events, then carries out deferred deletes, then processes what is left, so a
    // replaced card is gone before a test looks.
    static void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Mapped into the view's coordinates, as the web stack need not be a direct child of the view,
    // least of all on the stage.
    QRect webRect() const { return QRect(view->webStack()->mapTo(view, QPoint(0, 0)), view->webStack()->size()); }
    // Gives an empty rectangle when no card is shown.
    QRect cardRect() const {
        RiPerfDetailCard* card = view->detailCard();
        return card ? QRect(card->mapTo(view, QPoint(0, 0)), card->size()) : QRect();
    }
};

// A cosine that should be 0 comes out as a tiny number of either sign; anything closer to 0 than
// this counts as not pointing left.
constexpr double kEps = 1e-9;
}  // namespace

class RiPerfViewTest : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this before every test function and data row, so each one starts from the
    // resumed state whatever ran before.
    void init() { AppLifecycle::instance().post(AppLifecycleState::resumed); }

    void standAloneWebSize_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("size");
        QTest::newRow("W - 36 = 866: the minimum") << 902.0 << 2000.0 << 330.0;
        QTest::newRow("below 866") << 800.0 << 2000.0 << 330.0;
        // Between the limits the web grows pixel for pixel: 1000 - 36 = 964 is 98 above 866, so
        // 330 + 98 = 428. The 536 held back is room for a 244 card and a 24 gap on both sides.
        QTest::newRow("between") << 1000.0 << 2000.0 << 428.0;
        QTest::newRow("W - 36 = 1184: the maximum") << 1220.0 << 2000.0 << 648.0;
        QTest::newRow("wider still") << 1500.0 << 2000.0 << 648.0;
        // The width would allow 648, but the height allows only 500 - 24 = 476, and the smaller
        // one wins.
        QTest::newRow("height-bound") << 1220.0 << 500.0 << 476.0;
        // 300 high: the web stays at 330 although it then exceeds the height.
        QTest::newRow("height of 300") << 1220.0 << 300.0 << 330.0;
    }
    void standAloneWebSize() {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, size);
        QCOMPARE(RoleInsightsPerfView::standAloneWebSize(width, height), size);
    }

    // m is the free width on either side of the web: (1460 - 36 - 648) / 2 = 388, and (492 - 36 -
    // 330) / 2 = 63 in the narrow row. The card stands 24 from the web and is 244 wide, together
    // the 268 of the last row.
    void standAloneCardRect_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("web");
        QTest::addColumn<double>("cos");
        QTest::addColumn<double>("labelY");
        QTest::addColumn<QPointF>("topLeft");
        // 1460 wide, a 648 web: m = 388.
        QTest::newRow("left") << 1460.0 << 648.0 << -0.5 << 100.0 << QPointF(14 + 388 - 24 - 244, 34);
        QTest::newRow("right") << 1460.0 << 648.0 << 0.5 << 100.0 << QPointF(14 + 388 + 648 + 24, 34);
        // A cosine of exactly 0 belongs to the right-hand side, so the result is the same as in
        // the row before.
        QTest::newRow("straight up or down: right") << 1460.0 << 648.0 << 0.0 << 100.0 << QPointF(1074, 34);
        // The card starts 86 above the label, counted from the web's top at 20: 100 - 86 + 20 = 34
        // in the rows above. Here 40 - 86 is negative and is held at 0.
        QTest::newRow("top clamped at 0") << 1460.0 << 648.0 << 0.5 << 40.0 << QPointF(1074, 20);
        // 700 - 86 = 614 is held at 648 - 250 = 398. The limit uses 250 although the card passed
        // in is only 200 high.
        QTest::newRow("top clamped at S - 250") << 1460.0 << 648.0 << 0.5 << 700.0 << QPointF(1074, 20 + 398);
        // A narrow view: m = 63 leaves the card past the left edge (the view clips it).
        QTest::newRow("narrow, past the edge") << 492.0 << 330.0 << -1.0 << 500.0 << QPointF(14 + 63 - 268, 20 + 80);
    }
    void standAloneCardRect() {
        QFETCH(double, width);
        QFETCH(double, web);
        QFETCH(double, cos);
        QFETCH(double, labelY);
        QFETCH(QPointF, topLeft);
        const QRectF r = RoleInsightsPerfView::standAloneCardRect(width, web, cos, labelY, 200);
        QCOMPARE(r.topLeft(), topLeft);
        QCOMPARE(r.size(), QSizeF(244, 200));
    }

    // In the real view the card goes to the side the focused stat's spoke points to.
    void cardOpensOnTheSpokesSide() {
        const RoleInsightsData data = fixture("carry_every_group.json");
        Panel panel(*data.sheetFor(RiRole::carry), RiRole::carry, 1460);
        int left = 0, right = 0;
        for (int i = 0; i < int(panel.view->flat().size()); ++i) {
            panel.hover(panel.view->flat()[size_t(i)].key);
            QVERIFY(panel.view->detailCard());
            QCOMPARE(panel.view->focusIndex(), i);
            const double c = std::cos(panel.view->webStack()->geometry().angleAt(i));
            const QRect card = panel.cardRect();
            const QRect web = panel.webRect();
            if (c < -kEps) {
                ++left;
                // QRect::right() is one less than the true edge, hence the + 1. A card at 134 that
                // is 244 wide has right() 377, and 377 + 1 + 24 = 402 = 14 + 388, the web's left.
                // One pixel is allowed for rounding.
                QVERIFY2(std::abs(card.right() + 1 + 24 - web.left()) <= 1, qPrintable(panel.view->flat()[size_t(i)].key));
            } else {
                ++right;
                QVERIFY2(std::abs(card.left() - (web.right() + 1 + 24)) <= 1, qPrintable(panel.view->flat()[size_t(i)].key));
            }
            QCOMPARE(card.width(), 244);
            QVERIFY(card.top() >= 20);
        }
        // Without this the loop could pass with all spokes on one side and the other branch never
        // run.
        QVERIFY(left > 0 && right > 0);
    }

    // One stat: its spoke points straight down (cos 0 up to rounding), so the card opens on the right.
    void straightDownOpensOnTheRight() {
        RiRoleSheet sheet;
        // The key has to belong to a stat group, otherwise the view would leave the stat out and
        // there would be no spoke to hover.
        sheet.stats = {stat(QStringLiteral("kills"), 6, true, RiVerdict::strength, 8)};
        Panel panel(sheet, RiRole::mid, 1460);
        QCOMPARE(int(panel.view->flat().size()), 1);
        panel.hover(panel.view->flat().front().key);
        QVERIFY(panel.view->detailCard());
        QVERIFY(std::abs(panel.cardRect().left() - (panel.webRect().right() + 1 + 24)) <= 1);
    }

    void cardTexts_data() {
        QTest::addColumn<RiStat>("s");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("foot");
        QTest::addColumn<QColor>("colour");
        // The judged flag decides, not the score: the 0 here must not show as "0.0".
        QTest::newRow("not judged") << stat("kills", 0, false) << "—" << "NOT JUDGED IN THIS WINDOW" << QColor::fromRgba(0xFF64748B);
        // 6.25 is exact in binary, so this row fixes what happens to a tie: it goes up to 6.3, not
        // to the even 6.2.
        QTest::newRow("judged, no verdict") << stat("kills", 6.25, true, std::nullopt, 12) << "6.3" << "12 GAMES JUDGED"
                                            << QColor::fromRgba(0xFFCBD5E1);
        QTest::newRow("strength") << stat("kills", 8, true, RiVerdict::strength, 7) << "8.0" << "7 GAMES JUDGED"
                                  << QColor::fromRgba(0xFF3DFF7C);
        QTest::newRow("inconsistent") << stat("kills", 5, true, RiVerdict::inconsistent, 7) << "5.0" << "7 GAMES JUDGED"
                                      << QColor::fromRgba(0xFFFFE03D);
        // Rounds down to one decimal and keeps the zero, as 8 does in "8.0".
        QTest::newRow("area to improve") << stat("kills", 2.04, true, RiVerdict::areaToImprove, 1) << "2.0" << "1 GAMES JUDGED"
                                         << QColor::fromRgba(0xFFFF6E6E);
    }
    void cardTexts() {
        QFETCH(RiStat, s);
        QFETCH(QString, value);
        QFETCH(QString, foot);
        QFETCH(QColor, colour);
        QCOMPARE(RiPerfDetailCard::valueText(s), value);
        QCOMPARE(RiPerfDetailCard::footText(s), foot);
        QCOMPARE(RiPerfDetailCard::valueColour(s), colour);
    }

    void groupAverage_data() {
        QTest::addColumn<std::vector<RiStat>>("stats");
        QTest::addColumn<QString>("average");
        // With nothing judged there is no count to divide by, so the text is the dash; the empty
        // list below ends the same way.
        QTest::newRow("all unjudged") << std::vector<RiStat>{stat("a", 0, false), stat("b", 0, false)} << "—";
        // (6 + 7) / 2 = 6.5. Counting the unjudged 0 as well would give 13 / 3, about 4.3.
        QTest::newRow("only judged count") << std::vector<RiStat>{stat("a", 6, true), stat("b", 0, false), stat("c", 7, true)} << "6.5";
        QTest::newRow("empty") << std::vector<RiStat>{} << "—";
    }
    void groupAverage() {
        QFETCH(std::vector<RiStat>, stats);
        QFETCH(QString, average);
        QCOMPARE(RiPerfDetailCard::groupAverageText(stats), average);
    }

    void labelsAndRubrics() {
        // stat() sets the label to the key, so "FIRST KEY ITEM TIMING" can't come from the label:
        // the card has its own wording for some keys. "kills" further down shows simply in
        // capitals.
        QCOMPARE(RiPerfDetailCard::statLabelText(RiRole::carry, stat("first_item_timing", 5, true)), QStringLiteral("FIRST KEY ITEM TIMING"));
        QCOMPARE(RiPerfDetailCard::statLabelText(RiRole::hardSupport, stat("runes_secured_pct", 5, true)),
                 QStringLiteral("RUNES CONTESTED %"));
        QCOMPARE(RiPerfDetailCard::statLabelText(RiRole::offlane, stat("kills", 5, true)), QStringLiteral("KILLS"));
        // An unknown key still gets a sentence as its definition, while the judged-by text stays
        // empty.
        QCOMPARE(RiPerfDetailCard::definitionText(RiRole::carry, QStringLiteral("no_such_stat")),
                 QStringLiteral("No description for this metric yet."));
        QVERIFY(RiPerfDetailCard::judgedByText(RiRole::carry, QStringLiteral("no_such_stat")).isEmpty());
        QVERIFY(!RiPerfDetailCard::definitionText(RiRole::carry, QStringLiteral("net_worth")).isEmpty());
    }

    void focusMatchingNoStatShowsNoCard() {
        const RoleInsightsData data = fixture("carry_every_group.json");
        Panel panel(*data.sheetFor(RiRole::carry), RiRole::carry, 1460);
        // The configuration does carry this key as the focus; the view looks it up among its
        // stats, finds none and treats the focus as absent.
        panel.hover(QStringLiteral("no_such_stat"));
        QVERIFY(!panel.view->focus());
        QCOMPARE(panel.view->focusIndex(), -1);
        QVERIFY(!panel.view->detailCard());
    }

    // Pinning thickens the border and adds "PINNED"; hovering another stat moves the card while the
    // pin stays; leaving brings the pinned card back.
    void hoverMovesTheCardThePinStays() {
        const RoleInsightsData data = fixture("carry_every_group.json");
        Panel panel(*data.sheetFor(RiRole::carry), RiRole::carry, 1460);
        // The keys are copied because every hover or pin below gives the view a new configuration,
        // after which references into flat() might not hold.
        const QString a = panel.view->flat()[0].key;
        const QString b = panel.view->flat()[3].key;
        QVERIFY(!panel.view->detailCard());

        panel.pin(a);
        RiPerfDetailCard* card = panel.view->detailCard();
        QVERIFY(card);
        QCOMPARE(card->focus().stat.key, a);
        QVERIFY(card->isPinned());
        QCOMPARE(card->borderWidth(), 1.5);
        QCOMPARE(card->borderColour(), QColor::fromRgba(0xFF3D4C63));
        // Compared at the end: the pinned card that comes back must have the height it had before
        // the hover.
        const int pinnedHeight = card->height();

        panel.hover(b);
        // Fetched again after each change, as the view may show a different card object for the
        // new focus.
        card = panel.view->detailCard();
        QCOMPARE(card->focus().stat.key, b);
        QVERIFY(!card->isPinned());
        QCOMPARE(card->borderWidth(), 1.0);
        QCOMPARE(card->borderColour(), QColor::fromRgba(0xFF182335));
        QCOMPARE(panel.pinned, a);

        panel.hover(std::nullopt);
        card = panel.view->detailCard();
        QCOMPARE(card->focus().stat.key, a);
        QVERIFY(card->isPinned());
        QCOMPARE(card->height(), pinnedHeight);
    }

    // Dots 24 x 24 on the score, labels grown by 5; the view answers the pointer itself.
    void targetsAnswerThePointer() {
        const RoleInsightsData data = fixture("carry_every_group.json");
        Panel panel(*data.sheetFor(RiRole::carry), RiRole::carry, 1460);
        // Held by value, so the entries used below stay valid while the mouse events make the view
        // take new configurations. The first n are the dots in flat() order, the next n the labels
        // in the same order.
        const auto targets = panel.view->targets();
        const int n = int(panel.view->flat().size());
        QCOMPARE(int(targets.size()), 2 * n);
        const RiRadarGeometry& g = panel.view->webStack()->geometry();
        // The geometry counts from the web's corner but targets are in the view's coordinates, so
        // every expected point is moved by this origin.
        const QPointF origin = panel.webRect().topLeft();
        for (int i = 0; i < n; ++i) {
            const RiStat& s = panel.view->flat()[size_t(i)];
            const auto& dot = targets[size_t(i)];
            QVERIFY(!dot.label);
            QCOMPARE(dot.key, s.key);
            QCOMPARE(dot.rect.size(), QSizeF(24, 24));
            QCOMPARE(dot.rect.center(), origin + g.pointAt(i, riScoreFraction(s.score)));
            const auto& label = targets[size_t(n + i)];
            QVERIFY(label.label);
            // Five pixels on each side, so a label's target is 10 wider and 10 higher than its
            // text.
            QCOMPARE(label.rect, g.labelRect(i, s.shortLabel, panel.view->webStack()->webScale()).adjusted(-5, -5, 5, 5).translated(origin));
        }

        const auto& dot = targets[2];
        QTest::mouseMove(panel.view, dot.rect.center().toPoint());
        Panel::settle();
        QCOMPARE(panel.hovers.back(), std::optional<QString>(dot.key));
        QVERIFY(panel.view->detailCard());
        QCOMPARE(panel.view->cursor().shape(), Qt::PointingHandCursor);

        QTest::mouseClick(panel.view, Qt::LeftButton, {}, dot.rect.center().toPoint());
        Panel::settle();
        QCOMPARE(panel.pins, std::vector<QString>{dot.key});

        // Off every target: the hover ends, the pin stays.
        QTest::mouseMove(panel.view, panel.webRect().center());
        Panel::settle();
        QCOMPARE(panel.hovers.back(), std::optional<QString>());
        QCOMPARE(panel.pinned, std::optional<QString>(dot.key));
    }

    // A long label reaches past the web's square; its target still answers there, in the view's own
    // coordinates.
    void labelTargetsReachPastTheWeb() {
        RiRoleSheet sheet;
        for (const char* key : {"net_worth", "last_hits", "kills", "assists", "hero_damage", "deaths"}) {
            RiStat s = stat(QString::fromLatin1(key), 6, true, RiVerdict::strength, 9);
            s.shortLabel = QStringLiteral("WIDE LABEL ") + s.key.toUpper();
            sheet.stats.push_back(s);
        }
        Panel panel(sheet, RiRole::carry, 1460);
        const QRect web = panel.webRect();
        std::optional<RoleInsightsPerfView::Target> outside;
        QPointF point;
        for (const auto& t : panel.view->targets()) {
            // A left-hand label whose target starts left of the square.
            if (!t.label || t.rect.left() >= web.left() - 8) continue;
            // The target starts more than 8 left of the web, so a point 3 inside it is still more
            // than 5 outside, enough for rounding to whole pixels not to bring it back in.
            const QPointF p(t.rect.left() + 3, t.rect.center().y());
            const auto hit = panel.view->targetAt(p);
            // Targets may overlap; only a point that the view itself resolves to this very label
            // will do for the mouse move below.
            if (hit && hit->key == t.key) {
                outside = t;
                point = p;
                break;
            }
        }
        QVERIFY(outside);
        QVERIFY(!web.contains(point.toPoint()));
        QTest::mouseMove(panel.view, point.toPoint());
        Panel::settle();
        QCOMPARE(panel.hovers.back(), std::optional<QString>(outside->key));
    }

    // The card takes a tap and does nothing: neither a pin nor the panel's tap behind it.
    void tapOnTheCardReachesNothingBelow() {
        const RoleInsightsData data = fixture("carry_every_group.json");
        Panel panel(*data.sheetFor(RiRole::carry), RiRole::carry, 1460);
        panel.pin(panel.view->flat()[1].key);
        RiPerfDetailCard* card = panel.view->detailCard();
        QVERIFY(card && card->isVisible());
        panel.pins.clear();
        // Sent straight to the card. If the card let it through, it would travel up by way of its
        // parents and raise the host's count.
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
        Panel::settle();
        QCOMPARE(panel.host.presses, 0);
        QVERIFY(panel.pins.empty());
        // A tap on an empty part of the view goes on to the panel.
        QTest::mouseClick(panel.view, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(panel.host.presses, 1);
    }

    void noGroupKeysLeaveAnEmptyWeb_data() {
        QTest::addColumn<bool>("side");
        QTest::newRow("stand-alone") << false;
        QTest::newRow("side by side") << true;
    }
    // The stat is in the sheet, but its key belongs to no group, so the view drops it and even a
    // hover on it opens no card. The frame must stay: the core sits in the web stack, and legend
    // and brackets are visible in both layouts.
    void noGroupKeysLeaveAnEmptyWeb() {
        QFETCH(bool, side);
        RiRoleSheet sheet;
        sheet.gamesInWindow = 9;
        sheet.stats = {stat(QStringLiteral("not_a_group_key"), 6, true, RiVerdict::strength, 9)};
        Panel panel(sheet, RiRole::carry, 1460, side);
        panel.hover(QStringLiteral("not_a_group_key"));
        QVERIFY(panel.view->groups().empty());
        QVERIFY(panel.view->flat().empty());
        QVERIFY(panel.view->targets().empty());
        QVERIFY(!panel.view->detailCard());
        QCOMPARE(panel.view->isSideBySide(), side);
        QVERIFY(panel.view->isAncestorOf(panel.core));
        QCOMPARE(panel.core->parentWidget(), panel.view->webStack());
        QVERIFY(panel.core->isVisible());
        QVERIFY(panel.view->legend() && panel.view->legend()->isVisible());
        QVERIFY(panel.view->brackets() && panel.view->brackets()->isVisible());
    }

    // With a role card: the stage with a 340 side and a 380 minimum, the card over the side's top;
    // the core moves between the layouts and is never made again.
    void sideBySideOnTheStage() {
        const RoleInsightsData data = fixture("carry_every_group.json");
        Panel panel(*data.sheetFor(RiRole::carry), RiRole::carry, 1460, true);
        QVERIFY(panel.view->isSideBySide());
        RiWebStage* stage = panel.view->stage();
        QCOMPARE(stage->config().sideWidth, 340.0);
        QCOMPARE(stage->config().minimumSideHeight, std::optional<double>(380));
        // The side box is as high as the web but not below 380, so a small web doesn't squeeze the
        // role card.
        QVERIFY(stage->sideBox()->height() >= std::max(380, panel.view->webStack()->height()));
        QCOMPARE(panel.core->parentWidget(), panel.view->webStack());

        panel.pin(panel.view->flat()[0].key);
        RiPerfDetailCard* card = panel.view->detailCard();
        QVERIFY(card);
        // In this layout the card is a child of the side box, at its corner and as wide as the
        // box, instead of 244 wide beside the web.
        QCOMPARE(card->parentWidget(), stage->sideBox());
        QCOMPARE(card->geometry().topLeft(), QPoint(0, 0));
        QCOMPARE(card->width(), stage->sideBox()->width());
        QVERIFY(card->isPinned());

        RiWebCore* core = panel.core;
        // Goes to the stand-alone layout and back. Each time the core must have moved into the web
        // stack now in use, which is asked for afresh.
        panel.setSide(false);
        QVERIFY(!panel.view->isSideBySide());
        QCOMPARE(panel.core, core);
        QCOMPARE(core->parentWidget(), panel.view->webStack());
        panel.setSide(true);
        QCOMPARE(core->parentWidget(), panel.view->webStack());
        QVERIFY(panel.view->stage()->isAncestorOf(core));
        // One bake over all three layouts: the core was moved, and its logo was not drawn again.
        QCOMPARE(core->logoBakeCount(), 1);
    }

    // The core is the panel's: a view that goes hands it back.
    void aViewThatGoesHandsTheCoreBack() {
        const RoleInsightsData data = fixture("carry_every_group.json");
        auto panel = std::make_unique<Panel>(*data.sheetFor(RiRole::carry), RiRole::carry, 1460);
        // Qt deletes children with their parent, so a core still inside the view would be gone and
        // this pointer null.
        QPointer<RiWebCore> core = panel->core;
        delete panel->view;
        // Keeps ~Panel() from deleting the view a second time; it still deletes the core, which
        // has no parent any more.
        panel->view = nullptr;
        QVERIFY(!core.isNull());
        QVERIFY(!core->parentWidget());
    }
};

VEXARIN_TEST(RiPerfViewTest)
#include "tst_ri_perf_view.moc"
