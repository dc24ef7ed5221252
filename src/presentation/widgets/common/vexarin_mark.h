#pragma once
// The product mark and the waiting components: the mark (optionally glowing), the quiet inline
// loader, the animated mark and the full loading view.
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

class GatedLottie;
class KitText;

class VexarinMark : public QWidget {
    Q_OBJECT
public:
    VexarinMark(double size, QColor color, bool glow = false, QWidget* parent = nullptr);
    // The mark's box: 0.88 of the size wide, the size high (logical pixels).
    static QSizeF boxFor(double size) { return QSizeF(0.88 * size, size); }
    static constexpr double kGlowSigma = 6.0;
    void setColor(QColor c) { m_color = c; update(); }
    QSize sizeHint() const override;
    void paintMark(class QPainter& p, const QRectF& box) const;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    double m_size;
    QColor m_color;
    bool m_glow;
};

class MarkLoader : public QWidget {
    Q_OBJECT
public:
    explicit MarkLoader(std::optional<QString> label = std::nullopt, double size = 40, QWidget* parent = nullptr);
    double markOpacity() const { return m_opacity; }
    bool fadeStarted() const { return m_fadeStarted; }
    void setLabel(std::optional<QString> label);
    void finishFade();
protected:
    void showEvent(QShowEvent*) override;
private:
    void applyOpacity();
    class QGraphicsOpacityEffect* m_fade;
    VexarinMark* m_mark;
    KitText* m_label;
    QWidget* m_gap;
    QVariantAnimation m_anim;
    double m_opacity = 0.0;
    bool m_fadeStarted = false;
};

class VexarinLoader : public QWidget {
    Q_OBJECT
public:
    explicit VexarinLoader(double size, QWidget* parent = nullptr);
    GatedLottie* player() const { return m_player; }
private:
    GatedLottie* m_player;
};

struct LoadingWidgetConfig {
    std::optional<double> size;  // default 140
    std::optional<QString> message;
    std::optional<QString> title;
    bool compact = false;
};

class LoadingWidget : public QWidget {
    Q_OBJECT
public:
    explicit LoadingWidget(LoadingWidgetConfig config = {}, QWidget* parent = nullptr);
    // Paddings of the panel for a layout width (design pixels, before width/height scaling).
    struct Padding {
        double horizontal, vertical;
    };
    static Padding paddingFor(double layoutWidth);
    QWidget* panel() const { return m_panel; }
private:
    LoadingWidgetConfig m_config;
    QWidget* m_panel = nullptr;
};
