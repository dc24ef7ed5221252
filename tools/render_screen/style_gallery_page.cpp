// The style gallery: every text style with the face it really resolved to, the palette, and the
// shapes and component looks in their states, all sized from UiMetrics so the page shows the scale.
#include "page_registry.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/responsive_util.h"
#include "ui/theme/ui_scale.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <functional>

namespace {
using argb::c;

// Everything here is painted by hand in one paintEvent; there are no child widgets, so states such
// as hovered or focused are passed in as values and do not react to input. The drawing methods are
// const and share m_m.
class StyleGalleryPage : public QWidget {
public:
    StyleGalleryPage() { setObjectName(QStringLiteral("style_gallery")); }

protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        // The helpers below read m_m, so it has to be set before the first of them is called.
        // Taking it anew in each paint makes a resize or a new zoom show in the next one.
        m_m = m;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.fillRect(rect(), c(AppPalette::scaffold));

        const double s = m.textScale();
        const double margin = m.px(40);
        double y = m.pxY(32);
        text(p, AppTheme::eyebrow11(s), QPointF(margin, y), QStringLiteral("VEXARIN · STYLE GALLERY"));
        y += m.pxY(20);
        text(p, AppTheme::headline27(s), QPointF(margin, y), QStringLiteral("Theme, text styles and shapes"));
        y += m.pxY(34);
        const QString info = QStringLiteral("Window %1×%2 · step %3 (%4) · zoom %5 · layout %6×%7 · %8")
                                 .arg(width())
                                 .arg(height())
                                 .arg(UiScaleController::instance().label())
                                 .arg(m.step, 0, 'f', 2)
                                 .arg(m.zoom, 0, 'f', 3)
                                 .arg(m.layoutSize.width(), 0, 'f', 0)
                                 .arg(m.layoutSize.height(), 0, 'f', 0)
                                 .arg(breakpointText(ResponsiveUtil::breakpointForWidth(m.layoutSize.width())));
        text(p, AppTheme::body13(s), QPointF(margin, y), info);
        y += m.pxY(32);
        p.fillRect(QRectF(margin, y, width() - 2 * margin, 1), c(AppPalette::outlineVariant));
        y += m.pxY(24);

        const double gap = m.px(32);
        // Three equal columns with two gaps are the base. For a width of 1440, a margin of 40 and
        // a gap of 32, colW is (1440 - 80 - 64) / 3 = 432.
        const double colW = (width() - 2 * margin - 2 * gap) / 3.0;
        const double top = y;
        // The text styles take a quarter column from the palette. With the numbers above, the
        // styles run from 40 to 564, the palette from 596 to 936 and the components from 968 to
        // 1400, which leaves 32 between neighbours. The three methods do not look at the height of
        // their area, so what does not fit is cut off by the window edge.
        drawTextStyles(p, QRectF(margin, top, colW * 1.25 - gap / 2, height() - top));
        drawPalette(p, QRectF(margin + colW * 1.25 + gap / 2, top, colW * 0.75 + gap / 2, height() - top));
        drawComponents(p, QRectF(margin + 2 * colW + 2 * gap, top, colW, height() - top));
    }

private:
    UiMetrics m_m;

    // Draws one line of text with its top at pos; returns the line box height.
    double text(QPainter& p, const TextStyle& st, QPointF pos, const QString& t, double maxWidth = -1) const {
        const QFont f = st.font();
        p.setFont(f);
        p.setPen(st.color);
        const QFontMetricsF fm(f);
        // The style's line height can be smaller than the font needs, so the larger of the two is
        // the box. The font is centred in it: a box of 20 with a font height of 16 and an ascent
        // of 12 puts the baseline 2 + 12 = 14 below pos.
        const double box = std::max(st.lineHeightPx(), fm.height());
        const double baseline = pos.y() + (box - fm.height()) / 2.0 + fm.ascent();
        QString shown = t;
        // A maxWidth of zero or less means no limit. Text with tabular figures is not shortened,
        // so callers have to leave room for it.
        if (maxWidth > 0 && !st.tabularFigures()) shown = fm.elidedText(t, Qt::ElideRight, maxWidth);
        drawStyledText(p, st, QPointF(pos.x(), baseline), shown);
        return box;
    }

    void sectionTitle(QPainter& p, double x, double& y, const QString& t) const {
        text(p, AppTheme::eyebrow11(m_m.textScale()), QPointF(x, y), t);
        y += m_m.pxY(24);
    }

    void drawTextStyles(QPainter& p, const QRectF& area) const {
        const double s = m_m.textScale();
        double y = area.top();
        sectionTitle(p, area.left(), y, QStringLiteral("TEXT STYLES"));
        struct Row {
            const char* name;
            TextStyle style;
            const char* sample;
        };
        // The Fixed styles take no text scale, so the two rows at the end apply the zoom through
        // scaled().
        const double z = m_m.zoom;
        const std::vector<Row> rows{
            {"display43", AppTheme::display43(s), "4,812"},
            {"headline27", AppTheme::headline27(s), "Post-game debrief"},
            {"metric", AppTheme::metric(s), "68.4% · 1,284"},
            {"title19", AppTheme::title19(s), "Laning phase"},
            {"title16", AppTheme::title16(s), "Key items timeline"},
            {"label12", AppTheme::label12(s), "START COACHED SESSION"},
            {"eyebrow11", AppTheme::eyebrow11(s), "MATCH SUMMARY"},
            {"bodyStrong13", AppTheme::bodyStrong13(s), "Last hits beat the benchmark"},
            {"body13", AppTheme::body13(s), "Call-outs play during the match."},
            {"caption11", AppTheme::caption11(s), "Updated 2 minutes ago"},
            {"tabularSmall", tabularSmallStyle(s), "00:12:45  +1,204"},
            {"tabular 500/13", tabularTextStyle(500, s, 13, 18), "GPM 612 · XPM 701"},
            {"mutedBody", mutedBodyTextStyle(s), "Nothing recorded yet."},
            {"title19Fixed ×F", AppTheme::title19Fixed().scaled(z), "Fixed title"},
            {"body13Fixed ×F", AppTheme::body13Fixed().scaled(z), "Fixed body text"},
        };
        const TextStyle meta = tabularTextStyle(400, s, 10.5, 13).withColor(c(AppPalette::dim));
        for (const Row& r : rows) {
            // QFontInfo describes the font that was matched, where QFont would repeat the one
            // asked for, so a missing face shows up as its substitute.
            const QFontInfo fi(r.style.font());
            const QString face = QStringLiteral("%1 %2 %3px").arg(fi.family(), fi.styleName()).arg(fi.pixelSize());
            // Sample on the left; on the right the style's name over the face it really resolved to.
            const double metaW = area.width() * 0.4;
            const double metaLine = std::max(meta.lineHeightPx(), QFontMetricsF(meta.font()).height());
            const double sampleBox = std::max(r.style.lineHeightPx(), QFontMetricsF(r.style.font()).height());
            // The row is as high as its taller side, and the other side is centred. A sample box
            // of 50 beside two 13 px lines gives 50, with the lines at 12 and 25; a sample box of
            // 18 gives 26, with the sample at 4.
            const double box = std::max(sampleBox, 2 * metaLine);
            // Samples and style names hold characters outside ASCII, such as · and ×, so they are
            // read as UTF-8.
            text(p, r.style, QPointF(area.left(), y + (box - sampleBox) / 2.0), QString::fromUtf8(r.sample), area.width() - metaW - m_m.px(12));
            text(p, meta.withColor(c(AppPalette::muted)), QPointF(area.right() - metaW, y + (box - 2 * metaLine) / 2.0), QString::fromUtf8(r.name), metaW);
            text(p, meta, QPointF(area.right() - metaW, y + (box - 2 * metaLine) / 2.0 + metaLine), face, metaW);
            y += box + m_m.pxY(10);
        }
    }

    void drawPalette(QPainter& p, const QRectF& area) const {
        const double s = m_m.textScale();
        double y = area.top();
        sectionTitle(p, area.left(), y, QStringLiteral("PALETTE"));
        struct Swatch {
            const char* name;
            unsigned argb;
        };
        const std::vector<Swatch> swatches{
            {"page", AppPalette::scaffold},     {"panel", AppPalette::surface},     {"surface", AppPalette::card},
            {"raised", AppPalette::raised},     {"focus fill", AppPalette::focusFill}, {"accent", AppPalette::primary},
            {"secondary", AppPalette::secondary}, {"text", AppPalette::text},       {"muted", AppPalette::muted},
            {"dim", AppPalette::dim},           {"bright", AppPalette::bright},     {"muted body", AppPalette::mutedBody},
            {"hairline", AppPalette::outline},  {"divider", AppPalette::outlineVariant}, {"good", AppPalette::good},
            {"bad", AppPalette::error},         {"caution", AppPalette::caution},   {"glow", AppPalette::glow},
        };
        const double gap = m_m.px(10);
        const double w = (area.width() - gap) / 2.0;
        const double h = m_m.pxY(44);
        const CutShapeBorder edge(BorderSide(c(AppPalette::outline), 1.0), QSizeF(m_m.px(6), m_m.pxY(11)));
        // Even indexes go left and odd ones right, two to a row: index 5 lands in the right column
        // of the third row.
        for (size_t i = 0; i < swatches.size(); ++i) {
            const double x = area.left() + (i % 2) * (w + gap);
            const double yy = y + (i / 2) * (h + gap);
            const QRectF chip(x, yy, m_m.px(40), h);
            p.fillPath(edge.outerPath(chip), c(swatches[i].argb));
            edge.paint(p, chip);
            const double tx = chip.right() + m_m.px(10);
            text(p, AppTheme::label12(s), QPointF(tx, yy + m_m.pxY(5)), QString::fromLatin1(swatches[i].name).toUpper(), w - chip.width() - m_m.px(10));
            // The padding to eight digits keeps the leading zeros of the alpha byte. toUpper also
            // turns the prefix into 0X, which the replace sets back: 0x0a1b2c3d becomes 0X0A1B2C3D
            // and then 0x0A1B2C3D.
            text(p, tabularSmallStyle(s * 0.9).withColor(c(AppPalette::muted)), QPointF(tx, yy + m_m.pxY(23)),
                 QStringLiteral("0x%1").arg(swatches[i].argb, 8, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")));
        }
    }

    // y is the cursor down the column: a block draws at y and then adds its own height and a gap,
    // so a new block has to do the same or the next one overlaps it. The theme is built from s in
    // each paint and so follows the text scale.
    void drawComponents(QPainter& p, const QRectF& area) const {
        const UiMetrics& m = m_m;
        const double s = m.textScale();
        const ThemeData theme = AppTheme::dark(s);
        const QSizeF cut(m.px(6), m.pxY(11));
        double y = area.top();
        const double x = area.left();
        const double w = area.width();

        sectionTitle(p, x, y, QStringLiteral("BUTTONS"));
        const double bh = m.pxY(36), bgap = m.px(10);
        const double bw = (w - 2 * bgap) / 3.0;
        button(p, QRectF(x, y, bw, bh), theme.filledButton, {}, QStringLiteral("FILLED"), cut);
        button(p, QRectF(x + bw + bgap, y, bw, bh), theme.outlinedButton, {}, QStringLiteral("OUTLINED"), cut);
        button(p, QRectF(x + 2 * (bw + bgap), y, bw, bh), theme.textButton, WidgetState::hovered, QStringLiteral("TEXT · HOVER"), cut);
        y += bh + bgap;
        button(p, QRectF(x, y, bw, bh), theme.filledButton, WidgetState::disabled, QStringLiteral("DISABLED"), cut);
        button(p, QRectF(x + bw + bgap, y, bw, bh), theme.outlinedButton, WidgetState::focused, QStringLiteral("FOCUSED"), cut);
        button(p, QRectF(x + 2 * (bw + bgap), y, bw, bh), theme.outlinedButton, WidgetState::disabled, QStringLiteral("DISABLED"), cut);
        y += bh + m.pxY(22);

        sectionTitle(p, x, y, QStringLiteral("CHIPS AND SWITCHES"));
        const double ch = m.pxY(28);
        double cx = x;
        // cx is the cursor to the right and carries on into the switches, which share this row.
        for (auto [label, st] : std::initializer_list<std::pair<const char*, WidgetStates>>{
                 {"CARRY", WidgetState::selected}, {"MID", {}}, {"OFFLANE", WidgetState::disabled}}) {
            const TextStyle ls = theme.chip.labelStyle(s, st);
            const double cw = QFontMetricsF(ls.font()).horizontalAdvance(QString::fromLatin1(label)) + m.px(28);
            const QRectF r(cx, y, cw, ch);
            const CutShapeBorder shape(theme.chip.side(st).scaled(1.0), cut);
            p.fillPath(shape.outerPath(r), theme.chip.fill(st));
            shape.paint(p, r);
            p.setFont(ls.font());
            p.setPen(ls.color);
            p.drawText(r, Qt::AlignCenter, QString::fromLatin1(label));
            cx += cw + m.px(8);
        }
        for (WidgetStates st : {WidgetStates(WidgetState::selected), WidgetStates()}) {
            const QRectF track(cx + m.px(6), y + m.pxY(3), m.px(40), m.pxY(22));
            QPainterPath tp;
            tp.addRoundedRect(track, track.height() / 2, track.height() / 2);
            p.fillPath(tp, theme.switchTheme.trackColor(st));
            p.setPen(QPen(theme.switchTheme.trackOutlineColor(st), theme.switchTheme.trackOutlineWidth));
            p.drawPath(tp);
            // With both scales at 1 the thumb is 22 - 8 = 14 across, with 4 free above and below.
            // In a track 40 wide it starts at 40 - 14 - 4 = 22 when selected and at 4 when not.
            const double d = track.height() - m.pxY(8);
            const double tx = (st & WidgetState::selected) ? track.right() - d - m.px(4) : track.left() + m.px(4);
            p.setPen(Qt::NoPen);
            p.setBrush(theme.switchTheme.thumbColor(st));
            p.drawEllipse(QRectF(tx, track.top() + m.pxY(4), d, d));
            // drawPath fills with the current brush, so a thumb brush left set would cover the
            // next track.
            p.setBrush(Qt::NoBrush);
            cx = track.right() + m.px(6);
        }
        y += ch + m.pxY(22);

        sectionTitle(p, x, y, QStringLiteral("INPUTS"));
        const double ih = m.pxY(46);
        input(p, theme, QRectF(x, y, w, ih), {}, QStringLiteral("STEAM ID"), QString(), QStringLiteral("7656119…"));
        y += ih + m.pxY(12);
        input(p, theme, QRectF(x, y, w, ih), WidgetState::focused, QStringLiteral("API TOKEN"), QStringLiteral("vx_live_••••••••"), QString());
        y += ih + m.pxY(12);
        input(p, theme, QRectF(x, y, w, ih), WidgetState::error, QStringLiteral("STEAM ID"), QStringLiteral("12345"), QString());
        y += ih + m.pxY(4);
        // input() draws no message, so the error line is placed here under the field.
        text(p, theme.input.errorStyle(), QPointF(x + m.px(12), y), QStringLiteral("Enter the 17-digit Steam id."));
        y += m.pxY(30);

        sectionTitle(p, x, y, QStringLiteral("SURFACES"));
        const double cardH = m.pxY(92);
        const QRectF card(x, y, w, cardH);
        const CustomContainerTheme& ct = *theme.container;
        const CutShapeBorder cardShape(BorderSide(c(AppPalette::outline), ct.borderWidth), cut);
        const QPainterPath cardPath = cardShape.outerPath(card);
        p.fillPath(cardPath, ct.backgroundColor);
        p.fillPath(cardPath, ct.gradient.toGradient(card));
        p.save();
        p.setClipPath(cardPath);
        // Of each shadow only the colour is used; the depth of the glow comes from the rings
        // below.
        for (const BoxShadow& sh : GlowTheme::of(&theme).scaleShadows(ct.innerShadows)) {
            // Inner glow: a soft ring just inside the edge.
            for (int i = 0; i < 6; ++i) {
                // The rings fade inwards: with a shadow alpha of 0.5 the first is drawn at 0.5 * 1
                // * 0.6 = 0.3 and the sixth at 0.5 * 1/6 * 0.6 = 0.05. They lie 0.5 to 5.5 px
                // inside.
                p.setPen(QPen(withAlpha(sh.color, sh.color.alphaF() * (1.0 - i / 6.0) * 0.6), 1.0));
                p.drawPath(cutShapePath(card, cut, i + 0.5));
            }
        }
        // The clip held the rings to the card. It is lifted here so that the border is painted
        // whole.
        p.restore();
        cardShape.paint(p, card);
        const double pad = m.px(20);
        text(p, AppTheme::eyebrow11(s), QPointF(card.left() + pad, card.top() + m.pxY(14)), QStringLiteral("LANE OUTCOME"));
        text(p, AppTheme::metric(s), QPointF(card.left() + pad, card.top() + m.pxY(32)), QStringLiteral("+1,240"));
        text(p, AppTheme::caption11(s), QPointF(card.left() + pad, card.top() + m.pxY(64)), QStringLiteral("net worth lead at 10:00"));
        y += cardH + m.pxY(12);

        const double snackH = m.pxY(44);
        const QRectF snack(x, y, w, snackH);
        const EdgeBarBorder bar(c(AppPalette::primary), m.px(2));
        QPainterPath sp = bar.outerPath(snack);
        p.fillPath(sp, c(AppPalette::raised));
        p.setPen(QPen(c(AppPalette::outline), 1.0));
        // The half pixel inset puts a 1 px line inside the rectangle rather than across its edge.
        // The bar is painted after it and so stays on top.
        p.drawPath(bar.outerPath(snack.adjusted(0.5, 0.5, -0.5, -0.5)));
        bar.paint(p, snack);
        text(p, AppTheme::bodyStrong13(s), QPointF(snack.left() + m.px(16), snack.top() + (snackH - AppTheme::bodyStrong13(s).lineHeightPx()) / 2),
             QStringLiteral("Session summary is ready"));
        y += snackH + m.pxY(12);

        const TooltipThemeData& tt = theme.tooltip;
        const QString tip = QStringLiteral("Tooltip: benchmark of your rank bracket");
        const QFontMetricsF tfm(tt.textStyle.font());
        // The tooltip takes its size from the text and padding, not from the column, so a longer
        // tip can run past the right edge.
        const QRectF tipRect(x, y, tfm.horizontalAdvance(tip) + m.px(tt.padding.left() + tt.padding.right()),
                             tt.textStyle.lineHeightPx() + m.pxY(tt.padding.top() + tt.padding.bottom()));
        QPainterPath tipPath;
        tipPath.addRoundedRect(tipRect.adjusted(0.5, 0.5, -0.5, -0.5), tt.radius, tt.radius);
        p.fillPath(tipPath, tt.fill);
        p.setPen(QPen(tt.border.color, tt.border.width));
        p.drawPath(tipPath);
        text(p, tt.textStyle, QPointF(tipRect.left() + m.px(tt.padding.left()), tipRect.top() + m.pxY(tt.padding.top())), tip);
    }

    // Paints one button from back to front: fill, state overlay, edge, label. The style answers
    // per state, and a layer for which it gives no value is left out; a missing label colour falls
    // back to the palette's text colour.
    void button(QPainter& p, const QRectF& r, const ButtonStyle& st, WidgetStates states, const QString& label, QSizeF cut) const {
        // The side of the style's own shape is kept, but its corners are replaced by the scaled
        // cut.
        const CutShapeBorder shape = st.shape ? CutShapeBorder(st.shape->side(), cut) : CutShapeBorder(cut);
        const QPainterPath path = shape.outerPath(r);
        if (auto bg = st.backgroundColor(states)) p.fillPath(path, *bg);
        if (auto ov = st.overlayColor(states)) p.fillPath(path, *ov);
        if (auto side = st.side(states)) CutShapeBorder(*side, cut).paint(p, r);
        const TextStyle ls = AppTheme::label12(m_m.textScale()).withColor(st.foregroundColor(states).value_or(c(AppPalette::text)));
        p.setFont(ls.font());
        p.setPen(ls.color);
        p.drawText(r, Qt::AlignCenter, label);
    }

    // Paints one field with the label in the upper part and the value, or the hint when the value
    // is empty, at the same place below it. A hint passed along with a value is not shown.
    void input(QPainter& p, const ThemeData& theme, const QRectF& r, WidgetStates states, const QString& label, const QString& value,
               const QString& hint) const {
        const InputDecorationThemeData& in = theme.input;
        const CutInputBorder border = in.border(states);
        // The theme gives the cut in unscaled units, so the border is rebuilt with the cut scaled
        // to the page. The border side is taken over as it is.
        const QSizeF cut(m_m.px(border.cutSize().width()), m_m.pxY(border.cutSize().height()));
        const CutInputBorder scaled(border.borderSide(), cut);
        p.fillPath(scaled.outerPath(r), in.fillColor(states));
        scaled.paint(p, r);
        const double padX = m_m.px(in.contentPadding.left());
        text(p, in.floatingLabelStyle(states), QPointF(r.left() + padX, r.top() + m_m.pxY(6)), label);
        if (!value.isEmpty())
            text(p, AppTheme::body13(m_m.textScale()).withColor(c(AppPalette::text)), QPointF(r.left() + padX, r.top() + m_m.pxY(21)), value);
        else
            text(p, in.hintStyle(), QPointF(r.left() + padX, r.top() + m_m.pxY(21)), hint);
    }
};

// The anonymous namespace keeps this name local to the file. As a global object it registers the
// page before main, and the widget is made when the function is called.
RenderPageRegistrar galleryRegistrar("style-gallery", "Text styles, colours, shapes and component looks", [] { return new StyleGalleryPage; });
}
