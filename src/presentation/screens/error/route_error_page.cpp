/*
 * Tells the player that a location has no page and offers two ways out, the frame's back button
 * and the panel's "Go back", both of which call the same goBack function. The header row is built
 * once, while the message panel is replaced as a whole each time setLocation is called.
 */
#include "presentation/screens/error/route_error_page.h"

#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/custom/page_headers.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

RouteErrorPage::RouteErrorPage(std::function<void()> goBack, QWidget* parent) : QWidget(parent), m_goBack(std::move(goBack)) {
    setObjectName(QStringLiteral("router-error-page"));
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(0);
    watchUiScale(this, [this](const UiMetrics& m) {
        const int side = qRound(m.logical(48)), top = qRound(m.pxY(32));
        m_column->setContentsMargins(side, top, side, top);
    });
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    // An empty goBack is allowed: the button then does nothing.
    m_back = new CutBackButton([this] {
        if (m_goBack) m_goBack();
    }, this);
    m_back->setObjectName(QStringLiteral("router-error-back"));
    bar->addWidget(m_back, 0, Qt::AlignLeft);
    bar->addStretch(1);
    m_column->addLayout(bar);
    // Builds the first panel with the general message, so the page is complete before a path is
    // given.
    setLocation(QString());
}

// An empty path gives the general sentence; "/abc" gives "There is no page at /abc."
void RouteErrorPage::setLocation(const QString& path) {
    m_title = QStringLiteral("Page not found");
    m_message = path.isEmpty() ? QStringLiteral("This page does not exist.") : QStringLiteral("There is no page at ") + path + QLatin1Char('.');
    if (m_state) {
        m_column->removeWidget(m_state);
        // Deletion waits for the event loop, so a panel whose own button led to this call is not
        // destroyed in the middle of its click.
        m_state->deleteLater();
    }
    m_state = new EmptyState(m_title, m_message, QStringLiteral("Go back"), [this] {
        if (m_goBack) m_goBack();
    }, this);
    m_column->addWidget(m_state, 1);
}

QString RouteErrorPage::title() const { return m_title; }
QString RouteErrorPage::message() const { return m_message; }
QWidget* RouteErrorPage::actionButton() const { return m_state ? m_state->actionButton() : nullptr; }

void RouteErrorPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::c(AppPalette::scaffold));
}
