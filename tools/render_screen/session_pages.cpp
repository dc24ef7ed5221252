// The coached session's notice over a page: the session summary is ready while the diagnostics
// page is open.
#include "page_registry.h"

#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/session/session_summary_notice.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QPainter>

namespace {
// A bare page standing in for the one under the notice: its background and its title.
class NoticeBackdrop : public QWidget {
public:
    NoticeBackdrop() {
        m_title = new KitText(QStringLiteral("Diagnostics"),
                              [](const UiMetrics& m) { return AppTheme::body13(m.textScale() * 1.6).withColor(QColor::fromRgba(0xFFF1F5F9)); },
                              {}, this);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        m_title->setGeometry(qRound(m.px(40)), qRound(m.pxY(40)), qRound(m.px(400)), m_title->sizeHint().height());
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(0xFF04080E)); }

private:
    KitText* m_title;
};
}  // namespace

static RenderPageRegistrar sessionSummaryNotice("session-summary-notice", "The session summary offered over the diagnostics page", [] {
    auto* page = new NoticeBackdrop;
    SessionSummaryNotice::show(page, [] {});
    return page;
});
