#pragma once
// The strip of main tabs under the app bar: cut-corner tabs with hover, press, focus and glow
// feedback; the bar holds no selection of its own.
#include "presentation/widgets/motion/pressable_surface.h"
#include "presentation/widgets/motion/select_sweep.h"

#include <QAbstractButton>
#include <QMap>
#include <QStringList>
#include <functional>

class MainTab : public QAbstractButton {
    Q_OBJECT
public:
    MainTab(QString label, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    void setSelected(bool s);
    bool isSelected() const { return m_selected; }
    // The tab's place in its bar's sweep and the edge its fill grows from or shrinks towards.
    void setSweep(std::optional<SweepSlot> slot, SweepDirection direction);
    SelectSweep* sweep() const { return m_sweep; }
    SweepCue cue() const { return m_cueBuilder ? m_cueBuilder->cue() : SweepCue{}; }
    // Whether the selected glow is painted now: withheld while the sweep has not arrived.
    bool glowShown() const { return m_selected && !cue().arrived; }
    QColor labelColor() const { return labelColorFor(m_selected || cue().lit); }
    // Border colour: accent when selected, muted while hovered/pressed/focused, else the hairline.
    static QColor borderColorFor(bool selected, WidgetStates s);
    static QColor labelColorFor(bool selected) { return QColor::fromRgba(selected ? 0xFF04101F : 0xFF8FA6C4); }
    WidgetStatesController* states() const { return m_states; }
    PressableSurface* surface() const { return m_surface; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool event(QEvent*) override;
private:
    void applyLook();
    QString m_label;
    bool m_selected;
    std::function<void()> m_onTap;
    WidgetStatesController* m_states;
    PressableSurface* m_surface;
    SelectSweep* m_sweep = nullptr;
    SweepCueBuilder* m_cueBuilder = nullptr;
};

class CustomTabBar : public QWidget {
    Q_OBJECT
public:
    CustomTabBar(QStringList labels, int selectedIndex, std::function<void(int)> onSelected, QMap<int, QString> tourKeys = {},
                 QWidget* parent = nullptr);
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    const QList<MainTab*>& tabs() const { return m_tabs; }
    SweepRelay* relay() const { return m_relay; }
private:
    QList<MainTab*> m_tabs;
    int m_selected;
    SweepRelay* m_relay;
};

class TabBarContainer : public QWidget {
    Q_OBJECT
public:
    TabBarContainer(QStringList labels, int selectedIndex, std::function<void(int)> onSelected, QMap<int, QString> tourKeys = {},
                    QWidget* parent = nullptr);
    CustomTabBar* bar() const { return m_bar; }
private:
    CustomTabBar* m_bar;
};
