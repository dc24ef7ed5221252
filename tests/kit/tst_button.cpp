#include "test_registry.h"

#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/pressable_surface.h"

#include <QTest>
#include <QVBoxLayout>

Q_DECLARE_METATYPE(ButtonVariant)
Q_DECLARE_METATYPE(ButtonSize)

namespace {
using Flags = PressableSurface::Flags;
WidgetStates S(std::initializer_list<WidgetState> l) {
    WidgetStates s;
    for (WidgetState x : l) s |= x;
    return s;
}
unsigned rgba(std::optional<QColor> c) { return c ? c->rgba() : 0u; }
}  // namespace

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
        const int trad = int(FocusHighlightMode::traditional), touch = int(FocusHighlightMode::touch), unknown = int(FocusHighlightMode::unknown);
        QTest::newRow("rest") << S({}) << true << trad << false << false << false;
        QTest::newRow("hovered") << S({WidgetState::hovered}) << true << trad << true << false << false;
        QTest::newRow("pressed") << S({WidgetState::hovered, WidgetState::pressed}) << true << trad << true << true << false;
        QTest::newRow("keyboard focus") << S({WidgetState::focused}) << true << trad << false << false << true;
        QTest::newRow("focus, mode unknown") << S({WidgetState::focused}) << true << unknown << false << false << true;
        QTest::newRow("focus, touch mode") << S({WidgetState::focused}) << true << touch << false << false << false;
        QTest::newRow("disabled ignores all") << S({WidgetState::hovered, WidgetState::pressed, WidgetState::focused}) << false << trad << false << false << false;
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

    void surfaceTransitionsAndMotion() {
        QCOMPARE(PressableSurface::transitionFor(true, false).ms, 90);
        QCOMPARE(PressableSurface::transitionFor(false, true).ms, 220);
        QCOMPARE(PressableSurface::transitionFor(false, true).curve.y2, MotionCurves::easeOutBack.y2);
        QCOMPARE(PressableSurface::transitionFor(false, false).ms, 180);
        Flags pressed;
        pressed.pressed = pressed.hovered = pressed.highlighted = true;
        QCOMPARE(PressableSurface::motionFor(pressed, 1.0, false), (PressableSurface::Motion{1.0, 0.97}));
        Flags hovered;
        hovered.hovered = hovered.highlighted = true;
        QCOMPARE(PressableSurface::motionFor(hovered, 1.0, false), (PressableSurface::Motion{-1.0, 1.02}));
        QCOMPARE(PressableSurface::motionFor(hovered, 1.0, true), PressableSurface::Motion{});
        QCOMPARE(PressableSurface::restSigma(12), 12 * 0.57735 + 0.5);
        QCOMPARE(PressableSurface::restSigma(0), 0.0);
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
        QTest::newRow("filled red") << ButtonVariant::filled << false << 0xFFFF4D4Du << -1 << 0xFFFF4D4Du << 0xFF04080Eu << 0u << false;
        QTest::newRow("filled red, glow forced") << ButtonVariant::filled << false << 0xFFEF4444u << 1 << 0xFFEF4444u << 0xFF04080Eu << 0u << true;
        QTest::newRow("filled, glow off") << ButtonVariant::filled << false << 0u << 0 << 0xFFC5DCFFu << 0xFF04080Eu << 0u << false;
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
        if (background) cfg.backgroundColor = QColor::fromRgba(background);
        if (glow >= 0) cfg.glow = glow == 1;
        const ButtonLook l = CustomButton::lookFor(cfg);
        QCOMPARE(rgba(l.background), expectFill);
        QCOMPARE(l.foreground.rgba(), expectLabel);
        QCOMPARE(l.border ? l.border->color.rgba() : 0u, expectBorder);
        QCOMPARE(!l.shadows.isEmpty(), expectGlow);
        QCOMPARE(l.underline, variant == ButtonVariant::underlined && !isOutlined);
        if (expectGlow) {
            QCOMPARE(l.shadows[0].blurRadius, 12.0);
            QCOMPARE(l.shadows[0].color.rgba(), 0x8C3D8BFFu);
            // A glow intensity of 0 removes it.
            QVERIFY(CustomButton::lookFor(cfg, GlowTheme(0.0)).shadows.isEmpty());
        }
    }

    void sizes_data() {
        QTest::addColumn<ButtonSize>("size");
        QTest::addColumn<double>("height");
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
        auto* text = CustomButton::text(QStringLiteral("Remove"), [] {}, true);
        QCOMPARE(text->config().size, ButtonSize::small);
        QCOMPARE(CustomButton::lookFor(text->config()).foreground.rgba(), 0xFFFF4D4Du);
        auto* filled = CustomButton::filled([] {}, QStringLiteral("Go"));
        QCOMPARE(filled->config().size, ButtonSize::medium);
        QVERIFY(!CustomButton::lookFor(filled->config()).shadows.isEmpty());
        auto* outlined = CustomButton::outlined([] {}, QStringLiteral("Back"), false, ButtonSize::medium, 8.0);
        const ButtonLook ol = CustomButton::lookFor(outlined->config());
        QCOMPARE(ol.radius.value_or(-1), 8.0);
        QVERIFY(ol.shadows.isEmpty());
        delete text;
        delete filled;
        delete outlined;
    }

    void enabledAndDisabled() {
        int calls = 0;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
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
        QCOMPARE(first->surface()->currentTransition().ms, 90);
        QTest::mouseRelease(first, Qt::LeftButton);
        QVERIFY(!first->surface()->flags().pressed);
        QCOMPARE(first->surface()->currentTransition().ms, 220);

        // A click does not focus it; keyboard focus shows the ring, Enter activates.
        QVERIFY(!first->surface()->flags().focusRing);
        int presses = 0;
        CustomButtonConfig cfg = second->config();
        cfg.onPressed = [&] { ++presses; };
        second->setConfig(cfg);
        second->setFocus(Qt::TabFocusReason);
        QVERIFY(second->surface()->flags().focusRing);
        QTest::keyClick(second, Qt::Key_Return);
        QCOMPARE(presses, 1);
        second->clearFocus();
        QVERIFY(!second->surface()->flags().focusRing);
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
        QVERIFY(!b.isEnabled());
        // The button keeps its height whatever the content.
        QCOMPARE(b.sizeHint().height(), qRound(UiMetrics::of(&b).logical(36)));
    }
};

VEXARIN_TEST(ButtonTest)
#include "tst_button.moc"
