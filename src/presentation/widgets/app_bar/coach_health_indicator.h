#pragma once
// The app bar's coach health chip: shown while the coach is being restarted (by cause) and when
// automatic restarts gave up, with a Retry once the coach had been ready in this run. Nothing is
// shown while the coach starts, runs or is stopped. It follows the coach lifecycle notifier itself.
#include "core/services/coach/coach_lifecycle.h"
#include "presentation/widgets/app_bar/app_bar_chip.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class CoachHealthService;
class CustomButton;

class CoachHealthIndicator : public QWidget {
    Q_OBJECT
public:
    struct View {
        std::optional<AppBarChipContent> chip;  // none: nothing shown
        bool retry = false;
    };
    // What a lifecycle shows; `retryOffered` is whether the coach was ever ready in this run.
    static View viewFor(CoachLifecycle lifecycle, std::optional<CoachRecoveryCause> cause, bool retryOffered, bool showWhileReconnecting);

    // The chip's words, also said where the coach's state is told outside the bar: the restarting
    // label by cause, and what the unavailable coach's tooltip says (with or without a retry).
    static QString restartingLabel(std::optional<CoachRecoveryCause> cause);
    static QString unavailableText(bool retryOffered);

    // The "Retry" text button in the chip's red (key "coach-health-retry").
    static CustomButton* makeRetryButton(std::function<void()> onPressed, QWidget* parent = nullptr);

    // `health` null: the process-wide coach health.
    explicit CoachHealthIndicator(bool showWhileReconnecting = true, CoachHealthService* health = nullptr, QWidget* parent = nullptr);
    AppBarChip* chip() const { return m_chip; }
    CustomButton* retryButton() const { return m_retry; }
    // Whether a chip is shown at all.
    bool isShowingChip() const { return m_view.chip.has_value(); }
    // The width of its widest form, Retry included: the room the bar keeps for it.
    int widestWidth() const;

private:
    void rebuild();
    CoachHealthService* m_health;
    bool m_showWhileReconnecting;
    View m_view;
    AppBarChip* m_chip;
    CustomButton* m_retry;
};
