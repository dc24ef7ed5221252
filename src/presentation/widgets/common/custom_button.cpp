/*
 * Turns a button config into a look, and from it a size, a painted face and the settings of a
 * pressable surface. lookFor is the single place where variant, size and colours are resolved, and
 * applyConfig, sizeHint and paintEvent each ask it afresh. Mouse and key input sets flags in a
 * states controller shared with the surface, and painting reads the surface's flags back for its
 * overlay. A button without an onPressed callback is disabled.
 */
#include "presentation/widgets/common/custom_button.h"

#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/kit_text.h"

#include <QKeyEvent>
#include <QPainter>
#include <cmath>

namespace {
using argb::c;
// Kept as a plain ARGB number because lookFor also compares it with a colour's rgba value.
constexpr unsigned kFilledDefault = 0xFFC5DCFF;
}  // namespace

// The outlined flag wins over the variant. Colours left out of the config fall back to the
// variant's defaults, and a look without a background leaves the face unfilled.
ButtonLook CustomButton::lookFor(const CustomButtonConfig& cfg, GlowTheme glow) {
    ButtonLook l;
    l.variant = cfg.isOutlined ? ButtonVariant::outlined : cfg.variant;
    switch (l.variant) {
    case ButtonVariant::filled:
        l.background = cfg.backgroundColor.value_or(c(kFilledDefault));
        l.foreground = cfg.textColor.value_or(c(0xFF04080E));
        break;
    case ButtonVariant::outlined:
        l.foreground = cfg.textColor.value_or(c(0xFFC5DCFF));
        l.border = BorderSide(cfg.borderColor.value_or(c(0x29FFFFFF)), 1.0);
        break;
    case ButtonVariant::text:
        // A fully transparent colour counts as no background, so nothing is filled for it.
        if (cfg.backgroundColor && cfg.backgroundColor->alpha() > 0) l.background = cfg.backgroundColor;
        l.foreground = cfg.textColor.value_or(c(0xFF8FA6C4));
        break;
    case ButtonVariant::underlined:
        l.foreground = cfg.textColor.value_or(c(0xFF32B4F4));
        l.underline = true;
        break;
    }
    // The size picks the corner cut and default height. The two larger sizes also mark their
    // height as scaling, which sends it through a different conversion in heightPx.
    switch (cfg.size) {
    case ButtonSize::small: l.cut = QSizeF(4, 7), l.defaultHeight = 36; break;
    case ButtonSize::medium: l.cut = QSizeF(6, 11), l.defaultHeight = 44; break;
    case ButtonSize::large: l.cut = QSizeF(6, 11), l.defaultHeight = 52, l.heightScales = true; break;
    case ButtonSize::extraLarge: l.cut = QSizeF(9, 16), l.defaultHeight = 60, l.heightScales = true; break;
    }
    l.radius = cfg.borderRadius;
    switch (l.variant) {
    case ButtonVariant::text:
    case ButtonVariant::underlined: l.hoverGlow = l.foreground; break;
    // Without a border colour in the config the glow takes the label colour, not the faint default
    // border.
    case ButtonVariant::outlined: l.hoverGlow = cfg.borderColor.value_or(l.foreground); break;
    case ButtonVariant::filled: l.hoverGlow = cfg.backgroundColor.value_or(c(kFilledDefault)); break;
    }
    // An explicit glow setting decides either way. Otherwise only a filled button in the default
    // colour glows, and passing that same colour explicitly still counts; the comparison includes
    // alpha.
    const bool glows = cfg.glow.value_or(l.variant == ButtonVariant::filled &&
                                         (!cfg.backgroundColor || cfg.backgroundColor->rgba() == kFilledDefault));
    if (glows) l.shadows = glow.scaleShadows({BoxShadow{c(AppPalette::glow), QPointF(0, 0), 12.0, 0.0}});
    return l;
}

// The scale applies only to the built-in styles; a style from the config keeps the size it
// carries. Its colour is replaced by the look's foreground in either case, so a label colour has
// to be given as textColor.
TextStyle CustomButton::labelStyleFor(const CustomButtonConfig& cfg, double s) {
    TextStyle t = cfg.textStyle ? *cfg.textStyle
                                : (cfg.size == ButtonSize::small ? AppTheme::displayStyle(600, s, 13, 13, c(AppPalette::text), {}, 0.0)
                                                                 : AppTheme::title16(s));
    return t.withColor(lookFor(cfg).foreground);
}

CustomButton::CustomButton(CustomButtonConfig config, QWidget* parent)
    : QAbstractButton(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("custom-button"));
    setFocusPolicy(Qt::TabFocus);
    // The controller, surface and effect must all exist before applyConfig runs, since it uses
    // them without checks.
    m_states = new WidgetStatesController(this);
    m_surface = new PressableSurface(this);
    m_surface->setStatesController(m_states);
    m_effect = new PressableSurfaceEffect(m_surface, this);
    setGraphicsEffect(m_effect);
    connect(this, &QAbstractButton::pressed, this, [this] { m_states->update(WidgetState::pressed, true); });
    connect(this, &QAbstractButton::released, this, [this] { m_states->update(WidgetState::pressed, false); });
    // Looks the callback up at click time, so a callback from a later setConfig works without
    // connecting again.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_config.onPressed) m_config.onPressed();
    });
    applyConfig();
    // The label's width depends on the scale, so the minimum set by applyConfig has to be renewed
    // when that changes.
    watchUiScale(this, [this](const UiMetrics&) { holdLabelWidth(); });
}

void CustomButton::holdLabelWidth() {
    // A layout short of room gives an aligned item less than its hint but never less than the
    // widget's minimum, so the label keeps its padding at every window size and scale step.
    setMinimumWidth(sizeHint().width());
}

CustomButton* CustomButton::text(const QString& text, std::function<void()> onPressed, bool destructive, ButtonSize size, QWidget* parent) {
    CustomButtonConfig cfg;
    cfg.text = text;
    cfg.onPressed = std::move(onPressed);
    cfg.variant = ButtonVariant::text;
    cfg.size = size;
    cfg.textColor = c(destructive ? 0xFFFF4D4D : 0xFF8FA6C4);
    return new CustomButton(std::move(cfg), parent);
}

// The default colour is passed explicitly, yet lookFor still gives this button its glow because it
// compares the value.
CustomButton* CustomButton::filled(std::function<void()> onPressed, std::optional<QString> text, bool isFullWidth, ButtonSize size,
                                   std::optional<QColor> textColor, QWidget* parent) {
    CustomButtonConfig cfg;
    cfg.text = std::move(text);
    cfg.onPressed = std::move(onPressed);
    cfg.variant = ButtonVariant::filled;
    cfg.size = size;
    cfg.isFullWidth = isFullWidth;
    cfg.backgroundColor = c(kFilledDefault);
    cfg.textColor = textColor.value_or(c(0xFF04080E));
    return new CustomButton(std::move(cfg), parent);
}

// With the border colour set here, the hover glow uses that colour instead of the label's. An
// empty radius keeps the cut corners.
CustomButton* CustomButton::outlined(std::function<void()> onPressed, std::optional<QString> text, bool isFullWidth, ButtonSize size,
                                     std::optional<double> borderRadius, QWidget* parent) {
    CustomButtonConfig cfg;
    cfg.text = std::move(text);
    cfg.onPressed = std::move(onPressed);
    cfg.isOutlined = true;
    cfg.variant = ButtonVariant::outlined;
    cfg.size = size;
    cfg.isFullWidth = isFullWidth;
    cfg.textColor = c(0xFFC5DCFF);
    cfg.borderColor = c(0x29FFFFFF);
    cfg.borderRadius = borderRadius;
    return new CustomButton(std::move(cfg), parent);
}

// Replaces the whole config, so fields left out return to their defaults. Custom content stays in
// place.
void CustomButton::setConfig(CustomButtonConfig config) {
    m_config = std::move(config);
    applyConfig();
}

// The button becomes the content's parent and deletes the earlier content later, from the event
// loop. Passing null brings the text label back.
void CustomButton::setCustomContent(QWidget* content) {
    if (m_content) m_content->deleteLater();
    m_content = content;
    if (content) {
        content->setParent(this);
        // Clicks have to pass through the content to the button beneath it.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Changing a widget's parent hides it, so it must be shown again.
        content->show();
    }
    holdLabelWidth();
    updateGeometry();
    // Centres the content now, as the button's own size may not change and then no resize event
    // would come. The handler does not read its argument, so null is fine.
    resizeEvent(nullptr);
}

// Brings everything derived from the config up to date, so it must run after each change to it.
// Whether onPressed is set decides the enabled state, the disabled flag and the cursor together.
void CustomButton::applyConfig() {
    const bool enabled = bool(m_config.onPressed);
    setEnabled(enabled);
    m_states->update(WidgetState::disabled, !enabled);
    const ButtonLook l = lookFor(m_config, GlowTheme(1.0));
    m_surface->setEnabled(enabled);
    m_surface->setGlowColor(l.hoverGlow);
    m_surface->setBorderRadius(l.radius.value_or(8.0));
    // A radius in the config means rounded corners and no cut shape; without one the cut shape is
    // set. paintEvent makes the same choice, so the surface and the face keep matching outlines.
    m_surface->setShape(l.radius ? std::nullopt : std::optional<CutShapeBorder>(CutShapeBorder(l.cut)));
    m_surface->setShadows(l.shadows);
    m_surface->setLift(0.0);
    m_effect->setOpacity(paintOpacity());
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setSizePolicy(m_config.isFullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_config.accessibleName.value_or(m_config.text.value_or(QString())));
    holdLabelWidth();
    updateGeometry();
    update();
}

void CustomButton::changeEvent(QEvent* e) {
    QAbstractButton::changeEvent(e);
    if (e->type() == QEvent::StyleChange) updateGeometry();
}

// Only the left and right values reach the width and the text box here; the height comes from
// heightPx, so a larger top padding does not make the button taller.
QMarginsF CustomButton::paddingPx(const UiMetrics& m) const {
    if (m_config.padding) {
        const QMarginsF& p = *m_config.padding;
        return QMarginsF(m.logical(p.left()), m.logical(p.top()), m.logical(p.right()), m.logical(p.bottom()));
    }
    return QMarginsF(m.px(24), m.logical(10), m.px(24), m.logical(10));
}

// A height in the config wins over the size's default.
double CustomButton::heightPx(const UiMetrics& m) const {
    if (m_config.height) return m.logical(*m_config.height);
    const ButtonLook l = lookFor(m_config);
    return l.heightScales ? m.px(l.defaultHeight) : m.logical(l.defaultHeight);
}

QSize CustomButton::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const QMarginsF pad = paddingPx(m);
    double w;
    // A full-width button ignores the configured width and reports its content's or label's need,
    // which holdLabelWidth then makes the minimum, while the expanding policy lets it grow.
    if (m_config.width && !m_config.isFullWidth) {
        w = m.logical(*m_config.width);
    } else if (m_content) {
        w = m_content->sizeHint().width() + pad.left() + pad.right();
    } else {
        // With 24 pixels of padding on each side, a 50 pixel label asks for 98.
        w = kitTextWidth(m_config.text.value_or(QString()), labelStyleFor(m_config, m.textScale())) + pad.left() + pad.right();
    }
    return QSize(int(std::ceil(w)), int(std::lround(heightPx(m))));
}

void CustomButton::resizeEvent(QResizeEvent*) {
    const FrameScope layoutPass;
    if (!m_content) return;
    // Content larger than the button is cut down to it, so the margins below cannot go negative.
    // An odd remainder puts the spare pixel on the right or bottom: 61 left over gives 30 and 31.
    const QSize s = m_content->sizeHint().boundedTo(size());
    m_content->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

// Paints from back to front: fill, state overlay, border, label. The overlay comes before the
// border and label so that it does not tint them.
void CustomButton::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const ButtonLook l = lookFor(m_config);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath shape;
    if (l.radius) shape.addRoundedRect(r, m.logical(*l.radius), m.logical(*l.radius));
    else shape = cutShapePath(r, l.cut * m.zoom);
    if (l.background) p.fillPath(shape, *l.background);
    // Overlay in the label colour: pressed wins over hovered.
    const PressableSurface::Flags f = m_surface->flags();
    // The overlay does not depend on a background, so text and outlined buttons show hover and
    // press as well.
    if (f.pressed) p.fillPath(shape, withAlpha(l.foreground, 0.10));
    else if (f.hovered) p.fillPath(shape, withAlpha(l.foreground, 0.06));
    if (l.border) {
        const double w = l.border->width * m.zoom;
        QPainterPath inner;
        // Moved in by half the stroke, so the whole border lies inside the widget.
        const QRectF ir = r.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        if (l.radius) inner.addRoundedRect(ir, m.logical(*l.radius), m.logical(*l.radius));
        else inner = cutShapePath(ir, l.cut * m.zoom);
        QPen pen(l.border->color, w);
        // Keeps the corners of the cut shape sharp.
        pen.setJoinStyle(Qt::MiterJoin);
        p.strokePath(inner, pen);
    }
    // Custom content is a child widget that paints itself over this face, so the text is left out.
    if (m_content) return;
    const QMarginsF pad = paddingPx(m);
    KitTextOptions o;
    o.alignment = Qt::AlignCenter;
    o.wrap = false;
    o.overflowVisible = true;  // a long label overflows rather than wraps
    o.underline = l.underline;
    // Only the sides are taken off; the full height remains for centring the label vertically.
    const QRectF textBox = r.marginsRemoved(QMarginsF(pad.left(), 0, pad.right(), 0));
    drawKitText(p, textBox, m_config.text.value_or(QString()), labelStyleFor(m_config, m.textScale()), o);
}

void CustomButton::enterEvent(QEnterEvent* e) {
    QAbstractButton::enterEvent(e);
    m_states->update(WidgetState::hovered, true);
}

void CustomButton::leaveEvent(QEvent* e) {
    QAbstractButton::leaveEvent(e);
    m_states->update(WidgetState::hovered, false);
}

bool CustomButton::event(QEvent* e) {
    // An event the focus ring helper reports as handled stops here and does not reach the base
    // class.
    if (followFocusRing(this, m_states, e)) return true;
    return QAbstractButton::event(e);
}

void CustomButton::keyPressEvent(QKeyEvent* e) {
    // Enter goes through click(), which sends the same pressed, released and clicked signals as
    // the mouse, so the state flags and callback follow. Other keys, Space among them, are left to
    // the base class.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && isEnabled()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}
