/*
 * Checks how the user's text size step and the window size together become the zoom, and how a
 * change reaches storage and the widgets. UiScaleController is one shared instance that holds the
 * step, saves it through a callback and notifies on change; UiMetrics::forWindow turns window and
 * step into layout size, units and zoom. AppScaleShell connects both to a window, handles the
 * shortcut keys and runs the hooks set with watchUiScale. Because the controller outlives each
 * test, init and cleanup bring it back to no choice and no callback.
 */
#include "test_registry.h"

#include "ui/theme/responsive_util.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <limits>

using OptDouble = std::optional<double>;
#include "test_metatypes.h"
// Lets the enum be used as a test column and be fetched again with QFETCH.
Q_DECLARE_METATYPE(UiScaleShortcuts::Action)

namespace {
// Counts the re-polish notifications a widget receives.
class PolishCounter : public QWidget {
public:
    using QWidget::QWidget;
    // Tests set this back to 0 before the step they measure, because installing the shell and
    // showing the window may already have sent style changes.
    int styleChanges = 0;

protected:
    // Counts the event and then passes it on, so QWidget still does its own handling of the
    // change.
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::StyleChange) ++styleChanges;
        QWidget::changeEvent(e);
    }
};
}

class UiScaleTest : public QObject {
    Q_OBJECT
    QList<OptDouble> m_saved;

private Q_SLOTS:
    // The callback is removed before restore, so the return to the default cannot reach one left
    // by an earlier test. The recording callback goes in last, so m_saved starts empty and holds
    // just the saves of the test itself.
    void init() {
        m_saved.clear();
        auto& c = UiScaleController::instance();
        c.setPersist(nullptr);
        c.restore(std::nullopt);
        c.setPersist([this](OptDouble v) { m_saved.append(v); });
    }
    // The recording callback captures this test object, while the controller lives on, so it must
    // not stay attached.
    void cleanup() {
        UiScaleController::instance().setPersist(nullptr);
        UiScaleController::instance().restore(std::nullopt);
    }

    // The steps are 0.9, 1.0, 1.15, 1.3 and 1.5, with indexes 0 to 4. Zero, negative and
    // non-finite input gives the default 1.0, but any usable positive number goes to its nearest
    // step, so 1e-9 gives 0.9. A tie goes to the lower step, while 1.08 is 0.08 from 1.0 and 0.07
    // from 1.15 and so goes up.
    void nearestStep_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("index");
        QTest::newRow("zero") << 0.0 << 1.0 << 1;
        QTest::newRow("negative") << -1.3 << 1.0 << 1;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 1.0 << 1;
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << 1.0 << 1;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 1.0 << 1;
        QTest::newRow("halfway 1.0/1.15 goes down") << 1.075 << 1.0 << 1;
        QTest::newRow("halfway 0.9/1.0 goes down") << 0.95 << 0.9 << 0;
        QTest::newRow("just past halfway") << 1.08 << 1.15 << 2;
        QTest::newRow("far above") << 2.0 << 1.5 << 4;
        QTest::newRow("far below") << 0.5 << 0.9 << 0;
        QTest::newRow("tiny positive") << 1e-9 << 0.9 << 0;
        QTest::newRow("exact Larger") << 1.3 << 1.3 << 3;
    }
    void nearestStep() {
        QFETCH(double, x);
        QFETCH(double, step);
        QFETCH(int, index);
        QCOMPARE(UiScaleController::nearestStep(x), step);
        QCOMPARE(nearestUiScaleStepIndex(x), index);
    }

    void workedValues_data() {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSizeF>("layout");
        QTest::addColumn<QSizeF>("metrics");
        QTest::addColumn<double>("unitX");
        QTest::addColumn<double>("unitY");
        // At the 1440x900 design size the zoom is 0.9 times the step, so the layout gets 1440 /
        // 0.9 = 1600 by 900 / 0.9 = 1000.
        QTest::newRow("1440x900 Normal") << QSizeF(1440, 900) << 1.0 << 0.9 << QSizeF(1600, 1000) << QSizeF(1440, 900) << 1.0 << 1.0;
        // The side that grows less decides: 1080 / 900 = 1.2 is below 1920 / 1440 = 1.33, and 0.9
        // x 1.2 = 1.08.
        QTest::newRow("1920x1080 Normal") << QSizeF(1920, 1080) << 1.0 << 1.08 << QSizeF(1920 / 1.08, 1000) << QSizeF(1440, 900) << 1.0 << 1.0;
        // A window below the design size keeps the 0.9 zoom instead of shrinking it further. The
        // smaller size shows up in the units instead, here 1280 / 1440 and 800 / 900.
        QTest::newRow("1280x800 Normal") << QSizeF(1280, 800) << 1.0 << 0.9 << QSizeF(1280 / 0.9, 800 / 0.9) << QSizeF(1280, 800)
                                         << 1280.0 / 1440 << 800.0 / 900;
        QTest::newRow("1440x900 Large") << QSizeF(1440, 900) << 1.15 << 1.035 << QSizeF(1440 / 1.035, 900 / 1.035) << QSizeF(1440, 900) << 1.0 << 1.0;
        // 0.9 x 1.5 would be 1.35, but the zoom stops at 4/3, where the layout is exactly 960x600.
        QTest::newRow("1280x800 Largest capped") << QSizeF(1280, 800) << 1.5 << 4.0 / 3.0 << QSizeF(960, 600) << QSizeF(1280, 800)
                                                 << 1280.0 / 1440 << 800.0 / 900;
        // Here the layout equals the window, and the expected vertical unit comes from 700
        // although the metrics height is 560.
        QTest::newRow("900x560 Largest keeps base") << QSizeF(900, 560) << 1.5 << 1.0 << QSizeF(900, 560) << QSizeF(900, 560)
                                                    << 900.0 / 1440 << 700.0 / 900;
        QTest::newRow("1440x900 Small") << QSizeF(1440, 900) << 0.9 << 0.81 << QSizeF(1440 / 0.81, 900 / 0.81) << QSizeF(1440, 900) << 1.0 << 1.0;
        // Window growth and step multiply: 0.9 x 2 x 1.3 = 2.34. The metrics stay at 1440x900, so
        // the units remain 1.
        QTest::newRow("2880x1800 Larger") << QSizeF(2880, 1800) << 1.3 << 2.34 << QSizeF(2880 / 2.34, 1800 / 2.34) << QSizeF(1440, 900) << 1.0 << 1.0;
    }
    void workedValues() {
        QFETCH(QSizeF, window);
        QFETCH(double, step);
        QFETCH(double, zoom);
        QFETCH(QSizeF, layout);
        QFETCH(QSizeF, metrics);
        QFETCH(double, unitX);
        QFETCH(double, unitY);
        const UiMetrics m = UiMetrics::forWindow(window, step);
        // Zoom and sizes come from several multiplications and divisions, so they are compared
        // within a small tolerance instead of bit for bit.
        QVERIFY(std::abs(m.zoom - zoom) < 1e-12);
        QVERIFY(std::abs(m.layoutSize.width() - layout.width()) < 1e-9);
        QVERIFY(std::abs(m.layoutSize.height() - layout.height()) < 1e-9);
        QCOMPARE(m.designMetrics, metrics);
        QVERIFY(std::abs(m.unitX - unitX) < 1e-12);
        QVERIFY(std::abs(m.unitY - unitY) < 1e-12);
        QCOMPARE(m.textUnit, m.unitX);
        // A design pixel in window pixels combines the unit and the zoom.
        QVERIFY(std::abs(m.px(100) - 100 * unitX * zoom) < 1e-9);
    }

    void effectiveFactorIgnoresUnusableUserFactor_data() {
        QTest::addColumn<double>("k");
        QTest::newRow("one") << 1.0;
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -2.0;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    }
    // The factor 1.2 is 1080 / 900, the smaller of the two side ratios to 1440x900. The row with 1
    // gives the reference, and each unusable factor must give the same result, so a bad stored
    // value cannot break the layout.
    void effectiveFactorIgnoresUnusableUserFactor() {
        QFETCH(double, k);
        QCOMPARE(effectiveScaleFactor(QSizeF(1920, 1080), QSizeF(960, 600), k), 1.2);
    }

    void designMetricsSnapsNearlyFullSides() {
        // 1440x900 scaled up by a limiting side lands a hair below the design size through rounding.
        QCOMPARE(designMetricsSize(QSizeF(2000, 1250)), QSizeF(1440, 900));
        QCOMPARE(designMetricsSize(QSizeF(3000, 800)), QSizeF(1440, 800));  // short side keeps its own size
        QCOMPARE(designMetricsSize(QSizeF(1280, 1200)), QSizeF(1280, 900));
        QCOMPARE(designMetricsSize(QSizeF(1439.9999999, 899.9999999)), QSizeF(1440, 900));
    }

    // Pressing on at the end of the range still confirms the choice, so four calls give four
    // saves. The value moves only twice, to 1.5 and to 0.9, and so valueChanged is sent twice.
    void increaseAtTopAndDecreaseAtBottomStillSave() {
        auto& c = UiScaleController::instance();
        QSignalSpy changed(&c, &UiScaleController::valueChanged);
        c.setScale(1.5);
        c.increase();
        QCOMPARE(c.value(), 1.5);
        QCOMPARE(c.chosenScale(), OptDouble(1.5));
        c.setScale(0.9);
        c.decrease();
        QCOMPARE(c.value(), 0.9);
        QCOMPARE(c.label(), QStringLiteral("Small"));
        QCOMPARE(m_saved, (QList<OptDouble>{1.5, 1.5, 0.9, 0.9}));
        QCOMPARE(changed.count(), 2);  // only real changes notify
    }

    void stepsWalkInOrderAndSnap() {
        auto& c = UiScaleController::instance();
        c.increase();
        QCOMPARE(c.value(), 1.15);
        c.increase();
        c.decrease();
        QCOMPARE(c.value(), 1.15);
        // 1.22 is 0.07 from 1.15 and 0.08 from 1.3, so it snaps down, and the snapped step is
        // saved instead of the number passed in.
        c.setScale(1.22);
        QCOMPARE(c.value(), 1.15);
        QCOMPARE(m_saved.last(), OptDouble(1.15));
    }

    // No choice is different from choosing 1.0: the value is 1.0 in both cases, but reset leaves
    // chosenScale empty and passes an empty optional to the callback, which stands for deleting
    // the stored entry.
    void resetForgetsChoiceAndDeletesStoredValue() {
        auto& c = UiScaleController::instance();
        c.setScale(1.3);
        c.reset();
        QCOMPARE(c.value(), 1.0);
        QCOMPARE(c.chosenScale(), OptDouble());
        QCOMPARE(m_saved, (QList<OptDouble>{1.3, OptDouble()}));
    }

    void restore_data() {
        QTest::addColumn<OptDouble>("stored");
        QTest::addColumn<double>("value");
        QTest::addColumn<OptDouble>("chosen");
        QTest::newRow("1.2 snaps to Large") << OptDouble(1.2) << 1.15 << OptDouble(1.15);
        QTest::newRow("nothing") << OptDouble() << 1.0 << OptDouble();
        QTest::newRow("zero") << OptDouble(0.0) << 1.0 << OptDouble();
        QTest::newRow("negative") << OptDouble(-1.0) << 1.0 << OptDouble();
        QTest::newRow("nan") << OptDouble(std::numeric_limits<double>::quiet_NaN()) << 1.0 << OptDouble();
    }
    void restore() {
        QFETCH(OptDouble, stored);
        QFETCH(double, value);
        QFETCH(OptDouble, chosen);
        auto& c = UiScaleController::instance();
        // Starts from a step that no row expects, so a restore that did nothing would be noticed.
        // This call itself is recorded, which is why m_saved is cleared before the storage is
        // attached.
        c.setScale(1.5);
        m_saved.clear();
        c.attachStorage([stored] { return stored; }, [this](OptDouble v) { m_saved.append(v); });
        QCOMPARE(c.value(), value);
        QCOMPARE(c.chosenScale(), chosen);
        QVERIFY(m_saved.isEmpty());  // restoring saves nothing
    }

    // An exception from the read callback must stay inside attachStorage and count as nothing
    // stored, so the earlier 1.5 is replaced by the default.
    void unreadableStorageRestoresDefault() {
        auto& c = UiScaleController::instance();
        c.setScale(1.5);
        c.attachStorage([]() -> OptDouble { throw std::runtime_error("locked"); }, [](OptDouble) {});
        QCOMPARE(c.value(), 1.0);
        QCOMPARE(c.chosenScale(), OptDouble());
    }

    // A size that cannot be stored would be lost at the next start: the controller goes back.
    void failingSaveGoesBack() {
        auto& c = UiScaleController::instance();
        // This save still goes to the recording callback and succeeds, which makes 1.15 the state
        // to return to. The throwing callback is attached only afterwards.
        c.setScale(1.15);
        QStringList failures;
        QObject::connect(&c, &UiScaleController::saveFailed, &c, [&failures](const QString& e) { failures << e; });
        c.setPersist([](OptDouble) { throw std::runtime_error("setUiScale: database or disk is full"); });
        c.setScale(1.3);
        QCOMPARE(c.value(), 1.15);
        QCOMPARE(c.chosenScale(), OptDouble(1.15));
        // A reset is saved as well, so its failure also restores 1.15 and reports the error a
        // second time.
        c.reset();
        QCOMPARE(c.value(), 1.15);
        QCOMPARE(failures, (QStringList{QStringLiteral("setUiScale: database or disk is full"), QStringLiteral("setUiScale: database or disk is full")}));
        // The controller is the context object and outlives this function, while the handler
        // refers to the local list, so the connection has to end here.
        QObject::disconnect(&c, &UiScaleController::saveFailed, &c, nullptr);
    }

    void shortcutTable_data() {
        using A = UiScaleShortcuts::Action;
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<A>("action");
        // The flags are held as plain ints so that they can be combined and stored in an int
        // column. Shift is accepted with = and +, since many keyboards need it to type a plus, but
        // with - and 0 it makes the shortcut do nothing.
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, pad = Qt::KeypadModifier, alt = Qt::AltModifier;
        QTest::newRow("ctrl =") << int(Qt::Key_Equal) << ctrl << A::increase;
        QTest::newRow("ctrl shift =") << int(Qt::Key_Equal) << (ctrl | shift) << A::increase;
        QTest::newRow("ctrl +") << int(Qt::Key_Plus) << ctrl << A::increase;
        QTest::newRow("ctrl shift +") << int(Qt::Key_Plus) << (ctrl | shift) << A::increase;
        QTest::newRow("ctrl keypad +") << int(Qt::Key_Plus) << (ctrl | pad) << A::increase;
        QTest::newRow("ctrl -") << int(Qt::Key_Minus) << ctrl << A::decrease;
        QTest::newRow("ctrl keypad -") << int(Qt::Key_Minus) << (ctrl | pad) << A::decrease;
        QTest::newRow("ctrl 0") << int(Qt::Key_0) << ctrl << A::reset;
        QTest::newRow("ctrl keypad 0") << int(Qt::Key_0) << (ctrl | pad) << A::reset;
        QTest::newRow("ctrl shift - does nothing") << int(Qt::Key_Minus) << (ctrl | shift) << A::none;
        QTest::newRow("ctrl alt = does nothing") << int(Qt::Key_Equal) << (ctrl | alt) << A::none;
        QTest::newRow("plain = does nothing") << int(Qt::Key_Equal) << 0 << A::none;
        QTest::newRow("meta = does nothing") << int(Qt::Key_Equal) << int(Qt::MetaModifier) << A::none;
        QTest::newRow("ctrl shift 0 does nothing") << int(Qt::Key_0) << (ctrl | shift) << A::none;
    }
    void shortcutTable() {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(UiScaleShortcuts::Action, action);
        QCOMPARE(UiScaleShortcuts::actionFor(key, Qt::KeyboardModifiers(mods)), action);
        // With the Meta flag, Meta stands where Control stood.
        Qt::KeyboardModifiers swapped = Qt::KeyboardModifiers(mods);
        // Exchanges the two modifiers and leaves the others alone. The else matters: a second
        // independent test would see the Meta flag just set and turn it back into Control.
        if (swapped & Qt::ControlModifier) swapped = (swapped & ~Qt::ControlModifier) | Qt::MetaModifier;
        else if (swapped & Qt::MetaModifier) swapped = (swapped & ~Qt::MetaModifier) | Qt::ControlModifier;
        QCOMPARE(UiScaleShortcuts::actionFor(key, swapped, true), action);
    }

    // Real key presses on a focused text field inside the window change the step, re-polish every
    // widget of the window and re-run the scale hooks.
    void keysChangeScaleAndRepolishTheWindow() {
        auto& c = UiScaleController::instance();
        QWidget window;
        window.resize(1440, 900);
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit(&window);
        auto* counter = new PolishCounter(&window);
        layout->addWidget(field);
        layout->addWidget(counter);
        QList<double> hookZooms;
        watchUiScale(counter, [&](const UiMetrics& m) { hookZooms.append(m.zoom); });
        AppScaleShell::install(&window);
        window.show();
        // Key events and focus need a window that is really on screen, so the test waits for it
        // before giving the field the focus.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
        // Forgets the hook runs and style changes caused by the setup, so the checks below see
        // just the effect of the key press.
        hookZooms.clear();
        counter->styleChanges = 0;

        QTest::keyClick(field, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(c.value(), 1.15);
        QCOMPARE(counter->styleChanges, 1);
        QVERIFY(!hookZooms.isEmpty());
        // The window has the design size, so the zoom is 0.9 x 1.15 = 1.035.
        QVERIFY(std::abs(hookZooms.last() - 1.035) < 1e-12);
        QCOMPARE(field->text(), QString());  // the key went to the binding, not into the field

        // Control with Shift and minus is not a shortcut, so the step has to stay where it was.
        QTest::keyClick(field, Qt::Key_Minus, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(c.value(), 1.15);
        QTest::keyClick(field, Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Minus, Qt::ControlModifier);
        // The third press is one more than needed: 1.15 goes to 1.0, then to 0.9, and then stays
        // at the lowest step.
        QTest::keyClick(field, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(c.value(), 0.9);
        QCOMPARE(m_saved.last(), OptDouble(0.9));
        QTest::keyClick(field, Qt::Key_0, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(c.value(), 1.0);
        QCOMPARE(c.chosenScale(), OptDouble());
        QCOMPARE(m_saved.last(), OptDouble());

        // A resize that changes the metrics re-polishes too and moves the breakpoint.
        counter->styleChanges = 0;
        // The step is back at 1.0 and the window is below the design size, so the zoom is 0.9 and
        // the layout width 1000 / 0.9, about 1111, which falls in the tablet range.
        window.resize(1000, 700);
        QCoreApplication::processEvents();
        // Waits, because the resize may be handled in a later turn, and accepts more than one
        // style change, since only the fact of a re-polish counts here.
        QTRY_VERIFY(counter->styleChanges >= 1);
        QCOMPARE(ResponsiveUtil::instance().lastSize().width(), 1000 / 0.9);
        QCOMPARE(ResponsiveUtil::instance().breakpointOf(counter), ResponsiveBreakpoint::tablet);
    }

    // A page built away from the window (its child polished there, so no Polish or ParentChange of
    // the child follows) and then put into a shown window: the child's hook must end on the
    // window's metrics, not on those of the detached page.
    void hooksFollowAPageBuiltOutsideTheWindow() {
        QWidget window;
        window.resize(1280, 800);
        AppScaleShell::install(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The page has no parent yet, so it is its own top-level widget. Adding it to the layout
        // makes the window its parent and owner.
        auto* page = new QWidget;
        auto* child = new QWidget(page);
        double lastUnitX = 0;
        watchUiScale(child, [&](const UiMetrics& m) { lastUnitX = m.unitX; });
        // Forces the polish now, while the page is still detached, so that it cannot happen later
        // inside the window and hide a missed update.
        child->ensurePolished();
        const double detached = lastUnitX;

        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(page);
        page->show();
        QCoreApplication::processEvents();
        const UiMetrics expected = UiMetrics::forWindow(QSizeF(1280, 800), UiScaleController::instance().value());
        // Guards the test itself: if the detached page already gave 1280 / 1440, the last
        // comparison would pass without the hook having run again.
        QVERIFY(detached != expected.unitX);
        QCOMPARE(lastUnitX, expected.unitX);
    }
};

VEXARIN_TEST(UiScaleTest)
#include "tst_ui_scale.moc"
