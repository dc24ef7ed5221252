#pragma once
// The one status-chip look of the app bar (coach health and coach update): a tinted box with a
// 14 px icon or progress ring, a 6 px gap and an 11 px label, with a hover tooltip. Sizes are
// logical pixels under the zoom.
#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

namespace ChipColors {
inline constexpr unsigned amber = 0xFFFFC107;
inline constexpr unsigned redAccent = 0xFFFF5252;
inline constexpr unsigned lightBlueAccent = 0xFF40C4FF;
inline constexpr unsigned greenAccent = 0xFF69F0AE;
}  // namespace ChipColors

// The kit's own icons of the chips, as resource paths.
namespace ChipIcons {
inline const QString sync = QStringLiteral(":/icons/sync.svg");
inline const QString errorOutline = QStringLiteral(":/icons/error-outline.svg");
inline const QString systemUpdate = QStringLiteral(":/icons/system-update.svg");
inline const QString checkCircle = QStringLiteral(":/icons/check-circle-outline.svg");
inline const QString downloadDone = QStringLiteral(":/icons/download-done.svg");
inline const QString schedule = QStringLiteral(":/icons/schedule.svg");
}  // namespace ChipIcons

// A circular ring 14 by 14, stroke 2, over a track of its colour at 0.2: it shows `progress`
// (0..1) when given, and spins without a value otherwise. Drawn by its owner, not a widget.
struct ProgressRingLook {
    std::optional<double> progress;
    QColor color;
    bool track = true;
    bool operator==(const ProgressRingLook&) const = default;
};
class QPainter;
void paintProgressRing(QPainter& p, const QRectF& box, const ProgressRingLook& look, double spinTurns, double zoom);

struct AppBarChipContent {
    QString icon;                             // resource path; unused when `ring` is given
    QString label;
    QColor color;
    QString tooltip;
    std::optional<ProgressRingLook> ring;     // shown instead of the icon
    bool operator==(const AppBarChipContent&) const = default;
};

class AppBarChip : public QWidget {
    Q_OBJECT
public:
    explicit AppBarChip(AppBarChipContent content = {}, QWidget* parent = nullptr);
    void setContent(const AppBarChipContent& content);
    const AppBarChipContent& content() const { return m_content; }
    QString label() const { return m_content.label; }
    // The ring turns only while it has no value and the chip is shown.
    bool isSpinning() const { return m_spin.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The width of a chip holding `label`, at `zoom` logical pixels per design pixel.
    static int widthFor(const QString& label, double zoom);
    // Compact: the icon (or ring) alone, the label moved into the tooltip.
    // The app bar asks for it when its status chips would not fit the room it keeps for them.
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    static int compactWidthFor(double zoom);
    // The least width of the full chip, so that labels following each other keep one width.
    void setSteadyWidth(int width);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void syncSpin();
    void syncTip();
    AppBarChipContent m_content;
    bool m_compact = false;
    int m_steadyWidth = 0;
    QVariantAnimation m_spin;
};
