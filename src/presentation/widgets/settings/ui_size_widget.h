#pragma once
// "Text and UI size": the five size steps as chips bound to the UI scale controller, with a status
// line naming the current step and how to return to the default. Follows every change of the
// scale, the keyboard shortcuts included.
#include <QPointer>
#include <QWidget>

class KitText;
class SettingsChip;
class SweepRelay;
class UiScaleController;

class UiSizeWidget : public QWidget {
    Q_OBJECT
public:
    explicit UiSizeWidget(UiScaleController* controller = nullptr, QWidget* parent = nullptr);
    ~UiSizeWidget() override;

    // "Large 115%".
    static QString stepText(int index);
    // The status line for a scale and whether the user chose it.
    static QString statusText(double scale, bool chosen);
    static QString chipKey(int index);
    // The app window tells it for a change from the keyboard on any page, not only in settings
    // (where this row tells it too: the notice still shows once).
    static void announceSaveFailures(QWidget* window, UiScaleController& controller);

    QString status() const;
    const QList<SettingsChip*>& chips() const { return m_chips; }
    SweepRelay* relay() const { return m_relay; }
    // Rebuilds from the controller (it does so by itself on every change).
    void rebuild();

private:
    SweepRelay* ensureRelay();
    UiScaleController& m_controller;
    QPointer<SweepRelay> m_relay;
    KitText* m_status = nullptr;
    QList<SettingsChip*> m_chips;
};
