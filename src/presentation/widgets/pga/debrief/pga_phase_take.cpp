/*
 * Builds the widget for one reviewed phase: a text side with the verdict and insights, and a proof
 * card with the score and what supports it. The PgaPhaseTake constructor makes both sides through
 * the local helpers, joins them in a PgaSplitRow and wraps the row in a PgaPhaseBlock, which
 * paints one segment of a panel shared with neighbouring takes. Content is fixed at construction;
 * afterwards only the layout changes, through the scale watchers and the row's modeChanged signal.
 */
#include "presentation/widgets/pga/debrief/pga_phase_take.h"
#include "presentation/widgets/common/zoom_gap.h"

#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/pga/debrief/pga_debrief_layout.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

using namespace pga_colour;

namespace {

// A column whose gaps and margins follow the zoom.
QVBoxLayout* column(QWidget* owner, double spacing = 0, QMarginsF margins = {}) {
    auto* l = new QVBoxLayout(owner);
    pgaSpacingFollowsScale(owner, l, spacing, margins);
    return l;
}

// Keeps `w` to a width, against the left edge of its holder or, with setRightAligned, the right.
QWidget* limitWidth(QWidget* w, double designMax, bool alignRight) {
    // The order of spacer, widget, spacer matters: setRightAligned() addresses the two spacers by
    // index 0 and 2.
    auto* holder = new QWidget;
    auto* l = new QHBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addStretch(alignRight ? 1 : 0);
    // A stretch of 1000 against 1 gives w nearly all the room until it reaches its maximum, and
    // the spacer takes the rest. At zoom 1, a 640 limit in a 900-wide holder leaves 260 beside it.
    l->addWidget(w, 1000);
    l->addStretch(alignRight ? 0 : 1);
    watchUiScale(w, [w, designMax](const UiMetrics& m) { w->setMaximumWidth(qRound(designMax * m.zoom)); });
    return holder;
}

void setRightAligned(QWidget* holder, bool right) {
    // The cast is unchecked, so pass only a holder made by limitWidth(). Giving the stretch to the
    // front spacer pushes the content right.
    auto* l = static_cast<QHBoxLayout*>(holder->layout());
    l->setStretch(0, right ? 1 : 0);
    l->setStretch(2, right ? 0 : 1);
}

QWidget* insightEmpty(const QString& title, const QString& message) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("insight-empty"));
    auto* l = column(w, 4, QMarginsF(14, 0, 0, 0));
    l->addWidget(new PgaV3Label(title));
    l->addWidget(new KitText(message, KitText::fixed(AppTheme::body13Fixed())));
    return w;
}

QWidget* insightBoxes(const PgaV3PhaseTake& take, const QString& revealId) {
    QList<QWidget*> rows;
    // Rows keep the order insightRows() gives. A placeholder uses only its title and text; kind,
    // eyebrow and tag belong to real verdict rows.
    for (const PgaInsightRow& r : insightRows(take)) {
        if (r.placeholder) rows << insightEmpty(r.title, r.text);
        else rows << new PgaVerdictRow(r.kind, r.text, r.eyebrow, r.tag);
    }
    const auto rc = RevealGroup::Config::rows(revealId);
    // The callback receives Reveal items, not the rows passed in, so those items are what the
    // layout must hold.
    auto* group = new RevealGroup(rows, rc, [](QWidget* g, const QList<Reveal*>& items) {
        auto* l = column(g, 10);
        for (Reveal* r : items) l->addWidget(r);
    });
    group->setObjectName(QStringLiteral("insight-boxes"));
    return group;
}

QWidget* phaseLeft(int position, const PgaV3PhaseTake& take, const QString& revealId) {
    const PgaPhaseVerdict verdict = phaseVerdict(take);
    // Child widgets are created without a parent; adding them to the layouts of w makes w their
    // owner.
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("phase-left"));
    auto* l = column(w);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    auto* label = new PgaV3Label(PgaPhaseTake::positionLabel(position, take.rangeLabel));
    label->setObjectName(QStringLiteral("phase-position-label"));
    head->addWidget(label, 0, Qt::AlignVCenter);
    head->addSpacing(10);
    auto* tag = new PgaPhaseVerdictTag(verdict.label, verdictColour(verdict.kind));
    head->addWidget(tag, 0, Qt::AlignVCenter);
    head->addStretch(1);
    l->addLayout(head);
    l->addWidget(new ZoomGap(12));
    auto* text = new KitText(phaseTakeText(take), KitText::fixed(AppTheme::title19Fixed()));
    text->setObjectName(QStringLiteral("phase-take-text"));
    l->addWidget(text);
    // Without insights the gap is left out too, so the text side ends directly after the take
    // text.
    if (showsInsights(take)) {
        l->addWidget(new ZoomGap(12));
        l->addWidget(limitWidth(insightBoxes(take, revealId), 640, false));
    }
    return w;
}

QWidget* phaseProof(const PgaV3PhaseTake& take, const PGADetailsModel& model) {
    auto* inner = new QWidget;
    auto* l = column(inner);
    auto* title = new PgaV3Label(take.rangeLabel + QStringLiteral(" · ") + take.title.toUpper());
    title->setObjectName(QStringLiteral("proof-title"));
    l->addWidget(title);
    l->addWidget(new ZoomGap(12));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new PgaV3RadialPhaseScore(take.phase.score(), 112), 0, Qt::AlignTop);
    row->addSpacing(20);
    auto* stats = new QVBoxLayout;
    stats->setSpacing(10);
    const PgaProofStats proof = proofStats(take, model);
    // Either stat may be absent. The stretch after them keeps whatever is present at the top,
    // level with the score; with neither, the score stands alone.
    if (proof.strength) stats->addWidget(new PgaV3ProofStat(QStringLiteral("STRENGTH"), proof.strength->label, proof.strength->value, true));
    if (proof.concern) stats->addWidget(new PgaV3ProofStat(QStringLiteral("CONCERN"), proof.concern->label, proof.concern->value, false));
    stats->addStretch(1);
    row->addLayout(stats, 1);
    l->addLayout(row);
    // Trimmed first, so a text of blanks counts as none and no empty box appears.
    const QString logic = take.phase.scoreLogic().trimmed();
    if (!logic.isEmpty()) {
        l->addWidget(new ZoomGap(12));
        l->addWidget(new PgaV3InfoBox(QStringLiteral("How you are scored"), logic));
    }
    auto* card = new PgaV3Card(inner, 16);
    card->setObjectName(QStringLiteral("phase-proof"));
    return card;
}
}  // namespace

PgaPhaseBlock::PgaPhaseBlock(bool first, bool last, QWidget* child, QWidget* parent) : QWidget(parent), m_first(first), m_last(last) {
    setObjectName(QStringLiteral("phase-block"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(child);
    watchUiScale(this, [this, l](const UiMetrics& m) {
        const double z = m.zoom;
        // The panel's outer ends get 24 and inner joins 16 on either side, so content of two
        // adjoining blocks is 32 apart. A block that is both first and last has 24 all round.
        l->setContentsMargins(qRound(24 * z), qRound((m_first ? 24 : 16) * z), qRound(24 * z), qRound((m_last ? 24 : 16) * z));
    });
}

QPainterPath PgaPhaseBlock::outline(QRectF r, bool first, bool last, double radius) {
    // A radius of 0 leaves a square corner and skips its curve. The path runs clockwise from the
    // top left, and a rounded corner is a quadratic curve with the corner point as its control.
    const double tr = first ? radius : 0, br = last ? radius : 0;
    QPainterPath p;
    p.moveTo(r.left() + tr, r.top());
    p.lineTo(r.right() - tr, r.top());
    if (tr > 0) p.quadTo(r.topRight(), QPointF(r.right(), r.top() + tr));
    p.lineTo(r.right(), r.bottom() - br);
    if (br > 0) p.quadTo(r.bottomRight(), QPointF(r.right() - br, r.bottom()));
    p.lineTo(r.left() + br, r.bottom());
    if (br > 0) p.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - br));
    p.lineTo(r.left(), r.top() + tr);
    if (tr > 0) p.quadTo(r.topLeft(), QPointF(r.left() + tr, r.top()));
    p.closeSubpath();
    return p;
}

void PgaPhaseBlock::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-wide pen on a pixel row or column, so antialiasing does
    // not smear the edges over two.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(outline(r, m_first, m_last, 2 * z), c(panel));
    // Sides always; the top edge only on the first segment, the bottom only on the last, so the
    // segments read as one panel.
    QPen pen(c(hairline), 1);
    p.setPen(pen);
    // The side lines stop 2 units short of a rounded corner, or they would stick out past its
    // curve.
    p.drawLine(QPointF(r.left(), r.top() + (m_first ? 2 * z : 0)), QPointF(r.left(), r.bottom() - (m_last ? 2 * z : 0)));
    p.drawLine(QPointF(r.right(), r.top() + (m_first ? 2 * z : 0)), QPointF(r.right(), r.bottom() - (m_last ? 2 * z : 0)));
    if (m_first) p.drawLine(QPointF(r.left() + 2 * z, r.top()), QPointF(r.right() - 2 * z, r.top()));
    if (m_last) p.drawLine(QPointF(r.left() + 2 * z, r.bottom()), QPointF(r.right() - 2 * z, r.bottom()));
    // Blocks after the first get a divider instead of a top edge, inset by 24 to line up with the
    // content margins.
    if (!m_first) p.fillRect(QRectF(24 * z, 0, width() - 48 * z, std::max(1.0, z)), c(hairline));
}

PgaPhaseVerdictTag::PgaPhaseVerdictTag(const QString& text, QColor colour, QWidget* parent)
    : QWidget(parent), m_text(text), m_colour(colour) {
    setObjectName(QStringLiteral("phase-verdict-tag"));
    // The text is painted directly and no child label holds it, so it is handed to kit_a11y here.
    kit_a11y::setPaintedText(this, m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

namespace {
// Shared by sizeHint() and paintEvent(), so the text is measured in the same style it is drawn in.
TextStyle verdictStyle(double z, QColor colour) { return pgaDisplayText(10, 700, 0.88, 1.3, colour).scaled(z); }
}  // namespace

QSize PgaPhaseVerdictTag::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    const TextStyle s = verdictStyle(z, m_colour);
    // Must agree with the insets in paintEvent(): 12 + 2 across is 7 on either side, and 6 + 2
    // down is 4 above and below. Rounding up keeps the text from losing a fraction of a pixel.
    return QSize(qCeil(kitTextWidth(m_text, s) + 12 * z + 2 * z), qCeil(s.lineHeightPx() + 6 * z + 2 * z));
}

void PgaPhaseVerdictTag::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    pgaStrokeBox(p, rect(), z, m_colour);
    drawKitText(p, QRectF(rect()).adjusted(7 * z, 4 * z, -7 * z, -4 * z), m_text, verdictStyle(z, m_colour), pgaOneLine(Qt::AlignCenter));
}

QString PgaPhaseTake::positionLabel(int position, const QString& rangeLabel) {
    // Positions count from 0 but read from 1, padded to two digits: position 0 starts with "01 ·
    // ".
    return QStringLiteral("%1 · ").arg(position + 1, 2, 10, QLatin1Char('0')) + rangeLabel;
}

QString PgaPhaseTake::revealId(const PGADetailsModel& model, int position) {
    // Match id and position together keep ids of different takes and matches apart: match 123 at
    // position 1 gives "debrief.items.123.1".
    return QStringLiteral("debrief.items.") + QString::number(model.generalMatchInfo().matchId()) + QLatin1Char('.') + QString::number(position);
}

PgaPhaseTake::PgaPhaseTake(int position, const PgaV3PhaseTake& take, bool alternate, const PGADetailsModel& model, bool first, bool last,
                           QWidget* parent)
    : QWidget(parent), m_alternate(alternate) {
    setObjectName(QStringLiteral("phase-take"));
    QWidget* left = phaseLeft(position, take, revealId(model, position));
    // m_text points at the text column itself, not at the holder that limits its width.
    m_text = left;
    m_proof = phaseProof(take, model);
    // The text side keeps to 640; on a mirrored row it hangs from the top-right corner.
    auto* textHolder = limitWidth(left, 640, false);
    // The sides share a wide row 3 to 2, text to proof. reverse mirrors alternate takes, and the
    // gap drops from 40 to 24 when the row is narrow.
    PgaSplitRow::Config rc;
    rc.threshold = kWideAbove;
    rc.firstShare = 3;
    rc.secondShare = 2;
    rc.wideGap = 40;
    rc.narrowGap = 24;
    rc.reverse = alternate;
    rc.topAligned = true;
    // The holder starts left-aligned and is realigned only when the row reports a mode change.
    // Naming textHolder as the connection's context ends the connection when the holder is
    // destroyed.
    m_row = new PgaSplitRow(textHolder, m_proof, rc);
    // Only a mirrored wide row hangs the text from the right; stacked, nothing alternates.
    connect(m_row, &PgaSplitRow::modeChanged, textHolder, [textHolder, alternate](bool wide) { setRightAligned(textHolder, alternate && wide); });
    m_block = new PgaPhaseBlock(first, last, m_row);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_block);
}
