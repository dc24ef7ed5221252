/*
 * Drives the callout settings controls the way a user would and checks what they show and report.
 * Each test gets a fresh, exposed window that parents widgets and hosts overlays. The time picker
 * tests share one path: a call returns a pending task, openPicker fetches the dialog from the
 * window's top overlay route, a click closes it, and the task is awaited last. Awaiting earlier
 * would block, because the click that produces the answer comes from the same thread. Table-driven
 * tests read their rows from the function with the same name plus _data.
 */
#include "test_registry.h"

#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/settings/callout_controls.h"

#include <QCoroTask>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

namespace {
// Relies on the picker call having opened its route before it returned the task, so no event loop
// has to run in between. Gives null when no overlay is open or when the top one holds no picker.
MmssPickerDialog* openPicker(QWidget* window) {
    OverlayRoute* route = OverlayHost::of(window)->topRoute();
    return route ? route->findChild<MmssPickerDialog*>() : nullptr;
}
}  // namespace

class CalloutControlsTest : public QObject {
    Q_OBJECT
    QWidget* m_window = nullptr;

private slots:
    // Qt Test calls this before each test function and again before each data row, so no overlay
    // or focus carries over from one row to the next.
    void init() {
        m_window = new QWidget;
        m_window->resize(1000, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    // Deleting the window also deletes children made with new, such as the picker fields. Widgets
    // a test keeps on the stack have left the window by now, since they are destroyed when the
    // test function returns.
    void cleanup() {
        delete m_window;
        m_window = nullptr;
    }

    // ---- role selector ----

    void roleTaps_data() {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QString>("tap");
        QTest::addColumn<QStringList>("after");
        // Deselecting the last role must not report an empty list; it falls back to "all".
        QTest::newRow("carry, tap carry") << QStringList{"carry"} << "carry" << QStringList{"all"};
        // A specific role replaces "all" instead of joining it.
        QTest::newRow("all, tap mid") << QStringList{"all"} << "mid" << QStringList{"mid"};
        QTest::newRow("empty, tap offlane") << QStringList{} << "offlane" << QStringList{"offlane"};
        // List comparison depends on order, so the newly tapped role has to come after those
        // already chosen.
        QTest::newRow("carry, tap mid") << QStringList{"carry"} << "mid" << QStringList{"carry", "mid"};
        QTest::newRow("mid, tap all") << QStringList{"mid"} << "all" << QStringList{"all"};
    }
    void roleTaps() {
        QFETCH(QStringList, roles);
        QFETCH(QString, tap);
        QFETCH(QStringList, after);
        // No row expects an empty list, so a tap that never reaches the callback fails the last
        // comparison.
        QStringList got;
        CalloutRoleSelector sel(roles, [&got](const QStringList& r) { got = r; }, m_window);
        sel.resize(700, 120);
        sel.show();
        // An empty role list counts as "all", so the "all" chip starts selected for both {} and
        // {"all"}.
        QCOMPARE(sel.chipFor(QStringLiteral("all"))->config().selected, roles.isEmpty() || roles.contains(QStringLiteral("all")));
        SettingsChip* chip = sel.chipFor(tap);
        QVERIFY(chip);
        QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(got, after);
    }

    void roleSelectorTexts() {
        QCOMPARE(CalloutRoleSelector::hintText(),
                 QStringLiteral("Which roles this reminder plays for. Pick specific positions so a support-only note never fires when you play carry. "
                                "\"All roles\" plays every match."));
        QCOMPARE(CalloutRoleSelector::roleChoices().size(), 6);
    }

    // ---- picker ----

    void pickerStartsAndAnswers_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("maxMinutes");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("answer");
        // 125 s splits into 2 * 60 + 5, so the wheels start at 2 and 5 and confirming gives 125
        // back.
        QTest::newRow("125 s") << 125 << 90 << 2 << 5 << 125;
        // 900 s is 15:00, past the limit, so the minute is held at 10 with second 0 and the answer
        // becomes 10 * 60 = 600.
        QTest::newRow("900 s, max 10") << 900 << 10 << 10 << 0 << 600;
        // Zero is a real answer: an optional holding 0, distinct from the empty optional a
        // cancelled picker gives.
        QTest::newRow("0 s") << 0 << 90 << 0 << 0 << 0;
    }
    void pickerStartsAndAnswers() {
        QFETCH(int, seconds);
        QFETCH(int, maxMinutes);
        QFETCH(int, minute);
        QFETCH(int, second);
        QFETCH(int, answer);
        auto task = showMmssPicker(m_window, seconds, QStringLiteral("Pick a time"), maxMinutes);
        MmssPickerDialog* dlg = openPicker(m_window);
        QVERIFY(dlg);
        QCOMPARE(dlg->minutesWheel()->index(), minute);
        QCOMPARE(dlg->secondsWheel()->index(), second);
        QTest::mouseClick(dlg->setButton(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(QCoro::waitFor(task), std::optional<int>(answer));
    }

    void pickerWithOneMinuteOffersUpTo159() {
        auto task = showMmssPicker(m_window, 30, QStringLiteral("Countdown"), 1);
        MmssPickerDialog* dlg = openPicker(m_window);
        // The limit bounds the minute wheel alone. With a limit of 1 it holds 0 and 1, while the
        // seconds still run from 00 to 59, which makes 1:59 the longest choice.
        QCOMPARE(dlg->minutesWheel()->count(), 2);
        QCOMPARE(dlg->minutesWheel()->itemText(1), QStringLiteral("1"));
        QCOMPARE(dlg->secondsWheel()->count(), 60);
        QCOMPARE(dlg->secondsWheel()->itemText(0), QStringLiteral("00"));
        QCOMPARE(dlg->secondsWheel()->itemText(59), QStringLiteral("59"));
        // Turning a wheel changes the choice at once, and no further than its ends.
        dlg->minutesWheel()->setFocus();
        // 30 s starts the minute wheel at 0, so the first press reaches the last entry and the
        // other four must change nothing.
        for (int i = 0; i < 5; ++i) QTest::keyClick(dlg->minutesWheel(), Qt::Key_Down);
        QCOMPARE(dlg->minutesWheel()->index(), 1);
        dlg->secondsWheel()->setIndex(59);
        // 1 * 60 + 59 = 119, read before the set button is pressed.
        QCOMPARE(dlg->chosenSeconds(), 119);
        QTest::mouseClick(dlg->setButton(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(QCoro::waitFor(task), std::optional<int>(119));
    }

    void pickerCancelAndOutsideTapAnswerNone_data() {
        QTest::addColumn<bool>("outside");
        QTest::newRow("cancel") << false;
        QTest::newRow("outside tap") << true;
    }
    void pickerCancelAndOutsideTapAnswerNone() {
        QFETCH(bool, outside);
        auto task = showMmssPicker(m_window, 90, QStringLiteral("t"));
        MmssPickerDialog* dlg = openPicker(m_window);
        // The click goes to the route itself near its corner, not to the dialog, which makes it a
        // tap outside.
        if (outside) QTest::mouseClick(OverlayHost::of(m_window)->topRoute(), Qt::LeftButton, {}, QPoint(2, 2));
        else QTest::mouseClick(dlg->cancelButton(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(QCoro::waitFor(task), std::optional<int>());
    }

    // ---- m:ss field ----

    void fieldOpensAtItsValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxMinutes");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("second");
        // Text that is no time opens the picker at 0:00 instead of refusing to open.
        QTest::newRow("letters") << QStringLiteral("ten") << 90 << 0 << 0;
        // The minute is cut from 25 to 10 but the seconds are kept, so the picker opens at 10:30,
        // not 10:00.
        QTest::newRow("25:30 at max 10") << QStringLiteral("25:30") << 10 << 10 << 30;
        // A number without a colon is read as seconds: 90 becomes 1:30.
        QTest::newRow("plain seconds") << QStringLiteral("90") << 90 << 1 << 30;
    }
    void fieldOpensAtItsValue() {
        QFETCH(QString, text);
        QFETCH(int, maxMinutes);
        QFETCH(int, minute);
        QFETCH(int, second);
        // The third value enables the field; disabledFieldIgnoresItsButton passes false there.
        auto* field = new MmssPickerField({QStringLiteral("At time"), maxMinutes, true, std::nullopt, std::nullopt}, m_window);
        field->setText(text);
        auto task = field->pickTime();
        MmssPickerDialog* dlg = openPicker(m_window);
        QVERIFY(dlg);
        QCOMPARE(dlg->minutesWheel()->index(), minute);
        QCOMPARE(dlg->secondsWheel()->index(), second);
        QTest::mouseClick(dlg->setButton(), Qt::LeftButton, {}, QPoint(5, 5));
        // The field takes the chosen time when the task finishes, so its text is read after this
        // wait.
        QCoro::waitFor(task);
        // Seconds are padded to two digits and minutes are not, so the "letters" row ends with
        // "0:00" in place of "ten".
        QCOMPARE(field->text(), QStringLiteral("%1:%2").arg(minute).arg(second, 2, 10, QLatin1Char('0')));
    }

    void disabledFieldIgnoresItsButton() {
        auto* field = new MmssPickerField({QStringLiteral("Until"), 90, false, std::nullopt, std::nullopt}, m_window);
        field->setText(QStringLiteral("1:00"));
        QCOMPARE(field->paintOpacity(), 0.45);
        QVERIFY(!field->editor()->isEnabled());
        // On a disabled field the task must finish without a dialog; with one open, nobody would
        // answer it and the wait below would not return.
        auto task = field->pickTime();
        QVERIFY(!OverlayHost::of(m_window)->topRoute());
        QCoro::waitFor(task);
        QCOMPARE(field->text(), QStringLiteral("1:00"));
    }

    // ---- icons ----

    void tintedIconPaintsOnlyItsColour() {
        for (const QString& name : CalloutIcon::drawingNames()) {
            QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
            // Starting fully transparent means that a pixel with alpha above 0 was put there by
            // the icon.
            img.fill(Qt::transparent);
            QPainter p(&img);
            CalloutIcon::paint(p, name, QRectF(0, 0, 48, 48), QColor::fromRgba(0xFF3D8BFF));
            p.end();
            int painted = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x) {
                    const QColor c = QColor::fromRgba(img.pixel(x, y));
                    // Skipping empty pixels also keeps the division by alpha below from dividing
                    // by zero.
                    if (c.alpha() == 0) continue;
                    ++painted;
                    // For this image format pixel() returns the stored, premultiplied value. At
                    // alpha 128 the red 0x3D (61) is stored as 31 and comes back as 62, hence the
                    // tolerance.
                    const QColor solid = QColor::fromRgba(qUnpremultiply(img.pixel(x, y)));
                    // Premultiplied storage rounds faint edge pixels; the allowance shrinks with alpha.
                    const int tol = 2 + 255 / c.alpha();
                    // The allowance is 3 at alpha 255 and 27 at alpha 10, so solid areas are held
                    // close to the colour while faint edges may drift.
                    QVERIFY2(std::abs(solid.red() - 0x3D) <= tol && std::abs(solid.green() - 0x8B) <= tol && std::abs(solid.blue() - 0xFF) <= tol,
                             qPrintable(QStringLiteral("%1 at %2,%3: %4 alpha %5").arg(name).arg(x).arg(y).arg(solid.name()).arg(c.alpha())));
                }
            // A drawing that painted nothing would pass the colour loop, so a minimum number of
            // touched pixels is required as well.
            QVERIFY2(painted > 40, qPrintable(name));
        }
    }

    void unknownIconFallsBackOrDrawsNothing() {
        QCOMPARE(CalloutIcon::resourceFor(QStringLiteral("57415")), CalloutIcon::resourceFor(QStringLiteral("add")));
        QCOMPARE(CalloutIcon::resourceFor(QStringLiteral("person")), std::optional<QString>(QStringLiteral(":/icons/person.svg")));
        QVERIFY(!CalloutIcon::resourceFor(QStringLiteral("no_such_icon")));
        // A name made of path parts is treated like an unknown one and gives no resource.
        QVERIFY(!CalloutIcon::resourceFor(QStringLiteral("../../etc/passwd")));
        QImage img(24, 24, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels; without this fill the alpha check below would
        // read leftovers.
        img.fill(Qt::transparent);
        QPainter p(&img);
        CalloutIcon::paint(p, QStringLiteral("no_such_icon"), QRectF(0, 0, 24, 24), Qt::red);
        p.end();
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) QCOMPARE(qAlpha(img.pixel(x, y)), 0);
    }

    // ---- add button, stepper, segment bar, rows ----

    void addButtonTooltipOnlyWhenDisabledWithAReason() {
        // An empty callback is what disables the button. The reason shows as a tooltip in that
        // state alone: without a reason, or with a working callback, there is none.
        QVERIFY(CalloutAddButton(QStringLiteral("Add"), {}, QStringLiteral("Full")).hasTooltip());
        QVERIFY(!CalloutAddButton(QStringLiteral("Add"), {}).hasTooltip());
        QVERIFY(!CalloutAddButton(QStringLiteral("Add"), [] {}, QStringLiteral("Full")).hasTooltip());
    }

    void stepperActsOnlyWhenEnabled() {
        // Both buttons raise the same counter, so a total of 1 proves that the disabled one added
        // nothing.
        int taps = 0;
        StepperButton on(QStringLiteral("add"), QStringLiteral("Fifteen seconds later"), true, [&taps] { ++taps; }, m_window);
        StepperButton off(QStringLiteral("remove"), QStringLiteral("Fifteen seconds earlier"), false, [&taps] { ++taps; }, m_window);
        on.show();
        off.show();
        QTest::mouseClick(&on, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(&off, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(taps, 1);
        QCOMPARE(on.accessibleName(), QStringLiteral("Fifteen seconds later"));
        QVERIFY(!off.isEnabled());
    }

    void segmentBarTellsItsRelayFirst() {
        // Declared before the bar, which is given its address, so that it is destroyed after the
        // bar.
        SweepRelay relay;
        int chosen = -1;
        CalloutSegmentBar bar({{QStringLiteral("callouts-tab-0"), QStringLiteral("Built-in"), QStringLiteral("record_voice_over_outlined")},
                               {QStringLiteral("callouts-tab-1"), QStringLiteral("Timed"), std::nullopt},
                               {QStringLiteral("callouts-tab-2"), QStringLiteral("Rules"), std::nullopt}},
                              0, &relay, [&chosen](int i) { chosen = i; }, m_window);
        bar.resize(600, 50);
        bar.show();
        // The bar reports its starting selection to the relay on its own, before a tap.
        QCOMPARE(relay.selectedIndex(), std::optional<int>(0));
        QCOMPARE(bar.chips()[1]->objectName(), QStringLiteral("callouts-tab-1"));
        QVERIFY(bar.chips()[0]->config().fitted && bar.chips()[0]->config().glow);
        // Chips share the width equally, whatever the label length and whether or not they have an
        // icon.
        QCOMPARE(bar.chips()[0]->width(), bar.chips()[2]->width());
        QTest::mouseClick(bar.chips()[2], Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(chosen, 2);
        bar.setSelectedIndex(2);
        // The sweep must be under way, and the target chip marked as arrived, as soon as
        // setSelectedIndex returns.
        QVERIFY(relay.isSweeping());
        QVERIFY(bar.chips()[2]->cue().arrived);
    }

    void ruleRowFrameAndLayout() {
        CalloutRuleRowFrame on(true, nullptr);
        CalloutRuleRowFrame off(false, nullptr);
        // The u suffix matches the unsigned type of rgba(), which QCOMPARE needs to be the same on
        // both sides.
        QCOMPARE(on.barColor().rgba(), 0xFF3D8BFFu);
        QCOMPARE(off.barColor().rgba(), 0xFF7088A8u);
        QVERIFY(on.findChild<QWidget*>(QStringLiteral("callout-row-edge-bar")));
        RuleRowLayoutConfig cfg;
        cfg.enabled = false;
        cfg.title = QStringLiteral("Runes");
        cfg.text = QStringLiteral("<b>Bounty</b> runes are up");
        cfg.subtitle = QStringLiteral("· at 2:30");
        RuleRowLayout row(cfg);
        QCOMPARE(row.contentOpacity(), 0.6);
        QVERIFY(row.findChild<QWidget*>(QStringLiteral("callout-row-name")));
        auto* phrase = row.findChild<CalloutPhraseLine*>(QStringLiteral("callout-row-phrase"));
        QVERIFY(phrase);
        // Markup in the phrase is shown literally. The quotes enclose the phrase alone, and the
        // subtitle follows after a space.
        QCOMPARE(phrase->shownText(), QStringLiteral("\u201C<b>Bounty</b> runes are up\u201D · at 2:30"));
    }

    void phraseLineTakesAtMostTwoLines() {
        // Each of the 40 letters becomes "word ", giving 200 characters, far more than two lines
        // of width 200 can hold.
        CalloutPhraseLine line(QString(40, QLatin1Char('w')).replace(QStringLiteral("w"), QStringLiteral("word ")), QStringLiteral("· suffix"));
        const QStringList lines = line.linesFor(200);
        QCOMPARE(lines.size(), 2);
        // The cut falls at the end of the second line, so here the ellipsis takes the place of the
        // suffix too.
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
    }
};

// A Q_OBJECT class defined in a .cpp needs its generated .moc included after it, or its
// meta-object code is missing at link time.
VEXARIN_TEST(CalloutControlsTest)
#include "tst_callout_controls.moc"
