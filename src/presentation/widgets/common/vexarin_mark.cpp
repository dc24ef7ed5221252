/*
 * Paints the mark and builds the waiting views around it. VexarinMark draws a cached icon, with a
 * tinted glow beneath it if asked; MarkLoader puts a glowing mark over an optional label and fades
 * the mark in on its first show. LoadingWidget stacks an optional title, the animated
 * VexarinLoader and an optional message, inside a padded panel unless it is compact. Sizes are
 * held in design pixels and become widget pixels through UiMetrics, either while painting or in
 * watchUiScale() callbacks.
 */
#include "presentation/widgets/common/vexarin_mark.h"

#include "core/lifecycle/app_lifecycle.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/responsive_util.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/custom_container.h"
#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/gated_lottie.h"
#include "presentation/widgets/motion/motion_curves.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {
using argb::c;
const QString kMarkIcon = QStringLiteral(":/icons/vexarin_appbar_logo.svg");
}  // namespace

VexarinMark::VexarinMark(double size, QColor color, bool glow, QWidget* parent)
    : QWidget(parent), m_size(size), m_color(color), m_glow(glow) {
    setObjectName(QStringLiteral("vexarin-mark"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Rounds up so that the fractional box still fits: size 40 at zoom 1 is a box of 35.2 by 40, which
// gives a hint of 36 by 40.
QSize VexarinMark::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    const QSizeF b = boxFor(m_size) * z;
    return QSize(int(std::ceil(b.width())), int(std::ceil(b.height())));
}

// Works for a box of another size than the widget's own. The glow is scaled by the box height over
// m_size: for size 40, a box 60 high gives z = 1.5 and a blur sigma of 9. The glow is drawn first
// so that the mark lies on top of it.
void VexarinMark::paintMark(QPainter& p, const QRectF& box) const {
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    if (m_glow) {
        const double z = box.height() / m_size;
        const QImage shape = IconCache::instance().image(kMarkIcon, box.size(), c(AppPalette::glow), dpr);
        const GlowCache::Glow g = GlowCache::instance().glowOfImage(QStringLiteral("vexarin-mark-glow"), shape, c(0xFFFFFFFF), kGlowSigma * z);
        p.save();
        // The cached glow is white; the colour arrives through the tinted source's alpha and this.
        QImage tinted = g.image;
        {
            // SourceIn keeps the alpha already in the image and replaces its colour. QImage shares
            // its pixels until one copy is written to, so painting here leaves g.image as it was.
            // The inner scope ends this painter before the image is drawn.
            QPainter tp(&tinted);
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(tinted.rect(), c(AppPalette::glow));
        }
        p.drawImage(box.topLeft() + g.origin, tinted);
        p.restore();
    }
    p.drawImage(box.topLeft(), IconCache::instance().image(kMarkIcon, box.size(), m_color, dpr));
}

void VexarinMark::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    const QSizeF b = boxFor(m_size) * z;
    // Centres the box, since a layout may give the widget another size than its hint.
    paintMark(p, QRectF(QPointF((width() - b.width()) / 2, (height() - b.height()) / 2), b));
}

MarkLoader::MarkLoader(std::optional<QString> label, double size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mark-loader"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_mark = new VexarinMark(size, c(AppPalette::primary), true, this);
    // The effect sits on the mark alone, so the label shows at full strength while the mark is
    // still fading in.
    m_fade = new QGraphicsOpacityEffect(m_mark);
    m_fade->setObjectName(QStringLiteral("mark-loader-fade"));
    m_mark->setGraphicsEffect(m_fade);
    col->addWidget(m_mark, 0, Qt::AlignHCenter);
    m_gap = new QWidget(this);
    watchUiScale(m_gap, [this](const UiMetrics& m) { m_gap->setFixedHeight(qRound(m.logical(12))); });
    col->addWidget(m_gap);
    KitTextOptions o;
    o.alignment = Qt::AlignHCenter | Qt::AlignTop;
    o.wrap = false;
    m_label = new KitText({}, KitText::fixed(AppTheme::caption11Fixed()), o, this);
    col->addWidget(m_label);
    m_anim.setDuration(400);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    // The animation supplies plain progress from 0 to 1, and the easing is applied here; m_opacity
    // holds the eased value.
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = MotionCurves::easeOut.valueAt(v.toDouble());
        applyOpacity();
    });
    setLabel(std::move(label));
    // m_opacity is still 0 here, so the mark starts out invisible until showEvent() or
    // finishFade() raises it.
    applyOpacity();
}

// An absent label and an empty one both hide the text and the gap above it. They differ in the
// accessible name: absent gives "Loading", empty gives an empty name.
void MarkLoader::setLabel(std::optional<QString> label) {
    const bool show = label && !label->isEmpty();
    m_label->setText(label.value_or(QString()));
    m_label->setVisible(show);
    m_gap->setVisible(show);
    setAccessibleName(label ? *label : QStringLiteral("Loading"));
}

// Ends a running fade at once, or prevents one that has not begun: the flag makes showEvent()
// return early, and a callback still waiting for the motion answer finds the opacity at 1 and
// leaves it alone.
void MarkLoader::finishFade() {
    m_fadeStarted = true;
    m_anim.stop();
    m_opacity = 1.0;
    applyOpacity();
}

void MarkLoader::applyOpacity() {
    m_fade->setOpacity(m_opacity);
    // An enabled effect makes Qt render the widget off-screen before drawing it, so it is switched
    // off once there is nothing left to fade.
    m_fade->setEnabled(m_opacity < 1.0);
}

void MarkLoader::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_fadeStarted) return;
    // Set before the wait, so hiding and showing the loader while the answer is pending does not
    // queue a second fade.
    m_fadeStarted = true;
    // At start the desktop may not have said yet whether it wants motion: the fade waits for it.
    whenMotionAnswered(this, [this] {
        if (m_opacity >= 1.0) return;
        // With reduced motion, or with the app in the background, the mark goes straight to full
        // opacity.
        if (reduceMotionOf(this) || !AppLifecycle::instance().isAppInForeground()) {
            m_opacity = 1.0;
            applyOpacity();
            return;
        }
        m_anim.start();
    });
}

VexarinLoader::VexarinLoader(double size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vexarin-loader"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_player = new GatedLottie(QStringLiteral(":/animation/Vexrin_converted.json"), size, 30.0, LottieOptions{true, false}, this);
    watchUiScale(m_player, [this, size](const UiMetrics& m) { m_player->setFixedSize(qRound(m.logical(size)), qRound(m.logical(size))); });
    l->addWidget(m_player, 0, Qt::AlignCenter);
}

// The limit is inclusive: a width of 1200 gives 140 by 96, and 1199 gives 0 by 24.
LoadingWidget::Padding LoadingWidget::paddingFor(double w) { return w >= 1200 ? Padding{140, 96} : Padding{0, 24}; }

// Builds the column once, from top to bottom, out of the config. A title or message that is absent
// leaves neither a widget nor a gap behind.
LoadingWidget::LoadingWidget(LoadingWidgetConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("loading-widget"));
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (m_config.title) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        KitTextOptions o;
        o.wrap = false;
        o.alignment = Qt::AlignRight | Qt::AlignBottom;
        auto* title = new KitText(*m_config.title, [](const UiMetrics& m) {
            TextStyle s = AppTheme::displayStyle(700, m.textScale(), 29, 35, c(0xFFF1F5F9));
            s.letterSpacing = 0.2 * m.zoom;
            return s;
        }, o, column);
        title->setObjectName(QStringLiteral("loading-title"));
        title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* dots = new GatedLottie(QStringLiteral(":/animation/Ellipsis.json"), 0, 30.0, {}, column);
        dots->setTint(c(0xFFC5DCFF));
        watchUiScale(dots, [dots](const UiMetrics& m) {
            dots->setFixedSize(qRound(m.logical(39)), qRound(m.logical(15)));
            dots->setContentsMargins(0, 0, 0, 0);
        });
        // Equal stretches at both ends keep the title and its dots centred as one group.
        row->addStretch(1);
        row->addWidget(title, 0, Qt::AlignBottom);
        auto* dotsBox = new QVBoxLayout;
        dotsBox->setContentsMargins(0, 0, 0, 0);
        dotsBox->addStretch(1);
        dotsBox->addWidget(dots);
        auto* raise = new QWidget(column);
        // Lifts the dots off the bottom of the row. The two halves are rounded separately: where
        // m.logical(4) is 4.6, each becomes 5 and the lift is 10, while rounding their sum of 9.2
        // would give 9.
        watchUiScale(raise, [raise](const UiMetrics& m) { raise->setFixedHeight(qRound(m.logical(4)) + qRound(m.logical(4))); });
        dotsBox->addWidget(raise);
        row->addLayout(dotsBox);
        row->addStretch(1);
        col->addLayout(row);
        auto* g = new QWidget(column);
        // The desktop check is made inside the callback, so the gap is chosen anew each time the
        // callback runs.
        watchUiScale(g, [g, this](const UiMetrics& m) { g->setFixedHeight(qRound(m.logical(ResponsiveUtil::instance().isDesktop(this) ? 35 : 10))); });
        col->addWidget(g);
    }
    col->addWidget(new VexarinLoader(m_config.size.value_or(140), column), 0, Qt::AlignHCenter);
    if (m_config.message) {
        auto* g = new QWidget(column);
        watchUiScale(g, [g](const UiMetrics& m) { g->setFixedHeight(qRound(m.logical(32))); });
        col->addWidget(g);
        KitTextOptions o;
        o.alignment = Qt::AlignHCenter | Qt::AlignTop;
        o.maxLines = 4;
        auto* msg = new KitText(*m_config.message, [](const UiMetrics& m) { return rajdhani30Regular(m.textScale()); }, o, column);
        msg->setObjectName(QStringLiteral("loading-message"));
        watchUiScale(msg, [msg](const UiMetrics& m) { msg->setContentsMargins(qRound(m.logical(16)), 0, qRound(m.logical(16)), 0); });
        col->addWidget(msg);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Compact views get no panel, so panel() stays null for them.
    if (m_config.compact) {
        outer->addWidget(column, 0, Qt::AlignCenter);
        return;
    }
    auto* panel = new CustomContainer(column, {});
    m_panel = panel;
    panel->setObjectName(QStringLiteral("loading-panel"));
    watchUiScale(panel, [panel](const UiMetrics& m) {
        // The padding is chosen by the layout width in design pixels and only then scaled, each
        // axis by its own unit: at width 1200 with both units at 0.5, 140 by 96 becomes 70 by 48.
        const Padding p = paddingFor(m.layoutSize.width());
        CustomContainerConfig cfg;
        cfg.horizontalPadding = p.horizontal * m.unitX;
        cfg.verticalPadding = p.vertical * m.unitY;
        cfg.alignment = Qt::AlignCenter;
        panel->setConfig(cfg);
    });
    outer->addWidget(panel, 0, Qt::AlignCenter);
}
