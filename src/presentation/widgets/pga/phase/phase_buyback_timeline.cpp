#include "presentation/widgets/pga/phase/phase_buyback_timeline.h"

#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/pga/pga_format.h"
#include "presentation/widgets/pga/pga_item_tile.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "presentation/widgets/pga/pga_tips.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numeric>

using namespace pga_colour;

double buybackLabelLeft(double x, double width, double W) { return std::clamp(x - width / 2.0, 0.0, std::max(0.0, W - width)); }

std::vector<BuybackLabelRow> placeBuybackLabels(const std::vector<double>& xs, const std::vector<double>& widths, double W, double clearance) {
    const size_t n = std::min(xs.size(), widths.size());
    std::vector<BuybackLabelRow> rows(n, BuybackLabelRow::hidden);
    if (n == 0) return rows;
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return xs[a] < xs[b]; });
    std::vector<std::pair<double, double>> taken[2];
    const auto spanOf = [&](size_t i) {
        const double l = buybackLabelLeft(xs[i], widths[i], W);
        return std::make_pair(l, l + widths[i]);
    };
    const auto fits = [&](int row, std::pair<double, double> s) {
        for (const auto& [a, b] : taken[row])
            if (!(s.second + clearance <= a || s.first >= b + clearance)) return false;
        return true;
    };
    const auto put = [&](size_t i, int row) {
        rows[i] = row == 0 ? BuybackLabelRow::below : BuybackLabelRow::above;
        taken[row].push_back(spanOf(i));
    };
    put(order.front(), 0);
    if (n > 1) put(order.back(), fits(0, spanOf(order.back())) ? 0 : 1);
    for (size_t k = 1; k + 1 < n; ++k) {
        const size_t i = order[k];
        if (fits(0, spanOf(i))) put(i, 0);
        else if (fits(1, spanOf(i))) put(i, 1);
    }
    return rows;
}

namespace {
constexpr double kMaxSpan = 1073741824.0;  // 2^30

// The card and the marker boxes live on the window's overlay, so points go through the window.
QPoint toOverlay(const QWidget* from, const QWidget* overlay, QPoint p) {
    return overlay->mapFrom(from->window(), from->mapTo(from->window(), p));
}

// The 18 px hover box of one death, with its marker centred in it.
class MarkerBox : public QWidget {
public:
    MarkerBox(int index, BuybackDeathState state, PhaseBuybackTimeline* timeline) : QWidget(timeline), m_index(index), m_timeline(timeline) {
        setObjectName(QStringLiteral("bb-marker-%1").arg(index));
        setAttribute(Qt::WA_Hover);
        m_marker = new PhaseBuybackMarker(state, true, 10, this);
    }
protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Enter) m_timeline->markerEntered(m_index);
        else if (e->type() == QEvent::Leave) m_timeline->markerLeft(m_index);
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent*) override {
        const QSize s = m_marker->sizeHint();
        m_marker->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
    }
private:
    int m_index;
    PhaseBuybackTimeline* m_timeline;
    PhaseBuybackMarker* m_marker;
};
}  // namespace

PhaseBuybackTimeline::PhaseBuybackTimeline(std::vector<DeathLog> deaths, std::int64_t start, std::int64_t end, QWidget* parent)
    : QWidget(parent), m_deaths(std::move(deaths)), m_start(start), m_end(end) {
    setObjectName(QStringLiteral("bb-timeline"));
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    const auto label = [this](const QString& text, Qt::Alignment align, bool axis) {
        auto* k = new KitText(text, [this, axis](const UiMetrics&) { return axis ? axisStyle() : labelStyle(); }, pgaOneLine(align), this);
        return k;
    };
    for (size_t i = 0; i < m_deaths.size(); ++i) {
        m_texts.push_back(fmtClock(double(m_deaths[i].deathTime())));
        m_boxes.push_back(new MarkerBox(int(i), buybackDeathState(m_deaths[i]), this));
        KitText* k = label(m_texts.back(), Qt::AlignLeft | Qt::AlignTop, false);
        k->setObjectName(QStringLiteral("bb-time-%1").arg(i));
        m_labels.push_back(k);
    }
    const double mid = (double(start) + double(end)) / 2.0;
    const QString axis[3] = {fmtClock(double(start)), fmtClock(mid), fmtClock(double(end))};
    const Qt::Alignment aligns[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    const char* keys[3] = {"bb-axis-start", "bb-axis-mid", "bb-axis-end"};
    for (int i = 0; i < 3; ++i) {
        m_axis[i] = label(axis[i], aligns[i] | Qt::AlignTop, true);
        m_axis[i]->setObjectName(QString::fromLatin1(keys[i]));
    }
    // The markers sit over the labels so a label never takes the pointer from them.
    for (QWidget* b : m_boxes) b->raise();
}

PhaseBuybackTimeline::~PhaseBuybackTimeline() { closeCard(); }

double PhaseBuybackTimeline::span(std::int64_t start, std::int64_t end) {
    return std::clamp(std::abs(double(end) - double(start)), 1.0, kMaxSpan);
}

double PhaseBuybackTimeline::xFor(double deathTime, std::int64_t start, std::int64_t end, double width) {
    const double f = (deathTime - double(start)) / span(start, end);
    return std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0) * width;
}

QString PhaseBuybackTimeline::hoverText(const DeathLog& death) {
    QString tail;
    switch (buybackDeathState(death)) {
    case BuybackDeathState::ready: tail = QStringLiteral(" \u00B7 died with buyback ready"); break;
    case BuybackDeathState::exposed: tail = QStringLiteral(" \u00B7 died without buyback gold"); break;
    case BuybackDeathState::used: tail = QStringLiteral(" \u00B7 died and bought back"); break;
    }
    return fmtClock(double(death.deathTime())) + tail;
}

TextStyle PhaseBuybackTimeline::labelStyle() const { return monoStyle(UiMetrics::of(this).textScale(), 12, c(label)); }
TextStyle PhaseBuybackTimeline::axisStyle() const { return monoStyle(UiMetrics::of(this).textScale(), 11, c(muted)); }

PhaseBuybackTimeline::Geometry PhaseBuybackTimeline::geometry(double width) const {
    const double z = UiMetrics::of(this).zoom;
    Geometry g;
    g.inset = kInset * z;
    const double W = std::max(0.0, width - 2 * g.inset);
    g.trackWidth = W;
    const TextStyle ls = labelStyle();
    std::vector<double> widths;
    double maxLabelHeight = 0;
    // Each label is measured once here; the placement and the rectangles reuse the numbers.
    for (const QString& t : m_texts) {
        widths.push_back(kitTextWidth(t, ls) + 1);
        maxLabelHeight = std::max(maxLabelHeight, ls.lineHeightPx());
    }
    for (const DeathLog& d : m_deaths) g.xs.push_back(xFor(double(d.deathTime()), m_start, m_end, W));
    g.rows = placeBuybackLabels(g.xs, widths, W, 6 * z);
    const bool anyAbove = std::find(g.rows.begin(), g.rows.end(), BuybackLabelRow::above) != g.rows.end();
    g.band = anyAbove ? maxLabelHeight + 2 * z : 0;
    g.trackY = g.band + 9 * z;
    for (size_t i = 0; i < m_deaths.size(); ++i) {
        g.markerBoxes.emplace_back(g.inset + g.xs[i] - 9 * z, g.band, 18 * z, 18 * z);
        if (g.rows[i] == BuybackLabelRow::hidden) {
            g.labels.emplace_back();
            continue;
        }
        const double top = g.rows[i] == BuybackLabelRow::above ? 0 : g.band + 20 * z;
        g.labels.emplace_back(g.inset + buybackLabelLeft(g.xs[i], widths[i], W), top, widths[i], ls.lineHeightPx());
    }
    g.areaHeight = g.band + 20 * z + maxLabelHeight;
    g.height = g.areaHeight + 6 * z + axisStyle().lineHeightPx();
    return g;
}

int PhaseBuybackTimeline::heightForWidth(int w) const { return int(std::ceil(geometry(w).height)); }

QSize PhaseBuybackTimeline::sizeHint() const {
    const int w = qRound(320 * UiMetrics::of(this).zoom);
    return QSize(w, heightForWidth(w));
}

QSize PhaseBuybackTimeline::minimumSizeHint() const { return QSize(0, heightForWidth(std::max(1, width()))); }

bool PhaseBuybackTimeline::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::StyleChange) {
        updateGeometry();
        placeChildren();
    }
    return QWidget::event(e);
}

void PhaseBuybackTimeline::resizeEvent(QResizeEvent*) { placeChildren(); }

void PhaseBuybackTimeline::placeChildren() {
    const Geometry g = geometry(width());
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        m_boxes[i]->setGeometry(g.markerBoxes[i].toAlignedRect());
        const bool shown = g.rows[i] != BuybackLabelRow::hidden;
        m_labels[i]->setVisible(shown);
        if (shown) m_labels[i]->setGeometry(g.labels[i].toAlignedRect());
    }
    const double z = UiMetrics::of(this).zoom;
    const int axisTop = int(std::lround(g.areaHeight + 6 * z));
    const int axisHeight = int(std::ceil(axisStyle().lineHeightPx()));
    for (KitText* a : m_axis) a->setGeometry(QRectF(g.inset, axisTop, g.trackWidth, axisHeight).toAlignedRect());
    if (m_card) showCard();
}

void PhaseBuybackTimeline::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    const Geometry g = geometry(width());
    QPainter p(this);
    p.fillRect(QRectF(g.inset, g.trackY - z / 2, g.trackWidth, z), c(hairline));
}

void PhaseBuybackTimeline::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    m_hover.reset();
    m_hasPending = false;
    closeCard();
}

void PhaseBuybackTimeline::markerEntered(int i) {
    if (i < 0 || size_t(i) >= m_deaths.size()) return;
    const Geometry g = geometry(width());
    m_tipArea = visibleArea(this, g.markerBoxes[size_t(i)].topLeft());
    request(i);
}

void PhaseBuybackTimeline::markerLeft(int i) {
    const std::optional<int> current = m_hasPending ? m_pending : m_hover;
    if (current == i) request(std::nullopt);
}

void PhaseBuybackTimeline::request(std::optional<int> v) {
    m_pending = v;
    m_hasPending = true;
    afterNextFrame(this, [guard = QPointer<PhaseBuybackTimeline>(this)] {
        if (guard) guard->settle();
    });
    update();
}

void PhaseBuybackTimeline::settle() {
    if (!m_hasPending) return;
    const std::optional<int> v = m_pending;
    m_hasPending = false;
    if (v == m_hover) return;
    m_hover = v;
    if (m_hover && size_t(*m_hover) < m_deaths.size()) showCard();
    else closeCard();
}

void PhaseBuybackTimeline::showCard() {
    if (!m_hover || size_t(*m_hover) >= m_deaths.size()) return;
    const double z = UiMetrics::of(this).zoom;
    const PgaV3ItemTipLayout layout{m_tipArea, 18 * z, z};
    const QString text = hoverText(m_deaths[size_t(*m_hover)]);
    auto* box = qobject_cast<PgaTipBox*>(m_card.data());
    if (!box || box->text() != text) {
        closeCard();
        PgaTipBox::Look look;
        look.style = [](const UiMetrics& m) { return AppTheme::caption11Fixed().withFontSize(11 * m.textScale()); };
        look.border = c(edge);
        look.maxWidth = std::min(280.0, layout.maxTipWidth() / z);
        OverlayHost* host = OverlayHost::of(this);
        box = new PgaTipBox(text, look, host);
        box->setObjectName(QStringLiteral("bb-hover-card"));
        m_card = box;
        host->showPopup(box, QPoint(), this);
    }
    const QSizeF size(box->sizeHint());
    const QPointF anchor = geometry(width()).markerBoxes[size_t(*m_hover)].topLeft();
    box->resize(size.toSize());
    box->move(toOverlay(this, box->parentWidget(), (layout.position(size) + anchor).toPoint()));
}

void PhaseBuybackTimeline::closeCard() {
    if (!m_card) return;
    if (auto* host = qobject_cast<OverlayHost*>(m_card->parentWidget())) host->closePopup(m_card);
    else m_card->deleteLater();
    m_card = nullptr;
}
