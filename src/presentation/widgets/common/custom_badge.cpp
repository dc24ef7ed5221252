/*
 * Draws three small read-only pieces: a badge pill, a row of key chips and an avatar with soft
 * shadows. Configured sizes are in logical pixels and are multiplied by the current zoom both in
 * the size hints and in painting, so the two sides of each widget have to change together. The
 * avatar starts its load in the constructor and shows a placeholder until the callback stores an
 * image and repaints. Its shadows come from a graphics effect, because they fall outside the
 * widget's own rectangle.
 */
#include "presentation/widgets/common/custom_badge.h"

#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/profile_image_loader.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <cmath>

namespace {
using argb::c;
}

// At most one source is handed on. A config with both a gradient and a colour paints the gradient,
// and the painter reads the colour only when the gradient is empty, so the last return must carry
// a colour.
CustomBadge::Fill CustomBadge::fillFor(const CustomBadgeConfig& cfg, const AppBadgeTheme& theme) {
    if (cfg.gradient) return {cfg.gradient, std::nullopt};
    if (!cfg.backgroundColor) return {theme.gradient, std::nullopt};
    return {std::nullopt, cfg.backgroundColor};
}

CustomBadge::CustomBadge(CustomBadgeConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("custom-badge"));
    kit_a11y::setPaintedText(this, m_config.label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Padding counts on both sides: 8 horizontally at zoom 1.5 adds 24 pixels to the label's width.
// The border adds nothing, since it is stroked inside the rectangle. Rounding up keeps the label
// from losing a fraction of a pixel.
QSize CustomBadge::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    const TextStyle s = m_config.textStyle.scaled(z);
    return QSize(int(std::ceil(kitTextWidth(m_config.label, s) + 2 * m_config.horizontalPadding * z)),
                 int(std::ceil(s.lineHeightPx() + 2 * m_config.verticalPadding * z)));
}

void CustomBadge::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    // Taken at 1.0 because the border width and radius are multiplied by the zoom below, whether
    // they come from the theme or the config.
    const AppBadgeTheme theme = AppTheme::badgeTheme(1.0);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double bw = m_config.borderWidth.value_or(theme.borderWidth) * z;
    const double rad = m_config.borderRadius.value_or(theme.borderRadius) * z;
    // A pen straddles its path, so the path moves in by half the stroke; otherwise the outer half
    // would be cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    const Fill f = fillFor(m_config, theme);
    if (f.gradient) p.setBrush(f.gradient->toGradient(r));
    else p.setBrush(*f.color);
    p.setPen(QPen(m_config.borderColor, bw));
    p.drawRoundedRect(r, rad, rad);
    KitTextOptions o;
    o.alignment = Qt::AlignCenter;
    o.wrap = false;
    // The label sits one logical pixel below the true centre.
    drawKitText(p, QRectF(rect()).translated(0, 1 * z), m_config.label, m_config.textStyle.scaled(z), o);
}

// Two keys such as Ctrl and K give three pieces: Ctrl, +, K. The size hint and the painter both
// walk this list, and no keys give no pieces.
QStringList HotkeyChipWidget::pieces(const QStringList& keys) {
    QStringList out;
    for (int i = 0; i < keys.size(); ++i) {
        if (i) out << QStringLiteral("+");
        out << keys[i];
    }
    return out;
}

HotkeyChipWidget::HotkeyChipWidget(QStringList keys, QWidget* parent) : QWidget(parent), m_keys(std::move(keys)) {
    setObjectName(QStringLiteral("hotkey-chips"));
    kit_a11y::setPaintedText(this, m_keys.join(QLatin1Char('+')));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

namespace {
// Shared by measuring and painting, so the widths agree; only the colour differs between keys and
// joiners.
TextStyle chipStyle(const UiMetrics& m, QColor color) {
    return AppTheme::bodyStyle(400, m.textScale(), 11, 15, color).withColor(color);
}
}  // namespace

QSize HotkeyChipWidget::sizeHint() const {
    if (m_keys.isEmpty()) return QSize(0, 0);
    const UiMetrics m = UiMetrics::of(this);
    const TextStyle s = chipStyle(m, c(0xFFC5DCFF));
    double w = 0;
    // A key gets 8 logical pixels on each side and a joiner 4. The painter steps by the same
    // amounts, so a change here belongs there too. Only the sum is rounded up.
    for (const QString& piece : pieces(m_keys)) w += kitTextWidth(piece, s) + (piece == QStringLiteral("+") ? 8 : 16) * m.zoom;
    return QSize(int(std::ceil(w)), int(std::ceil(s.lineHeightPx() + 8 * m.zoom)));
}

void HotkeyChipWidget::paintEvent(QPaintEvent*) {
    if (m_keys.isEmpty()) return;
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TextStyle key = chipStyle(m, c(0xFFC5DCFF)), plus = chipStyle(m, c(0xFF7088A8));
    KitTextOptions o;
    o.alignment = Qt::AlignCenter;
    o.wrap = false;
    double x = 0;
    const double h = height();
    for (const QString& piece : pieces(m_keys)) {
        if (piece == QStringLiteral("+") ) {
            const double w = kitTextWidth(piece, plus) + 8 * m.zoom;
            drawKitText(p, QRectF(x, 0, w, h), piece, plus, o);
            x += w;
            continue;
        }
        const double w = kitTextWidth(piece, key) + 16 * m.zoom;
        // Inset by half the one pixel outline on each side, so neighbouring strokes stay within
        // their own slots.
        const QRectF box(x + 0.5 * m.zoom, 0.5 * m.zoom, w - m.zoom, h - m.zoom);
        p.setBrush(c(0xFF0A111B));
        p.setPen(QPen(c(0x29FFFFFF), m.zoom));
        p.drawRoundedRect(box, 2 * m.zoom, 2 * m.zoom);
        drawKitText(p, QRectF(x, 0, w, h), piece, key, o);
        x += w;
    }
}

// The one source for both the reach and the shadow image, so a changed shadow also changes the
// room kept for it.
QList<BoxShadow> CustomProfileImage::outerShadows() {
    return {BoxShadow{QColor::fromRgbF(1, 1, 1, 0.10), QPointF(0, 1), 5.2, 0.0},
            BoxShadow{withAlpha(c(0xFF006DFC), 0.10), QPointF(0, 1), 2.0, 4.0}};
}

// No blur must give exactly 0, not the 0.5 base.
double CustomProfileImage::shadowSigma(double blur) { return blur > 0.0 ? blur * 0.57735 + 0.5 : 0.0; }

// Takes the farthest shadow: three sigmas plus 2, rounded up, then the spread and the larger
// offset. The first gives 13 + 0 + 1 = 14 and the second 7 + 4 + 1 = 12, so the reach is 14.
double CustomProfileImage::shadowReach() {
    double reach = 0.0;
    for (const BoxShadow& s : outerShadows())
        reach = std::max(reach, std::ceil(shadowSigma(s.blurRadius) * 3.0 + 2.0) + s.spreadRadius + std::max(std::abs(s.offset.x()), std::abs(s.offset.y())));
    return reach;
}

// The box comes in already zoomed, while the reach is zoomed here. A 40 by 40 box at zoom 1 needs
// 68 by 68, which is 136 by 136 image pixels at a ratio of 2.
QImage CustomProfileImage::shadowImage(QSizeF box, double zoom, double dpr) {
    const double reach = shadowReach() * zoom;
    const QSizeF full = box + QSizeF(2 * reach, 2 * reach);
    QImage img((full * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that drawing below can use widget coordinates.
    img.setDevicePixelRatio(dpr);
    // A new QImage holds uninitialised pixels.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (const BoxShadow& s : outerShadows()) {
        // The box moved by the offset, grown by the spread, its corners growing with it.
        const double spread = s.spreadRadius * zoom, rad = (2.0 + s.spreadRadius) * zoom;
        const QRectF r = QRectF(QPointF(reach, reach), box).translated(s.offset * zoom).adjusted(-spread, -spread, spread, spread);
        QPainterPath path;
        path.addRoundedRect(r, rad, rad);
        GlowCache::instance().paint(p, QStringLiteral("profile-shadow-%1").arg(rad), path, s.color, shadowSigma(s.blurRadius) * zoom);
    }
    return img;
}

namespace {
// Paints the two soft outer shadows under the avatar, outside its own rectangle, from one pixmap
// made per box size and zoom; the avatar itself paints straight through.
class ProfileShadowEffect : public QGraphicsEffect {
public:
    // The host owns the effect once it is installed, so the plain pointer does not outlive it.
    explicit ProfileShadowEffect(QWidget* host) : QGraphicsEffect(host), m_host(host) {}
protected:
    // Qt limits the effect's drawing area to this rectangle; without the reach the shadows would
    // be cut at the avatar's edge.
    QRectF boundingRectFor(const QRectF& r) const override {
        const double reach = CustomProfileImage::shadowReach() * UiMetrics::of(m_host).zoom;
        return r.adjusted(-reach, -reach, reach, reach);
    }
    void draw(QPainter* p) override {
        const double zoom = UiMetrics::of(m_host).zoom;
        const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
        const double dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        // The zero starting values make the first draw build the pixmap. Later draws reuse it
        // until the size, zoom or pixel ratio changes.
        if (m_size != box.size() || m_zoom != zoom || m_dpr != dpr) {
            m_shadow = QPixmap::fromImage(CustomProfileImage::shadowImage(box.size(), zoom, dpr));
            m_size = box.size(), m_zoom = zoom, m_dpr = dpr;
        }
        const double reach = CustomProfileImage::shadowReach() * zoom;
        // The image carries the reach as a margin, so it starts that far up and left of the box.
        p->drawPixmap(box.topLeft() - QPointF(reach, reach), m_shadow);
        // Through its own pixmap: inside another effect (an entrance fading its panel in), Qt draws
        // a source handed the painter at the widget's offset twice over, far from its shadow.
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        p->drawPixmap(offset, source);
    }
private:
    QWidget* m_host;
    QPixmap m_shadow;
    QSizeF m_size;
    double m_zoom = 0.0, m_dpr = 0.0;
};
}  // namespace

// Works on the unzoomed height: 40 gives 24, 10 is raised to 12 and 200 is held at 64.
double CustomProfileImage::placeholderIconSize(double height) { return std::clamp(0.6 * height, 12.0, 64.0); }

CustomProfileImage::CustomProfileImage(QString imageUrl, double width, double height, bool flat, QWidget* parent)
    : QWidget(parent), m_url(std::move(imageUrl)), m_w(width), m_h(height), m_flat(flat) {
    setObjectName(QStringLiteral("custom-profile-image"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!m_flat) setGraphicsEffect(new ProfileShadowEffect(this));
    const QUrl url(m_url);
    if (m_url.isEmpty()) {
        m_failure = QStringLiteral("no address");
        // Queued so that the creator can connect to the signal first; emitted directly here, it
        // would reach nobody.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT settled(); }, Qt::QueuedConnection);
        return;
    }
    ProfileImageLoader::instance().load(url, this, [this](QImage img, QString err) {
        // The image and failure are stored before the signal, so a listener can read the outcome
        // at once. An error text is kept only when there is no image.
        m_image = std::move(img);
        m_failure = m_image.isNull() ? err : QString();
        update();
        Q_EMIT settled();
    });
}

QSize CustomProfileImage::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(int(std::lround(m_w * z)), int(std::lround(m_h * z)));
}

void CustomProfileImage::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    QPainterPath clip;
    clip.addRoundedRect(r, 2 * z, 2 * z);
    p.save();
    p.setClipPath(clip);
    if (!m_image.isNull()) {
        // Covers the box and crops evenly: a 100 by 50 image in a 40 by 40 box becomes 80 by 40
        // and loses 20 on each side.
        const QSizeF s = QSizeF(m_image.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(r.center() - QPointF(s.width() / 2, s.height() / 2), s), m_image);
    } else {
        p.fillRect(r, c(0xFF1E293B));
        const double is = placeholderIconSize(m_h) * z;
        IconCache::instance().paint(p, QStringLiteral(":/icons/person.svg"), QRectF(r.center() - QPointF(is / 2, is / 2), QSizeF(is, is)), c(0xFF94A3B8));
    }
    // Drops the clip, which would otherwise trim the edge strokes below.
    p.restore();
    if (m_flat) {
        p.setPen(QPen(c(0x29FFFFFF), z));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(z / 2, z / 2, -z / 2, -z / 2), 2 * z, 2 * z);
        return;
    }
    // The gradient edge: a 3 px stroke on the rectangle inset by half of it.
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0.0, QColor::fromRgba(0x4D277CFF));
    g.setColorAt(0.5, QColor::fromRgba(0x4DECF0EF));
    g.setColorAt(1.0, QColor::fromRgba(0x33E8EAED));
    p.setPen(QPen(QBrush(g), 3 * z));
    p.setBrush(Qt::NoBrush);
    // The radius is the clip's 2 less the inset of 1.5, so the outer side of the stroke follows
    // the picture's corners.
    p.drawRoundedRect(r.adjusted(1.5 * z, 1.5 * z, -1.5 * z, -1.5 * z), 0.5 * z, 0.5 * z);
}
