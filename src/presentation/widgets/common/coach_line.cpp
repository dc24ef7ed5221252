/*
 * Two small text widgets. One lays out a mark beside a fixed heading and an optional message, with
 * an optional evidence text below; its children are made once and later scale changes touch the
 * spacing alone. The other cleans each status it is given and stores the result, and both its size
 * and its painting read that stored text.
 */
#include "presentation/widgets/common/coach_line.h"

#include "ui/theme/app_theme.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/vexarin_mark.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

namespace {
using argb::c;
}  // namespace

CoachLine::CoachLine(std::optional<QString> message, std::optional<QString> evidence, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("coach-line"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new VexarinMark(20, c(0xFF3D8BFF), true, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    KitTextOptions oneLine;
    oneLine.wrap = false;
    texts->addWidget(new KitText(QStringLiteral("VEXARIN COACH"), KitText::fixed(AppTheme::eyebrow11Fixed(c(0xFF3D8BFF))), oneLine, this));
    if (message && !message->isEmpty()) {
        m_message = new KitText(*message, KitText::fixed(AppTheme::caption11Fixed()), oneLine, this);
        m_message->setObjectName(QStringLiteral("coach-line-message"));
        texts->addWidget(m_message);
    }
    row->addLayout(texts, 1);
    col->addLayout(row);
    if (evidence && !evidence->isEmpty()) {
        m_evidence = new KitText(*evidence, KitText::fixed(AppTheme::body13Fixed()), {}, this);
        m_evidence->setObjectName(QStringLiteral("coach-line-evidence"));
        col->addWidget(m_evidence);
    }
    // The gap under the row is set when there is evidence below it; otherwise the column spacing
    // stays 0.
    watchUiScale(this, [row, col, this](const UiMetrics& m) {
        row->setSpacing(qRound(m.logical(8)));
        if (m_evidence) col->setSpacing(qRound(m.logical(8)));
    });
}

// Example: " [setup] [2/5] checking files... " loses both tags and the dots and becomes "Checking
// files…".
QString StartupStatusLine::clean(const QString& status) {
    // Compiled once for the whole process.
    static const QRegularExpression leadingTags(QStringLiteral("^(?:\\s*\\[[^\\]\\n]*\\]\\s*)+"));
    // A single full stop does not match, so "Done." keeps it, while ". . ." style groups need at
    // least two dots each.
    static const QRegularExpression trailingEllipsis(QStringLiteral("(?:\\s*(?:\\.{2,}|\u2026))+\\s*$"));
    QString s = status.trimmed();
    const QRegularExpressionMatch tags = leadingTags.match(s);
    if (tags.hasMatch()) s.remove(tags.capturedStart(), tags.capturedLength());
    s = s.trimmed();
    const QRegularExpressionMatch dots = trailingEllipsis.match(s);
    const bool hadEllipsis = dots.hasMatch();
    if (hadEllipsis) s.remove(dots.capturedStart(), dots.capturedLength());
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    // Leaves before s[0] is touched; a status of tags and dots alone gives an empty string, not a
    // lone "…".
    if (s.isEmpty()) return {};
    s[0] = s[0].toUpper();
    if (hadEllipsis) s += QChar(0x2026);
    return s;
}

StartupStatusLine::StartupStatusLine(QString status, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("startup-status-line"));
    setStatus(status);
}

void StartupStatusLine::setStatus(const QString& status) {
    m_shown = clean(status);
    setAccessibleName(m_shown);
    // The size hint depends on the text, so the layout must ask again; a repaint alone would keep
    // the old width.
    updateGeometry();
    update();
}

QSize StartupStatusLine::sizeHint() const {
    if (m_shown.isEmpty()) return QSize(0, 0);
    // Uses the same style and zoom as paintEvent(), rounded up so fractions of a pixel are not cut
    // off.
    const TextStyle s = AppTheme::caption11Fixed().scaled(UiMetrics::of(this).zoom);
    return QSize(int(std::ceil(kitTextWidth(m_shown, s))), int(std::ceil(s.lineHeightPx())));
}

QSize StartupStatusLine::minimumSizeHint() const {
    const QSize s = sizeHint();
    // Width 0 lets a layout squeeze the line below its text width.
    return QSize(0, s.height());
}

void StartupStatusLine::paintEvent(QPaintEvent*) {
    if (m_shown.isEmpty()) return;
    QPainter p(this);
    KitTextOptions o;
    o.wrap = false;
    o.alignment = Qt::AlignCenter;
    drawKitText(p, rect(), m_shown, AppTheme::caption11Fixed().withColor(c(0xFF8FA6C4)).scaled(UiMetrics::of(this).zoom), o);
}
