/*
 * Checks the custom button and the pressable surface beneath it at two levels: pure functions fed
 * from data tables, and live widgets driven by mouse, keys and focus. State changes travel from a
 * states controller to the surface, which takes its flags at once but holds back the rebuild, with
 * its hover target and transition, while a frame is open. Looks and sizes are worked out from a
 * config alone, so those checks need no window. The UI scale is a shared singleton, so the test
 * that changes it sets it back to 1.0 for the ones that follow.
 */
#include "test_registry.h"

#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/pressable_surface.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

// QVariant must know both enums before the tables can store them with addColumn and the tests can
// read them with QFETCH. The macro has to stand at global scope, ahead of its first use.
Q_DECLARE_METATYPE(ButtonVariant)
Q_DECLARE_METATYPE(ButtonSize)

namespace {
using Flags = PressableSurface::Flags;
// Folds a list into one flag set, so a row can name several states in one cell; S({}) gives the
// empty set, a surface at rest.
WidgetStates S(std::initializer_list<WidgetState> l) {
    WidgetStates s;
    for (WidgetState x : l) s |= x;
    return s;
}
// A missing colour becomes 0, the number of fully transparent black as well, so the tables can
// write 0u for "none or invisible". Opaque black stays distinct, as its alpha byte is FF.
unsigned rgba(std::optional<QColor> c) { return c ? c->rgba() : 0u; }

// Content of a button that changes the button's states from inside its own paint, once.
class ChangesStatesWhilePainted : public QWidget {
public:
    explicit ChangesStatesWhilePainted(CustomButton* button) : m_button(button) {}
    // Readings taken inside the paint and compared later by the test: a QVERIFY in paintEvent
    // would only return from paintEvent, not from the test.
    bool painted = false, pendingInPaint = false;
    // Starts at -1 because the test expects 0.0; a paint that never took its reading cannot then
    // pass for one that did.
    double targetInPaint = -1;
    // Without a layout or children the default hint is invalid; this one asks for real room, so
    // that a paint event arrives.
    QSize sizeHint() const override { return QSize(20, 20); }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::gray);
        // The guard is set before the states change, because the rebuild may repaint this content.
        // A second pass would then overwrite the readings with those from after the rebuild.
        if (painted) return;
        painted = true;
        m_button->states()->update(WidgetState::hovered, true);
        pendingInPaint = m_button->surface()->rebuildPending();
        targetInPaint = m_button->surface()->hoverTarget();
    }
private:
    // Not owned. The button has to exist before its content and be alive whenever that content
    // paints.
    CustomButton* m_button;
};
}  // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data. A failed check
// returns from the slot at once, so clean-up that other tests rely on has to come before the
// checks.
class ButtonTest : public QObject {
    Q_OBJECT
private slots:
    void surfaceFlags_data() {
        QTest::addColumn<WidgetStates>("states");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("ring");
        // The highlight mode travels as an int, since only the two button enums are declared as
        // metatypes above; the test casts it back.
        const int trad = int(FocusHighlightMode::traditional), touch = int(FocusHighlightMode::touch), unknown = int(FocusHighlightMode::unknown);
        QTest::newRow("rest") << S({}) << true << trad << false << false << false;
        QTest::newRow("hovered") << S({WidgetState::hovered}) << true << trad << true << false << false;
        QTest::newRow("pressed") << S({WidgetState::hovered, WidgetState::pressed}) << true << trad << true << true << false;
        QTest::newRow("keyboard focus") << S({WidgetState::focused}) << true << trad << false << false << true;
        // An unknown mode counts like keyboard use: the ring is hidden only in touch mode, as the
        // next row shows.
        QTest::newRow("focus, mode unknown") << S({WidgetState::focused}) << true << unknown << false << false << true;
        QTest::newRow("focus, touch mode") << S({WidgetState::focused}) << true << touch << false << false << false;
        QTest::newRow("disabled ignores all") << S({WidgetState::hovered, WidgetState::pressed, WidgetState::focused}) << false << trad << false << false << false;
        // Either source of "disabled" is enough: here the enabled argument is true, yet the state
        // in the set still clears the hover. The row before it has the reverse case.
        QTest::newRow("disabled state") << S({WidgetState::disabled, WidgetState::hovered}) << true << trad << false << false << false;
    }
    void surfaceFlags() {
        QFETCH(WidgetStates, states);
        QFETCH(bool, enabled);
        QFETCH(int, mode);
        QFETCH(bool, hovered);
        QFETCH(bool, pressed);
        QFETCH(bool, ring);
        const Flags f = PressableSurface::flagsFor(states, enabled, FocusHighlightMode(mode));
        QCOMPARE(f.hovered, hovered);
        QCOMPARE(f.pressed, pressed);
        QCOMPARE(f.focusRing, ring);
        // No motion for a disabled surface.
        if (!enabled) QCOMPARE(PressableSurface::motionFor(f, 1.0, false), PressableSurface::Motion{});
    }

    // In transitionFor the first argument is whether the surface is pressed now, the second
    // whether it was before: 90 ms going down, 220 ms coming up, 180 ms for changes without a
    // press. The release is also checked for the easeOutBack curve, which overshoots before it
    // settles.
    void surfaceTransitionsAndMotion() {
        QCOMPARE(PressableSurface::transitionFor(true, false).ms, 90);
        QCOMPARE(PressableSurface::transitionFor(false, true).ms, 220);
        QCOMPARE(PressableSurface::transitionFor(false, true).curve.y2, MotionCurves::easeOutBack.y2);
        QCOMPARE(PressableSurface::transitionFor(false, false).ms, 180);
        Flags pressed;
        pressed.pressed = pressed.hovered = pressed.highlighted = true;
        // Pressed wins over hovered when both are set: the result is 0.97, not the 1.02 that hover
        // alone gives below.
        QCOMPARE(PressableSurface::motionFor(pressed, 1.0, false), (PressableSurface::Motion{1.0, 0.97}));
        Flags hovered;
        hovered.hovered = hovered.highlighted = true;
        QCOMPARE(PressableSurface::motionFor(hovered, 1.0, false), (PressableSurface::Motion{-1.0, 1.02}));
        // The last argument switches motion off: the same hovered flags now give the default
        // Motion.
        QCOMPARE(PressableSurface::motionFor(hovered, 1.0, true), PressableSurface::Motion{});
        // A radius of 12 gives 6.9282 + 0.5 = 7.4282. Zero is a case of its own and gives exactly
        // 0, not the 0.5 the formula would leave.
        QCOMPARE(PressableSurface::restSigma(12), 12 * 0.57735 + 0.5);
        QCOMPARE(PressableSurface::restSigma(0), 0.0);
    }

    void rebuildWaitsForTheFrame_data() {
        QTest::addColumn<QList<int>>("changes");  // +state sets it, -state clears it
        QTest::addColumn<bool>("insideFrame");
        QTest::addColumn<bool>("pressedAtOnce");
        QTest::addColumn<double>("hoverAfter");
        QTest::addColumn<int>("transitionMs");
        const int hov = int(WidgetState::hovered), prs = int(WidgetState::pressed);
        QTest::newRow("hover outside a frame") << QList<int>{hov} << false << false << 1.0 << 180;
        QTest::newRow("hover inside a frame") << QList<int>{hov} << true << false << 1.0 << 180;
        QTest::newRow("press inside a frame") << QList<int>{hov, prs} << true << true << 1.0 << 90;
        // The press is over before any rebuild runs, yet the transition is the release's 220 ms:
        // the surface must remember a press that came and went within the frame.
        QTest::newRow("press and release in one frame") << QList<int>{hov, prs, -prs} << true << false << 1.0 << 220;
        // The target ends where it began, at 0.0, but a rebuild is still pending until the frame
        // is over.
        QTest::newRow("enter and leave in one frame") << QList<int>{hov, -hov} << true << false << 0.0 << 180;
    }
    void rebuildWaitsForTheFrame() {
        QFETCH(QList<int>, changes);
        QFETCH(bool, insideFrame);
        QFETCH(bool, pressedAtOnce);
        QFETCH(double, hoverAfter);
        QFETCH(int, transitionMs);
        QWidget host;
        PressableSurface surface(&host);
        WidgetStatesController states;
        surface.setStatesController(&states);
        auto apply = [&] {
            // The sign carries the direction and the absolute value the state, so {hov, prs, -prs}
            // hovers, presses, then releases. This works because the state values are non-zero.
            for (int c : changes) states.update(WidgetState(std::abs(c)), c > 0);
        };
        // With no frame open the rebuild runs inside update() itself, so the results are there
        // without a turn of the event loop.
        if (!insideFrame) {
            apply();
            QVERIFY(!surface.rebuildPending());
            QCOMPARE(surface.hoverTarget(), hoverAfter);
            QCOMPARE(surface.currentTransition().ms, transitionMs);
            return;
        }
        {
            // The frame is open for as long as this object lives; the end of the block closes it.
            const FrameScope frame;
            apply();
            // The set is taken at once; the rebuild is not.
            QCOMPARE(surface.flags().pressed, pressedAtOnce);
            QVERIFY(surface.rebuildPending());
            QCoreApplication::processEvents();  // the frame is still open
            QVERIFY(surface.rebuildPending());
            // Still the resting target in each row, even where the hovered state is already set.
            QCOMPARE(surface.hoverTarget(), 0.0);
        }
        QVERIFY(surface.rebuildPending());  // closing the frame hands it to the next turn of the loop
        QCoreApplication::processEvents();
        QVERIFY(!surface.rebuildPending());
        QCOMPARE(surface.hoverTarget(), hoverAfter);
        QCOMPARE(surface.currentTransition().ms, transitionMs);
    }

    // The surface must not rebuild in the middle of a paint. The content sets hovered from its own
    // paintEvent and notes what the surface says there; the test then waits for the rebuild to
    // follow.
    void stateChangeDuringPaintRebuildsAfterIt() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* button = CustomButton::outlined([] {}, QStringLiteral("Icon"));
        auto* content = new ChangesStatesWhilePainted(button);
        button->setCustomContent(content);
        layout->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Exposure of the window does not promise that the child has painted, so this waits for it
        // before the readings are used.
        QTRY_VERIFY(content->painted);
        QVERIFY(content->pendingInPaint);
        QCOMPARE(content->targetInPaint, 0.0);
        // The rebuild comes from a later turn of the event loop, hence a retrying compare rather
        // than a plain one.
        QTRY_COMPARE(button->surface()->hoverTarget(), 1.0);
        QVERIFY(!button->surface()->rebuildPending());
    }

    void retryLabelsKeepTheirPadding_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("step");
        // Each window size is crossed with each scale step, and the row name carries both, so a
        // failure names its combination.
        for (const QSize s : {QSize(1280, 800), QSize(1440, 900), QSize(1024, 640), QSize(2560, 1440)})
            for (const UiScaleStep& step : uiScaleSteps())
                QTest::addRow("%dx%d step %s", s.width(), s.height(), qPrintable(step.label)) << s << step.value;
    }
    void retryLabelsKeepTheirPadding() {
        QFETCH(QSize, window);
        QFETCH(double, step);
        // The step is set before the widgets are built, so they are measured and laid out under
        // it.
        UiScaleController::instance().restore(step);
        QWidget top;
        top.resize(window);
        auto* row = new QHBoxLayout(&top);
        // A column far narrower than either button needs.
        auto* column = new QWidget;
        column->setFixedWidth(40);
        auto* col = new QVBoxLayout(column);
        auto* error = new AppErrorWidget(QStringLiteral("Unable to Load Data"), QStringLiteral("Error checking profile publicity"), [] {});
        auto* empty = new EmptyState(QStringLiteral("Unable to Load Data"), QStringLiteral("Something went wrong"), QStringLiteral("Try Again"), [] {});
        col->addWidget(error);
        col->addWidget(empty);
        row->addWidget(column);
        row->addStretch(1);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        // Applies the scale's styling to the whole tree; the event loop turn after it lets posted
        // layout requests settle before widths are read.
        AppScaleShell::repolish(&top);
        QCoreApplication::processEvents();
        const UiMetrics m = UiMetrics::of(&top);
        // Set back before the width checks, because a failing check leaves the function and would
        // pass this step on to later tests.
        UiScaleController::instance().restore(1.0);

        // Refresh icon 18, gap 8 and 24 on each side around the label.
        const double retryLabel = kitTextWidth(QStringLiteral("Try Again"), AppTheme::bodyStyle(600, m.textScale(), 14, 20, QColor(Qt::white)));
        // 18 + 8 + 2 × 24 = 74 logical pixels around the label, multiplied by the zoom; the
        // label's own width follows the text scale instead, so the two are added separately.
        QVERIFY2(error->retryButton()->width() >= retryLabel + (18 + 8 + 48) * m.zoom,
                 qPrintable(QStringLiteral("%1 < %2").arg(error->retryButton()->width()).arg(retryLabel + 74 * m.zoom)));
        const CustomButtonConfig& cfg = empty->actionButton()->config();
        // The style comes from the button's own config, so this check follows its size and
        // variant. There is no icon here, only 24 of padding on each side.
        const double actionLabel = kitTextWidth(QStringLiteral("Try Again"), CustomButton::labelStyleFor(cfg, m.textScale()));
        QVERIFY2(empty->actionButton()->width() >= actionLabel + 2 * m.px(24),
                 qPrintable(QStringLiteral("%1 < %2").arg(empty->actionButton()->width()).arg(actionLabel + 2 * m.px(24))));
    }

    void looks_data() {
        QTest::addColumn<ButtonVariant>("variant");
        QTest::addColumn<bool>("isOutlined");
        QTest::addColumn<unsigned>("background");  // 0: none given
        QTest::addColumn<int>("glow");             // -1 absent, 0 false, 1 true
        QTest::addColumn<unsigned>("expectFill");  // 0: transparent
        QTest::addColumn<unsigned>("expectLabel");
        QTest::addColumn<unsigned>("expectBorder");  // 0: none
        QTest::addColumn<bool>("expectGlow");
        QTest::newRow("filled default") << ButtonVariant::filled << false << 0u << -1 << 0xFFC5DCFFu << 0xFF04080Eu << 0u << true;
        // A background of one's own drops the default glow; the next row shows that it can be
        // asked for again.
        QTest::newRow("filled red") << ButtonVariant::filled << false << 0xFFFF4D4Du << -1 << 0xFFFF4D4Du << 0xFF04080Eu << 0u << false;
        QTest::newRow("filled red, glow forced") << ButtonVariant::filled << false << 0xFFEF4444u << 1 << 0xFFEF4444u << 0xFF04080Eu << 0u << true;
        QTest::newRow("filled, glow off") << ButtonVariant::filled << false << 0u << 0 << 0xFFC5DCFFu << 0xFF04080Eu << 0u << false;
        // The outlined look throws away the given background: the fill is transparent, the label
        // light blue, and the border white at alpha 0x29, 41 of 255 or about 16%.
        QTest::newRow("isOutlined wins") << ButtonVariant::filled << true << 0xFFC5DCFFu << -1 << 0u << 0xFFC5DCFFu << 0x29FFFFFFu << false;
        QTest::newRow("outlined ignores background") << ButtonVariant::outlined << false << 0xFF123456u << -1 << 0u << 0xFFC5DCFFu << 0x29FFFFFFu << false;
        QTest::newRow("text") << ButtonVariant::text << false << 0u << -1 << 0u << 0xFF8FA6C4u << 0u << false;
        QTest::newRow("underlined") << ButtonVariant::underlined << false << 0u << -1 << 0u << 0xFF32B4F4u << 0u << false;
    }
    void looks() {
        QFETCH(ButtonVariant, variant);
        QFETCH(bool, isOutlined);
        QFETCH(unsigned, background);
        QFETCH(int, glow);
        QFETCH(unsigned, expectFill);
        QFETCH(unsigned, expectLabel);
        QFETCH(unsigned, expectBorder);
        QFETCH(bool, expectGlow);
        CustomButtonConfig cfg;
        cfg.variant = variant;
        cfg.isOutlined = isOutlined;
        // Zero and -1 leave the optional fields unset, which is not the same as setting them: an
        // unset glow lets the look decide, while 0 turns it off.
        if (background) cfg.backgroundColor = QColor::fromRgba(background);
        if (glow >= 0) cfg.glow = glow == 1;
        const ButtonLook l = CustomButton::lookFor(cfg);
        QCOMPARE(rgba(l.background), expectFill);
        QCOMPARE(l.foreground.rgba(), expectLabel);
        QCOMPARE(l.border ? l.border->color.rgba() : 0u, expectBorder);
        QCOMPARE(!l.shadows.isEmpty(), expectGlow);
        // Derived from the row's inputs instead of a column: isOutlined takes the underline away
        // as well.
        QCOMPARE(l.underline, variant == ButtonVariant::underlined && !isOutlined);
        if (expectGlow) {
            QCOMPARE(l.shadows[0].blurRadius, 12.0);
            // The glow colour does not follow the fill: the forced glow on the red button is this
            // same blue at alpha 0x8C, about 55%.
            QCOMPARE(l.shadows[0].color.rgba(), 0x8C3D8BFFu);
            // A glow intensity of 0 removes it.
            QVERIFY(CustomButton::lookFor(cfg, GlowTheme(0.0)).shadows.isEmpty());
        }
    }

    void sizes_data() {
        QTest::addColumn<ButtonSize>("size");
        QTest::addColumn<double>("height");
        // Tells whether the height follows the scale; just the two larger sizes do.
        QTest::addColumn<bool>("scales");
        QTest::addColumn<QSizeF>("cut");
        QTest::newRow("small") << ButtonSize::small << 36.0 << false << QSizeF(4, 7);
        QTest::newRow("medium") << ButtonSize::medium << 44.0 << false << QSizeF(6, 11);
        QTest::newRow("large") << ButtonSize::large << 52.0 << true << QSizeF(6, 11);
        QTest::newRow("extraLarge") << ButtonSize::extraLarge << 60.0 << true << QSizeF(9, 16);
    }
    void sizes() {
        QFETCH(ButtonSize, size);
        QFETCH(double, height);
        QFETCH(bool, scales);
        QFETCH(QSizeF, cut);
        CustomButtonConfig cfg;
        cfg.size = size;
        const ButtonLook l = CustomButton::lookFor(cfg);
        QCOMPARE(l.defaultHeight, height);
        QCOMPARE(l.heightScales, scales);
        QCOMPARE(l.cut, cut);
    }

    void factories() {
        // The final true asks for the destructive look, which turns the label red; the text
        // factory also defaults to the small size, where the filled one gives medium.
        auto* text = CustomButton::text(QStringLiteral("Remove"), [] {}, true);
        QCOMPARE(text->config().size, ButtonSize::small);
        QCOMPARE(CustomButton::lookFor(text->config()).foreground.rgba(), 0xFFFF4D4Du);
        auto* filled = CustomButton::filled([] {}, QStringLiteral("Go"));
        QCOMPARE(filled->config().size, ButtonSize::medium);
        QVERIFY(!CustomButton::lookFor(filled->config()).shadows.isEmpty());
        auto* outlined = CustomButton::outlined([] {}, QStringLiteral("Back"), false, ButtonSize::medium, 8.0);
        const ButtonLook ol = CustomButton::lookFor(outlined->config());
        // An unset radius reads as -1 and fails the compare, rather than passing by accident.
        QCOMPARE(ol.radius.value_or(-1), 8.0);
        QVERIFY(ol.shadows.isEmpty());
        // None of these was given a parent, so no other widget deletes them.
        delete text;
        delete filled;
        delete outlined;
    }

    void enabledAndDisabled() {
        int calls = 0;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // No onPressed is set, and that alone makes a button disabled.
        CustomButtonConfig off;
        off.text = QStringLiteral("Off");
        auto* disabled = new CustomButton(off);
        auto* enabled = CustomButton::filled([&] { ++calls; }, QStringLiteral("On"));
        layout->addWidget(disabled);
        layout->addWidget(enabled);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(disabled->paintOpacity(), 0.45);
        QCOMPARE(disabled->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(disabled, Qt::LeftButton);
        QCOMPARE(calls, 0);
        QVERIFY(disabled->states()->value().testFlag(WidgetState::disabled));

        QCOMPARE(enabled->paintOpacity(), 1.0);
        QCOMPARE(enabled->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(enabled, Qt::LeftButton);
        QCOMPARE(calls, 1);

        // Giving the disabled button an action restores it.
        off.onPressed = [&] { calls += 10; };
        disabled->setConfig(off);
        QCOMPARE(disabled->paintOpacity(), 1.0);
        QTest::mouseClick(disabled, Qt::LeftButton);
        QCOMPARE(calls, 11);
    }

    void pressAndKeyboardFocus() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* first = CustomButton::filled([] {}, QStringLiteral("One"));
        auto* second = CustomButton::outlined([] {}, QStringLiteral("Two"));
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mousePress(first, Qt::LeftButton);
        QVERIFY(first->surface()->flags().pressed);
        // The press arrives outside any frame, so its transition can be read at once, without
        // waiting.
        QCOMPARE(first->surface()->currentTransition().ms, 90);
        QTest::mouseRelease(first, Qt::LeftButton);
        QVERIFY(!first->surface()->flags().pressed);
        QCOMPARE(first->surface()->currentTransition().ms, 220);

        // A click does not focus it; keyboard focus shows the ring, Enter activates.
        QVERIFY(!first->surface()->flags().focusRing);
        int presses = 0;
        // Changes a copy of the current config, so the label and the variant survive the new
        // action.
        CustomButtonConfig cfg = second->config();
        cfg.onPressed = [&] { ++presses; };
        second->setConfig(cfg);
        // The player moves there with the keyboard.
        focus_ring::noteKeyboardNavigation();
        // Has to follow the note of keyboard use above, as the ring depends on the highlight mode
        // as well as on focus.
        second->setFocus(Qt::TabFocusReason);
        QVERIFY(second->surface()->flags().focusRing);
        QTest::keyClick(second, Qt::Key_Return);
        QCOMPARE(presses, 1);
        second->clearFocus();
        QVERIFY(!second->surface()->flags().focusRing);
        // The button has focus again, but given by the mouse: the ring stays off although keyboard
        // use was noted just before.
        second->setFocus(Qt::MouseFocusReason);
        QVERIFY(!second->surface()->flags().focusRing);
    }

    void loadingContentReplacesTheLabel() {
        CustomButtonConfig cfg;
        cfg.text = QStringLiteral("Saving");
        cfg.size = ButtonSize::small;
        CustomButton b(cfg);
        auto* loader = new MarkLoader(std::nullopt, 20);
        b.setCustomContent(loader);
        b.show();
        QCOMPARE(b.customContent(), loader);
        QVERIFY(loader->isVisible());
        // The config has no action, so the button is disabled, yet its content is still shown.
        QVERIFY(!b.isEnabled());
        // The button keeps its height whatever the content.
        QCOMPARE(b.sizeHint().height(), qRound(UiMetrics::of(&b).logical(36)));
    }
};

// Stands after the complete class. The .moc include below is needed because a Q_OBJECT class
// defined in a .cpp file must be visible to the code moc generates for it.
VEXARIN_TEST(ButtonTest)
#include "tst_button.moc"
