/*
 * Paints a flat dark panel that centres an empty state with a retry button, and sets up a banner
 * that takes no height. Margins, the empty state's maximum width and the panel's minimum height
 * are design pixels multiplied by the zoom in one scale watcher, and both size hints apply the
 * same height floor.
 */
#include "presentation/widgets/pga/debrief/pga_status_state.h"

#include "presentation/widgets/common/empty_state.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QPainter>

PgaV3StatusState::PgaV3StatusState(double minHeight, const QString& title, const QString& message, std::function<void()> retry, QWidget* parent)
    : QWidget(parent), m_minHeight(minHeight) {
    setObjectName(QStringLiteral("pga-status-state"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    auto* col = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_empty = new EmptyState(title, message, QStringLiteral("Try again"), [retry = std::move(retry)] {
        if (retry) retry();
    });
    row->addStretch(1);
    // A stretch of 1000 against 1 on each side gives the empty state nearly the whole row until
    // its maximum width stops it; the side stretches then share the rest and keep it centred.
    row->addWidget(m_empty, 1000);
    row->addStretch(1);
    col->addStretch(1);
    col->addLayout(row);
    col->addStretch(1);
    watchUiScale(this, [this, col](const UiMetrics& m) {
        col->setContentsMargins(0, qRound(80 * m.zoom), 0, qRound(80 * m.zoom));
        m_empty->setMaximumWidth(qRound(520 * m.zoom));
        setMinimumHeight(qRound(m_minHeight * m.zoom));
    });
}

QSize PgaV3StatusState::sizeHint() const {
    const QSize inner = QWidget::sizeHint();
    return QSize(inner.width(), std::max(inner.height(), qRound(m_minHeight * UiMetrics::of(this).zoom)));
}

QSize PgaV3StatusState::minimumSizeHint() const { return QSize(0, std::max(QWidget::minimumSizeHint().height(), qRound(m_minHeight * UiMetrics::of(this).zoom))); }

void PgaV3StatusState::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(0xFF04080E));
}

PgaLessonBanner::PgaLessonBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pga-lesson-banner"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(0);
}
