/*
 * Tests the building blocks that the phase views share: number and verdict formatting, phase
 * titles and keys, the frame that stacks the phases, and the header, sub-block and row layouts.
 * The formatting tests are plain calls. The layout tests place widgets in a real window, show it
 * and wait until it is exposed before reading any geometry, because positions are not settled
 * earlier. Simple named markers stand in for real phase content, so a failure points at the kit
 * and not at a role's view.
 */
#include "test_registry.h"

#include "core/json/json_read.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/pga/phase/phase_kit.h"

#include <QFile>
#include <QLocale>
#include <QTest>

namespace {
Json hardSupportJson() {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_hard_support.json"));
    if (!f.open(QIODevice::ReadOnly)) return Json::object();
    return jr::parseJsonObject(f.readAll());
}

// The widget is returned without a parent, so whoever receives it must take ownership. The minimum
// height gives a layout something to place, since an empty widget asks for no room of its own.
QWidget* marker(const char* name) {
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    w->setMinimumHeight(40);
    return w;
}
}  // namespace

class PhaseKitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fmtN_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        // The rows sit on both sides of each grouping step. The minus sign must not count as a
        // digit: -999 has three digits and gets no comma, -1000 becomes -1,000.
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("-999") << qint64(-999) << "-999";
        QTest::newRow("1000") << qint64(1000) << "1,000";
        QTest::newRow("-1000") << qint64(-1000) << "-1,000";
        QTest::newRow("1234567") << qint64(1234567) << "1,234,567";
        QTest::newRow("1000000") << qint64(1000000) << "1,000,000";
        QTest::newRow("-1234567") << qint64(-1234567) << "-1,234,567";
    }
    void fmtN() {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        // The leading :: is needed because this slot has the same name as the free function;
        // without it the name would resolve to the slot itself, which takes no arguments.
        QCOMPARE(::fmtN(n), text);
    }

    void laneVerdict_data() {
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        QTest::newRow("won") << QVariant(QStringLiteral("won")) << "WON" << int(PhaseTone::up);
        // Matching ignores case and the output is in capitals, whatever the case of the input.
        QTest::newRow("Won mixed case") << QVariant(QStringLiteral("wOn")) << "WON" << int(PhaseTone::up);
        QTest::newRow("LOST") << QVariant(QStringLiteral("LOST")) << "LOST" << int(PhaseTone::down);
        QTest::newRow("draw") << QVariant(QStringLiteral("draw")) << "DRAW" << int(PhaseTone::flat);
        // An empty string is still a valid QVariant and reaches the helper as an empty optional
        // string, while the next row's invalid QVariant becomes nullopt. Both must give a dash in
        // the flat tone.
        QTest::newRow("empty") << QVariant(QString()) << "\u2014" << int(PhaseTone::flat);
        QTest::newRow("absent") << QVariant() << "\u2014" << int(PhaseTone::flat);
    }
    void laneVerdict() {
        QFETCH(QVariant, result);
        QFETCH(QString, text);
        QFETCH(int, tone);
        const std::optional<QString> in = result.isValid() ? std::optional<QString>(result.toString()) : std::nullopt;
        const PhaseLaneVerdict v = phaseLaneVerdict(in);
        QCOMPARE(v.text, text);
        QCOMPARE(int(v.tone), tone);
        // The flat tone uses the edge colour, so a draw and a missing result look alike apart from
        // the text.
        QCOMPARE(phaseToneColour(v.tone), v.tone == PhaseTone::up ? pga_colour::c(pga_colour::good)
                                                : v.tone == PhaseTone::down ? pga_colour::c(pga_colour::bad)
                                                                            : pga_colour::c(pga_colour::edge));
    }

    void phaseTitlesUseEnDashAndMiddleDot() {
        QCOMPARE(phaseInfo(PhaseSlot::mid).title, QString::fromUtf8("PHASE 2 \u00B7 10\u201330 MIN"));
        // These keys are the same strings that index phase_wise_stats in the JSON, so they use a
        // plain hyphen while the visible titles use an en dash. The two must not be unified.
        QCOMPARE(phaseInfo(PhaseSlot::early).modelKey, std::string_view("0-10_min"));
        QCOMPARE(phaseInfo(PhaseSlot::late).modelKey, std::string_view("30+_min"));
        QCOMPARE(phaseInfo(PhaseSlot::late).name, QStringLiteral("Late game"));
    }

    void phaseMarkedEmptyShowsPhaseEmptyForThatPhaseOnly() {
        Json j = hardSupportJson();
        j["phase_wise_stats"]["10-30_min"] = Json{{"Empty", "Match ended before this phase"}};
        const PGADetailsModel model = PGADetailsModel::fromJson(j);
        std::vector<PhaseSlot> built;
        // The callback is given a slot only when that phase has stats of the requested type.
        // Recording the slots shows both which phases were built and in what order.
        PhaseFrame* frame = PhaseFrame::build<HardSupportPhaseStats>(model.phaseWiseStats(), [&](PhaseSlot slot, const HardSupportPhaseStats&) {
            built.push_back(slot);
            return marker(slot == PhaseSlot::early ? "early" : "late");
        });
        // The frame has no parent, so this pointer owns it; deleting it also deletes the phase
        // widgets parented under it.
        std::unique_ptr<QWidget> owner(frame);
        QCOMPARE(built, (std::vector<PhaseSlot>{PhaseSlot::early, PhaseSlot::late}));
        const auto empties = frame->findChildren<PhaseEmpty*>();
        // Exactly one empty block must appear, carrying the mid title and the reason from the
        // JSON, while the two neighbours keep their built widgets.
        QCOMPARE(empties.size(), 1);
        QCOMPARE(empties[0]->title(), QString::fromUtf8("PHASE 2 \u00B7 10\u201330 MIN"));
        QCOMPARE(empties[0]->shownText(), QStringLiteral("Mid game \u00B7 Match ended before this phase"));
        QVERIFY(frame->findChild<QWidget*>(QStringLiteral("early")));
        QVERIFY(frame->findChild<QWidget*>(QStringLiteral("late")));
    }

    void statsOfAnotherRoleShowPhaseEmpty() {
        const PGADetailsModel model = PGADetailsModel::fromJson(hardSupportJson());
        int built = 0;
        // The template argument names the stats type wanted. The model holds hard-support stats,
        // so asking for the mid type matches no phase: the builder is not called and each of the
        // three slots falls back to an empty block.
        std::unique_ptr<PhaseFrame> frame(PhaseFrame::build<MidPhaseStats>(model.phaseWiseStats(), [&](PhaseSlot, const MidPhaseStats&) {
            ++built;
            return marker("x");
        }));
        QCOMPARE(built, 0);
        QCOMPARE(frame->findChildren<PhaseEmpty*>().size(), 3);
    }

    void threeEmptyPhasesStackThreeMarginsAndNothingElse() {
        QWidget window;
        window.resize(800, 600);
        // A null widget in a slot asks the frame to put an empty block there, so this gives three
        // empties without any model.
        auto* frame = new PhaseFrame({nullptr, nullptr, nullptr}, &window);
        // The frame gets just the height it asks for, since spare height could be shared out
        // between the blocks and spoil the exact positions compared below. heightForWidth is not
        // positive when a widget does not support it, hence the size hint as second choice.
        frame->setGeometry(0, 0, 800, frame->heightForWidth(800) > 0 ? frame->heightForWidth(800) : frame->sizeHint().height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto empties = frame->findChildren<PhaseEmpty*>();
        QCOMPARE(empties.size(), 3);
        QCOMPARE(frame->findChildren<PhaseV3Shell*>().size(), 0);
        // Each block follows the previous one's 14 px margin directly: no gaps of the frame's own.
        const int text = empties[0]->findChild<KitText*>(QStringLiteral("phase-empty-text"))->geometry().bottom();
        // The margin lies inside the empty block, below its text, and scales with the zoom. That
        // is why the blocks themselves can touch.
        QVERIFY(empties[0]->height() - text > 14 * UiMetrics::of(frame).zoom);
        // QRect::bottom() is the last row inside the rectangle, so the next free row is bottom() +
        // 1. Equality means there is no spacing between the two blocks.
        QCOMPARE(empties[1]->y(), empties[0]->geometry().bottom() + 1);
        QCOMPARE(empties[2]->y(), empties[1]->geometry().bottom() + 1);
    }

    void shellsAreFollowedBy14pxExceptTheLast() {
        QWidget window;
        window.resize(600, 700);
        auto* frame = new PhaseFrame({marker("a"), marker("b"), marker("c")}, &window);
        frame->setGeometry(0, 0, 600, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* a = frame->findChild<QWidget*>(QStringLiteral("a"));
        auto* b = frame->findChild<QWidget*>(QStringLiteral("b"));
        auto* c = frame->findChild<QWidget*>(QStringLiteral("c"));
        // Unlike the empty blocks, real content carries no margin of its own here, so the gap must
        // show up between the widgets. It is rounded to whole pixels after scaling; at a zoom of 1
        // it is 14.
        const int gap = qRound(14 * UiMetrics::of(frame).zoom);
        QCOMPARE(b->y() - (a->geometry().bottom() + 1), gap);
        QCOMPARE(c->y() - (b->geometry().bottom() + 1), gap);
        QCOMPARE(a->width(), 600);
    }

    void upperCaseIgnoresTheLocale() {
        // A default-constructed QLocale is a copy of the current default, kept so that it can be
        // put back.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
        PhaseSubHeader header(QStringLiteral("Lane Supplemental"));
        // The default locale is shared by the whole process. It is restored before the comparison
        // because a failing QCOMPARE returns at once and would leave the Turkish locale in force
        // for later tests.
        QLocale::setDefault(before);
        QCOMPARE(header.text(), QStringLiteral("LANE SUPPLEMENTAL"));
    }

    void subBlockCentresOnlyWithATrailingComponent() {
        QWidget window;
        window.resize(500, 300);
        auto* plain = new PhaseSubBlock(QStringLiteral("Vision"), marker("child"), nullptr, &window);
        auto* trailing = marker("legend");
        // A fixed height keeps the layout from stretching the trailing widget, so its centre is a
        // fair reference for the title row.
        trailing->setFixedHeight(40);
        auto* withLegend = new PhaseSubBlock(QStringLiteral("Buyback Readiness"), marker("child2"), trailing, &window);
        plain->setGeometry(0, 0, 500, 120);
        withLegend->setGeometry(0, 130, 500, 160);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!plain->centresTitleRow());
        QVERIFY(withLegend->centresTitleRow());
        auto* header = withLegend->findChild<PhaseSubHeader*>();
        // The header and the trailing widget may have different parents, so both centres are
        // mapped into the block before they are compared. One pixel of difference is allowed for
        // rounding when heights are odd and even.
        const QPoint h = header->mapTo(withLegend, header->rect().center());
        const QPoint t = trailing->mapTo(withLegend, trailing->rect().center());
        QVERIFY(std::abs(h.y() - t.y()) <= 1);
    }

    void shellHeaderStandsOnOneBaseline() {
        QWidget window;
        window.resize(600, 200);
        auto* shell = new PhaseV3Shell(QStringLiteral("PHASE 1 \u00B7 0\u201310 MIN"), QStringLiteral("Laning \u00B7 Protect & deny"), {marker("x")}, &window);
        shell->setGeometry(0, 0, 600, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* header = shell->findChild<PhaseRunsLine*>(QStringLiteral("phase-shell-header"));
        const std::vector<double> b = header->baselines();
        // There is one baseline per text run, title and subtitle. They must be equal although the
        // runs are separate pieces of text.
        QCOMPARE(b.size(), size_t(2));
        QCOMPARE(b[0], b[1]);
        // The runs are joined without a separator, so MIN and Laning meet directly; the visible
        // space between them is not part of the text.
        QCOMPARE(header->plainText(), QString::fromUtf8("PHASE 1 \u00B7 0\u201310 MINLaning \u00B7 Protect & deny"));
    }

    void row2HeroSplitsThirteenToTen() {
        // The gap comes off first: 1162 - 12 leaves 1150, shared 13 to 10 as 650 and 500. Each
        // pair is start and width, so the second starts at 650 + 12 = 662. For 412 the halves are
        // 200 and the second starts at 212.
        const auto s = PhaseFlexRow::spans(1162, {13, 10}, 12);
        QCOMPARE(s.size(), size_t(2));
        QCOMPARE(s[0], std::make_pair(0, 650));
        QCOMPARE(s[1], std::make_pair(662, 500));
        const auto even = PhaseFlexRow::spans(412, {1, 1}, 12);
        QCOMPARE(even[0].second, 200);
        QCOMPARE(even[1], std::make_pair(212, 200));
    }

    void rowsStretchToTheTallerChild() {
        QWidget window;
        window.resize(600, 400);
        auto* left = marker("l");
        left->setMinimumHeight(30);
        auto* right = marker("r");
        right->setMinimumHeight(90);
        auto* row = new PhaseRow2Even(left, right, &window);
        // The children ask for 30 and 90, and the row's own height must come out as the larger.
        // The shorter child is then stretched to 90 as well, so both cards end on the same line.
        row->setGeometry(0, 0, 600, row->heightForWidth(600));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(row->height(), 90);
        QCOMPARE(left->height(), 90);
        QCOMPARE(right->height(), 90);
    }
};

VEXARIN_TEST(PhaseKitTest)
#include "tst_phase_kit.moc"
