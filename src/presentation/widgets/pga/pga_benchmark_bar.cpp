/*
 * Shows one statistic against its benchmark as a label column, a track and a value column, with a
 * delayed tip. The constructor builds the widgets with empty texts and ends in apply(), which
 * setValues() runs again. There the strings from texts() are filled in, the track takes its fill
 * at once and eases its colour, and the delta badge is replaced. The tip's box comes from a
 * callback that reads the current values, so apply() does not touch it.
 */
#include "presentation/widgets/pga/pga_benchmark_bar.h"

#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "presentation/widgets/pga/pga_tips.h"
#include "ui/theme/text_style.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QPainter>
#include <cmath>

using namespace pga_colour;

PgaBenchTrack::PgaBenchTrack(double fill, QColor colour, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_colour(colour), m_from(colour), m_target(colour) {
    setObjectName(QStringLiteral("pga-bench-fill"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The animation runs a plain progress from 0 to 1 and the handler mixes the colours, so
    // setColour() only has to change the two ends and restart it.
    m_anim.setDuration(120);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_colour = lerpColor(m_from, m_target, v.toDouble());
        update();
    });
}

void PgaBenchTrack::setColour(QColor colour) {
    // The comparison is with the target, not the painted colour, so repeating a tone does not
    // restart a fade that is already heading there.
    if (colour == m_target) return;
    // Starting from the colour painted now avoids a jump: a change halfway through a fade goes on
    // from the mixed colour.
    m_from = m_colour;
    m_target = colour;
    m_anim.stop();
    if (!pgaAnimates(this)) {
        m_colour = m_target;
        update();
        return;
    }
    m_anim.start();
}

void PgaBenchTrack::setFill(double fill) {
    m_fill = fill;
    update();
}

QSize PgaBenchTrack::sizeHint() const {
    // The tick reaches 3 px above and below the 10 px track.
    const double z = UiMetrics::of(this).zoom;
    return QSize(qRound(120 * z), qRound(16 * z));
}

void PgaBenchTrack::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, (height() - 10 * z) / 2.0, width(), 10 * z);
    p.setBrush(c(hairline));
    p.drawRoundedRect(track, 2 * z, 2 * z);
    // A fill of 0 or less draws nothing, and one above 1 is cut to the full track. Only the
    // painting clamps, so fill() still returns the number as set. On a track 200 wide, 0.25 fills
    // 50 and 1.4 fills 200.
    if (m_fill > 0) {
        p.setBrush(m_colour);
        p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * std::clamp(m_fill, 0.0, 1.0), track.height()), 2 * z, 2 * z);
    }
    p.setBrush(c(value));
    // Drawn last so that the fill does not cover it. At zoom 1 the tick is 2 wide around the
    // track's centre and 10 + 2 * 3 = 16 tall, the whole hinted height.
    p.drawRoundedRect(QRectF(track.center().x() - z, track.top() - 3 * z, 2 * z, track.height() + 6 * z), 2 * z, 2 * z);
}

PgaV3BenchmarkBar::PgaV3BenchmarkBar(Values values, QWidget* parent) : QWidget(parent), m_values(std::move(values)) {
    setObjectName(QStringLiteral("pga-benchmark-bar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* labels = new QWidget(this);
    auto* labelColumn = new QVBoxLayout(labels);
    labelColumn->setContentsMargins(0, 0, 0, 0);
    KitTextOptions two;
    two.maxLines = 2;
    m_label = new KitText({}, [](const UiMetrics& m) { return pgaDisplayText(10 * m.textScale(), 600, 0.88 * m.textScale(), 1.15, c(label)); },
                          two, labels);
    m_label->setObjectName(QStringLiteral("pga-bench-label"));
    m_caption = new KitText({}, [](const UiMetrics& m) {
        TextStyle s = monoStyle(m.textScale(), 9, c(muted));
        s.lineHeight = 1.2;
        return s;
    }, two, labels);
    m_caption->setObjectName(QStringLiteral("pga-bench-caption"));
    labelColumn->addWidget(m_label);
    labelColumn->addWidget(m_caption);
    row->addWidget(labels, 0, Qt::AlignVCenter);
    // Starting in the tone's own colour makes setColour() in the first apply() return early, so a
    // new bar does not fade in.
    m_track = new PgaBenchTrack(0, toneFillColour(m_values.tone), this);
    row->addWidget(m_track, 1, Qt::AlignVCenter);
    auto* valueBox = new QWidget(this);
    m_valueColumn = new QVBoxLayout(valueBox);
    m_valueColumn->setContentsMargins(0, 0, 0, 0);
    KitTextOptions right;
    right.wrap = false;
    right.alignment = Qt::AlignRight | Qt::AlignVCenter;
    m_value = new KitText({}, [](const UiMetrics& m) {
        TextStyle s = monoStyle(m.textScale());
        s.lineHeight = 1.1;
        return s;
    }, right, valueBox);
    m_value->setObjectName(QStringLiteral("pga-bench-value"));
    m_valueColumn->addWidget(m_value);
    row->addWidget(valueBox, 0, Qt::AlignVCenter);
    watchUiScale(this, [=, this](const UiMetrics& m) {
        // The 110 px label column with the 10 px gap, and the 12 px gap with the 76 px value column.
        labels->setContentsMargins(0, 0, qRound(10 * m.zoom), 0);
        labels->setFixedWidth(qRound(120 * m.zoom));
        valueBox->setContentsMargins(qRound(12 * m.zoom), 0, 0, 0);
        valueBox->setFixedWidth(qRound(88 * m.zoom));
        labelColumn->setSpacing(qRound(m.zoom));
        m_valueColumn->setSpacing(qRound(4 * m.zoom));
    });
    m_tip = new PgaDelayedTip(
        this,
        [this] {
            PgaTipBox::Look look;
            look.style = [](const UiMetrics& m) {
                TextStyle s = monoStyle(m.textScale(), 10);
                s.lineHeight = 1.4;
                return s;
            };
            look.padding = QSizeF(10, 8);
            look.border = c(edge);
            return new PgaTipBox(tooltipText(), look);
        },
        [this](QSize tip, QRect host) {
            // Under the row, starting where the bar starts.
            const double z = UiMetrics::of(this).zoom;
            // The 120 repeats the fixed width of the label column, so the two have to change
            // together.
            return QPoint(host.left() + qRound(120 * z), host.bottom() + qRound(6 * z));
        });
    // This has to come after the labels, the track and the value column are made, since it writes
    // to each of them.
    apply();
}

void PgaV3BenchmarkBar::setValues(Values values) {
    m_values = std::move(values);
    apply();
}

void PgaV3BenchmarkBar::apply() {
    const PgaBenchTexts t = texts();
    m_label->setText(m_values.label.toUpper());
    m_caption->setText(QStringLiteral("vs ") + t.benchmark);
    m_track->setFill(benchFill(m_values.value, m_values.benchmark, m_values.higherIsBetter));
    m_track->setColour(toneFillColour(m_values.tone));
    m_value->setText(t.value);
    // The badge has no setters for its text or tone, so new values need a new one. The old badge
    // is deleted once control returns to the event loop, which also takes it out of the column.
    if (m_badge) m_badge->deleteLater();
    m_badge = new PgaV3DeltaBadge(t.delta, m_values.tone, m_value->parentWidget());
    m_valueColumn->addWidget(m_badge, 0, Qt::AlignRight);
}

QString PgaV3BenchmarkBar::tooltipText() const {
    const PgaBenchTexts t = texts();
    return m_values.label.toUpper() + QStringLiteral("\nYou: ") + t.value + QStringLiteral("\nBenchmark: ") + t.benchmark +
           QStringLiteral("\n\u0394: ") + t.delta;
}
