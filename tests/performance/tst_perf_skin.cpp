// The performance skin atoms: meter fill and tick placement, tag text and colours, and the chip's
// shape, glow and label colour as the group's highlight travels.
#include "test_registry.h"

#include "presentation/widgets/performance/perf_skin.h"
#include "ui/theme/ui_scale.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace PerfSkin;

namespace {
// Builds the colour with fromRgba because the QColor constructor that takes a QRgb ignores alpha.
// The neutral tag edge, 0x29FFFFFF, would then turn into solid white and its comparison would
// fail.
QRgb rgba(unsigned v) { return QColor::fromRgba(v).rgba(); }

// Searches at any depth, so ticks sitting inside the tick strip are found too. The result follows
// child order, which lets the placement test compare the marks with the expected lefts index by
// index.
QList<QWidget*> ticksOf(PerfMeter& meter) { return meter.findChildren<QWidget*>(QStringLiteral("perf-meter-tick")); }
}  // namespace

// Qt Test runs each slot once per row of the _data slot that shares its name, so a new case is a
// new row. Slots without a _data partner run once.
class PerfSkinTest : public QObject {
    Q_OBJECT
private slots:
    void meterClampsItsValue_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("shown");
        QTest::newRow("over full") << 1.4 << 1.0;
        QTest::newRow("below empty") << -0.2 << 0.0;
        QTest::newRow("three quarters") << 0.75 << 0.75;
        // NaN makes both value < 0 and value > 1 false, so a clamp built on those two tests alone
        // would let it through. The row requires an empty bar instead.
        QTest::newRow("not a number") << std::nan("") << 0.0;
    }
    void meterClampsItsValue() {
        QFETCH(double, value);
        QFETCH(double, shown);
        PerfMeterConfig cfg;
        cfg.value = value;
        cfg.color = QColor::fromRgba(0xFF44D37A);
        QWidget host;
        host.resize(400, 100);
        // The meter lives on the heap because its parent, the host on the stack, deletes it at the
        // end of the slot.
        auto* w = new PerfMeter(cfg, &host);
        w->setGeometry(0, 0, 200, w->sizeHint().height());
        host.show();
        PerfMeter& meter = *w;
        QCOMPARE(meter.clampedValue(), shown);
        // Reads the painted result as well as the clamped number. With a bar 200 wide, a value of
        // 0.75 fills up to x = 150, so column 3 has the fill colour and column 197 does not. The
        // columns are image pixels and assume one per widget pixel.
        const QImage img = meter.grab().toImage();
        const int y = img.height() / 2;
        // The fill reaches the right edge exactly when full, and is absent when empty.
        QCOMPARE(img.pixel(197, y) == rgba(0xFF44D37A), shown == 1.0);
        QCOMPARE(img.pixel(3, y) == rgba(0xFF44D37A), shown > 0.0);
    }

    void meterPlacesTicksByAlignment_data() {
        QTest::addColumn<std::vector<double>>("ticks");
        QTest::addColumn<QList<int>>("lefts");
        // The meter is 201 wide, so a tick's left is its fraction times 200, which leaves one
        // pixel of room for the tick at 1.0. Thus 0.5 lands at 100, while 1.3 and -0.5 are held at
        // the ends, 200 and 0.
        QTest::newRow("ends and middle") << std::vector<double>{0.0, 0.5, 1.0} << QList<int>{0, 100, 200};
        QTest::newRow("past the end") << std::vector<double>{1.3} << QList<int>{200};
        QTest::newRow("before the start") << std::vector<double>{-0.5} << QList<int>{0};
    }
    void meterPlacesTicksByAlignment() {
        QFETCH(std::vector<double>, ticks);
        QFETCH(QList<int>, lefts);
        PerfMeterConfig cfg;
        cfg.value = 0.4;
        cfg.height = 4;
        cfg.ticks = ticks;
        QWidget host;
        host.resize(400, 100);
        auto* shown = new PerfMeter(cfg, &host);
        shown->setGeometry(0, 0, 201, shown->sizeHint().height());
        host.show();
        PerfMeter& meter = *shown;
        // The zoom is read from the shown meter itself, so the expected sizes round with the same
        // factor the widget uses.
        const double z = UiMetrics::of(&meter).zoom;
        QVERIFY(meter.tickStrip());
        // Bar and strip are rounded separately and then added. At a zoom of 1.1 they would be 4.4
        // and 2.2, giving 4 + 2 = 6, whereas rounding the sum 6.6 would give 7 and leave the strip
        // misaligned.
        QCOMPARE(meter.height(), qRound(4 * z) + qRound(2 * z));
        QCOMPARE(meter.tickStrip()->geometry().top(), qRound(4 * z));
        const QList<QWidget*> marks = ticksOf(meter);
        QCOMPARE(marks.size(), lefts.size());
        for (int i = 0; i < marks.size(); ++i) {
            QCOMPARE(marks[i]->x(), lefts[i]);
            QCOMPARE(marks[i]->height(), qRound(2 * z));
        }
    }

    // With no ticks configured the strip is not created at all, so the height is the bar's 3
    // layout pixels with nothing added beneath.
    void meterWithoutTicksIsTheBarAlone() {
        PerfMeterConfig cfg;
        cfg.height = 3;
        PerfMeter meter(cfg);
        meter.resize(120, meter.sizeHint().height());
        QVERIFY(!meter.tickStrip());
        QVERIFY(ticksOf(meter).isEmpty());
        QCOMPARE(meter.height(), qRound(3 * UiMetrics::of(&meter).zoom));
    }

    void tagTextAndColours_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<unsigned>("ink");
        QTest::addColumn<unsigned>("edge");
        // Neutral is the row whose edge differs from its ink: a translucent white border around
        // grey text. The radiant and dire rows use one colour for both. The tone is passed as an
        // int and cast back when the tag is built.
        QTest::newRow("count kept") << "3/5" << true << int(PerfTone::neutral) << "3/5" << 0xFF8FA6C4u << 0x29FFFFFFu;
        QTest::newRow("word upper-cased") << "Cleared" << false << int(PerfTone::radiant) << "CLEARED" << 0xFF44D37Au << 0xFF44D37Au;
        QTest::newRow("wins") << "12W" << true << int(PerfTone::radiant) << "12W" << 0xFF44D37Au << 0xFF44D37Au;
        QTest::newRow("missed") << "Missed" << false << int(PerfTone::dire) << "MISSED" << 0xFFFF4D4Du << 0xFFFF4D4Du;
    }
    void tagTextAndColours() {
        QFETCH(QString, text);
        QFETCH(bool, numeric);
        QFETCH(int, tone);
        QFETCH(QString, shown);
        QFETCH(unsigned, ink);
        QFETCH(unsigned, edge);
        PerfTag tag(text, numeric, PerfTone(tone));
        QCOMPARE(tag.shownText(), shown);
        QCOMPARE(tag.textColor().rgba(), rgba(ink));
        QCOMPARE(tag.borderColor().rgba(), rgba(edge));
        // Tabular figures follow the numeric flag and not the characters in the text, so a caller
        // has to set the flag for counts.
        QCOMPARE(tag.textStyle(1.0).tabularFigures(), numeric);
        QCOMPARE(tag.textStyle(1.0).fontSize, 10.0);
        // One line however long: the tag is as wide as its text.
        PerfTag longTag(text.repeated(8), numeric, PerfTone(tone));
        QCOMPARE(longTag.sizeHint().height(), tag.sizeHint().height());
        // The bound is twice the width and not eight times, because padding around the text does
        // not grow with it. Wrapping or eliding would break this check or the equal heights above.
        QVERIFY(longTag.sizeHint().width() > tag.sizeHint().width() * 2);
    }

    void toneTextsAndEdges() {
        QCOMPARE(perfToneText(PerfTone::warn), QStringLiteral("PerfTone.warn"));
        QCOMPARE(perfToneEdgeColor(PerfTone::signal).rgba(), perfToneColor(PerfTone::signal).rgba());
        // Neutral is the exception to the rule checked just before, where a tone's edge is the
        // tone's own colour.
        QVERIFY(perfToneEdgeColor(PerfTone::neutral) != perfToneColor(PerfTone::neutral));
    }

    void eyebrowIsOneUpperCasedLine() {
        QWidget host;
        auto* shown = new PerfEyebrow(QStringLiteral("Overall stats across every role you have played this season"), PerfColors::c(PerfColors::eyebrow), &host);
        // At 80 pixels the sentence cannot fit, which forces the choice between wrapping and
        // eliding. The geometry has to be set before the layout is read, since the layout depends
        // on the width.
        shown->setGeometry(0, 0, 80, shown->sizeHint().height());
        const PerfEyebrow& eyebrow = *shown;
        // Eliding affects only what is laid out: text() still returns the whole sentence,
        // upper-cased.
        QCOMPARE(eyebrow.text(), QStringLiteral("OVERALL STATS ACROSS EVERY ROLE YOU HAVE PLAYED THIS SEASON"));
        const KitTextLayout l = eyebrow.currentLayout();
        QCOMPARE(int(l.lines.size()), 1);
        QVERIFY(l.elided);
    }

    void chipShapeByHeight_data() {
        QTest::addColumn<double>("height");
        QTest::addColumn<QSizeF>("cut");
        QTest::addColumn<double>("bar");
        // The verdict bar is 12 shorter than the chip: 36 gives 24, 40 gives 28 and 32 gives 20.
        // The corner cut does not scale that way; 36 and 40 share one size and 32 takes a smaller
        // one.
        QTest::newRow("36") << 36.0 << QSizeF(6, 11) << 24.0;
        QTest::newRow("40") << 40.0 << QSizeF(6, 11) << 28.0;
        QTest::newRow("32") << 32.0 << QSizeF(4, 7) << 20.0;
    }
    void chipShapeByHeight() {
        QFETCH(double, height);
        QFETCH(QSizeF, cut);
        QFETCH(double, bar);
        PerfChipConfig cfg;
        cfg.label = QStringLiteral("Carry");
        cfg.height = height;
        cfg.verdictColor = QColor::fromRgba(0xFF44D37A);
        PerfChip chip(cfg);
        const double z = UiMetrics::of(&chip).zoom;
        QCOMPARE(chip.height(), qRound(height * z));
        QCOMPARE(PerfChip::cutFor(height), cut);
        // The cut is compared without the zoom, unlike the chip and bar heights, so the sweep's
        // shape holds layout units.
        QCOMPARE(chip.sweep()->config().shape.cutSize(), cut);
        QVERIFY(chip.verdictBar());
        QCOMPARE(chip.verdictBar()->objectName(), QStringLiteral("perf-chip-verdict-bar"));
        QCOMPARE(chip.verdictBar()->height(), qRound(bar * z));
        QCOMPARE(chip.body()->objectName(), QStringLiteral("perf-chip-body"));
    }

    void chipWithoutVerdictHasNoBar() {
        PerfChipConfig cfg;
        cfg.label = QStringLiteral("Mid");
        PerfChip chip(cfg);
        QVERIFY(!chip.verdictBar());
        QVERIFY(chip.findChildren<QWidget*>(QStringLiteral("perf-chip-verdict-bar")).isEmpty());
    }

    void selectedChipHasNoHoverGlow() {
        PerfChipConfig cfg;
        cfg.label = QStringLiteral("Carry");
        cfg.selected = true;
        PerfChip chip(cfg);
        // The hovered state is set straight on the chip's state controller, so the test needs
        // neither a shown window nor a real pointer.
        chip.states()->update(WidgetState::hovered, true);
        QCOMPARE(chip.hoverGlow(), 0.0);
        QCOMPARE(chip.labelColor().rgba(), rgba(0xFF04101F));
        QCOMPARE(chip.borderColor().rgba(), rgba(0xFF3D8BFF));
        QCOMPARE(chip.focusColor().rgba(), rgba(0xFF3D8BFF));
        QVERIFY(chip.glowShown());
        cfg.selected = false;
        // Replacing the configuration keeps the hovered state set earlier. That is why the glow,
        // suppressed while selected, is at 1.0 straight after deselection with no second hover.
        chip.setChipConfig(cfg);
        QCOMPARE(chip.hoverGlow(), 1.0);
        QVERIFY(!chip.glowShown());
        QCOMPARE(chip.focusColor().rgba(), rgba(0xFF8FA6C4));
        QCOMPARE(chip.labelColor().rgba(), rgba(0xFFC5DCFF));
        QCOMPARE(chip.borderColor().rgba(), rgba(0xFF8FA6C4));
    }

    void mutedChipKeepsItsDimLabelWhenHovered() {
        PerfChipConfig cfg;
        cfg.label = QStringLiteral("Offlane");
        cfg.muted = true;
        PerfChip chip(cfg);
        QCOMPARE(chip.labelColor().rgba(), rgba(0xFF7088A8));
        chip.states()->update(WidgetState::hovered, true);
        QVERIFY(chip.isActive());
        // Hover would give an ordinary chip the brighter label 0xFFC5DCFF, but muted takes
        // precedence for the label. The border still reacts, so the chip shows that it can be
        // used.
        QCOMPARE(chip.labelColor().rgba(), rgba(0xFF7088A8));
        QCOMPARE(chip.borderColor().rgba(), rgba(0xFF8FA6C4));
    }

    void chipIsOneAccessibleButtonWithItsSelection() {
        PerfChipConfig cfg;
        cfg.label = QStringLiteral("Carry");
        cfg.selected = true;
        int taps = 0;
        cfg.onTap = [&] { ++taps; };
        PerfChip chip(cfg);
        chip.show();
        // The window must be exposed before input is sent, so that the click and the key press
        // reach a chip that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&chip));
        QTest::mouseClick(&chip, Qt::LeftButton, {}, chip.rect().center());
        QCOMPARE(taps, 1);
        // Space has to run the same callback as the click, taking the count from 1 to 2, so the
        // chip works from the keyboard.
        QTest::keyClick(&chip, Qt::Key_Space);
        QCOMPARE(taps, 2);
        QCOMPARE(chip.accessibleName(), QStringLiteral("Carry"));
    }

    void travellingSweepLightsPassedChipsAndHoldsTheDestinationGlow() {
        // The relay is declared before the chips because their slots point at it. Locals are
        // destroyed in reverse order, so the chips go first and never hold a dangling pointer.
        SweepRelay relay;
        std::vector<std::unique_ptr<PerfChip>> chips;
        const auto rebuild = [&](int selected) {
            // The relay is told of the new selection before any chip is configured, because
            // directionFor is asked while each configuration is built.
            relay.select(selected, nullptr);
            for (int i = 0; i < 4; ++i) {
                PerfChipConfig cfg;
                cfg.label = QStringLiteral("Role %1").arg(i);
                cfg.key = QStringLiteral("role-chip");
                cfg.selected = i == selected;
                cfg.slot = SweepSlot{&relay, i};
                cfg.direction = relay.directionFor(cfg.selected);
                // The first call creates the chips and later calls reconfigure the same objects,
                // as a rebuilt list would, so a sweep runs across existing widgets.
                if (int(chips.size()) <= i) chips.push_back(std::make_unique<PerfChip>(cfg));
                else chips[i]->setChipConfig(cfg);
            }
        };
        rebuild(0);
        // Moving from 0 to 3 makes the highlight pass over chips 1 and 2; chip 1 is the one
        // watched below.
        rebuild(3);
        QVERIFY(relay.isSweeping());
        bool sawPassedLit = false;
        // The last step is 300 / 320 = 0.9375, so every sample is taken before the sweep has
        // finished.
        for (int ms = 0; ms <= 300; ms += 10) {
            relay.freezeAt(ms / 320.0);
            // The expected state comes from the relay's own cue, so the test demands agreement
            // between chip and relay and fixes no moment for the highlight.
            const bool lit = relay.cueFor(1).lit;
            QCOMPARE(chips[1]->isLit(), lit);
            QCOMPARE(chips[1]->labelColor().rgba(), rgba(lit ? 0xFF04101F : 0xFF8FA6C4));
            sawPassedLit = sawPassedLit || lit;
            // The destination is selected but casts no glow while the highlight is on its way.
            QVERIFY(!chips[3]->glowShown());
            QVERIFY(chips[3]->surface()->statesController());
        }
        // Without this the loop would also pass if chip 1 had never been lit.
        QVERIFY(sawPassedLit);
        // The sweep ends: the highlight has arrived and the destination glows.
        relay.controller().start();
        // Jumping to the full duration completes the sweep at once, with no waiting in real time.
        relay.controller().setCurrentTime(relay.controller().duration());
        QVERIFY(!relay.isSweeping());
        QVERIFY(chips[3]->glowShown());
        QVERIFY(!chips[1]->isLit());
    }
};

VEXARIN_TEST(PerfSkinTest)
#include "tst_perf_skin.moc"
