/*
 * Builds the small widgets of the benchmark explorer: legend marks, a close button, a shrinking
 * wrapper, a notice for an unknown rank, stat tiles and hero cards. Sizes come from UiMetrics,
 * either at paint time or in watchUiScale callbacks, so layouts and drawing follow the zoom. The
 * two pressable widgets keep their look as state of their own and let a mouse-transparent child
 * paint it, which reads that state back through the parent. Fit and StatTile paint from a cached
 * pixmap that is rebuilt when its recorded size, pixel ratio or similar key no longer matches.
 */
#include "presentation/widgets/benchmark_explorer/explorer_parts.h"

#include "core/utils/icon_helpers.h"
#include "core/json/model_support.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "ui/pictures/hero_cover.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "ui/theme/app_shape.h"
#include "ui/theme/app_theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

using namespace PerfSkin;

namespace BenchmarkExplorer {

namespace {
using argb::c;

KitTextOptions lines(int n, Qt::Alignment a = Qt::AlignLeft | Qt::AlignTop) {
    KitTextOptions o;
    o.maxLines = n;
    o.alignment = a;
    return o;
}

// Returns a function instead of a finished style, so the text size is worked out from the metrics
// passed at each call. The builder and colour are captured by value and outlive this call; without
// a colour the builder's own one stays, as for the name on a hero card.
KitText::StyleFn styled(TextStyle (*builder)(double), std::optional<QColor> color = std::nullopt) {
    return [builder, color](const UiMetrics& m) {
        TextStyle s = builder(m.textScale());
        if (color) s = s.withColor(*color);
        return s;
    };
}
}  // namespace

// A missing entry, a name that is not a string and an empty name all lead to the same fallback, so
// id 42 becomes "Hero 42" and the result is never empty.
QString heroName(qint64 heroId) {
    if (const std::optional<Json> info = HeroIconHelper::heroInfo(heroId)) {
        const auto it = info->find("hero_name");
        if (it != info->end() && it->is_string() && !it->get<std::string>().empty()) return QString::fromStdString(it->get<std::string>());
    }
    return QStringLiteral("Hero %1").arg(heroId);
}

// ---- legend line --------------------------------------------------------------------------------

std::vector<QLineF> LegendLinePainter::dashes(QSizeF size, int dashCount) {
    // At least one dash is assumed, which also keeps the division below away from zero.
    const int n = std::max(1, dashCount);
    // Round caps add half a stroke at both ends of the line, so one full stroke is taken off the
    // width along with the gaps between dashes. With 3 dashes there are two gaps, and what remains
    // is split into three equal parts.
    const double free = size.width() - kStroke - (n - 1) * kGap;
    if (free <= 0) return {};
    const double dash = free / n;
    // Dashes shorter than the stroke is wide would look like dots, so nothing is drawn; callers
    // must accept an empty list.
    if (dash < kStroke) return {};
    std::vector<QLineF> out;
    const double y = size.height() / 2.0;
    for (int i = 0; i < n; ++i) {
        // The first dash starts half a stroke in to leave room for its cap. The last one ends at
        // the width less half a stroke, so its cap just touches the right edge.
        const double x = i * (kGap + dash) + kStroke / 2.0;
        out.emplace_back(x, y, x + dash, y);
    }
    return out;
}

void LegendLinePainter::paint(QPainter& p, QSizeF size) const {
    const auto lines = dashes(size, dashCount);
    if (lines.empty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, kStroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    for (const QLineF& l : lines) p.drawLine(l);
    p.restore();
}

LegendLine::LegendLine(QColor color, int dashCount, QWidget* parent) : QWidget(parent), m_painter{color, dashCount} {
    setObjectName(QStringLiteral("legend-line"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LegendLine::setPainter(LegendLinePainter painter) {
    // The comparison needs the old painter, so it has to come before the assignment. The new
    // painter is stored even when no repaint is asked for, and m_repaints counts only the changes
    // that did ask for one.
    const bool repaint = painter.shouldRepaint(m_painter);
    m_painter = painter;
    if (repaint) {
        ++m_repaints;
        update();
    }
}

QSize LegendLine::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    return QSize(qRound(m.logical(24)), qRound(m.logical(10)));
}

void LegendLine::paintEvent(QPaintEvent*) {
    // The geometry is in design pixels of the 24 x 10 box, drawn under the zoom.
    const double z = UiMetrics::of(this).logical(1);
    QPainter p(this);
    // Scaling the painter and dividing the size by the same factor cancel out: if logical(1) is
    // 1.5, a 36 x 15 widget is painted as a 24 x 10 box. The stroke and gap constants therefore
    // need no scaling of their own.
    p.scale(z, z);
    m_painter.paint(p, QSizeF(width() / z, height() / z));
}

LegendChip::LegendChip(QWidget* mark, const QString& label, QWidget* parent) : QWidget(parent), m_mark(mark) {
    setObjectName(QStringLiteral("legend-chip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_label = new KitText(label, styled(AppTheme::caption11, c(0xFF8FA6C4)), KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop));
    // Adding the mark to the layout makes it a child of the chip, which then owns it; the caller
    // must not delete it or place it in a second layout.
    row->addWidget(mark, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    watchUiScale(this, [row](const UiMetrics& m) { row->setSpacing(qRound(m.logical(8))); });
}

QString LegendChip::label() const { return m_label->text(); }

// ---- close button -------------------------------------------------------------------------------

namespace {
// Paints the whole look of the close button. It holds no state and asks the button for isBright()
// at each paint, so the button has to call update() on it when that value changes.
class CloseGlyph : public QWidget {
public:
    explicit CloseGlyph(CloseButton* button) : QWidget(button), m_button(button) {}
protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool bright = m_button->isBright();
        const QColor edge = bright ? c(0xFF8FA6C4) : c(0x29FFFFFF);
        const CutShapeBorder shape(BorderSide(edge, m.logical(1)), QSizeF(m.logical(4), m.logical(7)));
        // The fill goes down before the border, so the outline stays on top of it; in the resting
        // state there is only the faint outline and the icon.
        if (bright) p.fillPath(shape.outerPath(rect()), c(0x0FFFFFFF));
        shape.paint(p, rect());
        const double is = m.logical(16);
        const QRectF icon(QPointF((width() - is) / 2, (height() - is) / 2), QSizeF(is, is));
        IconCache::instance().paint(p, QStringLiteral(":/icons/close-icon.svg"), icon, bright ? c(0xFFE6F1FF) : c(0xFF8FA6C4));
    }
private:
    CloseButton* m_button;
};
}  // namespace

namespace {
PressableTapConfig closeConfig() {
    PressableTapConfig config;
    config.glowColor = c(0xFF8FA6C4);
    // This cut is given unscaled, while CloseGlyph scales its own 4 x 7 cut by the zoom. A change
    // of shape has to be made in both places, or the effect of a press and the drawn outline no
    // longer match.
    config.shape = CutShapeBorder(QSizeF(4, 7));
    return config;
}
}  // namespace

// The base class gets a null child because the glyph needs a pointer to this button; it is created
// in the body and added to the base's layout afterwards.
CloseButton::CloseButton(std::function<void()> onTap, QWidget* parent) : PressableTap(nullptr, std::move(onTap), closeConfig(), {}, parent) {
    ensureKitResources();
    setObjectName(QStringLiteral("explorer-close"));
    setToolTip(QStringLiteral("Close"));
    setAccessibleName(QStringLiteral("Close"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* glyph = new CloseGlyph(this);
    // Without this the glyph, which covers the button, would take the mouse events meant for it.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout()->addWidget(glyph);
    connect(states(), &WidgetStatesController::changed, this, [this, glyph](WidgetStates s) {
        const bool bright = s.testFlag(WidgetState::hovered) || s.testFlag(WidgetState::pressed);
        // Hovered and pressed look alike, so going from hovered to hovered and pressed changes
        // nothing and costs no repaint.
        if (bright == m_bright) return;
        m_bright = bright;
        glyph->update();
    });
    watchUiScale(this, [this](const UiMetrics&) { setFixedSize(sizeHint()); });
}

QSize CloseButton::sizeHint() const {
    const int s = qRound(UiMetrics::of(this).logical(28));
    return QSize(s, s);
}

// ---- fit ----------------------------------------------------------------------------------------

Fit::Fit(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child) {
    setObjectName(QStringLiteral("explorer-fit"));
    child->setParent(this);
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Drawn through render(): the child itself never shows, so it can be smaller than its own size.
    child->hide();
    // The ignored width lets a layout make this widget narrower than its child, which is when the
    // scaling comes into play. The height stays at the child's natural height even when the
    // content is drawn smaller, so neighbours do not move.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// Takes the smaller of the two ratios and caps it at 1, so content shrinks but is never enlarged.
// A child of 120 x 20 in a box of 90 x 20 gives 0.75 and 1.0, hence 0.75. An empty child yields 1,
// and a box without height leaves the width to decide.
double Fit::scaleFor(QSizeF child, QSizeF box) {
    if (child.width() <= 0 || child.height() <= 0) return 1.0;
    const double sx = box.width() / child.width();
    const double sy = box.height() > 0 ? box.height() / child.height() : 1.0;
    return std::clamp(std::min(sx, sy), 0.0, 1.0);
}

// The box is made at least as tall as the child, so the height ratio is never below 1 and the
// width alone decides the scale.
double Fit::currentScale() const { return scaleFor(m_child->sizeHint(), QSizeF(width(), std::max(height(), m_child->sizeHint().height()))); }

QSize Fit::sizeHint() const { return m_child->sizeHint(); }
// A zero minimum width allows the layout to squeeze the widget freely, while the full height is
// still reserved.
QSize Fit::minimumSizeHint() const { return QSize(0, m_child->sizeHint().height()); }

void Fit::paintEvent(QPaintEvent*) {
    const QSize natural = m_child->sizeHint();
    if (natural.isEmpty()) return;
    const double ratio = devicePixelRatioF();
    // Rendering a widget tree is costly, so the picture is kept until the box, the child's size
    // hint or the pixel ratio changes. A child that changes its look at an unchanged size hint
    // keeps its earlier picture.
    if (m_drawn.isNull() || m_drawnFor != size() || m_drawnNatural != natural || m_drawnRatio != ratio) {
        // A hidden child gets no layout pass from Qt, so it is sized and its layout activated by
        // hand; otherwise its own children could be rendered at stale positions.
        m_child->resize(natural);
        if (m_child->layout()) m_child->layout()->activate();
        const double s = currentScale();
        // Drawn over the whole box, with the same placement as on screen, so the picture lands on
        // whole device pixels.
        m_drawn = QPixmap((QSizeF(size()) * ratio).toSize());
        m_drawn.setDevicePixelRatio(ratio);
        m_drawn.fill(Qt::transparent);
        QPainter p(&m_drawn);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Centres the shrunken content vertically: at scale 0.75 a child 20 high in a box 20 high
        // fills 15, so it moves down by 2.5. It stays aligned to the left.
        p.translate(0, (height() - natural.height() * s) / 2.0);
        p.scale(s, s);
        // Only DrawChildren is passed, leaving out the window background, so the pixmap remains
        // transparent around the content.
        m_child->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        m_drawnFor = size();
        m_drawnNatural = natural;
        m_drawnRatio = ratio;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_drawn);
}

// ---- unranked notice ----------------------------------------------------------------------------

UnrankedNotice::UnrankedNotice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("explorer-unranked"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    const auto centred = lines(0, Qt::AlignHCenter | Qt::AlignTop);
    auto* title = new KitText(QStringLiteral("Rank not recognized"), styled(AppTheme::title16, c(0xFFE6F1FF)), centred);
    title->setObjectName(QStringLiteral("unranked-title"));
    auto* body = new KitText(QStringLiteral("Benchmarks are the median of a single rank bracket. Your profile reports a rank this version "
                                            "doesn't recognize, so there is no bracket to compare against."),
                             styled(AppTheme::body13, c(0xFFC5DCFF)), centred);
    body->setObjectName(QStringLiteral("unranked-body"));
    auto* dim = new KitText(QStringLiteral("This usually resolves on the next profile refresh. Your mini goals continue to track in the meantime."),
                            styled(AppTheme::body13, c(0xFF7088A8)), centred);
    dim->setObjectName(QStringLiteral("unranked-dim"));
    col->addWidget(title);
    col->addWidget(body);
    col->addWidget(dim);
    col->addStretch(1);
    // Spacing, top margin and maximum width are set together from the same metrics. The width
    // limit must agree with the 430 in sizeHint(), which works out the height for that width.
    watchUiScale(this, [this, col](const UiMetrics& m) {
        col->setSpacing(qRound(m.logical(10)));
        col->setContentsMargins(0, qRound(m.logical(32)), 0, 0);
        setMaximumWidth(qRound(m.logical(430)));
    });
}

QSize UnrankedNotice::sizeHint() const {
    const int w = qRound(UiMetrics::of(this).logical(430));
    // The paragraphs wrap, so the height depends on the width and is asked from the layout instead
    // of being a constant.
    return QSize(w, heightForWidth(w));
}

// ---- stat tile ----------------------------------------------------------------------------------

StatTile::StatTile(StatTileConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    // Builds the tile from top to bottom out of the config: header, title, value, caption and
    // foot. Texts are set once here, and optional parts are created only when the config has data
    // for them, so the accessors below have to test those pointers.
    setObjectName(QStringLiteral("stat-tile-") + m_config.key);
    auto* col = new QVBoxLayout(this);
    auto* headerBox = new QWidget;
    auto* header = new QHBoxLayout(headerBox);
    header->setContentsMargins(0, 0, 0, 0);
    // A stat without a category still gets an eyebrow, a dash, so the header row keeps its
    // left-hand text.
    const QString eyebrow = m_config.category ? riGoalCategoryLabel(*m_config.category) : QStringLiteral("-");
    m_eyebrow = new PerfEyebrow(eyebrow);
    header->addWidget(m_eyebrow, 1);
    if (m_config.isGoal) {
        m_goal = new PerfTag(QStringLiteral("Goal"), false, PerfTone::signal, QStringLiteral("stat-tile-goal"));
        header->addWidget(m_goal, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    col->addWidget(headerBox);

    auto* titleBox = new QWidget;
    titleBox->setObjectName(QStringLiteral("stat-tile-title-box"));
    auto* titleLayout = new QVBoxLayout(titleBox);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    m_label = new KitText(benchmarkStatLabel(m_config.key), styled(AppTheme::bodyStrong13, c(0xFFE6F1FF)), lines(2));
    titleLayout->addWidget(m_label, 0, Qt::AlignTop | Qt::AlignLeft);
    titleLayout->addStretch(1);
    col->addWidget(titleBox);

    // A missing summary is passed on as an empty optional, which leaves the text for an absent
    // value to formatBenchmarkValue.
    const std::optional<double> typical = m_config.summary ? std::optional<double>(m_config.summary->typical) : std::nullopt;
    m_value = new KitText(formatBenchmarkValue(m_config.key, typical),
                          [](const UiMetrics& m) {
                              // The "tnum" feature asks for digits of equal width, so values line
                              // up between tiles.
                              return AppTheme::displayStyle(600, m.textScale(), 30, 32, c(0xFFC5DCFF), {QStringLiteral("tnum")});
                          },
                          KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop));
    m_value->setObjectName(QStringLiteral("stat-tile-value"));
    col->addWidget(m_value);
    m_caption = new KitText(benchmarkCaption(m_config.key, m_config.bracketLabel), styled(AppTheme::caption11, c(0xFF7088A8)), KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop));
    col->addWidget(m_caption);
    col->addStretch(1);

    auto* foot = new QWidget;
    foot->setObjectName(QStringLiteral("stat-tile-foot"));
    auto* footLayout = new QVBoxLayout(foot);
    footLayout->setContentsMargins(0, 0, 0, 0);
    footLayout->setSpacing(2);
    footLayout->addStretch(1);
    // The conditional produces a temporary vector in both cases, and binding it to a const
    // reference keeps it alive to the end of the constructor. A missing summary thus takes the
    // same path as a summary without bands.
    const auto& bands = m_config.summary ? m_config.summary->bands : std::vector<std::pair<double, double>>{};
    if (bands.empty()) {
        m_noBands = new KitText(QStringLiteral("No band data yet"), styled(AppTheme::caption11, c(0xFF7088A8)), KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop));
        footLayout->addWidget(m_noBands);
    } else {
        m_bandHeading = new PerfEyebrow(benchmarkBandHeading(int(bands.size())));
        KitTextOptions fit = KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop);
        fit.scaleToFit = true;
        m_bands = new KitText(benchmarkBandText(m_config.key, bands),
                              [](const UiMetrics& m) { return tabularSmallStyle(m.textScale()).withColor(c(0xFFC5DCFF)); }, fit);
        // Together with scaleToFit this keeps a long band text from widening the tile: the layout
        // ignores its preferred width and the text is fitted into what it gets.
        m_bands->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        footLayout->addWidget(m_bandHeading);
        footLayout->addWidget(m_bands);
    }
    col->addWidget(foot);

    // Header, title and foot have fixed heights so that tiles side by side line up, whether or not
    // they have a goal tag, a second title line or band data. Any content added to one of these
    // boxes has to fit its height.
    watchUiScale(this, [col, headerBox, titleBox, foot](const UiMetrics& m) {
        headerBox->setFixedHeight(qRound(m.logical(20)));
        const int pad = qRound(m.logical(14));
        col->setContentsMargins(pad, qRound(m.logical(12)), pad, qRound(m.logical(12)));
        col->setSpacing(qRound(m.logical(4)));
        titleBox->setFixedHeight(qRound(m.logical(42)));
        foot->setFixedHeight(qRound(m.logical(38)));
    });
}

QString StatTile::eyebrowText() const { return m_eyebrow->text(); }
QString StatTile::labelText() const { return m_label->text(); }
QString StatTile::valueText() const { return m_value->text(); }
QString StatTile::captionText() const { return m_caption->text(); }
QString StatTile::bandHeadingText() const { return m_bandHeading ? m_bandHeading->text() : QString(); }
QString StatTile::bandText() const { return m_bands ? m_bands->text() : QString(); }
// The constructor makes either the "no bands" text or the heading and band pair, so this returns
// whichever is there, with the pair joined by a line break.
QString StatTile::footText() const { return m_noBands ? m_noBands->text() : bandHeadingText() + QLatin1Char('\n') + bandText(); }

void StatTile::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double ratio = devicePixelRatioF();
    // Every tile of the grid repaints with the window; the antialiased outline is drawn once.
    if (m_surface.isNull() || m_surface.deviceIndependentSize().toSize() != size() || m_surface.devicePixelRatio() != ratio ||
        m_surfaceZoom != m.zoom) {
        m_surface = QPixmap((QSizeF(size()) * ratio).toSize());
        m_surface.setDevicePixelRatio(ratio);
        m_surface.fill(Qt::transparent);
        QPainter p(&m_surface);
        p.setRenderHint(QPainter::Antialiasing);
        const double lw = m.logical(1);
        // The outline is centred on the rectangle's edge, so the rectangle is pulled in by half
        // the line width. For a tile 100 wide and a line of 1 it runs from 0.5 to 99.5 and the
        // stroke covers 0 to 100 without being cut off.
        const QRectF r = QRectF(rect()).adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2);
        p.setPen(QPen(c(0x14FFFFFF), lw));
        p.setBrush(c(0xFF0A111B));
        p.drawRoundedRect(r, m.logical(2), m.logical(2));
        // The zoom is recorded as well because line width and corner radius depend on it, so a
        // zoom change at an unchanged size must also redraw the surface.
        m_surfaceZoom = m.zoom;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_surface);
}

// ---- hero card ----------------------------------------------------------------------------------

class HeroCardPortrait : public QWidget {
public:
    HeroCardPortrait(qint64 heroId, QWidget* parent) : QWidget(parent), m_address(heroPictureAddress(heroId)) {
        setObjectName(QStringLiteral("hero-card-portrait"));
        // The fetch starts with the card; the laid-out size asks again if it differs.
        m_cover.show(this, m_address, QSizeF(sizeHint()), QPointF(0, -0.6));
    }
    // True while no picture is drawn: the hero has none, it is on its way, or it could not be had.
    bool showsPlaceholder() const { return !m_cover.hasPicture(); }
    QSize sizeHint() const override {
        const UiMetrics m = UiMetrics::of(this);
        // The width keeps a 71 to 94 proportion at a height of 74: 74 x 71 / 94 is about 55.9,
        // which rounds to 56 when logical units equal pixels.
        return QSize(qRound(m.logical(74.0 * 71.0 / 94.0)), qRound(m.logical(74)));
    }
protected:
    void resizeEvent(QResizeEvent*) override { m_cover.show(this, m_address, size(), QPointF(0, -0.6)); }
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        // A move to a screen of another pixel ratio asks for the picture again at that ratio.
        m_cover.show(this, m_address, size(), QPointF(0, -0.6));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m.logical(2), m.logical(2));
        // The clip is set before anything is drawn, so the picture and the placeholder both get
        // the rounded corners.
        p.setClipPath(clip);
        // A successful paint ends here; the plain background and person icon below are reached
        // only while there is no picture to draw.
        if (m_cover.paint(p, QRectF(rect()))) return;
        p.fillRect(rect(), c(0xFF1E293B));
        const double is = m.logical(18);
        IconCache::instance().paint(p, QStringLiteral(":/icons/person.svg"), QRectF((width() - is) / 2, (height() - is) / 2, is, is), c(0xFF94A3B8));
    }
private:
    QString m_address;
    HeroCover m_cover;
};

// Draws the card's background and outline beneath its contents. Colours are read from the card at
// each paint, so changes to selection or hover only need an update() on this widget.
class HeroCardBody : public QWidget {
public:
    explicit HeroCardBody(HeroCard* card) : QWidget(card), m_card(card) {}
protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const CutShapeBorder shape(BorderSide(m_card->borderColor(), m.logical(1)), QSizeF(m.logical(6), m.logical(11)));
        if (const auto fill = m_card->fillColor()) p.fillPath(shape.outerPath(rect()), *fill);
        shape.paint(p, rect());
    }
private:
    HeroCard* m_card;
};

namespace {
// Presents the card to assistive technology as a single checkable button. Reporting no children
// keeps the portrait, name and tags from being offered as separate items, and the checked state
// mirrors the selection.
class HeroCardAccessible : public QAccessibleWidget {
public:
    explicit HeroCardAccessible(HeroCard* card) : QAccessibleWidget(card, QAccessible::Button), m_card(card) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_card->heroNameText() : QAccessibleWidget::text(t); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = m_card->isSelected();
        return s;
    }
private:
    HeroCard* m_card;
};

// Qt offers objects of other classes to this function too; returning null for those lets it go on
// to other factories.
QAccessibleInterface* heroCardAccessibleFactory(const QString&, QObject* o) {
    if (auto* card = qobject_cast<HeroCard*>(o)) return new HeroCardAccessible(card);
    return nullptr;
}

PressableTapConfig heroCardConfig(bool selected) {
    PressableTapConfig config;
    // The glow colour depends on the selection, which is why setSelected() has to install a new
    // config.
    config.glowColor = c(selected ? 0xFF3D8BFF : 0xFF8FA6C4);
    config.shape = CutShapeBorder(QSizeF(6, 11));
    return config;
}
}  // namespace

HeroCard::HeroCard(RiHeroTally tally, bool selected, std::function<void()> onTap, QWidget* parent)
    : PressableTap(nullptr, std::move(onTap), heroCardConfig(selected), {}, parent), m_tally(tally), m_selected(selected) {
    // The static initialiser runs once for the whole process, so creating many cards does not
    // install the factory again and again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(heroCardAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    ensureKitResources();
    setObjectName(QStringLiteral("hero-card-%1").arg(m_tally.heroId));
    setAccessibleName(heroNameText());
    m_body = new HeroCardBody(this);
    m_body->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout()->addWidget(m_body);

    auto* row = new QHBoxLayout(m_body);
    m_portrait = new HeroCardPortrait(m_tally.heroId, m_body);
    row->addWidget(m_portrait, 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new PerfTag(QStringLiteral("Most played"), false, PerfTone::neutral), 0, Qt::AlignLeft);
    auto* name = new KitText(heroNameText(), styled(AppTheme::bodyStrong13), KitTextOptions::oneLine(Qt::AlignLeft | Qt::AlignTop));
    name->setObjectName(QStringLiteral("hero-card-name"));
    // Ignoring the preferred width keeps a long hero name from forcing the card, and with it the
    // row of cards, to grow wider.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(name);
    auto* tags = new QWidget;
    auto* tagRow = new QHBoxLayout(tags);
    tagRow->setContentsMargins(0, 0, 0, 0);
    tagRow->addWidget(new PerfTag(gamesText(), true, PerfTone::neutral, QStringLiteral("hero-card-games")));
    tagRow->addWidget(new PerfTag(winsText(), true, PerfTone::radiant, QStringLiteral("hero-card-wins")));
    tagRow->addStretch(1);
    // The wrapper lets the two tags shrink together when the card is narrow, where a plain row
    // would insist on its full width.
    col->addWidget(new Fit(tags));
    col->addStretch(1);
    row->addLayout(col, 1);

    connect(states(), &WidgetStatesController::changed, this, [this](WidgetStates s) { restyle(s); });
    watchUiScale(this, [this, row, col, tagRow](const UiMetrics& m) {
        row->setContentsMargins(qRound(m.logical(10)), qRound(m.logical(10)), qRound(m.logical(10)), qRound(m.logical(10)));
        row->setSpacing(qRound(m.logical(10)));
        col->setSpacing(qRound(m.logical(4)));
        tagRow->setSpacing(qRound(m.logical(4)));
        setMinimumHeight(sizeHint().height());
    });
}

void HeroCard::restyle(WidgetStates s) {
    // Hovered and pressed are folded into one flag, so the body is repainted only when the outline
    // colour can differ.
    const bool active = s.testFlag(WidgetState::hovered) || s.testFlag(WidgetState::pressed);
    if (active == m_active) return;
    m_active = active;
    m_body->update();
}

void HeroCard::setSelected(bool selected) {
    if (selected == m_selected) return;
    // The new value is stored first, because the config, the repaint and the accessibility notice
    // all describe the state after the change. An unchanged value returns early, so screen readers
    // hear of real changes only.
    m_selected = selected;
    setConfig(heroCardConfig(selected));
    m_body->update();
    kit_a11y::notifyChecked(this);
}

QString HeroCard::heroNameText() const { return heroName(m_tally.heroId); }
QString HeroCard::gamesText() const { return QString::number(m_tally.gamesPlayed) + QLatin1Char('g'); }
QString HeroCard::winsText() const {
    // The win rate is a percentage, so 55 with 20 games gives 11 wins. Rounding makes up for rates
    // that are not exact: 33.3 with 3 games gives 0.999, shown as 1W where truncation would show
    // 0W.
    return QString::number(mr::roundHalfAway(m_tally.winRate / 100.0 * double(m_tally.gamesPlayed))) + QLatin1Char('W');
}
bool HeroCard::showsPlaceholder() const { return m_portrait->showsPlaceholder(); }

QColor HeroCard::borderColor() const {
    // Selection is tested first, so a selected card keeps its outline colour while hovered or
    // pressed.
    if (m_selected) return c(0xFF3D8BFF);
    return m_active ? c(0xFF8FA6C4) : c(0x29FFFFFF);
}

std::optional<QColor> HeroCard::fillColor() const {
    if (m_selected) return c(0xFF102036);
    // No value means no fill at all, which lets whatever lies behind an unselected card show
    // through.
    return std::nullopt;
}

QSize HeroCard::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    // The height is the 74 of the portrait plus the row's margins of 10 above and below, 94 in
    // all; a change to either has to be carried over here and into minimumSizeHint().
    return QSize(qRound(m.logical(180)), qRound(m.logical(74 + 20)));
}

QSize HeroCard::minimumSizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    // A card may shrink from 180 to 100 in width but not in height; the name and the tag row are
    // the parts that give way.
    return QSize(qRound(m.logical(100)), qRound(m.logical(74 + 20)));
}

}  // namespace BenchmarkExplorer
