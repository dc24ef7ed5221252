#pragma once
// The settings card "COACH PATCHES": the coach's plug-in patch state, "Check now", the beta patch
// channel switch and the reset to the bundled code.
#include "core/services/app_update/coach_patch_service.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;
class ResultLineController;

// What the card shows, taken from the service (or given by a preview).
struct CoachPatchView {
    CoachPatchState state = CoachPatchState::idle;
    std::optional<QString> binaryVersion, patchVersion, env, lastCheck, patchMarker, lastError;
    std::optional<QDateTime> installedAt;
    std::optional<bool> killSwitchActive;
    bool hasPluginState = false;
    bool statusReachable = false;
    bool waitingForRestart = false;
    bool coachRunning = false;   // the coach is up now (its lifecycle is ready)
    static CoachPatchView of(const CoachPatchService& s);
};

class CoachPatchWidget : public QWidget {
    Q_OBJECT
public:
    // Without a preview the card reads and drives CoachPatchService::instance(), starting a status
    // refresh at once.
    explicit CoachPatchWidget(QWidget* parent = nullptr, std::optional<CoachPatchView> preview = std::nullopt);
    ~CoachPatchWidget() override;

    ResultLineController* result() const { return m_result; }
    bool controlsEnabled() const;

private:
    void rebuild();
    void maybeShowCheckOutcome();
    void onSwitch(bool wanted);
    void onReset();
    CoachPatchView view() const;

    std::optional<CoachPatchView> m_preview;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    ResultLineController* m_result = nullptr;
};
