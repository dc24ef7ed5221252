/*
 * Fills a bar with one chip per entry of kRiViewModes and keeps label, highlight and sweep
 * direction in step with the current mode. The constructor and setInputs both end in apply, which
 * configures the chips and then lays them out. A tap only calls the handler; m_mode changes when
 * setInputs is called with the new mode.
 */
#include "presentation/widgets/role_insights/ri_mode_bar.h"

#include "presentation/widgets/performance/perf_skin.h"
#include "ui/theme/ui_scale.h"

#include <cmath>

namespace {
constexpr double kChipGap = 8.0;
int positionOf(RiViewMode mode) { return mode == RiViewMode::performance ? 0 : 1; }
}  // namespace

RiModeBar::RiModeBar(RiViewMode mode, const RiRoleSheet& sheet, std::function<void(RiViewMode)> onMode, QWidget* parent)
    : QWidget(parent), m_mode(mode), m_onMode(std::move(onMode)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    apply(sheet);
}

QString RiModeBar::labelFor(RiViewMode mode, const RiRoleSheet& sheet) {
    return mode == RiViewMode::performance ? QStringLiteral("Performance · %1").arg(sheet.perfStats.size())
                                           : QStringLiteral("All stats · %1").arg(sheet.stats.size());
}

void RiModeBar::setInputs(RiViewMode mode, const RiRoleSheet& sheet) {
    // The sweep travels the way the selection moved; an unchanged mode keeps the last direction.
    if (mode != m_mode) m_movingForward = positionOf(m_mode) < positionOf(mode);
    // Stored only now, since the comparison above needs the old mode.
    m_mode = mode;
    apply(sheet);
}

void RiModeBar::apply(const RiRoleSheet& sheet) {
    for (int i = 0; i < int(kRiViewModes.size()); ++i) {
        const RiViewMode mode = kRiViewModes[size_t(i)];
        PerfSkin::PerfChipConfig c;
        c.label = labelFor(mode, sheet);
        c.selected = mode == m_mode;
        c.onTap = [this, mode] {
            if (m_onMode) m_onMode(mode);
        };
        c.muted = false;
        c.height = 40.0;
        // Going from performance to all stats is forward (0 < 1): the selected chip gets left, the
        // other right. Going back swaps the two.
        c.direction = c.selected == m_movingForward ? SweepDirection::left : SweepDirection::right;
        c.key = QStringLiteral("mode-chip-") + riValueName(mode);
        if (i < m_chips.size()) {
            m_chips[i]->setChipConfig(c);
        } else {
            auto* chip = new PerfSkin::PerfChip(c, this);
            chip->show();
            m_chips << chip;
        }
    }
    // New labels can change the chips' widths without the bar itself being resized, so the layout
    // is run by hand. The handler ignores its argument, so null is fine.
    resizeEvent(nullptr);
    updateGeometry();
}

QSize RiModeBar::sizeHint() const {
    const int gap = int(std::lround(UiMetrics::of(this).px(kChipGap)));
    int w = 0, h = 0;
    for (auto* c : m_chips) {
        const QSize s = c->sizeHint();
        w += s.width() + (w ? gap : 0);
        h = std::max(h, s.height());
    }
    return QSize(w, h);
}

void RiModeBar::resizeEvent(QResizeEvent*) {
    const int gap = int(std::lround(UiMetrics::of(this).px(kChipGap)));
    int x = 0;
    for (auto* c : m_chips) {
        const QSize s = c->sizeHint();
        c->setGeometry(x, 0, s.width(), s.height());
        x += s.width() + gap;
    }
}
