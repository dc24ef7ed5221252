/*
 * Shows one session's summary panel in one of three states: waiting, summary or failure. The
 * constructor builds the title, waiting row and text label once, then calls setState() with
 * nothing, so a new panel starts out waiting. Later calls to setState() reuse those widgets,
 * changing visibility, style and text. The m_waiting flag set there is what isWaiting() and
 * shownText() answer from.
 */
#include "presentation/widgets/session/session_summary.h"

#include "presentation/widgets/common/page_kit.h"
#include "presentation/widgets/common/custom_container.h"
#include "presentation/widgets/common/kit_text.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_case.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>

namespace {
// Packed as 0xAARRGGBB, the order QColor::fromRgba reads. The spinner, the waiting text and
// failure messages share this colour; the summary itself takes kBody.
constexpr unsigned kGrey = 0xFF9E9E9E;
// The body text of the app's panels: light on the panel, at the fixed 13 of the body style, so a
// written summary reads as text and not as a caption at any window size.
constexpr unsigned kBody = 0xFFC5DCFF;
// A line of reading length; the panel itself spans the page.
constexpr int kTextMaxWidth = 760;

// Works from the metrics passed in, so a style function that calls it gives a size matching the
// zoom of that moment.
TextStyle bodyText(const UiMetrics& m, unsigned colour) { return AppTheme::body13Fixed().withColor(QColor::fromRgba(colour)).scaled(m.zoom); }
}  // namespace

SessionSummary::SessionSummary(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("session-summary"));
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_title = new KitText(capitalizeWords(QStringLiteral("session summary")), [](const UiMetrics& m) {
        TextStyle s = AppTheme::displayStyle(700, 1.0, 20, 20, QColor::fromRgba(0xFFF1F5F9));
        s.letterSpacing = 0.2;
        return s.scaled(m.zoom);
    }, {}, column);
    m_title->setObjectName(QStringLiteral("session-summary-title"));
    col->addWidget(m_title);
    // The gap is a widget and not layout spacing, so that setTitleShown() can hide it together
    // with the title.
    m_titleGap = new QWidget(column);
    watchUiScale(m_titleGap, [gap = m_titleGap](const UiMetrics& m) { gap->setFixedHeight(qRound(m.pxY(24))); });
    col->addWidget(m_titleGap);

    m_waitingRow = new QWidget(column);
    auto* row = new QHBoxLayout(m_waitingRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_spinner = new ButtonSpinner(QColor::fromRgba(kGrey), m_waitingRow);
    m_spinner->setObjectName(QStringLiteral("session-summary-spinner"));
    watchUiScale(m_spinner, [s = m_spinner](const UiMetrics& m) { s->setFixedSize(qRound(m.logical(16)), qRound(m.logical(16))); });
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    m_waitingText = new KitText(kWaiting, [](const UiMetrics& m) { return bodyText(m, kGrey); }, {}, m_waitingRow);
    m_waitingText->setObjectName(QStringLiteral("session-summary-waiting"));
    row->addWidget(m_waitingText, 1, Qt::AlignVCenter);
    col->addWidget(m_waitingRow);

    m_text = new KitText(QString(), [](const UiMetrics& m) { return bodyText(m, kBody); }, {}, column);
    m_text->setObjectName(QStringLiteral("session-summary-text"));
    m_text->setMaxWidth(kTextMaxWidth);
    m_text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    col->addWidget(m_text);

    CustomContainerConfig config;
    config.showGradient = true;
    config.alignment = Qt::AlignLeft | Qt::AlignTop;
    auto* panel = new CustomContainer(column, config, this);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(panel);
    // Goes through the same path as later updates, so the row and the text label never start out
    // visible together.
    setState(std::nullopt, std::nullopt);
}

void SessionSummary::setState(const std::optional<SessionAnalyticsModel>& analytics, const std::optional<QString>& failureMessage) {
    // If both arguments are set, the analytics win: the failure is looked at only when there are
    // none.
    m_waiting = !analytics && !failureMessage;
    m_waitingRow->setVisible(m_waiting);
    m_spinner->setVisible(m_waiting);
    if (analytics) {
        // One label serves both colours, so the style is set again here; without it a summary that
        // follows a failure would stay grey.
        m_text->setStyleFn([](const UiMetrics& m) { return bodyText(m, kBody); });
        m_text->setText(analytics->result().llmSummary());
    } else if (failureMessage) {
        m_text->setStyleFn([](const UiMetrics& m) { return bodyText(m, kGrey); });
        m_text->setText(*failureMessage);
    } else {
        // Drops the earlier text, so a panel that goes back to waiting doesn't keep an old summary
        // in its label.
        m_text->setText(QString());
    }
    m_text->setVisible(!m_waiting);
}

void SessionSummary::setTitleShown(bool shown) {
    m_title->setVisible(shown);
    m_titleGap->setVisible(shown);
}

// Decides by the flag and not by widget visibility, so the answer holds while the panel itself is
// hidden.
QString SessionSummary::shownText() const { return m_waiting ? kWaiting : m_text->text(); }
