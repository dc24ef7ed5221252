/*
 * Places a section heading on the left and, on the right, a player line above rows of role tabs.
 * setInputs pushes the data and role into the child widgets and then positions them. All geometry
 * lives in place, which heightForWidth uses to measure only and resizeEvent uses to move the
 * children, so both agree on the height. A tapped tab only calls the handler; the selection moves
 * when setInputs is called again.
 */
#include "presentation/widgets/role_insights/ri_panel_header.h"

#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/select_sweep.h"
#include "presentation/widgets/role_insights/ri_chrome.h"
#include "presentation/widgets/role_insights/role_insights_perf_view.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "ui/theme/ui_scale.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kTabGap = 8.0;
constexpr double kLineGap = 12.0;
constexpr double kSideGap = 24.0;
const QColor kPlayerColour = QColor::fromRgba(0xFF8FA6C4u);
}  // namespace

RiPanelHeader::RiPanelHeader(std::shared_ptr<const RoleInsightsData> data, RiRole role, std::function<void(RiRole)> onRole, QWidget* parent)
    : QWidget(parent), m_data(std::move(data)), m_role(role), m_onRole(std::move(onRole)), m_relay(new SweepRelay(this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A narrower header wraps its tabs into more rows, so layouts have to ask for the height at a
    // given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    KitTextOptions one;
    one.wrap = false;
    one.alignment = Qt::AlignRight | Qt::AlignTop;
    m_player = new KitText({}, [](const UiMetrics& m) { return riLabelStyle(kPlayerColour, 11, 0.16).scaled(m.textScale()); }, one, this);
    m_player->setObjectName(QStringLiteral("ri-player-line"));
    // Comes last because it writes to m_player, and passes m_data because the data parameter has
    // already been moved from.
    setInputs(m_data, m_role);
}

RiPanelHeader::~RiPanelHeader() = default;

QString RiPanelHeader::eyebrowText(qint64 window) { return QStringLiteral("Profile · %1-game window").arg(window); }

QString RiPanelHeader::playerLineText(const RoleInsightsData& data) {
    return (data.playerName + QStringLiteral(" · ") + data.rankName).toUpper();
}

QString RiPanelHeader::tabLabel(const RoleInsightsData& data, RiRole role) {
    const auto it = data.roleGames.find(role);
    return riRoleLabel(role) + QStringLiteral(" · ") + QString::number(it == data.roleGames.end() ? 0 : it->second);
}

void RiPanelHeader::setInputs(std::shared_ptr<const RoleInsightsData> data, RiRole role) {
    m_data = std::move(data);
    m_role = role;
    // Null data leaves the heading, player line and tabs as they are; place copes with a heading
    // that was never built.
    if (!m_data) return;
    const RoleInsightsData& d = *m_data;
    const std::vector<RiRole> roles = d.rolesByGames();
    const auto at = std::find(roles.begin(), roles.end(), role);
    // The relay learns the selection before the loop below asks it for directions. The index
    // counts in rolesByGames order, as the tab slots do; -1 means the role is not among them.
    m_relay->select(at == roles.end() ? -1 : int(at - roles.begin()), this);

    const QString eyebrow = eyebrowText(d.window);
    // The other heading texts are fixed, so only a changed eyebrow calls for a new heading.
    if (!m_heading || m_heading->eyebrowText() != eyebrow) {
        delete m_heading;
        m_heading = new RiSectionHeading(eyebrow, QStringLiteral("Performance "), QStringLiteral("Web"), this);
        m_heading->show();
    }
    m_player->setText(playerLineText(d));

    while (m_tabs.size() > qsizetype(roles.size())) delete m_tabs.takeLast();
    for (int i = 0; i < int(roles.size()); ++i) {
        const RiRole r = roles[size_t(i)];
        RoleTabConfig c;
        c.label = tabLabel(d, r);
        c.selected = r == role;
        c.locked = d.isLocked(r);
        c.direction = m_relay->directionFor(c.selected);
        c.slot = SweepSlot{m_relay, i};
        c.onTap = [this, r] {
            if (m_onRole) m_onRole(r);
        };
        c.key = QStringLiteral("role-tab-") + riValueName(r);
        // Tabs are matched by position, not by role: when the order changes, an existing tab takes
        // over another role, with its handler and key.
        if (i < m_tabs.size()) {
            m_tabs[i]->setTabConfig(c);
        } else {
            auto* tab = new RoleTab(c, this);
            tab->show();
            m_tabs << tab;
        }
    }
    // The header's own size may not change, in which case no resize event would place the new
    // contents.
    place(width(), true);
    updateGeometry();
}

int RiPanelHeader::place(int width, bool apply) const {
    const UiMetrics m = UiMetrics::of(this);
    const int gap = int(std::lround(m.px(kTabGap)));
    const int lineGap = int(std::lround(m.px(kLineGap)));
    const int sideGap = int(std::lround(m.px(kSideGap)));
    // The heading gets at most half the width: at width 900 with a side gap of 24, a heading
    // wanting 500 gets 450, leaving 426 for the right side.
    const int leftW = m_heading ? std::min(m_heading->sizeHint().width(), width / 2) : 0;
    const int leftH = m_heading ? m_heading->heightForWidth(leftW) : 0;
    const int rightW = std::max(0, width - leftW - sideGap);
    const int playerH = m_player->heightForWidth(rightW);

    // Tabs in rows that fill from the right edge; a tab that does not fit starts a new row.
    struct Row {
        QList<RoleTab*> tabs;
        int width = 0;
        int height = 0;
    };
    QList<Row> rows;
    for (RoleTab* t : m_tabs) {
        const QSize s = t->sizeHint();
        // With rightW 300 and gap 8, two tabs of 140 share a row (288), while a third would need
        // 436 and starts the next. A tab wider than rightW still gets a row to itself.
        if (rows.isEmpty() || (!rows.last().tabs.isEmpty() && rows.last().width + gap + s.width() > rightW)) rows.append(Row{});
        Row& r = rows.last();
        r.width += (r.tabs.isEmpty() ? 0 : gap) + s.width();
        r.height = std::max(r.height, s.height());
        r.tabs << t;
    }
    int tabsH = 0;
    for (const Row& r : rows) tabsH += r.height;
    if (!rows.isEmpty()) tabsH += gap * int(rows.size() - 1);
    const int rightH = playerH + lineGap + tabsH;
    // The taller side sets the height: a player line of 14, a line gap of 12 and tabs of 88 make
    // 114, so a heading 60 high starts at y 54.
    const int h = std::max(leftH, rightH);
    if (apply) {
        // Both sides rest on the bottom edge.
        if (m_heading) m_heading->setGeometry(0, h - leftH, leftW, leftH);
        const int rightX = width - rightW;
        int y = h - rightH;
        m_player->setGeometry(rightX, y, rightW, playerH);
        y += playerH + lineGap;
        for (const Row& r : rows) {
            int x = width - r.width;
            for (RoleTab* t : r.tabs) {
                const QSize s = t->sizeHint();
                // Shorter tabs sit on the bottom edge of their row.
                t->setGeometry(x, y + r.height - s.height(), s.width(), s.height());
                x += s.width() + gap;
            }
            y += r.height + gap;
        }
    }
    return h;
}

QSize RiPanelHeader::sizeHint() const { return QSize(900, heightForWidth(900)); }
int RiPanelHeader::heightForWidth(int w) const { return place(w, false); }
void RiPanelHeader::resizeEvent(QResizeEvent*) { place(width(), true); }
