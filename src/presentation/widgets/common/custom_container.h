#pragma once
// The panel surface: backdrop blur, fill, gradient and inner shadow layers under padded content,
// an optional border over it, all clipped to a small corner radius. Unset values come from the theme.
#include "ui/theme/app_theme.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <optional>

struct CustomContainerConfig {
    std::optional<double> width, height;  // logical pixels
    std::optional<Qt::Alignment> alignment;
    std::optional<double> verticalPadding, horizontalPadding;
    bool transparent = false;
    std::optional<QColor> backgroundColor;
    bool showGradient = false;
    std::optional<double> borderRadius;
    std::optional<QColor> borderColor;
    bool glass = false;
    bool innerShadow = false;
};

struct ContainerLayers {
    double radius;
    double blurSigma;
    std::optional<QColor> fill;
    std::optional<LinearGradientDef> gradient;
    bool innerShadow;
    std::optional<QColor> border;
    double borderWidth;
};

class CustomContainer : public QWidget {
    Q_OBJECT
public:
    explicit CustomContainer(QWidget* child, CustomContainerConfig config = {}, QWidget* parent = nullptr);
    static ContainerLayers layersFor(const CustomContainerConfig& c, const CustomContainerTheme& theme = AppTheme::containerTheme());
    static LinearGradientDef glassGradient();
    // The pixels of a size whose centres lie inside the rounded rectangle of radius r (window
    // pixels): the clip of the panel and of everything inside it. Empty radius: the whole rect.
    static QRegion roundedRegion(QSize size, double radius);
    // The part of the scene behind `panel` (its ancestors and their lower siblings, never the
    // panel or what lies above it) within `area` (panel coordinates).
    static QImage grabBackdrop(QWidget* panel, const QRect& area);

    void setConfig(CustomContainerConfig config);
    const CustomContainerConfig& config() const { return m_config; }
    QWidget* child() const { return m_child; }
    // The blurred backdrop of a glass panel, as cached at the last refresh (null until then).
    QPixmap backdrop() const { return m_backdrop; }
    // Grabs and blurs the backdrop again now (it is otherwise refreshed when shown and resized).
    void refreshBackdrop();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void applyLayout();
    void updateClip();
    void scheduleBackdrop();
    QPixmap innerShadowPixmap(const CustomContainerTheme& t, double rad, double zoom);
    QWidget* m_child;
    CustomContainerConfig m_config;
    QPointer<QWidget> m_borderOverlay;
    QPixmap m_backdrop;
    bool m_backdropQueued = false;
    QPixmap m_innerShadow;
    QString m_innerShadowKey;
};
