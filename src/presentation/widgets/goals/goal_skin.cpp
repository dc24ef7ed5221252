/*
 * Draws the small building blocks of the goal screens: eyebrow text, tags, icon titles, panels,
 * gaps and a filled button. Icon paths pass through goalAssetResource, which registers the Qt
 * resources before it returns a path, so no caller has to do that first. The painted widgets read
 * the zoom afresh from UiMetrics whenever they measure or paint and keep no scaled sizes.
 */
#include "presentation/widgets/goals/goal_skin.h"
#include "presentation/widgets/common/zoom_gap.h"

#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

// Stays outside the namespace below because Q_INIT_RESOURCE cannot be used inside one.
static void initGoalResources() { Q_INIT_RESOURCE(goals); }

namespace {
using argb::c;

class SvgIcon : public QWidget {
public:
    SvgIcon(QString path, double size) : m_path(std::move(path)), m_size(size) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    QSize sizeHint() const override {
        // The size is in design pixels: 24 at a zoom of 1.25 asks for 30.
        const int s = qRound(m_size * UiMetrics::of(this).zoom);
        return QSize(s, s);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        IconCache::instance().paint(p, goalAssetResource(m_path), rect(), std::nullopt);
    }

private:
    QString m_path;
    double m_size;
};

}  // namespace

QString goalAssetResource(const QString& assetPath) {
    ensureGoalResources();
    // A path already in resource form passes through unchanged, so resolving twice is harmless.
    // The registration above still runs for it.
    if (assetPath.isEmpty() || assetPath.startsWith(QLatin1Char(':'))) return assetPath;
    // The sign-in screens already ship the backdrop picture.
    if (assetPath == QLatin1String("assets/images/Background Image.png")) return QStringLiteral(":/images/Background Image.png");
    // For example, "assets/images/a.png" becomes ":/assets/images/a.png".
    return QStringLiteral(":/") + assetPath;
}

void ensureGoalResources() {
    // The static's initializer runs once, on the first call; later calls only pass its guard.
    static const bool done = [] {
        ensureKitResources();
        initGoalResources();
        return true;
    }();
    (void)done;
}

GoalEyebrow::GoalEyebrow(const QString& text, QWidget* parent)
    : KitText(text.toUpper(), KitText::fixed(AppTheme::eyebrow11Fixed()), KitTextOptions{Qt::AlignLeft | Qt::AlignTop, 1, false}, parent),
      m_source(text) {
    setObjectName(QStringLiteral("goal-eyebrow"));
}

GoalTag::GoalTag(QString text, bool numeric, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_numeric(numeric), m_color(std::move(color)) {
    setObjectName(QStringLiteral("goal-tag"));
    kit_a11y::setPaintedText(this, shownText());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Returns the unscaled style. sizeHint and paintEvent both apply the zoom to it, so the text is
// measured in the font it is drawn with.
TextStyle GoalTag::styleFor(bool numeric) {
    if (numeric) {
        TextStyle t = tabularSmallStyle(1.0).withFontSize(10);
        t.lineHeight = 1.4;
        return t;
    }
    TextStyle t = AppTheme::label12(1.0).withFontSize(10).withColor(c(AppPalette::muted));
    t.lineHeight = 1.4;
    t.letterSpacing = 0.6;
    return t;
}

QSize GoalTag::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    const TextStyle s = styleFor(m_numeric).scaled(z);
    // The 12 is the 6 of padding that paintEvent takes off each side. At zoom 1.5 that adds 18
    // pixels, 9 per side; change both together or the text loses room.
    const double w = styledTextWidth(s, shownText()) + 12 * z;
    return QSize(qCeil(w), qCeil(s.lineHeightPx() + 4 * z));
}

void GoalTag::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the whole one-pixel border inside the widget, where it would
    // otherwise be cut at the edges.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 2 * z, 2 * z);
    // Without a colour only the outline is drawn and the parent shows through.
    if (m_color) p.fillPath(path, *m_color);
    p.setPen(QPen(c(AppPalette::outline), 1));
    p.drawPath(path);
    const TextStyle s = styleFor(m_numeric).scaled(z);
    drawKitText(p, QRectF(rect()).adjusted(6 * z, 0, -6 * z, 0), shownText(), s,
                KitTextOptions{Qt::AlignCenter, 1, false, false, true});
}

GoalCardTitle::GoalCardTitle(QString icon, QString title, QWidget* parent) : QWidget(parent), m_icon(std::move(icon)), m_title(std::move(title)) {
    setObjectName(QStringLiteral("goal-card-title"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new SvgIcon(m_icon, 24), 0, Qt::AlignVCenter);
    auto* text = new KitText(m_title, KitText::fixed(AppTheme::title19Fixed()));
    text->setObjectName(QStringLiteral("goal-card-title-text"));
    // The stretch of 1 gives the text all the width the icon leaves.
    row->addWidget(text, 1, Qt::AlignVCenter);
    watchUiScale(this, [row](const UiMetrics& m) { row->setSpacing(qRound(m.logical(10))); });
}

CustomButton* makeGoalPrimaryButton(const QString& label, std::function<void()> onPressed, QWidget* parent) {
    CustomButtonConfig cfg;
    cfg.text = label;
    cfg.onPressed = std::move(onPressed);
    cfg.variant = ButtonVariant::filled;
    cfg.size = ButtonSize::medium;
    cfg.backgroundColor = c(AppPalette::text);
    cfg.textColor = c(AppPalette::onPrimary);
    auto* b = new CustomButton(cfg, parent);
    b->setObjectName(QStringLiteral("goal-primary-button"));
    return b;
}

void setGoalPrimaryButton(CustomButton* button, const QString& label, std::function<void()> onPressed) {
    // Starts from the button's current config, so variant, size and colours survive; the label and
    // the handler are both replaced, even by an empty handler.
    CustomButtonConfig cfg = button->config();
    cfg.text = label;
    cfg.onPressed = std::move(onPressed);
    button->setConfig(cfg);
}

GoalPanel::GoalPanel(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground, false); }

void GoalPanel::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * z, 2 * z);
    p.fillPath(path, c(AppPalette::card));
    p.setPen(QPen(c(AppPalette::outlineVariant), 1));
    p.drawPath(path);
}

// The gap has no parent yet, so the caller must add it to a layout or otherwise take ownership.
QWidget* goalGap(double designPx) { return new ZoomGap(designPx); }
