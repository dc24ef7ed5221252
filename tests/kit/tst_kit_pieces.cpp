/*
 * Checks the rules of the shared widget kit: outlines, text layout, fills, sizes, labels and when
 * a part appears at all. Most tests call a static function that turns a configuration into plain
 * values and compare those, so nothing has to be painted; the others build a widget and read its
 * state straight after construction. No window is shown. The header test is the one where two
 * widgets affect each other, through an id they share.
 */
#include "test_registry.h"

#include "ui/theme/app_theme.h"
#include "presentation/widgets/common/custom_badge.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/common/custom_container.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/custom/cut_corner.h"
#include "presentation/widgets/custom/page_headers.h"
#include "presentation/widgets/custom/score_delta_tag.h"

#include <QTest>
#include <cmath>
#include <limits>

namespace {
// Lists the path's elements as bare points. Their type is dropped, so this suits outlines of
// straight lines only: the control points of a curve would look like corners.
QList<QPointF> points(const QPainterPath& p) {
    QList<QPointF> out;
    for (int i = 0; i < p.elementCount(); ++i) out << QPointF(p.elementAt(i));
    return out;
}
}  // namespace

class KitPiecesTest : public QObject {
    Q_OBJECT
private slots:
    void cutCornerPath_data() {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("cutX");
        QTest::addColumn<double>("cutY");
        QTest::addColumn<QList<QPointF>>("expected");
        // Only the top left and bottom right corners are cut. The path starts after the first cut
        // at (4, 0) and runs clockwise; the lower cut goes from (32, 32 - 7) to (32 - 4, 32). The
        // first point comes again at the end because the outline is closed.
        QTest::newRow("32 box, 4 by 7") << QRectF(0, 0, 32, 32) << 4.0 << 7.0
                                        << QList<QPointF>{{4, 0}, {32, 0}, {32, 25}, {28, 32}, {0, 32}, {0, 7}, {4, 0}};
        // A cut takes at most half of its side: 4 becomes 6 / 2 = 3 and 7 becomes 10 / 2 = 5, so
        // the two cuts cannot overlap.
        QTest::newRow("clamped to half") << QRectF(0, 0, 6, 10) << 4.0 << 7.0
                                         << QList<QPointF>{{3, 0}, {6, 0}, {6, 5}, {3, 10}, {0, 10}, {0, 5}, {3, 0}};
        // Infinity and NaN both count as no cut, and are not clamped to half. The expected list
        // has five points instead of seven, as the two ends of a cut of zero must not appear
        // twice.
        const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("non-finite cuts are square") << QRectF(0, 0, 10, 10) << inf << nan
                                                    << QList<QPointF>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
        // A rectangle without area gives a path with no elements at all. One with negative sides
        // is treated the same way and is not turned round into a valid one.
        QTest::newRow("empty rect") << QRectF(0, 0, 0, 10) << 4.0 << 7.0 << QList<QPointF>{};
        QTest::newRow("inverted rect") << QRectF(10, 10, -5, -5) << 4.0 << 7.0 << QList<QPointF>{};
    }
    void cutCornerPath() {
        QFETCH(QRectF, rect);
        QFETCH(double, cutX);
        QFETCH(double, cutY);
        QFETCH(QList<QPointF>, expected);
        QCOMPARE(points(CutCornerBorder(cutX, cutY).path(rect)), expected);
    }

    void cutCornerScaling() {
        QCOMPARE(CutCornerBorder(4, 7).scaled(2), CutCornerBorder(8, 14));
        // A scale of zero leaves no cut, so the path starts in the corner itself and not at (4,
        // 0).
        const QPainterPath square = CutCornerBorder(4, 7).scaled(0).path(QRectF(0, 0, 32, 32));
        QCOMPARE(QPointF(square.elementAt(0)), QPointF(0, 0));
    }

    // Each row is text that a label guessing at rich text would change: tags would vanish and the
    // entity would turn into a single character. The layout has to keep every character.
    void markupIsShownLiterally_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold tag") << QStringLiteral("<b>Pudge</b>");
        QTest::newRow("link") << QStringLiteral("<a href='https://x.test'>click</a>");
        QTest::newRow("entity") << QStringLiteral("Tom &amp; Jerry");
        QTest::newRow("image") << QStringLiteral("<img src=x onerror=1>");
    }
    void markupIsShownLiterally() {
        QFETCH(QString, text);
        KitTextOptions one;
        // With wrapping off, the width of 0 passed below sets no limit and the text stays on one
        // line.
        one.wrap = false;
        const KitTextLayout l = layoutKitText(text, AppTheme::body13Fixed(), one, 0);
        QCOMPARE(l.lines.size(), size_t(1));
        QCOMPARE(l.lines[0].text, text);
        // Through the components that show outside text.
        DsDialogBody body(DsDialogBodyConfig{nullptr, false, text, text, nullptr, {}, std::nullopt, false});
        QCOMPARE(body.titleText()->text(), text);
        // A message that was stored but never laid out has no lines. It then compares as an empty
        // string and fails, so the check covers more than the stored text.
        QCOMPARE(body.messageText()->currentLayout().lines.empty() ? QString() : body.messageText()->text(), text);
        EmptyState empty(text, text);
        const auto* title = empty.findChild<KitText*>(QStringLiteral("empty-state-title"));
        // A failed QVERIFY returns from the test, so the pointer is not used below when the title
        // is missing.
        QVERIFY(title);
        QCOMPARE(title->text(), text);
    }

    void maxLinesElide() {
        const QString text = QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen fourteen");
        KitTextOptions two;
        two.maxLines = 2;
        const TextStyle style = AppTheme::body13Fixed();
        const KitTextLayout l = layoutKitText(text, style, two, 120);
        QCOMPARE(l.lines.size(), size_t(2));
        QVERIFY(l.elided);
        QVERIFY(l.lines[1].text.endsWith(QChar(0x2026)));
        // Half a pixel over 120 is allowed for rounding in the measured widths. The ellipsis is
        // part of that width, so room for it has to be made inside the line.
        QVERIFY(l.lines[1].width <= 120.5);
        QCOMPARE(l.height, 2 * style.lineHeightPx());
        KitTextOptions free;
        // The same text without a limit needs more than two lines, which shows that the limit
        // above really cut something off.
        QVERIFY(layoutKitText(text, style, free, 120).lines.size() > 2);
        // Scale-to-fit keeps one line and shrinks it.
        KitTextOptions fit;
        fit.wrap = false;
        fit.scaleToFit = true;
        const KitTextLayout f = layoutKitText(text, style, fit, 120);
        QCOMPARE(f.lines.size(), size_t(1));
        QVERIFY(f.fitScale < 1.0);
        // The width reported is the one after shrinking, so it should land on the 120 it was
        // fitted to.
        QVERIFY(std::abs(f.width - 120) < 0.5);
    }

    void tabularDigitsHaveEqualWidth() {
        // The feature tnum asks the font for digits of one width. With proportional digits a 1 is
        // usually narrower than an 8, and three in a row make the difference larger.
        TextStyle tab = AppTheme::displayStyle(600, 1.0, 23, 27, QColor(Qt::white), {QStringLiteral("tnum")});
        QVERIFY(tab.tabularFigures());
        QCOMPARE(kitTextWidth(QStringLiteral("111"), tab), kitTextWidth(QStringLiteral("888"), tab));
    }

    void keyChips() {
        QCOMPARE(HotkeyChipWidget::pieces({}), QStringList{});
        QCOMPARE(HotkeyChipWidget::pieces({QStringLiteral("F9")}), QStringList{QStringLiteral("F9")});
        // A plus stands between keys and not after the last one: three keys give two, and the
        // single key above gives none.
        QCOMPARE(HotkeyChipWidget::pieces({QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("1")}).count(QStringLiteral("+")), 2);
        HotkeyChipWidget empty({});
        // Without keys the widget asks for no room, so a layout does not keep an empty chip's
        // place.
        QCOMPARE(empty.sizeHint(), QSize(0, 0));
    }

    void badgeFill() {
        const AppBadgeTheme theme = AppTheme::badgeTheme(1.0);
        CustomBadgeConfig c;
        QVERIFY(CustomBadge::fillFor(c, theme).gradient.has_value());
        // Any colour that is set replaces the theme's gradient, even a fully transparent one: what
        // counts is that it is set, not that it can be seen.
        c.backgroundColor = Qt::transparent;
        const CustomBadge::Fill f = CustomBadge::fillFor(c, theme);
        QVERIFY(!f.gradient);
        QCOMPARE(f.color->alpha(), 0);
        // The transparent colour is still set here, so this shows that a gradient of the badge's
        // own wins over its colour.
        c.gradient = LinearGradientDef{};
        QVERIFY(CustomBadge::fillFor(c, theme).gradient.has_value());
    }

    void sizesAndRules() {
        // The icon takes 0.6 of the picture, up to 64: 20 gives 12 and 56 gives 33.6, while 134
        // would give 80.4 and is held at 64.
        QCOMPARE(CustomProfileImage::placeholderIconSize(20), 12.0);
        QCOMPARE(CustomProfileImage::placeholderIconSize(134), 64.0);
        QCOMPARE(CustomProfileImage::placeholderIconSize(56), 0.6 * 56);
        QCOMPARE(VexarinMark::boxFor(48), QSizeF(0.88 * 48, 48));
        // Half the portrait's size, unless a size is given, which is then used as it is.
        QCOMPARE(HeroPortrait::iconSizeFor(40, std::nullopt), 20.0);
        QCOMPARE(HeroPortrait::iconSizeFor(40, 14.0), 14.0);
        // The wide padding starts at 1200 itself; one pixel less still gets the narrow one.
        QCOMPARE(LoadingWidget::paddingFor(1199).horizontal, 0.0);
        QCOMPARE(LoadingWidget::paddingFor(1199).vertical, 24.0);
        QCOMPARE(LoadingWidget::paddingFor(1200).horizontal, 140.0);
        QCOMPARE(LoadingWidget::paddingFor(1200).vertical, 96.0);
        // These two routes hide the bar even when the second argument is true. Elsewhere that
        // argument decides.
        QVERIFY(!GlobalBackBar::shouldShow(QStringLiteral("/performance-profile"), true));
        QVERIFY(!GlobalBackBar::shouldShow(QStringLiteral("/performance-profile-no-data"), true));
        QVERIFY(GlobalBackBar::shouldShow(QStringLiteral("/game-analysis"), true));
        QVERIFY(!GlobalBackBar::shouldShow(QStringLiteral("/game-analysis"), false));
        QCOMPARE(ScoreDeltaTag::toneFor(true).rgba(), 0xFF44D37Au);
        QCOMPARE(ScoreDeltaTag::fillFor(false).alpha(), 255);
    }

    void containerLayers() {
        const CustomContainerTheme t = AppTheme::containerTheme();
        // An empty configuration yields the theme's fill and nothing else, which is the base the
        // two cases below depart from.
        ContainerLayers d = CustomContainer::layersFor({}, t);
        QCOMPARE(d.fill->rgba(), 0xFF070D16u);
        QVERIFY(!d.gradient && !d.border && !d.innerShadow);
        QCOMPARE(d.radius, 2.0);
        CustomContainerConfig glass;
        glass.glass = true;
        // Set on purpose to show that glass ignores it: the fill stays empty, and the look comes
        // from the blur and glass's own gradient.
        glass.backgroundColor = Qt::red;
        ContainerLayers g = CustomContainer::layersFor(glass, t);
        QVERIFY(!g.fill);
        QCOMPARE(g.blurSigma, 75.0);
        QVERIFY(g.gradient == CustomContainer::glassGradient());
        CustomContainerConfig clear;
        clear.transparent = true;
        // Transparent removes the fill only; a gradient that was asked for is still taken from the
        // theme.
        clear.showGradient = true;
        ContainerLayers c = CustomContainer::layersFor(clear, t);
        QVERIFY(!c.fill);
        QVERIFY(c.gradient == t.gradient);
    }

    void markLoaderAnnouncesItself() {
        MarkLoader none;
        QCOMPARE(none.accessibleName(), QStringLiteral("Loading"));
        // Braces are needed, as with parentheses this line would declare a function. An empty
        // label is a choice of its own and is kept, while no label at all becomes "Loading".
        MarkLoader empty{QString()};
        QCOMPARE(empty.accessibleName(), QString());
        MarkLoader labelled(QStringLiteral("Preparing"));
        QCOMPARE(labelled.accessibleName(), QStringLiteral("Preparing"));
    }

    void emptyStateActionNeedsBoth() {
        // The button needs a text to show and something to do. Here the action is an empty
        // function, in the next case the label is missing, and either gap leaves the button out.
        EmptyState onlyLabel(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("Retry"), {});
        QVERIFY(!onlyLabel.actionButton());
        EmptyState onlyAction(QStringLiteral("t"), QStringLiteral("m"), std::nullopt, [] {});
        QVERIFY(!onlyAction.actionButton());
        EmptyState both(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("Retry"), [] {});
        QVERIFY(both.actionButton());
        QCOMPARE(both.actionButton()->config().size, ButtonSize::large);
    }

    void headerBandPlaysOncePerId() {
        HeaderBandConfig c;
        c.title = QStringLiteral("Before we get started");
        c.subtitle = QStringLiteral("Review and accept");
        // The id is what marks the entrance as played, so nothing else in the process may use this
        // one earlier, or the first band would start at rest too.
        c.revealId = QStringLiteral("test.header");
        HeaderBand first(c);
        HeaderBand second(c);
        QVERIFY(!first.startedAtRest());
        QVERIFY(second.startedAtRest());
        // The headline's own reveal has to follow the band, otherwise the title would still move
        // inside a band at rest.
        QVERIFY(second.headlineReveal()->startedAtRest());
    }
};

VEXARIN_TEST(KitPiecesTest)
#include "tst_kit_pieces.moc"
