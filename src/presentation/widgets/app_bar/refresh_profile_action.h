#pragma once
// The locked card's refresh: a button that asks for a new public-account check, with a guidance
// line under it. While the refresh cools down it counts the seconds down (a 1 s timer on the app
// clock, running only then); while a check runs it reads "Checking…".
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class CustomButton;
class KitText;

struct RefreshProfileActionConfig {
    std::function<void()> onRefresh;
    QString hint;                               // guidance when nothing else is to be said
    std::optional<QDateTime> refreshAvailableAt;  // UTC; until then the refresh is not offered
    bool isRefreshBusy = false;
    bool refreshGaveNoVerdict = false;
    bool isPrimary = true;                      // filled; otherwise outlined
};

class RefreshProfileAction : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 172;
    // Never below zero; zero without an end.
    static qint64 remainingMs(const std::optional<QDateTime>& availableAt, const QDateTime& nowUtc);
    static QString labelFor(bool busy, qint64 remainingMs);
    // For assistive technologies while cooling down and not busy; otherwise the label.
    static QString accessibleLabelFor(bool busy, qint64 remainingMs);
    static QString guidanceFor(const RefreshProfileActionConfig& c);

    explicit RefreshProfileAction(RefreshProfileActionConfig config, QWidget* parent = nullptr);
    ~RefreshProfileAction() override;
    // New values from the card.
    void setConfig(RefreshProfileActionConfig config);
    const RefreshProfileActionConfig& config() const { return m_config; }
    CustomButton* button() const { return m_button; }
    KitText* guidance() const { return m_guidance; }
    bool hasTimer() const { return bool(m_timer); }
    bool isCoolingDown() const;

private:
    void rebuild();
    void syncTimer();
    RefreshProfileActionConfig m_config;
    CustomButton* m_button;
    KitText* m_guidance;
    std::unique_ptr<ClockTimer> m_timer;
};
