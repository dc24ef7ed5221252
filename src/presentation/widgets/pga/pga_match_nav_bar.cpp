/*
 * Shows where one match sits in a list and turns clicks and keys into calls to the host. The
 * constructor, setInputs(), a provider change and a scroll to or from the top all end in build(),
 * which reads the list afresh and hands neighbours to the buttons and new configs to the chips.
 * Taps go out through callbacks and leave the bar's own state alone; the host answers with
 * setInputs(). Button hover runs apart from build(), through a pending value that settles after
 * the next frame. Visited scorecards sit in one process-wide set, so a visit recorded by one bar
 * counts for another at its next build.
 */
#include "presentation/widgets/pga/pga_match_nav_bar.h"

#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/provider_support.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/pga/pga_enums.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

using namespace pga_colour;

namespace {
QSet<QString>& visits() {
    static QSet<QString> set;
    return set;
}
// Unzoomed units: paintEvent multiplies the cut by the zoom.
const QSizeF kCut(6, 11);
}  // namespace

// HoverIntent

HoverIntent::HoverIntent(QWidget* host, std::function<void()> rebuild) : m_host(host), m_rebuild(std::move(rebuild)) {}

// Compares with the pending value first, as that is the state the host is heading for. With
// m_hovered false, an enter sets pending to true and a leave in the same frame sets it back to
// false; the first settle() then finds no change, and the second finds nothing pending.
void HoverIntent::setHover(bool hovered) {
    if ((hovered == m_hovered && !m_pending) || (m_pending && *m_pending == hovered)) return;
    m_pending = hovered;
    if (!m_host) return;
    // The intent is a member of its host, so a live guard also means that `this` still exists when
    // the callback runs.
    afterNextFrame(m_host, [this, guard = m_host] {
        if (guard) settle();
    });
    m_host->update();
}

void HoverIntent::setHoverNow(bool hovered) {
    // Dropping the pending value keeps a settle() already scheduled from overriding the state set
    // here.
    m_pending.reset();
    if (hovered == m_hovered) return;
    m_hovered = hovered;
    if (m_rebuild) m_rebuild();
}

void HoverIntent::settle() {
    const std::optional<bool> taken = m_pending;
    // Cleared before the rebuild runs, so a hover change made during the rebuild is kept as a new
    // pending value.
    m_pending.reset();
    if (!m_host || !taken || *taken == m_hovered) return;
    m_hovered = *taken;
    if (m_rebuild) m_rebuild();
}

// Match source

PgaMatchSource PgaMatchSource::of(GameAnalysisProvider* provider) {
    // The closure holds a guarded pointer, so a source that outlives its provider yields an empty
    // list instead of reading a destroyed object.
    QPointer<GameAnalysisProvider> guard(provider);
    return {provider, [guard] { return guard ? guard->matches() : std::vector<GameAnalysisMatchModel>{}; }};
}

PgaMatchSource PgaMatchSource::fixed(std::vector<GameAnalysisMatchModel> rows) {
    // The null notifier makes the bar's constructor skip its connection, so a fixed list never
    // triggers a rebuild.
    return {nullptr, [rows = std::move(rows)] { return rows; }};
}

// Scorecard visits

void PgaScorecardVisits::record(const QString& matchId) {
    // The size is tested before the insert and without looking for matchId: with 501 ids held, the
    // next call leaves just its own id, even if that was already in the set.
    if (visits().size() > kCap) visits().clear();
    visits().insert(matchId);
}
bool PgaScorecardVisits::contains(const QString& matchId) { return visits().contains(matchId); }
int PgaScorecardVisits::size() { return int(visits().size()); }
void PgaScorecardVisits::clear() { visits().clear(); }

// Navigation button

PgaNavButton::PgaNavButton(const QString& label, bool leading, QWidget* parent)
    : QWidget(parent), m_label(label), m_leading(leading), m_hover(this, [this] {
          ++m_rebuilds;
          update();
      }) {
    setObjectName(leading ? QStringLiteral("pga-nav-prev") : QStringLiteral("pga-nav-next"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
    // A button without a match to go to is disabled, and so no stop of the keyboard either.
    setFocusPolicy(Qt::StrongFocus);
    focus_ring::setShape(this, kCut);
    // Starts disabled; build() supplies a target once the neighbours are known.
    setTarget(std::nullopt);
}

// The target alone decides whether the button is live: pointer handling, cursor and enabled state
// are all derived from it here, so change it through this method.
void PgaNavButton::setTarget(std::optional<GameAnalysisMatchModel> target) {
    m_target = std::move(target);
    // A disabled button has no pointer handling at all: the pointer passes through to what is below.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_target);
    if (m_target) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
    setEnabled(m_target.has_value());
    update();
}

QSize PgaNavButton::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(qRound(148 * z), qRound(32 * z));
}

void PgaNavButton::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_target) p.setOpacity(0.4);
    // Without a target the button is never drawn hot, whatever m_hover holds.
    const bool hot = m_target && m_hover.hovered();
    const QRectF r = rect();
    p.fillPath(cutShapePath(r, kCut * z), c(card));
    QPen outline(c(hot ? label : edge), z);
    outline.setJoinStyle(Qt::MiterJoin);
    // The pen is centred on its path, so insetting by half its width keeps the whole outline
    // inside the widget.
    p.strokePath(cutShapePath(r.adjusted(z / 2, z / 2, -z / 2, -z / 2), kCut * z), outline);
    const QColor ink = c(hot ? value : label);
    const TextStyle s = AppTheme::label12(m.textScale()).withColor(ink);
    const QString text = m_label.toUpper();
    const double tw = kitTextWidth(text, s);
    const double icon = 18 * z, gap = 4 * z;
    // Centres icon, gap and text as one block: at zoom 1 with text 80 wide, (148 - 102) / 2 puts
    // the block at x = 23.
    double x = (width() - (icon + gap + tw)) / 2.0;
    const double cy = height() / 2.0;
    const auto chevron = [&](double left, bool pointsLeft) {
        QPainterPath path;
        const double cx = left + icon / 2.0, half = icon * 0.18;
        const double tip = pointsLeft ? cx - half : cx + half, back = pointsLeft ? cx + half : cx - half;
        path.moveTo(back, cy - 2 * half);
        path.lineTo(tip, cy);
        path.lineTo(back, cy + 2 * half);
        QPen pen(ink, 1.6 * z);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.strokePath(path, pen);
    };
    KitTextOptions o;
    o.wrap = false;
    o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    if (m_leading) {
        chevron(x, true);
        drawKitText(p, QRectF(x + icon + gap, 0, tw + 1, height()), text, s, o);
    } else {
        drawKitText(p, QRectF(x, 0, tw + 1, height()), text, s, o);
        chevron(x + tw + gap, false);
    }
}

void PgaNavButton::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    if (m_target) m_hover.setHover(true);
}

void PgaNavButton::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    if (m_target) m_hover.setHover(false);
}

void PgaNavButton::mouseReleaseEvent(QMouseEvent* e) {
    // A release after dragging off the button does not count as a tap.
    if (e->button() == Qt::LeftButton && m_target && rect().contains(e->position().toPoint()) && m_onTap) m_onTap(*m_target);
}

void PgaNavButton::keyPressEvent(QKeyEvent* e) {
    // A handled key stops here; other keys, and press keys without a target, go to the base class.
    if (focus_order::isPressKey(e) && m_target && m_onTap) return m_onTap(*m_target);
    QWidget::keyPressEvent(e);
}

// The bar

PgaMatchNavBar::PgaMatchNavBar(PgaMatchSource source, GoFn go, Inputs inputs, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_go(std::move(go)), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("pga-match-nav-bar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("pga-match-nav-column"));
    outer->addWidget(column);
    auto* row = new QHBoxLayout(column);
    m_prev = new PgaNavButton(QStringLiteral("Prev match"), true, column);
    m_next = new PgaNavButton(QStringLiteral("Next match"), false, column);
    for (PgaNavButton* b : {m_prev, m_next}) b->setOnTap([this](const GameAnalysisMatchModel& t) { navigate(t); });
    const QString labels[2] = {QStringLiteral("Debrief"), QStringLiteral("Scorecard")};
    for (int i = 0; i < 2; ++i) {
        PgaTabChip::Config cfg;
        cfg.label = labels[i];
        m_chips[i] = new PgaTabChip(cfg, column);
    }
    row->addWidget(m_prev);
    // Zero-width placeholders; the scale watcher below gives the spacers their real widths.
    row->addSpacing(0);
    row->addWidget(m_chips[0], 1);
    row->addSpacing(0);
    row->addWidget(m_chips[1], 1);
    row->addSpacing(0);
    row->addWidget(m_next);
    row->setSpacing(0);
    watchUiScale(this, [row](const UiMetrics& m) {
        row->setContentsMargins(0, qRound(6 * m.zoom), 0, qRound(7 * m.zoom));
        // The spacer items sit between the widgets: 12, 8, 12.
        const int gaps[3] = {qRound(12 * m.zoom), qRound(8 * m.zoom), qRound(12 * m.zoom)};
        // Walks the row and gives the n-th spacer the n-th gap. The array has exactly as many
        // entries as the row has spacers, so adding a spacer to the row needs another gap here.
        for (int i = 0, g = 0; i < row->count(); ++i)
            if (QSpacerItem* s = row->itemAt(i)->spacerItem()) s->changeSize(gaps[g++], 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        // A layout does not notice changeSize() on its spacers until it is invalidated.
        row->invalidate();
    });
    if (auto* provider = qobject_cast<GameAnalysisProvider*>(m_source.notifier.data()))
        connect(provider, &GameAnalysisProvider::changed, this, [this] { build(); });
    if (m_inputs.scroll) m_scrollConn = connect(m_inputs.scroll, &QScrollBar::valueChanged, this, [this] { onScroll(); });
    // Must come after the buttons and chips exist, since build() writes to them.
    build();
}

PgaMatchNavBar::~PgaMatchNavBar() = default;

// Compares the new inputs with the old ones, so m_inputs is replaced only after both checks. Going
// from index 0 to 1 in the same match stores 0 as the previous index; a different match forgets
// it, so no sweep carries over between matches.
void PgaMatchNavBar::setInputs(Inputs inputs) {
    if (inputs.matchId == m_inputs.matchId) {
        if (inputs.selectedIndex != m_inputs.selectedIndex) m_previousIndex = m_inputs.selectedIndex;
    } else {
        m_previousIndex.reset();
        m_settleChips = true;
    }
    // An unchanged scroll bar keeps its connection; connecting again would run onScroll() twice
    // per change.
    if (inputs.scroll != m_inputs.scroll) {
        disconnect(m_scrollConn);
        if (inputs.scroll) m_scrollConn = connect(inputs.scroll, &QScrollBar::valueChanged, this, [this] { onScroll(); });
    }
    m_inputs = std::move(inputs);
    build();
}

// Both chips sweep in step with the move. From 0 to 1, chip 1 gets left and chip 0 gets right;
// from 1 to 0, chip 0 gets right and chip 1 gets left. Left is also the default when there is no
// previous index or the chip took no part.
SweepDirection PgaMatchNavBar::sweepFor(int chip, int current, std::optional<int> previous) {
    if (!previous || *previous == current || (chip != current && chip != *previous)) return SweepDirection::left;
    if (chip == current) return *previous < current ? SweepDirection::left : SweepDirection::right;
    return *previous < current ? SweepDirection::right : SweepDirection::left;
}

std::optional<QString> PgaMatchNavBar::locationFor(const GameAnalysisMatchModel& target) {
    // The id comes from the backend: only a positive integer becomes part of a location, written
    // from its parsed value.
    if (!isValidMatchId(target.matchId())) return std::nullopt;
    bool ok = false;
    const qulonglong id = target.matchId().trimmed().toULongLong(&ok);
    // A number too large for 64 bits clears ok and gives no location, as zero does.
    if (!ok || id == 0) return std::nullopt;
    return QStringLiteral("/postgame-game-analysis/") + QString::number(id);
}

// The target may refer to the tapped button's own m_target, which a rebuild replaces. The location
// is worked out before m_go runs and the target is not read afterwards.
void PgaMatchNavBar::navigate(const GameAnalysisMatchModel& target) {
    if (const auto location = locationFor(target); location && m_go) m_go(*location);
}

bool PgaMatchNavBar::computeScrolled() const { return m_inputs.scroll && m_inputs.scroll->value() > 0; }

void PgaMatchNavBar::onScroll() {
    const bool now = computeScrolled();
    // Rebuilds only when the position leaves or reaches the top: 0 to 5 builds, 5 to 40 does not.
    if (now == m_scrolled) return;
    m_scrolled = now;
    build();
}

void PgaMatchNavBar::build() {
    ++m_builds;
    const QString& id = m_inputs.matchId;
    const int selected = m_inputs.selectedIndex;
    if (selected == 1) PgaScorecardVisits::record(id);
    const bool attention = selected == 0 && !PgaScorecardVisits::contains(id);

    const std::vector<GameAnalysisMatchModel> rows = m_source.matches ? m_source.matches() : std::vector<GameAnalysisMatchModel>{};
    std::optional<GameAnalysisMatchModel> prev, next;
    // Neighbours come from the first row with this id. For rows A, B, C and id B they are A and C;
    // at either end, or when the id is not in the list, the missing side stays empty and its
    // button is disabled.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].matchId() != id) continue;
        if (i > 0) prev = rows[i - 1];
        if (i + 1 < rows.size()) next = rows[i + 1];
        break;
    }
    m_prev->setTarget(prev);
    m_next->setTarget(next);

    for (int i = 0; i < 2; ++i) {
        // Starts from the chip's current config, so the label set in the constructor survives.
        PgaTabChip::Config cfg = m_chips[i]->chipConfig();
        cfg.selected = selected == i;
        cfg.attention = i == 1 && attention;
        cfg.sweep = sweepFor(i, selected, m_previousIndex);
        // Reads m_inputs at the time of the tap, so the callback in force then is the one called.
        cfg.onTap = [this, i] {
            if (m_inputs.onSelected) m_inputs.onSelected(i);
        };
        m_chips[i]->setChipConfig(cfg);
        // A newly opened match shows its selection at rest, without a sweep.
        if (m_settleChips) m_chips[i]->sweep()->settle();
        m_chips[i]->setObjectName(m_inputs.tourKeys.value(i, i == 0 ? QStringLiteral("pga-tab-debrief") : QStringLiteral("pga-tab-scorecard")));
    }
    // Reset after the loop, so that both chips have settled.
    m_settleChips = false;
    m_scrolled = computeScrolled();
    update();
}

void PgaMatchNavBar::paintEvent(QPaintEvent*) {
    if (!m_scrolled) return;
    QPainter p(this);
    // Rounding could give 0 at a small zoom, so the line is at least one pixel high.
    const int h = std::max(1, qRound(UiMetrics::of(this).zoom));
    p.fillRect(QRect(0, height() - h, width(), h), c(hairline));
}
