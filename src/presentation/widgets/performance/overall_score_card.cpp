/*
 * Draws a card for an average score: mark, counting number, verdict band, meter and an optional
 * change tag. The constructor turns the config into child widgets once, and scoreVerdictFor
 * decides the band whose text and tone colour the meter and the label. No QLayout is used:
 * relayout() measures the texts and places each child by hand, after a resize, a style change or a
 * show. It leaves m_numberFit and m_stacked behind, and the style callbacks of the number and "/
 * 10" read m_numberFit whenever they are asked, so it has to be set before they redraw.
 */
#include "presentation/widgets/performance/overall_score_card.h"

#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/motion/content_motion.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>

using namespace PerfSkin;
using PerfColors::c;

// The mark drawn into whatever box it is given, so it can be scaled with its row or stretched as a
// watermark.
class ScoreMarkWidget : public VexarinMark {
public:
    // The 24 is only a nominal size; relayout() gives the widget its real box and paintEvent fills
    // that box.
    ScoreMarkWidget(QColor color, QWidget* parent) : VexarinMark(24, color, false, parent) {}
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        paintMark(p, QRectF(rect()));
    }
};

// Judged on the score as given, not on the two decimals shown: 7.0 is a strength, 4.0 is still
// inconsistent, 3.99 is an area to improve. NaN is answered first because it fails both
// comparisons.
ScoreVerdict scoreVerdictFor(double s) {
    if (std::isnan(s)) return ScoreVerdict::inconsistent;
    if (s >= 7) return ScoreVerdict::strength;
    if (s < 4) return ScoreVerdict::areaToImprove;
    return ScoreVerdict::inconsistent;
}

QString scoreVerdictBandText(ScoreVerdict v) {
    switch (v) {
    case ScoreVerdict::strength: return QStringLiteral("STRENGTH");
    case ScoreVerdict::inconsistent: return QStringLiteral("INCONSISTENT");
    case ScoreVerdict::areaToImprove: return QStringLiteral("AREA TO IMPROVE");
    }
    // Reached only by a value outside the enum. With no default case in the switch, a compiler can
    // warn when a new verdict is left out.
    return {};
}

PerfTone scoreVerdictTone(ScoreVerdict v) {
    switch (v) {
    case ScoreVerdict::strength: return PerfTone::radiant;
    case ScoreVerdict::inconsistent: return PerfTone::warn;
    case ScoreVerdict::areaToImprove: return PerfTone::dire;
    }
    return PerfTone::neutral;
}

namespace {
// Logical pixels; relayout() multiplies them by the zoom.
constexpr double kPad = 20.0;
constexpr double kPadCompact = 16.0;

// Equal-width digits keep a figure's width steady as its value changes. The check avoids listing
// the feature twice.
TextStyle tabular(TextStyle s) {
    if (!s.tabularFigures()) s.features << QStringLiteral("tnum");
    return s;
}

// Shared by the drawn number and by the measuring in relayout(). Both must use the same style, or
// the fitted width would not match what is painted.
TextStyle numberStyle(bool compact, double z) {
    return compact ? AppTheme::displayStyle(700, z, 43, 43, c(AppPalette::text), {QStringLiteral("tnum")})
                   : AppTheme::displayStyle(700, z, 63, 59, c(AppPalette::text), {QStringLiteral("tnum")});
}
}  // namespace

OverallScoreCard::OverallScoreCard(OverallScoreCardConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("overall-score-card"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    QColor watermark = c(AppPalette::primary);
    watermark.setAlphaF(0.06);
    m_watermark = new ScoreMarkWidget(watermark, this);
    m_watermark->setObjectName(QStringLiteral("score-watermark"));
    // The watermark covers part of the card, so mouse events have to pass through it.
    m_watermark->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_eyebrow = new KitText(QStringLiteral("VEXARIN SCORE"), KitText::fixed(AppTheme::eyebrow11Fixed(c(AppPalette::primary))), KitTextOptions::oneLine(), this);
    m_eyebrow->setObjectName(QStringLiteral("score-eyebrow"));
    // Without a positive count the label is not made at all, so relayout() checks m_matches for
    // null.
    if (m_config.matchCount > 0) {
        m_matches = new KitText(QString::number(m_config.matchCount) + QStringLiteral(" MATCHES"),
                                KitText::fixed(tabular(AppTheme::eyebrow11Fixed(c(AppPalette::primary)))), KitTextOptions::oneLine(), this);
        m_matches->setObjectName(QStringLiteral("score-matches"));
    }

    // The mark, the number and "/ 10" are children of this row, so their positions in relayout()
    // are relative to it and not to the card.
    m_numberRow = new QWidget(this);
    m_numberRow->setObjectName(QStringLiteral("score-number-row"));
    m_numberMark = new ScoreMarkWidget(c(AppPalette::primary), m_numberRow);
    m_numberMark->setObjectName(QStringLiteral("score-number-mark"));
    CountUpText::Config cc;
    cc.value = m_config.score;
    cc.decimals = 2;
    cc.durationMs = 600;
    // Evaluated each time the number asks for its style, so it follows the current compact state
    // and the last fit factor. Before the first relayout() the factor is 1.
    cc.style = [this](const UiMetrics& m) { return numberStyle(isCompact(), m.zoom).withFontSize(numberStyle(isCompact(), m.zoom).fontSize * m_numberFit); };
    m_number = new CountUpText(cc, m_numberRow);
    m_number->setObjectName(QStringLiteral("score-number"));
    auto* glow = new QGraphicsDropShadowEffect(m_number);
    glow->setColor(c(AppPalette::glow));
    glow->setBlurRadius(18);
    // No offset, so the blur spreads evenly around the digits as a glow instead of falling to one
    // side.
    glow->setOffset(0, 0);
    m_number->setGraphicsEffect(glow);
    m_outOf = new KitText(QStringLiteral("/ 10"), [this](const UiMetrics& m) {
        return tabular(AppTheme::caption11Fixed()).scaled(m.zoom * m_numberFit);
    }, KitTextOptions::oneLine(), m_numberRow);
    m_outOf->setObjectName(QStringLiteral("score-out-of"));

    PerfMeterConfig mc;
    // The meter takes a fraction of the 10-point scale: 7.25 gives 0.725. NaN would not be a
    // usable length, so it shows an empty meter.
    mc.value = std::isnan(m_config.score) ? 0.0 : m_config.score / 10.0;
    mc.color = verdictColor();
    mc.height = 4;
    mc.ticks = {0.0, 0.5, 1.0};
    mc.key = QStringLiteral("score-meter");
    m_meter = new PerfMeter(mc, this);

    m_caption = new KitText(captionFor(m_config.matchCount), KitText::fixed(AppTheme::caption11Fixed()), KitTextOptions::oneLine(), this);
    m_caption->setObjectName(QStringLiteral("score-caption"));
    m_band = new KitText(scoreVerdictBandText(verdict()), KitText::fixed(AppTheme::eyebrow11Fixed(verdictColor())), KitTextOptions::oneLine(), this);
    m_band->setObjectName(QStringLiteral("score-band"));

    // The tag needs a known direction as well as showDelta; an unset deltaUp means there is
    // nothing to compare with.
    if (m_config.showDelta && m_config.deltaUp.has_value()) {
        m_delta = new ScoreDeltaTag(m_config.deltaText, *m_config.deltaUp, this);
    }
    kit_a11y::setReadableCard(this, spokenSummary(m_config));
}

// Builds the sentence from the config alone. A score of 7.25 over 12 matches with deltaText "0.40"
// going up reads "Vexarin score 7.25 out of 10, strength, average across 12 matches, up 0.40 with
// Vexarin". The number is formatted by CountUpText at progress 1.0, its end value, so speech and
// display agree.
QString OverallScoreCard::spokenSummary(const OverallScoreCardConfig& config) {
    CountUpText::Config number;
    number.value = config.score;
    number.decimals = 2;
    QStringList parts;
    parts << (std::isnan(config.score) ? QStringLiteral("Vexarin score not yet known")
                                       : QStringLiteral("Vexarin score %1 out of 10").arg(CountUpText::textAt(number, 1.0)));
    parts << scoreVerdictBandText(scoreVerdictFor(config.score)).toLower();
    QString caption = captionFor(config.matchCount);
    // Lowered because the caption continues the sentence here; captionFor returns a non-empty text
    // in both branches, so index 0 exists.
    caption[0] = caption[0].toLower();
    parts << caption;
    if (config.showDelta && config.deltaUp.has_value() && !config.deltaText.isEmpty())
        parts << (*config.deltaUp ? QStringLiteral("up ") : QStringLiteral("down ")) + config.deltaText + QStringLiteral(" with Vexarin");
    return parts.join(QStringLiteral(", "));
}

double OverallScoreCard::deltaTagScale() const {
    if (!m_delta) return 1.0;
    return m_delta->fitScale();
}

QString OverallScoreCard::captionFor(int matchCount) {
    if (matchCount < 1) return QStringLiteral("Average across analysed matches");
    return QStringLiteral("Average across %1 matches").arg(matchCount);
}

// Whole window pixels divided by the zoom land a hair off the logical size; that hair is not "under".
bool OverallScoreCard::isCompact() const { return width() / UiMetrics::of(this).zoom < kCompactWidth - 1e-6; }

// Uses the same tolerance as isCompact(). At zoom 1.5 a card 270 window pixels high is 180 logical
// pixels and not short. In relayout() a short card keeps the caption and band on one line.
bool OverallScoreCard::isShort() const { return height() / UiMetrics::of(this).zoom < kShortHeight - 1e-6; }

// A compact card limits the mark to its own height: 300 x 150 gives 150. A wider one keeps the
// full size, so 500 x 150 gives 190 and the card's edges cut off the top and bottom. An unbounded
// height cannot limit anything and also gives the full size.
double OverallScoreCard::watermarkSizeFor(QSizeF s) {
    if (s.width() < kCompactWidth - 1e-6 && std::isfinite(s.height())) return std::clamp(s.height(), 0.0, kWatermarkSize);
    return kWatermarkSize;
}

// At this size the card is neither compact nor short, since 420 is not under the width limit and
// 220 is above the height limit.
QSize OverallScoreCard::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(qRound(420 * z), qRound(220 * z));
}

QSize OverallScoreCard::minimumSizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(qRound(120 * z), qRound(120 * z));
}

// The base class handles the event first, so relayout() measures with the new style in place. Both
// events can arrive without a resize, so resizeEvent alone would leave old positions.
bool OverallScoreCard::event(QEvent* e) {
    const bool r = QWidget::event(e);
    if (e->type() == QEvent::StyleChange || e->type() == QEvent::Show) relayout();
    return r;
}

void OverallScoreCard::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    relayout();
}

// Works in window pixels: logical lengths are multiplied by the zoom. Sizes are measured first,
// then the leftover height is split into equal gaps, then children are placed from the top down
// through y.
void OverallScoreCard::relayout() {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    const bool compact = isCompact();
    const bool shortCard = isShort();
    const double W = width(), H = height();

    // Watermark: S high, 0.88 S wide, reaching 35 % of its width past the right edge, centred.
    const double S = watermarkSizeFor(QSizeF(W / z, H / z)) * z;
    const double mw = 0.88 * S;
    // At zoom 1 on a 500 x 220 card S is 190 and the mark 167.2 wide; it starts at x 391 and y 15
    // and runs about 58 pixels past the right edge.
    m_watermark->setGeometry(qRound(W - mw + 0.35 * mw), qRound((H - S) / 2), qRound(mw), qRound(S));
    m_watermark->lower();

    const double pad = (compact ? kPadCompact : kPad) * z;
    const QRectF inner = QRectF(rect()).adjusted(pad, pad, -pad, -pad);
    // A card narrower than its two paddings would give a negative width.
    const double cw = std::max(0.0, inner.width());

    // Eyebrow row.
    const TextStyle eyebrowStyle = AppTheme::eyebrow11Fixed().scaled(z);
    const double rowH = std::ceil(eyebrowStyle.lineHeightPx());
    double matchesW = 0;
    if (m_matches) matchesW = std::ceil(kitTextWidth(m_matches->text(), m_matches->currentStyle())) + 1;

    // Number row: the mark, 10 px, the number, 6 px, "/ 10", scaled down together to fit.
    const double markSize = compact ? 24 : 28;
    const TextStyle ns = numberStyle(compact, z);
    CountUpText::Config numberCfg;
    numberCfg.value = m_config.score;
    numberCfg.decimals = 2;
    // The number counts up, so the row reserves the wider of its first and last texts and neither
    // is cut off.
    const double numW = std::max(kitTextWidth(CountUpText::textAt(numberCfg, 1.0), ns), kitTextWidth(CountUpText::textAt(numberCfg, 0.0), ns));
    const TextStyle os = tabular(AppTheme::caption11Fixed()).scaled(z);
    const double outW = kitTextWidth(m_outOf->text(), os) + 1;
    const double natural = VexarinMark::boxFor(markSize).width() * z + 10 * z + numW + 6 * z + outW;
    // Mark, gaps and both texts shrink by one factor: a natural width of 250 in 200 pixels gives
    // 0.8. The floor of 0.05 keeps font sizes above zero when there is no room.
    m_numberFit = natural > 0 && natural > cw ? std::max(0.05, cw / natural) : 1.0;
    const double f = m_numberFit;
    const double numberH = std::ceil(ns.lineHeightPx() * f);

    // Verdict block.
    const double meterH = m_meter->sizeHint().height();
    const TextStyle capStyle = AppTheme::caption11Fixed().scaled(z);
    const TextStyle bandStyle = AppTheme::eyebrow11Fixed().scaled(z);
    const double capW = kitTextWidth(m_caption->text(), capStyle);
    const double bandW = std::ceil(kitTextWidth(m_band->text(), bandStyle)) + 1;
    // Only a compact card that is not short may stack, as stacking costs height. With 268 pixels
    // of room, a caption of 190, the gap of 8 and a band of 101 make 299, so the band moves below.
    m_stacked = compact && !shortCard && capW + 8 * z + bandW > cw;
    const double capH = std::ceil(capStyle.lineHeightPx());
    const double bandH = std::ceil(bandStyle.lineHeightPx());
    const double textBlockH = m_stacked ? capH + 4 * z + bandH : std::max(capH, bandH);
    const double verdictH = meterH + 6 * z + textBlockH;

    // The change tag keeps its own layout and is drawn scaled down when the card is narrower.
    double deltaFit = 1.0;
    if (m_delta) {
        // Back to full size before measuring; otherwise the hint would carry the factor of the
        // previous layout and the tag would be fitted against an already scaled width.
        m_delta->setFitScale(1.0);
        const double w = m_delta->sizeHint().width();
        deltaFit = w > cw && w > 0 ? std::max(0.05, cw / w) : 1.0;
        m_delta->setFitScale(deltaFit);
    }
    const double deltaH = m_delta ? m_delta->sizeHint().height() : 0.0;
    const int children = m_delta ? 4 : 3;
    const double used = rowH + numberH + verdictH + deltaH;
    // Three blocks have two gaps, four with the tag have three: 40 spare pixels become 13.3 each.
    // If the content is taller than the card the gaps drop to 0 and the blocks run on past the
    // bottom padding.
    const double gap = std::max(0.0, (inner.height() - used) / (children - 1));

    double y = inner.top();
    // Eyebrow row.
    const double eyebrowW = std::max(0.0, cw - (m_matches ? matchesW + 12 * z : 0.0));
    m_eyebrow->setGeometry(QRectF(inner.left(), y, eyebrowW, rowH).toRect());
    if (m_matches) m_matches->setGeometry(QRectF(inner.left() + eyebrowW + 12 * z, y, matchesW, rowH).toRect());
    y += rowH + gap;

    // Number row, the number and "/ 10" sharing one baseline.
    m_numberRow->setGeometry(QRectF(inner.left(), y, cw, numberH).toRect());
    const QSizeF markBox = VexarinMark::boxFor(markSize) * z * f;
    double x = 0;
    m_numberMark->setGeometry(QRectF(x, (numberH - markBox.height()) / 2, markBox.width(), markBox.height()).toRect());
    x += markBox.width() + 10 * z * f;
    const QFontMetricsF nfm(ns.withFontSize(ns.fontSize * f).font());
    m_number->setGeometry(QRectF(x, 0, std::ceil(numW * f) + 2, numberH).toRect());
    x += numW * f + 6 * z * f;
    // Baseline of the number inside its line box, and "/ 10" placed so its own baseline matches.
    const double numLine = ns.lineHeightPx() * f;
    // The glyphs sit centred in their line box. With a line of 64, ascent 48 and descent 12 the
    // baseline is at 2 + 48 = 50; if that of "/ 10" is 12 into its own box, the box starts at 38.
    const double numBaseline = (numLine - (nfm.ascent() + nfm.descent())) / 2 + nfm.ascent();
    const QFontMetricsF ofm(os.withFontSize(os.fontSize * f).font());
    const double outLine = os.lineHeightPx() * f;
    const double outBaseline = (outLine - (ofm.ascent() + ofm.descent())) / 2 + ofm.ascent();
    m_outOf->setGeometry(QRectF(x, numBaseline - outBaseline, std::ceil(outW * f) + 2, std::ceil(outLine)).toRect());
    y += numberH + gap;

    // Verdict block.
    m_meter->setGeometry(QRectF(inner.left(), y, cw, meterH).toRect());
    y += meterH + 6 * z;
    if (m_stacked) {
        m_caption->setGeometry(QRectF(inner.left(), y, cw, capH).toRect());
        m_band->setGeometry(QRectF(inner.left(), y + capH + 4 * z, std::min(cw, bandW), bandH).toRect());
    } else {
        // The caption takes what the band leaves, which puts the band at the right edge: 380 wide
        // with a band of 101 leaves 271, and the band starts at 279.
        const double room = std::max(0.0, cw - bandW - 8 * z);
        m_caption->setGeometry(QRectF(inner.left(), y, room, std::max(capH, bandH)).toRect());
        m_band->setGeometry(QRectF(inner.left() + room + 8 * z, y, std::min(cw, bandW), std::max(capH, bandH)).toRect());
    }
    y += textBlockH + gap;

    if (m_delta) {
        const QSize ds = m_delta->sizeHint();
        m_delta->setGeometry(QRectF(inner.left(), y, ds.width(), ds.height()).toRect());
    }
    // A changed fit factor alters the fonts without the widgets being told, and an unchanged
    // geometry would not trigger a repaint.
    m_number->updateGeometry();
    m_number->update();
    m_outOf->update();
}

void OverallScoreCard::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 2 * z, 2 * z);
    p.fillPath(clip, c(PerfColors::panel));
    p.setPen(QPen(c(PerfColors::outline), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the one-pixel pen inside the widget, so the outline is not cut
    // at the edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * z, 2 * z);
}
