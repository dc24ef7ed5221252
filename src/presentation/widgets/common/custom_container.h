#pragma once
// The panel surface: fill, gradient and inner shadow layers under padded content, an optional
// border over it, all clipped to a small corner radius. Unset values come from the theme.
#include "core/theme/app_theme.h"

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
    void setConfig(CustomContainerConfig config);
    const CustomContainerConfig& config() const { return m_config; }
    QWidget* child() const { return m_child; }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    void applyLayout();
    QWidget* m_child;
    CustomContainerConfig m_config;
};
