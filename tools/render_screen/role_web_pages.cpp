// The performance web of the role insights on the panel's background: standing alone with a hovered
// or pinned stat's card beside it, and side by side with a stand-in for the role card, at the
// narrowest and widest panel widths.
#include "page_registry.h"
#include "render_support.h"

#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_payload.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/role_insights/ri_radar_geometry.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/role_insights_perf_view.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <QPalette>
#include <cmath>

namespace {
// Shows the performance web for a carry sheet at a chosen panel width, alone or beside a
// placeholder box, with a stat hovered, pinned or both. WebPage configures its view twice: the
// first pass reveals the order of the stats, from which it works out which spokes point left and
// right, and the second sets the focused and pinned keys. The web core is created by the page and
// lent to the view through the configuration. On resize the page centres the view and takes its
// height from the view itself.
RoleInsightsData carryData() {
    const Json doc = Json::parse(renderFixture(QStringLiteral("role_insights/carry_every_group.json")).toStdString());
    return RoleInsightsPayload::parse(doc["payload"], doc["insights"]);
}

// Where the role card will stand: a panel-coloured box saying so (the page has no role card).
class SideStandIn : public QWidget {
public:
    SideStandIn() {
        auto* text = new KitText(QStringLiteral("Role card"), KitText::scaled(AppTheme::eyebrow11), {}, this);
        text->move(16, 16);
    }
    QSize sizeHint() const override { return QSize(340, 300); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(0xFF0D1522u));
        p.setPen(QColor::fromRgba(0x14FFFFFFu));
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so both are
        // reduced by one to keep the right and bottom edges visible.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// Decides which keys are set: hovered sets the focus alone, pinned sets focus and pin to the same
// stat, and hoveredOverPin sets them to two different stats.
enum class Focus { hovered, pinned, hoveredOverPin };

// The page: the panel surface at a panel width (design pixels), the view inside it.
class WebPage : public QWidget {
public:
    WebPage(double panelWidth, bool side, Focus focus, bool cardLeft) : m_panelWidth(panelWidth) {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, AppPalette::c(AppPalette::scaffold));
        setPalette(pal);
        const RoleInsightsData data = carryData();
        m_core = new RiWebCore;
        RoleInsightsPerfViewConfig c;
        c.core = m_core;
        c.sheet = *data.sheetFor(RiRole::carry);
        c.role = RiRole::carry;
        if (side) c.side = new SideStandIn;
        // Built before a stat is chosen, because the order of the spokes is read back from the
        // view.
        m_view = new RoleInsightsPerfView(c, this);

        // The stats whose spokes point left and right; the card follows the spoke.
        const std::vector<RiStat>& flat = m_view->flat();
        // Used for its angles only. An empty group list counts as a group size of 1.
        const RiRadarGeometry g(int(flat.size()), m_view->groups().empty() ? 1 : int(m_view->groups().front().second.size()), 100);
        std::optional<QString> left, right, other;
        for (int i = 0; i < int(flat.size()); ++i) {
            // A cosine beyond 0.5 either way means a spoke within 60 degrees of the horizontal.
            // The first such spoke on each side wins, and a later one can become the other stat.
            // Cosines 0.6, 0.8, -0.7 give right, other and left, so the other stat always differs
            // from both.
            const double cs = std::cos(g.angleAt(i));
            if (cs < -0.5 && !left) left = flat[size_t(i)].key;
            else if (cs > 0.5 && !right) right = flat[size_t(i)].key;
            else if (!other && std::abs(cs) > 0.3) other = flat[size_t(i)].key;
        }
        // Stays empty if no spoke points to the wanted side, and then no stat is focused.
        const std::optional<QString> shown = cardLeft ? left : right;
        switch (focus) {
        case Focus::hovered: c.focusedKey = shown; break;
        case Focus::pinned:
            c.focusedKey = shown;
            c.pinnedKey = shown;
            break;
        case Focus::hoveredOverPin:
            c.pinnedKey = other;
            c.focusedKey = shown;
            break;
        }
        m_view->setConfig(c);
        renderPumpUntil([this] { return m_core->logoBaked(); }, 3000);
    }
    ~WebPage() override {
        // The view goes first because it was handed a pointer to the core. Both are gone before
        // the base class deletes the remaining children.
        delete m_view;
        delete m_core;
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        // The panel never exceeds the window. At 0.9 window pixels per design pixel, a 900 panel
        // is 810 wide and starts at x 315 in a 1440 window; a 1460 panel is 1314 wide and starts
        // at x 63.
        const int w = std::min(width(), int(std::lround(m.px(m_panelWidth))));
        const int x = (width() - w) / 2;
        const int y = int(std::lround(m.pxY(24)));
        m_view->setGeometry(x, y, w, m_view->heightForWidth(w));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The surface covers exactly the view's rectangle and is painted before the view, which
        // lies on top as a child.
        p.fillRect(m_view->geometry(), QColor::fromRgba(0xFF0A111Bu));
    }

private:
    double m_panelWidth;
    RiWebCore* m_core;
    RoleInsightsPerfView* m_view;
};

RenderPageRegistrar web("role-web", "Performance web standing alone, 900 wide, a hovered stat's card on the left",
                        [] { return new WebPage(900, false, Focus::hovered, true); });
RenderPageRegistrar webPinned("role-web-pinned", "Performance web standing alone, 1460 wide, a pinned stat's card on the right",
                              [] { return new WebPage(1460, false, Focus::pinned, false); });
RenderPageRegistrar webHoverOverPin("role-web-hover-pin", "Performance web, 1460 wide, hovering one stat while another is pinned",
                                    [] { return new WebPage(1460, false, Focus::hoveredOverPin, true); });
RenderPageRegistrar webSide("role-web-side", "Performance web beside the role card, 1460 wide, a pinned stat's card over the side",
                            [] { return new WebPage(1460, true, Focus::pinned, false); });
RenderPageRegistrar webSideNarrow("role-web-side-narrow", "Performance web beside the role card, 900 wide, a hovered stat's card",
                                  [] { return new WebPage(900, true, Focus::hovered, true); });
}  // namespace
