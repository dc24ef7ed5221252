#pragma once
// The pressable skin for things that are not buttons (cards, chips, a panel's close control): it
// owns the live set of states, fills it from the pointer, the keyboard and focus, and runs its
// action on a click or the activate key.
#include "presentation/widgets/motion/pressable_surface.h"

#include <QWidget>
#include <functional>

struct PressableTapConfig {
    QColor glowColor = AppPalette::c(AppPalette::primary);
    std::optional<CutShapeBorder> shape;
    double borderRadius = 0.0;
    QList<BoxShadow> shadows;
    double lift = 0.0;
};

class PressableTap : public QWidget {
    Q_OBJECT
public:
    using Config = PressableTapConfig;
    // Told the new set on every change, so the content can restyle itself.
    using StatesFn = std::function<void(WidgetStates)>;

    PressableTap(QWidget* content, std::function<void()> onTap, Config config = {}, StatesFn onStates = {}, QWidget* parent = nullptr);
    // A rebuild with new settings; like creation it clears "disabled" from the set.
    void setConfig(Config config);
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    WidgetStatesController* states() const { return m_states; }
    PressableSurface* surface() const { return m_surface; }
    QWidget* content() const { return m_content; }

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool event(QEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void apply();
    QWidget* m_content;
    std::function<void()> m_onTap;
    Config m_config;
    StatesFn m_onStates;
    WidgetStatesController* m_states;
    PressableSurface* m_surface;
};
