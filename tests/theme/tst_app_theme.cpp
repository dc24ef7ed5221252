/*
 * Checks the theme's text styles, state-dependent colours, glow and width rules against literal
 * values. The style tables store a callable instead of a finished TextStyle, so a style is built
 * inside the row that checks it. Embedded fonts are loaded before the first test, because the font
 * and digit-width tests depend on the faces Qt resolves. State tests build a theme with
 * AppTheme::dark(1) and query it with combined WidgetState flags to fix which state wins.
 * ResponsiveUtil has one shared instance, so the test that stores sizes in it puts the earlier
 * size back at the end.
 */
#include "test_registry.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/font_loader.h"
#include "ui/theme/responsive_util.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <functional>

using StyleFn = std::function<TextStyle()>;
using OptDouble = std::optional<double>;
Q_DECLARE_METATYPE(StyleFn)
Q_DECLARE_METATYPE(ResponsiveBreakpoint)
Q_DECLARE_METATYPE(ResponsiveLayout)
#include "test_metatypes.h"

class AppThemeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once, ahead of all rows. Without the loaded faces Qt would match some
    // other family, and the QFontInfo and digit-width checks would measure that one.
    void initTestCase() { FontLoader::loadEmbeddedFonts(); }

    void styles_data() {
        QTest::addColumn<StyleFn>("style");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("weight");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("lineHeight");
        QTest::addColumn<OptDouble>("spacing");
        QTest::addColumn<unsigned>("color");
        QTest::addColumn<bool>("tabular");
        // Unset spacing differs from a spacing of 0: styles() compares has_value() first, so a
        // style that sets 0.0 fails a row that expects unset, and the reverse.
        const OptDouble unset;
        QTest::newRow("caption11 x1") << StyleFn([] { return AppTheme::caption11(1); }) << "Geist" << 400 << 11.0 << 16.0 / 11 << unset << 0xFF8FA6C4u << false;
        QTest::newRow("body13 x0.5") << StyleFn([] { return AppTheme::body13(0.5); }) << "Geist" << 400 << 6.5 << 20.0 / 13 << unset << 0xFF8FA6C4u << false;
        QTest::newRow("bodyStrong13 x1") << StyleFn([] { return AppTheme::bodyStrong13(1); }) << "Geist" << 600 << 13.0 << 20.0 / 13 << unset << 0xFFC5DCFFu << false;
        // Letter spacing grows with the scale too: 0.14 of size 11 is 1.54, doubled to 3.08 at
        // scale 2, while the line height stays at 15/11.
        QTest::newRow("eyebrow11 x2") << StyleFn([] { return AppTheme::eyebrow11(2); }) << "Rajdhani" << 600 << 22.0 << 15.0 / 11 << OptDouble(0.14 * 11 * 2) << 0xFF7088A8u << false;
        QTest::newRow("label12 x1") << StyleFn([] { return AppTheme::label12(1); }) << "Rajdhani" << 600 << 12.0 << 15.0 / 12 << OptDouble(0.06 * 12) << 0xFFC5DCFFu << false;
        QTest::newRow("title16 x1.5") << StyleFn([] { return AppTheme::title16(1.5); }) << "Rajdhani" << 600 << 24.0 << 19.0 / 16 << OptDouble(0.0) << 0xFFC5DCFFu << false;
        QTest::newRow("title19 x1") << StyleFn([] { return AppTheme::title19(1); }) << "Rajdhani" << 600 << 19.0 << 23.0 / 19 << OptDouble(0.0) << 0xFFC5DCFFu << false;
        QTest::newRow("metric x1") << StyleFn([] { return AppTheme::metric(1); }) << "Rajdhani" << 600 << 23.0 << 27.0 / 23 << OptDouble(0.0) << 0xFFC5DCFFu << true;
        QTest::newRow("headline27 x1") << StyleFn([] { return AppTheme::headline27(1); }) << "Rajdhani" << 700 << 27.0 << 29.0 / 27 << OptDouble(0.0) << 0xFFC5DCFFu << false;
        QTest::newRow("display43 x1") << StyleFn([] { return AppTheme::display43(1); }) << "Rajdhani" << 700 << 43.0 << 1.0 << OptDouble(0.0) << 0xFFC5DCFFu << true;
        QTest::newRow("tabularSmall x2") << StyleFn([] { return tabularSmallStyle(2); }) << "Geist Mono" << 500 << 24.0 << 17.0 / 12 << unset << 0xFFC5DCFFu << true;
        QTest::newRow("eyebrow11Fixed") << StyleFn([] { return AppTheme::eyebrow11Fixed(); }) << "Rajdhani" << 600 << 11.0 << 15.0 / 11 << OptDouble(1.54) << 0xFF7088A8u << false;
        QTest::newRow("eyebrow11Fixed red") << StyleFn([] { return AppTheme::eyebrow11Fixed(QColor(0xFFFF4D4D)); }) << "Rajdhani" << 600 << 11.0 << 15.0 / 11 << OptDouble(1.54) << 0xFFFF4D4Du << false;
        // Unlike title19(1), this style leaves its spacing unset, although the other compared
        // properties are the same.
        QTest::newRow("title19Fixed") << StyleFn([] { return AppTheme::title19Fixed(); }) << "Rajdhani" << 600 << 19.0 << 23.0 / 19 << unset << 0xFFC5DCFFu << false;
        QTest::newRow("body13Fixed") << StyleFn([] { return AppTheme::body13Fixed(); }) << "Geist" << 400 << 13.0 << 20.0 / 13 << unset << 0xFF8FA6C4u << false;
        QTest::newRow("mutedBody unit 0.8") << StyleFn([] { return mutedBodyTextStyle(0.8); }) << "Rajdhani" << 400 << 10.4 << 1.5 << unset << 0xFF94A3B8u << false;
        QTest::newRow("bodyMedium x1") << StyleFn([] { return AppTheme::textTheme(1).bodyMedium; }) << "Geist" << 400 << 13.0 << 20.0 / 13 << unset << 0xFFC5DCFFu << false;
        QTest::newRow("bodyMedium x0.5") << StyleFn([] { return AppTheme::textTheme(0.5).bodyMedium; }) << "Geist" << 400 << 6.5 << 20.0 / 13 << unset << 0xFFC5DCFFu << false;
        QTest::newRow("labelSmall x1") << StyleFn([] { return AppTheme::textTheme(1).labelSmall; }) << "Rajdhani" << 600 << 11.0 << 15.0 / 11 << OptDouble(0.14 * 11) << 0xFF7088A8u << false;
        QTest::newRow("dialog title x1") << StyleFn([] { return AppTheme::dark(1).dialog->titleStyle; }) << "Rajdhani" << 700 << 23.0 << 1.0 << OptDouble(0.2) << 0xFFF1F5F9u << false;
    }
    void styles() {
        QFETCH(StyleFn, style);
        QFETCH(QString, family);
        QFETCH(int, weight);
        QFETCH(double, size);
        QFETCH(double, lineHeight);
        QFETCH(OptDouble, spacing);
        QFETCH(unsigned, color);
        QFETCH(bool, tabular);
        const TextStyle s = style();
        QCOMPARE(s.family, family);
        QCOMPARE(s.weight, weight);
        // The tolerance is absolute because the expected values are quotients and products that
        // may differ in the last bit, and because a relative comparison leaves no room around a
        // spacing of 0.0.
        QVERIFY(std::abs(s.fontSize - size) < 1e-12);
        QVERIFY(std::abs(s.lineHeight - lineHeight) < 1e-12);
        // Presence is compared before the value: QCOMPARE leaves the function on a mismatch, so
        // the next line dereferences letterSpacing just when both sides hold a number.
        QCOMPARE(s.letterSpacing.has_value(), spacing.has_value());
        if (spacing) QVERIFY(std::abs(*s.letterSpacing - *spacing) < 1e-12);
        QCOMPARE(s.color.rgba(), QRgb(color));
        QCOMPARE(s.tabularFigures(), tabular);
    }

    // The embedded faces are really the ones drawn, in the requested weight and upright.
    void fontsResolveToEmbeddedFaces_data() {
        QTest::addColumn<StyleFn>("style");
        QTest::addColumn<QString>("styleName");
        QTest::newRow("Geist 400") << StyleFn([] { return AppTheme::body13(1); }) << "Regular";
        QTest::newRow("Geist 600") << StyleFn([] { return AppTheme::bodyStrong13(1); }) << "SemiBold";
        QTest::newRow("Rajdhani 600") << StyleFn([] { return AppTheme::title19(1); }) << "SemiBold";
        QTest::newRow("Rajdhani 700") << StyleFn([] { return AppTheme::headline27(1); }) << "Bold";
        QTest::newRow("Rajdhani 400") << StyleFn([] { return mutedBodyTextStyle(1); }) << "Regular";
        QTest::newRow("Rajdhani 500") << StyleFn([] { return AppTheme::badgeTheme(1).labelStyle; }) << "Medium";
        QTest::newRow("Geist Mono 500") << StyleFn([] { return tabularSmallStyle(1); }) << "Medium";
    }
    void fontsResolveToEmbeddedFaces() {
        QFETCH(StyleFn, style);
        QFETCH(QString, styleName);
        const TextStyle s = style();
        // QFontInfo describes the face Qt matched, whereas QFont repeats the request and would
        // agree with the style even if the face were missing.
        const QFontInfo info(s.font());
        QCOMPARE(info.family(), s.family);
        QCOMPARE(info.styleName(), styleName);
        QCOMPARE(info.weight(), s.weight);
        QCOMPARE(info.style(), QFont::StyleNormal);
        QCOMPARE(info.pixelSize(), int(std::lround(s.fontSize)));
    }

    // Tabular styles give every digit the same advance; proportional ones do not.
    void tabularDigitsShareOneAdvance() {
        const TextStyle metric = AppTheme::metric(1);
        QVERIFY(std::abs(styledTextWidth(metric, QStringLiteral("1111")) - styledTextWidth(metric, QStringLiteral("8888"))) < 1e-9);
        QVERIFY(std::abs(styledTextWidth(metric, QStringLiteral("+1,111")) - styledTextWidth(metric, QStringLiteral("+8,808"))) < 1e-9);
        const TextStyle title = AppTheme::title19(1);
        // Control for the checks above: title19 has the same family and weight without tabular
        // figures, and there four ones are over a pixel narrower than four eights. Equal widths in
        // metric are thus the style's doing, not the font's.
        QVERIFY(styledTextWidth(title, QStringLiteral("1111")) < styledTextWidth(title, QStringLiteral("8888")) - 1.0);
        // And the text is really drawn, with the digit cells in place.
        QImage img(200, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            QCOMPARE(drawStyledText(p, metric, QPointF(4, 30), QStringLiteral("1,284")), styledTextWidth(metric, QStringLiteral("1,284")));
            drawStyledText(p, title, QPointF(120, 30), QStringLiteral("Ok"));
        }
        // The split at x = 110 lies between the two texts, which start at 4 and 120. Counting the
        // halves separately keeps one text from hiding the absence of the other.
        int left = 0, right = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x) (x < 110 ? left : right) += qAlpha(img.pixel(x, y)) > 0;
        QVERIFY(left > 30);
        QVERIFY(right > 10);
    }

    // The resolvers take a set of flags, and the empty set {} is the resting state. Where an
    // optional is returned, no value and a fully transparent value are different results.
    void buttonStates() {
        const ThemeData t = AppTheme::dark(1);
        const WidgetStates disabled = WidgetState::disabled;
        const WidgetStates focused = WidgetState::focused;

        QCOMPARE(t.elevatedButton.backgroundColor(disabled)->rgba(), qRgba(0xC5, 0xDC, 0xFF, qRound(255 * 0.45)));
        QCOMPARE(t.elevatedButton.foregroundColor(disabled)->rgba(), qRgba(0x04, 0x08, 0x0E, qRound(255 * 0.45)));
        QCOMPARE(t.elevatedButton.iconColor(disabled), t.elevatedButton.foregroundColor(disabled));
        QCOMPARE(t.elevatedButton.cursor(disabled), Qt::ArrowCursor);
        QCOMPARE(t.elevatedButton.cursor({}), Qt::PointingHandCursor);
        QVERIFY(!t.elevatedButton.side(disabled));
        QCOMPARE(t.elevatedButton.shape->cutSize(), QSizeF(6, 11));
        QCOMPARE(*t.elevatedButton.animationMs, 180);

        const BorderSide focus = *t.outlinedButton.side(focused);
        QCOMPARE(focus.width, 2.0);
        QCOMPARE(focus.color.rgba(), 0xFF3D8BFFu);
        QCOMPARE(focus.strokeAlign, BorderSide::alignInside);
        // Disabled outranks focused: with both set the side falls back to width 1 and to alpha 31,
        // from 255 × 0.12 = 30.6.
        const BorderSide off = *t.outlinedButton.side(disabled | focused);
        QCOMPARE(off.width, 1.0);
        QCOMPARE(off.color.rgba(), qRgba(0xF1, 0xF5, 0xF9, qRound(255 * 0.12)));
        QCOMPARE(t.outlinedButton.side({})->color.rgba(), 0x29FFFFFFu);
        QCOMPARE(t.outlinedButton.backgroundColor({})->alpha(), 0);

        // Overlay: first matching state wins.
        QVERIFY(std::abs(t.textButton.overlayColor(WidgetState::pressed | WidgetState::hovered)->alphaF() - 0.1) < 0.002);
        // Alpha 15 comes from 255 × 0.06 = 15.3. Pressed with hovered gives 0.1 instead, so
        // pressed outranks hovered; the tolerance of 0.002 there covers half an 8-bit alpha step,
        // about 0.00196.
        QCOMPARE(t.textButton.overlayColor(WidgetState::hovered | WidgetState::focused)->alpha(), qRound(255 * 0.06));
        QVERIFY(!t.textButton.overlayColor({}));
        // The icon button has no resting side but still shows the focus side.
        QVERIFY(!t.iconButton.side({}));
        QCOMPARE(t.iconButton.side(focused)->width, 2.0);
    }

    void inputAndChipStates() {
        const ThemeData t = AppTheme::dark(1);
        QCOMPARE(t.input.border(WidgetState::focused).borderSide().color.rgba(), 0xFF3D8BFFu);
        // Error outranks focused, for the border here and for the floating label below, so a field
        // being edited still shows its error.
        QCOMPARE(t.input.border(WidgetState::focused | WidgetState::error).borderSide().color.rgba(), 0xFFFF4D4Du);
        QCOMPARE(t.input.border(WidgetState::disabled).borderSide().color.rgba(), 0x14FFFFFFu);
        QCOMPARE(t.input.floatingLabelStyle(WidgetState::focused | WidgetState::error).color.rgba(), 0xFFFF4D4Du);
        QCOMPARE(t.input.fillColor(WidgetState::focused).rgba(), 0xFF102036u);
        QCOMPARE(t.input.hintStyle().color.rgba(), 0xFF7088A8u);
        // When a chip is both selected and disabled, its label stays opaque while the fill fades
        // to alpha 115, so one shared disabled opacity would not do.
        QCOMPARE(t.chip.labelStyle(1, WidgetState::selected | WidgetState::disabled).color.rgba(), 0xFF04101Fu);
        QCOMPARE(t.chip.fill(WidgetState::selected | WidgetState::disabled).rgba(), qRgba(0x3D, 0x8B, 0xFF, qRound(255 * 0.45)));
    }

    void glowScaling() {
        // Alpha 204 is 0.8, so an intensity of 0.5 has to yield 0.4. The offset, blur and spread
        // must come through unscaled.
        const QList<BoxShadow> shadows{BoxShadow{QColor(61, 139, 255, 204), QPointF(1, 2), 12, 3}};
        const QList<BoxShadow> half = GlowTheme(0.5).scaleShadows(shadows);
        QCOMPARE(half.size(), 1);
        QVERIFY(std::abs(half[0].color.alphaF() - 0.4) < 0.003);
        QCOMPARE(half[0].color.red(), 61);
        QCOMPARE(half[0].offset, QPointF(1, 2));
        QCOMPARE(half[0].blurRadius, 12.0);
        QCOMPARE(half[0].spreadRadius, 3.0);
        QVERIFY(GlowTheme(0.0).scaleShadows(shadows).isEmpty());
        QVERIFY(GlowTheme(-1.0).scaleShadows(shadows).isEmpty());
        // At full intensity the same implicitly shared list comes back; isSharedWith would fail if
        // a new one were built.
        QVERIFY(GlowTheme(1.0).scaleShadows(shadows).isSharedWith(shadows));

        const GlowTheme low(0.2), full(1.0);
        // The result is clamped to 0..1, not the position. From 0.2 to 1.0 at position 2 the sum
        // is 0.2 + 0.8 × 2 = 1.8, held at 1.0; the other way 1.0 − 0.8 × 2 = −0.6 is held at 0.0.
        // Clamping the position would stop at 0.2 there.
        QCOMPARE(low.lerp(&full, 2.0).intensity(), 1.0);
        QCOMPARE(full.lerp(&low, 2.0).intensity(), 0.0);
        QVERIFY(std::abs(low.lerp(&full, 0.5).intensity() - 0.6) < 1e-12);
        QCOMPARE(GlowTheme(0.3), GlowTheme(0.3));

        ThemeData bare;
        QCOMPARE(GlowTheme::of(&bare).intensity(), 1.0);
        QCOMPARE(GlowTheme::of(nullptr).intensity(), 1.0);
        ThemeData dimmed = AppTheme::dark(1);
        dimmed.glow = GlowTheme(0.25);
        QCOMPARE(GlowTheme::of(&dimmed).intensity(), 0.25);
    }

    // Lower limits are inclusive: 599 is mobile, 600 is tablet. The 1199.9 row shows that widths
    // are not rounded first, since rounding would make it desktop.
    void breakpoints_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<ResponsiveBreakpoint>("bp");
        QTest::newRow("599") << 599.0 << ResponsiveBreakpoint::mobile;
        QTest::newRow("600") << 600.0 << ResponsiveBreakpoint::tablet;
        QTest::newRow("1199.9") << 1199.9 << ResponsiveBreakpoint::tablet;
        QTest::newRow("1200") << 1200.0 << ResponsiveBreakpoint::desktop;
        QTest::newRow("1600") << 1600.0 << ResponsiveBreakpoint::largeDesktop;
        QTest::newRow("3839") << 3839.0 << ResponsiveBreakpoint::largeDesktop;
        QTest::newRow("3840") << 3840.0 << ResponsiveBreakpoint::fourK;
    }
    void breakpoints() {
        QFETCH(double, width);
        QFETCH(ResponsiveBreakpoint, bp);
        QCOMPARE(ResponsiveUtil::breakpointForWidth(width), bp);
    }

    // A missing layout is replaced by the next larger one that exists. Width 500 without mobile
    // takes tablet, or desktop if tablet is absent too; width 800 without tablet takes desktop
    // although mobile exists.
    void builderChoice_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("hasTablet");
        QTest::addColumn<bool>("hasMobile");
        QTest::addColumn<ResponsiveLayout>("layout");
        QTest::newRow("1200 desktop") << 1200.0 << true << true << ResponsiveLayout::desktop;
        QTest::newRow("800 tablet") << 800.0 << true << true << ResponsiveLayout::tablet;
        QTest::newRow("800 no tablet") << 800.0 << false << true << ResponsiveLayout::desktop;
        QTest::newRow("500 mobile") << 500.0 << true << true << ResponsiveLayout::mobile;
        QTest::newRow("500 no mobile") << 500.0 << true << false << ResponsiveLayout::tablet;
        QTest::newRow("500 neither") << 500.0 << false << false << ResponsiveLayout::desktop;
    }
    void builderChoice() {
        QFETCH(double, width);
        QFETCH(bool, hasTablet);
        QFETCH(bool, hasMobile);
        QFETCH(ResponsiveLayout, layout);
        QCOMPARE(ResponsiveUtil::layoutForWidth(width, hasTablet, hasMobile), layout);
    }

    void storedWidthQueries() {
        auto& r = ResponsiveUtil::instance();
        // The instance is shared across the process, so its size is saved here and written back in
        // the last line.
        const QSizeF before = r.lastSize();
        const std::function<QString()> desk = [] { return QStringLiteral("desktop"); };
        // build() also stores the size it is given. With no tablet builder passed, 800 runs the
        // desktop builder, yet isTablet() holds: the stored width decides the class, not the
        // builder that ran.
        QCOMPARE(r.build<QString>(QSizeF(800, 600), desk), QStringLiteral("desktop"));
        QVERIFY(r.isTablet() && !r.isMobile() && !r.isDesktopWidth());
        // The arguments go desktop, mobile, tablet, not by size: 800 picks the third, 1600 the
        // first and 599 the second.
        QCOMPARE(r.responsiveValue(1, 2, 3), 3);
        r.updateFromConstraints(QSizeF(1600, 900));
        QVERIFY(r.isDesktopWidth() && r.isLargeDesktop());
        QCOMPARE(r.responsiveValue(1, 2, 3), 1);
        r.updateFromConstraints(QSizeF(599, 900));
        QCOMPARE(r.responsiveValue(1, 2, 3), 2);
        QCOMPARE(breakpointText(ResponsiveBreakpoint::largeDesktop), QStringLiteral("ResponsiveBreakpoint.largeDesktop"));
        r.updateFromConstraints(before);
    }
};

VEXARIN_TEST(AppThemeTest)
#include "tst_app_theme.moc"
