/*
 * Shows a centred lock, title, explanation and progress meter for a role whose insights are
 * locked. The texts and the meter's value come from static functions of the game counts and are
 * set once in the constructor. Afterwards place() does all geometry: heightForWidth calls it to
 * measure, and resize events of the widget and of the panel's content call it to position the
 * parts.
 */
#include "presentation/widgets/role_insights/role_insights_locked.h"

#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/role_insights/ri_glyphs.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <algorithm>
#include <cmath>

namespace {
// Design sizes; the meter's size and the gaps are scaled with UiMetrics::px in place().
constexpr double kGlyph = 48.0;
constexpr double kMeterWidth = 260.0;
constexpr double kMeterHeight = 4.0;
constexpr double kGapGlyph = 20.0;
constexpr double kGapTitle = 10.0;
constexpr double kGapBody = 22.0;

// Lays the centred content out inside the panel (it is the panel's one child).
class LockedContent : public QWidget {
public:
    // Called when the content area gets a new size, since the parts are centred in that area and
    // not in the outer widget. It may be empty, and then a resize does nothing.
    std::function<void()> onResize;
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (onResize) onResize();
    }
};
}  // namespace

// The vertical policy is fixed but depends on the width, so a layout gives the widget the height
// that place() works out for its width.
RoleInsightsLocked::RoleInsightsLocked(RiRole role, qint64 games, qint64 minGames, qint64 window, QWidget* parent)
    : QWidget(parent), m_role(role), m_games(games) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* content = new LockedContent;
    m_content = content;
    m_panel = new PerfSkin::PerfPanel(content, QMarginsF(20, 20, 20, 20), PerfSkin::PerfColors::c(PerfSkin::PerfColors::panel), this);
    m_lock = new RiGlyph(RiGlyph::Kind::lock, QSizeF(kGlyph, kGlyph), LockPainter::kColor, content);
    KitTextOptions centred;
    centred.alignment = Qt::AlignHCenter | Qt::AlignTop;
    m_title = new KitText(titleText(role), KitText::scaled(AppTheme::title19), centred, content);
    m_title->setObjectName(QStringLiteral("ri-locked-title"));
    m_body = new KitText(bodyText(role, games, minGames, window),
                         [](const UiMetrics& m) { return AppTheme::body13(m.textScale()).withColor(PerfSkin::PerfColors::c(PerfSkin::PerfColors::muted)); },
                         centred, content);
    m_body->setObjectName(QStringLiteral("ri-locked-body"));
    PerfSkin::PerfMeterConfig meter;
    meter.value = meterValue(games, minGames);
    meter.height = kMeterHeight;
    meter.key = QStringLiteral("ri-locked-meter");
    m_meter = new PerfSkin::PerfMeter(meter, content);
    // Set last, because place() reads the glyph, title, body and meter, which all have to exist by
    // then.
    content->onResize = [this] { place(width(), true); };
}

QString RoleInsightsLocked::titleText(RiRole role) { return riRoleLabel(role) + QStringLiteral(" insights locked"); }

// With no games the sentence names the role instead of counting: "No ... games" reads better than
// "0 of 10".
QString RoleInsightsLocked::progressText(RiRole role, qint64 games, qint64 minGames, qint64 window) {
    if (games != 0) return QStringLiteral("%1 of %2 qualifying games in your last %3 matches.").arg(games).arg(minGames).arg(window);
    return QStringLiteral("No %1 games in your last %2 matches.").arg(riRoleLabel(role)).arg(window);
}

// Empty when there are no games yet or none are left to play. With 3 of 10 games it gives ", 7
// more to go".
QString RoleInsightsLocked::remainderText(qint64 games, qint64 minGames) {
    if (games >= 1 && minGames - games >= 1) return QStringLiteral(", %1 more to go").arg(minGames - games);
    return {};
}

QString RoleInsightsLocked::bodyText(RiRole role, qint64 games, qint64 minGames, qint64 window) {
    // Enough games and still locked: the role's statistics are what is missing, not games.
    if (minGames > 0 && games >= minGames)
        return QStringLiteral("%1 %2 games in your last %3 matches. Your %2 statistics have not come through yet, so there are no insights to show.")
            .arg(games)
            .arg(riRoleLabel(role))
            .arg(window);
    // For 3 games, a minimum of 10 and a window of 50 this reads "3 of 10 qualifying games in your
    // last 50 matches. Role insights unlock at 10 games, 7 more to go." The remainder brings its
    // own comma, so an empty one leaves the sentence whole.
    return progressText(role, games, minGames, window) + QStringLiteral(" Role insights unlock at %1 games").arg(minGames) +
           remainderText(games, minGames) + QStringLiteral(".");
}

// A fraction: 3 of 10 games give 0.3. A minimum of 0 or less gives 0 and avoids the division.
double RoleInsightsLocked::meterValue(qint64 games, qint64 minGames) { return minGames <= 0 ? 0.0 : double(games) / double(minGames); }

int RoleInsightsLocked::place(int width, bool apply) const {
    const UiMetrics m = UiMetrics::of(this);
    // Matches the margins of 20 given to the panel in the constructor; the two have to change
    // together, or the texts are measured for the wrong width.
    const int pad = int(std::lround(m.logical(20)));
    const int inner = std::max(0, width - 2 * pad);
    const int glyph = m_lock->sizeHint().height();
    const int titleH = m_title->heightForWidth(inner);
    // Body and meter have a maximum width but shrink with a narrow panel. The body's height is
    // measured at this same width, so its wrapping agrees with the geometry set below.
    const int bodyW = std::min(inner, int(std::lround(m.px(kBodyMaxWidth))));
    const int bodyH = m_body->heightForWidth(bodyW);
    const int meterW = std::min(inner, int(std::lround(m.px(kMeterWidth))));
    // At least one pixel, so the meter does not vanish at a small scale.
    const int meterH = std::max(1, int(std::lround(m.px(kMeterHeight))));
    const int gGlyph = int(std::lround(m.px(kGapGlyph))), gTitle = int(std::lround(m.px(kGapTitle))), gBody = int(std::lround(m.px(kGapBody)));
    const int contentH = glyph + gGlyph + titleH + gTitle + bodyH + gBody + meterH;
    // The minimum height applies until the content with its padding needs more.
    const int h = std::max(int(std::lround(m.px(kMinHeight))), contentH + 2 * pad);
    if (apply) {
        const int cw = m_content->width(), ch = m_content->height();
        // Centres the stack in the content area: 200 in an area of 300 starts at 50. Content
        // taller than the area starts at the top and not above it.
        int y = std::max(0, (ch - contentH) / 2);
        const QSize gs = m_lock->sizeHint();
        m_lock->setGeometry((cw - gs.width()) / 2, y, gs.width(), gs.height());
        y += glyph + gGlyph;
        m_title->setGeometry(0, y, cw, titleH);
        y += titleH + gTitle;
        m_body->setGeometry((cw - bodyW) / 2, y, bodyW, bodyH);
        y += bodyH + gBody;
        m_meter->setGeometry((cw - meterW) / 2, y, meterW, meterH);
    }
    return h;
}

QSize RoleInsightsLocked::sizeHint() const { return QSize(900, heightForWidth(900)); }
int RoleInsightsLocked::heightForWidth(int w) const { return place(w, false); }

// The panel is resized first because place() reads the size of the content inside it. The direct
// call also covers a resize that leaves the content's size unchanged.
void RoleInsightsLocked::resizeEvent(QResizeEvent*) {
    m_panel->setGeometry(rect());
    place(width(), true);
}
