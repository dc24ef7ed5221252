#pragma once
// The standard button: four looks, four sizes with cut corners, a disabled look, an optional glow,
// and hover/press/keyboard-focus feedback from a PressableSurface.
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/motion/pressable_surface.h"

#include <QAbstractButton>
#include <QMarginsF>
#include <QPointer>
#include <functional>
#include <optional>

enum class ButtonVariant { filled, outlined, text, underlined };
enum class ButtonSize { small, medium, large, extraLarge };

struct CustomButtonConfig {
    std::optional<QString> text;
    std::function<void()> onPressed;  // empty: the button is disabled
    bool isOutlined = false;
    ButtonVariant variant = ButtonVariant::filled;
    ButtonSize size = ButtonSize::medium;
    std::optional<QColor> backgroundColor, textColor, borderColor;
    std::optional<TextStyle> textStyle;  // replaces the size's label style (window pixels)
    bool isFullWidth = false;
    std::optional<double> width, height;  // logical pixels
    std::optional<QMarginsF> padding;     // logical pixels
    std::optional<double> borderRadius;
    std::optional<bool> glow;
    // What a screen reader names it by, when the shown text alone does not say what it acts on
    // (one "Edit" of five rows); the shown text otherwise.
    std::optional<QString> accessibleName;
};

// Everything the look depends on, worked out from a configuration alone.
struct ButtonLook {
    ButtonVariant variant;               // effective
    std::optional<QColor> background;    // none: transparent
    QColor foreground;
    std::optional<BorderSide> border;
    bool underline = false;
    QSizeF cut;                          // used when radius is absent
    std::optional<double> radius;
    QColor hoverGlow;
    QList<BoxShadow> shadows;            // rest glow
    double defaultHeight = 44;           // design pixels
    bool heightScales = false;           // follows the window width
};

class CustomButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CustomButton(CustomButtonConfig config, QWidget* parent = nullptr);

    static CustomButton* text(const QString& text, std::function<void()> onPressed, bool destructive = false,
                              ButtonSize size = ButtonSize::small, QWidget* parent = nullptr);
    static CustomButton* filled(std::function<void()> onPressed, std::optional<QString> text = std::nullopt, bool isFullWidth = false,
                                ButtonSize size = ButtonSize::medium, std::optional<QColor> textColor = std::nullopt, QWidget* parent = nullptr);
    static CustomButton* outlined(std::function<void()> onPressed, std::optional<QString> text = std::nullopt, bool isFullWidth = false,
                                  ButtonSize size = ButtonSize::medium, std::optional<double> borderRadius = std::nullopt, QWidget* parent = nullptr);

    static ButtonLook lookFor(const CustomButtonConfig& c, GlowTheme glow = GlowTheme(1.0));
    static TextStyle labelStyleFor(const CustomButtonConfig& c, double textScale);

    void setConfig(CustomButtonConfig config);
    const CustomButtonConfig& config() const { return m_config; }
    // Shown instead of the label; the button takes ownership.
    void setCustomContent(QWidget* content);
    QWidget* customContent() const { return m_content; }

    WidgetStatesController* states() const { return m_states; }
    PressableSurface* surface() const { return m_surface; }
    double paintOpacity() const { return m_config.onPressed ? 1.0 : 0.45; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool event(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void applyConfig();
    void holdLabelWidth();
    QMarginsF paddingPx(const UiMetrics& m) const;
    double heightPx(const UiMetrics& m) const;

    CustomButtonConfig m_config;
    QPointer<QWidget> m_content;
    WidgetStatesController* m_states;
    PressableSurface* m_surface;
    PressableSurfaceEffect* m_effect;
};
