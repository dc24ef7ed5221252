// The all-stats web of the carry fixture on the panel's background, as large as the window allows
// (at most 680 design pixels), with and without a focused stat, the page's web core in the middle.
#include "page_registry.h"

#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_payload.h"
#include "presentation/widgets/role_insights/ri_perf_groups.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/role_insights_radar.h"
#include "render_support.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {
class AllStatsWebPage : public QWidget {
public:
    explicit AllStatsWebPage(std::optional<QString> focus)
        : m_radar(new RoleInsightsRadar(this)), m_core(new RiWebCore), m_focus(std::move(focus)) {
        const Json doc = Json::parse(renderFixture(QStringLiteral("role_insights/carry_every_group.json")).toStdString());
        const RoleInsightsData data = RoleInsightsPayload::parse(doc["payload"], doc["insights"]);
        if (const RiRoleSheet* sheet = data.sheetFor(RiRole::carry)) m_stats = sheet->stats;
        m_radar->setHoverCallback([this](const std::optional<QString>& key) { m_radar->setFocusKey(key ? key : m_focus); });
        m_radar->setCore(m_core.get());
        // The breath is held at the still look, and the logo is in before the page is drawn.
        RiBreathController* breath = m_core->breathController();
        breath->stop();
        breath->setValue(riBreathStillT());
        QObject::connect(breath, &RiBreathController::ticked, m_core.get(), [breath] {
            const double t = riBreathStillT();
            if (breath->value() == t && !breath->isAnimating()) return;
            breath->stop();
            if (breath->value() != t) breath->setValue(t);
        });
        renderPumpUntil([this] { return m_core->logoBaked(); }, 3000);
    }
    ~AllStatsWebPage() override { m_radar->setCore(nullptr); }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        const UiMetrics m = UiMetrics::of(this);
        // The web and the band labels around it fit the window's height with a margin.
        const double fitsDesign = (height() - 2.0 * m.pxY(60)) / m.px(1.0);
        const double web = std::clamp(std::floor(fitsDesign), 330.0, 680.0);
        m_radar->setWeb(m_stats, web, riWebScale(web), m_focus);
        const int side = int(std::round(m.px(web)));
        m_radar->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), AppPalette::c(AppPalette::scaffold));
        const UiMetrics m = UiMetrics::of(this);
        const QRectF panel = QRectF(rect()).adjusted(m.px(40), m.pxY(24), -m.px(40), -m.pxY(24));
        p.setPen(QPen(AppPalette::c(AppPalette::outlineVariant), 1.0));
        p.setBrush(QColor::fromRgba(0xFF0A111B));
        p.drawRoundedRect(panel, 2, 2);
    }

private:
    RoleInsightsRadar* m_radar;
    std::unique_ptr<RiWebCore> m_core;  // the panel's: handed to the radar, never owned by it
    std::optional<QString> m_focus;
    RiStatList m_stats;
};

RenderPageRegistrar plain("role-web-all-stats", "All-stats web of a carry sheet with every category, no stat focused",
                          [] { return new AllStatsWebPage(std::nullopt); });
RenderPageRegistrar focused("role-web-all-stats-focused", "All-stats web of a carry sheet, kill participation focused",
                            [] { return new AllStatsWebPage(QStringLiteral("kill_participation")); });
}  // namespace
